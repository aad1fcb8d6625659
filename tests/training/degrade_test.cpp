// Tests of the scan degradations: size and range kept, each effect doing what
// it says on small synthetic images, and determinism from a seed.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <functional>
#include <string>

#include "training/degrade.h"

namespace vellacore {
namespace {

// Paper with a dark horizontal bar (rows 8-10) from x = 10 to 49, 60 x 20.
FloatImage Bar() {
  FloatImage image(60, 20, 1.0f);
  for (int y = 8; y <= 10; ++y) {
    for (int x = 10; x < 50; ++x) image.at(x, y) = 0.0f;
  }
  return image;
}

double Mean(const FloatImage& image) {
  double sum = 0;
  for (float v : image.values) sum += v;
  return sum / image.values.size();
}

// Mean row of the ink in columns [x0, x1).
double InkRow(const FloatImage& image, int x0, int x1) {
  double weight = 0, sum = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double ink = 1.0 - image.at(x, y);
      weight += ink;
      sum += ink * y;
    }
  }
  // Weighting by ink lets grey pixels count in part, so the row comes out as a fraction; an
  // untouched bar gives (8 + 9 + 10) / 3 = 9. Columns without ink give -1, which is no real row.
  return weight > 0 ? sum / weight : -1;
}

TEST(DegradeTest, EveryOptionKeepsSizeAndRangeAndChangesTheImage) {
  struct Case {
    const char* name;
    std::function<void(DegradeOptions&)> set;
  };
  const Case cases[] = {
      {"curl", [](DegradeOptions& o) { o.curl_amplitude = 2, o.curl_period = 40; }},
      {"rotation", [](DegradeOptions& o) { o.rotation = 0.05; }},
      {"bleed", [](DegradeOptions& o) { o.bleed_through = 0.3; }},
      {"blur", [](DegradeOptions& o) { o.blur_sigma = 1.0; }},
      {"spread", [](DegradeOptions& o) { o.ink_spread = 1; }},
      {"erode", [](DegradeOptions& o) { o.ink_spread = -1; }},
      {"blur+threshold", [](DegradeOptions& o) { o.blur_sigma = 1.2, o.threshold = 0.3; }},
      {"contrast", [](DegradeOptions& o) { o.paper = 0.8, o.ink = 0.2; }},
      {"gradient", [](DegradeOptions& o) { o.gradient_x = 0.3; }},
      {"noise", [](DegradeOptions& o) { o.noise_sigma = 0.05; }},
      {"jpeg", [](DegradeOptions& o) { o.jpeg_quality = 20; }},
      {"specks", [](DegradeOptions& o) { o.salt_pepper = 0.02; }},
  };
  Pix* source = PixFromFloatImage(Bar());
  for (const Case& c : cases) {
    DegradeOptions options;
    c.set(options);
    // Each option gets a fresh generator with the same seed, so no case depends on the draws of
    // the cases before it.
    TrainingRandom random(7);
    Pix* result = DegradeLine(source, options, random);
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ(pixGetWidth(result), 60) << c.name;
    EXPECT_EQ(pixGetHeight(result), 20) << c.name;
    EXPECT_EQ(pixGetDepth(result), 8) << c.name;
    // Starts at the value that fails the check, so a comparison that sets nothing is not taken for
    // a change.
    l_int32 same = 1;
    pixEqual(source, result, &same);
    EXPECT_FALSE(same) << c.name << " left the image unchanged";
    pixDestroy(&result);
  }
  // All off: the image comes back unchanged.
  TrainingRandom random(7);
  Pix* untouched = DegradeLine(source, DegradeOptions(), random);
  l_int32 same = 0;
  pixEqual(source, untouched, &same);
  EXPECT_TRUE(same);
  EXPECT_EQ(DegradeOptions().Describe(), "clean");
  pixDestroy(&untouched);
  pixDestroy(&source);
  EXPECT_EQ(DegradeLine(nullptr, DegradeOptions(), random), nullptr);
}

TEST(DegradeTest, RandomMixIsDeterministicAndStaysInRange) {
  Pix* source = PixFromFloatImage(Bar());
  for (uint64_t seed = 0; seed < 40; ++seed) {
    TrainingRandom a(seed), b(seed);
    // Each generator first draws the options and then serves DegradeLine, so equal images also
    // need both streams to stand at the same position after the options.
    const DegradeOptions options_a = RandomDegradeOptions(a, 60, 20);
    const DegradeOptions options_b = RandomDegradeOptions(b, 60, 20);
    ASSERT_EQ(options_a.Describe(), options_b.Describe());
    Pix* image_a = DegradeLine(source, options_a, a);
    Pix* image_b = DegradeLine(source, options_b, b);
    l_int32 same = 0;
    pixEqual(image_a, image_b, &same);
    EXPECT_TRUE(same) << "seed " << seed;
    // Some ink survives every mix: the bar is still darker than the paper.
    const FloatImage result = FloatImageFromPix(image_a);
    EXPECT_LT(result.at(30, 9), result.at(30, 2) - 0.1) << options_a.Describe();
    pixDestroy(&image_a);
    pixDestroy(&image_b);
  }
  pixDestroy(&source);
}

TEST(DegradeTest, BlurKeepsPaperAndSpreadsInkSymmetrically) {
  FloatImage paper(16, 16, 1.0f);
  GaussianBlur(paper, 1.5);
  // The check includes the border: a kernel that lost its weight beyond the edge would darken it.
  for (float v : paper.values) ASSERT_NEAR(v, 1.0f, 1e-5f);

  FloatImage dot(21, 21, 1.0f);
  // The dot is ten pixels, or ten sigma, from each edge of the image, so practically no ink
  // reaches the border and the sum must stay at 441 - 1 = 440.
  dot.at(10, 10) = 0.0f;
  GaussianBlur(dot, 1.0);
  EXPECT_GT(dot.at(10, 10), 0.0f);
  EXPECT_LT(dot.at(10, 10), dot.at(11, 10));
  EXPECT_NEAR(dot.at(9, 10), dot.at(11, 10), 1e-6f);
  EXPECT_NEAR(dot.at(10, 9), dot.at(10, 11), 1e-6f);
  // The ink is redistributed, not lost.
  EXPECT_NEAR(Mean(dot) * dot.values.size(), dot.values.size() - 1.0, 1e-3);
}

TEST(DegradeTest, InkSpreadThickensAndThinsStrokes) {
  FloatImage thick = Bar();
  SpreadInk(thick, 1);
  // A spread of 1 turns rows 8-10 into 7-11 and reaches column 9 on the left, while row 6 stays
  // paper. The values are compared exactly, so a grey edge fails.
  EXPECT_EQ(thick.at(30, 7), 0.0f);
  EXPECT_EQ(thick.at(30, 11), 0.0f);
  EXPECT_EQ(thick.at(30, 6), 1.0f);
  EXPECT_EQ(thick.at(9, 9), 0.0f);
  FloatImage thin = Bar();
  SpreadInk(thin, -1);
  EXPECT_EQ(thin.at(30, 9), 0.0f);  // the middle row of three survives
  EXPECT_EQ(thin.at(30, 8), 1.0f);
  EXPECT_EQ(thin.at(30, 10), 1.0f);
}

TEST(DegradeTest, RotationTurnsAnticlockwiseAndCurlShiftsColumns) {
  FloatImage turned = Bar();
  // The angle is in radians. The two column ranges below are centred 30 pixels apart, so the bar
  // rises by about 30 * tan(0.1) = 3 rows between them, which clears the margin of 2.
  Rotate(turned, 0.1);
  // On paper the right end rises: smaller row numbers on the right.
  EXPECT_LT(InkRow(turned, 40, 50), InkRow(turned, 10, 20) - 2.0);
  EXPECT_NEAR(InkRow(turned, 28, 32), 9.0, 0.3);  // the centre stays

  FloatImage curled = Bar();
  // With phase 0 the shift peaks at 2 for x = 20 and is zero at x = 40, where the bar stays at row
  // 9. Each range measured is three columns around one of these points.
  CurlBaseline(curled, 2.0, 80.0, 0.0);  // shift(x) = 2 sin(2 pi x / 80)
  // Output row y shows input row y + shift, so the bar moves up by the shift.
  EXPECT_NEAR(InkRow(curled, 19, 22), 9.0 - 2.0, 0.3);
  EXPECT_NEAR(InkRow(curled, 39, 42), 9.0, 0.3);
}

TEST(DegradeTest, DegradedBoxFollowsTheInk) {
  PixelBox bar;
  bar.left = 10;
  bar.top = 8;
  // right and bottom are exclusive: the ink ends at column 49 and row 10.
  bar.right = 50;
  bar.bottom = 11;
  const double rotations[] = {0.0, 0.05, -0.08};
  const double curls[] = {0.0, 1.5};
  for (double rotation : rotations) {
    for (double curl : curls) {
      DegradeOptions options;
      options.rotation = rotation;
      options.curl_amplitude = curl;
      options.curl_period = 50;
      FloatImage image = Bar();
      // Curl comes first, then rotation. DegradedBox has to map the bar through the same steps in
      // the same order, or its box could miss ink when both are set.
      CurlBaseline(image, options.curl_amplitude, options.curl_period, options.curl_phase);
      Rotate(image, options.rotation);
      // The height limit checked below adds the bar, the curl in both directions, the rise over 40
      // columns and a margin: for rotation 0.05 and curl 1.5 that is 3 + 3 + 2 + 2 = 10 rows.
      const PixelBox box = DegradedBox(options, 60, 20, bar);
      int outside = 0;
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
          const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
          outside += !in && image.at(x, y) < 0.5f;
        }
      }
      EXPECT_EQ(outside, 0) << "rotation " << rotation << " curl " << curl;
      // And not much larger than the ink needs.
      EXPECT_LE(box.bottom - box.top, 3 + 2 * curl + 40 * std::fabs(std::sin(rotation)) + 2);
    }
  }
}

TEST(DegradeTest, ThresholdIsBilevelAndJpegTracksQuality) {
  FloatImage ramp(64, 8, 1.0f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 64; ++x) ramp.at(x, y) = x / 63.0f;
  }
  FloatImage bilevel = ramp;
  Threshold(bilevel, 0.5);
  // No step of the ramp falls on 0.5 itself: 31 / 63 = 0.492 must become ink and 32 / 63 = 0.508
  // paper.
  for (int x = 0; x < 64; ++x) EXPECT_EQ(bilevel.at(x, 3), x / 63.0f < 0.5f ? 0.0f : 1.0f);
  // A faint stroke (0.6 on paper 1.0) survives a level below its darkness.
  FloatImage faint(10, 3, 1.0f);
  faint.at(4, 1) = 0.6f;
  // The level is a darkness, not a brightness: the stroke is 1.0 - 0.6 = 0.4 dark, which exceeds
  // 0.3, so it becomes ink.
  Threshold(faint, 0.3);
  EXPECT_EQ(faint.at(4, 1), 0.0f);
  EXPECT_EQ(faint.at(3, 1), 1.0f);

  auto error = [](const FloatImage& a, const FloatImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.values.size(); ++i) sum += std::fabs(a.values[i] - b.values[i]);
    return sum / a.values.size();
  };
  // Sides of 60 and 20 are not multiples of the 8-pixel JPEG block, so partial blocks at the
  // borders are covered too.
  FloatImage fine = Bar(), coarse = Bar();
  JpegQuantise(fine, 95);
  JpegQuantise(coarse, 10);
  EXPECT_LT(error(fine, Bar()), 0.02);
  EXPECT_GT(error(coarse, Bar()), error(fine, Bar()));
  EXPECT_NEAR(Mean(coarse), Mean(Bar()), 0.03);
}

TEST(DegradeTest, ContrastMapsPaperAndInkLevels) {
  FloatImage image = Bar();
  SetContrast(image, 0.8, 0.2, 0.0, 0.0);
  EXPECT_NEAR(image.at(0, 0), 0.8f, 1e-6f);
  EXPECT_NEAR(image.at(30, 9), 0.2f, 1e-6f);
  FloatImage shaded = Bar();
  // The gradient is the whole change from left to right, centred on the paper level: 0.9 - 0.1 =
  // 0.8 at column 0 and 0.9 + 0.1 = 1.0 at column 59.
  SetContrast(shaded, 0.9, 0.0, 0.2, 0.0);
  EXPECT_NEAR(shaded.at(0, 0), 0.8f, 1e-5f);
  EXPECT_NEAR(shaded.at(59, 0), 1.0f, 1e-5f);
}

TEST(DegradeTest, SpecksAndNoiseFollowTheSeed) {
  FloatImage a(50, 50, 1.0f), b(50, 50, 1.0f), c(50, 50, 1.0f);
  TrainingRandom ra(3), rb(3), rc(4);
  AddSaltPepper(a, 0.01, 1.0, ra);
  AddSaltPepper(b, 0.01, 1.0, rb);
  AddSaltPepper(c, 0.01, 1.0, rc);
  EXPECT_EQ(a.values, b.values);
  EXPECT_NE(a.values, c.values);
  int dark = 0;
  for (float v : a.values) dark += v == 0.0f;
  // 25 specks of one or four pixels, some overlapping.
  EXPECT_GE(dark, 15);
  EXPECT_LE(dark, 100);

  // Mid grey leaves five sigma to either end of the range, so clipping could hardly shift the mean
  // or the spread.
  FloatImage noisy(40, 40, 0.5f);
  TrainingRandom random(9);
  AddNoise(noisy, 0.1, random);
  double sum = 0, squares = 0;
  for (float v : noisy.values) sum += v, squares += (v - 0.5) * (v - 0.5);
  // Over 1600 pixels the mean of independent noise scatters by about 0.1 / 40 = 0.0025, so a
  // tolerance of 0.01 leaves about four deviations.
  EXPECT_NEAR(sum / noisy.values.size(), 0.5, 0.01);
  EXPECT_NEAR(std::sqrt(squares / noisy.values.size()), 0.1, 0.01);
}

}  // namespace
}  // namespace vellacore
