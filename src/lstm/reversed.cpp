// reversed.cpp: the Reversed containers.
#include "lstm/reversed.h"

#include <algorithm>

#include "ccutil/tprintf.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"

namespace vellacore {

// Runs one child on a flipped or transposed copy of the data and turns the result back. Each
// rearrangement undoes itself, so Reverse serves on the way into the child and on the way out, for
// activations in RunForward and for deltas in Backward. The rearranged data lives in scratch
// buffers, and a container without a child copies its input through.
Reversed::Reversed(const std::string& name, NetworkType type) : Plumbing(name, type) {}

TensorShape Reversed::ComputeOutputShape(const TensorShape& input) const {
  if (stack_.empty()) return input;
  if (type_ != NT_XY_TRANSPOSE) return stack_[0]->ComputeOutputShape(input);
  // The child sees height and width exchanged: an input of height 48 and width 200 is offered as
  // 200 by 48, and the child's answer is swapped back.
  TensorShape transposed = input;
  std::swap(transposed.height, transposed.width);
  TensorShape result = stack_[0]->ComputeOutputShape(transposed);
  std::swap(result.height, result.width);
  return result;
}

std::string Reversed::SpecString() const {
  std::string spec = type_ == NT_RTL_REVERSED ? "Rx" : type_ == NT_TTB_REVERSED ? "Ry" : "Txy";
  std::string child = stack_.empty() ? std::string() : stack_[0]->SpecString();
  // The replacement covers the whole child string: "Lfx64" becomes "Lrx64" under Rx or Ry and
  // "Lfy64" under Txy.
  if (!child.empty() && child[0] == 'L') {
    char from = type_ == NT_XY_TRANSPOSE ? 'x' : 'f';
    char to = type_ == NT_XY_TRANSPOSE ? 'y' : 'r';
    std::replace(child.begin(), child.end(), from, to);
  }
  return spec + child;
}

bool Reversed::AddLayer(std::unique_ptr<Network> child) {
  if (!stack_.empty()) {
    tprintf("Reversed layer %s can hold only one child\n", name_.c_str());
    return false;
  }
  return Plumbing::AddLayer(std::move(child));
}

void Reversed::Reverse(const NetworkIO& source, NetworkIO* target) const {
  if (type_ == NT_RTL_REVERSED) {
    target->CopyReversedX(source);
  } else if (type_ == NT_TTB_REVERSED) {
    target->CopyReversedY(source);
  } else {
    target->CopyTransposed(source);
  }
}

void Reversed::RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) {
  if (stack_.empty()) {
    output->CopyAll(input);
    return;
  }
  NetworkScratch::IO reversed_input(scratch), child_output(scratch);
  Reverse(input, reversed_input.get());
  // The caller's input_transpose describes the unreversed input, so the child gets nullptr
  // instead.
  stack_[0]->RunForward(debug, *reversed_input, nullptr, scratch, child_output.get());
  Reverse(*child_output, output);
}

bool Reversed::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) {
  if (stack_.empty()) {
    back_deltas->CopyAll(fwd_deltas);
    return needs_to_backprop_;
  }
  NetworkScratch::IO reversed_deltas(scratch), child_back(scratch);
  Reverse(fwd_deltas, reversed_deltas.get());
  // When the child returns false, back_deltas is left unwritten.
  if (!stack_[0]->Backward(debug, *reversed_deltas, scratch, child_back.get())) return false;
  Reverse(*child_back, back_deltas);
  return needs_to_backprop_;
}

}  // namespace vellacore
