// TabStopLine fitting, merging and printing.
#include "textord/tabvector.h"

#include <algorithm>
#include <cmath>

#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Fits a near-vertical line to the aligned edges of a run of blobs and keeps it up to date as
// lines are merged, rotated or transposed. FitVector builds a line from boxes and hands the work
// to FitTab, which sets the sort key, mean width and end points; MergeWith pools two lines and
// refits through the same routine. FitTab reads the first and last box as the bottom and top of
// the line, so the box list must run upwards.
const char* const kAlignmentNames[] = {"Left Aligned",  "Left Ragged",  "Center",
                                       "Right Aligned", "Right Ragged", "Separator"};

}  // namespace

const char* TabKindName(TabKind kind) {
  if (kind < 0 || kind >= TAB_COUNT) return "Unknown";
  // The kind is a direct index, so the order of the names must follow the enum.
  return kAlignmentNames[kind];
}

// Swaps the ends if needed so that startpt_ is the lower one. The sort key is stored as given, not
// computed from the points.
TabStopLine::TabStopLine(const IPOINT& start, const IPOINT& end, TabKind alignment, int sort_key)
    : startpt_(start), endpt_(end), sort_key_(sort_key), alignment_(alignment) {
  if (startpt_.y() > endpt_.y()) std::swap(startpt_, endpt_);
  extended_ymin_ = startpt_.y();
  extended_ymax_ = endpt_.y();
  percent_score_ = 100;
}

// Returns a new line that the caller must delete, or null when the fit fails, as it does for an
// empty box list.
TabStopLine* TabStopLine::FitVector(TabKind alignment, const IPOINT& vertical, int extended_start_y,
                                    int extended_end_y, const std::vector<BLOBNBOX*>& boxes,
                                    int* vertical_x, int* vertical_y) {
  TabStopLine* vector = new TabStopLine;
  vector->alignment_ = alignment;
  vector->extended_ymin_ = std::min(extended_start_y, extended_end_y);
  vector->extended_ymax_ = std::max(extended_start_y, extended_end_y);
  vector->boxes_ = boxes;
  if (!vector->FitTab(vertical, false)) {
    delete vector;
    return nullptr;
  }
  // Sums the direction weighted by box count, so well-supported lines count for more: 8 boxes on a
  // line from (100,50) to (102,450) add 16 and 3200. Ragged lines add nothing.
  if (!vector->IsRagged() && vertical_x != nullptr && vertical_y != nullptr) {
    int count = static_cast<int>(boxes.size());
    *vertical_x += count * (vector->endpt_.x() - vector->startpt_.x());
    *vertical_y += count * (vector->endpt_.y() - vector->startpt_.y());
  }
  return vector;
}

// Also extrapolates beyond the ends. From (100,0) to (110,50), y = 25 gives 100 + 10 * 25 / 50 =
// 105.
int TabStopLine::XAtHeight(int y) const {
  int height = endpt_.y() - startpt_.y();
  if (height == 0) return startpt_.x();
  return startpt_.x() + (endpt_.x() - startpt_.x()) * (y - startpt_.y()) / height;
}

// Links one way only; the partner's own list is not touched.
void TabStopLine::AddPartner(TabStopLine* partner) {
  if (partner == this || IsAPartner(partner)) return;
  partners_.push_back(partner);
}

bool TabStopLine::IsAPartner(const TabStopLine* other) const {
  return std::find(partners_.begin(), partners_.end(), other) != partners_.end();
}

void TabStopLine::SetKey(const IPOINT& vertical) {
  sort_key_ = LineKey((startpt_.x() + endpt_.x()) / 2, (startpt_.y() + endpt_.y()) / 2, vertical);
}

bool TabStopLine::FitTab(const IPOINT& input_vertical, bool force_parallel) {
  needs_refit_ = false;
  IPOINT vertical = input_vertical;
  // With no boxes to fit, a forced fit keeps the present end points and only renews the key.
  if (boxes_.empty()) {
    if (!force_parallel) return false;
    SetKey(vertical);
    return startpt_.y() != endpt_.y();
  }
  bool right = IsRightTab();
  auto edge = [right](const BLOBNBOX* blob) {
    return right ? blob->bounding_box().right() : blob->bounding_box().left();
  };
  if (!force_parallel && !IsRagged()) {
    // Least squares of x on y through the box bottoms and the top of the last box.
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    int n = 0;
    auto add = [&](double x, double y) {
      sx += x;
      sy += y;
      syy += y * y;
      sxy += x * y;
      ++n;
    };
    for (const BLOBNBOX* blob : boxes_) add(edge(blob), blob->bounding_box().bottom());
    add(edge(boxes_.back()), boxes_.back()->bounding_box().top());
    double denominator = n * syy - sy * sy;
    // Zero when all the sampled heights are equal; the input direction then stands.
    if (denominator > 0) {
      double slope = (n * sxy - sx * sy) / denominator;
      double intercept = (sx - slope * sy) / n;
      int y0 = boxes_.front()->bounding_box().bottom();
      int y1 = boxes_.back()->bounding_box().top();
      if (y0 != y1) {
        int x0 = static_cast<int>(std::lround(intercept + slope * y0));
        int x1 = static_cast<int>(std::lround(intercept + slope * y1));
        vertical = IPOINT::Clamped(x1 - x0, y1 - y0);
      }
    }
  }
  int64_t width_sum = 0;
  bool have_key = false;
  int best_key = 0;
  for (const BLOBNBOX* blob : boxes_) {
    const TBOX& box = blob->bounding_box();
    width_sum += box.width();
    for (int y : {static_cast<int>(box.bottom()), static_cast<int>(box.top())}) {
      int key = LineKey(edge(blob), y, vertical);
      // The regression gives only the direction. The position comes from the extreme key over both
      // corners of each edge: the smallest for left tabs, the largest otherwise.
      if (!have_key || (IsLeftTab() ? key < best_key : key >= best_key)) {
        best_key = key;
        have_key = true;
      }
    }
  }
  int count = static_cast<int>(boxes_.size());
  // Rounds up: widths 10 and 11 give (21 + 1) / 2 = 11.
  mean_width_ = static_cast<int>((width_sum + count - 1) / count);
  sort_key_ = best_key;
  int start_y = boxes_.front()->bounding_box().bottom();
  int end_y = boxes_.back()->bounding_box().top();
  needs_evaluation_ = true;
  if (start_y == end_y) return false;
  if (vertical.y() == 0) {
    startpt_ = IPOINT::Clamped(sort_key_, start_y);
    endpt_ = IPOINT::Clamped(sort_key_, end_y);
  } else {
    // Solves the key for x at each end. Key 480 with vertical (1,10) gives x = 50 at y = 20 and x
    // = 60 at y = 120.
    startpt_ = IPOINT::Clamped((sort_key_ + start_y * vertical.x()) / vertical.y(), start_y);
    endpt_ = IPOINT::Clamped((sort_key_ + end_y * vertical.x()) / vertical.y(), end_y);
  }
  if (startpt_.y() > endpt_.y()) std::swap(startpt_, endpt_);
  return true;
}

void TabStopLine::Rotate(const FPOINT& rotation) {
  startpt_.rotate(rotation);
  endpt_.rotate(rotation);
  if (startpt_.y() > endpt_.y()) std::swap(startpt_, endpt_);
}

void TabStopLine::ExchangeXY() {
  startpt_ = IPOINT(startpt_.y(), startpt_.x());
  endpt_ = IPOINT(endpt_.y(), endpt_.x());
  if (startpt_.y() > endpt_.y()) std::swap(startpt_, endpt_);
  // The old range ran along the other axis, so it restarts from the new end points.
  extended_ymin_ = startpt_.y();
  extended_ymax_ = endpt_.y();
}

// Drops the pointer without deleting the blob; the line keeps its position until the next fit.
void TabStopLine::RemoveBox(BLOBNBOX* box) {
  boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), box), boxes_.end());
}

void TabStopLine::MergeWith(const IPOINT& vertical, TabStopLine* other) {
  extended_ymin_ = std::min(extended_ymin_, other->extended_ymin_);
  extended_ymax_ = std::max(extended_ymax_, other->extended_ymax_);
  if (other->IsRagged()) alignment_ = IsLeftTab() ? TAB_LEFT_RAGGED : TAB_RIGHT_RAGGED;
  for (BLOBNBOX* box : other->boxes_) {
    // A box held by both lines is kept once, so it does not count twice in the mean width.
    if (std::find(boxes_.begin(), boxes_.end(), box) == boxes_.end()) boxes_.push_back(box);
  }
  // Restores the upward order that FitTab relies on after the appends.
  std::stable_sort(boxes_.begin(), boxes_.end(), [](const BLOBNBOX* a, const BLOBNBOX* b) {
    return a->bounding_box().bottom() < b->bounding_box().bottom();
  });
  // Forced parallel, so the merged line takes the given direction instead of a regression of its
  // own.
  FitTab(vertical, true);
  for (TabStopLine* partner : other->partners_) {
    if (partner == this) continue;
    AddPartner(partner);
    // Partners that pointed at other now point here. The other line is not deleted, and it keeps
    // its boxes.
    auto& back = partner->partners_;
    std::replace(back.begin(), back.end(), other, this);
  }
  other->partners_.clear();
}

void TabStopLine::Print(const char* prefix) const {
  tprintf("%s %s (%d,%d)->(%d,%d) w=%d s=%d, sort key=%d, boxes=%d, partners=%d\n", prefix,
          TabKindName(alignment_), startpt_.x(), startpt_.y(), endpt_.x(), endpt_.y(), mean_width_,
          percent_score_, sort_key_, static_cast<int>(boxes_.size()),
          static_cast<int>(partners_.size()));
}

}  // namespace vellacore
