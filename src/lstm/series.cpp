// series.cpp: the Series container.
//
// Notes:
//   (1) A series of zero children passes its input through and one of a single child runs
//       that child directly; neither occurs in built networks, but a loaded file may hold them.
#include "lstm/series.h"

#include "ccutil/tprintf.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"

namespace vellacore {

// Chains its children so that the output of one is the input of the next, for shapes and
// activations in forward order and for deltas in reverse. Weight counts are summed over the
// children and horizontal scales multiplied. Both passes alternate between two scratch buffers,
// with the last step writing straight into the caller's output. PrepareBackprop sets the flag that
// Backward later returns.
Series::Series(const std::string& name) : Plumbing(name, NT_SERIES) {}

TensorShape Series::ComputeOutputShape(const TensorShape& input) const {
  TensorShape shape = input;
  for (const auto& child : stack_) shape = child->ComputeOutputShape(shape);
  return shape;
}

std::string Series::SpecString() const {
  std::string spec = "[";
  for (const auto& child : stack_) spec += child->SpecString();
  return spec + "]";
}

int Series::InitializeWeights(float range, NetworkRandomizer* randomizer) {
  Network::InitializeWeights(range, randomizer);
  // Restarts the count, so the total is the sum of what the children report.
  num_weights_ = 0;
  tprintf("Num outputs,weights in Series:\n");
  for (auto& child : stack_) {
    int weights = child->InitializeWeights(range, randomizer);
    tprintf("  %s:%d, %d\n", child->SpecString().c_str(), child->NumOutputs(), weights);
    num_weights_ += weights;
  }
  tprintf("Total weights = %d\n", num_weights_);
  return num_weights_;
}

int Series::RemapOutputCodes(int old_no, const std::vector<int>& code_map) {
  num_weights_ = 0;
  for (auto& child : stack_) num_weights_ += child->RemapOutputCodes(old_no, code_map);
  // Remapping can change the last child's output count, so no_ is taken from it again afterwards.
  if (!stack_.empty()) no_ = stack_.back()->NumOutputs();
  return num_weights_;
}

bool Series::PrepareBackprop(bool needed) {
  // Stored before the loop overwrites needed: it tells whether whatever precedes this series wants
  // deltas, while the return value answers that for the layer after it.
  needs_to_backprop_ = needed;
  // A child must pass deltas back when anything before it has weights.
  for (auto& child : stack_) needed = child->PrepareBackprop(needed);
  return needed;
}

int Series::HorizontalScaleFactor() const {
  int scale = 1;
  for (const auto& child : stack_) scale *= child->HorizontalScaleFactor();
  return scale;
}

void Series::StoreHorizontalScale(int factor) {
  if (!stack_.empty()) stack_[0]->StoreHorizontalScale(factor);
}

void Series::RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                        NetworkScratch* scratch, NetworkIO* output) {
  const int count = LayerCount();
  if (count == 0) {
    output->CopyAll(input);
    return;
  }
  if (count == 1) {
    stack_[0]->RunForward(debug, input, input_transpose, scratch, output);
    return;
  }
  // Two buffers are enough because a child reads one and writes the other. With three children,
  // child 0 writes buffer1, child 1 reads it and writes buffer2, and child 2 reads buffer2 and
  // writes output.
  NetworkScratch::IO buffer1(scratch), buffer2(scratch);
  stack_[0]->RunForward(debug, input, input_transpose, scratch, buffer1.get());
  NetworkIO* source = buffer1.get();
  NetworkIO* target = buffer2.get();
  for (int i = 1; i < count; ++i) {
    NetworkIO* destination = i + 1 == count ? output : target;
    // Later children get nullptr because input_transpose matches only the input of the series.
    stack_[i]->RunForward(debug, *source, nullptr, scratch, destination);
    std::swap(source, target);
  }
}

bool Series::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                      NetworkIO* back_deltas) {
  const int count = LayerCount();
  if (count == 0) {
    back_deltas->CopyAll(fwd_deltas);
    return needs_to_backprop_;
  }
  NetworkScratch::IO buffer1(scratch), buffer2(scratch);
  const NetworkIO* deltas = &fwd_deltas;
  NetworkIO* target = buffer1.get();
  NetworkIO* spare = buffer2.get();
  for (int i = count - 1; i >= 0; --i) {
    NetworkIO* destination = i == 0 ? back_deltas : target;
    if (i == 0 && stack_[0]->type() == NT_INPUT) {
      // The input layer only passes data through.
      destination->CopyAll(*deltas);
      break;
    }
    // A false result ends the pass at once, so the children before this one receive no deltas.
    if (!stack_[i]->Backward(debug, *deltas, scratch, destination)) return false;
    deltas = destination;
    std::swap(target, spare);
  }
  return needs_to_backprop_;
}

}  // namespace vellacore
