// Cuts of touching characters: notch angles, the grade of a cut and its insertion into a word.
#include <gtest/gtest.h>

#include "ccstruct/blobs.h"
#include "wordrec/chop_fixtures.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "wordrec/chop.h"

namespace vellacore {
namespace {

using chop_fixtures::Dumbbell;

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

// Two squares joined along the bottom: the two notches are ring neighbours, so no cut joins
// two notches; one from a notch straight down to the bottom edge separates the squares.
TEST(ChopTest, ANotchIsCutStraightAcrossTheOutline) {
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints(
      {{0, 0}, {100, 0}, {100, 100}, {60, 100}, {60, 40}, {40, 40}, {40, 100}, {0, 100}}, false));
  blob->ComputeBoundingBoxes();
  BlobSplit split;
  ASSERT_TRUE(FindBestSplit(ChopSettings(), *blob, &split));
  EXPECT_EQ(split.end.y(), 0);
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
  // Both halves reach the bottom edge.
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
  // The eight corners, and the cut's foot on the bottom edge in both halves.
  EXPECT_EQ(points, 11);
}

// Characters touching at a corner leave a notch on one side only: the cut runs from the notch
// straight across to the opposite edge, ending inside it.
TEST(ChopTest, ANotchOnOneSideIsCutAcrossToTheOppositeEdge) {
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints(
      {{0, 0}, {100, 0}, {100, 100}, {55, 100}, {50, 30}, {45, 100}, {0, 100}}, false));
  blob->ComputeBoundingBoxes();
  BlobSplit split;
  ASSERT_TRUE(FindBestSplit(ChopSettings(), *blob, &split));
  EXPECT_EQ(split.point1->pos, IPOINT(50, 30));
  EXPECT_EQ(split.point2, nullptr);
  ASSERT_NE(split.edge, nullptr);
  EXPECT_EQ(split.end, IPOINT(50, 0));

  WERD_RES word;
  word.chopped_word = new PolygonWord;
  word.chopped_word->blobs.push_back(blob);
  word.ratings = new MATRIX(1, 4);
  ASSERT_TRUE(ChopBlob(ChopSettings(), 0, &word));
  ASSERT_EQ(word.chopped_word->NumBlobs(), 2);
  EXPECT_EQ(word.chopped_word->blobs[0]->bounding_box(), TBOX(0, 0, 50, 100));
  EXPECT_EQ(word.chopped_word->blobs[1]->bounding_box(), TBOX(50, 0, 100, 100));
}

// Halves joined again hide the cut between them (and only the cut), so the joined blob's visible
// outline is the original one.
TEST(ChopTest, JoinedHalvesHideTheirCut) {
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  word.chopped_word->blobs.push_back(Dumbbell());
  word.ratings = new MATRIX(1, 4);
  ASSERT_TRUE(ChopBlob(ChopSettings(), 0, &word));
  word.chopped_word->MergeBlobs(0, 2);
  PolygonBlob* joined = word.chopped_word->blobs[0];
  HideCutEdges(joined);
  std::vector<std::pair<IPOINT, IPOINT>> hidden;
  int visible = 0;
  for (const PolygonOutline* outline = joined->outlines; outline != nullptr;
       outline = outline->next) {
    const EdgePoint* p = outline->loop;
    do {
      if (p->IsHidden()) {
        hidden.emplace_back(p->pos, p->next->pos);
      } else {
        ++visible;
      }
      p = p->next;
    } while (p != outline->loop);
  }
  // The cut runs through the bridge, x = 40 or 60, from y = 40 to 60, once in each direction.
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0].first, hidden[1].second);
  EXPECT_EQ(hidden[0].second, hidden[1].first);
  EXPECT_EQ(hidden[0].first.x(), hidden[0].second.x());
  EXPECT_EQ(std::abs(hidden[0].first.y() - hidden[0].second.y()), 20);
  EXPECT_EQ(visible, 12);
  // A blob that was never cut has nothing to hide.
  std::unique_ptr<PolygonBlob> whole(Dumbbell());
  HideCutEdges(whole.get());
  const EdgePoint* p = whole->outlines->loop;
  do {
    EXPECT_FALSE(p->IsHidden());
    p = p->next;
  } while (p != whole->outlines->loop);
}

// The outline of a "t" touching an "h" at the foot (baseline-normalised, from a scanned page):
// the notch between them is cut, and the cut never leaves the ink.
TEST(ChopTest, TouchingCharactersAreCutApart) {
  const std::vector<IPOINT> th = {{-405, 245}, {-384, 224}, {-384, 85},  {-405, 96},  {-427, 85},
                                  {-459, 85},  {-459, 171}, {-416, 181}, {-448, 192}, {-459, 235},
                                  {-480, 235}, {-480, 203}, {-501, 192}, {-480, 171}, {-480, 75},
                                  {-405, 75},  {-341, 64},  {-363, 85},  {-363, 149}, {-331, 181},
                                  {-299, 160}, {-299, 85},  {-320, 64},  {-256, 64},  {-277, 85},
                                  {-277, 171}, {-299, 192}, {-352, 181}, {-363, 245}};
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints(th, false));
  blob->ComputeBoundingBoxes();
  word.chopped_word->blobs.push_back(blob);
  word.ratings = new MATRIX(1, 4);
  // Cut every piece as long as it can be cut.
  for (int b = 0; b < word.chopped_word->NumBlobs() && word.chopped_word->NumBlobs() < 40;) {
    if (!ChopBlob(ChopSettings(), b, &word)) ++b;
  }
  ASSERT_GE(word.chopped_word->NumBlobs(), 2);
  EXPECT_EQ(static_cast<int>(word.seams.size()), word.chopped_word->NumBlobs() - 1);
  // The "t" comes out whole and alone: from the blob's left edge to the h's stem, below the
  // h's ascender.
  EXPECT_EQ(word.chopped_word->blobs[0]->bounding_box(), TBOX(-501, 71, -384, 235));
  // The pieces together keep the whole shape.
  TBOX all;
  for (const PolygonBlob* piece : word.chopped_word->blobs) all += piece->bounding_box();
  EXPECT_EQ(all, TBOX(-501, 64, -256, 245));
}

}  // namespace
}  // namespace vellacore
