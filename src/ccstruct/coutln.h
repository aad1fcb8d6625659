// Chain-coded outlines: one closed boundary between black and white pixels.
//
// Defines:
//   C_OUTLINE (also known as CHAIN_OUTLINE)  a closed chain of unit steps with its box,
//                                            its children (outlines directly inside it) and
//                                            optional sub-pixel edge offsets.
//   EdgeOffset                               per-step sub-pixel edge information.
//
// Notes:
//   (1) Coordinates are pixel corners, origin bottom-left, y up. Step codes: 0 = (-1, 0),
//       1 = (0, -1), 2 = (+1, 0), 3 = (0, +1); stored 2 bits each, four per byte, the first
//       step in the lowest two bits of byte 0.
//   (2) An outline owns its children (an ELIST); a C_BLOB owns its top-level outlines.
//   (3) EnclosedArea is signed: outlines turning anticlockwise (positive TurnSense) give a
//       positive area, their holes a negative one.
#ifndef VELLACORE_CCSTRUCT_COUTLN_H
#define VELLACORE_CCSTRUCT_COUTLN_H

#include <cstdint>
#include <vector>

#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccutil/elst.h"

struct Pix;

namespace vellacore {

// Longest loop the edge scanner accepts, in steps.
constexpr int kMaxOutlineLength = 16000;

// Flag bits of an outline.
enum OutlineFlag : uint8_t {
  OUTLINE_INVERSE = 0,  // the outline was reversed because it is white on black
};

// Sub-pixel edge information of one step: the offset of the true edge from the step,
// in units of 1/pixel_diff pixels, the grey difference across the edge and the gradient
// direction in 1/256 turns.
struct EdgeOffset {
  int8_t offset_numerator = 0;
  uint8_t pixel_diff = 0;
  uint8_t direction = 0;
};

class C_OUTLINE;
using C_OUTLINE_LIST = ELIST<C_OUTLINE>;
using C_OUTLINE_IT = ELIST_ITERATOR<C_OUTLINE>;

class C_OUTLINE : public ELIST_LINK {
 public:
  // Value returned by WindingCount for a point lying on the outline itself.
  static constexpr int kOnOutline = 0x7fffffff;

  C_OUTLINE() = default;
  // An outline from its start corner and its step codes (each 0..3). The box spans all
  // corner points. Asserts that the steps close the loop and that there are at most
  // kMaxOutlineLength of them.
  C_OUTLINE(const IPOINT& start, const std::vector<uint8_t>& codes);
  // As above, but the start is moved to the left-most of the top-most corner points and
  // the steps rotated accordingly (the form of scanned outlines).
  static C_OUTLINE* FromLoop(const IPOINT& any_start, const std::vector<uint8_t>& codes);
  // Deep copy including children and edge offsets.
  C_OUTLINE(const C_OUTLINE& other);
  C_OUTLINE& operator=(const C_OUTLINE& other);
  ~C_OUTLINE() = default;

  static C_OUTLINE* deep_copy(const C_OUTLINE* src) { return new C_OUTLINE(*src); }

  // Geometry.
  const TBOX& bounding_box() const { return box_; }
  IPOINT start_pos() const { return start_; }
  int32_t pathlength() const { return step_count_; }
  // Step code (0..3) of step index (taken modulo the length; negative allowed).
  int step_dir(int index) const;
  // Unit vector of step index.
  IPOINT step(int index) const;
  // Corner point after index steps from the start (index 0 is the start).
  IPOINT position_at_index(int index) const;
  // All corner points in step order, starting with the start (step_count of them).
  std::vector<IPOINT> Points() const;

  // Signed area enclosed by this outline alone; the box area when there are no steps.
  int32_t EnclosedArea() const;
  // Area of this outline minus the areas of its children (their signed areas summed).
  int32_t outer_area() const { return EnclosedArea(); }
  // Sign of the total turning: +1 anticlockwise, -1 clockwise, 0 without steps.
  int16_t TurnSense() const;
  // Winding number of the outline around point, or kOnOutline when point lies on a step.
  int16_t WindingCount(const IPOINT& point) const;
  int32_t winding_number(const IPOINT& point) const;
  // True when this outline lies inside other.
  bool IsInside(const C_OUTLINE& other) const;
  bool operator<(const C_OUTLINE& other) const { return IsInside(other); }
  bool operator>(const C_OUTLINE& other) const { return other.IsInside(*this); }

  // Every child has an EnclosedArea of sign opposite to its parent, recursively.
  bool IsLegallyNested() const;
  // Number of direction reversals with hysteresis threshold (CountReversals).
  int32_t CountReversals(int threshold) const;

  // Reverses direction: steps in reverse order, each turned by two.
  void reverse();
  // Moves by vec.
  void move(const IPOINT& vec);
  // Rotates by the unit vector (cos, sin). Quarter turns are exact; other angles
  // re-trace the rotated corner points.
  void rotate(const FPOINT& rotation);

  bool flag(OutlineFlag mask) const { return (flags_ >> mask) & 1; }
  void set_flag(OutlineFlag mask, bool value) {
    flags_ = value ? (flags_ | (1u << mask)) : (flags_ & ~(1u << mask));
  }

  C_OUTLINE_LIST* child() { return &children_; }
  const C_OUTLINE_LIST* child() const { return &children_; }

  // Removes, with all their children, the child outlines (at any depth) whose box width or
  // height is below min_size.
  void RemoveSmallRecursive(int min_size);

  // Edge offsets. ComputeEdgeOffsets uses the grey image (8 bpp, image coordinates with
  // the page height given by the image) and the threshold; ComputeBinaryOffsets smooths the
  // binary steps alone.
  void ComputeEdgeOffsets(int threshold, Pix* grey);
  void ComputeBinaryOffsets();
  bool HasEdgeOffsets() const { return !offsets_.empty(); }
  const EdgeOffset* edge_offsets() const { return offsets_.empty() ? nullptr : offsets_.data(); }
  // Sub-pixel position of the edge at step index: the mid-point of the step moved along
  // the step's left normal by the stored offset.
  FPOINT sub_pixel_pos_at_index(int index) const;

  // Renders the outline (filled, without its children) into a 1 bpp image of its box size.
  Pix* render_outline() const;

  void print(int level = 0) const;

 private:
  void set_step(int index, int code);
  void recompute_box();

  TBOX box_;
  IPOINT start_;
  int16_t step_count_ = 0;
  uint8_t flags_ = 0;
  std::vector<uint8_t> steps_;
  std::vector<EdgeOffset> offsets_;
  C_OUTLINE_LIST children_;
};

using CHAIN_OUTLINE = C_OUTLINE;
using CHAIN_OUTLINE_LIST = C_OUTLINE_LIST;

// Unit vector of a step code.
IPOINT StepVector(int code);
// Step code of a unit vector (asserts that it is one).
int StepCode(const IPOINT& vec);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_COUTLN_H
