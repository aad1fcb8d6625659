// Box files: the box path of an image, the two line forms and every kind of malformed line, the
// page filter and blank boxes, and line-by-line reading of an open file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ccstruct/boxread.h"

namespace vellacore {
namespace {

// Both the extension and a preprocessing suffix go, so "scan.nrm.png" and "scan.bin.png" share
// "scan.box". A dot counts as an extension only in the last path component: "dir.v2/page" keeps
// its folder name whole, and "e.f.tif" loses just ".tif".
TEST(BoxReadTest, BoxPathFor) {
  const std::pair<const char*, const char*> cases[] = {
      {"scan.nrm.png", "scan.box"},
      {"scan.bin.png", "scan.box"},
      {"page.tif", "page.box"},
      {"noextension", "noextension.box"},
      {"dir.v2/page", "dir.v2/page.box"},
      {"dir.v2/page.png", "dir.v2/page.box"},
      {"a.b/c.d/e.f.tif", "a.b/c.d/e.f.box"},
      {"./page", "./page.box"},
  };
  for (const auto& [image, box] : cases) EXPECT_EQ(BoxPathFor(image), box) << image;
}

TEST(BoxReadTest, ParsesOrdinaryAndWordStrLines) {
  struct Case {
    const char* line;
    const char* text;
    TBOX box;
    int page;
  };
  // A WordStr line takes its text from behind the '#', without the trailing carriage return. In
  // the ordinary form the first character is text even when it is a blank, so "  12 34 56 78 0" is
  // a box for one space, and the second space is the separator. A leading byte order mark is not
  // part of the text.
  const Case cases[] = {
      {"WordStr 10 20 300 40 0 #Hello world\r", "Hello world", TBOX(10, 20, 300, 40), 0},
      {"WordStr 10 20 300 40 #no page", "no page", TBOX(10, 20, 300, 40), 0},
      {"a 1 2 3 4 5", "a", TBOX(1, 2, 3, 4), 5},
      {"\xEF\xBB\xBF\xC3\xA9\t1 2 3 4", "\xC3\xA9", TBOX(1, 2, 3, 4), 0},
      {"\t 974 51 978 90 2", "\t", TBOX(974, 51, 978, 90), 2},
      {"  12 34 56 78 0", " ", TBOX(12, 34, 56, 78), 0},
      {"# -5 -6 10 10 0", "#", TBOX(-5, -6, 10, 10), 0},
      {"x 3 3 3 3 0", "x", TBOX(3, 3, 3, 3), 0},  // no area: read, the modes skip it
  };
  for (const Case& c : cases) {
    std::string text;
    TBOX box;
    // Starts at -1 so that the page 0 expected for lines without a page number has to be written
    // by the parser.
    int page = -1;
    ASSERT_TRUE(ParseBoxLine(c.line, &text, &box, &page)) << c.line;
    EXPECT_EQ(text, c.text) << c.line;
    EXPECT_EQ(box, c.box) << c.line;
    EXPECT_EQ(page, c.page) << c.line;
  }
}

TEST(BoxReadTest, RejectsMalformedLines) {
  // The numbers are valid, so the length, one byte above the limit, is the sole reason for
  // refusal.
  const std::string too_long = std::string(kBoxTextMaxBytes + 1, 'x') + " 1 2 3 4 0";
  const std::string long_word_string =
      "WordStr 1 2 3 4 0 #" + std::string(kBoxTextMaxBytes + 1, 'y');
  // The text must be valid UTF-8 in both forms: C3 has to be followed by a continuation byte,
  // which 28 is not, and FF cannot occur at all.
  const std::string cases[] = {
      "",
      "\xEF\xBB\xBF",
      "a 50 50 40 60 0",  // right below left
      "a 10 60 40 50 0",  // top below bottom
      "a 1 2 3",          // too few numbers
      "a 1 2 3x 4 0",     // not a number
      "a 1 2 40000 4 0",  // beyond 16 bits
      "\xC3\x28 1 2 3 4 0",
      "WordStr 1 2 3 4 0 #bad \xFF",
      too_long,
      long_word_string,
  };
  for (const std::string& line : cases) {
    std::string text;
    TBOX box;
    int page = 0;
    EXPECT_FALSE(ParseBoxLine(line, &text, &box, &page)) << line;
  }
  // The 1023-byte limit itself is allowed.
  std::string text;
  TBOX box;
  int page = 0;
  EXPECT_TRUE(ParseBoxLine(std::string(kBoxTextMaxBytes, 'x') + " 1 2 3 4 0", &text, &box, &page));
}

TEST(BoxReadTest, ReadBoxTextFiltersPagesAndBlanksAndSkipsBadLines) {
  // Seven lines, of which 2 is malformed, 3 and 5 are blank boxes, 4 is on page 1 and 6 is empty.
  const std::string box_text =
      "a 1 1 5 5 0\n"
      "bad line\n"
      "  5 1 9 5 0\n"
      "b 10 1 15 5 1\n"
      "\t 16 1 20 5 0\n"
      "\n"
      "c 21 1 25 5 0\n";
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  std::vector<int> pages, lines;
  ASSERT_TRUE(ReadBoxText(0, true, box_text, true, &boxes, &texts, &pages, &lines));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(lines, (std::vector<int>{1, 7}));
  EXPECT_EQ(boxes[1], TBOX(21, 1, 25, 5));

  texts.clear();
  // Page -1 switches the page filter off and the false keeps blank boxes, so the five well-formed
  // lines come back.
  ASSERT_TRUE(ReadBoxText(-1, false, box_text, true, nullptr, &texts, &pages, nullptr));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", " ", "b", "\t", "c"}));

  // Stopping at the first bad line keeps what came before but reports failure.
  texts.clear();
  EXPECT_FALSE(ReadBoxText(0, true, box_text, false, nullptr, &texts, nullptr, nullptr));
  EXPECT_EQ(texts, (std::vector<std::string>{"a"}));

  // A page without boxes is a failure, not an empty success.
  EXPECT_FALSE(ReadBoxText(3, true, box_text, true, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(ReadBoxFile(0, true, "/nonexistent/page.png", &boxes, &texts, &pages));
}

TEST(BoxReadTest, ReadNextBoxWalksAnOpenFile) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string long_line = std::string(1500, 'z') + " 1 2 3 4 0\n";
  const std::string text =
      "\xEF\xBB\xBF"
      "a 1 1 5 5 0\n \n" +
      long_line + "b 9 9 1 1 0\nc 6 1 9 5 1\nd 10 1 15 5 0\n";
  fwrite(text.data(), 1, text.size(), file);
  rewind(file);
  int line_number = 0;
  std::string box_text;
  TBOX box;
  ASSERT_TRUE(read_next_box(0, &line_number, &file, &box_text, &box));
  EXPECT_EQ(box_text, "a");
  EXPECT_EQ(line_number, 1);
  ASSERT_TRUE(read_next_box(0, &line_number, &file, &box_text, &box));
  EXPECT_EQ(box_text, "d");
  EXPECT_EQ(box, TBOX(10, 1, 15, 5));
  EXPECT_EQ(line_number, 6);
  // At the end the reader closes the file and nulls the caller's pointer, so this test must not
  // call fclose itself.
  EXPECT_FALSE(read_next_box(0, &line_number, &file, &box_text, &box));
  EXPECT_EQ(file, nullptr);  // closed at the end
}

// Lines of exactly the reader's 1022 bytes are whole lines, followed by a line feed or ending
// the file; one byte more is too long.
TEST(BoxReadTest, ReadNextBoxTakesLinesFillingItsBuffer) {
  const std::string numbers = " 1 2 3 4 0";
  // The numbers take 10 bytes, which leaves 1012 for the text and makes exactly 1022.
  const std::string fits = std::string(1022 - numbers.size(), 'y') + numbers;
  const std::string over = "x" + fits;
  for (const std::string& text :
       {fits + "\na 1 1 5 5 0\n", over + "\na 1 1 5 5 0\n", "a 1 1 5 5 0\n" + fits}) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);
    int line_number = 0;
    std::string box_text;
    TBOX box;
    std::vector<std::string> texts;
    while (read_next_box(0, &line_number, &file, &box_text, &box)) texts.push_back(box_text);
    const std::string y_text(1022 - numbers.size(), 'y');
    // Tells the inputs apart by how they start: 'x' is the line that is too long, 'a' the one
    // ending without a line feed.
    if (text.compare(0, over.size(), over) == 0) {
      EXPECT_EQ(texts, (std::vector<std::string>{"a"}));
    } else if (text[0] == 'a') {
      EXPECT_EQ(texts, (std::vector<std::string>{"a", y_text}));
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{y_text, "a"}));
    }
    // The oversized line counts once, although it does not fit the buffer in one piece.
    EXPECT_EQ(line_number, 2);
  }
}

}  // namespace
}  // namespace vellacore
