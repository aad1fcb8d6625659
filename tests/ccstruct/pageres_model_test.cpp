// Page result model: construction with combination words, iteration, and the editing
// operations of PAGE_RES_IT keeping layout words and results in step.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// The line height is 20 + 10 - (-5) = 35, and 1.25 times that gives the merge limit.
constexpr float kXHeight = 20.0f;
constexpr float kAscenders = 10.0f;
constexpr float kDescenders = -5.0f;  // line height 35, merge limit 43.75

// A word of one rectangle blob per box.
WERD* MakeWord(const std::vector<TBOX>& boxes, bool fuzzy_non = false) {
  C_BLOB_LIST blobs;
  C_BLOB_IT it(&blobs);
  for (const TBOX& box : boxes) it.add_to_end(C_BLOB::FakeBlob(box));
  WERD* word = new WERD(&blobs, 1);
  // W_FUZZY_NON ties a word to the one before it: PAGE_RES builds one combination from a run of
  // such words and the word in front of them.
  word->set_flag(W_FUZZY_NON, fuzzy_non);
  return word;
}

// One block with one row holding the given words (owned by the row).
struct Page {
  // The list must not be empty, because the first and last words are flagged below without a
  // check. The block, its row and the words then belong to the lists, and are freed with the page,
  // so a PAGE_RES made from a Page has to be declared after it.
  explicit Page(const std::vector<WERD*>& words) {
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 1000, 200);
    ROW* row =
        new ROW(QUAD_SPLINE::Line(0, 1000, 0.0, 50.0), kXHeight, kAscenders, kDescenders, 0, 0);
    WERD_IT word_it(row->word_list());
    for (WERD* word : words) word_it.add_to_end(word);
    word_it.move_to_first();
    // The start and end flags are set by hand because the editing tests check that they pass from
    // a replaced word to its successor.
    word_it.data()->set_flag(W_BOL, true);
    word_it.move_to_last();
    word_it.data()->set_flag(W_EOL, true);
    // Has to come after the words are added, since the row's box is computed from them.
    row->recalc_bounding_box();
    ROW_IT row_it(block->row_list());
    row_it.add_to_end(row);
    BLOCK_IT block_it(&blocks);
    block_it.add_to_end(block);
  }
  ROW* row() { return blocks.first()->row_list()->first(); }
  // Reads the row afresh on each call, so it shows the words as they are after an edit.
  std::vector<WERD*> layout_words() {
    std::vector<WERD*> result;
    WERD_IT it(row()->word_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) result.push_back(it.data());
    return result;
  }
  BLOCK_LIST blocks;
};

// Uses a fresh iterator from the start of the page, independent of the one that made an edit. The
// parts of a combination are not returned, just the combination itself.
std::vector<WERD_RES*> VisitedWords(PAGE_RES* page_res) {
  std::vector<WERD_RES*> words;
  PAGE_RES_IT it(page_res);
  for (WERD_RES* w = it.word(); w != nullptr; w = it.forward()) words.push_back(w);
  return words;
}

// Every non-combination result refers to a word of the row, in the row's order, and every
// word of the row has exactly one such result.
void ExpectResultsMatchRow(Page* page, PAGE_RES* page_res) {
  // Looks at the first row of the first block, which is all that a Page has. Combinations are left
  // out because their joined word is not in the row's list.
  ROW_RES* row_res = page_res->block_res_list.first()->row_results.first();
  std::vector<WERD*> from_results;
  WERD_RES_IT it(&row_res->word_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->combination) from_results.push_back(it.data()->word);
  }
  EXPECT_EQ(from_results, page->layout_words());
}

TEST(PageResModel, FuzzyJoinedWordsBecomeOneCombinationSeenOnce) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(12, 50, 20, 70)}, true),
             MakeWord({TBOX(22, 50, 30, 70)}, true)});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  ROW_RES* row_res = page_res.block_res_list.first()->row_results.first();
  // Three layout words give four results: the combination first, then its three parts.
  ASSERT_EQ(row_res->word_results.length(), 4);
  WERD_RES_IT it(&row_res->word_results);
  WERD_RES* combo = it.data();
  EXPECT_TRUE(combo->combination);
  EXPECT_FALSE(combo->part_of_combo);
  for (int i = 0; i < 3; ++i) {
    it.forward();
    EXPECT_TRUE(it.data()->part_of_combo);
  }
  // The combination has a word of its own with a blob from each part. It begins the line because
  // its first part does, ends it because its last part does, and its box runs from 0 to 30.
  EXPECT_EQ(combo->word->cblob_list()->length(), 3);
  EXPECT_TRUE(combo->word->flag(W_BOL));
  EXPECT_TRUE(combo->word->flag(W_EOL));
  EXPECT_EQ(combo->word->bounding_box(), TBOX(0, 50, 30, 70));
  std::vector<WERD_RES*> visited = VisitedWords(&page_res);
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0], combo);
}

// The expected lists follow the result order, in which a combination comes before its parts. With
// a line height of 35, the gap of 10 in the first case is within the limit of 70, the word in the
// second is 60 high against 43.75, and the gap in the third is 190.
TEST(PageResModel, MergingJoinsCloseWordsButNeverTallOnesNorTheRowEnds) {
  struct Case {
    std::vector<TBOX> word_boxes;
    std::vector<bool> expect_combination;  // per result entry, in list order
    std::vector<bool> expect_oversized;
  };
  const Case cases[] = {
      // Two close words: one combination, then both parts.
      {{TBOX(0, 50, 10, 70), TBOX(20, 50, 30, 70)}, {true, false, false}, {false, false, false}},
      // A word taller than 1.25 line heights is never merged and is oversized.
      {{TBOX(0, 50, 10, 70), TBOX(20, 40, 30, 100)}, {false, false}, {false, true}},
      // A gap wider than 2 line heights keeps words apart; the last word is not joined to
      // the first even though the row list is circular.
      {{TBOX(0, 50, 10, 70), TBOX(200, 50, 210, 70)}, {false, false}, {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<WERD*> words;
    for (const TBOX& box : c.word_boxes) words.push_back(MakeWord({box}));
    Page page(words);
    // True asks for joining by distance. The words carry no fuzzy flag here, so a combination can
    // come from nothing else.
    PAGE_RES page_res(true, &page.blocks, nullptr);
    ROW_RES* row_res = page_res.block_res_list.first()->row_results.first();
    ASSERT_EQ(row_res->word_results.length(), static_cast<int>(c.expect_combination.size()));
    WERD_RES_IT it(&row_res->word_results);
    for (size_t i = 0; i < c.expect_combination.size(); ++i, it.forward()) {
      EXPECT_EQ(it.data()->combination, c.expect_combination[i]) << i;
      EXPECT_EQ(it.data()->oversized, c.expect_oversized[i]) << i;
    }
    // The first word has nothing before it to join. A wrap from the end of the circular list would
    // have marked it.
    EXPECT_FALSE(page.layout_words().front()->flag(W_FUZZY_NON));
  }
}

TEST(PageResModel, DeleteWordKeepsIterationAndRowInStep) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(100, 50, 110, 70)}),
             MakeWord({TBOX(200, 50, 210, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  WERD_RES* first = it.word();
  // Moves to the middle word, so the deletion has a neighbour on both sides.
  WERD_RES* second = it.forward();
  WERD_RES* third = it.next_word();
  ASSERT_NE(third, nullptr);
  it.DeleteWord();
  // After a deletion the iterator stands on no word until forward() is called, which then gives
  // the word after the gap.
  EXPECT_EQ(it.word(), nullptr);
  EXPECT_EQ(it.forward(), third);
  // The word just left is the deleted one, so there is no previous word to report, even though the
  // first word is still in the row.
  EXPECT_EQ(it.prev_word(), nullptr);
  EXPECT_EQ(it.forward(), nullptr);
  ExpectResultsMatchRow(&page, &page_res);
  std::vector<WERD_RES*> visited = VisitedWords(&page_res);
  EXPECT_EQ(visited, (std::vector<WERD_RES*>{first, third}));
  (void)second;
  // Deleting the last word ends the iteration.
  PAGE_RES_IT last_it(&page_res);
  last_it.forward();
  // The iterator is on the third word, now the last in the row, so nothing is left to step to.
  last_it.DeleteWord();
  EXPECT_EQ(last_it.forward(), nullptr);
  ExpectResultsMatchRow(&page, &page_res);
}

TEST(PageResModel, DeleteCombinationRemovesItsParts) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(12, 50, 20, 70)}, true),
             MakeWord({TBOX(100, 50, 110, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  ASSERT_TRUE(it.word()->combination);
  WERD_RES* last = it.next_word();
  // One call removes three results and two layout words. Parts left behind would be results
  // without a combination, and would appear as words of their own.
  it.DeleteWord();
  EXPECT_EQ(it.forward(), last);
  ASSERT_EQ(page.layout_words().size(), 1u);
  EXPECT_EQ(page_res.block_res_list.first()->row_results.first()->word_results.length(), 1);
  ExpectResultsMatchRow(&page, &page_res);
}

// A recognised word with one provisional blob per character at the given boxes.
WERD_RES* RecognisedWord(const std::vector<TBOX>& char_boxes) {
  WERD* word = MakeWord(char_boxes);
  WERD_RES* word_res = new WERD_RES(word);
  word_res->combination = true;  // owns its word until it is placed in the row
  // Each character is made of one blob, so there are as many entries as boxes.
  word_res->best_segmentation.assign(char_boxes.size(), 1);
  return word_res;
}

// The blob centres are 5, 16, 45 and 56. They fall in the provisional boxes 1-9, 13-21, 41-49 and
// 50-59, so each word receives two of the real blobs.
TEST(PageResModel, ReplaceWordSharesTheBlobsByTheirCentres) {
  // Four blobs; the recogniser says "ab cd" with slightly shifted character boxes.
  Page page({MakeWord({TBOX(0, 50, 10, 70), TBOX(12, 50, 20, 70), TBOX(40, 50, 50, 70),
                       TBOX(52, 50, 60, 70)}),
             MakeWord({TBOX(200, 50, 210, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  // Fetched before the edit, since the result after the replaced one must survive it unchanged.
  WERD_RES* following = it.next_word();
  std::vector<WERD_RES*> replacements = {
      RecognisedWord({TBOX(1, 50, 9, 70), TBOX(13, 50, 21, 70)}),
      RecognisedWord({TBOX(41, 50, 49, 70), TBOX(50, 50, 59, 70)})};
  // Kept apart because ReplaceWord takes over the results and empties the vector.
  WERD_RES* first_new = replacements[0];
  WERD_RES* second_new = replacements[1];
  it.ReplaceWord(&replacements);
  EXPECT_TRUE(replacements.empty());
  EXPECT_EQ(it.word(), first_new);
  std::vector<WERD*> layout = page.layout_words();
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout[0], first_new->word);
  EXPECT_EQ(layout[1], second_new->word);
  // The row owns the word now. A flag still set would make the result its owner too, and the word
  // would be freed twice.
  EXPECT_FALSE(first_new->combination);
  EXPECT_EQ(first_new->word->cblob_list()->length(), 2);
  EXPECT_EQ(second_new->word->cblob_list()->length(), 2);
  ASSERT_EQ(first_new->box_word->length(), 2);
  // The box comes from the real blob, 0-10, and not from the provisional 1-9.
  EXPECT_EQ(first_new->box_word->BlobBox(0), TBOX(0, 50, 10, 70));
  EXPECT_EQ(first_new->box_word->BlobBox(1), TBOX(12, 50, 20, 70));
  EXPECT_EQ(second_new->box_word->BlobBox(1), TBOX(52, 50, 60, 70));
  // The replaced word began the line, so the first replacement does. The line still ends with the
  // following word, so the second replacement gets no end flag.
  EXPECT_TRUE(first_new->word->flag(W_BOL));
  EXPECT_FALSE(second_new->word->flag(W_EOL));
  ExpectResultsMatchRow(&page, &page_res);
  // Iteration resumes after the replaced word.
  EXPECT_EQ(it.forward(), following);
}

// Two characters touching in one blob: the one whose provisional box gets no blob takes its
// columns of the blob, and the other keeps the rest; a character clear of the ink keeps its
// provisional box.
TEST(PageResModel, ReplaceWordSharesTheBlobOfTouchingCharacters) {
  struct Case {
    std::vector<TBOX> provisional;
    std::vector<TBOX> expected;
  };
  // The blob covers columns 0-20 and rows 50-70, with its centre at 10. In the first case that
  // lies in 9-20, so the first character is cut out as columns 0-9. In the second case it lies in
  // 0-12, and the second character gets 12-20. Both halves take the height of the ink, 50-70, in
  // place of the provisional 40-80.
  const std::vector<Case> cases = {
      // The blob's centre lies in the second character: the first had no blob.
      {{TBOX(0, 40, 9, 80), TBOX(9, 40, 20, 80), TBOX(30, 40, 38, 80)},
       {TBOX(0, 50, 9, 70), TBOX(9, 50, 20, 70), TBOX(30, 40, 38, 80)}},
      // The centre lies in the first character: the second had none.
      {{TBOX(0, 40, 12, 80), TBOX(12, 40, 20, 80)}, {TBOX(0, 50, 12, 70), TBOX(12, 50, 20, 70)}},
  };
  for (const Case& c : cases) {
    Page page({MakeWord({TBOX(0, 50, 20, 70)})});
    PAGE_RES page_res(false, &page.blocks, nullptr);
    PAGE_RES_IT it(&page_res);
    std::vector<WERD_RES*> replacements = {RecognisedWord(c.provisional)};
    WERD_RES* new_word = replacements[0];
    it.ReplaceWord(&replacements);
    // The number of boxes must equal the number of characters, even though there is just one blob
    // to share.
    ASSERT_EQ(new_word->box_word->length(), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(new_word->box_word->BlobBox(static_cast<int>(i)), c.expected[i]) << i;
    }
    ExpectResultsMatchRow(&page, &page_res);
  }
}

TEST(PageResModel, ReplacingACombinationRemovesItsParts) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(12, 50, 20, 70)}, true)});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  ASSERT_TRUE(it.word()->combination);
  // One character spans both parts: the centres 5 and 16 are inside 0-20, so it receives two
  // blobs.
  std::vector<WERD_RES*> replacements = {RecognisedWord({TBOX(0, 50, 20, 70)})};
  WERD_RES* new_word = replacements[0];
  it.ReplaceWord(&replacements);
  EXPECT_EQ(it.word(), new_word);
  EXPECT_EQ(new_word->word->cblob_list()->length(), 2);
  // The end flag was on the second part. It reaches the new word through the combination, which
  // carried the flags of its parts.
  EXPECT_TRUE(new_word->word->flag(W_EOL));
  ASSERT_EQ(page.layout_words().size(), 1u);
  // The combination and both its parts are gone, leaving the new result alone in the row.
  EXPECT_EQ(page_res.block_res_list.first()->row_results.first()->word_results.length(), 1);
  ExpectResultsMatchRow(&page, &page_res);
  EXPECT_EQ(it.forward(), nullptr);
}

TEST(PageResModel, InsertCloneWordGoesBeforeAndKeepsTheCurrentWord) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(100, 50, 110, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  WERD_RES* second = it.forward();
  // Differs from the row's x-height of 20, so the clone can have this value only from the word it
  // was made from.
  second->x_height = 33.0f;
  // The new layout word goes into the row as well as the result list, directly before the current
  // word, and the row owns it from then on.
  WERD_RES* clone = it.InsertCloneWord(*second, MakeWord({TBOX(50, 50, 60, 70)}));
  EXPECT_EQ(it.word(), second);
  EXPECT_EQ(clone->x_height, 33.0f);
  // The clone takes over measurements but no recognition result: it starts without a choice.
  EXPECT_EQ(clone->best_choice, nullptr);
  ExpectResultsMatchRow(&page, &page_res);
  std::vector<WERD_RES*> visited = VisitedWords(&page_res);
  ASSERT_EQ(visited.size(), 3u);
  EXPECT_EQ(visited[1], clone);
}

TEST(PageResModel, PseudoWordCollectsOverlappingBlobs) {
  Page page(
      {MakeWord({TBOX(0, 50, 10, 70), TBOX(12, 50, 20, 70)}), MakeWord({TBOX(100, 50, 110, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  // The box spans columns 11-105. It misses the blob at 0-10 and touches those at 12-20 and
  // 100-110, which belong to different words. The returned iterator belongs to the caller.
  std::unique_ptr<PAGE_RES_IT> it(MakePseudoWord(&page_res, TBOX(11, 0, 105, 100)));
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->word()->word->cblob_list()->length(), 2);
  // Blobs are taken whole: the right edge is 110 although the box asked for ends at 105.
  EXPECT_EQ(it->word()->word->bounding_box(), TBOX(12, 50, 110, 70));
  // With no blob under the box there is no word to make, and the result is null.
  EXPECT_EQ(MakePseudoWord(&page_res, TBOX(500, 0, 600, 10)), nullptr);
}

TEST(PageResModel, MakeWordFuzzyMarksTheCombinationAndItsFirstPart) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(12, 50, 20, 70)}, true)});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  it.MakeWordFuzzy();
  EXPECT_TRUE(it.word()->word->flag(W_FUZZY_SP));
  // The combination's word is separate from the row's words, so the flag has to be set on the
  // first part too for the layout to show it.
  EXPECT_TRUE(page.layout_words()[0]->flag(W_FUZZY_SP));
}

TEST(PageResModel, IteratorsCompareByPositionOnOnePageOnly) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)}), MakeWord({TBOX(100, 50, 110, 70)})});
  Page other({MakeWord({TBOX(0, 50, 10, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES other_res(false, &other.blocks, nullptr);
  PAGE_RES_IT a(&page_res), b(&page_res), c(&other_res);
  b.forward();
  // The result is the position of the left iterator relative to the right one: a is still on the
  // first word and b on the second.
  EXPECT_EQ(a.cmp(b), -1);
  EXPECT_EQ(b.cmp(a), 1);
  EXPECT_EQ(a.cmp(a), 0);
  EXPECT_FALSE(a == b);
  // A result of 0 therefore does not by itself prove that two iterators are at the same place.
  EXPECT_EQ(a.cmp(c), 0);  // incomparable: reported, no order
}

TEST(PageResModel, RejectCountsAccumulateOnRowBlockAndPage) {
  Page page({MakeWord({TBOX(0, 50, 10, 70)})});
  PAGE_RES page_res(false, &page.blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  it.word()->reject_map.initialise(3);
  // One character of three is rejected, so each level must report 3 characters and 1 reject. The
  // other two are accepted, so the word is not counted as a whole-word reject.
  it.word()->reject_map[1].setrej_poor_match();
  it.CountWordRejects();
  EXPECT_EQ(page_res.character_count, 3);
  EXPECT_EQ(page_res.reject_count, 1);
  EXPECT_EQ(it.block()->reject_count, 1);
  EXPECT_EQ(it.row()->character_count, 3);
  EXPECT_EQ(it.row()->whole_word_rejects, 0);
}

// ---------------------------------------------------------------- Word results

class WordResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* text : {"a", "b", "c", "d"}) charset_.insert_unichar(text);
  }
  // Returns a new choice with chosen scores. OfferChoice takes ownership whether it accepts or
  // discards it, so the callers below do not free it; OfferRawChoice leaves ownership with the
  // caller.
  WERD_CHOICE* Choice(const char* text, float rating, float certainty, float adjust = 1.0f) {
    WERD_CHOICE* choice = new WERD_CHOICE(text, charset_);
    choice->set_rating(rating);
    choice->set_certainty(certainty);
    choice->set_adjust_factor(adjust);
    return choice;
  }
  UnicharSet charset_;
};

TEST_F(WordResTest, OfferChoiceKeepsAlternativesSortedAndUnique) {
  WERD_RES word;
  // The 3 is the largest number of alternatives the word may keep.
  EXPECT_TRUE(word.OfferChoice(3, false, Choice("ab", 5.0f, -1.0f)));
  EXPECT_EQ(word.BestText(), "ab");
  // Same text, worse rating: discarded.
  EXPECT_FALSE(word.OfferChoice(3, false, Choice("ab", 6.0f, -1.0f)));
  // Same text, better rating: becomes best, the old one goes.
  EXPECT_TRUE(word.OfferChoice(3, false, Choice("ab", 4.0f, -1.0f)));
  // Still one entry: a text appears once in the list, with its best rating.
  EXPECT_EQ(word.alternatives.length(), 1);
  EXPECT_EQ(word.best_choice->rating(), 4.0f);
  // Certainty 1.5 below the best is kept, 1.6 below is discarded.
  EXPECT_TRUE(word.OfferChoice(3, false, Choice("cd", 7.0f, -2.5f)));
  EXPECT_FALSE(word.OfferChoice(3, false, Choice("dd", 7.5f, -2.6f)));
  EXPECT_TRUE(word.OfferChoice(3, false, Choice("ba", 4.5f, -1.0f)));
  EXPECT_TRUE(word.OfferChoice(3, false, Choice("bb", 1.0f, -1.0f)));
  // At most three: the worst ("cd") fell off.
  std::vector<std::string> texts;
  // The list runs from the lowest rating up: "bb" 1.0, "ab" 4.0 and "ba" 4.5, with "cd" at 7.0
  // pushed out.
  WERD_CHOICE_IT it(&word.alternatives);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
    texts.push_back(it.data()->unichar_string());
  EXPECT_EQ(texts, (std::vector<std::string>{"bb", "ab", "ba"}));
  // The best choice is the head of the list itself and not a copy, so it must not be freed
  // separately.
  EXPECT_EQ(word.best_choice, word.alternatives.first());
}

TEST_F(WordResTest, RawChoiceKeepsTheLowestRating) {
  WERD_RES word;
  std::unique_ptr<WERD_CHOICE> first(Choice("ab", 5.0f, -1.0f));
  std::unique_ptr<WERD_CHOICE> worse(Choice("cd", 6.0f, -1.0f));
  std::unique_ptr<WERD_CHOICE> better(Choice("ba", 2.0f, -1.0f));
  first->set_permuter(PERMUTER_SYSTEM_DICTIONARY);
  EXPECT_TRUE(word.OfferRawChoice(first.get()));
  // The word stores its own copy and marks it as a top choice, whatever permuter the offered one
  // had.
  EXPECT_EQ(word.raw_choice->permuter(), PERMUTER_TOP_CHOICE);
  EXPECT_FALSE(word.OfferRawChoice(worse.get()));
  EXPECT_TRUE(word.OfferRawChoice(better.get()));
  EXPECT_EQ(word.raw_choice->unichar_string(), "ba");
}

TEST_F(WordResTest, DiagonalChoiceMarksEmptyCellsBad) {
  WERD_RES word;
  word.uch_set = &charset_;
  // A band of 1 holds just the diagonal, one cell for each of the three blobs. The word owns the
  // matrix.
  word.ratings = new MATRIX(3, 1);
  UnicharId b = charset_.id_of("b");
  // Column 1 stays without a list, as when a blob could not be classified.
  for (int col : {0, 2}) {
    auto* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    it.add_to_end(new BLOB_CHOICE(b, 2.0f, -0.5f, -1, 0, 0, 0, BCC_STATIC_CLASSIFIER));
    word.ratings->put(col, col, list);
  }
  word.ChoiceFromDiagonal(PERMUTER_TOP_CHOICE);
  ASSERT_NE(word.best_choice, nullptr);
  ASSERT_EQ(word.best_choice->length(), 3u);
  EXPECT_EQ(word.best_choice->unichar_id(1), 0);
  EXPECT_EQ(word.best_choice->certainty(1), -FLT_MAX);
  // Ratings add up, so the empty cell contributes kBadRating between the two 2.0 values. Certainty
  // is the lowest of the characters, so the one bad cell decides it for the whole word.
  EXPECT_EQ(word.best_choice->rating(), 2.0f + kBadRating + 2.0f);
  EXPECT_EQ(word.best_choice->certainty(), -FLT_MAX);
  ASSERT_NE(word.raw_choice, nullptr);
}

TEST_F(WordResTest, FakeResultsForWordsWithoutBlobsOrInImageBlocks) {
  // Declared before the result because the result just refers to the word and does not own it.
  std::unique_ptr<WERD> empty(MakeWord({}));
  WERD_RES no_blobs(empty.get());
  // False means there is nothing to recognise, but the word is left finished, with a bad fake
  // choice, so later steps still find a best choice.
  EXPECT_FALSE(no_blobs.SetUpWord(charset_, nullptr, nullptr, 0, nullptr, false, false, false,
                                  nullptr, nullptr));
  EXPECT_TRUE(no_blobs.vell_failed);
  EXPECT_TRUE(no_blobs.done);
  ASSERT_NE(no_blobs.best_choice, nullptr);
  EXPECT_EQ(no_blobs.best_choice->rating(), kBadRating);

  std::unique_ptr<WERD> word(MakeWord({TBOX(0, 0, 10, 20), TBOX(12, 0, 20, 20)}));
  BLOCK image_block("", true, 0, 0, 0, 0, 100, 100);
  // The image type of the region is what turns recognition off for this word; its two blobs are
  // ordinary.
  image_block.pdblk.set_poly_block(new POLY_BLOCK(TBOX(0, 0, 100, 100), PT_FLOWING_IMAGE));
  WERD_RES in_image(word.get());
  // Set beforehand so the check below can see that the fake result clears it.
  word->set_flag(W_REP_CHAR, true);
  EXPECT_FALSE(in_image.SetUpWord(charset_, nullptr, nullptr, 1, nullptr, false, false, false,
                                  nullptr, &image_block));
  EXPECT_FALSE(word->flag(W_REP_CHAR));
  ASSERT_NE(in_image.box_word, nullptr);
  // The fake result keeps one character per blob, so box word, reject map and segmentation agree
  // on the length 2.
  EXPECT_EQ(in_image.box_word->length(), 2);
  EXPECT_EQ(in_image.box_word->BlobBox(1), TBOX(12, 0, 20, 20));
  EXPECT_EQ(in_image.ratings->bandwidth(), 1);
  EXPECT_EQ(in_image.reject_map.length(), 2);
  EXPECT_EQ(in_image.best_segmentation, (std::vector<int>{1, 1}));
}

// The scale is 128 / 20 = 6.4 units per pixel. Bottom 50 gives (50 - 50) * 6.4 + 64 = 64, and top
// 70 gives 20 * 6.4 + 64 = 192.
TEST_F(WordResTest, SetUpWordNormalisesOntoTheBaseline) {
  std::unique_ptr<WERD> word(MakeWord({TBOX(100, 50, 110, 70), TBOX(112, 50, 120, 60)}));
  ROW row(QUAD_SPLINE::Line(0, 1000, 0.0, 50.0), kXHeight, kAscenders, kDescenders, 0, 0);
  WERD_RES word_res(word.get());
  word_res.x_height = kXHeight;
  ASSERT_TRUE(word_res.SetUpWord(charset_, nullptr, nullptr, 0, nullptr, false, false, false, &row,
                                 nullptr));
  ASSERT_NE(word_res.chopped_word, nullptr);
  EXPECT_EQ(word_res.chopped_word->NumBlobs(), 2);
  EXPECT_EQ(word_res.ratings->dimension(), 2);
  EXPECT_EQ(word_res.ratings->bandwidth(), 4);
  // Baseline 50 maps to 64, x-height 20 to 128 units: the first blob spans 64..192.
  TBOX first = word_res.normalised_boxes->BlobBox(0);
  EXPECT_EQ(first.bottom(), 64);
  EXPECT_EQ(first.top(), 192);
  // Two blobs have two widths but one gap between them, and one seam where they meet.
  EXPECT_EQ(word_res.chunk_widths.size(), 2u);
  EXPECT_EQ(word_res.chunk_gaps.size(), 1u);
  EXPECT_EQ(word_res.seams.size(), 1u);
  // The box word made back from the normalised blobs lands on the original ink.
  word_res.CloneChoppedToRebuild();
  word_res.SetupBoxWord();
  EXPECT_EQ(word_res.box_word->BlobBox(0), TBOX(100, 50, 110, 70));
  // The top of the second blob went from 60 to 10 * 6.4 + 64 = 128 and must come back as exactly
  // 60, with no rounding loss.
  EXPECT_EQ(word_res.box_word->BlobBox(1), TBOX(112, 50, 120, 60));
}

TEST_F(WordResTest, MergeCharactersIfJoinsPairsTheTestAccepts) {
  std::unique_ptr<WERD> word(MakeWord({TBOX(0, 0, 4, 10), TBOX(5, 0, 9, 10), TBOX(20, 0, 30, 10)}));
  WERD_RES word_res(word.get());
  // Builds the choice, boxes, matrix and reject map without running a recogniser; the characters
  // are then set by hand to a, a, b.
  word_res.MakeFakeResult(charset_);
  UnicharId a = charset_.id_of("a"), b = charset_.id_of("b"), d = charset_.id_of("d");
  for (unsigned i = 0; i < 3; ++i) word_res.best_choice->set_unichar_id(i == 2 ? b : a, i);
  // "a" + "a" -> "d", only when the boxes nearly touch.
  auto class_merge = [a, d](UnicharId left, UnicharId right) {
    return left == a && right == a ? d : INVALID_UNICHAR_ID;
  };
  // The first two boxes are 5 - 4 = 1 apart and pass. The third starts 11 after the second and
  // would fail.
  auto close = [](const TBOX& left, const TBOX& right) { return right.left() - left.right() <= 2; };
  EXPECT_TRUE(word_res.MergeCharactersIf(class_merge, close));
  ASSERT_EQ(word_res.best_choice->length(), 2u);
  EXPECT_EQ(word_res.best_choice->unichar_id(0), d);
  // The joined character covers two chunks. Choice, boxes and reject map must shrink together, or
  // their indexes would no longer refer to the same character.
  EXPECT_EQ(word_res.best_choice->state(0), 2u);
  EXPECT_EQ(word_res.box_word->length(), 2);
  EXPECT_EQ(word_res.box_word->BlobBox(0), TBOX(0, 0, 9, 10));
  EXPECT_EQ(word_res.reject_map.length(), 2);
  // The cell from chunk 0 to chunk 1 stands for both blobs together, and the merge has to leave a
  // choice for "d" there.
  EXPECT_NE(FindMatchingChoice(d, word_res.ratings->get(0, 1)), nullptr);
  // The word now reads d, b, a pair the class test refuses, so a second pass changes nothing.
  EXPECT_FALSE(word_res.MergeCharactersIf(class_merge, close));
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(PageResIteration, EmptiesParagraphsBlocksAndThePreviousChoice) {
  // Block 1: a row with two words and an empty row; block 2: no rows; block 3: one word.
  BLOCK_LIST blocks;
  BLOCK_IT block_it(&blocks);
  // Adds a block with one row per inner list, and an empty inner list gives a row without words.
  // The start and end flags are left unset here.
  auto add_block = [&block_it](const std::vector<std::vector<TBOX>>& rows) {
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 1000, 1000);
    ROW_IT row_it(block->row_list());
    for (const auto& word_boxes : rows) {
      ROW* row =
          new ROW(QUAD_SPLINE::Line(0, 1000, 0.0, 50.0), kXHeight, kAscenders, kDescenders, 0, 0);
      WERD_IT word_it(row->word_list());
      for (const TBOX& box : word_boxes) word_it.add_to_end(MakeWord({box}));
      row_it.add_to_end(row);
    }
    block_it.add_to_end(block);
    return block;
  };
  add_block({{TBOX(0, 50, 10, 70), TBOX(100, 50, 110, 70)}, {}});
  add_block({});
  add_block({{TBOX(0, 50, 10, 70)}});
  // The page result writes through this address: on each step it holds the best choice of the word
  // just left.
  WERD_CHOICE* previous = nullptr;
  PAGE_RES page_res(false, &blocks, &previous);

  PAGE_RES_IT it(&page_res);
  std::vector<WERD_RES*> words;
  for (WERD_RES* w = it.word(); w != nullptr; w = it.forward()) words.push_back(w);
  EXPECT_EQ(words.size(), 3u);

  // With empties: the empty row and the block without rows are visited with no word.
  int stops = 0, empty_stops = 0;
  PAGE_RES_IT with_empties(&page_res);
  // The loop ends on a null block, because a null word here just means an empty row or block.
  for (with_empties.restart_page_with_empties(); with_empties.block() != nullptr;
       with_empties.forward_with_empties()) {
    ++stops;
    if (with_empties.word() == nullptr) ++empty_stops;
  }
  // Two words, the empty row, the block without rows and the last word.
  EXPECT_EQ(stops, 5);
  EXPECT_EQ(empty_stops, 2);

  // forward_block skips to the first word of the next block that has one.
  PAGE_RES_IT block_it2(&page_res);
  UnicharSet charset;
  block_it2.word()->best_choice = nullptr;
  WERD_RES* first = block_it2.word();
  // Gives the first word a choice, so that stepping off it stores something other than null.
  first->MakeFakeResult(charset);
  block_it2.forward();
  EXPECT_EQ(previous, first->best_choice);
  block_it2.forward_block();
  EXPECT_EQ(previous, nullptr);  // a new block starts without a previous word
  while (block_it2.word() == nullptr && block_it2.block() != nullptr) block_it2.forward();
  // The second block has no words, so the walk arrives at the single word of the third.
  EXPECT_EQ(block_it2.word(), words[2]);

  // Paragraphs: rows without paragraphs count as one, so the walk leaves the block's words.
  PAGE_RES_IT para_it(&page_res);
  para_it.forward_paragraph();
  EXPECT_NE(para_it.block(), page_res.block_res_list.first());
}

TEST(ScriptPositions, FromTheNormalisedBoxesOfEachCharacter) {
  UnicharSet charset;
  charset.insert_unichar("x");
  UnicharId x = charset.id_of("x");
  // Normal x: bottom near the baseline (64), top near the x-height line (192).
  charset.set_top_bottom(x, 60, 70, 180, 200);
  struct Case {
    std::vector<TBOX> boxes;
    std::vector<ScriptPos> expected;
  };
  // The raised box has its bottom at 120, far above 70, and its top at 230. The lowered one
  // reaches from 20 to just 100. The drop capital keeps a normal top of 192 but extends down to
  // -200, which sets it apart from a subscript.
  const Case cases[] = {
      {{TBOX(0, 64, 10, 192), TBOX(12, 120, 20, 230), TBOX(22, 64, 30, 192)},
       {SP_NORM, SP_SUPER, SP_NORM}},
      {{TBOX(0, 64, 10, 192), TBOX(12, 20, 20, 100), TBOX(22, 64, 30, 192)},
       {SP_NORM, SP_SUB, SP_NORM}},
      {{TBOX(0, -200, 10, 192), TBOX(12, 64, 20, 192)}, {SP_DROPC, SP_NORM}},
      // Nearly everything raised: the baseline must be wrong, so all become normal.
      {{TBOX(0, 120, 10, 230), TBOX(12, 120, 20, 230), TBOX(22, 120, 30, 230),
        TBOX(32, 120, 40, 230)},
       {SP_NORM, SP_NORM, SP_NORM, SP_NORM}},
  };
  for (const Case& c : cases) {
    // Blobs and characters are added in pairs, one chunk each, because positions are worked out
    // from the blob at the same index.
    PolygonWord word;
    WERD_CHOICE choice(&charset);
    for (const TBOX& box : c.boxes) {
      word.blobs.push_back(PolygonBlob::MakeRectangle(box));
      choice.append_unichar_id(x, 1, 0.0f, 0.0f);
    }
    choice.SetScriptPositions(false, &word);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(choice.BlobPosition(i), c.expected[i]) << i;
    }
    // Runs on the same choice, so it must also overwrite the raised, lowered and drop-capital
    // positions set by the call before.
    choice.SetScriptPositions(true, &word);  // small capitals stay normal
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(choice.BlobPosition(i), SP_NORM);
  }
}

}  // namespace
}  // namespace vellacore
