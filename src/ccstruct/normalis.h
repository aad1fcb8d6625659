// Normalisation records: how a shape was moved into the baseline-normalised frame.
//
// Defines:
//   NormalisationRecord (also known as DENORM)  origin, scales, optional rotation, optional
//       non-linear x/y maps and final shift of one transform, chained to a predecessor or
//       rooted at a block's re-rotation.
//   kBlnXHeight, kBlnBaselineOffset             the frame: x-height 128, baseline at 64.
//
// Notes:
//   (1) The image, block and predecessor are not owned; the rotation and maps are.
//   (2) Integer point forms convert to float and round each output half away from zero.
#ifndef VELLACORE_CCSTRUCT_NORMALIS_H
#define VELLACORE_CCSTRUCT_NORMALIS_H

#include <memory>
#include <vector>

#include "ccstruct/points.h"

struct Pix;

namespace vellacore {

class BLOCK;

constexpr int kBlnXHeight = 128;
constexpr int kBlnBaselineOffset = 64;

class NormalisationRecord {
 public:
  NormalisationRecord() = default;
  NormalisationRecord(const NormalisationRecord& other);
  NormalisationRecord& operator=(const NormalisationRecord& other);
  ~NormalisationRecord() = default;

  // Discards maps and rotation, copies rotation (may be null), stores the rest.
  void Setup(const BLOCK* block, const FPOINT* rotation, const NormalisationRecord* predecessor,
             float x_origin, float y_origin, float x_scale, float y_scale, float final_xshift,
             float final_yshift);
  // Installs non-linear maps (both must be non-empty to take effect).
  void SetMaps(std::vector<float> x_map, std::vector<float> y_map);

  FPOINT LocalTransform(const FPOINT& pt) const;
  IPOINT LocalTransform(const IPOINT& pt) const;
  // From the coordinates before first (or the block root) through this transform.
  FPOINT Transform(const NormalisationRecord* first, const FPOINT& pt) const;
  IPOINT Transform(const NormalisationRecord* first, const IPOINT& pt) const;
  FPOINT LocalInverse(const FPOINT& pt) const;
  IPOINT LocalInverse(const IPOINT& pt) const;
  // Back through this transform and its predecessors to the image, stopping after last.
  FPOINT Inverse(const NormalisationRecord* last, const FPOINT& pt) const;
  IPOINT Inverse(const NormalisationRecord* last, const IPOINT& pt) const;
  // Full forward and inverse (first = last = none).
  FPOINT NormTransform(const FPOINT& pt) const { return Transform(nullptr, pt); }
  FPOINT DenormTransform(const FPOINT& pt) const { return Inverse(nullptr, pt); }

  Pix* image() const { return image_; }
  void set_image(Pix* image) { image_ = image; }
  bool inverse() const { return inverse_; }
  void set_inverse(bool value) { inverse_ = value; }
  const BLOCK* block() const { return block_; }
  void set_block(const BLOCK* block) { block_ = block; }
  const FPOINT* rotation() const { return rotation_.get(); }
  const NormalisationRecord* predecessor() const { return predecessor_; }
  bool has_maps() const { return !x_map_.empty() && !y_map_.empty(); }
  float x_origin() const { return x_origin_; }
  float y_origin() const { return y_origin_; }
  float x_scale() const { return x_scale_; }
  float y_scale() const { return y_scale_; }
  float final_xshift() const { return final_xshift_; }
  float final_yshift() const { return final_yshift_; }

  void Print() const;

 private:
  Pix* image_ = nullptr;
  bool inverse_ = false;
  const BLOCK* block_ = nullptr;
  std::unique_ptr<FPOINT> rotation_;
  const NormalisationRecord* predecessor_ = nullptr;
  std::vector<float> x_map_;
  std::vector<float> y_map_;
  float x_origin_ = 0.0f;
  float y_origin_ = 0.0f;
  float x_scale_ = 1.0f;
  float y_scale_ = 1.0f;
  float final_xshift_ = 0.0f;
  float final_yshift_ = 0.0f;
};

using DENORM = NormalisationRecord;

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_NORMALIS_H
