// input.cpp: the Input layer.
#include "lstm/input.h"

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "lstm/networkio.h"

namespace vellacore {

// Holds a network's input shape, as batch, height, width and depth, and saves and restores it with
// the layer. On the forward pass the data is copied through unchanged, and a backward pass is
// refused.
Input::Input(const std::string& name, int ni, int no) : Network(NT_INPUT, name, ni, no) {}

// A one-dimensional input counts its features in the depth, an image in the height. Height 1 with
// depth 48 gives ni 48 and no 48, while height 36 with depth 1 gives ni 36 and no 1.
Input::Input(const std::string& name, const TensorShape& shape)
    : Network(NT_INPUT, name, shape.height == 1 ? shape.depth : shape.height, shape.depth),
      shape_(shape) {}

std::string Input::SpecString() const {
  return std::to_string(shape_.batch) + "," + std::to_string(shape_.height) + "," +
         std::to_string(shape_.width) + "," + std::to_string(shape_.depth);
}

void Input::DebugWeights() { tprintf("Must override Network::DebugWeights for type %d\n", type_); }

bool Input::WriteTo(TFile* fp) const { return Network::WriteTo(fp) && shape_.Serialize(fp); }

bool Input::ReadFrom(TFile* fp) {
  if (!shape_.DeSerialize(fp)) return false;
  if (shape_.batch < 0 || shape_.height < 0 || shape_.width < 0 || shape_.depth < 0) {
    tprintf("Input layer has a negative shape\n");
    return false;
  }
  // A fixed height or width sizes every line buffer of the network, so it must stay sane; a
  // two-dimensional input is grey (1) or colour (3), a one-dimensional one has the line height
  // as its depth.
  const bool one_d = shape_.height == 1;
  // A height or width of zero passes this check, but the depth has to be at least 1.
  if (shape_.height > kMaxHeight || shape_.width > kMaxWidth || shape_.depth < 1 ||
      (one_d ? shape_.depth > kMaxHeight : shape_.depth != 1 && shape_.depth != 3)) {
    tprintf(
        "Input layer shape %s is outside the usable limits (height and depth up to %d, width "
        "up to %d, depth 1 or 3 for images)\n",
        SpecString().c_str(), kMaxHeight, kMaxWidth);
    return false;
  }
  // The shape constructor sets no from the depth, so a stored layer has to agree with that too.
  if (no_ != shape_.depth) {
    tprintf("Input layer gives %d outputs for an input depth of %d\n", no_, shape_.depth);
    return false;
  }
  return true;
}

void Input::RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                       NetworkScratch* scratch, NetworkIO* output) {
  output->CopyAll(input);
}

bool Input::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                     NetworkIO* back_deltas) {
  tprintf("Input::Backward should not be called!!\n");
  // Returning false tells the caller that back_deltas was not filled.
  return false;
}

}  // namespace vellacore
