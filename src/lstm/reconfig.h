// reconfig.h: the Reconfig layer: folds each sx x sy rectangle of positions into depth.
//
// Defines:
//   Reconfig   x scale, y scale; no = ni * sx * sy; output map = input map shrunk by the scales
//
// Notes:
//   (1) Feature block (j + i * sy) of an output position holds source (x*sx + i, y*sy + j);
//       sources outside the image leave zeros.
#ifndef VELLACORE_LSTM_RECONFIG_H_
#define VELLACORE_LSTM_RECONFIG_H_

#include <vector>

#include "lstm/network.h"
#include "lstm/networkio.h"

namespace vellacore {

class Reconfig : public Network {
 public:
  Reconfig(const std::string& name, int ni, int x_scale, int y_scale);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  int HorizontalScaleFactor() const override { return x_scale_; }
  void DebugWeights() override {}
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

  int x_scale() const { return x_scale_; }
  int y_scale() const { return y_scale_; }

 protected:
  // Reads the scales; false on implausible values.
  bool ReadScales(TFile* fp);

  int32_t x_scale_;
  int32_t y_scale_;
  PositionMap back_map_;  // the input map of the last training forward pass
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_RECONFIG_H_
