// Table structure: rows and columns of cells inside a candidate table region.
//
// Defines:
//   StructuredTable  cut positions between rows (cell_y) and between columns (cell_x) of one
//                    region, found from text boxes and rule lines; counts and cell boxes.
//   TableRecognizer  checks a region: finds its structure, shrinks it to its content and
//                    rejects it when it is too small or has fewer than two rows or columns.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Cut positions are ascending and include
//       the outer edges, so n cuts give n - 1 rows (or columns).
//   (2) Inputs are plain boxes; the caller keeps them.
#ifndef VELLACORE_TEXTORD_TABLERECOG_H
#define VELLACORE_TEXTORD_TABLERECOG_H

#include <vector>

#include "ccstruct/rect.h"

namespace vellacore {

class StructuredTable {
 public:
  StructuredTable() = default;

  // text: boxes of the text inside (blob or partition boxes); hlines / vlines: rule lines.
  // min_gap: the narrowest empty band that separates columns (rows separate at any gap).
  // False when there is no text inside the region.
  bool FindStructure(const TBOX& region, const std::vector<TBOX>& text,
                     const std::vector<TBOX>& hlines, const std::vector<TBOX>& vlines, int min_gap);

  const TBOX& bounding_box() const { return box_; }
  const std::vector<int>& cell_x() const { return cell_x_; }
  const std::vector<int>& cell_y() const { return cell_y_; }
  int row_count() const { return cell_y_.size() < 2 ? 0 : static_cast<int>(cell_y_.size()) - 1; }
  int column_count() const { return cell_x_.size() < 2 ? 0 : static_cast<int>(cell_x_.size()) - 1; }
  // Row 0 is the bottom row, column 0 the left one.
  TBOX CellBox(int row, int column) const;

 private:
  TBOX box_;
  std::vector<int> cell_x_;
  std::vector<int> cell_y_;
};

class TableRecognizer {
 public:
  TableRecognizer() = default;
  void set_min_height(int height) { min_height_ = height; }
  void set_min_width(int width) { min_width_ = width; }

  // Structure of the region, or false (table left empty) when it is no table.
  bool RecognizeTable(const TBOX& region, const std::vector<TBOX>& text,
                      const std::vector<TBOX>& hlines, const std::vector<TBOX>& vlines, int min_gap,
                      StructuredTable* table) const;

 private:
  int min_height_ = 0;
  int min_width_ = 0;
};

using TableRecogniser = TableRecognizer;

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TABLERECOG_H
