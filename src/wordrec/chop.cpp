// Blob chopping: the search for the best cut of a blob and its insertion into the word.
#include "wordrec/chop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/seam.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// At most this many of the sharpest notches of a blob are paired.
constexpr int kMaxCriticalPoints = 50;
// Grade of a cut whose halves both stay inside the blob's width.
constexpr float kStraddlePriority = 999.0f;

bool NearlySame(const EdgePoint& a, const EdgePoint& b, int distance) {
  // Both axes must differ by less than distance, so a distance of 2 accepts offsets of at most 1,
  // and a distance of 0 matches nothing, not even the point itself.
  return std::abs(a.pos.x() - b.pos.x()) < distance && std::abs(a.pos.y() - b.pos.y()) < distance;
}

// Box of the ring from start forwards to end, both included.
TBOX SideBox(const EdgePoint* start, const EdgePoint* end) {
  TBOX box;
  const EdgePoint* p = start;
  // The end test comes after the point is added, so start == end gives a box of one point. If end
  // is not on the ring, the walk stops after one full turn.
  do {
    box += TBOX(p->pos.x(), p->pos.y(), p->pos.x(), p->pos.y());
    if (p == end) break;
    p = p->next;
  } while (p != start);
  return box;
}

// Walks the ring as SideBox does, but copies the positions, so the result stays usable after the
// ring is deleted.
std::vector<IPOINT> RingPoints(const EdgePoint* start, const EdgePoint* end) {
  std::vector<IPOINT> points;
  const EdgePoint* p = start;
  do {
    points.push_back(p->pos);
    if (p == end) break;
    p = p->next;
  } while (p != start);
  return points;
}

PolygonOutline* OutlineOf(const PolygonBlob& blob, const EdgePoint* point) {
  for (PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    const EdgePoint* p = outline->loop;
    if (p == nullptr) continue;
    do {
      // Matches by address, not position, since two outlines may have points at the same place.
      if (p == point) return outline;
      p = p->next;
    } while (p != outline->loop);
  }
  return nullptr;
}

int CentreX(const TBOX& box) { return (box.left() + box.right()) / 2; }

TBOX PointsBox(const std::vector<IPOINT>& points) {
  TBOX box;
  for (const IPOINT& p : points) box += TBOX(p.x(), p.y(), p.x(), p.y());
  return box;
}

// A cut ends in one of two ways: on an existing ring point (edge is null and point2 is set) or at
// a new point inside an edge (edge is its start and end the position).
IPOINT SplitEnd(const BlobSplit& split) {
  return split.edge != nullptr ? split.end : split.point2->pos;
}

// The two rings a split makes: point1 forwards to the cut's other end, and back.
void SplitSides(const BlobSplit& split, std::vector<IPOINT>* side1, std::vector<IPOINT>* side2) {
  // Both ends of the cut go into both rings. For a ring A B C D cut from A to C, the sides are A B
  // C and C D A.
  if (split.edge == nullptr) {
    *side1 = RingPoints(split.point1, split.point2);
    *side2 = RingPoints(split.point2, split.point1);
    return;
  }
  *side1 = RingPoints(split.point1, split.edge);
  // The new point closes the first side and opens the second. For a ring A B C D cut from A to X
  // on the edge B-C, the sides are A B X and X C D A.
  side1->push_back(split.end);
  side2->assign(1, split.end);
  const std::vector<IPOINT> rest = RingPoints(split.edge->next, split.point1);
  side2->insert(side2->end(), rest.begin(), rest.end());
}

// Turn angle at p of the path a -> p -> b, in degrees (see TurnAngle).
int PathAngle(const IPOINT& a, const IPOINT& p, const IPOINT& b) {
  const int ex = p.x() - a.x(), ey = p.y() - a.y();
  const int fx = b.x() - p.x(), fy = b.y() - p.y();
  const double n = std::sqrt(static_cast<double>(ex * ex + ey * ey) * (fx * fx + fy * fy));
  // A step of zero length has no direction, so it counts as no turn; this also keeps the division
  // below from dividing by zero.
  if (static_cast<int>(n) == 0) return 0;
  // The cross product over both lengths is the sine of the turn, positive to the left. Rounding
  // can push it just past 1 or -1, where asin would give NaN, hence the two outer branches.
  const double s = (ex * fy - ey * fx) / n;
  int angle;
  if (s <= -1.0) {
    angle = -90;
  } else if (s >= 1.0) {
    angle = 90;
  } else {
    angle = static_cast<int>(std::floor(std::asin(s) * 180.0 / M_PI + 0.5));
  }
  // asin covers only -90..90, so a negative dot product, meaning the path doubles back, mirrors
  // the angle. Going (0,0), (10,0), (0,10) gives 45 from the sine and 135 here; the mirrored path
  // to (0,-10) gives 225, which wraps to -135. Results lie in -180 < angle <= 180.
  if (ex * fx + ey * fy < 0) angle = 180 - angle;
  while (angle > 180) angle -= 360;
  while (angle <= -180) angle += 360;
  return angle;
}

int64_t Cross(const IPOINT& o, const IPOINT& a, const IPOINT& b) {
  // The sign tells on which side of the line from o to a the point b lies: positive is left, 0 is
  // on the line. The products are formed in 64 bits because int could overflow.
  return static_cast<int64_t>(a.x() - o.x()) * (b.y() - o.y()) -
         static_cast<int64_t>(a.y() - o.y()) * (b.x() - o.x());
}

// Whether the segments p-q and a-b cross at a point inside both.
bool SegmentsCross(const IPOINT& p, const IPOINT& q, const IPOINT& a, const IPOINT& b) {
  // Each segment must have its ends strictly on opposite sides of the other. Touching at an end or
  // lying along the same line gives a 0 and does not count.
  const int64_t d1 = Cross(p, q, a), d2 = Cross(p, q, b);
  const int64_t d3 = Cross(a, b, p), d4 = Cross(a, b, q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Whether the straight cut from p to q (on the edge from edge to edge->next) crosses an
// outline of the blob.
bool CutCrossesOutlines(const PolygonBlob& blob, const EdgePoint* p, const IPOINT& q,
                        const EdgePoint* edge) {
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    const EdgePoint* a = outline->loop;
    if (a == nullptr) continue;
    do {
      // The two edges meeting at p and the edge holding q touch the cut by construction, so they
      // are left out. When q is a ring point, the edge leading into it needs no exemption, because
      // SegmentsCross ignores shared ends. Hole outlines are tested as well.
      if (a != p && a->next != p && a != edge && SegmentsCross(p->pos, q, a->pos, a->next->pos)) {
        return true;
      }
      a = a->next;
    } while (a != outline->loop);
  }
  return false;
}

// The grade of a cut whose two sides have the given boxes, in a blob spanning xmin..xmax.
float SidesGrade(const ChopSettings& settings, const TBOX& box1, const TBOX& box2, int xmin,
                 int xmax) {
  // Holds only if other outlines of the blob stick out beyond the two sides on both the left and
  // the right, so the cut would not separate the blob into a left and a right part.
  if (xmin < std::min(box1.left(), box2.left()) && xmax > std::max(box1.right(), box2.right())) {
    return kStraddlePriority;
  }
  const int w1 = box1.width(), w2 = box2.width();
  const int m = std::min(w1, w2);
  // Negative when there is a clear gap between the boxes, in which case no overlap is charged.
  const int overlap = std::min(box1.right(), box2.right()) - std::max(box1.left(), box2.left());
  float grade = 0.0f;
  // The narrower side lies wholly within the x range of the wider one.
  if (overlap == m) {
    grade = 100.0f;
  } else {
    // Past half of the narrower width, overlap costs three times as much per unit. With m = 20, an
    // overlap of 8 counts as 8 and 12 counts as 36 - 20 = 16; at exactly 10 both formulas give 10.
    const int o = 2 * overlap > m ? 3 * overlap - m : overlap;
    if (o >= 1) grade += settings.overlap_knob * o;
  }
  // When at least one side is narrow, unequal widths are charged, by at most 25.
  if (w1 <= settings.centered_maxwidth || w2 <= settings.centered_maxwidth) {
    grade += std::min(25.0f, settings.center_knob * std::abs(w1 - w2));
  }
  // u is the wider side's width minus the width of both sides together, so it is at most 0. Sides
  // 0..40 and 30..50 give 40 - 50 = -10 and cost 10 knobs. Once the cut makes the wider side at
  // least 20 units narrower than the whole, nothing is charged.
  const int u =
      std::min(box1.left(), box2.left()) + std::max(w1, w2) - std::max(box1.right(), box2.right());
  if (u >= -19) grade += (u + 20) * settings.width_change_knob;
  return grade;
}

// Length and sharpness part of a cut's grade.
float PartialPriority(const ChopSettings& settings, int weighted_distance, int sharpness) {
  float priority = weighted_distance > 0
                       ? std::sqrt(static_cast<float>(weighted_distance)) * settings.split_dist_knob
                       : 0.0f;
  // sharpness is the sum of the turn angles at both ends, and sharper notches are more negative,
  // so they cost less: -100 and -120 give 140 knobs, two turns of -30 give 300.
  if (sharpness >= -360) priority += (sharpness + 360) * settings.sharpness_knob;
  return priority;
}

// This is a squared distance, with the x part multiplied by x_factor: dx 4, dy 5 and factor 3 give
// 48 + 25 = 73. Limits such as split_length are compared with it without taking a root.
int WeightedDistance(const IPOINT& a, const IPOINT& b, int x_factor) {
  const int dx = a.x() - b.x(), dy = a.y() - b.y();
  return x_factor * dx * dx + dy * dy;
}

// The cut from notch p straight across its outline to the nearest point of an edge whose x
// range holds p (a new point inside the edge, or one of its ends); false when there is none
// that stays inside the blob.
bool VerticalSplit(const ChopSettings& settings, const PolygonBlob& blob, const EdgePoint* p,
                   const PolygonOutline& outline, BlobSplit* split) {
  const EdgePoint* best_edge = nullptr;
  IPOINT best;
  bool best_is_new = false;
  int64_t best_distance = INT64_MAX;
  const EdgePoint* a = outline.loop;
  do {
    const EdgePoint* b = a->next;
    const int px = p->pos.x(), py = p->pos.y();
    // Edges that touch p, or have an end almost on it, would give a cut of next to no length.
    if (a != p && b != p && px >= std::min(a->pos.x(), b->pos.x()) &&
        px <= std::max(a->pos.x(), b->pos.x()) && !NearlySame(*a, *p, settings.same_distance) &&
        !NearlySame(*b, *p, settings.same_distance)) {
      IPOINT near;
      // A vertical edge has no slope to divide by. Its x equals px here, so the candidate is p's
      // own position; unless that lies on the edge, the box test below replaces it with the nearer
      // end.
      if (a->pos.x() == b->pos.x()) {
        near = IPOINT::Clamped(a->pos.x(), py);
      } else {
        // The foot of the perpendicular from p on the line y = k * x + c. For an edge
        // (0,0)-(10,10) and p at (4,0), k is 1, c is 0 and x is 4 / 2 = 2, giving (2,2).
        const double k = static_cast<double>(a->pos.y() - b->pos.y()) / (a->pos.x() - b->pos.x());
        const double c = b->pos.y() - b->pos.x() * k;
        const int x = static_cast<int>((px + (py - c) * k) / (k * k + 1));
        near = IPOINT::Clamped(x, static_cast<int>(k * x + c));
      }
      const TBOX edge_box(std::min(a->pos.x(), b->pos.x()), std::min(a->pos.y(), b->pos.y()),
                          std::max(a->pos.x(), b->pos.x()), std::max(a->pos.y(), b->pos.y()));
      // The foot may fall beyond the edge, or rounding may put it on an end. Then the nearer end
      // is used, and no new point has to be made.
      bool is_new = edge_box.contains(near) && near != a->pos && near != b->pos;
      if (!is_new) {
        near = WeightedDistance(p->pos, a->pos, 1) < WeightedDistance(p->pos, b->pos, 1) ? a->pos
                                                                                         : b->pos;
      }
      // The nearest edge is picked by plain distance; x_y_weight only enters the length limit
      // further down.
      const int64_t distance = WeightedDistance(p->pos, near, 1);
      if (distance < best_distance) {
        best_distance = distance;
        best = near;
        best_edge = a;
        best_is_new = is_new;
      }
    }
    a = b;
  } while (a != outline.loop);
  if (best_edge == nullptr) return false;
  // An end of the edge is an existing point of the ring.
  const EdgePoint* end_point = nullptr;
  if (!best_is_new) end_point = best == best_edge->pos ? best_edge : best_edge->next;
  // A cut to a direct neighbour would run along an existing edge and separate nothing.
  if (end_point == p->next || end_point == p->prev) return false;
  // The limit is on the squared length: 10000 would allow a purely vertical cut of 99 units but
  // not of 100.
  if (WeightedDistance(p->pos, best, settings.x_y_weight) >= settings.split_length) return false;
  // The cut must go into the ink: not back along the outline nor out of the notch.
  if (std::abs(best.x() - p->prev->pos.x()) < settings.same_distance &&
      std::abs(best.y() - p->prev->pos.y()) < settings.same_distance) {
    return false;
  }
  if (std::abs(best.x() - p->next->pos.x()) < settings.same_distance &&
      std::abs(best.y() - p->next->pos.y()) < settings.same_distance) {
    return false;
  }
  // The cut may turn at most 20 degrees further to the negative side than the outline does at p.
  // At a notch turning -60, a cut turning -70 passes (10), and one turning -90 is refused (30).
  if (TurnAngle(*p) - PathAngle(p->prev->pos, p->pos, best) > 20) return false;
  if (CutCrossesOutlines(blob, p, best, best_is_new ? best_edge : end_point)) return false;
  // split is written only on success, and its priority is left for FindBestSplit to set.
  split->point1 = p;
  split->point2 = end_point;
  split->edge = best_is_new ? best_edge : nullptr;
  split->end = best;
  return true;
}

}  // namespace

// max_columns is not taken from params; it keeps the value a new ChopSettings has, and
// ChopWorstBlobs uses it as its limit.
ChopSettings ChopSettings::FromParams(const EngineParams& params) {
  ChopSettings s;
  s.inside_angle = params.chop_inside_angle;
  s.split_length = params.chop_split_length;
  s.same_distance = params.chop_same_distance;
  s.x_y_weight = params.chop_x_y_weight;
  s.centered_maxwidth = params.chop_centered_maxwidth;
  s.split_dist_knob = static_cast<float>(params.chop_split_dist_knob);
  s.overlap_knob = static_cast<float>(params.chop_overlap_knob);
  s.center_knob = static_cast<float>(params.chop_center_knob);
  s.sharpness_knob = static_cast<float>(params.chop_sharpness_knob);
  s.width_change_knob = static_cast<float>(params.chop_width_change_knob);
  s.ok_split = static_cast<float>(params.chop_ok_split);
  s.certainty_threshold = static_cast<float>(params.velledit_certainty_threshold);
  s.debug = params.chop_debug;
  return s;
}

int TurnAngle(const EdgePoint& point) {
  // A point not linked on both sides has no turn and so cannot pass as a notch while inside_angle
  // is 0 or less.
  if (point.prev == nullptr || point.next == nullptr) return 0;
  return PathAngle(point.prev->pos, point.pos, point.next->pos);
}

float SplitPriority(const ChopSettings& settings, const EdgePoint& point1, const EdgePoint& point2,
                    int xmin, int xmax) {
  const float priority =
      PartialPriority(settings, point1.WeightedDistance(point2, settings.x_y_weight),
                      TurnAngle(point1) + TurnAngle(point2));
  const float grade =
      SidesGrade(settings, SideBox(&point1, &point2), SideBox(&point2, &point1), xmin, xmax);
  // The straddle grade is passed on unchanged, so that length and sharpness cannot alter it. The
  // exact float comparison works because SidesGrade returns the constant itself.
  return grade == kStraddlePriority ? grade : priority + grade;
}

// Tries two kinds of cut for each notch: to every blunter notch on the same outline, and straight
// across to the nearest edge. Lower priority is better. On a false return, split may still hold
// the best cut found, which was not good enough.
bool FindBestSplit(const ChopSettings& settings, const PolygonBlob& blob, BlobSplit* split) {
  const TBOX blob_box = blob.bounding_box();
  std::vector<std::pair<int, const EdgePoint*>> notches;
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    const EdgePoint* p = outline->loop;
    // Holes offer no notches, but VerticalSplit still refuses cuts that run across them.
    if (p == nullptr || outline->is_hole) continue;
    do {
      const int angle = TurnAngle(*p);
      if (angle < settings.inside_angle) notches.emplace_back(angle, p);
      p = p->next;
    } while (p != outline->loop);
  }
  // The sharpest notches come first, so the cap below drops the bluntest. The stable sort keeps
  // notches of equal angle in ring order, which makes ties resolve the same way each run.
  std::stable_sort(notches.begin(), notches.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (static_cast<int>(notches.size()) > kMaxCriticalPoints) notches.resize(kMaxCriticalPoints);
  split->priority = FLT_MAX;
  for (size_t i = 0; i < notches.size(); ++i) {
    const EdgePoint* p = notches[i].second;
    const PolygonOutline* outline = OutlineOf(blob, p);
    // Starting at i + 1 looks at each pair once.
    for (size_t j = i + 1; j < notches.size(); ++j) {
      const EdgePoint* q = notches[j].second;
      if (q == p->next || q == p->prev || NearlySame(*p, *q, settings.same_distance)) continue;
      // Joining two different outlines would not divide either ring, and SplitSides expects both
      // ends on one ring.
      if (OutlineOf(blob, q) != outline) continue;
      if (p->WeightedDistance(*q, settings.x_y_weight) >= settings.split_length) continue;
      // Both halves need enough of the ring to be a shape.
      if (p->PointsTo(q) < 2 || q->PointsTo(p) < 2) continue;
      const float priority = SplitPriority(settings, *p, *q, blob_box.left(), blob_box.right());
      // The strict comparison keeps the earlier cut on a tie, which is the one starting from the
      // sharper notch.
      if (priority < split->priority) *split = BlobSplit{p, q, priority, nullptr, IPOINT()};
    }
    BlobSplit across;
    if (VerticalSplit(settings, blob, p, *outline, &across)) {
      std::vector<IPOINT> side1, side2;
      SplitSides(across, &side1, &side2);
      // A side with fewer than three points encloses no area.
      if (side1.size() < 3 || side2.size() < 3) continue;
      // A new point inside a straight edge has no turn of its own, so only the notch contributes
      // sharpness.
      const int far_angle = across.point2 != nullptr ? TurnAngle(*across.point2) : 0;
      const float grade = SidesGrade(settings, PointsBox(side1), PointsBox(side2), blob_box.left(),
                                     blob_box.right());
      // The same sum as in SplitPriority, worked out from copied points because the far end may
      // not be on the ring yet.
      across.priority =
          grade == kStraddlePriority
              ? grade
              : grade + PartialPriority(settings,
                                        WeightedDistance(p->pos, across.end, settings.x_y_weight),
                                        notches[i].first + far_angle);
      if (across.priority < split->priority) *split = across;
    }
  }
  if (settings.debug > 0 && split->point1 != nullptr) {
    const IPOINT end = SplitEnd(*split);
    tprintf("Best split (%d,%d)-(%d,%d) priority %g\n", split->point1->pos.x(),
            split->point1->pos.y(), end.x(), end.y(), split->priority);
  }
  return split->point1 != nullptr && split->priority < settings.ok_split;
}

// Builds both halves apart from the word, and replaces the blob only once they prove usable. A
// false return therefore leaves the word as it was, which ChopWorstBlobs relies on when it goes on
// to another blob. After success, blobs, seams, ratings and chunk widths again agree in number;
// the halves still have to be classified.
bool ChopBlob(const ChopSettings& settings, int b, WERD_RES* word) {
  PolygonWord* chopped = word->chopped_word;
  if (chopped == nullptr || b < 0 || b >= chopped->NumBlobs() || word->ratings == nullptr) {
    return false;
  }
  PolygonBlob* blob = chopped->blobs[b];
  BlobSplit split;
  if (!FindBestSplit(settings, *blob, &split)) return false;
  // split and cut_outline point into the old blob, so they may be used only until it is deleted
  // below.
  const PolygonOutline* cut_outline = OutlineOf(*blob, split.point1);
  const IPOINT end = SplitEnd(split);
  const IPOINT location((split.point1->pos.x() + end.x()) / 2,
                        (split.point1->pos.y() + end.y()) / 2);
  auto left = std::make_unique<PolygonBlob>();
  auto right = std::make_unique<PolygonBlob>();
  left->set_denorm(blob->denorm());
  right->set_denorm(blob->denorm());
  const auto place = [&](PolygonOutline* outline) {
    // CentreX reads the outline's box, so the box must be computed before a side is chosen. An
    // outline centred exactly on the cut goes to the right half.
    outline->ComputeBoundingBox();
    (CentreX(outline->bounding_box()) < location.x() ? left : right)->AddOutline(outline);
  };
  std::vector<IPOINT> side1, side2;
  SplitSides(split, &side1, &side2);
  place(PolygonOutline::FromPoints(side1, cut_outline->is_hole));
  place(PolygonOutline::FromPoints(side2, cut_outline->is_hole));
  for (const PolygonOutline* outline = blob->outlines; outline != nullptr;
       outline = outline->next) {
    // Other outlines are copied because the old blob still owns its own and may have to stay. They
    // follow their centre, so a dot or a hole lands on the side where most of it would be
    // expected.
    if (outline != cut_outline) place(new PolygonOutline(*outline));
  }
  left->ComputeBoundingBoxes();
  right->ComputeBoundingBoxes();
  // Both rings may end up on the same side of the cut, or one half may enclose the other; neither
  // gives two characters next to each other. The unique_ptrs free the halves.
  if (left->outlines == nullptr || right->outlines == nullptr ||
      left->bounding_box().contains(right->bounding_box()) ||
      right->bounding_box().contains(left->bounding_box())) {
    return false;
  }
  // From here on the change is final, and no step below can fail with a false return.
  delete blob;
  chopped->blobs[b] = left.release();
  chopped->blobs.insert(chopped->blobs.begin() + b + 1, right.release());
  // The new seam goes between blobs b and b+1: cutting blob 1 of three turns seams s0, s1 into s0,
  // new, s1. A seam list shorter than b just gets it at the end.
  word->seams.insert(word->seams.begin() + std::min<size_t>(b, word->seams.size()),
                     new Seam(split.priority, location));
  // The matrix object is replaced, so a pointer to the old ratings held by a caller is dead after
  // this. ChopWorstBlobs fetches it again on each round.
  MATRIX* bigger = word->ratings->ConsumeAndMakeBigger(b);
  delete word->ratings;
  word->ratings = bigger;
  // Choices store their own cell, and the split has shifted the cells behind b, so each one is
  // told its new place. Only the band is visited: with bandwidth 4, column 2 covers rows 2 to 5.
  for (int col = 0; col < bigger->dimension(); ++col) {
    for (int row = col; row < bigger->dimension() && row < col + bigger->bandwidth(); ++row) {
      BLOB_CHOICE_LIST* list = bigger->get(col, row);
      if (list == nullptr) continue;
      BLOB_CHOICE_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
        it.data()->set_matrix_cell(col, row);
    }
  }
  // ComputeStats reads these widths and gaps by blob index, so they must be rebuilt to match the
  // new blob count.
  word->SetupChunkWidthsAndGaps();
  return true;
}

// Must follow a successful ChopBlob on the same b, since it fills the diagonal cells of blobs b
// and b+1, which exist only after the split.
void ClassifyChoppedHalves(const BlobClassifier& classifier, int b, WERD_RES* word) {
  for (int half = b; half <= b + 1; ++half) {
    BLOB_CHOICE_LIST* choices = classifier(half, half);
    // A classifier result of null is stored as an empty list, which ChopWorstBlobs passes over as
    // having no rating to judge.
    if (choices == nullptr) choices = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(choices);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->set_matrix_cell(half, half);
    word->ratings->put(half, half, choices);
  }
}

// Repeatedly cuts the bad blob with the highest rating and classifies its halves, which may be cut
// again in later rounds. It ends because a success adds a column, up to max_columns, and a failure
// lowers the ceiling.
int ChopWorstBlobs(const ChopSettings& settings, const BlobClassifier& classifier, WERD_RES* word) {
  int chops = 0;
  // Rating of the last blob that could not be cut. Blobs rated at or above it are passed over from
  // then on, even new halves. If bad blobs rate 9, 7 and 5 and the first fails, the ceiling
  // becomes 9 and 7 is tried next.
  float ceiling = FLT_MAX;
  while (word->ratings != nullptr && word->ratings->dimension() < settings.max_columns) {
    MATRIX* ratings = word->ratings;
    int worst = -1;
    float worst_rating = -FLT_MAX;
    for (int b = 0; b < ratings->dimension(); ++b) {
      BLOB_CHOICE_LIST* list = ratings->get(b, b);
      if (list == nullptr || list->empty()) continue;
      const BLOB_CHOICE* first = list->first();
      // Only the first choice is judged: it is bad if its certainty is below the threshold, say -3
      // against -2, or if it is the joined-character id.
      const bool bad = first->certainty() < settings.certainty_threshold ||
                       first->unichar_id() == UNICHAR_JOINED;
      if (first->rating() < ceiling && bad && first->rating() > worst_rating) {
        worst = b;
        worst_rating = first->rating();
      }
    }
    if (worst < 0) break;
    if (settings.debug > 0) tprintf("blob_number = %d\n", worst);
    if (!ChopBlob(settings, worst, word)) {
      ceiling = worst_rating;
      continue;
    }
    ++chops;
    ClassifyChoppedHalves(classifier, worst, word);
  }
  return chops;
}

// A cut leaves the same segment in both rings it made, run in opposite directions: A B X closes
// with X to A, and X C D A closes with A to X. When both rings are in one blob again, such pairs
// mark the old cut and are hidden.
void HideCutEdges(PolygonBlob* blob) {
  // Every step of every ring, keyed by its two ends, with the ring it belongs to.
  using Step = std::pair<std::pair<int, int>, std::pair<int, int>>;
  // Keyed by position because the two rings have separate point objects. The value is a list, as
  // several rings may take the same step.
  std::map<Step, std::vector<std::pair<EdgePoint*, const PolygonOutline*>>> steps;
  for (const PolygonOutline* outline = blob->outlines; outline != nullptr;
       outline = outline->next) {
    EdgePoint* p = outline->loop;
    if (p == nullptr) continue;
    do {
      steps[{{p->pos.x(), p->pos.y()}, {p->next->pos.x(), p->next->pos.y()}}].emplace_back(p,
                                                                                           outline);
      p = p->next;
    } while (p != outline->loop);
  }
  for (auto& [step, starts] : steps) {
    const auto reverse = steps.find({step.second, step.first});
    if (reverse == steps.end()) continue;
    for (auto& [point, outline] : starts) {
      for (const auto& other : reverse->second) {
        // A ring that runs back over its own edge is not a cut, so the reverse step must belong to
        // another outline. Only this side is hidden here; the other is hidden when the loop
        // reaches its own key.
        if (other.second != outline) point->Hide();
      }
    }
  }
}

}  // namespace vellacore
