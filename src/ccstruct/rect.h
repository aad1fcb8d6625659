// rect.h: TBOX, the integer box of the page.
//
// Defines:
//   TBOX   four signed 16-bit coordinates left, bottom, right, top
//
// Notes:
//   (1) Pixels with the origin at the bottom-left of the page, y upward.
//       Right and top are edges, not pixel indexes: width = right - left.
//   (2) The empty box is left = bottom = 32767, right = top = -32767 (the
//       default); a box is empty when left > right or bottom > top, and then
//       has width, height and area 0. It is the neutral element of union.
//   (3) Constructors taking int clamp into int16 so values never wrap; use
//       MakeChecked where an out-of-range value must be refused instead.
#pragma once

#include <cstdint>
#include <string>

#include "ccstruct/points.h"

namespace vellacore {

class TFile;

class TBOX {
 public:
  // The empty box.
  TBOX() = default;
  // From the four edges, each clamped into int16 (not reordered).
  TBOX(int left, int bottom, int right, int top)
      : left_(ClampToInt16(left)),
        bottom_(ClampToInt16(bottom)),
        right_(ClampToInt16(right)),
        top_(ClampToInt16(top)) {}
  // The box spanned by two opposite corners, in any order.
  TBOX(const IPOINT& corner1, const IPOINT& corner2);

  // Sets *box and returns true when all four values fit int16; else returns
  // false and leaves *box unchanged.
  static bool MakeChecked(int64_t left, int64_t bottom, int64_t right, int64_t top, TBOX* box);

  bool null_box() const { return left_ > right_ || bottom_ > top_; }
  bool empty() const { return null_box(); }

  int16_t left() const { return left_; }
  int16_t bottom() const { return bottom_; }
  int16_t right() const { return right_; }
  int16_t top() const { return top_; }
  void set_left(int x) { left_ = ClampToInt16(x); }
  void set_bottom(int y) { bottom_ = ClampToInt16(y); }
  void set_right(int x) { right_ = ClampToInt16(x); }
  void set_top(int y) { top_ = ClampToInt16(y); }
  IPOINT botleft() const { return IPOINT(left_, bottom_); }
  IPOINT topright() const { return IPOINT(right_, top_); }
  IPOINT topleft() const { return IPOINT(left_, top_); }
  IPOINT botright() const { return IPOINT(right_, bottom_); }

  // Up to 65534, so int rather than int16.
  int width() const { return null_box() ? 0 : right_ - left_; }
  int height() const { return null_box() ? 0 : top_ - bottom_; }
  // 64-bit: a full-range box has more than 2^31 square pixels.
  int64_t area() const { return static_cast<int64_t>(width()) * height(); }
  // Centres, rounded down.
  int x_middle() const { return (left_ + right_) / 2; }
  int y_middle() const { return (bottom_ + top_) / 2; }
  IPOINT center() const { return IPOINT::Clamped(x_middle(), y_middle()); }

  // ---- Changing the box ----
  void move(const IPOINT& vector);
  void move_bottom_edge(int y) { set_bottom(bottom_ + y); }
  void move_left_edge(int x) { set_left(left_ + x); }
  void move_right_edge(int x) { set_right(right_ + x); }
  void move_top_edge(int y) { set_top(top_ + y); }
  // Grows by x_pad on the left and right and y_pad at the bottom and top.
  void pad(int x_pad, int y_pad);
  // Multiplies every coordinate (rounded to nearest).
  void scale(float factor);
  void scale(const FPOINT& factors);
  // The bounding box of the four corners rotated by the unit vector.
  void rotate(const FPOINT& vector);
  // The box turned upside down within an image of the given height
  // (y -> height - y), as used for top-down output coordinates.
  TBOX FlippedInHeight(int image_height) const;

  // ---- Combining ----
  TBOX bounding_union(const TBOX& other) const;
  TBOX& operator+=(const TBOX& other) { return *this = bounding_union(other); }
  // The common part; the empty box when they do not overlap.
  TBOX intersection(const TBOX& other) const;
  TBOX& operator&=(const TBOX& other) { return *this = intersection(other); }

  // ---- Tests ----
  // Closed ranges overlap (touching edges count); false with an empty box.
  bool overlap(const TBOX& other) const;
  bool x_overlap(const TBOX& other) const { return left_ <= other.right_ && right_ >= other.left_; }
  bool y_overlap(const TBOX& other) const { return bottom_ <= other.top_ && top_ >= other.bottom_; }
  // Lengths of the common x / y ranges (negative: the gap between them).
  int x_overlap_length(const TBOX& other) const;
  int y_overlap_length(const TBOX& other) const;
  // Gaps between the boxes (negative when they overlap).
  int x_gap(const TBOX& other) const;
  int y_gap(const TBOX& other) const;
  // Area of the intersection divided by this box's area (0 for an empty box).
  double overlap_fraction(const TBOX& other) const;
  bool contains(const IPOINT& point) const;
  bool contains(const TBOX& other) const;
  // Every edge within margin of other's.
  bool almost_equal(const TBOX& other, int margin) const;

  bool operator==(const TBOX& other) const {
    return left_ == other.left_ && bottom_ == other.bottom_ && right_ == other.right_ &&
           top_ == other.top_;
  }
  bool operator!=(const TBOX& other) const { return !(*this == other); }

  // "Bounding box=(%d,%d)->(%d,%d)" text; print() sends it with a newline to tprintf.
  std::string print_to_str() const;
  void print() const;

  // Four int16 values: left, bottom, right, top.
  bool Serialize(TFile* stream) const;
  bool DeSerialize(TFile* stream);

 private:
  int16_t left_ = INT16_MAX;
  int16_t bottom_ = INT16_MAX;
  int16_t right_ = -INT16_MAX;
  int16_t top_ = -INT16_MAX;
};

}  // namespace vellacore
