// Text line finding: assigning blobs to rows, skew estimation, dropout pruning, growing.
#include "textord/makerow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/linefit.h"

namespace vellacore {

namespace {

constexpr float kMissTweak = 0.25f;  // fraction of (spacing - size) a near miss may be off

bool IsTestBlob(const TBOX& box) {
  return textord_debug_blob && box.contains(IPOINT::Clamped(textord_test_x, textord_test_y));
}

// Negative when the two are apart, and then minus the gap: a row from 100 to 130 gives 10 for a
// blob from 120 to 150 and -10 for one from 140 to 150.
float Overlap(const TO_ROW* row, float top, float bottom) {
  return std::min(top, row->max_y()) - std::max(bottom, row->min_y());
}

// Limits that merely touch count as overlapping, so Overlap may be 0 for a pair accepted here.
bool RowsOverlap(const TO_ROW* row, float top, float bottom) {
  return row->min_y() <= top && row->max_y() >= bottom;
}

// Hands the blobs back to the end of the block's list in their order. The row stays alive with an
// empty list, so its limits can still attract blobs in a later DistributeBlobsToRows.
void ReturnBlobs(TO_ROW* row, TO_BLOCK* block) {
  BLOBNBOX_IT to_it(&block->blobs);
  to_it.move_to_last();
  BLOBNBOX_IT from_it(row->blob_list());
  for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
    to_it.add_after_then_move(from_it.extract());
  }
}

void AppendList(BLOBNBOX_LIST* from, BLOBNBOX_LIST* to) {
  BLOBNBOX_IT to_it(to);
  to_it.move_to_last();
  BLOBNBOX_IT from_it(from);
  for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
    to_it.add_after_then_move(from_it.extract());
  }
}

// The best row among those overlapping [bottom, top] starting at *index, merging rows that
// together are no taller than a line. *index ends at the chosen row.
RowAssignment BestOverlappingRow(std::vector<TO_ROW*>* rows, size_t* index, float top, float bottom,
                                 float line_size, bool testing) {
  TO_ROW* row = (*rows)[*index];
  float best = Overlap(row, top, bottom);
  RowAssignment result = ROW_ASSIGN;
  if (testing) {
    tprintf("Test blob y=(%g,%g), row=(%f,%f), size=%g, overlap=%f\n", bottom, top, row->min_y(),
            row->max_y(), line_size, best);
  }
  size_t next = *index + 1;
  while (next < rows->size() && RowsOverlap((*rows)[next], top, bottom)) {
    TO_ROW* next_row = (*rows)[next];
    // The test is on the joint span of both rows: with line_size 20, rows from 100 to 112 and from
    // 106 to 118 span 18 and become one.
    if (std::max(row->max_y(), next_row->max_y()) - std::min(row->min_y(), next_row->min_y()) <=
        line_size) {
      if (testing) {
        tprintf("Merging rows at (%g,%g), (%g,%g)\n", row->min_y(), row->max_y(), next_row->min_y(),
                next_row->max_y());
      }
      next_row->add_row(row);
      rows->erase(rows->begin() + *index);
      delete row;
      row = next_row;
      next = *index;  // next_row now sits at *index
      // Resetting best below any overlap possible here makes the merged row win the comparison
      // below, which also sets *index again. It also keeps the ROW_REJECT test from firing on a
      // row that no longer exists.
      best = -1.0f;
    }
    const float overlap = Overlap(next_row, top, bottom);
    if (testing) {
      tprintf("Test blob y=(%g,%g), row=(%f,%f), size=%g, overlap=%f->%f\n", bottom, top,
              next_row->min_y(), next_row->max_y(), line_size, best, overlap);
    }
    // A blob that covers nearly a full line height in two separate rows belongs to neither, such
    // as a tall bracket or two characters touching across lines. Once set, ROW_REJECT stays.
    if (best >= line_size - 1 && overlap >= line_size - 1) result = ROW_REJECT;
    if (overlap > best) {
      best = overlap;
      row = next_row;
      *index = next;
    }
    ++next;
  }
  // The first term is the part of the blob outside its best row. With line_size 20 and
  // textord_overlap_x at 0.4 the limit is 8: a blob 30 tall that overlaps by 5 leaves 25 outside
  // and gets ROW_NEW. If it overlaps by 15 it also leaves too much outside, but
  // textord_fix_makerow_bug then keeps it in the row.
  if (top - bottom - best > line_size * textord_overlap_x &&
      (!textord_fix_makerow_bug || best < line_size * textord_overlap_x) && result == ROW_ASSIGN) {
    result = ROW_NEW;
  }
  return result;
}

// Moves rows[index] so that the rows stay in order of decreasing y_min; returns its index.
size_t KeepRowOrder(std::vector<TO_ROW*>* rows, size_t index) {
  // One row at a time has changed its limits, so moving that row past its neighbours is enough to
  // restore the order. The caller must go on with the returned index.
  while (index > 0 && (*rows)[index - 1]->min_y() < (*rows)[index]->min_y()) {
    std::swap((*rows)[index - 1], (*rows)[index]);
    --index;
  }
  while (index + 1 < rows->size() && (*rows)[index + 1]->min_y() > (*rows)[index]->min_y()) {
    std::swap((*rows)[index + 1], (*rows)[index]);
    ++index;
  }
  return index;
}

}  // namespace

// Ownership passes to the vector and the block's row list is left empty, so each row must then be
// deleted or given back with PutRows.
std::vector<TO_ROW*> TakeRows(TO_BLOCK* block) {
  std::vector<TO_ROW*> rows;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) rows.push_back(it.extract());
  return rows;
}

void PutRows(TO_BLOCK* block, std::vector<TO_ROW*>* rows) {
  for (TO_ROW* row : *rows) block->get_rows()->push_back(row);
  rows->clear();
}

// Works through block->blobs from left to right. Blobs that find a row move into it, and the rest
// stay on block->blobs for a later pass. The rows must come in ordered by decreasing min_y. pass
// serves the debug output alone.
void DistributeBlobsToRows(TO_BLOCK* block, const float* gradient, int pass, bool reject_misses,
                           bool make_new_rows) {
  const float line_size = block->line_size;
  const float line_spacing = block->line_spacing;
  const float g = gradient != nullptr ? *gradient : 0.0f;
  const float g_length = std::sqrt(1.0f + g * g);
  std::vector<TO_ROW*> rows = TakeRows(block);
  BLOBNBOX_IT blob_it(&block->blobs);
  blob_it.sort(&BLOBNBOX::SortByBoxLeft);
  float skew = 0.0f;
  float smooth_factor = 1.0f;
  const int left_x =
      blob_it.empty() ? block->block->bounding_box().left() : blob_it.data()->bounding_box().left();
  int last_x = left_x;
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    BLOBNBOX* blob = blob_it.data();
    const TBOX& box = blob->bounding_box();
    if (gradient != nullptr) {
      // Subtracting this skew from the bottom gives its height after the page is rotated level.
      // With g = 0.75 the length is 1.25, so a box at left 100 and bottom 200 gets skew 60 + 40 =
      // 100 and bottom 100, the same as 200 / 1.25 - 60.
      skew = box.left() * g / g_length + box.bottom() * (1.0f - 1.0f / g_length);
    } else if (box.left() - last_x > line_size / 2 && last_x - left_x > line_size * 2 &&
               textord_interpolating_skew) {
      // After a wide gap the skew is extended in proportion to the distance from the left edge:
      // with left_x 0, a last blob at 100 and the next at 150, it grows by half. The condition on
      // last_x - left_x also keeps the divisor above zero.
      skew *= static_cast<float>(box.left() - left_x) / (last_x - left_x);
    }
    last_x = box.left();
    const float top = box.top() - skew;
    const float bottom = box.bottom() - skew;
    const bool testing = IsTestBlob(box);
    RowAssignment result = ROW_NEW;
    size_t index = 0;
    if (!rows.empty()) {
      while (index + 1 < rows.size() && rows[index]->min_y() > top) ++index;
      // The scan stops at the highest row whose bottom is not above the blob's top, or at the last
      // row when there is none.
      TO_ROW* row = rows[index];
      if (RowsOverlap(row, top, bottom)) {
        result = BestOverlappingRow(&rows, &index, top, bottom, line_size, testing);
        // ROW_REJECT is left alone here: without reject_misses a poor fit is still accepted, but a
        // blob lying across two rows is not.
        if (result == ROW_NEW && !reject_misses) result = ROW_ASSIGN;
      } else if (!make_new_rows) {
        result = ROW_REJECT;
        // Near misses are judged against the white space between lines. With a spacing of 40 and a
        // size of 20 the tolerance is 5.
        const float tolerance = (line_spacing - line_size) * kMissTweak;
        const float near_dist = index > 0 ? rows[index - 1]->min_y() - top : -1.0f;
        // This happens only at the last row, where the blob lies wholly below it. The distance
        // runs to the blob's far edge, so a tall blob just under the row fails.
        if (bottom < row->min_y()) {
          if (row->min_y() - bottom <= tolerance) result = ROW_ASSIGN;
        } else if (near_dist > 0 && near_dist < bottom - row->max_y()) {
          // The blob sits between two rows and is nearer to the upper one, so that row is tried,
          // again up to the blob's far edge.
          if (rows[index - 1]->min_y() - bottom <= tolerance) {
            --index;
            result = ROW_ASSIGN;
          }
        } else if (top - row->max_y() <=
                   (line_spacing - line_size) * (textord_overlap_x + kMissTweak)) {
          result = ROW_ASSIGN;
        }
      }
    }
    // A blob as tall as max_blob_size may join a row but must not start one, since it would set
    // limits too tall for a text line.
    if (result == ROW_NEW && (!make_new_rows || top - bottom >= block->max_blob_size)) {
      result = ROW_REJECT;
    }
    if (result == ROW_REJECT) {
      if (testing) tprintf("Test blob assigned to no row on pass %d\n", pass);
      continue;
    }
    blob_it.extract();
    TO_ROW* row;
    if (result == ROW_NEW) {
      row = new TO_ROW(blob, top, bottom, line_size);
      if (rows.empty()) {
        rows.push_back(row);
        index = 0;
        // The smoothing factor is updated when a row is created and shrinks as rows are added,
        // because one blob then says less about the skew of the page. The first row has its own
        // offset.
        smooth_factor = 1.0f / (rows.size() * textord_skew_lag + textord_skewsmooth_offset2);
      } else {
        // rows[index] is the row nearest to the blob in the scan above, so the new row goes after
        // it when the blob lies below and before it otherwise.
        if (bottom <= rows[index]->min_y()) ++index;
        rows.insert(rows.begin() + index, row);
        smooth_factor = 1.0f / (rows.size() * textord_skew_lag + textord_skewsmooth_offset);
      }
    } else {
      row = rows[index];
      // The previous blob of the row decides whether this one starts a new character.
      row->add_blob(blob, top, bottom, line_size);
    }
    // The new blob may have moved the row's limits, and the scan for the next blob relies on
    // decreasing min_y.
    index = KeepRowOrder(&rows, index);
    BLOBNBOX_IT row_blob_it(row->blob_list());
    row_blob_it.move_to_last();
    bool new_character = row->blob_list()->singleton();
    if (!new_character) {
      const TBOX& prev = row_blob_it.data_relative(-1)->bounding_box();
      const int overlap = std::min(prev.right(), box.right()) - std::max(prev.left(), box.left());
      // Boxes that share half or more of either width count as one character. A dot 4 wide above a
      // stem 10 wide overlaps by 4, and 8 is not below 4, so it does not feed the skew.
      new_character = overlap * 2 < prev.width() && overlap * 2 < box.width();
    }
    if (new_character) {
      // A running average of how far the blob bottoms have drifted from the row's initial_min_y.
      // It matters in the pass without a gradient, as otherwise the skew is computed afresh for
      // each blob.
      skew = (1 - smooth_factor) * skew + smooth_factor * (box.bottom() - row->initial_min_y());
    }
    if (testing) {
      tprintf("Test blob assigned to row at (%g,%g) on pass %d\n", row->min_y(), row->max_y(),
              pass);
    }
  }
  // Empty rows go.
  std::vector<TO_ROW*> kept;
  for (TO_ROW* row : rows) {
    if (row->blob_list()->empty()) {
      delete row;
    } else {
      kept.push_back(row);
    }
  }
  PutRows(block, &kept);
}

// Fits through the bottom middle of each box. The fitter picks its candidates from the two ends of
// the list, so the blobs should be in left to right order, as DistributeBlobsToRows and
// RowFromBlobs leave them. An empty row gets slope, intercept and error 0.
void FitRowLine(TO_ROW* row) {
  RobustLineFit fitter;
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    fitter.Add(IPOINT::Clamped(box.x_middle(), box.bottom()));
  }
  double m, c;
  const double error = fitter.FitThroughEnds(0, 0, &m, &c);
  row->set_line(static_cast<float>(m), static_cast<float>(c), static_cast<float>(error));
}

// Lets the rows of the text blocks vote with their slopes and picks the textord_skew_ile quantile,
// so a few badly fitted rows do not tilt the page. Needs the lines set by FitRowLine.
float EstimatePageGradient(TO_BLOCK_LIST* blocks, float* error) {
  std::vector<float> gradients;
  std::vector<float> errors;
  std::vector<TO_ROW*> all_rows;
  TO_BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_BLOCK* block = block_it.data();
    if (block->block != nullptr && !block->block->pdblk.IsText()) continue;
    TO_ROW_IT row_it(block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      TO_ROW* row = row_it.data();
      all_rows.push_back(row);
      const int blob_count = row->blob_list()->length();
      int copies = 0;
      if (textord_biased_skewcalc) {
        // Long rows with a close fit get more votes. A row of 50 blobs with error 2.3 has e = 3
        // and 50 / 3 / 3 = 5 copies, while with an error of 1 or less it has 50. A short, poor row
        // may get none.
        const int e = std::max(1, static_cast<int>(std::ceil(row->line_error())));
        copies = blob_count / e / e;
      } else if (blob_count >= textord_min_blobs_in_row) {
        copies = 1;
      }
      for (int i = 0; i < copies; ++i) {
        gradients.push_back(row->line_m());
        errors.push_back(row->line_error());
      }
    }
  }
  // When no row earned a vote, as on a page with a few short lines, each row votes once.
  if (gradients.empty()) {
    for (TO_ROW* row : all_rows) {
      gradients.push_back(row->line_m());
      errors.push_back(row->line_error());
    }
  }
  if (gradients.empty()) {
    if (error != nullptr) *error = 0.0f;
    return 0.0f;
  }
  // The bound matters when textord_skew_ile is 1, which would otherwise index one past the end.
  const size_t index =
      std::min(gradients.size() - 1, static_cast<size_t>(gradients.size() * textord_skew_ile));
  std::nth_element(gradients.begin(), gradients.begin() + index, gradients.end());
  // Slopes and errors are ranked separately, so the reported error need not come from the row
  // whose slope is returned.
  std::nth_element(errors.begin(), errors.begin() + index, errors.end());
  if (error != nullptr) *error = errors[index];
  return gradients[index];
}

// Gives the rows one common slope, deletes empty rows and leaves the rest in order of decreasing
// intercept. PruneRowsByDropout and LineSpacingStats depend on that order.
void RefitRowsParallel(TO_BLOCK* block, float gradient) {
  std::vector<TO_ROW*> rows = TakeRows(block);
  std::vector<TO_ROW*> kept;
  for (TO_ROW* row : rows) {
    if (row->blob_list()->empty()) {
      delete row;
      continue;
    }
    RobustLineFit fitter;
    BLOBNBOX_IT it(row->blob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // Further pieces of one character are left out so that it does not weigh more than its
      // neighbours in the median.
      if (it.data()->joined_to_prev()) continue;
      const TBOX& box = it.data()->bounding_box();
      fitter.Add(IPOINT::Clamped(box.x_middle(), box.bottom()));
    }
    double c;
    const double error = fitter.FitWithSlope(gradient, &c);
    row->set_parallel_line(gradient, static_cast<float>(c), static_cast<float>(error));
    // A free fit is kept beside the parallel one just when straight baselines are wanted and there
    // are enough points. Otherwise both lines are the same.
    if (textord_straight_baselines && fitter.size() > textord_lms_line_trials) {
      double m, free_c;
      const double free_error = fitter.FitThroughEnds(0, 0, &m, &free_c);
      row->set_line(static_cast<float>(m), static_cast<float>(free_c),
                    static_cast<float>(free_error));
    } else {
      row->set_line(gradient, static_cast<float>(c), static_cast<float>(error));
    }
    kept.push_back(row);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const TO_ROW* a, const TO_ROW* b) {
    return a->intercept() > b->intercept();
  });
  PutRows(block, &kept);
}

// Each threshold is the window's minimum plus the rest of its sum over divisor. A window sum of
// 250 with minimum 2 and divisor 5 gives 248 / 5 + 2 = 51.
std::vector<int> OccupationThresholds(const std::vector<int>& occupation, int low_window,
                                      int high_window, int divisor) {
  const int line_count = static_cast<int>(occupation.size());
  std::vector<int> thresholds(line_count, 0);
  if (line_count == 0) return thresholds;
  if (divisor < 1) divisor = 1;
  const int window = low_window + high_window;
  // A window as large as the whole range sees the same lines everywhere, so one value serves for
  // all. An empty window comes here too, as the sliding code needs at least one line.
  if (window >= line_count || window <= 0) {
    int64_t sum = 0;
    int min_occ = std::numeric_limits<int>::max();
    for (int occ : occupation) {
      sum += occ;
      min_occ = std::min(min_occ, occ);
    }
    const int value = static_cast<int>((sum - min_occ) / divisor + min_occ);
    std::fill(thresholds.begin(), thresholds.end(), value);
    return thresholds;
  }
  // Sliding window with a running sum; the minimum is searched again when it leaves.
  int64_t sum = 0;
  int min_index = 0;
  for (int i = 0; i < window; ++i) {
    sum += occupation[i];
    // On a tie the later line is taken, because it stays in the window longer and puts off the
    // next full search.
    if (occupation[i] <= occupation[min_index]) min_index = i;
  }
  int start = 0;
  for (int line = 0; line < line_count; ++line) {
    const int wanted_start = std::clamp(line - low_window, 0, line_count - window);
    while (start < wanted_start) {
      sum -= occupation[start];
      const int entering = start + window;
      sum += occupation[entering];
      ++start;
      if (min_index < start) {
        min_index = start;
        for (int i = start; i < start + window; ++i) {
          if (occupation[i] <= occupation[min_index]) min_index = i;
        }
      } else if (occupation[entering] <= occupation[min_index]) {
        min_index = entering;
      }
    }
    const int min_occ = occupation[min_index];
    thresholds[line] = static_cast<int>((sum - min_occ) / divisor + min_occ);
  }
  return thresholds;
}

// A dropout is a line where the occupation, going up the page, rises from below its threshold to
// at least its threshold, as it does at the foot of a text line. The result is the signed distance
// to the nearest one, positive when it lies above.
std::vector<int> DropoutDistances(const std::vector<int>& occupation,
                                  const std::vector<int>& thresholds) {
  const int line_count = static_cast<int>(occupation.size());
  std::vector<int> dropouts;
  for (int line = 1; line < line_count; ++line) {
    if (occupation[line] >= thresholds[line] && occupation[line - 1] < thresholds[line - 1]) {
      dropouts.push_back(line);
    }
  }
  // Without any dropout the entries keep this value, which no real distance can reach.
  std::vector<int> distances(line_count, line_count);
  size_t next = 0;  // first dropout at or above the line
  for (int line = 0; line < line_count; ++line) {
    while (next < dropouts.size() && dropouts[next] < line) ++next;
    const bool has_above = next < dropouts.size();
    const bool has_below = next > 0 || (has_above && dropouts[next] == line);
    if (has_above && dropouts[next] == line) {
      distances[line] = 0;
      continue;
    }
    const int up = has_above ? dropouts[next] - line : std::numeric_limits<int>::max();
    const int down = next > 0 ? line - dropouts[next - 1] : std::numeric_limits<int>::max();
    if (!has_above && !has_below) continue;
    distances[line] = down < up ? -down : up;
  }
  return distances;
}

// Projects the levelled blobs onto the vertical axis and keeps the rows that best match a dropout
// of that profile. Afterwards the surviving rows are empty and their blobs are back on the block,
// ready for GrowRows. Rows must be ordered top first with intercepts set.
void PruneRowsByDropout(TO_BLOCK* block, float gradient) {
  std::vector<TO_ROW*> rows = TakeRows(block);
  if (rows.empty()) return;
  const float g_length = std::sqrt(1.0f + gradient * gradient);
  // Turns by minus the skew angle, so that text lines become level and their blobs add up on the
  // same lines.
  const FPOINT rotation(1.0f / g_length, -gradient / g_length);
  TBOX block_box = block->block->bounding_box();
  block_box.rotate(rotation);
  int min_y = block_box.bottom() - 1;
  int max_y = block_box.top() + 1;
  for (TO_ROW* row : rows) {
    // A fitted row can lie outside the block's box, so the range is widened until each row has an
    // index inside it.
    const int y = static_cast<int>(std::floor(row->intercept()));
    if (y <= min_y) min_y = y - 1;
    if (y >= max_y) max_y = y + 1;
  }
  const int line_count = max_y - min_y + 1;
  std::vector<int> deltas(line_count + 1, 0);
  for (TO_ROW* row : rows) {
    BLOBNBOX_IT it(row->blob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      TBOX box = it.data()->bounding_box();
      box.rotate(rotation);
      const int bottom = std::clamp(box.bottom() - min_y, 0, line_count);
      const int top = std::clamp(box.top() - min_y, 0, line_count);
      deltas[bottom] += box.width();
      deltas[top] -= box.width();
    }
  }
  std::vector<int> occupation(line_count, 0);
  int running = 0;
  for (int i = 0; i < line_count; ++i) {
    running += deltas[i];
    occupation[i] = running;
  }
  const float spacing = block->line_spacing;
  const int low = static_cast<int>(std::ceil(spacing * 0.5f));
  const int high = static_cast<int>(std::ceil(spacing * 0.75f));
  // Dividing the sum by window / fraction sets the threshold near the minimum plus that fraction
  // of the window's mean. With a spacing of 40 and a fraction of 0.4, the window is 20 + 30 = 50
  // and the divisor 125.
  const int divisor = static_cast<int>(std::ceil((low + high) / textord_occupancy_threshold));
  const std::vector<int> thresholds = OccupationThresholds(occupation, low, high, divisor);
  const std::vector<int> distances = DropoutDistances(occupation, thresholds);
  const bool debug = textord_show_parallel_rows;
  // Rows are just marked in the loop and deleted after it, because examine still reads the marked
  // ones as neighbours.
  std::vector<bool> doomed(rows.size(), false);
  auto index_of = [min_y](const TO_ROW* row) {
    return static_cast<int>(std::floor(row->intercept())) - min_y;
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    TO_ROW* row = rows[r];
    const int index = std::clamp(index_of(row), 0, line_count - 1);
    const int d = distances[index];
    if (debug) tprintf("Row at %g(%g), dropout dist=%d,", row->intercept(), row->parallel_c(), d);
    if (std::abs(d) > spacing / 2) {
      if (debug) tprintf(" too far - deleting\n");
      doomed[r] = true;
      continue;
    }
    // Rows are ordered top first: a dropout above (d > 0) looks at earlier rows.
    const int far_index = index + 2 * d;
    const int lo = std::min(index, far_index);
    const int hi = std::max(index, far_index);
    auto examine = [&](int step) {
      for (int n = static_cast<int>(r) + step; n >= 0 && n < static_cast<int>(rows.size());
           n += step) {
        const int other = index_of(rows[n]);
        if (other > lo && other < hi) {
          if (debug) tprintf(" nearer neighbour (%d) at %g\n", other, rows[n]->intercept());
          return true;
        }
        // Rows are sorted, so the first one that is neither nearer nor tied ends the search.
        if (other != index && other != far_index) return false;
        if (rows[n]->believability() >= row->believability()) {
          if (debug) {
            tprintf(" equal but more believable at %g (%g/%g)\n", rows[n]->intercept(),
                    rows[n]->believability(), row->believability());
          }
          return true;
        }
      }
      return false;
    };
    bool remove = false;
    if (d > 0) {
      remove = examine(-1);
    } else if (d < 0) {
      remove = examine(1);
    } else {
      // The row sits on the dropout itself, so lo equals hi and none can be nearer. Rivals share
      // its index and may stand on either side in the order.
      remove = examine(-1) || examine(1);
    }
    if (remove) {
      doomed[r] = true;
    } else if (debug) {
      tprintf(" keeping\n");
    }
  }
  std::vector<TO_ROW*> kept;
  for (size_t r = 0; r < rows.size(); ++r) {
    // The blobs leave the row before it is deleted, and kept rows give theirs up too, so that the
    // next pass can deal them all out again.
    ReturnBlobs(rows[r], block);
    if (doomed[r]) {
      delete rows[r];
    } else {
      kept.push_back(rows[r]);
    }
  }
  PutRows(block, &kept);
}

void ResetRowLimits(TO_BLOCK* block) {
  const bool debug = textord_show_expanded_rows;
  if (debug) {
    tprintf("Adjusting row limits for block(%d,%d)\n", block->block->bounding_box().left(),
            block->block->bounding_box().top());
  }
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW* row = it.data();
    const float size = row->max_y() - row->min_y();
    if (debug) {
      tprintf("Row at %f has min %f, max %f, size %f\n", row->intercept(), row->min_y(),
              row->max_y(), size);
    }
    // Keeps the row's height but places a quarter of it below the baseline and the rest above. A
    // row 40 tall with intercept 100 goes from 90 to 130.
    row->set_limits(row->intercept() - size * 0.25f, row->intercept() + size * 0.75f);
    row->merged = false;
  }
}

// Measures each row's distance to the row above and, when the distances agree well, replaces the
// block's size estimates with them. Rows must be in order of decreasing intercept. A block without
// rows is left untouched.
void LineSpacingStats(TO_BLOCK* block) {
  std::vector<TO_ROW*> rows;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) rows.push_back(it.data());
  if (rows.empty()) return;
  const bool debug = textord_show_expanded_rows;
  std::vector<TO_ROW*> spaced;
  // Runs from the last row down to index 1, since the top row has no row above it to measure from.
  for (size_t i = rows.size(); i-- > 1;) {
    TO_ROW* row = rows[i];
    row->spacing = rows[i - 1]->intercept() - row->intercept();
    // Rows on practically the same line would pull the median down, so their spacing is set to 0
    // and left out of the statistics.
    if (std::fabs(row->spacing) < 0.1f) row->spacing = 0.0f;
    if (debug) tprintf("Row at %g yields spacing of %g\n", row->intercept(), row->spacing);
    if (row->spacing != 0.0f) spaced.push_back(row);
  }
  block->key_row = rows.front();
  if (block->line_spacing > 0) {
    block->baseline_offset = std::fmod(block->key_row->parallel_c(), block->line_spacing);
  }
  if (debug) {
    tprintf("Blob based spacing=(%g,%g), offset=%g", block->line_size, block->line_spacing,
            block->baseline_offset);
  }
  const size_t n = spaced.size();
  if (n > 0) {
    std::sort(spaced.begin(), spaced.end(),
              [](const TO_ROW* a, const TO_ROW* b) { return a->spacing < b->spacing; });
    const float iqr = spaced[3 * n / 4]->spacing - spaced[n / 4]->spacing;
    block->key_row = spaced[n / 2];
    const float median = block->key_row->spacing;
    if (debug) tprintf(" row based=%g(%g)", median, iqr);
    // The median is trusted when there are at least three spacings and their middle half is
    // narrow. Otherwise the sizes derived from the blobs stand.
    if (n >= 3 && median > 0 && iqr < median * textord_linespace_iqrlimit) {
      if (textord_new_initial_xheight) {
        block->line_size = std::min(median, block->line_spacing);
      } else if (median > block->line_size && median < block->line_spacing) {
        block->line_size = median;
      } else if (median > block->line_spacing) {
        block->line_size = block->line_spacing;
      }
      block->line_size = std::max<float>(block->line_size, textord_min_xheight);
      block->line_spacing = median;
      block->max_blob_size = median * textord_excess_blobsize;
    }
  }
  if (block->line_spacing > 0) {
    // Computed again because key_row and line_spacing may both have changed since the first time.
    block->baseline_offset = std::fmod(block->key_row->intercept(), block->line_spacing);
  }
  if (debug) {
    tprintf("\nEstimate line size=%g, spacing=%g, offset=%g\n", block->line_size,
            block->line_spacing, block->baseline_offset);
  }
}

// Resets the limits around the baselines, deals the blobs out again, refits, and then stretches
// each row towards a full line height, swallowing or stopping at its neighbours. It expects the
// blobs on the block, as PruneRowsByDropout leaves them.
void GrowRows(TO_BLOCK* block, float gradient) {
  ResetRowLimits(block);
  if (textord_new_initial_xheight) {
    if (block->get_rows()->empty()) return;
    LineSpacingStats(block);
  }
  // No new rows are made here, and rows that win no blob are deleted, so the list can end up
  // empty.
  DistributeBlobsToRows(block, &gradient, 4, true, false);
  if (block->get_rows()->empty()) return;
  RefitRowsParallel(block, gradient);
  if (!textord_new_initial_xheight) LineSpacingStats(block);
  const bool debug = textord_show_expanded_rows;
  const float size = block->line_size * textord_expansion_factor;
  std::vector<TO_ROW*> rows = TakeRows(block);
  // Rows are stored top first, so this works upwards from the bottom of the block.
  for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
    TO_ROW* row = rows[i];
    float y_min = row->min_y();
    float y_max = row->max_y();
    float target = row->intercept() - size * 0.25f;
    if (y_min > target) {
      if (debug)
        tprintf("Expanding bottom of row at %f from %f to %f\n", row->intercept(), y_min, target);
      while (i + 1 < static_cast<int>(rows.size()) && rows[i + 1]->max_y() > target) {
        TO_ROW* below = rows[i + 1];
        // With the row's bottom at 100 and the target at 90, a row from 92 to 97 lies wholly
        // inside and is absorbed. One from 80 to 95 stops the growth at 95, and one from 80 to 105
        // already overlaps, so the bottom stays at 100.
        if (below->min_y() > target) {
          if (debug) tprintf("Eating row below at %f\n", below->intercept());
          row->add_row(below);
          rows.erase(rows.begin() + i + 1);
          delete below;
        } else {
          if (below->max_y() < y_min) {
            target = below->max_y();
            if (debug)
              tprintf("Truncating limit to %f due to touching row at %f\n", target,
                      below->intercept());
          } else {
            target = y_min;
            if (debug)
              tprintf("Not expanding limit beyond %f due to touching row at %f\n", target,
                      below->intercept());
          }
          break;
        }
      }
      y_min = target;
    }
    target = row->intercept() + size * 0.75f;
    if (y_max < target) {
      if (debug)
        tprintf("Expanding top of row at %f from %f to %f\n", row->intercept(), y_max, target);
      while (i > 0 && rows[i - 1]->min_y() < target) {
        TO_ROW* above = rows[i - 1];
        if (above->max_y() < target) {
          if (debug) tprintf("Eating row above at %f\n", above->intercept());
          row->add_row(above);
          rows.erase(rows.begin() + i - 1);
          delete above;
          // Erasing an earlier entry moves the current row down one place, and without this step
          // rows[i - 1] would be the row itself.
          --i;
        } else {
          if (above->min_y() > y_max) {
            target = above->min_y();
            if (debug)
              tprintf("Truncating limit to %f due to touching row at %f\n", target,
                      above->intercept());
          } else {
            target = y_max;
            if (debug)
              tprintf("Not expanding limit beyond %f due to touching row at %f\n", target,
                      above->intercept());
          }
          break;
        }
      }
      y_max = target;
    }
    row->set_limits(y_min, y_max);
  }
  PutRows(block, &rows);
}

// Takes one block from rough rows to final ones, given the page gradient. Fitting comes first
// because pruning needs the intercepts, and pruning leaves the blobs on the block for GrowRows.
void SettleRows(const IPOINT& page_top_right, TO_BLOCK* block, float gradient) {
  RefitRowsParallel(block, gradient);
  PruneRowsByDropout(block, gradient);
  GrowRows(block, gradient);
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    // Emptying the grown rows lets pass 1 assign the blobs afresh against the final limits. A row
    // that attracts none is dropped in that pass.
    ReturnBlobs(row_it.data(), block);
  }
  DistributeBlobsToRows(block, &gradient, 1, false, false);
  AppendList(&block->large_blobs, &block->blobs);
  // Large blobs join after the normal ones have settled the rows. They and any leftovers may start
  // a row here, but a poor fit is not forced into an existing one.
  DistributeBlobsToRows(block, &gradient, 2, true, true);
  AppendList(&block->noise_blobs, &block->blobs);
  AppendList(&block->small_blobs, &block->blobs);
  // Noise and small blobs come last and cannot create rows, so specks do not turn into text lines.
  // What fits nowhere stays on block->blobs.
  DistributeBlobsToRows(block, &gradient, 3, false, false);
}

// Works in two sweeps, because the gradient is drawn from the rows of all blocks and must be known
// before any block is settled. The first sweep follows the skew as it goes and fits each row
// freely.
float BuildRows(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks) {
  TO_BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_BLOCK* block = block_it.data();
    DistributeBlobsToRows(block, nullptr, 0, true, true);
    TO_ROW_IT row_it(block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) FitRowLine(row_it.data());
  }
  float error = 0.0f;
  const float gradient = EstimatePageGradient(blocks, &error);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    SettleRows(page_top_right, block_it.data(), gradient);
  }
  return gradient;
}

// Moves the whole list into one new row, whatever the heights of the blobs, and returns their mean
// height. An empty list makes no row and returns 0, which also keeps the final division from
// meeting a zero count.
float RowFromBlobs(TO_BLOCK* block, BLOBNBOX_LIST* blobs) {
  BLOBNBOX_IT it(blobs);
  if (it.empty()) return 0.0f;
  it.sort(&BLOBNBOX::SortByBoxLeft);
  TO_ROW* row = nullptr;
  double total_height = 0.0;
  int count = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.extract();
    const TBOX& box = blob->bounding_box();
    total_height += box.height();
    ++count;
    if (row == nullptr) {
      row = new TO_ROW(blob, box.top(), box.bottom(), block->line_size);
    } else {
      row->add_blob(blob, box.top(), box.bottom(), block->line_size);
    }
  }
  block->get_rows()->push_back(row);
  return static_cast<float>(total_height / count);
}

// Puts everything in the block on a single row without any row finding. The returned gradient is
// estimated over all of blocks, not just this one.
float OneRowPerBlock(const IPOINT& page_top_right, bool allow_sub_blobs, TO_BLOCK* block,
                     TO_BLOCK_LIST* blocks) {
  AppendList(&block->small_blobs, &block->blobs);
  AppendList(&block->noise_blobs, &block->blobs);
  AppendList(&block->large_blobs, &block->blobs);
  bool made_row = false;
  if (allow_sub_blobs && block->blobs.singleton()) {
    // Light text cut out of a dark box: the holes are the letters. A lone character
    // with holes ("O", "8") or an underlined word keeps its own ink.
    C_BLOB* blob = block->blobs.first()->cblob();
    if (blob != nullptr && !blob->out_list()->empty() && blob->LooksLikeLightTextOnDarkBox()) {
      C_OUTLINE_IT child_it(blob->out_list()->first()->child());
      BLOBNBOX_IT hole_it(&block->small_blobs);
      for (child_it.mark_cycle_pt(); !child_it.cycled_list(); child_it.forward()) {
        // The outline is copied because the original still belongs to the dark box, which stays on
        // block->blobs. small_blobs was emptied above, so it holds nothing but these holes.
        C_BLOB* hole = new C_BLOB(new C_OUTLINE(*child_it.data()));
        hole->CheckInverseFlagAndDirection();
        hole_it.add_to_end(new BLOBNBOX(hole));
      }
      if (!block->small_blobs.empty()) {
        const float mean_height = RowFromBlobs(block, &block->small_blobs);
        if (mean_height > block->line_size) {
          // The size estimate came from the dark box; the letters set the sizes now, and
          // the spacing must not be smaller than a line or the baselines shrink to it.
          block->line_size = mean_height;
          // With a line size of 10 from the box and letters 24 high on average, the size becomes
          // 24 and the spacing at least 48.
          block->line_spacing = std::max(block->line_spacing, mean_height * 2.0f);
          block->max_blob_size = std::max(
              block->max_blob_size, static_cast<float>(mean_height * textord_excess_blobsize));
        }
        made_row = true;
      }
    }
  }
  if (!made_row) {
    if (block->blobs.empty()) {
      const TBOX& box = block->block->bounding_box();
      block->blobs.push_back(new BLOBNBOX(C_BLOB::FakeBlob(box)));
    }
    RowFromBlobs(block, &block->blobs);
  }
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) FitRowLine(row_it.data());
  return EstimatePageGradient(blocks, nullptr);
}

}  // namespace vellacore
