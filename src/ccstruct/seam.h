// Cut records of chopped blobs.
//
// Defines:
//   Split  two edge points of a polygonal outline that a cut joins.
//   Seam   one cut of one blob into two: priority, location, reach (widthp / widthn) and up
//          to three splits. A seam without splits marks the boundary between two blobs that
//          were separate from the start.
//
// Notes:
//   (1) Splits point into the rings of the word's PolygonBlobs; they own nothing.
#ifndef VELLACORE_CCSTRUCT_SEAM_H
#define VELLACORE_CCSTRUCT_SEAM_H

#include <cstdint>

#include "ccstruct/blobs.h"
#include "ccstruct/points.h"

namespace vellacore {

struct Split {
  Split() = default;
  Split(EdgePoint* p1, EdgePoint* p2) : point1(p1), point2(p2) {}
  EdgePoint* point1 = nullptr;
  EdgePoint* point2 = nullptr;
};

class Seam {
 public:
  static constexpr int kMaxNumSplits = 3;

  Seam() = default;
  Seam(float priority, const IPOINT& location) : priority_(priority), location_(location) {}
  Seam(float priority, const IPOINT& location, const Split& split)
      : priority_(priority), location_(location), num_splits_(1) {
    splits_[0] = split;
  }

  // The boundary seam between two neighbouring blobs: priority 0, x = (left blob's right +
  // right blob's left) / 2, y = (sum of both blobs' bottoms and tops) / 4.
  static Seam* BoundarySeam(const TBOX& left_box, const TBOX& right_box);

  float priority() const { return priority_; }
  void set_priority(float priority) { priority_ = priority; }
  const IPOINT& location() const { return location_; }
  void set_location(const IPOINT& location) { location_ = location; }
  int8_t widthp() const { return widthp_; }
  int8_t widthn() const { return widthn_; }
  void set_widths(int8_t widthp, int8_t widthn) {
    widthp_ = widthp;
    widthn_ = widthn;
  }
  int NumSplits() const { return num_splits_; }
  bool HasAnySplits() const { return num_splits_ > 0; }
  const Split& split(int index) const { return splits_[index]; }
  Split* mutable_split(int index) { return &splits_[index]; }
  // False when the seam already has kMaxNumSplits splits.
  bool AddSplit(const Split& split);

 private:
  float priority_ = 0.0f;
  IPOINT location_;
  int8_t widthp_ = 0;
  int8_t widthn_ = 0;
  uint8_t num_splits_ = 0;
  Split splits_[kMaxNumSplits];
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_SEAM_H
