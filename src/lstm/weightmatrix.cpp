// weightmatrix.cpp: WeightMatrix products, quantisation, stream records and updates.
//
// Notes:
//   (1) Every size read from a stream is checked against the bytes left before allocating.
//   (2) Gradients accumulate d(loss)/d(w) summed over the samples of a batch; Update uses their
//       mean. With Adam: first moment with beta1 = momentum (0.9 when momentum is 0), second
//       moment with beta2 = adam_beta, both bias-corrected; otherwise momentum descent.
#include "lstm/weightmatrix.h"

#include <cmath>
#include <cstring>

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "kernels/dotproduct.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/matrixops.h"
#include "kernels/simddetect.h"
#include "lstm/functions.h"
#include "lstm/static_shape.h"

namespace vellacore {

namespace {

// Stored is the element type in the stream, not in memory: float arrays pass double, so 10 x 21
// weights need 210 * 8 = 1680 bytes still unread. Callers may allocate from rows and cols only
// after this returns true.
template <typename Stored>
bool ReadHeader(TFile* fp, int32_t* rows, int32_t* cols, Stored* fill) {
  if (!fp->DeSerialize(rows) || !fp->DeSerialize(cols) || !fp->DeSerialize(fill)) return false;
  if (*rows < 0 || *cols < 0 || *rows > WeightMatrix::kMaxDimension ||
      *cols > WeightMatrix::kMaxDimension) {
    tprintf("Weight array dimensions %d x %d are out of range\n", *rows, *cols);
    return false;
  }
  size_t elements = static_cast<size_t>(*rows) * static_cast<size_t>(*cols);
  // Dividing the bytes left, rather than multiplying the element count, keeps the comparison free
  // of overflow.
  if (elements > fp->BytesLeft() / sizeof(Stored)) {
    tprintf("Weight array of %d x %d is larger than the data present\n", *rows, *cols);
    return false;
  }
  return true;
}

}  // namespace

bool WriteArrayRecord(const Array2D<int8_t>& array, TFile* fp) {
  int32_t rows = array.dim1(), cols = array.dim2();
  int8_t fill = array.fill();
  return fp->Serialize(&rows) && fp->Serialize(&cols) && fp->Serialize(&fill) &&
         (array.size() == 0 || fp->Serialize(array.data(), array.size()));
}

// The array is resized before its cells are read, so a short read leaves it with the new shape and
// incomplete contents.
bool ReadArrayRecord(TFile* fp, Array2D<int8_t>* array) {
  int32_t rows, cols;
  int8_t fill;
  if (!ReadHeader(fp, &rows, &cols, &fill)) return false;
  array->Resize(rows, cols, fill);
  return array->size() == 0 || fp->DeSerialize(array->data(), array->size());
}

// Floats are widened to double in the stream. Widening is exact, so the narrowing in the matching
// reader gives back the same floats.
bool WriteArrayRecord(const Array2D<float>& array, TFile* fp) {
  int32_t rows = array.dim1(), cols = array.dim2();
  double fill = array.fill();
  if (!fp->Serialize(&rows) || !fp->Serialize(&cols) || !fp->Serialize(&fill)) return false;
  std::vector<double> values(array.data(), array.data() + array.size());
  return values.empty() || fp->Serialize(values.data(), values.size());
}

bool ReadArrayRecord(TFile* fp, Array2D<float>* array) {
  int32_t rows, cols;
  double fill;
  if (!ReadHeader(fp, &rows, &cols, &fill)) return false;
  // The cells go through a temporary, so the array keeps its old contents if the read fails.
  std::vector<double> values(static_cast<size_t>(rows) * cols);
  if (!values.empty() && !fp->DeSerialize(values.data(), values.size())) return false;
  array->Resize(rows, cols, static_cast<float>(fill));
  for (size_t k = 0; k < values.size(); ++k) array->data()[k] = static_cast<float>(values[k]);
  return true;
}

// Each of the no rows holds ni input weights followed by one bias, so no = 10 and ni = 20 return
// 10 * 21 = 210 weights. Without a randomizer they all stay 0.
int WeightMatrix::InitWeightsFloat(int no, int ni, bool use_adam, float weight_range,
                                   NetworkRandomizer* randomizer) {
  int_mode_ = false;
  use_adam_ = use_adam;
  wf_.Resize(no, ni + 1, 0.0f);
  if (randomizer != nullptr) {
    for (size_t k = 0; k < wf_.size(); ++k) {
      wf_.data()[k] = static_cast<float>(randomizer->SignedRand(weight_range));
    }
  }
  // Drops what an earlier int8 form left behind, so that no stale quantised copy outlives the new
  // float weights.
  wi_.Clear();
  scales_.clear();
  shaped_weights_.clear();
  packed16_ = Int16Matrix();
  InitBackward();
  return static_cast<int>(wf_.size());
}

// Gradients and running averages are not touched here; call InitBackward before training so that
// they fit the new shape.
void WeightMatrix::SetFloatWeights(const Array2D<float>& weights, bool use_adam) {
  int_mode_ = false;
  use_adam_ = use_adam;
  wf_ = weights;
  wi_.Clear();
  scales_.clear();
  shaped_weights_.clear();
  packed16_ = Int16Matrix();
}

// The gradient sum always starts again from zero, but updates_ and dw_sq_sum_ are replaced only
// when their shape differs. Averages loaded from a training record therefore survive this call.
void WeightMatrix::InitBackward() {
  const int rows = NumOutputs(), cols = NumInputs() + 1;
  dw_.Resize(rows, cols, 0.0f);
  if (updates_.dim1() != rows || updates_.dim2() != cols) updates_.Resize(rows, cols, 0.0f);
  if (use_adam_ && (dw_sq_sum_.dim1() != rows || dw_sq_sum_.dim2() != cols)) {
    dw_sq_sum_.Resize(rows, cols, 0.0f);
  }
}

// Quantises each row by its own largest magnitude, so a row of small weights keeps its resolution
// beside a row of large ones. The change is one way: the float weights and training arrays are
// given up, and Update does nothing afterwards.
void WeightMatrix::ConvertToInt() {
  if (int_mode_) return;
  const int rows = wf_.dim1(), cols = wf_.dim2();
  wi_.Resize(rows, cols, 0);
  scales_.clear();
  for (int i = 0; i < rows; ++i) {
    const float* row = wf_[i];
    float max_abs = 0.0f;
    for (int j = 0; j < cols; ++j) max_abs = std::max(max_abs, std::fabs(row[j]));
    float scale = max_abs / kInt8Scale;
    // kInt8Scale is divided out a second time here, and Serialize multiplies it back once, so the
    // stream holds max_abs / kInt8Scale. An all-zero row records scale 0, which is why this
    // precedes the replacement by 1 that only avoids dividing by zero.
    scales_.push_back(scale / kInt8Scale);
    if (scale == 0.0f) scale = 1.0f;
    int8_t* out = wi_[i];
    for (int j = 0; j < cols; ++j) {
      float v = row[j] / scale;
      // Halves round away from zero, alike for both signs: 2.5 becomes 3 and -2.5 becomes -3.
      float r = v >= 0.0f ? std::floor(v + 0.5f) : -std::floor(0.5f - v);
      // The range is symmetric, so -128 never occurs among the quantised weights.
      out[j] = static_cast<int8_t>(std::min(127.0f, std::max(-127.0f, r)));
    }
  }
  wf_.Resize(1, 1, 0.0f);
  int_mode_ = true;
  dw_.Clear();
  updates_.Clear();
  dw_sq_sum_.Clear();
  ShapeForKernel();
}

// Derives the forms used for products from wi_ and scales_, so it must run after both are complete
// and again whenever they change. The int16 packing is made even when there is no SIMD kernel.
void WeightMatrix::ShapeForKernel() {
  kernel_ = SIMDDetect::IntKernel();
  shaped_weights_.clear();
  const int rows = wi_.dim1();
  scales_.resize(rows);  // drop any rounding zeros from an earlier shaping or a stored record
  PackInt16Matrix(wi_.data(), rows, wi_.dim2(), &packed16_);
  if (kernel_ == nullptr) return;
  kernel_->ShapeWeights(wi_.data(), rows, wi_.dim2(), &shaped_weights_);
  // Pads the scales with zeros to the kernel's output count. If a kernel rounds to multiples of 8,
  // 10 rows get 16 scales, the last 6 of them zero.
  scales_.resize(kernel_->RoundOutputs(rows), 0.0f);
}

// With a kernel in int8 mode this equals the padded length of scales_; otherwise it is the plain
// row count.
int WeightMatrix::RoundedOutputs() const {
  const int rows = NumOutputs();
  return int_mode_ && kernel_ != nullptr ? kernel_->RoundOutputs(rows) : rows;
}

// An int8 record has no training part, whatever the flag says. A float record written with
// training set must be read with it set too, because the mode byte does not tell whether the extra
// arrays follow.
bool WeightMatrix::Serialize(bool training, TFile* fp) const {
  uint8_t mode = kModeDouble | (int_mode_ ? kModeInt8 : 0) | (use_adam_ ? kModeAdam : 0);
  if (!fp->Serialize(&mode)) return false;
  if (int_mode_) {
    if (!WriteArrayRecord(wi_, fp)) return false;
    // The count includes any rounding zeros, which is why the reader accepts more scales than
    // rows.
    uint32_t count = static_cast<uint32_t>(scales_.size());
    if (!fp->Serialize(&count)) return false;
    for (float scale : scales_) {
      double stored = static_cast<double>(scale) * kInt8Scale;
      if (!fp->Serialize(&stored)) return false;
    }
    return true;
  }
  if (!WriteArrayRecord(wf_, fp)) return false;
  if (training) {
    // The update matrix is stored at the weights' shape even before it was allocated.
    Array2D<float> zeros;
    const Array2D<float>* updates = &updates_;
    if (updates_.dim1() != wf_.dim1() || updates_.dim2() != wf_.dim2()) {
      zeros.Resize(wf_.dim1(), wf_.dim2(), 0.0f);
      updates = &zeros;
    }
    if (!WriteArrayRecord(*updates, fp)) return false;
    if (use_adam_) {
      const Array2D<float>* sums = &dw_sq_sum_;
      if (dw_sq_sum_.dim1() != wf_.dim1() || dw_sq_sum_.dim2() != wf_.dim2()) {
        zeros.Resize(wf_.dim1(), wf_.dim2(), 0.0f);
        sums = &zeros;
      }
      if (!WriteArrayRecord(*sums, fp)) return false;
    }
  }
  return true;
}

// Members are overwritten as the record is read, so after false the matrix may be partly replaced
// and should not be used.
bool WeightMatrix::DeSerialize(bool training, TFile* fp) {
  uint8_t mode;
  if (!fp->DeSerialize(&mode)) return false;
  if ((mode & kModeDouble) == 0) {
    tprintf("Weight matrix record in an unsupported older form\n");
    return false;
  }
  int_mode_ = (mode & kModeInt8) != 0;
  use_adam_ = (mode & kModeAdam) != 0;
  dw_.Clear();
  updates_.Clear();
  dw_sq_sum_.Clear();
  if (int_mode_) {
    if (!ReadArrayRecord(fp, &wi_)) return false;
    // Every row ends in its bias weight.
    if (wi_.dim1() > 0 && wi_.dim2() < 1) {
      tprintf("Weight matrix of %d rows has no bias column\n", wi_.dim1());
      return false;
    }
    uint32_t count;
    if (!fp->DeSerialize(&count)) return false;
    const uint32_t rows = wi_.dim1();
    // Written counts may include the rounding zeros of a kernel (at most 64 outputs' worth).
    if (count < rows || count > rows + 64 || count > fp->BytesLeft() / sizeof(double)) {
      tprintf("Weight matrix has %u scales for %u rows\n", count, rows);
      return false;
    }
    std::vector<double> stored(count);
    if (count > 0 && !fp->DeSerialize(stored.data(), count)) return false;
    scales_.resize(count);
    for (uint32_t k = 0; k < count; ++k) scales_[k] = static_cast<float>(stored[k] / kInt8Scale);
    wf_.Resize(1, 1, 0.0f);
    // Cuts the scales back to one per row and pads them again for the kernel of this machine,
    // which may round differently from the one that wrote the record.
    ShapeForKernel();
    return true;
  }
  if (!ReadArrayRecord(fp, &wf_)) return false;
  wi_.Clear();
  scales_.clear();
  shaped_weights_.clear();
  packed16_ = Int16Matrix();
  if (training) {
    if (!ReadArrayRecord(fp, &updates_)) return false;
    if (use_adam_ && !ReadArrayRecord(fp, &dw_sq_sum_)) return false;
    // Update walks all these arrays with one index, so their shapes must agree with the weights.
    if (updates_.dim1() != wf_.dim1() || updates_.dim2() != wf_.dim2() ||
        (use_adam_ && (dw_sq_sum_.dim1() != wf_.dim1() || dw_sq_sum_.dim2() != wf_.dim2()))) {
      tprintf("Weight matrix training data does not match the weights\n");
      return false;
    }
    dw_.Resize(wf_.dim1(), wf_.dim2(), 0.0f);
  }
  return true;
}

// u holds one value per input and has no slot for the bias, which is added from the last column.
void WeightMatrix::MatrixDotVector(const float* u, float* v) const {
  const int rows = wf_.dim1(), num_in = wf_.dim2() - 1;
  for (int i = 0; i < rows; ++i) {
    const float* row = wf_[i];
    v[i] = DotProduct(row, u, num_in) + row[num_in];
  }
}

// The column count passed on includes the bias. Without a kernel the plain product works on wi_
// directly, as shaped_weights_ is then empty.
void WeightMatrix::MatrixDotVector(const int8_t* u, float* v) const {
  const int rows = wi_.dim1();
  if (kernel_ != nullptr) {
    kernel_->MatrixDotVector(rows, wi_.dim2(), shaped_weights_.data(), scales_.data(), u, v);
  } else {
    IntSimdMatrix::MatrixDotVectorPlain(rows, wi_.dim2(), wi_.data(), scales_.data(), u, v);
  }
}

// The transposed product, which carries output deltas u back to the inputs. The bias column is
// left out because no input lies behind it, and v must be cleared first because each row is added
// into it.
void WeightMatrix::VectorDotMatrix(const float* u, float* v) const {
  const int rows = wf_.dim1(), num_in = wf_.dim2() - 1;
  for (int j = 0; j < num_in; ++j) v[j] = 0.0f;
  for (int i = 0; i < rows; ++i) {
    const float* row = wf_[i];
    if (u[i] != 0.0f) Axpy(u[i], row, v, num_in);
  }
}

// Adds the outer product of delta and input to the sum. A delta of 0.5 with inputs {2, -1} adds
// {1, -0.5, 0.5} to its row; the last value belongs to the bias, whose input counts as 1.
void WeightMatrix::AccumulateGradient(const float* delta, const float* input) {
  const int rows = dw_.dim1(), num_in = dw_.dim2() - 1;
  for (int i = 0; i < rows; ++i) {
    const float d = delta[i];
    if (d == 0.0f) continue;
    float* row = dw_[i];
    Axpy(d, input, row, num_in);
    row[num_in] += d;
  }
}

void WeightMatrix::Update(float learning_rate, float momentum, float adam_beta, int num_samples) {
  // Also covers float weights for which no matching gradient array was allocated.
  if (int_mode_ || dw_.size() != wf_.size()) return;
  const size_t n = wf_.size();
  float* w = wf_.data();
  float* g = dw_.data();
  float* m = updates_.data();
  // Without samples or a matching dw_sq_sum_, an Adam matrix falls through to momentum descent.
  if (use_adam_ && num_samples > 0 && dw_sq_sum_.size() == n) {
    // Adam: first moment with beta1 = momentum (0.9 when unset), second with adam_beta.
    const float beta1 = momentum > 0.0f ? momentum : 0.9f;
    const float beta2 = adam_beta;
    // Counted before use, since at step 0 the correction would divide by zero.
    ++adam_steps_;
    const double correction =
        std::sqrt(1.0 - std::pow(beta2, adam_steps_)) / (1.0 - std::pow(beta1, adam_steps_));
    // Both bias corrections are folded into the step size. At step 1 with betas 0.9 and 0.999 the
    // factor is sqrt(0.001) / 0.1, about 0.316, and the first move comes to about learning_rate
    // whatever the size of the gradient.
    const float step = static_cast<float>(learning_rate * correction);
    float* v = dw_sq_sum_.data();
    for (size_t k = 0; k < n; ++k) {
      float grad = g[k] / num_samples;
      m[k] = beta1 * m[k] + (1.0f - beta1) * grad;
      v[k] = beta2 * v[k] + (1.0f - beta2) * grad * grad;
      w[k] -= step * m[k] / (std::sqrt(v[k]) + 1e-8f);
      // Clearing the sum here lets the next batch accumulate from zero.
      g[k] = 0.0f;
    }
  } else {
    // Momentum descent: the gradient is d(loss)/d(w), so the step goes against it.
    const float scale = learning_rate / std::max(1, num_samples);
    for (size_t k = 0; k < n; ++k) {
      // Here updates_ holds the step itself, while under Adam it holds the averaged gradient. With
      // rate 0.1, 2 samples, momentum 0.5, an old step of 0.2 and a summed gradient of 4, the new
      // step is 0.1 - 0.2 = -0.1.
      m[k] = momentum * m[k] - scale * g[k];
      w[k] += m[k];
      g[k] = 0.0f;
    }
  }
}

// Sums the gradients of two matrices of the same size, cell by cell. The other's sum is not
// cleared, so adding it twice would count its samples twice.
void WeightMatrix::AddGradientFrom(const WeightMatrix& other) {
  ASSERT_HOST(dw_.size() == other.dw_.size());
  float* target = dw_.data();
  const float* source = other.dw_.data();
  for (size_t k = 0; k < dw_.size(); ++k) target[k] += source[k];
}

// Copies float weights only; gradients and running averages stay as they were. Both matrices must
// hold the same number of weights.
void WeightMatrix::CopyWeightsFrom(const WeightMatrix& other) {
  ASSERT_HOST(wf_.size() == other.wf_.size());
  std::copy(other.wf_.data(), other.wf_.data() + wf_.size(), wf_.data());
}

// Compares the signs of the two running updates cell by cell: 0.2 against -0.1 counts as changed,
// and a zero product counts as neither. The counts are added to the caller's totals, which must be
// initialised beforehand.
void WeightMatrix::CountAlternators(const WeightMatrix& other, double* same,
                                    double* changed) const {
  if (updates_.size() != other.updates_.size()) return;
  for (size_t k = 0; k < updates_.size(); ++k) {
    float product = updates_.data()[k] * other.updates_.data()[k];
    if (product < 0.0f) {
      *changed += 1.0;
    } else if (product > 0.0f) {
      *same += 1.0;
    }
  }
}

// In int8 mode the figures are the raw quantised values, without the row scales, so they cannot be
// compared with those of the float form.
void WeightMatrix::Debug(const char* label) const {
  double total = 0.0, min_value = 0.0, max_value = 0.0;
  size_t count = int_mode_ ? wi_.size() : wf_.size();
  for (size_t k = 0; k < count; ++k) {
    double value = int_mode_ ? wi_.data()[k] : wf_.data()[k];
    if (k == 0 || value < min_value) min_value = value;
    if (k == 0 || value > max_value) max_value = value;
    total += value;
  }
  tprintf("%s: %s %d x %d, min=%g, max=%g, mean=%g\n", label, int_mode_ ? "int8" : "float",
          NumOutputs(), NumInputs() + 1, min_value, max_value, count > 0 ? total / count : 0.0);
}

}  // namespace vellacore
