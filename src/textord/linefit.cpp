// Robust line fitting: pairs of end points and fixed-slope fits with quartile errors.
#include "textord/linefit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellacore {

namespace {
// Candidates taken at each end of the point list, so FitThroughEnds tries at most 3 x 3 = 9 pairs.
constexpr int kNumEndPoints = 3;
}  // namespace

// Distances are cross products and positions along the line are dot products, both scaled by the
// line length. For start (0,0), end (10,0) and the point (4,3), dist is 30 and dot is 40, ten
// times the pixel values.
void RobustLineFit::ComputeDistances(const IPOINT& start, const IPOINT& end) {
  distances_.clear();
  const int64_t dx = end.x() - start.x();
  const int64_t dy = end.y() - start.y();
  const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  const int64_t rounded_length = static_cast<int64_t>(length + 0.5);
  int64_t prev_abs_dist = 0;
  int64_t prev_dot = 0;
  int prev_half_width = 0;
  bool have_prev = false;
  for (size_t i = 0; i < points_.size(); ++i) {
    const int64_t px = points_[i].x() - start.x();
    const int64_t py = points_[i].y() - start.y();
    const int64_t dist = dx * py - dy * px;
    const int64_t dot = dx * px + dy * py;
    const int64_t abs_dist = std::llabs(dist);
    const int half_width = half_widths_[i];
    if (have_prev && abs_dist > prev_abs_dist) {
      const int64_t dot_diff = std::llabs(dot - prev_dot);
      // dot_diff carries the line length as a factor, so the half-widths are multiplied by it
      // before the comparison. When both half-widths are 0, the default in Add, neither test can
      // hold and the point is kept.
      if (dot_diff < rounded_length * half_width || dot_diff < rounded_length * prev_half_width) {
        continue;  // another point of the same wide blob lies closer to the line
      }
    }
    distances_.push_back(static_cast<double>(dist));
    prev_abs_dist = abs_dist;
    prev_dot = dot;
    prev_half_width = half_width;
    have_prev = true;
  }
}

// Gives a squared error in pixels by dividing out the squared length. It overwrites distances_
// with absolute values in a partly sorted order, so the signs are gone afterwards but the count is
// unchanged.
double RobustLineFit::UpperQuartileError(double sq_length) {
  const int n = static_cast<int>(distances_.size());
  if (n == 0 || sq_length <= 0.0) return 0.0;
  for (double& d : distances_) d = std::fabs(d);
  const int index = 3 * n / 4;
  std::nth_element(distances_.begin(), distances_.begin() + index, distances_.end());
  const double quartile = distances_[index];
  double error = quartile * quartile / sq_length;
  // Past a quartile of 2 pixels (4 when squared) the result becomes the number of points more than
  // 2 pixels away. With 16 points, a quartile of 3 and 5 such points it is 5, and the callers
  // return its root, about 2.24.
  if (n >= kMinPointsForErrorCount && error > 4.0) {
    const double limit = 2.0 * std::sqrt(sq_length);
    error = static_cast<double>(std::count_if(distances_.begin(), distances_.end(),
                                              [limit](double d) { return d > limit; }));
  }
  return error;
}

double RobustLineFit::FitThroughEnds(int skip_first, int skip_last, IPOINT* pt1, IPOINT* pt2) {
  const int n = size();
  distances_.clear();
  if (n == 0) {
    *pt1 = IPOINT(0, 0);
    *pt2 = IPOINT(0, 0);
    return 0.0;
  }
  if (n <= 2) {
    *pt1 = points_.front();
    *pt2 = points_.back();
    return 0.0;
  }
  skip_first = std::clamp(skip_first, 0, n - 1);
  skip_last = std::clamp(skip_last, 0, n - 1);
  const int start_begin = skip_first;
  // With 10 points and no skips the starts are 0, 1, 2 and the ends 9, 8, 7. In short lists the
  // two ranges overlap, which is why equal points are passed over below.
  const int start_end = std::min(n, skip_first + kNumEndPoints);
  const int end_first = std::max(0, n - 1 - skip_last);
  const int end_last = std::max(0, n - skip_last - kNumEndPoints);
  double best_error = -1.0;
  std::vector<double> best_distances;
  *pt1 = points_.front();
  *pt2 = points_.back();
  for (int s = start_begin; s < start_end; ++s) {
    for (int e = end_first; e >= end_last; --e) {
      const IPOINT& start = points_[s];
      const IPOINT& end = points_[e];
      if (start == end) continue;
      ComputeDistances(start, end);
      const double sq_length = static_cast<double>((end - start).sqlength());
      const double error = UpperQuartileError(sq_length);
      // The strict comparison lets the earlier pair win a tie, which favours the outermost points.
      if (best_error < 0.0 || error < best_error) {
        best_error = error;
        *pt1 = start;
        *pt2 = end;
        best_distances = distances_;
      }
    }
  }
  // distances_ holds the last pair tried, so the winner's are put back for good_distance_count().
  distances_ = best_distances;
  return best_error > 0.0 ? std::sqrt(best_error) : 0.0;
}

double RobustLineFit::FitThroughEnds(int skip_first, int skip_last, double* m, double* c) {
  IPOINT pt1, pt2;
  const double error = FitThroughEnds(skip_first, skip_last, &pt1, &pt2);
  if (pt1.x() == pt2.x()) {
    *m = 0.0;
    *c = 0.0;
  } else {
    *m = static_cast<double>(pt2.y() - pt1.y()) / (pt2.x() - pt1.x());
    *c = pt1.y() - pt1.x() * *m;
  }
  return error;
}

double RobustLineFit::FitAlongDirection(const FPOINT& direction, double min_dist, double max_dist,
                                        FPOINT* line_point) {
  distances_.clear();
  const double len = std::sqrt(static_cast<double>(direction.x()) * direction.x() +
                               static_cast<double>(direction.y()) * direction.y());
  const double ux = len > 0.0 ? direction.x() / len : 1.0;
  const double uy = len > 0.0 ? direction.y() / len : 0.0;
  std::vector<std::pair<double, int>> kept;
  kept.reserve(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    // With a unit direction this is the perpendicular displacement in pixels, hence the squared
    // length of 1.0 passed to UpperQuartileError.
    const double dist = ux * points_[i].y() - uy * points_[i].x();
    if (dist < min_dist || dist > max_dist) continue;
    kept.emplace_back(dist, static_cast<int>(i));
  }
  if (kept.empty()) {
    *line_point = FPOINT(0.0f, 0.0f);
    return 0.0;
  }
  // For an even count this is the upper of the two middle entries, so the line passes through a
  // real point.
  const size_t median_index = kept.size() / 2;
  std::nth_element(kept.begin(), kept.begin() + median_index, kept.end());
  const double median = kept[median_index].first;
  const IPOINT& median_point = points_[kept[median_index].second];
  *line_point = FPOINT(median_point.x(), median_point.y());
  for (const auto& entry : kept) distances_.push_back(entry.first - median);
  const double error = UpperQuartileError(1.0);
  return error > 0.0 ? std::sqrt(error) : 0.0;
}

double RobustLineFit::FitWithSlope(double m, double* c) {
  FPOINT line_point;
  const double error =
      FitAlongDirection(FPOINT(1.0f, static_cast<float>(m)), -1e30, 1e30, &line_point);
  *c = points_.empty() ? 0.0 : line_point.y() - line_point.x() * m;
  return error;
}

}  // namespace vellacore
