// reversed.h: the Reversed containers: one child run on x-reversed, y-reversed or transposed
// data (RTLReversed, TTBReversed, XYTranspose); the child's output is turned back the same way.
#ifndef VELLACORE_LSTM_REVERSED_H_
#define VELLACORE_LSTM_REVERSED_H_

#include "lstm/plumbing.h"

namespace vellacore {

class Reversed : public Plumbing {
 public:
  Reversed(const std::string& name, NetworkType type);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  bool AddLayer(std::unique_ptr<Network> child) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

 private:
  // target = the reversal of source for this layer's type.
  void Reverse(const NetworkIO& source, NetworkIO* target) const;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_REVERSED_H_
