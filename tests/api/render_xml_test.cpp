// hOCR, ALTO and PAGE documents from pages built in memory, checked with xmllint: well-formed
// hOCR with unique ids and x0 y0 x1 y1 boxes, ALTO and PAGE valid against their schemas for
// one and two pages, documents without pages or with failing pages still well-formed, and
// names and texts with markup characters or broken UTF-8 escaped.
#include <algorithm>
#include <cstring>
#include <set>

#include "api/render_support.h"

namespace vellacore {
namespace {

using namespace render_support;

// The name travels in the page info, which is how it reaches the page text; the document head of
// the XML formats gets it separately through FedXml.
PageInfo InfoOf(const TestPage& page, const std::string& name) {
  PageInfo info;
  info.input_name = name;
  info.rect_width = page.width();
  info.rect_height = page.height();
  info.image_height = page.height();
  info.source_resolution = 300;
  return info;
}

// Renders `pages` pages (page i built by BuildPage(i); a negative entry fails) through
// renderer type R and returns the file.
enum class Format { kHocr, kAlto, kPage };

// Runs a whole document through the renderer and returns the path of its plain output file. For a
// PAGE document of several pages that file does not exist, and callers derive the numbered names
// from the returned path.
std::string Render(Format format, const std::vector<int>& pages, const std::string& name,
                   const std::string& title, const ScratchDir& dir, bool page_words = false) {
  std::vector<std::unique_ptr<TestPage>> built;
  for (int index : pages) {
    // A failing page gets an unbuilt placeholder, so that built[i] and pages[i] keep describing
    // the same page.
    built.push_back(std::make_unique<TestPage>());
    if (index >= 0) BuildPage(built.back().get(), index);
  }
  // Captures by reference, so pages, built, name and format must outlive the renderer that holds a
  // copy of this function. They do, because the renderer is reset before Render returns.
  PageSource source = [&](int i) -> char* {
    if (pages[i] < 0) return nullptr;
    std::unique_ptr<ResultIterator> it(built[i]->Iterator());
    const PageInfo info = InfoOf(*built[i], name);
    switch (format) {
      case Format::kHocr:
        return Copy(HocrPageText(it.get(), info, i, HocrOptions()));
      case Format::kAlto:
        return Copy(AltoPageText(it.get(), info, i));
      case Format::kPage:
        // With page_words set, the arguments are false and 1 and the output has Word elements;
        // otherwise they are true and 0 and it has none.
        return Copy(PageXmlPageText(it.get(), info, !page_words, page_words ? 1 : 0));
    }
    return nullptr;
  };
  const std::string base = dir.Path("doc");
  std::unique_ptr<VellResultRenderer> renderer;
  const char* extension = "";
  switch (format) {
    case Format::kHocr:
      // The hOCR renderer needs only Fed, as its head is checked for the document title; ALTO and
      // PAGE also take the input name. Each extension set here must match what the renderer
      // writes, or the tests would look for the wrong file.
      renderer = std::make_unique<Fed<VellHOcrRenderer>>(source, base.c_str());
      extension = ".hocr";
      break;
    case Format::kAlto:
      renderer = std::make_unique<FedXml<VellAltoRenderer>>(source, name, base.c_str());
      extension = ".xml";
      break;
    case Format::kPage:
      renderer = std::make_unique<FedXml<VellPAGERenderer>>(source, name, base.c_str());
      extension = ".page.xml";
      break;
  }
  renderer->StartDocument(title.c_str());
  // The results are ignored on purpose: a negative entry makes its page fail, and the document
  // must still be finished.
  for (size_t i = 0; i < pages.size(); ++i) renderer->AddPageImage(nullptr);
  renderer->FinishDocument();
  // Destroys the renderer first, so that no output is still held open when a caller reads the
  // path.
  renderer.reset();
  return base + extension;
}

void ExpectWellFormed(const std::string& path) {
  // GTEST_SKIP returns from this helper only. The calling test runs on with its own text checks
  // and is reported as skipped unless one of them fails.
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  std::string output;
  EXPECT_EQ(RunCommand("xmllint --noout '" + path + "'", &output), 0) << output << ReadFile(path);
}

void ExpectValid(const std::string& path, const char* schema) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  const std::string dir = SchemaDir();
  if (dir.empty()) GTEST_SKIP() << "the schema folder beside the sources is missing";
  std::string output;
  // xmllint exits with 0 only when the file parses and matches the schema; --nonet keeps it from
  // fetching anything over the network. On failure its messages and the whole file are printed.
  EXPECT_EQ(
      RunCommand("xmllint --noout --nonet --schema '" + dir + "/" + schema + "' '" + path + "'",
                 &output),
      0)
      << output << ReadFile(path);
}

// Holds every character that XML escaping must handle, and two bytes that never occur in UTF-8. It
// is used only as the input name, never as a path, so its quotes do not reach the shell command.
const std::string kAwkwardName = "in & <out> \"q\" 'a' \xff\xfe.png";

TEST(RenderHocr, TwoPagesAreWellFormedWithUniqueIdsAndCornerBoxes) {
  ScratchDir dir;
  const std::string path = Render(Format::kHocr, {0, 1}, kAwkwardName, "T & <title>", dir);
  ExpectWellFormed(path);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<title>T &amp; &lt;title&gt;</title>"), std::string::npos);
  // Five letters of width 10 with four gaps of 2 make 58, so "Hello" runs from 10 to 68. The
  // certainty -1.0f appears as 95.
  EXPECT_NE(text.find("<span class='ocrx_word' id='word_1_1' title='bbox 10 20 68 40; "
                      "x_wconf 95'>Hello</span>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(">&lt;&amp;&gt;</span>"), std::string::npos);
  // ppageno counts from zero while the ids count from one, so the second page is ppageno 1 and
  // page_2.
  EXPECT_NE(text.find("bbox 0 0 400 200; ppageno 1"), std::string::npos);
  EXPECT_NE(text.find("id='page_2'"), std::string::npos);
  std::set<std::string> ids;
  for (size_t at = text.find(" id='"); at != std::string::npos; at = text.find(" id='", at + 1)) {
    // Skips the five characters of " id='" to reach the value, which runs to the next single
    // quote.
    const size_t start = at + 5;
    const std::string id = text.substr(start, text.find('\'', start) - start);
    EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
  }
  // Nesting: page > carea > par > line > word.
  const size_t page_at = text.find("ocr_page");
  // Each search starts where the previous one matched. A missing level gives npos, and every later
  // search from npos gives npos too, so checking word_at covers the whole chain.
  const size_t carea_at = text.find("ocr_carea", page_at);
  const size_t par_at = text.find("ocr_par", carea_at);
  const size_t line_at = text.find("ocr_line", par_at);
  const size_t word_at = text.find("ocrx_word", line_at);
  EXPECT_LT(page_at, carea_at);
  EXPECT_NE(word_at, std::string::npos);
}

TEST(RenderHocr, NoPagesOrFailingPagesStillGiveADocument) {
  ScratchDir dir;
  ExpectWellFormed(Render(Format::kHocr, {}, "x.png", "t", dir));
  ExpectWellFormed(Render(Format::kHocr, {-1, -1}, "x.png", "t", dir));
}

TEST(RenderHocr, ImagesRulesAndNoiseBlocksDoNotStopThePage) {
  TestPage page;
  page.AddBlock(PT_FLOWING_IMAGE, 0, 0, 100, 50);
  page.AddBlock(PT_NOISE, 0, 60, 10, 70);
  page.AddBlock(PT_HORZ_LINE, 0, 80, 300, 82);
  page.AddBlock();
  page.AddLine({"after"}, 100);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  const std::string text = HocrPageText(it.get(), InfoOf(page, ""), 0, HocrOptions());
  // The image block takes number 1 and the rule number 2, although a noise block lies between
  // them: noise uses up no number. In TSV, by contrast, image blocks are not numbered.
  EXPECT_NE(text.find("<div class='ocr_photo' id='block_1_1' title=\"bbox 0 0 100 50\"></div>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ocr_separator' id='block_1_2'"), std::string::npos);
  EXPECT_NE(text.find(">after</span>"), std::string::npos);
  EXPECT_NE(text.find("title='image \"unknown\""), std::string::npos);
}

TEST(RenderHocr, LinePropertiesAndDirections) {
  TestPage page;
  page.AddBlock();
  page.AddLine({"אב", "abc", "גד"}, 20);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  std::string text = HocrPageText(it.get(), InfoOf(page, "x"), 0, HocrOptions());
  // Two of the three words are Hebrew, so the paragraph is marked rtl and the Latin word carries
  // its own dir='ltr'. That word starts at 44, after a 22 wide word and a gap of 12, and ends at
  // 78.
  EXPECT_NE(text.find("<p class='ocr_par' dir='rtl' id='par_1_1'"), std::string::npos) << text;
  EXPECT_NE(text.find("id='word_1_2' title='bbox 44 20 78 40; x_wconf 95' dir='ltr'>"),
            std::string::npos)
      << text;
  // A flat baseline along the line's bottom edge.
  EXPECT_NE(text.find("; baseline 0 0; x_size 25; x_descenders 5; x_ascenders 10\">"),
            std::string::npos)
      << text;
  // Gives the block a quarter turn. The line must then report textangle 270 and leave out the
  // baseline.
  page.page_res()->block_res_list.first()->block->set_re_rotation(FPOINT(0, -1));
  // The first rendering used the old iterator, so a new one starts again from the top of the page.
  it.reset(page.Iterator());
  text = HocrPageText(it.get(), InfoOf(page, "x"), 0, HocrOptions());
  EXPECT_NE(text.find("; textangle 270; x_size"), std::string::npos) << text;
  EXPECT_EQ(text.find("baseline"), std::string::npos);
}

TEST(RenderAlto, OneAndTwoPagesValidateWithUniqueIds) {
  for (const std::vector<int>& pages : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
    ScratchDir dir;
    const std::string path = Render(Format::kAlto, pages, kAwkwardName, "t", dir);
    // The schema declares ID attributes as xsd:ID, so an id repeated on the second page makes
    // validation fail.
    ExpectValid(path, "alto-3-0.xsd");
    const std::string text = ReadFile(path);
    // ALTO gives a width instead of a right edge: 68 - 10 = 58. WC is the confidence 95 as a
    // fraction, and the space of 12 leads to the next word at 80.
    EXPECT_NE(text.find("<String ID=\"string_0\" HPOS=\"10\" VPOS=\"20\" WIDTH=\"58\" "
                        "HEIGHT=\"20\" WC=\"0.95\" CONTENT=\"Hello\"/><SP WIDTH=\"12\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CONTENT=\"&lt;&amp;&gt;\""), std::string::npos);
  }
}

TEST(RenderAlto, DocumentsWithoutPagesAreWellFormed) {
  ScratchDir dir;
  ExpectWellFormed(Render(Format::kAlto, {}, "x.png", "t", dir));
  // A good page between two failing ones must also leave a document that parses.
  ExpectWellFormed(Render(Format::kAlto, {-1, 0, -1}, "x.png", "t", dir));
}

TEST(RenderPage, LineBoxesAndWordPolygonsValidate) {
  for (bool words : {false, true}) {
    ScratchDir dir;
    const std::string path = Render(Format::kPage, {0}, kAwkwardName, "t", dir, words);
    ExpectValid(path, "pagecontent-2019-07-15.xsd");
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find("<Word ") != std::string::npos, words);
    // The region text joins words with spaces and lines with a newline, with nothing after the
    // last line.
    EXPECT_NE(text.find("<Unicode>Hello &lt;&amp;&gt; world\nsecond line</Unicode>"),
              std::string::npos)
        << text;
  }
}

TEST(RenderPage, SeveralPagesGoToOneValidFilePerPage) {
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // Pages given as -1 fail; the numbers follow the pages, so a failed page leaves a gap.
  const struct {
    std::vector<int> pages;
    std::vector<int> numbered;  // files base.N.page.xml expected
  } table[] = {{{0, 1}, {1, 2}}, {{0, -1, 1}, {1, 3}}, {{-1, 0}, {2}}};
  for (const auto& entry : table) {
    ScratchDir dir;
    const std::string single = Render(Format::kPage, entry.pages, "x.png", "t", dir);
    const std::string base = single.substr(0, single.size() - strlen(".page.xml"));
    EXPECT_NE(access(single.c_str(), F_OK), 0) << "a multi-page document keeps no " << single;
    // Walks over all page positions, failed ones included, so it also proves that a failed page
    // leaves no file. For {0, -1, 1}, numbers 1 and 3 must exist and 2 must not.
    for (int number = 1; number <= static_cast<int>(entry.pages.size()); ++number) {
      const std::string path = base + "." + std::to_string(number) + ".page.xml";
      const bool expected = std::find(entry.numbered.begin(), entry.numbered.end(), number) !=
                            entry.numbered.end();
      // Stops the test here, because the checks below would otherwise read a missing file.
      ASSERT_EQ(access(path.c_str(), F_OK) == 0, expected) << path;
      if (!expected) continue;
      ExpectValid(path, "pagecontent-2019-07-15.xsd");
      const std::string text = ReadFile(path);
      EXPECT_EQ(count(text, "<Page "), 1u);
      EXPECT_EQ(count(text, "</Page>"), 1u);
      EXPECT_EQ(count(text, "<PcGts "), 1u);
    }
  }
}

TEST(RenderPage, OnePageAndEmptyDocumentsKeepTheirOwnFile) {
  ScratchDir dir;
  const std::string one = Render(Format::kPage, {0}, "x.png", "t", dir);
  ExpectValid(one, "pagecontent-2019-07-15.xsd");
  // A document of one page uses the plain name, so no file numbered 1 may appear beside it.
  EXPECT_NE(access((one.substr(0, one.size() - strlen(".page.xml")) + ".1.page.xml").c_str(), F_OK),
            0);
  ExpectWellFormed(Render(Format::kPage, {}, "x.png", "t", dir));
  // A single failing page also counts as one page: the plain file must exist and parse.
  ExpectWellFormed(Render(Format::kPage, {-1}, "x.png", "t", dir));
}

TEST(RenderPage, UrlNamesBecomeTheExternalReference) {
  EXPECT_NE(PageXmlDocumentHead("https://example.org/a.png")
                .find(" externalRef=\"https://example.org/a.png\" "),
            std::string::npos);
  EXPECT_EQ(PageXmlDocumentHead("scan.png").find("externalRef"), std::string::npos);
}

TEST(RenderXml, EscapingKeepsDocumentsWellFormed) {
  // Valid UTF-8 passes unchanged, while a stray byte, a lead byte without its continuation and a
  // form feed, which XML 1.0 forbids, each become U+FFFD (EF BF BD). The last literal is split
  // because "b" is a hex digit and would otherwise extend the \xBD escape.
  const struct {
    std::string in, out;
  } table[] = {{"a&b", "a&amp;b"},
               {"<>\"'", "&lt;&gt;&quot;&#39;"},
               {"\xff", "\xEF\xBF\xBD"},
               {"\xC3\xA9", "\xC3\xA9"},
               {"\xC3", "\xEF\xBF\xBD"},
               {"a\fb",
                "a\xEF\xBF\xBD"
                "b"}};
  for (const auto& entry : table) EXPECT_EQ(XmlEscape(entry.in), entry.out) << entry.in;
}

}  // namespace
}  // namespace vellacore
