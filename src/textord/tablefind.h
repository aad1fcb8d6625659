// Table detection: finds table regions among a page's column partitions and retypes the
// text partitions inside them as tables.
//
// Defines:
//   TablePartition   the detector's own copy of one partition: box, kind, blob boxes, leader
//                    flag, and the candidate mark with the kind it had before marking.
//   ColSegment       a rectangle of the page with the counts of partition kinds it covers.
//   TableDetector    page statistics, candidate marking and cleaning, column blocks and
//                    segments, table regions from projections, the false-table test, the
//                    optional structure check, and retyping.
//   TablePartitionBefore  the partition order used throughout (a strict weak ordering).
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up (the deskewed page of the column finder).
//   (2) The detector works on plain TablePartition records so that the geometric core needs no
//       grid; the ColPartition entry points copy partitions in and hand kinds back, one per
//       input partition, in the caller's order. Nothing here owns a ColPartition or a blob.
#ifndef VELLACORE_TEXTORD_TABLEFIND_H
#define VELLACORE_TEXTORD_TABLEFIND_H

#include <array>
#include <utility>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/rect.h"
#include "textord/colpartition.h"
#include "textord/colpartitionset.h"

namespace vellacore {

struct TablePartition {
  TBOX box;
  BlockKind kind = PT_FLOWING_TEXT;
  bool leader = false;
  std::vector<TBOX> blobs;  // Blob boxes; any order (sorted left to right when used).

  // Filled by the detector.
  bool table_candidate = false;
  BlockKind previous_kind = PT_UNKNOWN;  // Kind before the candidate mark.
  int above = -1;                        // Index of the nearest text partition above.
  int below = -1;
  int space_above = -1;  // Vertical gap to that neighbour (-1 when there is none).
  int space_below = -1;
};

// Bottom, then left, then top, then right: a strict weak ordering on boxes (empty boxes
// included, since TBOX keeps its raw edges).
bool TablePartitionBefore(const TablePartition& a, const TablePartition& b);

class ColSegment {
 public:
  ColSegment() { kind_counts_.fill(0); }
  explicit ColSegment(const TBOX& box) : box_(box) { kind_counts_.fill(0); }

  const TBOX& bounding_box() const { return box_; }
  void set_bounding_box(const TBOX& box) { box_ = box; }
  // Adds one covered partition of the given kind (candidates count as PT_TABLE).
  void CountKind(BlockKind kind) { ++kind_counts_[kind < PT_COUNT ? kind : PT_UNKNOWN]; }
  int kind_count(BlockKind kind) const { return kind_counts_[kind]; }
  void ClearCounts() { kind_counts_.fill(0); }

 private:
  TBOX box_;
  std::array<int, PT_COUNT> kind_counts_;
};

class TableDetector {
 public:
  TableDetector(int gridsize, const IPOINT& bleft, const IPOINT& tright);

  void SetResolution(int resolution) { resolution_ = resolution; }
  void SetLeftToRight(bool left_to_right) { left_to_right_ = left_to_right; }

  // ---- Column-finder entry points ----
  // Copies every non-noise partition (boxes, blob boxes, kind from its region type, leader
  // flag from its flow) and the block's small blobs as potential leaders.
  void CopyCleanPartitions(const std::vector<ColPartition*>& partitions, const TO_BLOCK* block);
  // Runs detection on the copied partitions; best_columns has one set per grid row (nulls
  // allowed). Returns the new kind of each partition given to CopyCleanPartitions, in order.
  // The width test and reskew are accepted for the caller's convenience: regions are found
  // and returned in the deskewed frame the partitions live in.
  std::vector<BlockKind> FindTableRegions(const std::vector<ColPartitionSet*>& best_columns,
                                          const WidthTest& width_test, const FPOINT& reskew);

  // ---- Geometric core ----
  // Small dot-like blobs that may form leaders (CopyCleanPartitions sets them from the block).
  void SetLeaderBlobs(std::vector<TBOX> blobs) { leader_blobs_ = std::move(blobs); }

  // column_rows[r] holds the column boxes of grid row r (bottom to top); an empty table means
  // one column covering the page. Retypes *partitions (see the file comment) and returns the
  // accepted table regions.
  std::vector<TBOX> FindTables(std::vector<TablePartition>* partitions,
                               const std::vector<std::vector<TBOX>>& column_rows);

  // Page statistics of the last run.
  int median_x_height() const { return median_x_height_; }
  int median_blob_width() const { return median_blob_width_; }
  int median_ledding() const { return median_ledding_; }
  const std::vector<ColSegment>& column_segments() const { return col_segments_; }
  const std::vector<TBOX>& table_regions() const { return table_regions_; }

  // ---- Steps, public for tests ----
  void ComputePageStatistics(std::vector<TablePartition>* partitions);
  void MarkCandidates(std::vector<TablePartition>* partitions) const;
  // Merges per-row column boxes into column blocks (edges within 20 px, rows touching
  // within 4 px).
  static std::vector<TBOX> MakeColumnBlocks(const std::vector<std::vector<TBOX>>& column_rows);
  // True when the text inside region shows at least two separate columns on the x axis.
  bool HasTwoColumns(const std::vector<TablePartition>& partitions, const TBOX& region) const;
  // Whether a text partition outside region continues one inside it on the same line, within
  // twice the inside one's height: the region cuts a line of running text. The cells of a
  // table all lie inside its region.
  bool CutsTextLine(const std::vector<TablePartition>& partitions, const TBOX& region) const;

 private:
  bool IsCandidateByShape(const TablePartition& part) const;
  void CleanCandidates(std::vector<TablePartition>* partitions) const;
  void FillCandidates(std::vector<TablePartition>* partitions) const;
  void MakeColumnSegments(const std::vector<TablePartition>& partitions,
                          const std::vector<std::vector<TBOX>>& column_rows);
  void FindRegionsInSegments(const std::vector<TablePartition>& partitions);
  TBOX GrowToRuleLines(const std::vector<TablePartition>& partitions, const TBOX& region) const;
  static void MergeOverlappingRegions(std::vector<TBOX>* regions, int line_tolerance);
  void RecognizeRegions(const std::vector<TablePartition>& partitions);
  void Retype(std::vector<TablePartition>* partitions) const;
  int RowGapLimit() const;
  int ColumnGapMin() const;

  int gridsize_;
  IPOINT bleft_;
  IPOINT tright_;
  int resolution_ = 300;
  bool left_to_right_ = true;
  int median_x_height_ = 0;
  int median_blob_width_ = 0;
  int median_ledding_ = 0;

  std::vector<TablePartition> clean_partitions_;
  std::vector<int> clean_to_input_;  // Index in the caller's partition list.
  int input_count_ = 0;
  std::vector<BlockKind> input_kinds_;
  std::vector<TBOX> leader_blobs_;
  std::vector<ColSegment> col_segments_;
  std::vector<TBOX> table_regions_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TABLEFIND_H
