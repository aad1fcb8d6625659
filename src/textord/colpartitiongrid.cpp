// Partition grid: contents and the refinement steps of block finding.
#include "textord/colpartitiongrid.h"

#include <algorithm>
#include <set>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

ColPartitionGrid::ColPartitionGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright)
    : BBGrid<ColPartition>(gridsize, bleft, tright) {}

std::vector<ColPartition*> ColPartitionGrid::AllPartitions() const {
  std::vector<ColPartition*> parts;
  GridSearch<ColPartition> search(const_cast<ColPartitionGrid*>(this));
  search.StartFullSearch();
  for (ColPartition* part = search.NextFullSearch(); part != nullptr;
       part = search.NextFullSearch()) {
    parts.push_back(part);
  }
  return parts;
}

void ColPartitionGrid::DeletePartition(ColPartition* part) {
  RemoveBBox(part);
  part->DeleteBoxes();
  delete part;
}

void ColPartitionGrid::DeleteParts() {
  std::vector<ColPartition*> parts = AllPartitions();
  Clear();
  for (ColPartition* part : parts) {
    part->DeleteBoxes();
    delete part;
  }
}

const ColPartitionSet* ColPartitionGrid::ColumnsFor(
    const std::vector<ColPartitionSet*>& best_columns, const ColPartition& part) const {
  int grid_x, grid_y;
  GridCoords(part.bounding_box().left(), part.bounding_box().bottom(), &grid_x, &grid_y);
  if (grid_y < 0 || grid_y >= static_cast<int>(best_columns.size())) return nullptr;
  return best_columns[grid_y];
}

// Unfinished steps below do nothing yet; bodies follow.
void ColPartitionGrid::AttachTabs(const TabFind&) {}
void ColPartitionGrid::MeasureMargins(const std::vector<ColPartitionSet*>&) {}
int ColPartitionGrid::MarginSearch(int, bool, int limit, int, int, const ColPartition*) {
  return limit;
}
void ColPartitionGrid::SplitAcrossGaps(const std::vector<ColPartitionSet*>&,
                                       const BBGrid<BLOBNBOX>&) {}
void ColPartitionGrid::MergeWithinColumns(const std::vector<ColPartitionSet*>&) {}
void ColPartitionGrid::AdoptSpecks(TO_BLOCK*) {}
void ColPartitionGrid::AddRuleLines(TabStopLine_LIST*, bool) {}
void ColPartitionGrid::AssignKinds(int resolution,
                                   const std::vector<ColPartitionSet*>& best_columns) {
  for (ColPartition* part : AllPartitions()) {
    part->AssignKind(resolution, ColumnsFor(best_columns, *part));
  }
}
void ColPartitionGrid::DropUnderlines(TabStopLine_LIST*) {}
void ColPartitionGrid::DropUntyped(TO_BLOCK*) {}
void ColPartitionGrid::LinkLines() {}
void ColPartitionGrid::MarkCaptions() {}
void ColPartitionGrid::SimplifyLinks() {}
void ColPartitionGrid::SmoothKinds() {}
void ColPartitionGrid::ReTypeBlobs(BLOBNBOX_LIST*) {}
void ColPartitionGrid::ReflectInYAxis() {}

}  // namespace vellacore
