// Feature extraction from the polygon of a normalised piece.
#include "classify/intfx.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/blobs.h"

namespace vellacore {

namespace {

// Turns the polygon of a normalised piece into short oriented features and a summary of its size
// and position. The outlines are first cut into runs of visible segments. One pass over the runs
// gathers length-weighted moments, and a second pass, which needs the centroid and spreads from
// the first, lays features in a baseline frame and a character-normalised frame. The sample
// builder wraps this for the classifier and derives its normalisation parameters from the rounded
// statistics.
struct Point {
  double x;
  double y;
};
using Run = std::vector<Point>;

// The runs of visible segments of every outline of the blob.
std::vector<Run> CollectRuns(const PolygonBlob& blob) {
  // A point's hidden flag covers the segment from it to the next point, so an outline with every
  // point hidden yields no run.
  std::vector<Run> runs;
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    EdgePoint* start = outline->loop;
    if (start == nullptr) continue;
    bool any_hidden = false;
    EdgePoint* point = start;
    do {
      any_hidden |= point->IsHidden();
      point = point->next;
    } while (point != start && point != nullptr);
    if (!any_hidden) {
      Run run;
      point = start;
      do {
        run.push_back({static_cast<double>(point->pos.x()), static_cast<double>(point->pos.y())});
        point = point->next;
      } while (point != start && point != nullptr);
      // Repeating the first point gives the closing segment to callers that walk consecutive
      // pairs.
      run.push_back(run.front());
      runs.push_back(std::move(run));
      continue;
    }
    point = start;
    do {
      // A run starts at a visible point after a hidden one and ends on the next hidden point,
      // which is included because the segment leading to it is visible.
      if (!point->IsHidden() && point->prev != nullptr && point->prev->IsHidden()) {
        Run run;
        EdgePoint* walk = point;
        run.push_back({static_cast<double>(walk->pos.x()), static_cast<double>(walk->pos.y())});
        while (!walk->IsHidden()) {
          walk = walk->next;
          run.push_back({static_cast<double>(walk->pos.x()), static_cast<double>(walk->pos.y())});
          if (walk == point) break;
        }
        runs.push_back(std::move(run));
      }
      point = point->next;
    } while (point != start && point != nullptr);
  }
  return runs;
}

// Weighted sums, from which the mean is sx / weight and the variance sxx / weight minus the
// squared mean.
struct Moments {
  double weight = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0;
  void Add(double x, double y, double w) {
    weight += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    syy += w * y * y;
  }
};

int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Adds the crossings of one segment with the half-integer grid lines.
void AddSegmentMoments(const Point& p, const Point& q, double origin_x, double origin_y,
                       Moments* moments) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const int x_first = RoundHalfAway(std::min(p.x, q.x)), x_end = RoundHalfAway(std::max(p.x, q.x));
  const int y_first = RoundHalfAway(std::min(p.y, q.y)), y_end = RoundHalfAway(std::max(p.y, q.y));
  const int crossings = (x_end - x_first) + (y_end - y_first);
  if (crossings <= 0 || length == 0.0) return;
  // The crossings share the segment's length, so their weights add up to it: (0,0) to (3,4) has
  // length 5 and 3 + 4 crossings, each weighing 5/7.
  const double w = length / crossings;
  // A vertical segment has x_first equal to x_end, so this loop never divides by a zero dx; the y
  // loop is protected likewise.
  for (int k = x_first; k < x_end; ++k) {
    const double x = k + 0.5;
    const double y = p.y + (x - p.x) * dy / dx;
    moments->Add(x - origin_x, y - origin_y, w);
  }
  for (int k = y_first; k < y_end; ++k) {
    const double y = k + 0.5;
    const double x = p.x + (y - p.y) * dx / dy;
    moments->Add(x - origin_x, y - origin_y, w);
  }
}

// Halves round upwards and the clamp comes before the cast, so 12.5 gives 13, -3 gives 0 and 300
// gives 255.
uint8_t ClipCoord(double v) {
  const double floored = std::floor(v + 0.5);
  return static_cast<uint8_t>(std::min(255.0, std::max(0.0, floored)));
}

// Features of one segment between two transformed points.
void AddSegmentFeatures(const Point& start, const Point& end, std::vector<IntFeature>* out) {
  const double dx = end.x - start.x, dy = end.y - start.y;
  if (dx == 0.0 && dy == 0.0) return;
  // A segment shorter than 6.4 units rounds to no feature; one of 30 units gets 2, centred at a
  // quarter and three quarters of its length.
  const int n = RoundHalfAway(std::sqrt(dx * dx + dy * dy) / kStandardFeatureLength);
  if (n == 0) return;
  const uint8_t direction = DirectionOf(dx, dy);
  for (int i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    IntFeature feature;
    feature.X = ClipCoord(start.x + dx * t);
    feature.Y = ClipCoord(start.y + dy * t);
    feature.Theta = direction;
    out->push_back(feature);
  }
}

}  // namespace

uint8_t DirectionOf(double dx, double dy) {
  const double angle = std::atan2(dy, dx) + M_PI;
  // A full turn is 256 steps: (1, 0) gives 128 and (0, 1) gives 192. The mask wraps 256, reached
  // for (-1, 0), to 0.
  const int steps = static_cast<int>(std::lround(angle * 128.0 / M_PI));
  return static_cast<uint8_t>(steps & 255);
}

CharNormParams CharNormParamsFrom(const FeatureStats& stats) {
  CharNormParams params;
  params.y = (stats.ymean - kBlnBaselineOffset) / 256.0f;
  params.length = stats.length / 2560.0f;
  params.ry = stats.ry / 256.0f;
  params.rx = stats.rx / 256.0f;
  return params;
}

// On failure the statistics are reset and the lists given are empty. Success only means a visible
// run was found; both lists may still be empty.
bool ExtractIntFeatures(const PolygonBlob& blob, std::vector<IntFeature>* bl_features,
                        std::vector<IntFeature>* cn_features, FeatureStats* stats) {
  *stats = FeatureStats();
  if (bl_features != nullptr) bl_features->clear();
  if (cn_features != nullptr) cn_features->clear();
  const std::vector<Run> runs = CollectRuns(blob);
  if (runs.empty()) return false;
  const TBOX box = blob.bounding_box();
  Moments moments;
  for (const Run& run : runs) {
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      AddSegmentMoments(run[i], run[i + 1], box.left(), box.bottom(), &moments);
    }
  }
  // Without any crossing, the box centre and unit spreads stand in for the moments.
  double cx = box.left() + box.width() / 2.0, cy = box.bottom() + box.height() / 2.0;
  double sx = 1.0, sy = 1.0;
  if (moments.weight > 0.0) {
    const double mx = moments.sx / moments.weight, my = moments.sy / moments.weight;
    cx = box.left() + mx;
    cy = box.bottom() + my;
    // The inner maximum stops rounding error from giving a negative square root argument; the
    // outer keeps a straight vertical stroke, with no x spread, from dividing by zero below.
    sx = std::max(1.0, std::sqrt(std::max(0.0, moments.sxx / moments.weight - mx * mx)));
    sy = std::max(1.0, std::sqrt(std::max(0.0, moments.syy / moments.weight - my * my)));
  }
  stats->length = RoundHalfAway(moments.weight);
  stats->xmean = static_cast<int16_t>(RoundHalfAway(cx));
  stats->ymean = static_cast<int16_t>(RoundHalfAway(cy));
  stats->ry = static_cast<int16_t>(RoundHalfAway(sy));
  stats->rx = static_cast<int16_t>(RoundHalfAway(sx));
  std::vector<IntFeature> bl, cn;
  for (const Run& run : runs) {
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      const Point& p = run[i];
      const Point& q = run[i + 1];
      // Only x is centred here, so the height above the baseline survives.
      AddSegmentFeatures({p.x - cx + 128.0, p.y}, {q.x - cx + 128.0, q.y}, &bl);
      // Uses the unrounded centroid and spreads: with sx 25.6, a point 10 units right of the
      // centroid lands at 10 * 51.2 / 25.6 + 128 = 148.
      AddSegmentFeatures(
          {(p.x - cx) * kCharNormScale / sx + 128.0, (p.y - cy) * kCharNormScale / sy + 128.0},
          {(q.x - cx) * kCharNormScale / sx + 128.0, (q.y - cy) * kCharNormScale / sy + 128.0},
          &cn);
    }
  }
  // Only the stored counts are capped; the lists keep every feature.
  stats->num_bl = static_cast<int16_t>(std::min<size_t>(bl.size(), INT16_MAX));
  stats->num_cn = static_cast<int16_t>(std::min<size_t>(cn.size(), INT16_MAX));
  if (!box.null_box()) {
    stats->width = static_cast<int16_t>(box.width());
    stats->bottom =
        static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int>(box.bottom()))));
    stats->top = static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int>(box.top()))));
  }
  if (bl_features != nullptr) *bl_features = std::move(bl);
  if (cn_features != nullptr) *cn_features = std::move(cn);
  return true;
}

bool MakeBlobSample(const PolygonBlob& blob, BlobSample* sample, FeatureStats* stats,
                    std::vector<IntFeature>* bl_features) {
  *sample = BlobSample();
  if (!ExtractIntFeatures(blob, bl_features, &sample->features, stats)) return false;
  // Short segments can leave no feature even though extraction succeeded; stats and bl_features
  // are then already filled, but the sample's other fields keep their defaults.
  if (sample->features.empty()) return false;
  sample->outline_length = stats->length;
  sample->cn = CharNormParamsFrom(*stats);
  sample->bottom = stats->bottom;
  sample->top = stats->top;
  sample->width = stats->width;
  sample->bounding_box = blob.DenormalisedBox();
  return true;
}

}  // namespace vellacore
