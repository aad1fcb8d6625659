// The 16-bit pair products against the plain integer loop, and the vector table activations and
// quantisation against their scalar forms, bit for bit, for every variant this processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/int16product.h"
#include "kernels/simddetect.h"
#include "kernels/tableactivation.h"

namespace vellacore {
namespace {

// Runs the integer matrix products, the table activation and the quantiser on fixed-seed random
// and extreme data and compares the results with plain loops or scalar forms. The product tests
// pack a weight matrix, hand it with inputs and start values to one function pointer after
// another, and recompute the row totals from the unpacked weights. A variant is tried only if its
// pointer is set and the processor has the instructions. The scalar activation and quantiser are
// checked against hand-worked values and serve as the reference for the vector forms. One test
// changes the process-wide kernel choice and resets it afterwards.
struct ProductVariant {
  const char* name;
  Int16ProductFunction function;
  bool available;
};

// The AVX-512 entry asks for F and BW, because 16-bit operations on 512-bit registers belong to
// BW. The caller still has to test the pointer for null.
std::vector<ProductVariant> ProductVariants() {
  return {{"generic", Int16ProductGeneric, true},
          {"avx2", kInt16ProductAVX2, SIMDDetect::IsAVX2Available()},
          {"avx512", kInt16ProductAVX512,
           SIMDDetect::IsAVX512FAvailable() && SIMDDetect::IsAVX512BWAvailable()}};
}

// Plain sum of row i over columns [first, end) plus start.
int32_t PlainSum(const std::vector<int8_t>& w, int cols, int i, int first, int end,
                 const std::vector<int16_t>& x, int32_t start) {
  int32_t total = start;
  // The factors are promoted to int before they are multiplied, and the total stays far inside 32
  // bits: 97 products of at most 127 x 127 = 16129 give 1564513.
  for (int j = first; j < end; ++j) total += w[static_cast<size_t>(i) * cols + j] * x[j];
  return total;
}

// Whole rows, and a split at an even column as the recurrent layers use it, over 1 to 13
// positions with a per-position start, on awkward sizes; extreme values included.
TEST(Int16ProductTest, VariantsMatchThePlainLoop) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> value(-127, 127);
  const int sizes[] = {1, 7, 33, 97};
  const int position_counts[] = {1, 5, 13};
  for (const ProductVariant& variant : ProductVariants()) {
    if (!variant.available || variant.function == nullptr) continue;
    for (int rows : sizes) {
      for (int inputs : sizes) {
        const int cols = inputs + 1;
        std::vector<int8_t> w(static_cast<size_t>(rows) * cols);
        for (auto& v : w) v = static_cast<int8_t>(value(rng));
        w[0] = -127;  // the largest magnitudes must not saturate anything
        w[w.size() - 1] = 127;
        Int16Matrix m;
        PackInt16Matrix(w.data(), rows, cols, &m);
        ASSERT_EQ(rows, m.rows);
        // Columns are packed in pairs, rounded up: 7 inputs give 4 pairs, the last with one real
        // input.
        ASSERT_EQ((inputs + 1) / 2, m.pairs);
        for (int i = 0; i < rows; ++i) {
          // The last column holds the bias weights. They belong to a constant input of 1, which is
          // 127 in the quantised scale.
          ASSERT_EQ(127 * w[static_cast<size_t>(i) * cols + inputs], m.bias[i]);
        }
        const int rounded = m.RoundedRows();
        // With 7 inputs the rows are 8 values long but start 11 apart, so a kernel that stepped by
        // the row length would read the wrong values.
        const int x_stride = 2 * m.pairs + 3;  // a stride wider than the row
        for (int positions : position_counts) {
          std::vector<int16_t> x(static_cast<size_t>(positions) * x_stride, 0);
          std::vector<std::vector<int16_t>> rows_of_x(positions);
          for (int p = 0; p < positions; ++p) {
            // The input counts are odd, so the last pair has an unused second place. It stays zero
            // here and in x and adds nothing to the sum, whatever weight is packed beside it.
            rows_of_x[p].assign(2 * m.pairs, 0);
            for (int j = 0; j < inputs; ++j) {
              const int16_t v = static_cast<int16_t>(p == 0 ? -127 : value(rng));
              rows_of_x[p][j] = v;
              x[static_cast<size_t>(p) * x_stride + j] = v;
            }
          }
          std::vector<int32_t> starts(static_cast<size_t>(positions) * rounded);
          for (auto& s : starts) s = value(rng) * 1000;
          // Whole rows from the biases.
          std::vector<int32_t> out(static_cast<size_t>(positions) * rounded, -1);
          // The start stride of 0 makes all positions share the one bias array. out was filled
          // with -1, so an element the kernel leaves unwritten shows, in the padding rows too.
          variant.function(m, 0, m.pairs, x.data(), x_stride, positions, m.bias.data(), 0,
                           out.data(), rounded);
          for (int p = 0; p < positions; ++p) {
            for (int i = 0; i < rows; ++i) {
              ASSERT_EQ(PlainSum(w, cols, i, 0, inputs, rows_of_x[p], m.bias[i]),
                        out[static_cast<size_t>(p) * rounded + i])
                  << variant.name << " rows=" << rows << " inputs=" << inputs
                  << " positions=" << positions << " p=" << p << " i=" << i;
            }
            // Padding rows have zero weights and a zero bias, so the kernel must write 0 there.
            for (int i = rows; i < rounded; ++i) {
              EXPECT_EQ(0, out[static_cast<size_t>(p) * rounded + i]) << variant.name;
            }
          }
          // The columns from an even split onwards, started from per-position values.
          const int split_pair = m.pairs / 2;
          // x is passed from its beginning, not from the split, so the kernel has to skip to the
          // first pair itself. With 7 inputs the split is at pair 2 and columns 4 to 6 are summed;
          // with one input it is at pair 0 and the whole row is taken.
          variant.function(m, split_pair, m.pairs - split_pair, x.data(), x_stride, positions,
                           starts.data(), rounded, out.data(), rounded);
          for (int p = 0; p < positions; ++p) {
            // Only the real rows are compared, because the padding rows now begin from random
            // values and not from 0.
            for (int i = 0; i < rows; ++i) {
              ASSERT_EQ(PlainSum(w, cols, i, 2 * split_pair, inputs, rows_of_x[p],
                                 starts[static_cast<size_t>(p) * rounded + i]),
                        out[static_cast<size_t>(p) * rounded + i])
                  << variant.name << " split rows=" << rows << " inputs=" << inputs;
            }
          }
        }
      }
    }
  }
}

// The one-vector byte product of a column range against the plain loop, on awkward sizes, with
// the extreme inputs and weights (-128 too, which a stored model could hold), for the portable
// loop and the AVX-512 variant.
TEST(Int8VectorProductTest, VariantsMatchThePlainLoop) {
  struct Variant {
    const char* name;
    Int8VectorProductFunction function;
    bool available;
  };
  const Variant variants[] = {
      {"generic", Int8VectorProductGeneric, true},
      {"avx512", kInt8VectorProductAVX512,
       SIMDDetect::IsAVX512FAvailable() && SIMDDetect::IsAVX512BWAvailable()}};
  std::mt19937 rng(91);
  std::uniform_int_distribution<int> value(-127, 127);
  for (const Variant& variant : variants) {
    if (!variant.available || variant.function == nullptr) continue;
    for (int rows : {1, 16, 47, 96, 130}) {
      for (int inputs : {1, 3, 4, 33, 96}) {
        // Five columns before the range and two after it hold weights that must not count: with 3
        // inputs a row is 10 wide and columns 5 to 7 are used.
        const int first = 5, stride = first + inputs + 2;
        std::vector<int8_t> w(static_cast<size_t>(rows) * stride);
        for (auto& v : w) v = static_cast<int8_t>(value(rng));
        // -128 goes to the first weight used and 127 to the last, which is third from the end
        // because two unused columns follow it. With one row and one input both are the same
        // element, and 127 remains.
        w[first] = -128;
        w[w.size() - 3] = 127;
        Int8Matrix m;
        PackInt8Matrix(w.data(), rows, stride, first, inputs, &m);
        // Columns go in groups of four, rounded up: 33 inputs give 9 groups and 36 input bytes,
        // the last three of which keep the filler.
        ASSERT_EQ((inputs + 3) / 4, m.groups);
        const int rounded = m.RoundedRows();
        std::vector<int8_t> x(4 * m.groups, 99);  // entries beyond the inputs are not counted
        for (int j = 0; j < inputs; ++j) x[j] = static_cast<int8_t>(j % 5 == 0 ? 127 : value(rng));
        x[0] = -127;
        std::vector<int32_t> init(rounded), out(rounded, -1);
        for (auto& v : init) v = value(rng) * 997;
        variant.function(m, x.data(), init.data(), out.data());
        for (int i = 0; i < rows; ++i) {
          int32_t expected = init[i];
          for (int j = 0; j < inputs; ++j) {
            expected += w[static_cast<size_t>(i) * stride + first + j] * x[j];
          }
          ASSERT_EQ(expected, out[i])
              << variant.name << " rows=" << rows << " inputs=" << inputs << " i=" << i;
        }
        // A padding row has no weights, so its start value has to come through unchanged.
        for (int i = rows; i < rounded; ++i) EXPECT_EQ(init[i], out[i]) << variant.name;
      }
    }
  }
}

// The byte dot product of biased inputs against the plain loop: 1 to 13 positions (one vector
// included) with a per-position or shared start, awkward sizes, extreme inputs and weights.
TEST(Int8ProductTest, VariantsMatchThePlainLoop) {
  struct Variant {
    const char* name;
    Int8ProductFunction function;
    bool available;
  };
  const Variant variants[] = {
      {"generic", Int8ProductGeneric, true},
      {"vnni", kInt8ProductVNNI,
       SIMDDetect::IsAVX512BWAvailable() && SIMDDetect::IsAVX512VNNIAvailable()}};
  std::mt19937 rng(93);
  std::uniform_int_distribution<int> value(-127, 127);
  for (const Variant& variant : variants) {
    if (!variant.available || variant.function == nullptr) continue;
    for (int rows : {1, 16, 47, 130, 384}) {
      for (int inputs : {1, 3, 4, 33, 96}) {
        const int first = 3, stride = first + inputs + 1;
        std::vector<int8_t> w(static_cast<size_t>(rows) * stride);
        for (auto& v : w) v = static_cast<int8_t>(value(rng));
        w[first] = -128;
        w[w.size() - 2] = 127;
        Int8Matrix m;
        PackInt8Matrix(w.data(), rows, stride, first, inputs, &m);
        const int rounded = m.RoundedRows();
        for (int positions : {1, 6, 13}) {
          // With a stride of 0 every position starts from the same first row of init; otherwise
          // each has a row of its own.
          for (int init_stride : {0, rounded}) {
            const int x_stride = 4 * m.groups + 4;
            std::vector<int8_t> x(static_cast<size_t>(positions) * x_stride, 0);
            std::vector<uint8_t> xu(x.size(), 0x55);  // bytes beyond the inputs: anything
            for (int p = 0; p < positions; ++p) {
              for (int j = 0; j < inputs; ++j) {
                const int v = j == 0 ? (p % 2 == 0 ? -127 : 127) : value(rng);
                x[static_cast<size_t>(p) * x_stride + j] = static_cast<int8_t>(v);
                // Flipping the top bit adds 128: -127 becomes 1, 0 becomes 128 and 127 becomes
                // 255. The kernel gets these unsigned bytes while the expected sums use x, so it
                // has to take 128 times the row's weight sum back out.
                xu[static_cast<size_t>(p) * x_stride + j] = static_cast<uint8_t>(v) ^ 0x80;
              }
            }
            std::vector<int32_t> init(static_cast<size_t>(positions) * rounded);
            for (auto& v : init) v = value(rng) * 1009;
            std::vector<int32_t> out(static_cast<size_t>(positions) * rounded, -1);
            variant.function(m, xu.data(), x_stride, positions, init.data(), init_stride,
                             out.data(), rounded);
            for (int p = 0; p < positions; ++p) {
              for (int i = 0; i < rounded; ++i) {
                int32_t expected = init[static_cast<size_t>(p) * init_stride + i];
                // The test on i keeps padding rows from reading past the end of w. For them only
                // the start value is expected.
                for (int j = 0; i < rows && j < inputs; ++j) {
                  expected += w[static_cast<size_t>(i) * stride + first + j] *
                              x[static_cast<size_t>(p) * x_stride + j];
                }
                ASSERT_EQ(expected, out[static_cast<size_t>(p) * rounded + i])
                    << variant.name << " rows=" << rows << " inputs=" << inputs
                    << " positions=" << positions << " p=" << p << " i=" << i;
              }
            }
          }
        }
      }
    }
  }
}

// The block kernels follow the integer kernel a `dotproduct` value selects.
TEST(Int16ProductTest, FollowsTheDotProductSetting) {
  struct Case {
    const char* value;
    bool needs_avx2;
    Int16ProductFunction product;
    TableActivateFunction activate;
  };
  const Case cases[] = {{"generic", false, Int16ProductGeneric, TableActivateGeneric},
                        {"sse", false, Int16ProductGeneric, TableActivateGeneric},
                        {"avx2", true, kInt16ProductAVX2, kTableActivateAVX2}};
  for (const Case& c : cases) {
    if (c.needs_avx2 && !SIMDDetect::IsAVX2Available()) continue;
    if (std::string(c.value) == "sse" && !SIMDDetect::IsSSEAvailable()) continue;
    // Each case starts from the default choice, so nothing the previous setting selected is left
    // over.
    SIMDDetect::ResetForTesting();
    SIMDDetect::ApplyDotProductSetting(c.value);
    EXPECT_EQ(c.product, Int16Product) << c.value;
    EXPECT_EQ(c.activate, TableActivate) << c.value;
    EXPECT_EQ(c.product != Int16ProductGeneric, Int16ProductIsVectorised()) << c.value;
  }
  // Puts the default choice back for later tests and for the checks below.
  SIMDDetect::ResetForTesting();
  if (SIMDDetect::IsAVX512BWAvailable() && kInt16ProductAVX512 != nullptr) {
    EXPECT_EQ(kInt16ProductAVX512, Int16Product);
    EXPECT_EQ(kInt8VectorProductAVX512, Int8VectorProduct);
    // With BW but without VNNI the expected pointer is null, so a caller must test Int8Product
    // before using it.
    EXPECT_EQ(SIMDDetect::IsAVX512VNNIAvailable() ? kInt8ProductVNNI : nullptr, Int8Product);
  }
}

// A table with distinct, irregular entries, so a wrong index or interpolation shows.
std::vector<float> TestTable() {
  std::vector<float> table(kActivationTableSize);
  for (int i = 0; i < kActivationTableSize; ++i) {
    // Entry i belongs to the argument i / 256. Towards the end of the table tanh is almost flat
    // and neighbours would round to the same float; the small sine keeps them apart.
    table[i] = static_cast<float>(std::tanh(i / 256.0) + 1e-4 * std::sin(i * 0.7));
  }
  return table;
}

std::vector<float> PairsOf(const std::vector<float>& table) {
  std::vector<float> pairs(2 * kActivationTableSize);
  MakeTablePairs(table.data(), pairs.data());
  return pairs;
}

std::vector<float> EdgeAndRandomValues() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The edges lie where the behaviour changes: 4094.5 / 256 falls between the last two steps
  // before 4095 / 256, where the result becomes 1, and 0.5 / 127 and 1.5 / 127 are rounding ties
  // for the quantiser.
  std::vector<float> values = {
      0.0f,          -0.0f,          1.0f / 256, 4094.0f / 256, 4094.5f / 256, 4095.0f / 256,
      4096.0f / 256, -4095.0f / 256, 20.0f,      -20.0f,        inf,           -inf,
      nan,           -nan,           1.0f,       -1.0f,         0.5f / 127,    -0.5f / 127,
      1.5f / 127,    -1.5f / 127,    1e-30f,     -1e-30f};
  std::mt19937 rng(5);
  // This range runs past 4095 / 256, just under 16, on both sides. The narrower one below crosses
  // 1 and -1, where the quantiser begins to clip.
  std::uniform_real_distribution<float> value(-17.0f, 17.0f);
  for (int k = 0; k < 1000; ++k) values.push_back(value(rng));
  std::uniform_real_distribution<float> small(-1.2f, 1.2f);
  for (int k = 0; k < 1000; ++k) values.push_back(small(rng));
  return values;
}

// A plain == would accept 0 for -0 and reject two NaNs. The bytes tell the zeros apart, and any
// NaN is taken as equal to any other.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0 || (std::isnan(a) && std::isnan(b));
}

// The scalar variant is the formula itself: spot values by hand.
TEST(TableActivationTest, GenericFollowsTheInterpolationFormula) {
  const std::vector<float> table = TestTable();
  const std::vector<float> pairs = PairsOf(table);
  struct Case {
    float x;
    TableSymmetry symmetry;
    float expected;
  };
  // 1.5 / 256 lies halfway between entries 1 and 2. A negative argument is looked up by its
  // magnitude, and the symmetry then gives -mid or 1 - mid.
  const float mid = table[1] + 0.5f * (table[2] - table[1]);
  const Case cases[] = {{1.5f / 256, TABLE_ODD, mid},
                        {-1.5f / 256, TABLE_ODD, -mid},
                        {-1.5f / 256, TABLE_ONE_MINUS, 1.0f - mid},
                        {4095.0f / 256, TABLE_ODD, 1.0f},
                        {-4095.0f / 256, TABLE_ODD, -1.0f},
                        {-4095.0f / 256, TABLE_ONE_MINUS, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), TABLE_ODD, 1.0f}};
  for (const Case& c : cases) {
    float out = -5.0f;
    TableActivateGeneric(&c.x, 1, pairs.data(), c.symmetry, &out);
    EXPECT_EQ(c.expected, out) << c.x;
  }
}

TEST(TableActivationTest, VectorVariantMatchesScalarBitForBit) {
  if (!SIMDDetect::IsAVX2Available() || kTableActivateAVX2 == nullptr) {
    GTEST_SKIP() << "no AVX2";
  }
  const std::vector<float> pairs = PairsOf(TestTable());
  const std::vector<float> values = EdgeAndRandomValues();
  for (TableSymmetry symmetry : {TABLE_ODD, TABLE_ONE_MINUS}) {
    // Every length up to two registers and a tail, so the scalar tail is used too.
    for (int n : {1, 7, 8, 9, 17, static_cast<int>(values.size())}) {
      std::vector<float> expected(n), actual(n);
      TableActivateGeneric(values.data(), n, pairs.data(), symmetry, expected.data());
      kTableActivateAVX2(values.data(), n, pairs.data(), symmetry, actual.data());
      for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(SameBits(expected[k], actual[k]))
            << "x=" << values[k] << " expected " << expected[k] << " got " << actual[k];
      }
    }
  }
}

TEST(QuantizeActivationsTest, RoundsHalfAwayFromZeroAndClips) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int expected;
  };
  // The value is scaled by 127, rounded and clipped: 0.5 / 127 gives 0.5 and so 1, 0.4 / 127 gives
  // 0, and 2.5 is held at 127. NaN is expected at the lower end, -127.
  const Case cases[] = {{1.0f, 127},      {-1.0f, -127},       {2.5f, 127}, {-2.5f, -127},
                        {0.5f / 127, 1},  {-0.5f / 127, -1},   {0.0f, 0},   {0.4f / 127, 0},
                        {-0.4f / 127, 0}, {126.5f / 127, 127}, {nan, -127}, {1e30f, 127}};
  for (const Case& c : cases) {
    int8_t out = 55;
    QuantizeActivationsGeneric(&c.v, 1, &out);
    EXPECT_EQ(c.expected, out) << c.v;
  }
  // A plain return and not a skip, because the scalar cases above have already been checked.
  if (!SIMDDetect::IsAVX2Available() || kQuantizeActivationsAVX2 == nullptr) return;
  const std::vector<float> values = EdgeAndRandomValues();
  for (int n : {1, 8, 9, 15, static_cast<int>(values.size())}) {
    std::vector<int8_t> expected(n), actual(n);
    QuantizeActivationsGeneric(values.data(), n, expected.data());
    kQuantizeActivationsAVX2(values.data(), n, actual.data());
    for (int k = 0; k < n; ++k) ASSERT_EQ(expected[k], actual[k]) << "v=" << values[k];
  }
}

}  // namespace
}  // namespace vellacore
