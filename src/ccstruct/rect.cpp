// rect.cpp: TBOX operations. See rect.h.
#include "ccstruct/rect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ccutil/helpers.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Transforms, combines, compares and stores boxes whose edges are int16 values. Moves, scalings,
// rotations and unions test for emptiness first, because the edges of an empty box are no real
// positions. Sums are done in int and clamped on the way back into the box, so a result at the
// limit of the range is cut off rather than wrapped. Rotation is built on union, and the overlap
// fraction on intersection, which in turn relies on the overlap test.
int RoundScaled(int value, float factor) {
  // Halves round upward, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
  double scaled = std::floor(static_cast<double>(value) * factor + 0.5);
  // NaN alone differs from itself; it must be caught here because converting it to int is
  // undefined.
  if (!(scaled == scaled)) return 0;
  // The limit of 1e9 fits an int, so the cast is defined even for huge or infinite products; the
  // box constructor then clamps to int16.
  return static_cast<int>(std::max(-1e9, std::min(1e9, scaled)));
}

}  // namespace

TBOX::TBOX(const IPOINT& corner1, const IPOINT& corner2)
    : left_(std::min(corner1.x(), corner2.x())),
      bottom_(std::min(corner1.y(), corner2.y())),
      right_(std::max(corner1.x(), corner2.x())),
      top_(std::max(corner1.y(), corner2.y())) {}

bool TBOX::MakeChecked(int64_t left, int64_t bottom, int64_t right, int64_t top, TBOX* box) {
  // The test runs on the 64-bit values, before the casts to int could lose bits. Edge order is not
  // tested: left 5 with right 3 returns true and yields an empty box.
  auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
  if (!fits(left) || !fits(bottom) || !fits(right) || !fits(top)) return false;
  *box = TBOX(static_cast<int>(left), static_cast<int>(bottom), static_cast<int>(right),
              static_cast<int>(top));
  return true;
}

void TBOX::move(const IPOINT& vector) {
  if (null_box()) return;
  // Each edge is clamped separately, so a box pushed against the limit shrinks: 32700..32760 moved
  // by 20 becomes 32720..32767.
  set_left(left_ + vector.x());
  set_right(right_ + vector.x());
  set_bottom(bottom_ + vector.y());
  set_top(top_ + vector.y());
}

void TBOX::pad(int x_pad, int y_pad) {
  // Without this test a large pad could pull the crossed edges of an empty box past each other and
  // make it non-empty.
  if (null_box()) return;
  // Negative pads shrink the box and can empty it: 0..10 padded by -6 becomes 6..4.
  set_left(left_ - x_pad);
  set_right(right_ + x_pad);
  set_bottom(bottom_ - y_pad);
  set_top(top_ + y_pad);
}

void TBOX::scale(float factor) { scale(FPOINT(factor, factor)); }

void TBOX::scale(const FPOINT& factors) {
  if (null_box()) return;
  // With factor -0.5 the edges 10 and 20 become -5 and -10, which the min and max below reorder to
  // -10..-5.
  int left = RoundScaled(left_, factors.x()), right = RoundScaled(right_, factors.x());
  int bottom = RoundScaled(bottom_, factors.y()), top = RoundScaled(top_, factors.y());
  // A negative factor mirrors the box; keep left <= right.
  *this = TBOX(std::min(left, right), std::min(bottom, top), std::max(left, right),
               std::max(bottom, top));
}

void TBOX::rotate(const FPOINT& vector) {
  if (null_box()) return;
  IPOINT corners[4] = {botleft(), botright(), topleft(), topright()};
  // Starts empty, the neutral element of union, so the first corner sets the edges and the others
  // widen them. The result encloses the turned box and can be larger: a 10 by 10 box turned by 45
  // degrees spans about 14 each way, and turning back does not restore it.
  TBOX result;
  for (IPOINT& corner : corners) {
    corner.rotate(vector);
    result += TBOX(corner, corner);
  }
  *this = result;
}

TBOX TBOX::FlippedInHeight(int image_height) const {
  if (null_box()) return *this;
  // Top and bottom swap roles to stay in order: in height 100, 10..30 becomes 70..90.
  return TBOX(left_, image_height - top_, right_, image_height - bottom_);
}

TBOX TBOX::bounding_union(const TBOX& other) const {
  // Empty boxes other than the default, such as left 5 and right 3, would otherwise widen the
  // result with their edges.
  if (other.null_box()) return *this;
  if (null_box()) return other;
  TBOX result;
  result.left_ = std::min(left_, other.left_);
  result.bottom_ = std::min(bottom_, other.bottom_);
  result.right_ = std::max(right_, other.right_);
  result.top_ = std::max(top_, other.top_);
  return result;
}

TBOX TBOX::intersection(const TBOX& other) const {
  // Boxes that merely touch pass this test: 0..10 and 10..20 give 10..10, which has zero width but
  // is not empty.
  if (!overlap(other)) return TBOX();
  TBOX result;
  result.left_ = std::max(left_, other.left_);
  result.bottom_ = std::max(bottom_, other.bottom_);
  result.right_ = std::min(right_, other.right_);
  result.top_ = std::min(top_, other.top_);
  return result;
}

bool TBOX::overlap(const TBOX& other) const {
  // The range tests do not detect emptiness themselves: left 5, right 3 would pass against 0..10.
  return !null_box() && !other.null_box() && x_overlap(other) && y_overlap(other);
}

int TBOX::x_overlap_length(const TBOX& other) const {
  return std::min(right_, other.right_) - std::max(left_, other.left_);
}

int TBOX::y_overlap_length(const TBOX& other) const {
  return std::min(top_, other.top_) - std::max(bottom_, other.bottom_);
}

int TBOX::x_gap(const TBOX& other) const {
  // Exact negative of x_overlap_length: 0..10 and 15..20 give a gap of 5 and an overlap length of
  // -5.
  return std::max(left_, other.left_) - std::min(right_, other.right_);
}

int TBOX::y_gap(const TBOX& other) const {
  return std::max(bottom_, other.bottom_) - std::min(top_, other.top_);
}

double TBOX::overlap_fraction(const TBOX& other) const {
  int64_t own = area();
  // Also avoids dividing by zero for a line or point, which gets 0 even when it lies inside the
  // other box.
  if (own <= 0) return 0.0;
  return static_cast<double>(intersection(other).area()) / own;
}

bool TBOX::contains(const IPOINT& point) const {
  return point.x() >= left_ && point.x() <= right_ && point.y() >= bottom_ && point.y() <= top_;
}

bool TBOX::contains(const TBOX& other) const {
  // Two corners suffice for a box with ordered edges. An empty one is excluded first, since its
  // crossed corners could both lie inside.
  return !other.null_box() && contains(other.botleft()) && contains(other.topright());
}

bool TBOX::almost_equal(const TBOX& other, int margin) const {
  return std::abs(left_ - other.left_) <= margin && std::abs(right_ - other.right_) <= margin &&
         std::abs(bottom_ - other.bottom_) <= margin && std::abs(top_ - other.top_) <= margin;
}

std::string TBOX::print_to_str() const {
  return FormatClassic("Bounding box=(%d,%d)->(%d,%d)", left_, bottom_, right_, top_);
}

void TBOX::print() const { tprintf("%s\n", print_to_str().c_str()); }

bool TBOX::Serialize(TFile* stream) const {
  int16_t values[4] = {left_, bottom_, right_, top_};
  return stream->Serialize(values, 4);
}

bool TBOX::DeSerialize(TFile* stream) {
  int16_t values[4];
  // Reading into a local array leaves the box unchanged on failure. The order of the values must
  // match Serialize.
  if (!stream->DeSerialize(values, 4)) return false;
  left_ = values[0];
  bottom_ = values[1];
  right_ = values[2];
  top_ = values[3];
  return true;
}

}  // namespace vellacore
