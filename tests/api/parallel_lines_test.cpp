// Lines of one page recognised on several threads (velledit_parallelize) with the shipped model:
// the text, hOCR and TSV (boxes, confidences) are byte for byte those of one thread, on a page of
// many lines and on a table of contents whose dot leaders are read without the network, with
// automatic layout; and the same facade can switch thread counts between pages. The legacy
// engines (alone and combined) likewise, with their pieces pre-classified on the threads.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <vellacore/baseapi.h>

#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "classify/classify.h"

namespace vellacore {
namespace {

const std::string kPage =
    std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/paragraphs.png";
const std::string kLeaders =
    std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/cli/toc_leaders.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

std::string Take(char* text) {
  std::string result = text != nullptr ? text : "";
  delete[] text;
  return result;
}

// Text, hOCR and TSV of the page recognised with the given thread count.
std::string Recognise(VellBaseAPI* api, Pix* pix, int threads) {
  EXPECT_TRUE(api->SetParameterValue("velledit_parallelize", std::to_string(threads).c_str()));
  api->SetImage(pix);
  EXPECT_EQ(0, api->RunRecognition());
  return Take(api->GetPlainText()) + Take(api->GetHocrText(0)) + Take(api->GetTsvText(0));
}

TEST(ParallelLinesTest, ThreadsGiveTheOutputsOfOneThread) {
  Pix* pix = pixRead(kPage.c_str());
  ASSERT_NE(nullptr, pix);
  VellBaseAPI api;
  ASSERT_EQ(0, api.Initialize(kData.c_str(), "eng", OEM_DEFAULT));
  api.SetSegmentationMode(PSM_AUTO);
  const std::string one = Recognise(&api, pix, 1);
  // Enough lines for every worker to take several.
  ASSERT_GT(std::count(one.begin(), one.end(), '\n'), 100) << one;
  ASSERT_NE(std::string::npos, one.find("imaginary")) << one;
  for (int threads : {4, 0, 3}) {
    EXPECT_EQ(one, Recognise(&api, pix, threads)) << threads << " threads";
  }
  pixDestroy(&pix);
  Pix* leaders = pixRead(kLeaders.c_str());
  ASSERT_NE(nullptr, leaders);
  const std::string leaders_one = Recognise(&api, leaders, 1);
  ASSERT_NE(std::string::npos, leaders_one.find("......")) << leaders_one;
  EXPECT_EQ(leaders_one, Recognise(&api, leaders, 4));
  pixDestroy(&leaders);
}

// Pass 1 of the legacy engine learns between words while the pieces' static stage is made ahead;
// pass 2 takes whole classifications made ahead. Either way the outputs are one thread's, also
// for a second page read with what the first taught the adaptive classifier (so each thread
// count gets a facade of its own).
TEST(ParallelLinesTest, LegacyPreClassificationGivesTheOutputsOfOneThread) {
  Pix* pix = pixRead(kPage.c_str());
  ASSERT_NE(nullptr, pix);
  for (EngineMode mode : {OEM_LEGACY_ONLY, OEM_LEGACY_LSTM}) {
    std::string outputs[2][2];  // [one thread, four][first page, second]
    for (int run = 0; run < 2; ++run) {
      VellBaseAPI api;
      ASSERT_EQ(0, api.Initialize(kData.c_str(), "eng", mode));
      api.SetSegmentationMode(PSM_AUTO);
      for (int page = 0; page < 2; ++page)
        outputs[run][page] = Recognise(&api, pix, run == 0 ? 1 : 4);
      Classify* classify = ApiAccess::Engine(api)->classifier();
      ASSERT_NE(nullptr, classify);
      // Made ahead and used (in both passes of the legacy-only mode); never with one thread.
      if (run == 1 && mode == OEM_LEGACY_ONLY) {
        EXPECT_GT(classify->pre_classified_hits(), 1000u);
      } else if (run == 0) {
        EXPECT_EQ(classify->pre_classified_hits(), 0u);
      }
    }
    ASSERT_NE(std::string::npos, outputs[0][0].find("imagina")) << outputs[0][0];
    EXPECT_EQ(outputs[0][0], outputs[1][0]) << mode;
    EXPECT_EQ(outputs[0][1], outputs[1][1]) << mode;
  }
  pixDestroy(&pix);
}

}  // namespace
}  // namespace vellacore
