// points.cpp: the out-of-line IPOINT and FPOINT operations. See points.h.
#include "ccstruct/points.h"

#include <algorithm>
#include <cstdlib>

#include "ccutil/errcode.h"

namespace vellacore {

namespace {

// Nearest integer (halves upward), clamped into int16.
int16_t RoundToInt16(float value) {
  double rounded = std::floor(static_cast<double>(value) + 0.5);
  // NaN is the one value unequal to itself. It would pass both range tests below and reach a cast
  // whose result is undefined.
  if (!(rounded == rounded)) return 0;
  if (rounded > INT16_MAX) return INT16_MAX;
  if (rounded < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(rounded);
}

}  // namespace

void IPOINT::set_with_shrink(int x, int y) {
  int factor = 1;
  int largest = std::max(std::abs(x), std::abs(y));
  // The + 1 makes the larger quotient fit: for (40000, 10000) the factor is 40000 / 32767 + 1 = 2,
  // giving (20000, 5000).
  if (largest > INT16_MAX) factor = largest / INT16_MAX + 1;
  x_ = ClampToInt16(x / factor);
  y_ = ClampToInt16(y / factor);
}

int32_t IPOINT::pt_to_pt_sqdist(const IPOINT& other) const {
  int32_t dx = static_cast<int32_t>(x_) - other.x_;
  int32_t dy = static_cast<int32_t>(y_) - other.y_;
  // Up to 2 * 65535^2, which needs unsigned room; clamp to int32.
  int64_t sum = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

IPOINT IPOINT::operator/(int scale) const {
  ASSERT_HOST(scale != 0);
  return Clamped(x_ / scale, y_ / scale);
}

void IPOINT::rotate(const FPOINT& vector) {
  // Both results are computed before either member is stored, because the y formula still needs
  // the old x_.
  float x = x_ * vector.x() - y_ * vector.y();
  float y = x_ * vector.y() + y_ * vector.x();
  x_ = RoundToInt16(x);
  y_ = RoundToInt16(y);
}

bool FPOINT::normalise() {
  float len = length();
  // The threshold also turns away vectors too short to divide by reliably, not just an exact zero.
  if (len < 1e-20f) return false;
  x_ /= len;
  y_ /= len;
  return true;
}

}  // namespace vellacore
