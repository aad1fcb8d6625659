// The ratings matrix. See matrix.h.
#include "ccstruct/matrix.h"

#include <algorithm>

#include "ccutil/tprintf.h"

namespace vellacore {

// Tests, widens, splits, copies, empties and prints the triangle of classification lists, where a
// null cell means unclassified. Lists are held by raw pointer, so each must sit in just one
// matrix: ConsumeAndMakeBigger moves lists and nulls the source, while DeepCopy makes new ones.
// Both return a matrix that the caller must delete.
bool MATRIX_COORD::Valid(const MATRIX& m) const { return m.valid(col, row); }

bool MATRIX::Classified(int col, int row, int wildcard_id) const {
  BLOB_CHOICE_LIST* list = get(col, row);
  if (list == nullptr) return false;
  // A list holding only the wildcard counts as unclassified.
  BLOB_CHOICE_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->unichar_id() != wildcard_id) return true;
  }
  // Reached by an empty list, which counts as classified, or by one holding just wildcards, which
  // does not.
  return list->empty();
}

void MATRIX::IncreaseBandSize(int bandwidth) {
  // Reshape moves just the list pointers into wider storage; the lists themselves are untouched.
  if (bandwidth > bandwidth_) Reshape(dimension_, bandwidth);
}

MATRIX* MATRIX::ConsumeAndMakeBigger(int index) {
  // Cells spanning the split blob now span both halves: they keep their ink, one column
  // wider, so the band may have to grow by one.
  int new_bandwidth = bandwidth_;
  for (int col = 0; col <= index && col < dimension_; ++col) {
    for (int row = index; row < dimension_ && row < col + bandwidth_; ++row) {
      // The row moves up by one and the column stays, so the width becomes row - col + 2:
      // splitting blob 1 sends (0,1) to (0,2), which needs a band of 3.
      if (get(col, row) != nullptr) new_bandwidth = std::max(new_bandwidth, row - col + 2);
    }
  }
  MATRIX* result = new MATRIX(dimension_ + 1, new_bandwidth);
  for (int col = 0; col < dimension_; ++col) {
    for (int row = col; row < dimension_ && row < col + bandwidth_; ++row) {
      BLOB_CHOICE_LIST* list = get(col, row);
      if (list == nullptr) continue;
      MATRIX_COORD coord(col, row);
      coord.MapForSplit(index);
      result->put(coord.col, coord.row, list);
      // The source lets go of the list, or its destructor would delete what result now holds.
      put(col, row, nullptr);
    }
  }
  return result;
}

MATRIX* MATRIX::DeepCopy() const {
  MATRIX* result = new MATRIX(dimension_, bandwidth_);
  for (int col = 0; col < dimension_; ++col) {
    for (int row = col; row < dimension_ && row < col + bandwidth_; ++row) {
      BLOB_CHOICE_LIST* list = get(col, row);
      if (list == nullptr) continue;
      BLOB_CHOICE_LIST* copy = new BLOB_CHOICE_LIST;
      CopyBlobChoiceList(list, copy);
      result->put(col, row, copy);
    }
  }
  return result;
}

void MATRIX::clear() {
  for (BLOB_CHOICE_LIST*& list : cells_) {
    delete list;
    // Nulling matters because the destructor calls clear() again.
    list = nullptr;
  }
}

void MATRIX::print(const UnicharSet& unicharset) const {
  tprintf("Ratings Matrix (top 3 choices)\n");
  for (int col = 0; col < dimension_; ++col) {
    for (int row = col; row < dimension_ && row < col + bandwidth_; ++row) {
      BLOB_CHOICE_LIST* list = get(col, row);
      if (list == nullptr) continue;
      tprintf("\t[%d,%d]:", col, row);
      BLOB_CHOICE_IT it(list);
      int shown = 0;
      // Shows the first three in list order; nothing is sorted here.
      for (it.mark_cycle_pt(); !it.cycled_list() && shown < 3; it.forward(), ++shown) {
        tprintf(" %s(%.2f)", unicharset.text_of(it.data()->unichar_id()), it.data()->rating());
      }
      tprintf("\n");
    }
  }
}

}  // namespace vellacore
