// Column candidates, their assignment to ranges of grid rows, and the mean column gap.
#include "textord/columnlayout.h"

#include <algorithm>
#include <climits>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// A band of at most this many incompatible rows can be bridged.
const int kMaxIncompatibleBarrier = 2;

}  // namespace

ColumnLayout::~ColumnLayout() {
  for (ColPartitionSet* set : candidates_) delete set;
}

std::vector<ColPartitionSet*> ColumnLayout::MakeRowSets(
    const std::vector<ColPartition*>& partitions, const GridBase& grid) {
  std::vector<std::vector<ColPartition*>> rows(grid.gridheight());
  for (ColPartition* part : partitions) {
    if (part->region_type() == REGION_NOISE) continue;
    if (part->region_type() == REGION_UNKNOWN && part->boxes().size() == 1) continue;
    const TBOX& box = part->bounding_box();
    int gx, gy;
    grid.GridCoords(box.left(), box.bottom(), &gx, &gy);
    rows[gy].push_back(part);
  }
  std::vector<ColPartitionSet*> sets(rows.size(), nullptr);
  for (size_t y = 0; y < rows.size(); ++y) {
    if (rows[y].empty()) continue;
    // LegalColumnCandidate expects this order; parts with equal keys keep their incoming order.
    std::stable_sort(
        rows[y].begin(), rows[y].end(),
        [](const ColPartition* a, const ColPartition* b) { return a->left_key() < b->left_key(); });
    sets[y] = new ColPartitionSet(rows[y], false);
  }
  return sets;
}

ColPartitionSet* ColumnLayout::WholePageColumn(const std::vector<ColPartition*>& partitions) const {
  ColPartition* single = nullptr;
  for (const ColPartition* part : partitions) {
    bool usable = part->IsImageType() && part->region_type() != REGION_NOISE;
    usable =
        usable || (part->IsTextType() && part->flow() >= FLOW_CHAIN && part->flow() != FLOW_LEADER);
    if (!usable) continue;
    if (single == nullptr) {
      // A copy, because widening the column below must not alter a partition of the page. It is
      // typed as text even when it starts from an image, since LegalColumnCandidate wants a text
      // part.
      single = part->ShallowCopy();
      single->set_region_type(REGION_TEXT);
      continue;
    }
    // The column takes the outermost tabs: parts with keys 50 to 300, 20 to 250 and 400 to 700
    // give one column from 20 to 700.
    if (part->left_key() < single->left_key()) single->CopyLeftTab(*part);
    if (part->right_key() > single->right_key()) single->CopyRightTab(*part);
  }
  if (single == nullptr) return nullptr;
  // The goodness depends on the final width and must be known before the set is built, since the
  // constructor reads it for the coverage.
  single->SetColumnGoodness(width_test_);
  return new ColPartitionSet({single}, true);
}

bool ColumnLayout::ChooseColumns(const std::vector<ColPartitionSet*>& row_sets,
                                 const std::vector<ColPartition*>& partitions) {
  // Sets handed out earlier by candidates() or best_columns() are gone after this point.
  for (ColPartitionSet* set : candidates_) delete set;
  candidates_.clear();
  best_columns_.assign(row_sets.size(), nullptr);
  mean_column_gap_ = 0;
  multi_column_ = false;
  bool any_row = std::any_of(row_sets.begin(), row_sets.end(),
                             [](const ColPartitionSet* set) { return set != nullptr; });
  // Without row sets (a single-column choice) only the whole-page column is offered.
  for (bool good_only : {true, false}) {
    if (!any_row) break;
    for (const ColPartitionSet* set : row_sets) {
      if (set == nullptr || !set->LegalColumnCandidate()) continue;
      ColPartitionSet* copy = set->Copy(good_only);
      if (copy != nullptr) ColPartitionSet::OfferCandidate(copy, width_test_, &candidates_);
    }
    // The looser pass, which takes text parts of any quality, runs only if the good ones gave no
    // candidate.
    if (!candidates_.empty()) break;
  }
  if (textord_debug_tabfind > 0) {
    tprintf("Found %d %s:\n", static_cast<int>(candidates_.size()), "Column candidates");
  }
  ColPartitionSet* whole = WholePageColumn(partitions);
  if (whole != nullptr) ColPartitionSet::OfferCandidate(whole, width_test_, &candidates_);
  if (candidates_.empty()) return false;
  // The order matters: the gap is measured from the layouts and the multi_column_ flag that
  // AssignLayouts sets.
  AssignLayouts(row_sets);
  MeasureColumnGap();
  return true;
}

// Works greedily. Each round takes the unassigned run with the most possible rows, lets them vote
// for a candidate, shrinks the run to where that candidate fits, stretches it over small barriers
// and assigns it. Each round fills at least one empty row and none is emptied again, so the loop
// ends.
void ColumnLayout::AssignLayouts(const std::vector<ColPartitionSet*>& row_sets) {
  int rows = static_cast<int>(row_sets.size());
  int count = static_cast<int>(candidates_.size());
  // INT_MAX marks a candidate that does not fit. As assigned starts at INT_MAX too, cheaper simply
  // means "fits" on an unassigned row, and a strictly lower cost on an assigned one.
  std::vector<std::vector<int>> cost(rows, std::vector<int>(count, INT_MAX));
  std::vector<bool> possible(rows, false);
  std::vector<int> assigned(rows, INT_MAX);
  for (int i = 0; i < rows; ++i) {
    if (row_sets[i] == nullptr) continue;
    for (int j = 0; j < count; ++j) {
      if (candidates_[j]->CompatibleColumns(*row_sets[i], width_test_)) {
        cost[i][j] = candidates_[j]->OutsideWidth(*row_sets[i]);
        possible[i] = true;
      }
    }
  }
  auto cheaper = [&](int row, int j) { return cost[row][j] < assigned[row]; };
  for (;;) {
    // The unassigned run (starting at a possible row) with the most possible rows.
    int best_start = -1, best_end = -1, best_possible = 0;
    for (int i = 0; i < rows;) {
      if (best_columns_[i] != nullptr || !possible[i]) {
        ++i;
        continue;
      }
      int end = i, possibles = 0;
      while (end < rows && best_columns_[end] == nullptr) possibles += possible[end++];
      if (possibles > best_possible) {
        best_possible = possibles;
        best_start = i;
        best_end = end;
      }
      i = end;
    }
    if (best_start < 0) break;
    if (textord_debug_tabfind > 1)
      tprintf("Biggest unassigned range = %d- %d\n", best_start, best_end);
    std::vector<int> votes(count, 0);
    for (int i = best_start; i < best_end; ++i) {
      for (int j = 0; j < count; ++j) votes[j] += cheaper(i, j);
    }
    // A row votes for each candidate that fits it. On equal votes max_element returns the first,
    // which is the better ranked candidate.
    int chosen = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    if (textord_debug_tabfind > 1) tprintf("Range modal column id = %d\n", chosen);
    // Shrink to the longest run where the choice is cheaper or nothing fits.
    int start = best_start, end = best_start, run_start = -1;
    for (int i = best_start; i <= best_end; ++i) {
      bool good = i < best_end && (cheaper(i, chosen) || !possible[i]);
      if (good && run_start < 0) run_start = i;
      if (!good && run_start >= 0) {
        if (i - run_start > end - start) {
          start = run_start;
          end = i;
        }
        run_start = -1;
      }
    }
    if (end <= start) break;  // cannot happen: some possible row is cheaper
    if (textord_debug_tabfind > 1) tprintf("Shrunk range = %d- %d\n", start, end);
    // Extend past small incompatible bands, downwards and then upwards.
    for (int step : {-1, 1}) {
      int edge = step < 0 ? start : end - 1;
      for (;;) {
        int i = edge + step;
        int barrier = 0;
        while (i >= 0 && i < rows && !cheaper(i, chosen)) {
          // Rows that no candidate fits cost nothing to cross; rows that have a fitting candidate
          // but gain nothing from this one add to the barrier.
          barrier += possible[i];
          i += step;
        }
        if (textord_debug_tabfind > 1) tprintf("At %d, Barrier size=%d\n", i, barrier);
        if (barrier > kMaxIncompatibleBarrier) break;
        if (i < 0 || i >= rows) {
          edge = i - step;
          break;
        }
        int good = 0, j = i;
        while (j >= 0 && j < rows) {
          if (cheaper(j, chosen)) {
            ++good;
          } else if (possible[j]) {
            break;
          }
          j += step;
        }
        if (textord_debug_tabfind > 1) tprintf("At %d, good size = %d\n", i, good);
        // A barrier of 2 needs at least 2 gaining rows behind it to be crossed. If they are there,
        // the edge moves to the end of that stretch and the next band is tried.
        if (good < barrier) break;
        edge = j - step;
      }
      if (step < 0) {
        start = edge;
      } else {
        end = edge + 1;
      }
    }
    if (textord_debug_tabfind > 1)
      tprintf("Column id %d applies to range = %d - %d\n", chosen, start, end);
    for (int i = start; i < end; ++i) {
      best_columns_[i] = candidates_[chosen];
      // A bridged row may get a cost of INT_MAX here, so a later range whose candidate fits can
      // still take it over.
      assigned[i] = cost[i][chosen];
    }
    if (candidates_[chosen]->GoodWidthCount() > 1) multi_column_ = true;
  }
  // When no row fits anything, or there were no row sets, the top ranked candidate serves the
  // whole page.
  if (rows > 0 && best_columns_[0] == nullptr &&
      std::none_of(possible.begin(), possible.end(), [](bool p) { return p; })) {
    for (int i = 0; i < rows; ++i) best_columns_[i] = candidates_[0];
  }
}

void ColumnLayout::MeasureColumnGap() {
  int64_t total_width = 0, total_gap = 0;
  int width_count = 0, gap_count = 0;
  for (const ColPartitionSet* set : best_columns_) {
    if (set == nullptr) continue;
    const std::vector<ColPartition*>& parts = set->parts();
    for (size_t i = 0; i < parts.size(); ++i) {
      total_width += parts[i]->ColumnWidth();
      ++width_count;
      if (i + 1 < parts.size()) {
        int vy = parts[i]->vertical().y();
        int key_gap = parts[i + 1]->left_key() - parts[i]->right_key();
        total_gap += vy != 0 ? key_gap / vy : key_gap;
        ++gap_count;
      }
    }
  }
  // Each grid row counts, so a layout weighs by its height: a gap of 30 over 10 rows and one of 60
  // over 5 give 600 / 15 = 40. Without several good columns the mean column width is used instead.
  if (multi_column_ && gap_count > 0) {
    mean_column_gap_ = static_cast<int>(total_gap / gap_count);
  } else {
    mean_column_gap_ = width_count > 0 ? static_cast<int>(total_width / width_count) : 0;
  }
}

}  // namespace vellacore
