// Facade layout entry: layout found once per image through the segmentation driver, page
// results over it, and everything forgotten when the image or the region changes.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/pageiterator.h>

#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccutil/velldatamanager.h"
#include "classify/legacy_test_data.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// One line of text on white (the image library's built-in font), 300 ppi.
PixPtr LinePage(int width) {
  Pix* pix = pixCreate(width, 60, 8);
  pixSetAllArbitrary(pix, 255);
  L_BMF* font = bmfCreate(nullptr, 14);
  l_int32 text_width = 0, overflow = 0;
  // Draws in black from x = 10; the measured width and the overflow flag are required outputs that
  // are not used here.
  pixSetTextline(pix, font, "Hello world", 0x00000000, 10, 40, &text_width, &overflow);
  bmfDestroy(&font);
  // Lies within the accepted range, so no resolution warning joins the captured messages.
  pixSetResolution(pix, 300, 300);
  return PixPtr(pix);
}

TEST(BaseApiLayoutTest, ABlankPageHasNoLayoutAndEmptyResults) {
  VellBaseAPI api;
  api.SetSegmentationMode(PSM_BLOCK);
  PixPtr page(pixCreate(200, 100, 8));
  pixSetAllArbitrary(page.get(), 255);
  pixSetResolution(page.get(), 300, 300);
  api.SetImage(page.get());
  EXPECT_EQ(api.RunLayoutAnalysis(), nullptr);
  EXPECT_EQ(api.RunRecognition(nullptr), 0);
  ASSERT_NE(ApiAccess::PageResults(api), nullptr);
  EXPECT_TRUE(ApiAccess::PageResults(api)->block_res_list.empty());
}

TEST(BaseApiLayoutTest, LayoutIsFoundOnceAndForgottenWithTheImage) {
  VellBaseAPI api;
  api.SetSegmentationMode(PSM_SINGLE_LINE);
  PixPtr page = LinePage(320);
  api.SetImage(page.get());
  std::unique_ptr<PageIterator> first(api.RunLayoutAnalysis());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(ApiAccess::PageResults(api), nullptr);
  ASSERT_FALSE(ApiAccess::BlockList(api)->empty());
  BLOCK* block = ApiAccess::BlockList(api)->first();
  EXPECT_NE(ApiAccess::Engine(api)->pix_binary(), nullptr);

  // A second request on the same image reuses the layout.
  std::unique_ptr<PageIterator> second(api.RunLayoutAnalysis());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ApiAccess::BlockList(api)->first(), block);

  // A new region, and then a new image, start again.
  api.SetRegionOfInterest(0, 0, 160, 60);
  EXPECT_TRUE(ApiAccess::BlockList(api)->empty());
  EXPECT_EQ(ApiAccess::PageResults(api), nullptr);
  EXPECT_EQ(ApiAccess::Engine(api)->pix_binary(), nullptr);
  std::unique_ptr<PageIterator> cropped(api.RunLayoutAnalysis());
  ASSERT_NE(cropped, nullptr);
  EXPECT_EQ(ApiAccess::RectWidth(api), 160);
  PixPtr other = LinePage(240);
  api.SetImage(other.get());
  EXPECT_TRUE(ApiAccess::BlockList(api)->empty());
  EXPECT_EQ(ApiAccess::PageResults(api), nullptr);
}

TEST(BaseApiLayoutTest, OrientationModesAskForTheOrientationEngine) {
  std::string messages;
  {
    // No data path: detection is switched off with a warning, layout goes on.
    VellBaseAPI api;
    api.SetSegmentationMode(PSM_AUTO_OSD);
    PixPtr page = LinePage(320);
    api.SetImage(page.get());
    testing::internal::CaptureStderr();
    delete api.RunLayoutAnalysis();
    messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Warning: Auto orientation and script detection requested, but data "
                            "path is undefined\n"),
              std::string::npos)
        << messages;
  }
  {
    // A data path without osd data: the load fails with its own warning.
    VellBaseAPI api;
    const TempDir temp("vellosd");
    ASSERT_FALSE(temp.path().empty());
    const std::string& dir = temp.path();
    const std::string unicharset =
        "4\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\na 3 Latin 3\n";
    VelldataManager container;
    for (const auto& [type, bytes] : LegacyTestComponents(unicharset)) {
      container.OverwriteEntry(type, bytes.data(), bytes.size());
    }
    ASSERT_TRUE(container.SaveContainer(dir + "/eng.traineddata"));
    testing::internal::CaptureStderr();
    const int init = api.Initialize(dir.c_str(), "eng");
    api.SetSegmentationMode(PSM_SPARSE_TEXT_OSD);
    PixPtr page = LinePage(320);
    api.SetImage(page.get());
    delete api.RunLayoutAnalysis();
    messages = testing::internal::GetCapturedStderr();
    ASSERT_EQ(init, 0) << messages;
    EXPECT_NE(messages.find("Error opening data file " + dir + "/osd.traineddata\n"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Warning: Auto orientation and script detection requested, but osd "
                            "language failed to load\n"),
              std::string::npos)
        << messages;
  }
  {
    // Single-block modes never ask for it.
    VellBaseAPI api;
    api.SetSegmentationMode(PSM_BLOCK);
    PixPtr page = LinePage(320);
    api.SetImage(page.get());
    testing::internal::CaptureStderr();
    delete api.RunLayoutAnalysis();
    messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.find("orientation and script detection"), std::string::npos) << messages;
  }
}

}  // namespace
}  // namespace vellacore
