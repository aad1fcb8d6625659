// A coarse grey map of where text lines run on the page, made from the typed blobs.
//
// Defines:
//   TextlineProjection  the map (one 8-bit cell per s x s pixels, s ~ resolution / 100),
//                       built by smearing each blob along its text direction, kept clear
//                       of non-text, smoothed; it rates boxes and partitions as horizontal
//                       (positive) or vertical (negative) text lines and moves blobs that
//                       sit on no text line to the speck list.
//
// Notes:
//   (1) Page coordinates: pixels, origin bottom-left, y up. Cell rows count down from the
//       page top: page (x, y) is cell (x / s, (H - y) / s), clipped into the map.
//   (2) Boxes handed in are in the coordinates of the blobs; with a normalisation record
//       they are mapped back to the page first. The map itself is owned here.
#ifndef VELLACORE_TEXTORD_TEXTLINEPROJECTION_H
#define VELLACORE_TEXTORD_TEXTLINEPROJECTION_H

#include "ccstruct/blobbox.h"
#include "ccstruct/normalis.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"

struct Pix;

namespace vellacore {

class ColPartition;

class TextlineProjection {
 public:
  // The map's scale comes from the page resolution in pixels per inch.
  explicit TextlineProjection(int resolution);
  ~TextlineProjection();
  TextlineProjection(const TextlineProjection&) = delete;
  TextlineProjection& operator=(const TextlineProjection&) = delete;

  // Builds the map from the block's ordinary and then oversize blobs, which need their
  // neighbours and flow possibilities. rotation turns the blobs' coordinates into the
  // page's; nontext_map (1 bpp, page-sized, may be null) gives the page size and the areas
  // the smearing must not cross. A null or empty map gives an empty projection.
  void ConstructProjection(TO_BLOCK* block, const FPOINT& rotation, Pix* nontext_map);

  // Blobs of blobs whose own box is not a text-line box (see EvaluateBox) lose their
  // neighbours and move to the end of specks, unless they are vertical-only. denorm maps the
  // blobs' coordinates to the page (null when they are page coordinates).
  void MoveNonTextlineBlobs(BLOBNBOX_LIST* blobs, BLOBNBOX_LIST* specks,
                            const DENORM* denorm = nullptr) const;

  // Positive for a horizontal text line, negative for a vertical one, about 0 when the map
  // cannot tell. One-blob partitions are rated by their box.
  int EvaluateColPartition(const ColPartition& part, const DENORM* denorm, bool debug) const;
  // max(top, bottom) - max(left, right) of the edge gradients, each clipped below at 0.
  int EvaluateBox(const TBOX& box, const DENORM* denorm, bool debug) const;

  // A separation of box from the partition's text line that grows with the gaps between
  // them, and more steeply across the line than along it; gaps with no text-line cells in
  // between count double. Used to attach stray specks to the nearest line.
  int DistanceOfBoxFromPartition(const TBOX& box, const ColPartition& part, const DENORM* denorm,
                                 bool debug) const;

  // Mean map value (rounded half up) along the segment from start to end, moved offset
  // cells sideways (see the source); 0 for no length along its main axis or without a map.
  int MeanPixelsInLineSegment(const DENORM* denorm, int offset, const IPOINT& start,
                              const IPOINT& end) const;
  // The largest (or smallest) of the three edge gradients of a row or column segment.
  int BestMeanGradientInRow(const DENORM* denorm, int x1, int x2, int y, bool best_is_max) const;
  int BestMeanGradientInColumn(const DENORM* denorm, int x, int y1, int y2, bool best_is_max) const;

  // Map value of the cell of a page point (0 outside or without a map).
  int CellValueAt(int x, int y) const;
  // Cell of a page coordinate, clipped into the map.
  int ImageXToProjectionX(int x) const;
  int ImageYToProjectionY(int y) const;

  int scale_factor() const { return scale_factor_; }
  bool empty() const { return pix_ == nullptr; }
  // The map (8 bpp, owned here; null when empty).
  Pix* pix() const { return pix_; }

 private:
  // The four edge gradients before clipping.
  void EdgeGradients(const TBOX& box, const DENORM* denorm, int* top, int* bottom, int* left,
                     int* right) const;
  IPOINT ToPage(const DENORM* denorm, const IPOINT& point) const;

  int scale_factor_;
  int page_width_ = 0;
  int page_height_ = 0;
  Pix* pix_ = nullptr;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TEXTLINEPROJECTION_H
