// Partition grid: contents and the refinement steps of block finding (tabs, margins,
// splitting, merging, specks, rule lines, kinds, underlines, partners, captions, link
// simplification, kind smoothing, blob retyping, mirroring).
#include "textord/colpartitiongrid.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/alignedblob.h"

namespace vellacore {

namespace {

using PartSearch = GridSearch<ColPartition>;

// Longest run of lines under or over an image that can still be its caption.
constexpr int kMaxCaptionLines = 7;

// Per-partition debug output: level 2 and the box's bottom-left corner in the test region.
bool DebugPart(const ColPartition& part) {
  return WithinTestRegion(2, part.bounding_box().left(), part.bounding_box().bottom());
}

// Text kinds that carry running text: flowing, heading, pull-out, inline equation,
// vertical and caption text (tables are treated apart).
bool IsLineTextKind(BlockKind kind) {
  return kind == PT_FLOWING_TEXT || kind == PT_HEADING_TEXT || kind == PT_PULLOUT_TEXT ||
         kind == PT_INLINE_EQUATION || kind == PT_VERTICAL_TEXT || kind == PT_CAPTION_TEXT;
}

// The box of a rule line in page coordinates: along the line from start to end, across it
// from the lower end to the higher end plus the mean width; never thinner than 3 pixels.
// Horizontal rules are stored with x and y exchanged.
TBOX RuleLineBox(const TabStopLine& line, bool horizontal) {
  // For a horizontal rule the stored y runs along the page's x axis. A rule from stored (100, 50)
  // to (102, 400) with mean width 3 has an along range of 50 to 400 and an across range of 100 to
  // 105, so it becomes a box with left 50, bottom 100, right 400 and top 105.
  int along_start = std::min(line.startpt().y(), line.endpt().y());
  int along_end = std::max(line.startpt().y(), line.endpt().y());
  int across_low = std::min(line.startpt().x(), line.endpt().x());
  int across_high = std::max(line.startpt().x(), line.endpt().x()) + line.mean_width();
  if (across_high == across_low) {
    --across_low;
    ++across_high;
  }
  if (horizontal) return TBOX(along_start, across_low, along_end, across_high);
  return TBOX(across_low, along_start, across_high, along_end);
}

// Gap between two closed ranges (0 when they overlap).
// Blobs of the size of text: a median height from half to three times the grid size (the
// page's text size), a median width of at most three times it.
bool TextSized(const ColPartition& part, int gridsize) {
  if (part.boxes().empty()) return false;
  const int height = part.median_height();
  return 2 * height >= gridsize && height <= 3 * gridsize && part.median_width() <= 3 * gridsize;
}

// Gap between two closed ranges (0 when they overlap).
int RangeGap(int low1, int high1, int low2, int high2) {
  // The comparisons are strict, so ranges that share an end point have gap 0; 10 to 20 and 25 to
  // 30 give 5.
  if (high1 < low2) return low2 - high1;
  if (high2 < low1) return low1 - high2;
  return 0;
}

}  // namespace

ColPartitionGrid::ColPartitionGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright)
    : BBGrid<ColPartition>(gridsize, bleft, tright) {}

// Returns a separate list of pointers, so callers can remove, insert and delete partitions while
// looping over it. The list does not follow those changes: a deleted partition stays in it as a
// dangling pointer, and a partition inserted later is absent. The cast is needed because
// AllElements is called on a non-const grid.
std::vector<ColPartition*> ColPartitionGrid::AllPartitions() const {
  return const_cast<ColPartitionGrid*>(this)->AllElements();
}

// The partition leaves the grid before it is freed, so no grid cell is left pointing at freed
// memory. The pointer is dead for the caller afterwards.
void ColPartitionGrid::DeletePartition(ColPartition* part) {
  RemoveBBox(part);
  part->DeleteBoxes();
  delete part;
}

void ColPartitionGrid::DeleteParts() {
  // The list has to be taken before Clear, since the emptied grid could no longer tell which
  // partitions to free.
  std::vector<ColPartition*> parts = AllPartitions();
  Clear();
  for (ColPartition* part : parts) {
    part->DeleteBoxes();
    delete part;
  }
}

// best_columns is indexed by grid row, and the row is that of the box's bottom-left corner, so a
// partition several rows high is judged by its lowest row alone. The result is null when that row
// lies outside the list, and callers have to allow for that.
const ColPartitionSet* ColPartitionGrid::ColumnsFor(
    const std::vector<ColPartitionSet*>& best_columns, const ColPartition& part) const {
  int grid_x, grid_y;
  GridCoords(part.bounding_box().left(), part.bounding_box().bottom(), &grid_x, &grid_y);
  if (grid_y < 0 || grid_y >= static_cast<int>(best_columns.size())) return nullptr;
  return best_columns[grid_y];
}

void ColPartitionGrid::AttachTabs(const TabFind& tabs) {
  // The test holds tabs by reference, so it must not be called after this method has returned.
  WidthTest width_test = [&tabs](int width) { return tabs.IsCommonWidth(width); };
  for (ColPartition* part : AllPartitions()) {
    const TBOX& box = part->bounding_box();
    int y = part->MidY();
    // The key of a vector at the partition's middle, in the partition's own skew.
    auto key_of = [part, y](const TabStopLine* tab) {
      return TabStopLine::LineKey(tab->XAtHeight(y), y, part->vertical());
    };
    // A tab inside the box would make the partition illegal: such a crossing find falls
    // back to the search without crossing, and the box edge serves when that fails too.
    auto left_ok = [&](const TabStopLine* tab) {
      // A key equal to the box edge is accepted, so a tab exactly on the edge counts as legal.
      // Both sides are compared as keys in the partition's own skew, not as plain x positions,
      // because a slanted tab has a different x at each height.
      return tab != nullptr && tab->IsLeftTab() && key_of(tab) <= part->BoxLeftKey();
    };
    auto right_ok = [&](const TabStopLine* tab) {
      return tab != nullptr && tab->IsRightTab() && key_of(tab) >= part->BoxRightKey();
    };
    TabStopLine* left = tabs.NearestLeftTab(box, true, true);
    if (!left_ok(left)) left = tabs.NearestLeftTab(box, false, true);
    // Only the key at mid height is stored, not the tab vector itself. When neither search gives a
    // legal tab, the setter is not called at all.
    if (left_ok(left)) part->SetLeftTab(key_of(left));
    TabStopLine* right = tabs.NearestRightTab(box, true, true);
    if (!right_ok(right)) right = tabs.NearestRightTab(box, false, true);
    if (right_ok(right)) part->SetRightTab(key_of(right));
    // This comes after both tab edges have been settled, so that the goodness is judged on the
    // final edges.
    part->SetColumnGoodness(width_test);
  }
}

// Each margin starts from the widest limit, the page edge or the column edge where a column is
// known, and MarginSearch then pulls it in to the nearest neighbour. The left limit comes from the
// column under the left end and the right limit from the column under the right end, so a
// partition spanning several columns gets the outer edges of its span. LinkLines reads these
// margins.
void ColPartitionGrid::MeasureMargins(const std::vector<ColPartitionSet*>& best_columns) {
  for (ColPartition* part : AllPartitions()) {
    const TBOX& box = part->bounding_box();
    int y = part->MidY();
    int height = box.height();
    int left_limit = bleft_.x();
    int right_limit = tright_.x();
    const ColPartitionSet* columns = ColumnsFor(best_columns, *part);
    if (columns != nullptr) {
      const ColPartition* column = columns->ColumnAt(box.left(), y);
      if (column != nullptr) left_limit = column->LeftEdgeAt(y);
      column = columns->ColumnAt(box.right(), y);
      if (column != nullptr) right_limit = column->RightEdgeAt(y);
    }
    // The limits are loosened by 20 pixels beyond the column. With a column edge at 100 the left
    // limit is 80: a neighbour ending at 85 still sets the margin, and with no neighbour at all
    // the margin is 80.
    left_limit -= 20;
    right_limit += 20;
    // The search starts one box height inside the partition, so a neighbour that slightly overlaps
    // its end is still seen. With left edge 200 and height 30 it starts at 230, and a neighbour
    // ending at 210 gives a left margin of 210.
    part->set_left_margin(
        MarginSearch(box.left() + height, true, left_limit, box.bottom(), box.top(), part));
    part->set_right_margin(
        MarginSearch(box.right() - height, false, right_limit, box.bottom(), box.top(), part));
    if (DebugPart(*part)) {
      tprintf("Computed margins for part:");
      part->Print();
    }
  }
}

// Walks outwards from x and returns the nearest facing edge of a neighbour on the same line, or
// limit when there is none. The limit tightens on the way: from x 230 with limit 80, a neighbour
// ending at 150 moves the limit to 150, and the next one, ending at 120, lies beyond it and ends
// the search.
int ColPartitionGrid::MarginSearch(int x, bool leftwards, int limit, int bottom, int top,
                                   const ColPartition* part) {
  PartSearch search(this);
  search.SetUniqueMode(true);
  search.StartSideSearch(x, bottom, top);
  for (ColPartition* other = search.NextSideSearch(leftwards); other != nullptr;
       other = search.NextSideSearch(leftwards)) {
    if (other == part) continue;
    const TBOX& box = other->bounding_box();
    int overlap = std::min(top, static_cast<int>(box.top())) -
                  std::max(bottom, static_cast<int>(box.bottom()));
    // A neighbour must share a quarter of the smaller height, rounded to the nearest pixel. For
    // heights 30 and 18 that is 5 pixels, so lines that merely graze each other set no margin.
    int required = static_cast<int>(std::min(top - bottom, box.height()) * 0.25 + 0.5);
    if (overlap < required) continue;
    int edge = leftwards ? box.right() : box.left();
    // A neighbour whose facing edge lies on the wrong side of the start is passed over without
    // ending the search, because a usable one may still follow.
    if (leftwards ? edge > x : edge < x) continue;
    if (leftwards ? edge < limit : edge > limit) break;
    limit = edge;
  }
  return limit;
}

void ColPartitionGrid::SplitAcrossGaps(const std::vector<ColPartitionSet*>& best_columns,
                                       const BBGrid<BLOBNBOX>& blobs) {
  GridSearch<BLOBNBOX> blob_search(const_cast<BBGrid<BLOBNBOX>*>(&blobs));
  for (ColPartition* start : AllPartitions()) {
    if (start->region_type() < REGION_UNKNOWN) continue;
    const ColPartitionSet* columns = ColumnsFor(best_columns, *start);
    if (columns == nullptr) continue;
    const std::vector<ColPartition*>& cols = columns->parts();
    ColPartition* part = start;
    while (part != nullptr) {
      int first, last;
      part->ColumnRange(0, columns, &first, &last);
      // The column the left edge is in (or the one after the gap it is in) and the next.
      int column = first % 2 == 1 ? first : first + 1;
      if (column + 2 > last || column / 2 + 1 >= static_cast<int>(cols.size())) break;
      bool debug = DebugPart(*part);
      if (debug) {
        tprintf("Considering partition for GridSplit:");
        part->Print();
      }
      int y = part->MidY();
      const TBOX& box = part->bounding_box();
      int gap_left = cols[column / 2]->RightEdgeAt(y);
      int gap_right = cols[column / 2 + 1]->LeftEdgeAt(y);
      if (gap_right <= gap_left) break;
      TBOX gap(gap_left, box.bottom(), gap_right, box.top());
      if (debug) {
        tprintf("Searching box (%d,%d)->(%d,%d)\n", gap.left(), gap.bottom(), gap.right(),
                gap.top());
      }
      const BLOBNBOX* blocker = nullptr;
      blob_search.StartRectSearch(gap);
      for (BLOBNBOX* blob = blob_search.NextRectSearch(); blob != nullptr;
           blob = blob_search.NextRectSearch()) {
        const TBOX& blob_box = blob->bounding_box();
        if (blob_box.right() > gap.left() && blob_box.left() < gap.right() &&
            blob_box.y_overlap(gap)) {
          blocker = blob;
          break;
        }
      }
      if (blocker != nullptr) {
        if (debug) {
          const TBOX& b = blocker->bounding_box();
          tprintf("Part cannot be split: blob (%d,%d)->(%d,%d) in column gap\n", b.left(),
                  b.bottom(), b.right(), b.top());
        }
        break;
      }
      int split_x = (gap_left + gap_right) / 2;
        if (debug) {
        tprintf("Splitting part at %d:", split_x);
        part->Print();
      }
      RemovePartition(part);
      ColPartition* right = part->SplitAtX(split_x);
      InsertPartition(part);
      if (right == nullptr) {
        if (debug) tprintf("Split had no effect\n");
        break;
      }
      InsertPartition(right);
      if (debug) {
        tprintf("Split result:");
        part->Print();
        right->Print();
      }
      part = right;
    }
  }
}

// Joins pieces of one text line that lie in the same column. Each partition absorbs one neighbour
// at a time and searches again with its grown box until nothing more fits. This ends because every
// merge removes a partition from the grid.
void ColPartitionGrid::MergeWithinColumns(const std::vector<ColPartitionSet*>& best_columns) {
  // Partitions merged away are deleted while the list being walked still names them. Their
  // addresses are kept for comparison only, and the test against this set must come before
  // anything reads the partition.
  std::set<ColPartition*> dead;
  auto mergeable = [](const ColPartition& part) {
    return part.region_type() >= REGION_UNKNOWN && part.type() != PT_NOISE;
  };
  for (ColPartition* part : AllPartitions()) {
    if (dead.count(part) != 0 || !mergeable(*part)) continue;
    const ColPartitionSet* columns = ColumnsFor(best_columns, *part);
    int first, last;
    part->ColumnRange(0, columns, &first, &last);
    // Only a partition wholly inside one column takes part: first and last must be the same odd
    // number. An even number means it lies in a gap. For example, 3 and 3 is the column at index
    // 1.
    if (first != last || first % 2 == 0) continue;
    bool debug = DebugPart(*part);
    if (debug) {
      tprintf("Considering part for merge at:");
      part->Print();
    }
    bool merged = true;
    while (merged) {
      merged = false;
      int y = part->MidY();
      // The search area is stretched to the full column width so that pieces further along the
      // line are found. It only ever grows, so it still covers the partition when that sticks out
      // of its column.
      TBOX search_box = part->bounding_box();
      if (columns != nullptr && !columns->Empty()) {
        const ColPartition* column = columns->parts()[first / 2];
        search_box.set_left(std::min<int>(search_box.left(), column->LeftEdgeAt(y)));
        search_box.set_right(std::max<int>(search_box.right(), column->RightEdgeAt(y)));
      }
      PartSearch search(this);
      search.SetUniqueMode(true);
      search.StartRectSearch(search_box);
      for (ColPartition* other = search.NextRectSearch(); other != nullptr;
           other = search.NextRectSearch()) {
        if (other == part || !mergeable(*other)) continue;
        int other_first, other_last;
        other->ColumnRange(0, columns, &other_first, &other_last);
        if (other_first != first || other_last != last) continue;
        if (debug) {
          tprintf("Considering merge with neighbour at:");
          other->Print();
        }
        // An unknown kind on either side is compatible with any other; two known kinds must be
        // equal. Region type and vertical overlap of the line cores are tested on top of this.
        bool kinds_ok = part->type() == other->type() || part->type() == PT_UNKNOWN ||
                        other->type() == PT_UNKNOWN;
        if (!kinds_ok || !part->TypesMatch(*other) || !part->VSignificantCoreOverlap(*other)) {
          if (debug) tprintf("Neighbour failed overlap or typesmatch test\n");
          continue;
        }
        int gap = part->bounding_box().x_gap(other->bounding_box());
        int height = std::max(part->median_height(), other->median_height());
        // The horizontal gap must be smaller than the larger of the two median heights. With
        // heights 20 and 24 a gap of 23 merges and a gap of 24 does not.
        if (gap >= height) {
          if (debug) tprintf("Neighbour failed hgap test\n");
          continue;
        }
        if (debug) {
          tprintf("Running grid-based merge between:\n");
          part->Print();
          other->Print();
        }
        // Both partitions leave the grid before the merge: the neighbour through the running
        // search that returned it, and this one because its box is about to change. MergeIn leaves
        // the emptied neighbour to be freed here.
        search.RemoveBBox();
        RemovePartition(part);
        part->MergeIn(other);
        InsertPartition(part);
        dead.insert(other);
        delete other;
        if (debug) {
          tprintf("Merging:");
          part->Print();
        }
        merged = true;
        // The search was set up for the old box and the grid has changed under it, so it is
        // dropped and a new one is started.
        break;
      }
    }
  }
}

namespace {

const int kMaxLeaderTextRatio = 12;
// Pieces before a leader's text join it across gaps of up to this many line heights.
const int kLeaderLineGapRatio = 4;
const int kMaxLeaderLinePieces = 3;

// The text partition nearest to the leader on one side, on the leader's line: the dots sit
// between its bottom and top, and the gap to it is at most max_gap.
ColPartition* LeaderNeighbour(ColPartitionGrid* grid, const ColPartition& leader, bool rightwards,
                              int max_gap) {
  const TBOX& lbox = leader.bounding_box();
  TBOX search_box(rightwards ? lbox.right() : lbox.left() - max_gap, lbox.bottom() - max_gap,
                  rightwards ? lbox.right() + max_gap : lbox.left(), lbox.top() + max_gap);
  PartSearch search(grid);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  ColPartition* best = nullptr;
  int best_gap = max_gap + 1;
  for (ColPartition* part = search.NextRectSearch(); part != nullptr;
       part = search.NextRectSearch()) {
    if (part == &leader || part->flow() == FLOW_LEADER) continue;
    BlobRegion region = part->region_type();
    if (region != REGION_TEXT && region != REGION_UNKNOWN) continue;
    const TBOX& box = part->bounding_box();
    // The dots lie on the baseline band of the text, not above or below it.
    if (box.bottom() > lbox.top() || box.top() < lbox.bottom()) continue;
    // Text many times taller than the dots is a heading or a picture, not the leader's line.
    if (box.height() > kMaxLeaderTextRatio * std::max<int>(1, leader.median_height())) continue;
    int gap = rightwards ? box.left() - lbox.right() : lbox.left() - box.right();
    // A little overlap is allowed: a dot may have been taken into the text already.
    if (gap < -lbox.height() - 1 || gap > max_gap) continue;
    if (gap < best_gap) {
      best_gap = gap;
      best = part;
    }
  }
  return best;
}

// The text partition just left of part on its line (overlapping at least half the height of
// the lower of the two), at most max_gap away.
ColPartition* TextBefore(ColPartitionGrid* grid, const ColPartition& part, int max_gap) {
  const TBOX& pbox = part.bounding_box();
  TBOX search_box(pbox.left() - max_gap, pbox.bottom(), pbox.left(), pbox.top());
  PartSearch search(grid);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  ColPartition* best = nullptr;
  int best_gap = max_gap + 1;
  for (ColPartition* other = search.NextRectSearch(); other != nullptr;
       other = search.NextRectSearch()) {
    if (other == &part || other->flow() == FLOW_LEADER) continue;
    BlobRegion region = other->region_type();
    if (region != REGION_TEXT && region != REGION_UNKNOWN) continue;
    const TBOX& box = other->bounding_box();
    if (2 * box.y_overlap_length(pbox) < std::min(box.height(), pbox.height())) continue;
    int gap = pbox.left() - box.right();
    if (gap < 0 || gap > max_gap) continue;
    if (gap < best_gap) {
      best_gap = gap;
      best = other;
    }
  }
  return best;
}

}  // namespace

// A piece starting a line joins the line's text across gaps up to this many line heights,
// when it is at most kMaxLineStartWidth of its own heights wide and stands alone: no other
// text within kLineStartClearLines line heights above or below it.
namespace {

const double kLineStartGapRatio = 2.0;
const int kMaxLineStartWidth = 2;
const double kLineStartClearLines = 1.5;

// Running text of a line, not a table cell: partitions that may join across a column edge.
bool IsJoinableText(const ColPartition& part) {
  return part.region_type() == REGION_TEXT && IsLineTextKind(part.type()) &&
         part.type() != PT_VERTICAL_TEXT && part.flow() != FLOW_LEADER && !part.boxes().empty();
}

bool IsTextPiece(const ColPartition& part) {
  const BlobRegion region = part.region_type();
  return (region == REGION_TEXT || region == REGION_UNKNOWN) && part.type() != PT_NOISE &&
         part.flow() != FLOW_LEADER && !part.boxes().empty();
}

// True when no text partition other than part and line overlaps part's columns within
// clearance above or below it.
bool StandsAlone(ColPartitionGrid* grid, const ColPartition& part, const ColPartition& line,
                 int clearance) {
  const TBOX& box = part.bounding_box();
  TBOX search_box(box.left(), box.bottom() - clearance, box.right(), box.top() + clearance);
  PartSearch search(grid);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  for (ColPartition* other = search.NextRectSearch(); other != nullptr;
       other = search.NextRectSearch()) {
    if (other == &part || other == &line || !IsTextPiece(*other)) continue;
    if (other->bounding_box().overlap(search_box)) return false;
  }
  return true;
}

}  // namespace

void ColPartitionGrid::JoinLineStarts() {
  std::set<ColPartition*> dead;
  for (ColPartition* line : AllPartitions()) {
    if (dead.count(line) != 0 || !IsTextPiece(*line)) continue;
    // The line's median height may be its x-height; a digit or capital is as tall as the
    // line's box.
    const TBOX& lbox = line->bounding_box();
    const int height = std::max({1, line->median_height(), lbox.height() / 2});
    ColPartition* start =
        TextBefore(this, *line, static_cast<int>(kLineStartGapRatio * lbox.height()));
    if (start == nullptr || dead.count(start) != 0 || !IsTextPiece(*start)) continue;
    const TBOX& sbox = start->bounding_box();
    const int gap = lbox.left() - sbox.right();
    if (gap > kLineStartGapRatio * std::max(height, static_cast<int>(sbox.height())) ||
        sbox.width() > kMaxLineStartWidth * sbox.height() || 2 * sbox.height() > 3 * lbox.height() ||
        lbox.width() < 3 * sbox.width() || !start->VSignificantCoreOverlap(*line)) {
      continue;
    }
    if (!StandsAlone(this, *start, *line, static_cast<int>(kLineStartClearLines * height))) {
      continue;
    }
    if (DebugPart(*line)) {
      tprintf("Joining line start:");
      start->Print();
      line->Print();
    }
    RemovePartition(start);
    RemovePartition(line);
    line->MergeIn(start);
    dead.insert(start);
    delete start;
    InsertPartition(line);
  }
}

namespace {

// Height of a line for gap tests: the median blob height may be the x-height, and a line of
// capitals or digits is as tall as its box.
int LineHeight(const ColPartition& part) {
  return std::max({1, part.median_height(), part.bounding_box().height() / 2});
}

}  // namespace

void ColPartitionGrid::JoinAcrossSmallBlobs(TO_BLOCK* block, bool typed) {
  if (block == nullptr) return;
  auto joinable = [typed](const ColPartition& part) {
    return typed ? IsJoinableText(part) : IsTextPiece(part);
  };
  for (BLOBNBOX_LIST* list : {&block->small_blobs, &block->noise_blobs}) {
  BLOBNBOX_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // A blob already taken by a partition (a speck adopted by its nearest line) is that
    // partition's end facing the gap.
    ColPartition* owner = blob->owner();
    if (owner != nullptr && !joinable(*owner)) continue;
    const TBOX& box = blob->bounding_box();
    const int centre_y = (box.bottom() + box.top()) / 2;
    TBOX search_box = box;
    search_box.pad(2 * gridsize_, gridsize_);
    PartSearch search(this);
    search.SetUniqueMode(true);
    search.StartRectSearch(search_box);
    // The nearest text partition on each side whose box holds the blob's centre height.
    ColPartition* sides[2] = {nullptr, nullptr};
    int gaps[2] = {INT_MAX, INT_MAX};
    for (ColPartition* part = search.NextRectSearch(); part != nullptr;
         part = search.NextRectSearch()) {
      if (!joinable(*part)) continue;
      const TBOX& pbox = part->bounding_box();
      if (centre_y < pbox.bottom() || centre_y > pbox.top()) continue;
      int left_gap = box.left() - pbox.right();
      int right_gap = pbox.left() - box.right();
      if (part == owner) {
        // The owner lies on the side where most of its box is.
        if (pbox.x_middle() < box.x_middle()) {
          left_gap = 0;
        } else {
          right_gap = 0;
        }
      }
      const int side = left_gap >= 0 ? 0 : right_gap >= 0 ? 1 : -1;
      if (side < 0) continue;
      const int gap = side == 0 ? left_gap : right_gap;
      if (2 * gap > 3 * LineHeight(*part) || gap >= gaps[side]) continue;
      gaps[side] = gap;
      sides[side] = part;
    }
    ColPartition* left = sides[0];
    ColPartition* right = sides[1];
    // One line: the pieces overlap over two thirds of the lower one's height (neighbouring
    // lines touch at most with their ascenders and descenders).
    if (left == nullptr || right == nullptr || left == right ||
        !left->VSignificantCoreOverlap(*right) ||
        3 * left->bounding_box().y_overlap_length(right->bounding_box()) <
            2 * std::min(left->bounding_box().height(), right->bounding_box().height())) {
      continue;
    }
    if (DebugPart(*left)) {
      tprintf("Joining across a small blob:");
      left->Print();
      right->Print();
    }
    RemovePartition(left);
    RemovePartition(right);
    left->MergeIn(right);
    delete right;
    if (blob->owner() == nullptr) left->AddBox(blob);
    InsertPartition(left);
  }
  }
}

void ColPartitionGrid::JoinLeaderLines(const std::vector<ColPartition*>& leaders) {
  for (ColPartition* leader : leaders) {
    if (leader == nullptr || leader->boxes().empty()) continue;
    // The side search reaches a few dot pitches beyond the run, at least one line height.
    const TBOX& lbox = leader->bounding_box();
    int dots = static_cast<int>(leader->boxes().size());
    int pitch = dots > 1 ? lbox.width() / (dots - 1) : lbox.width();
    int max_gap = std::max(gridsize_, 4 * pitch);
    ColPartition* left = LeaderNeighbour(this, *leader, false, max_gap);
    ColPartition* right = LeaderNeighbour(this, *leader, true, max_gap);
    ColPartition* target = left != nullptr ? left : right;
    if (target == nullptr) continue;
    RemovePartition(target);
    if (right != nullptr && right != target) {
      RemovePartition(right);
      target->MergeIn(right);
      delete right;
    }
    for (BLOBNBOX* dot : leader->boxes()) {
      if (dot->owner() == nullptr) target->AddBox(dot);
    }
    // A section number set apart before the title belongs to the same entry.
    for (int i = 0; i < kMaxLeaderLinePieces && target == left; ++i) {
      ColPartition* before = TextBefore(this, *target, kLeaderLineGapRatio * target->median_height());
      if (before == nullptr) break;
      RemovePartition(before);
      target->MergeIn(before);
      delete before;
    }
    target->set_region_type(REGION_TEXT);
    if (target->flow() < FLOW_CHAIN) target->set_flow(FLOW_CHAIN);
    target->RecomputeExtent();
    InsertPartition(target);
  }
}

namespace {

// A run of at least this many evenly spaced dashes is a line of text (a ruler of "-" in a code
// listing), not noise.
const int kMinDashRun = 6;

}  // namespace

void ColPartitionGrid::AdoptSpecks(TO_BLOCK* block) {
  if (block == nullptr) return;
  BLOBNBOX_IT it(&block->noise_blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->owner() != nullptr) continue;
    const TBOX& blob_box = blob->bounding_box();
    TBOX search_box = blob_box;
    search_box.pad(gridsize_, gridsize_);
    PartSearch search(this);
    search.SetUniqueMode(true);
    search.StartRectSearch(search_box);
    ColPartition* best = nullptr;
    int best_distance = INT_MAX;
    for (ColPartition* part = search.NextRectSearch(); part != nullptr;
         part = search.NextRectSearch()) {
      if (part->region_type() < REGION_UNKNOWN || part->type() == PT_NOISE) continue;
      // Distance from the partition's text line: across the line from its median band,
      // along the line from its box, the latter counting half.
      int across =
          RangeGap(blob_box.bottom(), blob_box.top(), part->median_bottom(), part->median_top());
      int along = RangeGap(blob_box.left(), blob_box.right(), part->bounding_box().left(),
                           part->bounding_box().right());
      int distance = across + along / 2;
      if (distance < best_distance) {
        best_distance = distance;
        best = part;
      }
    }
    if (best != nullptr && best_distance < 1.5 * best->median_height()) {
      if (WithinTestRegion(2, blob_box.left(), blob_box.bottom())) {
        tprintf("Adding noise blob with distance %d, thr=%g:box:", best_distance,
                1.5 * best->median_height());
        blob_box.print();
        tprintf("To partition:");
        best->Print();
      }
      RemovePartition(best);
      best->AddBox(blob);
      InsertPartition(best);
      blob->set_flow(best->flow());
      blob->set_region_type(best->region_type());
    } else {
      blob->set_region_type(REGION_NOISE);
    }
  }
  MakeDashRuns(block);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->owner() == nullptr) delete it.extract();
  }
}

void ColPartitionGrid::MakeDashRuns(TO_BLOCK* block) {
  std::vector<BLOBNBOX*> dashes;
  for (BLOBNBOX_LIST* list : {&block->small_blobs, &block->noise_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      const TBOX& box = blob->bounding_box();
      if (blob->owner() == nullptr && box.height() > 0 && box.width() >= 2 * box.height()) {
        dashes.push_back(blob);
      }
    }
  }
  std::stable_sort(dashes.begin(), dashes.end(), [](const BLOBNBOX* a, const BLOBNBOX* b) {
    return a->bounding_box().left() < b->bounding_box().left();
  });
  std::vector<bool> used(dashes.size(), false);
  for (size_t start = 0; start < dashes.size(); ++start) {
    if (used[start]) continue;
    const TBOX& first = dashes[start]->bounding_box();
    std::vector<size_t> run = {start};
    int min_gap = INT_MAX, max_gap = 0;
    for (size_t k = start + 1; k < dashes.size(); ++k) {
      if (used[k]) continue;
      const TBOX& last = dashes[run.back()]->bounding_box();
      const TBOX& next = dashes[k]->bounding_box();
      const int gap = next.left() - last.right();
      if (gap > last.width()) break;  // sorted by left edge: the rest lie further
      // Same size and the same height on the line as the first dash.
      if (gap < 1 || std::abs(next.y_middle() - first.y_middle()) > first.height() ||
          2 * next.width() < first.width() || next.width() > 2 * first.width()) {
        continue;
      }
      const int new_min = std::min(min_gap, gap), new_max = std::max(max_gap, gap);
      if (new_max > 2 * new_min + 2) break;  // not evenly spaced
      min_gap = new_min;
      max_gap = new_max;
      run.push_back(k);
    }
    if (static_cast<int>(run.size()) < kMinDashRun) continue;
    auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    for (size_t k : run) {
      used[k] = true;
      dashes[k]->set_region_type(REGION_TEXT);
      part->AddBox(dashes[k]);
    }
    part->set_flow(FLOW_CHAIN);
    part->RecomputeExtent();
    InsertPartition(part);
  }
}

// Turns the rule lines found earlier into partitions of their own in the grid. A line whose box
// overlaps an image is dropped whole, even if only a part of it touches the image.
void ColPartitionGrid::AddRuleLines(TabStopLine_LIST* lines, bool horizontal) {
  if (lines == nullptr) return;
  std::vector<ColPartition*> images;
  for (ColPartition* part : AllPartitions()) {
    if (part->IsPictureType() || BlockKindIsImage(part->type())) images.push_back(part);
  }
  // Longest first, so that a line lying within one already made (the same rule found
  // twice, or a piece of it) adds no second partition.
  std::vector<TBOX> boxes;
  TabStopLine_IT it(lines);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    boxes.push_back(RuleLineBox(*it.data(), horizontal));
  }
  auto length = [horizontal](const TBOX& box) { return horizontal ? box.width() : box.height(); };
  // The sort is stable, so lines of equal length keep their list order and the choice between
  // duplicates does not vary.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [&length](const TBOX& a, const TBOX& b) { return length(a) > length(b); });
  std::vector<TBOX> made;
  for (const TBOX& box : boxes) {
    bool on_image = std::any_of(images.begin(), images.end(), [&box](const ColPartition* image) {
      return image->bounding_box().overlap(box);
    });
    if (on_image) continue;
    bool duplicate = std::any_of(made.begin(), made.end(), [&box](const TBOX& other) {
      // Two pixels of slack allow for small differences between two finds of one rule. With a made
      // box of 100 to 500 across and 50 to 53 up, a piece of 99 to 300 and 51 to 54 lies within
      // the widened box and is skipped.
      TBOX widened = other;
      widened.pad(2, 2);
      return widened.contains(box);
    });
    if (duplicate) continue;
    made.push_back(box);
    ColPartition* part =
        ColPartition::MakeLinePartition(horizontal ? REGION_HLINE : REGION_VLINE, IPOINT(0, 1),
                                        box.left(), box.bottom(), box.right(), box.top());
    InsertPartition(part);
  }
}

void ColPartitionGrid::AssignKinds(int resolution,
                                   const std::vector<ColPartitionSet*>& best_columns) {
  for (ColPartition* part : AllPartitions()) {
    part->AssignKind(resolution, ColumnsFor(best_columns, *part));
  }
}

// Removes the partitions of horizontal rules that underline text. The box is computed as in
// AddRuleLines, which is how the rule's own partition is found again, so both must keep using the
// same function. Lines that intersect others are kept, as they may belong to a table or form.
void ColPartitionGrid::DropUnderlines(TabStopLine_LIST* hlines) {
  if (hlines == nullptr) return;
  TabStopLine_IT it(hlines);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TabStopLine* line = it.data();
    if (line->intersects_other_lines()) continue;
    TBOX line_box = RuleLineBox(*line, true);
    TBOX search_box = line_box;
    // The search reaches one line thickness above the rule. A rule from 100 to 104 is searched up
    // to 108, and a text line whose median bottom is between 100 and 108 counts as underlined.
    search_box.set_top(line_box.top() + line_box.height());
    TBOX inside_box = line_box;
    inside_box.pad(1, 1);
    bool underline = false;
    ColPartition* line_part = nullptr;
    PartSearch search(this);
    search.SetUniqueMode(true);
    search.StartRectSearch(search_box);
    for (ColPartition* part = search.NextRectSearch(); part != nullptr;
         part = search.NextRectSearch()) {
      if (part->type() == PT_TABLE) {
        // A table in the search area overrules text already found, so the rule stays.
        underline = false;
        break;
      }
      // The median bottom is used because a few descenders reaching through the rule do not move
      // it, while they would move the bottom of the box.
      if (IsLineTextKind(part->type()) && part->median_bottom() >= search_box.bottom() &&
          part->median_bottom() <= search_box.top() && part->bounding_box().x_overlap(search_box)) {
        underline = true;
      }
      if (part->region_type() == REGION_HLINE && inside_box.contains(part->bounding_box())) {
        line_part = part;
      }
    }
    // A line skipped by AddRuleLines has no partition here and leaves line_part null. Deletion
    // waits until the search loop is over, since that loop still walks the grid.
    if (underline && line_part != nullptr) DeletePartition(line_part);
  }
}

void ColPartitionGrid::DropUntyped(TO_BLOCK* block) {
  for (ColPartition* part : AllPartitions()) {
    if (part->region_type() != REGION_UNKNOWN) continue;
    if (TextSized(*part, gridsize())) {
      // A lone number or symbol far from other text (a page number, a chapter number
      // without leaders, a piece of a formula) is still text.
      part->set_region_type(REGION_TEXT);
      if (!BlockKindIsText(part->type())) part->set_type(PT_FLOWING_TEXT);
      part->SetBlobTypes();
      continue;
    }
    DeletePartition(part);
  }
  if (block == nullptr) return;
  BLOBNBOX_IT it(&block->noise_blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->owner() == nullptr) delete it.extract();
  }
}

// Picks at most one partner above and one below for each partition that is not noise. The nearest
// partition with a matching region type wins; failing that, the first overlapping one of another
// type is taken. MarkCaptions, SimplifyLinks and SmoothKinds all work on these links.
void ColPartitionGrid::LinkLines() {
  for (ColPartition* part : AllPartitions()) {
    if (part->type() == PT_NOISE) continue;
    bool vertical = part->IsVerticalType();
    for (bool upwards : {true, false}) {
      // Vertical partitions use x for y: "up" is to the right.
      int top = vertical ? part->median_right() : part->median_top();
      int bottom = vertical ? part->median_left() : part->median_bottom();
      int height = top - bottom;
      int mid = (bottom + top) / 2;
      const TBOX& box = part->bounding_box();
      PartSearch search(this);
      search.SetUniqueMode(true);
      if (vertical) {
        search.StartSideSearch(mid, box.bottom(), box.top());
      } else {
        search.StartVerticalSearch(box.left(), box.right(), mid);
      }
      ColPartition* best = nullptr;
      ColPartition* fallback = nullptr;
      int best_distance = INT_MAX;
      for (ColPartition* other = vertical ? search.NextSideSearch(!upwards)
                                          : search.NextVerticalSearch(!upwards);
           other != nullptr; other = vertical ? search.NextSideSearch(!upwards)
                                              : search.NextVerticalSearch(!upwards)) {
        if (other == part || other->type() == PT_NOISE) continue;
        int other_top = vertical ? other->median_right() : other->median_top();
        int other_bottom = vertical ? other->median_left() : other->median_bottom();
        int other_mid = (other_bottom + other_top) / 2;
        // Only partitions whose middle is strictly beyond this one's middle qualify, so a
        // neighbour on the same line does not become a partner.
        if (upwards ? other_mid <= mid : other_mid >= mid) continue;
        const TBOX& other_box = other->bounding_box();
        bool overlaps;
        if (vertical) {
          overlaps = box.y_overlap(other_box);
        } else {
          // Lines that do not overlap sideways can still be partners when one fits between the
          // margins of the other, such as a short line at the far side of a column. The margins
          // must therefore have been measured before.
          overlaps = box.x_overlap(other_box) ||
                     (other_box.left() >= part->left_margin() &&
                      other_box.right() <= part->right_margin()) ||
                     (box.left() >= other->left_margin() && box.right() <= other->right_margin());
        }
        if (!overlaps) continue;
        if (!part->TypesMatch(*other)) {
          // No distance limit applies to this choice. It lets a text line link to an image, which
          // is what MarkCaptions looks for.
          if (fallback == nullptr) fallback = other;
          continue;
        }
        int distance = upwards ? other_bottom - top : bottom - other_top;
        // The search moves outwards, so a matching partition that is too far ends it. For a line
        // from 100 to 120 the limit is 35: one whose bottom is at 150 is 30 away and accepted, one
        // at 156 is 36 away and stops the search.
        if (distance > 1.75 * height) break;
        if (distance < best_distance) {
          best_distance = distance;
          best = other;
        }
      }
      ColPartition* partner = best != nullptr ? best : fallback;
      if (partner != nullptr) part->AddPartner(upwards, partner);
    }
  }
}

// For each image, takes the nearest text partner above or below as the start of a caption and
// follows the partner chain away from the image to find where the caption ends. It needs the links
// from LinkLines and the kinds from AssignKinds.
void ColPartitionGrid::MarkCaptions() {
  for (ColPartition* image : AllPartitions()) {
    if (!BlockKindIsImage(image->type())) continue;
    const TBOX& image_box = image->bounding_box();
    bool debug = DebugPart(*image);
    if (debug) {
      tprintf("Finding figure captions for image part:");
      image->Print();
      tprintf("Bounding box=(%d,%d)->(%d,%d)\n", image_box.left(), image_box.bottom(),
              image_box.right(), image_box.top());
    }
    ColPartition* start = nullptr;
    bool start_upper = false;
    int best_distance = INT_MAX;
    // The lower side is tried first and a later candidate must be strictly nearer, so a caption
    // below wins over one above at the same distance.
    for (bool upper : {false, true}) {
      const std::vector<ColPartition*>& partners =
          upper ? image->upper_partners() : image->lower_partners();
      bool any_image = std::any_of(partners.begin(), partners.end(), [](const ColPartition* p) {
        return BlockKindIsImage(p->type());
      });
      // Another image on this side means that text there may belong to either, so the whole side
      // is ruled out.
      if (any_image) continue;
      for (ColPartition* partner : partners) {
        if (!IsLineTextKind(partner->type())) continue;
        if (debug) {
          tprintf("Considering partner:");
          partner->Print();
        }
        const TBOX& box = partner->bounding_box();
        if (box.left() < image_box.left() || box.right() > image_box.right()) continue;
        // This is the vertical gap between the boxes, negative when they overlap. An image from
        // 500 to 900 and text from 450 to 480 give 500 - 480 = 20.
        int distance =
            std::max(image_box.bottom(), box.bottom()) - std::min(image_box.top(), box.top());
        if (distance < best_distance) {
          best_distance = distance;
          start = partner;
          start_upper = upper;
        }
      }
    }
    if (start == nullptr) continue;
    if (debug) {
      tprintf("Best caption candidate:");
      start->Print();
    }
    // Walk the single partners away from the image while they are text, looking for the
    // first gap that is big compared with the line size and the gaps before it.
    int line_count = 0;
    int height_sum = 0;
    int biggest_gap = 0;
    int smallest_gap = 32767;
    int mean_height = 0;
    ColPartition* end_partner = nullptr;
    ColPartition* part = start;
    while (part != nullptr && BlockKindIsText(part->type())) {
      ++line_count;
      height_sum += part->bounding_box().height();
      ColPartition* next = part->SingletonPartner(start_upper);
      if (next == nullptr) break;
      const TBOX& box = part->bounding_box();
      const TBOX& next_box = next->bounding_box();
      int gap = std::max(next_box.bottom(), box.bottom()) - std::min(next_box.top(), box.top());
      if (gap > biggest_gap) {
        biggest_gap = gap;
        end_partner = next;
        mean_height = height_sum / line_count;
      } else if (gap < smallest_gap) {
        smallest_gap = gap;
      }
      if ((biggest_gap > 0.5 * mean_height && biggest_gap > 2 * smallest_gap) ||
          line_count > kMaxCaptionLines) {
        break;
      }
      part = next;
    }
    if (debug) {
      tprintf("Line count=%d, biggest gap %d, smallest%d, mean height %d\n", line_count,
              biggest_gap, smallest_gap, mean_height);
      if (end_partner != nullptr) {
        tprintf("End partner:");
        end_partner->Print();
      }
    }
    // Eight or more text lines in a row are taken as body text, and none of them is marked.
    if (line_count > kMaxCaptionLines) continue;
    // Stopped by the gap or line test: up to the end partner. Otherwise (a non-text
    // partner, or the end of the chain) the walk's stop is the limit.
    bool by_test = part != nullptr && part->SingletonPartner(start_upper) != nullptr &&
                   BlockKindIsText(part->type());
    ColPartition* stop = by_test ? end_partner : nullptr;
    int marked = 0;
    // The bound on marked keeps this loop to the lines the first walk counted, whatever the links
    // look like.
    for (ColPartition* line = start; line != nullptr && line != stop && marked < line_count;
         line = line->SingletonPartner(start_upper), ++marked) {
      if (!BlockKindIsText(line->type())) break;
      line->set_type(PT_CAPTION_TEXT);
      line->SetBlobTypes();
      if (debug) {
        tprintf("Set caption type for partition:");
        line->Print();
      }
      if (!by_test && line == part) break;
    }
  }
}

namespace {

// Kinds that may be linked into one block: running text (flowing, heading, pull-out, inline
// equation, caption) is one family; every other kind is a family of its own.
int KindFamily(BlockKind kind) {
  switch (kind) {
    case PT_FLOWING_TEXT:
    case PT_HEADING_TEXT:
    case PT_PULLOUT_TEXT:
    case PT_INLINE_EQUATION:
    case PT_CAPTION_TEXT:
      // PT_COUNT is no kind itself, so the shared family cannot collide with a kind returned
      // below.
      return PT_COUNT;
    default:
      return kind;
  }
}

// Kinds that may stay linked once smoothing is done: equal ones, and flowing text with
// inline equations.
bool KindsShareBlock(BlockKind a, BlockKind b) {
  if (a == b) return true;
  return (a == PT_FLOWING_TEXT && b == PT_INLINE_EQUATION) ||
         (a == PT_INLINE_EQUATION && b == PT_FLOWING_TEXT);
}

// Preference among the partners of part in one direction: same kind, matching region
// types, then the largest horizontal overlap, then the nearest.
bool BetterPartner(const ColPartition& part, const ColPartition* a, const ColPartition* b) {
  bool a_kind = a->type() == part.type();
  bool b_kind = b->type() == part.type();
  if (a_kind != b_kind) return a_kind;
  bool a_match = part.TypesMatch(*a);
  bool b_match = part.TypesMatch(*b);
  if (a_match != b_match) return a_match;
  const TBOX& box = part.bounding_box();
  int a_overlap = box.x_overlap_length(a->bounding_box());
  int b_overlap = box.x_overlap_length(b->bounding_box());
  if (a_overlap != b_overlap) return a_overlap > b_overlap;
  int a_gap = std::abs(box.y_gap(a->bounding_box()));
  int b_gap = std::abs(box.y_gap(b->bounding_box()));
  return a_gap < b_gap;
}

}  // namespace

// Leaves each partition with no more than one partner in either direction, then cuts links between
// kinds that cannot share a block. Partitions are handled kind by kind, so the result of earlier
// kinds is what later ones see.
void ColPartitionGrid::SimplifyLinks() {
  std::vector<ColPartition*> parts = AllPartitions();
  for (int kind = 0; kind < PT_COUNT; ++kind) {
    for (ColPartition* part : parts) {
      if (part->type() != kind) continue;
      for (bool upper : {true, false}) {
        // The list is copied because RemovePartner changes the original while the loop runs.
        std::vector<ColPartition*> partners =
            upper ? part->upper_partners() : part->lower_partners();
        if (partners.size() <= 1) continue;
        ColPartition* best = partners[0];
        for (ColPartition* partner : partners) {
          if (BetterPartner(*part, partner, best)) best = partner;
        }
        for (ColPartition* partner : partners) {
          if (partner != best) part->RemovePartner(upper, partner);
        }
      }
    }
  }
  // Partitions that cannot share a block keep no link.
  for (ColPartition* part : parts) {
    for (bool upper : {true, false}) {
      std::vector<ColPartition*> partners = upper ? part->upper_partners() : part->lower_partners();
      for (ColPartition* partner : partners) {
        if (KindFamily(part->type()) != KindFamily(partner->type())) {
          part->RemovePartner(upper, partner);
        }
      }
    }
  }
  // What follows only reports links that are not returned by the partner; it changes nothing.
  if (textord_debug_tabfind == 0) return;
  for (ColPartition* part : parts) {
    for (bool upper : {true, false}) {
      ColPartition* partner = part->SingletonPartner(upper);
      if (partner == nullptr || partner->SingletonPartner(!upper) == part) continue;
      const std::vector<ColPartition*>& own =
          upper ? part->upper_partners() : part->lower_partners();
      const std::vector<ColPartition*>& back =
          upper ? partner->lower_partners() : partner->upper_partners();
      tprintf("Ooops! Partition:(%d partners)", static_cast<int>(own.size()));
      part->Print();
      tprintf("has singleton partner:(%d partners", static_cast<int>(back.size()));
      partner->Print();
      tprintf("but its singleton partner is:");
      if (partner->SingletonPartner(!upper) != nullptr) {
        partner->SingletonPartner(!upper)->Print();
      } else {
        tprintf("NULL\n");
      }
    }
  }
}

void ColPartitionGrid::SmoothKinds() {
  // A line between two partners of one kind takes that kind when both are running text
  // (flowing, heading, pull-out) or both images of the same family.
  auto family = [](BlockKind kind) {
    // This relies on the kinds from PT_FLOWING_TEXT to PT_PULLOUT_TEXT being adjacent in the enum;
    // a kind inserted between them would join the family.
    if (kind >= PT_FLOWING_TEXT && kind <= PT_PULLOUT_TEXT) return 1;
    if (BlockKindIsImage(kind)) return 2;
    return 0;
  };
  std::vector<ColPartition*> parts = AllPartitions();
  // A change can make a neighbour eligible, so passes repeat until one changes nothing. The count
  // only caps the number of rounds.
  for (size_t pass = 0; pass < parts.size() + 1; ++pass) {
    bool changed = false;
    for (ColPartition* part : parts) {
      int own = family(part->type());
      if (own == 0) continue;
      ColPartition* upper = part->SingletonPartner(true);
      ColPartition* lower = part->SingletonPartner(false);
      if (upper == nullptr || lower == nullptr) continue;
      // Both links must be mutual, so that the three really form one chain. A heading between two
      // flowing lines then becomes flowing, while one between a flowing line and a pull-out keeps
      // its kind.
      if (upper->SingletonPartner(false) != part || lower->SingletonPartner(true) != part) continue;
      BlockKind kind = upper->type();
      if (kind != lower->type() || kind == part->type() || family(kind) != own) continue;
      part->set_type(kind);
      changed = true;
    }
    if (!changed) break;
  }
  // What smoothing left unequal is a block boundary.
  for (ColPartition* part : parts) {
    std::vector<ColPartition*> lowers = part->lower_partners();
    for (ColPartition* partner : lowers) {
      if (!KindsShareBlock(part->type(), partner->type())) part->RemovePartner(false, partner);
    }
  }
}

// Passes the final kinds on to the blobs, except in noise partitions, and hands the blobs of
// picture partitions to image_blobs.
void ColPartitionGrid::ReTypeBlobs(BLOBNBOX_LIST* image_blobs) {
  for (ColPartition* part : AllPartitions()) {
    if (part->IsPictureType()) {
      // Image partitions hold blobs of their own, in no list: the image list takes them.
      if (part->owns_blobs() && image_blobs != nullptr) {
        for (BLOBNBOX* blob : part->boxes()) image_blobs->push_back(blob);
        // The list now holds these blobs, so the partition must give up ownership or they would
        // have two owners. With no list given, the partition keeps them.
        part->set_owns_blobs(false);
      }
    } else if (part->region_type() != REGION_NOISE) {
      part->SetBlobTypes();
    }
  }
}

// Mirrors the grid and its contents about the y axis. The x bounds swap as well as change sign: a
// page from 0 to 2000 becomes -2000 to 0, and a box from 100 to 300 becomes -300 to -100. The y
// values stay as they are.
void ColPartitionGrid::ReflectInYAxis() {
  std::vector<ColPartition*> parts = AllPartitions();
  IPOINT bottom_left = IPOINT::Clamped(-tright_.x(), bleft_.y());
  IPOINT top_right = IPOINT::Clamped(-bleft_.x(), tright_.y());
  // Init sets the grid up afresh for the new bounds, so the partitions are collected before it and
  // inserted again after each has been mirrored.
  Init(gridsize_, bottom_left, top_right);
  for (ColPartition* part : parts) {
    part->ReflectInYAxis();
    InsertPartition(part);
  }
}

}  // namespace vellacore
