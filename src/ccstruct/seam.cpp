// Cut records. See seam.h.
#include "ccstruct/seam.h"

namespace vellacore {

// Makes the zero-priority, split-free seam that marks an existing gap between blobs, allocated
// with new, and appends splits to a seam until its array is full.
Seam* Seam::BoundarySeam(const TBOX& left_box, const TBOX& right_box) {
  int x = (left_box.right() + right_box.left()) / 2;
  int y = (left_box.bottom() + left_box.top() + right_box.bottom() + right_box.top()) / 4;
  return new Seam(0.0f, IPOINT::Clamped(x, y));
}

bool Seam::AddSplit(const Split& split) {
  if (num_splits_ >= kMaxNumSplits) return false;
  splits_[num_splits_++] = split;
  return true;
}

}  // namespace vellacore
