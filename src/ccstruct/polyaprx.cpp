// Polygonal approximation of chain outlines.
//
// The steps are grouped into elements (a step, or two steps turning by a quarter that make one
// diagonal) and the elements into runs of one direction. Runs at corners and at the ends of
// staircases are fixed, close fixed points thinned, and the chords between fixed points split
// recursively where the outline strays too far from them. The fixed runs' start points are the
// polygon. Directions are in eighths of a turn: 0 = +x, 2 = -y, 4 = -x, 6 = +y.
#include "ccstruct/polyaprx.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Longest stretch of run elements between fixed points before a chord is tested anyway.
constexpr int kMaxChordElements = 125;
// Weights of the largest and the mean squared deviation against the area.
constexpr int64_t kMaxPerpWeight = 20;
constexpr int64_t kMeanSquareWeight = 30;

// A stretch of consecutive elements in one direction, linked by index into a ring. Setting fixed
// makes pos, the run's start, a polygon vertex; the run's end is the start of the next run.
struct Run {
  IPOINT pos;
  IPOINT vec;
  int dir = 0;
  int length = 0;      // in elements
  int steps = 0;       // chain steps covered
  int first_step = 0;  // index of the run's first step
  bool fixed = false;
  int prev = 0;
  int next = 0;
};

// Direction of a chain code in eighths.
int EighthOf(int code) { return (4 - 2 * code) & 7; }

// |a - b| in eighths folded into 0..4.
int DirDiff(int a, int b) {
  // Masking with 7 wraps negative differences too: for a = 1 and b = 7, -6 & 7 is 2, and for a = 7
  // and b = 0 the 7 folds to 1.
  int diff = (a - b) & 7;
  return diff > 4 ? 8 - diff : diff;
}

// The constructor builds the runs once. The later passes leave their geometry alone and
// communicate only through the fixed flags, which MakeRing finally reads.
class Approximator {
 public:
  explicit Approximator(const C_OUTLINE* outline) : outline_(outline) { BuildRuns(); }

  bool empty() const { return runs_.empty(); }

  EdgePoint* Approximate(int area, bool keep_links) {
    int n = static_cast<int>(runs_.size());
    // With three runs or fewer there is nothing to spare, so each run start becomes a vertex.
    if (n <= 3) {
      for (Run& run : runs_) run.fixed = true;
    } else {
      FixCorners(area);
      Cut(area);
    }
    return MakeRing(keep_links);
  }

 private:
  Run& R(int index) { return runs_[index]; }
  int Prev(int index) const { return runs_[index].prev; }
  int Next(int index) const { return runs_[index].next; }
  int Dir(int index) const { return runs_[index].dir; }
  int Len(int index) const { return runs_[index].length; }

  void BuildRuns() {
    int count = outline_->pathlength();
    IPOINT pos = outline_->start_pos();
    int step = 0;
    while (step < count) {
      int dir = EighthOf(outline_->step_dir(step));
      IPOINT vec = outline_->step(step);
      int used = 1;
      // Only a turn of +2 eighths is joined. Steps 0, 2, 0, 2 become two elements of direction 1,
      // a single run of length 2 covering 4 steps. Pairing is greedy from step 0 and does not join
      // the last step to the first.
      if (step + 1 < count && EighthOf(outline_->step_dir(step + 1)) == ((dir + 2) & 7)) {
        vec += outline_->step(step + 1);
        dir = (dir + 1) & 7;
        used = 2;
      }
      if (!runs_.empty() && runs_.back().dir == dir) {
        Run& run = runs_.back();
        run.vec += vec;
        run.length += 1;
        run.steps += used;
      } else {
        Run run;
        run.pos = pos;
        run.vec = vec;
        run.dir = dir;
        run.length = 1;
        run.steps = used;
        run.first_step = step;
        runs_.push_back(run);
      }
      pos += vec;
      step += used;
    }
    int n = static_cast<int>(runs_.size());
    IPOINT total;
    for (int i = 0; i < n; ++i) {
      // The list is closed by index here, after the vector has stopped growing. The first and last
      // runs stay separate even if their directions match.
      runs_[i].prev = (i + n - 1) % n;
      runs_[i].next = (i + 1) % n;
      total += runs_[i].vec;
    }
    // A closed outline returns to its start, so the run vectors must cancel. The passes below walk
    // across the end of the list as if it were continuous.
    ASSERT_HOST(total == IPOINT(0, 0));
  }

  void FixCorners(int area) {
    int n = static_cast<int>(runs_.size());
    // Start at a run that begins a change of direction.
    int v = 0;
    // Stops at a run that turns more than one eighth from its predecessor, or whose two neighbours
    // differ by a quarter turn, as in directions 0, 1, 2. If none qualifies, n moves bring v back
    // to run 0.
    for (int guard = 0; guard < n; ++guard) {
      int turn = (Dir(Prev(v)) - Dir(Next(v))) & 7;
      if (DirDiff(Dir(v), Dir(Prev(v))) > 1 || turn == 2 || turn == 6) break;
      v = Next(v);
    }
    R(v).fixed = true;
    int c = v;
    bool stopped = false;
    for (int guard = 0; guard <= 2 * n && !stopped; ++guard) {
      // Each pass follows one line from c. j and d are the direction and total length of its first
      // kind of run, k and l those of the second.
      int line_start = c;
      int j = Dir(c);
      int d = Len(c);
      int r = Next(c);
      int k = Dir(r);
      int l = Len(r);
      if (DirDiff(j, k) <= 1) {
        // A staircase alternating between j and k.
        for (int inner = 0; inner < n && Dir(Prev(r)) == Dir(Next(r)); ++inner) {
          if (r == v) break;
          r = Next(r);
          if (Dir(r) == j) {
            d += Len(r);
          } else {
            l += Len(r);
          }
        }
        if (r == v) stopped = true;
        int before = Prev(line_start);
        // If the run before the line also has direction k, the staircase could equally begin
        // there. That start is fixed as well when the run is longer than the line's first one or k
        // dominates.
        if (d + l > 2 && Dir(before) == k && (Len(before) > Len(line_start) || l > d)) {
          R(before).fixed = true;
        }
        int after = Next(r);
        // Fixing r puts the vertex at the start of the staircase's last run; moving to after puts
        // it at that run's end. The end is chosen before a sharp turn, or when the last run is in
        // the dominant direction or outgrows its predecessor.
        if (DirDiff(Dir(after), Dir(r)) > 1 || (Dir(r) == j && d >= l) ||
            ((Len(Prev(r)) < Len(r) || (Dir(r) == k && l >= d)) && Next(line_start) != r)) {
          r = after;
        }
      }
      R(r).fixed = true;
      c = r;
      if (c == v) break;
    }
    // Long runs keep both their ends.
    for (int i = 0; i < n; ++i) {
      if (Len(i) > 7) {
        R(i).fixed = true;
        R(Next(i)).fixed = true;
      }
    }
    // A lone one-element kink in a straight line is no corner.
    for (int i = 0; i < n; ++i) {
      int p = Prev(i), nx = Next(i), nn = Next(Next(i));
      // An example is directions 1, 0, 1, 0, 1 where only the middle run's start and end are
      // fixed. Both flags are cleared together, since keeping one would leave a vertex on the
      // straight line.
      if (R(i).fixed && Len(i) == 1 && R(nx).fixed && !R(p).fixed && !R(nn).fixed &&
          Dir(p) == Dir(nx) && Dir(Prev(p)) == Dir(nn) && DirDiff(Dir(p), Dir(i)) <= 1) {
        R(i).fixed = false;
        R(nx).fixed = false;
      }
    }
    ThinFixedPoints(area);
  }

  // Gives back index itself when no other run is fixed, so callers must expect a chord from a
  // point to itself.
  int NextFixed(int index) const {
    int n = static_cast<int>(runs_.size());
    for (int i = 0, p = runs_[index].next; i < n; ++i, p = runs_[p].next) {
      if (runs_[p].fixed) return p;
    }
    return index;
  }

  int FixedCount() const {
    int count = 0;
    for (const Run& run : runs_) count += run.fixed ? 1 : 0;
    return count;
  }

  static int64_t SqDist(const IPOINT& a, const IPOINT& b) {
    int64_t dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
  }

  void ThinFixedPoints(int area) {
    int fixed_count = FixedCount();
    if (fixed_count <= 3) return;
    // This is a squared distance. The floor of 450 gives 4, or 2 pixels; an area of 11000 gives
    // 100, or 10 pixels.
    int64_t gap_limit = std::max(area, 450) / 110;
    // The search for a fixed run ends only because the count above has shown that more than three
    // exist.
    int first = 0;
    while (!R(first).fixed) first = Next(first);
    int f0 = first;
    int f1 = NextFixed(f0);
    int f2 = NextFixed(f1);
    int f3 = NextFixed(f2);
    int start = f2;
    int n = static_cast<int>(runs_.size());
    for (int guard = 0; guard <= 2 * n && fixed_count > 3; ++guard) {
      // f0..f3 is a window of consecutive fixed points, and the middle gap is tested. Of two close
      // points, the one nearer its outer neighbour is dropped. Thinning stops at three points, the
      // fewest that can enclose an area.
      if (SqDist(R(f2).pos, R(f1).pos) <= gap_limit) {
        if (SqDist(R(f1).pos, R(f0).pos) > SqDist(R(f3).pos, R(f2).pos)) {
          R(f2).fixed = false;
        } else {
          R(f1).fixed = false;
          f1 = f2;
        }
        --fixed_count;
      } else {
        f0 = f1;
        f1 = f2;
      }
      f2 = f3;
      f3 = NextFixed(f2);
      if (f2 == start) break;
      // If the point marking the end of the lap was itself dropped, the current f2 takes over that
      // role.
      if (!R(start).fixed) start = f2;
    }
  }

  // Fixes the point of largest deviation between first and last while the chord is poor.
  void CutLine(int first, int last, int area, int depth) {
    int edge = Next(first);
    if (edge == last || depth > 64) return;
    int vx = R(last).pos.x() - R(first).pos.x();
    int vy = R(last).pos.y() - R(first).pos.y();
    // The chord has no direction when both ends coincide, as when a single fixed run spans the
    // whole ring. The reversed vector of the run leading into first stands in for it.
    if (vx == 0 && vy == 0) {
      vx = -R(Prev(first)).vec.x();
      vy = -R(Prev(first)).vec.y();
    }
    int64_t max_perp = 0, square_sum = 0;
    int count = 0;
    int max_point = edge;
    for (int guard = 0; edge != last && guard < static_cast<int>(runs_.size()); ++guard) {
      int64_t px = R(edge).pos.x() - R(first).pos.x();
      int64_t py = R(edge).pos.y() - R(first).pos.y();
      // The cross product is the distance from the chord times the chord's length, so its square
      // must later be divided by chord_sq.
      int64_t perp = px * vy - py * vx;
      perp *= perp;
      square_sum += perp;
      ++count;
      if (perp > max_perp) {
        max_perp = perp;
        max_point = edge;
      }
      edge = Next(edge);
    }
    int64_t chord_sq = static_cast<int64_t>(vx) * vx + static_cast<int64_t>(vy) * vy;
    if (chord_sq == 0 || count == 0) return;
    int chord_length = std::max(std::abs(vx), std::abs(vy));
    // The factor 256 keeps a fraction in integer arithmetic. A point 3 pixels off a chord (10, 0)
    // has perp 900, and 900 * 256 / 100 = 2304, which is 9 * 256.
    max_perp = max_perp * 256 / chord_sq;
    square_sum = square_sum * 256 / (chord_sq * count);
    if (poly_debug) {
      tprintf("Cutline:Final perp=%d\n", static_cast<int>(max_perp));
      tprintf("Cutline:A=%d, max=%.2f(%.2f%%), msd=%.2f(%.2f%%)\n", area, max_perp / 256.0,
              max_perp * 200.0 / area, square_sum / 256.0, square_sum * 300.0 / area);
    }
    // The 2304 of a 3 pixel deviation passes the first test for areas up to 4608. An overlong
    // chord is split even when perfectly straight; max_point is then the run after first, so the
    // recursion still advances.
    if (max_perp * kMaxPerpWeight >= 10LL * area || square_sum * kMeanSquareWeight >= 10LL * area ||
        chord_length > kMaxChordElements) {
      R(max_point).fixed = true;
      CutLine(first, max_point, area, depth + 1);
      CutLine(max_point, last, area, depth + 1);
    }
  }

  void Cut(int area) {
    // The floor keeps tolerances from shrinking to pixel noise on small outlines: at 1200 the
    // first test needs a deviation of about 1.5 pixels.
    area = std::max(area, 1200);
    int loop_start = -1;
    int n = static_cast<int>(runs_.size());
    for (int i = 0; i < n; ++i) {
      if (R(i).fixed && !R(Next(i)).fixed) {
        loop_start = i;
        break;
      }
    }
    // With no fixed run followed by a free one, either all runs are fixed or none is. In the
    // second case run 0 becomes the anchor for the walk.
    if (loop_start < 0) {
      bool any_fixed = FixedCount() > 0;
      if (any_fixed) return;  // every run is fixed already
      R(0).fixed = true;
      loop_start = 0;
    }
    for (int pass = 0; pass < 40; ++pass) {
      int edge = loop_start;
      for (int guard = 0; guard <= n; ++guard) {
        int line_start = edge;
        int elements = 0;
        // A chord normally ends at the next fixed run, but after more than 125 elements it ends
        // wherever it is, possibly on a free run.
        do {
          elements += Len(edge);
          edge = Next(edge);
        } while (!R(edge).fixed && edge != loop_start && elements <= kMaxChordElements);
        if (poly_debug) {
          tprintf("Poly2:starting at (%d,%d)+%d=(%d,%d),%d to (%d,%d)\n", R(line_start).pos.x(),
                  R(line_start).pos.y(), Dir(line_start), R(line_start).vec.x(),
                  R(line_start).vec.y(), elements, R(edge).pos.x(), R(edge).pos.y());
        }
        CutLine(line_start, edge, area, 0);
        while (R(Next(edge)).fixed && edge != loop_start) edge = Next(edge);
        if (edge == loop_start) break;
      }
      // Fewer than three vertices enclose nothing, so the walk is repeated with half the area,
      // 1200, 600, 300 and so on, which tightens both deviation tests.
      if (FixedCount() >= 3 || area <= 1) break;
      area /= 2;
    }
  }

  EdgePoint* MakeRing(bool keep_links) {
    EdgePoint* first = nullptr;
    EdgePoint* previous = nullptr;
    int n = static_cast<int>(runs_.size());
    for (int i = 0; i < n; ++i) {
      if (!R(i).fixed) continue;
      EdgePoint* pt = new EdgePoint;
      pt->pos = R(i).pos;
      if (keep_links) {
        pt->src_outline = outline_;
        pt->start_step = R(i).first_step;
        int steps = 0;
        int j = i;
        // A range may wrap past the chain's end. With 20 steps, the last vertex at step 15 and the
        // first at step 4, the count is 5 + 4 = 9. A lone vertex covers the whole chain.
        do {
          steps += R(j).steps;
          j = Next(j);
        } while (!R(j).fixed && j != i);
        pt->step_count = steps;
      }
      if (previous == nullptr) {
        first = pt;
      } else {
        previous->next = pt;
        pt->prev = previous;
      }
      previous = pt;
    }
    if (first == nullptr) return nullptr;
    previous->next = first;
    first->prev = previous;
    EdgePoint* pt = first;
    // Vectors are filled in only after the ring is closed, because the last point needs the first
    // as its next.
    do {
      pt->vec = pt->next->pos - pt->pos;
      pt = pt->next;
    } while (pt != first);
    return first;
  }

  const C_OUTLINE* outline_;
  std::vector<Run> runs_;
};

}  // namespace

EdgePoint* ApproximatePolygon(const C_OUTLINE* outline, bool keep_source_links) {
  if (outline == nullptr || outline->pathlength() == 0) return nullptr;
  Approximator approximator(outline);
  if (approximator.empty()) return nullptr;
  const TBOX& box = outline->bounding_box();
  // The squared size scales the tolerances. For a box 200 wide and 20 high it is 400 with
  // poly_wide_objects_better set and 40000 without, so wide shapes are followed more closely when
  // it is set.
  int area = poly_wide_objects_better ? box.height() : std::max(box.height(), box.width());
  area *= area;
  return approximator.Approximate(area, keep_source_links);
}

PolygonOutline* ApproximateOutline(const C_OUTLINE* outline, bool keep_source_links) {
  EdgePoint* ring = ApproximatePolygon(outline, keep_source_links);
  if (ring == nullptr) return nullptr;
  return new PolygonOutline(ring, false);
}

}  // namespace vellacore
