// Block polygons: the outline of a layout block together with its kind.
//
// Defines:
//   BlockKindIsText / BlockKindIsImage / BlockKindIsLine   groups of block kinds (the kinds
//                    themselves are public, in vellacore/publictypes.h).
//   POLY_BLOCK       a closed polygon of IPOINT vertices with a BlockKind (also known as
//                    BLOCK_POLYGON).
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. The polygon closes from the last
//       vertex back to the first.
#ifndef VELLACORE_CCSTRUCT_POLYBLK_H
#define VELLACORE_CCSTRUCT_POLYBLK_H

#include <vector>

#include <vellacore/publictypes.h>

#include "ccstruct/points.h"
#include "ccstruct/rect.h"

namespace vellacore {

// Text kinds are 1, 2, 3, 5, 6, 7 and 8.
inline bool BlockKindIsText(BlockKind kind) {
  return (kind >= PT_FLOWING_TEXT && kind <= PT_PULLOUT_TEXT) ||
         (kind >= PT_INLINE_EQUATION && kind <= PT_CAPTION_TEXT);
}
inline bool BlockKindIsImage(BlockKind kind) {
  return kind >= PT_FLOWING_IMAGE && kind <= PT_PULLOUT_IMAGE;
}
inline bool BlockKindIsLine(BlockKind kind) { return kind == PT_HORZ_LINE || kind == PT_VERT_LINE; }

class POLY_BLOCK {
 public:
  POLY_BLOCK() = default;
  POLY_BLOCK(std::vector<IPOINT> vertices, BlockKind kind);
  // The rectangle of box.
  POLY_BLOCK(const TBOX& box, BlockKind kind);

  const TBOX& bounding_box() const { return box_; }
  const std::vector<IPOINT>& vertices() const { return vertices_; }
  BlockKind isA() const { return kind_; }
  void set_type(BlockKind kind) { kind_ = kind; }
  bool IsText() const { return BlockKindIsText(kind_); }

  // Winding number of the polygon around point (0 outside).
  int winding_number(const IPOINT& point) const;
  // True when point lies inside or on the boundary.
  bool contains(const IPOINT& point) const;
  // True when every vertex of other lies inside this polygon.
  bool contains(const POLY_BLOCK& other) const;
  bool overlap(const POLY_BLOCK& other) const;

  // The x extent covered by the polygon on the pixel line whose centre is y + 0.5:
  // from the first to the last crossing. False when the line misses the polygon.
  bool LineRun(int y, int* x_start, int* x_end) const;

  void move(const IPOINT& shift);
  void rotate(const FPOINT& rotation);
  // Reflects in the y axis (x -> -x), keeping the vertex order anticlockwise.
  void reflect_in_y_axis();

 private:
  void compute_bb();

  std::vector<IPOINT> vertices_;
  TBOX box_;
  BlockKind kind_ = PT_UNKNOWN;
};

using BLOCK_POLYGON = POLY_BLOCK;

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_POLYBLK_H
