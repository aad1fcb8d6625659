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

constexpr int kMaxParts = 6;

struct RowBoxes {
  std::vector<TBOX> boxes;
  int height_guess = 0;
  bool holed = false;
};

RowBoxes CollectRowBoxes(TO_ROW* row, int line_size) {
  RowBoxes result;
  IntHistogram heights(0, 299);
  BLOBNBOX_IT it(row->blob_list());
  const float min_height = line_size * 0.25f;
  int drops = 0, longest = 0;
  std::vector<TBOX> all;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->joined_to_prev() && !all.empty()) {
      all.back() += it.data()->bounding_box();
      continue;
    }
    all.push_back(it.data()->bounding_box());
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const TBOX& box = all[i];
    if (box.height() > min_height) heights.add(box.height(), 1);
    const bool dot_like = box.height() < box.width() * oldbl_dot_error_size &&
                          box.width() < box.height() * oldbl_dot_error_size;
    if (i == 0 || box.height() > min_height || i + 1 == all.size() || dot_like) {
      result.boxes.push_back(box);
      drops = 0;
    } else {
      ++drops;
      longest = std::max(longest, drops);
    }
  }
  result.holed = longest > oldbl_holed_losscount;
  if (heights.get_total() >= 2) {
    result.height_guess = static_cast<int>(heights.quantile(0.25));
  } else if (!result.boxes.empty()) {
    result.height_guess = result.boxes.front().height();
  }
  return result;
}

bool CoversRow(const QUAD_SPLINE& spline, int left, int right) {
  const auto& b = spline.boundaries();
  const int n = spline.segments();
  const double width = right - left;
  return n >= 3 && b[1] <= left + 0.1 * width && b[n - 1] >= right - 0.1 * width;
}

void StartingBaseline(TO_ROW* row, const std::vector<TBOX>& boxes, const QUAD_SPLINE* approx) {
  const int left = boxes.front().left();
  const int right = boxes.back().right();
  if (approx != nullptr && CoversRow(*approx, left, right)) {
    QUAD_SPLINE shifted = *approx;
    const int shift = static_cast<int>(boxes.front().bottom() - approx->y(boxes.front().right()));
    shifted.move(IPOINT::Clamped(0, shift));
    row->set_baseline(shifted);
    return;
  }
  // With the paragraph default the first baseline is kept; otherwise a least-squares line
  // through all bottoms starts the refinement.
  if (textord_oldbl_paradef) return;
  std::vector<IPOINT> points;
  for (const TBOX& box : boxes) points.push_back(IPOINT::Clamped((box.left() + box.right()) / 2, box.bottom()));
  row->set_baseline(QUAD_SPLINE({left - 1, right + 1}, points, 1));
}

void GappedRowBaseline(TO_ROW* row, const std::vector<TBOX>& boxes, const QUAD_SPLINE* approx,
                       float slope) {
  RobustLineFit fitter;
  for (const TBOX& box : boxes) fitter.Add(IPOINT::Clamped((box.left() + box.right()) / 2, box.bottom()));
  double c;
  fitter.FitWithSlope(slope, &c);
  const int left = boxes.front().left();
  const int right = std::max<int>(boxes.back().right(), left + 1);
  row->set_baseline(QUAD_SPLINE::Line(left, right, slope, c));
  if (approx != nullptr && CoversRow(*approx, left, right)) {
    const double xm = (left + right) / 2.0;
    QUAD_SPLINE shifted = *approx;
    shifted.move(IPOINT::Clamped(0, static_cast<int>(slope * xm + c - approx->y(static_cast<float>(xm)))));
    row->set_baseline(shifted);
  }
}

struct PartitionState {
  float offsets[kMaxParts] = {0};
  int count = 1;
  float drift = 0.0f;
  float last_delta = 0.0f;
  int current = -1;
};

int AssignPartition(float residual, float jumplimit, PartitionState* s) {
  if (s->current < 0) {
    s->offsets[0] = residual;
    s->drift = 0.0f;
    s->last_delta = 0.0f;
    s->current = 0;
  }
  float delta = residual - s->offsets[s->current] - s->drift;
  if (textord_oldbl_debug) tprintf("Diff=%.2f, Delta=%.3f, Drift=%.3f, ", residual, delta, s->drift);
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
    drift += baseline.step(x_prev, xc);
    x_prev = xc;
    residuals[i] = static_cast<float>(boxes[i].bottom() - baseline.y(static_cast<float>(xc)) + drift);
  }
  int start = 0;
  if (m >= 3) {
    double best_sum = 2147483648.0;
    for (int i = 0; i + 2 < m; ++i) {
      const double sum = std::fabs(residuals[i]) + std::fabs(residuals[i + 1]) + std::fabs(residuals[i + 2]);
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
  state.drift = 0.0f;
  state.last_delta = 0.0f;
  state.current = -1;
  --(*sizes)[0];
  for (int i = start; i >= 0; --i) {
    (*parts)[i] = AssignPartition(residuals[i], jumplimit, &state);
    ++(*sizes)[(*parts)[i]];
  }
  *part_count = state.count;
  int best = 0;
  for (int j = 1; j < state.count; ++j) {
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
      if (part != best && length > 2 && end < m) {
        QLSQ fit;
        for (int k = run_start; k < end; ++k) {
          fit.add((boxes[k].left() + boxes[k].right()) / 2.0, boxes[k].bottom());
        }
        fit.fit(1);
        bool close = false, found = false;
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

// Sets the row's x-height to -1 when a long run of boxes lies off the best part.
void OtherPartSteps(TO_ROW* row, const std::vector<TBOX>& boxes, const std::vector<int>& parts,
                    int best) {
  int run = 0, longest = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (parts[i] != best) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  row->xheight = longest >= 3 ? -1.0f : 1.0f;
}

void FitRowSpline(TO_BLOCK* block, TO_ROW* row, int degree, const QUAD_SPLINE* approx,
                  bool single_height_mode) {
  RowBoxes rb = CollectRowBoxes(row, static_cast<int>(block->line_size));
  const float gradient = row->line_m();
  if (rb.boxes.empty()) {
    row->xheight = -1.0f;
    return;
  }
  float jumplimit = static_cast<float>(rb.height_guess * textord_oldbl_jumplimit);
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
  if (m < 2) {
    row->xheight = -1.0f;
    row->ascrise = 0.0f;
    row->descdrop = 0.0f;
  } else {
    std::vector<int> parts, sizes;
    int part_count = 0;
    const int best = PartitionRow(rb.boxes, row->baseline(), jumplimit, &parts, &sizes, &part_count);
    std::vector<IPOINT> points;
    for (int i = 0; i < m; ++i) {
      if (parts[i] != best) continue;
      points.push_back(IPOINT::Clamped((rb.boxes[i].left() + rb.boxes[i].right()) >> 1,
                                       rb.boxes[i].bottom()));
    }
    if (!rb.holed && !points.empty()) {
      // The fit of the main partition comes out straight (see QLSQ), so one segment is
      // made across the part's points.
      const int32_t left = points.front().x() - 1;
      const int32_t right = std::max<int32_t>(points.back().x() + 1, left + 1);
      if (points.size() >= 2 && points.front().x() != points.back().x()) {
        row->set_baseline(QUAD_SPLINE({left, right}, points, std::min(degree, 1)));
      } else {
        row->set_baseline(QUAD_SPLINE::Line(left, right, gradient,
                                            points.front().y() - gradient * points.front().x()));
      }
    }
    OtherPartSteps(row, rb.boxes, parts, best);
  }
  const TBOX& block_box = block->block->bounding_box();
  QUAD_SPLINE extended = row->baseline();
  extended.extrapolate(gradient, block_box.left(), block_box.right());
  row->set_baseline(extended);
  RowXheight(row, block->block->classify_rotation(), gradient, static_cast<int>(block->line_size),
             single_height_mode);
}

}  // namespace

void RefineRowBaselines(TO_BLOCK* block, float gradient, bool single_height_mode) {
  std::vector<TO_ROW*> rows;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) rows.push_back(it.data());
  TO_ROW* prev = nullptr;
  for (TO_ROW* row : rows) {
    FitRowSpline(block, row, 2, nullptr, single_height_mode);
    if (row->xheight <= 0 && prev != nullptr) {
      const QUAD_SPLINE approx = prev->baseline();
      FitRowSpline(block, row, 2, &approx, single_height_mode);
    }
    if (row->xheight > 0) {
      prev = row;
    } else {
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
    if (row->xheight < 0 && lower != nullptr) {
      const QUAD_SPLINE approx = *lower;
      FitRowSpline(block, row, 2, &approx, single_height_mode);
    }
    if (row->xheight < 0 && (upper != nullptr || lower != nullptr)) {
      const QUAD_SPLINE approx = upper != nullptr ? *upper : *lower;
      FitRowSpline(block, row, 1, &approx, single_height_mode);
    }
  }
  for (TO_ROW* row : rows) {
    if (row->xheight < 0) row->xheight = -row->xheight;
  }
  if (rows.empty()) {
    block->xheight = block->line_size;
  } else {
    BlockXheight(block, gradient, single_height_mode);
  }
  block->block->set_x_height(static_cast<int32_t>(block->xheight));
}

}  // namespace vellacore
