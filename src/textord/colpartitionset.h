// Column layouts: a left-to-right sequence of column partitions and its quality.
//
// Defines:
//   ColPartitionSet  parts in key order with coverage figures, legality, compatibility,
//                    copies, and candidate-list insertion (OfferCandidate).
//
// Notes:
//   (1) A set made from grid partitions refers to them (not owned); Copy and WholePageColumn
//       make sets that own their shallow-copied parts.
//   (2) Widths are in pixels along the skew: (right key - left key) / vertical.y.
#ifndef VELLACORE_TEXTORD_COLPARTITIONSET_H
#define VELLACORE_TEXTORD_COLPARTITIONSET_H

#include <vector>

#include "ccstruct/rect.h"
#include "textord/colpartition.h"

namespace vellacore {

class ColPartitionSet {
 public:
  // parts in left-to-right order; owned when owns_parts.
  ColPartitionSet(std::vector<ColPartition*> parts, bool owns_parts);
  ~ColPartitionSet();
  ColPartitionSet(const ColPartitionSet&) = delete;
  ColPartitionSet& operator=(const ColPartitionSet&) = delete;

  const std::vector<ColPartition*>& parts() const { return parts_; }
  bool Empty() const { return parts_.empty(); }
  int good_column_count() const { return good_column_count_; }
  int good_coverage() const { return good_coverage_; }
  int bad_coverage() const { return bad_coverage_; }
  const TBOX& bounding_box() const { return bounding_box_; }

  void ComputeCoverage();
  // At least one text part, every text part well formed, and parts in strict key order.
  bool LegalColumnCandidate() const;
  // Owned shallow copies of the text parts (of good width or good column when good_only);
  // null when none qualify.
  ColPartitionSet* Copy(bool good_only) const;
  // The first part whose x range at y, widened by 1, holds x.
  ColPartition* ColumnAt(int x, int y) const;
  bool CompatibleColumns(const ColPartitionSet& other, const WidthTest& width_test) const;
  // Summed widths of the blobs of other's text parts whose centres lie in no column.
  int OutsideWidth(const ColPartitionSet& other) const;
  int GoodWidthCount() const;
  // Inserts candidate (ownership passes) into the ranked list, or deletes it when illegal or
  // duplicated by a better compatible one.
  static void OfferCandidate(ColPartitionSet* candidate, const WidthTest& width_test,
                             std::vector<ColPartitionSet*>* candidates);

  void Print() const;

 private:
  std::vector<ColPartition*> parts_;
  bool owns_parts_;
  int good_column_count_ = 0;
  int good_coverage_ = 0;
  int bad_coverage_ = 0;
  TBOX bounding_box_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLPARTITIONSET_H
