// Column partitions: horizontal runs of blobs of one kind within one line and one column.
//
// Defines:
//   SpanKind       how a partition sits in its column layout (noise, flowing, heading, pull-out).
//   WidthTest      the common-column-width test handed over by the tab finder.
//   ColPartition   its blobs, box, area-weighted medians, left/right keys (tab- or
//                  box-derived), margins, kind, region type and flow, column span, partners
//                  above and below, spacing figures, and the operations on it (kind from the
//                  columns, splitting, merging, partner links, blob typing).
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Keys are LineKey positions for the
//       partition's skew vector (x * vertical.y - y * vertical.x).
//   (2) A blob belongs to at most one partition (its owner); a partition never takes a blob
//       owned by another one. Partitions without blobs take their box from the margins.
//   (3) Blobs normally stay in the working block's lists and the partition only points at
//       them; only a partition with owns_blobs set deletes them (DeleteBoxes). Partners and
//       the column set are not owned. Destruction unlinks the partners and clears the
//       owner of every blob still listed, so release blobs (ReleaseBoxes) before whoever
//       took them over deletes them.
#ifndef VELLACORE_TEXTORD_COLPARTITION_H
#define VELLACORE_TEXTORD_COLPARTITION_H

#include <functional>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/rect.h"

namespace vellacore {

class ColPartitionSet;

using WidthTest = std::function<bool(int width)>;

enum SpanKind {
  SPAN_NOISE = 0,
  SPAN_FLOWING = 1,
  SPAN_HEADING = 2,
  SPAN_PULLOUT = 3,
};

class ColPartition {
 public:
  ColPartition(BlobRegion region_type, const IPOINT& vertical);
  ~ColPartition();
  ColPartition(const ColPartition&) = delete;
  ColPartition& operator=(const ColPartition&) = delete;

  // A blob-less partition over the rectangle left..right x bottom..top with both keys held
  // as tabs and the margins at the box (rule lines). Owned by the caller.
  static ColPartition* MakeLinePartition(BlobRegion region_type, const IPOINT& vertical, int left,
                                         int bottom, int right, int top);
  // A blob-less partition of the given box and kinds with vertical (0, 1) (tests, tables).
  static ColPartition* FakePartition(const TBOX& box, BlockKind kind, BlobRegion region,
                                     BlobFlow flow);

  // ---- Blobs ----
  // Adds a blob (kept left to right; box and keys grow with it) and becomes its owner (the
  // blob stays in its list); false (nothing changes) for a blob another partition holds.
  bool AddBox(BLOBNBOX* blob);
  // Takes the blob out of the partition (its owner is cleared when it is this).
  void RemoveBox(BLOBNBOX* blob);
  // Gives up every blob (their owner is cleared).
  void ReleaseBoxes();
  // Clears the owner of every blob it owns, keeping the blob list (blocks take them over).
  void DisownBoxes();
  // Deletes the blobs when owns_blobs is set (the blobs must be in no list), else
  // releases them. Blobs of another owner are reported and left alone.
  void DeleteBoxes();
  const std::vector<BLOBNBOX*>& boxes() const { return boxes_; }
  bool owns_blobs() const { return owns_blobs_; }
  void set_owns_blobs(bool owns) { owns_blobs_ = owns; }
  // Copies the region type and flow to the blobs it owns (or that have no owner); a blob's
  // own FLOW_LEADER stays. Blobs owned by another partition are reported and skipped.
  void SetBlobTypes();

  // ---- Extent ----
  // Box from the blobs (from the margins, zero height, when there are none), keys from the
  // box unless a tab holds them, and the area-weighted medians.
  void RecomputeExtent();
  // A box that is valid, keys outside the box and margins outside the box. A partition
  // without blobs is never well formed (unless it is a column copy).
  bool IsWellFormed() const;

  const TBOX& bounding_box() const { return box_; }
  int median_top() const { return UpdatedMedians().median_top_; }
  int median_bottom() const { return UpdatedMedians().median_bottom_; }
  int median_height() const { return UpdatedMedians().median_height_; }
  int median_left() const { return UpdatedMedians().median_left_; }
  int median_right() const { return UpdatedMedians().median_right_; }
  int median_width() const { return UpdatedMedians().median_width_; }
  void set_median_height(int height) { UpdatedMedians().median_height_ = height; }
  void set_median_width(int width) { UpdatedMedians().median_width_ = width; }
  int MidY() const { return (box_.bottom() + box_.top()) / 2; }
  int MidX() const { return (box_.left() + box_.right()) / 2; }
  int MedianY() const { return (median_bottom() + median_top()) / 2; }
  int MedianX() const { return (median_left() + median_right()) / 2; }

  // ---- Keys and edges ----
  int left_key() const { return left_key_; }
  int right_key() const { return right_key_; }
  bool left_key_tab() const { return left_key_tab_; }
  bool right_key_tab() const { return right_key_tab_; }
  // Keys held by tab vectors (not recomputed from the box).
  void SetLeftTab(int key);
  void SetRightTab(int key);
  // Keys back to the box (tab holds dropped).
  void ClearLeftTab();
  void ClearRightTab();
  void set_left_margin(int x) { left_margin_ = x; }
  void set_right_margin(int x) { right_margin_ = x; }
  int left_margin() const { return left_margin_; }
  int right_margin() const { return right_margin_; }
  const IPOINT& vertical() const { return vertical_; }

  int BoxLeftKey() const;
  int BoxRightKey() const;
  // x of the left / right key at height y (the key itself when vertical.y is 0).
  int LeftEdgeAt(int y) const;
  int RightEdgeAt(int y) const;
  // (right key - left key) / vertical.y; the key difference when vertical.y is 0.
  int ColumnWidth() const;

  // ---- Kinds ----
  BlockKind type() const { return type_; }
  void set_type(BlockKind kind) { type_ = kind; }
  BlobRegion region_type() const { return region_type_; }
  void set_region_type(BlobRegion type) { region_type_ = type; }
  BlobFlow flow() const { return flow_; }
  void set_flow(BlobFlow flow) { flow_ = flow; }
  bool IsTextType() const {
    return region_type_ == REGION_TEXT || region_type_ == REGION_VERT_TEXT;
  }
  bool IsImageType() const { return region_type_ < REGION_UNKNOWN; }
  bool IsLineType() const { return region_type_ == REGION_HLINE || region_type_ == REGION_VLINE; }
  bool IsVerticalType() const {
    return region_type_ == REGION_VERT_TEXT || region_type_ == REGION_VLINE;
  }
  // A picture (rectangular or polygonal image) region type.
  bool IsPictureType() const {
    return region_type_ == REGION_RECT_IMAGE || region_type_ == REGION_POLY_IMAGE;
  }
  // Neither is a rule line, and the region types are equal or one of them is unknown.
  bool TypesMatch(const ColPartition& other) const;
  // The block kind for a region type and span (the kind table; noise spans resolved).
  static BlockKind KindFromRegion(BlobRegion region_type, SpanKind span);

  bool good_width() const { return good_width_; }
  bool good_column() const { return good_column_; }
  // good width: the column width is common; good column: the partition fills one column
  // of common width between its keys (here: the width test on the box width).
  void SetColumnGoodness(const WidthTest& width_test);
  void RateColumnFit(const WidthTest& width_test) { SetColumnGoodness(width_test); }

  // ---- Column span ----
  // Span and kind against the column layout (null: a one-column page). Sets first and last
  // column and the column set.
  void AssignKind(int resolution, const ColPartitionSet* columns);
  // First and last column index of the edges in columns (2i + 1: column i; even: the gaps)
  // and the span they make (null or empty columns: column 1, flowing). The indices are the
  // raw ones; AssignKind narrows a pull-out to one index.
  SpanKind ColumnRange(int resolution, const ColPartitionSet* columns, int* first_column,
                       int* last_column) const;
  int first_column() const { return first_column_; }
  int last_column() const { return last_column_; }
  void set_first_column(int column) { first_column_ = column; }
  void set_last_column(int column) { last_column_ = column; }
  const ColPartitionSet* column_set() const { return column_set_; }
  void set_column_set(const ColPartitionSet* columns) { column_set_ = columns; }

  // ---- Partners ----
  const std::vector<ColPartition*>& upper_partners() const { return upper_partners_; }
  const std::vector<ColPartition*>& lower_partners() const { return lower_partners_; }
  // Links both ways: partner becomes an upper (lower) partner of this and this a lower
  // (upper) partner of partner. Duplicates and self links are ignored.
  void AddPartner(bool upper, ColPartition* partner);
  // Unlinks both ways.
  void RemovePartner(bool upper, ColPartition* partner);
  // The only partner in that direction, or null.
  ColPartition* SingletonPartner(bool upper) const;
  // Unlinks every partner in both directions.
  void ClearPartners();

  // ---- Spacing ----
  int space_above() const { return space_above_; }
  int space_below() const { return space_below_; }
  int space_to_left() const { return space_to_left_; }
  int space_to_right() const { return space_to_right_; }
  void set_space_above(int space) { space_above_ = space; }
  void set_space_below(int space) { space_below_ = space; }
  void set_space_to_left(int space) { space_to_left_ = space; }
  void set_space_to_right(int space) { space_to_right_ = space; }
  int side_step() const { return side_step_; }
  int top_spacing() const { return top_spacing_; }
  int bottom_spacing() const { return bottom_spacing_; }
  void set_side_step(int step) { side_step_ = step; }
  void set_top_spacing(int spacing) { top_spacing_ = spacing; }
  void set_bottom_spacing(int spacing) { bottom_spacing_ = spacing; }

  // ---- Geometry between partitions ----
  bool HOverlaps(const ColPartition& other) const { return box_.x_overlap(other.box_); }
  bool VOverlaps(const ColPartition& other) const { return box_.y_overlap(other.box_); }
  // Overlap of the median y ranges.
  int VCoreOverlap(const ColPartition& other) const;
  // The median y ranges overlap by at least half of the smaller median height (and each
  // middle lies in the other's box y range).
  bool VSignificantCoreOverlap(const ColPartition& other) const;

  // ---- Splitting and merging ----
  // Splits off the blobs whose centre lies right of x into a new partition (returned,
  // owned by the caller) with the same kinds; the right key of this and the left key of
  // the new one become box keys. Null, and nothing changes, when a side would be empty.
  ColPartition* SplitAtX(int x);
  // Moves other's blobs into this one (owners updated), widens the keys to the outer tabs,
  // takes the width-weighted mean of the median sizes, and recomputes the limits. other is
  // left without blobs and partners (they move here); the caller deletes it.
  void MergeIn(ColPartition* other);

  // ---- Copies ----
  // A partition with the same keys, box and kinds and no blobs (owned by the caller).
  ColPartition* ShallowCopy() const;
  // Moves the left or right edge (and box) to other's.
  void CopyLeftTab(const ColPartition& other);
  void CopyRightTab(const ColPartition& other);

  // Mirrors keys, margins, tab holds and the vertical about the y axis (x -> -x) and
  // remakes the box from the blobs, which the caller must have mirrored already (a
  // blob-less partition mirrors its box).
  void ReflectInYAxis();

  void Print() const;

 private:
  // Medians are recomputed when first read after blobs were added (AddBox stays cheap
  // for partitions that grow blob by blob).
  void ComputeMedians() const;
  const ColPartition& UpdatedMedians() const {
    if (medians_stale_) ComputeMedians();
    return *this;
  }
  ColPartition& UpdatedMedians() {
    if (medians_stale_) ComputeMedians();
    return *this;
  }
  // ColumnRange plus the first column wholly covered (-1 when none).
  SpanKind ColumnSpan(int resolution, const ColPartitionSet* columns, int* first_column,
                      int* last_column, int* first_spanned) const;
  void AddPartnerOneWay(bool upper, ColPartition* partner);
  void RemovePartnerOneWay(bool upper, ColPartition* partner);

  TBOX box_;
  int left_margin_ = -32767;
  int right_margin_ = 32767;
  mutable int median_top_ = 0;
  mutable int median_bottom_ = 0;
  mutable int median_height_ = 0;
  mutable int median_left_ = 0;
  mutable int median_right_ = 0;
  mutable int median_width_ = 0;
  mutable bool medians_stale_ = false;
  int left_key_ = 0;
  int right_key_ = 0;
  bool left_key_tab_ = false;
  bool right_key_tab_ = false;
  bool good_width_ = false;
  bool good_column_ = false;
  bool owns_blobs_ = false;
  // Made by ShallowCopy for a column layout: legal without blobs of its own.
  bool column_copy_ = false;
  BlockKind type_ = PT_UNKNOWN;
  BlobRegion region_type_;
  BlobFlow flow_ = FLOW_NONE;
  IPOINT vertical_;
  std::vector<BLOBNBOX*> boxes_;
  int first_column_ = -1;
  int last_column_ = -1;
  const ColPartitionSet* column_set_ = nullptr;
  std::vector<ColPartition*> upper_partners_;
  std::vector<ColPartition*> lower_partners_;
  int space_above_ = 0;
  int space_below_ = 0;
  int space_to_left_ = 0;
  int space_to_right_ = 0;
  int side_step_ = 0;
  int top_spacing_ = 0;
  int bottom_spacing_ = 0;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLPARTITION_H
