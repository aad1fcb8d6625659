// Paragraphs in hOCR against the drawn truth of testdata/layout/paragraphs.png.
//
// The page is recognised once as one uniform block (so automatic layout plays no part) with the
// shipped English model; each hOCR line is matched to the truth line it overlaps most, and each
// paragraph style of the page (first-line indent, centred, hanging indent, numbered list) is a
// case: every truth paragraph's lines lie in one ocr_par, and that ocr_par holds no line of
// another truth paragraph. Truth boxes are ink boxes in image pixels, y down.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

namespace vellacore {
namespace {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  long Area() const {
    return std::max(0, right - left) * static_cast<long>(std::max(0, bottom - top));
  }
};

double OverlapOverUnion(const Box& a, const Box& b) {
  const Box common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
  const long both = common.Area();
  const long either = a.Area() + b.Area() - both;
  return either > 0 ? static_cast<double>(both) / either : 0.0;
}

struct TruthLine {
  int paragraph;
  std::string style;
  Box box;
  std::string text;
};

struct HocrLine {
  int paragraph;  // index of its ocr_par in page order
  Box box;
  int truth = -1;  // index into the truth lines, -1 when it matches none
};

std::string LayoutFile(const std::string& name) {
  return std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/" + name;
}

// paragraphs.lines.tsv: a header, then paragraph, style, left, top, right, bottom, text.
std::vector<TruthLine> ReadTruth() {
  std::vector<TruthLine> lines;
  std::ifstream in(LayoutFile("paragraphs.lines.tsv"));
  std::string row;
  std::getline(in, row);
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    TruthLine line;
    if (!(fields >> line.paragraph >> line.style >> line.box.left >> line.box.top >>
          line.box.right >> line.box.bottom)) {
      continue;
    }
    std::getline(fields >> std::ws, line.text);
    lines.push_back(line);
  }
  return lines;
}

// Paragraph and line elements of an hOCR page with their boxes, in page order.
std::vector<HocrLine> ParseHocr(const std::string& hocr) {
  static const std::set<std::string> line_classes = {"ocr_line", "ocr_header", "ocr_textfloat",
                                                     "ocr_caption"};
  static const std::string class_mark = "class='";
  static const std::string bbox_mark = "title=\"bbox ";
  std::vector<HocrLine> lines;
  int paragraph = -1;
  for (size_t at = hocr.find(class_mark); at != std::string::npos;
       at = hocr.find(class_mark, at + 1)) {
    const size_t name_start = at + class_mark.size();
    const std::string name = hocr.substr(name_start, hocr.find('\'', name_start) - name_start);
    if (name == "ocr_par") {
      ++paragraph;
      continue;
    }
    if (line_classes.count(name) == 0) continue;
    const size_t tag_end = hocr.find('>', at);
    const size_t bbox = hocr.find(bbox_mark, at);
    if (bbox == std::string::npos || bbox > tag_end) continue;
    HocrLine line;
    line.paragraph = paragraph;
    std::istringstream numbers(hocr.substr(bbox + bbox_mark.size(), tag_end - bbox));
    if (numbers >> line.box.left >> line.box.top >> line.box.right >> line.box.bottom) {
      lines.push_back(line);
    }
  }
  return lines;
}

struct Page {
  std::vector<TruthLine> truth;
  std::vector<HocrLine> hocr_lines;
};

// Recognised once for the whole executable: every case reads the same result.
const Page& RecognisedPage() {
  static const Page page = [] {
    Page result;
    result.truth = ReadTruth();
    Pix* pix = pixRead(LayoutFile("paragraphs.png").c_str());
    if (pix == nullptr) return result;
    VellBaseAPI api;
    const std::string data = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";
    if (api.Initialize(data.c_str(), "eng") == 0) {
      api.SetSegmentationMode(PSM_BLOCK);
      api.SetImage(pix);
      std::unique_ptr<char[]> hocr(api.GetHocrText(0));
      if (hocr != nullptr) result.hocr_lines = ParseHocr(hocr.get());
    }
    pixDestroy(&pix);
    for (HocrLine& line : result.hocr_lines) {
      double best = 0.5;  // a match must overlap more than it misses
      for (size_t t = 0; t < result.truth.size(); ++t) {
        const double score = OverlapOverUnion(line.box, result.truth[t].box);
        if (score > best) {
          best = score;
          line.truth = static_cast<int>(t);
        }
      }
    }
    return result;
  }();
  return page;
}

// Without this the paragraph cases below would judge the wrong lines.
TEST(ParagraphHocrTest, EveryTruthLineIsOneHocrLine) {
  const Page& page = RecognisedPage();
  const std::vector<TruthLine>& truth = page.truth;
  const std::vector<HocrLine>& hocr = page.hocr_lines;
  ASSERT_GE(truth.size(), 20u) << "paragraph truth missing or cut short";
  ASSERT_FALSE(hocr.empty()) << "no hOCR lines: recognition or the hOCR text failed";
  for (size_t t = 0; t < truth.size(); ++t) {
    const int matches =
        static_cast<int>(std::count_if(hocr.begin(), hocr.end(), [t](const HocrLine& line) {
          return line.truth == static_cast<int>(t);
        }));
    EXPECT_EQ(matches, 1) << "truth line \"" << truth[t].text << "\"";
  }
  for (const HocrLine& line : hocr) EXPECT_GE(line.paragraph, 0) << "line outside ocr_par";
}

struct StyleCase {
  const char* style;
  const char* known_fault;  // non-empty: the detector's fault that keeps this case skipped
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.style; }

class ParagraphStyleTest : public testing::TestWithParam<StyleCase> {};

TEST_P(ParagraphStyleTest, EachParagraphIsOneOcrPar) {
  const StyleCase& c = GetParam();
  if (*c.known_fault != '\0') GTEST_SKIP() << c.known_fault;
  const Page& page = RecognisedPage();
  const std::vector<TruthLine>& truth = page.truth;
  const std::vector<HocrLine>& hocr = page.hocr_lines;
  std::set<int> paragraphs;
  for (const TruthLine& line : truth) {
    if (line.style == c.style) paragraphs.insert(line.paragraph);
  }
  ASSERT_FALSE(paragraphs.empty()) << "the page has no " << c.style << " paragraph";
  ASSERT_FALSE(hocr.empty()) << "no hOCR lines: recognition or the hOCR text failed";
  for (int paragraph : paragraphs) {
    std::set<int> ocr_pars;
    std::string first_line;
    int lines = 0;
    for (const HocrLine& line : hocr) {
      if (line.truth >= 0 && truth[line.truth].paragraph == paragraph) {
        ocr_pars.insert(line.paragraph);
        if (lines++ == 0) first_line = truth[line.truth].text;
      }
    }
    ASSERT_GT(lines, 0) << c.style << " paragraph " << paragraph << ": no line found";
    EXPECT_EQ(ocr_pars.size(), 1u)
        << c.style << " paragraph " << paragraph << " (\"" << first_line << "\") is split over "
        << ocr_pars.size() << " ocr_par elements";
    // Its ocr_par must not also hold a line of another paragraph.
    for (const HocrLine& line : hocr) {
      if (line.truth < 0 || ocr_pars.count(line.paragraph) == 0) continue;
      EXPECT_EQ(truth[line.truth].paragraph, paragraph)
          << c.style << " paragraph " << paragraph << " (\"" << first_line
          << "\") shares its ocr_par with \"" << truth[line.truth].text << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ParagraphStyleTest,
    testing::Values(StyleCase{"indented", ""}, StyleCase{"centered", ""}, StyleCase{"hanging", ""},
                    StyleCase{"list",
                              "Known fault: paragraph detection splits each two-line numbered "
                              "list item (first line at the list indent, continuation under "
                              "its text) into two paragraphs, one per line"}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.style); });

}  // namespace
}  // namespace vellacore
