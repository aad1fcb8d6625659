// convolve.cpp: the Convolve layer.
#include "lstm/convolve.h"

#include <cstdint>
#include <cstring>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"

namespace vellacore {

namespace {
// Neighbourhoods wider than this are not plausible models.
constexpr int kMaxHalfSize = 1000;
}  // namespace

Convolve::Convolve(const std::string& name, int ni, int half_x, int half_y)
    : Network(NT_CONVOLVE, name, ni, ni * (2 * half_x + 1) * (2 * half_y + 1)),
      half_x_(half_x),
      half_y_(half_y) {}

// The height comes first and both numbers are full window sizes, not half sizes: half_x 1 with
// half_y 2 gives "C5,3".
std::string Convolve::SpecString() const {
  return "C" + std::to_string(2 * half_y_ + 1) + "," + std::to_string(2 * half_x_ + 1);
}

bool Convolve::WriteTo(TFile* fp) const {
  return Network::WriteTo(fp) && fp->Serialize(&half_x_) && fp->Serialize(&half_y_);
}

// Reads only the two half sizes that WriteTo puts after the base record, so ni_ must already be
// set when this runs. The output count is not taken from the half-size fields directly but worked
// out again from them: ni_ 1 with half sizes 1 and 1 gives 9.
bool Convolve::ReadFrom(TFile* fp) {
  if (!fp->DeSerialize(&half_x_) || !fp->DeSerialize(&half_y_)) return false;
  if (half_x_ < 0 || half_y_ < 0 || half_x_ > kMaxHalfSize || half_y_ > kMaxHalfSize) {
    tprintf("Convolve layer has bad half sizes %d, %d\n", half_x_, half_y_);
    return false;
  }
  // The product is formed in 64 bits because the half-size limit alone does not bound it: two half
  // sizes of 1000 give 4004001 window cells, which overflows 32 bits from ni_ = 537 on. The cast
  // back to int32_t below relies on the limit check coming first.
  int64_t no = static_cast<int64_t>(ni_) * (2 * half_x_ + 1) * (2 * half_y_ + 1);
  if (no > 1000000) {
    tprintf("Convolve layer output of %lld features is too large\n", static_cast<long long>(no));
    return false;
  }
  no_ = static_cast<int32_t>(no);
  return true;
}

namespace {

// Copies n bytes; the one-byte case (an int8 image of one feature) is the hot one.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  // The length is only known at run time, so the single byte is stored directly rather than
  // through a general memcpy.
  if (n == 1) {
    *dst = *src;
  } else {
    std::memcpy(dst, src, n);
  }
}

}  // namespace

// Walks the valid positions directly (image, row, column) instead of through PositionIndex, so
// each neighbour is one bounds test and one copy. Noise is drawn in the same order as a
// position-by-position walk (dx outer, dy inner), which keeps outputs reproducible.
void Convolve::RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) {
  // Sizing comes before the empty-input return, so the caller gets a correctly shaped output even
  // when there is nothing to gather.
  output->SizeLike(input, no_);
  if (input.Width() == 0) return;
  // The run's own generator when the pool carries one (threads sharing the network).
  NetworkRandomizer* randomizer =
      scratch != nullptr && scratch->randomizer() != nullptr ? scratch->randomizer() : randomizer_;
  const PositionMap& map = input.position_map();
  const int y_count = 2 * half_y_ + 1;
  const int row_stride = map.Stride(DIM_HEIGHT);
  const bool int_mode = input.int_mode();
  const size_t element = int_mode ? sizeof(int8_t) : sizeof(float);
  const size_t in_row_bytes = static_cast<size_t>(ni_) * element;
  const size_t out_row_bytes = static_cast<size_t>(no_) * element;
  // One neighbour's contribution is a whole input feature row, so copying works on raw bytes and
  // the same loops serve int8 and float images.
  const size_t block_bytes = in_row_bytes;
  const uint8_t* in_base = int_mode ? reinterpret_cast<const uint8_t*>(input.i(0))
                                    : reinterpret_cast<const uint8_t*>(input.f(0));
  uint8_t* out_base = int_mode ? reinterpret_cast<uint8_t*>(output->i(0))
                               : reinterpret_cast<uint8_t*>(output->f(0));
  for (int b = 0; b < map.Size(DIM_BATCH); ++b) {
    // Height and width are those of this image, not of the batch, so neighbours past a smaller
    // image's own edge count as outside and get noise.
    const int height = map.HeightOf(b);
    const int width = map.WidthOf(b);
    for (int y = 0; y < height; ++y) {
      const int row_t = b * map.Stride(DIM_BATCH) + y * row_stride;
      for (int x = 0; x < width; ++x) {
        const int t = row_t + x;
        uint8_t* dst = out_base + static_cast<size_t>(t) * out_row_bytes;
        // With half_x_ 1 and width 5, x = 1 to 3 pass the horizontal test. The bounds checked here
        // are what allow the copies below to run without tests of their own.
        if (x >= half_x_ && x + half_x_ < width && y >= half_y_ && y + half_y_ < height) {
          // Interior: every neighbour exists, no noise is drawn.
          if (block_bytes == 1 && half_x_ == 1 && half_y_ == 1) {
            // The 3x3 window of a one-byte image (the usual first layer), unrolled.
            const uint8_t* centre = in_base + t;
            // A block of one byte means one int8 feature, so the position t doubles as a byte
            // offset. Each pass writes above, centre, below, the same order as the general loop;
            // the centre pixel lands in feature 4 of 9.
            for (int dx = -1; dx <= 1; ++dx) {
              dst[0] = centre[dx - row_stride];
              dst[1] = centre[dx];
              dst[2] = centre[dx + row_stride];
              dst += 3;
            }
            continue;
          }
          // Source starts at the top neighbour of column dx and moves down one image row per step.
          // The features of (dx, dy) therefore start at ((dx + half_x_) * y_count + dy + half_y_)
          // * ni_, a layout that Backward and trained weights depend on.
          for (int dx = -half_x_; dx <= half_x_; ++dx) {
            const uint8_t* src =
                in_base + static_cast<size_t>(t + dx - half_y_ * row_stride) * in_row_bytes;
            for (int dy = 0; dy < y_count; ++dy) {
              CopyBytes(dst, src, block_bytes);
              dst += block_bytes;
              src += static_cast<size_t>(row_stride) * in_row_bytes;
            }
          }
          continue;
        }
        int offset = 0;
        for (int dx = -half_x_; dx <= half_x_; ++dx) {
          if (x + dx < 0 || x + dx >= width) {
            // A column outside the image is filled by one call covering all its rows. In a 3x3
            // window at the top left corner, this draws 3 * ni_ values for dx = -1, then the row
            // test below draws ni_ for each of the two remaining columns, leaving four real
            // neighbours.
            output->FillNoise(t, offset, y_count * ni_, randomizer);
            offset += y_count * ni_;
            continue;
          }
          for (int dy = -half_y_; dy <= half_y_; ++dy) {
            if (y + dy < 0 || y + dy >= height) {
              output->FillNoise(t, offset, ni_, randomizer);
            } else {
              const int src_t = t + dx + dy * row_stride;
              CopyBytes(dst + static_cast<size_t>(offset) * element,
                        in_base + static_cast<size_t>(src_t) * in_row_bytes, block_bytes);
            }
            // The offset advances whether the block was copied or filled with noise, so each
            // neighbour keeps its fixed place in the feature row.
            offset += ni_;
          }
        }
      }
    }
  }
}

// Reverses the gather: each block of deltas is added back to the input position it was copied
// from. An input pixel belongs to several windows, so its deltas accumulate, which is why the
// buffer is zeroed first.
bool Convolve::Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) {
  back_deltas->SizeFloatLike(fwd_deltas, ni_);
  back_deltas->Zero();
  PositionIndex index(&fwd_deltas.position_map());
  if (fwd_deltas.Width() == 0) return needs_to_backprop_;
  // The starting position may be invalid, in which case the index moves on to the first valid one;
  // if there is none, the zeroed deltas are the result.
  if (!index.IsValid() && !index.Increment()) return needs_to_backprop_;
  do {
    const float* deltas = fwd_deltas.f(index.t());
    int offset = 0;
    for (int dx = -half_x_; dx <= half_x_; ++dx) {
      // AddOffset moves the index it is called on, so each neighbour starts from a fresh copy and
      // the outer walk is not disturbed.
      PositionIndex x_index(index);
      const bool x_valid = x_index.AddOffset(dx, DIM_WIDTH);
      for (int dy = -half_y_; dy <= half_y_; ++dy) {
        PositionIndex y_index(x_index);
        if (x_valid && y_index.AddOffset(dy, DIM_HEIGHT)) {
          float* back = back_deltas->f(y_index.t());
          for (int k = 0; k < ni_; ++k) back[k] += deltas[offset + k];
        }
        // Deltas of noise neighbours have no input to go to and are dropped, but their features
        // must still be skipped to stay in step with RunForward's layout.
        offset += ni_;
      }
    }
  } while (index.Increment());
  return needs_to_backprop_;
}

}  // namespace vellacore
