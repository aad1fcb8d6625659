// BlobGrid insertion of blob lists.
#include "textord/blobgrid.h"

namespace vellacore {

void BlobGrid::InsertBlobList(BLOBNBOX_LIST* blobs, bool h_spread, bool v_spread) {
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (!blob->joined_to_prev()) InsertBBox(h_spread, v_spread, blob);
  }
}

}  // namespace vellacore
