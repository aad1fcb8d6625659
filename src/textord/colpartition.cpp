// Column partition record: blobs, extent, medians, keys, legality, kinds from the column
// layout, splitting, merging, partners and the print form.
#include "textord/colpartition.h"

#include <algorithm>
#include <utility>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/colpartitionset.h"
#include "textord/tabvector.h"

namespace vellacore {

namespace {

// Weighted median of (value, weight) pairs: the smallest value at which the cumulative
// weight reaches half of the total. 0 for no pairs.
int WeightedMedian(std::vector<std::pair<int, int64_t>>* values) {
  if (values->empty()) return 0;
  // Sorting pairs orders them by value first, which the running sum below relies on. The caller's
  // vector is left reordered.
  std::sort(values->begin(), values->end());
  int64_t total = 0;
  for (const auto& entry : *values) total += entry.second;
  int64_t sum = 0;
  for (const auto& entry : *values) {
    sum += entry.second;
    // Doubling the sum avoids rounding half of an odd total. For (10,1), (20,5), (30,2) the total
    // is 8 and the running sums are 1 and 6; 2 * 6 reaches 8, so the median is 20.
    if (2 * sum >= total) return entry.first;
  }
  return values->back().first;
}

bool IsPictureRegion(BlobRegion type) {
  return type == REGION_RECT_IMAGE || type == REGION_POLY_IMAGE;
}

// Only prints the message; the loops that call it then skip the blob, so its owner and types stay
// untouched.
void ReportForeignBlob(const BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  tprintf(
      "blob->owner() == nullptr || blob->owner() == this: blob (%d,%d)->(%d,%d) belongs to "
      "another partition\n",
      box.left(), box.bottom(), box.right(), box.top());
}

}  // namespace

ColPartition::ColPartition(BlobRegion region_type, const IPOINT& vertical)
    : region_type_(region_type), vertical_(vertical) {
  // A zero vector would turn the keys into 0 for any x, so upright (0, 1) stands in. With it a key
  // is simply the x coordinate.
  if (vertical_.x() == 0 && vertical_.y() == 0) vertical_ = IPOINT(0, 1);
}

// Unlinks the partners so that none keeps a pointer to this object. The blobs are released, not
// deleted, even when owns_blobs_ is set: a caller that wants them gone runs DeleteBoxes first.
// Blobs still listed must be alive here, since their owner is read.
ColPartition::~ColPartition() {
  ClearPartners();
  ReleaseBoxes();
}

ColPartition* ColPartition::MakeLinePartition(BlobRegion region_type, const IPOINT& vertical,
                                              int left, int bottom, int right, int top) {
  ColPartition* part = new ColPartition(region_type, vertical);
  // The corners may come in either order; min and max put them right. The box has to be set before
  // the keys and medians, which are derived from it.
  part->box_ = TBOX(std::min(left, right), std::min(bottom, top), std::max(left, right),
                    std::max(bottom, top));
  part->left_margin_ = part->box_.left();
  part->right_margin_ = part->box_.right();
  part->SetLeftTab(part->BoxLeftKey());
  part->SetRightTab(part->BoxRightKey());
  part->ComputeMedians();
  // Other region types keep PT_UNKNOWN as their kind.
  if (region_type == REGION_HLINE) part->type_ = PT_HORZ_LINE;
  if (region_type == REGION_VLINE) part->type_ = PT_VERT_LINE;
  return part;
}

ColPartition* ColPartition::FakePartition(const TBOX& box, BlockKind kind, BlobRegion region,
                                          BlobFlow flow) {
  ColPartition* part = new ColPartition(region, IPOINT(0, 1));
  part->type_ = kind;
  part->flow_ = flow;
  part->box_ = box;
  part->left_margin_ = box.left();
  part->right_margin_ = box.right();
  // The keys are written directly rather than through SetLeftTab and SetRightTab, so no tab holds
  // them and a later RecomputeExtent may replace them.
  part->left_key_ = part->BoxLeftKey();
  part->right_key_ = part->BoxRightKey();
  part->ComputeMedians();
  return part;
}

bool ColPartition::AddBox(BLOBNBOX* blob) {
  if (blob == nullptr) return false;
  if (blob->owner() != nullptr && blob->owner() != this) return false;
  // A blob that is already listed counts as success but is not inserted twice, so its weight
  // enters the medians once.
  if (std::find(boxes_.begin(), boxes_.end(), blob) != boxes_.end()) return true;
  // Needs boxes_ sorted by left edge. upper_bound places a blob after those with the same left
  // edge, so ties stay in the order they were added.
  auto position = std::upper_bound(boxes_.begin(), boxes_.end(), blob,
                                   [](const BLOBNBOX* a, const BLOBNBOX* b) {
                                     return a->bounding_box().left() < b->bounding_box().left();
                                   });
  boxes_.insert(position, blob);
  blob->set_owner(this);
  // The box and keys follow at once; the medians when next read.
  if (boxes_.size() == 1) {
    // The first blob replaces the box instead of growing it, so an extent held while there were no
    // blobs, such as one made from the margins, does not leak into the new one.
    box_ = blob->bounding_box();
  } else {
    box_ += blob->bounding_box();
  }
  // A key held by a tab stays put even when the new blob reaches past it; IsWellFormed then
  // reports the partition as malformed.
  if (!left_key_tab_) left_key_ = BoxLeftKey();
  if (!right_key_tab_) right_key_ = BoxRightKey();
  medians_stale_ = true;
  return true;
}

void ColPartition::RemoveBox(BLOBNBOX* blob) {
  auto found = std::find(boxes_.begin(), boxes_.end(), blob);
  if (found == boxes_.end()) return;
  boxes_.erase(found);
  if (blob->owner() == this) blob->set_owner(nullptr);
  // A union of boxes cannot be shrunk by taking one part away, so the extent is rebuilt from the
  // remaining blobs. Once the last blob is gone the box becomes a flat one between the margins.
  RecomputeExtent();
}

// Box, keys and medians are not recomputed here, so the partition keeps its last extent after the
// blobs are gone.
void ColPartition::ReleaseBoxes() {
  for (BLOBNBOX* blob : boxes_) {
    if (blob->owner() == this) blob->set_owner(nullptr);
  }
  boxes_.clear();
}

void ColPartition::DisownBoxes() {
  for (BLOBNBOX* blob : boxes_) {
    if (blob->owner() == this) blob->set_owner(nullptr);
  }
  // Without this a later DeleteBoxes would delete blobs that now belong to someone else, because
  // blobs with no owner pass its ownership check.
  owns_blobs_ = false;
}

void ColPartition::DeleteBoxes() {
  if (!owns_blobs_) {
    ReleaseBoxes();
    return;
  }
  for (BLOBNBOX* blob : boxes_) {
    // A blob with no owner is deleted like one of our own; only one held by another partition is
    // spared. The list is emptied afterwards in either case, so spared blobs are dropped from it
    // too.
    if (blob->owner() != nullptr && blob->owner() != this) {
      ReportForeignBlob(blob);
      continue;
    }
    blob->set_owner(nullptr);
    delete blob;
  }
  boxes_.clear();
}

void ColPartition::SetBlobTypes() {
  for (BLOBNBOX* blob : boxes_) {
    if (blob->owner() != nullptr && blob->owner() != this) {
      ReportForeignBlob(blob);
      continue;
    }
    if (blob->flow() != FLOW_LEADER) blob->set_flow(flow_);
    blob->set_region_type(region_type_);
  }
}

int ColPartition::BoxLeftKey() const {
  // The key is taken at the middle height of the box, so on a skewed page it moves when the box
  // grows up or down, not just sideways. With vertical (10, 1000), left 200 and MidY 500 it is 200
  // * 1000 - 500 * 10 = 195000.
  return TabStopLine::LineKey(box_.left(), MidY(), vertical_);
}

int ColPartition::BoxRightKey() const {
  return TabStopLine::LineKey(box_.right(), MidY(), vertical_);
}

int ColPartition::LeftEdgeAt(int y) const {
  if (vertical_.y() == 0) return left_key_;
  // Solves the key formula for x. Key 195000 with vertical (10, 1000) gives 200 at y = 500 and 210
  // at y = 1500. The integer division truncates toward zero.
  return (left_key_ + y * vertical_.x()) / vertical_.y();
}

int ColPartition::RightEdgeAt(int y) const {
  if (vertical_.y() == 0) return right_key_;
  return (right_key_ + y * vertical_.x()) / vertical_.y();
}

int ColPartition::ColumnWidth() const {
  if (vertical_.y() == 0) return right_key_ - left_key_;
  // The y terms of the two edges cancel, so the width is the same at any height. It measures
  // between the keys and can exceed the box width when tabs hold them.
  return (right_key_ - left_key_) / vertical_.y();
}

void ColPartition::SetLeftTab(int key) {
  left_key_ = key;
  // The hold flag is what stops AddBox and RecomputeExtent from overwriting the key with the box
  // edge.
  left_key_tab_ = true;
}

void ColPartition::SetRightTab(int key) {
  right_key_ = key;
  right_key_tab_ = true;
}

void ColPartition::ClearLeftTab() {
  left_key_tab_ = false;
  left_key_ = BoxLeftKey();
}

void ColPartition::ClearRightTab() {
  right_key_tab_ = false;
  right_key_ = BoxRightKey();
}

void ColPartition::RecomputeExtent() {
  if (boxes_.empty()) {
    // With no blobs left, the flat box stays at the old bottom, or at 0 if there was no box.
    // Calling this on a rule line from MakeLinePartition would therefore flatten it to zero
    // height.
    int y = box_.null_box() ? 0 : box_.bottom();
    box_ = TBOX(std::min(left_margin_, right_margin_), y, std::max(left_margin_, right_margin_), y);
  } else {
    TBOX box;
    for (const BLOBNBOX* blob : boxes_) box += blob->bounding_box();
    box_ = box;
  }
  // Must follow the box update, since the box keys read both its edges and its middle height.
  if (!left_key_tab_) left_key_ = BoxLeftKey();
  if (!right_key_tab_) right_key_ = BoxRightKey();
  bool debug = textord_debug_tabfind > 2;
  if (debug) {
    if (left_key_tab_ && left_key_ > BoxLeftKey()) tprintf("Computed left-illegal partition\n");
    if (right_key_tab_ && right_key_ < BoxRightKey()) tprintf("Computed right-illegal partition\n");
  }
  ComputeMedians();
  if (debug) {
    if (right_margin_ < box_.right()) {
      tprintf("Made partition with bad right coords, %d < %d\n", right_margin_, box_.right());
    }
    if (left_margin_ > box_.left()) {
      tprintf("Made partition with bad left coords, %d > %d\n", left_margin_, box_.left());
    }
  }
}

void ColPartition::ComputeMedians() const {
  // Cleared first, and the fields are mutable, so that a const getter can refresh them on demand
  // through UpdatedMedians.
  medians_stale_ = false;
  // For a partition without blobs both flags stay true; the empty test below handles that case.
  bool all_leaders = true;
  bool all_pictures = true;
  for (const BLOBNBOX* blob : boxes_) {
    if (blob->flow() != FLOW_LEADER) all_leaders = false;
    if (!IsPictureRegion(blob->region_type())) all_pictures = false;
  }
  // Pictures and blob-less partitions have no text line to measure, so the box itself serves as
  // the medians.
  if (boxes_.empty() || IsPictureType() || all_pictures) {
    median_top_ = box_.top();
    median_bottom_ = box_.bottom();
    median_height_ = box_.height();
    median_left_ = box_.left();
    median_right_ = box_.right();
    median_width_ = box_.width();
    return;
  }
  std::vector<std::pair<int, int64_t>> tops, bottoms, heights, lefts, rights, widths;
  for (const BLOBNBOX* blob : boxes_) {
    // Leader blobs are left out when there is anything else, so that they do not pull the medians
    // away from the other blobs. If all are leaders they are used after all, since skipping them
    // would leave no pairs and give medians of 0.
    if (!all_leaders && blob->flow() == FLOW_LEADER) continue;
    const TBOX& box = blob->bounding_box();
    // Area weighting lets large blobs outweigh specks. The floor of 1 keeps a blob with zero area
    // in the count.
    int64_t weight = std::max<int64_t>(1, box.area());
    tops.emplace_back(box.top(), weight);
    bottoms.emplace_back(box.bottom(), weight);
    heights.emplace_back(box.height(), weight);
    lefts.emplace_back(box.left(), weight);
    rights.emplace_back(box.right(), weight);
    widths.emplace_back(box.width(), weight);
  }
  median_top_ = WeightedMedian(&tops);
  median_bottom_ = WeightedMedian(&bottoms);
  median_height_ = WeightedMedian(&heights);
  median_left_ = WeightedMedian(&lefts);
  median_right_ = WeightedMedian(&rights);
  median_width_ = WeightedMedian(&widths);
}

bool ColPartition::IsWellFormed() const {
  bool debug = textord_debug_tabfind > 2;
  if (box_.null_box() || (boxes_.empty() && !column_copy_)) {
    if (debug) tprintf("Bounding box invalid\n");
    return false;
  }
  // Keys may lie on the box edge or outside it, never inside. Keys derived from the box are equal
  // to it and pass; only a key set apart from the box can fail.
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

bool ColPartition::TypesMatch(const ColPartition& other) const {
  if (IsLineType() || other.IsLineType()) return false;
  return region_type_ == other.region_type_ || region_type_ == REGION_UNKNOWN ||
         other.region_type_ == REGION_UNKNOWN;
}

void ColPartition::SetColumnGoodness(const WidthTest& width_test) {
  if (!width_test) {
    // Without a test neither rating can be confirmed, and calling an empty std::function would
    // throw.
    good_width_ = good_column_ = false;
    return;
  }
  good_width_ = width_test(ColumnWidth());
  // Both edges must be held by tabs, and the test runs on the box width, so a short blob run
  // between two wide-set tabs can have a good width without being a good column.
  good_column_ = left_key_tab_ && right_key_tab_ && width_test(box_.width());
}

BlockKind ColPartition::KindFromRegion(BlobRegion region_type, SpanKind span) {
  if (span == SPAN_NOISE) {
    // These regions keep a kind of their own even when the span is noise, and are then treated as
    // flowing: a rectangular image becomes PT_FLOWING_IMAGE, while text becomes PT_NOISE.
    bool keeps = region_type == REGION_HLINE || region_type == REGION_VLINE ||
                 region_type == REGION_RECT_IMAGE || region_type == REGION_VERT_TEXT;
    if (!keeps) return PT_NOISE;
    span = SPAN_FLOWING;
  }
  switch (region_type) {
    case REGION_NOISE:
      return PT_NOISE;
    case REGION_HLINE:
      return PT_HORZ_LINE;
    case REGION_VLINE:
      return PT_VERT_LINE;
    case REGION_RECT_IMAGE:
    case REGION_POLY_IMAGE:
      // Only images and the text fallback depend on the span; the other regions return one fixed
      // kind.
      return span == SPAN_HEADING   ? PT_HEADING_IMAGE
             : span == SPAN_PULLOUT ? PT_PULLOUT_IMAGE
                                    : PT_FLOWING_IMAGE;
    case REGION_VERT_TEXT:
      return PT_VERTICAL_TEXT;
    case REGION_UNKNOWN:
    case REGION_TEXT:
    default:
      return span == SPAN_HEADING   ? PT_HEADING_TEXT
             : span == SPAN_PULLOUT ? PT_PULLOUT_TEXT
                                    : PT_FLOWING_TEXT;
  }
}

SpanKind ColPartition::ColumnRange(int resolution, const ColPartitionSet* columns,
                                   int* first_column, int* last_column) const {
  int first_spanned;
  return ColumnSpan(resolution, columns, first_column, last_column, &first_spanned);
}

SpanKind ColPartition::ColumnSpan(int resolution, const ColPartitionSet* columns, int* first_column,
                                  int* last_column, int* first_spanned_column) const {
  *first_spanned_column = -1;
  // With no layout the page counts as one column, whose index is 2 * 0 + 1 = 1.
  if (columns == nullptr || columns->Empty()) {
    *first_column = *last_column = 1;
    return SPAN_FLOWING;
  }
  const std::vector<ColPartition*>& parts = columns->parts();
  int count = static_cast<int>(parts.size());
  int y = MidY();
  int left = box_.left();
  int right = box_.right();
  // The smaller side of the box is the slack for edges that slightly overshoot a column.
  int tolerance = std::min(box_.width(), box_.height());
  // Left edge: the first column it reaches into (within tolerance), or the gap before it.
  int first = 2 * count;
  // Scans left to right. With columns 100..500 and 600..1000 and a tolerance of 20, a left edge at
  // 550 gives 2, the gap; one at 590 gives 3, the second column; one beyond 1000 keeps the default
  // 4, the gap after the last column.
  for (int i = 0; i < count; ++i) {
    if (left < parts[i]->LeftEdgeAt(y) - tolerance) {
      first = 2 * i;
      break;
    }
    if (left <= parts[i]->RightEdgeAt(y)) {
      first = 2 * i + 1;
      break;
    }
  }
  int last = 0;
  // The mirror scan from the right: in the same layout a right edge at 510 is still in column
  // index 1, one at 550 gives 2, and one left of every column keeps 0.
  for (int i = count - 1; i >= 0; --i) {
    if (right > parts[i]->RightEdgeAt(y) + tolerance) {
      last = 2 * i + 2;
      break;
    }
    if (right >= parts[i]->LeftEdgeAt(y)) {
      last = 2 * i + 1;
      break;
    }
  }
  // A small partition in the tolerance zones can see its edges cross over.
  if (last < first) last = first;
  *first_column = first;
  *last_column = last;
  if (first == last) {
    // Odd indices are columns, so a partition inside one column flows, however narrow it is. Size
    // matters only in a gap, where at resolution 300 a width below 200 is noise and anything wider
    // is a pull-out.
    if (first % 2 == 1) return SPAN_FLOWING;
    if (box_.width() * 3 < resolution * 2) return SPAN_NOISE;
    return SPAN_PULLOUT;
  }
  // Columns wholly covered: every column strictly inside the range, and the end columns
  // when the edge reaches their outer side (within tolerance).
  int first_spanned = -1;
  int spanned = 0;
  for (int index = first; index <= last; ++index) {
    if (index % 2 == 0) continue;
    const ColPartition* column = parts[index / 2];
    bool covered = true;
    // Columns strictly between the two ends pass both tests untouched. For a box 110..700 with
    // tolerance 20 over columns 100..500 and 600..1000, the first is covered and the second is
    // not, as 700 is less than 980. One of two columns makes a pull-out; reaching 990 would cover
    // both and make a heading.
    if (index == first && left > column->LeftEdgeAt(y) + tolerance) covered = false;
    if (index == last && right < column->RightEdgeAt(y) - tolerance) covered = false;
    if (covered) {
      if (first_spanned < 0) first_spanned = index;
      ++spanned;
    }
  }
  *first_spanned_column = first_spanned;
  // Covering a single column makes a heading only on a one-column page, and only when an edge
  // sticks out beyond the tolerance, since otherwise first equals last and the flowing case has
  // already returned.
  if (spanned > 1 || (spanned == 1 && count == 1)) return SPAN_HEADING;
  return SPAN_PULLOUT;
}

void ColPartition::AssignKind(int resolution, const ColPartitionSet* columns) {
  int first_spanned;
  SpanKind span = ColumnSpan(resolution, columns, &first_column_, &last_column_, &first_spanned);
  column_set_ = columns;
  // The kind comes from the span of the raw range, before the columns are narrowed below.
  type_ = KindFromRegion(region_type_, span);
  // A pull-out over several columns belongs to one of them.
  if (span == SPAN_PULLOUT && first_column_ != last_column_ && !IsLineType()) {
    int column;
    if (first_spanned >= 0) {
      column = first_spanned;
    } else if (first_column_ % 2 == 1 && last_column_ % 2 == 1) {
      // Reached only for two neighbouring columns, since any column between the ends would count
      // as covered. Indices 1 and 3 give 2, the gap they share.
      column = (first_column_ + last_column_) / 2;
    } else {
      column = first_column_;
    }
    first_column_ = last_column_ = column;
  }
}

void ColPartition::AddPartnerOneWay(bool upper, ColPartition* partner) {
  std::vector<ColPartition*>& list = upper ? upper_partners_ : lower_partners_;
  // The duplicate check keeps the lists free of repeats, which SingletonPartner needs to count
  // partners by list size.
  if (std::find(list.begin(), list.end(), partner) == list.end()) list.push_back(partner);
}

void ColPartition::RemovePartnerOneWay(bool upper, ColPartition* partner) {
  std::vector<ColPartition*>& list = upper ? upper_partners_ : lower_partners_;
  list.erase(std::remove(list.begin(), list.end(), partner), list.end());
}

void ColPartition::AddPartner(bool upper, ColPartition* partner) {
  if (partner == nullptr || partner == this) return;
  AddPartnerOneWay(upper, partner);
  partner->AddPartnerOneWay(!upper, this);
}

void ColPartition::RemovePartner(bool upper, ColPartition* partner) {
  if (partner == nullptr) return;
  RemovePartnerOneWay(upper, partner);
  partner->RemovePartnerOneWay(!upper, this);
}

ColPartition* ColPartition::SingletonPartner(bool upper) const {
  const std::vector<ColPartition*>& list = upper ? upper_partners_ : lower_partners_;
  return list.size() == 1 ? list[0] : nullptr;
}

void ColPartition::ClearPartners() {
  // Each partner drops its link in the opposite direction. Our own lists do not change while they
  // are walked, because AddPartner refuses self links.
  for (ColPartition* partner : upper_partners_) partner->RemovePartnerOneWay(false, this);
  for (ColPartition* partner : lower_partners_) partner->RemovePartnerOneWay(true, this);
  upper_partners_.clear();
  lower_partners_.clear();
}

int ColPartition::VCoreOverlap(const ColPartition& other) const {
  // Negative when the ranges are apart, with the size of the gap: 10..30 and 25..45 give 5, 10..30
  // and 40..60 give -10.
  return std::min(median_top(), other.median_top()) -
         std::max(median_bottom(), other.median_bottom());
}

bool ColPartition::VSignificantCoreOverlap(const ColPartition& other) const {
  int overlap = VCoreOverlap(other);
  int height = std::min(median_top() - median_bottom(), other.median_top() - other.median_bottom());
  // Ranges 10..30 and 20..40 overlap by 10 of 20 and pass; 10..30 and 25..45 overlap by 5 and
  // fail. The test for a positive overlap rejects ranges of zero height, which would otherwise
  // meet the second condition when they touch.
  return overlap > 0 && overlap * 2 >= height;
}

ColPartition* ColPartition::SplitAtX(int x) {
  if (x <= box_.left() || x >= box_.right() || boxes_.empty()) return nullptr;
  size_t right_count = 0;
  for (const BLOBNBOX* blob : boxes_) {
    if (blob->bounding_box().left() >= x) ++right_count;
  }
  // Counting before anything is allocated or moved means a refused split leaves the partition as
  // it was.
  if (right_count == 0 || right_count == boxes_.size()) return nullptr;
  ColPartition* split = new ColPartition(region_type_, vertical_);
  split->type_ = type_;
  split->flow_ = flow_;
  split->owns_blobs_ = owns_blobs_;
  split->good_width_ = good_width_;
  split->good_column_ = good_column_;
  split->first_column_ = first_column_;
  split->last_column_ = last_column_;
  split->column_set_ = column_set_;
  // The new partition inherits the right key and its tab hold. Its left key has no hold, so
  // RecomputeExtent takes it from the box. Partners are not copied and stay with this one.
  split->right_key_tab_ = right_key_tab_;
  split->right_key_ = right_key_;
  split->right_margin_ = right_margin_;
  split->left_margin_ = x;
  std::vector<BLOBNBOX*> keep;
  for (BLOBNBOX* blob : boxes_) {
    if (blob->bounding_box().left() >= x) {
      // Ownership moves along with the pointer; otherwise the new partition would treat the blobs
      // as foreign.
      if (blob->owner() == this) blob->set_owner(split);
      split->boxes_.push_back(blob);
    } else {
      keep.push_back(blob);
    }
  }
  boxes_ = std::move(keep);
  right_key_tab_ = false;
  right_margin_ = x;
  // Both halves need this: their blob lists were changed directly, without the updates AddBox
  // makes.
  RecomputeExtent();
  split->RecomputeExtent();
  return split;
}

void ColPartition::MergeIn(ColPartition* other) {
  if (other == nullptr || other == this) return;
  int width = box_.width();
  int other_width = other->box_.width();
  int total = width + other_width;
  // The median sizes of both sides are read now, before the blob lists change, because they are
  // needed for the weighted mean. Height 20 over width 300 and height 30 over width 100 give 9000
  // / 400 = 22 after truncation.
  int height = median_height();
  int blob_width = median_width();
  if (total > 0) {
    height = static_cast<int>((static_cast<int64_t>(median_height()) * width +
                               static_cast<int64_t>(other->median_height()) * other_width) /
                              total);
    blob_width = static_cast<int>((static_cast<int64_t>(median_width()) * width +
                                   static_cast<int64_t>(other->median_width()) * other_width) /
                                  total);
  }
  // The outer key brings its tab hold with it, so a box-derived key that lies further out replaces
  // a held one and drops the hold. On equal keys ours stays.
  if (other->left_key_ < left_key_) {
    left_key_ = other->left_key_;
    left_key_tab_ = other->left_key_tab_;
  }
  if (other->right_key_ > right_key_) {
    right_key_ = other->right_key_;
    right_key_tab_ = other->right_key_tab_;
  }
  left_margin_ = std::min(left_margin_, other->left_margin_);
  right_margin_ = std::max(right_margin_, other->right_margin_);
  if (region_type_ == REGION_UNKNOWN) region_type_ = other->region_type_;
  if (type_ == PT_UNKNOWN) type_ = other->type_;
  flow_ = std::max(flow_, other->flow_);
  if (flow_ == FLOW_LEADER && other->flow_ != FLOW_LEADER) flow_ = other->flow_;
  owns_blobs_ = owns_blobs_ || other->owns_blobs_;
  bool had_blobs = !boxes_.empty();
  for (BLOBNBOX* blob : other->boxes_) {
    if (blob->owner() == other) blob->set_owner(this);
    if (std::find(boxes_.begin(), boxes_.end(), blob) == boxes_.end()) boxes_.push_back(blob);
  }
  other->boxes_.clear();
  // Blobs were appended at the end, so the left-to-right order that AddBox depends on is restored
  // here.
  std::stable_sort(boxes_.begin(), boxes_.end(), [](const BLOBNBOX* a, const BLOBNBOX* b) {
    return a->bounding_box().left() < b->bounding_box().left();
  });
  if (!had_blobs && boxes_.empty()) box_ += other->box_;
  // Partners of other become ours.
  std::vector<ColPartition*> uppers = other->upper_partners_;
  std::vector<ColPartition*> lowers = other->lower_partners_;
  // The lists were copied above because this call empties them. It also removes other from our own
  // lists, and AddPartner ignores us if we were among its partners, so no self link arises.
  other->ClearPartners();
  for (ColPartition* partner : uppers) AddPartner(true, partner);
  for (ColPartition* partner : lowers) AddPartner(false, partner);
  if (!boxes_.empty()) {
    RecomputeExtent();
  } else {
    if (!left_key_tab_) left_key_ = BoxLeftKey();
    if (!right_key_tab_) right_key_ = BoxRightKey();
    ComputeMedians();
  }
  // Stored last, since RecomputeExtent and ComputeMedians overwrite the medians. The means hold
  // until the next recomputation, for instance after another AddBox.
  median_height_ = height;
  median_width_ = blob_width;
}

ColPartition* ColPartition::ShallowCopy() const {
  ColPartition* copy = new ColPartition(region_type_, vertical_);
  copy->box_ = box_;
  copy->left_margin_ = left_margin_;
  copy->right_margin_ = right_margin_;
  // The fields are copied directly below, so a pending refresh has to run first or the copy would
  // receive outdated medians.
  UpdatedMedians();
  copy->median_top_ = median_top_;
  copy->median_bottom_ = median_bottom_;
  copy->median_height_ = median_height_;
  copy->median_left_ = median_left_;
  copy->median_right_ = median_right_;
  copy->median_width_ = median_width_;
  copy->left_key_ = left_key_;
  copy->right_key_ = right_key_;
  copy->left_key_tab_ = left_key_tab_;
  copy->right_key_tab_ = right_key_tab_;
  copy->good_width_ = good_width_;
  copy->good_column_ = good_column_;
  copy->type_ = type_;
  copy->flow_ = flow_;
  copy->first_column_ = first_column_;
  copy->last_column_ = last_column_;
  copy->column_set_ = column_set_;
  // Lets IsWellFormed accept the copy although it has no blobs. Blobs, their ownership flag and
  // partners are not carried over.
  copy->column_copy_ = true;
  return copy;
}

void ColPartition::CopyLeftTab(const ColPartition& other) {
  left_key_tab_ = other.left_key_tab_;
  left_key_ = other.left_key_;
  // The box edge only moves outward, or is set when there is no box yet, while the key is taken
  // over in either direction. Margins stay as they are.
  if (other.box_.left() < box_.left() || box_.null_box()) box_.set_left(other.box_.left());
}

void ColPartition::CopyRightTab(const ColPartition& other) {
  right_key_tab_ = other.right_key_tab_;
  right_key_ = other.right_key_;
  if (other.box_.right() > box_.right() || box_.null_box()) box_.set_right(other.box_.right());
}

void ColPartition::ReflectInYAxis() {
  // Mirroring turns the left edge into the right one and negates its key, so keys 100 and 300
  // become -300 and -100. The tab holds change sides with their keys.
  std::swap(left_key_, right_key_);
  left_key_ = -left_key_;
  right_key_ = -right_key_;
  std::swap(left_key_tab_, right_key_tab_);
  int left_margin = -right_margin_;
  right_margin_ = -left_margin_;
  left_margin_ = left_margin;
  // Has to come before the box keys are computed again, as these depend on the vector.
  vertical_ = IPOINT::Clamped(-vertical_.x(), vertical_.y());
  if (boxes_.empty()) {
    if (!box_.null_box()) box_ = TBOX(-box_.right(), box_.bottom(), -box_.left(), box_.top());
    if (!left_key_tab_) left_key_ = BoxLeftKey();
    if (!right_key_tab_) right_key_ = BoxRightKey();
    ComputeMedians();
  } else {
    // Mirrored blobs stand in reverse order, so they are sorted again by left edge before the
    // extent is rebuilt.
    std::stable_sort(boxes_.begin(), boxes_.end(), [](const BLOBNBOX* a, const BLOBNBOX* b) {
      return a->bounding_box().left() < b->bounding_box().left();
    });
    RecomputeExtent();
  }
}

void ColPartition::Print() const {
  UpdatedMedians();
  static const char kRegionLetters[] = "NHSRIUVT";
  // The table is indexed by the region type's value, so its letters must follow the order of the
  // BlobRegion enum. The range check prints '?' for a value outside it.
  char letter =
      region_type_ >= 0 && region_type_ < REGION_COUNT ? kRegionLetters[region_type_] : '?';
  // Both key edges are printed at the height of the box bottom, so on a skewed page they can
  // differ from the box edges even when no tab holds the keys.
  int y = box_.bottom();
  tprintf(
      "ColPart:%c(M%d-%c%d-B%d/%d,%d/%d)->(%dB-%d%c-%dM/%d,%d/%d) w-ok=%d, v-ok=%d, "
      "type=%d%c%d, fc=%d, lc=%d, boxes=%d ts=%d bs=%d ls=%d rs=%d\n",
      letter, left_margin_, left_key_tab_ ? 'T' : 'B', LeftEdgeAt(y), box_.left(), median_left_,
      box_.bottom(), median_bottom_, box_.right(), RightEdgeAt(y), right_key_tab_ ? 'T' : 'B',
      right_margin_, median_right_, box_.top(), median_top_, good_width_, good_column_, type_,
      letter, flow_, first_column_, last_column_, static_cast<int>(boxes_.size()), top_spacing_,
      bottom_spacing_, space_to_left_, space_to_right_);
}

}  // namespace vellacore
