// Facade page handling without language data: the engine object made on demand, image
// setting (alpha removal, raw pixels), the region of interest, thresholding and the resolution
// rules, and the messages for calls made out of order.
#include <allheaders.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

namespace fs = std::filesystem;

// A grey page with dark bars, at the given resolution.
PixPtr GreyPage(int width, int height, int resolution) {
  Pix* pix = pixCreate(width, height, 8);
  pixSetAllArbitrary(pix, 230);
  // Bars are 6 pixels wide and start every 16 from x = 10, so columns 10 to 15 are dark and 16 to
  // 25 are ground. A page 64 wide gets three bars, at 10, 26 and 42; one at 58 would touch the
  // right edge and is left out.
  for (int x = 10; x + 6 < width; x += 16) {
    // Ten rows stay light above and below the bar. The lower bound of 1 keeps the box valid on
    // pages of 20 rows or fewer.
    Box* box = boxCreate(x, 10, 6, std::max(1, height - 20));
    pixClearInRect(pix, box);
    boxDestroy(&box);
  }
  // A resolution of 0 stands for an image that does not state one, which the resolution cases make
  // use of.
  pixSetResolution(pix, resolution, resolution);
  return PixPtr(pix);
}

// A facade with an engine object but no language loaded.
std::unique_ptr<VellBaseAPI> Facade() {
  auto api = std::make_unique<VellBaseAPI>();
  // Setting the mode is what creates the engine object. Without it SetImage would only print the
  // request to call Init first.
  api->SetSegmentationMode(PSM_BLOCK);
  return api;
}

// Runs the action with stderr redirected and returns what was written. Googletest allows one
// stderr capture at a time, so an action must not call Captured or start a capture itself.
std::string Captured(const std::function<void()>& action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

TEST(BaseApiImageTest, SegmentationModeWithAndWithoutEngine) {
  VellBaseAPI api;
  EXPECT_EQ(api.GetSegmentationMode(), PSM_BLOCK);
  // Reading the mode must not create an engine as a side effect; only the setter below does.
  EXPECT_EQ(ApiAccess::Engine(api), nullptr);
  api.SetSegmentationMode(PSM_AUTO);
  ASSERT_NE(ApiAccess::Engine(api), nullptr);
  EXPECT_EQ(api.GetSegmentationMode(), PSM_AUTO);
  // Starting from -1 shows that the getter really wrote the value, which has to be the number
  // behind PSM_AUTO.
  int value = -1;
  EXPECT_TRUE(api.GetIntParameter("velledit_pageseg_mode", &value));
  EXPECT_EQ(value, 3);
}

TEST(BaseApiImageTest, CallsOutOfOrderReportAndChangeNothing) {
  VellBaseAPI api;
  PixPtr page = GreyPage(64, 48, 300);
  EXPECT_EQ(Captured([&] { api.SetImage(page.get()); }),
            "Please call Init before attempting to set an image.\n");
  // The refused call leaves no page behind, so the getters give their values for "no image": a
  // null pointer, -1 and 0.
  EXPECT_EQ(api.SourceImage(), nullptr);
  EXPECT_EQ(api.SourceResolution(), -1);
  EXPECT_EQ(api.ThresholdScale(), 0);
  EXPECT_EQ(Captured([&] { api.SetSourceResolution(200); }),
            "Please call SetImage before SetSourceResolution.\n");
  // This creates the engine but sets no image, so the calls below get past the missing engine and
  // stop at the missing page.
  api.SetSegmentationMode(PSM_BLOCK);
  std::string messages = Captured([&] { EXPECT_EQ(api.RunRecognition(nullptr), -1); });
  EXPECT_EQ(messages, "Please call SetImage before attempting recognition.\n");
  messages = Captured([&] { EXPECT_EQ(api.RunLayoutAnalysis(), nullptr); });
  EXPECT_EQ(messages, "Please call SetImage before attempting recognition.\n");
}

TEST(BaseApiImageTest, PngWithAlphaLosesItInTheCallersImage) {
  const TempDir temp("vellalpha");
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  const std::string path = dir + "/alpha.png";
  PixPtr rgba(pixCreate(4, 2, 32));
  // Leptonica gives a new 32-bit image three samples per pixel. Four must be set for the PNG
  // writer to store the alpha channel.
  pixSetSpp(rgba.get(), 4);
  l_uint32 opaque_red = 0, transparent = 0;
  composeRGBAPixel(255, 0, 0, 255, &opaque_red);
  // The hidden colour of the transparent pixels is black. The white found later therefore comes
  // from blending over white; merely dropping the alpha channel would leave black.
  composeRGBAPixel(0, 0, 0, 0, &transparent);
  for (int x = 0; x < 4; ++x) {
    pixSetPixel(rgba.get(), x, 0, opaque_red);
    pixSetPixel(rgba.get(), x, 1, transparent);
  }
  ASSERT_EQ(pixWrite(path.c_str(), rgba.get(), IFF_PNG), 0);
  // Reading the file back makes Leptonica record PNG as the input format of this image, which the
  // copy made in memory further down does not have.
  PixPtr read(pixRead(path.c_str()));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(pixGetSpp(read.get()), 4);
  auto api = Facade();
  api->SetImage(read.get());
  // SetImage works on the caller's own image here: the same Pix that had four samples per pixel
  // now has three.
  EXPECT_EQ(pixGetSpp(read.get()), 3);
  l_int32 r, g, b;
  pixGetRGBPixel(read.get(), 1, 0, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
  pixGetRGBPixel(read.get(), 1, 1, &r, &g, &b);  // transparent becomes the white ground
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 255, 255}));
  // An image that did not come from a PNG file keeps its alpha channel.
  PixPtr memory(pixCopy(nullptr, rgba.get()));
  api->SetImage(memory.get());
  EXPECT_EQ(pixGetSpp(memory.get()), 4);
}

TEST(BaseApiImageTest, RawImagesWithImpossibleGeometryAreRefused) {
  auto api = Facade();
  // The buffer holds exactly one page of 8 by 8 pixels at one byte each, the valid call below.
  const std::vector<unsigned char> pixels(64, 200);
  api->SetImage(pixels.data(), 8, 8, 1, 8);
  ASSERT_NE(api->SourceImage(), nullptr);
  EXPECT_EQ(pixGetWidth(api->SourceImage()), 8);
  struct Case {
    int width, height, bytes_per_pixel, bytes_per_line;
  };
  // The cases are a zero width, two bytes per pixel, a line of 8 bytes where 8 pixels of 3 bytes
  // need 24, a negative width and a very wide line. Some describe more than the 64 bytes supplied,
  // such as 16 x 8 = 128, so the refusal has to come before pixels are read.
  for (const Case& test : std::vector<Case>{
           {0, 8, 1, 8}, {8, 8, 2, 16}, {8, 8, 3, 8}, {-8, 8, 1, 8}, {100000, 1, 1, 100000}}) {
    SCOPED_TRACE(testing::Message()
                 << test.width << " " << test.bytes_per_pixel << " " << test.bytes_per_line);
    const std::string messages = Captured([&] {
      api->SetImage(pixels.data(), test.width, test.height, test.bytes_per_pixel,
                    test.bytes_per_line);
    });
    EXPECT_FALSE(messages.empty());
    // The earlier page is gone too: no stale image is recognised in its place.
    EXPECT_EQ(api->SourceImage(), nullptr);
    EXPECT_EQ(api->GetThresholdedImage(), nullptr);
  }
}

TEST(BaseApiImageTest, RegionOfInterestIsClippedAndRecorded) {
  auto api = Facade();
  PixPtr page = GreyPage(400, 300, 300);
  api->SetImage(page.get());
  struct Case {
    int left, top, width, height;
    std::vector<int> rect;  // left, top, width, height after thresholding
  };
  // Rectangles are cut to the 400 x 300 page. From (100, 50) a size of 1000 x 1000 leaves 400 -
  // 100 = 300 by 300 - 50 = 250. Negative corners move to 0. The page is set once, so each region
  // must be cut against the whole page and not against the region before it.
  const std::vector<Case> cases = {
      {-50, -50, 10000, 10000, {0, 0, 400, 300}},
      {100, 50, 1000, 1000, {100, 50, 300, 250}},
      {20, 30, 40, 50, {20, 30, 40, 50}},
  };
  for (const Case& test : cases) {
    api->SetRegionOfInterest(test.left, test.top, test.width, test.height);
    // The recorded rectangle is read after thresholding. The caller owns the returned image, hence
    // the PixPtr.
    PixPtr binary(api->GetThresholdedImage());
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(std::vector<int>(
                  {ApiAccess::RectLeft(*api), ApiAccess::RectTop(*api), ApiAccess::RectWidth(*api), ApiAccess::RectHeight(*api)}),
              test.rect);
    EXPECT_EQ(pixGetWidth(binary.get()), test.rect[2]);
    EXPECT_EQ(pixGetHeight(binary.get()), test.rect[3]);
    // The image size still describes the whole page, whatever region is chosen.
    EXPECT_EQ(ApiAccess::ImageWidth(*api), 400);
    EXPECT_EQ(ApiAccess::ImageHeight(*api), 300);
  }
  // The corner (500, 500) lies beyond both page edges, so clipping leaves nothing and thresholding
  // returns null with a message.
  api->SetRegionOfInterest(500, 500, 10, 10);
  std::string messages = Captured([&] { EXPECT_EQ(api->GetThresholdedImage(), nullptr); });
  EXPECT_NE(messages.find("Region of interest is empty"), std::string::npos);
}

TEST(BaseApiImageTest, ResolutionRules) {
  struct Case {
    int image_ppi;
    int user_dpi;
    int source;  // thresholder resolution after thresholding
    int page;    // resolution handed to layout
    const char* message;
  };
  // A user value of 0 means none is set. A nonzero one beats the image: 150 wins over 300. An
  // image value out of range becomes 70, silently if it is 0. A user value out of range is kept
  // for the thresholder but corrected for layout, so 50 gives 50 and 70, and 3000 gives 3000 and
  // 2400.
  const std::vector<Case> cases = {
      {300, 0, 300, 300, ""},
      {0, 0, 70, 70, ""},
      {50, 0, 70, 70, "Warning: Invalid resolution 50 dpi. Using 70 instead.\n"},
      {3000, 0, 70, 70, "Warning: Invalid resolution 3000 dpi. Using 70 instead.\n"},
      {300, 150, 150, 150, ""},
      {300, 50, 50, 70,
       "Warning: User defined image dpi is outside of expected range (70 - 2400)!\n"
       "Estimated internal resolution 50 out of range! Corrected to 70.\n"},
      {300, 3000, 3000, 2400,
       "Warning: User defined image dpi is outside of expected range (70 - 2400)!\n"
       "Estimated internal resolution 3000 out of range! Corrected to 2400.\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.image_ppi << " dpi, user " << test.user_dpi);
    auto api = Facade();
    ASSERT_TRUE(api->SetParameterValue("user_defined_dpi", std::to_string(test.user_dpi).c_str()));
    PixPtr page = GreyPage(64, 48, test.image_ppi);
    api->SetImage(page.get());
    PixPtr binary;
    // The resolution is settled during thresholding, so the warnings are captured around this
    // call. The text is compared in full, so an extra line fails the case too.
    const std::string messages = Captured([&] { binary.reset(api->GetThresholdedImage()); });
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(messages, test.message);
    EXPECT_EQ(api->SourceResolution(), test.source);
    EXPECT_EQ(ApiAccess::Engine(*api)->source_resolution(), test.page);
  }
}

TEST(BaseApiImageTest, AnImplausibleUserResolutionSizesWindowsButNotLayout) {
  auto api = Facade();
  ASSERT_TRUE(api->SetParameterValue("user_defined_dpi", "50"));
  ASSERT_TRUE(api->SetParameterValue("thresholding_method", "2"));
  ASSERT_TRUE(api->SetParameterValue("thresholding_debug", "1"));
  // The page states 300 dpi, so a window sized from the image would be about 99 pixels, and one
  // from the corrected 70 dpi about 23.
  PixPtr page = GreyPage(120, 90, 300);
  api->SetImage(page.get());
  PixPtr binary;
  const std::string messages = Captured([&] { binary.reset(api->GetThresholdedImage()); });
  ASSERT_NE(binary, nullptr);
  EXPECT_NE(messages.find("ppi: 50\n"), std::string::npos) << messages;
  // The spaces after the number keep 16 from matching the start of a longer number such as 160.
  EXPECT_NE(messages.find("window size: 16  "), std::string::npos) << messages;  // 50 x 0.33
  EXPECT_EQ(ApiAccess::Engine(*api)->source_resolution(), 70);
}

TEST(BaseApiImageTest, ThresholdingFillsTheEnginesImagesPerMethod) {
  for (const char* method : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(method);
    auto api = Facade();
    ASSERT_TRUE(api->SetParameterValue("thresholding_method", method));
    PixPtr page = GreyPage(120, 90, 300);
    api->SetImage(page.get());
    PixPtr binary(api->GetThresholdedImage());
    ASSERT_NE(binary, nullptr);
    // Bars are black, the ground white.
    l_uint32 value = 0;
    // Column 12 lies in the first bar and column 20 in the gap after it; row 40 is inside the
    // bar's rows 10 to 79. In a 1-bit Leptonica image 1 is black.
    pixGetPixel(binary.get(), 12, 40, &value);
    EXPECT_EQ(value, 1u);
    pixGetPixel(binary.get(), 20, 40, &value);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(ApiAccess::Engine(*api)->pix_grey(), nullptr);
    EXPECT_NE(ApiAccess::Engine(*api)->pix_thresholds(), nullptr);
    // A binary page has neither.
    PixPtr binary_page(pixThresholdToBinary(page.get(), 128));
    // The same facade is used again, so the grey and threshold images left by the first page must
    // be dropped and not carried over.
    api->SetImage(binary_page.get());
    binary.reset(api->GetThresholdedImage());
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(ApiAccess::Engine(*api)->pix_grey(), nullptr);
    EXPECT_EQ(ApiAccess::Engine(*api)->pix_thresholds(), nullptr);
  }
}

TEST(BaseApiImageTest, ANewImageDiscardsThePreviousPage) {
  auto api = Facade();
  PixPtr first = GreyPage(64, 48, 300);
  // The widths differ so that the source image can be told apart by its width of 80.
  PixPtr second = GreyPage(80, 60, 300);
  api->SetImage(first.get());
  PixPtr binary(api->GetThresholdedImage());
  // Thresholding leaves the binary image in the engine as well as returning one to the caller.
  ASSERT_NE(ApiAccess::Engine(*api)->pix_binary(), nullptr);
  api->SetImage(second.get());
  // The old binary image has to go as soon as the new page is set, before that page is
  // thresholded.
  EXPECT_EQ(ApiAccess::Engine(*api)->pix_binary(), nullptr);
  EXPECT_EQ(pixGetWidth(api->SourceImage()), 80);
  api->ClearPage();
  EXPECT_EQ(api->SourceImage(), nullptr);
  EXPECT_EQ(api->GetThresholdedImage(), nullptr);
}

}  // namespace
}  // namespace vellacore
