// lstm.h: the LSTM layer types (LSTM, SummLSTM, LSTMSoftmax, LSTMBinarySoftmax), 1-D and 2-D.
//
// Defines:
//   LSTM   na = ni + nf + ns (+ ns when two-dimensional); gates, in stored order: cell input,
//          input gate, first forget gate, output gate, second forget gate (2-D only); an owned
//          "Softmax" FullyConnected for types LSTMSoftmax / LSTMBinarySoftmax
//
// Notes:
//   (1) The gate input of position t is [input(t), fed-back softmax (nf), h(t-1) (ns),
//       h of the position above (ns, 2-D)]. State and output restart at zero on every row.
//   (2) While training (1-D, float weights) the layer keeps the gate inputs, gate values and
//       states of the last forward pass for Backward. Backward covers types LSTM and SummLSTM
//       in one dimension (other directions through the Reversed containers); the softmax-feedback
//       and two-dimensional kinds run forward only.
//   (3) Float forward: the input-side products of a whole line are one matrix product; per
//       position only the recurrent columns are multiplied. The int8 forward of the plain
//       1-D kinds does the same with exact integer sums (input side over blocks of positions,
//       recurrent side per step), so it gives the same values as the position-by-position path.
#ifndef VELLACORE_LSTM_LSTM_H_
#define VELLACORE_LSTM_LSTM_H_

#include <memory>
#include <vector>

#include "lstm/fullyconnected.h"
#include "lstm/network.h"
#include "lstm/networkio.h"
#include "lstm/weightmatrix.h"

namespace vellacore {

class LSTM : public Network {
 public:
  enum Gate { CELL_INPUT, INPUT_GATE, FORGET_GATE, OUTPUT_GATE, FORGET_GATE2, GATE_COUNT };

  LSTM(const std::string& name, int ni, int ns, int no, bool two_dimensional, NetworkType type);
  ~LSTM() override;

  TensorShape ComputeOutputShape(const TensorShape& input) const override;
  std::string SpecString() const override;
  void ChangeTrainingState(TrainingMode state) override;
  int InitializeWeights(float range, NetworkRandomizer* randomizer) override;
  int RemapOutputCodes(int old_no, const std::vector<int>& code_map) override;
  void QuantizeToInt8() override;
  void AttachRandomizer(NetworkRandomizer* randomizer) override;
  void DebugWeights() override;
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) override;
  void CompareUpdateSigns(const Network& other, double* same, double* changed) const override;
  void CollectWeights(std::vector<WeightMatrix*>* matrices) override {
    for (int g = 0; g < NumGates(); ++g) matrices->push_back(&gate_weights_[g]);
    if (softmax_ != nullptr) softmax_->CollectWeights(matrices);
  }
  void RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                  NetworkScratch* scratch, NetworkIO* output) override;
  bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                NetworkIO* back_deltas) override;

  int na() const { return na_; }
  int ns() const { return ns_; }
  int nf() const { return nf_; }
  bool two_dimensional() const { return two_dimensional_; }
  int NumGates() const { return two_dimensional_ ? GATE_COUNT : GATE_COUNT - 1; }
  WeightMatrix& gate_weights(int gate) { return gate_weights_[gate]; }
  const WeightMatrix& gate_weights(int gate) const { return gate_weights_[gate]; }
  FullyConnected* softmax() const { return softmax_.get(); }

 private:
  // Builds stacked_ from the int8 gates (1-D only; cleared otherwise).
  void StackInt8Gates();
  // Whether RunForward may take ForwardInt8 for this input.
  bool CanRunInt8Batched(const NetworkIO& input) const;
  // The int8 forward of a 1-D LSTM or SummLSTM without feedback on int8 input; output sized.
  void ForwardInt8(const NetworkIO& input, NetworkScratch* scratch, NetworkIO* output);
  // Number of bits needed for values 0 .. n-1 (the smallest k with 2^k >= n).
  static int BitsFor(int n);

  int32_t na_;
  int32_t ns_;
  int32_t nf_;
  bool two_dimensional_;
  WeightMatrix gate_weights_[GATE_COUNT];
  std::unique_ptr<FullyConnected> softmax_;
  // The four int8 gates of a 1-D layer as one matrix (rows a, i, f, o) of 16-bit pairs, with
  // their scales; built whenever the gates become int8 (quantising, reading).
  Int16Matrix stacked_;
  Int8Matrix recurrent8_;  // the recurrent columns of stacked_, for the one-vector product
  Int8Matrix input8_;      // the input columns of stacked_, for the byte dot product
  std::vector<float> stacked_scales_;

  // Training state of the last forward pass (1-D float only).
  bool saved_for_backward_ = false;
  PositionMap saved_input_map_;
  NetworkIO saved_gate_inputs_;  // float, na features per position
  NetworkIO saved_gates_;        // float, 4 * ns per position: a, i, f, o
  NetworkIO saved_states_;       // float, ns per position: c after the step
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_LSTM_H_
