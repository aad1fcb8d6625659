// Robust straight-line fitting over integer points, for rows and baselines.
//
// Defines:
//   RobustLineFit  collects points (each with a half-width, the half-width of the blob it
//                  stands for) and fits a line through two of them (FitThroughEnds) or with a
//                  given slope or direction (FitWithSlope, FitAlongDirection).
//
// Notes:
//   (1) Errors are upper-quartile distances in pixels, so up to a quarter of the points may
//       be outliers (descenders, punctuation) without moving the line.
//   (2) Every fit is safe on degenerate input: no points, one point, or coincident points
//       give a horizontal line and error 0, never a division by zero.
#ifndef VELLACORE_TEXTORD_LINEFIT_H
#define VELLACORE_TEXTORD_LINEFIT_H

#include <vector>

#include "ccstruct/points.h"

namespace vellacore {

class RobustLineFit {
 public:
  // Distances kept in a fit before the error switches to an outlier count.
  static constexpr int kMinPointsForErrorCount = 16;

  void Clear() {
    points_.clear();
    half_widths_.clear();
  }
  void Add(const IPOINT& point, int half_width = 0) {
    points_.push_back(point);
    half_widths_.push_back(half_width);
  }
  int size() const { return static_cast<int>(points_.size()); }
  const std::vector<IPOINT>& points() const { return points_; }
  // Number of distances kept by the last fit.
  int good_distance_count() const { return static_cast<int>(distances_.size()); }

  // Best line through a pair of the points near the two ends (see the implementation);
  // returns the error and sets pt1, pt2.
  double FitThroughEnds(int skip_first, int skip_last, IPOINT* pt1, IPOINT* pt2);
  // The same as slope m and intercept c (a vertical pair gives m = c = 0).
  double FitThroughEnds(int skip_first, int skip_last, double* m, double* c);
  // Line of slope m through the point of median perpendicular distance; sets c.
  double FitWithSlope(double m, double* c);
  // Line along direction through the median point among the points whose displacement
  // direction x point lies in [min_dist, max_dist]; sets line_point.
  double FitAlongDirection(const FPOINT& direction, double min_dist, double max_dist,
                           FPOINT* line_point);

 private:
  // Upper-quartile error of the kept distances for a line of the given squared length.
  double UpperQuartileError(double sq_length);
  // Fills distances_ for the line start->end (integer cross products), applying the rule
  // that drops the worse of two points of the same wide blob.
  void ComputeDistances(const IPOINT& start, const IPOINT& end);

  std::vector<IPOINT> points_;
  std::vector<int> half_widths_;
  std::vector<double> distances_;  // reused between fits
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_LINEFIT_H
