// networkio.h: the activation buffer passed between network layers, and its position map.
//
// Defines:
//   PositionMap    which positions of a buffer belong to which image (batch, max height, max
//                  width, per-image heights and widths); alias StrideMap
//   PositionIndex  a cursor over a PositionMap: t and (b, y, x)
//   NetworkIO      rows = positions ("width"), columns = features; float or int8 (alias NetBuffer)
//
// Notes:
//   (1) Position t = b * strides[0] + y * strides[1] + x with strides (max h * max w, max w, 1).
//   (2) int8 values are activations * 127, clipped to [-127, 127]. In int8 mode the allocation
//       holds zero bytes after the last row so the active integer kernel can read a whole input
//       register past the end of any row.
//   (3) Buffers never shrink their allocation; resizing is cheap once warmed up.
#ifndef VELLACORE_LSTM_NETWORKIO_H_
#define VELLACORE_LSTM_NETWORKIO_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "lstm/functions.h"
#include "lstm/static_shape.h"

struct Pix;

namespace vellacore {

enum PositionDimension { DIM_BATCH = 0, DIM_HEIGHT = 1, DIM_WIDTH = 2, DIM_COUNT = 3 };

class PositionMap {
 public:
  PositionMap() { ComputeStrides(); }

  // Builds the map from (height, width) pairs, one per image.
  void SetSizes(const std::vector<std::pair<int, int>>& height_widths);
  // Divides every height, width and maximum by its factor (integer division).
  void ScaleXY(int x_factor, int y_factor);
  // Makes every width (and the maximum) 1.
  void ReduceWidthTo1();
  // Exchanges heights and widths.
  void TransposeXY();

  // Total positions: batch count * strides[0].
  int Width() const { return sizes_[DIM_BATCH] * strides_[DIM_BATCH]; }
  int Size(PositionDimension d) const { return sizes_[d]; }
  int Stride(PositionDimension d) const { return strides_[d]; }
  int HeightOf(int b) const { return heights_[b]; }
  int WidthOf(int b) const { return widths_[b]; }
  const std::vector<int>& heights() const { return heights_; }
  const std::vector<int>& widths() const { return widths_; }

  bool operator==(const PositionMap& o) const {
    return heights_ == o.heights_ && widths_ == o.widths_ && sizes_[0] == o.sizes_[0] &&
           sizes_[1] == o.sizes_[1] && sizes_[2] == o.sizes_[2];
  }

 private:
  void ComputeStrides();

  int sizes_[DIM_COUNT] = {0, 0, 0};
  int strides_[DIM_COUNT] = {0, 0, 1};
  std::vector<int> heights_;
  std::vector<int> widths_;
};
using StrideMap = PositionMap;

class PositionIndex {
 public:
  // Starts at t = 0 = (0, 0, 0).
  explicit PositionIndex(const PositionMap* map) : map_(map) {}
  PositionIndex(const PositionMap* map, int t);

  int t() const { return t_; }
  int index(PositionDimension d) const { return indices_[d]; }
  // Within the map and the image's own height and width.
  bool IsValid() const;
  // At the last valid index of dimension d for its image.
  bool IsLast(PositionDimension d) const { return indices_[d] == MaxIndexOfDim(d); }
  int MaxIndexOfDim(PositionDimension d) const;
  // Moves by offset along d; returns whether the result is valid.
  bool AddOffset(int offset, PositionDimension d);
  // Steps to the next valid position (x fastest); false after the last.
  bool Increment();

 private:
  void SetTFromIndices();

  const PositionMap* map_;
  int t_ = 0;
  int indices_[DIM_COUNT] = {0, 0, 0};
};

class NetworkIO {
 public:
  NetworkIO() = default;

  // Adopts the map and mode, sizes to (positions, features) without initialising the values
  // of valid positions, and zeroes the invalid ones.
  void SizeToMap(bool int_mode, const PositionMap& map, int num_features);
  void SizeLike(const NetworkIO& src, int num_features) {
    SizeToMap(src.int_mode_, src.map_, num_features);
  }
  void SizeFloatLike(const NetworkIO& src, int num_features) {
    SizeToMap(false, src.map_, num_features);
  }
  // A plain (1 image, height 1) buffer; values are not cleared.
  void SizeFlat(bool int_mode, int width, int num_features);
  void SizeScaled(const NetworkIO& src, int x_factor, int y_factor, int num_features);
  void SizeWidthOne(const NetworkIO& src, int num_features);
  // Zeroes every feature of every invalid position.
  void ClearPadding();
  // Zeroes everything.
  void Zero();

  // Loads line images (8-bit grey or 32-bit colour) normalised to [-1, 1] by their own
  // black/white levels; see the .cpp for the level estimate. Returns false on a bad image
  // or a shape the images cannot fill.
  bool LoadImages(const TensorShape& shape, const std::vector<Pix*>& images,
                  NetworkRandomizer* randomizer);
  // Random values in [-1, 1) (float) or [-127, 127] (int8) for features [offset, offset+count).
  void FillNoise(int t, int offset, int count, NetworkRandomizer* randomizer);

  void ReadPosition(int t, float* values) const;
  void WritePosition(int t, const float* values) { WritePositionPart(t, 0, num_features_, values); }
  void WritePositionPart(int t, int offset, int count, const float* values);
  void CopyPosition(int t, const NetworkIO& src, int src_t);
  void CopyPositionPart(int t, int offset, int count, const NetworkIO& src, int src_t,
                        int src_offset);
  // Copies every source position's features to [offset, offset + src features); positions
  // beyond the source width get zeros there. Returns offset + src features.
  int AppendFeatures(const NetworkIO& src, int offset);
  // Copies features [offset, offset + NumFeatures()) of src (same width) into this buffer.
  void CopyUnpackedFeatures(const NetworkIO& src, int offset);
  void CopyReversedX(const NetworkIO& src);
  void CopyReversedY(const NetworkIO& src);
  void CopyTransposed(const NetworkIO& src);
  // Per feature: if src's value is larger, store it and record src_t in winners[feature].
  void MaxIntoPosition(int t, const NetworkIO& src, int src_t, int* winners);

  // Makes this buffer an exact copy of src.
  void CopyAll(const NetworkIO& src);

  int Width() const { return width_; }
  int NumFeatures() const { return num_features_; }
  bool int_mode() const { return int_mode_; }
  const PositionMap& position_map() const { return map_; }
  const PositionMap& stride_map() const { return map_; }

  float* f(int t) { return float_data_.data() + static_cast<size_t>(t) * num_features_; }
  const float* f(int t) const {
    return float_data_.data() + static_cast<size_t>(t) * num_features_;
  }
  int8_t* i(int t) { return int_data_.data() + static_cast<size_t>(t) * num_features_; }
  const int8_t* i(int t) const { return int_data_.data() + static_cast<size_t>(t) * num_features_; }

  // Quantises v to int8: round half away from zero of 127 * v, clipped to [-127, 127].
  // Rounds half away from zero by truncating after adding +-0.5 (no libm call in the hot path);
  // the range checks come first so the conversion never sees NaN or an out-of-range value.
  static int8_t Quantize(float v) {
    const float scaled = kInt8Scale * v;
    if (!(scaled > -kInt8Scale)) return -127;  // also maps NaN somewhere harmless
    if (scaled >= kInt8Scale) return 127;
    return static_cast<int8_t>(static_cast<int>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
  }

 private:
  void ResizeStorage(int width, int num_features);

  std::vector<float> float_data_;
  std::vector<int8_t> int_data_;
  int width_ = 0;
  int num_features_ = 0;
  bool int_mode_ = false;
  PositionMap map_;
};
using NetBuffer = NetworkIO;

}  // namespace vellacore

#endif  // VELLACORE_LSTM_NETWORKIO_H_
