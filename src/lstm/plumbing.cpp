// plumbing.cpp: the container base class.
#include "lstm/plumbing.h"

#include <cstdlib>

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

Plumbing::Plumbing(const std::string& name, NetworkType type) : Network(type, name, 0, 0) {}

TensorShape Plumbing::ExpectedInputShape() const {
  return stack_.empty() ? TensorShape() : stack_[0]->ExpectedInputShape();
}

void Plumbing::ChangeTrainingState(TrainingMode state) {
  Network::ChangeTrainingState(state);
  for (auto& child : stack_) child->ChangeTrainingState(state);
}

void Plumbing::ApplyNetworkFlags(int flags) {
  Network::ApplyNetworkFlags(flags);
  for (auto& child : stack_) child->ApplyNetworkFlags(flags);
}

// The base class call's own return value is ignored. The total is restarted at 0 and built from
// the children alone, so children returning 100 and 40 weights give 140, and an empty container
// gives 0.
int Plumbing::InitializeWeights(float range, NetworkRandomizer* randomizer) {
  Network::InitializeWeights(range, randomizer);
  num_weights_ = 0;
  for (auto& child : stack_) num_weights_ += child->InitializeWeights(range, randomizer);
  return num_weights_;
}

// Remapping can change a child's weight count, so the container's total is recounted from the
// values the children return instead of being adjusted.
int Plumbing::RemapOutputCodes(int old_no, const std::vector<int>& code_map) {
  num_weights_ = 0;
  for (auto& child : stack_) num_weights_ += child->RemapOutputCodes(old_no, code_map);
  return num_weights_;
}

void Plumbing::QuantizeToInt8() {
  for (auto& child : stack_) child->QuantizeToInt8();
}

void Plumbing::AttachRandomizer(NetworkRandomizer* randomizer) {
  Network::AttachRandomizer(randomizer);
  for (auto& child : stack_) child->AttachRandomizer(randomizer);
}

bool Plumbing::PrepareBackprop(bool needed) {
  needs_to_backprop_ = needed;
  bool any = false;
  // The child call stands to the left of `||` on purpose: with `any` first, short-circuiting would
  // leave the children after the first true one unprepared.
  for (auto& child : stack_) any = child->PrepareBackprop(needed) || any;
  return any || needed;
}

// The first child stands for the whole container here, as it does for the input shape. An empty
// container is neutral and reports 1.
int Plumbing::HorizontalScaleFactor() const {
  return stack_.empty() ? 1 : stack_[0]->HorizontalScaleFactor();
}

void Plumbing::StoreHorizontalScale(int factor) {
  for (auto& child : stack_) child->StoreHorizontalScale(factor);
}

void Plumbing::DebugWeights() {
  for (auto& child : stack_) child->DebugWeights();
}

// The order written is base header, child count, children, then learning rates if the flag is set.
// ReadFrom begins at the count, so the base header must already have been consumed when it is
// called.
bool Plumbing::WriteTo(TFile* fp) const {
  if (!Network::WriteTo(fp)) return false;
  uint32_t count = static_cast<uint32_t>(stack_.size());
  if (!fp->Serialize(&count)) return false;
  for (const auto& child : stack_) {
    if (!child->WriteTo(fp)) return false;
  }
  if (network_flags_ & NETFLAG_LAYER_RATES) return fp->Serialize(learning_rates_);
  return true;
}

bool Plumbing::ReadFrom(TFile* fp) {
  stack_.clear();
  no_ = 0;
  uint32_t count;
  if (!fp->DeSerialize(&count)) return false;
  // A child takes at least its header (about 20 bytes); larger counts are corrupt.
  if (count > kMaxChildren || count > fp->BytesLeft() / 20) {
    tprintf("Network container %s claims %u children\n", name_.c_str(), count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Children are read one level deeper than this container. A child that cannot be read, or that
    // AddLayer refuses, ends the load with the earlier children still in `stack_`.
    std::unique_ptr<Network> child = ReadNetwork(fp, nesting_depth_ + 1);
    if (child == nullptr || !AddLayer(std::move(child))) return false;
  }
  if (network_flags_ & NETFLAG_LAYER_RATES) {
    uint32_t rates;
    if (!fp->DeSerialize(&rates)) return false;
    // The count is checked against both the limit and the bytes left before the resize, so a
    // corrupt file cannot force a huge allocation.
    if (rates > kMaxLearningRates || rates > fp->BytesLeft() / sizeof(float)) return false;
    learning_rates_.resize(rates);
    if (rates > 0 && !fp->DeSerialize(learning_rates_.data(), rates)) return false;
  }
  return true;
}

// The first child sets both sizes. In a series the output size becomes that of the newest child;
// otherwise outputs add up over a shared input. Children of 36 to 48 and 48 to 96 make a series of
// 36 to 96, while two children of 36 to 48 and 36 to 96 side by side make 36 to 144. A refused
// child is destroyed and the container stays as it was.
bool Plumbing::AddLayer(std::unique_ptr<Network> child) {
  if (stack_.empty()) {
    ni_ = child->NumInputs();
    no_ = child->NumOutputs();
  } else if (type_ == NT_SERIES) {
    if (child->NumInputs() != no_) {
      tprintf("Layer %s takes %d inputs, but the series before it gives %d\n",
              child->name().c_str(), child->NumInputs(), no_);
      return false;
    }
    no_ = child->NumOutputs();
  } else {
    if (child->NumInputs() != ni_) {
      tprintf("Layer %s takes %d inputs, but its container %s gets %d\n", child->name().c_str(),
              child->NumInputs(), name_.c_str(), ni_);
      return false;
    }
    no_ += child->NumOutputs();
  }
  child->set_nesting_depth(nesting_depth_ + 1);
  stack_.push_back(std::move(child));
  return true;
}

void Plumbing::AppendLayer(std::unique_ptr<Network> child) {
  bool added = AddLayer(std::move(child));
  ASSERT_HOST(added);
}

// Each pass resolves one index and steps into that container. With "1:0", child 1 is taken first,
// then its child 0. Once a non-container is reached it is returned and the remaining text is
// ignored, which is why the trailing colon from ListLayerPaths is accepted for leaves.
Network* Plumbing::LayerByPath(const std::string& path) const {
  const Plumbing* container = this;
  size_t start = 0;
  while (true) {
    size_t end = path.find(':', start);
    std::string part =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    char* rest = nullptr;
    long index = std::strtol(part.c_str(), &rest, 10);
    // The empty test is needed because strtol turns an empty string into 0, which would pass as a
    // valid index.
    if (part.empty() || *rest != '\0' || index < 0 || index >= container->LayerCount()) {
      return nullptr;
    }
    Network* layer = container->LayerAt(static_cast<int>(index));
    if (end == std::string::npos || !layer->IsContainer()) return layer;
    container = static_cast<const Plumbing*>(layer);
    start = end + 1;
  }
}

// Recursion puts the parent's index before each path of the child. A leaf followed by a container
// of two leaves gives "0:", "1:0:" and "1:1:"; an empty container adds nothing.
std::vector<std::string> Plumbing::ListLayerPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < LayerCount(); ++i) {
    std::string prefix = std::to_string(i) + ":";
    if (stack_[i]->IsContainer()) {
      for (const std::string& sub :
           static_cast<const Plumbing*>(stack_[i].get())->ListLayerPaths()) {
        paths.push_back(prefix + sub);
      }
    } else {
      paths.push_back(prefix);
    }
  }
  return paths;
}

void Plumbing::ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) {
  for (size_t i = 0; i < stack_.size(); ++i) {
    // The list of rates may be shorter than the list of children, since neither loading nor the
    // setter ties the two together. Children past its end use the common rate.
    float rate = (network_flags_ & NETFLAG_LAYER_RATES) && i < learning_rates_.size()
                     ? learning_rates_[i]
                     : learning_rate;
    stack_[i]->ApplyUpdate(rate, momentum, adam_beta, num_samples);
  }
}

void Plumbing::CompareUpdateSigns(const Network& other, double* same, double* changed) const {
  const auto* plumbing = dynamic_cast<const Plumbing*>(&other);
  // A different kind of network or a different child count leaves both totals untouched, so the
  // caller sees no contribution from this container.
  if (plumbing == nullptr || plumbing->LayerCount() != LayerCount()) return;
  for (int i = 0; i < LayerCount(); ++i) {
    stack_[i]->CompareUpdateSigns(*plumbing->stack_[i], same, changed);
  }
}

}  // namespace vellacore
