// Layout parameters belong to their facade: two facades with different values of a layout
// parameter that changes the page's text, recognising at the same time on two threads, each
// get the text of their own values; setting the value on one leaves the other unchanged.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <vellacore/baseapi.h>

namespace vellacore {
namespace {

const std::string kPage = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

std::string Read(VellBaseAPI* api, Pix* pix) {
  api->SetImage(pix);
  if (api->RunRecognition() != 0) return "<failed>";
  char* text = api->GetPlainText();
  std::string result = text != nullptr ? text : "";
  delete[] text;
  return result;
}

TEST(EngineLayoutParamsTest, FacadesOnTwoThreadsEachLayOutWithTheirOwnValues) {
  Pix* pix = pixRead(kPage.c_str());
  ASSERT_NE(nullptr, pix);
  VellBaseAPI plain, tall;
  ASSERT_EQ(0, plain.Initialize(kData.c_str(), "eng", OEM_DEFAULT));
  ASSERT_EQ(0, tall.Initialize(kData.c_str(), "eng", OEM_DEFAULT));
  // Rows lower than this x-height are not text: most of the page is dropped.
  ASSERT_TRUE(tall.SetParameterValue("textord_min_xheight", "60"));
  int value = 0;
  ASSERT_TRUE(plain.GetIntParameter("textord_min_xheight", &value));
  EXPECT_EQ(10, value);
  ASSERT_TRUE(tall.GetIntParameter("textord_min_xheight", &value));
  EXPECT_EQ(60, value);

  const std::string plain_text = Read(&plain, pix);
  const std::string tall_text = Read(&tall, pix);
  ASSERT_NE(std::string::npos, plain_text.find("quick brown fox")) << plain_text;
  ASSERT_NE(plain_text, tall_text);

  for (int round = 0; round < 4; ++round) {
    std::string concurrent_plain, concurrent_tall;
    std::thread other([&] { concurrent_tall = Read(&tall, pix); });
    concurrent_plain = Read(&plain, pix);
    other.join();
    EXPECT_EQ(plain_text, concurrent_plain) << "round " << round;
    EXPECT_EQ(tall_text, concurrent_tall) << "round " << round;
  }
  pixDestroy(&pix);
}

}  // namespace
}  // namespace vellacore
