// Choosing the column layout of every horizontal band of a page.
//
// Defines:
//   ColumnLayout  collects candidate layouts from per-grid-row partition sets, ranks them,
//                 assigns one to every range of grid rows and measures the column gap.
//
// Notes:
//   (1) The layout owns its candidates; best_columns() points at them (null for rows that
//       no candidate fits and no range reached).
//   (2) Row sets are made from partitions by the grid row of their box's bottom-left corner
//       and refer to the partitions without owning them; the caller deletes the sets.
#ifndef VELLACORE_TEXTORD_COLUMNLAYOUT_H
#define VELLACORE_TEXTORD_COLUMNLAYOUT_H

#include <vector>

#include "textord/bbgrid.h"
#include "textord/colpartition.h"
#include "textord/colpartitionset.h"

namespace vellacore {

class ColumnLayout {
 public:
  explicit ColumnLayout(WidthTest width_test) : width_test_(std::move(width_test)) {}
  ~ColumnLayout();
  ColumnLayout(const ColumnLayout&) = delete;
  ColumnLayout& operator=(const ColumnLayout&) = delete;

  // One set per grid row (null where the row has no partition). Noise partitions and
  // unknown ones holding a single blob are left out.
  static std::vector<ColPartitionSet*> MakeRowSets(const std::vector<ColPartition*>& partitions,
                                                   const GridBase& grid);

  // Candidates from the row sets (good-width parts first), plus the whole-page column made
  // from partitions; then every row gets a layout. False when there is no candidate. With
  // no row set at all only the whole-page column is offered (and every row gets it).
  bool ChooseColumns(const std::vector<ColPartitionSet*>& row_sets,
                     const std::vector<ColPartition*>& partitions);

  const std::vector<ColPartitionSet*>& candidates() const { return candidates_; }
  const std::vector<ColPartitionSet*>& best_columns() const { return best_columns_; }
  int mean_column_gap() const { return mean_column_gap_; }
  bool multi_column() const { return multi_column_; }

 private:
  void AssignLayouts(const std::vector<ColPartitionSet*>& row_sets);
  void MeasureColumnGap();
  ColPartitionSet* WholePageColumn(const std::vector<ColPartition*>& partitions) const;

  WidthTest width_test_;
  std::vector<ColPartitionSet*> candidates_;
  std::vector<ColPartitionSet*> best_columns_;
  int mean_column_gap_ = 0;
  bool multi_column_ = false;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLUMNLAYOUT_H
