// netbuild.h: the line recogniser network the trainer builds.
//
// Defines:
//   LineNetworkOptions  input height and layer sizes
//   BuildLineNetwork    Series: Input -> 3x3 convolution + tanh -> 3x3 max-pool -> 3x3 convolution
//                       + tanh -> 1x2 max-pool -> fold the height into depth -> bidirectional
//                       LSTM layers -> softmax over the output classes
//   InferLineNetworkOptions  the options a network of that shape was built with
//
// Notes:
//   (1) Positions are down-scaled by 3 in x: a character of a 36-pixel line keeps 4-8 output
//       positions, ample for CTC (which needs a blank between repeated letters).
//   (2) Every activation before the softmax is tanh or LSTM-bounded, so the int8 form keeps
//       its accuracy.
#ifndef VELLACORE_TRAINING_NETBUILD_H_
#define VELLACORE_TRAINING_NETBUILD_H_

#include <memory>
#include <string>

#include "lstm/network.h"

namespace vellacore {

struct LineNetworkOptions {
  int height = 36;      // input height in pixels (a multiple of 6)
  int conv1 = 16;       // features of the first convolution
  int conv2 = 32;       // features of the second convolution
  int lstm_cells = 96;  // cells per direction of each bidirectional layer
  int lstm_layers = 2;  // bidirectional layers
};

// The network with weights uniform in [-range, range) from a generator seeded with seed, Adam
// on, training state on. nullptr (with a message) for unusable options.
std::unique_ptr<Network> BuildLineNetwork(const LineNetworkOptions& options, int num_classes,
                                          float range, int seed);

// The options network (built by BuildLineNetwork) was built with: height from its input shape,
// the sizes from its weight matrices. False when the network is not of that shape.
bool InferLineNetworkOptions(Network* network, LineNetworkOptions* options);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_NETBUILD_H_
