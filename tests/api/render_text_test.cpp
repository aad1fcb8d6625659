// Plain renderers on pages built in memory: TSV columns and numbering, box formats that parse
// back, the WordStr and LSTM box entries, the page separator, failing pages, and box formats
// requested together.
#include <cstring>
#include <sstream>
#include <vector>

#include "api/render_support.h"

namespace vellacore {
namespace {

using namespace render_support;

// Splits with getline, so a final newline adds no empty entry, while a blank line inside the text
// is kept: "a\n\nb\n" gives "a", "" and "b". The row counts asserted below rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Searches for the tabs by hand because getline would drop an empty last field. The TSV page row
// ends in a tab, and the empty text after it must still count as the twelfth column. A line
// without tabs gives one field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    // After a final tab this equals line.size(), a position that substr accepts and answers with
    // an empty string.
    start = tab + 1;
  }
  return fields;
}

// Describes the page as filling its whole image, so the rectangle height and the image height
// agree.
PageInfo InfoOf(const TestPage& page) {
  PageInfo info;
  info.input_name = "page.png";
  info.rect_width = page.width();
  info.rect_height = page.height();
  info.image_height = page.height();
  info.source_resolution = 300;
  return info;
}

TEST(RenderTsv, EveryLineHasTwelveColumnsAndImageBlocksAreNotCounted) {
  TestPage page;
  page.AddBlock(PT_FLOWING_IMAGE, 0, 0, 50, 15);
  page.AddBlock();
  page.AddLine({"ab", "cd"}, 20, 0, -4.0f);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  const std::vector<std::string> lines = Lines(TsvText(it.get(), InfoOf(page), 2));
  ASSERT_EQ(lines.size(), 6u);  // page, block, paragraph, line, two words
  for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 12u) << line;
  // The columns are level, page, block, paragraph, line, word, left, top, width, height,
  // confidence and text. Page index 2 is printed as page 3.
  EXPECT_EQ(lines[0], "1\t3\t0\t0\t0\t0\t0\t0\t400\t200\t-1\t");
  EXPECT_EQ(Fields(lines[1])[0], "2");
  EXPECT_EQ(Fields(lines[1])[2], "1");  // the image block gets no number
  EXPECT_EQ(Fields(lines[3]).back(), "");
  // Rows 0 to 3 are the page, block, paragraph and line, so the first word is row 4. Letters are
  // 10 wide with 2 between them, which makes "ab" 22 wide. The -4.0f given to AddLine comes out as
  // 80, which fits 100 + 5 * -4.
  const std::vector<std::string> word = Fields(lines[4]);
  EXPECT_EQ(word[0], "5");
  EXPECT_EQ(word[5], "1");
  EXPECT_EQ(word[6], "10");
  EXPECT_EQ(word[7], "20");
  EXPECT_EQ(word[8], "22");
  EXPECT_EQ(word[9], "20");
  EXPECT_EQ(word[10], "80.000000");
  EXPECT_EQ(word[11], "ab");
  EXPECT_EQ(Fields(lines[5])[11], "cd");
}

TEST(RenderBox, SymbolBoxesCountYUpwardAndParseBack) {
  TestPage page(400, 200);
  page.AddBlock();
  page.AddLine({"ab"}, 30);
  page.AddLine({"c"}, 80);
  page.Finish();
  LTRResultIterator it = page.Ltr();
  const std::vector<std::string> lines = Lines(BoxText(&it, InfoOf(page), 4));
  ASSERT_EQ(lines.size(), 3u);
  // Box files measure y from the bottom of the page. On a page 200 high, the line at 30 with
  // height 20 gets top 170 and bottom 150, and the line at 80 gets 120 and 100.
  const struct {
    const char* text;
    int left, bottom, right, top;
  } expected[] = {{"a", 10, 150, 20, 170}, {"b", 22, 150, 32, 170}, {"c", 10, 100, 20, 120}};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Holds the 15 characters that %15s may store and the terminating null.
    char text[16];
    int left, bottom, right, top, page_number;
    ASSERT_EQ(sscanf(lines[i].c_str(), "%15s %d %d %d %d %d", text, &left, &bottom, &right, &top,
                     &page_number),
              6)
        << lines[i];
    EXPECT_STREQ(text, expected[i].text);
    EXPECT_EQ(left, expected[i].left);
    EXPECT_EQ(bottom, expected[i].bottom);
    EXPECT_EQ(right, expected[i].right);
    EXPECT_EQ(top, expected[i].top);
    EXPECT_EQ(page_number, 4);
  }
}

TEST(RenderBox, WordStrClosesEveryLineEvenAtTheLeftEdge) {
  TestPage page(400, 200);
  page.AddBlock();
  page.AddLine({"ab", "cd"}, 30, 0, -1.0f, 10);
  page.AddLine({"ef"}, 80, 0, -1.0f, 0);  // touches the left edge
  page.Finish();
  LTRResultIterator it = page.Ltr();
  const std::string text = WordStrBoxText(&it, InfoOf(page), 0);
  // "ab" covers 10 to 32 and "cd" 44 to 66, so the line box ends at 66. The closing tab entry
  // starts one past that edge and ends five past it, at 67 and 71. The second line ends at 22,
  // giving 23 and 27.
  EXPECT_EQ(text,
            "WordStr 10 150 66 170 0 #ab cd \n\t 67 150 71 170 0\n"
            "WordStr 0 100 22 120 0 #ef \n\t 23 100 27 120 0\n");
}

TEST(RenderBox, LstmBoxMarksWordGapsAndLineEnds) {
  TestPage page(400, 200);
  page.AddBlock();
  page.AddLine({"a", "b"}, 30);
  page.AddLine({"c"}, 80);
  page.Finish();
  LTRResultIterator it = page.Ltr();
  const std::vector<std::string> lines = Lines(LstmBoxText(&it, InfoOf(page), 0));
  // Each entry carries the box of its whole line, not of its own symbol. The letter "b" ends at 42
  // and the printed right edge is 47, five further; for "c" it is 25 instead of 20. A space entry
  // marks the word gap and a tab entry the line end.
  const std::vector<std::string> expected = {"a 10 150 47 170 0", "  10 150 47 170 0",
                                             "b 10 150 47 170 0", "\t 10 150 47 170 0",
                                             "c 10 100 25 120 0", "\t 10 100 25 120 0"};
  EXPECT_EQ(lines, expected);
}

TEST(RenderText, TwoPagesHaveOneFormFeedBetweenThem) {
  ScratchDir dir;
  const std::string base = dir.Path("out");
  {
    // Null can be passed to AddPageImage below because Fed replaces PageText and asks this lambda
    // by page index. The inner block destroys the renderer before the file is read.
    Fed<VellTextRenderer> renderer([](int index) { return Copy(index == 0 ? "one\n" : "two\n"); },
                                   base.c_str());
    ASSERT_TRUE(renderer.IsHealthy());
    EXPECT_TRUE(renderer.StartDocument("doc"));
    EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.FinishDocument());
  }
  EXPECT_EQ(ReadFile(base + ".txt"), "one\n\ftwo\n");
}

TEST(RenderText, APageWithoutTextWritesNothingAndFails) {
  ScratchDir dir;
  const std::string base = dir.Path("out");
  {
    // The source fails for index 0 and has a row for index 1, so the second AddPageImage succeeds
    // only if the page index moves on after a failed page.
    Fed<VellTsvRenderer> renderer(
        [](int index) { return index == 0 ? nullptr : Copy("5\tpage\n"); }, base.c_str());
    EXPECT_TRUE(renderer.StartDocument("doc"));
    EXPECT_FALSE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.FinishDocument());
  }
  EXPECT_EQ(ReadFile(base + ".tsv"),
            "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\t"
            "conf\ttext\n5\tpage\n");
}

TEST(RenderBox, BoxFormatsRequestedTogetherKeepSeparateFiles) {
  ScratchDir dir;
  const std::string base = dir.Path("out");
  RendererOptions options;
  options.output_base = base.c_str();
  {
    // Creation order matters: the first box format takes "box", and the later ones must differ
    // from it and from each other, or they would share one file name.
    auto box = CreateRenderer(RendererKind::kBoxText, options);
    auto lstm = CreateRenderer(RendererKind::kLstmBox, options);
    auto wordstr = CreateRenderer(RendererKind::kWordStrBox, options);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetExtension(), "box");
    EXPECT_STRNE(lstm->GetExtension(), "box");
    EXPECT_STRNE(wordstr->GetExtension(), "box");
    EXPECT_STRNE(lstm->GetExtension(), wordstr->GetExtension());
  }
  // Once they are gone, a single box format takes the plain extension again.
  auto alone = CreateRenderer(RendererKind::kWordStrBox, options);
  EXPECT_STREQ(alone->GetExtension(), "box");
}

// The claims belong to the options a chain is built from, not to the process: copies share
// them, separate options (another chain, another thread) do not, and without claims every box
// format writes "box".
TEST(RenderBox, ClaimsAreSharedByOneChainsOptionsOnly) {
  ScratchDir dir;
  const std::string base = dir.Path("out");
  RendererOptions first;
  first.output_base = base.c_str();
  const RendererOptions copy = first;
  RendererOptions other;
  other.output_base = base.c_str();
  RendererOptions unclaimed;
  unclaimed.output_base = base.c_str();
  unclaimed.claims = nullptr;
  auto box = CreateRenderer(RendererKind::kBoxText, first);
  auto lstm = CreateRenderer(RendererKind::kLstmBox, copy);
  // Uses the same output base as the first chain and still gets "box", so claims are not looked up
  // by path.
  auto wordstr = CreateRenderer(RendererKind::kWordStrBox, other);
  auto lstm_unclaimed = CreateRenderer(RendererKind::kLstmBox, unclaimed);
  auto box_unclaimed = CreateRenderer(RendererKind::kBoxText, unclaimed);
  EXPECT_STREQ(box->GetExtension(), "box");
  EXPECT_STREQ(lstm->GetExtension(), "lstm.box");
  EXPECT_STREQ(wordstr->GetExtension(), "box");
  EXPECT_STREQ(lstm_unclaimed->GetExtension(), "box");
  EXPECT_STREQ(box_unclaimed->GetExtension(), "box");
  // Standard output claims nothing.
  RendererOptions piped;
  piped.output_base = "stdout";
  auto piped_box = CreateRenderer(RendererKind::kBoxText, piped);
  auto piped_lstm = CreateRenderer(RendererKind::kLstmBox, piped);
  EXPECT_STREQ(piped_lstm->GetExtension(), "box");
}

TEST(RenderOsd, ReportNamesTheRotationForEachOrientation) {
  // The rotation undoes the orientation: (360 - 90 * o) % 360, so 90 degrees needs 270.
  const int rotation[4] = {0, 270, 180, 90};
  for (int o = 0; o < 4; ++o) {
    const std::string text = OsdText(1, o, "Latin", 12.5f, 3.0f);
    EXPECT_NE(text.find("Orientation in degrees: " + std::to_string(90 * o) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Rotate: " + std::to_string(rotation[o]) + "\n"), std::string::npos);
  }
  // The page number is printed as passed, without the one that TsvText adds, and both confidences
  // get two decimals.
  EXPECT_EQ(OsdText(0, 0, "Latin", 12.5f, 3.0f),
            "Page number: 0\nOrientation in degrees: 0\nRotate: 0\n"
            "Orientation confidence: 12.50\nScript: Latin\nScript confidence: 3.00\n");
}

TEST(RenderText, PlainTextSkipsImageBlocksAndKeepsParagraphBreaks) {
  TestPage page;
  page.AddBlock();
  page.AddLine({"first"}, 10, 0);
  page.AddLine({"second"}, 40, 1);
  page.AddBlock(PT_HORZ_LINE, 0, 70, 400, 72);
  page.AddBlock(PT_NOISE, 0, 80, 20, 90);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  // The two lines differ in AddLine's third argument, which puts them in separate paragraphs.
  // Every paragraph, including the last, ends with its line's newline and a blank line.
  EXPECT_EQ(PlainText(it.get()), "first\n\nsecond\n\n");
}

}  // namespace
}  // namespace vellacore
