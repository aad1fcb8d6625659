// fullyconnected.cpp: the fully-connected layers.
//
// Notes:
//   (1) Softmax deltas arriving in Backward are taken as d(loss)/d(pre-activation), the usual
//       form of a cross-entropy or CTC gradient (target - output negated); every other type
//       multiplies by the non-linearity's derivative.
#include "lstm/fullyconnected.h"

#include <algorithm>
#include <cstring>

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "kernels/int16product.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/matrixops.h"
#include "kernels/simddetect.h"
#include "kernels/tableactivation.h"
#include "lstm/networkscratch.h"

namespace vellacore {

namespace {

// Both softmax types fall through to ACT_LINEAR, since softmax works on the whole vector and has
// no per-value form. Callers must therefore test for softmax themselves before trusting the kind.
ActivationKind KindOf(NetworkType type) {
  switch (type) {
    case NT_LOGISTIC:
      return ACT_LOGISTIC;
    case NT_LIN_LOGISTIC:
      return ACT_LIN_LOGISTIC;
    case NT_LIN_TANH:
      return ACT_LIN_TANH;
    case NT_TANH:
      return ACT_TANH;
    case NT_RELU:
      return ACT_RELU;
    default:
      return ACT_LINEAR;
  }
}

}  // namespace

FullyConnected::FullyConnected(const std::string& name, int ni, int no, NetworkType type)
    : Network(type, name, ni, no) {
  // This is a range test on the enum, so it depends on the fully-connected types staying together
  // between these two values in NetworkType.
  ASSERT_HOST(type >= NT_LOGISTIC && type <= NT_SOFTMAX_NO_CTC);
}

TensorShape FullyConnected::ComputeOutputShape(const TensorShape& input) const {
  TensorShape result = input;
  result.depth = no_;
  // The loss follows from the output type alone; types outside these three, such as tanh, report
  // LOSS_NONE.
  result.loss_kind = type_ == NT_LOGISTIC         ? LOSS_LOGISTIC
                     : type_ == NT_SOFTMAX        ? LOSS_CTC
                     : type_ == NT_SOFTMAX_NO_CTC ? LOSS_SOFTMAX
                                                  : LOSS_NONE;
  return result;
}

// The letters give the non-linearity and the number the output count: a tanh layer with 64 outputs
// is "Ft64". Types without a case keep "Fl".
std::string FullyConnected::SpecString() const {
  const char* letters = "Fl";
  switch (type_) {
    case NT_LOGISTIC:
      letters = "Fs";
      break;
    case NT_LIN_LOGISTIC:
      letters = "Fp";
      break;
    case NT_LIN_TANH:
      letters = "Fn";
      break;
    case NT_TANH:
      letters = "Ft";
      break;
    case NT_RELU:
      letters = "Fr";
      break;
    case NT_SOFTMAX:
      letters = "Fc";
      break;
    case NT_SOFTMAX_NO_CTC:
      letters = "Fm";
      break;
    default:
      break;
  }
  return letters + std::to_string(no_);
}

void FullyConnected::ChangeTrainingState(TrainingMode state) {
  // The old state is read before the base class changes it, so InitBackward runs only on the
  // switch into training and not when training is turned on again.
  bool was_on = training_ == TRAINING_ON;
  Network::ChangeTrainingState(state);
  if (training_ == TRAINING_ON && !was_on && !weights_.int_mode()) weights_.InitBackward();
}

int FullyConnected::InitializeWeights(float range, NetworkRandomizer* randomizer) {
  Network::InitializeWeights(range, randomizer);
  ASSERT_HOST(randomizer != nullptr);
  num_weights_ =
      weights_.InitWeightsFloat(no_, ni_, (network_flags_ & NETFLAG_ADAM) != 0, range, randomizer);
  return num_weights_;
}

// Entry i of code_map names the old row that becomes new row i. A map of {2, -1, 0} gives old row
// 2, a row of zeros, then old row 0. Entries outside the old matrix also give zeros, and int8
// weights are left unchanged.
int FullyConnected::RemapOutputCodes(int old_no, const std::vector<int>& code_map) {
  if (weights_.int_mode()) return num_weights_;
  const Array2D<float>& old = weights_.float_weights();
  const int new_no = static_cast<int>(code_map.size());
  // Each row has ni_ + 1 values because the bias is stored as the last column and must move with
  // its output.
  Array2D<float> remapped(new_no, ni_ + 1, 0.0f);
  for (int i = 0; i < new_no; ++i) {
    int old_row = code_map[i];
    if (old_row >= 0 && old_row < old.dim1())
      std::copy(old[old_row], old[old_row] + ni_ + 1, remapped[i]);
  }
  // The old matrix is only a reference into weights_, so the remapped copy has to be complete
  // before this call replaces it.
  weights_.SetFloatWeights(remapped, weights_.use_adam());
  // Backward refuses to run unless the gradient has no_ rows, so a layer in training needs its
  // backward state set up again for the new row count.
  if (training_ == TRAINING_ON) weights_.InitBackward();
  no_ = new_no;
  num_weights_ = new_no * (ni_ + 1);
  return num_weights_;
}

// After this the layer can only run forward: Backward returns false and RemapOutputCodes does
// nothing for int8 weights.
void FullyConnected::QuantizeToInt8() { weights_.ConvertToInt(); }

void FullyConnected::DebugWeights() { weights_.Debug(name_.c_str()); }

bool FullyConnected::WriteTo(TFile* fp) const {
  return Network::WriteTo(fp) && weights_.Serialize(training_ == TRAINING_ON, fp);
}

// Reads the weights only; no_ and ni_ must already be set, as the check below compares against
// them. The forward and backward loops index the weights by these two sizes, so a mismatch has to
// be rejected here.
bool FullyConnected::ReadFrom(TFile* fp) {
  if (!weights_.DeSerialize(training_ == TRAINING_ON, fp)) return false;
  if (weights_.NumOutputs() != no_ || weights_.NumInputs() != ni_) {
    tprintf("Fully connected layer %s: weights are %d x %d, expected %d x %d\n", name_.c_str(),
            weights_.NumOutputs(), weights_.NumInputs() + 1, no_, ni_ + 1);
    return false;
  }
  return true;
}

void FullyConnected::ApplyUpdate(float learning_rate, float momentum, float adam_beta,
                                 int num_samples) {
  weights_.Update(learning_rate, momentum, adam_beta, num_samples);
}

void FullyConnected::CompareUpdateSigns(const Network& other, double* same, double* changed) const {
  const auto* fc = dynamic_cast<const FullyConnected*>(&other);
  // A layer of another type fails the cast and leaves both totals as they were.
  if (fc != nullptr) weights_.CountAlternators(fc->weights_, same, changed);
}

// Works in place on the first no_ values; any padding behind them is not touched.
void FullyConnected::Activate(float* values) const {
  if (type_ == NT_SOFTMAX || type_ == NT_SOFTMAX_NO_CTC) {
    Softmax(values, no_);
    return;
  }
  const ActivationKind kind = KindOf(type_);
  if (kind == ACT_LINEAR) return;
  // The namespace is spelled out because this member function hides the free function of the same
  // name.
  for (int k = 0; k < no_; ++k) values[k] = vellacore::Activate(kind, values[k]);
}

// RunForward sizes the buffer behind out to the kernel's rounded output count, which can exceed
// no_; a new caller should do the same.
void FullyConnected::ForwardPosition(const float* input, float* out) const {
  weights_.MatrixDotVector(input, out);
  Activate(out);
}

void FullyConnected::ForwardPosition(const int8_t* input, float* out) const {
  weights_.MatrixDotVector(input, out);
  Activate(out);
}

// Takes one of three routes: float input on float weights goes through one product for the whole
// line, int8 input on int8 weights goes to ForwardInt8 when its conditions hold, and the rest runs
// position by position. In training the float-weight routes also save inputs and outputs for
// Backward.
void FullyConnected::RunForward(bool debug, const NetworkIO& input,
                                const TransposedArray* input_transpose, NetworkScratch* scratch,
                                NetworkIO* output) {
  // NT_SOFTMAX gives float output even inside an int8 model, whereas NT_SOFTMAX_NO_CTC follows the
  // input's mode.
  const bool float_output = type_ == NT_SOFTMAX || !input.int_mode();
  output->SizeToMap(!float_output, input.position_map(), no_);
  const bool int_input = input.int_mode();
  // Float input on int8 weights (after a float softmax inside an int8 model): each row is
  // quantised into a one-position int8 buffer, padded for the kernel.
  NetworkScratch::IO quantised;
  if (!int_input && weights_.int_mode()) {
    quantised.Borrow(scratch);
    quantised->SizeFlat(true, 1, ni_);
  }
  const IntSimdMatrix* kernel = SIMDDetect::IntKernel();
  const int rounded = kernel != nullptr ? kernel->RoundOutputs(no_) : no_;
  NetworkScratch::FloatVec values(std::max(rounded, weights_.RoundedOutputs()), scratch);
  NetworkScratch::FloatVec row(ni_, scratch);
  const bool training = IsTraining();
  if (training) {
    saved_input_.SizeToMap(false, input.position_map(), ni_);
    saved_output_.SizeToMap(false, input.position_map(), no_);
  }
  const int width = input.Width();
  if (!int_input && !weights_.int_mode() && width > 0) {
    // Float: one product over the whole line with the weights transposed, so the kernel
    // vectorises over outputs and reuses each block of weights for every position.
    const int rows = IntSimdMatrix::Round(no_, kTransposedRowBlock);
    NetworkScratch::FloatVec transposed(ni_ * rows, scratch), biases(rows, scratch);
    const Array2D<float>& w = weights_.float_weights();
    for (int i = 0; i < no_; ++i) {
      // Weights of one input lie together, padded to rows. If rows were 16, the weight from input
      // 2 to output 5 would be at 2 * 16 + 5 = 37.
      for (int k = 0; k < ni_; ++k) transposed[k * rows + i] = w[i][k];
      biases[i] = w[i][ni_];
    }
    NetworkScratch::IO products(scratch);
    products->SizeFlat(false, width, rows);
    TransposedProduct(transposed.get(), rows, ni_, biases.get(), input.f(0), ni_, width,
                      products->f(0), rows);
    for (int t = 0; t < width; ++t) {
      float* v = products->f(t);
      Activate(v);
      if (training) {
        std::copy(input.f(t), input.f(t) + ni_, saved_input_.f(t));
        // The output is saved after the non-linearity, since Backward computes the derivative from
        // the activated value.
        std::copy(v, v + no_, saved_output_.f(t));
      }
      output->WritePosition(t, v);
    }
    output->ClearPadding();
    return;
  }
  // ForwardInt8 saves nothing for Backward, so training keeps out of it. It also needs the packed
  // copy of the weights to match this layer's shape; otherwise the loop below does the work.
  if (int_input && weights_.int_mode() && !training && width > 0 && Int16ProductIsVectorised() &&
      weights_.packed_int16().rows == no_ && weights_.packed_int16().inputs == ni_ &&
      input.NumFeatures() == ni_) {
    ForwardInt8(input, scratch, output);
    return;
  }
  for (int t = 0; t < width; ++t) {
    if (int_input && weights_.int_mode()) {
      ForwardPosition(input.i(t), values.get());
    } else if (weights_.int_mode()) {
      // The one-position buffer is overwritten on each pass, so its contents are valid only until
      // the next position.
      quantised->WritePosition(0, input.f(t));
      ForwardPosition(quantised->i(0), values.get());
    } else {
      // Reached with float weights and int8 input, which ReadPosition delivers as floats. Only
      // this branch saves training data, because Backward rejects int8 weights anyway.
      input.ReadPosition(t, row.get());
      ForwardPosition(row.get(), values.get());
      if (training) {
        std::copy(row.get(), row.get() + ni_, saved_input_.f(t));
        std::copy(values.get(), values.get() + no_, saved_output_.f(t));
      }
    }
    output->WritePosition(t, values.get());
  }
  output->ClearPadding();
}

// Exact integer sums over blocks of positions (each block of weights serves every position of
// the block), then the same scaling, non-linearity and quantisation as one position at a time.
// A position whose input row equals the previous position's (long runs of background in line
// images) copies that position's output instead: the same input gives the same output.
void FullyConnected::ForwardInt8(const NetworkIO& input, NetworkScratch* scratch,
                                 NetworkIO* output) {
  // Bounds the scratch memory however long the line is: 130 positions run as chunks of 64, 64 and
  // 2.
  constexpr int kChunk = 64;
  const Int16Matrix& m = weights_.packed_int16();
  const int width = input.Width();
  const int rounded = m.RoundedRows();
  // Inputs are handled two at a time, so a row needs two int16 values per pair; the lower limit
  // keeps the stride above zero when there are no pairs.
  const int x_stride = std::max(2 * m.pairs, 2);
  NetworkScratch::RawVec<int16_t> widened(static_cast<size_t>(kChunk) * x_stride, scratch);
  NetworkScratch::RawVec<int32_t> sums(static_cast<size_t>(kChunk) * rounded, scratch);
  NetworkScratch::RawVec<int32_t> sources(kChunk, scratch);
  NetworkScratch::FloatVec values(std::max(no_, 1), scratch);
  const float* scales = weights_.scales().data();
  const ActivationKind kind = KindOf(type_);
  const bool softmax = type_ == NT_SOFTMAX || type_ == NT_SOFTMAX_NO_CTC;
  const bool int_output = output->int_mode();
  // Only tanh and logistic have lookup tables, and only int8 output can take the quantised bytes
  // directly.
  const bool table_int8 = !softmax && int_output && (kind == ACT_TANH || kind == ACT_LOGISTIC);
  NetworkScratch::FloatVec table_values(table_int8 ? kChunk * no_ : 1, scratch);
  NetworkScratch::RawVec<int8_t> table_bytes(table_int8 ? static_cast<size_t>(kChunk) * no_ : 0,
                                             scratch);
  float* v = values.get();
  int32_t* source = sources.get();
  for (int t0 = 0; t0 < width; t0 += kChunk) {
    const int n = std::min(kChunk, width - t0);
    int distinct = 0;
    for (int p = 0; p < n; ++p) {
      const int t = t0 + p;
      // Only the immediate predecessor is compared. Rows A A B A give sources 0, -1, 1, 2, so the
      // last A is computed again. For the first row of a later chunk the predecessor lies in the
      // previous chunk, whose output is already written.
      if (t > 0 && std::memcmp(input.i(t), input.i(t - 1), ni_) == 0) {
        source[p] = -1;
        continue;
      }
      source[p] = distinct;
      WidenToInt16(input.i(t), ni_, widened.get() + static_cast<size_t>(distinct) * x_stride);
      ++distinct;
    }
    // A chunk made up only of repeats has no sums to compute; its rows all come from earlier
    // output.
    if (distinct > 0) {
      Int16Product(m, 0, m.pairs, widened.get(), x_stride, distinct, m.bias.data(), 0, sums.get(),
                   rounded);
    }
    if (table_int8) {
      // The table layers with int8 output: scale, look up and quantise every distinct position
      // of the chunk in three passes (the same operations per value as one position at a time),
      // then place the rows, copies for repeated inputs.
      float* chunk_values = table_values.get();
      for (int d = 0; d < distinct; ++d) {
        const int32_t* s = sums.get() + static_cast<size_t>(d) * rounded;
        float* row = chunk_values + static_cast<size_t>(d) * no_;
        // Drops the kernel's padding: sums are spaced by rounded, these rows by no_, so the
        // distinct rows form one unbroken run for the table and quantisation calls.
        for (int k = 0; k < no_; ++k) row[k] = static_cast<float>(s[k]) * scales[k];
      }
      const int total = distinct * no_;
      if (kind == ACT_TANH) {
        TableActivate(chunk_values, total, tanh_pairs, TABLE_ODD, chunk_values);
      } else {
        TableActivate(chunk_values, total, logistic_pairs, TABLE_ONE_MINUS, chunk_values);
      }
      int8_t* chunk_bytes = table_bytes.get();
      QuantizeActivations(chunk_values, total, chunk_bytes);
      // Rows must be placed in rising order, because a repeat reads the output at t - 1, which may
      // itself be a copy placed one step earlier.
      for (int p = 0; p < n; ++p) {
        const int t = t0 + p;
        const int8_t* from =
            source[p] < 0 ? output->i(t - 1) : chunk_bytes + static_cast<size_t>(source[p]) * no_;
        std::memcpy(output->i(t), from, no_);
      }
      continue;
    }
    for (int p = 0; p < n; ++p) {
      const int t = t0 + p;
      if (source[p] < 0) {
        if (int_output) {
          std::memcpy(output->i(t), output->i(t - 1), no_);
        } else {
          // Float output occurs here only for NT_SOFTMAX, since this method is entered with int8
          // input.
          std::memcpy(output->f(t), output->f(t - 1), sizeof(float) * no_);
        }
        continue;
      }
      const int32_t* s = sums.get() + static_cast<size_t>(source[p]) * rounded;
      for (int k = 0; k < no_; ++k) v[k] = static_cast<float>(s[k]) * scales[k];
      if (softmax) {
        Softmax(v, no_);
        output->WritePosition(t, v);
      } else if (int_output && (kind == ACT_TANH || kind == ACT_LOGISTIC)) {
        if (kind == ACT_TANH) {
          TableActivate(v, no_, tanh_pairs, TABLE_ODD, v);
        } else {
          TableActivate(v, no_, logistic_pairs, TABLE_ONE_MINUS, v);
        }
        QuantizeActivations(v, no_, output->i(t));
      } else {
        Activate(v);
        output->WritePosition(t, v);
      }
    }
  }
  // Padding is cleared only after all chunks are done. A real row equal to the padding row before
  // it copies that row's output, and clearing earlier would hand it the cleared values instead of
  // the computed ones.
  output->ClearPadding();
}

bool FullyConnected::DeltasArePreActivation() const {
  return type_ == NT_SOFTMAX || type_ == NT_SOFTMAX_NO_CTC || type_ == NT_LINEAR;
}

// Needs a training RunForward over the same position map first, as it reads the saved inputs and
// outputs. It adds to the weight gradient and, when needed, fills back_deltas, using two matrix
// products over the whole line.
bool FullyConnected::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                              NetworkIO* back_deltas) {
  // Returning false here means no gradient was computed: the weights are int8 or the backward
  // state does not match the output count.
  if (weights_.int_mode() || weights_.gradient().dim1() != no_) return false;
  const int width = fwd_deltas.Width();
  back_deltas->SizeToMap(false, fwd_deltas.position_map(), ni_);
  back_deltas->Zero();
  if (width == 0) return needs_to_backprop_;
  // Pre-activation deltas of every position; padding positions have constant (zero) outputs,
  // so their deltas carry no gradient and stay zero.
  NetworkScratch::IO pre_all(scratch);
  pre_all->SizeToMap(false, fwd_deltas.position_map(), no_);
  pre_all->Zero();
  const ActivationKind kind = KindOf(type_);
  PositionIndex index(&fwd_deltas.position_map());
  if (index.IsValid() || index.Increment()) {
    do {
      const int t = index.t();
      const float* deltas = fwd_deltas.f(t);
      float* pre = pre_all->f(t);
      if (DeltasArePreActivation()) {
        std::copy(deltas, deltas + no_, pre);
      } else {
        const float* out = saved_output_.f(t);
        // The slope is taken from the saved output. For tanh, an output of 0.5 has slope 1 - 0.25
        // = 0.75, so a delta of 2 becomes 1.5.
        for (int k = 0; k < no_; ++k) pre[k] = deltas[k] * ActivationDerivative(kind, out[k]);
      }
    } while (index.Increment());
  }
  const Array2D<float>& w = weights_.float_weights();
  const int input_rows = IntSimdMatrix::Round(std::max(ni_, 1), kTransposedRowBlock);
  // One row more than for the back deltas, because the gradient includes the bias; the two counts
  // can round to different sizes.
  const int gradient_rows = IntSimdMatrix::Round(ni_ + 1, kTransposedRowBlock);
  NetworkScratch::FloatVec zeros(std::max(input_rows, gradient_rows), scratch);
  if (needs_to_backprop_ && ni_ > 0) {
    // back[t][k] = sum_i W[i][k] * pre[t][i].
    NetworkScratch::FloatVec weights(no_ * input_rows, scratch);
    // The bias column is left out, as no input lies behind it. The matrix already has the layout
    // this product needs, with outputs now acting as inputs, so rows are copied without
    // transposing.
    for (int i = 0; i < no_; ++i) std::copy(w[i], w[i] + ni_, weights.get() + i * input_rows);
    NetworkScratch::IO products(scratch);
    products->SizeFlat(false, width, input_rows);
    TransposedProduct(weights.get(), input_rows, no_, zeros.get(), pre_all->f(0), no_, width,
                      products->f(0), input_rows);
    for (int t = 0; t < width; ++t) {
      // Only the first ni_ values of each product row are real; the rest is rounding.
      std::copy(products->f(t), products->f(t) + ni_, back_deltas->f(t));
    }
    back_deltas->ClearPadding();
  }
  // dW[i][k] += sum_t pre[t][i] * [input_t, 1][k].
  NetworkScratch::FloatVec inputs(width * gradient_rows, scratch);
  NetworkScratch::FloatVec pre_transposed(no_ * width, scratch);
  NetworkScratch::FloatVec products(no_ * gradient_rows, scratch);
  for (int t = 0; t < width; ++t) {
    float* row = inputs.get() + static_cast<size_t>(t) * gradient_rows;
    std::copy(saved_input_.f(t), saved_input_.f(t) + ni_, row);
    // The constant 1 stands in for the bias input, so the bias gradient comes out of the same
    // product as the sum of the deltas.
    row[ni_] = 1.0f;
    const float* pre = pre_all->f(t);
    // Turned round so that all positions of one output lie together: with width 10, output 2 at
    // position 3 goes to 2 * 10 + 3 = 23.
    for (int i = 0; i < no_; ++i) pre_transposed[i * width + t] = pre[i];
  }
  // The roles are swapped here: line positions act as the inputs summed over, and each output of
  // the layer takes the place of a position, giving one gradient row per output.
  TransposedProduct(inputs.get(), gradient_rows, width, zeros.get(), pre_transposed.get(), width,
                    no_, products.get(), gradient_rows);
  Array2D<float>& gradient = weights_.gradient();
  for (int i = 0; i < no_; ++i) {
    const float* source = products.get() + static_cast<size_t>(i) * gradient_rows;
    float* target = gradient[i];
    // Adds rather than assigns, so gradients from several Backward calls accumulate. The loop
    // includes ni_ to cover the bias column.
    for (int k = 0; k <= ni_; ++k) target[k] += source[k];
  }
  return needs_to_backprop_;
}

}  // namespace vellacore
