// Activation functions, quantisation, NetworkIO copies and padding, LoadImages normalisation.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lstm/functions.h"
#include "lstm/networkio.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

using testutil::PositionOf;
using testutil::RandomBuffer;

// Expected values come from the closed formulas, with 1e-5 allowed for the table lookup. The rows
// with tolerance 0 demand exact saturation: the formula puts Logistic(4095 / 256) near 1 - 1.1e-7,
// which a float can tell from 1.
TEST(FunctionsTest, TanhAndLogisticFollowTheTables) {
  struct Case {
    float x;
    double tanh_expected;
    double logistic_expected;
    double tolerance;
  };
  const Case cases[] = {
      {0.0f, 0.0, 0.5, 1e-7},
      {0.3f, std::tanh(0.3), 1 / (1 + std::exp(-0.3)), 1e-5},
      {-2.5f, std::tanh(-2.5), 1 / (1 + std::exp(2.5)), 1e-5},
      {4095.0f / 256, 1.0, 1.0, 0.0},  // at the end of the table: exactly 1
      {-4095.0f / 256, -1.0, 0.0, 0.0},
      {1e30f, 1.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.tanh_expected, Tanh(c.x), c.tolerance) << c.x;
    EXPECT_NEAR(c.logistic_expected, Logistic(c.x), c.tolerance) << c.x;
  }
}

TEST(FunctionsTest, SoftmaxEqualInputsAndFloor) {
  std::vector<float> equal(5, 3.0f);
  Softmax(equal.data(), 5);
  for (float v : equal) EXPECT_FLOAT_EQ(0.2f, v);
  // The gap of 100 must be cut to 86 before exponentiation, so the smaller output is about
  // exp(-86) = 4.5e-38 and not zero. Uncut, exp(-100) = 3.7e-44 would miss by far more than the
  // 1e-40 tolerance.
  std::vector<float> spread = {0.0f, -100.0f};
  Softmax(spread.data(), 2);
  double floor_value = std::exp(-86.0);
  EXPECT_NEAR(floor_value / (1 + floor_value), spread[1], 1e-40);
  EXPECT_GT(spread[1], 0.0f);
}

TEST(NetworkIOTest, QuantizeRoundsHalfAwayAndClips) {
  struct Case {
    float value;
    int expected;
  };
  // Scaled by 127, the last three values are about 0.5, -0.5 and 0.49, which must give 1, -1 and
  // 0. Larger inputs stop at 127 or -127, so -128 is never expected.
  const Case cases[] = {{1.0f, 127}, {-1.0f, -127},   {2.0f, 127},       {-5.0f, -127},
                        {0.0f, 0},   {0.5f / 127, 1}, {-0.5f / 127, -1}, {0.49f / 127, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, NetworkIO::Quantize(c.value)) << c.value;
}

TEST(NetworkRandomizerTest, BatchedStatesFollowTheSequence) {
  // The counts lie below, on and above multiples of 8, and include 0, which must leave the state
  // as seeded.
  for (int count : {0, 1, 7, 8, 9, 16, 23, 100}) {
    NetworkRandomizer batched(987654321), single(987654321);
    // The extra slot keeps its -1 unless NextStates writes past count.
    std::vector<int32_t> states(count + 1, -1);
    batched.NextStates(count, states.data());
    for (int k = 0; k < count; ++k) ASSERT_EQ(single.Next(), states[k]) << count << " " << k;
    EXPECT_EQ(-1, states[count]);
    // Equal end states let a caller mix batched and single draws without shifting the sequence.
    EXPECT_EQ(single.state(), batched.state());
    EXPECT_EQ(single.Next(), batched.Next());
  }
}

TEST(NetworkIOTest, Int8NoiseIsTheRoundedSignedRandomValue) {
  // One draw per feature, each the signed random value in [-127, 127) rounded half away from
  // zero, from seeds that give values near 0 and near both ends.
  for (int seed : {1, 2, 12345, 2147483646}) {
    NetworkIO io;
    // With 65536 draws over a span of 254, about 129 should round to each end value, so the checks
    // for -127 and 127 below can be met.
    io.SizeFlat(true, 1, 1 << 16);
    NetworkRandomizer drawn(seed), expected(seed);
    io.FillNoise(0, 0, io.NumFeatures(), &drawn);
    int low = 0, high = 0;
    for (int k = 0; k < io.NumFeatures(); ++k) {
      const double r = expected.SignedRand(127.0);
      // The cast truncates towards zero, so both signs add 0.5 to the magnitude first: 2.5 becomes
      // 3 and -2.5 becomes -3.
      const int rounded = r >= 0 ? static_cast<int>(r + 0.5) : -static_cast<int>(0.5 - r);
      ASSERT_EQ(rounded, io.i(0)[k]) << "seed " << seed << " draw " << k << " value " << r;
      low = std::min(low, rounded);
      high = std::max(high, rounded);
    }
    EXPECT_EQ(-127, low);
    EXPECT_EQ(127, high);
    EXPECT_EQ(expected.state(), drawn.state());
  }
}

TEST(NetworkIOTest, PaddingOfNarrowerImageIsZero) {
  NetworkIO io = RandomBuffer({{2, 5}, {3, 2}}, 3, 7);
  const PositionMap& map = io.position_map();
  // Width counts positions over the padded grid: 2 images, the largest height 3 and the largest
  // width 5.
  ASSERT_EQ(2 * 3 * 5, io.Width());
  // Fill everything, then clear the padding again.
  for (int t = 0; t < io.Width(); ++t) {
    for (int k = 0; k < 3; ++k) io.f(t)[k] = 9.0f;
  }
  io.ClearPadding();
  for (int b = 0; b < 2; ++b) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Image 0 is 2 x 5, so its row 2 is padding; image 1 is 3 x 2, so its columns 2 to 4 are.
        // The 9s survive at 10 + 6 of the 30 positions.
        bool valid = y < map.HeightOf(b) && x < map.WidthOf(b);
        EXPECT_EQ(valid ? 9.0f : 0.0f, io.f(PositionOf(map, b, y, x))[0]) << b << y << x;
      }
    }
  }
}

TEST(NetworkIOTest, ReversalsAndTransposeMovePositionsWithinEachImage) {
  // The second image is smaller than the 2 x 3 grid, so mirroring about the grid instead of the
  // image would show: its x = 0 must go to x = 1, not x = 2.
  NetworkIO src = RandomBuffer({{2, 3}, {1, 2}}, 2, 11);
  const PositionMap& map = src.position_map();
  NetworkIO rx, ry, tr;
  rx.CopyReversedX(src);
  ry.CopyReversedY(src);
  tr.CopyTransposed(src);
  EXPECT_EQ(3, tr.position_map().Size(DIM_HEIGHT));
  EXPECT_EQ(2, tr.position_map().Size(DIM_WIDTH));
  for (int b = 0; b < 2; ++b) {
    const int h = map.HeightOf(b), w = map.WidthOf(b);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const float* s = src.f(PositionOf(map, b, y, x));
        EXPECT_EQ(s[1], rx.f(PositionOf(map, b, y, w - 1 - x))[1]);
        EXPECT_EQ(s[1], ry.f(PositionOf(map, b, h - 1 - y, x))[1]);
        // Transposing swaps height and width, so the target index needs the result's own map; the
        // mirrored copies keep the shape and can use the source's map.
        EXPECT_EQ(s[1], tr.f(PositionOf(tr.position_map(), b, x, y))[1]);
      }
    }
  }
}

TEST(NetworkIOTest, AppendFeaturesZeroesBeyondSourceWidth) {
  NetworkIO a = RandomBuffer({{1, 4}}, 2, 1);
  NetworkIO b = RandomBuffer({{1, 2}}, 1, 2);
  NetworkIO out;
  out.SizeLike(a, 3);
  // The return value is the next free feature, which serves as the offset for the following
  // append.
  EXPECT_EQ(2, out.AppendFeatures(a, 0));
  EXPECT_EQ(3, out.AppendFeatures(b, 2));
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(a.f(t)[1], out.f(t)[1]);
    // b has 2 positions against 4 in the output, so its feature must read 0 at positions 2 and 3.
    EXPECT_EQ(t < 2 ? b.f(t)[0] : 0.0f, out.f(t)[2]);
  }
}

TEST(NetworkIOTest, IntModeRoundTripsThroughPositions) {
  NetworkIO io;
  io.SizeFlat(true, 2, 3);
  const float values[3] = {1.0f, -0.5f, 0.25f};
  io.WritePosition(1, values);
  float back[3];
  io.ReadPosition(1, back);
  // Codes are 1/127 apart, so rounding to the nearest loses at most half a step.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(values[k], back[k], 0.5 / 127);
  EXPECT_EQ(127, io.i(1)[0]);
  // -0.5 scales to -63.5, and the half goes away from zero.
  EXPECT_EQ(-64, io.i(1)[1]);
}

// An 8-bit image whose middle row has known extrema: levels from the quantiles.
class LoadImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pix_ = pixCreate(6, 3, 8);
    const int rows[3][6] = {{10, 20, 30, 40, 50, 60},
                            {200, 40, 200, 40, 200, 40},  // minima 40, maxima 200
                            {0, 255, 0, 255, 0, 255}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) pixSetPixel(pix_, x, y, rows[y][x]);
    }
  }
  // The fixture keeps ownership of the image: LoadImages reads it several times within one test
  // and must not destroy it.
  void TearDown() override { pixDestroy(&pix_); }
  Pix* pix_ = nullptr;
};

TEST_F(LoadImagesTest, NormalisesByBlackAndWhiteLevels) {
  // Middle row: minima at x=1,3 (40) and maxima at x=2,4 (200). Interpolated inside their
  // buckets (targets clamped to at least 1): black = 40 + 1 - (2 - 1) / 2 = 40.5, white = 200 + 1 -
  // (2 - 1.5) / 2 = 200.75.
  for (bool int_mode : {false, true}) {
    NetworkIO io;
    // Only the integer or float mode matters here; LoadImages sets the real size.
    io.SizeFlat(int_mode, 0, 0);
    NetworkRandomizer randomizer(1);
    // Zero height and width in the shape mean that the image's own size is used, giving 3 * 6 = 18
    // positions.
    ASSERT_TRUE(io.LoadImages(TensorShape(1, 0, 0, 1), {pix_}, &randomizer));
    ASSERT_EQ(18, io.Width());
    const double black = 40.5, white = 200.75;
    const double contrast = (white - black) / 2;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) {
        l_uint32 p;
        pixGetPixel(pix_, x, y, &p);
        // Black maps to -1 and white to 1, but values outside the levels are not clipped in float
        // mode: 255 gives 214.5 / 80.125 - 1 = 1.677.
        double v = (p - black) / contrast - 1.0;
        float actual[1];
        io.ReadPosition(y * 6 + x, actual);
        if (int_mode) {
          // Integer mode scales by 128 and then clips to 127. Pixel 60 gives -0.7566 * 128 =
          // -96.8, so -97; pixel 10 gives -1.381, which clips to -127.
          double q = std::max(-127.0, std::min(127.0, std::round(128 * v)));
          EXPECT_EQ(static_cast<int>(q), io.i(y * 6 + x)[0]) << x << "," << y;
        } else {
          EXPECT_NEAR(v, actual[0], 1e-6) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(LoadImagesTest, UniformImageUsesDefaultLevelsAndNoisePadsWidth) {
  Pix* uniform = pixCreate(4, 2, 8);
  pixSetAllArbitrary(uniform, 100);
  NetworkIO io;
  NetworkRandomizer randomizer(5);
  // Fixed width 6: columns 4 and 5 get noise.
  ASSERT_TRUE(io.LoadImages(TensorShape(1, 2, 6, 1), {uniform}, &randomizer));
  pixDestroy(&uniform);
  // No extrema: the added 0 and 255 give black = 1 and white = 256 after interpolation.
  EXPECT_NEAR((100 - 1) / 127.5 - 1, io.f(0)[0], 1e-6);
  // A single draw may be 0, so the test asks only that one of the four padded positions is not.
  bool any_noise = false;
  for (int y = 0; y < 2; ++y) {
    for (int x = 4; x < 6; ++x) {
      float v = io.f(y * 6 + x)[0];
      EXPECT_GE(v, -1.0f);
      EXPECT_LT(v, 1.0f);
      any_noise = any_noise || v != 0.0f;
    }
  }
  EXPECT_TRUE(any_noise);
}

TEST_F(LoadImagesTest, OneDimensionalInputNeedsMatchingHeight) {
  NetworkIO io;
  NetworkRandomizer randomizer(1);
  // With height 1 and depth 3, each column becomes a position and its 3 pixels become the
  // features, so the image height must equal the depth.
  ASSERT_TRUE(io.LoadImages(TensorShape(1, 1, 0, 3), {pix_}, &randomizer));
  EXPECT_EQ(6, io.Width());
  EXPECT_EQ(3, io.NumFeatures());
  // Feature y of position x is pixel (x, y).
  EXPECT_NEAR((10 - 40.5) / 80.125 - 1, io.f(0)[0], 1e-6);
  EXPECT_NEAR((255 - 40.5) / 80.125 - 1, io.f(5)[2], 1e-6);
  // The capture keeps what the refused call prints out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(io.LoadImages(TensorShape(1, 1, 0, 4), {pix_}, &randomizer));
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vellacore
