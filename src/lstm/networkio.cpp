// networkio.cpp: PositionMap, PositionIndex and NetworkIO.
//
// Notes:
//   (1) int8 padding after the last row is sized for the integer kernel active when the buffer
//       is sized; it always holds zeros.
//   (2) Mode mismatches in copies are programming errors (ASSERT_HOST): the layers decide the
//       modes, never the data.
#include "lstm/networkio.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/simddetect.h"
#include "lstm/functions.h"

namespace vellacore {

// ---------------------------------------------------------------- PositionMap

void PositionMap::ComputeStrides() {
  // Positions run x fastest, then y, then image, so t = b * stride_b + y * stride_y + x. Two
  // images in a 3-high, 5-wide frame get strides 15, 5 and 1. The strides derive from sizes_ and
  // must be recomputed whenever sizes_ changes.
  strides_[DIM_WIDTH] = 1;
  strides_[DIM_HEIGHT] = sizes_[DIM_WIDTH];
  strides_[DIM_BATCH] = sizes_[DIM_HEIGHT] * sizes_[DIM_WIDTH];
}

// Each image keeps its own height and width, while the shared frame takes the largest of each.
// {2,5} and {3,4} give a batch of 2 in a 3 x 5 frame; the cells an image does not fill are
// padding. An empty list leaves all sizes and strides at zero.
void PositionMap::SetSizes(const std::vector<std::pair<int, int>>& height_widths) {
  heights_.clear();
  widths_.clear();
  int max_height = 0, max_width = 0;
  for (const auto& hw : height_widths) {
    heights_.push_back(hw.first);
    widths_.push_back(hw.second);
    max_height = std::max(max_height, hw.first);
    max_width = std::max(max_width, hw.second);
  }
  sizes_[DIM_BATCH] = static_cast<int>(height_widths.size());
  sizes_[DIM_HEIGHT] = max_height;
  sizes_[DIM_WIDTH] = max_width;
  ComputeStrides();
}

// Integer division rounds down, so width 5 scaled by 2 becomes 2 and an image narrower than the
// factor ends up with width 0. Rounding keeps the order of sizes, so the frame still equals the
// largest image. Both factors must be non-zero.
void PositionMap::ScaleXY(int x_factor, int y_factor) {
  for (int& h : heights_) h /= y_factor;
  for (int& w : widths_) w /= x_factor;
  sizes_[DIM_HEIGHT] /= y_factor;
  sizes_[DIM_WIDTH] /= x_factor;
  ComputeStrides();
}

// Heights stay as they are, leaving one position per row; even an image of width 0 gets width 1.
void PositionMap::ReduceWidthTo1() {
  for (int& w : widths_) w = 1;
  sizes_[DIM_WIDTH] = 1;
  ComputeStrides();
}

// The per-image sizes and the frame are swapped together. The strides must follow, because the row
// stride is the frame width, which was the height until now.
void PositionMap::TransposeXY() {
  std::swap(heights_, widths_);
  std::swap(sizes_[DIM_HEIGHT], sizes_[DIM_WIDTH]);
  ComputeStrides();
}

// -------------------------------------------------------------- PositionIndex

PositionIndex::PositionIndex(const PositionMap* map, int t) : map_(map), t_(t) {
  // Peels off one dimension at a time, largest stride first. With strides 15, 5, 1 and t = 23:
  // image 1 leaves 8, row 1 leaves 3, so x = 3. The stride test avoids dividing by zero on an
  // empty map.
  int remainder = t;
  for (int d = 0; d < DIM_COUNT; ++d) {
    int stride = map->Stride(static_cast<PositionDimension>(d));
    indices_[d] = stride > 0 ? remainder / stride : 0;
    remainder -= indices_[d] * stride;
  }
}

void PositionIndex::SetTFromIndices() {
  t_ = 0;
  for (int d = 0; d < DIM_COUNT; ++d)
    t_ += indices_[d] * map_->Stride(static_cast<PositionDimension>(d));
}

// The limit is the image's own extent, not the padded frame, so it depends on the current batch
// index. A batch index out of range gives -1, as does an extent of zero.
int PositionIndex::MaxIndexOfDim(PositionDimension d) const {
  int b = indices_[DIM_BATCH];
  if (d == DIM_BATCH) return map_->Size(DIM_BATCH) - 1;
  if (b < 0 || b >= map_->Size(DIM_BATCH)) return -1;
  return (d == DIM_HEIGHT ? map_->HeightOf(b) : map_->WidthOf(b)) - 1;
}

bool PositionIndex::IsValid() const {
  for (int d = 0; d < DIM_COUNT; ++d) {
    if (indices_[d] < 0) return false;
  }
  // The batch index is checked before it is used to look up that image's height and width. Padding
  // cells inside the frame count as invalid.
  int b = indices_[DIM_BATCH];
  if (b >= map_->Size(DIM_BATCH)) return false;
  return indices_[DIM_HEIGHT] < map_->HeightOf(b) && indices_[DIM_WIDTH] < map_->WidthOf(b);
}

// The step does not carry into other dimensions, and it is kept even when the result is false. A
// caller that probes a neighbour can return by adding the opposite offset.
bool PositionIndex::AddOffset(int offset, PositionDimension d) {
  indices_[d] += offset;
  SetTFromIndices();
  return IsValid();
}

// Works like an odometer: the innermost dimension that can still advance steps, and those inside
// it restart at 0. Positions reported with true are valid ones, so an image of 2 x 3 in a 5-wide
// frame yields t = 0, 1, 2, 5, 6, 7. When no dimension can step, nothing changes and the result is
// false.
bool PositionIndex::Increment() {
  for (int d = DIM_COUNT - 1; d >= 0; --d) {
    PositionDimension dim = static_cast<PositionDimension>(d);
    if (!IsLast(dim)) {
      ++indices_[d];
      for (int later = d + 1; later < DIM_COUNT; ++later) indices_[later] = 0;
      SetTFromIndices();
      // A batch step can land on an image with zero height or width.
      if (IsValid()) return true;
      return Increment();
    }
  }
  return false;
}

// ------------------------------------------------------------------ NetworkIO

void NetworkIO::ResizeStorage(int width, int num_features) {
  // The width here counts all positions t, not the columns of one image. Storage only grows and
  // old values are not cleared, so a caller must write or zero the cells it will read.
  width_ = width;
  num_features_ = num_features;
  size_t count = static_cast<size_t>(width) * num_features;
  if (int_mode_) {
    // At least one whole input register of every kernel, whichever kernel shaped the weights
    // of the layer reading this buffer; the padding is always zero.
    constexpr size_t kMinPadding = 64;
    const IntSimdMatrix* kernel = SIMDDetect::IntKernel();
    // The kernel may round a row up to whole registers. If it rounded 36 features up to 64, the
    // excess would be 28 and the 64-byte minimum would win.
    size_t padding = kernel == nullptr ? 0 : kernel->RoundInputs(num_features) - num_features;
    padding = std::max(padding, kMinPadding);
    if (int_data_.size() < count + padding) int_data_.resize(count + padding);
    // Zeroed on each sizing, not just on growth: in a reused buffer these bytes may hold rows of
    // an earlier, larger use.
    std::fill(int_data_.begin() + count, int_data_.begin() + count + padding, 0);
  } else {
    if (float_data_.size() < count) float_data_.resize(count);
  }
}

void NetworkIO::SizeToMap(bool int_mode, const PositionMap& map, int num_features) {
  int_mode_ = int_mode;
  // The map must be in place before the storage is sized from it, and ClearPadding needs both.
  // Cells inside the images keep whatever the buffer held before.
  map_ = map;
  ResizeStorage(map_.Width(), num_features);
  ClearPadding();
}

void NetworkIO::SizeFlat(bool int_mode, int width, int num_features) {
  int_mode_ = int_mode;
  // A single image one row high fills its frame exactly, so there are no padding cells to clear.
  map_.SetSizes({{1, width}});
  ResizeStorage(width, num_features);
}

// The derived maps are built in place in map_ (whose vectors keep their capacity), so resizing
// a warmed-up buffer allocates nothing.
void NetworkIO::SizeScaled(const NetworkIO& src, int x_factor, int y_factor, int num_features) {
  int_mode_ = src.int_mode_;
  map_ = src.map_;
  map_.ScaleXY(x_factor, y_factor);
  ResizeStorage(map_.Width(), num_features);
  ClearPadding();
}

void NetworkIO::SizeWidthOne(const NetworkIO& src, int num_features) {
  int_mode_ = src.int_mode_;
  map_ = src.map_;
  // Each row of each image keeps one position, which suits a result that summarises the row.
  map_.ReduceWidthTo1();
  ResizeStorage(map_.Width(), num_features);
  ClearPadding();
}

// Touches only the positions in use; the int8 bytes after them were already zeroed when the buffer
// was sized.
void NetworkIO::Zero() {
  size_t count = static_cast<size_t>(width_) * num_features_;
  if (count == 0) return;  // an empty buffer has no data to copy from
  if (int_mode_) {
    std::fill(int_data_.begin(), int_data_.begin() + count, 0);
  } else {
    std::fill(float_data_.begin(), float_data_.begin() + count, 0.0f);
  }
}

// Clears the frame cells outside each image, which could otherwise show values from an earlier use
// of the buffer. For a 2 x 3 image in a 3 x 5 frame, rows 0 and 1 lose x = 3 and 4, and row 2 is
// cleared whole.
void NetworkIO::ClearPadding() {
  const int batch = map_.Size(DIM_BATCH);
  const int max_height = map_.Size(DIM_HEIGHT);
  const int max_width = map_.Size(DIM_WIDTH);
  for (int b = 0; b < batch; ++b) {
    int height = std::min(map_.HeightOf(b), max_height);
    int width = std::min(map_.WidthOf(b), max_width);
    for (int y = 0; y < max_height; ++y) {
      // A row below the image's last one is padding from its first cell.
      int first = y < height ? width : 0;
      int t0 = b * map_.Stride(DIM_BATCH) + y * map_.Stride(DIM_HEIGHT);
      if (first >= max_width) continue;
      size_t begin = static_cast<size_t>(t0 + first) * num_features_;
      size_t end = static_cast<size_t>(t0 + max_width) * num_features_;
      if (int_mode_) {
        std::fill(int_data_.begin() + begin, int_data_.begin() + end, 0);
      } else {
        std::fill(float_data_.begin() + begin, float_data_.begin() + end, 0.0f);
      }
    }
  }
}

// Fills count features of position t, starting at offset, with noise: -127 to 127 in int8 mode,
// about -1 to 1 in float mode.
void NetworkIO::FillNoise(int t, int offset, int count, NetworkRandomizer* randomizer) {
  if (randomizer == nullptr) {  // no generator attached: a quiet border
    if (int_mode_) {
      std::fill(i(t) + offset, i(t) + offset + count, 0);
    } else {
      std::fill(f(t) + offset, f(t) + offset + count, 0.0f);
    }
    return;
  }
  if (int_mode_) {
    int8_t* row = i(t) + offset;
    // The rounded signed random value x * 254 / M - 127 (M the modulus), rounded half away from
    // zero, as v / M with v = 254x - 127M (exact in a double). v / M is never a tie (2v is even,
    // an odd multiple of the odd M is odd) and lies at least 1 / (2M), about 2e-10, from one,
    // while |v| times the rounded 1 / M, plus 0.5, is within 1e-13 of the true value: every way
    // of rounding here, this one (a loop the compiler vectorises) and the double SignedRand(127)
    // alike, gives the same integer.
    constexpr double kM = NetworkRandomizer::kModulus;
    constexpr double kInverseM = 1.0 / kM;
    // States are drawn in blocks into a stack array, which separates the generator's step-by-step
    // work from the conversion loop and needs no allocation.
    constexpr int kStates = 64;
    int32_t states[kStates];
    for (int k0 = 0; k0 < count; k0 += kStates) {
      const int n = std::min(kStates, count - k0);
      randomizer->NextStates(n, states);
      int8_t* out = row + k0;
      for (int k = 0; k < n; ++k) {
        // A state near 0.6 M gives v near 25.4 M and stores 25; one near 0.1 M gives about -101.6
        // M and stores -102.
        const double v = 254.0 * states[k] - 127.0 * kM;
        const int rounded = static_cast<int>(std::fabs(v) * kInverseM + 0.5);
        out[k] = static_cast<int8_t>(v < 0.0 ? -rounded : rounded);
      }
    }
  } else {
    float* row = f(t) + offset;
    for (int k = 0; k < count; ++k) row[k] = static_cast<float>(randomizer->SignedRand(1.0));
  }
}

namespace {

// q-quantile of a 256-bin histogram holding n entries.
double HistogramQuantile(const int* counts, int n, double q) {
  // The target rank is kept between 1 and n, so the bin that reaches it is never empty and the
  // division is valid; this needs n >= 1. The result is interpolated inside the bin: two entries
  // in bin 10 and two in bin 20 with q = 0.25 give target 1 and 11 - (2 - 1) / 2 = 10.5.
  double target = std::min(static_cast<double>(n), std::max(1.0, q * n));
  int running = 0;
  for (int i = 0; i < 256; ++i) {
    running += counts[i];
    if (running >= target) return i + 1 - (running - target) / counts[i];
  }
  return 255;
}

int PixelAt(const l_uint32* line, int x, int depth, int channel) {
  if (depth == 8) return GET_DATA_BYTE(line, x);
  l_uint32 word = line[x];
  // Channel 0 sits in the top byte of the 32-bit word, so the shifts for channels 0, 1 and 2 are
  // 24, 16 and 8. Grey images ignore the channel.
  return (word >> (24 - 8 * channel)) & 0xff;
}

}  // namespace

// Works in three stages: check depths and collect sizes, check the images against the shape, then
// size the buffer and fill it. A false return comes before the buffer is touched. The caller must
// have chosen int or float mode beforehand, since the current mode is kept.
bool NetworkIO::LoadImages(const TensorShape& shape, const std::vector<Pix*>& images,
                           NetworkRandomizer* randomizer) {
  std::vector<std::pair<int, int>> sizes;
  for (Pix* pix : images) {
    if (pix == nullptr || (pixGetDepth(pix) != 8 && pixGetDepth(pix) != 32)) {
      tprintf("Line image must be 8-bit grey or 32-bit colour\n");
      return false;
    }
    // A zero in the shape means the image's own size is used; a fixed size wins over the image,
    // which is then cropped or filled out, not rescaled.
    int height = shape.height != 0 ? shape.height : pixGetHeight(pix);
    int width = shape.width != 0 ? shape.width : pixGetWidth(pix);
    sizes.emplace_back(height, width);
  }
  PositionMap map;
  map.SetSizes(sizes);
  const int features = shape.depth;
  // With shape height 1, each pixel column becomes one position and the rows become its features.
  // A depth of 36 therefore needs an image exactly 36 pixels high.
  const bool one_d = shape.height == 1;
  // Validate before sizing so a mismatch cannot write out of bounds.
  for (Pix* pix : images) {
    const int depth = pixGetDepth(pix);
    if (one_d && pixGetHeight(pix) != features) {
      tprintf("Line image height %d does not match the network input depth %d\n", pixGetHeight(pix),
              features);
      return false;
    }
    if (!one_d && features != (depth == 32 ? 3 : 1)) {
      tprintf("Line image depth %d does not match the network input depth %d\n", depth, features);
      return false;
    }
  }
  SizeToMap(int_mode_, map, features);
  for (size_t b = 0; b < images.size(); ++b) {
    Pix* pix = images[b];
    const int depth = pixGetDepth(pix);
    const int image_height = pixGetHeight(pix);
    const int image_width = pixGetWidth(pix);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    // Black and white levels from the local extrema of the middle row.
    double black = 0.0, white = 255.0;
    // Colour images keep the fixed levels 0 and 255, which map to -1 and 1.
    if (depth != 32) {
      int minima[256] = {0}, maxima[256] = {0};
      int num_minima = 0, num_maxima = 0;
      const l_uint32* line = data + (image_height / 2) * wpl;
      for (int x = 1; x + 1 < image_width; ++x) {
        int p = GET_DATA_BYTE(line, x);
        int l = GET_DATA_BYTE(line, x - 1);
        int r = GET_DATA_BYTE(line, x + 1);
        // A minimum must be darker than one neighbour and no lighter than the other, so both ends
        // of a flat dark run count but its interior does not: 200, 50, 50, 200 yields two minima.
        // Maxima mirror this.
        if ((p < l && r >= p) || (l >= p && p < r)) {
          ++minima[p];
          ++num_minima;
        }
        if ((p >= r && l < p) || (p >= l && r < p)) {
          ++maxima[p];
          ++num_maxima;
        }
      }
      if (num_minima == 0) {
        minima[0] = 1;
        num_minima = 1;
      }
      if (num_maxima == 0) {
        maxima[255] = 1;
        num_maxima = 1;
      }
      // Quartiles rather than the extremes keep a few stray dark or bright pixels from setting the
      // levels.
      black = HistogramQuantile(minima, num_minima, 0.25);
      white = HistogramQuantile(maxima, num_maxima, 0.75);
    }
    // Half the black-to-white range, so black maps to -1 and white to 1. With levels 50 and 200
    // the contrast is 75 and grey 125 maps to 0. If white is not above black, 1 is used to avoid a
    // zero or negative divisor.
    double contrast = (white - black) / 2.0;
    if (contrast <= 0.0) contrast = 1.0;
    // Every pixel value maps through the same expression, so it is evaluated once per grey
    // level (the division and rounding per pixel were a visible share of a line's time).
    float float_levels[256];
    int8_t int_levels[256];
    for (int p = 0; p < 256; ++p) {
      const float v = static_cast<float>((p - black) / contrast - 1.0);
      float_levels[p] = v;
      const float scaled = kPixelScale * v;
      const float rounded = scaled >= 0.0f ? std::floor(scaled + 0.5f) : -std::floor(0.5f - scaled);
      // Pixels darker than black or lighter than white fall outside -1 to 1. The float table keeps
      // them, while the int8 table clamps to a symmetric range that leaves out -128.
      int_levels[p] = static_cast<int8_t>(std::min(127.0f, std::max(-127.0f, rounded)));
    }
    auto store = [&](int t, int feature, int p) {
      if (int_mode_) {
        i(t)[feature] = int_levels[p];
      } else {
        f(t)[feature] = float_levels[p];
      }
    };
    const int target_height = sizes[b].first;
    const int target_width = sizes[b].second;
    const int t_base = static_cast<int>(b) * map_.Stride(DIM_BATCH);
    if (one_d) {
      for (int x = 0; x < target_width; ++x) {
        int t = t_base + x;
        if (x < image_width) {
          for (int y = 0; y < features; ++y) {
            store(t, y, GET_DATA_BYTE(data + y * wpl, x));
          }
        } else {
          // Noise fills only the part of the image's target size that the image does not cover.
          // Cells beyond the target size, up to the batch frame, stay at the zeros written by
          // SizeToMap.
          FillNoise(t, 0, features, randomizer);
        }
      }
    } else {
      for (int y = 0; y < target_height; ++y) {
        const l_uint32* line = data + y * wpl;
        const int valid_width = std::min(image_width, target_width);
        for (int x = 0; x < target_width; ++x) {
          int t = t_base + y * map_.Stride(DIM_HEIGHT) + x;
          // An image larger than its target is cut at the right and bottom; a smaller one gets
          // noise there.
          if (y < image_height && x < valid_width) {
            if (features == 3) {
              for (int c = 0; c < 3; ++c) store(t, c, PixelAt(line, x, depth, c));
            } else {
              store(t, 0, PixelAt(line, x, depth, 0));
            }
          } else {
            FillNoise(t, 0, features, randomizer);
          }
        }
      }
    }
  }
  return true;
}

// The caller's array must hold num_features_ floats. Int8 values are scaled back, so both modes
// give floats in the same units.
void NetworkIO::ReadPosition(int t, float* values) const {
  if (int_mode_) {
    const int8_t* row = i(t);
    for (int k = 0; k < num_features_; ++k) values[k] = row[k] / kInt8Scale;
  } else {
    std::memcpy(values, f(t), sizeof(float) * num_features_);
  }
}

// In int8 mode the values are quantised, so reading them back can differ slightly. offset + count
// must not exceed num_features_, because the next position's features follow directly.
void NetworkIO::WritePositionPart(int t, int offset, int count, const float* values) {
  if (int_mode_) {
    int8_t* row = i(t) + offset;
    for (int k = 0; k < count; ++k) row[k] = Quantize(values[k]);
  } else {
    std::memcpy(f(t) + offset, values, sizeof(float) * count);
  }
}

void NetworkIO::CopyPosition(int t, const NetworkIO& src, int src_t) {
  ASSERT_HOST(int_mode_ == src.int_mode_);
  ASSERT_HOST(num_features_ == src.num_features_);
  CopyPositionPart(t, 0, num_features_, src, src_t, 0);
}

// The two buffers may have different feature counts, so only the mode is compared. The ranges must
// not overlap, as memcpy requires.
void NetworkIO::CopyPositionPart(int t, int offset, int count, const NetworkIO& src, int src_t,
                                 int src_offset) {
  ASSERT_HOST(int_mode_ == src.int_mode_);
  if (int_mode_) {
    std::memcpy(i(t) + offset, src.i(src_t) + src_offset, count);
  } else {
    std::memcpy(f(t) + offset, src.f(src_t) + src_offset, sizeof(float) * count);
  }
}

// Joins outputs side by side in the feature dimension; the returned offset is where the next
// source goes, so sources of 16 and 32 features give 16, then 48. Positions pair up by t, and
// those past the end of a shorter source get zeros.
int NetworkIO::AppendFeatures(const NetworkIO& src, int offset) {
  ASSERT_HOST(int_mode_ == src.int_mode_);
  const int count = src.num_features_;
  ASSERT_HOST(src.width_ <= width_);
  ASSERT_HOST(offset + count <= num_features_);
  for (int t = 0; t < width_; ++t) {
    if (t < src.width_) {
      CopyPositionPart(t, offset, count, src, t, 0);
    } else if (int_mode_) {
      std::memset(i(t) + offset, 0, count);
    } else {
      std::fill(f(t) + offset, f(t) + offset + count, 0.0f);
    }
  }
  return offset + count;
}

// Takes one source's share back out of a joined buffer. This object must already be sized: its own
// feature count says how many features to take from offset on.
void NetworkIO::CopyUnpackedFeatures(const NetworkIO& src, int offset) {
  ASSERT_HOST(int_mode_ == src.int_mode_);
  ASSERT_HOST(src.width_ == width_);
  for (int t = 0; t < width_; ++t) CopyPositionPart(t, 0, num_features_, src, t, offset);
}

// Mirrors each row within the image's own width, so padding stays on the right: in a 3-wide image
// x = 0 goes to x = 2, whatever the frame width. src must be another object, since cells are
// written while others are still to be read.
void NetworkIO::CopyReversedX(const NetworkIO& src) {
  SizeLike(src, src.num_features_);
  const int batch = map_.Size(DIM_BATCH);
  for (int b = 0; b < batch; ++b) {
    const int height = map_.HeightOf(b), width = map_.WidthOf(b);
    for (int y = 0; y < height; ++y) {
      int t0 = b * map_.Stride(DIM_BATCH) + y * map_.Stride(DIM_HEIGHT);
      for (int x = 0; x < width; ++x) CopyPosition(t0 + width - 1 - x, src, t0 + x);
    }
  }
}

// Whole rows change places within each image's own height, so padding rows stay at the bottom.
void NetworkIO::CopyReversedY(const NetworkIO& src) {
  SizeLike(src, src.num_features_);
  const int batch = map_.Size(DIM_BATCH);
  for (int b = 0; b < batch; ++b) {
    const int height = map_.HeightOf(b), width = map_.WidthOf(b);
    for (int y = 0; y < height; ++y) {
      int src_row = b * map_.Stride(DIM_BATCH) + y * map_.Stride(DIM_HEIGHT);
      int dst_row = b * map_.Stride(DIM_BATCH) + (height - 1 - y) * map_.Stride(DIM_HEIGHT);
      for (int x = 0; x < width; ++x) CopyPosition(dst_row + x, src, src_row + x);
    }
  }
}

void NetworkIO::CopyTransposed(const NetworkIO& src) {
  int_mode_ = src.int_mode_;
  map_ = src.map_;
  // Source and destination use different strides from here on, which is why src must be a separate
  // object. In a 2 x 3 image, the cell y = 0, x = 2 moves from t = 2 to 2 * 2 + 0 = 4.
  map_.TransposeXY();
  ResizeStorage(map_.Width(), src.num_features_);
  ClearPadding();
  const PositionMap& src_map = src.map_;
  const int batch = src_map.Size(DIM_BATCH);
  for (int b = 0; b < batch; ++b) {
    const int height = src_map.HeightOf(b), width = src_map.WidthOf(b);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int src_t = b * src_map.Stride(DIM_BATCH) + y * src_map.Stride(DIM_HEIGHT) + x;
        int dst_t = b * map_.Stride(DIM_BATCH) + x * map_.Stride(DIM_HEIGHT) + y;
        CopyPosition(dst_t, src, src_t);
      }
    }
  }
}

// Folds one source position into a running maximum, feature by feature. The caller must first give
// position t and winners starting values, since a feature that is never exceeded leaves both
// alone. The strict comparison lets the earlier position win a tie.
void NetworkIO::MaxIntoPosition(int t, const NetworkIO& src, int src_t, int* winners) {
  ASSERT_HOST(int_mode_ == src.int_mode_);
  if (int_mode_) {
    int8_t* dst = i(t);
    const int8_t* s = src.i(src_t);
    for (int k = 0; k < num_features_; ++k) {
      if (s[k] > dst[k]) {
        dst[k] = s[k];
        winners[k] = src_t;
      }
    }
  } else {
    float* dst = f(t);
    const float* s = src.f(src_t);
    for (int k = 0; k < num_features_; ++k) {
      if (s[k] > dst[k]) {
        dst[k] = s[k];
        winners[k] = src_t;
      }
    }
  }
}

// Sizing first gives this buffer the source's mode and layout, so one block copy moves every
// position, padding cells included.
void NetworkIO::CopyAll(const NetworkIO& src) {
  SizeToMap(src.int_mode_, src.map_, src.num_features_);
  size_t count = static_cast<size_t>(width_) * num_features_;
  if (count == 0) return;  // an empty buffer has no data to copy from
  if (int_mode_) {
    std::memcpy(int_data_.data(), src.int_data_.data(), count);
  } else {
    std::memcpy(float_data_.data(), src.float_data_.data(), sizeof(float) * count);
  }
}

}  // namespace vellacore
