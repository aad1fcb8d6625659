// Cuts of touching characters: notch angles, the grade of a cut and its insertion into a word.
#include <gtest/gtest.h>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "wordrec/chop.h"

namespace vellacore {
namespace {

// Two squares joined by a thin bridge at mid height: the notches of the bridge are the cut.
PolygonBlob* Dumbbell() {
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints({{0, 0},
                                               {40, 0},
                                               {40, 40},
                                               {60, 40},
                                               {60, 0},
                                               {100, 0},
                                               {100, 100},
                                               {60, 100},
                                               {60, 60},
                                               {40, 60},
                                               {40, 100},
                                               {0, 100}},
                                              false));
  blob->ComputeBoundingBoxes();
  return blob;
}

TEST(ChopTest, NotchesTurnInwardAndCornersOutward) {
  std::unique_ptr<PolygonBlob> blob(Dumbbell());
  std::vector<int> angles;
  const EdgePoint* p = blob->outlines->loop;
  do {
    angles.push_back(TurnAngle(*p));
    p = p->next;
  } while (p != blob->outlines->loop);
  EXPECT_EQ(angles, (std::vector<int>{90, 90, -90, -90, 90, 90, 90, 90, -90, -90, 90, 90}));
}

TEST(ChopTest, TheBridgeIsCutAndARectangleIsNot) {
  ChopSettings settings;
  std::unique_ptr<PolygonBlob> blob(Dumbbell());
  BlobSplit split;
  ASSERT_TRUE(FindBestSplit(settings, *blob, &split));
  // A vertical cut through the bridge, at one of its ends.
  EXPECT_EQ(split.point1->pos.x(), split.point2->pos.x());
  EXPECT_EQ(std::abs(split.point1->pos.y() - split.point2->pos.y()), 20);
  EXPECT_LT(split.priority, settings.ok_split);
  std::unique_ptr<PolygonBlob> square(PolygonBlob::MakeRectangle(TBOX(0, 0, 100, 100)));
  EXPECT_FALSE(FindBestSplit(settings, *square, &split));
  // A stricter limit refuses the bridge too.
  settings.ok_split = 5.0f;
  EXPECT_FALSE(FindBestSplit(settings, *blob, &split));
}

TEST(ChopTest, AChopSplitsTheBlobAndGrowsTheMatrix) {
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  word.chopped_word->blobs.push_back(Dumbbell());
  word.SetupChunkWidthsAndGaps();
  word.ratings = new MATRIX(1, 4);
  auto* list = new BLOB_CHOICE_LIST;
  BLOB_CHOICE_IT it(list);
  it.add_to_end(new BLOB_CHOICE(3, 30.0f, -9.0f, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER));
  word.ratings->put(0, 0, list);
  int calls = 0;
  const BlobClassifier classifier = [&calls](int, int) {
    ++calls;
    auto* halves = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT hit(halves);
    hit.add_to_end(new BLOB_CHOICE(4, 5.0f, -1.0f, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER));
    return halves;
  };
  EXPECT_EQ(ChopWorstBlobs(ChopSettings(), classifier, &word), 1);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(word.chopped_word->NumBlobs(), 2);
  EXPECT_LE(word.chopped_word->blobs[0]->bounding_box().right(), 40);
  EXPECT_GE(word.chopped_word->blobs[1]->bounding_box().left(), 40);
  EXPECT_EQ(word.seams.size(), 1u);
  EXPECT_EQ(word.chunk_widths.size(), 2u);
  ASSERT_EQ(word.ratings->dimension(), 2);
  // The whole blob's choices now span both halves.
  ASSERT_NE(word.ratings->get(0, 1), nullptr);
  EXPECT_EQ(word.ratings->get(0, 1)->first()->col(), 0);
  EXPECT_EQ(word.ratings->get(0, 1)->first()->row(), 1);
  EXPECT_EQ(word.ratings->get(1, 1)->first()->unichar_id(), 4);
}

// Two squares joined along the bottom: the two notches are ring neighbours, so only a cut
// from a notch straight down to the bottom edge separates them.
TEST(ChopTest, ANotchIsCutStraightAcrossTheOutline) {
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints(
      {{0, 0}, {100, 0}, {100, 100}, {60, 100}, {60, 40}, {40, 40}, {40, 100}, {0, 100}}, false));
  blob->ComputeBoundingBoxes();
  BlobSplit split;
  EXPECT_FALSE(FindBestSplit(ChopSettings(), *blob, &split));
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  word.chopped_word->blobs.push_back(blob);
  word.SetupChunkWidthsAndGaps();
  word.ratings = new MATRIX(1, 4);
  ASSERT_TRUE(ChopBlob(ChopSettings(), 0, &word));
  ASSERT_EQ(word.chopped_word->NumBlobs(), 2);
  const TBOX left = word.chopped_word->blobs[0]->bounding_box();
  const TBOX right = word.chopped_word->blobs[1]->bounding_box();
  EXPECT_EQ(left.left(), 0);
  EXPECT_TRUE(left.right() == 40 || left.right() == 60) << left.right();
  EXPECT_EQ(right.left(), left.right());
  EXPECT_EQ(right.right(), 100);
  // Both halves reach the bottom edge; no point of the cut is left elsewhere in the rings.
  EXPECT_EQ(left.bottom(), 0);
  EXPECT_EQ(right.bottom(), 0);
  int points = 0;
  for (const PolygonBlob* half : word.chopped_word->blobs) {
    const EdgePoint* p = half->outlines->loop;
    do {
      ++points;
      p = p->next;
    } while (p != half->outlines->loop);
  }
  // The eight corners, and the cut's foot on the bottom edge in both halves; the foot found for
  // the other notch is not kept.
  EXPECT_EQ(points, 11);
}

}  // namespace
}  // namespace vellacore
