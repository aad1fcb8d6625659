// convolve.cpp: the Convolve layer.
#include "lstm/convolve.h"

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "lstm/networkio.h"

namespace vellacore {

namespace {
// Neighbourhoods wider than this are not plausible models.
constexpr int kMaxHalfSize = 1000;
}  // namespace

Convolve::Convolve(const std::string& name, int ni, int half_x, int half_y)
    : Network(NT_CONVOLVE, name, ni, ni * (2 * half_x + 1) * (2 * half_y + 1)),
      half_x_(half_x),
      half_y_(half_y) {}

std::string Convolve::SpecString() const {
  return "C" + std::to_string(2 * half_y_ + 1) + "," + std::to_string(2 * half_x_ + 1);
}

bool Convolve::WriteTo(TFile* fp) const {
  return Network::WriteTo(fp) && fp->Serialize(&half_x_) && fp->Serialize(&half_y_);
}

bool Convolve::ReadFrom(TFile* fp) {
  if (!fp->DeSerialize(&half_x_) || !fp->DeSerialize(&half_y_)) return false;
  if (half_x_ < 0 || half_y_ < 0 || half_x_ > kMaxHalfSize || half_y_ > kMaxHalfSize) {
    tprintf("Convolve layer has bad half sizes %d, %d\n", half_x_, half_y_);
    return false;
  }
  int64_t no = static_cast<int64_t>(ni_) * (2 * half_x_ + 1) * (2 * half_y_ + 1);
  if (no > 1000000) {
    tprintf("Convolve layer output of %lld features is too large\n", static_cast<long long>(no));
    return false;
  }
  no_ = static_cast<int32_t>(no);
  return true;
}

void Convolve::RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) {
  output->SizeLike(input, no_);
  const int y_count = 2 * half_y_ + 1;
  PositionIndex index(&input.position_map());
  if (input.Width() == 0) return;
  if (!index.IsValid() && !index.Increment()) return;
  do {
    const int t = index.t();
    int offset = 0;
    for (int dx = -half_x_; dx <= half_x_; ++dx) {
      PositionIndex x_index(index);
      if (x_index.AddOffset(dx, DIM_WIDTH)) {
        for (int dy = -half_y_; dy <= half_y_; ++dy) {
          PositionIndex y_index(x_index);
          if (y_index.AddOffset(dy, DIM_HEIGHT)) {
            output->CopyPositionPart(t, offset, ni_, input, y_index.t(), 0);
          } else {
            output->FillNoise(t, offset, ni_, randomizer_);
          }
          offset += ni_;
        }
      } else {
        output->FillNoise(t, offset, y_count * ni_, randomizer_);
        offset += y_count * ni_;
      }
    }
  } while (index.Increment());
}

bool Convolve::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) {
  back_deltas->SizeFloatLike(fwd_deltas, ni_);
  back_deltas->Zero();
  PositionIndex index(&fwd_deltas.position_map());
  if (fwd_deltas.Width() == 0) return needs_to_backprop_;
  if (!index.IsValid() && !index.Increment()) return needs_to_backprop_;
  do {
    const float* deltas = fwd_deltas.f(index.t());
    int offset = 0;
    for (int dx = -half_x_; dx <= half_x_; ++dx) {
      PositionIndex x_index(index);
      const bool x_valid = x_index.AddOffset(dx, DIM_WIDTH);
      for (int dy = -half_y_; dy <= half_y_; ++dy) {
        PositionIndex y_index(x_index);
        if (x_valid && y_index.AddOffset(dy, DIM_HEIGHT)) {
          float* back = back_deltas->f(y_index.t());
          for (int k = 0; k < ni_; ++k) back[k] += deltas[offset + k];
        }
        offset += ni_;
      }
    }
  } while (index.Increment());
  return needs_to_backprop_;
}

}  // namespace vellacore
