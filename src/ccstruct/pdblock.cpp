// Page description blocks. See pdblock.h.
#include "ccstruct/pdblock.h"

#include <algorithm>

namespace vellacore {

// Describes a page region as a box with an optional owned polygon and answers point and scan-line
// queries on it. Attaching a polygon replaces the box with the polygon's own, and a move shifts
// both. Copying allocates a new polygon, so two blocks do not share one.
PDBLK::PDBLK(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax)
    : box_(xmin, ymin, xmax, ymax) {}

PDBLK::PDBLK(const PDBLK& other) { *this = other; }

PDBLK& PDBLK::operator=(const PDBLK& other) {
  if (this == &other) return *this;
  box_ = other.box_;
  poly_block_.reset(other.poly_block_ ? new POLY_BLOCK(*other.poly_block_) : nullptr);
  return *this;
}

void PDBLK::set_poly_block(POLY_BLOCK* poly) {
  poly_block_.reset(poly);
  if (poly != nullptr) box_ = poly->bounding_box();
}

bool PDBLK::LineRun(int y, int* x_start, int* x_end) const {
  if (y < box_.bottom() || y >= box_.top()) return false;
  if (poly_block_ == nullptr) {
    *x_start = box_.left();
    *x_end = box_.right();
    return box_.right() > box_.left();
  }
  // The polygon's run is clipped because set_bounding_box can make the box narrower than the
  // polygon: run 5..30 in box 10..50 gives 10..30.
  if (!poly_block_->LineRun(y, x_start, x_end)) return false;
  *x_start = std::max<int>(*x_start, box_.left());
  *x_end = std::min<int>(*x_end, box_.right());
  return *x_end > *x_start;
}

bool PDBLK::contains(const IPOINT& pt) const {
  if (poly_block_ != nullptr) return poly_block_->contains(pt);
  return box_.contains(pt);
}

void PDBLK::move(const IPOINT& vec) {
  box_.move(vec);
  if (poly_block_ != nullptr) poly_block_->move(vec);
}

}  // namespace vellacore
