// Column partition record: blobs, extent, keys, legality and column goodness.
#include "textord/colpartition.h"

#include <algorithm>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/tabvector.h"

namespace vellacore {

ColPartition::ColPartition(BlobRegion region_type, const IPOINT& vertical)
    : region_type_(region_type), vertical_(vertical) {
  if (vertical_.x() == 0 && vertical_.y() == 0) vertical_ = IPOINT(0, 1);
}

ColPartition::~ColPartition() { ReleaseBoxes(); }

bool ColPartition::AddBox(BLOBNBOX* blob) {
  if (blob == nullptr) return false;
  if (blob->owner() != nullptr && blob->owner() != this) return false;
  if (std::find(boxes_.begin(), boxes_.end(), blob) != boxes_.end()) return true;
  auto position = std::upper_bound(boxes_.begin(), boxes_.end(), blob,
                                   [](const BLOBNBOX* a, const BLOBNBOX* b) {
                                     return a->bounding_box().left() < b->bounding_box().left();
                                   });
  boxes_.insert(position, blob);
  blob->set_owner(this);
  RecomputeExtent();
  return true;
}

void ColPartition::ReleaseBoxes() {
  for (BLOBNBOX* blob : boxes_) {
    if (blob->owner() == this) blob->set_owner(nullptr);
  }
  boxes_.clear();
}

int ColPartition::BoxLeftKey() const {
  return TabStopLine::LineKey(box_.left(), MidY(), vertical_);
}

int ColPartition::BoxRightKey() const {
  return TabStopLine::LineKey(box_.right(), MidY(), vertical_);
}

int ColPartition::LeftEdgeAt(int y) const {
  if (vertical_.y() == 0) return left_key_;
  return (left_key_ + y * vertical_.x()) / vertical_.y();
}

int ColPartition::RightEdgeAt(int y) const {
  if (vertical_.y() == 0) return right_key_;
  return (right_key_ + y * vertical_.x()) / vertical_.y();
}

int ColPartition::ColumnWidth() const {
  if (vertical_.y() == 0) return right_key_ - left_key_;
  return (right_key_ - left_key_) / vertical_.y();
}

void ColPartition::SetLeftTab(int key) {
  left_key_ = key;
  left_key_tab_ = true;
}

void ColPartition::SetRightTab(int key) {
  right_key_ = key;
  right_key_tab_ = true;
}

void ColPartition::RecomputeExtent() {
  if (boxes_.empty()) {
    int y = box_.null_box() ? 0 : box_.bottom();
    box_ = TBOX(std::min(left_margin_, right_margin_), y, std::max(left_margin_, right_margin_), y);
  } else {
    TBOX box;
    for (const BLOBNBOX* blob : boxes_) box += blob->bounding_box();
    box_ = box;
  }
  if (!left_key_tab_) left_key_ = BoxLeftKey();
  if (!right_key_tab_) right_key_ = BoxRightKey();
  if (textord_debug_tabfind > 2) {
    if (left_key_tab_ && left_key_ > BoxLeftKey()) tprintf("Computed left-illegal partition\n");
    if (right_key_tab_ && right_key_ < BoxRightKey()) tprintf("Computed right-illegal partition\n");
  }
}

bool ColPartition::IsWellFormed() const {
  bool debug = textord_debug_tabfind > 2;
  if (box_.null_box()) {
    if (debug) tprintf("Bounding box invalid\n");
    return false;
  }
  if (left_key_ > BoxLeftKey() || right_key_ < BoxRightKey()) {
    if (debug) {
      tprintf("Key inside box: %d v %d or %d v %d\n", left_key_, BoxLeftKey(), right_key_,
              BoxRightKey());
    }
    return false;
  }
  if (left_margin_ > box_.left() || right_margin_ < box_.right()) {
    if (debug) tprintf("Margins invalid\n");
    return false;
  }
  return true;
}

void ColPartition::SetColumnGoodness(const WidthTest& width_test) {
  if (!width_test) {
    good_width_ = good_column_ = false;
    return;
  }
  good_width_ = width_test(ColumnWidth());
  good_column_ = left_key_tab_ && right_key_tab_ && width_test(box_.width());
}

ColPartition* ColPartition::ShallowCopy() const {
  ColPartition* copy = new ColPartition(region_type_, vertical_);
  copy->box_ = box_;
  copy->left_margin_ = left_margin_;
  copy->right_margin_ = right_margin_;
  copy->left_key_ = left_key_;
  copy->right_key_ = right_key_;
  copy->left_key_tab_ = left_key_tab_;
  copy->right_key_tab_ = right_key_tab_;
  copy->good_width_ = good_width_;
  copy->good_column_ = good_column_;
  copy->flow_ = flow_;
  return copy;
}

void ColPartition::CopyLeftTab(const ColPartition& other) {
  left_key_tab_ = other.left_key_tab_;
  left_key_ = other.left_key_;
  if (other.box_.left() < box_.left() || box_.null_box()) box_.set_left(other.box_.left());
}

void ColPartition::CopyRightTab(const ColPartition& other) {
  right_key_tab_ = other.right_key_tab_;
  right_key_ = other.right_key_;
  if (other.box_.right() > box_.right() || box_.null_box()) box_.set_right(other.box_.right());
}

void ColPartition::Print() const {
  static const char kRegionLetters[] = "NHSRIUVT";
  char letter =
      region_type_ >= 0 && region_type_ < REGION_COUNT ? kRegionLetters[region_type_] : '?';
  tprintf(
      "ColPart:%c(M%d-%c%d-B%d/%d,%d/%d)->(%dB-%d%c-%dM/%d,%d/%d) w-ok=%d, v-ok=%d, "
      "type=%d%c%d, fc=%d, lc=%d, boxes=%d ts=%d bs=%d ls=%d rs=%d\n",
      letter, left_margin_, left_key_tab_ ? 'T' : 'B', LeftEdgeAt(box_.bottom()), box_.left(),
      box_.bottom(), left_key_, box_.bottom(), box_.right(), RightEdgeAt(box_.bottom()),
      right_key_tab_ ? 'T' : 'B', right_margin_, right_key_, box_.top(), vertical_.y(), good_width_,
      good_column_, region_type_, letter, flow_, 0, 0, static_cast<int>(boxes_.size()), 0, 0, 0, 0);
}

}  // namespace vellacore
