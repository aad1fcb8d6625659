// Row baseline refinement: partitions of blob bottoms around the first baseline, a fit
// through the main partition, retries from neighbouring rows, and x-heights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ccstruct/quadlsq.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/baselinedetect.h"
#include "textord/linefit.h"

namespace vellacore {

namespace {

// Each row's blobs become boxes, and a starting baseline laid through them gives every box bottom
// a residual. Boxes are grouped into parts by residual, and the largest part supplies the points
// for the final spline. The row's x-height doubles as the status flag: a value at or below zero
// makes RefineRowBaselines fit the row again, using a neighbour's baseline as the template. Block
// statistics come last because they read the values left in every row.
constexpr int kMaxParts = 6;

// What a fit needs to know about one row: the boxes kept, in blob list order, plus the two values
// that decide the jump limit and the fitting path.
struct RowBoxes {
  std::vector<TBOX> boxes;
  // Taken from the lower quartile of the tall boxes, so ascenders and capitals have little pull on
  // it. FitRowSpline scales it into the jump limit.
  int height_guess = 0;
  // Set when too many boxes in succession were dropped. Such a row gets a fixed-slope baseline and
  // no spline of its own.
  bool holed = false;
};

// Builds merged boxes first and filters them second, so the height and dot tests see whole
// characters, not fragments. An empty row returns no boxes and a height guess of 0.
RowBoxes CollectRowBoxes(TO_ROW* row, int line_size) {
  RowBoxes result;
  IntHistogram heights(0, 299);
  BLOBNBOX_IT it(row->blob_list());
  const float min_height = line_size * 0.25f;
  int drops = 0, longest = 0;
  std::vector<TBOX> all;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // A fragment joined to its predecessor widens that box instead of adding a second bottom. A
    // joined blob at the head of the list has nothing to extend and starts a box itself.
    if (it.data()->joined_to_prev() && !all.empty()) {
      all.back() += it.data()->bounding_box();
      continue;
    }
    all.push_back(it.data()->bounding_box());
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const TBOX& box = all[i];
    // Small marks stay out of the height estimate even when they are kept as boxes. With a line
    // size of 40 the limit is 10, and a box exactly 10 high is not counted.
    if (box.height() > min_height) heights.add(box.height(), 1);
    // Roughly square boxes pass whatever their size; long thin marks such as dashes fail one of
    // the two ratios.
    const bool dot_like = box.height() < box.width() * oldbl_dot_error_size &&
                          box.width() < box.height() * oldbl_dot_error_size;
    // The first and last boxes are kept whatever their size, because callers take the row's left
    // and right ends from them.
    if (i == 0 || box.height() > min_height || i + 1 == all.size() || dot_like) {
      result.boxes.push_back(box);
      drops = 0;
    } else {
      ++drops;
      longest = std::max(longest, drops);
    }
  }
  result.holed = longest > oldbl_holed_losscount;
  // A quartile needs at least two heights. With fewer, the first kept box stands in, even if it is
  // a small one.
  if (heights.get_total() >= 2) {
    result.height_guess = static_cast<int>(heights.quantile(0.25));
  } else if (!result.boxes.empty()) {
    result.height_guess = result.boxes.front().height();
  }
  return result;
}

// Tells whether a neighbour's spline can serve as a template here: its inner segments must span
// all but a tenth of the row at either end. For a row from 0 to 1000, b[1] must be at most 100 and
// b[n - 1] at least 900. Splines of one or two segments are refused.
bool CoversRow(const QUAD_SPLINE& spline, int left, int right) {
  const auto& b = spline.boundaries();
  const int n = spline.segments();
  const double width = right - left;
  return n >= 3 && b[1] <= left + 0.1 * width && b[n - 1] >= right - 0.1 * width;
}

// Chooses the curve that residuals are measured from. A usable template wins over both the
// existing baseline and the least-squares line. The boxes must not be empty.
void StartingBaseline(TO_ROW* row, const std::vector<TBOX>& boxes, const QUAD_SPLINE* approx) {
  const int left = boxes.front().left();
  const int right = boxes.back().right();
  if (approx != nullptr && CoversRow(*approx, left, right)) {
    QUAD_SPLINE shifted = *approx;
    // The template keeps its shape and moves only vertically, until it meets the first box's
    // bottom at that box's right edge. The shift is cut to whole pixels.
    const int shift = static_cast<int>(boxes.front().bottom() - approx->y(boxes.front().right()));
    shifted.move(IPOINT::Clamped(0, shift));
    row->set_baseline(shifted);
    return;
  }
  // With the paragraph default the first baseline is kept; otherwise a least-squares line
  // through all bottoms starts the refinement.
  if (textord_oldbl_paradef) return;
  std::vector<IPOINT> points;
  for (const TBOX& box : boxes)
    points.push_back(IPOINT::Clamped((box.left() + box.right()) / 2, box.bottom()));
  row->set_baseline(QUAD_SPLINE({left - 1, right + 1}, points, 1));
}

// Used for rows with a long run of dropped boxes. The slope is imposed and only the offset is
// fitted, so the bottoms on either side of the gap cannot tilt the line.
void GappedRowBaseline(TO_ROW* row, const std::vector<TBOX>& boxes, const QUAD_SPLINE* approx,
                       float slope) {
  RobustLineFit fitter;
  for (const TBOX& box : boxes)
    fitter.Add(IPOINT::Clamped((box.left() + box.right()) / 2, box.bottom()));
  double c;
  fitter.FitWithSlope(slope, &c);
  const int left = boxes.front().left();
  // Keeps the segment at least one pixel wide.
  const int right = std::max<int>(boxes.back().right(), left + 1);
  row->set_baseline(QUAD_SPLINE::Line(left, right, slope, c));
  // The straight line stays as the result unless the template covers the row. If it does, the
  // template is moved to cross that line at the row's middle, so the fitted offset still sets the
  // height.
  if (approx != nullptr && CoversRow(*approx, left, right)) {
    const double xm = (left + right) / 2.0;
    QUAD_SPLINE shifted = *approx;
    shifted.move(
        IPOINT::Clamped(0, static_cast<int>(slope * xm + c - approx->y(static_cast<float>(xm)))));
    row->set_baseline(shifted);
  }
}

// Running state of one sweep along the boxes. PartitionRow sweeps twice from the same box, and the
// offsets and count carry over so that both directions share part numbers.
struct PartitionState {
  // Residual level of each part with the drift at its creation taken out, so that parts stay
  // comparable as the drift changes.
  float offsets[kMaxParts] = {0};
  int count = 1;
  // Slow departure of the bottoms from the baseline, followed so that a gentle curve is not
  // mistaken for a jump to another part.
  float drift = 0.0f;
  float last_delta = 0.0f;
  // Negative means the next box opens a sweep and resets the level of part 0.
  int current = -1;
};

// Returns the part for one residual and updates the drift. With a jump limit of 6, residuals 0, 2,
// 10 go as follows: 0 opens part 0; 2 is within 3, so it stays and the drift becomes 0.67; 10 is
// 9.33 away, more than 6, so it opens part 1 with offset 9.33 and leaves the drift alone.
int AssignPartition(float residual, float jumplimit, PartitionState* s) {
  if (s->current < 0) {
    s->offsets[0] = residual;
    s->drift = 0.0f;
    s->last_delta = 0.0f;
    s->current = 0;
  }
  float delta = residual - s->offsets[s->current] - s->drift;
  if (textord_oldbl_debug)
    tprintf("Diff=%.2f, Delta=%.3f, Drift=%.3f, ", residual, delta, s->drift);
  if (std::fabs(delta) > jumplimit / 2) {
    int best = 0;
    float best_delta = residual - s->offsets[0] - s->drift;
    for (int j = 1; j < s->count; ++j) {
      const float d = residual - s->offsets[j] - s->drift;
      if (std::fabs(d) < std::fabs(best_delta)) {
        best = j;
        best_delta = d;
      }
    }
    delta = best_delta;
    // A new part needs twice the distance that triggers the search, so a box between the two
    // limits goes to the nearest existing part. Once all slots are taken, even distant boxes do.
    if (s->count < kMaxParts && std::fabs(delta) > jumplimit) {
      s->offsets[s->count] = residual - s->drift;
      best = s->count++;
      delta = 0.0f;
    }
    if (best != s->current) {
      s->last_delta = delta;
      if (textord_oldbl_debug) tprintf("P=%d\n", best);
      return best;
    }
  }
  // A third of the difference is absorbed per box, so one odd bottom moves the drift only a
  // little. A larger difference is followed too if it resembles the previous one, since two alike
  // suggest a real bend.
  if (std::fabs(delta - s->last_delta) < jumplimit / 2 || std::fabs(delta) < jumplimit / 2) {
    s->drift += delta / 3;
  }
  s->last_delta = delta;
  if (textord_oldbl_debug) tprintf("P=%d\n", s->current);
  return s->current;
}

// Part ids per box; returns the best (largest) part.
int PartitionRow(const std::vector<TBOX>& boxes, const QUAD_SPLINE& baseline, float jumplimit,
                 std::vector<int>* parts, std::vector<int>* sizes, int* part_count) {
  const int m = static_cast<int>(boxes.size());
  std::vector<float> residuals(m);
  double drift = 0.0;
  int x_prev = boxes.front().left();
  for (int i = 0; i < m; ++i) {
    const int xc = (boxes[i].left() + boxes[i].right()) >> 1;
    // Steps between the spline's segments are summed from centre to centre and added back to the
    // residual, so a break in the starting baseline does not look like a jump in the text.
    drift += baseline.step(x_prev, xc);
    x_prev = xc;
    residuals[i] =
        static_cast<float>(boxes[i].bottom() - baseline.y(static_cast<float>(xc)) + drift);
  }
  // Sweeping starts at the middle of the three adjacent boxes closest to the baseline, which makes
  // part 0 likely to be the true line. Rows of one or two boxes start at the first.
  int start = 0;
  if (m >= 3) {
    double best_sum = 2147483648.0;
    for (int i = 0; i + 2 < m; ++i) {
      const double sum =
          std::fabs(residuals[i]) + std::fabs(residuals[i + 1]) + std::fabs(residuals[i + 2]);
      if (sum < best_sum) {
        best_sum = sum;
        start = i + 1;
      }
    }
  }
  PartitionState state;
  parts->assign(m, 0);
  sizes->assign(kMaxParts, 0);
  for (int i = start; i < m; ++i) {
    (*parts)[i] = AssignPartition(residuals[i], jumplimit, &state);
    ++(*sizes)[(*parts)[i]];
  }
  // The leftward sweep starts afresh in drift but keeps the parts already found.
  state.drift = 0.0f;
  state.last_delta = 0.0f;
  state.current = -1;
  // The start box is handled by both sweeps and lands in part 0 each time, so one of its two
  // counts is taken off in advance.
  --(*sizes)[0];
  for (int i = start; i >= 0; --i) {
    (*parts)[i] = AssignPartition(residuals[i], jumplimit, &state);
    ++(*sizes)[(*parts)[i]];
  }
  *part_count = state.count;
  int best = 0;
  for (int j = 1; j < state.count; ++j) {
    // On equal sizes the later part wins.
    if ((*sizes)[j] >= (*sizes)[best]) best = j;
  }
  if (textord_oldbl_merge_parts) {
    // Runs of a lesser part lying on the line of a neighbouring best-part box rejoin it.
    int run_start = 0;
    for (int i = 1; i <= m; ++i) {
      if (i < m && (*parts)[i] == (*parts)[run_start]) continue;
      const int part = (*parts)[run_start];
      const int end = i;
      const int length = end - run_start;
      // Runs of one or two boxes are too short for a trustworthy line, and a run that reaches the
      // row's end is left as it is.
      if (part != best && length > 2 && end < m) {
        QLSQ fit;
        for (int k = run_start; k < end; ++k) {
          fit.add((boxes[k].left() + boxes[k].right()) / 2.0, boxes[k].bottom());
        }
        fit.fit(1);
        bool close = false, found = false;
        // Looks outward from the run, one box further on both sides each time, and stops at the
        // first distance holding a best-part box. If both sides have one there, either being close
        // is enough.
        for (int t = 1; !found && (run_start - t >= 0 || end + t <= m); ++t) {
          for (int k : {run_start - t, end + t - 1}) {
            if (k < 0 || k >= m || (*parts)[k] != best) continue;
            found = true;
            const double x = (boxes[k].left() + boxes[k].right()) / 2.0;
            const double diff = fit.get_b() * x + fit.get_c() - boxes[k].bottom();
            if (std::fabs(diff) < jumplimit) close = true;
          }
        }
        if (close) {
          for (int k = run_start; k < end; ++k) (*parts)[k] = best;
          (*sizes)[part] -= length;
        }
      }
      run_start = i;
    }
  }
  return best;
}

// Sets the row's x-height to -1 when a long run of boxes lies off the best part, else 1, and
// its descender drop from the largest part that lies at least 2 pixels below the baseline.
void OtherPartSteps(TO_ROW* row, const std::vector<TBOX>& boxes, const std::vector<int>& parts,
                    int best) {
  // Measures against the baseline just fitted to the best part, so it has to run after the spline
  // is set. Only an unbroken run of three or more outside boxes marks failure; scattered
  // descenders do not.
  int run = 0, longest = 0;
  double sums[kMaxParts] = {0.0};
  int sizes[kMaxParts] = {0};
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (parts[i] != best) {
      longest = std::max(longest, ++run);
      const int p = std::clamp(parts[i], 0, kMaxParts - 1);
      const int x = (boxes[i].left() + boxes[i].right()) >> 1;
      sums[p] += boxes[i].bottom() - row->baseline().y(x);
      ++sizes[p];
    } else {
      run = 0;
    }
  }
  row->xheight = longest >= 3 ? -1.0f : 1.0f;
  int chosen = -1;
  for (int p = 0; p < kMaxParts; ++p) {
    // A part whose mean lies above -2 is not taken for descenders. Of those left, the most
    // populous is chosen, not the deepest.
    if (p == best || sizes[p] == 0 || sums[p] / sizes[p] > -2) continue;
    if (chosen < 0 || sizes[p] > sizes[chosen]) chosen = p;
  }
  row->descdrop = chosen >= 0 ? static_cast<float>(sums[chosen] / sizes[chosen]) : 0.0f;
}

// The older x-height methods, over the heights above the baseline of the boxes of the main
// partition: the original one takes the lower quartile as the x-height and the upper
// quartile as the ascender height; the later one takes the most common height within
// oldbl_xhfract of the row's height estimate (a height seen twice at least with
// oldbl_xhfix) and the most common height in the ascender ratio range above it. A row whose
// refinement failed keeps x-height -1; the descender drop is OtherPartSteps'.
void OldRowXheight(TO_ROW* row, const std::vector<TBOX>& boxes, const std::vector<int>& parts,
                   int best, int estimate, bool really_old) {
  // Heights are measured from the curve at each box's centre, not from the box's own bottom, so a
  // small error in the bottom does not change them.
  std::vector<int> heights;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (parts[i] != best) continue;
    const int x = (boxes[i].left() + boxes[i].right()) >> 1;
    const int h = static_cast<int>(std::lround(boxes[i].top() - row->baseline().y(x)));
    if (h > 0) heights.push_back(h);
  }
  // Must be read before the x-height is overwritten below, as the sign is the only record of the
  // failure.
  const bool failed = row->xheight < 0;
  // The row's height estimate remains the answer when no height is usable or no pile is large
  // enough.
  float xheight = static_cast<float>(estimate);
  float ascrise = 0.0f;
  auto ascender_mode = [&](float x) {
    IntHistogram piles(0, 299);
    for (int h : heights) {
      if (h > x * textord_ascx_ratio_min && h < x * textord_ascx_ratio_max) piles.add(h, 1);
    }
    return piles.get_total() > 0 ? static_cast<float>(piles.mode()) - x : 0.0f;
  };
  if (!heights.empty()) {
    std::sort(heights.begin(), heights.end());
    if (really_old) {
      // With sorted heights 20, 20, 21, 30 the x-height is element 1, 20, and the upper value
      // element 3, 30. Their ratio of 1.5 gives a rise of 10 if it lies inside the ascender
      // limits, otherwise 0.
      xheight = static_cast<float>(heights[heights.size() / 4]);
      const float upper = static_cast<float>(heights[3 * heights.size() / 4]);
      const float ratio = upper / xheight;
      ascrise =
          ratio > textord_ascx_ratio_min && ratio < textord_ascx_ratio_max ? upper - xheight : 0.0f;
    } else {
      const double lo = estimate * (1.0 - oldbl_xhfract);
      const double hi = estimate * (1.0 + oldbl_xhfract);
      IntHistogram piles(0, 299);
      for (int h : heights) {
        if (h >= lo && h <= hi) piles.add(h, 1);
      }
      const int mode = piles.mode();
      if (piles.get_total() > 0 && piles.pile_count(mode) >= (oldbl_xhfix ? 2 : 1)) {
        xheight = static_cast<float>(mode);
      }
      ascrise = ascender_mode(xheight);
    }
  }
  // The floor of 1 keeps a successful row positive, so callers cannot confuse it with a failed
  // one.
  row->xheight = failed ? -1.0f : std::max(1.0f, xheight);
  row->ascrise = ascrise;
}

// The block statistics of the older methods: medians of the rows' values, rows far from the
// block x-height (more than oldbl_xhfract of it, with oldbl_corrfix) or without one taking
// the block values.
void OldBlockXheight(TO_BLOCK* block) {
  // The first pass gathers values and the second replaces them, so substituted values never feed
  // the medians.
  std::vector<float> xheights, ascrises, descdrops;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TO_ROW* row = it.data();
    if (row->xheight <= 0) continue;
    xheights.push_back(row->xheight);
    if (row->ascrise > 0) ascrises.push_back(row->ascrise);
    if (row->descdrop < 0) descdrops.push_back(row->descdrop);
  }
  // Reorders the vector and takes the upper middle for even counts, element 2 of 4. It must not be
  // given an empty vector, hence the tests at each call.
  auto median = [](std::vector<float>* v) {
    std::nth_element(v->begin(), v->begin() + v->size() / 2, v->end());
    return (*v)[v->size() / 2];
  };
  float xheight = xheights.empty() ? block->line_size * 0.5f : median(&xheights);
  // The floor is applied before the fallback rise and drop are derived and before rows are
  // compared with the block.
  xheight = std::max<float>(xheight, textord_min_xheight);
  const float ascrise = ascrises.empty() ? xheight * 0.5f : median(&ascrises);
  const float descdrop = descdrops.empty() ? -xheight * 0.5f : median(&descdrops);
  block->xheight = xheight;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW* row = it.data();
    const bool far = oldbl_corrfix && std::fabs(row->xheight - xheight) > oldbl_xhfract * xheight;
    if (row->xheight <= 0 || far) {
      row->xheight = xheight;
      row->ascrise = ascrise;
      row->descdrop = descdrop;
    }
  }
}

// Runs one complete attempt on a row and may be called again on the same row; approx is null or a
// neighbour's baseline. The slope comes from the row's own line. The caller judges the outcome by
// the row's x-height.
void FitRowSpline(TO_BLOCK* block, TO_ROW* row, int degree, const QUAD_SPLINE* approx,
                  bool single_height_mode) {
  RowBoxes rb = CollectRowBoxes(row, static_cast<int>(block->line_size));
  const float gradient = row->line_m();
  if (rb.boxes.empty()) {
    row->xheight = -1.0f;
    return;
  }
  float jumplimit = static_cast<float>(rb.height_guess * textord_oldbl_jumplimit);
  // For small text the scaled limit would fall to pixel noise and split the row into many parts.
  if (jumplimit < 2) jumplimit = 2;
  if (textord_oldbl_debug) {
    tprintf("\nInput height=%g, Estimate x-height=%d pixels, jumplimit=%.2f\n", block->line_size,
            rb.height_guess, jumplimit);
  }
  if (rb.holed) {
    GappedRowBaseline(row, rb.boxes, approx, gradient);
  } else {
    StartingBaseline(row, rb.boxes, approx);
  }
  const int m = static_cast<int>(rb.boxes.size());
  // A single box has no second point to confirm a line, so the starting baseline is kept.
  if (m < 2) {
    row->xheight = -1.0f;
    row->ascrise = 0.0f;
    row->descdrop = 0.0f;
  } else {
    std::vector<int> parts, sizes;
    int part_count = 0;
    const int best =
        PartitionRow(rb.boxes, row->baseline(), jumplimit, &parts, &sizes, &part_count);
    std::vector<IPOINT> points;
    for (int i = 0; i < m; ++i) {
      if (parts[i] != best) continue;
      points.push_back(
          IPOINT::Clamped((rb.boxes[i].left() + rb.boxes[i].right()) >> 1, rb.boxes[i].bottom()));
    }
    // Splines are built over points in increasing x.
    std::stable_sort(points.begin(), points.end(),
                     [](const IPOINT& a, const IPOINT& b) { return a.x() < b.x(); });
    if (!rb.holed && !points.empty()) {
      // Points at one x cannot define a curve, so at least two different positions are required.
      if (points.size() >= 2 && points.front().x() != points.back().x()) {
        std::vector<int> xs, ys;
        for (const IPOINT& pt : points) {
          xs.push_back(pt.x());
          ys.push_back(pt.y());
        }
        std::vector<int32_t> bounds = SegmentAtTurns(xs, ys, degree);
        QUAD_SPLINE spline(bounds, points, degree);
        // Each true return has added a boundary and the segment count is capped, so the loop ends.
        // The spline is refitted every time, because the steps must be judged on the new curve.
        while (textord_oldbl_split_splines && SplitAtSteps(spline, jumplimit / 2, xs, &bounds)) {
          spline = QUAD_SPLINE(bounds, points, degree);
        }
        row->set_baseline(spline);
      } else {
        // Points sharing one x give no slope: the row's own slope through them.
        const int32_t left = points.front().x() - 1;
        // A line two pixels wide through the first point; the offset is its y minus gradient times
        // x.
        row->set_baseline(QUAD_SPLINE::Line(left, left + 2, gradient,
                                            points.front().y() - gradient * points.front().x()));
      }
    }
    OtherPartSteps(row, rb.boxes, parts, best);
    if (textord_really_old_xheight || textord_old_xheight) {
      OldRowXheight(row, rb.boxes, parts, best, rb.height_guess, textord_really_old_xheight);
    }
  }
  const TBOX& block_box = block->block->bounding_box();
  QUAD_SPLINE extended = row->baseline();
  // Beyond the fitted range the baseline continues at the row's gradient to the block's edges, so
  // it can be evaluated across the whole block. This comes before RowXheight, which then finds the
  // extended curve in the row.
  extended.extrapolate(gradient, block_box.left(), block_box.right());
  row->set_baseline(extended);
  if (!textord_really_old_xheight && !textord_old_xheight) {
    RowXheight(row, block->block->classify_rotation(), gradient, static_cast<int>(block->line_size),
               single_height_mode);
  }
}

}  // namespace

namespace {
// With 22 turns SegmentAtTurns yields at most 23 boundaries, that is 22 segments. The second limit
// stops SplitAtSteps from adding more.
constexpr size_t kMaxTurns = 22;
constexpr int kMaxSegments = 23;

// Boundaries kept strictly increasing (points sharing an x would give empty segments).
std::vector<int32_t> Increasing(const std::vector<int32_t>& bounds) {
  // Drops any boundary not above the one before it and guarantees at least two, so the result has
  // at least one segment.
  std::vector<int32_t> out;
  for (int32_t b : bounds) {
    if (out.empty() || b > out.back()) out.push_back(b);
  }
  if (out.size() < 2) out.push_back(out.empty() ? 1 : out.back() + 1);
  return out;
}
}  // namespace

// Places segment boundaries between successive highs and lows of the points. For x 0, 10, 20, 30,
// 40 and y 10, 15, 20, 15, 10 at degree 2, the turns are points 0, 2 and 4 and the boundaries -1,
// 8, 28, 41. The x values must be in increasing order.
std::vector<int32_t> SegmentAtTurns(const std::vector<int>& x, const std::vector<int>& y,
                                    int degree) {
  const int count = static_cast<int>(x.size());
  if (count == 0) return {0, 1};
  const std::vector<int32_t> single = Increasing({x.front() - 1, x.back() + 1});
  // A straight line needs no inner boundaries, and three points or fewer cannot support them.
  if (degree < 2 || count <= 3) return single;
  std::vector<int> turns;
  int lastmin = 0, lastmax = 0;
  auto append = [&turns](int index) {
    if (turns.size() < kMaxTurns) turns.push_back(index);
  };
  int e = count - 1;
  for (int i = 2; i < count; ++i) {
    // When the list is full the scan stops, and the last point examined serves as the end of the
    // row.
    if (turns.size() >= kMaxTurns) {
      e = i - 1;
      break;
    }
    const int yc = y[i - 1];
    if (y[i - 2] > yc && yc <= y[i]) {
      // A low counts only if it is more than one pixel below the last high, which filters out
      // rounding noise. The high is recorded only now, because until the drop is seen a higher one
      // could still replace it.
      if (yc < y[lastmax] - 1) {
        if (turns.empty() || turns.back() != lastmax) append(lastmax);
        lastmin = i - 1;
      } else if (yc < y[lastmin]) {
        lastmin = i - 1;
      }
    } else if (y[i - 2] < yc && yc >= y[i]) {
      if (yc > y[lastmin] + 1) {
        if (turns.empty() || turns.back() != lastmin) append(lastmin);
        lastmax = i - 1;
      } else if (yc > y[lastmax]) {
        lastmax = i - 1;
      }
    }
  }
  // The scan records a turn only once the opposite one follows, so the last one or two are still
  // pending. These branches add them, using the row's end as a turn where it goes beyond the
  // pending extreme.
  if (turns.empty() && y[e] < y[lastmax] - 1) {
    turns = {lastmax, e};
  } else if (y[e] >= y[lastmax] - 1 || (!turns.empty() && turns.back() == lastmax)) {
    if (y[e] > y[lastmin] + 1 && turns.empty()) {
      turns = {lastmin, e};
    } else if (y[e] > y[lastmin] + 1 && turns.back() != lastmin) {
      append(lastmin);
      append(e);
    } else if (turns.empty()) {
      return single;
    } else if (turns.back() == lastmin) {
      append(y[e] > y[lastmax] ? e : lastmax);
    } else if (turns.back() == lastmax) {
      append(y[e] < y[lastmin] ? e : lastmin);
    }
  } else {
    append(lastmax);
    append(e);
  }
  if (turns.size() < 2) return single;
  std::vector<int32_t> bounds = {x.front() - 1};
  for (size_t j = 1; j < turns.size(); ++j) {
    const int a = turns[j - 1], b = turns[j];
    const int mid = (y[a] + y[b]) / 2;
    int p = -1;
    // Finds where the points cross the level halfway between the two turns. The boundary then
    // averages that crossing with the turns' own positions.
    for (int k = a + 1; k <= b - 1 && k + 1 < count; ++k) {
      if ((y[a] < y[b] && y[k + 1] > mid) || (y[a] >= y[b] && y[k + 1] < mid)) {
        p = k;
        break;
      }
    }
    if (p < 0) p = a + 1 < b ? b : a + 1;
    // Both p - 1 and p are used as indexes below.
    p = std::clamp(p, 1, count - 1);
    bounds.push_back((x[p - 1] + x[p] + x[a] + x[b] + 2) / 4);
    if (textord_oldbl_debug) {
      tprintf("Turn %d is %d at (%d,%d), mid pt is %d@%d, final @%d\n", static_cast<int>(j), b,
              x[b], y[b], p, mid, bounds.back());
    }
  }
  bounds.push_back(x.back() + 1);
  return Increasing(bounds);
}

// Replaces a boundary with a large step by two boundaries around it, giving the bend a segment of
// its own. Only the boundary list changes; the caller must refit before the spline matches it.
// Returns whether anything was inserted.
bool SplitAtSteps(const QUAD_SPLINE& spline, double limit, const std::vector<int>& x,
                  std::vector<int32_t>* boundaries) {
  const int w = textord_spline_medianwin;
  const int count = static_cast<int>(x.size());
  std::vector<int32_t>& b = *boundaries;
  bool inserted = false;
  int start = 0;
  for (int s = 1; s < static_cast<int>(b.size()) - 2; ++s) {
    const int n = static_cast<int>(b.size()) - 1;
    const double step = std::fabs(spline.step((b[s - 1] + b[s]) / 2.0, (b[s] + b[s + 1]) / 2.0));
    if (step <= limit) continue;
    while (start < count && x[start] < b[s - 1]) ++start;
    int centre = start;
    while (centre < count && x[centre] < b[s]) ++centre;
    int end = centre;
    while (end < count && x[end] < b[s + 1]) ++end;
    if (n >= kMaxSegments) {
      if (textord_debug_baselines) tprintf("Too many segments to resegment spline!!\n");
      return inserted;
    }
    end = std::min(end, count - 1);
    // Three windows of points are required over the two segments, so that each of the three
    // resulting segments has enough to be fitted.
    if (end - start < 3 * w) {
      if (textord_debug_baselines) {
        tprintf("Resegmenting spline failed - insufficient pts (%d,%d,%d,%d)\n", start, centre, end,
                w);
      }
      continue;
    }
    while (centre - start < 3 * w / 2 && centre < end) ++centre;
    while (end - centre < 3 * w / 2 && centre > start) --centre;
    // The targets lie a third of the way in from the outer ends' side of each half: for points at
    // 0, 90 and 180 they are 30 and 150.
    const double lc = (2.0 * x[start] + x[centre]) / 3;
    const double rc = (x[centre] + 2.0 * x[end]) / 3;
    int left = (2 * start + centre) / 3;
    int right = (centre + 2 * end) / 3;
    while (x[left] > lc && left - start > w) --left;
    while (x[left] < lc && centre - left > w / 2) ++left;
    // Of the two points around the target, the nearer one is taken.
    if (left > 0 && x[left] - lc > lc - x[left - 1]) --left;
    while (x[right] > rc && right - centre > w / 2) --right;
    while (x[right] < rc && end - right > w) ++right;
    if (right > 0 && x[right] - rc > rc - x[right - 1]) --right;
    if (left < 1 || right < 1) continue;
    // Halfway between neighbouring points, so that a boundary does not normally fall on a point.
    const int32_t first = (x[left - 1] + x[left]) / 2;
    const int32_t second = (x[right - 1] + x[right]) / 2;
    // Crowded or repeated x values can make boundaries coincide; such a split is dropped to keep
    // the list strictly increasing.
    if (!(b[s - 1] < first && first < second && second < b[s + 1])) continue;
    if (textord_debug_baselines) {
      tprintf("Splitting spline at %d with step %g at (%d,%d)\n", b[s], step, first, second);
    }
    b[s] = first;
    b.insert(b.begin() + s + 1, second);
    inserted = true;
    ++s;  // the new pair is not split again in this pass
  }
  return inserted;
}

// Fits each row from the top, then retries failures, and only then computes the block values. The
// gradient is used for the block x-height alone, as each fit takes its slope from the row.
void RefineRowBaselines(TO_BLOCK* block, float gradient, bool single_height_mode) {
  std::vector<TO_ROW*> rows;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) rows.push_back(it.data());
  TO_ROW* prev = nullptr;
  for (TO_ROW* row : rows) {
    FitRowSpline(block, row, 2, nullptr, single_height_mode);
    // The first retry borrows from the row directly above, and only if that row succeeded.
    if (row->xheight <= 0 && prev != nullptr) {
      const QUAD_SPLINE approx = prev->baseline();
      FitRowSpline(block, row, 2, &approx, single_height_mode);
    }
    if (row->xheight > 0) {
      prev = row;
    } else {
      // A failed row is no template, so the next row has no neighbour to fall back on in this
      // pass.
      prev = nullptr;
      if (textord_debug_baselines && !row->blob_list()->empty()) {
        const TBOX& box = row->blob_list()->first()->bounding_box();
        tprintf("Row baseline generation failed on row at (%d,%d)\n", box.left(), box.bottom());
      }
    }
  }
  // Rows still failing are retried with the baselines of overlapping rows further away.
  for (size_t i = 0; i < rows.size(); ++i) {
    TO_ROW* row = rows[i];
    if (row->xheight >= 0) continue;
    const QUAD_SPLINE* upper = nullptr;
    const QUAD_SPLINE* lower = nullptr;
    for (size_t j = i; j-- > 0;) {
      if (j + 1 >= i) continue;  // the row directly above is not a donor
      if (rows[j]->xheight >= 0 && rows[j]->baseline().overlap(row->baseline(), 0.1)) {
        upper = &rows[j]->baseline();
        break;
      }
    }
    for (size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[j]->xheight >= 0 && rows[j]->baseline().overlap(row->baseline(), 0.1)) {
        lower = &rows[j]->baseline();
        break;
      }
    }
    if (upper != nullptr) {
      const QUAD_SPLINE approx = *upper;
      FitRowSpline(block, row, 2, &approx, single_height_mode);
    }
    // Donors are tried in turn, stopping at the first success: the upper one, then the lower, then
    // a straight-line fit that prefers the upper.
    if (row->xheight < 0 && lower != nullptr) {
      const QUAD_SPLINE approx = *lower;
      FitRowSpline(block, row, 2, &approx, single_height_mode);
    }
    if (row->xheight < 0 && (upper != nullptr || lower != nullptr)) {
      const QUAD_SPLINE approx = upper != nullptr ? *upper : *lower;
      FitRowSpline(block, row, 1, &approx, single_height_mode);
    }
  }
  // The negative sign marks failure throughout the passes above, so it can be removed only here. A
  // value of -1 becomes 1, and the block statistics see no negative x-height.
  for (TO_ROW* row : rows) {
    if (row->xheight < 0) row->xheight = -row->xheight;
  }
  // Without rows there is nothing to measure, and the full line size is used.
  if (rows.empty()) {
    block->xheight = block->line_size;
  } else if (textord_really_old_xheight || textord_old_xheight) {
    OldBlockXheight(block);
  } else {
    BlockXheight(block, gradient, single_height_mode);
  }
  block->block->set_x_height(static_cast<int32_t>(block->xheight));
}

}  // namespace vellacore
