// series.h: the Series container: children run one after another.
//
// Defines:
//   Series   child i reads what child i-1 wrote; the horizontal scale is the product of the
//            children's
#ifndef VELLACORE_LSTM_SERIES_H_
#define VELLACORE_LSTM_SERIES_H_

#include "lstm/plumbing.h"

namespace vellacore {

class Series : public Plumbing {
 public:
  explicit Series(const std::string& name);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  int InitializeWeights(float range, NetworkRandomizer* randomizer) override;
  int RemapOutputCodes(int old_no, const std::vector<int>& code_map) override;
  bool PrepareBackprop(bool needed) override;
  int HorizontalScaleFactor() const override;
  void StoreHorizontalScale(int factor) override;
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_SERIES_H_
