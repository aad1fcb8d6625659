// input.h: the Input layer: states the network's expected input shape and passes data through.
//
// Defines:
//   Input   first layer of every network; its shape decides how a line image is loaded
#ifndef VELLACORE_LSTM_INPUT_H_
#define VELLACORE_LSTM_INPUT_H_

#include "lstm/network.h"

namespace vellacore {

class Input : public Network {
 public:
  // Largest fixed input height (or one-dimensional depth) and fixed width a stored model may
  // declare.
  static constexpr int kMaxHeight = 512;
  static constexpr int kMaxWidth = 4096;

  Input(const std::string& name, int ni, int no);
  Input(const std::string& name, const TensorShape& shape);

  TensorShape ExpectedInputShape() const override { return shape_; }
  TensorShape ComputeOutputShape(const TensorShape& input) const override { return shape_; }
  std::string SpecString() const override;
  int HorizontalScaleFactor() const override { return 1; }
  void StoreHorizontalScale(int factor) override { cached_x_scale_ = factor; }
  int cached_x_scale() const { return cached_x_scale_; }
  void DebugWeights() override;
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

 private:
  TensorShape shape_;
  int cached_x_scale_ = 1;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_INPUT_H_
