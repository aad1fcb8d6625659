// Word rejection (every reject mode and its steps), page/block/row rejection, crunching and
// the UNLV output pass, on small hand-built word results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccmain/docqual.h"
#include "ccmain/output.h"
#include "ccmain/reject.h"
#include "word_results_fixture.h"

namespace vellacore {
namespace {

class RejectTest : public ::testing::Test, public WordResultsFixture {
 protected:
  // The map as one character per entry: '.' accepted, 'x' rejected.
  static std::string Marks(const WERD_RES& word) {
    std::string marks;
    for (int i = 0; i < word.reject_map.length(); ++i) {
      marks += word.reject_map[static_cast<int16_t>(i)].rejected() ? 'x' : '.';
    }
    return marks;
  }
};

TEST_F(RejectTest, ThresholdSitsInTheWidestCertaintyGap) {
  struct Case {
    std::vector<float> certainties;
    float threshold;
  } cases[] = {
      {{-1.0f, -1.2f, -5.0f, -5.5f}, -3.1f},  // gap of 3.8 between -5 and -1.2
      {{-2.0f, -4.0f}, -5.0f},                // short words: below every character
      {{-3.0f}, -4.0f},
      {{-1.0f, -1.0f, -1.0f}, -2.0f},  // no gap at all
  };
  for (const Case& c : cases) {
    auto word = MakeWord(std::string(c.certainties.size(), 'a'), c.certainties);
    EXPECT_NEAR(RejectThreshold(*word->best_choice), c.threshold, 1e-5);
  }
}

TEST_F(RejectTest, EveryRejectModeBuildsItsMap) {
  struct Case {
    const char* name;
    int mode;
    const char* text;
    std::vector<float> certainties;
    bool accepted;  // the recogniser's acceptance
    int permuter;
    float y_scale;  // normalisation scale: 128 / scale is the x-height in pixels
    const char* marks;
    RejectFlag flag;  // carried by the first rejected character
  } cases[] = {
      {"mode 0 rejects poor matches",
       0,
       "abcd",
       {-1.0f, -1.2f, -5.0f, -5.5f},
       false,
       PERMUTER_TOP_CHOICE,
       4.0f,
       "..xx",
       R_POOR_MATCH},
      {"mode 0 leaves a done word alone",
       0,
       "abcd",
       {-1.0f, -1.2f, -5.0f, -5.5f},
       true,
       PERMUTER_SYSTEM_DICTIONARY,
       4.0f,
       "....",
       R_POOR_MATCH},
      {"mode 0 never rejects two characters",
       0,
       "ab",
       {-1.0f, -9.0f},
       false,
       PERMUTER_TOP_CHOICE,
       4.0f,
       "..",
       R_POOR_MATCH},
      {"mode 5 rejects a tiny x-height",
       5,
       "abc",
       {},
       true,
       PERMUTER_SYSTEM_DICTIONARY,
       20.0f,
       "xxx",
       R_SMALL_XHT},
      {"mode 5 rejects what the dictionary does not accept",
       5,
       "abc",
       {},
       false,
       PERMUTER_SYSTEM_DICTIONARY,
       4.0f,
       "xxx",
       R_NOT_VELL_ACCEPTED},
      {"mode 5 rejects a non-dictionary permuter",
       5,
       "abc",
       {},
       true,
       PERMUTER_TOP_CHOICE,
       4.0f,
       "xxx",
       R_BAD_PERMUTER},
      {"mode 5 keeps numbers", 5, "123", {}, true, PERMUTER_NUMBER, 4.0f, "...", R_BAD_PERMUTER},
      {"an unknown mode falls back to mode 0",
       7,
       "abcd",
       {-1.0f, -1.2f, -5.0f, -5.5f},
       false,
       PERMUTER_TOP_CHOICE,
       4.0f,
       "..xx",
       R_POOR_MATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.velledit_reject_mode = c.mode;
    // No dictionary: the acceptance test is the recogniser's.
    WordRejecter rejecter(params, nullptr, 1000, 1000);
    auto word = MakeWord(c.text, c.certainties, 300, c.permuter);
    word->vell_accepted = c.accepted;
    word->denorm.Setup(nullptr, nullptr, nullptr, 0, 0, c.y_scale, c.y_scale, 0, 0);
    rejecter.MakeRejectMap(word.get(), 2);
    EXPECT_EQ(Marks(*word), c.marks);
    for (int i = 0; i < word->reject_map.length(); ++i) {
      if (word->reject_map[static_cast<int16_t>(i)].rejected()) {
        EXPECT_TRUE(word->reject_map[static_cast<int16_t>(i)].flag(c.flag));
        break;
      }
    }
  }
}

TEST_F(RejectTest, EdgeCharactersAndFailedSpaces) {
  WordRejecter rejecter(params, nullptr, 200, 1000);
  // Boxes run from x = 150 to 214: the last character crosses the right edge of a 200-wide page.
  auto word = MakeWord("abc", {}, 150);
  word->vell_accepted = true;
  word->best_choice->set_unichar_id(0, 1);  // the middle character failed
  word->box_word = new BoxWord();
  for (int i = 0; i < 3; ++i) word->box_word->AppendBox(TBOX(150 + 22 * i, 100, 170 + 22 * i, 130));
  rejecter.MakeRejectMap(word.get(), 1);
  EXPECT_EQ(Marks(*word), ".xx");
  EXPECT_TRUE(word->reject_map[1].flag(R_VELL_FAILURE));
  EXPECT_TRUE(word->reject_map[2].flag(R_EDGE_CHAR));
  EXPECT_FALSE(word->reject_map[0].flag(R_EDGE_CHAR));
}

TEST_F(RejectTest, ZeroAndOhFlipByContext) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"A0A", "AOA"}, {"9O9", "909"},   {"1OOO", "1000"}, {"ABO", "ABO"},
      {"AB0", "ABO"}, {"3.OO", "3.00"}, {"a0a", "a0a"},
  };
  WordRejecter rejecter(params, nullptr, 1000, 1000);
  for (const Case& c : cases) {
    auto word = MakeWord(c.before);
    rejecter.FixZeroOhConfusion(word.get());
    EXPECT_EQ(word->best_choice->unichar_string(), c.after) << c.before;
  }
  params.velledit_flip_0O = false;
  auto word = MakeWord("A0A");
  rejecter.FixZeroOhConfusion(word.get());
  EXPECT_EQ(word->best_choice->unichar_string(), "A0A");
}

TEST_F(RejectTest, OneEllConflicts) {
  struct Case {
    const char* text;
    int permuter;
    bool conflict;
    const char* marks;
  } cases[] = {
      {"abc", PERMUTER_TOP_CHOICE, false, "..."},
      {"l1I", PERMUTER_TOP_CHOICE, true, "xxx"},     // nothing but conflict characters
      {"1l2", PERMUTER_TOP_CHOICE, true, "xx."},     // digits with an l: all conflicts
      {"102", PERMUTER_NUMBER, false, "..."},        // ones are fine in a number
      {"lake", PERMUTER_TOP_CHOICE, true, "x..."},   // lower case: the leading l
      {"KILL", PERMUTER_TOP_CHOICE, false, "...."},  // capitals
  };
  WordRejecter rejecter(params, nullptr, 1000, 1000);
  for (const Case& c : cases) {
    auto word = MakeWord(c.text, {}, 300, c.permuter);
    EXPECT_EQ(rejecter.OneEllConflict(word.get(), true), c.conflict) << c.text;
    EXPECT_EQ(Marks(*word), c.marks) << c.text;
  }
}

TEST_F(RejectTest, WordTypesAndNumbers) {
  struct TypeCase {
    const char* text;
    WordType type;
  } types[] = {
      {"hello", WORD_LOWER_CASE},    {"Hello,", WORD_INITIAL_CAP},
      {"HELLO", WORD_UPPER_CASE},    {"(well)", WORD_LOWER_CASE},
      {"Bob's", WORD_INITIAL_CAP},   {"well-known", WORD_LOWER_CASE},
      {"well-k", WORD_UNACCEPTABLE}, {"U.S.", WORD_UPPER_ABBREV},
      {"e.g.", WORD_LOWER_ABBREV},   {"x1y", WORD_UNACCEPTABLE},
      {"a", WORD_UNACCEPTABLE},      {"abcdefghijklmnopqrstu", WORD_UNACCEPTABLE},
  };
  for (const TypeCase& c : types) {
    EXPECT_EQ(WordTypeOf(params, charset, c.text, ""), c.type) << c.text;
  }
  struct NumberCase {
    const char* text;
    bool number;
  } numbers[] = {{"12.5%", true}, {"(3)", true}, {"$3,000", true}, {"-1-2", true},
                 {"12a", false},  {"4%)", true}, {"4%%", false},   {"a1", false}};
  for (const NumberCase& c : numbers) {
    EXPECT_EQ(IsNumberString(charset, c.text, ""), c.number) << c.text;
  }
}

// A page of one block with one row per entry of rows; each row's words are texts whose
// characters are rejected where the mask has 'x'.
class PageRejectTest : public RejectTest {
 protected:
  void BuildPage(const std::vector<std::vector<std::string>>& blocks_of_masks) {
    for (const auto& rows : blocks_of_masks) {
      auto* block = new BLOCK_RES();
      for (const std::string& row_masks : rows) {
        auto* row = new ROW_RES();
        size_t start = 0;
        while (start < row_masks.size()) {
          size_t end = row_masks.find(' ', start);
          if (end == std::string::npos) end = row_masks.size();
          const std::string mask = row_masks.substr(start, end - start);
          auto word = MakeWord(std::string(mask.size(), 'a'));
          for (size_t i = 0; i < mask.size(); ++i) {
            if (mask[i] == 'x') word->reject_map[static_cast<int16_t>(i)].setrej_poor_match();
          }
          row->word_results.push_back(word.release());
          start = end + 1;
        }
        block->row_results.push_back(row);
      }
      page.block_res_list.push_back(block);
    }
    PAGE_RES_IT it(&page);
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
      it.CountWordRejects();
    }
  }
  int CountFlag(RejectFlag flag) {
    int count = 0;
    PAGE_RES_IT it(&page);
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
      for (int i = 0; i < word->reject_map.length(); ++i) {
        count += word->reject_map[static_cast<int16_t>(i)].flag(flag) ? 1 : 0;
      }
    }
    return count;
  }
  PAGE_RES page;
};

TEST_F(PageRejectTest, PageWithMostlyRejectsIsRejectedWhole) {
  // 7 of 10 characters rejected.
  BuildPage({{"xxxxx", "xx..."}});
  WordRejecter rejecter(params, nullptr, 0, 0);
  QualityPasses(params, rejecter).PageBlockRowRejection(&page, false);
  EXPECT_TRUE(page.rejected);
  EXPECT_EQ(CountFlag(R_DOC_REJ), 3);  // only the accepted characters gain the mark
}

TEST_F(PageRejectTest, OnlyBlocksAboveTheLimitAreRejected) {
  // Block 1 at 46 % is rejected, block 2 at 10 % is not (the page is at 30 %).
  BuildPage({{"xxxx. xx... ..."}, {"x.... ....."}});
  WordRejecter rejecter(params, nullptr, 0, 0);
  QualityPasses(params, rejecter).PageBlockRowRejection(&page, false);
  EXPECT_FALSE(page.rejected);
  // The partly rejected words lose their accepted characters; the perfect word is kept.
  EXPECT_EQ(CountFlag(R_BLOCK_REJ), 4);
  EXPECT_EQ(CountFlag(R_ROW_REJ), 0);
}

TEST_F(PageRejectTest, RowsOfWholeWordRejectsStay) {
  // Each block below 45 %; row 1 of block 1 at 50 % from partial rejects is rejected, row 1
  // of block 2 at 50 % made only of a whole rejected word is not.
  BuildPage({{"xx.. xx..", "........ ........"}, {"xxxx ....", "........ ........"}});
  WordRejecter rejecter(params, nullptr, 0, 0);
  QualityPasses(params, rejecter).PageBlockRowRejection(&page, false);
  EXPECT_EQ(CountFlag(R_ROW_REJ), 4);
  EXPECT_EQ(CountFlag(R_BLOCK_REJ), 0);
}

TEST_F(PageRejectTest, BlankPageIsHandled) {
  WordRejecter rejecter(params, nullptr, 0, 0);
  QualityPasses passes(params, rejecter);
  PAGE_RES empty;
  empty.block_res_list.push_back(new BLOCK_RES());
  params.velledit_debug_quality_metrics = true;
  passes.RejectionPass(&empty, nullptr, nullptr);
  EXPECT_FALSE(empty.rejected);
  EXPECT_EQ(empty.character_count, 0);
}

TEST_F(RejectTest, GarbageIsCrunchedAndFailedWordsToo) {
  WordRejecter rejecter(params, nullptr, 0, 0);
  QualityPasses passes(params, rejecter);
  auto failed = MakeWord("  ");
  failed->reject_map.rej_word_vell_failure();
  EXPECT_EQ(passes.GarbageLevelOf(*failed, false), GARBAGE_TERRIBLE);
  EXPECT_TRUE(passes.MustCrunch(*failed, GARBAGE_TERRIBLE));
  auto sensible = MakeWord("sensible");
  EXPECT_EQ(passes.GarbageLevelOf(*sensible, false), GARBAGE_NEVER_CRUNCH);
  auto junk = MakeWord("a;1!b:2", {-12.0f});
  EXPECT_EQ(passes.GarbageLevelOf(*junk, false), GARBAGE_DODGY);
  EXPECT_TRUE(passes.MustCrunch(*junk, GARBAGE_DODGY));  // certainty below -9
  auto mild = MakeWord("a;1!b:2", {-3.0f});
  EXPECT_FALSE(passes.MustCrunch(*mild, GARBAGE_DODGY));
  EXPECT_TRUE(passes.MayCrunch(*mild, GARBAGE_DODGY, false));
  int code = 0;
  failed->crunch_mode = CRUNCH_KEEP_SPACE;
  EXPECT_EQ(passes.DeletableMode(*failed, &code), CRUNCH_LOOSE_SPACE);
  EXPECT_EQ(code, 2);
}

TEST_F(RejectTest, SuspectLevels) {
  auto word = MakeWord("abc");
  word->reject_map[1].setrej_poor_match();
  word->reject_map[2].setrej_row_rej();
  WordRejecter rejecter(params, nullptr, 0, 0);
  MarkUnlvSuspects(rejecter, word.get());  // the default level 99 changes nothing
  EXPECT_EQ(Marks(*word), ".xx");
  params.suspect_level = 2;
  MarkUnlvSuspects(rejecter, word.get());  // row rejects are not suspects at level 2
  EXPECT_EQ(Marks(*word), ".x.");
  params.suspect_level = 0;
  MarkUnlvSuspects(rejecter, word.get());
  EXPECT_EQ(Marks(*word), "...");
}

TEST_F(RejectTest, OutputPassOverridesAndMergesAfterTilde) {
  params.velledit_minimal_rejection = true;
  params.unlv_tilde_crunching = true;
  WordRejecter rejecter(params, nullptr, 0, 0);
  PAGE_RES page;
  auto* block = new BLOCK_RES();
  auto* row = new ROW_RES();
  auto crunched = MakeWord("zz");
  crunched->crunch_mode = CRUNCH_KEEP_SPACE;
  auto next = MakeWord(" ab", {}, 160);
  next->word->set_blanks(0);
  next->reject_map[0].setrej_vell_failure();
  next->reject_map[2].setrej_poor_match();
  WERD_RES* second = next.get();
  row->word_results.push_back(crunched.release());
  row->word_results.push_back(next.release());
  block->row_results.push_back(row);
  page.block_res_list.push_back(block);
  UnlvOutputPass(rejecter).OutputPass(&page, nullptr);
  // The leading failed character after the tilde joined its neighbour; minimal rejection
  // accepted the poor match but keeps nothing else rejected.
  EXPECT_EQ(second->best_choice->length(), 2u);
  EXPECT_EQ(second->reject_map.length(), 2);
  EXPECT_EQ(Marks(*second), "x.");
}

}  // namespace
}  // namespace vellacore
