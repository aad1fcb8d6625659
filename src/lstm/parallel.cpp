// parallel.cpp: the Parallel containers.
//
// Notes:
//   (1) A child whose output is wider than the first child's cannot be stacked; it is reported
//       and its features stay zero instead of aborting.
#include "lstm/parallel.h"

#include "ccutil/tprintf.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"

namespace vellacore {

// Runs several child networks on the same input and lays their outputs side by side as feature
// columns, in stack order. The backward pass cuts the incoming deltas into the same column ranges,
// gives each child its own, and sums the input deltas the children return. Both passes borrow work
// buffers from the scratch pool.
Parallel::Parallel(const std::string& name, NetworkType type) : Plumbing(name, type) {}

TensorShape Parallel::ComputeOutputShape(const TensorShape& input) const {
  if (stack_.empty()) {
    TensorShape shape = input;
    shape.depth = 0;
    return shape;
  }
  // The first child sets every dimension except depth, which is summed: depths 64 and 32 give 96.
  TensorShape shape = stack_[0]->ComputeOutputShape(input);
  for (size_t i = 1; i < stack_.size(); ++i) {
    shape.depth += stack_[i]->ComputeOutputShape(input).depth;
  }
  return shape;
}

std::string Parallel::SpecString() const {
  if (type_ == NT_REPLICATED) {
    // Only the first child is spelled out, so the replicas are taken to be alike.
    return "R" + std::to_string(stack_.size()) + "(" +
           (stack_.empty() ? std::string() : stack_[0]->SpecString()) + ")";
  }
  if (type_ == NT_PAR_BIDI_LSTM) {
    bool summary = !stack_.empty() && stack_[0]->type() == NT_SUMM_LSTM;
    // no_ covers both directions, so 128 outputs print as Lbx64.
    return (summary ? "Lbxs" : "Lbx") + std::to_string(no_ / 2);
  }
  if (type_ == NT_PAR_2D_LSTM) return "L2xy" + std::to_string(no_ / 4);
  std::string spec = "(";
  for (const auto& child : stack_) spec += child->SpecString();
  return spec + ")";
}

void Parallel::RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) {
  if (stack_.empty()) {
    output->SizeLike(input, 0);
    return;
  }
  NetworkScratch::IO result(scratch);
  stack_[0]->RunForward(debug, input, nullptr, scratch, result.get());
  // The first child's result fixes the width and mode that later children must match.
  output->SizeLike(*result, no_);
  int offset = output->AppendFeatures(*result, 0);
  for (size_t i = 1; i < stack_.size(); ++i) {
    // result is reused, so each child's features must be appended before the next child runs.
    stack_[i]->RunForward(debug, input, nullptr, scratch, result.get());
    if (result->Width() > output->Width() || result->int_mode() != output->int_mode()) {
      tprintf("Parallel %s: child %s output does not fit (width %d vs %d)\n", name_.c_str(),
              stack_[i]->name().c_str(), result->Width(), output->Width());
      // Skipping the columns keeps later children at the offsets Backward reads from.
      offset += stack_[i]->NumOutputs();
      continue;
    }
    offset = output->AppendFeatures(*result, offset);
  }
}

bool Parallel::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) {
  NetworkScratch::IO child_deltas(scratch), child_back(scratch);
  bool any = false;
  int offset = 0;
  for (size_t i = 0; i < stack_.size(); ++i) {
    const int child_no = stack_[i]->NumOutputs();
    child_deltas->SizeFloatLike(fwd_deltas, child_no);
    child_deltas->CopyUnpackedFeatures(fwd_deltas, offset);
    // Advances before the possible continue, so a child returning false does not shift the next
    // one's slice.
    offset += child_no;
    if (!stack_[i]->Backward(debug, *child_deltas, scratch, child_back.get())) continue;
    if (!any) {
      // The first deltas are copied, which also sizes back_deltas; later ones are added.
      back_deltas->CopyAll(*child_back);
      any = true;
    } else {
      const int width = std::min(back_deltas->Width(), child_back->Width());
      const int features = back_deltas->NumFeatures();
      for (int t = 0; t < width; ++t) {
        float* target = back_deltas->f(t);
        const float* source = child_back->f(t);
        for (int k = 0; k < features; ++k) target[k] += source[k];
      }
    }
  }
  return any && needs_to_backprop_;
}

}  // namespace vellacore
