// plumbing.h: the base of the container layers (Series, Parallel, Reversed).
//
// Defines:
//   Plumbing   owns an ordered list of child networks (`stack_`) and optional per-child
//              learning rates; passes training operations to every child
//
// Notes:
//   (1) AddLayer checks the container invariants and refuses (false) a child that does not
//       fit, so a malformed model is a failed load rather than an abort.
#ifndef VELLACORE_LSTM_PLUMBING_H_
#define VELLACORE_LSTM_PLUMBING_H_

#include <memory>
#include <string>
#include <vector>

#include "lstm/network.h"

namespace vellacore {

class Plumbing : public Network {
 public:
  Plumbing(const std::string& name, NetworkType type);

  TensorShape ExpectedInputShape() const override;
  std::string SpecString() const override {
    return "Sub-classes of Plumbing must implement spec()!";
  }
  bool IsContainer() const override { return true; }
  void ChangeTrainingState(TrainingMode state) override;
  void ApplyNetworkFlags(int flags) override;
  int InitializeWeights(float range, NetworkRandomizer* randomizer) override;
  int RemapOutputCodes(int old_no, const std::vector<int>& code_map) override;
  void QuantizeToInt8() override;
  void AttachRandomizer(NetworkRandomizer* randomizer) override;
  bool PrepareBackprop(bool needed) override;
  int HorizontalScaleFactor() const override;
  void StoreHorizontalScale(int factor) override;
  void DebugWeights() override;
  bool WriteTo(TFile* fp) const override;
  bool ReadFrom(TFile* fp) override;
  void ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) override;
  void CompareUpdateSigns(const Network& other, double* same, double* changed) const override;
  void CollectWeights(std::vector<WeightMatrix*>* matrices) override {
    for (auto& child : stack_) child->CollectWeights(matrices);
  }

  // Appends a child, re-establishing ni/no; false (with a message) if it does not fit.
  virtual bool AddLayer(std::unique_ptr<Network> child);
  // Same, for construction code where a misfit is a programming error.
  void AppendLayer(std::unique_ptr<Network> child);

  int LayerCount() const { return static_cast<int>(stack_.size()); }
  Network* LayerAt(int index) const { return stack_[index].get(); }
  // Layer at a path of child indices such as "1:0:2"; nullptr when the path is bad.
  Network* LayerByPath(const std::string& path) const;
  // Paths of every non-container descendant.
  std::vector<std::string> ListLayerPaths() const;
  const std::vector<float>& learning_rates() const { return learning_rates_; }
  void set_learning_rates(const std::vector<float>& rates) { learning_rates_ = rates; }

 protected:
  std::vector<std::unique_ptr<Network>> stack_;
  std::vector<float> learning_rates_;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_PLUMBING_H_
