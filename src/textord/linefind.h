// Rule-line finding: vertical and horizontal rules found in the binary page and erased.
//
// Defines:
//   LineFinder::FindAndRemoveLines  masks of thin long strokes, false-positive filtering,
//       line vectors through the aligned-blob search, erasure from the page.
//
// Notes:
//   (1) Vectors are in page coordinates (origin bottom-left, y up); horizontal rules are
//       returned with x and y exchanged, so both kinds read as vertical lines.
//   (2) Every morphology size is derived from the resolution and never drops below 1 pixel,
//       so low-resolution pages work (they simply find fewer lines).
#ifndef VELLACORE_TEXTORD_LINEFIND_H
#define VELLACORE_TEXTORD_LINEFIND_H

#include "textord/tabvector.h"

struct Pix;

namespace vellacore {

class LineFinder {
 public:
  // pix (1 bpp) loses the found lines. vertical_x/vertical_y receive the summed direction
  // of the vertical lines ((0, 1) when none). pix_music_mask may be null; when given it
  // receives the mask of music staves found (erased from the page and kept out of the
  // lines), or null when there are none. The lists receive owned vectors.
  static void FindAndRemoveLines(int resolution, bool debug, Pix* pix, int* vertical_x,
                                 int* vertical_y, Pix** pix_music_mask, TabStopLine_LIST* v_lines,
                                 TabStopLine_LIST* h_lines);

  // Morphology sizes for a resolution: maximum line width, minimum length, closing size.
  static void LineSizes(int resolution, int* max_line_width, int* min_line_length,
                        int* closing_size);
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_LINEFIND_H
