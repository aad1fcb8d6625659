// Text line finding: blobs of each working block grouped into rows, page gradient and
// line spacing.
//
// Defines:
//   BuildRows              rows of every working block (the modes that find rows).
//   OneRowPerBlock         all blobs of one block in one row (line, word and char modes).
//   DistributeBlobsToRows  one pass of assigning the block's blobs to rows.
//   FitRowLine, EstimatePageGradient, SettleRows and its steps (RefitRowsParallel,
//   PruneRowsByDropout, GrowRows, ResetRowLimits, LineSpacingStats).
//
// Notes:
//   (1) Rows are kept in order of decreasing height on the page (first = top).
//   (2) Coordinates: pixels, origin bottom-left, y up. Row limits are in deskewed
//       coordinates once a gradient is known.
#ifndef VELLACORE_TEXTORD_MAKEROW_H
#define VELLACORE_TEXTORD_MAKEROW_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"

namespace vellacore {

// Result of fitting a blob to the rows of a block.
enum RowAssignment { ROW_ASSIGN, ROW_REJECT, ROW_NEW };

float BuildRows(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks);
float OneRowPerBlock(const IPOINT& page_top_right, bool allow_sub_blobs, TO_BLOCK* block,
                     TO_BLOCK_LIST* blocks);

// gradient may be null (no skew known yet).
void DistributeBlobsToRows(TO_BLOCK* block, const float* gradient, int pass, bool reject_misses,
                           bool make_new_rows);
void FitRowLine(TO_ROW* row);
// Returns the gradient; sets *error when error is not null.
float EstimatePageGradient(TO_BLOCK_LIST* blocks, float* error);
void SettleRows(const IPOINT& page_top_right, TO_BLOCK* block, float gradient);
void RefitRowsParallel(TO_BLOCK* block, float gradient);
void PruneRowsByDropout(TO_BLOCK* block, float gradient);
void GrowRows(TO_BLOCK* block, float gradient);
void ResetRowLimits(TO_BLOCK* block);
void LineSpacingStats(TO_BLOCK* block);
// All blobs of list (sorted by left edge) into one new row of block; returns the mean blob
// height (0 for an empty list).
float RowFromBlobs(TO_BLOCK* block, BLOBNBOX_LIST* blobs);

// Signed distance of each line to the nearest dropout (exposed for tests): occupation and
// thresholds per line in, distances out.
std::vector<int> DropoutDistances(const std::vector<int>& occupation,
                                  const std::vector<int>& thresholds);
// Per-line occupation thresholds over windows of low + high lines.
std::vector<int> OccupationThresholds(const std::vector<int>& occupation, int low_window,
                                      int high_window, int divisor);

// Rows of a block taken out of its list (in order) and put back.
std::vector<TO_ROW*> TakeRows(TO_BLOCK* block);
void PutRows(TO_BLOCK* block, std::vector<TO_ROW*>* rows);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_MAKEROW_H
