// netbuild.cpp: assembling the trainer's network from the layer classes.
#include "training/netbuild.h"

#include "ccutil/tprintf.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/parallel.h"
#include "lstm/reconfig.h"
#include "lstm/reversed.h"
#include "lstm/series.h"
#include "lstm/weightmatrix.h"

namespace vellacore {

namespace {

// A convolution over the 3x3 neighbourhood followed by a tanh layer of features outputs.
void AddConvolution(Series* series, const std::string& name, int ni, int features) {
  series->AppendLayer(std::make_unique<Convolve>(name + "-gather", ni, 1, 1));
  // Each position now carries the features of its whole 3x3 window side by side, so this layer
  // sees ni * 9 inputs: 9 for conv1, and 144 for conv2 when conv1 has 16 features.
  series->AppendLayer(std::make_unique<FullyConnected>(name, ni * 9, features, NT_TANH));
}

}  // namespace

std::unique_ptr<Network> BuildLineNetwork(const LineNetworkOptions& options, int num_classes,
                                          float range, int seed) {
  // The two pools divide the height by 3 and then by 2, so only a multiple of 6 folds without a
  // remainder. InferLineNetworkOptions also relies on this check to turn down unusable sizes read
  // from a network.
  if (options.height < 6 || options.height % 6 != 0 || options.conv1 < 1 || options.conv2 < 1 ||
      options.lstm_cells < 1 || options.lstm_layers < 1 || num_classes < 2) {
    tprintf(
        "Unusable network options: height %d (a multiple of 6), conv %d,%d, lstm %dx%d, %d"
        " classes\n",
        options.height, options.conv1, options.conv2, options.lstm_layers, options.lstm_cells,
        num_classes);
    return nullptr;
  }
  auto series = std::make_unique<Series>("line");
  series->AppendLayer(std::make_unique<Input>("input", TensorShape(1, options.height, 0, 1)));
  AddConvolution(series.get(), "conv1", 1, options.conv1);
  series->AppendLayer(std::make_unique<Maxpool>("pool1", options.conv1, 3, 3));
  AddConvolution(series.get(), "conv2", options.conv1, options.conv2);
  series->AppendLayer(std::make_unique<Maxpool>("pool2", options.conv2, 1, 2));
  // A height of 36 shrinks to 12 and then 6 rows. Folding those rows into depth with 32 conv2
  // features gives the first LSTM layer 32 * 6 = 192 inputs per position.
  const int folded_height = options.height / 6;
  series->AppendLayer(std::make_unique<Reconfig>("fold", options.conv2, 1, folded_height));
  int features = options.conv2 * folded_height;
  for (int layer = 0; layer < options.lstm_layers; ++layer) {
    const std::string name = "lstm" + std::to_string(layer + 1);
    auto bidi = std::make_unique<Parallel>(name, NT_PAR_BIDI_LSTM);
    bidi->AppendLayer(std::make_unique<LSTM>(name + "-fwd", features, options.lstm_cells,
                                             options.lstm_cells, false, NT_LSTM));
    auto reversed = std::make_unique<Reversed>(name + "-rev", NT_RTL_REVERSED);
    reversed->AppendLayer(std::make_unique<LSTM>(name + "-bwd", features, options.lstm_cells,
                                                 options.lstm_cells, false, NT_LSTM));
    bidi->AppendLayer(std::move(reversed));
    series->AppendLayer(std::move(bidi));
    // The forward and backward outputs are joined in depth, so the next layer, or the softmax,
    // must be sized for both directions.
    features = 2 * options.lstm_cells;
  }
  series->AppendLayer(
      std::make_unique<FullyConnected>("output", features, num_classes, NT_SOFTMAX));
  series->ApplyNetworkFlags(NETFLAG_ADAM);
  series->ChangeTrainingState(TRAINING_ON);
  NetworkRandomizer randomizer(seed);
  series->InitializeWeights(range, &randomizer);
  // The randomizer is a local whose address was passed to the network, so it is detached before
  // the network outlives it.
  series->AttachRandomizer(nullptr);
  return series;
}

// Works by trial: sizes are read off the weight matrices, a one-layer probe shows how many
// matrices a layer takes, and a full rebuild confirms the result. options is written only on
// success.
bool InferLineNetworkOptions(Network* network, LineNetworkOptions* options) {
  std::vector<WeightMatrix*> weights;
  network->CollectWeights(&weights);
  // conv1, conv2, the LSTM gates, the output layer.
  if (weights.size() < 4) return false;
  LineNetworkOptions found;
  found.height = network->ExpectedInputShape().height;
  found.conv1 = weights[0]->NumOutputs();
  found.conv2 = weights[1]->NumOutputs();
  found.lstm_cells = weights[2]->NumOutputs();
  found.lstm_layers = 1;
  // Matrices per bidirectional layer, from a one-layer network of the same sizes.
  std::unique_ptr<Network> probe = BuildLineNetwork(found, 2, 0.1f, 1);
  if (probe == nullptr) return false;
  std::vector<WeightMatrix*> probe_weights;
  probe->CollectWeights(&probe_weights);
  // The 3 matrices outside the LSTM layers are conv1, conv2 and the output. If the probe had 11
  // matrices, a layer would take 8, and a network with 19 would have (19 - 3) / 8 = 2 layers.
  const size_t per_layer = probe_weights.size() - 3;
  if (per_layer == 0 || (weights.size() - 3) % per_layer != 0) return false;
  found.lstm_layers = static_cast<int>((weights.size() - 3) / per_layer);
  // The shapes must match a network built with these options.
  std::unique_ptr<Network> rebuilt = BuildLineNetwork(found, weights.back()->NumOutputs(), 0.1f, 1);
  if (rebuilt == nullptr || rebuilt->SpecString() != network->SpecString()) return false;
  *options = found;
  return true;
}

}  // namespace vellacore
