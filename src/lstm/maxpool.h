// maxpool.h: the Maxpool layer: the maximum of each sx x sy rectangle, per feature.
//
// Defines:
//   Maxpool   as Reconfig but no = ni; while training it records the winning source positions
#ifndef VELLACORE_LSTM_MAXPOOL_H_
#define VELLACORE_LSTM_MAXPOOL_H_

#include <vector>

#include "lstm/reconfig.h"

namespace vellacore {

class Maxpool : public Reconfig {
 public:
  Maxpool(const std::string& name, int ni, int x_scale, int y_scale);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  bool ReadFrom(TFile* fp) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

 private:
  // Recognition path: int8 maxima without winners.
  void MaxpoolInt8(const NetworkIO& input, NetworkIO* output) const;

  std::vector<int> maxes_;  // per output position and feature, the winning source position
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_MAXPOOL_H_
