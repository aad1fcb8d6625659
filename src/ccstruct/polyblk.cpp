// Block polygons: containment, line runs and transforms. See polyblk.h.
#include "ccstruct/polyblk.h"

#include <algorithm>
#include <cmath>

namespace vellacore {

// Keeps a block outline as a vertex list with a cached bounding box, and answers point, polygon
// and pixel-line queries on it. The constructors and transforms here end in compute_bb(), so box_
// matches vertices_ when a query runs. Point containment tests the boundary first and then falls
// back to winding_number(), while overlap() uses box_ to reject distant pairs before it tests
// vertices.
POLY_BLOCK::POLY_BLOCK(std::vector<IPOINT> vertices, BlockKind kind)
    : vertices_(std::move(vertices)), kind_(kind) {
  compute_bb();
}

POLY_BLOCK::POLY_BLOCK(const TBOX& box, BlockKind kind) : kind_(kind) {
  vertices_ = {box.botleft(), box.botright(), box.topright(), box.topleft()};
  compute_bb();
}

void POLY_BLOCK::compute_bb() {
  box_ = TBOX();
  for (const IPOINT& v : vertices_) box_ += TBOX(v, v);
}

// Moves point to the origin and counts edges crossing the x axis: an upward edge with the origin
// on its left adds one, a downward edge with it on its right subtracts one. Counting y = 0 as
// below stops a shared vertex from being counted twice.
int POLY_BLOCK::winding_number(const IPOINT& point) const {
  int count = 0;
  size_t n = vertices_.size();
  for (size_t i = 0; i < n; ++i) {
    IPOINT a = vertices_[i] - point;
    IPOINT b = vertices_[(i + 1) % n] - point;
    if (a.y() <= 0 && b.y() > 0) {
      if ((b - a).cross(IPOINT(0, 0) - a) > 0) ++count;
    } else if (a.y() > 0 && b.y() <= 0) {
      if ((b - a).cross(IPOINT(0, 0) - a) < 0) --count;
    }
  }
  return count;
}

bool POLY_BLOCK::contains(const IPOINT& point) const {
  size_t n = vertices_.size();
  for (size_t i = 0; i < n; ++i) {
    const IPOINT& a = vertices_[i];
    const IPOINT& b = vertices_[(i + 1) % n];
    IPOINT ab = b - a, ap = point - a;
    // A zero cross product puts point on the line through the edge, and the dot product range
    // keeps it between a and b, both ends included.
    if (ab.cross(ap) == 0 && ap.dot(ab) >= 0 && ap.dot(ab) <= ab.sqlength()) return true;
  }
  return winding_number(point) != 0;
}

bool POLY_BLOCK::contains(const POLY_BLOCK& other) const {
  for (const IPOINT& v : other.vertices_) {
    if (!contains(v)) return false;
  }
  return true;
}

bool POLY_BLOCK::overlap(const POLY_BLOCK& other) const {
  if (!box_.overlap(other.box_)) return false;
  for (const IPOINT& v : other.vertices_) {
    if (contains(v)) return true;
  }
  for (const IPOINT& v : vertices_) {
    if (other.contains(v)) return true;
  }
  return false;
}

bool POLY_BLOCK::LineRun(int y, int* x_start, int* x_end) const {
  // For a square from 0 to 10 and y = 5 the crossings are 0 and 10, giving x_start = ceil(-0.5) =
  // 0 and x_end = floor(9.5) + 1 = 10, one past the last pixel.
  double line_y = y + 0.5;
  double min_x = 1e9, max_x = -1e9;
  size_t n = vertices_.size();
  for (size_t i = 0; i < n; ++i) {
    const IPOINT& a = vertices_[i];
    const IPOINT& b = vertices_[(i + 1) % n];
    if ((a.y() <= line_y) == (b.y() <= line_y)) continue;
    double x = a.x() + (line_y - a.y()) * (b.x() - a.x()) / static_cast<double>(b.y() - a.y());
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
  }
  if (min_x > max_x) return false;
  // Pixels whose centres lie within the crossings.
  *x_start = static_cast<int>(std::ceil(min_x - 0.5));
  *x_end = static_cast<int>(std::floor(max_x - 0.5)) + 1;
  return *x_end > *x_start;
}

void POLY_BLOCK::move(const IPOINT& shift) {
  for (IPOINT& v : vertices_) v += shift;
  compute_bb();
}

void POLY_BLOCK::rotate(const FPOINT& rotation) {
  for (IPOINT& v : vertices_) {
    // rotation holds the cosine in x and the sine in y. Both results are taken from the old v
    // before it is overwritten.
    float x = v.x() * rotation.x() - v.y() * rotation.y();
    float y = v.x() * rotation.y() + v.y() * rotation.x();
    v = IPOINT::Clamped(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  }
  compute_bb();
}

void POLY_BLOCK::reflect_in_y_axis() {
  for (IPOINT& v : vertices_) v.set_x(-v.x());
  std::reverse(vertices_.begin(), vertices_.end());
  compute_bb();
}

}  // namespace vellacore
