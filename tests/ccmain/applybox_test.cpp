// Pieces of the box-file modes that need no page: box geometry, text lines from boxes, the
// training font name, and the word mode's segmentation search (bounded on pathological words,
// falling back to the word's own parts without a classifier).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccmain/applybox.h"
#include "ccmain/recogtraining.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/pageres.h"
#include "ccstruct/seam.h"

namespace vellacore {
namespace {

TEST(ApplyBoxTest, BoxGeometry) {
  const TBOX box(0, 0, 10, 10);
  EXPECT_TRUE(BoxesMostlyOverlap(box, TBOX(5, 0, 15, 10)));
  EXPECT_FALSE(BoxesMostlyOverlap(box, TBOX(6, 0, 16, 10)));
  EXPECT_TRUE(BoxesMostlyOverlap(box, TBOX(2, 2, 4, 4)));  // inside the larger one
  EXPECT_DOUBLE_EQ(BoxMissRatio(box, box), 0.0);
  EXPECT_DOUBLE_EQ(BoxMissRatio(box, TBOX(20, 0, 30, 10)), 1.0);
  EXPECT_DOUBLE_EQ(BoxMissRatio(box, TBOX(5, 0, 15, 10)), 0.25);
}

TEST(ApplyBoxTest, LinesFromBoxesCutAtTabBoxes) {
  const std::vector<std::string> texts = {"\t", "a", "b", "\t", "c", " ", "d", "\t", "\t", "e"};
  std::vector<TBOX> boxes;
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    boxes.push_back(TBOX(10 * i, i, 10 * i + 8, 20 + i));
  }
  const std::vector<BoxTextLine> lines = LinesFromBoxes(texts, boxes);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].start, 1);
  EXPECT_EQ(lines[0].end, 3);
  EXPECT_EQ(lines[0].box, TBOX(10, 1, 28, 22));
  EXPECT_EQ(lines[1].start, 4);  // the blank box stays in its line
  EXPECT_EQ(lines[1].end, 7);
  EXPECT_EQ(lines[2].start, 9);
  EXPECT_EQ(lines[2].end, 10);
}

TEST(ApplyBoxTest, TrainingFontName) {
  EXPECT_EQ(TrainingFontName("UnknownFont", "eng.Arial_Bold.exp0"), "Arial_Bold");
  EXPECT_EQ(TrainingFontName("UnknownFont", "out/dir.v2/eng.Serif.exp3"), "Serif");
  EXPECT_EQ(TrainingFontName("UnknownFont", "eng"), "UnknownFont");
  EXPECT_EQ(TrainingFontName("UnknownFont", "dir.v2/eng"), "UnknownFont");
  EXPECT_EQ(TrainingFontName("Mine", "eng.Arial.exp0"), "Mine");
}

// Every run of one or two blobs reads as "x": a word of many blobs then has a huge number of
// segmentations spelling a long run of x.
class EverythingIsX : public BoxPieceClassifier {
 public:
  explicit EverythingIsX(UnicharId x) : x_(x) {}
  BLOB_CHOICE_LIST* ClassifyPiece(WERD_RES*, int start, int end) override {
    auto* list = new BLOB_CHOICE_LIST;
    if (end - start <= 2) {
      BLOB_CHOICE_IT it(list);
      it.add_after_then_move(
          new BLOB_CHOICE(x_, static_cast<float>(end - start), -1.0f, -1, 0, 0, 0, BCC_FAKE));
    }
    return list;
  }
  bool IsDangerousAmbiguity(UnicharId, UnicharId) const override { return false; }

 private:
  UnicharId x_;
};

WERD_RES MakeWord(int blobs, int chops) {
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  for (int b = 0; b < blobs; ++b) word.chopped_word->blobs.push_back(new PolygonBlob);
  for (int s = 1; s < blobs; ++s) {
    auto* seam = new Seam(0.0f, IPOINT(0, 0));
    if (s <= chops) seam->AddSplit(Split());
    word.seams.push_back(seam);
  }
  return word;
}

TEST(ApplyBoxTest, SegmentationSearchIsBoundedAndPicksTheLowestRating) {
  Vellacore engine;
  engine.unicharset().insert_unichar("x");
  const UnicharId x = engine.unicharset().id_of("x");
  EverythingIsX classifier(x);
  // 40 blobs spelling 30 x: millions of segmentations, all of rating 40.
  WERD_RES word = MakeWord(40, 0);
  ASSERT_TRUE(FindTextSegmentation(engine, std::vector<UnicharId>(30, x), &word, &classifier));
  int blobs = 0;
  for (int part : word.best_segmentation) blobs += part;
  EXPECT_EQ(blobs, 40);
  EXPECT_EQ(word.best_segmentation.size(), 30u);
  EXPECT_EQ(word.truth_text, std::vector<std::string>(30, "x"));
}

TEST(ApplyBoxTest, WithoutAClassifierTheWordsOwnPartsAreUsed) {
  Vellacore engine;
  engine.unicharset().insert_unichar("x");
  const UnicharId x = engine.unicharset().id_of("x");
  // Five blobs, the first two seams chops: three parts (3, 1, 1).
  WERD_RES word = MakeWord(5, 2);
  ASSERT_TRUE(FindTextSegmentation(engine, std::vector<UnicharId>(3, x), &word, nullptr));
  EXPECT_EQ(word.best_segmentation, (std::vector<int>{3, 1, 1}));
  WERD_RES other = MakeWord(5, 2);
  EXPECT_FALSE(FindTextSegmentation(engine, std::vector<UnicharId>(4, x), &other, nullptr));
}

}  // namespace
}  // namespace vellacore
