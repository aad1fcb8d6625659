// Integer kernels against the plain loop, float dot products against a double sum, and the
// `dotproduct` setting with its fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "kernels/imageops.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/matrixops.h"
#include "kernels/simddetect.h"

namespace vellacore {
namespace {

// Runs each vector kernel beside a simple reference computed from the same data, and checks which
// kernels SIMDDetect picks for a given setting or feature set. Variants that the processor lacks
// are skipped, so how much is covered depends on the machine. Integer kernels must match exactly,
// while float kernels get a tolerance because they may add in another order. The setting tests
// change a choice held in SIMDDetect for the whole process, so their fixture resets it after each
// test.
struct KernelCase {
  const IntSimdMatrix* kernel;
  bool available;
};

// Unavailable kernels stay in the list with their flag false. The caller has to test the flag
// before running one, since the processor could not execute its instructions.
std::vector<KernelCase> IntegerKernels() {
  return {{&kIntSimdMatrixSSE, SIMDDetect::IsSSEAvailable()},
          {&kIntSimdMatrixAVX2, SIMDDetect::IsAVX2Available()}};
}

// Every kernel gives exactly the plain loop's sums on random matrices of awkward sizes.
TEST(IntSimdMatrixTest, KernelsMatchPlainLoop) {
  // The fixed seed makes a failure repeat with the same data on the next run.
  std::mt19937 rng(1234);
  // -128 is left out, so the weights and inputs tried here are symmetric around zero.
  std::uniform_int_distribution<int> value(-127, 127);
  std::uniform_real_distribution<float> scale(0.0001f, 0.01f);
  // Sizes fall just below, on and just above multiples of 8, 16 and 64, where a kernel changes
  // from full groups to a partial one.
  const int row_counts[] = {1, 3, 7, 8, 9, 15, 16, 17, 33, 63, 64, 65, 100, 129};
  // Zero inputs leaves a matrix with the bias column alone.
  const int input_counts[] = {0, 1, 2, 3, 4, 5, 31, 32, 33, 63, 97};
  int kernels_run = 0;
  for (const KernelCase& kc : IntegerKernels()) {
    if (!kc.available || kc.kernel->matrixDotVectorFunction == nullptr) continue;
    ++kernels_run;
    for (int rows : row_counts) {
      for (int inputs : input_counts) {
        // The extra column is the bias, last in each row of w. It has no matching entry in u.
        const int cols = inputs + 1;
        std::vector<int8_t> w(rows * cols);
        for (auto& x : w) x = static_cast<int8_t>(value(rng));
        // Kernels write whole groups of outputs, so scales and actual need the rounded count; with
        // only rows elements the last group would run past the end.
        const int rounded_out = kc.kernel->RoundOutputs(rows);
        std::vector<float> scales(rounded_out, 0.0f);
        for (int i = 0; i < rows; ++i) scales[i] = scale(rng);
        // Padded input, the padding deliberately non-zero: weights there are zero.
        std::vector<int8_t> u(kc.kernel->RoundInputs(inputs) + 32, 99);
        for (int j = 0; j < inputs; ++j) u[j] = static_cast<int8_t>(value(rng));
        // The -1 fill is a value the padding outputs must not keep, so the later check for 0 also
        // proves that the kernel wrote them.
        std::vector<float> expected(rows), actual(rounded_out, -1.0f);
        IntSimdMatrix::MatrixDotVectorPlain(rows, cols, w.data(), scales.data(), u.data(),
                                            expected.data());
        std::vector<int8_t> shaped;
        // Shaped weights follow the layout of the kernel that made them, so they go back to that
        // same kernel. The plain loop reads the unshaped w.
        kc.kernel->ShapeWeights(w.data(), rows, cols, &shaped);
        kc.kernel->MatrixDotVector(rows, cols, shaped.data(), scales.data(), u.data(),
                                   actual.data());
        for (int i = 0; i < rows; ++i) {
          ASSERT_EQ(expected[i], actual[i])
              << kc.kernel->name << " rows=" << rows << " inputs=" << inputs << " i=" << i;
        }
        for (int i = rows; i < rounded_out; ++i) EXPECT_EQ(0.0f, actual[i]);
      }
    }
  }
  // Without this, a machine where the loop skipped both kernels would report a pass with nothing
  // compared.
  if (kernels_run == 0) GTEST_SKIP() << "processor has no integer vector kernel";
}

// Extreme values: all weights and inputs at +-127 cannot saturate the 16-bit pair sums.
TEST(IntSimdMatrixTest, ExtremeValuesDoNotSaturate) {
  if (!SIMDDetect::IsAVX2Available()) GTEST_SKIP() << "no AVX2";
  const int rows = 8, inputs = 64, cols = inputs + 1;
  for (int sign : {1, -1}) {
    // The bias column is 127 as well. One pair of products is at most 2 * 127 * 127 = 32258, under
    // the 16-bit limit of 32767; with -128 on both sides it would be 32768 and no longer fit.
    std::vector<int8_t> w(rows * cols, 127);
    std::vector<int8_t> u(inputs + 32, static_cast<int8_t>(127 * sign));
    // Eight rows fill one group of 8 outputs exactly, so actual needs no rounding up here.
    std::vector<float> scales(rows, 1.0f), expected(rows), actual(rows);
    IntSimdMatrix::MatrixDotVectorPlain(rows, cols, w.data(), scales.data(), u.data(),
                                        expected.data());
    std::vector<int8_t> shaped;
    kIntSimdMatrixAVX2.ShapeWeights(w.data(), rows, cols, &shaped);
    kIntSimdMatrixAVX2.MatrixDotVector(rows, cols, shaped.data(), scales.data(), u.data(),
                                       actual.data());
    EXPECT_EQ(expected, actual);
    // The bias counts as if its input were +127, whatever the sign of u. With sign 1 the sum is 64
    // * 16129 + 16129 = 1048385, with sign -1 it is -1016127. Both are below 2^24 in size, so a
    // float holds them exactly.
    EXPECT_EQ(sign * 127.0f * 127 * inputs + 127.0f * 127, expected[0]);
  }
}

TEST(IntSimdMatrixTest, ShapedSizeAndBiasPlacement) {
  // 3 outputs, 5 inputs under the avx2 shaping: one 8-output group, 2 input blocks of 4.
  const int rows = 3, cols = 6;
  std::vector<int8_t> w(rows * cols);
  // Values count up along the rows, so each one tells where it came from: output r, column c holds
  // 6 * r + c + 1.
  for (int i = 0; i < rows * cols; ++i) w[i] = static_cast<int8_t>(i + 1);
  std::vector<int8_t> shaped;
  kIntSimdMatrixAVX2.ShapeWeights(w.data(), rows, cols, &shaped);
  // The 5 inputs round up to 8 and the bias adds a single byte per output, giving 8 * 9 = 72
  // bytes.
  ASSERT_EQ(8u * (8 + 1), shaped.size());
  // First block: output 0's inputs 0..3, then output 1's.
  EXPECT_EQ(1, shaped[0]);
  EXPECT_EQ(4, shaped[3]);
  // Index 4 starts output 1, whose input 0 is 6 * 1 + 0 + 1 = 7.
  EXPECT_EQ(7, shaped[4]);
  // Second block, output 0: input 4 then zero padding.
  EXPECT_EQ(5, shaped[32]);
  EXPECT_EQ(0, shaped[33]);
  // Biases after both blocks.
  EXPECT_EQ(6, shaped[64]);
  EXPECT_EQ(12, shaped[65]);
  EXPECT_EQ(18, shaped[66]);
  // Output 3 does not exist in a matrix of 3 rows, so its bias slot is zero.
  EXPECT_EQ(0, shaped[67]);
}

TEST(DotProductTest, VariantsAgreeWithDoubleSum) {
  struct Variant {
    const char* name;
    DotProductFunction function;
    bool available;
  };
  const Variant variants[] = {
      {"generic", DotProductGeneric, true},
      {"native", DotProductNative, true},
      {"std::inner_product", DotProductStdInnerProduct, true},
      {"sse", DotProductSSE, SIMDDetect::IsSSEAvailable()},
      {"avx", DotProductAVX, SIMDDetect::IsAVXAvailable()},
      {"fma", DotProductFMA, SIMDDetect::IsFMAAvailable() && SIMDDetect::IsAVXAvailable()},
      {"avx512", DotProductAVX512F, SIMDDetect::IsAVX512FAvailable()},
  };
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 100, 257}) {
    std::vector<float> u(n), v(n);
    double expected = 0.0;
    for (int i = 0; i < n; ++i) {
      u[i] = value(rng);
      v[i] = value(rng);
      // Widening one factor makes the product a double, which keeps float rounding out of the
      // reference.
      expected += static_cast<double>(u[i]) * v[i];
    }
    for (const Variant& variant : variants) {
      if (!variant.available) continue;
      // The tolerance grows with n because rounding errors add up: 1e-5 for n = 0, about 2.6e-3
      // for n = 257.
      EXPECT_NEAR(expected, variant.function(u.data(), v.data(), n), 1e-5 * (n + 1))
          << variant.name << " n=" << n;
    }
  }
}

// The vector float kernels agree with the portable ones (up to rounding) on awkward sizes.
TEST(MatrixOpsTest, VectorVariantsMatchPortableOnes) {
  if (!(SIMDDetect::IsAVX2Available() && SIMDDetect::IsFMAAvailable())) {
    GTEST_SKIP() << "no AVX2 with FMA";
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int n : {0, 1, 7, 8, 9, 33}) {
    std::vector<float> x(n), y1(n), y2(n);
    for (int i = 0; i < n; ++i) {
      x[i] = value(rng);
      // Both copies of y start equal because each variant updates its own in place.
      y1[i] = y2[i] = value(rng);
    }
    AxpyGeneric(0.75f, x.data(), y1.data(), n);
    AxpyAVX2(0.75f, x.data(), y2.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y1[i], y2[i], 1e-6) << n;
  }
  // Both row counts are multiples of 16; other counts are not tried here.
  for (int rows : {16, 48}) {
    for (int count : {1, 5, 20}) {
      for (int positions : {1, 3, 4, 9}) {
        // Weights lie input by input, with the weight of input k for output i at k * rows + i.
        // Each position in x carries two values beyond count, which would spoil the sums if a
        // kernel mistook count for the stride.
        std::vector<float> wt(rows * count), bias(rows), x(positions * (count + 2));
        for (auto& v : wt) v = value(rng);
        for (auto& v : bias) v = value(rng);
        for (auto& v : x) v = value(rng);
        // The three spare cells after each position's rows keep the -9 fill unless a kernel writes
        // too far.
        const int out_stride = rows + 3;
        std::vector<float> expected(positions * out_stride, -9.0f), actual = expected;
        TransposedProductGeneric(wt.data(), rows, count, bias.data(), x.data(), count + 2,
                                 positions, expected.data(), out_stride);
        TransposedProductAVX2(wt.data(), rows, count, bias.data(), x.data(), count + 2, positions,
                              actual.data(), out_stride);
        for (int p = 0; p < positions; ++p) {
          for (int i = 0; i < rows; ++i) {
            double direct = bias[i];
            // Both variants are held against this separate sum, so an error they share would still
            // show.
            for (int k = 0; k < count; ++k) direct += wt[k * rows + i] * x[p * (count + 2) + k];
            EXPECT_NEAR(direct, expected[p * out_stride + i], 1e-4);
            EXPECT_NEAR(direct, actual[p * out_stride + i], 1e-4);
          }
          // Nothing is written beyond the rows.
          for (int i = rows; i < out_stride; ++i) EXPECT_EQ(-9.0f, actual[p * out_stride + i]);
        }
      }
    }
  }
}

// TearDown runs even when a fatal assertion ends a test early, so a forced choice or pretended
// feature set does not leak into the next test. It does not touch the DOTPRODUCT variable or the
// parameter; the test that changes those puts them back itself.
class DotProductSettingTest : public ::testing::Test {
 protected:
  void TearDown() override { SIMDDetect::ResetForTesting(); }
};

TEST_F(DotProductSettingTest, NamedChoices) {
  struct Case {
    const char* value;
    bool needs_avx2;
    bool needs_sse;
    const char* dot_product;
    // Null means that no vector integer kernel is selected.
    const IntSimdMatrix* kernel;
  };
  // The reported name can differ from the value: "avx2" selects the AVX2 integer kernel but the
  // float product called "avx".
  const Case cases[] = {
      {"generic", false, false, "generic", nullptr},
      {"std::inner_product", false, false, "std::inner_product", nullptr},
      {"sse", false, true, "sse", &kIntSimdMatrixSSE},
      {"avx2", true, false, "avx", &kIntSimdMatrixAVX2},
  };
  for (const Case& c : cases) {
    if ((c.needs_avx2 && !SIMDDetect::IsAVX2Available()) ||
        (c.needs_sse && !SIMDDetect::IsSSEAvailable())) {
      continue;
    }
    // Start from generic so "unchanged" kernels are recognisable.
    SIMDDetect::ApplyDotProductSetting("generic");
    EXPECT_EQ(c.value, SIMDDetect::ApplyDotProductSetting(c.value));
    EXPECT_STREQ(c.dot_product, SIMDDetect::DotProductName()) << c.value;
    EXPECT_EQ(c.kernel, SIMDDetect::IntKernel()) << c.value;
  }
}

TEST_F(DotProductSettingTest, AutoKeepsChoiceAndWritesBackAuto) {
  SIMDDetect::ResetForTesting();
  const IntSimdMatrix* detected = SIMDDetect::IntKernel();
  // Copied into a string so that the later comparison is by content.
  const std::string name = SIMDDetect::DotProductName();
  EXPECT_EQ("auto", SIMDDetect::ApplyDotProductSetting("auto"));
  // The second call stands for applying the written-back value again, which must also change
  // nothing.
  EXPECT_EQ("auto", SIMDDetect::ApplyDotProductSetting("auto"));
  EXPECT_EQ(detected, SIMDDetect::IntKernel());
  EXPECT_EQ(name, SIMDDetect::DotProductName());
}

TEST_F(DotProductSettingTest, UnknownValueWarnsAndChangesNothing) {
  SIMDDetect::ApplyDotProductSetting("generic");
  testing::internal::CaptureStderr();
  std::string written = SIMDDetect::ApplyDotProductSetting("turbo");
  std::string messages = testing::internal::GetCapturedStderr();
  // The value to write back is "auto" although the generic choice stays active, so the returned
  // text does not always name the kernels in use.
  EXPECT_EQ("auto", written);
  EXPECT_NE(std::string::npos,
            messages.find("Warning, ignoring unsupported config variable value: dotproduct=turbo"));
  EXPECT_NE(std::string::npos, messages.find("Supported values for dotproduct: auto generic"));
  EXPECT_STREQ("generic", SIMDDetect::DotProductName());
  EXPECT_EQ(nullptr, SIMDDetect::IntKernel());
}

// Unlike an unknown value, a known one that the processor lacks drops the current choice and
// selects again from the features.
TEST_F(DotProductSettingTest, KernelTheProcessorLacksFallsBackToDetected) {
  if (!SIMDDetect::IsSSEAvailable()) GTEST_SKIP() << "needs SSE4.1 for the fallback choice";
  CpuFeatures sse_only;
  sse_only.sse4_1 = true;
  SIMDDetect::SetFeaturesForTesting(sse_only);
  ASSERT_EQ(&kIntSimdMatrixSSE, SIMDDetect::IntKernel());
  for (const char* value : {"avx2", "avx", "fma"}) {
    // Starting from generic makes the fallback visible: ending at "sse" shows that a new selection
    // took place.
    SIMDDetect::ApplyDotProductSetting("generic");
    testing::internal::CaptureStderr();
    std::string written = SIMDDetect::ApplyDotProductSetting(value);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ("auto", written) << value;
    EXPECT_NE(std::string::npos, messages.find("does not support dotproduct=")) << value;
    EXPECT_STREQ("sse", SIMDDetect::DotProductName()) << value;
    EXPECT_EQ(&kIntSimdMatrixSSE, SIMDDetect::IntKernel()) << value;
  }
}

// DOTPRODUCT chooses the kernels at start-up and becomes the parameter's value, so the
// driver's later application of the parameter keeps that choice.
TEST_F(DotProductSettingTest, EnvironmentSetsTheParameter) {
  struct Case {
    const char* env;
    const char* parameter;
  };
  const Case cases[] = {
      {"generic", "generic"}, {"std::inner_product", "std::inner_product"}, {"turbo", "auto"}};
  for (const Case& c : cases) {
    // Clears the value left by the previous case, so that what is read below comes from this
    // case's variable.
    dotproduct.ResetToDefault();
    // The last argument lets setenv replace the value set by the previous case.
    ASSERT_EQ(0, setenv("DOTPRODUCT", c.env, 1));
    testing::internal::CaptureStderr();
    SIMDDetect::SelectKernels();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.parameter, dotproduct.value()) << c.env;
    // Applying the parameter again, as the driver does, changes nothing.
    SIMDDetect::ApplyDotProductSetting(dotproduct.value());
    if (std::string(c.env) == "generic") {
      EXPECT_STREQ("generic", SIMDDetect::DotProductName());
      EXPECT_EQ(nullptr, SIMDDetect::IntKernel());
    }
  }
  // The variable has to go before SelectKernels runs, or its last value would be applied once
  // more.
  ASSERT_EQ(0, unsetenv("DOTPRODUCT"));
  dotproduct.ResetToDefault();
  SIMDDetect::SelectKernels();
  EXPECT_EQ("auto", dotproduct.value());
}

// Only names and pointers are compared and no kernel is run, so feature sets beyond the real
// processor can be tried.
TEST_F(DotProductSettingTest, DefaultsFollowFeatures) {
  struct Case {
    CpuFeatures features;
    const char* dot_product;
    const IntSimdMatrix* kernel;
  };
  // Each set is copied from the finished smaller one, so the order of these assignments matters:
  // avx2 also carries sse4_1, avx and fma.
  CpuFeatures none, sse, avx, avx2, avx512;
  sse.sse4_1 = true;
  avx = sse;
  avx.avx = true;
  avx.fma = true;
  avx2 = avx;
  avx2.avx2 = true;
  avx512 = avx2;
  avx512.avx512f = true;
  // The float and integer choices move separately: AVX without AVX2 keeps the SSE integer kernel,
  // and avx512f alone keeps the AVX2 one.
  const Case cases[] = {{none, "generic", nullptr},
                        {sse, "sse", &kIntSimdMatrixSSE},
                        {avx, "avx", &kIntSimdMatrixSSE},
                        {avx2, "avx", &kIntSimdMatrixAVX2},
                        {avx512, "avx512", &kIntSimdMatrixAVX2}};
  for (const Case& c : cases) {
    SIMDDetect::SetFeaturesForTesting(c.features);
    EXPECT_STREQ(c.dot_product, SIMDDetect::DotProductName());
    EXPECT_EQ(c.kernel, SIMDDetect::IntKernel());
  }
  // The loop ended on the avx512 set, so avx2 is set again. The vector comparison below also fixes
  // the order of the lines.
  SIMDDetect::SetFeaturesForTesting(avx2);
  std::vector<std::string> lines = SIMDDetect::FeatureLines();
  std::vector<std::string> expected = {"Found AVX2", "Found AVX", "Found FMA", "Found SSE4.1"};
  EXPECT_EQ(expected, lines);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// Colour words from packed bytes: every width up to a few vector steps (vector body and plain
// tail), both alpha values the readers use, each variant against the byte-by-byte rule; the
// words after the row are left alone.
TEST(ImageOpsTest, RgbBytesToWordsPacksEveryWidthInEachVariant) {
  std::vector<std::pair<const char*, RgbBytesToWordsFunction>> variants = {
      {"generic", RgbBytesToWordsGeneric}, {"active", RgbBytesToWords}};
  // Both tests are needed: the pointer may be null, and a kernel that is present may still not
  // suit this processor.
  if (kRgbBytesToWordsAVX2 != nullptr && SIMDDetect::IsAVX2Available()) {
    variants.emplace_back("avx2", kRgbBytesToWordsAVX2);
  }
  std::vector<uint8_t> bytes(3 * 40);
  // Multiplying by the odd number 37 makes all 120 bytes differ modulo 256, so a swapped channel
  // or shifted pixel changes the result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const auto& [name, pack] : variants) {
    for (int width = 0; width <= 40; ++width) {
      for (uint8_t alpha : {uint8_t{0}, uint8_t{255}}) {
        // Exactly the row's bytes, so that a read past them shows under the sanitizer.
        std::vector<uint8_t> row(bytes.begin(), bytes.begin() + 3 * width);
        // The extra last word is a marker to detect writing past the row; at width 0 it is the
        // only word.
        std::vector<uint32_t> words(width + 1, 0xdeadbeefu);
        pack(row.data(), width, alpha, words.data());
        for (int x = 0; x < width; ++x) {
          // The first byte goes to the top and alpha to the bottom: bytes 11, 48, 85 with alpha
          // 255 give 0x0B3055FF. Widening before the shift keeps bytes of 128 and above out of the
          // sign bit of an int.
          const uint32_t expected = (uint32_t{row[3 * x]} << 24) |
                                    (uint32_t{row[3 * x + 1]} << 16) |
                                    (uint32_t{row[3 * x + 2]} << 8) | alpha;
          ASSERT_EQ(words[x], expected) << name << " width " << width << " x " << x;
        }
        EXPECT_EQ(words[width], 0xdeadbeefu) << name << " width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace vellacore
