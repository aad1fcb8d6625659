// Fuzzy space decisions: the spacing score of a group, gap closing, and the noise blob search,
// on small hand-built word results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccmain/fixspace.h"
#include "ccmain/reject.h"
#include "word_results_fixture.h"

namespace vellacore {
namespace {

class FixSpaceTest : public ::testing::Test, public WordResultsFixture {
 protected:
  // Words side by side; each entry is the text, whether the word is done, its permuter.
  struct WordPlan {
    const char* text;
    bool done;
    int permuter;
  };
  WordGroup Group(const std::vector<WordPlan>& plans, const std::vector<int>& gaps = {}) {
    WordGroup group;
    int left = 100;
    for (size_t i = 0; i < plans.size(); ++i) {
      auto word = MakeWord(plans[i].text, {}, left, plans[i].permuter);
      word->done = plans[i].done;
      left += 22 * static_cast<int>(std::string(plans[i].text).size()) +
              (i < gaps.size() ? gaps[i] : 10);
      group.push_back(word.release());
    }
    return group;
  }
  static std::string Texts(const WordGroup& group) {
    std::string texts;
    for (const WERD_RES* word : group) {
      if (word->part_of_combo) continue;
      texts += word->combination && word->best_choice == nullptr ? "[joined]" : word->BestText();
      texts += "|";
    }
    return texts;
  }
};

TEST_F(FixSpaceTest, SpacingScores) {
  struct Case {
    const char* name;
    std::vector<WordPlan> words;
    int done_mode;
    int score;
  } cases[] = {
      {"every word done is perfect", {{"cat", true, 8}, {"dog", true, 8}}, 1, 999},
      {"a done word after a digit starting with 1 is not credited",
       {{"12", true, PERMUTER_NUMBER}, {"15", true, PERMUTER_NUMBER}},
       1,
       2},
      {"lengths of done words count", {{"cat", true, 8}, {"xq", false, 2}}, 1, 3},
      {"joined ones score", {{"a11", false, 2}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.fixsp_done_mode = c.done_mode;
    WordGroup group = Group(c.words);
    EXPECT_EQ(SpacingScore(params, group), c.score);
    DeleteGroup(&group);
  }
}

TEST_F(FixSpaceTest, DoneModesOfSpacing) {
  auto word = MakeWord("cat", {}, 100, PERMUTER_SYSTEM_DICTIONARY);
  word->reject_map[1].setrej_poor_match();
  struct Case {
    int mode;
    bool accepted;
    bool done;
  } cases[] = {
      {0, true, false}, {1, true, true}, {1, false, false}, {2, false, false}, {3, false, true}};
  for (const Case& c : cases) {
    params.fixsp_done_mode = c.mode;
    word->vell_accepted = c.accepted;
    EXPECT_EQ(WordDoneForSpacing(params, *word), c.done) << c.mode << c.accepted;
  }
}

TEST_F(FixSpaceTest, ClosingGapsJoinsTheNarrowestFirst) {
  // Gaps 4 and 9: the first step joins the first two words, the second all three, then the
  // search ends.
  WordGroup group = Group({{"ab", false, 2}, {"cd", false, 2}, {"ef", false, 2}}, {4, 9});
  CloseSmallestGaps(&group);
  ASSERT_EQ(group.size(), 4u);
  EXPECT_TRUE(group[0]->combination);
  EXPECT_TRUE(group[1]->part_of_combo && group[2]->part_of_combo);
  EXPECT_FALSE(group[3]->part_of_combo);
  EXPECT_EQ(group[0]->word->NumBlobs(), 4);
  EXPECT_EQ(Texts(group), "[joined]|ef|");
  CloseSmallestGaps(&group);
  ASSERT_EQ(group.size(), 4u);  // the second word joins the combination
  EXPECT_EQ(group[0]->word->NumBlobs(), 6);
  EXPECT_EQ(Texts(group), "[joined]|");
  CloseSmallestGaps(&group);
  EXPECT_TRUE(group.empty());
}

TEST_F(FixSpaceTest, EqualGapsCloseInOneStep) {
  WordGroup group = Group({{"ab", false, 2}, {"cd", false, 2}, {"ef", false, 2}}, {6, 6});
  CloseSmallestGaps(&group);
  EXPECT_EQ(Texts(group), "[joined]|");
  EXPECT_EQ(group[0]->word->NumBlobs(), 6);
  DeleteGroup(&group);
}

TEST_F(FixSpaceTest, NoiseBlobNeedsFiveBlobsAndSolidNeighbours) {
  auto word = MakeWord("abcde");
  float score = 0.0f;
  EXPECT_EQ(FindNoiseBlob(params, *word, &score), -1);  // no rebuilt word
  word->rebuilt_word = new PolygonWord();
  word->box_word = new BoxWord();
  const int sizes[] = {100, 100, 10, 100, 100};
  for (int i = 0; i < 5; ++i) {
    const int x = i * 120;
    word->rebuilt_word->blobs.push_back(
        PolygonBlob::MakeRectangle(TBOX(x, 64, x + sizes[i], 64 + sizes[i])));
    word->box_word->AppendBox(TBOX(x, 0, x + 10, 10));
  }
  word->reject_map[2].setrej_poor_match();
  EXPECT_EQ(FindNoiseBlob(params, *word, &score), 2);
  EXPECT_FLOAT_EQ(score, 10.0f);
  word->box_word->DeleteBox(4);  // four blobs are never split
  EXPECT_EQ(FindNoiseBlob(params, *word, &score), -1);
}

TEST_F(FixSpaceTest, RowsKeepTheirWordsWhenNoSpacingScoresHigher) {
  // Row 1: three words joined by fuzzy gaps, none done; nothing can be re-read here, so the
  // search keeps the starting words. Row 2: one word, never touched.
  PAGE_RES page;
  auto* block = new BLOCK_RES();
  auto* row = new ROW_RES();
  std::vector<WERD_RES*> before;
  for (int i = 0; i < 3; ++i) {
    auto word = MakeWord(i == 1 ? "l1" : "ab", {}, 100 + 60 * i);
    if (i > 0) word->word->set_flag(i == 1 ? W_FUZZY_SP : W_FUZZY_NON, true);
    before.push_back(word.get());
    row->word_results.push_back(word.release());
  }
  block->row_results.push_back(row);
  auto* single = new ROW_RES();
  auto lone = MakeWord("cd");
  WERD_RES* lone_word = lone.get();
  single->word_results.push_back(lone.release());
  block->row_results.push_back(single);
  page.block_res_list.push_back(block);
  WordRejecter rejecter(params, nullptr, 0, 0);
  SpaceFixer(nullptr, nullptr, rejecter).FixFuzzySpaces(nullptr, 4, &page);
  std::vector<WERD_RES*> after;
  WERD_RES_IT it(&row->word_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) after.push_back(it.data());
  // The search returns copies of the starting words: same texts and layout words, in order.
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i]->word, layout_words[i].get());
    EXPECT_FALSE(after[i]->combination || after[i]->part_of_combo);
  }
  EXPECT_EQ(after[1]->BestText(), "l1");
  EXPECT_EQ(single->word_results.first(), lone_word);
  EXPECT_TRUE(single->word_results.singleton());
}

}  // namespace
}  // namespace vellacore
