// weightmatrix.h: the weights of one trainable layer (or one LSTM gate), float or int8.
//
// Defines:
//   Array2D<T>       rectangular row-major array with a fill value, and its stream record
//   TransposedArray  a float Array2D holding a matrix with rows and columns exchanged
//   WeightMatrix     rows = outputs, columns = inputs + 1 (last column = bias); alias WeightStore
//
// Notes:
//   (1) int8 form: per-row scales (max |w| of the row / 127 / 127) so an integer product times
//       the scale gives the float result; the float matrix is then reduced to 1x1. The weights
//       are also kept shaped for the integer kernel selected when they were loaded/quantised.
//   (2) Stream record: mode byte (0x01 int8, 0x04 Adam, always 0x80), then either the int8
//       array + scale count + scales*127 as doubles, or the float array as doubles (training
//       form adds the update matrix and, with Adam, the squared-gradient sums).
//   (3) int8 weights are also kept as 16-bit pairs (Int16Matrix) for the products over many
//       positions; that copy is built whenever the int8 weights are (quantising, reading).
//   (4) Reading refuses dimensions above 65535 or larger than the bytes present, and scale
//       counts that do not match the rows.
#ifndef VELLACORE_LSTM_WEIGHTMATRIX_H_
#define VELLACORE_LSTM_WEIGHTMATRIX_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/int16product.h"

namespace vellacore {

class TFile;
class NetworkRandomizer;
struct IntSimdMatrix;

template <typename T>
class Array2D {
 public:
  Array2D() = default;
  Array2D(int rows, int cols, T fill) { Resize(rows, cols, fill); }

  // Resizes and fills every element with fill.
  void Resize(int rows, int cols, T fill) {
    rows_ = rows;
    cols_ = cols;
    fill_ = fill;
    data_.assign(static_cast<size_t>(rows) * cols, fill);
  }
  void Clear() { Resize(0, 0, fill_); }
  void Fill(T value) { std::fill(data_.begin(), data_.end(), value); }
  int dim1() const { return rows_; }
  int dim2() const { return cols_; }
  T fill() const { return fill_; }
  T* operator[](int row) { return data_.data() + static_cast<size_t>(row) * cols_; }
  const T* operator[](int row) const { return data_.data() + static_cast<size_t>(row) * cols_; }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  size_t size() const { return data_.size(); }

  bool operator==(const Array2D& o) const {
    return rows_ == o.rows_ && cols_ == o.cols_ && data_ == o.data_;
  }

 private:
  int rows_ = 0;
  int cols_ = 0;
  T fill_{};
  std::vector<T> data_;
};

class TransposedArray : public Array2D<float> {};

// 2-D array records (int32 rows, int32 cols, fill, elements). Floats travel as doubles.
bool WriteArrayRecord(const Array2D<int8_t>& array, TFile* fp);
bool ReadArrayRecord(TFile* fp, Array2D<int8_t>* array);
bool WriteArrayRecord(const Array2D<float>& array, TFile* fp);
bool ReadArrayRecord(TFile* fp, Array2D<float>* array);

class WeightMatrix {
 public:
  static constexpr uint8_t kModeInt8 = 0x01;
  static constexpr uint8_t kModeAdam = 0x04;
  static constexpr uint8_t kModeDouble = 0x80;
  // Dimension limit of a stored array.
  static constexpr int kMaxDimension = 65535;

  WeightMatrix() = default;

  // Float weights of no rows and ni + 1 columns, uniform in [-range, range) (biases too);
  // training buffers are allocated. Returns the number of weights.
  int InitWeightsFloat(int no, int ni, bool use_adam, float weight_range,
                       NetworkRandomizer* randomizer);
  // Sets the float weights directly (rows x (inputs + 1)); for tests and conversions.
  void SetFloatWeights(const Array2D<float>& weights, bool use_adam = false);

  // Quantises the float weights to int8 with per-row scales and shapes them for the active
  // integer kernel.
  void ConvertToInt();

  // Allocates (zeroed) gradient and update accumulators for training.
  void InitBackward();

  bool Serialize(bool training, TFile* fp) const;
  bool DeSerialize(bool training, TFile* fp);

  // v[0 .. outputs) = W * [u, 1] (float weights).
  void MatrixDotVector(const float* u, float* v) const;
  // v[0 .. RoundedOutputs()) = integer product of int8 weights with u (padded, see
  // IntSimdMatrix); entries beyond the outputs are 0.
  void MatrixDotVector(const int8_t* u, float* v) const;
  // v[0 .. inputs) = W^T * u over the non-bias columns (float weights; backward pass).
  void VectorDotMatrix(const float* u, float* v) const;
  // dw += outer(delta, [input, 1]) (float gradient accumulation).
  void AccumulateGradient(const float* delta, const float* input);
  // Applies the mean of the gradient accumulated over num_samples: Adam when use_adam, else
  // momentum descent; then clears it.
  void Update(float learning_rate, float momentum, float adam_beta, int num_samples);
  // dw += other's dw (same shape; summing per-thread gradients).
  void AddGradientFrom(const WeightMatrix& other);
  // Copies other's float weights (same shape; refreshing a per-thread replica).
  void CopyWeightsFrom(const WeightMatrix& other);
  // Counts elements whose update has the same / a different sign from other's.
  void CountAlternators(const WeightMatrix& other, double* same, double* changed) const;

  int NumOutputs() const { return int_mode_ ? wi_.dim1() : wf_.dim1(); }
  int NumInputs() const { return (int_mode_ ? wi_.dim2() : wf_.dim2()) - 1; }
  // Output count rounded up for the kernel the weights were shaped for.
  int RoundedOutputs() const;
  bool int_mode() const { return int_mode_; }
  bool use_adam() const { return use_adam_; }
  // Adam's bias-correction step count; not part of the stream form, so a resumed training run
  // restores it from its checkpoint.
  int adam_steps() const { return adam_steps_; }
  void set_adam_steps(int steps) { adam_steps_ = steps; }
  const Array2D<float>& float_weights() const { return wf_; }
  Array2D<float>& float_weights() { return wf_; }
  const Array2D<int8_t>& int_weights() const { return wi_; }
  const std::vector<float>& scales() const { return scales_; }
  // The int8 weights as 16-bit pairs (empty unless int_mode()).
  const Int16Matrix& packed_int16() const { return packed16_; }
  const Array2D<float>& gradient() const { return dw_; }
  Array2D<float>& gradient() { return dw_; }
  const Array2D<float>& updates() const { return updates_; }
  const Array2D<float>& squared_sums() const { return dw_sq_sum_; }
  // Number of weights (elements of the live matrix).
  int NumWeights() const { return NumOutputs() * (NumInputs() + 1); }

  // Prints min/max/mean of the weights.
  void Debug(const char* label) const;

 private:
  // Shapes the int8 weights for the active kernel and extends scales to its rounding.
  void ShapeForKernel();

  Array2D<float> wf_;
  Array2D<int8_t> wi_;
  bool int_mode_ = false;
  bool use_adam_ = false;
  std::vector<float> scales_;
  std::vector<int8_t> shaped_weights_;
  Int16Matrix packed16_;
  const IntSimdMatrix* kernel_ = nullptr;  // the kernel shaped_weights_ was built for
  Array2D<float> dw_;                      // accumulated gradient (not stored)
  Array2D<float> updates_;                 // momentum / Adam first moment (stored in training form)
  Array2D<float> dw_sq_sum_;               // Adam second moment (stored in training form)
  int adam_steps_ = 0;                     // Adam bias-correction step count
};
using WeightStore = WeightMatrix;

}  // namespace vellacore

#endif  // VELLACORE_LSTM_WEIGHTMATRIX_H_
