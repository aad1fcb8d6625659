// Straight baselines with skew and line-spacing models, x-heights of rows and blocks.
#include "textord/baselinedetect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ccstruct/coutln.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/stepblob.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/edgblob.h"
#include "textord/underlin.h"

namespace vellacore {

namespace {

// Radians, 45 degrees. A steeper fit is taken as unusable for a text row: FitBaseline then falls
// back to least squares, and ComputeLineSpacing leaves the row out of its spacing samples.
constexpr double kMaxSkewAngle = M_PI / 4;
constexpr int kMaxDisplacementModes = 3;
// Radians, a little under one degree. Beyond this difference FitWithSlopeIfBetter prefers the
// requested direction even when its error is higher than that of the current line.
constexpr double kMaxAngleDiff = 1.0 / 64;

// Folds an angle into (-pi/2, pi/2].
double FoldAngle(double angle) {
  while (angle > M_PI / 2) angle -= M_PI;
  while (angle <= -M_PI / 2) angle += M_PI;
  // A line has no sense of direction, so opposite vectors must give one angle: atan2 yields pi for
  // (-1, 0), which folds to 0, the same as for (1, 0).
  return angle;
}

// Peaks of counts[0..n) as (mean value, count), largest count first, at most k.
std::vector<std::pair<double, int>> TopModes(std::vector<int> counts, int range_min, int k) {
  // The highest free bucket seeds a peak, which then absorbs its neighbours on both sides as long
  // as the counts do not rise. With counts {1, 3, 2, 0, 2} and range_min 10, bucket 1 seeds a peak
  // of 1 + 3 + 2 = 6 at 7/6 + 10 = 11.17, and bucket 4 then forms a second one at 14 with count 2.
  std::vector<std::pair<double, int>> peaks;
  std::vector<bool> used(counts.size(), false);
  const int n = static_cast<int>(counts.size());
  while (true) {
    int seed = -1;
    for (int i = 0; i < n; ++i) {
      // The strict comparison gives ties to the lowest index, which keeps the result
      // deterministic.
      if (!used[i] && counts[i] > 0 && (seed < 0 || counts[i] > counts[seed])) seed = i;
    }
    if (seed < 0) break;
    used[seed] = true;
    int64_t total = counts[seed];
    double weighted = static_cast<double>(seed) * counts[seed];
    int prev = counts[seed];
    // A bucket that rises again ends the slope and stays free, so it can seed or join another
    // peak. An empty bucket ends it too.
    for (int i = seed + 1; i < n && !used[i] && counts[i] > 0 && counts[i] <= prev; ++i) {
      used[i] = true;
      total += counts[i];
      weighted += static_cast<double>(i) * counts[i];
      prev = counts[i];
    }
    prev = counts[seed];
    for (int i = seed - 1; i >= 0 && !used[i] && counts[i] > 0 && counts[i] <= prev; --i) {
      used[i] = true;
      total += counts[i];
      weighted += static_cast<double>(i) * counts[i];
      prev = counts[i];
    }
    const int count = static_cast<int>(total);
    const double value = weighted / total + range_min;
    // Seeds come in falling order but merged totals need not, so a later peak can outrank an
    // earlier one and the loop runs until no bucket is free. Insertion keeps the list sorted by
    // total, with equal totals in order of discovery. k must be at least 1, since back() is read
    // once the list is full.
    if (static_cast<int>(peaks.size()) < k || count > peaks.back().second) {
      if (static_cast<int>(peaks.size()) >= k) peaks.pop_back();
      auto pos = std::find_if(peaks.begin(), peaks.end(), [count](const std::pair<double, int>& p) {
        return p.second < count;
      });
      peaks.insert(pos, {value, count});
    }
  }
  return peaks;
}

// Takes a copy because nth_element reorders its input. An even number of values gives the upper of
// the two middle ones, not their mean: {1, 2, 3, 4} gives 3. Empty input gives 0, so callers for
// whom 0 would be misleading test for emptiness first.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  return values[mid];
}

// std::fmod keeps the sign of the value, so negative results are lifted by one modulus: -7 with
// modulus 20 gives 13. Positions on either side of the origin thus get comparable offsets.
double PositiveFmod(double value, double modulus) {
  if (modulus <= 0) return 0.0;
  double result = std::fmod(value, modulus);
  if (result < 0) result += modulus;
  return result;
}

}  // namespace

// Finds where a blob sits on the line even when part of it hangs below. It takes the lowest
// outline y in each column and looks for a flat stretch above the box bottom that is wider than
// the part touching the bottom. With column minima {10, 10, 10, 10, 10, 0, 0} the stretch at 10
// spans five columns against two at the bottom, so the result is 10 and not 0.
int EstimateBaselinePosition(const BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  const C_BLOB* cblob = blob->cblob();
  const int width = box.width();
  // The order of the tests matters: the pointer is checked before it is used. A perimeter above
  // eight widths marks a shape too tall or too intricate for the column profile, and the box
  // bottom is used instead.
  if (cblob == nullptr || cblob->out_list()->empty() || width <= 0 ||
      cblob->perimeter() > 8 * width) {
    return box.bottom();
  }
  // Both edge columns count, hence width + 1 entries. A column that receives no outline point
  // keeps the box top and so reads as high, never as part of the bottom.
  std::vector<int> y_mins(width + 1, box.top());
  C_OUTLINE_IT out_it(const_cast<C_OUTLINE_LIST*>(cblob->out_list()));
  for (out_it.mark_cycle_pt(); !out_it.cycled_list(); out_it.forward()) {
    for (const IPOINT& pt : out_it.data()->Points()) {
      const int x = std::clamp(pt.x() - box.left(), 0, width);
      y_mins[x] = std::min<int>(y_mins[x], pt.y());
    }
  }
  const int bottom = box.bottom();
  int bottom_extent = 0;
  for (int y : y_mins) {
    // One pixel of roughness is allowed at the bottom. The resulting column count is the width
    // that a higher stretch must exceed to be chosen.
    if (y == bottom || y == bottom + 1) ++bottom_extent;
  }
  int best_y = std::numeric_limits<int>::max();
  int prev_run_y = std::numeric_limits<int>::max();
  int prev_run_length = 0;
  int prev_prev_y = std::numeric_limits<int>::max();
  int x = 0;
  while (x <= width) {
    const int y = y_mins[x];
    int run_end = x;
    while (run_end + 1 <= width && y_mins[run_end + 1] == y) ++run_end;
    const int run_length = run_end - x + 1;
    if (y > bottom + 1) {
      int total_end = run_end;
      // The stretch may step up by one pixel and come back, so a slightly rough edge is measured
      // as one piece: 10, 10, 11, 10, 14 gives a length of 4.
      while (total_end + 1 <= width &&
             (y_mins[total_end + 1] == y || y_mins[total_end + 1] == y + 1)) {
        ++total_end;
      }
      int total = total_end - x + 1;
      const bool reaches_end = total_end == width;
      const bool higher_after = !reaches_end && y_mins[total_end + 1] > y + 1;
      // Looks left for a rise of more than one pixel, seeing through a single run that is just one
      // pixel higher. The initial maximum values make the left edge of the blob count as such a
      // rise.
      const bool higher_before = prev_run_y > y + 1 || (prev_run_y == y + 1 && prev_prev_y > y + 1);
      // A stretch qualifies when at least one side rises or is the edge of the blob. One with
      // lower columns on both sides is an arch between deeper parts and cannot be what the blob
      // stands on.
      if (higher_before || reaches_end || higher_after) {
        // The extension above runs only to the right, so a run one pixel higher just before this
        // one has to be added here. Among the stretches wide enough, the lowest wins.
        if (prev_run_y == y + 1) total += prev_run_length;
        if (total > bottom_extent && y < best_y) best_y = y;
      }
    }
    prev_prev_y = prev_run_y;
    prev_run_y = y;
    prev_run_length = run_length;
    // Advances past the exact run and not past the extended stretch, so runs at y + 1 inside it
    // are still examined as starting points of their own.
    x = run_end + 1;
  }
  return best_y == std::numeric_limits<int>::max() ? bottom : best_y;
}

// ---------------------------------------------------------------- RowBaseline

RowBaseline::RowBaseline(double line_spacing, TO_ROW* row) : row_(row) {
  // Sorts the row's own blob list in place. The tolerances scale with line spacing: at a spacing
  // of 64 pixels the displacement bucket is 3, the search half-range 6 and the largest accepted
  // error 3.
  BLOBNBOX_IT it(row->blob_list());
  it.sort(&BLOBNBOX::SortByBoxLeft);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) box_ += it.data()->bounding_box();
  disp_quant_ = line_spacing * 3.0 / 64;
  fit_halfrange_ = line_spacing * 6.0 / 64;
  max_baseline_error_ = line_spacing * 3.0 / 64;
  // SetupDisplacementModes divides by this value, so a block without a line spacing gets buckets
  // of one pixel.
  if (disp_quant_ <= 0) disp_quant_ = 1.0;
}

double RowBaseline::BaselineAngle() const {
  const FPOINT d = pt2_ - pt1_;
  return FoldAngle(std::atan2(d.y(), d.x()));
}

// Signed distance of the line from the origin, measured across the given direction, which may have
// any length. Rows measured with one common direction can be compared and ordered by it. Just pt1_
// is used, so the value describes the whole line only when the line runs along that direction.
double RowBaseline::PerpDisp(const FPOINT& direction) const {
  const double length = direction.length();
  if (length <= 0) return pt1_.y();
  return direction.cross(pt1_) / length;
}

// Extends the line beyond its two points as needed. A vertical line has no single y for an x, so
// the mean of its end points is returned and the division by zero is avoided.
double RowBaseline::StraightYAtX(double x) const {
  if (pt1_.x() == pt2_.x()) return (pt1_.y() + pt2_.y()) / 2.0;
  return pt1_.y() + (x - pt1_.x()) * (pt2_.y() - pt1_.y()) / (pt2_.x() - pt1_.x());
}

// Fits a line in up to three stages: a free fit, a refit in the same direction that decides
// whether the line is good, and plain least squares when the result is too steep. The row has a
// usable line in any case; the return value tells whether its angle may take part in the block's
// skew estimate.
bool RowBaseline::FitBaseline(bool use_box_bottoms) {
  fitter_.Clear();
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  int n = 0;
  BLOBNBOX_IT it(row_->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    const TBOX& box = blob->bounding_box();
    const int y = use_box_bottoms ? box.bottom() : EstimateBaselinePosition(blob);
    blob->set_baseline_position(static_cast<int16_t>(y));
    const int x = box.x_middle();
    fitter_.Add(IPOINT::Clamped(x, y), box.width() / 2);
    // The running sums feed the least-squares fallback below, which then needs no second pass over
    // the blobs.
    sx += x;
    sy += y;
    sxx += static_cast<double>(x) * x;
    sxy += static_cast<double>(x) * y;
    syy += static_cast<double>(y) * y;
    ++n;
  }
  IPOINT p1, p2;
  error_ = fitter_.FitThroughEnds(0, 0, &p1, &p2);
  // The second fit is tried just for a poor first one with enough points behind it, and must cut
  // the error to less than half: a first error of 8 is replaced by 3.9 but not by 4.
  if (error_ > max_baseline_error_ &&
      fitter_.good_distance_count() >= RobustLineFit::kMinPointsForErrorCount) {
    IPOINT q1, q2;
    const double error2 = fitter_.FitThroughEnds(3, 3, &q1, &q2);
    if (error2 < error_ / 2) {
      error_ = error2;
      p1 = q1;
      p2 = q2;
    }
  }
  pt1_ = FPOINT(p1);
  pt2_ = FPOINT(p2);
  if (pt1_ == pt2_) pt2_ = pt1_ + FPOINT(1.0f, 0.0f);  // a line needs two distinct points
  // The flag is cleared first because FitWithSlopeIfBetter reads it when deciding whether to
  // replace the line. The direction is the line's own, so the angle test there has no effect, and
  // the flag ends up true only if that call accepts the refit as good.
  good_baseline_ = false;
  const FPOINT direction = pt2_ - pt1_;
  FitWithSlopeIfBetter(direction, 0.0, PerpDisp(direction), 0);
  if (std::fabs(BaselineAngle()) > kMaxSkewAngle && n > 0) {
    // Least squares of y on x cannot produce a vertical line. For points (0, 0) and (10, 1) the
    // variance of x is 25 and the slope (5 - 2.5) / 25 = 0.1. When the blobs share one x the
    // variance is 0 and a horizontal line is used.
    const double mean_x = sx / n, mean_y = sy / n;
    const double var_x = sxx / n - mean_x * mean_x;
    const double slope = var_x > 0 ? (sxy / n - mean_x * mean_y) / var_x : 0.0;
    pt1_ = FPOINT(static_cast<float>(mean_x), static_cast<float>(mean_y));
    pt2_ = pt1_ + FPOINT(1.0f, static_cast<float>(slope));
    const double c = mean_y - slope * mean_x;
    // The sum of squared residuals, expanded so that the running sums suffice. Rounding can make
    // it slightly negative for a perfect fit, hence the test before the square root.
    double sq =
        syy - 2 * slope * sxy - 2 * c * sy + slope * slope * sxx + 2 * slope * c * sx + c * c * n;
    error_ = sq > 0 ? std::sqrt(sq / n) : 0.0;
    // A row that needed this fallback keeps its line but has no vote on the skew angle.
    good_baseline_ = false;
  }
  return good_baseline_;
}

// Fits a line of fixed direction through the row's points, looking within fit_halfrange_ of
// target_offset, and adopts it if it beats the current line. cheat_allowance is an error discount
// granted by AdjustToModel when the line-spacing model supports the position. The return value
// tells whether the line changed.
bool RowBaseline::FitWithSlopeIfBetter(const FPOINT& direction, double cheat_allowance,
                                       double target_offset, int debug) {
  FPOINT line_pt;
  double error = fitter_.FitAlongDirection(direction, target_offset - fit_halfrange_,
                                           target_offset + fit_halfrange_, &line_pt);
  // The discounted value is also what gets stored in error_. With a limit of 3, a fit error of 4
  // and an allowance of 2 become 2, and the line passes as good.
  error -= cheat_allowance;
  // Without an allowance a good line needs a minimum number of supporting points. With one, the
  // line-spacing model stands in for that support, so short rows can qualify.
  const bool new_good = error <= max_baseline_error_ &&
                        (cheat_allowance > 0 ||
                         fitter_.good_distance_count() >= RobustLineFit::kMinPointsForErrorCount);
  const double old_angle = BaselineAngle();
  const double new_angle = FoldAngle(std::atan2(direction.y(), direction.x()));
  if (debug > 1) {
    tprintf("Constrained error = %g, original = %g", error, error_);
    tprintf(" angles = %g, %g, delta=%g vs threshold %g\n", new_angle, old_angle,
            new_angle - old_angle, kMaxAngleDiff);
  }
  // Three reasons lead to replacement: the error is no higher, the new line is good where the old
  // one was not, or the old angle is too far from the requested one. In the last case the new line
  // may have a higher error and not be good. With no point near the target the old line stays.
  if (fitter_.good_distance_count() > 0 && (error <= error_ || (!good_baseline_ && new_good) ||
                                            std::fabs(new_angle - old_angle) > kMaxAngleDiff)) {
    pt1_ = line_pt;
    pt2_ = line_pt + direction;
    error_ = error;
    good_baseline_ = new_good;
    if (debug > 1) tprintf("Replacing with constrained baseline, good = %d\n", good_baseline_);
    return true;
  }
  if (debug > 1) tprintf("Keeping old baseline\n");
  return false;
}

// Groups the fitted points by their distance across the given direction and stores the strongest
// groups, in pixels, largest first. With buckets of 3, displacements 99, 100, 101 and 130 fall
// into buckets 33, 33, 34 and 43, giving modes at 100 and 129. FitBaseline must have filled the
// fitter before.
void RowBaseline::SetupDisplacementModes(const FPOINT& direction) {
  // Cleared before the early returns, so a degenerate direction or a row without points ends with
  // no modes, a case the callers test for.
  modes_.clear();
  const double length = direction.length();
  if (length <= 0) return;
  std::vector<int> indices;
  for (const IPOINT& pt : fitter_.points()) {
    const double disp = direction.cross(FPOINT(pt)) / length;
    indices.push_back(static_cast<int>(std::lround(disp / disp_quant_)));
  }
  if (indices.empty()) return;
  const auto [lo, hi] = std::minmax_element(indices.begin(), indices.end());
  const int range_min = *lo;
  // Subtracting the smallest index lets displacements below zero be counted as well; TopModes adds
  // it back.
  std::vector<int> counts(*hi - *lo + 1, 0);
  for (int index : indices) ++counts[index - range_min];
  for (const auto& peak : TopModes(counts, range_min, kMaxDisplacementModes)) {
    modes_.push_back(peak.first * disp_quant_);
  }
}

// Tries to move a row onto the grid of lines k * spacing + offset and returns the offset to use
// for the neighbouring row. A row without modes passes its offset on unchanged. spacing must be
// positive.
double RowBaseline::AdjustToModel(const FPOINT& direction, double spacing, double offset,
                                  int debug) {
  if (modes_.empty()) {
    if (debug > 1) tprintf("Row empty at:\n");
    return offset;
  }
  auto model_error = [spacing, offset](double y) {
    return std::fabs(y - (spacing * std::round((y - offset) / spacing) + offset));
  };
  double best_mode = modes_[0];
  double best_error = model_error(best_mode);
  for (double mode : modes_) {
    const double error = model_error(mode);
    if (debug > 1) tprintf("Mode at %g has error %g from model \n", mode, error);
    // The strict comparison lets the mode with more points win a tie, since the modes are ordered
    // by size.
    if (error < best_error) {
      best_error = error;
      best_mode = mode;
    }
  }
  // What remains of the tolerance becomes the discount for the refit, so the closer a mode lies to
  // the grid, the more fit error is forgiven: limit 3 and model error 1 leave 2.
  const double margin = max_baseline_error_ - best_error;
  if (margin > 0) {
    const double shift = best_mode - PerpDisp(direction);
    // A line already within tolerance of the best mode is left alone; the refit is meant for rows
    // whose line settled on the wrong group of points, such as descenders.
    if (std::fabs(shift) > max_baseline_error_) {
      if (debug > 1)
        tprintf("Attempting linespacing model fit with mode %g to row at:\n", best_mode);
      FitWithSlopeIfBetter(direction, margin, best_mode, debug);
    } else if (debug > 1) {
      tprintf("Linespacing model only moves current line by %g for row at:\n", shift);
    }
  } else if (debug > 1) {
    tprintf("Linespacing model not close enough to any mode for row at:\n");
  }
  // Taken from the line as it now stands, so small drifts in spacing are followed from row to row
  // and do not add up. A negative remainder does no harm: offsets that differ by a whole spacing
  // describe the same grid.
  return std::fmod(PerpDisp(direction), spacing);
}

// Turns the two-point form into y = m * x + c, with c found by extending the line to x = 0. The
// parallel line gets the same values, as the block's rows have been brought to a common direction
// by then where possible.
void RowBaseline::SetRowLine() const {
  const float m = static_cast<float>(std::tan(BaselineAngle()));
  const float c = static_cast<float>(StraightYAtX(0.0));
  row_->set_line(m, c, static_cast<float>(error_));
  row_->set_parallel_line(m, c, static_cast<float>(error_));
}

// ---------------------------------------------------------------- BlockBaselines

BlockBaselines::BlockBaselines(TO_BLOCK* block, int debug)
    : block_(block),
      debug_(debug),
      non_text_(block->block != nullptr && !block->block->pdblk.IsText()),
      line_spacing_(block->line_spacing) {
  // Keeps the order of the block's row list, on which the row-to-row walk in ParallelizeBaselines
  // depends. The wrappers belong to this object, the rows to the block.
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    rows_.push_back(new RowBaseline(line_spacing_, it.data()));
  }
}

BlockBaselines::~BlockBaselines() {
  for (RowBaseline* row : rows_) delete row;
}

// The median of the good rows' angles keeps a few badly fitted rows from tilting the block. A
// false result also keeps the block out of the page-wide median in FitStraightBaselines.
bool BlockBaselines::FitBaselinesAndSkew(bool use_box_bottoms) {
  if (non_text_) return false;
  if (debug_ > 0) tprintf("Fitting initial baselines...\n");
  std::vector<double> angles;
  for (RowBaseline* row : rows_) {
    if (row->FitBaseline(use_box_bottoms)) angles.push_back(row->BaselineAngle());
  }
  if (!angles.empty()) {
    skew_angle_ = Median(angles);
    good_skew_angle_ = true;
  } else {
    skew_angle_ = 0.0;
    good_skew_angle_ = false;
  }
  if (debug_ > 0)
    tprintf("Initial block skew angle = %g, good = %d\n", skew_angle_, good_skew_angle_);
  return good_skew_angle_;
}

// Models the rows as evenly spaced lines. The median distance between neighbouring rows gives a
// first estimate, least squares over line numbers refines it, and the model is accepted if enough
// of the actual gaps agree. The members change only on success; otherwise the earlier spacing
// stays in force.
bool BlockBaselines::ComputeLineSpacing() {
  const FPOINT direction(static_cast<float>(std::cos(skew_angle_)),
                         static_cast<float>(std::sin(skew_angle_)));
  std::vector<double> positions;
  for (RowBaseline* row : rows_) {
    // Measured at the middle of the row's box, where the line is backed by blobs, so that a slight
    // angle error does not grow with the distance from the origin.
    const double x = row->box().x_middle();
    const FPOINT pt(static_cast<float>(x), static_cast<float>(row->StraightYAtX(x)));
    positions.push_back(direction.cross(pt));
  }
  if (positions.size() < 2) return false;
  std::vector<double> spacings;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (std::fabs(rows_[i]->BaselineAngle()) > kMaxSkewAngle) continue;
    const TBOX& box = rows_[i]->box();
    for (size_t j = i + 1; j < rows_.size(); ++j) {
      const TBOX& other = rows_[j]->box();
      const int overlap = box.x_overlap_length(other);
      // Rows that share less than half of both widths stand side by side and say nothing about
      // spacing, so the search goes on to a later row.
      if (overlap * 2 < box.width() && overlap * 2 < other.width()) continue;
      if (std::fabs(rows_[j]->BaselineAngle()) <= kMaxSkewAngle) {
        const double x =
            (std::max(box.left(), other.left()) + std::min(box.right(), other.right())) / 2.0;
        const double y1 = rows_[i]->StraightYAtX(x);
        const double y2 = rows_[j]->StraightYAtX(x);
        // The difference is vertical at a shared x; the cosine turns it into the distance across
        // the skewed lines.
        spacings.push_back(std::fabs(y1 - y2) * std::cos(skew_angle_));
      }
      // The first overlapping row ends the search even when it is too steep to be measured. Going
      // on to the next one would record a distance of two lines as one.
      break;
    }
  }
  if (spacings.empty()) return false;
  const double estimate = Median(spacings);
  if (debug_ >= 2) tprintf("Estimate of linespacing = %g\n", estimate);
  if (estimate <= 0) return false;
  // The gap check further down needs the positions in ascending order.
  std::sort(positions.begin(), positions.end());
  // Numbers the lines with the trial spacing m and then regresses position on line number.
  // Positions 10, 60, 111 and 160 with m = 50 get numbers 0 to 3, a slope of 50.1 and an error of
  // about 0.42. Missing lines merely skip a number, so paragraph gaps do not stretch the spacing.
  auto fit = [&positions](double m, double* m_out, double* c_out, int* range) {
    std::vector<double> offsets;
    for (double p : positions) offsets.push_back(PositiveFmod(p, m));
    const double c0 = Median(offsets);
    std::vector<double> indices;
    for (double p : positions) indices.push_back(std::round((p - c0) / m));
    double si = 0, sp = 0, sii = 0, sip = 0;
    const double n = static_cast<double>(positions.size());
    for (size_t k = 0; k < positions.size(); ++k) {
      si += indices[k];
      sp += positions[k];
      sii += indices[k] * indices[k];
      sip += indices[k] * positions[k];
    }
    const double var = sii - si * si / n;
    // When the positions share one line number there is no slope to compute, and the trial spacing
    // is kept.
    const double slope = var > 0 ? (sip - si * sp / n) / var : m;
    const double intercept = (sp - slope * si) / n;
    double sq = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
      const double r = positions[k] - (slope * indices[k] + intercept);
      sq += r * r;
    }
    std::vector<double> offsets2;
    // The offset is the median remainder for the refined spacing and not the intercept, so that
    // one stray row cannot shift the whole grid.
    for (double p : positions) offsets2.push_back(PositiveFmod(p, slope));
    *m_out = slope;
    *c_out = slope > 0 ? Median(offsets2) : 0.0;
    const auto [lo, hi] = std::minmax_element(indices.begin(), indices.end());
    *range = static_cast<int>(*hi - *lo);
    return std::sqrt(sq / n);
  };
  double best_m, best_c;
  int range;
  double best_error = fit(estimate, &best_m, &best_c, &range);
  // An estimate slightly off can miscount the lines by one over the block's height. The
  // alternatives divide the same height into one line more or one less: with 50 over 4 intervals,
  // 200 / 5 = 40 and 200 / 3 = 66.7. A range of 1 has to be excluded, as the second divisor would
  // be 0.
  if (range > 1) {
    for (double start : {estimate / (1 + 1.0 / range), estimate / (1 - 1.0 / range)}) {
      double m, c;
      int r;
      const double error = fit(start, &m, &c, &r);
      if (error < best_error) {
        best_error = error;
        best_m = m;
        best_c = c;
      }
    }
  }
  if (best_m <= 0) return false;
  if (debug_ >= 1)
    tprintf("Final linespacing model = %g + offset %g, error %g\n", best_m, best_c, best_error);
  const double limit = best_m * 3.0 / 64;
  int non_trivial = 0, fitting = 0;
  for (size_t k = 1; k < positions.size(); ++k) {
    const double gap = positions[k] - positions[k - 1];
    // Rows side by side on one text line produce gaps near zero, which neither support nor
    // contradict the model.
    if (gap > limit) {
      ++non_trivial;
      if (std::fabs(gap - best_m) <= limit) ++fitting;
    }
  }
  if (debug_ >= 1) {
    tprintf("Spacing %g, in %zu rows, %d gaps fitted out of %d non-trivial\n", best_m,
            positions.size(), fitting, non_trivial);
  }
  // More than a quarter of the real gaps must match: 2 of 8 fail, 3 of 8 pass. With no real gaps
  // at all the comparison is 0 <= 0 and the model is rejected.
  if (fitting <= 0.25 * non_trivial) return false;
  line_spacing_ = best_m;
  line_offset_ = best_c;
  model_error_ = best_error;
  return true;
}

// Gives the rows of a block one common direction and then pulls doubtful ones towards the
// line-spacing model. A block without a trustworthy angle of its own takes the page's.
// FitBaselinesAndSkew must have run before.
void BlockBaselines::ParallelizeBaselines(double default_angle) {
  if (non_text_) return;
  if (!good_skew_angle_) {
    skew_angle_ = default_angle;
    if (debug_ > 0) tprintf("Adjusting block to skew angle %g\n", skew_angle_);
  }
  const FPOINT direction(static_cast<float>(std::cos(skew_angle_)),
                         static_cast<float>(std::sin(skew_angle_)));
  for (RowBaseline* row : rows_) {
    row->SetupDisplacementModes(direction);
    // The first mode is the displacement shared by the most points, which makes it the best place
    // to look for the baseline.
    if (!row->modes().empty()) row->FitWithSlopeIfBetter(direction, 0.0, row->modes()[0], debug_);
  }
  // Runs after the refits because the spacing is measured from the current lines. Fewer than three
  // rows cannot confirm a regular spacing.
  if (rows_.size() < 3 || !ComputeLineSpacing()) return;
  // Anchor: the row whose displacement best fits the model.
  size_t anchor = 0;
  double best = std::numeric_limits<double>::max();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const double y = rows_[i]->PerpDisp(direction);
    const double error = std::fabs(
        y - (line_spacing_ * std::round((y - line_offset_) / line_spacing_) + line_offset_));
    if (error < best) {
      best = error;
      anchor = i;
    }
  }
  // Works outwards from the anchor, first to the end of the list and then back to its start,
  // passing each row's offset to the next. The second pass starts again from the block offset, so
  // drift gathered in the first does not leak into it.
  double offset = line_offset_;
  for (size_t i = anchor; i < rows_.size(); ++i) {
    offset = rows_[i]->AdjustToModel(direction, line_spacing_, offset, debug_);
  }
  offset = line_offset_;
  // The decrement in the condition makes the loop start at anchor - 1 and finish with row 0; for
  // anchor 0 it does not run.
  for (size_t i = anchor; i-- > 0;) {
    offset = rows_[i]->AdjustToModel(direction, line_spacing_, offset, debug_);
  }
}

void BlockBaselines::SetupBlockParameters() const {
  if (line_spacing_ > 0) {
    const float spacing = static_cast<float>(line_spacing_);
    // The line size can only shrink here, and the old line_spacing takes part in the minimum, so
    // this must come before that field is overwritten. A size of 40 with old spacing 50 and new
    // spacing 36 becomes 36.
    block_->line_size = std::min(block_->line_size, std::min(block_->line_spacing, spacing));
    block_->line_spacing = spacing;
    block_->baseline_offset = static_cast<float>(line_offset_);
    block_->max_blob_size = spacing * 1.3f;
  }
  for (RowBaseline* row : rows_) row->SetRowLine();
}

// ---------------------------------------------------------------- BaselineFinder

BaselineFinder::BaselineFinder(int debug, const FPOINT& page_skew, TO_BLOCK_LIST* blocks)
    : debug_(debug), page_skew_(page_skew) {
  TO_BLOCK_IT it(blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    blocks_.push_back(new BlockBaselines(it.data(), debug));
  }
}

BaselineFinder::~BaselineFinder() {
  for (BlockBaselines* block : blocks_) delete block;
}

// Two passes are needed: the default angle is a median over the blocks, so it has to be known
// before any block is made parallel. The page skew passed to the constructor serves when no block
// has a good angle.
void BaselineFinder::FitStraightBaselines(bool use_box_bottoms) {
  std::vector<double> angles;
  for (BlockBaselines* block : blocks_) {
    if (block->FitBaselinesAndSkew(use_box_bottoms)) angles.push_back(block->skew_angle());
  }
  const double default_angle =
      angles.empty() ? std::atan2(page_skew_.y(), page_skew_.x()) : Median(angles);
  if (debug_ > 0) tprintf("Page skew angle = %g\n", default_angle);
  page_angle_ = default_angle;
  for (BlockBaselines* block : blocks_) {
    if (block->non_text()) continue;
    block->ParallelizeBaselines(default_angle);
    block->SetupBlockParameters();
  }
}

namespace {

// Marks blobs of a row that overlap their predecessor horizontally as joined to it, so that
// dots and accents count with their base character.
void AssociateBlobs(TO_ROW* row) {
  BLOBNBOX_IT it(row->blob_list());
  // Merging looks just at the preceding group, so the blobs must come in order of their left
  // edges.
  it.sort(&BLOBNBOX::SortByBoxLeft);
  TBOX current;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    const TBOX& box = blob->bounding_box();
    if (!current.null_box()) {
      const int overlap = current.x_overlap_length(box);
      // The overlap has to exceed half of the narrower width. A dot 6 wide lying fully over a stem
      // 20 wide gives 12 > 6 and is joined. The group's box grows with each member, so a later
      // part is compared with the whole character.
      if (overlap * 2 > std::min(current.width(), box.width())) {
        blob->set_joined_to_prev(true);
        current += box;
        continue;
      }
    }
    current = box;
  }
}

}  // namespace

// Turns the straight lines into row baselines and derives the x-heights. With splines enabled,
// rows are cleaned first and their x-heights come from the refinement or from BlockXheight;
// otherwise they are measured row by row here. FitStraightBaselines has to run first, since the
// lines and skew angles come from it.
void BaselineFinder::SplinesAndXheights(const IPOINT& page_top_right, bool enable_splines,
                                        bool remove_noise, bool show_final_rows,
                                        const BaselineParams& params) {
  for (BlockBaselines* bb : blocks_) {
    TO_BLOCK* block = bb->block();
    const float gradient = static_cast<float>(std::tan(bb->skew_angle()));
    const bool text = !bb->non_text();
    if (enable_splines && text) {
      // Noise and underlines go before blobs are joined, because either could overlap several
      // characters and merge them, and would distort the row boxes below.
      if (remove_noise) RemoveNoiseVigorously(block, params.textord_noise_sizelimit);
      SeparateUnderlines(block, params.keep_lone_rules);
      TO_ROW_IT row_it(block->get_rows());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        AssociateBlobs(row_it.data());
      }
    }
    TO_ROW_IT row_it(block->get_rows());
    const TBOX& block_box = block->block->bounding_box();
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      TO_ROW* row = row_it.data();
      // Rows can lose their last blob in the cleaning above. Extracting the row from the list
      // before deleting it keeps the iterator valid.
      if (row->blob_list()->empty()) {
        delete row_it.extract();
        continue;
      }
      if (enable_splines) {
        TBOX row_box;
        BLOBNBOX_IT it(row->blob_list());
        for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
          row_box += it.data()->bounding_box();
        row->set_baseline(
            QUAD_SPLINE::Line(row_box.left(), row_box.right() + 1, row->line_m(), row->line_c()));
      } else {
        row->set_baseline(
            QUAD_SPLINE::Line(block_box.left(), block_box.right(), row->line_m(), row->line_c()));
        // Comes after set_baseline because the heights and descender drops are measured from the
        // row's baseline.
        RowXheight(row, block->block->classify_rotation(), gradient,
                   static_cast<int>(block->line_size), params.textord_single_height_mode);
      }
    }
    const bool refined = enable_splines && text && textord_old_baselines;
    if (refined) RefineRowBaselines(block, gradient, params.textord_single_height_mode);
    // The older x-height methods come with their own block statistics (in the refinement).
    if (!refined || (!textord_really_old_xheight && !textord_old_xheight)) {
      BlockXheight(block, gradient, params.textord_single_height_mode);
    }
    block->block->set_x_height(static_cast<int32_t>(block->xheight));
    // The underlines return only once the x-heights are settled, so they have no part in the
    // statistics.
    if (textord_restore_underlines) RestoreUnderlines(block);
    if (show_final_rows && params.textord_baseline_debug > 0) {
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        tprintf("Final row at %g: xheight=%g\n", row_it.data()->intercept(),
                row_it.data()->xheight);
      }
    }
  }
}

// ---------------------------------------------------------------- x-heights

int XheightByModes(IntHistogram* heights, const IntHistogram& floating_heights, bool cap_only,
                   int min_height, int max_height, float* xheight, float* ascrise) {
  // Looks for two heights whose ratio fits an x-height and an ascender height, both common enough
  // relative to the tallest pile. Without such a pair the most common height is reported with
  // ascrise 0, which tells the caller that it may be capitals. The return value is the number of
  // blobs behind the answer, used as a weight.
  const int mode = heights->mode();
  const int count = heights->pile_count(mode);
  if (textord_debug_xheights) {
    tprintf("min_height=%d, max_height=%d, mode=%d, count=%d, total=%d\n", min_height, max_height,
            mode, count, heights->get_total());
  }
  *xheight = 0.0f;
  *ascrise = 0.0f;
  // No blob in range: the x-height stays 0, which RowXheight and BlockXheight treat as not
  // measured.
  if (count == 0) return 0;
  constexpr size_t kMaxModes = 12;
  std::vector<std::pair<int, int>> piles;  // (height, count)
  for (int h = min_height; h <= max_height; ++h) {
    const int pile = heights->pile_count(h);
    if (pile <= 0) continue;
    // Keeps the twelve largest piles. Heights are visited in ascending order, so on equal counts
    // the taller one displaces the shorter; sorting afterwards restores the height order that the
    // pair search relies on.
    if (piles.size() < kMaxModes) {
      piles.push_back({h, pile});
    } else {
      auto smallest =
          std::min_element(piles.begin(), piles.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; });
      if (pile >= smallest->second) *smallest = {h, pile};
    }
  }
  std::sort(piles.begin(), piles.end());
  // With a single pile the pair search has nothing to pair, so the function falls through to the
  // most common height.
  if (cap_only && !piles.empty()) piles.resize(1);
  int best = 0;
  bool found = false;
  bool in_run = false;
  int prev_height = std::numeric_limits<int>::min() / 2;
  for (size_t i = 0; i + 1 < piles.size(); ++i) {
    const int x = piles[i].first;
    // A run lets the x-height climb over adjacent heights even if their piles are smaller. If 20
    // is accepted with 30 blobs and 21 has 20 of its own, above the threshold and with a matching
    // ascender, the result is 21 while best stays at 30.
    if (x != prev_height + 1) in_run = false;
    // Raised marks such as quotes reach letter height without standing on the baseline, so they do
    // not support an x-height. They are still counted in the ascender pile tested below.
    const int own = heights->pile_count(x) - floating_heights.pile_count(x);
    if (own >= count * textord_xheight_mode_fraction && (in_run || own > best)) {
      for (size_t j = i + 1; j < piles.size(); ++j) {
        const int a = piles[j].first;
        const double ratio = static_cast<double>(a) / x;
        if (ratio > textord_ascx_ratio_min && ratio < textord_ascx_ratio_max &&
            heights->pile_count(a) >= count * textord_ascheight_mode_fraction) {
          if (own > best) {
            best = own;
            in_run = true;
          }
          *xheight = static_cast<float>(x);
          *ascrise = static_cast<float>(a - x);
          // The inner loop goes on after a match, so the tallest ascender height that qualifies
          // determines ascrise.
          found = true;
          prev_height = x;
          if (textord_debug_xheights)
            tprintf("X=%d, asc=%d, count=%d, ratio=%g\n", x, a, own, ratio);
        }
      }
    }
  }
  // The fallback looks for the mode again without the floating marks. If nothing is left, the
  // original mode is used.
  if (!found) {
    IntHistogram own_heights(min_height, max_height);
    for (int h = min_height; h <= max_height; ++h) {
      int pile = heights->pile_count(h);
      if (h < max_height) pile -= floating_heights.pile_count(h);
      if (pile > 0) own_heights.add(h, pile);
    }
    const int own_mode = own_heights.get_total() > 0 ? own_heights.mode() : mode;
    *xheight = static_cast<float>(own_mode);
    *ascrise = 0.0f;
    best = heights->pile_count(own_mode);
  } else if (textord_debug_xheights) {
    tprintf("Multi-mode xheight set to %g, asc=%g\n", *xheight, *ascrise);
  }
  return best;
}

namespace {

// Three dots in a row, as in an ellipsis, thus remain ordinary characters.
constexpr int kMinRepeatedBlobs = 4;
// Leader blobs (dots, dashes, rules of one character) are at most this fraction of the height
// of the row's other blobs; x-height letters are nearly as tall as them.
constexpr float kMaxLeaderHeightFraction = 0.6f;

// The copies of one character in a leader or rule have one size, up to a pixel or two of
// digitising noise; letters of a word differ in width or in their holes.
bool LikeSize(int size, int reference) {
  // A reference of 20 allows a difference of 5; small sizes get a floor of 2 pixels, so a 4-pixel
  // dot matches sizes 2 to 6.
  return std::abs(size - reference) <= std::max(2, reference / 4);
}

// Counts the direct children of the outer outlines; anything nested inside a hole is not counted.
int Holes(BLOBNBOX* blob) {
  if (blob->cblob() == nullptr) return 0;
  int holes = 0;
  C_OUTLINE_IT it(blob->cblob()->out_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) holes += it.data()->child()->length();
  return holes;
}

void HeightRange(float line_size, int* min_height, int* max_height) {
  *min_height = std::max(static_cast<int>(std::floor(line_size * textord_minxh)),
                         static_cast<int>(textord_min_xheight));
  *max_height = static_cast<int>(std::ceil(3 * line_size));
  // Tiny text would invert the range; keep it non-empty.
  if (*max_height < *min_height) *max_height = *min_height;
}

void FillHeights(TO_ROW* row, int min_height, int max_height, IntHistogram* heights,
                 IntHistogram* floating) {
  BLOBNBOX_IT it(row->blob_list());
  int skipping_set = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // A joined blob is part of the character before it and would count that character twice.
    if (blob->joined_to_prev()) continue;
    // One blob speaks for a whole set of repeated characters.
    if (blob->repeated_set() != 0 && blob->repeated_set() == skipping_set) {
      if (textord_debug_xheights) tprintf("Skipping repeated char when computing xheight\n");
      continue;
    }
    skipping_set = blob->repeated_set();
    const TBOX& box = blob->bounding_box();
    const float base = textord_fix_xheight_bug
                           ? static_cast<float>(row->baseline().y(box.x_middle()))
                           : row->line_m() * box.x_middle() + row->parallel_c();
    // Heights are measured from the baseline and not from the blob's bottom, so descenders do not
    // inflate them: a blob from 93 to 120 over a baseline at 100 counts as 20, not 27.
    const float top = box.top() - base;
    if (top >= min_height && top <= max_height) {
      const int height = static_cast<int>(std::lround(top));
      heights->add(height, 1);
      if (top > 0 && box.height() / top < textord_min_blob_height_fraction)
        floating->add(height, 1);
    }
  }
}

// Returns the most common depth below the baseline as a negative number, or 0 when the evidence is
// too thin. row->xheight must already be set, as the accepted depths are given as ratios to it.
float DescenderDrop(TO_ROW* row, float gradient, int evidence, const IntHistogram& heights) {
  const float xh = row->xheight;
  const int asc_lo =
      std::max(heights.min_bucket(), static_cast<int>(std::lround(xh * textord_ascx_ratio_min)));
  const int asc_hi =
      std::min(heights.max_bucket(), static_cast<int>(std::floor(xh * textord_ascx_ratio_max)));
  int potential_ascenders = 0;
  for (int h = asc_lo; h <= asc_hi; ++h) potential_ascenders += heights.pile_count(h);
  const int lo = static_cast<int>(std::lround(xh * textord_descx_ratio_min));
  const int hi = static_cast<int>(std::floor(xh * textord_descx_ratio_max));
  // For a very small x-height the rounded limits can cross, leaving no depth to test.
  if (hi < lo) return 0.0f;
  IntHistogram descenders(lo, hi);
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->joined_to_prev()) continue;
    const TBOX& box = blob->bounding_box();
    const int drop =
        static_cast<int>(std::lround(row->baseline().y(box.x_middle()) - box.bottom()));
    if (drop >= lo && drop <= hi) descenders.add(drop, 1);
  }
  const int mode = descenders.mode();
  int pile = descenders.pile_count(mode);
  // Ascenders and descenders are judged together, so a few descenders suffice in a row rich in
  // ascenders. evidence is the count returned by XheightByModes.
  if (pile + potential_ascenders <
      evidence * (textord_descheight_mode_fraction + textord_ascheight_mode_fraction)) {
    pile = 0;
  }
  if (textord_debug_xheights) {
    tprintf("Descdrop: %d (potential ascenders %d, descenders %d)\n", pile > 0 ? -mode : 0,
            potential_ascenders, pile);
  }
  return pile > 0 ? -static_cast<float>(mode) : 0.0f;
}

}  // namespace

// Numbers the runs of leader characters from 1 and marks their blobs; 0 means no set. The result
// is cached in the row, so a later call returns the stored count without looking at line_size
// again.
int MarkRepeatedSets(TO_ROW* row, float line_size) {
  if (row->num_repeated_sets() >= 0) return row->num_repeated_sets();
  std::vector<BLOBNBOX*> blobs;
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    it.data()->set_repeated_set(0);
    if (!it.data()->joined_to_prev()) blobs.push_back(it.data());
  }
  // Leaders are much smaller than the row's tall characters, and dot- or dash-shaped.
  std::vector<int> heights;
  for (BLOBNBOX* blob : blobs) heights.push_back(blob->bounding_box().height());
  int tall = 0;
  if (!heights.empty()) {
    // The ninth decile and not the maximum, so one oversized blob does not set the scale in longer
    // rows: of 20 blobs, index 18 is taken.
    const size_t index = heights.size() * 9 / 10;
    std::nth_element(heights.begin(), heights.begin() + index, heights.end());
    tall = heights[index];
  }
  auto small = [line_size, tall](const TBOX& box) {
    const int w = box.width(), h = box.height();
    // Together the two tests admit dots, squares and dashes but no upright strokes. For a line
    // size of 30 and tall 24, a 5 by 5 dot and a 12 by 3 dash pass, while a stroke 3 wide and 8
    // high fails.
    if (w <= 0 || h <= 0 || h * 2 > tall || w > 0.6 * line_size) return false;
    return (w * 2 >= h && w <= 2 * h) || h * 2 <= w;
  };
  // Candidate runs: at least kMinRepeatedBlobs small blobs of like size, evenly spaced.
  std::vector<std::pair<size_t, size_t>> runs;
  std::vector<bool> in_run(blobs.size(), false);
  size_t start = 0;
  while (start < blobs.size()) {
    const TBOX first = blobs[start]->bounding_box();
    size_t end = start + 1;
    if (small(first) && start + 1 < blobs.size()) {
      // The first gap sets the rhythm: 12 pixels allow later gaps of 9 to 15. Sizes and bottoms
      // are likewise compared with the first blob and not the previous one, so gradual drift
      // cannot stretch a run.
      const int first_gap = blobs[start + 1]->bounding_box().left() - first.right();
      const int tolerance = std::max(2, first_gap / 4);
      const int first_holes = Holes(blobs[start]);
      while (end < blobs.size()) {
        const TBOX& box = blobs[end]->bounding_box();
        const TBOX& prev = blobs[end - 1]->bounding_box();
        const int gap = box.left() - prev.right();
        if (!small(box) || gap <= 0 || gap > 2 * line_size ||
            std::abs(gap - first_gap) > tolerance || !LikeSize(box.width(), first.width()) ||
            !LikeSize(box.height(), first.height()) || Holes(blobs[end]) != first_holes ||
            std::abs(box.bottom() - first.bottom()) > 0.25 * line_size + 1) {
          break;
        }
        ++end;
      }
    }
    if (end - start >= static_cast<size_t>(kMinRepeatedBlobs)) {
      runs.emplace_back(start, end);
      for (size_t i = start; i < end; ++i) in_run[i] = true;
      // A found run is skipped as a whole. After a failure the start moves by one blob, so a
      // leader following a full stop with a different gap is still found.
      start = end;
    } else {
      ++start;
    }
  }
  // The tallest tenth of a row can be formula brackets, integral signs or a big initial, twice
  // the height of the x-height letters beside them; then a run of lower-case letters passes
  // the test above. Leaders are small beside the row's text itself: a run counts only when
  // its blobs are well below the median height of the blobs outside every run.
  std::vector<int> other_heights;
  for (size_t i = 0; i < blobs.size(); ++i) {
    if (!in_run[i]) other_heights.push_back(blobs[i]->bounding_box().height());
  }
  // Stays 0 if the row consists of nothing but runs; the height test below is then skipped and a
  // line of pure leaders keeps its sets.
  int text_height = 0;
  if (!other_heights.empty()) {
    const size_t middle = other_heights.size() / 2;
    std::nth_element(other_heights.begin(), other_heights.begin() + middle, other_heights.end());
    text_height = other_heights[middle];
  }
  int sets = 0;
  for (const auto& [first, end] : runs) {
    std::vector<int> run_heights;
    for (size_t i = first; i < end; ++i) run_heights.push_back(blobs[i]->bounding_box().height());
    const size_t middle = run_heights.size() / 2;
    std::nth_element(run_heights.begin(), run_heights.begin() + middle, run_heights.end());
    // For a median text height of 20, runs up to 12 high are kept. Rejected runs use up no set
    // number.
    if (text_height > 0 && run_heights[middle] > kMaxLeaderHeightFraction * text_height) continue;
    ++sets;
    for (size_t i = first; i < end; ++i) blobs[i]->set_repeated_set(sets);
  }
  // Blobs joined to a member belong to its set.
  int current = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->joined_to_prev()) {
      it.data()->set_repeated_set(current);
    } else {
      current = it.data()->repeated_set();
    }
  }
  row->set_num_repeated_sets(sets);
  return sets;
}

void RowXheight(TO_ROW* row, const FPOINT& rotation, float gradient, int block_line_size,
                bool single_height_mode) {
  // Must come before FillHeights, which lets one blob represent a whole set; otherwise a long dot
  // leader could outvote the letters.
  MarkRepeatedSets(row, static_cast<float>(block_line_size));
  int min_height, max_height;
  HeightRange(static_cast<float>(block_line_size), &min_height, &max_height);
  IntHistogram heights(min_height, max_height);
  IntHistogram floating(min_height, max_height);
  FillHeights(row, min_height, max_height, &heights, &floating);
  const bool cap_only = single_height_mode && rotation.y() == 0.0f;
  row->xheight_evidence = XheightByModes(&heights, floating, cap_only, min_height, max_height,
                                         &row->xheight, &row->ascrise);
  // Zero stands for no descenders found. The drop is computed last because it needs both the
  // x-height and its evidence.
  row->descdrop = 0.0f;
  if (row->xheight > 0)
    row->descdrop = DescenderDrop(row, gradient, row->xheight_evidence, heights);
}

// Settles the block's x-height from its rows and then fits each row to it. Rows with ascenders are
// the best witnesses, then those with descenders; tops from the remaining rows are used when
// neither exists. The second half completes missing measurements and decides which rows are in
// capitals.
void BlockXheight(TO_BLOCK* block, float gradient, bool single_height_mode) {
  int min_height, max_height;
  HeightRange(block->line_size, &min_height, &max_height);
  IntHistogram asc_x(min_height, max_height), asc_rise(0, max_height), asc_drop(0, max_height);
  IntHistogram desc_x(min_height, max_height), desc_drop(0, max_height);
  IntHistogram tops(min_height, max_height), floating(min_height, max_height);
  std::vector<TO_ROW*> rows;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW* row = it.data();
    rows.push_back(row);
    // Rows that already have an x-height, for example from the refinement, are not measured again.
    if (row->xheight <= 0) {
      RowXheight(row, block->block->classify_rotation(), gradient,
                 static_cast<int>(block->line_size), single_height_mode);
    }
    // The evidence weights the medians, so long rows count for more than short ones. At least 1
    // keeps a measured row from vanishing.
    const int weight = std::max(1, row->xheight_evidence);
    if (row->xheight <= 0) continue;
    if (row->ascrise > 0) {
      asc_x.add(static_cast<int>(row->xheight), weight);
      asc_rise.add(static_cast<int>(row->ascrise), weight);
      asc_drop.add(static_cast<int>(-row->descdrop), weight);
    } else if (row->descdrop != 0) {
      desc_x.add(static_cast<int>(row->xheight), weight);
      desc_drop.add(static_cast<int>(-row->descdrop), weight);
    } else {
      FillHeights(row, min_height, max_height, &tops, &floating);
    }
  }
  float xheight, asc, desc;
  if (asc_x.get_total() > 0) {
    xheight = static_cast<float>(asc_x.median());
    asc = static_cast<float>(asc_rise.median());
    desc = -static_cast<float>(asc_drop.median());
  } else if (desc_x.get_total() > 0) {
    xheight = static_cast<float>(desc_x.median());
    asc = 0.0f;
    desc = -static_cast<float>(desc_drop.median());
  } else if (tops.get_total() > 0) {
    XheightByModes(&tops, floating, single_height_mode, min_height, max_height, &xheight, &asc);
    // No ascender pair in the pooled tops suggests capitals or digits throughout, so the x-height
    // is set to two thirds of the median height: 30 gives 20.
    if (asc == 0.0f) xheight = static_cast<float>(tops.median() * 2.0 / 3.0);
    desc = 0.0f;
  } else {
    xheight = block->line_size * 0.5f;
    asc = 0.0f;
    desc = 0.0f;
  }
  if (xheight < textord_min_xheight) {
    xheight = static_cast<float>(textord_min_xheight);
    asc = xheight * 0.5f;
    desc = -xheight * 0.5f;
  }
  // From here on asc is positive and desc negative, which the proportional corrections below
  // depend on.
  if (asc <= 0) asc = xheight * 0.5f;
  if (desc >= 0) desc = -xheight * 0.5f;
  block->xheight = xheight;
  if (textord_debug_xheights) {
    tprintf("Block average xheight=%.4f, ascrise=%.4f, descdrop=%.4f\n", xheight, asc, desc);
  }
  const double margin = textord_xheight_error_margin;
  auto near = [margin](float value, float target) {
    return value > target * (1 - margin) && value < target * (1 + margin);
  };
  for (TO_ROW* row : rows) {
    if (row->xheight > 0 && row->ascrise > 0) {
      // A row with its own ascenders is trusted and just gets a missing drop, scaled to its size:
      // x-height 22 in a block with 20 and -6 gives -6.6.
      if (row->descdrop >= 0) row->descdrop = row->xheight * desc / xheight;
    } else if (row->xheight <= 0 ||
               (row->descdrop != 0 &&
                (near(row->xheight, xheight) || near(row->xheight, xheight + asc))) ||
               (row->descdrop == 0 && near(row->xheight, xheight))) {
      // Taken over whole when the row has no measurement or agrees with the block. A row with
      // descenders also matches at capital height, where its tall letters were mistaken for the
      // x-height.
      row->xheight = xheight;
      row->ascrise = asc;
      row->descdrop = desc;
    } else if (row->descdrop != 0) {
      // Descenders show that this is lower-case text of another size, so the row keeps its
      // x-height and gains a rise in the block's proportion.
      row->ascrise = row->xheight * asc / xheight;
    } else {
      // Neither ascenders nor descenders, and not the block's x-height: the measured value is
      // taken as the height of capitals.
      row->all_caps = true;
      if (near(row->xheight, xheight + asc)) {
        row->xheight = xheight;
        row->ascrise = asc;
        row->descdrop = desc;
      } else {
        // Splits the capital height in the block's proportion. A height of 36 in a block with 20 +
        // 10 gives a rise of 12 and an x-height of 24. The drop comes last because it is scaled by
        // the reduced x-height.
        const float rise = row->xheight * asc / (xheight + asc);
        row->ascrise = rise;
        row->xheight -= rise;
        row->descdrop = row->xheight * desc / xheight;
      }
    }
  }
}

// Rebuilds the baseline so that it runs level along the bottom of each suitable blob and follows
// the old curve between them. Rows without an x-height or without such blobs are left as they are.
void AdjustRowBaseline(ROW* row, int max_shift, double x_fraction) {
  const float xh = row->x_height();
  if (max_shift <= 0 || xh <= 0) return;
  std::vector<TBOX> flats;
  WERD_IT word_it(row->word_list());
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    C_BLOB_IT blob_it(word_it.data()->cblob_list());
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      const TBOX box = blob_it.data()->bounding_box();
      const double base = row->base_line(box.x_middle());
      // Selects blobs that stand near the old baseline and are tall enough, which leaves out
      // descenders reaching beyond the limit and small marks such as full stops.
      if (std::fabs(box.bottom() - base) < max_shift * xh && box.height() > x_fraction * xh) {
        flats.push_back(box);
      }
    }
  }
  if (flats.empty()) return;
  std::sort(flats.begin(), flats.end(),
            [](const TBOX& a, const TBOX& b) { return a.left() < b.left(); });
  const QUAD_SPLINE& old = row->baseline();
  std::vector<int32_t> bounds;
  std::vector<double> coeffs;
  const int32_t left = old.boundaries().front();
  const int32_t right = old.boundaries().back();
  int32_t x = left;
  auto add_old = [&](int32_t from, int32_t to) {
    if (to <= from) return;
    // The old piece in force at the middle of the stretch is used for its whole length. Empty
    // stretches add nothing, so adjoining blobs leave no zero-width segment.
    const int index = old.spline_index(static_cast<float>((from + to) / 2));
    const QuadraticSegment& q = old.quadratics()[index];
    bounds.push_back(from);
    coeffs.insert(coeffs.end(), {q.a, q.b, q.c});
  };
  for (const TBOX& box : flats) {
    // Segments must not overlap or leave the old range. With flats at 10-20, 18-30 and 40-60 in a
    // range of 0-100 the second is dropped, and the boundaries become 0, 10, 20, 40, 60, 100.
    if (box.left() < x || box.right() > right) continue;
    add_old(x, box.left());
    bounds.push_back(box.left());
    // Zero quadratic and linear terms make the segment level at the blob's bottom.
    coeffs.insert(coeffs.end(), {0.0, 0.0, static_cast<double>(box.bottom())});
    x = box.right();
  }
  add_old(x, right);
  if (bounds.empty()) return;
  // n segments need n + 1 boundaries, and the closing one must lie beyond the last start.
  bounds.push_back(std::max(right, bounds.back() + 1));
  row->set_baseline(QUAD_SPLINE(bounds, coeffs));
}

}  // namespace vellacore
