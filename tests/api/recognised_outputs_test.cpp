// The outputs of a page recognised by the built program with the shipped model: the searchable
// PDF passes its structure check and gives back the words of the text output in the places the
// hOCR gives them, ALTO and PAGE validate, and a two-page TIFF gives two pages everywhere.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cstring>
#include <regex>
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

const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

struct Word {
  double left, top, right, bottom;
  std::string text;
};

std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&#39;", "'"},
                                                          {"&apos;", "'"},  {"&amp;", "&"}};
  for (const auto& entity : entities) {
    for (size_t at = text.find(entity.first); at != std::string::npos;
         at = text.find(entity.first, at + 1)) {
      text.replace(at, strlen(entity.first), entity.second);
    }
  }
  return text;
}

// Words with boxes matched by `pattern` (groups: left, top, right, bottom, text).
std::vector<Word> Words(const std::string& document, const std::regex& pattern) {
  std::vector<Word> words;
  for (std::sregex_iterator it(document.begin(), document.end(), pattern), end; it != end; ++it) {
    const std::smatch& m = *it;
    words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                     Unescape(std::regex_replace(m[5].str(), std::regex("<[^>]*>"), ""))});
  }
  return words;
}

std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class RecognisedOutputs : public testing::Test {
 protected:
  void SetUp() override {
    if (access(VELLACORE_CLI_PATH, X_OK) != 0) GTEST_SKIP() << "the program is not built";
    if (access((kData + "/eng.traineddata").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the English model is missing";
    }
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("xmllint")) {
      GTEST_SKIP() << "qpdf, pdftotext or xmllint is missing";
    }
  }

  void Recognise(const std::string& input) {
    std::string output;
    ASSERT_EQ(RunCommand("'" VELLACORE_CLI_PATH "' '" + input + "' '" + Base() +
                             "' --velldata-dir '" + kData + "' --psm 6 txt hocr alto page pdf",
                         &output),
              0)
        << output;
  }

  std::string Base() const { return dir_.Path("out"); }

  static void ExpectSucceeds(const std::string& command) {
    std::string output;
    EXPECT_EQ(RunCommand(command, &output), 0) << command << "\n" << output;
  }

  void ExpectValidXml() {
    const std::string schemas = SchemaDir();
    if (schemas.empty()) GTEST_SKIP() << "the schema folder beside the sources is missing";
    ExpectSucceeds("xmllint --noout '" + Base() + ".hocr'");
    ExpectSucceeds("xmllint --noout --nonet --schema '" + schemas + "/alto-3-0.xsd' '" + Base() +
                   ".xml'");
  }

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
  ASSERT_GE(text_words.size(), 5u);
  std::string bbox;
  ASSERT_EQ(RunCommand("pdftotext -bbox '" + Base() + ".pdf' -", &bbox), 0) << bbox;
  const std::vector<Word> pdf_words =
      Words(bbox, std::regex("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                             "yMax=\"([0-9.]+)\">(.*?)</word>"));
  const std::string hocr = ReadFile(Base() + ".hocr");
  const std::vector<Word> hocr_words =
      Words(hocr, std::regex("class='ocrx_word'[^>]*title='bbox ([0-9]+) ([0-9]+) ([0-9]+) "
                             "([0-9]+);[^>]*>(.*?)</span>"));
  // Every word of the text output comes back from the PDF, in order.
  ASSERT_EQ(pdf_words.size(), text_words.size()) << bbox;
  ASSERT_EQ(hocr_words.size(), text_words.size()) << hocr;
  // Points per pixel, from the page widths of the two documents.
  std::smatch page_box;
  ASSERT_TRUE(std::regex_search(hocr, page_box, std::regex("ocr_page'[^>]*bbox 0 0 ([0-9]+) ")));
  std::smatch page_width;
  ASSERT_TRUE(std::regex_search(bbox, page_width, std::regex("<page width=\"([0-9.]+)\"")));
  const double scale = std::stod(page_width[1]) / std::stod(page_box[1]);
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
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "w"), 0);
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "a"), 0);
  pixDestroy(&page);
  Recognise(tiff);
  ExpectSucceeds("qpdf --check '" + Base() + ".pdf'");
  ExpectValidXml();
  // One PAGE document describes one page by its schema; two pages stay well-formed.
  ExpectSucceeds("xmllint --noout '" + Base() + ".page.xml'");
  std::string pdf_text;
  ASSERT_EQ(RunCommand("pdftotext '" + Base() + ".pdf' -", &pdf_text), 0);
  const std::string text = ReadFile(Base() + ".txt");
  const size_t form_feed = text.find('\f');
  ASSERT_NE(form_feed, std::string::npos);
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
  EXPECT_EQ(count(ReadFile(Base() + ".pdf"), "/Type /Page\n"), 2);
}

}  // namespace
}  // namespace vellacore
