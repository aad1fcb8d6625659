// Thresholding: the Otsu pieces, each method on grey and colour pages made here, binary
// pass-through, raw images, regions and the depth conversions done on attaching.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ccmain/thresholder.h"
#include "ccmain/vellacoreclass.h"
#include "common/test_helpers.h"
#include "kernels/imageops.h"
#include "kernels/simddetect.h"

namespace vellacore {
namespace {

// A page of "text": dark bars on a light ground, laid out like short words on lines.
struct TextPage {
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;
  std::vector<Box*> strokes;
  TextPage() {
    for (int line = 0; line < 5; ++line) {
      for (int letter = 0; letter < 20; ++letter) {
        const int x = 20 + letter * 18 + (letter / 4) * 4;
        strokes.push_back(boxCreate(x, 30 + line * 50, 6, 28));
      }
    }
  }
  ~TextPage() {
    for (Box* box : strokes) boxDestroy(&box);
  }
  bool InStroke(int x, int y) const {
    for (Box* box : strokes) {
      if (x >= box->x && x < box->x + box->w && y >= box->y && y < box->y + box->h) return true;
    }
    return false;
  }
  // Grey page: ground and ink levels, with a gentle left-to-right shading of the ground.
  PixPtr Grey(int ground, int ink) const {
    Pix* pix = pixCreate(kWidth, kHeight, 8);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixSetPixel(pix, x, y, InStroke(x, y) ? ink : ground - x / 40);
      }
    }
    pixSetResolution(pix, 300, 300);
    return PixPtr(pix);
  }
  PixPtr Colour(l_uint32 ground, l_uint32 ink) const {
    Pix* pix = pixCreate(kWidth, kHeight, 32);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixSetPixel(pix, x, y, InStroke(x, y) ? ink : ground);
    }
    pixSetResolution(pix, 300, 300);
    return PixPtr(pix);
  }
  // Fractions of ink pixels that came out black and of ground pixels that came out black.
  std::pair<double, double> Score(Pix* binary) const {
    int ink = 0, ink_black = 0, ground = 0, ground_black = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        l_uint32 value = 0;
        pixGetPixel(binary, x, y, &value);
        if (InStroke(x, y)) {
          ++ink;
          ink_black += value;
        } else {
          ++ground;
          ground_black += value;
        }
      }
    }
    return {static_cast<double>(ink_black) / ink, static_cast<double>(ground_black) / ground};
  }
};

l_uint32 Rgb(int r, int g, int b) {
  l_uint32 pixel = 0;
  composeRGBPixel(r, g, b, &pixel);
  return pixel;
}

Pix* Binarize(const ImageThresholder& thresholder, ThresholdMethod method,
              const ParamRegistry* params) {
  if (method == ThresholdMethod::Otsu) {
    Pix* binary = nullptr;
    return thresholder.BinarizeOtsu(&binary) ? binary : nullptr;
  }
  auto [ok, grey, binary, thresholds] = thresholder.BinarizeWithMethod(params, method);
  pixDestroy(&grey);
  pixDestroy(&thresholds);
  if (!ok) pixDestroy(&binary);
  return binary;
}

TEST(ThresholderTest, EveryMethodMakesTextBlackOnGreyAndColourPages) {
  const TextPage page;
  Vellacore engine;  // supplies the method parameters with their defaults
  struct Case {
    const char* name;
    PixPtr image;
  };
  std::vector<Case> pages;
  pages.push_back({"grey", page.Grey(220, 40)});
  pages.push_back({"low-contrast grey", page.Grey(150, 90)});
  pages.push_back({"blue on cream", page.Colour(Rgb(245, 235, 200), Rgb(20, 30, 120))});
  pages.push_back({"red on white", page.Colour(Rgb(255, 255, 255), Rgb(200, 20, 20))});
  for (ThresholdMethod method :
       {ThresholdMethod::Otsu, ThresholdMethod::LeptonicaOtsu, ThresholdMethod::Sauvola}) {
    for (const Case& input : pages) {
      SCOPED_TRACE(testing::Message() << input.name << " method " << static_cast<int>(method));
      ImageThresholder thresholder;
      thresholder.AttachImage(input.image.get());
      PixPtr binary(Binarize(thresholder, method, engine.params()));
      ASSERT_NE(binary, nullptr);
      EXPECT_EQ(pixGetDepth(binary.get()), 1);
      auto [ink_black, ground_black] = page.Score(binary.get());
      EXPECT_GT(ink_black, 0.97);
      EXPECT_LT(ground_black, 0.01);
    }
  }
}

TEST(ThresholderTest, OtsuPicksTheMinorityAsTextOnADarkPage) {
  const TextPage page;
  PixPtr image = page.Grey(40, 220);  // bright text on a dark ground
  ImageThresholder thresholder;
  thresholder.AttachImage(image.get());
  Pix* raw = nullptr;
  ASSERT_TRUE(thresholder.BinarizeOtsu(&raw));
  PixPtr binary(raw);
  auto [ink_black, ground_black] = page.Score(binary.get());
  EXPECT_GT(ink_black, 0.97);
  EXPECT_LT(ground_black, 0.01);
}

TEST(ThresholderTest, SixteenBitPagesAreThresholdedOnTheirHighByte) {
  const TextPage page;
  PixPtr grey = page.Grey(220, 40);
  PixPtr deep(pixConvert8To16(grey.get(), 8));  // value << 8: the low byte is all zero
  ASSERT_EQ(pixGetDepth(deep.get()), 16);
  ImageThresholder thresholder;
  thresholder.AttachImage(deep.get());
  EXPECT_EQ(thresholder.channels(), 1);
  Pix* raw = nullptr;
  ASSERT_TRUE(thresholder.BinarizeOtsu(&raw));
  PixPtr binary(raw);
  auto [ink_black, ground_black] = page.Score(binary.get());
  EXPECT_GT(ink_black, 0.97);
  EXPECT_LT(ground_black, 0.01);
}

TEST(ThresholderTest, ColourMappedPageIsThresholdedThroughItsColours) {
  const TextPage page;
  PixPtr grey = page.Grey(220, 40);
  PixPtr mapped(pixConvertGrayToColormap8(grey.get(), 8));
  ASSERT_NE(pixGetColormap(mapped.get()), nullptr);
  ImageThresholder thresholder;
  thresholder.AttachImage(mapped.get());
  Pix* raw = nullptr;
  ASSERT_TRUE(thresholder.BinarizeOtsu(&raw));
  PixPtr binary(raw);
  auto [ink_black, ground_black] = page.Score(binary.get());
  EXPECT_GT(ink_black, 0.97);
  EXPECT_LT(ground_black, 0.01);
}

TEST(ThresholderTest, BinaryInputIsCopiedExactlyByEveryMethod) {
  const TextPage page;
  PixPtr grey = page.Grey(220, 40);
  PixPtr binary_input(pixThresholdToBinary(grey.get(), 128));
  for (ThresholdMethod method :
       {ThresholdMethod::Otsu, ThresholdMethod::LeptonicaOtsu, ThresholdMethod::Sauvola}) {
    SCOPED_TRACE(static_cast<int>(method));
    ImageThresholder thresholder;
    thresholder.AttachImage(binary_input.get());
    thresholder.SetRegion(10, 20, 200, 100);
    Box* box = boxCreate(10, 20, 200, 100);
    PixPtr expected(pixClipRectangle(binary_input.get(), box, nullptr));
    boxDestroy(&box);
    Pix* binary = nullptr;
    Pix* grey_out = nullptr;
    Pix* thresholds = nullptr;
    if (method == ThresholdMethod::Otsu) {
      ASSERT_TRUE(thresholder.BinarizeOtsu(&binary));
      EXPECT_EQ(thresholder.MakeThresholdsImage(), nullptr);
    } else {
      bool ok = false;
      std::tie(ok, grey_out, binary, thresholds) = thresholder.BinarizeWithMethod(nullptr, method);
      EXPECT_TRUE(ok);
      EXPECT_EQ(grey_out, nullptr);
      EXPECT_EQ(thresholds, nullptr);
    }
    PixPtr result(binary);
    l_int32 same = 0;
    pixEqual(result.get(), expected.get(), &same);
    EXPECT_TRUE(same);
  }
}

TEST(ThresholderTest, MethodValuesOtherThanZeroAndTwoMeanLeptonicaOtsu) {
  const std::vector<std::pair<int, ThresholdMethod>> cases = {
      {0, ThresholdMethod::Otsu},          {1, ThresholdMethod::LeptonicaOtsu},
      {2, ThresholdMethod::Sauvola},       {3, ThresholdMethod::Automatic},
      {7, ThresholdMethod::LeptonicaOtsu}, {-1, ThresholdMethod::LeptonicaOtsu}};
  for (const auto& [value, method] : cases) {
    EXPECT_EQ(ThresholdMethodFromValue(value), method) << value;
  }
}

TEST(ThresholderTest, OtsuBestSplitTable) {
  struct Case {
    std::vector<std::pair<int, int>> bins;  // (value, count)
    int threshold;
    int total;
    int below;
  };
  const std::vector<Case> cases = {
      {{}, -1, 0, 0},                        // empty histogram
      {{{128, 50}}, -1, 50, 0},              // one value: nothing to split
      {{{10, 30}, {200, 70}}, 10, 100, 30},  // two spikes: the first t that separates them
      {{{0, 5}, {255, 5}}, 0, 10, 5},        // extremes: t = 0 separates, 255 never walked
      {{{10, 10}, {20, 10}, {200, 10}}, 20, 30, 20},
  };
  for (const Case& test : cases) {
    int histogram[256] = {};
    for (auto [value, count] : test.bins) histogram[value] = count;
    int total = -1, below = -1;
    EXPECT_EQ(OtsuBestSplit(histogram, &total, &below), test.threshold);
    EXPECT_EQ(total, test.total);
    EXPECT_EQ(below, test.below);
  }
}

TEST(ThresholderTest, ChannelOtsuDecisionsOnSpecialImages) {
  // Uniform grey: no channel has information; channel 0 decides with hi_value 1, and every
  // pixel is white.
  PixPtr uniform(pixCreate(40, 30, 8));
  pixSetAllArbitrary(uniform.get(), 128);
  std::vector<int> thresholds, hi_values;
  EXPECT_EQ(ChannelOtsu(uniform.get(), 0, 0, 40, 30, &thresholds, &hi_values), 1);
  EXPECT_EQ(thresholds, std::vector<int>({-1}));
  EXPECT_EQ(hi_values, std::vector<int>({1}));
  PixPtr white(OtsuRegionToBinary(uniform.get(), 0, 0, 40, 30));
  l_int32 count = -1;
  pixCountPixels(white.get(), &count, nullptr);
  EXPECT_EQ(count, 0);

  // 32-bit page whose fourth byte is constant: that channel is ignored.
  const TextPage page;
  PixPtr colour = page.Colour(Rgb(240, 240, 240), Rgb(10, 10, 10));
  EXPECT_EQ(
      ChannelOtsu(colour.get(), 0, 0, TextPage::kWidth, TextPage::kHeight, &thresholds, &hi_values),
      4);
  EXPECT_EQ(hi_values[3], -1);
  EXPECT_EQ(hi_values[0], 1);

  // Balanced channels (dark share between 25 % and 75 % everywhere): only the channel farthest
  // from balance decides. Left 60 % dark in red, left 45 % dark in green.
  PixPtr balanced(pixCreate(100, 10, 32));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 100; ++x) {
      pixSetPixel(balanced.get(), x, y, Rgb(x < 60 ? 20 : 230, x < 45 ? 20 : 230, 100));
    }
  }
  ChannelOtsu(balanced.get(), 0, 0, 100, 10, &thresholds, &hi_values);
  EXPECT_EQ(hi_values[0], 0);   // red: 60 % below, polarity 0, distance 60
  EXPECT_EQ(hi_values[1], -1);  // green: distance 55 loses
  EXPECT_EQ(hi_values[2], -1);  // blue: uniform
}

TEST(ThresholderTest, HistogramsAndChannelThresholdsMatchThePixelByPixelRule) {
  // Noisy grey and colour images, odd widths (a partial last output word) and rectangles that
  // start inside the image; the rule: a pixel is black when some channel with a hi value says
  // so (above its threshold for hi value 0, at or below it for 1).
  for (int depth : {8, 32}) {
    for (int width : {1, 31, 67}) {
      PixPtr image(pixCreate(width + 5, 9, depth));
      uint32_t state = 12345u + static_cast<uint32_t>(width);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < width + 5; ++x) {
          // Runs of equal pixels (up to 4 long, across the rectangle's edges) between changes,
          // and from x = 8 on one value per row (a background run filling whole output words).
          const bool background = x >= 8 && x < 70 && x != 8;
          if (!background && (x % 4 == 0 || (x * 7 + y) % 3 == 0)) {
            state = state * 1664525u + 1013904223u;
          }
          const uint32_t value = depth == 8 ? (state >> 24) : state;
          pixSetPixel(image.get(), x, y, value);
        }
      }
      const int channels = depth / 8;
      const int left = 3, top = 2, w = width, h = 6;
      std::vector<int> all(static_cast<size_t>(channels) * 256);
      RegionHistograms(image.get(), left, top, w, h, all.data());
      std::vector<int> thresholds(channels), hi_values(channels);
      for (int ch = 0; ch < channels; ++ch) {
        std::vector<int> expected(256, 0);
        for (int y = top; y < top + h; ++y) {
          for (int x = left; x < left + w; ++x) {
            l_uint32 pixel = 0;
            pixGetPixel(image.get(), x, y, &pixel);
            ++expected[depth == 8 ? pixel : (pixel >> (24 - 8 * ch)) & 0xff];
          }
        }
        EXPECT_EQ(expected, std::vector<int>(all.begin() + ch * 256, all.begin() + (ch + 1) * 256));
        int one[256];
        RegionHistogram(image.get(), ch, left, top, w, h, one);
        EXPECT_EQ(expected, std::vector<int>(one, one + 256));
        thresholds[ch] = 60 + 40 * ch;
        hi_values[ch] = ch % 3 == 0 ? 1 : ch % 3 == 1 ? 0 : -1;
      }
      PixPtr binary(ApplyChannelThresholds(image.get(), left, top, w, h, thresholds, hi_values));
      ASSERT_NE(nullptr, binary);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          l_uint32 pixel = 0, bit = 0;
          pixGetPixel(image.get(), x + left, y + top, &pixel);
          pixGetPixel(binary.get(), x, y, &bit);
          bool black = false;
          for (int ch = 0; ch < channels; ++ch) {
            const int v = depth == 8 ? static_cast<int>(pixel) : (pixel >> (24 - 8 * ch)) & 0xff;
            if (hi_values[ch] == 0 && v > thresholds[ch]) black = true;
            if (hi_values[ch] == 1 && v <= thresholds[ch]) black = true;
          }
          EXPECT_EQ(black ? 1u : 0u, bit) << depth << " " << width << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(ThresholderTest, RegionIsClippedToTheImage) {
  PixPtr image(pixCreate(400, 300, 8));
  ImageThresholder thresholder;
  thresholder.AttachImage(image.get());
  struct Case {
    int left, top, width, height;
    int expect_left, expect_top, expect_width, expect_height;
  };
  const std::vector<Case> cases = {
      {-50, -50, 10000, 10000, 0, 0, 400, 300},
      {100, 50, 1000, 1000, 100, 50, 300, 250},
      {10, 20, 30, 40, 10, 20, 30, 40},
      {500, 10, 20, 20, 400, 10, 0, 20},               // entirely to the right: empty
      {2147483000, 0, 2147483000, 10, 400, 0, 0, 10},  // no overflow
  };
  for (const Case& test : cases) {
    thresholder.SetRegion(test.left, test.top, test.width, test.height);
    int left, top, width, height, image_width, image_height;
    thresholder.RegionAndImageSizes(&left, &top, &width, &height, &image_width, &image_height);
    EXPECT_EQ(std::vector<int>({left, top, width, height}),
              std::vector<int>(
                  {test.expect_left, test.expect_top, test.expect_width, test.expect_height}));
    EXPECT_EQ(image_width, 400);
    EXPECT_EQ(image_height, 300);
  }
  Pix* binary = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(thresholder.BinarizeOtsu(&binary));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Region of interest is empty"),
            std::string::npos);
  EXPECT_EQ(thresholder.CutRegion(), nullptr);
}

TEST(ThresholderTest, RawImagesOfEachDepthAndRefusedGeometry) {
  // 1 bit: a set bit is white.
  const unsigned char bits[] = {0x0F, 0xFF, 0xF0, 0x00};  // two rows of 12 pixels, 2 bytes each
  ImageThresholder thresholder;
  ASSERT_TRUE(thresholder.AttachRawImage(bits, 12, 2, 0, 2));
  l_uint32 value = 0;
  pixGetPixel(thresholder.image(), 0, 0, &value);
  EXPECT_EQ(value, 1u);  // clear bit: black
  pixGetPixel(thresholder.image(), 4, 0, &value);
  EXPECT_EQ(value, 0u);
  pixGetPixel(thresholder.image(), 0, 1, &value);
  EXPECT_EQ(value, 0u);
  pixGetPixel(thresholder.image(), 11, 1, &value);
  EXPECT_EQ(value, 1u);

  // 3 and 4 bytes: the first byte is red.
  const unsigned char rgb[] = {10, 20, 30, 40, 50, 60, 70, 80};
  ASSERT_TRUE(thresholder.AttachRawImage(rgb, 1, 1, 3, 3));
  l_int32 r, g, b;
  pixGetRGBPixel(thresholder.image(), 0, 0, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30}));
  ASSERT_TRUE(thresholder.AttachRawImage(rgb, 2, 1, 4, 8));
  pixGetRGBPixel(thresholder.image(), 1, 0, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({50, 60, 70}));
  EXPECT_EQ(thresholder.channels(), 4);

  // A stride wider than the row is a view into a wider buffer and is fine.
  ASSERT_TRUE(thresholder.AttachRawImage(rgb, 2, 2, 1, 4));
  pixGetPixel(thresholder.image(), 1, 1, &value);
  EXPECT_EQ(value, 60u);

  struct Refused {
    const unsigned char* data;
    int width, height, bytes_per_pixel, bytes_per_line;
  };
  const std::vector<Refused> refused = {
      {nullptr, 2, 2, 1, 2}, {rgb, 0, 2, 1, 2}, {rgb, 2, -1, 1, 2}, {rgb, 2, 2, 2, 4},
      {rgb, 2, 2, 5, 10},    {rgb, 2, 2, 3, 5}, {rgb, 9, 1, 0, 1},  {rgb, 1 << 20, 1, 1, 1 << 20},
      {rgb, 2, 2, 1, -4},
  };
  for (const Refused& test : refused) {
    SCOPED_TRACE(testing::Message() << test.width << "x" << test.height << " bpp "
                                    << test.bytes_per_pixel << " bpl " << test.bytes_per_line);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(thresholder.AttachRawImage(test.data, test.width, test.height,
                                            test.bytes_per_pixel, test.bytes_per_line));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(thresholder.HasNoImage());
  }
}

TEST(ThresholderTest, ThresholdsImageHoldsTheGlobalThreshold) {
  const TextPage page;
  PixPtr grey = page.Grey(220, 40);
  ImageThresholder thresholder;
  thresholder.AttachImage(grey.get());
  PixPtr thresholds(thresholder.MakeThresholdsImage());
  ASSERT_NE(thresholds, nullptr);
  l_uint32 value = 0;
  pixGetPixel(thresholds.get(), 17, 23, &value);
  EXPECT_GE(value, 40u);
  EXPECT_LT(value, 211u);
  PixPtr uniform(pixCreate(20, 20, 8));
  pixSetAllArbitrary(uniform.get(), 90);
  thresholder.AttachImage(uniform.get());
  thresholds.reset(thresholder.MakeThresholdsImage());
  pixGetPixel(thresholds.get(), 5, 5, &value);
  EXPECT_EQ(value, 128u);
}

TEST(ThresholderTest, OtsuRefusesImagesBeyondLayoutCoordinates) {
  PixPtr wide(pixCreate(kMaxOtsuImageSize + 1, 1, 1));
  ImageThresholder thresholder;
  thresholder.AttachImage(wide.get());
  Pix* binary = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(thresholder.BinarizeOtsu(&binary));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image too large: (32768, 1)\n");
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// The library methods size their windows and tiles from the resolution and the parameters,
// read from the engine registry at thresholding time.
TEST(ThresholderTest, LibraryMethodsSizeWindowsFromResolutionAndParameters) {
  PixPtr page(pixCreate(100, 100, 8));
  pixSetAllArbitrary(page.get(), 200);
  Box* box = boxCreate(20, 20, 10, 40);
  pixClearInRect(page.get(), box);
  boxDestroy(&box);
  pixSetResolution(page.get(), 300, 300);
  struct Case {
    ThresholdMethod method;
    const char* setting;  // "name value" applied first, or empty
    const char* expected;
  };
  const std::vector<Case> cases = {
      {ThresholdMethod::Sauvola, "",
       "\nimage width: 100  height: 100  ppi: 300\n"
       "window size: 97  kfactor: 0.340  nx:1  ny: 1\n"},
      {ThresholdMethod::LeptonicaOtsu, "",
       "\nimage width: 100  height: 100  ppi: 300\n"
       "tile size: 99  smooth_size: 0  score_fraction: 0.10\n"},
      {ThresholdMethod::LeptonicaOtsu, "thresholding_smooth_kernel_size 0.1",
       "\nimage width: 100  height: 100  ppi: 300\n"
       "tile size: 99  smooth_size: 30  score_fraction: 0.10\n"},
      {ThresholdMethod::Sauvola, "thresholding_kfactor -1",
       "\nimage width: 100  height: 100  ppi: 300\n"
       "window size: 97  kfactor: 0.000  nx:1  ny: 1\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected);
    Vellacore fresh;
    ASSERT_TRUE(SetParameter("thresholding_debug", "1", CONSTRAINT_NONE, fresh.params()));
    std::string setting = test.setting;
    if (!setting.empty()) {
      const size_t space = setting.find(' ');
      ASSERT_TRUE(SetParameter(setting.substr(0, space), setting.substr(space + 1), CONSTRAINT_NONE,
                               fresh.params()));
    }
    ImageThresholder thresholder;
    thresholder.AttachImage(page.get());
    testing::internal::CaptureStderr();
    auto [ok, grey, binary, thresholds] =
        thresholder.BinarizeWithMethod(fresh.params(), test.method);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages, test.expected);
    pixDestroy(&grey);
    pixDestroy(&binary);
    pixDestroy(&thresholds);
  }
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(ThresholderTest, BinaryImageWithInvertingPaletteKeepsTextBlack) {
  // Bit value 0 is painted black by the palette, so the ink is stored as 0 bits.
  PixPtr pix(pixCreate(32, 8, 1));
  pixSetAll(pix.get());  // every bit 1: white through the palette
  Box* box = boxCreate(4, 2, 6, 4);
  pixClearInRect(pix.get(), box);  // the ink: bits 0
  boxDestroy(&box);
  PixColormap* palette = pixcmapCreate(1);
  pixcmapAddColor(palette, 0, 0, 0);        // index 0: black
  pixcmapAddColor(palette, 255, 255, 255);  // index 1: white
  pixSetColormap(pix.get(), palette);
  ImageThresholder thresholder;
  thresholder.AttachImage(pix.get());
  ASSERT_TRUE(thresholder.IsBinary());
  Pix* raw = nullptr;
  ASSERT_TRUE(thresholder.BinarizeOtsu(&raw));
  PixPtr binary(raw);
  l_uint32 ink = 0, ground = 0;
  pixGetPixel(binary.get(), 5, 3, &ink);
  pixGetPixel(binary.get(), 20, 3, &ground);
  EXPECT_EQ(ink, 1u);
  EXPECT_EQ(ground, 0u);
  EXPECT_EQ(pixGetColormap(binary.get()), nullptr);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// The text page on a ground that varies: ground(x, y) and ink(x, y) give the levels.
// The page may be wider than the text page: the rest is bare ground.
PixPtr ShadedPage(const TextPage& page, const std::function<int(int, int)>& ground,
                  const std::function<int(int, int)>& ink, int width = TextPage::kWidth) {
  Pix* pix = pixCreate(width, TextPage::kHeight, 8);
  for (int y = 0; y < TextPage::kHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      pixSetPixel(pix, x, y, page.InStroke(x, y) ? ink(x, y) : ground(x, y));
    }
  }
  pixSetResolution(pix, 300, 300);
  return PixPtr(pix);
}

ThresholdSurvey Survey(Pix* pix) {
  return SurveyThresholding(pix, 0, 0, pixGetWidth(pix), pixGetHeight(pix), pixGetYRes(pix), 0.34);
}

// The survey counts runs of equal samples at once; it must count exactly what sample-by-sample
// counting gives. Its figures depend only on which values the samples of each tile row hold, so
// reordering the samples within each tile's stretch of a row (sorted: long runs; alternating
// ends of the sorted order: runs of one) must change none of them, on grey and colour pages
// and in a region that does not start at a tile edge.
TEST(ThresholderTest, SurveyFiguresDoNotDependOnTheOrderOfSamplesInATileRow) {
  const TextPage page;
  PixPtr grey = ShadedPage(
      page, [](int x, int y) { return 200 + (x * 7 + y * 3) % 40; },
      [](int x, int y) { return 30 + (x + y) % 50; });
  // Light falling off to the left with noise in the ground: the global split loses ink there.
  PixPtr shaded = ShadedPage(
      page, [](int x, int y) { return 120 + x * 130 / 400 + (x * 7 + y * 3) % 9; },
      [](int x, int) { return 30 + x * 120 / 400; });
  PixPtr colour = page.Colour(Rgb(230, 220, 190), Rgb(40, 20, 90));
  for (int y = 0; y < TextPage::kHeight; y += 3) {
    for (int x = (y * 5) % 13; x < TextPage::kWidth; x += 13) {
      pixSetPixel(colour.get(), x, y, Rgb(120 + x % 90, 100 + y % 60, 90));
    }
  }
  struct Region {
    int left, top, width, height;
  };
  for (Pix* image : {grey.get(), shaded.get(), colour.get()}) {
    for (const Region& region : {Region{0, 0, 400, 300}, Region{37, 11, 351, 280}}) {
      const int step = 2, tile = 100;  // 300 ppi: tiles of 100 pixels, every second sample
      auto reordered = [&](bool alternate) {
        PixPtr copy(pixCopy(nullptr, image));
        for (int y = region.top; y < region.top + region.height; y += step) {
          for (int start = 0; start < region.width; start += tile) {
            // The last tile of a row takes the partial tile after it.
            const bool last = start + 2 * tile > region.width;
            const int end = last ? region.width : start + tile;
            std::vector<l_uint32> values;
            for (int x = start; x < end; x += step) {
              l_uint32 v = 0;
              pixGetPixel(copy.get(), region.left + x, y, &v);
              values.push_back(v);
            }
            std::sort(values.begin(), values.end());
            size_t low = 0, high = values.size();
            for (int x = start; x < end; x += step) {
              const bool from_low = !alternate || ((x - start) / step) % 2 == 0;
              pixSetPixel(copy.get(), region.left + x, y,
                          from_low ? values[low++] : values[--high]);
            }
            if (last) break;
          }
        }
        return copy;
      };
      auto figures = [&](Pix* pix) {
        const ThresholdSurvey s = SurveyThresholding(pix, region.left, region.top, region.width,
                                                     region.height, 300, 0.34);
        return std::make_tuple(s.tiles, s.text_tiles, s.bare_tiles, s.global_threshold, s.paper_low,
                               s.paper_high, s.text_contrast, s.otsu_loss, s.damaged_tiles,
                               s.sauvola_kfactor, s.sauvola_keep, static_cast<int>(s.choice));
      };
      const auto original = figures(image);
      EXPECT_GT(std::get<1>(original), 0);  // text tiles: the second pass counts something
      if (image == shaded.get()) {
        EXPECT_GT(std::get<7>(original), 0.0);  // and loses some
      }
      EXPECT_EQ(figures(reordered(false).get()), original) << region.left;
      EXPECT_EQ(figures(reordered(true).get()), original) << region.left;
    }
  }
}

TEST(ThresholderTest, AutomaticChoiceFollowsWhatTheGlobalSplitLoses) {
  const TextPage page;
  struct Case {
    const char* name;
    PixPtr image;
    ThresholdMethod choice;
    bool otsu_loses;
  };
  std::vector<Case> cases;
  cases.push_back({"even grey", page.Grey(220, 40), ThresholdMethod::Otsu, false});
  cases.push_back({"cream and blue", page.Colour(Rgb(245, 235, 200), Rgb(20, 30, 120)),
                   ThresholdMethod::Otsu, false});
  // A stain over the right half: its paper is darker than the global split.
  cases.push_back({"stained right half",
                   ShadedPage(
                       page, [](int x, int) { return x < 200 ? 225 : 110; },
                       [](int x, int) { return x < 200 ? 40 : 30; }),
                   ThresholdMethod::Sauvola, true});
  // Light falling off to the left: there the ink is lighter than the split.
  cases.push_back({"dark left, light right",
                   ShadedPage(
                       page, [](int x, int) { return 120 + x * 130 / 400; },
                       [](int x, int) { return 30 + x * 120 / 400; }),
                   ThresholdMethod::Sauvola, true});
  // Faint text everywhere, on two levels of paper: Sauvola would drop the ink, and there is
  // no bare paper for adaptive Otsu to turn into noise.
  auto ground = [](int x, int) { return x < 200 ? 200 : 150; };
  auto ink = [](int x, int) { return x < 200 ? 155 : 105; };
  cases.push_back({"faint ink on two papers", ShadedPage(page, ground, ink),
                   ThresholdMethod::LeptonicaOtsu, true});
  // The same with bare paper beside the text: adaptive Otsu would fill it with noise and
  // Sauvola would drop the ink, so the global split stays.
  cases.push_back({"faint ink on two papers and bare paper", ShadedPage(page, ground, ink, 700),
                   ThresholdMethod::Otsu, true});
  // A page of text with one small dark stain over a tile: little ink is lost over the page,
  // but the global split blackens the stain.
  PixPtr spotted(pixCreate(1600, 1200, 8));
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const bool stain = x >= 595 && x < 705 && y >= 595 && y < 705;
      const bool ink = page.InStroke(x % TextPage::kWidth, y % TextPage::kHeight);
      pixSetPixel(spotted.get(), x, y, ink ? 40 : stain ? 110 : 220);
    }
  }
  pixSetResolution(spotted.get(), 300, 300);
  cases.push_back({"one small stain", std::move(spotted), ThresholdMethod::Sauvola, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThresholdSurvey survey = Survey(c.image.get());
    // Dark ink takes the stronger Sauvola factor, faint ink keeps the given one.
    if (std::string(c.name) == "stained right half") {
      EXPECT_EQ(survey.sauvola_kfactor, kStrongSauvolaKfactor);
      EXPECT_GE(survey.sauvola_keep, kMinSauvolaKeep);
    }
    if (std::string(c.name) == "faint ink on two papers") {
      EXPECT_EQ(survey.sauvola_kfactor, 0.34);
    }
    // Only where Otsu stays for want of damage is no tile damaged.
    EXPECT_EQ(survey.damaged_tiles == 0, c.choice == ThresholdMethod::Otsu && !c.otsu_loses)
        << survey.damaged_tiles;
    EXPECT_EQ(survey.choice, c.choice)
        << "loss " << survey.otsu_loss << " keep " << survey.sauvola_keep << " tiles "
        << survey.tiles << " text " << survey.text_tiles << " bare " << survey.bare_tiles;
    EXPECT_GT(survey.text_tiles, 0);
    EXPECT_EQ(survey.otsu_loss > kMaxOtsuLoss, c.otsu_loses) << survey.otsu_loss;
  }
}

TEST(ThresholderTest, AutomaticIsExactlyOtsuOnAnEvenPageAndCleansAStain) {
  const TextPage page;
  Vellacore engine;
  {
    PixPtr even = page.Grey(220, 40);
    ImageThresholder thresholder;
    thresholder.AttachImage(even.get());
    PixPtr otsu(Binarize(thresholder, ThresholdMethod::Otsu, engine.params()));
    auto [ok, grey, binary, thresholds] =
        thresholder.BinarizeWithMethod(engine.params(), ThresholdMethod::Automatic);
    ASSERT_TRUE(ok);
    PixPtr owned_grey(grey), owned_binary(binary), owned_thresholds(thresholds);
    ASSERT_NE(otsu, nullptr);
    ASSERT_NE(binary, nullptr);
    l_int32 same = 0;
    pixEqual(otsu.get(), binary, &same);
    EXPECT_TRUE(same);
    EXPECT_NE(grey, nullptr);
    EXPECT_NE(thresholds, nullptr);
  }
  {
    PixPtr stained = ShadedPage(
        page, [](int x, int) { return x < 200 ? 225 : 110; },
        [](int x, int) { return x < 200 ? 40 : 30; });
    ImageThresholder thresholder;
    thresholder.AttachImage(stained.get());
    PixPtr otsu(Binarize(thresholder, ThresholdMethod::Otsu, engine.params()));
    PixPtr automatic(Binarize(thresholder, ThresholdMethod::Automatic, engine.params()));
    ASSERT_NE(otsu, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_GT(page.Score(otsu.get()).second, 0.2);  // the global split blackens the stain
    auto [ink_black, ground_black] = page.Score(automatic.get());
    EXPECT_GT(ink_black, 0.95);
    EXPECT_LT(ground_black, 0.05);  // a thin band along the stain's hard edge
  }
}

TEST(ThresholderTest, AutomaticChoiceOnSourcesWithoutGreyLevels) {
  const TextPage page;
  PixPtr grey = page.Grey(220, 40);
  PixPtr binary(pixThresholdToBinary(grey.get(), 128));
  ImageThresholder thresholder;
  thresholder.AttachImage(binary.get());
  ThresholdSurvey survey;
  survey.tiles = -1;
  EXPECT_EQ(thresholder.ChooseMethod(nullptr, &survey), ThresholdMethod::Otsu);
  EXPECT_EQ(survey.tiles, 0);  // nothing measured
  // A colour-mapped page is measured through its colours.
  PixPtr mapped(pixConvertGrayToColormap(grey.get()));
  ASSERT_NE(pixGetColormap(mapped.get()), nullptr);
  thresholder.AttachImage(mapped.get());
  EXPECT_EQ(thresholder.ChooseMethod(nullptr, &survey), ThresholdMethod::Otsu);
  EXPECT_GT(survey.text_tiles, 0);
  // A region outside the image, and images of other depths, measure nothing.
  EXPECT_EQ(SurveyThresholding(grey.get(), 350, 0, 100, 100, 300, 0.34).tiles, 0);
  EXPECT_EQ(Survey(binary.get()).tiles, 0);
  EXPECT_EQ(SurveyThresholding(nullptr, 0, 0, 10, 10, 300, 0.34).tiles, 0);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// The grey image of a colour page is the image library's luminance to the byte: every one of the
// 2^24 colours (with alpha bytes that must be ignored) through each variant of the row kernel, an
// odd width so that rows end in a partial vector and a partial word, and the thresholder's grey
// cut of a colour region with its resolution.
TEST(ThresholderTest, GreyOfColourPagesIsTheLibraryLuminanceForEveryColour) {
  constexpr int kWidth = 4093;
  constexpr int kColours = 1 << 24;
  constexpr int kHeight = (kColours + kWidth - 1) / kWidth;
  PixPtr colour(pixCreate(kWidth, kHeight, 32));
  l_uint32* data = pixGetData(colour.get());
  const int wpl = pixGetWpl(colour.get());
  uint32_t state = 12345;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t rgb = i < kColours ? static_cast<uint32_t>(i) : state >> 8;
    data[(i / kWidth) * wpl + i % kWidth] = (rgb << 8) | (state >> 24);
  }
  PixPtr expected(pixConvertRGBToGray(colour.get(), 0.0f, 0.0f, 0.0f));
  ASSERT_NE(expected, nullptr);
  const int grey_wpl = pixGetWpl(expected.get());
  std::vector<std::pair<const char*, RgbToGreyFunction>> variants = {
      {"generic", RgbToGreyWordsGeneric}, {"active", RgbToGreyWords}};
  if (kRgbToGreyWordsAVX2 != nullptr && SIMDDetect::IsAVX2Available()) {
    variants.emplace_back("avx2", kRgbToGreyWordsAVX2);
  }
  std::vector<uint32_t> row(grey_wpl);
  for (const auto& [name, convert] : variants) {
    int bad_rows = 0;
    for (int y = 0; y < kHeight; ++y) {
      convert(data + y * wpl, kWidth, row.data());
      const l_uint32* want = pixGetData(expected.get()) + y * grey_wpl;
      if (!std::equal(row.begin(), row.end(), want)) ++bad_rows;
    }
    EXPECT_EQ(bad_rows, 0) << name;
  }

  PixPtr page(pixCreate(37, 5, 32));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 37; ++x) pixSetPixel(page.get(), x, y, Rgb(x * 7, y * 50 + x, 255 - x));
  }
  pixSetResolution(page.get(), 300, 200);
  ImageThresholder thresholder;
  thresholder.AttachImage(page.get());
  thresholder.SetRegion(3, 1, 29, 4);
  PixPtr grey(thresholder.CutRegionGrey());
  PixPtr cut(thresholder.CutRegion());
  PixPtr library(pixConvertTo8(cut.get(), 0));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(pixGetDepth(grey.get()), 8);
  EXPECT_EQ(pixGetXRes(grey.get()), 300);
  EXPECT_EQ(pixGetYRes(grey.get()), 200);
  l_int32 same = 0;
  pixEqual(grey.get(), library.get(), &same);
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// A shared image is held by reference where it is kept as it is and converted like a copied one
// otherwise; a copied image is independent of the caller's.
TEST(ThresholderTest, SharedImagesAreHeldByReferenceCopiedOnesAreNot) {
  ImageThresholder thresholder;
  for (int depth : {1, 8, 32}) {
    PixPtr pix(pixCreate(20, 10, depth));
    thresholder.AttachSharedImage(pix.get());
    EXPECT_EQ(thresholder.image(), pix.get()) << depth;
    EXPECT_EQ(pixGetRefcount(pix.get()), 2) << depth;
    thresholder.AttachImage(pix.get());
    EXPECT_NE(thresholder.image(), pix.get()) << depth;
    EXPECT_EQ(pixGetRefcount(pix.get()), 1) << depth;
  }
  PixPtr four_bits(pixCreate(20, 10, 4));
  thresholder.AttachSharedImage(four_bits.get());
  ASSERT_NE(thresholder.image(), nullptr);
  EXPECT_NE(thresholder.image(), four_bits.get());
  EXPECT_EQ(pixGetDepth(thresholder.image()), 8);
  thresholder.ReleaseImage();
  EXPECT_EQ(pixGetRefcount(four_bits.get()), 1);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// Every word of two images, padding included, and their sizes and resolutions.
bool SameWords(Pix* a, Pix* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (pixGetWidth(a) != pixGetWidth(b) || pixGetHeight(a) != pixGetHeight(b) ||
      pixGetDepth(a) != pixGetDepth(b) || pixGetWpl(a) != pixGetWpl(b) ||
      pixGetXRes(a) != pixGetXRes(b) || pixGetYRes(a) != pixGetYRes(b)) {
    return false;
  }
  const size_t words = static_cast<size_t>(pixGetWpl(a)) * pixGetHeight(a);
  return std::equal(pixGetData(a), pixGetData(a) + words, pixGetData(b));
}

// Rows are shared out among threads (whole tile rows for the survey): on pages of odd sizes,
// in a region that starts off any tile or word edge, every image and every survey figure on 2,
// 3 and 7 threads is the one-thread result to the bit, padding included, for grey and colour
// pages and for an uneven page that the survey does not give to Otsu.
TEST(ThresholderTest, ThreadsGiveTheOneThreadImagesAndSurvey) {
  constexpr int kWidth = 1003, kHeight = 771;
  auto make_page = [](int depth, bool uneven) {
    PixPtr pix(pixCreate(kWidth, kHeight, depth));
    uint32_t state = 99;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        const bool ink = (y % 37) < 20 && (x % 23) < 6 && (x / 200 + y / 150) % 3 != 0;
        int level = ink ? 40 + static_cast<int>(state >> 28) : 215 + static_cast<int>(state >> 29);
        if (uneven) level = level * (300 + x) / (300 + kWidth);  // light falling off leftwards
        pixSetPixel(pix.get(), x, y,
                    depth == 8 ? static_cast<l_uint32>(level)
                               : Rgb(level, level * 9 / 10, std::min(255, level + 20)));
      }
    }
    // 303 ppi: survey tiles of 101 rows sampled every second row, so tile rows start on
    // odd and even rows.
    pixSetResolution(pix.get(), 303, 303);
    return pix;
  };
  struct Region {
    int left, top, width, height;
  };
  for (int depth : {8, 32}) {
    for (bool uneven : {false, true}) {
      PixPtr page = make_page(depth, uneven);
      for (const Region& region : {Region{0, 0, kWidth, kHeight}, Region{13, 7, 977, 751}}) {
        struct Result {
          PixPtr otsu, grey, thresholds, automatic;
          ThresholdSurvey survey;
        };
        auto run = [&](int threads) {
          ImageThresholder thresholder;
          thresholder.AttachImage(page.get());
          thresholder.SetRegion(region.left, region.top, region.width, region.height);
          thresholder.set_threads(threads);
          Result result;
          Pix* otsu = nullptr;
          EXPECT_TRUE(thresholder.BinarizeOtsu(&otsu));
          result.otsu.reset(otsu);
          result.grey.reset(thresholder.CutRegionGrey());
          result.thresholds.reset(thresholder.MakeThresholdsImage(result.grey.get()));
          thresholder.ChooseMethod(nullptr, &result.survey);
          auto [ok, grey, binary, thresholds] =
              thresholder.BinarizeWithMethod(nullptr, ThresholdMethod::Automatic);
          EXPECT_TRUE(ok);
          pixDestroy(&grey);
          pixDestroy(&thresholds);
          result.automatic.reset(binary);
          return result;
        };
        auto figures = [](const ThresholdSurvey& s) {
          return std::make_tuple(s.tiles, s.text_tiles, s.bare_tiles, s.global_threshold,
                                 s.paper_low, s.paper_high, s.text_contrast, s.otsu_loss,
                                 s.damaged_tiles, s.sauvola_kfactor, s.sauvola_keep,
                                 static_cast<int>(s.choice));
        };
        const Result one = run(1);
        ASSERT_NE(one.otsu, nullptr);
        ASSERT_NE(one.grey, nullptr);
        ASSERT_NE(one.thresholds, nullptr);
        EXPECT_GT(one.survey.text_tiles, 0);
        if (uneven) {
          EXPECT_GT(one.survey.otsu_loss, 0.0);
        }
        for (int threads : {2, 3, 7}) {
          const Result many = run(threads);
          const std::string where =
              "depth " + std::to_string(depth) + " uneven " + std::to_string(uneven) + " left " +
              std::to_string(region.left) + " threads " + std::to_string(threads);
          EXPECT_TRUE(SameWords(one.otsu.get(), many.otsu.get())) << where;
          EXPECT_TRUE(SameWords(one.grey.get(), many.grey.get())) << where;
          EXPECT_TRUE(SameWords(one.thresholds.get(), many.thresholds.get())) << where;
          EXPECT_TRUE(SameWords(one.automatic.get(), many.automatic.get())) << where;
          EXPECT_EQ(figures(one.survey), figures(many.survey)) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellacore
