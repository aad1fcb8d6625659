// Blocks from partitions: the typed, linked partitions of the grid become BLOCKs in reading
// order, each with the working block that holds its blobs.
//
// Defines:
//   WorkingPartSet      the partitions of one column (or column gap) of the current layout
//                       while the grid is walked downwards, and the blocks completed so far.
//   BuildBlocks         the walk: working sets per column, re-mapped where the layout
//                       changes; completed sets become blocks.
//   EachPartitionABlock one block per partition (sparse modes).
//   BlocksToPage        rotates, reskews and un-mirrors the blocks back to the page.
//   SpacingRuns, EvenOutSpacings, SpacingsAgree, SpacingMatches, SumsMatch, TypicalSpacing,
//   BlockFromRun        the line-spacing runs and the polygon tracing of one block.
//
// Notes:
//   (1) Coordinates: the upright, deskewed frame of the column finder until BlocksToPage.
//   (2) Blobs must already be out of the working block's lists, each held by its partition
//       alone (owns blobs set): a block takes its partitions' blobs into its working block,
//       and the partitions are then deleted. Blocks and working blocks are appended to the
//       caller's lists pairwise (the i-th working block belongs to the i-th block).
//   (3) The grid walked by BuildBlocks / EachPartitionABlock is left empty.
#ifndef VELLACORE_TEXTORD_WORKINGPARTSET_H
#define VELLACORE_TEXTORD_WORKINGPARTSET_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/points.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"
#include "textord/colpartitionset.h"

namespace vellacore {

// Page corners and resolution shared by the block-making steps.
struct BlockContext {
  IPOINT bleft;
  IPOINT tright;
  int resolution = 300;
};

// Whether two of the partitions are cells side by side that overlap vertically without
// sharing a line (a table row whose cells hold different numbers of lines).
bool HoldsStaggeredCells(const std::vector<ColPartition*>& parts);

class WorkingPartSet {
 public:
  // column: the layout's column this set collects (null for a gap); not owned.
  explicit WorkingPartSet(ColPartition* column) : column_(column) {}
  WorkingPartSet(const WorkingPartSet&) = delete;
  WorkingPartSet& operator=(const WorkingPartSet&) = delete;

  ColPartition* column() const { return column_; }
  void set_column(ColPartition* column) { column_ = column; }
  const std::vector<ColPartition*>& parts() const { return parts_; }
  void AddPartition(ColPartition* part) { parts_.push_back(part); }

  // Turns the collected partitions into blocks, then moves every completed block (earlier
  // ones first) to the ends of blocks and to_blocks. Used partitions go to used_parts.
  void ExtractCompletedBlocks(const BlockContext& context, std::vector<ColPartition*>* used_parts,
                              BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks);
  // Puts blocks (completed elsewhere, in reading order) before this set's own completed ones.
  void InsertCompletedBlocks(BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks);

 private:
  void MakeBlocks(const BlockContext& context, std::vector<ColPartition*>* used_parts);

  ColPartition* column_;
  std::vector<ColPartition*> parts_;
  BLOCK_LIST completed_blocks_;
  TO_BLOCK_LIST completed_to_blocks_;
};

// Walks the grid top to bottom with best_columns (one layout per grid row; null rows keep
// the previous layout) and appends the blocks in reading order. Noise partitions are deleted
// with their blobs.
void BuildBlocks(ColPartitionGrid* grid, const std::vector<ColPartitionSet*>& best_columns,
                 const BlockContext& context, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks);
// Every partition of the grid (grid order) becomes a block of its own.
void EachPartitionABlock(ColPartitionGrid* grid, const BlockContext& context, BLOCK_LIST* blocks,
                         TO_BLOCK_LIST* to_blocks);

// The finder's rotations as BlocksToPage needs them.
struct BlockRotations {
  bool right_to_left = false;
  FPOINT rotation{1.0f, 0.0f};       // page turn applied before layout
  FPOINT rerotate{1.0f, 0.0f};       // its inverse
  FPOINT text_rotation{1.0f, 0.0f};  // classify rotation of horizontal blocks
};
// Mirrors (right-to-left), reskews and rotates every block and its working block's blobs
// back to the page, numbering them from 1. For a right-to-left page deskew and reskew are
// exchanged first (the caller's vectors change).
void BlocksToPage(const BlockRotations& rotations, FPOINT* deskew, FPOINT* reskew,
                  TO_BLOCK_LIST* to_blocks);

// ---- Line-spacing runs (exposed for tests) ----
// Side step and top / bottom spacing of each partition (in order, top first; each must hold
// blobs), evened out, and the cut into runs of consistent spacing. Partitions are not moved.
std::vector<std::vector<ColPartition*>> SpacingRuns(const BlockContext& context,
                                                    const std::vector<ColPartition*>& parts);
// Gives each group of consistently spaced lines its mean spacings (blips tolerated).
void EvenOutSpacings(int resolution, int page_height, const std::vector<ColPartition*>& parts);
bool SpacingsAgree(const ColPartition& a, const ColPartition& b, int resolution);
bool SpacingMatches(const ColPartition& a, int spacing, int resolution);
bool SumsMatch(const ColPartition& a, const ColPartition& b, int spacing, int resolution);
// Median of the top and bottom spacings of parts[from..end].
int TypicalSpacing(const std::vector<ColPartition*>& parts, size_t from, int page_height);

// One block (with its working block, returned; its BLOCK is to_block->block, owned by the
// caller) from a run of partitions, whose blobs it takes; null for no partitions or a text
// block without blobs. The partitions are sorted into reading order first and go to
// used_parts.
TO_BLOCK* BlockFromRun(const BlockContext& context, std::vector<ColPartition*> parts,
                       std::vector<ColPartition*>* used_parts);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_WORKINGPARTSET_H
