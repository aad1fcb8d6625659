// Searchable PDF from pages built in memory, checked with the PDF tools: structure (qpdf),
// the embedded font with its Unicode map (pdffonts), text in place (pdftotext -bbox), the
// image (pdftoppm), non-ASCII text, a page whose image cannot be encoded, text-only mode, and
// the content stream's own rules (balanced text objects, no exponents). The built-in font is
// checked with ttx.
#include <cmath>
#include <sstream>

#include "api/pdffont.h"
#include "api/render_support.h"

namespace vellacore {
namespace {

using namespace render_support;

// Feeds each PDF page from a test page and an image of its size (null image: the page fails).
class FedPdf : public VellPDFRenderer {
 public:
  // The pages and the image are borrowed: this class frees neither, so both must outlive the
  // renderer. The resolution is in pixels per inch.
  FedPdf(const char* base, bool text_only, std::vector<TestPage*> pages, Pix* image, int resolution)
      : VellPDFRenderer(base, nullptr, text_only),
        pages_(std::move(pages)),
        image_(image),
        resolution_(resolution) {}

 protected:
  // Replaces the step that would ask the API for a page, which lets the tests pass a null API to
  // AddPageImage. It returns true even for a null image, leaving the outcome to the base renderer.
  bool PdfPage(VellBaseAPI*, PdfPageInput* input) override {
    // The renderer's page index selects the source, so no more pages may be added than the list
    // holds.
    TestPage* page = pages_[GetPageIndex()];
    input->image = image_;
    input->resolution = resolution_;
    // Iterator() returns an object the caller must own; reset hands it to the input.
    input->iterator.reset(page->Iterator());
    return true;
  }

 private:
  std::vector<TestPage*> pages_;
  Pix* image_;
  int resolution_;
};

// Owns the two text pages and a 400x200 grey image that the tests lend to the renderer.
struct PdfFixture {
  PdfFixture() {
    for (int i = 0; i < 2; ++i) {
      // Held by pointer so that a page keeps its address when the vector grows.
      pages.push_back(std::make_unique<TestPage>());
      BuildPage(pages.back().get(), i);
    }
    image = pixCreate(400, 200, 8);
    // A new image starts at zero, which is black at 8 bits, so it is painted white before the bar
    // is drawn.
    pixSetAllArbitrary(image, 255);
    // A dark bar the rendered page must show at the same place.
    for (int y = 150; y < 170; ++y) {
      for (int x = 300; x < 380; ++x) pixSetPixel(image, x, y, 0);
    }
  }
  ~PdfFixture() { pixDestroy(&image); }

  // The image is a parameter, so a test can pass one other than the fixture's. `added` receives
  // whether all pages were accepted.
  std::string Write(const ScratchDir& dir, bool text_only, int page_count, Pix* page_image,
                    bool* added = nullptr) {
    const std::string base = dir.Path("doc");
    std::vector<TestPage*> list;
    for (int i = 0; i < page_count; ++i) list.push_back(pages[i].get());
    {
      // The inner scope destroys the renderer before the path is returned, so callers read the
      // file after it is gone.
      FedPdf renderer(base.c_str(), text_only, list, page_image, 100);
      // The title mixes a non-ASCII letter with parentheses, which delimit literal strings in PDF.
      EXPECT_TRUE(renderer.StartDocument("Title é & (x)"));
      bool all = true;
      // AddPageImage stands on the left of && so that it still runs for the pages after a failed
      // one.
      for (int i = 0; i < page_count; ++i) all = renderer.AddPageImage(nullptr) && all;
      if (added != nullptr) *added = all;
      EXPECT_TRUE(renderer.FinishDocument());
    }
    return base + ".pdf";
  }

  std::vector<std::unique_ptr<TestPage>> pages;
  Pix* image = nullptr;
};

// Searches the output for warnings as well as testing the exit status. The skip returns from this
// helper alone, so the caller's checks that need no qpdf still run.
void ExpectQpdfClean(const std::string& path) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string output;
  EXPECT_EQ(RunCommand("qpdf --check '" + path + "'", &output), 0) << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
}

TEST(RenderPdf, TwoPagesPassTheChecksAndGiveBackTheirWordsInPlace) {
  ScratchDir dir;
  PdfFixture fixture;
  const std::string path = fixture.Write(dir, false, 2, fixture.image);
  ExpectQpdfClean(path);
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts")) GTEST_SKIP() << "poppler tools missing";
  std::string output;
  ASSERT_EQ(RunCommand("pdffonts '" + path + "'", &output), 0) << output;
  EXPECT_NE(output.find("GlyphLessFont"), std::string::npos) << output;
  // Embedded, not a subset, with a Unicode map.
  {
    std::istringstream lines(output);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string name, cid, truetype, encoding, emb, sub, uni;
      // pdffonts prints the type as two words, "CID TrueType", so it takes two fields; `sub` is
      // read to reach the Unicode column.
      fields >> name >> cid >> truetype >> encoding >> emb >> sub >> uni;
      // Passes over the table's heading lines. A subset font would carry a prefix before its name,
      // fail this exact match and leave `found` false.
      if (name != "GlyphLessFont") continue;
      found = true;
      EXPECT_EQ(encoding, "Identity-H");
      EXPECT_EQ(emb, "yes");
      EXPECT_EQ(uni, "yes");
    }
    EXPECT_TRUE(found) << output;
  }
  // Raw mode keeps the order of the content stream, so the words of a line come out together.
  ASSERT_EQ(RunCommand("pdftotext -raw '" + path + "' -", &output), 0);
  EXPECT_NE(output.find("Hello <&> world"), std::string::npos) << output;
  EXPECT_NE(output.find("é ß “q” 5€"), std::string::npos) << output;
  // The word box of "Hello" (10,20)-(68,40) pixels at 100 ppi is (7.2,14.4)-(49,28.8) points.
  ASSERT_EQ(RunCommand("pdftotext -bbox -f 1 -l 1 '" + path + "' -", &output), 0);
  const size_t word_at = output.find(">Hello<");
  ASSERT_NE(word_at, std::string::npos) << output;
  // Searches backwards from the word's text to the start of its own tag, where the coordinates
  // are.
  const size_t tag_at = output.rfind("<word", word_at);
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  ASSERT_EQ(
      sscanf(output.c_str() + tag_at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
             &x_min, &y_min, &x_max, &y_max),
      4)
      << output.substr(tag_at, 120);
  EXPECT_LT(x_min, 49.0);
  EXPECT_GT(x_max, 7.2);
  EXPECT_LT(y_min, 28.8);
  EXPECT_GT(y_max, 14.4);
  // At 0.72 points per pixel, the tolerance of 1.5 points is about two pixels.
  EXPECT_NEAR(x_min, 7.2, 1.5);
}

TEST(RenderPdf, RenderedPageShowsTheImage) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  ScratchDir dir;
  PdfFixture fixture;
  const std::string path = fixture.Write(dir, false, 1, fixture.image);
  std::string output;
  // Rendering at 100 ppi, the resolution given to the renderer, maps one image pixel to one output
  // pixel, so size and positions can be compared directly.
  ASSERT_EQ(RunCommand("pdftoppm -r 100 -gray '" + path + "' '" + dir.Path("page") + "'", &output),
            0)
      << output;
  Pix* rendered = pixRead(dir.Path("page-1.pgm").c_str());
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(pixGetWidth(rendered), 400);
  EXPECT_EQ(pixGetHeight(rendered), 200);
  // Both start at values that fail the limits below, so a pixel that was never read cannot pass.
  l_uint32 dark = 255, light = 0;
  pixGetPixel(rendered, 340, 160, &dark);
  // Same row as the bar but left of it: a bar spread across the page would darken this point too.
  pixGetPixel(rendered, 100, 160, &light);
  EXPECT_LT(dark, 64u);
  EXPECT_GT(light, 192u);
  pixDestroy(&rendered);
}

TEST(RenderPdf, OnePageNumbersItsObjectsAndCrossReferences) {
  ScratchDir dir;
  PdfFixture fixture;
  const std::string text = ReadFile(fixture.Write(dir, false, 1, fixture.image));
  EXPECT_EQ(text.compare(0, 9, "%PDF-1.5\n"), 0);
  // Thirteen entries: the free entry 0 and objects 1 to 12.
  EXPECT_NE(text.find("xref\n0 13\n"), std::string::npos);
  EXPECT_NE(text.find("/Size 13\n  /Root 1 0 R\n  /Info 12 0 R"), std::string::npos);
  // 400 pixels at 100 ppi are 4 inches, or 288 points; 200 pixels are 144.
  EXPECT_NE(text.find("/MediaBox [0 0 288.00 144.00]"), std::string::npos);
  EXPECT_NE(text.find("/XObject << /Im1 11 0 R >>"), std::string::npos);
  // Every offset of the table points at its object.
  const size_t xref = text.rfind("xref\n0 13\n");
  for (int k = 1; k < 13; ++k) {
    // The heading "xref\n0 13\n" takes 10 bytes and each entry 20, with the offset in its first 10
    // digits. Object 1 is therefore read at xref + 30, past entry 0.
    const long offset = std::stol(text.substr(xref + 10 + 20 * k, 10));
    // The added 6 is the length of " 0 obj".
    EXPECT_EQ(text.compare(offset, std::to_string(k).size() + 6, std::to_string(k) + " 0 obj"), 0)
        << k;
  }
}

TEST(RenderPdf, TextOnlyPagesSkipTheImage) {
  ScratchDir dir;
  PdfFixture fixture;
  const std::string path = fixture.Write(dir, true, 2, fixture.image);
  ExpectQpdfClean(path);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("/XObject"), std::string::npos);
  // Page objects two numbers apart leave no room for an image object, which the one-page test
  // finds at number 11.
  EXPECT_NE(text.find("/Kids [ 9 0 R 11 0 R ]"), std::string::npos);
}

TEST(RenderPdf, AnImageThatCannotBeEncodedKeepsTheFileSound) {
  ScratchDir dir;
  PdfFixture fixture;
  // The image library has no PDF encoding for 16-bit samples.
  Pix* odd = pixCreate(400, 200, 16);
  bool added = true;
  const std::string path = fixture.Write(dir, false, 2, odd, &added);
  // Freed after Write returns, because the renderer borrows the image while adding pages.
  pixDestroy(&odd);
  EXPECT_FALSE(added);
  // The failure is reported through `added`, yet the document must still finish and pass the
  // structure check.
  ExpectQpdfClean(path);
}

TEST(RenderPdf, ContentStreamBalancesTextObjectsAndNeverUsesExponents) {
  PdfFixture fixture;
  TestPage page;
  page.AddBlock();
  page.AddLine({"tiny", "more"}, 10);
  // A block without text between two with text: it must open no text object, hence two BT for
  // three blocks.
  page.AddBlock(PT_NOISE, 0, 40, 10, 50);
  page.AddBlock();
  page.AddLine({"last"}, 100);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  // The very large and very small arguments would be printed with exponents by default stream
  // formatting.
  const std::string content = PdfTextObjects(it.get(), 1.0e9, 0.00001, 100, false);
  // A search for one letter is enough because the words appear as upper-case hex, not as readable
  // text.
  EXPECT_EQ(content.find('e'), std::string::npos) << content;
  size_t bt = 0, et = 0;
  for (size_t at = content.find("BT\n"); at != std::string::npos; at = content.find("BT\n", at + 1))
    ++bt;
  for (size_t at = content.find("ET\n"); at != std::string::npos; at = content.find("ET\n", at + 1))
    ++et;
  EXPECT_EQ(bt, 2u);
  EXPECT_EQ(et, bt);
  // "tiny" in four-digit hex units, then 0020 for the space, since another word follows on the
  // line.
  EXPECT_NE(content.find("<00740069006E00790020> ] TJ"), std::string::npos) << content;
  EXPECT_NE(content.find("<006C006100730074> ] TJ"), std::string::npos);  // last: no space
}

TEST(RenderPdf, BuiltInFontIsAValidTrueTypeFont) {
  const std::string font = BuildGlyphLessFont();
  if (!HaveTool("ttx")) GTEST_SKIP() << "ttx is not installed";
  ScratchDir dir;
  {
    // Binary mode keeps the font bytes unchanged, and the scope closes the stream so that ttx
    // reads a complete file.
    std::ofstream out(dir.Path("font.ttf"), std::ios::binary);
    out << font;
  }
  std::string output;
  ASSERT_EQ(RunCommand("ttx -q -o '" + dir.Path("font.ttx") + "' '" + dir.Path("font.ttf") + "'",
                       &output),
            0)
      << output;
  const std::string xml = ReadFile(dir.Path("font.ttx"));
  EXPECT_NE(xml.find("<unitsPerEm value=\"2048\"/>"), std::string::npos);
  // A width of 1024 at 2048 units per em makes the glyph half an em wide.
  EXPECT_NE(xml.find("<mtx name=\"glyph00001\" width=\"1024\" lsb=\"0\"/>"), std::string::npos)
      << xml.substr(0, 2000);
  EXPECT_NE(xml.find("Version 1.0"), std::string::npos);
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

}  // namespace
}  // namespace vellacore
