// Chopping of fixed-pitch rows: a character blob that covers several pitch cells (touching
// characters) is cut at the cell edges into one blob per cell.
//
// Defines:
//   FixedPitchCellEdges  the cell edges of a row: the cuts of its pitch segmentation, or a
//                        regular grid of the pitch from the leftmost character.
//   RowCellEdges         the same with the cuts taken from a working row's character cells.
//   CellEdgesInside      the edges that fall well inside one character box.
//   ChopBlobAtEdges      cuts a blob along near-vertical paths into pieces.
//   RenderBlobMask, BlobsFromMask, MergeBlobList  blob <-> pixel mask helpers shared with
//                        the underline code.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. An edge at x separates the pixel
//       columns x - 1 and x.
//   (2) The cut paths may bend by at most max_bend pixels from the nominal edge, so that
//       they can follow the thinnest joint between two characters.
#ifndef VELLACORE_TEXTORD_FPCHOP_H
#define VELLACORE_TEXTORD_FPCHOP_H

#include <cstdint>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/rect.h"
#include "ccstruct/stepblob.h"

namespace vellacore {

// Cell edges covering [left, right]. segmentation_cuts (left to right, may be empty) are
// used where they are; a row without them gets a grid of pitch whose first cell is centred
// on the leftmost character box [left, first_right].
std::vector<int> FixedPitchCellEdges(const std::vector<int>& segmentation_cuts, int left,
                                     int first_right, int right, float pitch);

// FixedPitchCellEdges with the row's character cells (its pitch segmentation) as the cuts.
std::vector<int> RowCellEdges(TO_ROW* row, int left, int first_right, int right, float pitch);

// The edges that cut box: those at least a quarter pitch (2 pixels at least) inside it,
// kept at least half a pitch apart. Empty when the box fits one cell.
std::vector<int> CellEdgesInside(const TBOX& box, const std::vector<int>& edges, float pitch);

// Cuts blob (owned) at the edges (left to right, inside its box) into pieces, left to right,
// one per cell that holds ink; all outlines of one cell form one blob. The caller owns the
// result. A blob that cannot be cut usefully (inverse outlines, fewer than two pieces with
// outlines) comes back whole as the only element.
std::vector<C_BLOB*> ChopBlobAtEdges(C_BLOB* blob, const std::vector<int>& edges, int max_bend);

// The blob's ink over its box as a mask, row 0 at the box top (1 = ink); sets *width and
// *height (0 for an empty blob).
std::vector<uint8_t> RenderBlobMask(const C_BLOB* blob, int* width, int* height);
// The connected components of mask (row 0 at the top) as blobs appended to out, placed so
// that the mask's bottom-left pixel lies at (left, bottom). Components too small to trace
// (fewer than 8 steps) are dropped.
void BlobsFromMask(const std::vector<uint8_t>& mask, int width, int height, int left, int bottom,
                   C_BLOB_LIST* out);
// All outlines of the list's blobs moved into one blob (the list is emptied); null when the
// list is empty.
C_BLOB* MergeBlobList(C_BLOB_LIST* blobs);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_FPCHOP_H
