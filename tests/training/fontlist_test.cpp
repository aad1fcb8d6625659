// Tests of the training font list parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "training/fontlist.h"

namespace vellacore {
namespace {

// Checks that a tab-separated font list expands to one face per style and that bad input is
// refused as a whole. Text held in memory goes through ParseFontList first; the shipped list is
// then read with ReadFontList, which also selects one split. Here the comment and the blank line
// yield nothing, while four styles plus two yield six faces in the order written. The second
// family's line has leading blanks, a space after a comma and a CRLF ending, none of which may end
// up in a field.
TEST(FontListTest, ExpandsStylesAndSkipsComments) {
  const std::string text =
      "# family\tstyles\tclass\tsplit\n"
      "\n"
      "DejaVu Serif\tregular,bold,italic,bolditalic\tserif\ttrain\n"
      "  Charis SIL\tregular, italic\tbook\theldout\r\n";
  std::vector<FontFace> faces;
  std::string error;
  ASSERT_TRUE(ParseFontList(text, &faces, &error)) << error;
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_EQ(faces[0].Name(), "DejaVu Serif");
  EXPECT_EQ(faces[1].Name(), "DejaVu Serif Bold");
  EXPECT_TRUE(faces[1].bold());
  EXPECT_FALSE(faces[1].italic());
  EXPECT_EQ(faces[3].Name(), "DejaVu Serif Bold Italic");
  EXPECT_TRUE(faces[3].bold() && faces[3].italic());
  EXPECT_EQ(faces[4].family, "Charis SIL");
  EXPECT_EQ(faces[4].split, "heldout");
  EXPECT_EQ(faces[5].Name(), "Charis SIL Italic");
  EXPECT_EQ(faces[5].font_class, "book");
}

TEST(FontListTest, RejectsMalformedLinesWithoutAddingAnything) {
  const struct {
    const char* text;
    const char* message_part;
  } cases[] = {
      {"Serif Face regular serif train\n", "line 1"},  // spaces, not tabs
      {"A\tregular\tserif\ttrain\nB\tthin\tsans\ttrain\n", "style \"thin\""},
      {"A\tregular\tserif\ttest\n", "split \"test\""},
      {"\tregular\tserif\ttrain\n", "line 1"},
      {"A\tregular\tserif\n", "line 1"},
  };
  // The second case has a valid line before the bad one, so the empty vector shows that faces
  // parsed before the error are not handed out either.
  for (const auto& c : cases) {
    std::vector<FontFace> faces;
    std::string error;
    EXPECT_FALSE(ParseFontList(c.text, &faces, &error)) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    EXPECT_TRUE(faces.empty()) << c.text;
  }
}

TEST(FontListTest, TheShippedListHasEnoughFamiliesAndAHeldOutSet) {
  std::vector<FontFace> train, heldout;
  std::string error;
  const std::string path = std::string(VELLACORE_TEST_SOURCE_DIR) + "/scripts/training/fonts.txt";
  ASSERT_TRUE(ReadFontList(path, "train", &train, &error)) << error;
  ASSERT_TRUE(ReadFontList(path, "heldout", &heldout, &error)) << error;
  std::vector<std::string> train_families, heldout_families;
  for (const FontFace& f : train) {
    // Comparing with the last entry is enough while the faces of a family follow each other; a
    // family listed in two separate places would count twice.
    if (train_families.empty() || train_families.back() != f.family)
      train_families.push_back(f.family);
  }
  for (const FontFace& f : heldout) {
    if (heldout_families.empty() || heldout_families.back() != f.family)
      heldout_families.push_back(f.family);
  }
  EXPECT_GE(train_families.size(), 30u);
  EXPECT_GE(heldout_families.size(), 3u);
  for (const std::string& family : heldout_families) {
    // A family in both splits would let held-out results come from typefaces already seen in
    // training.
    EXPECT_EQ(std::count(train_families.begin(), train_families.end(), family), 0) << family;
  }
  std::vector<FontFace> none;
  EXPECT_FALSE(ReadFontList(path + ".missing", "", &none, &error));
}

}  // namespace
}  // namespace vellacore
