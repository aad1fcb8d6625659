// parallel.h: the Parallel container types: children on the same input, outputs stacked in
// depth (Parallel, Replicated, ParBidiLSTM, DepParUDLSTM, Par2dLSTM).
#ifndef VELLACORE_LSTM_PARALLEL_H_
#define VELLACORE_LSTM_PARALLEL_H_

#include "lstm/plumbing.h"

namespace vellacore {

class Parallel : public Plumbing {
 public:
  Parallel(const std::string& name, NetworkType type);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_PARALLEL_H_
