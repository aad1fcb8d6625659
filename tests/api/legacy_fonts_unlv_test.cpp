// The legacy engine's fonts in hOCR and its rejection marks in the UNLV text, on the sample
// page read with the English legacy data.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <memory>
#include <set>
#include <string>

#include <vellacore/baseapi.h>
#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "classify/classify.h"

namespace vellacore {
namespace {

const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

std::string Take(char* text) {
  std::string result = text != nullptr ? text : "";
  delete[] text;
  return result;
}

TEST(LegacyFontsUnlv, HocrNamesFontsOfTheTrainedTableAndUnlvShowsMarks) {
  VellBaseAPI api;
  if (api.Initialize(kData.c_str(), "eng", OEM_LEGACY_ONLY) != 0) {
    GTEST_SKIP() << "the English legacy data is missing";
  }
  Pix* pix = pixRead(kSample.c_str());
  ASSERT_NE(pix, nullptr);
  api.SetImage(pix);
  ASSERT_TRUE(api.SetParameterValue("hocr_font_info", "1"));
  ASSERT_TRUE(api.SetParameterValue("unlv_tilde_crunching", "1"));
  ASSERT_TRUE(api.SetParameterValue("velledit_write_unlv", "1"));
  const std::string hocr = Take(api.GetHocrText(0));
  const Classify* classify = ApiAccess::Engine(api)->classifier();
  ASSERT_NE(classify, nullptr);
  std::set<std::string> table;
  for (int i = 0; i < classify->fonts().size(); ++i) table.insert(classify->fonts().at(i).name);
  int named = 0;
  for (size_t at = hocr.find("; x_font "); at != std::string::npos;
       at = hocr.find("; x_font ", at + 1)) {
    const size_t start = at + 9;
    const std::string name = hocr.substr(start, hocr.find(';', start) - start);
    EXPECT_EQ(table.count(name), 1u) << name;
    ++named;
  }
  EXPECT_GT(named, 0) << hocr;
  const std::string unlv = Take(api.GetUnlvText());
  EXPECT_FALSE(unlv.empty());
  EXPECT_EQ(unlv.back(), '\n');
  // The default suspect level shows the rejected characters; each mark precedes a character.
  EXPECT_NE(unlv.find('^'), std::string::npos) << unlv;
  for (size_t at = unlv.find('^'); at != std::string::npos; at = unlv.find('^', at + 1)) {
    ASSERT_LT(at + 1, unlv.size());
    EXPECT_NE(unlv[at + 1], '\n');
    EXPECT_NE(unlv[at + 1], '^');
  }
  // Level 0 accepts every rejected character.
  ASSERT_TRUE(api.SetParameterValue("suspect_level", "0"));
  api.SetImage(pix);
  EXPECT_EQ(Take(api.GetUnlvText()).find('^'), std::string::npos);
  pixDestroy(&pix);
}

TEST(LegacyFontsUnlv, CrunchedWordsBecomeTildesOnlyInTheUnlvText) {
  VellBaseAPI api;
  if (api.Initialize(kData.c_str(), "eng", OEM_LEGACY_ONLY) != 0) {
    GTEST_SKIP() << "the English legacy data is missing";
  }
  Pix* pix = pixRead(kSample.c_str());
  ASSERT_NE(pix, nullptr);
  api.SetImage(pix);
  pixDestroy(&pix);
  // The whole page is rejected, and any rating counts as terrible: every fully rejected word
  // that is not a sensible long string is crunched.
  ASSERT_TRUE(api.SetParameterValue("unlv_tilde_crunching", "1"));
  ASSERT_TRUE(api.SetParameterValue("velledit_write_unlv", "1"));
  ASSERT_TRUE(api.SetParameterValue("velledit_reject_doc_percent", "-1"));
  ASSERT_TRUE(api.SetParameterValue("crunch_terrible_rating", "0"));
  const std::string text = Take(api.GetPlainText());
  const std::string unlv = Take(api.GetUnlvText());
  EXPECT_EQ(text, "The quick brown fox jumps over 12 lazy dogs.\n");
  EXPECT_EQ(unlv, "~ ^q^u^i^c^k ^b^r^o^w^n ~ ^j^u^m^p^s ^o^v^e^r ~ ^l^a^z^y ^d^o^g^s^.\n\n");
}

}  // namespace
}  // namespace vellacore
