// Word segmentation: gap statistics of blocks and rows, word breaks, and the word makers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/fpchop.h"
#include "textord/textord.h"
#include "textord/topitch.h"
#include "textord/tospace.h"

namespace vellacore {

namespace {
// IsWordBreak also uses this value as the gap beyond the first or last character of a row, so a
// missing neighbour reads as a very wide gap.
constexpr int kMaxGap = 127;  // gap histograms run over [0, kMaxGap]
// The largest count a uint8_t holds; blank counts are clamped to it before the cast, which would
// otherwise wrap.
constexpr int kMaxBlanks = 255;

int Round(double value) { return static_cast<int>(std::lround(value)); }

float RowBaselineAt(const TO_ROW* row, int x) { return static_cast<float>(row->baseline().y(x)); }

// Box of the ink left of the baseline limits (see RowCharacter::xht_box).
TBOX XHeightBox(const std::vector<BLOBNBOX*>& blobs, const TBOX& box, float baseline, float xh,
                double near_lh_edge) {
  // Low characters such as dots and dashes keep their box: with an x-height of 20, anything up to
  // 14 high returns here.
  if (box.height() <= 0.7 * xh) return box;
  // The three limits start at impossible values, so a limit that no outline point reaches can be
  // recognised below. left_above tracks ink clearly over the x-height, left tracks ink from the
  // baseline up, and right tracks ink up to the x-height.
  int left_above = std::numeric_limits<int>::max();
  int left = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  for (const BLOBNBOX* blob : blobs) {
    const C_BLOB* cblob = blob->cblob();
    if (cblob == nullptr) continue;
    C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(cblob->out_list()));
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      for (const IPOINT& pt : it.data()->Points()) {
        if (pt.y() >= baseline + 1.1f * xh) left_above = std::min<int>(left_above, pt.x());
        if (pt.y() >= baseline) left = std::min<int>(left, pt.x());
        if (pt.y() <= baseline + xh) right = std::max<int>(right, pt.x());
      }
    }
  }
  // The box is trimmed only when the tall ink starts well inside it, as with a stem on the right.
  // With near_lh_edge at 0.25 and a box 20 wide, tall ink starting 5 or fewer columns from the
  // left edge leaves the box alone. So do a character without tall ink and one whose limits
  // crossed or were never set.
  if (left_above == std::numeric_limits<int>::max() ||
      left_above - box.left() <= near_lh_edge * box.width() || left > right) {
    return box;
  }
  // Only the sides move; the vertical extent stays. Ink hanging below the baseline on the left or
  // above the x-height on the right no longer narrows the gap to the neighbour.
  return TBOX(left, box.bottom(), right, box.top());
}

}  // namespace

// Buckets of the block width covered by wide gaps in more than half of the rows.
class WideGapMap {
 public:
  // rows and row_list run in parallel: entry r of both must describe the same row. Rows without
  // characters are left out of row_count_, so they don't weaken the majority test.
  WideGapMap(TO_BLOCK* block, const std::vector<std::vector<RowCharacter>>& rows,
             const std::vector<TO_ROW*>& row_list) {
    const TBOX& box = block->block->bounding_box();
    min_left_ = box.left();
    // Buckets are half an x-height wide, but at least one pixel so that the divisions here and in
    // Bucket stay defined. An x-height of 21 gives buckets of 10, and a block 205 wide then has 21
    // of them.
    bucket_size_ = std::max(1, static_cast<int>(block->xheight / 2));
    const int count = box.width() / bucket_size_ + 1;
    coverage_.assign(count, 0);
    row_count_ = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const auto& chars = rows[r];
      if (chars.empty()) continue;
      ++row_count_;
      const float xh = row_list[r]->xheight;
      // Flags per row rather than direct counting: two wide gaps of one row that touch the same
      // bucket must add one to its coverage, not two.
      std::vector<bool> covered(count, false);
      for (size_t i = 1; i < chars.size(); ++i) {
        const int left = chars[i - 1].box.right();
        const int right = chars[i].box.left();
        if (right - left > gapmap_big_gaps * xh) {
          for (int b = Bucket(left); b <= Bucket(right); ++b) covered[b] = true;
        }
      }
      for (int b = 0; b < count; ++b) coverage_[b] += covered[b];
    }
    // A strict majority is needed: with 4 rows a bucket must be covered in 3 of them. any_ lets
    // IsTableGap answer at once for blocks without such a bucket.
    for (int c : coverage_) any_ = any_ || c * 2 > row_count_;
    if (gapmap_debug && any_) tprintf("Table found in block\n");
  }
  // One majority bucket anywhere under the gap is enough, including the buckets that hold its two
  // ends.
  bool IsTableGap(int left, int right) const {
    if (!any_) return false;
    for (int b = Bucket(left); b <= Bucket(right); ++b) {
      if (coverage_[b] * 2 > row_count_) return true;
    }
    return false;
  }

 private:
  // Positions outside the block's box fall into the first or last bucket instead of indexing past
  // coverage_.
  int Bucket(int x) const {
    return std::clamp((x - min_left_) / bucket_size_, 0, static_cast<int>(coverage_.size()) - 1);
  }
  int min_left_ = 0;
  int bucket_size_ = 1;
  int row_count_ = 0;
  bool any_ = false;
  std::vector<int> coverage_;
};

// Moves the threshold to the middle of the widest run of unused gap sizes between kern and space.
// With kern 2, space 12, threshold 7 and gaps of 2, 7, 8 and 12, bucket 7 is occupied, so
// zeros_before is 0. The empty runs are 3 to 6 and 9 to 11; the first is wider, so zeros_after is
// 4 and the result is (3 + 6) / 2 = 4.
int RefineRowThreshold(const IntHistogram& gaps, double kern, double space, int threshold,
                       int* zeros_before, int* zeros_after) {
  // Buckets outside the histogram's range read as full (clipped gaps pile up at its ends).
  auto empty = [&gaps](int g) {
    return g >= gaps.range_min() && g <= gaps.range_max() && gaps.pile_count(g) == 0;
  };
  // The run of empty buckets holding the threshold (length 0 when its bucket is not empty).
  int lo = threshold, hi = threshold - 1;
  // When the threshold's own bucket is occupied, hi stays at lo - 1 and the run has length 0, so
  // any empty bucket between the two sizes beats it.
  if (empty(threshold)) {
    while (lo - 1 > kern && empty(lo - 1)) --lo;
    hi = threshold;
    while (hi + 1 < space && empty(hi + 1)) ++hi;
  }
  *zeros_before = hi - lo + 1;
  // The widest run strictly between the kern and space sizes; the nearest one on ties.
  int best_lo = lo, best_hi = hi;
  // Floor plus one and ceiling minus one keep the scan strictly inside the limits for fractional
  // sizes too: kern 2.5 and space 9.5 give buckets 3 to 9.
  const int first = static_cast<int>(std::floor(kern)) + 1;
  const int last = static_cast<int>(std::ceil(space)) - 1;
  for (int g = first; g <= last;) {
    if (!empty(g)) {
      ++g;
      continue;
    }
    int end = g;
    while (end + 1 <= last && empty(end + 1)) ++end;
    const int length = end - g + 1;
    const int best_length = best_hi - best_lo + 1;
    // The distance is 0 when the threshold lies inside the run, otherwise the number of buckets to
    // its nearer end.
    const auto distance = [threshold](int a, int b) {
      return threshold < a ? a - threshold : threshold > b ? threshold - b : 0;
    };
    if (length > best_length ||
        (length == best_length && distance(g, end) < distance(best_lo, best_hi))) {
      best_lo = g;
      best_hi = end;
    }
    // Jumps past the whole run, so its tail is not measured again as a shorter run.
    g = end + 1;
  }
  *zeros_after = best_hi - best_lo + 1;
  // The threshold moves only for a strictly wider run; on equal widths it stays exactly where it
  // was, not at the middle of its run.
  if (*zeros_after <= *zeros_before) return threshold;
  return (best_lo + best_hi) / 2;
}

LayoutEngine::LayoutEngine(const EngineParams& params) : params_(params) {}

// Either test is enough: narrow against the row's x-height, or slim in its own shape. The height
// is raised to 1 so that a flat box doesn't divide by zero.
bool LayoutEngine::IsNarrowBlob(const TO_ROW* row, const TBOX& box) const {
  const int h = std::max(1, box.height());
  return box.width() <= params_.tosp_narrow_fraction * row->xheight ||
         static_cast<double>(box.width()) / h <= params_.tosp_narrow_aspect_ratio;
}

// With tosp_wide_fraction at 0 or below, wide is the exact opposite of narrow. Otherwise the two
// tests are independent and a box can fail both. A positive tosp_wide_aspect_ratio adds a shape
// condition that must hold as well.
bool LayoutEngine::IsWideBlob(const TO_ROW* row, const TBOX& box) const {
  if (params_.tosp_wide_fraction > 0) {
    if (params_.tosp_wide_aspect_ratio > 0) {
      const int h = std::max(1, box.height());
      return box.width() >= params_.tosp_wide_fraction * row->xheight &&
             static_cast<double>(box.width()) / h > params_.tosp_wide_aspect_ratio;
    }
    return box.width() >= params_.tosp_wide_fraction * row->xheight;
  }
  return !IsNarrowBlob(row, box);
}

// A box passes by being low, or by lying wholly below or above the middle of the x-height band.
// With baseline 100 and x-height 20 the middle is 110: a letter from 100 to 120 fails all three
// tests, while a comma from 95 to 106 passes.
bool LayoutEngine::LooksLikePunctuation(const TO_ROW* row, const TBOX& box) const {
  const float middle = RowBaselineAt(row, box.x_middle()) + row->xheight / 2;
  return box.height() <= 0.66 * row->xheight || box.top() < middle || box.bottom() > middle;
}

// Entries are cached by row pointer and hold raw BLOBNBOX pointers, so a row's blobs must not be
// deleted or regrouped while its entry is in use. The boxes stay readable after the word makers
// have taken the outlines, which IsWordBreak relies on. BuildWords clears the cache before
// measuring and after splitting.
const std::vector<RowCharacter>& LayoutEngine::RowCharacters(TO_ROW* row) const {
  auto found = row_characters_.find(row);
  if (found != row_characters_.end()) return found->second;
  return row_characters_.emplace(row, ComputeRowCharacters(row)).first->second;
}

std::vector<RowCharacter> LayoutEngine::ComputeRowCharacters(TO_ROW* row) const {
  std::vector<RowCharacter> chars;
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // A joined blob at the very start of the row has nothing to join, so it opens a character of
    // its own.
    if (blob->joined_to_prev() && !chars.empty()) {
      chars.back().box += blob->bounding_box();
      chars.back().blobs.push_back(blob);
      continue;
    }
    RowCharacter c;
    c.box = blob->bounding_box();
    c.blobs.push_back(blob);
    chars.push_back(c);
  }
  // Runs after the grouping is complete, because the x-height box depends on the full character
  // box and on the outlines of all its blobs.
  for (RowCharacter& c : chars) {
    c.xht_box = XHeightBox(c.blobs, c.box, RowBaselineAt(row, c.box.x_middle()), row->xheight,
                           params_.tosp_near_lh_edge);
  }
  return chars;
}

const TBOX& LayoutEngine::StatsBox(const RowCharacter& c) const {
  return params_.tosp_stats_use_xht_gaps ? c.xht_box : c.box;
}

namespace {

// The boxes whose gaps the spacing statistics of a row measure: pre-chopped at the row's
// pitch cells, or one per character (x-height or plain box, as StatsBox chooses).
template <typename StatsBoxOf>
std::vector<TBOX> GapStatisticsBoxes(bool pre_chopping, TO_ROW* row,
                                     const std::vector<RowCharacter>& chars, StatsBoxOf stats_box) {
  // Chopping can return more or fewer boxes than there are characters, and stats_box plays no part
  // in it. Callers therefore take the row length from chars and must not index chars with a box
  // index.
  if (pre_chopping) return PreChoppedBoxes(row, chars);
  std::vector<TBOX> boxes;
  boxes.reserve(chars.size());
  for (const RowCharacter& c : chars) boxes.push_back(stats_box(c));
  return boxes;
}

}  // namespace

// Gaps ignored here stay out of the statistics so that columns and tabs don't inflate the space
// size. The sign of tosp_ignore_big_gaps picks the rule: above 999 nothing is ignored, positive
// values are a plain multiple of the x-height, 0 uses the row length and the gap map, and negative
// values use the gap map alone. The very-big limit applies to the last two.
bool LayoutEngine::IsIgnoredGap(const TO_ROW* row, int row_length, const WideGapMap* map, int left,
                                int right) const {
  const int gap = right - left + 1;
  const float xh = row->xheight;
  const double big = params_.tosp_ignore_big_gaps;
  if (big > 999) return false;
  if (big > 0) return gap > big * xh;
  if (gap > params_.tosp_ignore_very_big_gaps * xh) return true;
  // With an x-height of 20, a gap of 45 is ignored in a row longer than 400 pixels. A gap of 38
  // needs a row longer than 700, or a table gap in the map.
  if (big == 0) {
    if (gap > 2.1 * xh && row_length > 20 * xh) return true;
    if (gap > 1.75 * xh)
      return row_length > 35 * xh || (map != nullptr && map->IsTableGap(left, right));
    return false;
  }
  return gap > gapmap_big_gaps * xh && map != nullptr && map->IsTableGap(left, right);
}

// Works in two passes over the same boxes, because the second pass needs a result of the first.
// The median of all kept gaps gives nonspace_width; gaps clearly above it then form the space
// sample. More than two such gaps give a space width of their median, or 3 times nonspace_width if
// that is larger; otherwise it is -1, meaning unknown.
void LayoutEngine::MeasureBlockGaps(TO_BLOCK* block, WideGapMap* gap_map, bool* proportional,
                                    int* space_width, int* nonspace_width) {
  IntHistogram gaps(0, kMaxGap), centres(0, kMaxGap), spaces(0, kMaxGap);
  int min_width = kMaxGap + 1;
  // used and row_lengths grow together and share the index r below, so a skipped row must be
  // skipped for both.
  std::vector<std::pair<TO_ROW*, std::vector<TBOX>>> used;
  std::vector<int> row_lengths;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW* row = it.data();
    if (row->blob_list()->empty()) continue;
    if (params_.tosp_only_use_prop_rows && !PitchIsProportional(row->pitch_decision)) continue;
    const std::vector<RowCharacter>& chars = RowCharacters(row);
    used.emplace_back(row,
                      GapStatisticsBoxes(params_.tosp_use_pre_chopping, row, chars,
                                         [this](const RowCharacter& c) { return StatsBox(c); }));
    row_lengths.push_back(chars.empty() ? 0 : chars.back().box.right() - chars.front().box.left());
  }
  int gap_count = 0;
  for (size_t r = 0; r < used.size(); ++r) {
    TO_ROW* row = used[r].first;
    const std::vector<TBOX>& boxes = used[r].second;
    const int row_length = row_lengths[r];
    for (size_t i = 0; i < boxes.size(); ++i) {
      const TBOX& box = boxes[i];
      min_width = std::min(min_width, box.width());
      if (i == 0) continue;
      const TBOX& prev = boxes[i - 1];
      if (IsIgnoredGap(row, row_length, gap_map, prev.right(), box.left())) continue;
      gaps.add(box.left() - prev.right(), 1);
      // Half the difference of the edge sums is the step between box centres: boxes 10 to 20 and
      // 24 to 36 have a gap of 4 and a step of 15. At fixed pitch the steps vary less than the
      // gaps, so the block counts as proportional when twice the quartile range of the steps
      // exceeds that of the gaps.
      centres.add((box.left() + box.right() - prev.left() - prev.right()) / 2, 1);
      ++gap_count;
    }
  }
  // One gap or none gives no usable quartiles or median. The narrowest box then stands in for the
  // nonspace width, and the space width is reported as unknown.
  if (gap_count <= 1) {
    *nonspace_width = min_width;
    *space_width = -1;
    *proportional = true;
    return;
  }
  *proportional = 2 * (centres.quantile(0.75) - centres.quantile(0.25)) >
                  gaps.quantile(0.75) - gaps.quantile(0.25);
  *nonspace_width = static_cast<int>(std::floor(gaps.median()));
  for (size_t r = 0; r < used.size(); ++r) {
    TO_ROW* row = used[r].first;
    const std::vector<TBOX>& boxes = used[r].second;
    const float xh = row->xheight;
    const int row_length = row_lengths[r];
    // Both the block's typical gap and this row's x-height set a floor, so a block with touching
    // letters and a median near 0 doesn't turn small kerns into spaces.
    const double threshold = std::max(params_.tosp_init_guess_kn_mult * *nonspace_width,
                                      params_.tosp_init_guess_xht_mult * xh);
    for (size_t i = 1; i < boxes.size(); ++i) {
      const TBOX& prev = boxes[i - 1];
      const TBOX& box = boxes[i];
      const int gap = box.left() - prev.right();
      if (gap <= threshold || IsIgnoredGap(row, row_length, gap_map, prev.right(), box.left()))
        continue;
      // Without tosp_block_use_cert_spaces every remaining candidate counts. With it, a gap over
      // the larger factor counts outright, a middling one needs neighbours that aren't narrow (if
      // that test is on), and a smaller one needs wide characters on both sides, since narrow ones
      // leave large gaps inside words.
      if (!params_.tosp_block_use_cert_spaces || gap > params_.tosp_fuzzy_space_factor2 * xh) {
        spaces.add(gap, 1);
      } else if (gap > params_.tosp_fuzzy_space_factor1 * xh &&
                 (!params_.tosp_narrow_blobs_not_cert ||
                  (!IsNarrowBlob(row, prev) && !IsNarrowBlob(row, box)))) {
        spaces.add(gap, 1);
      } else if (IsWideBlob(row, prev) && IsWideBlob(row, box)) {
        spaces.add(gap, 1);
      }
    }
  }
  *space_width = spaces.get_total() > 2
                     ? std::max(static_cast<int>(std::floor(spaces.median())), 3 * *nonspace_width)
                     : -1;
}

// Turns the block's estimates and the row's own gaps into the five spacing values that IsWordBreak
// reads. The order matters: kern and space are estimated first, the threshold is derived from them
// and refined, then the sanity and table checks may override all three, and the fuzzy limits are
// computed last from the final values.
void LayoutEngine::MeasureRowGaps(TO_BLOCK* block, TO_ROW* row, WideGapMap* gap_map,
                                  int block_index, int row_index, int space_width,
                                  int nonspace_width) {
  const float xh = row->xheight;
  const bool debug = params_.tosp_debug_level > 0;
  // An unknown block space (-1) becomes half the row's x-height; a negative nonspace width, from
  // overlapping boxes, becomes 0.
  const double S = space_width < 1 ? Round(xh / 2) : space_width;
  const double N = std::max(0, nonspace_width);
  // A provisional split for sorting the gaps. With N = 2 and S = 12 the midpoint gives 7, while a
  // bias of 0.25 gives 2 + Round(2.5) = 5.
  const int first_threshold =
      params_.tosp_threshold_bias1 > 0
          ? static_cast<int>(N + Round(params_.tosp_threshold_bias1 * (S - N)))
          : static_cast<int>((N + S) / 2);
  IntHistogram all_gaps(0, kMaxGap), cert_spaces(0, kMaxGap), small_gaps(0, kMaxGap),
      kern_like(0, kMaxGap);
  const std::vector<RowCharacter>& chars = RowCharacters(row);
  const int row_length = chars.empty() ? 0 : chars.back().box.right() - chars.front().box.left();
  const std::vector<TBOX> boxes =
      GapStatisticsBoxes(params_.tosp_use_pre_chopping, row, chars,
                         [this](const RowCharacter& c) { return StatsBox(c); });
  int ignored = 0, gap_count = 0;
  for (size_t i = 1; i < boxes.size(); ++i) {
    const TBOX& prev = boxes[i - 1];
    const TBOX& box = boxes[i];
    const int gap = box.left() - prev.right();
    if (IsIgnoredGap(row, row_length, gap_map, prev.right(), box.left())) {
      ++ignored;
      continue;
    }
    ++gap_count;
    all_gaps.add(gap, 1);
    if (gap < first_threshold) {
      small_gaps.add(gap, 1);
    } else if (!params_.tosp_row_use_cert_spaces || gap > params_.tosp_fuzzy_space_factor2 * xh ||
               (gap > params_.tosp_fuzzy_space_factor1 * xh &&
                (!params_.tosp_narrow_blobs_not_cert ||
                 (!IsNarrowBlob(row, prev) && !IsNarrowBlob(row, box)))) ||
               (IsWideBlob(row, prev) && IsWideBlob(row, box))) {
      cert_spaces.add(gap, 1);
    } else {
      kern_like.add(gap, 1);
    }
  }
  const int cert_count = cert_spaces.get_total();
  double space;
  // The fewer the samples, the stricter the lower bound: a median must reach 2N + 1, a mean of a
  // few samples 3N + 1. With N = 3 and S = 10, a median of 18 is over 15 and is cut to 15 or 10
  // depending on the flag, and the floor of 7 leaves it there.
  if (cert_count >= params_.tosp_enough_space_samples_for_median) {
    space = cert_spaces.median();
    if (space > 1.5 * S) space = params_.tosp_old_to_bug_fix ? 1.5 * S : S;
    space = std::max(space, 2 * N + 1);
  } else if (cert_count > 0) {
    space = cert_spaces.mean();
    if (space > 1.5 * S) space = params_.tosp_old_to_bug_fix ? 1.5 * S : S;
    space = std::max(space, 3 * N + 1);
  } else {
    space = S;
  }
  double kern = N;
  // The block's kern is replaced only in rows with enough gaps for their own median to mean
  // something.
  if (gap_count > params_.tosp_redo_kern_limit && small_gaps.get_total() > 0) {
    kern = small_gaps.median();
  }
  int threshold = Round((kern + space) / params_.tosp_old_sp_kn_th_factor);
  bool table_like = false;
  if (cert_count < params_.tosp_enough_space_samples_for_median) {
    // One ignored gap among very few others suggests a table row with single words in its columns.
    // Its small gaps are then all kerns, which the table step further down takes into account.
    if (ignored == 1 && gap_count <= params_.tosp_few_samples) {
      table_like = true;
    } else if (gap_count > params_.tosp_short_row && cert_count > 0) {
      // enough gaps: the estimates stand
    } else if (params_.tosp_recovery_isolated_row_stats && gap_count >= 3) {
      // The row alone: split its sorted gaps at the largest relative jump.
      std::vector<int> values;
      // Walking the buckets in ascending order yields the gaps already sorted, with duplicates
      // repeated.
      for (int g = 0; g <= kMaxGap; ++g) {
        for (int k = 0; k < all_gaps.pile_count(g); ++k) values.push_back(g);
      }
      double best_ratio = 0.0;
      size_t split = 0;
      for (size_t k = 1; k < values.size(); ++k) {
        // Adding 1 to both sides avoids a division by zero for touching boxes and damps jumps
        // between tiny gaps: 0 to 1 scores 2, while 3 to 9 scores 2.5.
        const double ratio = (values[k] + 1.0) / (std::max(values[k - 1], 0) + 1.0);
        if (ratio > best_ratio) {
          best_ratio = ratio;
          split = k;
        }
      }
      // The split is accepted when the jump is marked and enough gaps lie below it. Gaps 1, 2, 2,
      // 3, 9, 10 jump most from 3 to 9, so split is 4; kern becomes values[2] = 2, space values[5]
      // = 10, and a factor of 2 puts the threshold at 6.
      if (best_ratio > 1.5 && split >= values.size() * params_.tosp_enough_small_gaps) {
        kern = values[split / 2];
        space = values[split + (values.size() - split) / 2];
        threshold = Round((kern + space) / params_.tosp_old_sp_kn_th_factor);
        if (debug) {
          tprintf("B:%d R:%d -- Isolated row stats: %f %d %f\n", block_index, row_index, kern,
                  threshold, space);
        }
      } else {
        if (debug) tprintf("B:%d R:%d -- Can't do isolated row stats.\n", block_index, row_index);
        // No clear jump, so the row falls back on the block's estimates, dropping anything taken
        // from its few certain spaces.
        kern = N;
        space = S;
        threshold = Round((kern + space) / params_.tosp_old_sp_kn_th_factor);
      }
    } else {
      if (debug) tprintf("B:%d R:%d -- Inadequate certain spaces.\n", block_index, row_index);
      kern = N;
      space = S;
      threshold = Round((kern + space) / params_.tosp_old_sp_kn_th_factor);
    }
  }
  // Table-like rows are skipped: with so few gaps, most buckets are empty and the widest run says
  // little about where words end.
  if (params_.tosp_improve_thresh && !table_like) {
    int zeros_before = 0, zeros_after = 0;
    const int improved =
        RefineRowThreshold(all_gaps, kern, space, threshold, &zeros_before, &zeros_after);
    if (debug) {
      tprintf("Improve row kn:%5.2f sp:%5.2f 0's: %d -> %d  thresh:%d -> %d\n", kern, space,
              zeros_before, zeros_after, threshold, improved);
    }
    threshold = improved;
  }
  if (params_.tosp_sanity_method == 1) {
    // The floor of 2.5 keeps a kern near 0 from making every ratio test pass.
    const double k = std::max(2.5, kern);
    if (space < params_.tosp_min_sane_kn_sp * k ||
        space - kern < params_.tosp_silly_kn_sp_gap * xh) {
      const double old_space = space;
      // The block's space is taken only if it meets the same ratio to the kern; otherwise a space
      // is built from the x-height and the kern.
      if (space_width >= 1 && space_width >= params_.tosp_min_sane_kn_sp * kern) {
        space = space_width;
      } else {
        space = std::max<double>(xh / 2, params_.tosp_min_sane_kn_sp * k);
      }
      threshold = Round((kern + space) / params_.tosp_old_sp_kn_th_factor);
      if (debug) {
        tprintf("B:%d R:%d -- DON'T BELIEVE SPACE %3.2f %d %3.2f -> %3.2f.\n", block_index,
                row_index, kern, threshold, old_space, space);
      }
    }
    const int cap = Round(k * params_.tosp_max_sane_kn_thresh);
    if (threshold > cap) {
      if (debug) {
        tprintf("B:%d R:%d -- DON'T BELIEVE THRESH %3.2f %d %3.2f->%d.\n", block_index, row_index,
                kern, threshold, space, cap);
      }
      threshold = cap;
      // Lowering the threshold can still leave the space at or below it; space is lifted so that
      // it stays above.
      if (space <= threshold) space = threshold + 1;
    }
  }
  if (table_like) {
    const double table =
        std::max(xh * params_.tosp_table_xht_sp_ratio, params_.tosp_table_kn_sp_ratio * kern);
    // In a table-like row both values must reach the table minimum, otherwise letters of a single
    // word could be split. The threshold is raised first, since the new space is placed at least 1
    // above it.
    if (space < table || threshold < table) {
      threshold = std::max(threshold, static_cast<int>(std::ceil(table)));
      space = std::max<double>(xh, threshold + 1);
      if (debug) {
        tprintf("B:%d R:%d -- SUSPECT NO SPACES %3.2f %d %3.2f.\n", block_index, row_index, kern,
                threshold, space);
      }
    }
  }
  // These two limits frame the doubtful band: IsWordBreak treats gaps up to max_nonspace as kerns,
  // gaps from min_space on as spaces, and weighs those between by context.
  int min_space, max_nonspace;
  if (params_.tosp_old_to_method) {
    max_nonspace = threshold;
    min_space = threshold + 1;
  } else {
    min_space =
        std::min(static_cast<int>(std::lround(space)), Round(xh * params_.tosp_fuzzy_space_factor));
    if (min_space <= threshold) min_space = threshold + 1;
    max_nonspace = static_cast<int>((threshold + kern) / 2);
    int largest = 0;
    for (int g = 0; g <= kMaxGap; ++g) {
      const int count = all_gaps.pile_count(g);
      largest = std::max(largest, count);
      // Looks for the end of the kern peak: the first size above kern whose count is under a tenth
      // of the tallest pile so far. With 20 gaps of 2, 5 of 3, 1 of 4 and a kern of 2, it stops at
      // 4. This can lower max_nonspace but not raise it.
      if (g > kern && count < largest / 10.0) {
        max_nonspace = std::min(max_nonspace, g);
        break;
      }
    }
  }
  // Can only widen the doubtful band upwards. Threshold 7, space 12 and a fraction of 0.5 give
  // 9.5, rounded to 10.
  if (params_.tosp_fuzzy_sp_fraction > 0 && threshold < space) {
    min_space = std::max(min_space,
                         Round(threshold + params_.tosp_fuzzy_sp_fraction * (space - threshold)));
  }
  if (params_.tosp_table_fuzzy_kn_sp_ratio > 0 && (table_like || params_.tosp_fuzzy_limit_all)) {
    min_space = std::max(min_space, Round(params_.tosp_table_fuzzy_kn_sp_ratio * kern));
  }
  // Unlike the min_space steps, this replaces the earlier max_nonspace outright. Kern 2, threshold
  // 7 and a fraction of 0.5 give 4.5, rounded to 5.
  if (params_.tosp_fuzzy_kn_fraction > 0 && threshold > kern) {
    max_nonspace = Round(kern + params_.tosp_fuzzy_kn_fraction * (threshold - kern));
  }
  row->kern_size = static_cast<float>(kern);
  row->space_size = static_cast<float>(space);
  row->space_threshold = threshold;
  row->min_space = min_space;
  row->max_nonspace = max_nonspace;
  if (debug) {
    tprintf("B:%d R:%d L:%d-- Kn:%d Sp:%d Thr:%d -- Kn:%3.2f (%d) Thr:%d (%d) Sp:%3.2f\n",
            block_index, row_index, row_length, nonspace_width, space_width, first_threshold, kern,
            max_nonspace, threshold, min_space, space);
    tprintf("row->kern_size = %3.2f, row->space_size = %3.2f, row->space_threshold = %d\n",
            row->kern_size, row->space_size, row->space_threshold);
  }
}

// The pitch decisions must be final before this runs, since they select the rows measured here.
// Per block, the gap map is built first because both the block and the row statistics consult it.
void LayoutEngine::MeasureSpacing(const IPOINT& page_top_right, TO_BLOCK_LIST* to_blocks) {
  TO_BLOCK_IT block_it(to_blocks);
  int block_index = 1;
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward(), ++block_index) {
    TO_BLOCK* block = block_it.data();
    std::vector<TO_ROW*> rows;
    std::vector<std::vector<RowCharacter>> row_chars;
    TO_ROW_IT row_it(block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      rows.push_back(row_it.data());
      row_chars.push_back(RowCharacters(row_it.data()));
    }
    WideGapMap gap_map(block, row_chars, rows);
    // This verdict affects the debug messages only; pitch_decision alone decides which rows are
    // measured.
    bool proportional = true;
    int space_width = -1, nonspace_width = 0;
    MeasureBlockGaps(block, &gap_map, &proportional, &space_width, &nonspace_width);
    // Holds the kern estimate to a third of the space: a space of 10 allows at most 3.
    if (params_.tosp_old_to_method && params_.tosp_old_to_constrain_sp_kn && space_width > 0) {
      nonspace_width = std::min(nonspace_width, space_width / 3);
    }
    int row_index = 1;
    for (TO_ROW* row : rows) {
      // Fixed-pitch rows are not measured here, so ChopFixedPitchRow reads min_space and
      // max_nonspace as they were set before.
      if (PitchIsProportional(row->pitch_decision)) {
        if (params_.tosp_debug_level > 0 && !proportional) {
          tprintf("Block %d Row %d: Now Proportional\n", block_index, row_index);
        }
        MeasureRowGaps(block, row, &gap_map, block_index, row_index, space_width, nonspace_width);
      } else if (params_.tosp_debug_level > 0 && proportional) {
        tprintf("Block %d Row %d: Now Fixed Pitch Decision:%d fp flag:%f\n", block_index, row_index,
                row->pitch_decision, row->fixed_pitch);
      }
      ++row_index;
    }
  }
}

// Judges the gap between chars[index] and chars[index + 1], so index + 1 must be a valid position.
// The caller passes back the previous verdict and the force flag, which makes the calls depend on
// left-to-right order.
LayoutEngine::BreakResult LayoutEngine::IsWordBreak(const TO_ROW* row,
                                                    const std::vector<RowCharacter>& chars,
                                                    size_t index, bool prev_gap_was_space,
                                                    bool* force_next_break) const {
  BreakResult result;
  const RowCharacter& blob = chars[index];
  const RowCharacter& next = chars[index + 1];
  const int real_gap = next.box.left() - blob.box.right();
  const int xht_gap = next.xht_box.left() - blob.xht_box.right();
  const int prev_gap = index > 0 ? blob.box.left() - chars[index - 1].box.right() : kMaxGap;
  const int next_gap =
      index + 2 < chars.size() ? chars[index + 2].box.left() - next.box.right() : kMaxGap;
  const float xh = row->xheight;
  const float kern = row->kern_size;
  const float space = row->space_size;
  const int threshold = row->space_threshold;
  const int max_nonspace = row->max_nonspace;
  const int min_space = row->min_space;
  // Rounds to whole spaces and gives at least 1: a gap of 25 with a space of 10 makes 3 blanks. A
  // space size of 1 or less would be a useless divisor, so the gap itself is the count.
  auto blanks_for = [space](int gap) {
    const int blanks = space <= 1 ? gap : Round(gap / space);
    return static_cast<uint8_t>(std::clamp(blanks, 1, kMaxBlanks));
  };
  // The flag was set by an earlier call; it is cleared here so that it forces a single break.
  if (force_next_break != nullptr && *force_next_break) {
    *force_next_break = false;
    result.is_break = true;
    result.blanks = blanks_for(real_gap);
    return result;
  }
  int gap = xht_gap;
  if (kern > params_.tosp_large_kerning * xh ||
      (params_.tosp_dont_fool_with_small_kerns >= 0 &&
       real_gap < params_.tosp_dont_fool_with_small_kerns * kern)) {
    gap = real_gap;
  }
  // The x-height gap survives only when both flags are set; in all other cases the choice made
  // just above is replaced by the plain gap.
  if (!(params_.tosp_use_xht_gaps && params_.tosp_only_use_xht_gaps)) gap = real_gap;
  if (params_.tosp_old_to_method) {
    if (gap <= max_nonspace) return result;
    result.is_break = true;
    // This method truncates instead of rounding, so a gap of 25 with a space of 10 gives 2 blanks.
    if (gap >= min_space) {
      result.blanks = static_cast<uint8_t>(
          std::clamp(space > 0 ? static_cast<int>(gap / space) : gap, 1, kMaxBlanks));
    } else {
      result.blanks = 1;
      if (gap > threshold) {
        result.fuzzy_space = true;
      } else {
        result.fuzzy_non = true;
      }
    }
    return result;
  }
  result.blanks = blanks_for(gap);
  // A limit lying between the plain gap and the x-height gap means the two measures disagree, and
  // that makes a break. Later tests overrule earlier ones: with limits 4, 7 and 10, a plain gap of
  // 3 and an x-height gap of 11 pass all three and end as a definite space.
  if (params_.tosp_use_xht_gaps) {
    if (max_nonspace >= real_gap && max_nonspace < xht_gap) {
      result.is_break = true;
      result.fuzzy_non = true;
    }
    if (threshold >= real_gap && threshold < xht_gap) {
      result.is_break = true;
      result.fuzzy_space = params_.tosp_flip_fuzz_kn_to_sp;
      result.fuzzy_non = !params_.tosp_flip_fuzz_kn_to_sp;
    }
    if (min_space > real_gap && min_space <= xht_gap) {
      result.is_break = true;
      result.fuzzy_space = result.fuzzy_non = false;
    }
    if (result.is_break) return result;
  }
  // For gaps of min_space or more this answer stands as a definite space; the branches below
  // revisit the smaller ones.
  result.is_break = gap > threshold;
  if (params_.tosp_force_wordbreak_on_punct && !result.is_break &&
      LooksLikePunctuation(row, blob.box) && force_next_break != nullptr) {
    *force_next_break = true;
  }
  const double f = params_.tosp_gap_factor;
  const bool blob_narrow = IsNarrowBlob(row, blob.box);
  const bool next_narrow = IsNarrowBlob(row, next.box);
  if (gap > threshold && gap < min_space) {
    // A narrow character has wide gaps on both sides even within a word, so this gap must stand
    // out against the one before it. With f = 0.8, a gap of 8 agrees after a space of 9 (8 > 7.2)
    // and after a kern of 5 (5 < 6.4).
    bool left_agrees = true;
    if (blob_narrow) {
      left_agrees =
          (prev_gap_was_space && gap > f * prev_gap) || (!prev_gap_was_space && prev_gap < f * gap);
    }
    bool right_agrees = true;
    if (left_agrees) {
      // The same check towards the right: the break is doubted if the following gap is a clearly
      // larger space, or a kern nearly as large as this gap.
      if (next_narrow && ((next_gap > threshold && gap <= f * next_gap) ||
                          (next_gap <= threshold && next_gap >= f * gap))) {
        right_agrees = false;
      } else {
        result.is_break = true;
        // Between two characters that aren't narrow the break is definite; with a narrow one it
        // stays open to later correction.
        result.fuzzy_space = next_narrow || blob_narrow;
        result.fuzzy_non = false;
      }
    }
    // The context speaks against a space. A break is still made, but marked fuzzy, if all flips
    // are to be fuzzy or the gap lies far enough from kern towards space.
    if (!left_agrees || !right_agrees) {
      const double wide = params_.tosp_pass_wide_fuzz_sp_to_context;
      if (params_.tosp_all_flips_fuzzy || (wide > 0 && gap > kern + wide * (space - kern))) {
        result.is_break = true;
        result.fuzzy_non = params_.tosp_flip_fuzz_sp_to_kn;
        result.fuzzy_space = !params_.tosp_flip_fuzz_sp_to_kn;
      } else {
        result.is_break = false;
      }
    }
  } else if (gap > max_nonspace && gap <= threshold && !blob.box.null_box() &&
             !next.box.null_box()) {
    // Here the gap is under the threshold and needs to stand out against the larger neighbour gap.
    // Beside either end of the row m is at least 127, so such gaps rarely qualify.
    const int m = std::max(prev_gap, next_gap);
    if (gap >= params_.tosp_kern_gap_factor1 * m && IsWideBlob(row, blob.box) &&
        IsWideBlob(row, next.box)) {
      result.is_break = true;
      // The break counts as a likely space only if caution is off or space is less than
      // tosp_flip_caution times kern, that is, when the two sizes are hard to tell apart.
      if (params_.tosp_flip_fuzz_kn_to_sp &&
          (params_.tosp_flip_caution <= 0 || params_.tosp_flip_caution * kern > space)) {
        result.fuzzy_space = true;
      } else {
        result.fuzzy_non = true;
      }
    } else if (gap > 5 && gap >= params_.tosp_kern_gap_factor2 * m && !blob_narrow &&
               !next_narrow && !LooksLikePunctuation(row, blob.box) &&
               !LooksLikePunctuation(row, next.box)) {
      result.is_break = true;
      result.fuzzy_non = true;
    } else if (params_.tosp_kern_gap_factor3 > 0 && gap >= params_.tosp_kern_gap_factor3 * m &&
               !(params_.tosp_rule_9_test_punct &&
                 (LooksLikePunctuation(row, blob.box) || LooksLikePunctuation(row, next.box)))) {
      result.is_break = true;
      result.fuzzy_non = true;
    }
  } else if (gap <= max_nonspace) {
    result.is_break = false;
  }
  if (params_.tosp_debug_level > 10) {
    tprintf("word break = %d current_gap = %d, prev_gap = %d, next_gap = %d\n", result.is_break,
            gap, prev_gap, next_gap);
  }
  return result;
}

namespace {

// The C_BLOB of a character: the first blob's, with the outlines of the joined ones moved
// into it. Ownership passes to the caller.
C_BLOB* TakeCharacterBlob(const RowCharacter& c) {
  C_BLOB* main = nullptr;
  // Stays on the last outline of main, so that joining n blobs takes time linear in n (a fresh
  // iterator would walk main's whole, growing list to reach its end for every blob).
  C_OUTLINE_IT to_it;
  for (BLOBNBOX* blob : c.blobs) {
    // The outlines leave the BLOBNBOX here, so a character can be taken only once; its cached
    // boxes remain valid.
    C_BLOB* cblob = blob->remove_cblob();
    if (cblob == nullptr) continue;
    if (main == nullptr) {
      main = cblob;
      to_it.set_to_list(main->out_list());
      to_it.move_to_last();
      continue;
    }
    C_OUTLINE_IT from_it(cblob->out_list());
    for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
      to_it.add_after_then_move(from_it.extract());
    }
    // The outlines have moved to main, so this frees just the emptied blob.
    delete cblob;
  }
  return main;
}

void AddWord(ROW* row, C_BLOB_LIST* blobs, uint8_t blanks, bool bol, bool fuzzy_space,
             bool fuzzy_non) {
  // Characters without outlines can leave nothing to make a word of. Callers check the row's word
  // list afterwards to see whether a first word really exists.
  if (blobs->empty()) return;
  // Callers go on filling the same list for the next word, so the constructor has to take the
  // blobs out of it.
  WERD* word = new WERD(blobs, bol ? 0 : blanks);
  word->set_flag(W_BOL, bol);
  word->set_flag(W_FUZZY_SP, fuzzy_space);
  word->set_flag(W_FUZZY_NON, fuzzy_non);
  WERD_IT it(row->word_list());
  it.add_to_end(word);
}

// Must run after InsertRepeatedWords, which can put a new word at either end of the row.
void FinishRow(ROW* row) {
  WERD_IT it(row->word_list());
  if (!it.empty()) {
    it.move_to_last();
    it.data()->set_flag(W_EOL, true);
    it.move_to_first();
    it.data()->set_flag(W_BOL, true);
    it.data()->set_blanks(0);
  }
  row->recalc_bounding_box();
}

// Repeated-character words sit among the others by position; the gaps around them give
// the blank counts.
void InsertRepeatedWords(TO_ROW* row, ROW* out, double rep_space) {
  WERD_IT rep_it(row->rep_words());
  if (rep_it.empty()) return;
  WERD_IT word_it(out->word_list());
  for (rep_it.mark_cycle_pt(); !rep_it.cycled_list(); rep_it.forward()) {
    word_it.add_to_end(rep_it.extract());
  }
  // The repeated words were appended at the end; without the sort the gaps computed below would be
  // between words that aren't neighbours.
  word_it.sort(&word_comparator);
  const float space = row->space_size;
  auto blanks_for = [space](int gap) {
    const int blanks = space > 1 ? static_cast<int>(std::lround(gap / space)) : gap;
    return static_cast<uint8_t>(std::clamp(blanks, 1, kMaxBlanks));
  };
  TBOX prev_box;
  bool prev_rep = false;
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    WERD* word = word_it.data();
    const TBOX box = word->bounding_box();
    const bool rep = word->flag(W_REP_CHAR);
    if (rep) {
      const int count = std::max(1, word->NumBlobs());
      // The width per repeated blob is the yardstick: a word 60 wide with 6 blobs has a spacing of
      // 10, and with rep_space at 1.6 a gap over 16 before it counts as blanks. Anything less, or
      // no word before it, gives 0.
      const float repeat_spacing = static_cast<float>(box.width()) / count;
      const int gap = prev_box.null_box() ? 0 : box.left() - prev_box.right();
      word->set_blanks(!prev_box.null_box() && gap > rep_space * repeat_spacing ? blanks_for(gap)
                                                                                : 0);
    } else if (prev_rep) {
      // The word after a repeated one was given its blanks without regard to that neighbour, so
      // they are measured again. Other words keep theirs.
      word->set_blanks(blanks_for(box.left() - prev_box.right()));
    }
    prev_box = box;
    prev_rep = rep;
  }
}

}  // namespace

// Moves the row's outlines to out, one C_BLOB per character, reading the row's list directly
// instead of the RowCharacters cache. A joined blob with no earlier outlined blob becomes a blob
// of its own.
void TakeRowBlobs(TO_ROW* row, C_BLOB_LIST* out) {
  C_BLOB_IT out_it(out);
  out_it.move_to_last();
  BLOBNBOX_IT it(row->blob_list());
  C_BLOB* current = nullptr;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    C_BLOB* cblob = blob->remove_cblob();
    if (cblob == nullptr) continue;
    if (blob->joined_to_prev() && current != nullptr) {
      C_OUTLINE_IT to_it(current->out_list());
      to_it.move_to_last();
      C_OUTLINE_IT from_it(cblob->out_list());
      for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
        to_it.add_after_then_move(from_it.extract());
      }
      delete cblob;
      continue;
    }
    out_it.add_after_then_move(cblob);
    current = cblob;
  }
}

ROW* LayoutEngine::ProportionalWords(TO_ROW* row, const TBOX& block_box) {
  const std::vector<RowCharacter>& chars = RowCharacters(row);
  ROW* out =
      new ROW(row, static_cast<int16_t>(row->kern_size), static_cast<int16_t>(row->space_size));
  C_BLOB_LIST current;
  C_BLOB_IT cur_it(&current);
  // blanks and the two fuzzy flags describe the gap before the word being gathered. A break
  // therefore adds the word with the old values first and stores the new ones for the next word.
  bool first_word = true;
  bool prev_was_space = true;
  bool force_next = false;
  uint8_t blanks = 0;
  bool fuzzy_space = false, fuzzy_non = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    // Taken before the break test, which needs only the cached boxes.
    C_BLOB* blob = TakeCharacterBlob(chars[i]);
    if (blob != nullptr) cur_it.add_to_end(blob);
    if (i + 1 == chars.size()) break;
    BreakResult br = IsWordBreak(row, chars, i, prev_was_space, &force_next);
    prev_was_space = br.is_break;
    if (br.is_break) {
      AddWord(out, &current, blanks, first_word, fuzzy_space, fuzzy_non);
      // Stays true until a word was really added, so leading characters without outlines don't
      // cost the first word its line-start flag.
      if (!out->word_list()->empty()) first_word = false;
      blanks = br.blanks;
      fuzzy_space = br.fuzzy_space;
      fuzzy_non = br.fuzzy_non;
    }
  }
  AddWord(out, &current, blanks, first_word, fuzzy_space, fuzzy_non);
  InsertRepeatedWords(row, out, params_.tosp_rep_space);
  FinishRow(out);
  if (params_.tosp_debug_level > 0) {
    const TBOX& box = out->bounding_box();
    tprintf("Row: Made %d words in row ((%d,%d)(%d,%d))\n", out->word_list()->length(), box.left(),
            box.bottom(), box.right(), box.top());
  }
  return out;
}

ROW* LayoutEngine::OneBlobPerWord(TO_ROW* row) {
  const std::vector<RowCharacter>& chars = RowCharacters(row);
  ROW* out =
      new ROW(row, static_cast<int16_t>(row->kern_size), static_cast<int16_t>(row->space_size));
  bool first = true;
  for (const RowCharacter& c : chars) {
    C_BLOB_LIST blobs;
    C_BLOB* blob = TakeCharacterBlob(c);
    if (blob == nullptr) continue;
    C_BLOB_IT it(&blobs);
    it.add_to_end(blob);
    AddWord(out, &blobs, 1, first, false, false);
    first = false;
  }
  FinishRow(out);
  const TBOX& box = out->bounding_box();
  if (params_.tosp_debug_level > 0) {
    tprintf("Row:Made %d words in row ((%d,%d)(%d,%d))\n", out->word_list()->length(), box.left(),
            box.bottom(), box.right(), box.top());
  }
  return out;
}

ROW* LayoutEngine::ChopFixedPitchRow(TO_ROW* row, const TBOX& block_box) {
  const std::vector<RowCharacter>& chars = RowCharacters(row);
  // Keeps a missing pitch from causing a division by zero below.
  const float pitch = std::max(1.0f, row->fixed_pitch);
  ROW* out =
      new ROW(row, static_cast<int16_t>(row->kern_size), static_cast<int16_t>(row->space_size));
  if (chars.empty()) {
    FinishRow(out);
    return out;
  }
  if (textord_debug_pitch_test) {
    tprintf("Leftmost blob is at (%d,%d)\n", chars.front().box.left(), chars.front().box.bottom());
  }
  // Characters sit in cells of the row's pitch counted from the leftmost blob; whole empty
  // cells between two characters are spaces. A blob covering several cells (touching
  // characters) is cut at the cell edges inside it.
  const int cell_count =
      static_cast<int>((chars.back().box.right() - chars.front().box.left()) / pitch) + 1;
  if (cell_count < 2 && chars.size() > 1) tprintf("Row without enough char cells!\n");
  const std::vector<int> edges = RowCellEdges(
      row, chars.front().box.left(), chars.front().box.right(), chars.back().box.right(), pitch);
  C_BLOB_LIST current;
  C_BLOB_IT cur_it(&current);
  bool first = true;
  uint8_t blanks = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    C_BLOB* blob = TakeCharacterBlob(chars[i]);
    if (blob != nullptr) {
      const std::vector<int> inside = CellEdgesInside(chars[i].box, edges, pitch);
      for (C_BLOB* piece : ChopBlobAtEdges(blob, inside, textord_fp_chop_error)) {
        cur_it.add_to_end(piece);
      }
    }
    if (i + 1 == chars.size()) break;
    const double centre_step = (chars[i + 1].box.left() + chars[i + 1].box.right() -
                                chars[i].box.left() - chars[i].box.right()) /
                               2.0;
    // Centres 41 apart at a pitch of 20 are 2 cells apart, so 1 cell is empty; 20 apart gives 0.
    // Close narrow characters can give -1, which the clamp for blanks turns into 1 when a space is
    // accepted by its gap alone.
    const int empty_cells = static_cast<int>(std::lround(centre_step / pitch)) - 1;
    const int gap = chars[i + 1].box.left() - chars[i].box.right();
    // With a variable space size the gap decides by itself. Otherwise an empty cell is not enough:
    // the gap must also exceed max_nonspace, so two narrow characters far apart in their cells
    // aren't split by rounding alone.
    const bool space = textord_space_size_is_variable ? gap >= row->min_space
                                                      : empty_cells > 0 && gap > row->max_nonspace;
    if (space) {
      AddWord(out, &current, blanks, first, false, false);
      if (!out->word_list()->empty()) first = false;
      blanks = static_cast<uint8_t>(std::clamp(empty_cells, 1, kMaxBlanks));
    }
  }
  AddWord(out, &current, blanks, first, false, false);
  InsertRepeatedWords(row, out, params_.tosp_rep_space);
  FinishRow(out);
  return out;
}

void LayoutEngine::SplitRowsIntoWords(const IPOINT& page_top_right, TO_BLOCK* block) {
  BLOCK* real_block = block->block;
  ROW_IT out_it(real_block->row_list());
  out_it.move_to_last();
  const TBOX& block_box = real_block->bounding_box();
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    TO_ROW* row = row_it.data();
    ROW* out = nullptr;
    if (row->blob_list()->empty()) {
      // A row reduced to repeated characters still gives output; it takes its sizes and x-height
      // from the block.
      if (row->rep_words()->empty()) continue;
      out = new ROW(row, static_cast<int16_t>(block->kern_size),
                    static_cast<int16_t>(block->space_size));
      out->set_x_height(block->xheight);
      InsertRepeatedWords(row, out, params_.tosp_rep_space);
      FinishRow(out);
    } else if (textord_chopper_test) {
      out = OneBlobPerWord(row);
    } else if (textord_force_make_prop_words ||
               (real_block->poly_block() != nullptr && !real_block->poly_block()->IsText())) {
      out = ProportionalWords(row, block_box);
    } else if (PitchIsFixed(row->pitch_decision)) {
      out = ChopFixedPitchRow(row, block_box);
    } else {
      // An undecided row with blobs stops the program here; the pitch step must have settled each
      // row that gets this far.
      ASSERT_HOST(PitchIsProportional(row->pitch_decision));
      out = ProportionalWords(row, block_box);
    }
    // A row whose blobs had no outlines yields no words and is dropped rather than passed on
    // empty.
    if (out->word_list()->empty()) {
      delete out;
      continue;
    }
    out_it.add_after_then_move(out);
  }
  real_block->set_stats(block->fixed_pitch == 0, static_cast<int8_t>(block->kern_size),
                        static_cast<int16_t>(block->space_size),
                        static_cast<int16_t>(block->fixed_pitch));
}

// The order is fixed: pitch decisions select the rows to measure, the measurements feed the word
// breaks, and splitting takes the outlines out of the blobs, so the steps can't be repeated on the
// same rows.
void LayoutEngine::BuildWords(const IPOINT& page_top_right, float gradient, BLOCK_LIST* blocks,
                              TO_BLOCK_LIST* to_blocks) {
  if (use_cjk_fp_model_) {
    ComputeFixedPitchCjk(page_top_right, to_blocks);
  } else {
    DecidePitch(page_top_right, to_blocks, gradient, FPOINT(0.0f, -1.0f), !textord_test_landscape);
  }
  // Drops groupings cached earlier, so measuring starts from the blobs as the pitch step leaves
  // them.
  row_characters_.clear();
  MeasureSpacing(page_top_right, to_blocks);
  TO_BLOCK_IT it(to_blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    SplitRowsIntoWords(page_top_right, it.data());
  }
  // The entries point at rows and blobs this object doesn't own, so they mustn't outlast the call.
  row_characters_.clear();
}

// Skips all gap statistics: whatever the row holds becomes a single word. With one_blob its
// outlines are also merged into a single blob, which is then flagged against chopping.
void OneWordPerRow(bool one_blob, TO_ROW_LIST* rows, ROW_LIST* out_rows) {
  ROW_IT out_it(out_rows);
  out_it.move_to_last();
  TO_ROW_IT row_it(rows);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    TO_ROW* row = row_it.data();
    C_BLOB_LIST blobs;
    TakeRowBlobs(row, &blobs);
    if (one_blob && !blobs.empty() && !blobs.singleton()) {
      C_BLOB_IT it(&blobs);
      C_BLOB* main = it.extract();
      C_OUTLINE_IT to_it(main->out_list());
      to_it.move_to_last();
      // A fresh iterator per round takes the current first blob until the list is empty; main must
      // then go back in, since the word is built from this list.
      while (!blobs.empty()) {
        C_BLOB_IT first_it(&blobs);
        C_BLOB* other = first_it.extract();
        C_OUTLINE_IT from_it(other->out_list());
        for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
          to_it.add_after_then_move(from_it.extract());
        }
        delete other;
      }
      blobs.push_back(main);
    }
    ROW* out =
        new ROW(row, static_cast<int16_t>(row->kern_size), static_cast<int16_t>(row->space_size));
    // A row without outlines still produces an output row, just without a word, so output rows
    // match input rows one to one.
    if (!blobs.empty()) {
      WERD* word = new WERD(&blobs, 0);
      word->set_flag(W_BOL, true);
      word->set_flag(W_EOL, true);
      if (one_blob) word->set_flag(W_DONT_CHOP, true);
      WERD_IT word_it(out->word_list());
      word_it.add_to_end(word);
    }
    out->recalc_bounding_box();
    out_it.add_after_then_move(out);
  }
}

}  // namespace vellacore
