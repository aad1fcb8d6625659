// Edge scanning: from the binary page image to closed chain-coded outlines.
//
// Defines:
//   ScanBlockEdges  scans the part of the image inside a block, row by row from the block's
//                   top line down, and appends one C_OUTLINE per good loop.
//
// Notes:
//   (1) Black is 8-connected and white 4-connected: black pixels touching at a corner share
//       an outline. Pixels outside the block (its polygon's run on each line, else its box)
//       count as white.
//   (2) Loops of fewer than 8 steps, more than kMaxOutlineLength steps, or with a turning
//       sum other than +-4 are dropped (the last with "Illegal sum of chain codes").
//   (3) The image is 1 bpp with black = 1 (Leptonica convention); outline coordinates are
//       pixel corners with the origin at the image's bottom-left.
#ifndef VELLACORE_TEXTORD_SCANEDG_H
#define VELLACORE_TEXTORD_SCANEDG_H

#include "ccstruct/coutln.h"
#include "ccstruct/pdblock.h"

struct Pix;

namespace vellacore {

// The block's box must lie inside the image (asserted). Returns the number of outlines added.
int ScanBlockEdges(Pix* binary, const PDBLK& block, C_OUTLINE_IT* outline_it);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_SCANEDG_H
