// BlobGrid: a BBGrid of BLOBNBOXes, the base of every blob grid of layout analysis.
//
// Defines:
//   BlobGrid, BlobGridSearch  grid and walker over BLOBNBOX elements.
//
// Notes:
//   (1) The grid refers to blobs without owning them; the TO_BLOCK lists own them.
#ifndef VELLACORE_TEXTORD_BLOBGRID_H
#define VELLACORE_TEXTORD_BLOBGRID_H

#include "ccstruct/blobbox.h"
#include "textord/bbgrid.h"

namespace vellacore {

using BlobGridSearch = GridSearch<BLOBNBOX>;

class BlobGrid : public BBGrid<BLOBNBOX> {
 public:
  BlobGrid() = default;
  BlobGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
    Init(gridsize, bleft, tright);
  }
  ~BlobGrid() override = default;

  // Inserts every blob of the list that is not joined to its predecessor.
  void InsertBlobList(BLOBNBOX_LIST* blobs, bool h_spread = true, bool v_spread = true);
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_BLOBGRID_H
