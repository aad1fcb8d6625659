// lstm.cpp: the LSTM layer: forward pass (1-D, 2-D, summarising, softmax feedback) and the
// 1-D backward pass.
//
// Notes:
//   (1) All per-call buffers come from the scratch pool; the layer itself changes only while
//       training (saved activations), so recognition may share one network between lines.
//   (2) The gate-input buffer takes the gates' mode (int8 weights -> int8 row), converting the
//       input if a model mixes modes, so every product is the one its weights need.
#include "lstm/lstm.h"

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
#include "lstm/functions.h"
#include "lstm/networkscratch.h"

namespace vellacore {

namespace {

// Gate product of weights with position t of the gate-input buffer.
inline void GateProduct(const WeightMatrix& weights, const NetworkIO& gate_input, int t,
                        float* out) {
  // The product form follows the buffer's mode. RunForward sizes the buffer from the gates' own
  // mode, so the row read here has the format the weights need.
  if (gate_input.int_mode()) {
    weights.MatrixDotVector(gate_input.i(t), out);
  } else {
    weights.MatrixDotVector(gate_input.f(t), out);
  }
}

}  // namespace

// Finds the smallest bit count whose power of two reaches n: for n = 5 it passes 1, 2 and 4, stops
// at 8 and returns 3, while n = 1 gives 0. The shift is done in 64 bits because an n near the int
// maximum needs 1 << 31.
int LSTM::BitsFor(int n) {
  int bits = 0;
  while ((1LL << bits) < n) ++bits;
  return bits;
}

// Works out na_, the length of a gate's input row without the bias. With ni 48 and ns 64 a 1-D
// layer has 112 columns and a 2-D one 176, as it also sees the output of the row above. Softmax
// types add nf_ feedback columns.
LSTM::LSTM(const std::string& name, int ni, int ns, int no, bool two_dimensional, NetworkType type)
    : Network(type, name, ni, no),
      na_(ni + ns),
      ns_(ns),
      nf_(0),
      two_dimensional_(two_dimensional) {
  if (two_dimensional) na_ += ns;
  if (type == NT_LSTM || type == NT_SUMM_LSTM) {
    nf_ = 0;
    ASSERT_HOST(no == ns);
  } else if (type == NT_LSTM_SOFTMAX || type == NT_LSTM_BINARY_SOFTMAX) {
    // The plain softmax type feeds back its whole output vector, the binary one just the bits of
    // the best class: 100 outputs need 100 columns in the first case and 7 in the second.
    nf_ = type == NT_LSTM_SOFTMAX ? no : BitsFor(no);
    softmax_ = std::make_unique<FullyConnected>("LSTM Softmax", ns, no, NT_SOFTMAX);
  } else {
    tprintf("%d is invalid type of LSTM!\n", type);
    ASSERT_HOST(false);
  }
  na_ += nf_;
}

LSTM::~LSTM() = default;

TensorShape LSTM::ComputeOutputShape(const TensorShape& input) const {
  TensorShape result = input;
  result.depth = no_;
  if (type_ == NT_SUMM_LSTM) result.width = 1;
  if (softmax_ != nullptr) return softmax_->ComputeOutputShape(result);
  return result;
}

// The type prefix is followed by the cell count and, when there is one, the softmax's own
// description; a summarising layer of 64 cells gives "Lfxs64".
std::string LSTM::SpecString() const {
  std::string description;
  switch (type_) {
    case NT_LSTM:
      description = "Lfx";
      break;
    case NT_SUMM_LSTM:
      description = "Lfxs";
      break;
    case NT_LSTM_SOFTMAX:
      description = "LS";
      break;
    case NT_LSTM_BINARY_SOFTMAX:
      description = "LE";
      break;
    default:
      break;
  }
  description += std::to_string(ns_);
  if (softmax_ != nullptr) description += softmax_->SpecString();
  return description;
}

void LSTM::ChangeTrainingState(TrainingMode state) {
  // Sampled before the base call so that the switch to TRAINING_ON can be told from a repeated
  // call, which must not set up the backward buffers again.
  bool was_on = training_ == TRAINING_ON;
  Network::ChangeTrainingState(state);
  if (training_ == TRAINING_ON && !was_on) {
    for (int g = 0; g < NumGates(); ++g) {
      if (!gate_weights_[g].int_mode()) gate_weights_[g].InitBackward();
    }
  }
  if (softmax_ != nullptr) softmax_->ChangeTrainingState(state);
}

int LSTM::InitializeWeights(float range, NetworkRandomizer* randomizer) {
  Network::InitializeWeights(range, randomizer);
  ASSERT_HOST(randomizer != nullptr);
  // The count is rebuilt from zero, so a second initialisation does not add to the first.
  num_weights_ = 0;
  const bool adam = (network_flags_ & NETFLAG_ADAM) != 0;
  for (int g = 0; g < NumGates(); ++g) {
    num_weights_ += gate_weights_[g].InitWeightsFloat(ns_, na_, adam, range, randomizer);
  }
  if (softmax_ != nullptr) {
    // The flags have to be in place before the softmax creates its weights in the next call.
    softmax_->ApplyNetworkFlags(network_flags_);
    num_weights_ += softmax_->InitializeWeights(range, randomizer);
  }
  return num_weights_;
}

// Output codes concern the softmax alone, so a layer without one returns its count unchanged. The
// old softmax count is subtracted before the remap, because the remap can change it, and the
// returned new count is then added.
int LSTM::RemapOutputCodes(int old_no, const std::vector<int>& code_map) {
  if (softmax_ == nullptr) return num_weights_;
  num_weights_ -= softmax_->num_weights();
  num_weights_ += softmax_->RemapOutputCodes(old_no, code_map);
  no_ = softmax_->NumOutputs();
  return num_weights_;
}

void LSTM::QuantizeToInt8() {
  for (int g = 0; g < NumGates(); ++g) gate_weights_[g].ConvertToInt();
  if (softmax_ != nullptr) softmax_->QuantizeToInt8();
  // Must come last, since it copies the int8 weights that the conversions above produce.
  StackInt8Gates();
}

// Builds one matrix holding the rows of the four gates, for ForwardInt8. The old copies are
// dropped first, so an early return for a 2-D layer, float gates or odd sizes leaves no stale
// stack, and the size checks in CanRunInt8Batched then choose the general path. Call it again
// whenever the gate weights are replaced.
void LSTM::StackInt8Gates() {
  stacked_ = Int16Matrix();
  recurrent8_ = Int8Matrix();
  input8_ = Int8Matrix();
  stacked_scales_.clear();
  if (two_dimensional_) return;
  constexpr int kGates = 4;
  const int cols = na_ + 1;
  std::vector<int8_t> rows(static_cast<size_t>(kGates) * ns_ * cols);
  for (int g = 0; g < kGates; ++g) {
    const WeightMatrix& w = gate_weights_[g];
    if (!w.int_mode() || w.NumOutputs() != ns_ || w.NumInputs() != na_) return;
    // Row i of gate g lands at (g * ns_ + i) * cols. With 2 cells and 5 columns, gate 1 starts at
    // byte 10. The copy relies on a gate's int8 rows lying in memory without gaps.
    std::copy(w.int_weights().data(), w.int_weights().data() + static_cast<size_t>(ns_) * cols,
              rows.begin() + static_cast<size_t>(g) * ns_ * cols);
    // Just the first ns_ scales are taken, so that scale number g * ns_ + i belongs to the stacked
    // row with the same number.
    stacked_scales_.insert(stacked_scales_.end(), w.scales().begin(), w.scales().begin() + ns_);
  }
  PackInt16Matrix(rows.data(), kGates * ns_, cols, &stacked_);
  // The byte matrices split the columns at ni_, which works only if the recurrent columns follow
  // the inputs directly, without feedback columns between them.
  if (na_ == ni_ + ns_) {
    PackInt8Matrix(rows.data(), kGates * ns_, cols, ni_, ns_, &recurrent8_);
    PackInt8Matrix(rows.data(), kGates * ns_, cols, 0, ni_, &input8_);
  }
}

void LSTM::AttachRandomizer(NetworkRandomizer* randomizer) {
  Network::AttachRandomizer(randomizer);
  if (softmax_ != nullptr) softmax_->AttachRandomizer(randomizer);
}

void LSTM::DebugWeights() {
  // Indexed by gate number, so the order of the names must match the gate enumeration.
  static const char* const kGateNames[GATE_COUNT] = {"cell input", "input gate", "forget gate",
                                                     "output gate", "forget gate 2"};
  for (int g = 0; g < NumGates(); ++g) {
    gate_weights_[g].Debug((name_ + " " + kGateNames[g]).c_str());
  }
  if (softmax_ != nullptr) softmax_->DebugWeights();
}

// Stores the base data, na_, the gates in index order and then the softmax. ReadFrom depends on
// this order but starts at na_, taking type_, ni_ and no_ as already set.
bool LSTM::WriteTo(TFile* fp) const {
  if (!Network::WriteTo(fp) || !fp->Serialize(&na_)) return false;
  const bool training = training_ == TRAINING_ON;
  for (int g = 0; g < NumGates(); ++g) {
    if (!gate_weights_[g].Serialize(training, fp)) return false;
  }
  return softmax_ == nullptr || softmax_->WriteTo(fp);
}

bool LSTM::ReadFrom(TFile* fp) {
  if (!fp->DeSerialize(&na_)) return false;
  if (type_ == NT_LSTM_SOFTMAX) {
    nf_ = no_;
  } else if (type_ == NT_LSTM_BINARY_SOFTMAX) {
    nf_ = BitsFor(no_);
  } else {
    nf_ = 0;
  }
  two_dimensional_ = false;
  const bool training = training_ == TRAINING_ON;
  WeightMatrix& cell_input = gate_weights_[CELL_INPUT];
  if (!cell_input.DeSerialize(training, fp)) return false;
  // The cell count is not stored by itself; it is the row count of the first gate, which is why
  // that gate is read before the others.
  ns_ = cell_input.NumOutputs();
  // Recovers the 1-D or 2-D form from the row length. With ni 48, ns 64 and no feedback, na 176
  // means 2-D, 112 means 1-D, and other values are rejected below. This has to be settled before
  // the remaining gates are read, as the second forget gate exists just in the 2-D form.
  two_dimensional_ = na_ - nf_ == ni_ + 2 * ns_;
  if (!two_dimensional_ && na_ - nf_ != ni_ + ns_) {
    tprintf("LSTM %s: na=%d does not match ni=%d, ns=%d, nf=%d\n", name_.c_str(), na_, ni_, ns_,
            nf_);
    return false;
  }
  if ((type_ == NT_LSTM || type_ == NT_SUMM_LSTM) && no_ != ns_) {
    tprintf("LSTM %s: %d outputs for %d cells\n", name_.c_str(), no_, ns_);
    return false;
  }
  for (int g = INPUT_GATE; g < NumGates(); ++g) {
    if (!gate_weights_[g].DeSerialize(training, fp)) return false;
  }
  // The forward passes take the mode from the cell-input gate and size their buffers once for the
  // whole set, so a gate of another shape or mode would be read with the wrong layout.
  for (int g = 0; g < NumGates(); ++g) {
    const WeightMatrix& w = gate_weights_[g];
    if (w.NumOutputs() != ns_ || w.NumInputs() != na_ || w.int_mode() != cell_input.int_mode()) {
      tprintf("LSTM %s: gate %d has a %d x %d %s matrix, expected %d x %d\n", name_.c_str(), g,
              w.NumOutputs(), w.NumInputs() + 1, w.int_mode() ? "int8" : "float", ns_, na_ + 1);
      return false;
    }
  }
  softmax_.reset();
  if (type_ == NT_LSTM_SOFTMAX || type_ == NT_LSTM_BINARY_SOFTMAX) {
    std::unique_ptr<Network> softmax = ReadNetwork(fp, nesting_depth_ + 1);
    if (softmax == nullptr) return false;
    // The stream could hold another kind of layer here. RunForward hands the softmax ns_ values
    // and copies no_ values back, so both sizes are checked before it is accepted.
    auto* fc = dynamic_cast<FullyConnected*>(softmax.get());
    if (fc == nullptr || fc->NumInputs() != ns_ || fc->NumOutputs() != no_ ||
        (fc->type() != NT_SOFTMAX && fc->type() != NT_SOFTMAX_NO_CTC)) {
      tprintf("LSTM %s: its softmax layer does not fit (%d cells, %d outputs)\n", name_.c_str(),
              ns_, no_);
      return false;
    }
    // Passes ownership from the generic pointer to the typed one. Without the release both would
    // delete the same object.
    softmax.release();
    softmax_.reset(fc);
  }
  // The packed matrices are not part of the stored data, so they are rebuilt from the gates just
  // read.
  StackInt8Gates();
  return true;
}

void LSTM::ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) {
  for (int g = 0; g < NumGates(); ++g) {
    gate_weights_[g].Update(learning_rate, momentum, adam_beta, num_samples);
  }
  if (softmax_ != nullptr) softmax_->ApplyUpdate(learning_rate, momentum, adam_beta, num_samples);
}

void LSTM::CompareUpdateSigns(const Network& other, double* same, double* changed) const {
  const auto* lstm = dynamic_cast<const LSTM*>(&other);
  // A layer of another type or gate count leaves both totals untouched.
  if (lstm == nullptr || lstm->NumGates() != NumGates()) return;
  for (int g = 0; g < NumGates(); ++g) {
    gate_weights_[g].CountAlternators(lstm->gate_weights_[g], same, changed);
  }
  if (softmax_ != nullptr && lstm->softmax_ != nullptr) {
    softmax_->CompareUpdateSigns(*lstm->softmax_, same, changed);
  }
}

// Sizes the output, hands a suitable int8 line to ForwardInt8, and otherwise walks the positions
// in index order. Each step builds a gate-input row from the input, the feedback and the last
// output, computes the gates, updates the cell state c, derives the output h and writes it. While
// training it also keeps what Backward needs.
void LSTM::RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                      NetworkScratch* scratch, NetworkIO* output) {
  const PositionMap& map = input.position_map();
  if (softmax_ != nullptr) {
    output->SizeFloatLike(input, no_);
  } else if (type_ == NT_SUMM_LSTM) {
    output->SizeWidthOne(input, no_);
  } else {
    output->SizeLike(input, no_);
  }
  // The flag is written only when it changes: threads sharing a network for recognition run
  // forward at the same time and must not write to the layer.
  if (CanRunInt8Batched(input)) {
    if (saved_for_backward_) saved_for_backward_ = false;
    ForwardInt8(input, scratch, output);
    return;
  }
  const bool int_gates = gate_weights_[CELL_INPUT].int_mode();
  const IntSimdMatrix* kernel = SIMDDetect::IntKernel();
  // An int8 kernel may read whole groups of features, so the row is made long enough for its
  // rounding. The extra tail is zeroed at every position further down.
  const int gate_features = int_gates && kernel != nullptr ? kernel->RoundInputs(na_) : na_;
  NetworkScratch::IO gate_input(scratch);
  gate_input->SizeToMap(int_gates, map, gate_features);
  // A product may write its padded row count, so a gate vector of just ns_ entries could be
  // overrun.
  const int rounded_ns = std::max(ns_, gate_weights_[CELL_INPUT].RoundedOutputs());
  NetworkScratch::FloatVec gates[GATE_COUNT];
  for (int g = 0; g < NumGates(); ++g) gates[g].Init(rounded_ns, scratch);
  // Carry c and h from one position to the next. The first position reads them before this method
  // has written them, so they have to come from the pool zeroed.
  NetworkScratch::FloatVec state(ns_, scratch), out(ns_, scratch);
  NetworkScratch::FloatVec row(std::max(ni_, 1), scratch);
  const int ring_size = std::max(1, map.Size(DIM_WIDTH));
  NetworkScratch::FloatVec ring, zeros;
  if (two_dimensional_) {
    // One slot per column, holding the state and then the output that the row above had there.
    ring.Init(2 * ring_size * ns_, scratch);
    zeros.Init(ns_, scratch);
  }
  NetworkScratch::FloatVec feedback;
  NetworkScratch::FloatVec softmax_out;
  NetworkScratch::IO quantised_h;
  if (softmax_ != nullptr) {
    // Large enough for either kind of feedback: no_ probabilities or nf_ bits.
    feedback.Init(std::max(no_, nf_), scratch);
    softmax_out.Init(std::max(no_, softmax_->weights().RoundedOutputs()), scratch);
    if (softmax_->weights().int_mode()) {
      quantised_h.Borrow(scratch);
      quantised_h->SizeFlat(true, 1, ns_);
    }
  }
  // Backward handles just the 1-D float case, so in other modes nothing is saved and the flag
  // makes Backward refuse to run.
  const bool training = IsTraining() && !int_gates && !two_dimensional_;
  if (saved_for_backward_ != training) saved_for_backward_ = training;
  if (training) {
    saved_input_map_ = map;
    saved_gate_inputs_.SizeToMap(false, map, na_);
    // One row per position, with the activated gates side by side in the order a, i, f, o;
    // Backward reads them at the same offsets.
    saved_gates_.SizeToMap(false, map, 4 * ns_);
    saved_states_.SizeToMap(false, map, ns_);
  }
  const PositionMap& out_map = output->position_map();
  if (input.Width() == 0) return;
  // Float gates: the input-side products of all positions are one matrix product over the
  // line (all gates stacked, weights transposed so the kernel vectorises over outputs); only the
  // recurrent part runs position by position, with the same kernel on one position.
  const bool batched = !int_gates && !input.int_mode() && ni_ > 0;
  const int num_gates = NumGates();
  const int stacked_rows = IntSimdMatrix::Round(num_gates * ns_, kTransposedRowBlock);
  // Covers whatever follows the input columns: feedback, the previous output and, in 2-D, the
  // output of the row above.
  const int recurrent_count = na_ - ni_;
  NetworkScratch::IO input_products;
  NetworkScratch::FloatVec input_weights, recurrent_weights, biases, stacked_pre;
  if (batched) {
    input_weights.Init(ni_ * stacked_rows, scratch);
    recurrent_weights.Init(recurrent_count * stacked_rows, scratch);
    biases.Init(stacked_rows, scratch);
    stacked_pre.Init(stacked_rows, scratch);
    for (int g = 0; g < num_gates; ++g) {
      const Array2D<float>& w = gate_weights_[g].float_weights();
      for (int i = 0; i < ns_; ++i) {
        const float* row = w[i];
        const int column = g * ns_ + i;
        // Weights are stored by input column first. With 2 cells, cell 0 of gate 1 is column 2,
        // and if stacked_rows is 16 its weight for input 3 sits at 3 * 16 + 2 = 50.
        for (int k = 0; k < ni_; ++k) input_weights[k * stacked_rows + column] = row[k];
        for (int k = 0; k < recurrent_count; ++k) {
          recurrent_weights[k * stacked_rows + column] = row[ni_ + k];
        }
        // The bias is the last weight column. It enters through the input-side product alone,
        // because the recurrent product later starts from that result and would otherwise count it
        // twice.
        biases[column] = row[na_];
      }
    }
    input_products.Borrow(scratch);
    input_products->SizeFlat(false, input.Width(), stacked_rows);
    TransposedProduct(input_weights.get(), stacked_rows, ni_, biases.get(), input.f(0), ni_,
                      input.Width(), input_products->f(0), stacked_rows);
  }
  PositionIndex index(&map);
  // The first position may be padding; if no valid position follows, there is nothing to compute.
  if (!index.IsValid() && !index.Increment()) return;
  do {
    const int t = index.t();
    const int x = index.index(DIM_WIDTH);
    const int k = x % ring_size;
    bool row_above = false;
    if (two_dimensional_) {
      // Moves a copy, so the loop's own index stays where it is. The move fails on the first row,
      // which has nothing above it.
      PositionIndex above(index);
      row_above = above.AddOffset(-1, DIM_HEIGHT);
    }
    // Gate input row.
    NetworkIO& g_in = *gate_input;
    if (input.int_mode() == int_gates) {
      g_in.CopyPositionPart(t, 0, ni_, input, t, 0);
    } else {
      input.ReadPosition(t, row.get());
      g_in.WritePositionPart(t, 0, ni_, row.get());
    }
    // The row layout must match the weight columns: input, feedback, previous output, output from
    // above. With ni 48, ns 64 and no feedback, the previous output starts at column 48 and the
    // one from above at 112.
    if (nf_ > 0) g_in.WritePositionPart(t, ni_, nf_, feedback.get());
    g_in.WritePositionPart(t, ni_ + nf_, ns_, out.get());
    float* ring_state = two_dimensional_ ? ring.get() + 2 * k * ns_ : nullptr;
    float* ring_output = two_dimensional_ ? ring_state + ns_ : nullptr;
    if (two_dimensional_) {
      if (row_above) {
        // The slot still holds the row above, because this position overwrites it only at the end
        // of the step.
        g_in.WritePositionPart(t, ni_ + nf_ + ns_, ns_, ring_output);
      } else {
        g_in.WritePositionPart(t, ni_ + nf_ + ns_, ns_, zeros.get());
      }
    }
    // Clears the padding that the kernel reads beyond the real columns, so leftovers in the reused
    // buffer cannot reach the sums.
    if (int_gates && gate_features > na_) std::memset(g_in.i(t) + na_, 0, gate_features - na_);
    // Gates, in the order a, i, f, (f2), o.
    if (batched) {
      // Passes this position's input-side result where the bias goes, so the output is the
      // complete gate sum.
      TransposedProduct(recurrent_weights.get(), stacked_rows, recurrent_count,
                        input_products->f(t), g_in.f(t) + ni_, 0, 1, stacked_pre.get(),
                        stacked_rows);
      for (int g = 0; g < num_gates; ++g) {
        std::copy(stacked_pre.get() + g * ns_, stacked_pre.get() + (g + 1) * ns_, gates[g].get());
      }
    } else {
      GateProduct(gate_weights_[CELL_INPUT], g_in, t, gates[CELL_INPUT].get());
      GateProduct(gate_weights_[INPUT_GATE], g_in, t, gates[INPUT_GATE].get());
      GateProduct(gate_weights_[FORGET_GATE], g_in, t, gates[FORGET_GATE].get());
      if (two_dimensional_) {
        GateProduct(gate_weights_[FORGET_GATE2], g_in, t, gates[FORGET_GATE2].get());
      }
      GateProduct(gate_weights_[OUTPUT_GATE], g_in, t, gates[OUTPUT_GATE].get());
    }
    float* a = gates[CELL_INPUT].get();
    float* ig = gates[INPUT_GATE].get();
    float* fg = gates[FORGET_GATE].get();
    float* og = gates[OUTPUT_GATE].get();
    for (int j = 0; j < ns_; ++j) {
      // The second forget gate is left as a raw sum here; it is squashed below, and only where a
      // row above exists.
      a[j] = Tanh(a[j]);
      ig[j] = Logistic(ig[j]);
      fg[j] = Logistic(fg[j]);
      og[j] = Logistic(og[j]);
    }
    float* c = state.get();
    float* h = out.get();
    for (int j = 0; j < ns_; ++j) c[j] *= fg[j];
    if (two_dimensional_ && row_above) {
      float* f2 = gates[FORGET_GATE2].get();
      for (int j = 0; j < ns_; ++j) {
        float forget2 = Logistic(f2[j]);
        // The stronger forget gate picks the source of the state; the two are not added. With 0.3
        // from the left and 0.8 from above, c becomes 0.8 times the state above and the left state
        // is dropped. A tie keeps the left one.
        if (forget2 > fg[j]) c[j] = forget2 * ring_state[j];
      }
    }
    for (int j = 0; j < ns_; ++j) {
      c[j] += a[j] * ig[j];
      // Keeps the state within kStateClip: 99.5 plus a contribution of 0.9 is stored as 100.
      // Backward recognises a clipped state by comparing with the same limit.
      c[j] = std::min(kStateClip, std::max(-kStateClip, c[j]));
      h[j] = Tanh(c[j]) * og[j];
    }
    if (training) {
      // Saved as float, without the bias, which Backward adds as a column of ones.
      g_in.ReadPosition(t, saved_gate_inputs_.f(t));
      float* saved = saved_gates_.f(t);
      std::copy(a, a + ns_, saved);
      std::copy(ig, ig + ns_, saved + ns_);
      std::copy(fg, fg + ns_, saved + 2 * ns_);
      std::copy(og, og + ns_, saved + 3 * ns_);
      // The state is saved after clipping, since Backward needs the value that h was computed
      // from.
      std::copy(c, c + ns_, saved_states_.f(t));
    }
    // Output.
    if (softmax_ != nullptr) {
      if (softmax_->weights().int_mode()) {
        // An int8 softmax needs an int8 row, so h is converted through a one-position buffer
        // first.
        quantised_h->WritePosition(0, h);
        softmax_->ForwardPosition(quantised_h->i(0), softmax_out.get());
      } else {
        softmax_->ForwardPosition(h, softmax_out.get());
      }
      output->WritePosition(t, softmax_out.get());
      float* fb = feedback.get();
      if (type_ == NT_LSTM_BINARY_SOFTMAX) {
        if (nf_ >= 1 && nf_ <= no_) {
          const float* probs = softmax_out.get();
          int best = static_cast<int>(std::max_element(probs, probs + no_) - probs);
          // Writes the best class in binary, lowest bit first: class 5 with 3 bits is fed back as
          // 1, 0, 1.
          for (int bit = 0; bit < nf_; ++bit) fb[bit] = (best >> bit) & 1 ? 1.0f : 0.0f;
        }
      } else {
        std::copy(softmax_out.get(), softmax_out.get() + no_, fb);
      }
    } else if (type_ == NT_SUMM_LSTM) {
      // Earlier columns matter just through the state they leave behind; the h of the last column
      // stands for the whole line.
      if (index.IsLast(DIM_WIDTH)) {
        // There is no column term, as the summarised output has a width of one.
        int out_t = index.index(DIM_BATCH) * out_map.Stride(DIM_BATCH) +
                    index.index(DIM_HEIGHT) * out_map.Stride(DIM_HEIGHT);
        output->WritePosition(out_t, h);
      }
    } else {
      output->WritePosition(t, h);
    }
    if (two_dimensional_) {
      // Must come after the row above was used and before the reset below, or the last column
      // would store zeros for the next row.
      std::copy(c, c + ns_, ring_state);
      std::copy(h, h + ns_, ring_output);
    }
    if (index.IsLast(DIM_WIDTH)) {
      // The next line starts with c and h at zero, so neither carries over from this one.
      std::fill(c, c + ns_, 0.0f);
      std::fill(h, h + ns_, 0.0f);
    }
  } while (index.Increment());
}

// Decides whether ForwardInt8 can replace the general loop. It needs int8 input of the expected
// width, a 1-D layer without softmax or feedback, and a complete gate stack. Float gates fail the
// last test, because StackInt8Gates then packs nothing.
bool LSTM::CanRunInt8Batched(const NetworkIO& input) const {
  if (!Int16ProductIsVectorised()) return false;
  if (!input.int_mode() || two_dimensional_ || nf_ != 0 || softmax_ != nullptr) return false;
  if (type_ != NT_LSTM && type_ != NT_SUMM_LSTM) return false;
  if (input.NumFeatures() != ni_ || na_ != ni_ + ns_) return false;
  return stacked_.rows == 4 * ns_ && stacked_.inputs == na_ &&
         static_cast<int>(stacked_scales_.size()) == 4 * ns_;
}

// Gate sums split at an even column: pairs [0, input_pairs) see the input row (with a zero in
// place of column ni when ni is odd), pairs [split, pairs) see the recurrent vector (zeros in
// place of the input columns). The pair that straddles an odd ni is thus counted once from
// each side, and every sum equals the whole-row integer product.
void LSTM::ForwardInt8(const NetworkIO& input, NetworkScratch* scratch, NetworkIO* output) {
  constexpr int kChunk = 64;  // positions per input-side product
  const PositionMap& map = input.position_map();
  const PositionMap& out_map = output->position_map();
  const int width = input.Width();
  if (width == 0) return;
  // The gates a, i, f, o are stacked in that order: rows [g * ns, (g + 1) * ns) are gate g.
  const Int16Matrix& m = stacked_;
  const int rounded = m.RoundedRows();
  const int pairs = m.pairs;
  // With ni 5, split is 2 and input_pairs is 3, so pair 2 holds columns 4 and 5. The input side
  // sees it as (x4, 0) and the recurrent side as (0, h0), and the two sums together give the full
  // pair.
  const int split = ni_ / 2;
  const int input_pairs = (ni_ + 1) / 2;
  // At least 2, so that a layer without inputs still gets a usable buffer.
  const int in_stride = std::max(2 * input_pairs, 2);
  const int stacked = 4 * ns_;
  NetworkScratch::RawVec<int16_t> widened(static_cast<size_t>(kChunk) * in_stride, scratch);
  NetworkScratch::RawVec<int32_t> input_sums(static_cast<size_t>(kChunk) * rounded, scratch);
  NetworkScratch::RawVec<int32_t> step_sums(rounded, scratch);
  NetworkScratch::RawVec<int16_t> recurrent(static_cast<size_t>(2 * pairs + 2), scratch);
  NetworkScratch::FloatVec state(ns_, scratch), out(ns_, scratch);
  NetworkScratch::FloatVec gate_buffer(stacked, scratch);
  // The one-vector product of the recurrent columns reads h as bytes, in whole groups of four.
  const bool bytes_step =
      Int8VectorProduct != nullptr && !recurrent8_.empty() && recurrent8_.RoundedRows() == rounded;
  // Rounded up to the groups the kernel reads: 6 cells in two groups of four take 8 bytes. The
  // bytes beyond ns_ stay zero.
  const int h_bytes = std::max(ns_, 4 * recurrent8_.groups);
  NetworkScratch::RawVec<int8_t> quantised_h(h_bytes, scratch);
  // An all-zero h is the start state of the first line.
  std::fill(quantised_h.get(), quantised_h.get() + h_bytes, 0);
  // With the byte dot product both sides take biased bytes (x ^ 0x80) instead of 16-bit pairs.
  const bool dot_bytes =
      Int8Product != nullptr && bytes_step && !input8_.empty() && input8_.RoundedRows() == rounded;
  const int x8_stride = std::max(4 * input8_.groups, 4);
  NetworkScratch::RawVec<int8_t> biased_input_bytes(
      dot_bytes ? static_cast<size_t>(kChunk) * x8_stride : 1, scratch);
  NetworkScratch::RawVec<int8_t> biased_h_bytes(dot_bytes ? h_bytes : 1, scratch);
  uint8_t* biased_input = reinterpret_cast<uint8_t*>(biased_input_bytes.get());
  uint8_t* biased_h = reinterpret_cast<uint8_t*>(biased_h_bytes.get());
  // 0x80 is zero in biased form, so both the first step and the padding bytes count as zero.
  if (dot_bytes) std::fill(biased_h, biased_h + h_bytes, 0x80);
  // The four gates lie one after another in a single buffer, in the same order as the stacked
  // rows, so scaling and activation can run across gate borders.
  float* a_values = gate_buffer.get();
  float* i_values = a_values + ns_;
  float* f_values = i_values + ns_;
  float* o_values = f_values + ns_;
  int16_t* x_rec = recurrent.get();
  std::fill(x_rec, x_rec + 2 * pairs + 2, 0);
  float* c = state.get();
  float* h = out.get();
  const float* scales = stacked_scales_.data();
  const int batch_stride = map.Stride(DIM_BATCH);
  const int row_stride = map.Stride(DIM_HEIGHT);
  for (int t0 = 0; t0 < width; t0 += kChunk) {
    const int n = std::min(kChunk, width - t0);
    if (dot_bytes) {
      for (int p = 0; p < n; ++p) {
        const int8_t* row = input.i(t0 + p);
        uint8_t* biased = biased_input + static_cast<size_t>(p) * x8_stride;
        // Flipping the top bit adds 128 and maps the signed range to 0 to 255: -3 becomes 125 and
        // 0 becomes 128.
        for (int j = 0; j < ni_; ++j) biased[j] = static_cast<uint8_t>(row[j]) ^ 0x80;
        for (int j = ni_; j < x8_stride; ++j) biased[j] = 0x80;
      }
      // Adds the bias to the input-side sums once. The recurrent products below take these sums as
      // their starting value.
      Int8Product(input8_, biased_input, x8_stride, n, m.bias.data(), 0, input_sums.get(), rounded);
    } else {
      for (int p = 0; p < n; ++p) {
        WidenToInt16(input.i(t0 + p), ni_, widened.get() + static_cast<size_t>(p) * in_stride);
      }
      Int16Product(m, 0, input_pairs, widened.get(), in_stride, n, m.bias.data(), 0,
                   input_sums.get(), rounded);
    }
    for (int p = 0; p < n; ++p) {
      const int t = t0 + p;
      // Splits the flat position into batch, row and column. With a batch stride of 200 and a row
      // stride of 100, t = 350 is batch 1, row 1, column 50.
      const int b = t / batch_stride;
      const int y = (t - b * batch_stride) / row_stride;
      const int x = t - b * batch_stride - y * row_stride;
      // Skips padding after shorter lines. The state needs no reset here, as the last valid column
      // has already cleared it.
      if (y >= map.HeightOf(b) || x >= map.WidthOf(b)) continue;
      if (dot_bytes) {
        const int8_t* hq = quantised_h.get();
        uint8_t* hu = biased_h;
        // Redone at every step, because quantised_h changed at the end of the previous one.
        for (int j = 0; j < ns_; ++j) hu[j] = static_cast<uint8_t>(hq[j]) ^ 0x80;
        Int8Product(recurrent8_, hu, 0, 1, input_sums.get() + static_cast<size_t>(p) * rounded, 0,
                    step_sums.get(), 0);
      } else if (bytes_step) {
        Int8VectorProduct(recurrent8_, quantised_h.get(),
                          input_sums.get() + static_cast<size_t>(p) * rounded, step_sums.get());
      } else {
        Int16Product(m, split, pairs - split, x_rec, 0, 1,
                     input_sums.get() + static_cast<size_t>(p) * rounded, 0, step_sums.get(), 0);
      }
      const int32_t* sums = step_sums.get();
      // The integers become floats only after both sides are added, so splitting the sum costs no
      // precision.
      for (int j = 0; j < stacked; ++j) a_values[j] = static_cast<float>(sums[j]) * scales[j];
      TableActivate(a_values, ns_, tanh_pairs, TABLE_ODD, a_values);
      // One call covers the input, forget and output gates, which lie next to each other.
      TableActivate(i_values, 3 * ns_, logistic_pairs, TABLE_ONE_MINUS, i_values);
      for (int j = 0; j < ns_; ++j) {
        // Same order as in RunForward: forget, add, then clip, and only then derive h.
        float cj = c[j] * f_values[j];
        cj += a_values[j] * i_values[j];
        c[j] = std::min(kStateClip, std::max(-kStateClip, cj));
      }
      TableActivate(c, ns_, tanh_pairs, TABLE_ODD, h);
      for (int j = 0; j < ns_; ++j) h[j] *= o_values[j];
      // Uses the width of this batch entry rather than the full map, since lines may differ in
      // length.
      const bool last_column = x == map.WidthOf(b) - 1;
      if (type_ == NT_SUMM_LSTM) {
        if (last_column) {
          output->WritePosition(b * out_map.Stride(DIM_BATCH) + y * out_map.Stride(DIM_HEIGHT), h);
        }
      } else {
        QuantizeActivations(h, ns_, output->i(t));
      }
      if (last_column) {
        std::fill(c, c + ns_, 0.0f);
        std::fill(h, h + ns_, 0.0f);
        // The recurrent copies of h are cleared together with h; otherwise the next line would
        // start from the end of this one.
        std::fill(x_rec + ni_, x_rec + ni_ + ns_, 0);
        std::fill(quantised_h.get(), quantised_h.get() + ns_, 0);
      } else {
        // The quantised h fed back is the one just written out (when it was).
        int8_t* quantised = quantised_h.get();
        if (type_ == NT_SUMM_LSTM) {
          QuantizeActivations(h, ns_, quantised);
        } else {
          std::memcpy(quantised, output->i(t), ns_);
        }
        // The 16-bit row is read just by the pair product, so the byte kernels can skip this.
        if (!bytes_step) {
          for (int j = 0; j < ns_; ++j) x_rec[ni_ + j] = quantised[j];
        }
      }
    }
  }
}

// Walks each line from right to left over the saved activations, turning output deltas into deltas
// of the raw gate sums. Whole-line products then give the input deltas and add to the weight
// gradients. It relies on the last RunForward having been a training pass over the same positions.
bool LSTM::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                    NetworkIO* back_deltas) {
  if (!saved_for_backward_ || softmax_ != nullptr) {
    tprintf("LSTM %s: backward pass needs a 1-D float LSTM or SummLSTM trained forward\n",
            name_.c_str());
    return false;
  }
  // Per position only the element-wise gate deltas and the recurrent product run; the input
  // deltas and the weight gradients of the whole line are matrix products afterwards.
  constexpr int kGates = 4;
  const PositionMap& map = saved_input_map_;
  const int width_all = map.Width();
  const int stacked = kGates * ns_;
  const int recurrent_rows = IntSimdMatrix::Round(ns_, kTransposedRowBlock);
  const int input_rows = IntSimdMatrix::Round(std::max(ni_, 1), kTransposedRowBlock);
  // One more than na_, to make room for the bias gradient.
  const int gradient_rows = IntSimdMatrix::Round(na_ + 1, kTransposedRowBlock);
  const int h_offset = ni_ + nf_;
  // Transposed, stacked weights: [gate row][column].
  NetworkScratch::FloatVec recurrent_weights(stacked * recurrent_rows, scratch);
  NetworkScratch::FloatVec input_weights(stacked * input_rows, scratch);
  // Serves as the empty bias of every product here, hence the largest of the three row counts.
  NetworkScratch::FloatVec zeros(std::max({recurrent_rows, input_rows, gradient_rows}), scratch);
  NetworkScratch::FloatVec recurrent_out(recurrent_rows, scratch);
  for (int g = 0; g < kGates; ++g) {
    const Array2D<float>& w = gate_weights_[g].float_weights();
    for (int i = 0; i < ns_; ++i) {
      const int row = g * ns_ + i;
      // Keeps the columns of one gate row together, the opposite of the forward layout, so that
      // multiplying by the gate deltas sums over gate rows for each column.
      std::copy(w[i] + h_offset, w[i] + h_offset + ns_,
                recurrent_weights.get() + row * recurrent_rows);
      std::copy(w[i], w[i] + ni_, input_weights.get() + row * input_rows);
    }
  }
  back_deltas->SizeToMap(false, map, ni_);
  back_deltas->Zero();
  NetworkScratch::IO pre_all(scratch);
  pre_all->SizeToMap(false, map, stacked);
  // Padding positions are not visited below, so their zeros keep them out of the whole-line
  // products.
  pre_all->Zero();
  NetworkScratch::FloatVec dh(ns_, scratch), dh_next(ns_, scratch), dc_next(ns_, scratch);
  const PositionMap& out_map = fwd_deltas.position_map();
  const int batch = map.Size(DIM_BATCH);
  for (int b = 0; b < batch; ++b) {
    for (int y = 0; y < map.HeightOf(b); ++y) {
      const int row_t = b * map.Stride(DIM_BATCH) + y * map.Stride(DIM_HEIGHT);
      const int width = map.WidthOf(b);
      // The forward pass resets c and h between lines, so no delta may flow from one line into
      // another.
      std::fill(dh_next.get(), dh_next.get() + ns_, 0.0f);
      std::fill(dc_next.get(), dc_next.get() + ns_, 0.0f);
      for (int x = width - 1; x >= 0; --x) {
        const int t = row_t + x;
        // d(loss)/d(h_t): the output's delta plus the recurrence from t+1.
        const float* out_delta = nullptr;
        if (type_ == NT_SUMM_LSTM) {
          // Just the last column wrote a summarised output, so earlier columns receive their delta
          // through the recurrence alone.
          if (x == width - 1) {
            out_delta =
                fwd_deltas.f(b * out_map.Stride(DIM_BATCH) + y * out_map.Stride(DIM_HEIGHT));
          }
        } else {
          out_delta = fwd_deltas.f(t);
        }
        for (int j = 0; j < ns_; ++j) dh[j] = dh_next[j] + (out_delta ? out_delta[j] : 0.0f);
        const float* saved = saved_gates_.f(t);
        const float* a = saved;
        const float* ig = saved + ns_;
        const float* fg = saved + 2 * ns_;
        const float* og = saved + 3 * ns_;
        const float* c = saved_states_.f(t);
        // The first column started from a zero state, so its forget gate had nothing to scale and
        // gets a zero delta.
        const float* c_prev = x > 0 ? saved_states_.f(t - 1) : nullptr;
        float* pre = pre_all->f(t);
        for (int j = 0; j < ns_; ++j) {
          float tanh_c = Tanh(c[j]);
          float d_out = dh[j] * tanh_c;
          float d_state = dc_next[j];
          // At the clip limit a small change of the sum does not move h, so the path through h
          // adds nothing; the delta from the next position is still carried.
          if (c[j] > -kStateClip && c[j] < kStateClip) {
            d_state += dh[j] * og[j] * (1.0f - tanh_c * tanh_c);
          }
          // Derivatives are taken from the saved outputs. With d_state 0.5, input gate 0.8 and a
          // 0.6, this gives 0.5 * 0.8 * (1 - 0.36) = 0.256.
          pre[CELL_INPUT * ns_ + j] = d_state * ig[j] * (1.0f - a[j] * a[j]);
          pre[INPUT_GATE * ns_ + j] = d_state * a[j] * ig[j] * (1.0f - ig[j]);
          pre[FORGET_GATE * ns_ + j] =
              c_prev != nullptr ? d_state * c_prev[j] * fg[j] * (1.0f - fg[j]) : 0.0f;
          // The output gate acts after the state, so its delta comes from dh and not from d_state.
          pre[OUTPUT_GATE * ns_ + j] = d_out * og[j] * (1.0f - og[j]);
          // The previous state reached this one through the forget gate. The value is replaced
          // only after d_state has used the old one.
          dc_next[j] = d_state * fg[j];
        }
        // d(loss)/d(h_{t-1}) through the recurrent columns of every gate.
        TransposedProduct(recurrent_weights.get(), recurrent_rows, stacked, zeros.get(), pre, 0, 1,
                          recurrent_out.get(), recurrent_rows);
        std::copy(recurrent_out.get(), recurrent_out.get() + ns_, dh_next.get());
      }
    }
  }
  // Input deltas of all positions (padding positions have zero gate deltas).
  if (ni_ > 0) {
    NetworkScratch::IO input_deltas(scratch);
    // The product writes padded rows, so it goes to a scratch buffer and just the first ni_ values
    // are copied out.
    input_deltas->SizeFlat(false, width_all, input_rows);
    TransposedProduct(input_weights.get(), input_rows, stacked, zeros.get(), pre_all->f(0), stacked,
                      width_all, input_deltas->f(0), input_rows);
    for (int t = 0; t < width_all; ++t) {
      std::copy(input_deltas->f(t), input_deltas->f(t) + ni_, back_deltas->f(t));
    }
  }
  back_deltas->ClearPadding();
  // Weight gradients: dW[gate row][k] += sum_t pre[t][gate row] * [g_t, 1][k].
  NetworkScratch::FloatVec gate_inputs(width_all * gradient_rows, scratch);
  NetworkScratch::FloatVec pre_transposed(stacked * width_all, scratch);
  NetworkScratch::FloatVec products(stacked * gradient_rows, scratch);
  for (int t = 0; t < width_all; ++t) {
    float* row = gate_inputs.get() + static_cast<size_t>(t) * gradient_rows;
    std::copy(saved_gate_inputs_.f(t), saved_gate_inputs_.f(t) + na_, row);
    // Stands for the constant input of the bias column, so the bias gradient becomes the plain sum
    // of the gate deltas.
    row[na_] = 1.0f;
    const float* pre = pre_all->f(t);
    // Stored by gate row so that one row holds its deltas over all positions, the form the product
    // below takes as an input vector.
    for (int r = 0; r < stacked; ++r) pre_transposed[r * width_all + t] = pre[r];
  }
  // The saved gate inputs play the part of the weights here, which yields the gradients of one
  // gate row per output row. Padding positions have zero deltas and add nothing.
  TransposedProduct(gate_inputs.get(), gradient_rows, width_all, zeros.get(), pre_transposed.get(),
                    width_all, stacked, products.get(), gradient_rows);
  for (int g = 0; g < kGates; ++g) {
    Array2D<float>& gradient = gate_weights_[g].gradient();
    for (int i = 0; i < ns_; ++i) {
      const float* source = products.get() + static_cast<size_t>(g * ns_ + i) * gradient_rows;
      float* target = gradient[i];
      // Adds to the gradient instead of replacing it, so what earlier lines left there is kept.
      // The loop includes na_, the bias.
      for (int k = 0; k <= na_; ++k) target[k] += source[k];
    }
  }
  // The gradients are complete either way; the result tells the caller whether the layer needs
  // deltas passed further back.
  return needs_to_backprop_;
}

}  // namespace vellacore
