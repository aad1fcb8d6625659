// fullyconnected.h: the fully-connected layer types (Logistic ... SoftmaxNoCTC).
//
// Defines:
//   FullyConnected   one WeightMatrix of no rows and ni+1 columns and a non-linearity
//
// Notes:
//   (1) "Softmax" always produces float output, even from int8 input (the decoder wants
//       probabilities); the other types keep the input's mode.
//   (2) While training the layer keeps its input (float) and its outputs for Backward.
#ifndef VELLACORE_LSTM_FULLYCONNECTED_H_
#define VELLACORE_LSTM_FULLYCONNECTED_H_

#include "lstm/functions.h"
#include "lstm/network.h"
#include "lstm/networkio.h"
#include "lstm/weightmatrix.h"

namespace vellacore {

class FullyConnected : public Network {
 public:
  FullyConnected(const std::string& name, int ni, int no, NetworkType type);

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  void ChangeTrainingState(TrainingMode state) override;
  int InitializeWeights(float range, NetworkRandomizer* randomizer) override;
  int RemapOutputCodes(int old_no, const std::vector<int>& code_map) override;
  void QuantizeToInt8() override;
  void DebugWeights() override;
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) override;
  void CompareUpdateSigns(const Network& other, double* same, double* changed) const override;
  void CollectWeights(std::vector<WeightMatrix*>* matrices) override {
    matrices->push_back(&weights_);
  }
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

  // One position: out[0 .. no) from a float input row (used by the LSTM's softmax).
  void ForwardPosition(const float* input, float* out) const;
  // One position from an int8 row (padded); out must hold RoundedOutputs() entries.
  void ForwardPosition(const int8_t* input, float* out) const;
  // Applies the non-linearity to no values.
  void Activate(float* values) const;
  // Whether output deltas of this type are already pre-activation deltas (softmax with its
  // cross-entropy, and the linear type).
  bool DeltasArePreActivation() const;

  WeightMatrix& weights() { return weights_; }
  const WeightMatrix& weights() const { return weights_; }

 private:
  // The int8 forward over all positions of an int8 input (recognition).
  void ForwardInt8(const NetworkIO& input, NetworkScratch* scratch, NetworkIO* output);

  WeightMatrix weights_;
  NetworkIO saved_input_;   // float copy of the last training input
  NetworkIO saved_output_;  // outputs of the last training forward pass
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_FULLYCONNECTED_H_
