// Result iterators over pages built in memory: the level walk and its start/end tests, texts
// with separators, boxes in input-image coordinates, confidences, orientation, and the
// reading order of right-to-left and mixed lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccmain/iterator_fixture.h"

namespace vellacore {
namespace {

using testing_page::TestPage;

// Takes ownership of the array that GetText returns and frees it with delete[]. A null text
// becomes "<null>", so a missing result shows up as a failed comparison and never reaches the
// std::string constructor as a null pointer.
std::string Take(char* text) {
  std::string result = text != nullptr ? text : "<null>";
  delete[] text;
  return result;
}

// Block 1: paragraph 0 of two lines, paragraph 1 of one line. Block 2: one line.
void BuildTwoBlockPage(TestPage* page) {
  // AddLine appends to the last block added, so each AddBlock must come before its own lines, and
  // Finish must come last because it builds the page result from them.
  page->AddBlock();
  page->AddLine({"one", "two"}, 10, 0);
  page->AddLine({"three"}, 40, 0);
  page->AddLine({"four", "five"}, 70, 1);
  page->AddBlock();
  // Tag 0 is used again here, yet "six" is expected to start a paragraph of its own, as tags only
  // group rows within one block.
  page->AddLine({"six"}, 120, 0);
  page->Finish();
}

TEST(IteratorWalk, TextsCarryLineAndParagraphSeparators) {
  TestPage page;
  BuildTwoBlockPage(&page);
  std::unique_ptr<ResultIterator> it(page.Iterator());
  // GetText leaves the iterator where it is, so the line, paragraph and block texts are all read
  // from the same start. A line ends in one newline, and the last line of a paragraph in two.
  EXPECT_EQ(Take(it->GetText(RIL_TEXTLINE)), "one two\n");
  EXPECT_EQ(Take(it->GetText(RIL_PARA)), "one two\nthree\n\n");
  EXPECT_EQ(Take(it->GetText(RIL_BLOCK)), "one two\nthree\n\nfour five\n\n");
  LTRResultIterator ltr = page.Ltr();
  EXPECT_EQ(Take(ltr.GetText(RIL_BLOCK)), "one two\nthree\n\nfour five\n\n");
  ASSERT_TRUE(it->Next(RIL_PARA));
  EXPECT_EQ(Take(it->GetText(RIL_PARA)), "four five\n\n");
  ASSERT_TRUE(it->Next(RIL_BLOCK));
  EXPECT_EQ(Take(it->GetText(RIL_WORD)), "six");
  // Block 2 is the last, so this step fails and leaves the iterator past the end, where it is
  // empty and its text is null.
  EXPECT_FALSE(it->Next(RIL_BLOCK));
  EXPECT_TRUE(it->IsEmpty(RIL_BLOCK));
  EXPECT_EQ(it->GetText(RIL_WORD), nullptr);
}

TEST(IteratorWalk, StartAndLastElementFollowTheStructure) {
  TestPage page;
  BuildTwoBlockPage(&page);
  std::unique_ptr<ResultIterator> it(page.Iterator());
  struct Expected {
    const char* word;
    bool block_start, para_start, line_start, last_in_line, last_in_para, last_in_block;
  };
  // Rows follow the word order of the page. "three" is alone on its line, so it both starts and
  // ends that line, but it only ends its paragraph, which "one" started.
  const Expected table[] = {
      {"one", true, true, true, false, false, false},
      {"two", false, false, false, true, false, false},
      {"three", false, false, true, true, true, false},
      {"four", false, true, true, false, false, false},
      {"five", false, false, false, true, true, true},
      {"six", true, true, true, true, true, true},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.word);
    ASSERT_FALSE(it->IsEmpty(RIL_WORD));
    EXPECT_EQ(Take(it->GetText(RIL_WORD)), e.word);
    EXPECT_EQ(it->IsAtStartOf(RIL_BLOCK), e.block_start);
    EXPECT_EQ(it->IsAtStartOf(RIL_PARA), e.para_start);
    EXPECT_EQ(it->IsAtStartOf(RIL_TEXTLINE), e.line_start);
    EXPECT_EQ(it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD), e.last_in_line);
    EXPECT_EQ(it->IsAtLastElement(RIL_PARA, RIL_WORD), e.last_in_para);
    EXPECT_EQ(it->IsAtLastElement(RIL_BLOCK, RIL_WORD), e.last_in_block);
    // The result is ignored because the step after "six" has nowhere to go; the check after the
    // loop confirms that the walk ended exactly there.
    it->Next(RIL_WORD);
  }
  EXPECT_TRUE(it->IsEmpty(RIL_BLOCK));
}

TEST(IteratorWalk, SymbolsStepThroughEveryCharacterInOrder) {
  TestPage page;
  page.AddBlock();
  page.AddLine({"ab", "c"}, 10);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  std::string symbols;
  int word_starts = 0;
  // A new iterator already stands on the first symbol, so the body must read before it steps; a
  // plain while loop on Next would lose the "a".
  do {
    if (it->IsAtStartOf(RIL_WORD)) ++word_starts;
    symbols += Take(it->GetText(RIL_SYMBOL));
  } while (it->Next(RIL_SYMBOL));
  EXPECT_EQ(symbols, "abc");
  // Only "a" and "c" open a word; "b" must not be counted.
  EXPECT_EQ(word_starts, 2);
}

TEST(IteratorWalk, BoxesAreInInputImageCoordinatesOffsetByTheRectangle) {
  TestPage page(400, 200);
  page.AddBlock();
  page.AddLine({"ab", "c"}, 30);
  page.Finish();
  // The rectangle offset (100, 50) is added to page coordinates, so x = 10 is reported as 110 and
  // the top edge 30 as 80.
  std::unique_ptr<ResultIterator> it(page.Iterator(100, 50));
  int left, top, right, bottom;
  ASSERT_TRUE(it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom));
  // Two 10-pixel characters 2 apart from x = 10; rows 30..50 of the image.
  EXPECT_EQ(left, 110);
  // The word is 10 + 2 + 10 = 22 wide, so its right edge is 110 + 22.
  EXPECT_EQ(right, 132);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(bottom, 100);
  ASSERT_TRUE(it->BoundingBox(RIL_SYMBOL, &left, &top, &right, &bottom));
  EXPECT_EQ(right - left, 10);
  // The extra argument pads the box by 3 pixels, moving left from 110 to 107 and top from 80 to
  // 77.
  ASSERT_TRUE(it->BoundingBox(RIL_TEXTLINE, 3, &left, &top, &right, &bottom));
  EXPECT_EQ(left, 107);
  EXPECT_EQ(top, 77);
  int x1, y1, x2, y2;
  ASSERT_TRUE(it->Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2));
  // AddLine puts the flat baseline on the bottom edge of the characters: image row 30 + 20 = 50,
  // plus the offset 50.
  EXPECT_EQ(y1, 100);
  EXPECT_EQ(y2, 100);
  EXPECT_EQ(x1, 110);
}

TEST(IteratorWalk, ConfidenceIsFiveTimesCertaintyAboveHundredClipped) {
  const struct {
    float certainty;
    float confidence;
  } table[] = {{-4.0f, 80.0f}, {-25.0f, 0.0f}, {0.5f, 100.0f}, {0.0f, 100.0f}};
  // Confidence is 100 + 5 * certainty, held within 0 to 100: -4 gives 80, -25 would give -25 and
  // becomes 0, and 0.5 would give 102.5 and becomes 100.
  for (const auto& entry : table) {
    TestPage page;
    page.AddBlock();
    page.AddLine({"word"}, 10, 0, entry.certainty);
    page.Finish();
    std::unique_ptr<ResultIterator> it(page.Iterator());
    EXPECT_FLOAT_EQ(it->GetConfidence(RIL_WORD), entry.confidence) << entry.certainty;
  }
  TestPage page;
  page.AddBlock();
  page.AddLine({"a"}, 10, 0, -2.0f);
  page.AddLine({"b"}, 40, 0, -6.0f);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  // The line level covers only "a", so 100 - 5 * 2 = 90; the second line's -6 counts only at block
  // level.
  EXPECT_FLOAT_EQ(it->GetConfidence(RIL_TEXTLINE), 90.0f);
  EXPECT_FLOAT_EQ(it->GetConfidence(RIL_BLOCK), 80.0f);  // mean certainty -4
}

TEST(IteratorWalk, OrientationFollowsTheBlockRotation) {
  const struct {
    FPOINT re_rotation;
    Orientation orientation;
  } table[] = {{FPOINT(1, 0), ORIENTATION_UP},
               {FPOINT(0, -1), ORIENTATION_RIGHT},
               {FPOINT(-1, 0), ORIENTATION_DOWN},
               {FPOINT(0, 1), ORIENTATION_LEFT}};
  for (const auto& entry : table) {
    TestPage page;
    page.AddBlock();
    page.AddLine({"a"}, 10);
    page.Finish();
    // TestPage has no rotation setting, so it is put directly on the layout block, before the
    // iterator is created.
    page.page_res()->block_res_list.first()->block->set_re_rotation(entry.re_rotation);
    std::unique_ptr<ResultIterator> it(page.Iterator());
    Orientation orientation;
    WritingDirection direction;
    TextlineOrder order;
    // Starts away from the expected 0, so the check passes only if GetOrientation really writes
    // the angle.
    float angle = 1.0f;
    it->GetOrientation(&orientation, &direction, &order, &angle);
    EXPECT_EQ(orientation, entry.orientation);
    EXPECT_EQ(direction, WRITING_LTR);
    EXPECT_EQ(order, LINES_TTB);
    EXPECT_FLOAT_EQ(angle, 0.0f);
  }
}

TEST(IteratorWalk, ImageBlocksAreVisitedAtBlockLevelOnly) {
  TestPage page;
  // The rectangle is given top-down and stored with y flipped (140 to 200 on this 200-high page);
  // the bottom of 60 checked below shows that it is flipped back.
  page.AddBlock(PT_FLOWING_IMAGE, 0, 0, 100, 60);
  page.AddBlock();
  page.AddLine({"text"}, 100);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  EXPECT_EQ(it->GetBlockKind(), PT_FLOWING_IMAGE);
  EXPECT_TRUE(it->IsEmpty(RIL_WORD));
  int left, top, right, bottom;
  EXPECT_TRUE(it->BoundingBox(RIL_BLOCK, &left, &top, &right, &bottom));
  EXPECT_EQ(right, 100);
  EXPECT_EQ(bottom, 60);
  ASSERT_TRUE(it->Next(RIL_WORD));  // without a word every level moves by block
  EXPECT_EQ(it->GetBlockKind(), PT_FLOWING_TEXT);
  EXPECT_EQ(Take(it->GetText(RIL_WORD)), "text");
}

// ---- Reading order ----

TEST(IteratorBidi, LineOrderTable) {
  using Dirs = std::vector<ScriptDirection>;
  // The markers share the result vector with word indexes. For an LTR line with words 1 and 2 RTL,
  // the order is word 0, run start, 2, 1, run end, 3: the run is read backwards between its marks.
  // In an RTL line the indexes run down from the right end and an LTR run counts up.
  const int S = ResultIterator::kMinorRunStart, E = ResultIterator::kMinorRunEnd,
            C = ResultIterator::kComplexWord;
  const struct {
    bool ltr;
    Dirs dirs;
    std::vector<int> order;
  } table[] = {
      {true, {DIR_LTR, DIR_LTR}, {0, 1}},
      {true, {DIR_LTR, DIR_RTL, DIR_RTL, DIR_LTR}, {0, S, 2, 1, E, 3}},
      {true, {DIR_MIX, DIR_LTR}, {0, C, 1}},
      {false, {DIR_RTL, DIR_LTR, DIR_RTL}, {2, S, 1, E, 0}},
      {false, {DIR_RTL, DIR_LTR, DIR_LTR, DIR_RTL}, {3, S, 1, 2, E, 0}},
      // Neutrals at the right end after an English word read with it as one run.
      {false, {DIR_RTL, DIR_LTR, DIR_NEUTRAL, DIR_NEUTRAL}, {S, 1, 2, 3, E, 0}},
  };
  for (const auto& entry : table) {
    std::vector<int> order;
    ResultIterator::ComputeLineOrder(entry.ltr, entry.dirs, &order);
    EXPECT_EQ(order, entry.order);
  }
}

TEST(IteratorBidi, EnglishWordInHebrewParagraphIsAMarkedMinorRun) {
  TestPage page;
  page.AddBlock();
  // Words and letters are laid out from left to right as listed, so Hebrew is given in visual
  // order. Reading starts at the right with the last word, and its letters come out reversed.
  page.AddLine({"אב", "abc", "גד"}, 10);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  EXPECT_FALSE(it->IsParagraphLeftToRight());
  EXPECT_EQ(Take(it->GetText(RIL_WORD)), "דג");
  ASSERT_TRUE(it->Next(RIL_WORD));
  // The run opens with the mark of its own direction and closes with the paragraph's.
  EXPECT_EQ(Take(it->GetText(RIL_WORD)),
            "\u200E"
            "abc"
            "\u200F");
  ASSERT_TRUE(it->Next(RIL_WORD));
  EXPECT_EQ(Take(it->GetText(RIL_WORD)), "בא");
  // The first iterator has moved on to the last word, so the whole line is read with a new one.
  std::unique_ptr<ResultIterator> line(page.Iterator());
  EXPECT_EQ(Take(line->GetText(RIL_TEXTLINE)),
            "דג \u200E"
            "abc"
            "\u200F בא\n");
}

TEST(IteratorBidi, DigitsInAHebrewWordKeepTheirOrder) {
  TestPage page;
  page.AddBlock();
  page.AddLine({"אבג123"}, 10);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  // The digits lie at the right end, so they are read first and keep their own order, followed by
  // the letters from right to left.
  EXPECT_EQ(Take(it->GetText(RIL_WORD)), "123גבא");
  std::string symbols;
  do {
    symbols += Take(it->GetText(RIL_SYMBOL));
  } while (it->Next(RIL_SYMBOL));
  EXPECT_EQ(symbols, "123גבא");
}

TEST(IteratorBidi, PreservedInterwordSpacesStartTheLine) {
  TestPage page;
  page.AddBlock();
  page.AddLine({"ab", "cd"}, 10);
  page.Finish();
  PAGE_RES_IT words(page.page_res());
  // Replaces the blank counts 0 and 1 that AddLine gave the words. With spaces preserved, the 2
  // become leading spaces and the 3 separate the words; otherwise there is one space between words
  // and none in front.
  words.word()->word->set_blanks(2);
  words.forward();
  words.word()->word->set_blanks(3);
  page.engine().engine_params().preserve_interword_spaces = true;
  std::unique_ptr<ResultIterator> it(page.Iterator());
  EXPECT_EQ(Take(it->GetText(RIL_TEXTLINE)), "  ab   cd\n");
  page.engine().engine_params().preserve_interword_spaces = false;
  // The setting is switched before this second iterator is built, so each iterator sees one value
  // throughout.
  std::unique_ptr<ResultIterator> plain(page.Iterator());
  EXPECT_EQ(Take(plain->GetText(RIL_TEXTLINE)), "ab cd\n");
}

}  // namespace
}  // namespace vellacore
