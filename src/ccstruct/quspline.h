// Piecewise quadratic functions of x, used for baselines.
//
// Defines:
//   QUAD_SPLINE  n segments between n + 1 increasing integer x boundaries, each a quadratic
//                y = a*x^2 + b*x + c (a in double, b and c in float precision).
//
// Notes:
//   (1) Evaluation left of boundary 1 uses segment 0, and at or right of boundary n - 1 the
//       last segment, so a spline extends its end segments outward.
//   (2) Coordinates: pixels, origin bottom-left, y up.
#ifndef VELLACORE_CCSTRUCT_QUSPLINE_H
#define VELLACORE_CCSTRUCT_QUSPLINE_H

#include <cstdint>
#include <vector>

#include "ccstruct/points.h"

namespace vellacore {

struct QuadraticSegment {
  double a = 0.0;
  float b = 0.0f;
  float c = 0.0f;
  float y(float x) const;
};

class QUAD_SPLINE {
 public:
  // A single flat segment at y = 0 over [-32767, 32767].
  QUAD_SPLINE();
  // boundaries has segments + 1 entries; coeffs holds (a, b, c) per segment.
  QUAD_SPLINE(const std::vector<int32_t>& boundaries, const std::vector<double>& coeffs);
  // Fits each segment through the points (in increasing x) with a QLSQ of the degree given,
  // adding interpolated end points as the baseline fitting needs.
  QUAD_SPLINE(const std::vector<int32_t>& boundaries, const std::vector<IPOINT>& points,
              int degree);
  // A straight line y = m*x + c over [left, right].
  static QUAD_SPLINE Line(int32_t left, int32_t right, double m, double c);

  int segments() const { return static_cast<int>(quadratics_.size()); }
  const std::vector<int32_t>& boundaries() const { return xcoords_; }
  const std::vector<QuadraticSegment>& quadratics() const { return quadratics_; }

  // Value at x (rounded to float precision).
  double y(float x) const;
  // Index of the segment that evaluates x.
  int spline_index(float x) const;
  // Sum of the value jumps at the boundaries between x1 and x2.
  double step(double x1, double x2) const;
  // Moves by vec.
  void move(const IPOINT& vec);
  // Overlap test against other with fraction f.
  bool overlap(const QUAD_SPLINE& other, double fraction) const;
  // Adds straight segments of gradient g to reach [left, right].
  void extrapolate(double gradient, int left, int right);

 private:
  std::vector<int32_t> xcoords_;
  std::vector<QuadraticSegment> quadratics_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_QUSPLINE_H
