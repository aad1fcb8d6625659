// points.h: integer and float points and vectors of the page.
//
// Defines:
//   IPOINT   two signed 16-bit coordinates (pixels, origin bottom-left, y up)
//   FPOINT   two floats; also a unit direction vector where (1, 0) means no
//            rotation
//
// Notes:
//   (1) rotate(v) turns (x, y) by the unit vector v = (cx, cy) into
//       (x*cx - y*cy, x*cy + y*cx); IPOINT rounds the result to the nearest
//       integer and clamps it into int16.
//   (2) IPOINT arithmetic is done in int and clamped into int16 on storing,
//       so it never wraps silently.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellacore {

class FPOINT;

// Clamps an int into the int16 range.
inline int16_t ClampToInt16(int value) {
  return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN
                                                : (value > INT16_MAX ? INT16_MAX : value));
}

class IPOINT {
 public:
  IPOINT() = default;
  IPOINT(int16_t x, int16_t y) : x_(x), y_(y) {}
  // Clamps x and y into int16.
  static IPOINT Clamped(int x, int y) { return IPOINT(ClampToInt16(x), ClampToInt16(y)); }

  int16_t x() const { return x_; }
  int16_t y() const { return y_; }
  void set_x(int x) { x_ = ClampToInt16(x); }
  void set_y(int y) { y_ = ClampToInt16(y); }
  void set_with_shrink(int x, int y);  // scales both down evenly to fit int16

  // Squared length and length of the vector.
  int32_t sqlength() const { return static_cast<int32_t>(x_) * x_ + static_cast<int32_t>(y_) * y_; }
  float length() const { return std::sqrt(static_cast<float>(sqlength())); }
  // Squared distance and distance to another point.
  int32_t pt_to_pt_sqdist(const IPOINT& other) const;
  float pt_to_pt_dist(const IPOINT& other) const {
    return std::sqrt(static_cast<float>(pt_to_pt_sqdist(other)));
  }
  // Angle of the vector in radians, atan2(y, x).
  float angle() const { return std::atan2(static_cast<float>(y_), static_cast<float>(x_)); }

  bool operator==(const IPOINT& other) const { return x_ == other.x_ && y_ == other.y_; }
  bool operator!=(const IPOINT& other) const { return !(*this == other); }
  IPOINT operator-() const { return Clamped(-x_, -y_); }
  IPOINT operator+(const IPOINT& other) const { return Clamped(x_ + other.x_, y_ + other.y_); }
  IPOINT operator-(const IPOINT& other) const { return Clamped(x_ - other.x_, y_ - other.y_); }
  IPOINT& operator+=(const IPOINT& other) { return *this = *this + other; }
  IPOINT& operator-=(const IPOINT& other) { return *this = *this - other; }
  IPOINT operator*(int scale) const { return Clamped(x_ * scale, y_ * scale); }
  IPOINT& operator*=(int scale) { return *this = *this * scale; }
  // Division by zero is a programming error.
  IPOINT operator/(int scale) const;
  IPOINT& operator/=(int scale) { return *this = *this / scale; }
  // Dot product and cross product (z of the 3-d cross product).
  int32_t dot(const IPOINT& other) const {
    return static_cast<int32_t>(x_) * other.x_ + static_cast<int32_t>(y_) * other.y_;
  }
  int32_t cross(const IPOINT& other) const {
    return static_cast<int32_t>(x_) * other.y_ - static_cast<int32_t>(y_) * other.x_;
  }
  // Rotates by the unit vector, rounding.
  void rotate(const FPOINT& vector);

 private:
  int16_t x_ = 0;
  int16_t y_ = 0;
};

class FPOINT {
 public:
  FPOINT() = default;
  FPOINT(float x, float y) : x_(x), y_(y) {}
  explicit FPOINT(const IPOINT& point) : x_(point.x()), y_(point.y()) {}

  float x() const { return x_; }
  float y() const { return y_; }
  void set_x(float x) { x_ = x; }
  void set_y(float y) { y_ = y; }

  float sqlength() const { return x_ * x_ + y_ * y_; }
  float length() const { return std::sqrt(sqlength()); }
  float pt_to_pt_sqdist(const FPOINT& other) const {
    float dx = x_ - other.x_, dy = y_ - other.y_;
    return dx * dx + dy * dy;
  }
  float pt_to_pt_dist(const FPOINT& other) const { return std::sqrt(pt_to_pt_sqdist(other)); }
  float angle() const { return std::atan2(y_, x_); }
  // Scales to length 1; false (unchanged) for the zero vector.
  bool normalise();

  bool operator==(const FPOINT& other) const { return x_ == other.x_ && y_ == other.y_; }
  bool operator!=(const FPOINT& other) const { return !(*this == other); }
  FPOINT operator-() const { return FPOINT(-x_, -y_); }
  FPOINT operator+(const FPOINT& other) const { return FPOINT(x_ + other.x_, y_ + other.y_); }
  FPOINT operator-(const FPOINT& other) const { return FPOINT(x_ - other.x_, y_ - other.y_); }
  FPOINT& operator+=(const FPOINT& other) { return *this = *this + other; }
  FPOINT& operator-=(const FPOINT& other) { return *this = *this - other; }
  FPOINT operator*(float scale) const { return FPOINT(x_ * scale, y_ * scale); }
  FPOINT& operator*=(float scale) { return *this = *this * scale; }
  FPOINT operator/(float scale) const { return FPOINT(x_ / scale, y_ / scale); }
  FPOINT& operator/=(float scale) { return *this = *this / scale; }
  float dot(const FPOINT& other) const { return x_ * other.x_ + y_ * other.y_; }
  float cross(const FPOINT& other) const { return x_ * other.y_ - y_ * other.x_; }
  void rotate(const FPOINT& vector) {
    float x = x_ * vector.x_ - y_ * vector.y_;
    y_ = x_ * vector.y_ + y_ * vector.x_;
    x_ = x;
  }
  // Rotates by the inverse of the unit vector (its conjugate).
  void unrotate(const FPOINT& vector) { rotate(FPOINT(vector.x_, -vector.y_)); }

 private:
  float x_ = 0.0f;
  float y_ = 0.0f;
};

}  // namespace vellacore
