// Layout cases read end to end by the built program with the shipped model: table-of-contents
// lines whose dot leaders join the title to its page number (also a chapter line without a
// leader), white text on a dark box, list bullets set apart from their item's text.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace vellacore {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Five entries "2.1.N Title .......... page" of a table of contents: each stays one line in
// page order with its section number, its leader read as dots and its page number.
TEST(ShippedModelLayoutTest, LeaderLinesStayWholeWithTheirPageNumbers) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/toc_leaders.png";
  const std::vector<std::string> numbers = {"2.1", "2.1.1", "2.1.2", "2.1.3", "2.1.4"};
  const std::vector<std::string> pages = {"2", "2", "2", "3", "4"};
  for (const char* psm : {"3", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kImage, "-", "--psm", psm});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = NonEmptyLines(result.out);
    ASSERT_EQ(lines.size(), numbers.size()) << result.out;
    const std::regex entry(R"(^([0-9.]+) [A-Z][a-z]+ [a-z]+ \.{20,} ([0-9]+)$)");
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[i], match, entry)) << lines[i];
      EXPECT_EQ(match[1].str(), numbers[i]) << lines[i];
      EXPECT_EQ(match[2].str(), pages[i]) << lines[i];
    }
  }
}

// A chapter entry without a leader, its number set apart left of the section numbers, between
// entries with leaders, then a heading and a paragraph: the chapter number and the page
// number stay on the chapter's line and every line keeps its page order.
TEST(ShippedModelLayoutTest, ChapterEntryKeepsItsNumberAndPageNumber) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/toc_chapter.png";
  const std::vector<std::string> expected = {
      "4.10 Processing blocks in parallel # 13", "4.11 Interleaved word-by-word CRC # 16",
      "5 Experimental results 22", "5.1 Testing methodology # 22",
      "5.2 Compiler comparison # 23", "1 Definition of CRC",
      "A message of N bits may be viewed either as a numeric value or",
      "as a polynomial of a single variable of degree N minus one."};
  const std::regex leader(R"( \.{20,} )");
  for (const char* psm : {"3", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kImage, "-", "--psm", psm});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = NonEmptyLines(result.out);
    // A leader of any length reads as " # ".
    for (std::string& line : lines) line = std::regex_replace(line, leader, " # ");
    EXPECT_EQ(lines, expected) << result.out;
  }
}

// Two lines of white text on a black box between two black paragraphs: the page modes read
// them in their place.
TEST(ShippedModelLayoutTest, WhiteTextOnADarkBoxIsRead) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/dark_box.png";
  const std::vector<std::string> expected = {
      "The first paragraph is printed in black ink.", "Warning: white letters on a dark box",
      "are easy to lose in page layout.", "The last paragraph is black again and",
      "closes the page with a short line."};
  for (const char* psm : {"3", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kImage, "-", "--psm", psm});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(NonEmptyLines(result.out), expected) << result.out;
  }
}

// Short labels ("Tip", "New") in white on black boxes at the start of a black line: the box is
// flipped for layout and for the line image read, so the label is read with its line.
TEST(ShippedModelLayoutTest, ShortDarkLabelsAreReadWithTheirLine) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/dark_labels.png";
  const std::vector<std::string> expected = {"Tip Read the notes before the first run.",
                                             "New The options are listed below."};
  for (const char* psm : {"3", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kImage, "-", "--psm", psm});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(NonEmptyLines(result.out), expected) << result.out;
  }
}

// A list whose bullets stand two line heights before the item text (as man pages set them):
// every bullet is read at the start of its item's line.
TEST(ShippedModelLayoutTest, ListBulletsStayOnTheirLines) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/bullet_list.png";
  const std::vector<std::string> expected = {
      "Each entry of the file is checked for:", "\u2022 the right number of fields",
      "\u2022 a unique and valid group name", "\u2022 a valid list of members",
      "Entries that fail a check are reported."};
  for (const char* psm : {"3", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kImage, "-", "--psm", psm});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(NonEmptyLines(result.out), expected) << result.out;
  }
}

}  // namespace
}  // namespace vellacore
