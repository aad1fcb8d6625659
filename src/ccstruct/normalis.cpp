// Normalisation records. See normalis.h.
#include "ccstruct/normalis.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/ocrblock.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Maps points into the normalised frame and back through a chain of records. Transform recurses to
// the root and applies each record on the way back, while Inverse undoes this record first and
// then its predecessors; at the root, a block's re-rotation links the chain to the image. The
// integer forms run the whole chain in float and round once at the end, so rounding errors do not
// build up. Predecessors and blocks must outlive the records that point to them.
IPOINT RoundPoint(const FPOINT& pt) {
  return IPOINT::Clamped(static_cast<int>(std::lround(pt.x())),
                         static_cast<int>(std::lround(pt.y())));
}

}  // namespace

NormalisationRecord::NormalisationRecord(const NormalisationRecord& other) { *this = other; }

NormalisationRecord& NormalisationRecord::operator=(const NormalisationRecord& other) {
  if (this == &other) return *this;
  image_ = other.image_;
  inverse_ = other.inverse_;
  block_ = other.block_;
  // The rotation is duplicated because each record owns its own; image, block and predecessor stay
  // shared.
  rotation_.reset(other.rotation_ ? new FPOINT(*other.rotation_) : nullptr);
  predecessor_ = other.predecessor_;
  x_map_ = other.x_map_;
  y_map_ = other.y_map_;
  x_origin_ = other.x_origin_;
  y_origin_ = other.y_origin_;
  x_scale_ = other.x_scale_;
  y_scale_ = other.y_scale_;
  final_xshift_ = other.final_xshift_;
  final_yshift_ = other.final_yshift_;
  return *this;
}

// Leaves image_ and inverse_ alone. SetMaps must come after this call, which empties the maps.
void NormalisationRecord::Setup(const BLOCK* block, const FPOINT* rotation,
                                const NormalisationRecord* predecessor, float x_origin,
                                float y_origin, float x_scale, float y_scale, float final_xshift,
                                float final_yshift) {
  x_map_.clear();
  y_map_.clear();
  rotation_.reset(rotation ? new FPOINT(*rotation) : nullptr);
  block_ = block;
  predecessor_ = predecessor;
  x_origin_ = x_origin;
  y_origin_ = y_origin;
  x_scale_ = x_scale;
  y_scale_ = y_scale;
  final_xshift_ = final_xshift;
  final_yshift_ = final_yshift;
}

void NormalisationRecord::SetMaps(std::vector<float> x_map, std::vector<float> y_map) {
  x_map_ = std::move(x_map);
  y_map_ = std::move(y_map);
}

FPOINT NormalisationRecord::LocalTransform(const FPOINT& pt) const {
  float ax = pt.x() - x_origin_;
  float ay = pt.y() - y_origin_;
  if (has_maps()) {
    // The maps are indexed by the rounded offset from the origin, and offsets outside them take
    // the end entry. With x_map {0,2,5} and origin 10, x = 11.6 gives offset 1.6, index 2 and
    // value 5. Scale and rotation play no part.
    int xi = std::clamp(static_cast<int>(std::lround(ax)), 0, static_cast<int>(x_map_.size()) - 1);
    int yi = std::clamp(static_cast<int>(std::lround(ay)), 0, static_cast<int>(y_map_.size()) - 1);
    return FPOINT(x_map_[xi] + final_xshift_, y_map_[yi] + final_yshift_);
  }
  ax *= x_scale_;
  ay *= y_scale_;
  // Rotation acts on the scaled values, as (cos, sin): (2,0) under (0,1) becomes (0,2).
  if (rotation_ != nullptr) {
    float c = rotation_->x(), s = rotation_->y();
    float rx = ax * c - ay * s;
    float ry = ax * s + ay * c;
    ax = rx;
    ay = ry;
  }
  return FPOINT(ax + final_xshift_, ay + final_yshift_);
}

IPOINT NormalisationRecord::LocalTransform(const IPOINT& pt) const {
  return RoundPoint(LocalTransform(FPOINT(pt)));
}

FPOINT NormalisationRecord::Transform(const NormalisationRecord* first, const FPOINT& pt) const {
  FPOINT p = pt;
  // When first is this record, pt is already in its input frame. A first not found in the chain,
  // such as null, leads back to the root.
  if (first != this) {
    if (predecessor_ != nullptr) {
      p = predecessor_->Transform(first, p);
    } else if (block_ != nullptr) {
      // Turns by the inverse of re_rotation, which counts only at the root: with (0,1), (2,0)
      // becomes (0,-2), and Inverse turns it back.
      FPOINT r = block_->re_rotation();
      p = FPOINT(p.x() * r.x() + p.y() * r.y(), p.y() * r.x() - p.x() * r.y());
    }
  }
  return LocalTransform(p);
}

IPOINT NormalisationRecord::Transform(const NormalisationRecord* first, const IPOINT& pt) const {
  return RoundPoint(Transform(first, FPOINT(pt)));
}

FPOINT NormalisationRecord::LocalInverse(const FPOINT& pt) const {
  float ax = pt.x() - final_xshift_;
  float ay = pt.y() - final_yshift_;
  if (has_maps()) {
    // Finds the last entry not above the value, which needs ascending maps: in {0,2,5}, 3 gives
    // index 1. Values below the first entry take index 0.
    int xi =
        static_cast<int>(std::upper_bound(x_map_.begin(), x_map_.end(), ax) - x_map_.begin()) - 1;
    int yi =
        static_cast<int>(std::upper_bound(y_map_.begin(), y_map_.end(), ay) - y_map_.begin()) - 1;
    return FPOINT(std::max(xi, 0) + x_origin_, std::max(yi, 0) + y_origin_);
  }
  if (rotation_ != nullptr) {
    float c = rotation_->x(), s = rotation_->y();
    // The transposed rotation undoes the forward one exactly only if it has unit length. It comes
    // before the division because the forward path scales first.
    float rx = ax * c + ay * s;
    float ry = ay * c - ax * s;
    ax = rx;
    ay = ry;
  }
  // Both scales must be nonzero.
  return FPOINT(ax / x_scale_ + x_origin_, ay / y_scale_ + y_origin_);
}

IPOINT NormalisationRecord::LocalInverse(const IPOINT& pt) const {
  return RoundPoint(LocalInverse(FPOINT(pt)));
}

FPOINT NormalisationRecord::Inverse(const NormalisationRecord* last, const FPOINT& pt) const {
  FPOINT p = LocalInverse(pt);
  // last is itself undone before stopping, just as Transform applies first.
  if (last == this) return p;
  if (predecessor_ != nullptr) return predecessor_->Inverse(last, p);
  if (block_ != nullptr) {
    FPOINT r = block_->re_rotation();
    p = FPOINT(p.x() * r.x() - p.y() * r.y(), p.y() * r.x() + p.x() * r.y());
  }
  return p;
}

IPOINT NormalisationRecord::Inverse(const NormalisationRecord* last, const IPOINT& pt) const {
  return RoundPoint(Inverse(last, FPOINT(pt)));
}

void NormalisationRecord::Print() const {
  if (has_maps()) {
    tprintf("Non-linear maps: x %zu entries, y %zu entries\n", x_map_.size(), y_map_.size());
  }
  // Scale and rotation are printed even when maps are installed and bypass them.
  tprintf("Origin (%g,%g) scale (%g,%g) final shift (%g,%g)", x_origin_, y_origin_, x_scale_,
          y_scale_, final_xshift_, final_yshift_);
  if (rotation_ != nullptr) tprintf(" rotation (%g,%g)", rotation_->x(), rotation_->y());
  tprintf("%s%s\n", inverse_ ? " inverse" : "", predecessor_ ? " (chained)" : "");
}

}  // namespace vellacore
