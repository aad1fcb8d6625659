// Backward passes against finite differences of the forward pass, on tiny layers and a small
// stack; then the weight updates (momentum and Adam).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/networkbuilder.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm/parallel.h"
#include "lstm/reconfig.h"
#include "lstm/reversed.h"
#include "lstm/series.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

using testutil::RandomBuffer;

// Every float weight matrix below a network.
void CollectWeights(Network* network, std::vector<WeightMatrix*>* matrices) {
  // Layers are matched by their dynamic type, and layers without weights add nothing. The pointers
  // stay owned by the network, so the list must not outlive it. The position of a matrix in the
  // list is the number that failure messages print as "matrix m".
  if (auto* fc = dynamic_cast<FullyConnected*>(network)) {
    matrices->push_back(&fc->weights());
  } else if (auto* lstm = dynamic_cast<LSTM*>(network)) {
    for (int g = 0; g < lstm->NumGates(); ++g) matrices->push_back(&lstm->gate_weights(g));
    // The softmax inside an LSTM is a member and not a child layer, so the Plumbing branch would
    // not reach it. Without this line its gradient would go unchecked.
    if (lstm->softmax() != nullptr) matrices->push_back(&lstm->softmax()->weights());
  } else if (auto* plumbing = dynamic_cast<Plumbing*>(network)) {
    for (int i = 0; i < plumbing->LayerCount(); ++i) CollectWeights(plumbing->LayerAt(i), matrices);
  }
}

// Loss of an output: softmax outputs use cross-entropy against fixed targets, everything else
// a fixed random linear function. The deltas are d(loss)/d(output) (d/d(pre-activation) for
// softmax, the form Backward expects).
struct Loss {
  bool softmax;
  // Indexed as position * features + feature. For the softmax loss these are the target
  // probabilities, otherwise the coefficients of the linear function.
  std::vector<double> weights;  // per output element
  double Value(const NetworkIO& out) const {
    double total = 0.0;
    const int n = out.Width() * out.NumFeatures();
    for (int e = 0; e < n; ++e) {
      // Rows are read as one contiguous block starting at position 0, padding included. The floor
      // inside the logarithm keeps a zero output finite. A target of 1 on an output of 0.25 adds
      // -ln 0.25, about 1.386.
      double v = out.f(0)[e];
      total += softmax ? -weights[e] * std::log(std::max(v, 1e-30)) : weights[e] * v;
    }
    return total;
  }
  // For softmax with outputs 0.7 and 0.3 and the target on the first, the deltas are -0.3 and 0.3.
  // A padding row has zero outputs and no target, so its softmax deltas are zero. The linear
  // deltas are the coefficients themselves and do not depend on the output.
  void Deltas(const NetworkIO& out, NetworkIO* deltas) const {
    deltas->SizeFloatLike(out, out.NumFeatures());
    const int n = out.Width() * out.NumFeatures();
    for (int e = 0; e < n; ++e) {
      deltas->f(0)[e] = static_cast<float>(softmax ? out.f(0)[e] * 1.0 - weights[e] : weights[e]);
    }
    // Softmax with targets summing to 1 per position: d/d(pre) = out - target.
  }
};

// The output is needed first, for its size and to see which positions are valid. The fixed seed
// makes a failing element reproducible.
Loss MakeLoss(const NetworkIO& out, bool softmax, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Loss loss{softmax, std::vector<double>(out.Width() * out.NumFeatures())};
  if (!softmax) {
    for (double& w : loss.weights) w = value(rng);
    return loss;
  }
  // One-hot targets per valid position, none at padding.
  const int features = out.NumFeatures();
  for (int t = 0; t < out.Width(); ++t) {
    double row_total = 0.0;
    for (int k = 0; k < features; ++k) row_total += out.f(t)[k];
    // A softmax row sums to about 1 and a padding row to 0, so 0.5 separates them without
    // consulting the position map.
    if (row_total > 0.5) loss.weights[t * features + rng() % features] = 1.0;
  }
  return loss;
}

// Compares the gradients of one Backward call with central differences of the loss. The network is
// borrowed and must outlive the checker, while the input is owned because its values are nudged in
// place.
class GradientCheck {
 public:
  GradientCheck(Network* network, NetworkIO input, bool softmax_loss)
      : network_(network), input_(std::move(input)), softmax_loss_(softmax_loss) {}

  double Forward(NetworkIO* out) {
    NetworkRandomizer randomizer(3);  // the same noise every run
    // Convolve fills its borders from this generator. If the noise changed between two runs, the
    // difference of their losses would measure the noise and not the nudged value.
    network_->AttachRandomizer(&randomizer);
    network_->RunForward(false, input_, nullptr, &scratch_, out);
    // The generator is a local, so the network must let go of it before this function returns.
    network_->AttachRandomizer(nullptr);
    // The first call in Run comes before a loss exists. The sizes then differ and 0 is returned,
    // as that call serves to produce the output.
    if (loss_.weights.size() != static_cast<size_t>(out->Width() * out->NumFeatures())) return 0;
    return loss_.Value(*out);
  }

  // The order matters: an output to build the loss from, a forward pass on unchanged values, one
  // Backward, and then the numeric probes. The probes run the network forward again, so the
  // analytic gradients must already have been taken.
  void Run(const std::string& what) {
    NetworkIO out;
    Forward(&out);
    loss_ = MakeLoss(out, softmax_loss_, 77);
    Forward(&out);
    NetworkIO deltas, back;
    loss_.Deltas(out, &deltas);
    std::vector<WeightMatrix*> matrices;
    CollectWeights(network_, &matrices);
    // Backward adds to the gradients instead of replacing them, so leftovers from earlier use
    // would be counted as part of this result.
    for (WeightMatrix* m : matrices) m->gradient().Fill(0.0f);
    const bool has_back = network_->Backward(false, deltas, &scratch_, &back);
    // Counts comparisons, so that a network that yields neither weights nor input deltas fails
    // instead of passing with nothing tested.
    int checked = 0;
    for (size_t m = 0; m < matrices.size(); ++m) {
      // A reference to the live weights: Numeric changes them in place and the next Forward sees
      // the change.
      Array2D<float>& weights = matrices[m]->float_weights();
      const Array2D<float>& gradient = matrices[m]->gradient();
      ASSERT_EQ(weights.size(), gradient.size()) << what;
      for (size_t e = 0; e < weights.size(); ++e) {
        float* w = weights.data() + e;
        double numeric = Numeric(w);
        Expect(numeric, gradient.data()[e],
               what + " matrix " + std::to_string(m) + " element " + std::to_string(e));
        ++checked;
      }
    }
    if (has_back) {
      // d(loss)/d(input) at every valid input position.
      ASSERT_EQ(input_.Width(), back.Width()) << what;
      ASSERT_EQ(input_.NumFeatures(), back.NumFeatures()) << what;
      for (int t = 0; t < input_.Width(); ++t) {
        for (int k = 0; k < input_.NumFeatures(); ++k) {
          float* x = input_.f(t) + k;
          if (*x == 0.0f) continue;  // padding
          Expect(Numeric(x), back.f(t)[k],
                 what + " input " + std::to_string(t) + "," + std::to_string(k));
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0) << what;
  }

 private:
  // Central difference, whose error shrinks with the square of eps. For a loss of w * w at w = 3
  // it gives (3.002^2 - 2.998^2) / 0.004 = 0.024 / 0.004 = 6. A much smaller eps would drown in
  // the rounding of the float outputs. The saved value is put back as it was, because adding and
  // subtracting eps could leave a rounding error behind for later elements.
  double Numeric(float* value) {
    const float saved = *value;
    const float eps = 2e-3f;
    NetworkIO out;
    *value = saved + eps;
    double plus = Forward(&out);
    *value = saved - eps;
    double minus = Forward(&out);
    *value = saved;
    return (plus - minus) / (2.0 * eps);
  }
  void Expect(double numeric, double analytic, const std::string& what) {
    // The tolerance is absolute for small derivatives and relative for large ones: 0.01 for a
    // derivative of 0.5, 0.05 for one of 5.
    EXPECT_NEAR(numeric, analytic, 1e-2 * std::max(1.0, std::fabs(numeric))) << what;
  }

  Network* network_;
  NetworkIO input_;
  bool softmax_loss_;
  // Its weights are empty until Run builds the loss, which is what Forward tests for.
  Loss loss_;
  NetworkScratch scratch_;
};

std::unique_ptr<FullyConnected> MakeFC(NetworkType type, int ni, int no,
                                       NetworkRandomizer* randomizer) {
  auto fc = std::make_unique<FullyConnected>("fc", ni, no, type);
  fc->InitializeWeights(0.7f, randomizer);
  return fc;
}

// The state count is passed as the output count too, since these kinds output their state-sized h
// directly. Training is left on because Backward is to follow.
std::unique_ptr<LSTM> MakeLSTM(NetworkType type, int ni, int ns, NetworkRandomizer* randomizer) {
  auto lstm = std::make_unique<LSTM>("lstm", ni, ns, ns, false, type);
  lstm->InitializeWeights(0.7f, randomizer);
  return lstm;
}

TEST(BackwardTest, FullyConnectedTypes) {
  NetworkRandomizer randomizer(5);
  for (NetworkType type : {NT_TANH, NT_LOGISTIC, NT_RELU, NT_LINEAR, NT_SOFTMAX}) {
    std::unique_ptr<FullyConnected> fc = MakeFC(type, 3, 4, &randomizer);
    // The images are 4 and 2 positions wide, so the second one has padding. The softmax type needs
    // the cross-entropy loss, as its Backward takes deltas with respect to the pre-activation.
    GradientCheck check(fc.get(), RandomBuffer({{1, 4}, {1, 2}}, 3, 9), type == NT_SOFTMAX);
    check.Run(Network::TypeName(type));
  }
}

TEST(BackwardTest, LstmOneDimensionalForwardAndReversed) {
  NetworkRandomizer randomizer(6);
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Network>()> make;
  };
  const Case cases[] = {
      {"LSTM", [&] { return MakeLSTM(NT_LSTM, 2, 3, &randomizer); }},
      {"SummLSTM", [&] { return MakeLSTM(NT_SUMM_LSTM, 2, 3, &randomizer); }},
      {"RTLReversed LSTM",
       [&] {
         auto reversed = std::make_unique<Reversed>("rev", NT_RTL_REVERSED);
         reversed->AppendLayer(MakeLSTM(NT_LSTM, 2, 3, &randomizer));
         return std::unique_ptr<Network>(std::move(reversed));
       }},
      {"XYTranspose SummLSTM (summarising over y)",
       [&] {
         auto reversed = std::make_unique<Reversed>("rev", NT_XY_TRANSPOSE);
         reversed->AppendLayer(MakeLSTM(NT_SUMM_LSTM, 2, 3, &randomizer));
         return std::unique_ptr<Network>(std::move(reversed));
       }},
      {"XYTranspose LSTM",
       [&] {
         auto reversed = std::make_unique<Reversed>("rev", NT_XY_TRANSPOSE);
         reversed->AppendLayer(MakeLSTM(NT_LSTM, 2, 3, &randomizer));
         return std::unique_ptr<Network>(std::move(reversed));
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Network> network = c.make();
    // Two rows of 5 and one row of 3. Under the transpose the LSTM scans down the columns instead,
    // giving sequences of length 2 and 1.
    GradientCheck check(network.get(), RandomBuffer({{2, 5}, {1, 3}}, 2, 4), false);
    check.Run(c.what);
  }
}

// With no weight matrices to probe, these cases rest entirely on the deltas for the input. A
// Backward that returned false would leave the count at zero and fail.
TEST(BackwardTest, LayersWithoutWeights) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Network>()> make;
  };
  const Case cases[] = {
      {"Convolve", [] { return std::make_unique<Convolve>("conv", 2, 1, 1); }},
      {"Maxpool", [] { return std::make_unique<Maxpool>("pool", 2, 2, 2); }},
      {"Reconfig", [] { return std::make_unique<Reconfig>("fold", 2, 2, 1); }},
      {"TTBReversed Reconfig",
       [] {
         auto reversed = std::make_unique<Reversed>("rev", NT_TTB_REVERSED);
         reversed->AppendLayer(std::make_unique<Reconfig>("fold", 2, 1, 2));
         return std::unique_ptr<Network>(std::move(reversed));
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Network> network = c.make();
    // Sizes that do not divide evenly are included: a width of 5 at scale 2 gives 2 outputs, so
    // the last column reaches none and its delta must be zero. Max-pooling is differentiable here
    // as long as the two largest values of a window are further apart than the 0.002 step.
    GradientCheck check(network.get(), RandomBuffer({{4, 5}, {2, 3}}, 2, 8), false);
    check.Run(c.what);
  }
}

TEST(BackwardTest, SmallStack) {
  NetworkRandomizer randomizer(8);
  Series series("stack");
  series.AppendLayer(std::make_unique<Input>("in", TensorShape(1, 4, 0, 1)));
  series.AppendLayer(std::make_unique<Convolve>("conv", 1, 1, 1));  // 9
  series.AppendLayer(std::make_unique<Maxpool>("pool", 9, 1, 2));   // 9, height 2
  series.AppendLayer(std::make_unique<Reconfig>("fold", 9, 1, 2));  // 18, height 1
  auto bidi = std::make_unique<Parallel>("bidi", NT_PAR_BIDI_LSTM);
  bidi->AppendLayer(std::make_unique<LSTM>("fwd", 18, 3, 3, false, NT_LSTM));
  auto reversed = std::make_unique<Reversed>("rev", NT_RTL_REVERSED);
  reversed->AppendLayer(std::make_unique<LSTM>("bwd", 18, 3, 3, false, NT_LSTM));
  // Forward and reversed halves give 3 features each, which makes the 6 inputs of the tanh layer.
  bidi->AppendLayer(std::move(reversed));
  series.AppendLayer(std::move(bidi));
  series.AppendLayer(std::make_unique<FullyConnected>("tanh", 6, 4, NT_TANH));
  series.AppendLayer(std::make_unique<FullyConnected>("out", 4, 5, NT_SOFTMAX));
  series.InitializeWeights(0.5f, &randomizer);
  GradientCheck check(&series, RandomBuffer({{4, 6}}, 1, 12), true);
  check.Run("stack");
}

// Data-parallel training: replicas made through the stream form, each running its own line,
// sum to the gradient one network accumulates over both lines.
TEST(BackwardTest, ReplicaGradientsSumToTheSequentialGradient) {
  NetworkRandomizer randomizer(4);
  Series master("stack");
  master.AppendLayer(std::make_unique<LSTM>("lstm", 2, 3, 3, false, NT_LSTM));
  master.AppendLayer(std::make_unique<FullyConnected>("out", 3, 4, NT_SOFTMAX));
  master.InitializeWeights(0.5f, &randomizer);
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  ASSERT_TRUE(master.WriteTo(&out));
  std::unique_ptr<Network> replicas[2];
  for (auto& replica : replicas) {
    TFile in;
    // Both replicas read the same bytes from the start through their own reader, so they begin
    // with equal weights but share no gradient storage.
    in.OpenBuffer(bytes.data(), bytes.size());
    replica = Network::ReadNetwork(&in);
    ASSERT_NE(nullptr, replica);
  }
  const NetworkIO lines[2] = {RandomBuffer({{1, 6}}, 2, 1), RandomBuffer({{1, 4}}, 2, 2)};
  NetworkScratch scratch;
  auto run = [&](Network* network, const NetworkIO& line) {
    NetworkIO output, deltas, back;
    network->RunForward(false, line, nullptr, &scratch, &output);
    deltas.SizeFloatLike(output, output.NumFeatures());
    for (int t = 0; t < output.Width(); ++t) {
      // The target class cycles with the position, so position 5 has class 1. The delta is output
      // minus one-hot target, as for the softmax loss above.
      for (int k = 0; k < 4; ++k) deltas.f(t)[k] = output.f(t)[k] - (k == t % 4 ? 1.0f : 0.0f);
    }
    network->Backward(false, deltas, &scratch, &back);
  };
  std::vector<WeightMatrix*> master_weights, weights0, weights1;
  master.CollectWeights(&master_weights);
  replicas[0]->CollectWeights(&weights0);
  replicas[1]->CollectWeights(&weights1);
  // Four gate matrices of the one-dimensional LSTM plus the one of the output layer. The lists are
  // compared index by index, so all three networks have to give their matrices in the same order.
  ASSERT_EQ(5u, master_weights.size());
  for (WeightMatrix* m : master_weights) m->gradient().Fill(0.0f);
  for (int r = 0; r < 2; ++r) {
    for (WeightMatrix* m : r == 0 ? weights0 : weights1) m->gradient().Fill(0.0f);
  }
  // The gradients are not cleared between these two calls, so the master holds the sum over both
  // lines.
  run(&master, lines[0]);
  run(&master, lines[1]);
  run(replicas[0].get(), lines[0]);
  run(replicas[1].get(), lines[1]);
  for (size_t m = 0; m < master_weights.size(); ++m) {
    // Adds into the first replica in place. The tolerance below allows for float additions made in
    // a different order.
    weights0[m]->AddGradientFrom(*weights1[m]);
    const Array2D<float>& expected = master_weights[m]->gradient();
    const Array2D<float>& summed = weights0[m]->gradient();
    for (size_t e = 0; e < expected.size(); ++e) {
      EXPECT_NEAR(expected.data()[e], summed.data()[e], 1e-5) << m << "," << e;
    }
  }
  // After the update the replica takes the master's weights.
  master.ApplyUpdate(0.01f, 0.9f, 0.999f, 2);
  for (size_t m = 0; m < master_weights.size(); ++m) {
    weights1[m]->CopyWeightsFrom(*master_weights[m]);
    EXPECT_EQ(master_weights[m]->float_weights(), weights1[m]->float_weights());
  }
}

// The pieces together: a small model learns per-position classes with Adam.
TEST(BackwardTest, TrainingReducesTheLoss) {
  std::string error;
  std::unique_ptr<Network> network = BuildNetwork("[1,1,0,4 Lbx6 O1c3]", &error);
  ASSERT_NE(nullptr, network) << error;
  // Set before the weights are initialised, because a matrix is told whether it uses Adam at that
  // point.
  network->ApplyNetworkFlags(NETFLAG_ADAM);
  NetworkRandomizer randomizer(9);
  network->InitializeWeights(0.3f, &randomizer);
  NetworkIO input = RandomBuffer({{1, 12}}, 4, 3);
  // Class of each position: from the sign of its first feature and of its left neighbour's.
  std::vector<int> targets(12);
  for (int t = 0; t < 12; ++t) {
    // Gives classes 0 to 2: both positive is 2, one of them is 1. Position 0 has no left neighbour
    // and so reaches at most 1. The neighbour's part can't be learnt from the current position
    // alone.
    targets[t] = (input.f(t)[0] > 0) + (t > 0 && input.f(t - 1)[0] > 0);
  }
  NetworkScratch scratch;
  // Returns the loss from before the update. With false it measures without changing any weights.
  // The gradients need no clearing between steps, since an update consumes them.
  auto step = [&](bool update) {
    NetworkIO output, deltas, back;
    network->RunForward(false, input, nullptr, &scratch, &output);
    deltas.SizeFloatLike(output, 3);
    double loss = 0.0;
    for (int t = 0; t < 12; ++t) {
      for (int k = 0; k < 3; ++k) deltas.f(t)[k] = output.f(t)[k] - (k == targets[t] ? 1.0f : 0.0f);
      loss -= std::log(std::max(1e-10f, output.f(t)[targets[t]]));
    }
    if (update) {
      network->Backward(false, deltas, &scratch, &back);
      network->ApplyUpdate(0.02f, 0.9f, 0.999f, 1);
    }
    return loss;
  };
  const double initial = step(false);
  for (int i = 0; i < 150; ++i) step(true);
  const double final_loss = step(false);
  // An even guess over 3 classes costs 12 * ln 3, about 13.2. From such a start the final loss
  // must drop below about 2.6, roughly a probability of 0.8 for the right class at each position.
  EXPECT_LT(final_loss, 0.2 * initial) << initial << " -> " << final_loss;
}

TEST(BackwardTest, UpdatesMoveAgainstTheGradient) {
  for (bool adam : {false, true}) {
    WeightMatrix matrix;
    NetworkRandomizer randomizer(2);
    matrix.InitWeightsFloat(2, 2, adam, 0.5f, &randomizer);
    // A copy, because Update changes the weights in place.
    const Array2D<float> before = matrix.float_weights();
    matrix.gradient().Fill(0.0f);
    matrix.gradient()[0][0] = 2.0f;
    // Column 2 follows the two input columns and holds the bias, so the bias is shown to move as
    // well.
    matrix.gradient()[1][2] = -1.0f;
    // For Adam with gradient 2, the mean is 0.5 * 2 = 1, corrected by 1 - 0.5 to 2. The mean
    // square is 0.001 * 4, corrected to 4, with root 2. The step is therefore 0.1 * 2 / 2 = 0.1.
    matrix.Update(0.1f, 0.5f, 0.999f, 1);
    const Array2D<float>& after = matrix.float_weights();
    EXPECT_LT(after[0][0], before[0][0]) << adam;
    EXPECT_GT(after[1][2], before[1][2]) << adam;
    EXPECT_EQ(before[0][1], after[0][1]) << adam;
    if (adam) {
      // First bias-corrected Adam step: lr * m_hat / sqrt(v_hat) = lr * sign(g).
      EXPECT_NEAR(before[0][0] - 0.1f, after[0][0], 1e-4);
    } else {
      EXPECT_NEAR(before[0][0] - 0.2f, after[0][0], 1e-6);
      // Momentum carries the last step on with no new gradient.
      matrix.Update(0.1f, 0.5f, 0.999f, 1);
      // The first step was 0.1 * 2 = 0.2. Half of it, 0.1, is carried on by the momentum of 0.5,
      // which makes 0.3 in total.
      EXPECT_NEAR(before[0][0] - 0.3f, matrix.float_weights()[0][0], 1e-6);
    }
    // The gradient is consumed.
    EXPECT_EQ(0.0f, matrix.gradient()[0][0]);
  }
}

}  // namespace
}  // namespace vellacore
