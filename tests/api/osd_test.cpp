// Orientation and script detection with the shipped osd data: paragraphs rendered in each
// trained script are named and their quarter turns found (GetOsdText's report and the
// result record), a page with too few characters is skipped by detection and still read
// upright by automatic layout with orientation, --psm 1 reads a page turned upside down and
// --psm 5 a column of vertical text.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <vellacore/baseapi.h>

#include "ccmain/osdetect.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";
const std::string kFixtures = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/osd/";

std::string TakeText(char* text) {
  std::string result = text != nullptr ? text : "";
  delete[] text;
  return result;
}

struct Detection {
  bool ok = false;
  int orientation = -1;
  std::string script;
};

Detection Detect(VellBaseAPI* api, Pix* pix) {
  api->SetImage(pix);
  OsdResult result;
  Detection d;
  d.ok = api->DetectOrientationScript(&result);
  d.orientation = result.best.orientation;
  const int script = BestScript(result, result.best.orientation);
  if (script >= 0 && result.unicharset != nullptr) {
    d.script = result.unicharset->script_name_of(script);
  }
  return d;
}

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(api_.Initialize(kData.c_str(), "osd", OEM_LEGACY_ONLY), 0);
    api_.SetSegmentationMode(PSM_OSD_ONLY);
  }
  VellBaseAPI api_;
};

// Fixture names and the script each paragraph is written in.
const std::pair<const char*, const char*> kScriptCases[] = {
    {"latin", "Latin"},   {"cyrillic", "Cyrillic"}, {"greek", "Greek"},
    {"arabic", "Arabic"}, {"hebrew", "Hebrew"},     {"devanagari", "Devanagari"},
    {"thai", "Thai"},     {"han", "Han"},           {"japanese", "Japanese"},
    {"korean", "Korean"},
};

TEST_F(OsdTest, ParagraphsOfEachScriptAreNamedUpright) {
  for (const auto& [name, script] : kScriptCases) {
    Pix* pix = pixRead((kFixtures + name + ".png").c_str());
    ASSERT_NE(pix, nullptr) << name;
    const Detection d = Detect(&api_, pix);
    EXPECT_TRUE(d.ok) << name;
    EXPECT_EQ(d.orientation, 0) << name;
    EXPECT_EQ(d.script, script) << name;
    pixDestroy(&pix);
  }
}

TEST_F(OsdTest, QuarterTurnsAreFoundAndReported) {
  // pixRotateOrth turns the image clockwise by q quarters: orientation id q, and the report
  // says how far to turn it back clockwise.
  const char* kRotate[4] = {"Rotate: 0", "Rotate: 270", "Rotate: 180", "Rotate: 90"};
  // Joined scripts (Arabic letter groups, Devanagari words under their head line) included.
  for (const auto& [name, script] : kScriptCases) {
    Pix* pix = pixRead((kFixtures + name + ".png").c_str());
    ASSERT_NE(pix, nullptr) << name;
    for (int quarters = 1; quarters < 4; ++quarters) {
      Pix* turned = pixRotateOrth(pix, quarters);
      const Detection d = Detect(&api_, turned);
      const int expected = quarters;
      EXPECT_EQ(d.orientation, expected) << name << " turned " << quarters;
      EXPECT_EQ(d.script, script) << name << " turned " << quarters;
      api_.SetImage(turned);
      const std::string report = TakeText(api_.GetOsdText(3));
      EXPECT_EQ(
          report.rfind(
              "Page number: 3\nOrientation in degrees: " + std::to_string(90 * expected) + "\n", 0),
          0u)
          << report;
      EXPECT_NE(report.find(kRotate[expected]), std::string::npos) << report;
      pixDestroy(&turned);
    }
    pixDestroy(&pix);
  }
}

// Three words: fewer than 25 characters qualify.
Pix* FewCharacters() {
  Pix* latin = pixRead((kFixtures + "latin.png").c_str());
  if (latin == nullptr) return nullptr;
  // The first line's first words.
  Box* box = boxCreate(0, 0, 420, 110);
  Pix* part = pixClipRectangle(latin, box, nullptr);
  boxDestroy(&box);
  pixDestroy(&latin);
  return part;
}

TEST_F(OsdTest, TooFewCharactersSkipDetectionButTheTextIsStillRead) {
  Pix* few = FewCharacters();
  ASSERT_NE(few, nullptr);
  api_.SetImage(few);
  testing::internal::CaptureStderr();
  EXPECT_EQ(api_.GetOsdText(0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Too few characters. Skipping this page"),
            std::string::npos);
  VellBaseAPI eng;
  ASSERT_EQ(eng.Initialize(kData.c_str(), "eng"), 0);
  eng.SetSegmentationMode(PSM_AUTO_OSD);
  eng.SetImage(few);
  const std::string text = TakeText(eng.GetPlainText());
  EXPECT_NE(text.find("Tom"), std::string::npos) << text;
  pixDestroy(&few);
}

TEST(OsdAutoLayout, UpsideDownPageIsTurnedAndRead) {
  Pix* pix = pixRead((kFixtures + "latin.png").c_str());
  ASSERT_NE(pix, nullptr);
  Pix* turned = pixRotateOrth(pix, 2);
  VellBaseAPI api;
  ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
  api.SetSegmentationMode(PSM_AUTO_OSD);
  api.SetImage(turned);
  const std::string text = TakeText(api.GetPlainText());
  EXPECT_NE(text.find("whitewash"), std::string::npos) << text;
  EXPECT_NE(text.find("melancholy"), std::string::npos) << text;
  pixDestroy(&turned);
  pixDestroy(&pix);
}

// Box-file lines "text left bottom right top page" (y up from the image bottom).
struct SymbolBox {
  std::string text;
  int left = 0, bottom = 0, right = 0, top = 0;
  bool operator==(const SymbolBox& o) const {
    return text == o.text && left == o.left && bottom == o.bottom && right == o.right &&
           top == o.top;
  }
};

std::vector<SymbolBox> ParseBoxes(const std::string& box_text) {
  std::vector<SymbolBox> boxes;
  std::istringstream lines(box_text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    SymbolBox b;
    int page = 0;
    if (fields >> b.text >> b.left >> b.bottom >> b.right >> b.top >> page) boxes.push_back(b);
  }
  return boxes;
}

// The box of a width x height image turned a quarter clockwise (pixRotateOrth).
SymbolBox TurnedClockwise(const SymbolBox& b, int width) {
  return {b.text, b.bottom, width - b.right, b.top, width - b.left};
}

// A page turned by any quarter turn reads exactly as the upright page under automatic layout
// with orientation, and its character boxes are the upright ones turned with the page.
TEST(OsdAutoLayout, TurnedPagesReadAsTheUprightPage) {
  Pix* pix = pixRead((kFixtures + "latin.png").c_str());
  ASSERT_NE(pix, nullptr);
  VellBaseAPI api;
  ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
  api.SetSegmentationMode(PSM_AUTO_OSD);
  api.SetImage(pix);
  const std::string upright_text = TakeText(api.GetPlainText());
  const std::vector<SymbolBox> upright = ParseBoxes(TakeText(api.GetBoxText(0)));
  ASSERT_GT(upright.size(), 100u) << upright_text;
  for (int quarters = 1; quarters < 4; ++quarters) {
    Pix* turned = pixRotateOrth(pix, quarters);
    api.SetImage(turned);
    EXPECT_EQ(TakeText(api.GetPlainText()), upright_text) << "turned " << quarters;
    const std::vector<SymbolBox> boxes = ParseBoxes(TakeText(api.GetBoxText(0)));
    ASSERT_EQ(boxes.size(), upright.size()) << "turned " << quarters;
    for (size_t i = 0; i < boxes.size(); ++i) {
      SymbolBox expected = upright[i];
      int width = pixGetWidth(pix), height = pixGetHeight(pix);
      for (int q = 0; q < quarters; ++q) {
        expected = TurnedClockwise(expected, width);
        std::swap(width, height);
      }
      EXPECT_EQ(boxes[i], expected)
          << "turned " << quarters << " symbol " << i << " " << boxes[i].text << " "
          << boxes[i].left << " " << boxes[i].bottom << " " << boxes[i].right << " "
          << boxes[i].top;
    }
    pixDestroy(&turned);
  }
  pixDestroy(&pix);
}

// Character boxes of a vertical block are in the image's frame, inside the image, and run
// down the column.
TEST(OsdVerticalBlock, CharacterBoxesLieOnTheColumn) {
  Pix* pix = pixRead((kFixtures + "vertical.png").c_str());
  ASSERT_NE(pix, nullptr);
  for (EngineMode oem : {OEM_LSTM_ONLY, OEM_LEGACY_ONLY}) {
    VellBaseAPI api;
    ASSERT_EQ(api.Initialize(kData.c_str(), "eng", oem), 0);
    api.SetSegmentationMode(PSM_SINGLE_BLOCK_VERT_TEXT);
    api.SetImage(pix);
    const std::vector<SymbolBox> boxes = ParseBoxes(TakeText(api.GetBoxText(0)));
    ASSERT_GT(boxes.size(), 20u) << "oem " << oem;
    int last_top = pixGetHeight(pix) + 1;
    for (const SymbolBox& b : boxes) {
      EXPECT_TRUE(b.left >= 0 && b.left < b.right && b.right <= pixGetWidth(pix) && b.bottom >= 0 &&
                  b.bottom < b.top && b.top <= pixGetHeight(pix))
          << "oem " << oem << " " << b.text << " " << b.left << " " << b.bottom << " " << b.right
          << " " << b.top;
      // The column's ink is in the middle third of the image's width.
      EXPECT_GT(b.left, pixGetWidth(pix) / 4) << "oem " << oem << " " << b.text;
      EXPECT_LE(b.top, last_top) << "oem " << oem << " " << b.text;
      last_top = b.top;
    }
  }
  pixDestroy(&pix);
}

// A column of text turned a quarter clockwise (reading downwards) is read as one vertical
// block, and its word boxes come back in the image's own frame.
TEST(OsdVerticalBlock, SingleVerticalBlockReadsTheColumn) {
  Pix* pix = pixRead((kFixtures + "vertical.png").c_str());
  ASSERT_NE(pix, nullptr);
  VellBaseAPI api;
  ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
  api.SetSegmentationMode(PSM_SINGLE_BLOCK_VERT_TEXT);
  api.SetImage(pix);
  const std::string text = TakeText(api.GetPlainText());
  EXPECT_NE(text.find("Vertical text reads down the page"), std::string::npos) << text;
  // Word boxes (TSV, top-down) lie inside the image and follow the column downwards.
  std::istringstream lines(TakeText(api.GetTsvText(0)));
  std::string line;
  int words = 0, last_top = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int level = 0, page = 0, block = 0, par = 0, row = 0, word = 0;
    int left = -1, top = -1, width = 0, height = 0;
    fields >> level >> page >> block >> par >> row >> word >> left >> top >> width >> height;
    if (level != 5) continue;
    ++words;
    EXPECT_TRUE(left >= 0 && top >= 0 && width > 0 && height > 0 &&
                left + width <= pixGetWidth(pix) && top + height <= pixGetHeight(pix))
        << line;
    EXPECT_GT(height, width) << line;  // words of a downward column are tall
    EXPECT_GT(top, last_top) << line;
    last_top = top;
  }
  EXPECT_EQ(words, 6);
  pixDestroy(&pix);
}

}  // namespace
}  // namespace vellacore
