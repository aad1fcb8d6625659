// Forward passes of every layer type against plain implementations written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm/parallel.h"
#include "lstm/reconfig.h"
#include "lstm/reversed.h"
#include "lstm/series.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

using testutil::PositionOf;
using testutil::RandomBuffer;
using testutil::ToInt;
using Vec = std::vector<double>;

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// W * [x, 1] in double from a float weight matrix.
Vec Product(const WeightMatrix& w, const Vec& x) {
  // The last column holds the bias and is added without an input value, so x needs dim2 - 1
  // elements. A row {2, 3, 0.5} with x = {1, 10} gives 2 + 30 + 0.5 = 32.5.
  const Array2D<float>& m = w.float_weights();
  Vec out(m.dim1());
  for (int i = 0; i < m.dim1(); ++i) {
    double total = m[i][m.dim2() - 1];
    for (int j = 0; j + 1 < m.dim2(); ++j) total += m[i][j] * x[j];
    out[i] = total;
  }
  return out;
}

// Subtracting the maximum makes the largest exponent 0, so exp can't overflow: {1000, 1000} gives
// 0.5 each. The floor of -86 keeps very small terms above zero. The vector must not be empty,
// since its maximum is dereferenced.
void SoftmaxInPlace(Vec* v) {
  double max_value = *std::max_element(v->begin(), v->end()), total = 0.0;
  for (double& x : *v) total += (x = std::exp(std::max(-86.0, x - max_value)));
  for (double& x : *v) x /= total;
}

// ReadPosition serves float and int8 buffers alike, which lets the same comparisons run on both
// kinds of output.
Vec Row(const NetworkIO& io, int t) {
  std::vector<float> values(io.NumFeatures());
  io.ReadPosition(t, values.data());
  return Vec(values.begin(), values.end());
}

Vec Concat(const Vec& a, const Vec& b) {
  Vec out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A tolerance of 0 demands equal values. A size mismatch ends this helper but not the calling
// test.
void ExpectRowNear(const Vec& expected, const NetworkIO& io, int t, double tolerance,
                   const char* what) {
  Vec actual = Row(io, t);
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(expected[k], actual[k], tolerance) << what << " t=" << t << " k=" << k;
  }
}

// Walks the full rectangle that the largest image sets and skips what lies inside the current
// image. With images 6 and 3 wide, positions 3 to 5 of the second are checked.
void ExpectPaddingZero(const NetworkIO& io) {
  const PositionMap& map = io.position_map();
  for (int b = 0; b < map.Size(DIM_BATCH); ++b) {
    for (int y = 0; y < map.Size(DIM_HEIGHT); ++y) {
      for (int x = 0; x < map.Size(DIM_WIDTH); ++x) {
        if (y < map.HeightOf(b) && x < map.WidthOf(b)) continue;
        Vec row = Row(io, PositionOf(map, b, y, x));
        for (double v : row) EXPECT_EQ(0.0, v) << "padding at " << b << "," << y << "," << x;
      }
    }
  }
}

// The test framework builds a new fixture for each test, so the generator restarts from the same
// seed and the weights do not depend on which tests ran before. Within a test, successive layers
// draw successive values.
class LayersTest : public ::testing::Test {
 protected:
  NetworkRandomizer randomizer_{17};
  NetworkScratch scratch_;
};

TEST_F(LayersTest, FullyConnectedEveryTypeFloatAndInt) {
  struct Case {
    NetworkType type;
    // Null for the softmax kinds, which normalise the whole row and can't be written as a function
    // of one value.
    double (*activate)(double);
  };
  const Case cases[] = {
      {NT_LOGISTIC, [](double x) { return Sigmoid(x); }},
      {NT_LIN_LOGISTIC, [](double x) { return std::min(1.0, std::max(0.0, x)); }},
      {NT_LIN_TANH, [](double x) { return std::min(1.0, std::max(-1.0, x)); }},
      {NT_TANH, [](double x) { return std::tanh(x); }},
      {NT_RELU, [](double x) { return std::max(0.0, x); }},
      {NT_LINEAR, [](double x) { return x; }},
      {NT_SOFTMAX, nullptr},
      {NT_SOFTMAX_NO_CTC, nullptr},
  };
  NetworkIO input = RandomBuffer({{1, 6}, {1, 3}}, 5, 1);
  for (const Case& c : cases) {
    FullyConnected fc("fc", 5, 4, c.type);
    fc.InitializeWeights(1.0f, &randomizer_);
    NetworkIO output;
    fc.RunForward(false, input, nullptr, &scratch_, &output);
    EXPECT_FALSE(output.int_mode());
    // The first and last valid positions of both images: the first image covers 0 to 5, the second
    // 6 to 8, and 9 to 11 are padding.
    for (int t : {0, 5, 6, 8}) {
      Vec v = Product(fc.weights(), Row(input, t));
      if (c.activate != nullptr) {
        for (double& x : v) x = c.activate(x);
      } else {
        SoftmaxInPlace(&v);
      }
      ExpectRowNear(v, output, t, 1e-5, Network::TypeName(c.type));
    }
    ExpectPaddingZero(output);
    // int8: the exact integer formula over the quantised weights and input.
    FullyConnected quantised("fc", 5, 4, c.type);
    // This layer continues the random sequence and so has other weights than the float one. Its
    // expected values are therefore computed from its own integer weights, not from the float
    // output.
    quantised.InitializeWeights(1.0f, &randomizer_);
    quantised.QuantizeToInt8();
    NetworkIO int_input = ToInt(input);
    quantised.RunForward(false, int_input, nullptr, &scratch_, &output);
    EXPECT_EQ(c.type != NT_SOFTMAX, output.int_mode()) << Network::TypeName(c.type);
    const Array2D<int8_t>& w = quantised.weights().int_weights();
    for (int t : {0, 4, 7}) {
      Vec v(4);
      for (int i = 0; i < 4; ++i) {
        // The bias column multiplies a constant input of 1, which is 127 in int8.
        int total = 127 * w[i][5];
        for (int j = 0; j < 5; ++j) total += w[i][j] * int_input.i(t)[j];
        // The per-output scale turns the integer total back into real units before the activation
        // is applied.
        v[i] = total * static_cast<double>(quantised.weights().scales()[i]);
      }
      if (c.activate != nullptr) {
        for (double& x : v) x = c.activate(x);
      } else {
        SoftmaxInPlace(&v);
      }
      if (output.int_mode()) {
        // ReLU and linear outputs can leave this range, so a value of 1.7 is stored as 1.0 and the
        // expectation must be clipped likewise.
        for (double& x : v) x = std::min(1.0, std::max(-1.0, x));  // int8 holds [-1, 1]
      }
      // Rounding to the nearest of 127 steps is off by at most half a step, about 0.0039. The
      // small extra allows for the difference between the layer's activations and the exact
      // functions.
      ExpectRowNear(v, output, t, output.int_mode() ? 0.51 / 127 + 1e-4 : 1e-5,
                    Network::TypeName(c.type));
    }
    ExpectPaddingZero(output);
  }
}

// The plain LSTM: per row, state from zero; 2-D adds the position above.
struct ReferenceLSTM {
  // Borrowed, so the layer must outlive this object. Run reads the float weights.
  const LSTM& layer;
  // Returns per position (valid ones) the output h, or the softmax output.
  std::vector<Vec> Run(const NetworkIO& input) const {
    const PositionMap& map = input.position_map();
    const int ns = layer.ns();
    // Padding positions keep an empty vector, so callers must index valid positions.
    std::vector<Vec> outputs(input.Width());
    // Kept for all positions because the two-dimensional kind looks back a whole row, not just one
    // step.
    std::vector<Vec> states(input.Width(), Vec(ns, 0.0)), hs(input.Width(), Vec(ns, 0.0));
    // Only the state and output restart on each row; the fed-back softmax carries on.
    Vec feedback(layer.nf(), 0.0);
    for (int b = 0; b < map.Size(DIM_BATCH); ++b) {
      for (int y = 0; y < map.HeightOf(b); ++y) {
        Vec c(ns, 0.0), h(ns, 0.0);
        for (int x = 0; x < map.WidthOf(b); ++x) {
          const int t = PositionOf(map, b, y, x);
          // The order has to match the columns of the gate weights: input, fed-back softmax,
          // previous h, then h from above. Without feedback nf() is 0 and that part is empty.
          Vec g = Concat(Concat(Row(input, t), feedback), h);
          // The first row has nothing above it. Its h from above is taken as zeros, and the second
          // forget gate can't win there.
          const int above = y > 0 ? PositionOf(map, b, y - 1, x) : -1;
          if (layer.two_dimensional()) g = Concat(g, above >= 0 ? hs[above] : Vec(ns, 0.0));
          Vec a = Product(layer.gate_weights(LSTM::CELL_INPUT), g);
          Vec i = Product(layer.gate_weights(LSTM::INPUT_GATE), g);
          Vec f = Product(layer.gate_weights(LSTM::FORGET_GATE), g);
          Vec o = Product(layer.gate_weights(LSTM::OUTPUT_GATE), g);
          Vec f2 = layer.two_dimensional() ? Product(layer.gate_weights(LSTM::FORGET_GATE2), g)
                                           : Vec(ns, 0.0);
          for (int j = 0; j < ns; ++j) {
            double forget = Sigmoid(f[j]);
            c[j] *= forget;
            // The two states are not mixed: the larger forget gate decides which one survives.
            // With f at 0.3 and f2 at 0.6 the state becomes 0.6 times the one above, and the state
            // from the left is dropped. A tie keeps the left one.
            if (layer.two_dimensional() && above >= 0 && Sigmoid(f2[j]) > forget) {
              c[j] = Sigmoid(f2[j]) * states[above][j];
            }
            c[j] += std::tanh(a[j]) * Sigmoid(i[j]);
            // The limit applies after the new input is added and before h is taken from the state,
            // so both h and the next position see the clipped value.
            c[j] = std::min(100.0, std::max(-100.0, c[j]));
            h[j] = std::tanh(c[j]) * Sigmoid(o[j]);
          }
          states[t] = c;
          hs[t] = h;
          if (layer.softmax() != nullptr) {
            Vec out = Product(layer.softmax()->weights(), h);
            SoftmaxInPlace(&out);
            outputs[t] = out;
            if (layer.type() == NT_LSTM_BINARY_SOFTMAX) {
              int best = static_cast<int>(std::max_element(out.begin(), out.end()) - out.begin());
              // Feeds back the index of the best class as bits, lowest first: class 5 with three
              // feedback values gives 1, 0, 1.
              for (int k = 0; k < layer.nf(); ++k) feedback[k] = (best >> k) & 1;
            } else {
              // The whole distribution is fed to the next position. It is also carried from the
              // end of one row to the start of the next.
              feedback = out;
            }
          } else {
            outputs[t] = h;
          }
        }
      }
    }
    return outputs;
  }
};

TEST_F(LayersTest, LstmKindsMatchPlainImplementation) {
  struct Case {
    const char* what;
    NetworkType type;
    bool two_d;
    // Number of outputs. For the softmax kinds it is the number of classes, for the others it
    // equals the 4 states.
    int no;
  };
  const Case cases[] = {{"1-D", NT_LSTM, false, 4},
                        {"2-D", NT_LSTM, true, 4},
                        {"softmax feedback", NT_LSTM_SOFTMAX, false, 5},
                        {"binary feedback", NT_LSTM_BINARY_SOFTMAX, false, 6},
                        {"summarising", NT_SUMM_LSTM, false, 4}};
  // Two images of different sizes, two rows each: states restart on every row.
  NetworkIO input = RandomBuffer({{2, 7}, {3, 4}}, 3, 5);
  for (const Case& c : cases) {
    LSTM lstm("lstm", 3, 4, c.no, c.two_d, c.type);
    lstm.InitializeWeights(0.8f, &randomizer_);
    lstm.ChangeTrainingState(TRAINING_OFF);
    NetworkIO output;
    lstm.RunForward(false, input, nullptr, &scratch_, &output);
    // Taken while the layer is still in float form, because the reference works on the float
    // weights and the layer is quantised further down.
    std::vector<Vec> expected = ReferenceLSTM{lstm}.Run(input);
    const PositionMap& map = input.position_map();
    for (int b = 0; b < 2; ++b) {
      for (int y = 0; y < map.HeightOf(b); ++y) {
        for (int x = 0; x < map.WidthOf(b); ++x) {
          const int t = PositionOf(map, b, y, x);
          if (c.type == NT_SUMM_LSTM) {
            // The summarising kind gives one output per row, written at x = 0. For a row of 7 this
            // is the h of x = 6, so the earlier steps have nothing to be compared with.
            if (x + 1 != map.WidthOf(b)) continue;
            ExpectRowNear(expected[t], output, PositionOf(output.position_map(), b, y, 0), 1e-4,
                          c.what);
          } else {
            ExpectRowNear(expected[t], output, t, 1e-4, c.what);
          }
        }
      }
    }
    if (c.type == NT_SUMM_LSTM) {
      EXPECT_EQ(1, output.position_map().Size(DIM_WIDTH));
    }
    ExpectPaddingZero(output);
    // The int8 form follows the float one closely.
    lstm.QuantizeToInt8();
    NetworkIO int_output;
    lstm.RunForward(false, ToInt(input), nullptr, &scratch_, &int_output);
    ASSERT_EQ(output.Width(), int_output.Width());
    // Kinds with an internal softmax give float output even when their weights are int8.
    EXPECT_EQ(lstm.softmax() == nullptr, int_output.int_mode()) << c.what;
    // The tolerance is wide because quantisation errors in weights and fed-back values pass
    // through the recurrence and can build up along a row.
    for (int t = 0; t < output.Width(); ++t)
      ExpectRowNear(Row(output, t), int_output, t, 0.06, c.what);
  }
}

TEST_F(LayersTest, ConvolveGathersNeighboursAndFillsBordersWithNoise) {
  NetworkIO input = RandomBuffer({{3, 4}, {2, 2}}, 2, 9);
  Convolve conv("conv", 2, 1, 1);
  // Two generators with equal seeds: the layer draws from one and the test replays the other. This
  // works as long as both draw in the same order and the same number of times.
  NetworkRandomizer layer_random(42), replay(42);
  conv.AttachRandomizer(&layer_random);
  NetworkIO output;
  conv.RunForward(false, input, nullptr, &scratch_, &output);
  ASSERT_EQ(18, output.NumFeatures());
  const PositionMap& map = input.position_map();
  bool border_noise = false;
  for (int b = 0; b < 2; ++b) {
    for (int y = 0; y < map.HeightOf(b); ++y) {
      for (int x = 0; x < map.WidthOf(b); ++x) {
        const float* out = output.f(PositionOf(map, b, y, x));
        int offset = 0;
        // The window runs over x outside and y inside, which fixes both the feature order and the
        // order of the noise. The centre cell starts at offset (1 * 3 + 1) * 2 = 8.
        for (int dx = -1; dx <= 1; ++dx) {
          for (int dy = -1; dy <= 1; ++dy) {
            int nx = x + dx, ny = y + dy;
            bool x_ok = nx >= 0 && nx < map.WidthOf(b);
            bool inside = x_ok && ny >= 0 && ny < map.HeightOf(b);
            for (int k = 0; k < 2; ++k) {
              // A value is drawn for each feature of an outside cell and none for inside cells. At
              // the top left corner 5 of the 9 cells lie outside, which takes 10 draws. One draw
              // too many would shift all the later expectations.
              float expected = inside ? input.f(PositionOf(map, b, ny, nx))[k]
                                      : static_cast<float>(replay.SignedRand(1.0));
              EXPECT_EQ(expected, out[offset + k]) << b << y << x << dx << dy;
              // Shows that the borders really hold noise. Equal zeros on both sides would satisfy
              // the comparison above.
              border_noise = border_noise || (!inside && out[offset + k] != 0.0f);
            }
            offset += 2;
          }
        }
      }
    }
  }
  EXPECT_TRUE(border_noise);
  ExpectPaddingZero(output);
}

TEST_F(LayersTest, ReconfigAndMaxpool) {
  NetworkIO input = RandomBuffer({{4, 5}, {2, 3}}, 2, 13);
  const PositionMap& map = input.position_map();
  Reconfig fold("fold", 2, 2, 2);
  Maxpool pool("pool", 2, 2, 2);
  NetworkIO folded, pooled;
  fold.RunForward(false, input, nullptr, &scratch_, &folded);
  pool.RunForward(false, input, nullptr, &scratch_, &pooled);
  const PositionMap& out_map = folded.position_map();
  // 4 by 5 becomes 2 by 2 and 2 by 3 becomes 1 by 1, since an incomplete column at the right edge
  // is dropped.
  EXPECT_EQ(2, out_map.Size(DIM_HEIGHT));
  EXPECT_EQ(2, out_map.Size(DIM_WIDTH));
  EXPECT_EQ(1, out_map.HeightOf(1));
  EXPECT_EQ(1, out_map.WidthOf(1));
  for (int b = 0; b < 2; ++b) {
    for (int y = 0; y < out_map.HeightOf(b); ++y) {
      for (int x = 0; x < out_map.WidthOf(b); ++x) {
        const int t = PositionOf(out_map, b, y, x);
        for (int k = 0; k < 2; ++k) {
          float best = -1e9f;
          for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
              float v = input.f(PositionOf(map, b, 2 * y + j, 2 * x + i))[k];
              // Folding stacks the window's cells as features, x outside and y inside. For i = 1,
              // j = 0, k = 1 the index is (0 + 2) * 2 + 1 = 5. Pooling takes the maximum over the
              // same four cells, so one walk checks both.
              EXPECT_EQ(v, folded.f(t)[(j + i * 2) * 2 + k]);
              best = std::max(best, v);
            }
          }
          EXPECT_EQ(best, pooled.f(t)[k]);
        }
      }
    }
  }
  ExpectPaddingZero(folded);
  ExpectPaddingZero(pooled);
}

TEST_F(LayersTest, ContainersMatchTheirChildrenRunByHand) {
  NetworkIO input = RandomBuffer({{1, 6}, {1, 4}}, 3, 21);
  auto make_fc = [&](NetworkType type, int ni, int no) {
    auto fc = std::make_unique<FullyConnected>("fc", ni, no, type);
    fc->InitializeWeights(1.0f, &randomizer_);
    return fc;
  };
  // Series: tanh then softmax.
  auto first = make_fc(NT_TANH, 3, 4);
  auto second = make_fc(NT_SOFTMAX, 4, 2);
  // Ownership moves to the series below, but the layers stay where they are, so these pointers
  // remain usable while the series lives.
  FullyConnected* first_ptr = first.get();
  FullyConnected* second_ptr = second.get();
  Series series("series");
  series.AppendLayer(std::move(first));
  series.AppendLayer(std::move(second));
  NetworkIO by_hand1, by_hand2, out;
  first_ptr->RunForward(false, input, nullptr, &scratch_, &by_hand1);
  second_ptr->RunForward(false, by_hand1, nullptr, &scratch_, &by_hand2);
  series.RunForward(false, input, nullptr, &scratch_, &out);
  // The same layers run on the same data, so the values must be equal without any tolerance.
  for (int t = 0; t < input.Width(); ++t) ExpectRowNear(Row(by_hand2, t), out, t, 0, "series");
  // Parallel: outputs stacked in child order.
  auto left = make_fc(NT_RELU, 3, 2);
  auto right = make_fc(NT_LOGISTIC, 3, 3);
  NetworkIO left_out, right_out;
  // Run before the layers are moved into the container, after which left and right are null.
  left->RunForward(false, input, nullptr, &scratch_, &left_out);
  right->RunForward(false, input, nullptr, &scratch_, &right_out);
  Parallel parallel("par", NT_PARALLEL);
  parallel.AppendLayer(std::move(left));
  parallel.AppendLayer(std::move(right));
  parallel.RunForward(false, input, nullptr, &scratch_, &out);
  ASSERT_EQ(5, out.NumFeatures());
  for (int t = 0; t < input.Width(); ++t) {
    ExpectRowNear(Concat(Row(left_out, t), Row(right_out, t)), out, t, 0, "parallel");
  }
}

TEST_F(LayersTest, ReversedKindsRunTheChildOnTurnedData) {
  // The child is an LSTM, so its output depends on the scan direction.
  NetworkIO input = RandomBuffer({{3, 5}, {2, 3}}, 2, 31);
  const PositionMap& map = input.position_map();
  for (NetworkType type : {NT_RTL_REVERSED, NT_TTB_REVERSED, NT_XY_TRANSPOSE}) {
    auto child = std::make_unique<LSTM>("lstm", 2, 3, 3, false, NT_LSTM);
    child->InitializeWeights(1.0f, &randomizer_);
    child->ChangeTrainingState(TRAINING_OFF);
    LSTM* child_ptr = child.get();
    Reversed reversed("rev", type);
    reversed.AppendLayer(std::move(child));
    NetworkIO out;
    reversed.RunForward(false, input, nullptr, &scratch_, &out);
    // By hand: build the turned input, run the plain LSTM, turn the result back.
    PositionMap turned_map = map;
    // Transposing swaps the height and width of each image. The two reversals keep the shape.
    if (type == NT_XY_TRANSPOSE) turned_map.TransposeXY();
    NetworkIO turned;
    turned.SizeToMap(false, turned_map, 2);
    // Gives the turned position of an original one and serves both to fill the input and to read
    // the result back. Reversal uses the image's own size: in the image 3 wide, x = 0 goes to 2
    // and not to 4, so padding stays at the end. Transposing sends y = 2, x = 4 to y = 4, x = 2.
    auto target = [&](int b, int y, int x) {
      const int h = map.HeightOf(b), w = map.WidthOf(b);
      if (type == NT_RTL_REVERSED) return PositionOf(turned_map, b, y, w - 1 - x);
      if (type == NT_TTB_REVERSED) return PositionOf(turned_map, b, h - 1 - y, x);
      return PositionOf(turned_map, b, x, y);
    };
    for (int b = 0; b < 2; ++b) {
      for (int y = 0; y < map.HeightOf(b); ++y) {
        for (int x = 0; x < map.WidthOf(b); ++x) {
          std::copy(input.f(PositionOf(map, b, y, x)), input.f(PositionOf(map, b, y, x)) + 2,
                    turned.f(target(b, y, x)));
        }
      }
    }
    // The reference scans the turned data in plain order, so a match shows that the wrapper
    // changed the direction and restored the original places.
    std::vector<Vec> turned_out = ReferenceLSTM{*child_ptr}.Run(turned);
    for (int b = 0; b < 2; ++b) {
      for (int y = 0; y < map.HeightOf(b); ++y) {
        for (int x = 0; x < map.WidthOf(b); ++x) {
          ExpectRowNear(turned_out[target(b, y, x)], out, PositionOf(map, b, y, x), 1e-4,
                        Network::TypeName(type));
        }
      }
    }
    ExpectPaddingZero(out);
  }
}

TEST_F(LayersTest, InputPassesThroughAndScratchIsReused) {
  Input layer("in", TensorShape(1, 1, 0, 3));
  NetworkIO input = RandomBuffer({{1, 4}}, 3, 2), out;
  layer.RunForward(false, input, nullptr, &scratch_, &out);
  for (int t = 0; t < 4; ++t) ExpectRowNear(Row(input, t), out, t, 0, "input");
  // Calling Backward on an input layer reports a message on stderr, which is captured here to be
  // checked.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(layer.Backward(false, out, &scratch_, &out));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("Input::Backward should not be called!!"));
  // A buffer returned to the pool keeps its allocation.
  const float* first;
  {
    // Goes back to the pool at the end of this block. The next borrower asks for 500 values where
    // this one had 1000, so the same memory is large enough. The saved address is compared later,
    // not read through.
    NetworkScratch::IO borrowed(&scratch_);
    borrowed->SizeFlat(false, 100, 10);
    first = borrowed->f(0);
  }
  NetworkScratch::IO again(&scratch_);
  again->SizeFlat(false, 50, 10);
  EXPECT_EQ(first, again->f(0));
}

}  // namespace
}  // namespace vellacore
