// Page description blocks: the extent of a layout block, a box and an optional polygon.
//
// Defines:
//   PDBLK  box plus optional owned POLY_BLOCK, with per-line x runs for scanning.
//
// Notes:
//   (1) A PDBLK owns its polygon. A block without a polygon is a rectangle and counts as text.
#ifndef VELLACORE_CCSTRUCT_PDBLOCK_H
#define VELLACORE_CCSTRUCT_PDBLOCK_H

#include <memory>

#include "ccstruct/points.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/rect.h"

namespace vellacore {

class PDBLK {
 public:
  PDBLK() = default;
  // A rectangle from the corners.
  PDBLK(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax);
  PDBLK(const PDBLK& other);
  PDBLK& operator=(const PDBLK& other);

  const TBOX& bounding_box() const { return box_; }
  void set_bounding_box(const TBOX& box) { box_ = box; }
  POLY_BLOCK* poly_block() const { return poly_block_.get(); }
  // Takes ownership; the box becomes the polygon's box.
  void set_poly_block(POLY_BLOCK* poly);
  // Text when there is no polygon or the polygon's kind is a text kind.
  bool IsText() const { return poly_block_ == nullptr || poly_block_->IsText(); }

  // The x range of the block on pixel line y (the line covering y..y+1): the whole box
  // width for rectangles. False when the line lies outside the block.
  bool LineRun(int y, int* x_start, int* x_end) const;
  bool contains(const IPOINT& pt) const;

  void move(const IPOINT& vec);

 private:
  TBOX box_;
  std::unique_ptr<POLY_BLOCK> poly_block_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_PDBLOCK_H
