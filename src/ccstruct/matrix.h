// Banded upper-triangular matrices, and the ratings matrix of a word.
//
// Defines:
//   BandTriMatrix<T>  dimension x bandwidth storage of cells (col, row) with
//                     col <= row < col + bandwidth; other cells read as the empty value.
//   MATRIX            BandTriMatrix of BLOB_CHOICE_LIST pointers: cell (col, row) holds the
//                     classifications of blobs col..row joined.
//   MATRIX_COORD      a cell position.
//
// Notes:
//   (1) MATRIX cells own their lists; the destructor and clear() delete every non-empty one.
#ifndef VELLACORE_CCSTRUCT_MATRIX_H
#define VELLACORE_CCSTRUCT_MATRIX_H

#include <vector>

#include "ccstruct/ratngs.h"
#include "ccutil/errcode.h"

namespace vellacore {

template <typename T>
class BandTriMatrix {
 public:
  BandTriMatrix(int dimension, int bandwidth, const T& empty)
      : dimension_(dimension),
        bandwidth_(bandwidth),
        empty_(empty),
        cells_(static_cast<size_t>(dimension) * bandwidth, empty) {}

  int dimension() const { return dimension_; }
  int bandwidth() const { return bandwidth_; }
  // True when (col, row) is a cell of the band.
  bool valid(int col, int row) const {
    return col >= 0 && row >= col && row < dimension_ && row < col + bandwidth_;
  }
  T get(int col, int row) const { return valid(col, row) ? cells_[index(col, row)] : empty_; }
  void put(int col, int row, const T& value) {
    ASSERT_HOST(valid(col, row));
    cells_[index(col, row)] = value;
  }
  const T& empty_value() const { return empty_; }

 protected:
  size_t index(int col, int row) const {
    return static_cast<size_t>(col) * bandwidth_ + (row - col);
  }
  void Reshape(int dimension, int bandwidth) {
    std::vector<T> cells(static_cast<size_t>(dimension) * bandwidth, empty_);
    for (int col = 0; col < dimension && col < dimension_; ++col) {
      for (int row = col; row < dimension && row < col + bandwidth; ++row) {
        if (valid(col, row))
          cells[static_cast<size_t>(col) * bandwidth + (row - col)] = get(col, row);
      }
    }
    dimension_ = dimension;
    bandwidth_ = bandwidth;
    cells_.swap(cells);
  }

  int dimension_;
  int bandwidth_;
  T empty_;
  std::vector<T> cells_;
};

struct MATRIX_COORD {
  MATRIX_COORD() = default;
  MATRIX_COORD(int c, int r) : col(c), row(r) {}
  bool Valid(const class MATRIX& m) const;
  // Moves the coordinate for a split of blob index into two.
  void MapForSplit(int index) {
    ASSERT_HOST(row >= col);
    if (col > index) ++col;
    if (row >= index) ++row;
    ASSERT_HOST(row >= col);
  }
  bool operator==(const MATRIX_COORD& other) const { return col == other.col && row == other.row; }
  int col = 0;
  int row = 0;
};

class MATRIX : public BandTriMatrix<BLOB_CHOICE_LIST*> {
 public:
  MATRIX(int dimension, int bandwidth) : BandTriMatrix(dimension, bandwidth, nullptr) {}
  ~MATRIX() { clear(); }
  MATRIX(const MATRIX&) = delete;
  MATRIX& operator=(const MATRIX&) = delete;

  // True when the cell holds a list (classified, possibly with no choices).
  bool Classified(int col, int row, int wildcard_id) const;
  // Grows the band to bandwidth (never shrinks).
  void IncreaseBandSize(int bandwidth);
  // A new matrix one larger, with this one's lists moved into it as if blob index had been
  // split in two: cells that spanned the split are dropped (deleted). This one is emptied.
  MATRIX* ConsumeAndMakeBigger(int index);
  // A deep copy.
  MATRIX* DeepCopy() const;
  // Deletes every list; all cells become empty.
  void clear();
  void print(const UnicharSet& unicharset) const;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_MATRIX_H
