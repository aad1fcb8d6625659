// reconfig.cpp: the Reconfig and Maxpool layers.
#include "lstm/reconfig.h"

#include <algorithm>
#include <cstring>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "lstm/maxpool.h"
#include "lstm/networkscratch.h"

namespace vellacore {

namespace {
// Upper bound on each scale accepted from a model file. With both scales at 1000 a block covers a
// million source positions, so the product with the input depth has to be computed in 64 bits.
constexpr int kMaxScale = 1000;

// Calls visit(t) for every valid position of map.
template <typename Visit>
void ForEachValid(const PositionMap& map, Visit visit) {
  // A map of zero width has no position to index, so visit is not called at all.
  if (map.Width() == 0) return;
  PositionIndex index(&map);
  // If the starting position is not valid, the walk moves on to the next valid one, or ends when
  // there is none. The do loop then visits that position before advancing.
  if (!index.IsValid() && !index.Increment()) return;
  do {
    visit(index);
  } while (index.Increment());
}

// Source position (x*sx + i, y*sy + j) of an output position; false when outside the image.
bool SourceOf(const PositionMap& source_map, const PositionIndex& out, int x_scale, int y_scale,
              int i, int j, int* src_t) {
  int b = out.index(DIM_BATCH);
  int y = out.index(DIM_HEIGHT) * y_scale + j;
  int x = out.index(DIM_WIDTH) * x_scale + i;
  // Limits are those of image b itself, not of the whole batch, so padding beside a smaller image
  // is not taken as input. With x_scale 2, output x 3 and i 1 give source x 7, which an image of
  // width 7 rejects. On false, *src_t is left unset.
  if (b >= source_map.Size(DIM_BATCH) || y >= source_map.HeightOf(b) ||
      x >= source_map.WidthOf(b)) {
    return false;
  }
  *src_t = b * source_map.Stride(DIM_BATCH) + y * source_map.Stride(DIM_HEIGHT) + x;
  return true;
}

}  // namespace

// The output depth is multiplied by the block area because each source position of a block keeps
// its own ni features.
Reconfig::Reconfig(const std::string& name, int ni, int x_scale, int y_scale)
    : Network(NT_RECONFIG, name, ni, ni * x_scale * y_scale),
      x_scale_(x_scale),
      y_scale_(y_scale) {}

TensorShape Reconfig::ComputeOutputShape(const TensorShape& input) const {
  TensorShape result = input;
  // Integer division rounds down: height 7 with y_scale 2 gives 3.
  result.height = input.height / y_scale_;
  result.width = input.width / x_scale_;
  result.depth = input.depth * x_scale_ * y_scale_;
  return result;
}

// The y scale comes first in the text, the reverse of the constructor's argument order.
std::string Reconfig::SpecString() const {
  return "S" + std::to_string(y_scale_) + "," + std::to_string(x_scale_);
}

// The scales are written x before y, the order in which ReadScales takes them back.
bool Reconfig::WriteTo(TFile* fp) const {
  return Network::WriteTo(fp) && fp->Serialize(&x_scale_) && fp->Serialize(&y_scale_);
}

bool Reconfig::ReadScales(TFile* fp) {
  if (!fp->DeSerialize(&x_scale_) || !fp->DeSerialize(&y_scale_)) return false;
  // The lower bound matters because ComputeOutputShape divides by both scales.
  if (x_scale_ < 1 || y_scale_ < 1 || x_scale_ > kMaxScale || y_scale_ > kMaxScale) {
    tprintf("%s layer has bad scales %d, %d\n", TypeName(type_), x_scale_, y_scale_);
    return false;
  }
  return true;
}

// Derives no_ from ni_ and the scales instead of reading it, so ni_ must be set before this call.
bool Reconfig::ReadFrom(TFile* fp) {
  if (!ReadScales(fp)) return false;
  int64_t no = static_cast<int64_t>(ni_) * x_scale_ * y_scale_;
  if (no > 1000000) {
    tprintf("Reconfig layer output is too large\n");
    return false;
  }
  no_ = static_cast<int32_t>(no);
  return true;
}

void Reconfig::RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) {
  output->SizeScaled(input, x_scale_, y_scale_, no_);
  // Slots whose source position lies outside the image are skipped below and keep this zero.
  output->Zero();
  // Backward sizes its deltas from this map and repeats the same source lookup with it, so a
  // training forward pass must come first.
  if (IsTraining()) back_map_ = input.position_map();
  const PositionMap& source_map = input.position_map();
  ForEachValid(output->position_map(), [&](const PositionIndex& out) {
    for (int i = 0; i < x_scale_; ++i) {
      for (int j = 0; j < y_scale_; ++j) {
        int src_t;
        if (SourceOf(source_map, out, x_scale_, y_scale_, i, j, &src_t)) {
          // Slots run down a column of the block before moving to the next column. With x_scale 2,
          // y_scale 3 and ni_ 4, i 1 and j 2 start at (2 + 1 * 3) * 4 = 20, the last slot of 24
          // features.
          output->CopyPositionPart(out.t(), (j + i * y_scale_) * ni_, ni_, input, src_t, 0);
        }
      }
    }
  });
}

// Reverses the copy of RunForward: each slot's deltas go back to the source position it came from,
// using the same slot formula. Slots without a source position are dropped. The two formulas must
// change together.
bool Reconfig::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) {
  back_deltas->SizeToMap(false, back_map_, ni_);
  back_deltas->Zero();
  ForEachValid(fwd_deltas.position_map(), [&](const PositionIndex& out) {
    for (int i = 0; i < x_scale_; ++i) {
      for (int j = 0; j < y_scale_; ++j) {
        int src_t;
        if (SourceOf(back_map_, out, x_scale_, y_scale_, i, j, &src_t)) {
          const float* deltas = fwd_deltas.f(out.t()) + (j + i * y_scale_) * ni_;
          float* back = back_deltas->f(src_t);
          for (int k = 0; k < ni_; ++k) back[k] += deltas[k];
        }
      }
    }
  });
  return needs_to_backprop_;
}

// -------------------------------------------------------------------- Maxpool

Maxpool::Maxpool(const std::string& name, int ni, int x_scale, int y_scale)
    : Reconfig(name, ni, x_scale, y_scale) {
  // The base constructor has set the Reconfig type and a depth multiplied by the block area;
  // pooling keeps the input depth, so both are replaced.
  type_ = NT_MAXPOOL;
  no_ = ni;
}

TensorShape Maxpool::ComputeOutputShape(const TensorShape& input) const {
  TensorShape result = Reconfig::ComputeOutputShape(input);
  result.depth = input.depth;
  return result;
}

std::string Maxpool::SpecString() const {
  return "Mp" + std::to_string(y_scale_) + "," + std::to_string(x_scale_);
}

// Shares the scale checks with Reconfig but needs no limit on the product, since the depth does
// not grow.
bool Maxpool::ReadFrom(TFile* fp) {
  if (!ReadScales(fp)) return false;
  no_ = ni_;
  return true;
}

// Recognition needs only the maxima, not which source won, so the int8 path keeps no winners
// and walks rows directly.
void Maxpool::MaxpoolInt8(const NetworkIO& input, NetworkIO* output) const {
  const PositionMap& source_map = input.position_map();
  const PositionMap& out_map = output->position_map();
  const int features = ni_;
  for (int b = 0; b < out_map.Size(DIM_BATCH); ++b) {
    const int src_height = source_map.HeightOf(b);
    const int src_width = source_map.WidthOf(b);
    for (int y = 0; y < out_map.HeightOf(b); ++y) {
      for (int x = 0; x < out_map.WidthOf(b); ++x) {
        const int out_t = b * out_map.Stride(DIM_BATCH) + y * out_map.Stride(DIM_HEIGHT) + x;
        const int src_y = y * y_scale_, src_x = x * x_scale_;
        if (src_y >= src_height || src_x >= src_width) continue;
        int8_t* dst = output->i(out_t);
        const int first =
            b * source_map.Stride(DIM_BATCH) + src_y * source_map.Stride(DIM_HEIGHT) + src_x;
        // Starting from real input values keeps the maximum right when all are negative. One byte
        // per feature makes the feature count the byte count.
        std::memcpy(dst, input.i(first), features);
        // Blocks are cut off at the image edge: one starting at x 6 with x_scale 2 in an image of
        // width 7 covers a single column.
        const int x_end = std::min(src_x + x_scale_, src_width);
        const int y_end = std::min(src_y + y_scale_, src_height);
        for (int sx = src_x; sx < x_end; ++sx) {
          for (int sy = src_y; sy < y_end; ++sy) {
            const int8_t* s =
                input.i(b * source_map.Stride(DIM_BATCH) + sy * source_map.Stride(DIM_HEIGHT) + sx);
            for (int k = 0; k < features; ++k) dst[k] = std::max(dst[k], s[k]);
          }
        }
      }
    }
  }
}

void Maxpool::RunForward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose,
                         NetworkScratch* scratch, NetworkIO* output) {
  output->SizeScaled(input, x_scale_, y_scale_, ni_);
  const bool training = IsTraining();
  if (training) {
    back_map_ = input.position_map();
    // One entry per output position and feature, holding the source position that won. Positions
    // that are not visited keep -1, which Backward skips.
    maxes_.assign(static_cast<size_t>(output->Width()) * ni_, -1);
  }
  // Integer input in training still takes the slower path below, because Backward needs the
  // winners.
  if (!training && input.int_mode()) {
    MaxpoolInt8(input, output);
    return;
  }
  NetworkScratch::IntVec winner_buffer(ni_, 0, scratch);
  int* winners = winner_buffer.get();
  const PositionMap& source_map = input.position_map();
  ForEachValid(output->position_map(), [&](const PositionIndex& out) {
    int first;
    if (!SourceOf(source_map, out, x_scale_, y_scale_, 0, 0, &first)) return;
    output->CopyPosition(out.t(), input, first);
    // The first source position is the winner of every feature until a later one in the block
    // replaces it.
    std::fill(winners, winners + ni_, first);
    for (int i = 0; i < x_scale_; ++i) {
      for (int j = 0; j < y_scale_; ++j) {
        int src_t;
        if (SourceOf(source_map, out, x_scale_, y_scale_, i, j, &src_t)) {
          output->MaxIntoPosition(out.t(), input, src_t, winners);
        }
      }
    }
    if (training) {
      // Position t owns entries t * ni_ up to (t + 1) * ni_: with ni_ 4, position 3 fills 12 to
      // 15. Backward reads the same layout.
      std::copy(winners, winners + ni_, maxes_.begin() + static_cast<size_t>(out.t()) * ni_);
    }
  });
}

bool Maxpool::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                       NetworkIO* back_deltas) {
  back_deltas->SizeToMap(false, back_map_, ni_);
  back_deltas->Zero();
  ForEachValid(fwd_deltas.position_map(), [&](const PositionIndex& out) {
    const float* deltas = fwd_deltas.f(out.t());
    const int* winners = maxes_.data() + static_cast<size_t>(out.t()) * ni_;
    for (int k = 0; k < ni_; ++k) {
      // Each feature's delta goes only to the source position that supplied its maximum, so
      // features of one block may go to different positions; the rest stay zero.
      if (winners[k] >= 0) back_deltas->f(winners[k])[k] += deltas[k];
    }
  });
  return needs_to_backprop_;
}

}  // namespace vellacore
