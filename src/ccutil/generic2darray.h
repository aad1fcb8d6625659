// generic2darray.h: GENERIC_2D_ARRAY<T>, a rectangular array stored row
// after row, with a fill value used when it is resized.
//
// Defines:
//   GENERIC_2D_ARRAY<T>   dim1() rows x dim2() columns; element (i, j) at
//                         i * dim2() + j; stream form with TFile.
//
// Notes:
//   (1) Stream form: int32 rows, int32 columns, one T (the fill value), then
//       rows * columns values of T in row order. Reading refuses dimensions
//       above 65535 (or negative) and sizes beyond the bytes left in the
//       stream before it allocates anything.
//   (2) index() is virtual so that band matrices can store fewer cells;
//       get()/put() go through it, operator[] and operator() are plain rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"

namespace vellacore {

template <typename T>
class GENERIC_2D_ARRAY {
 public:
  GENERIC_2D_ARRAY() = default;
  GENERIC_2D_ARRAY(int dim1, int dim2, const T& empty) : empty_(empty) {
    Resize(dim1, dim2, empty);
  }
  GENERIC_2D_ARRAY(const GENERIC_2D_ARRAY& other) { *this = other; }
  GENERIC_2D_ARRAY(GENERIC_2D_ARRAY&& other) noexcept { *this = std::move(other); }
  virtual ~GENERIC_2D_ARRAY() = default;

  GENERIC_2D_ARRAY& operator=(const GENERIC_2D_ARRAY& other) {
    if (this == &other) return *this;
    empty_ = other.empty_;
    ResizeNoInit(other.dim1_, other.dim2_);
    std::copy(other.array_.get(), other.array_.get() + other.num_elements(), array_.get());
    return *this;
  }
  GENERIC_2D_ARRAY& operator=(GENERIC_2D_ARRAY&& other) noexcept {
    if (this == &other) return *this;
    array_ = std::move(other.array_);
    dim1_ = other.dim1_;
    dim2_ = other.dim2_;
    size_allocated_ = other.size_allocated_;
    empty_ = other.empty_;
    other.dim1_ = other.dim2_ = 0;
    other.size_allocated_ = 0;
    return *this;
  }

  // New shape with unspecified contents; reuses the allocation when it is
  // large enough. Negative sizes are programming errors.
  void ResizeNoInit(int size1, int size2) {
    ASSERT_HOST(size1 >= 0 && size2 >= 0);
    size_t new_size = static_cast<size_t>(size1) * static_cast<size_t>(size2);
    if (new_size > size_allocated_) {
      array_.reset(new T[new_size]);
      size_allocated_ = new_size;
    }
    dim1_ = size1;
    dim2_ = size2;
  }
  // New shape with every element set to empty (which becomes the fill value).
  void Resize(int size1, int size2, const T& empty) {
    empty_ = empty;
    ResizeNoInit(size1, size2);
    Clear();
  }
  // New shape keeping the elements that stay inside it; new ones get the
  // fill value.
  void ResizeWithCopy(int size1, int size2) {
    if (size1 == dim1_ && size2 == dim2_) return;
    GENERIC_2D_ARRAY<T> old(std::move(*this));
    Resize(size1, size2, old.empty_);
    int rows = std::min(size1, old.dim1_);
    int cols = std::min(size2, old.dim2_);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) array_[i * dim2_ + j] = old.array_[i * old.dim2_ + j];
    }
  }
  // Every element := the fill value.
  void Clear() { std::fill(array_.get(), array_.get() + num_elements(), empty_); }
  void Fill(const T& value) { std::fill(array_.get(), array_.get() + num_elements(), value); }

  int dim1() const { return dim1_; }
  int dim2() const { return dim2_; }
  // Cells in use (band matrices use fewer than dim1 * dim2).
  virtual int num_elements() const { return dim1_ * dim2_; }
  const T& get_empty() const { return empty_; }

  // Offset of (column, row); overridden by band matrices.
  virtual int index(int column, int row) const { return column * dim2_ + row; }
  T get(int column, int row) const { return array_[index(column, row)]; }
  void put(int column, int row, const T& value) { array_[index(column, row)] = value; }

  // Plain row access for full arrays.
  T* operator[](int row) { return &array_[static_cast<size_t>(row) * dim2_]; }
  const T* operator[](int row) const { return &array_[static_cast<size_t>(row) * dim2_]; }
  T& operator()(int row, int column) { return array_[static_cast<size_t>(row) * dim2_ + column]; }
  const T& operator()(int row, int column) const {
    return array_[static_cast<size_t>(row) * dim2_ + column];
  }
  T* data() { return array_.get(); }
  const T* data() const { return array_.get(); }

  // Element-wise operations on arrays of the same shape.
  GENERIC_2D_ARRAY& operator+=(const GENERIC_2D_ARRAY& other) {
    ASSERT_HOST(dim1_ == other.dim1_ && dim2_ == other.dim2_);
    int n = num_elements();
    for (int i = 0; i < n; ++i) array_[i] += other.array_[i];
    return *this;
  }
  GENERIC_2D_ARRAY& operator-=(const GENERIC_2D_ARRAY& other) {
    ASSERT_HOST(dim1_ == other.dim1_ && dim2_ == other.dim2_);
    int n = num_elements();
    for (int i = 0; i < n; ++i) array_[i] -= other.array_[i];
    return *this;
  }
  GENERIC_2D_ARRAY& operator*=(const T& factor) {
    int n = num_elements();
    for (int i = 0; i < n; ++i) array_[i] *= factor;
    return *this;
  }
  // Largest absolute value (0 when empty).
  T MaxAbs() const {
    T best = T();
    int n = num_elements();
    for (int i = 0; i < n; ++i) {
      T value = array_[i] < T() ? -array_[i] : array_[i];
      if (value > best) best = value;
    }
    return best;
  }
  // *result := this array with rows and columns exchanged.
  void Transpose(GENERIC_2D_ARRAY<T>* result) const {
    result->Resize(dim2_, dim1_, empty_);
    for (int i = 0; i < dim1_; ++i) {
      for (int j = 0; j < dim2_; ++j) (*result)(j, i) = (*this)(i, j);
    }
  }

  // Stream form (note 1). Elements must be plain numbers.
  bool Serialize(TFile* stream) const {
    static_assert(std::is_arithmetic<T>::value, "stream form holds plain numbers");
    int32_t size1 = dim1_, size2 = dim2_;
    if (!stream->Serialize(&size1) || !stream->Serialize(&size2)) return false;
    if (!stream->Serialize(&empty_)) return false;
    int n = num_elements();
    return n == 0 || stream->Serialize(array_.get(), static_cast<size_t>(n));
  }
  bool DeSerialize(TFile* stream) {
    static_assert(std::is_arithmetic<T>::value, "stream form holds plain numbers");
    int32_t size1, size2;
    if (!stream->DeSerialize(&size1) || !stream->DeSerialize(&size2)) return false;
    if (size1 < 0 || size2 < 0 || size1 > kMaxDimension || size2 > kMaxDimension) return false;
    // Refuse before allocating: the fill value and the elements must be there.
    size_t cells = static_cast<size_t>(size1) * static_cast<size_t>(size2);
    if (stream->BytesLeft() / sizeof(T) < cells + 1) return false;
    Resize(size1, size2, empty_);
    if (!stream->DeSerialize(&empty_)) return false;
    int n = num_elements();
    return n == 0 || stream->DeSerialize(array_.get(), static_cast<size_t>(n));
  }

  static constexpr int32_t kMaxDimension = 65535;

 protected:
  std::unique_ptr<T[]> array_;
  int dim1_ = 0;
  int dim2_ = 0;
  size_t size_allocated_ = 0;
  T empty_ = T();
};

}  // namespace vellacore
