// Pre-chopped boxes for the gap statistics of word spacing: with tosp_use_pre_chopping the
// statistics measure the gaps between the character cells of a fixed-pitch row rather than
// between its blobs, so touching characters add their real (small) gaps instead of hiding
// them inside one wide box.
//
// Defines:
//   PreChoppedBoxes  the boxes of a row's characters cut at its fixed-pitch cell edges.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up; a box covers the columns
//       [left, right).
//   (2) A row without a pitch (fixed_pitch <= 0) keeps its plain character boxes.
#ifndef VELLACORE_TEXTORD_TOSPACE_H
#define VELLACORE_TEXTORD_TOSPACE_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/rect.h"
#include "textord/textord.h"

namespace vellacore {

// One box per character of chars (the row's characters, left to right), except that a
// character covering several of the row's cells (its pitch-segmentation cells, or a grid of
// its pitch from the leftmost character) becomes one box per cell, each shrunk to the ink in
// that cell (cells without ink give none; a character without outlines is cut at the edges).
std::vector<TBOX> PreChoppedBoxes(TO_ROW* row, const std::vector<RowCharacter>& chars);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TOSPACE_H
