// The outputs of a page recognised by the built program with the shipped model: the searchable
// PDF passes its structure check and gives back the words of the text output in the places the
// hOCR gives them, ALTO and PAGE validate, and a two-page TIFF gives two pages everywhere.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "render_support.h"

namespace vellacore {
namespace {

using render_support::HaveTool;
using render_support::ReadFile;
using render_support::RunCommand;
using render_support::SchemaDir;
using render_support::ScratchDir;

// Runs the built command-line program on an image and checks the files it writes against each
// other. Each test first calls Recognise, which writes the outputs under one shared base path; the
// external tools and the small parsers here then read them back. HocrWords and PdfWords turn two
// different markups into the same Word list, so that text and boxes can be compared index by
// index. The fixture skips a test when the program, the model or a tool is absent.
const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

// A word with its box, in the unit of its source: image pixels from hOCR, points from the PDF. In
// both, top is the smaller y, so one scale factor is enough to compare them.
struct Word {
  double left, top, right, bottom;
  std::string text;
};

// The ampersand entity comes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;" and
// stays so, where an earlier ampersand pass would have let it turn into "<".
std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&#39;", "'"},
                                                          {"&apos;", "'"},  {"&amp;", "&"}};
  for (const auto& entity : entities) {
    // The search resumes one past the replacement, so a "&" just produced cannot begin a new
    // match: "&amp;amp;" gives "&amp;".
    for (size_t at = text.find(entity.first); at != std::string::npos;
         at = text.find(entity.first, at + 1)) {
      text.replace(at, strlen(entity.first), entity.second);
    }
  }
  return text;
}

// Tags go before entities are decoded; otherwise an escaped "<" in the recognised text would be
// taken for the start of a tag.
std::string WithoutTags(const std::string& text) {
  std::string plain;
  bool in_tag = false;
  for (const char c : text) {
    if (c == '<') in_tag = true;
    if (!in_tag) plain += c;
    // Cleared after the append test, so the closing ">" is dropped with its tag.
    if (c == '>') in_tag = false;
  }
  return Unescape(plain);
}

// hOCR words: "class='ocrx_word' ... title='bbox l t r b; ...'>text</span>".
std::vector<Word> HocrWords(const std::string& hocr) {
  std::vector<Word> words;
  for (size_t at = hocr.find("class='ocrx_word'"); at != std::string::npos;
       at = hocr.find("class='ocrx_word'", at + 1)) {
    const size_t box = hocr.find("title='bbox ", at);
    const size_t text = hocr.find('>', at);
    const size_t end = hocr.find("</span>", text);
    int l, t, r, b;
    // A word that cannot be parsed ends the scan. The list comes back short, and the caller's size
    // check reports it.
    if (box == std::string::npos || end == std::string::npos ||
        sscanf(hocr.c_str() + box, "title='bbox %d %d %d %d", &l, &t, &r, &b) != 4) {
      break;
    }
    words.push_back({static_cast<double>(l), static_cast<double>(t), static_cast<double>(r),
                     static_cast<double>(b), WithoutTags(hocr.substr(text + 1, end - text - 1))});
  }
  return words;
}

// pdftotext -bbox words: "<word xMin=.. yMin=.. xMax=.. yMax=..>text</word>".
std::vector<Word> PdfWords(const std::string& bbox) {
  std::vector<Word> words;
  // The trailing space in the key requires attributes to follow and keeps longer element names
  // out.
  for (size_t at = bbox.find("<word "); at != std::string::npos; at = bbox.find("<word ", at + 1)) {
    Word word;
    const size_t text = bbox.find('>', at);
    const size_t end = bbox.find("</word>", at);
    if (end == std::string::npos ||
        sscanf(bbox.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
               &word.left, &word.top, &word.right, &word.bottom) != 4) {
      break;
    }
    word.text = Unescape(bbox.substr(text + 1, end - text - 1));
    words.push_back(word);
  }
  return words;
}

// The number that follows `key` after the first `anchor`, or 0.
double NumberAfter(const std::string& document, const std::string& anchor, const std::string& key) {
  const size_t at = document.find(anchor);
  if (at == std::string::npos) return 0;
  const size_t value = document.find(key, at);
  return value == std::string::npos ? 0 : atof(document.c_str() + value + key.size());
}

// Splits at any whitespace, form feeds included, so page separators and line layout do not affect
// a comparison of words.
std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class RecognisedOutputs : public testing::Test {
 protected:
  // A skip raised here keeps the test body from running at all.
  void SetUp() override {
    if (access(VELLACORE_CLI_PATH, X_OK) != 0) GTEST_SKIP() << "the program is not built";
    if (access((kData + "/eng.traineddata").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the English model is missing";
    }
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("xmllint")) {
      GTEST_SKIP() << "qpdf, pdftotext or xmllint is missing";
    }
  }

  // One run writes every format, so the files compared later come from the same recognition. The
  // program's output is shown only when its exit status is not 0.
  void Recognise(const std::string& input) {
    std::string output;
    ASSERT_EQ(RunCommand("'" VELLACORE_CLI_PATH "' '" + input + "' '" + Base() +
                             "' --velldata-dir '" + kData + "' --psm 6 txt hocr alto page pdf",
                         &output),
              0)
        << output;
  }

  std::string Base() const { return dir_.Path("out"); }

  // A non-fatal check: a failing command is reported with its output and the remaining checks
  // still run.
  static void ExpectSucceeds(const std::string& command) {
    std::string output;
    EXPECT_EQ(RunCommand(command, &output), 0) << command << "\n" << output;
  }

  // hOCR is only checked for being well formed, while ALTO is validated against its schema;
  // --nonet keeps xmllint from fetching anything over the network.
  void ExpectValidXml() {
    const std::string schemas = SchemaDir();
    if (schemas.empty()) GTEST_SKIP() << "the schema folder beside the sources is missing";
    ExpectSucceeds("xmllint --noout '" + Base() + ".hocr'");
    ExpectSucceeds("xmllint --noout --nonet --schema '" + schemas + "/alto-3-0.xsd' '" + Base() +
                   ".xml'");
  }

  // Each test gets its own fixture object and so its own directory object, which lets Base() use
  // the same name every time.
  ScratchDir dir_;
};

TEST_F(RecognisedOutputs, PdfTextMatchesTheTextAndTheHocrWordBoxes) {
  Recognise(kSample);
  ExpectSucceeds("qpdf --check '" + Base() + ".pdf'");
  ExpectValidXml();
  const std::string schemas = SchemaDir();
  ExpectSucceeds("xmllint --noout --nonet --schema '" + schemas + "/pagecontent-2019-07-15.xsd' '" +
                 Base() + ".page.xml'");

  const std::vector<std::string> text_words = Split(ReadFile(Base() + ".txt"));
  // Without a minimum, three empty outputs would agree with each other and pass.
  ASSERT_GE(text_words.size(), 5u);
  std::string bbox;
  ASSERT_EQ(RunCommand("pdftotext -bbox '" + Base() + ".pdf' -", &bbox), 0) << bbox;
  const std::vector<Word> pdf_words = PdfWords(bbox);
  const std::string hocr = ReadFile(Base() + ".hocr");
  const std::vector<Word> hocr_words = HocrWords(hocr);
  // Every word of the text output comes back from the PDF, in order.
  ASSERT_EQ(pdf_words.size(), text_words.size()) << bbox;
  // Both size checks are fatal because the loop below indexes all three lists with one counter.
  ASSERT_EQ(hocr_words.size(), text_words.size()) << hocr;
  // Points per pixel, from the page widths of the two documents.
  const double pixels = NumberAfter(hocr, "class='ocr_page'", "bbox 0 0 ");
  const double points = NumberAfter(bbox, "<page ", "width=\"");
  ASSERT_GT(pixels, 0);
  ASSERT_GT(points, 0);
  // Taken from the widths but used for both axes. For example, 288 points over 1200 pixels gives
  // 0.24, so the two-pixel tolerance below is 0.48 points.
  const double scale = points / pixels;
  for (size_t i = 0; i < text_words.size(); ++i) {
    SCOPED_TRACE(text_words[i]);
    EXPECT_EQ(pdf_words[i].text, text_words[i]);
    EXPECT_EQ(hocr_words[i].text, text_words[i]);
    const Word& p = pdf_words[i];
    const Word& h = hocr_words[i];
    // The invisible word overlaps its image word; both starts agree within two pixels.
    EXPECT_LT(p.left, h.right * scale);
    EXPECT_GT(p.right, h.left * scale);
    EXPECT_LT(p.top, h.bottom * scale);
    EXPECT_GT(p.bottom, h.top * scale);
    EXPECT_NEAR(p.left, h.left * scale, 2 * scale);
  }
}

TEST_F(RecognisedOutputs, TwoPageTiffGivesTwoPagesInEveryFormat) {
  Pix* page = pixRead(kSample.c_str());
  ASSERT_NE(page, nullptr);
  const std::string tiff = dir_.Path("two.tif");
  // Mode "w" starts the file and "a" appends to it. Both pages hold the same image, which is why
  // their texts can be compared below.
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "w"), 0);
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "a"), 0);
  pixDestroy(&page);
  Recognise(tiff);
  ExpectSucceeds("qpdf --check '" + Base() + ".pdf'");
  ExpectValidXml();
  // A PAGE file holds one page: two pages give two numbered files, each valid, and no file of
  // the document's own name.
  const std::string schemas = SchemaDir();
  for (const char* number : {"1", "2"}) {
    ExpectSucceeds("xmllint --noout --nonet --schema '" + schemas +
                   "/pagecontent-2019-07-15.xsd' '" + Base() + "." + number + ".page.xml'");
  }
  // A non-zero result means the file does not exist.
  EXPECT_NE(access((Base() + ".page.xml").c_str(), F_OK), 0);
  std::string pdf_text;
  ASSERT_EQ(RunCommand("pdftotext '" + Base() + ".pdf' -", &pdf_text), 0);
  const std::string text = ReadFile(Base() + ".txt");
  const size_t form_feed = text.find('\f');
  ASSERT_NE(form_feed, std::string::npos);
  // This also requires that the form feed only separates the pages: one more at the end would make
  // the second half differ from the first.
  EXPECT_EQ(text.substr(0, form_feed), text.substr(form_feed + 1));
  EXPECT_EQ(Split(pdf_text), Split(text));
  const auto count = [](const std::string& document, const std::string& part) {
    int n = 0;
    for (size_t at = document.find(part); at != std::string::npos; at = document.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(ReadFile(Base() + ".hocr"), "class='ocr_page'"), 2);
  EXPECT_EQ(count(ReadFile(Base() + ".xml"), "<Page "), 2);
  // The newline in the key keeps the page tree's "/Type /Pages" from being counted.
  EXPECT_EQ(count(ReadFile(Base() + ".pdf"), "/Type /Page\n"), 2);
}

}  // namespace
}  // namespace vellacore
