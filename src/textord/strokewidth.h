// Blob neighbours and text direction from stroke widths and spacing.
//
// Defines:
//   StrokeWidth  a BlobGrid that gives every blob its best neighbour in the four directions,
//                whether it can belong to a horizontal and/or vertical text line, and
//                smooths those decisions over the neighbourhood; it also decides whether
//                the page is mostly vertical text.
//   StrokeWidthsMatch  the stroke-width similarity test of two blobs.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Neighbour pointers are not owned.
//   (2) The grid is filled and cleared by each ClassifyBlobDirections call.
#ifndef VELLACORE_TEXTORD_STROKEWIDTH_H
#define VELLACORE_TEXTORD_STROKEWIDTH_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "textord/blobgrid.h"

namespace vellacore {

bool StrokeWidthsMatch(const BLOBNBOX& a, const BLOBNBOX& b, double fraction, double constant);

class StrokeWidth : public BlobGrid {
 public:
  StrokeWidth(int gridsize, const IPOINT& bleft, const IPOINT& tright)
      : BlobGrid(gridsize, bleft, tright) {}
  ~StrokeWidth() override = default;

  // The rotation that turns the grid back to the image (y != 0 on a turned page).
  void set_rerotation(const FPOINT& rerotation) { rerotation_ = rerotation; }

  // Neighbours, obvious cases, flows for the page segmentation mode and smoothing over the
  // block's ordinary and oversize blobs. With line_trap, blobs beside many thin neighbours
  // become rule lines. Broken-character repair for CJK is not made.
  void ClassifyBlobDirections(int mode, bool cjk, TO_BLOCK* block, bool line_trap);

  // True when at least ratio of the direction-decided blobs are vertical only. The listed
  // blobs (compact ones of the winning direction) go to osd_blobs when given (not owned).
  bool IsVerticalPage(double ratio, TO_BLOCK* block, std::vector<BLOBNBOX*>* osd_blobs);

  // One direction; returns the number of thin neighbours seen.
  int FindBestNeighbour(BlobNeighbourDir dir, bool leaders, BLOBNBOX* blob);
  // Gaps to the current neighbours, clipped as the direction tests want.
  static void ClippedGaps(const BLOBNBOX* blob, int* h_min, int* h_max, int* v_min, int* v_max);
  void DropObviousNeighbours(BLOBNBOX* blob);
  void SetNeighbourFlows(BLOBNBOX* blob);
  void SmoothDirections(int mode);

 private:
  void ForcedDirections(int mode, bool* vertical_only, bool* horizontal_only) const;
  static void SecondLevelNeighbours(BLOBNBOX* blob, std::vector<BLOBNBOX*>* out);

  FPOINT rerotation_ = FPOINT(1.0f, 0.0f);
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_STROKEWIDTH_H
