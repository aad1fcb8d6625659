// Column partitions: horizontal runs of blobs of one kind within one line and one column.
//
// Defines:
//   ColPartition   its blobs (not owned), box, left/right keys (tab- or box-derived),
//                  margins, region type and flow, and its column goodness.
//   WidthTest      the common-column-width test handed over by the tab finder.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Keys are LineKey positions for the
//       partition's skew vector (x * vertical.y - y * vertical.x).
//   (2) A blob belongs to at most one partition (its owner); a partition never takes a blob
//       owned by another one. Partitions without blobs take their box from the margins.
//   (3) Only the record, extent, legality and column goodness are here; kinds, splitting,
//       merging and partners come with the partition grid.
#ifndef VELLACORE_TEXTORD_COLPARTITION_H
#define VELLACORE_TEXTORD_COLPARTITION_H

#include <functional>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"

namespace vellacore {

using WidthTest = std::function<bool(int width)>;

class ColPartition {
 public:
  ColPartition(BlobRegion region_type, const IPOINT& vertical);
  ~ColPartition();
  ColPartition(const ColPartition&) = delete;
  ColPartition& operator=(const ColPartition&) = delete;

  // Adds a blob (kept left to right) and becomes its owner (the blob stays in its list);
  // false (nothing changes) for a blob that another partition already holds.
  bool AddBox(BLOBNBOX* blob);
  // Gives up every blob (their owner is cleared).
  void ReleaseBoxes();
  const std::vector<BLOBNBOX*>& boxes() const { return boxes_; }

  // Box from the blobs (from the margins, zero height, when there are none) and keys from
  // the box unless a tab holds them.
  void RecomputeExtent();
  // A box that is valid, keys outside the box and margins outside the box.
  bool IsWellFormed() const;

  const TBOX& bounding_box() const { return box_; }
  int left_key() const { return left_key_; }
  int right_key() const { return right_key_; }
  bool left_key_tab() const { return left_key_tab_; }
  bool right_key_tab() const { return right_key_tab_; }
  // Keys held by tab vectors (not recomputed from the box).
  void SetLeftTab(int key);
  void SetRightTab(int key);
  void set_left_margin(int x) { left_margin_ = x; }
  void set_right_margin(int x) { right_margin_ = x; }
  int left_margin() const { return left_margin_; }
  int right_margin() const { return right_margin_; }
  const IPOINT& vertical() const { return vertical_; }

  int BoxLeftKey() const;
  int BoxRightKey() const;
  int LeftEdgeAt(int y) const;
  int RightEdgeAt(int y) const;
  // (right key - left key) / vertical.y; the key difference when vertical.y is 0.
  int ColumnWidth() const;
  int MidY() const { return (box_.bottom() + box_.top()) / 2; }

  BlobRegion region_type() const { return region_type_; }
  void set_region_type(BlobRegion type) { region_type_ = type; }
  BlobFlow flow() const { return flow_; }
  void set_flow(BlobFlow flow) { flow_ = flow; }
  bool IsTextType() const {
    return region_type_ == REGION_TEXT || region_type_ == REGION_VERT_TEXT;
  }
  bool IsImageType() const { return region_type_ < REGION_UNKNOWN; }

  bool good_width() const { return good_width_; }
  bool good_column() const { return good_column_; }
  // good width: the column width is common; good column: the partition fills one column
  // of common width between its keys (here: the width test on the box width).
  void SetColumnGoodness(const WidthTest& width_test);

  // A partition with the same keys, box and kinds and no blobs (owned by the caller).
  ColPartition* ShallowCopy() const;
  // Moves the left or right edge (and box) to other's.
  void CopyLeftTab(const ColPartition& other);
  void CopyRightTab(const ColPartition& other);

  void Print() const;

 private:
  TBOX box_;
  int left_margin_ = -32767;
  int right_margin_ = 32767;
  int left_key_ = 0;
  int right_key_ = 0;
  bool left_key_tab_ = false;
  bool right_key_tab_ = false;
  bool good_width_ = false;
  bool good_column_ = false;
  BlobRegion region_type_;
  BlobFlow flow_ = FLOW_NONE;
  IPOINT vertical_;
  std::vector<BLOBNBOX*> boxes_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLPARTITION_H
