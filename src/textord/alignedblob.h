// Alignment search over a blob grid: runs of blobs whose left or right edges line up.
//
// Defines:
//   AlignmentParams  the tolerances and limits of one search (aligned, ragged, rule line).
//   AlignedBlob      a BlobGrid with NextAlignedBlob, AlignmentRun and BuildTabStopLine.
//   WithinTestRegion whether per-blob debug output applies at a point.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up; vertical is the skew direction.
//   (2) Searches change the blobs' tab marks (confirmed, deleted); the grid owns nothing.
#ifndef VELLACORE_TEXTORD_ALIGNEDBLOB_H
#define VELLACORE_TEXTORD_ALIGNEDBLOB_H

#include <vector>

#include "textord/blobgrid.h"
#include "textord/tabvector.h"

namespace vellacore {

// True when textord_debug_tabfind >= level and (x, y) lies in the debug test rectangle.
bool WithinTestRegion(int level, int x, int y);

struct AlignmentParams {
  // A tab search (aligned or ragged) for blobs of height h with gap multiple m.
  AlignmentParams(int vertical_x, int vertical_y, int height, int gap_multiple,
                  int min_gutter_width, int resolution, TabKind alignment);
  // The rule-line search: tolerances are the line width (3 when under 4).
  AlignmentParams(int vertical_x, int vertical_y, int max_v_gap, int min_length, int line_width);

  bool right_tab = false;
  bool ragged = false;
  TabKind alignment = TAB_LEFT_ALIGNED;
  EdgeMark confirmed_type = MARK_CONFIRMED;
  double gutter_fraction = 0.75;
  int l_align_tolerance = 0;
  int r_align_tolerance = 0;
  int min_points = 4;
  int min_gutter = 0;
  int max_v_gap = 0;
  int min_length = 0;
  IPOINT vertical;
};

class AlignedBlob : public BlobGrid {
 public:
  AlignedBlob(int gridsize, const IPOINT& bleft, const IPOINT& tright)
      : BlobGrid(gridsize, bleft, tright) {}
  ~AlignedBlob() override = default;

  // Looks for an alignment through bbox; the vector made (owned by the caller) or null.
  // For aligned searches vertical_x/vertical_y grow with the vector's direction.
  TabStopLine* BuildTabStopLine(const AlignmentParams& params, BLOBNBOX* bbox, int* vertical_x,
                                int* vertical_y);

  // The next blob aligned with bbox at x_start, searching up or down; end_y is where the
  // search ended.
  BLOBNBOX* NextAlignedBlob(const AlignmentParams& params, bool top_to_bottom, BLOBNBOX* bbox,
                            int x_start, int* end_y);
  // Follows the alignment from start, appending blobs (bottom to top order kept); returns
  // the number of points counted.
  int AlignmentRun(const AlignmentParams& params, bool top_to_bottom, BLOBNBOX* start,
                   std::vector<BLOBNBOX*>* run, int* end_y);
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_ALIGNEDBLOB_H
