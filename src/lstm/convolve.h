// convolve.h: the Convolve layer: gathers each position's neighbourhood into its features.
//
// Defines:
//   Convolve   half_x, half_y; no = ni * (2*half_x+1) * (2*half_y+1). Neighbours outside the
//              image are filled with noise (not zeros), so borders look like the training data.
#ifndef VELLACORE_LSTM_CONVOLVE_H_
#define VELLACORE_LSTM_CONVOLVE_H_

#include "lstm/network.h"

namespace vellacore {

class Convolve : public Network {
 public:
  Convolve(const std::string& name, int ni, int half_x, int half_y);

  std::string SpecString() const override;
  void DebugWeights() override {}
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

  int half_x() const { return half_x_; }
  int half_y() const { return half_y_; }

 private:
  int32_t half_x_;
  int32_t half_y_;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_CONVOLVE_H_
