// Tab stop lines: straight vertical alignments of blob edges, and rule lines.
//
// Defines:
//   TabKind              alignment of a vector (left/right, aligned/ragged, centre, separator).
//   TabStopLine          one fitted line with its boxes, partners, extended range and key.
//   TabStopLine_LIST/_IT the owning list of vectors.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. A line list of horizontal rules holds
//       them with x and y exchanged.
//   (2) Boxes and partners are not owned. The sort key is LineKey(x, y) = x * vertical.y -
//       y * vertical.x: constant along a line parallel to the vertical, growing rightwards.
#ifndef VELLACORE_TEXTORD_TABVECTOR_H
#define VELLACORE_TEXTORD_TABVECTOR_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccutil/elst2.h"

namespace vellacore {

enum TabKind {
  TAB_LEFT_ALIGNED = 0,
  TAB_LEFT_RAGGED = 1,
  TAB_CENTER = 2,
  TAB_RIGHT_ALIGNED = 3,
  TAB_RIGHT_RAGGED = 4,
  TAB_SEPARATOR = 5,
  TAB_COUNT = 6,
};

// Text name of an alignment, for debug output.
const char* TabKindName(TabKind kind);

class TabStopLine : public ELIST2_LINK {
 public:
  TabStopLine() = default;
  // A line between two points (separators; rule lines).
  TabStopLine(const IPOINT& start, const IPOINT& end, TabKind alignment, int sort_key);
  // A vector fitted to aligned boxes (bottom to top); null when the fit fails. For aligned
  // kinds, vertical_x and vertical_y grow by boxes x (end - start) of the fitted line.
  static TabStopLine* FitVector(TabKind alignment, const IPOINT& vertical, int extended_start_y,
                                int extended_end_y, const std::vector<BLOBNBOX*>& boxes,
                                int* vertical_x, int* vertical_y);

  static int LineKey(int x, int y, const IPOINT& vertical) {
    return x * vertical.y() - y * vertical.x();
  }
  int XAtHeight(int y) const;

  const IPOINT& startpt() const { return startpt_; }
  const IPOINT& endpt() const { return endpt_; }
  int extended_ymin() const { return extended_ymin_; }
  int extended_ymax() const { return extended_ymax_; }
  void set_extended_range(int ymin, int ymax) {
    extended_ymin_ = ymin;
    extended_ymax_ = ymax;
  }
  int sort_key() const { return sort_key_; }
  int percent_score() const { return percent_score_; }
  int mean_width() const { return mean_width_; }
  bool needs_refit() const { return needs_refit_; }
  bool needs_evaluation() const { return needs_evaluation_; }
  bool intersects_other_lines() const { return intersects_other_lines_; }
  void set_intersects_other_lines(bool value) { intersects_other_lines_ = value; }
  TabKind alignment() const { return alignment_; }
  void set_alignment(TabKind kind) { alignment_ = kind; }
  bool IsLeftTab() const { return alignment_ == TAB_LEFT_ALIGNED || alignment_ == TAB_LEFT_RAGGED; }
  bool IsRightTab() const {
    return alignment_ == TAB_RIGHT_ALIGNED || alignment_ == TAB_RIGHT_RAGGED;
  }
  bool IsSeparator() const { return alignment_ == TAB_SEPARATOR; }
  bool IsRagged() const { return alignment_ == TAB_LEFT_RAGGED || alignment_ == TAB_RIGHT_RAGGED; }

  std::vector<BLOBNBOX*>& boxes() { return boxes_; }
  const std::vector<BLOBNBOX*>& boxes() const { return boxes_; }
  std::vector<TabStopLine*>& partners() { return partners_; }
  const std::vector<TabStopLine*>& partners() const { return partners_; }
  void AddPartner(TabStopLine* partner);
  bool IsAPartner(const TabStopLine* other) const;

  // Refits to the boxes; forced parallel keeps the direction of vertical. False when the fit
  // has no height (the vector is unusable).
  bool FitTab(const IPOINT& vertical, bool force_parallel);
  // Rotates both ends (and swaps them when the rotation turns the line over).
  void Rotate(const FPOINT& rotation);
  // Exchanges x and y of both ends (the stored form of horizontal rules), keeping start
  // below end.
  void ExchangeXY();
  // Recomputes the key of the mid-point.
  void SetKey(const IPOINT& vertical);
  // Takes over other's extended range, raggedness, boxes (bottom order, no duplicates) and
  // partners, then refits parallel to vertical.
  void MergeWith(const IPOINT& vertical, TabStopLine* other);
  // Removes the box from the vector.
  void RemoveBox(BLOBNBOX* box);

  // Vector overlaps in extended range.
  bool ExtendedOverlaps(const TabStopLine& other) const {
    return extended_ymin_ <= other.extended_ymax_ && other.extended_ymin_ <= extended_ymax_;
  }
  // Its own y range overlaps [bottom, top].
  bool YOverlaps(int bottom, int top, bool extended) const {
    int ymin = extended ? extended_ymin_ : startpt_.y();
    int ymax = extended ? extended_ymax_ : endpt_.y();
    return ymin <= top && bottom <= ymax;
  }

  void Print(const char* prefix) const;

  static bool SortByKey(const TabStopLine* a, const TabStopLine* b) {
    return a->sort_key_ < b->sort_key_;
  }

  void set_percent_score(int score) { percent_score_ = score; }
  void set_startpt(const IPOINT& point) { startpt_ = point; }
  void set_endpt(const IPOINT& point) { endpt_ = point; }
  void set_needs_evaluation(bool value) { needs_evaluation_ = value; }
  void set_needs_refit(bool value) { needs_refit_ = value; }

 private:
  IPOINT startpt_;
  IPOINT endpt_;
  int extended_ymin_ = 0;
  int extended_ymax_ = 0;
  int sort_key_ = 0;
  int percent_score_ = 0;
  int mean_width_ = 0;
  bool needs_refit_ = false;
  bool needs_evaluation_ = false;
  bool intersects_other_lines_ = false;
  TabKind alignment_ = TAB_LEFT_ALIGNED;
  std::vector<BLOBNBOX*> boxes_;
  std::vector<TabStopLine*> partners_;
};

using TabStopLine_LIST = ELIST2<TabStopLine>;
using TabStopLine_IT = ELIST2_ITERATOR<TabStopLine>;

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TABVECTOR_H
