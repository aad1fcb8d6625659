// Placement of held-back outlines: into the blob they improve, beside the word as a blob of
// their own, or back among the rejected blobs.
#include <gtest/gtest.h>

#include <vector>

#include "ccstruct/coutln.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "wordrec/diacritics.h"

namespace vellacore {
namespace {

// A word of rectangle blobs 0-40, 60-100 (100 high) and the given rejected rectangles.
WERD* MakeWord(const std::vector<TBOX>& rejected) {
  C_BLOB_LIST blobs;
  C_BLOB_IT it(&blobs);
  it.add_to_end(C_BLOB::FakeBlob(TBOX(0, 0, 40, 100)));
  it.add_to_end(C_BLOB::FakeBlob(TBOX(60, 0, 100, 100)));
  auto* word = new WERD(&blobs, 1);
  for (const TBOX& box : rejected) word->rej_cblob_list()->push_back(C_BLOB::FakeBlob(box));
  return word;
}

// Scores: a blob reads -5 alone; an accent (an outline above 110) on the blob below it reads
// -1; a speck (an outline below 0) makes any blob worse; a new blob of a comma-like outline
// (below 10, right of 100) reads well.
float Score(const C_BLOB* blob, const std::vector<const C_OUTLINE*>& outlines) {
  if (blob == nullptr) {
    bool comma = !outlines.empty();
    for (const C_OUTLINE* o : outlines) comma &= o->bounding_box().left() > 100;
    return comma ? -0.5f : -30.0f;
  }
  float score = -5.0f;
  for (const C_OUTLINE* o : outlines) {
    const TBOX box = o->bounding_box();
    if (box.bottom() >= 110 && box.left() < blob->bounding_box().right() &&
        box.right() > blob->bounding_box().left()) {
      score += 4.0f;
    } else {
      score -= 4.0f;
    }
  }
  return score;
}

int Outlines(const C_BLOB* blob) { return blob->out_list()->length(); }

TEST(DiacriticsTest, OutlinesGoWhereTheyReadBest) {
  NoiseSettings settings;
  settings.cert_disjoint = -6.0;  // a blob of the word may take an outline beside it
  const NoiseScorer scorer = Score;
  struct Case {
    const char* what;
    std::vector<TBOX> rejected;
    bool added;
    std::vector<int> outlines_per_blob;  // the word's blobs after placement
    int rejected_after;
    bool fuzzy_next;
  };
  const std::vector<Case> cases = {
      {"an accent over the second blob", {TBOX(65, 115, 95, 130)}, true, {1, 2}, 0, false},
      {"an accent and a speck over it",
       {TBOX(65, 115, 95, 130), TBOX(70, -20, 80, -10)},
       true,
       {1, 2},
       1,
       false},
      {"a speck alone", {TBOX(70, -20, 80, -10)}, false, {1, 1}, 1, false},
      {"a comma after the word", {TBOX(120, 0, 130, 8)}, true, {1, 1, 1}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<WERD> word(MakeWord(c.rejected));
    bool fuzzy_word = true, fuzzy_next = false;
    EXPECT_EQ(PlaceNoiseOutlines(settings, scorer, word.get(), &fuzzy_word, &fuzzy_next), c.added);
    std::vector<int> counts;
    C_BLOB_IT it(word->cblob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) counts.push_back(Outlines(it.data()));
    EXPECT_EQ(counts, c.outlines_per_blob);
    EXPECT_EQ(word->rej_cblob_list()->length(), c.rejected_after);
    EXPECT_FALSE(fuzzy_word);
    EXPECT_EQ(fuzzy_next, c.fuzzy_next);
  }
  // More rejected blobs than the word may take: nothing is tried.
  settings.max_per_word = 1;
  std::unique_ptr<WERD> word(MakeWord({TBOX(65, 115, 95, 130), TBOX(5, 115, 35, 130)}));
  bool fuzzy_word = false, fuzzy_next = false;
  EXPECT_FALSE(PlaceNoiseOutlines(settings, scorer, word.get(), &fuzzy_word, &fuzzy_next));
  EXPECT_EQ(word->rej_cblob_list()->length(), 2);
}

TEST(DiacriticsTest, TheWorstOutlineIsDroppedFirst) {
  NoiseSettings settings;
  std::unique_ptr<WERD> word(MakeWord({}));
  const C_BLOB* blob = word->cblob_list()->last();
  std::unique_ptr<C_BLOB> accent(C_BLOB::FakeBlob(TBOX(65, 115, 95, 130)));
  std::unique_ptr<C_BLOB> speck(C_BLOB::FakeBlob(TBOX(70, -20, 80, -10)));
  const std::vector<const C_OUTLINE*> outlines = {speck->out_list()->first(),
                                                  accent->out_list()->first()};
  std::vector<bool> selected = {true, true};
  // Both: -5; without the speck: -1, which beats the target -5 - (-5 + 8) x 0.375.
  EXPECT_TRUE(
      ChooseNoiseOutlines(settings, Score, settings.cert_basechar, blob, outlines, &selected));
  EXPECT_EQ(selected, (std::vector<bool>{false, true}));
  // A target above every subset's score refuses them all and leaves the selection.
  selected = {true, true};
  EXPECT_FALSE(ChooseNoiseOutlines(settings, Score, 20.0, nullptr, outlines, &selected));
  EXPECT_EQ(selected, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vellacore
