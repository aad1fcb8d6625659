// Piecewise quadratic splines. See quspline.h.
#include "ccstruct/quspline.h"

#include "ccstruct/quadlsq.h"
#include "ccutil/errcode.h"

namespace vellacore {

// Builds, evaluates and edits functions made of quadratic pieces laid end to end in x. The
// constructors take ready coefficients or fit each piece to points through QLSQ, and evaluation
// finds the piece by binary search and then applies its polynomial. Everything relies on xcoords_
// holding one entry more than quadratics_, so code that adds a segment must add a boundary too.
float QuadraticSegment::y(float x) const { return static_cast<float>((a * x + b) * x + c); }

QUAD_SPLINE::QUAD_SPLINE() : xcoords_{-32767, 32767}, quadratics_(1) {}

QUAD_SPLINE::QUAD_SPLINE(const std::vector<int32_t>& boundaries, const std::vector<double>& coeffs)
    : xcoords_(boundaries) {
  ASSERT_HOST(boundaries.size() >= 2 && coeffs.size() == 3 * (boundaries.size() - 1));
  for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
    QuadraticSegment segment;
    segment.a = coeffs[3 * i];
    segment.b = static_cast<float>(coeffs[3 * i + 1]);
    segment.c = static_cast<float>(coeffs[3 * i + 2]);
    quadratics_.push_back(segment);
  }
}

// Walks the points once: index only moves forward, so each segment takes up where the last one
// stopped and the points must be sorted by x. Points left of the first boundary are skipped, but
// the last of them can still serve as the left neighbour for interpolation.
QUAD_SPLINE::QUAD_SPLINE(const std::vector<int32_t>& boundaries, const std::vector<IPOINT>& points,
                         int degree)
    : xcoords_(boundaries) {
  ASSERT_HOST(boundaries.size() >= 2);
  int segments = static_cast<int>(boundaries.size()) - 1;
  int count = static_cast<int>(points.size());
  int index = 0;
  while (index < count && points[index].x() < boundaries[0]) ++index;
  for (int k = 0; k < segments; ++k) {
    QLSQ fitter;
    int first = index;
    // The last segment also takes the points at or right of its end boundary.
    while (index < count && (k == segments - 1 || points[index].x() < boundaries[k + 1])) {
      fitter.add(points[index].x(), points[index].y());
      ++index;
    }
    int last = index - 1;
    // Interpolated end points tie neighbouring segments together.
    if (first > 0 && first <= last && points[first].x() != boundaries[k]) {
      const IPOINT& p = points[first - 1];
      const IPOINT& f = points[first];
      if (f.x() != p.x()) {
        // Integer division drops the fraction: between (10,100) and (20,105), boundary 15 gives
        // 100 + 5*5/10 = 102. The test above keeps the divisor from being zero.
        int y = p.y() + (boundaries[k] - p.x()) * (f.y() - p.y()) / (f.x() - p.x());
        fitter.add(boundaries[k], y);
      }
    }
    if (last >= first && index < count && points[index].x() != boundaries[k + 1]) {
      const IPOINT& l = points[last];
      const IPOINT& nx = points[index];
      if (nx.x() != l.x()) {
        int y = l.y() + (boundaries[k + 1] - l.x()) * (nx.y() - l.y()) / (nx.x() - l.x());
        fitter.add(boundaries[k + 1], y);
      }
    }
    // A segment that received no points also gets no end points, so the fit leaves it flat at y =
    // 0.
    fitter.fit(degree);
    QuadraticSegment segment;
    segment.a = fitter.get_a();
    segment.b = static_cast<float>(fitter.get_b());
    segment.c = static_cast<float>(fitter.get_c());
    quadratics_.push_back(segment);
  }
}

QUAD_SPLINE QUAD_SPLINE::Line(int32_t left, int32_t right, double m, double c) {
  return QUAD_SPLINE({left, right}, {0.0, m, c});
}

// Only inner boundaries are compared, which is why any x gets a valid index. With boundaries 0,
// 10, 20, 30 and x = 20, lo goes 0, 1, 2, so a boundary belongs to the segment on its right.
int QUAD_SPLINE::spline_index(float x) const {
  int lo = 0, hi = segments();
  while (hi - lo >= 2) {
    int mid = (lo + hi) / 2;
    if (x >= xcoords_[mid]) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

double QUAD_SPLINE::y(float x) const { return quadratics_[spline_index(x)].y(x); }

double QUAD_SPLINE::step(double x1, double x2) const {
  if (segments() < 2) return 0.0;
  int i1 = spline_index(static_cast<float>(x1));
  int i2 = spline_index(static_cast<float>(x2));
  double total = 0.0;
  // Each jump is the right segment's value minus the left one's at their shared boundary. If x2
  // falls in the same segment as x1 or an earlier one, the loop does not run and the sum is 0.
  for (int i = i1; i < i2; ++i) {
    float boundary = static_cast<float>(xcoords_[i + 1]);
    total += static_cast<double>(quadratics_[i + 1].y(boundary)) -
             static_cast<double>(quadratics_[i].y(boundary));
  }
  return total;
}

void QUAD_SPLINE::move(const IPOINT& vec) {
  double dx = vec.x(), dy = vec.y();
  for (int32_t& x : xcoords_) x += vec.x();
  for (QuadraticSegment& q : quadratics_) {
    // The new coefficients come from expanding a(x-dx)^2 + b(x-dx) + c + dy. The old b is saved
    // first because the new c needs it. Moving y = x^2 by (2,3) gives b = -4 and c = 7, which is 3
    // at x = 2.
    double b = q.b, c = q.c;
    q.b = static_cast<float>(b - 2 * q.a * dx);
    q.c = static_cast<float>(q.a * dx * dx + (c - b * dx) + dy);
  }
}

bool QUAD_SPLINE::overlap(const QUAD_SPLINE& other, double fraction) const {
  int n = segments();
  int other_n = other.segments();
  if (other_n < 3 || n < 1) return false;
  // Only the inner boundaries count, and the margin comes from this spline's span, so swapping the
  // two can change the answer. With inner boundaries 10 and 90 and fraction 0.1, the other's must
  // start by 18 and end at 82 or later.
  double left = xcoords_[1 < n ? 1 : 0];
  double right = xcoords_[n - 1];
  double margin = fraction * (right - left);
  return other.xcoords_[1] <= left + margin && other.xcoords_[other_n - 1] >= right - margin;
}

void QUAD_SPLINE::extrapolate(double gradient, int left, int right) {
  if (left < xcoords_.front()) {
    float x0 = static_cast<float>(xcoords_.front());
    double v0 = quadratics_.front().y(x0);
    QuadraticSegment segment;
    segment.b = static_cast<float>(gradient);
    // Choosing c this way makes the new line meet the old end value at x0, so the join has no jump
    // beyond rounding.
    segment.c = static_cast<float>(v0 - gradient * x0);
    quadratics_.insert(quadratics_.begin(), segment);
    xcoords_.insert(xcoords_.begin(), left);
  }
  if (xcoords_.back() < right) {
    float xn = static_cast<float>(xcoords_.back());
    double vn = quadratics_.back().y(xn);
    QuadraticSegment segment;
    segment.b = static_cast<float>(gradient);
    segment.c = static_cast<float>(vn - gradient * xn);
    quadratics_.push_back(segment);
    // The boundary is placed one past right, so right itself lies inside the new segment.
    xcoords_.push_back(right + 1);
  }
}

}  // namespace vellacore
