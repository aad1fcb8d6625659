// Blob chopping: the search for the best cut of a blob and its insertion into the word.
#include "wordrec/chop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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
  return std::abs(a.pos.x() - b.pos.x()) < distance && std::abs(a.pos.y() - b.pos.y()) < distance;
}

// Box of the ring from start forwards to end, both included.
TBOX SideBox(const EdgePoint* start, const EdgePoint* end) {
  TBOX box;
  const EdgePoint* p = start;
  do {
    box += TBOX(p->pos.x(), p->pos.y(), p->pos.x(), p->pos.y());
    if (p == end) break;
    p = p->next;
  } while (p != start);
  return box;
}

PolygonOutline* OutlineOf(const PolygonBlob& blob, const EdgePoint* point) {
  for (PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    const EdgePoint* p = outline->loop;
    if (p == nullptr) continue;
    do {
      if (p == point) return outline;
      p = p->next;
    } while (p != outline->loop);
  }
  return nullptr;
}

int CentreX(const TBOX& box) { return (box.left() + box.right()) / 2; }

// Turn from the step e into the step f, in degrees, as TurnAngle.
int AngleOfSteps(int ex, int ey, int fx, int fy) {
  const double n = std::sqrt(static_cast<double>(ex * ex + ey * ey) * (fx * fx + fy * fy));
  if (static_cast<int>(n) == 0) return 0;
  const double s = (ex * fy - ey * fx) / n;
  int angle;
  if (s <= -1.0) {
    angle = -90;
  } else if (s >= 1.0) {
    angle = 90;
  } else {
    angle = static_cast<int>(std::floor(std::asin(s) * 180.0 / M_PI + 0.5));
  }
  if (ex * fx + ey * fy < 0) angle = 180 - angle;
  while (angle > 180) angle -= 360;
  while (angle <= -180) angle += 360;
  return angle;
}

int SquaredDistance(const IPOINT& a, const IPOINT& b) {
  const int dx = a.x() - b.x(), dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

// Whether q lies outside the outline as seen from p: it is p's neighbour, or the path from
// p's predecessor through p to q turns more sharply outwards than the outline does at p.
bool IsExterior(const EdgePoint& p, const IPOINT& q, int same_distance) {
  auto same = [same_distance](const IPOINT& a, const IPOINT& b) {
    return std::abs(a.x() - b.x()) < same_distance && std::abs(a.y() - b.y()) < same_distance;
  };
  if (same(q, p.prev->pos) || same(q, p.next->pos)) return true;
  const int path = AngleOfSteps(p.pos.x() - p.prev->pos.x(), p.pos.y() - p.prev->pos.y(),
                                q.x() - p.pos.x(), q.y() - p.pos.y());
  return TurnAngle(p) - path > 20;
}

// For every notch of the blob's outlines, the nearest point straight across the outline
// (the foot of the perpendicular from the notch to a step of the same ring whose x range
// holds the notch's x). A foot inside a step is inserted into the ring as a new point (listed
// in added). Returns the (notch, partner) pairs.
std::vector<std::pair<const EdgePoint*, const EdgePoint*>> AddVerticalPartners(
    const ChopSettings& settings, PolygonBlob* blob, std::vector<const EdgePoint*>* added) {
  std::vector<std::pair<const EdgePoint*, const EdgePoint*>> pairs;
  for (PolygonOutline* outline = blob->outlines; outline != nullptr; outline = outline->next) {
    if (outline->loop == nullptr || outline->is_hole) continue;
    std::vector<EdgePoint*> notches;
    EdgePoint* p = outline->loop;
    do {
      if (TurnAngle(*p) < settings.inside_angle) notches.push_back(p);
      p = p->next;
    } while (p != outline->loop);
    if (static_cast<int>(notches.size()) > kMaxCriticalPoints) notches.resize(kMaxCriticalPoints);
    for (EdgePoint* notch : notches) {
      const IPOINT& pos = notch->pos;
      EdgePoint* best_step = nullptr;
      IPOINT best;
      int best_distance = INT32_MAX;
      EdgePoint* a = outline->loop;
      do {
        EdgePoint* n = a->next;
        const int lo = std::min(a->pos.x(), n->pos.x()), hi = std::max(a->pos.x(), n->pos.x());
        if (a != notch && n != notch && !a->is_chop && pos.x() >= lo && pos.x() <= hi &&
            !NearlySame(*a, *notch, settings.same_distance) &&
            !NearlySame(*n, *notch, settings.same_distance)) {
          IPOINT near;
          if (a->pos.x() == n->pos.x()) {
            near = IPOINT(a->pos.x(), pos.y());
          } else {
            const double k = static_cast<double>(a->pos.y() - n->pos.y()) / (a->pos.x() - n->pos.x());
            const double c = n->pos.y() - n->pos.x() * k;
            const int x = static_cast<int>((pos.x() + (pos.y() - c) * k) / (k * k + 1));
            near = IPOINT(x, static_cast<int>(k * x + c));
          }
          const int ylo = std::min(a->pos.y(), n->pos.y()), yhi = std::max(a->pos.y(), n->pos.y());
          if (near.x() < lo || near.x() > hi || near.y() < ylo || near.y() > yhi) {
            near = SquaredDistance(a->pos, pos) < SquaredDistance(n->pos, pos) ? a->pos : n->pos;
          }
          const int distance = SquaredDistance(near, pos);
          if (distance < best_distance && !IsExterior(*notch, near, settings.same_distance)) {
            best_distance = distance;
            best = near;
            best_step = a;
          }
        }
        a = n;
      } while (a != outline->loop);
      if (best_step == nullptr) continue;
      const EdgePoint* partner = nullptr;
      if (best == best_step->pos) {
        partner = best_step;
      } else if (best == best_step->next->pos) {
        partner = best_step->next;
      } else {
        auto* point = new EdgePoint(*best_step);
        point->pos = best;
        point->is_chop = false;
        point->next = best_step->next;
        point->prev = best_step;
        best_step->next->prev = point;
        best_step->next = point;
        added->push_back(point);
        partner = point;
      }
      if (partner == notch->next || partner == notch->prev) continue;
      if (notch->WeightedDistance(*partner, settings.x_y_weight) >= settings.split_length) continue;
      pairs.emplace_back(notch, partner);
    }
  }
  return pairs;
}

// The ring from start forwards to end, leaving out the points in skip.
std::vector<IPOINT> RingPointsSkipping(const EdgePoint* start, const EdgePoint* end,
                                       const std::vector<const EdgePoint*>& skip) {
  std::vector<IPOINT> points;
  const EdgePoint* p = start;
  do {
    if (p == start || p == end || std::find(skip.begin(), skip.end(), p) == skip.end()) {
      points.push_back(p->pos);
    }
    if (p == end) break;
    p = p->next;
  } while (p != start);
  return points;
}

}  // namespace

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
  if (point.prev == nullptr || point.next == nullptr) return 0;
  const int ex = point.pos.x() - point.prev->pos.x(), ey = point.pos.y() - point.prev->pos.y();
  const int fx = point.next->pos.x() - point.pos.x(), fy = point.next->pos.y() - point.pos.y();
  const double n = std::sqrt(static_cast<double>(ex * ex + ey * ey) * (fx * fx + fy * fy));
  if (static_cast<int>(n) == 0) return 0;
  const double s = (ex * fy - ey * fx) / n;
  int angle;
  if (s <= -1.0) {
    angle = -90;
  } else if (s >= 1.0) {
    angle = 90;
  } else {
    angle = static_cast<int>(std::floor(std::asin(s) * 180.0 / M_PI + 0.5));
  }
  if (ex * fx + ey * fy < 0) angle = 180 - angle;
  while (angle > 180) angle -= 360;
  while (angle <= -180) angle += 360;
  return angle;
}

float SplitPriority(const ChopSettings& settings, const EdgePoint& point1, const EdgePoint& point2,
                    int xmin, int xmax) {
  const int distance = point1.WeightedDistance(point2, settings.x_y_weight);
  float priority =
      distance > 0 ? std::sqrt(static_cast<float>(distance)) * settings.split_dist_knob : 0.0f;
  const int sharpness = TurnAngle(point1) + TurnAngle(point2);
  if (sharpness >= -360) priority += (sharpness + 360) * settings.sharpness_knob;
  const TBOX box1 = SideBox(&point1, &point2);
  const TBOX box2 = SideBox(&point2, &point1);
  if (xmin < std::min(box1.left(), box2.left()) && xmax > std::max(box1.right(), box2.right())) {
    return kStraddlePriority;
  }
  const int w1 = box1.width(), w2 = box2.width();
  const int m = std::min(w1, w2);
  const int overlap = std::min(box1.right(), box2.right()) - std::max(box1.left(), box2.left());
  float grade = 0.0f;
  if (overlap == m) {
    grade = 100.0f;
  } else {
    const int o = 2 * overlap > m ? 3 * overlap - m : overlap;
    if (o >= 1) grade += settings.overlap_knob * o;
  }
  if (w1 <= settings.centered_maxwidth || w2 <= settings.centered_maxwidth) {
    grade += std::min(25.0f, settings.center_knob * std::abs(w1 - w2));
  }
  const int u =
      std::min(box1.left(), box2.left()) + std::max(w1, w2) - std::max(box1.right(), box2.right());
  if (u >= -19) grade += (u + 20) * settings.width_change_knob;
  return priority + grade;
}

bool FindBestSplit(const ChopSettings& settings, const PolygonBlob& blob, BlobSplit* split) {
  return FindBestSplit(settings, blob, {}, split);
}

bool FindBestSplit(const ChopSettings& settings, const PolygonBlob& blob,
                   const std::vector<std::pair<const EdgePoint*, const EdgePoint*>>& extra,
                   BlobSplit* split) {
  const TBOX blob_box = blob.bounding_box();
  std::vector<std::pair<int, const EdgePoint*>> notches;
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    const EdgePoint* p = outline->loop;
    if (p == nullptr || outline->is_hole) continue;
    do {
      const int angle = TurnAngle(*p);
      if (angle < settings.inside_angle) notches.emplace_back(angle, p);
      p = p->next;
    } while (p != outline->loop);
  }
  std::stable_sort(notches.begin(), notches.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (static_cast<int>(notches.size()) > kMaxCriticalPoints) notches.resize(kMaxCriticalPoints);
  split->priority = FLT_MAX;
  for (size_t i = 0; i < notches.size(); ++i) {
    const EdgePoint* p = notches[i].second;
    const PolygonOutline* outline = OutlineOf(blob, p);
    for (size_t j = i + 1; j < notches.size(); ++j) {
      const EdgePoint* q = notches[j].second;
      if (q == p->next || q == p->prev || NearlySame(*p, *q, settings.same_distance)) continue;
      if (OutlineOf(blob, q) != outline) continue;
      if (p->WeightedDistance(*q, settings.x_y_weight) >= settings.split_length) continue;
      // Both halves need enough of the ring to be a shape.
      if (p->PointsTo(q) < 2 || q->PointsTo(p) < 2) continue;
      const float priority = SplitPriority(settings, *p, *q, blob_box.left(), blob_box.right());
      if (priority < split->priority) *split = BlobSplit{p, q, priority};
    }
  }
  for (const auto& [p, q] : extra) {
    if (p->PointsTo(q) < 2 || q->PointsTo(p) < 2) continue;
    const float priority = SplitPriority(settings, *p, *q, blob_box.left(), blob_box.right());
    if (priority < split->priority) *split = BlobSplit{p, q, priority};
  }
  if (settings.debug > 1) {
    tprintf("FindBestSplit: %d notches in blob (%d,%d)->(%d,%d)\n", static_cast<int>(notches.size()),
            blob_box.left(), blob_box.bottom(), blob_box.right(), blob_box.top());
  }
  if (settings.debug > 0 && split->point1 != nullptr) {
    tprintf("Best split (%d,%d)-(%d,%d) priority %g\n", split->point1->pos.x(),
            split->point1->pos.y(), split->point2->pos.x(), split->point2->pos.y(),
            split->priority);
  }
  return split->point1 != nullptr && split->priority < settings.ok_split;
}

bool ChopBlob(const ChopSettings& settings, int b, WERD_RES* word) {
  PolygonWord* chopped = word->chopped_word;
  if (chopped == nullptr || b < 0 || b >= chopped->NumBlobs() || word->ratings == nullptr) {
    return false;
  }
  // The search works on a copy, whose rings gain the points straight across from notches.
  PolygonBlob scratch(*chopped->blobs[b]);
  PolygonBlob* blob = &scratch;
  std::vector<const EdgePoint*> added;
  const auto verticals = AddVerticalPartners(settings, blob, &added);
  BlobSplit split;
  if (!FindBestSplit(settings, *blob, verticals, &split)) return false;
  const PolygonOutline* cut_outline = OutlineOf(*blob, split.point1);
  const IPOINT location((split.point1->pos.x() + split.point2->pos.x()) / 2,
                        (split.point1->pos.y() + split.point2->pos.y()) / 2);
  auto left = std::make_unique<PolygonBlob>();
  auto right = std::make_unique<PolygonBlob>();
  left->set_denorm(blob->denorm());
  right->set_denorm(blob->denorm());
  const auto place = [&](PolygonOutline* outline) {
    outline->ComputeBoundingBox();
    (CentreX(outline->bounding_box()) < location.x() ? left : right)->AddOutline(outline);
  };
  place(PolygonOutline::FromPoints(RingPointsSkipping(split.point1, split.point2, added),
                                   cut_outline->is_hole));
  place(PolygonOutline::FromPoints(RingPointsSkipping(split.point2, split.point1, added),
                                   cut_outline->is_hole));
  for (const PolygonOutline* outline = blob->outlines; outline != nullptr;
       outline = outline->next) {
    if (outline == cut_outline) continue;
    bool touched = false;
    const EdgePoint* p = outline->loop;
    do {
      touched |= std::find(added.begin(), added.end(), p) != added.end();
      p = p->next;
    } while (p != outline->loop);
    if (!touched) {
      place(new PolygonOutline(*outline));
      continue;
    }
    // Other rings lose the points added to them.
    const EdgePoint* start = outline->loop;
    while (std::find(added.begin(), added.end(), start) != added.end()) start = start->next;
    place(PolygonOutline::FromPoints(RingPointsSkipping(start, start->prev, added),
                                     outline->is_hole));
  }
  left->ComputeBoundingBoxes();
  right->ComputeBoundingBoxes();
  if (left->outlines == nullptr || right->outlines == nullptr ||
      left->bounding_box().contains(right->bounding_box()) ||
      right->bounding_box().contains(left->bounding_box())) {
    return false;
  }
  delete chopped->blobs[b];
  chopped->blobs[b] = left.release();
  chopped->blobs.insert(chopped->blobs.begin() + b + 1, right.release());
  word->seams.insert(word->seams.begin() + std::min<size_t>(b, word->seams.size()),
                     new Seam(split.priority, location));
  MATRIX* bigger = word->ratings->ConsumeAndMakeBigger(b);
  delete word->ratings;
  word->ratings = bigger;
  for (int col = 0; col < bigger->dimension(); ++col) {
    for (int row = col; row < bigger->dimension() && row < col + bigger->bandwidth(); ++row) {
      BLOB_CHOICE_LIST* list = bigger->get(col, row);
      if (list == nullptr) continue;
      BLOB_CHOICE_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
        it.data()->set_matrix_cell(col, row);
    }
  }
  word->SetupChunkWidthsAndGaps();
  return true;
}

int ChopWorstBlobs(const ChopSettings& settings, const BlobClassifier& classifier, WERD_RES* word) {
  int chops = 0;
  float ceiling = FLT_MAX;
  while (word->ratings != nullptr && word->ratings->dimension() < settings.max_columns) {
    MATRIX* ratings = word->ratings;
    int worst = -1;
    float worst_rating = -FLT_MAX;
    for (int b = 0; b < ratings->dimension(); ++b) {
      BLOB_CHOICE_LIST* list = ratings->get(b, b);
      if (list == nullptr || list->empty()) continue;
      const BLOB_CHOICE* first = list->first();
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
    for (int half = worst; half <= worst + 1; ++half) {
      BLOB_CHOICE_LIST* choices = classifier(half, half);
      if (choices == nullptr) choices = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(choices);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
        it.data()->set_matrix_cell(half, half);
      word->ratings->put(half, half, choices);
    }
  }
  return chops;
}

}  // namespace vellacore
