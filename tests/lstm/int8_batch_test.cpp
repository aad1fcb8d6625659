// The int8 forward passes that work over blocks of positions give exactly the bytes of the
// position-by-position integer path (whole-row integer product per position, scalar table
// activations, quantisation), under every kernel choice this processor supports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/simddetect.h"
#include "kernels/tableactivation.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/functions.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

using testutil::PositionOf;
using testutil::RandomBuffer;
using testutil::ToInt;

struct FeatureChoice {
  const char* name;
  CpuFeatures features;
};

// The detected features, AVX2 alone, and none (plain loops).
std::vector<FeatureChoice> FeatureChoices() {
  std::vector<FeatureChoice> choices;
  SIMDDetect::ResetForTesting();
  choices.push_back({"detected", SIMDDetect::Features()});
  if (SIMDDetect::IsAVX2Available()) {
    CpuFeatures avx2 = SIMDDetect::Features();
    avx2.avx512f = avx2.avx512bw = avx2.avx512vnni = false;
    choices.push_back({"avx2", avx2});
  }
  choices.push_back({"plain", CpuFeatures()});
  return choices;
}

// Whole-row integer product of int8 weights with an int8 vector (padded for the kernel).
std::vector<float> RowProduct(const WeightMatrix& w, const std::vector<int8_t>& u) {
  std::vector<int8_t> padded(u);
  padded.resize(u.size() + 128, 0);
  std::vector<float> v(w.RoundedOutputs() + 64);
  w.MatrixDotVector(padded.data(), v.data());
  v.resize(w.NumOutputs());
  return v;
}

// One position at a time: g = [input, quantised h], gates a, i, f, o, then the state update.
NetworkIO ReferenceLstm(const LSTM& lstm, const NetworkIO& input) {
  const PositionMap& map = input.position_map();
  const int ni = input.NumFeatures(), ns = lstm.ns();
  NetworkIO out;
  if (lstm.type() == NT_SUMM_LSTM) {
    out.SizeWidthOne(input, ns);
  } else {
    out.SizeLike(input, ns);
  }
  for (int b = 0; b < map.Size(DIM_BATCH); ++b) {
    for (int y = 0; y < map.HeightOf(b); ++y) {
      std::vector<float> c(ns, 0.0f), h(ns, 0.0f);
      for (int x = 0; x < map.WidthOf(b); ++x) {
        const int t = PositionOf(map, b, y, x);
        std::vector<int8_t> g(input.i(t), input.i(t) + ni);
        for (float v : h) g.push_back(NetworkIO::Quantize(v));
        const std::vector<float> a = RowProduct(lstm.gate_weights(LSTM::CELL_INPUT), g);
        const std::vector<float> i = RowProduct(lstm.gate_weights(LSTM::INPUT_GATE), g);
        const std::vector<float> f = RowProduct(lstm.gate_weights(LSTM::FORGET_GATE), g);
        const std::vector<float> o = RowProduct(lstm.gate_weights(LSTM::OUTPUT_GATE), g);
        for (int j = 0; j < ns; ++j) {
          c[j] *= Logistic(f[j]);
          c[j] += Tanh(a[j]) * Logistic(i[j]);
          c[j] = std::min(kStateClip, std::max(-kStateClip, c[j]));
          h[j] = Tanh(c[j]) * Logistic(o[j]);
        }
        if (lstm.type() != NT_SUMM_LSTM) {
          out.WritePosition(t, h.data());
        } else if (x + 1 == map.WidthOf(b)) {
          out.WritePosition(PositionOf(out.position_map(), b, y, 0), h.data());
        }
      }
    }
  }
  return out;
}

void ExpectSameBytes(const NetworkIO& expected, const NetworkIO& actual, const std::string& what) {
  ASSERT_TRUE(actual.int_mode()) << what;
  ASSERT_EQ(expected.Width(), actual.Width()) << what;
  ASSERT_EQ(expected.NumFeatures(), actual.NumFeatures()) << what;
  for (int t = 0; t < expected.Width(); ++t) {
    for (int k = 0; k < expected.NumFeatures(); ++k) {
      ASSERT_EQ(expected.i(t)[k], actual.i(t)[k]) << what << " t=" << t << " k=" << k;
    }
  }
}

class Int8BatchTest : public ::testing::Test {
 protected:
  void TearDown() override { SIMDDetect::ResetForTesting(); }

  NetworkRandomizer randomizer_{23};
  NetworkScratch scratch_;
};

// Odd and even input counts (the split between input and recurrent columns falls inside a
// pair when ni is odd), rows longer than one block of positions, two images of different
// sizes and two rows each (the state restarts per row), plain and summarising kinds.
TEST_F(Int8BatchTest, LstmEqualsThePositionByPositionPath) {
  struct Case {
    int ni, ns;
    NetworkType type;
  };
  const Case cases[] = {
      {7, 5, NT_LSTM}, {8, 16, NT_LSTM}, {33, 7, NT_LSTM}, {1, 33, NT_LSTM}, {7, 9, NT_SUMM_LSTM}};
  for (const FeatureChoice& choice : FeatureChoices()) {
    SIMDDetect::SetFeaturesForTesting(choice.features);
    for (const Case& c : cases) {
      const std::string what = std::string(choice.name) + " ni=" + std::to_string(c.ni) +
                               " ns=" + std::to_string(c.ns) + " type=" + std::to_string(c.type);
      LSTM lstm("lstm", c.ni, c.ns, c.ns, false, c.type);
      lstm.InitializeWeights(1.5f, &randomizer_);
      lstm.ChangeTrainingState(TRAINING_OFF);
      lstm.QuantizeToInt8();  // shaped for the kernel chosen above
      const NetworkIO input = ToInt(RandomBuffer({{2, 150}, {2, 67}}, c.ni, 31 + c.ni));
      NetworkIO output;
      lstm.RunForward(false, input, nullptr, &scratch_, &output);
      const NetworkIO expected = ReferenceLstm(lstm, input);
      ExpectSameBytes(expected, output, what);
      // A layer read back from its stored form (how models arrive) runs the same.
      std::vector<char> bytes;
      TFile writer;
      writer.OpenWrite(&bytes);
      ASSERT_TRUE(lstm.WriteTo(&writer)) << what;
      TFile reader;
      reader.OpenBuffer(bytes.data(), bytes.size());
      std::unique_ptr<Network> read = Network::ReadNetwork(&reader);
      ASSERT_NE(nullptr, read) << what;
      NetworkIO read_output;
      read->RunForward(false, input, nullptr, &scratch_, &read_output);
      ExpectSameBytes(expected, read_output, what + " (read back)");
    }
  }
}

// Every activation kind, sizes 1, 7, 33, 97, int8 in; int8 out except the softmax (float).
// Rows equal to their predecessor reuse its output, which must not change any value.
TEST_F(Int8BatchTest, FullyConnectedEqualsThePositionByPositionPath) {
  const NetworkType types[] = {NT_TANH, NT_LOGISTIC, NT_RELU, NT_LINEAR, NT_SOFTMAX};
  const int sizes[] = {1, 7, 33, 97};
  for (const FeatureChoice& choice : FeatureChoices()) {
    SIMDDetect::SetFeaturesForTesting(choice.features);
    for (NetworkType type : types) {
      for (int ni : sizes) {
        for (int no : sizes) {
          const std::string what = std::string(choice.name) + " type=" + std::to_string(type) +
                                   " ni=" + std::to_string(ni) + " no=" + std::to_string(no);
          FullyConnected fc("fc", ni, no, type);
          fc.InitializeWeights(2.0f, &randomizer_);
          fc.ChangeTrainingState(TRAINING_OFF);
          fc.QuantizeToInt8();
          // Runs of equal rows (across the blocks of positions too), as background gives.
          NetworkIO input = ToInt(RandomBuffer({{1, 70}, {1, 3}}, ni, 3 + ni + no));
          for (int t = 1; t < 70; ++t) {
            if (t % 3 != 0) input.CopyPosition(t, input, t - 1);
          }
          NetworkIO output;
          fc.RunForward(false, input, nullptr, &scratch_, &output);
          ASSERT_EQ(type != NT_SOFTMAX, output.int_mode()) << what;
          std::vector<float> v(fc.weights().RoundedOutputs() + 64);
          std::vector<int8_t> padded(ni + 128, 0);
          for (int t = 0; t < input.Width(); ++t) {
            std::copy(input.i(t), input.i(t) + ni, padded.begin());
            fc.ForwardPosition(padded.data(), v.data());
            // Positions past the narrower image are padding: zero in the output.
            const bool valid = t < 70 || t - 70 < 3;
            for (int k = 0; k < no; ++k) {
              if (output.int_mode()) {
                ASSERT_EQ(valid ? NetworkIO::Quantize(v[k]) : 0, output.i(t)[k])
                    << what << " t=" << t << " k=" << k;
              } else {
                ASSERT_EQ(valid ? v[k] : 0.0f, output.f(t)[k]) << what << " t=" << t;
              }
            }
          }
        }
      }
    }
  }
}

// The vector activations reproduce the layers' scalar functions on the real tables.
TEST_F(Int8BatchTest, TableActivationsEqualTheScalarFunctions) {
  std::vector<float> x;
  for (int k = -5000; k <= 5000; ++k) x.push_back(k / 313.0f);
  x.push_back(4095.0f / 256);
  x.push_back(-4095.0f / 256);
  for (const FeatureChoice& choice : FeatureChoices()) {
    SIMDDetect::SetFeaturesForTesting(choice.features);
    std::vector<float> tanh_out(x.size()), logistic_out(x.size());
    TableActivate(x.data(), static_cast<int>(x.size()), tanh_pairs, TABLE_ODD, tanh_out.data());
    TableActivate(x.data(), static_cast<int>(x.size()), logistic_pairs, TABLE_ONE_MINUS,
                  logistic_out.data());
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_EQ(Tanh(x[k]), tanh_out[k]) << choice.name << " x=" << x[k];
      ASSERT_EQ(Logistic(x[k]), logistic_out[k]) << choice.name << " x=" << x[k];
    }
  }
}

// The generator against the plain 64-bit remainder, from seeds near both ends of its range.
TEST_F(Int8BatchTest, RandomGeneratorIsTheMinimalStandardSequence) {
  for (int64_t seed :
       {int64_t{1}, int64_t{2}, int64_t{12345}, int64_t{NetworkRandomizer::kModulus - 1},
        int64_t{NetworkRandomizer::kModulus - 48271}}) {
    NetworkRandomizer generator;
    generator.set_seed(seed);
    int64_t expected = seed;
    for (int k = 0; k < 200000; ++k) {
      expected = expected * 48271 % NetworkRandomizer::kModulus;
      ASSERT_EQ(expected, generator.Next()) << "seed " << seed << " step " << k;
    }
  }
}

// int8 convolution (one- and three-feature images, 3x3 and 5x3 windows) against the float path
// on the same values; without a generator the borders are zeros in both modes.
TEST_F(Int8BatchTest, ConvolveInt8EqualsTheFloatPath) {
  struct Case {
    int ni, half_x, half_y;
  };
  const Case cases[] = {{1, 1, 1}, {3, 1, 1}, {1, 2, 1}};
  for (const Case& c : cases) {
    const NetworkIO int_input = ToInt(RandomBuffer({{6, 9}, {3, 4}}, c.ni, 40 + c.ni));
    NetworkIO as_float;
    as_float.SizeLike(RandomBuffer({{6, 9}, {3, 4}}, c.ni, 0), c.ni);
    for (int t = 0; t < int_input.Width(); ++t) {
      for (int k = 0; k < c.ni; ++k) as_float.f(t)[k] = int_input.i(t)[k];
    }
    Convolve conv("conv", c.ni, c.half_x, c.half_y);
    NetworkIO expected, actual;
    conv.RunForward(false, as_float, nullptr, &scratch_, &expected);
    conv.RunForward(false, int_input, nullptr, &scratch_, &actual);
    ASSERT_TRUE(actual.int_mode());
    ASSERT_EQ(expected.NumFeatures(), actual.NumFeatures());
    for (int t = 0; t < actual.Width(); ++t) {
      for (int k = 0; k < actual.NumFeatures(); ++k) {
        ASSERT_EQ(expected.f(t)[k], actual.i(t)[k]) << "ni=" << c.ni << " t=" << t << " k=" << k;
      }
    }
  }
}

// int8 max-pooling (no winners kept) against the float path on the same values.
TEST_F(Int8BatchTest, MaxpoolInt8EqualsTheFloatPath) {
  const NetworkIO float_input = RandomBuffer({{7, 11}, {4, 5}}, 3, 8);
  const NetworkIO int_input = ToInt(float_input);
  NetworkIO as_float;
  as_float.SizeLike(float_input, 3);
  for (int t = 0; t < int_input.Width(); ++t) {
    for (int k = 0; k < 3; ++k) as_float.f(t)[k] = int_input.i(t)[k];
  }
  for (int scale : {2, 3}) {
    Maxpool pool("pool", 3, scale, scale - 1);
    NetworkIO expected, actual;
    pool.RunForward(false, as_float, nullptr, &scratch_, &expected);
    pool.RunForward(false, int_input, nullptr, &scratch_, &actual);
    ASSERT_TRUE(actual.int_mode());
    ASSERT_EQ(expected.Width(), actual.Width());
    for (int t = 0; t < actual.Width(); ++t) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(expected.f(t)[k], actual.i(t)[k]) << "scale=" << scale << " t=" << t;
      }
    }
  }
}

}  // namespace
}  // namespace vellacore
