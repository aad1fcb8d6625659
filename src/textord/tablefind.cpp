// Table detection: candidates from partition shapes, regions from projections, false tables
// removed by a column test, and retyping of the partitions inside accepted regions.
#include "textord/tablefind.h"

#include <algorithm>
#include <cstdlib>

#include "ccstruct/statistc.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/tablerecog.h"

namespace vellacore {

namespace {

// Shape thresholds, in multiples of the partition's median blob height.
constexpr int kMaxHeightInGrids = 2;  // Taller partitions are never candidates.
constexpr int kShortWidth = 10;       // (a) narrower than this with few blobs.
constexpr int kShortBlobCount = 10;
constexpr int kLargeGap = 4;       // (b) a gap wider than this.
constexpr int kCompactWidth = 20;  // (c) at most this wide, this many blobs, tight.
constexpr int kCompactBlobCount = 20;
constexpr double kTightGap = 0.5;
// Column blocks: edges closer than this merge, rows whose edges meet within this join.
constexpr int kColumnEdgeTolerance = 20;
constexpr int kColumnRowTolerance = 4;
constexpr double kSegmentMergeFraction = 0.9;
constexpr int kHistogramLimit = 500;
constexpr int kMinLeaderDots = 3;  // Dots beside a partition that make a leader.

bool IsTextKind(BlockKind kind) { return BlockKindIsText(kind); }

// Both image regions collapse into one kind. A region without a case here becomes PT_UNKNOWN,
// which still gets a clean copy; only PT_NOISE is dropped by CopyCleanPartitions.
BlockKind KindOfRegion(BlobRegion region) {
  switch (region) {
    case REGION_TEXT:
      return PT_FLOWING_TEXT;
    case REGION_VERT_TEXT:
      return PT_VERTICAL_TEXT;
    case REGION_HLINE:
      return PT_HORZ_LINE;
    case REGION_VLINE:
      return PT_VERT_LINE;
    case REGION_RECT_IMAGE:
    case REGION_POLY_IMAGE:
      return PT_FLOWING_IMAGE;
    case REGION_NOISE:
      return PT_NOISE;
    default:
      return PT_UNKNOWN;
  }
}

// The median blob height of a partition (its box height when it has no blobs).
int PartitionHeight(const TablePartition& part) {
  if (part.blobs.empty()) return part.box.height();
  std::vector<int> heights;
  heights.reserve(part.blobs.size());
  for (const TBOX& b : part.blobs) heights.push_back(b.height());
  // A full sort is not needed, only the middle element. An even count takes the upper of the two
  // middle values: heights 10, 12, 30, 40 give index 2, so 30.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

// A partition "lies in" a region when most of its area does (its centre for a box of no area).
bool LiesIn(const TBOX& box, const TBOX& region) {
  if (box.null_box() || region.null_box()) return false;
  // A box of no area has no share to compare, so its centre decides instead.
  if (box.area() == 0) return region.contains(box.center());
  return box.overlap_fraction(region) >= 0.5;
}

// One point decides, so a partition straddling two column segments goes by its centre, however its
// area is divided.
bool CentreIn(const TBOX& box, const TBOX& region) {
  return !box.null_box() && region.contains(box.center());
}

// Number of runs of covered cells in profile separated by empty runs of at least min_gap.
int CountColumns(const std::vector<int>& profile, int min_gap) {
  int columns = 0;
  int gap = min_gap;  // Treat the start as preceded by a wide gap.
  for (int count : profile) {
    if (count > 0) {
      // A run opens a new column only after a wide enough gap. With min_gap 3, the profile 1 1 0 0
      // 1 0 0 0 2 gives 2: the two empty cells are bridged, the three are not.
      if (gap >= min_gap) ++columns;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return columns;
}

}  // namespace

// Orders by bottom edge first, so lower partitions come first. Kind and blobs are not compared;
// partitions with identical boxes are equivalent and rely on the stable sort in FindTables to keep
// their input order.
bool TablePartitionBefore(const TablePartition& a, const TablePartition& b) {
  const TBOX& x = a.box;
  const TBOX& y = b.box;
  if (x.bottom() != y.bottom()) return x.bottom() < y.bottom();
  if (x.left() != y.left()) return x.left() < y.left();
  if (x.top() != y.top()) return x.top() < y.top();
  return x.right() < y.right();
}

// The grid size is kept at 1 or more because it scales the candidate height limit and the leader
// reach; at zero the shape test would refuse every partition.
TableDetector::TableDetector(int gridsize, const IPOINT& bleft, const IPOINT& tright)
    : gridsize_(std::max(1, gridsize)), bleft_(bleft), tright_(tright) {}

// Prepares the state that FindTableRegions reads, so it has to run first. Each clean copy has an
// entry at the same index in clean_to_input_ giving its place in the input. A null block simply
// leaves no leader dots.
void TableDetector::CopyCleanPartitions(const std::vector<ColPartition*>& partitions,
                                        const TO_BLOCK* block) {
  clean_partitions_.clear();
  clean_to_input_.clear();
  leader_blobs_.clear();
  input_count_ = static_cast<int>(partitions.size());
  // Null entries keep this value, so the kinds stay aligned index for index with the input
  // partitions.
  input_kinds_.assign(partitions.size(), PT_UNKNOWN);
  for (size_t i = 0; i < partitions.size(); ++i) {
    const ColPartition* source = partitions[i];
    if (source == nullptr) continue;
    BlockKind kind = KindOfRegion(source->region_type());
    input_kinds_[i] = kind;
    // Noise has its kind recorded but gets no copy. From here on clean and input indices can
    // differ, which is why clean_to_input_ is needed.
    if (kind == PT_NOISE) continue;
    TablePartition part;
    part.box = source->bounding_box();
    part.kind = kind;
    part.leader = source->flow() == FLOW_LEADER;
    part.blobs.reserve(source->boxes().size());
    for (const BLOBNBOX* blob : source->boxes()) {
      if (blob != nullptr) part.blobs.push_back(blob->bounding_box());
    }
    clean_partitions_.push_back(std::move(part));
    clean_to_input_.push_back(static_cast<int>(i));
  }
  if (block != nullptr) {
    // Dot-like small blobs: roughly square and no bigger than a third of the line size.
    int limit = std::max(2, static_cast<int>(block->line_size / 3));
    // The iterator wants a non-const list, hence the cast; the loop only reads boxes and must not
    // change the list.
    ELIST_ITERATOR<BLOBNBOX> it(const_cast<BLOBNBOX_LIST*>(&block->small_blobs));
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      const TBOX& box = it.data()->bounding_box();
      // A line size of 30 gives a limit of 10 pixels for both sides; below a line size of 9 the
      // limit stays at 2.
      if (box.width() <= limit && box.height() <= limit) leader_blobs_.push_back(box);
    }
  }
}

std::vector<BlockKind> TableDetector::FindTableRegions(
    const std::vector<ColPartitionSet*>& best_columns, const WidthTest& width_test,
    const FPOINT& reskew) {
  std::vector<std::vector<TBOX>> column_rows(best_columns.size());
  for (size_t row = 0; row < best_columns.size(); ++row) {
    const ColPartitionSet* set = best_columns[row];
    if (set == nullptr) continue;
    // A row index becomes a y position: with the page bottom at 100 and a grid size of 20, row 3
    // covers 160 to 180. Neighbouring rows share an edge, so MakeColumnBlocks sees no vertical
    // distance between them.
    int bottom = bleft_.y() + static_cast<int>(row) * gridsize_;
    for (const ColPartition* part : set->parts()) {
      if (part == nullptr || part->bounding_box().null_box()) continue;
      column_rows[row].emplace_back(part->bounding_box().left(), bottom,
                                    part->bounding_box().right(), bottom + gridsize_);
    }
  }
  // The search changes kinds and marks, so it gets a copy and the clean partitions stay as they
  // were copied.
  std::vector<TablePartition> parts = clean_partitions_;
  FindTables(&parts, column_rows);
  std::vector<BlockKind> kinds = input_kinds_;
  // FindTables puts each partition back at its own index, so parts still lines up with
  // clean_to_input_. Noise and null entries keep the kind recorded for them.
  for (size_t i = 0; i < parts.size(); ++i) kinds[clean_to_input_[i]] = parts[i].kind;
  return kinds;
}

// Works on a sorted sequence and moves the results back, so the caller's order survives while
// kinds, marks and neighbour links are updated in place. The statistics come first because
// cleaning needs the links and the shape and region tests need the medians. With the switch off or
// no partitions, the result is empty and the partitions are untouched.
std::vector<TBOX> TableDetector::FindTables(std::vector<TablePartition>* partitions,
                                            const std::vector<std::vector<TBOX>>& column_rows) {
  col_segments_.clear();
  table_regions_.clear();
  if (!textord_tabfind_find_tables || partitions->empty()) return table_regions_;
  // A fixed order makes the neighbour links and the result independent of the input order.
  std::vector<int> order(partitions->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [partitions](int a, int b) {
    return TablePartitionBefore((*partitions)[a], (*partitions)[b]);
  });
  std::vector<TablePartition> sorted;
  sorted.reserve(order.size());
  // The comparator reads the caller's partitions, so sorting must be finished before they are
  // moved out. The caller's entries are not usable again until they are moved back near the end.
  for (int i : order) sorted.push_back(std::move((*partitions)[i]));

  ComputePageStatistics(&sorted);
  MarkCandidates(&sorted);
  CleanCandidates(&sorted);
  // A second pass catches partitions whose only support fell in the first. If A's only candidate
  // neighbour is B above it, and B has none of its own, the first pass drops B and the second
  // drops A.
  CleanCandidates(&sorted);
  // Filling comes after the cleaning so that stray candidates do not pull in text between them;
  // the two passes after it then judge the enlarged set.
  FillCandidates(&sorted);
  CleanCandidates(&sorted);
  CleanCandidates(&sorted);

  bool any_candidate = false;
  for (const TablePartition& p : sorted) any_candidate |= p.table_candidate;
  if (any_candidate) {
    MakeColumnSegments(sorted, column_rows);
    FindRegionsInSegments(sorted);
    std::vector<TBOX> accepted;
    for (const TBOX& region : table_regions_) {
      // Both tests must hold: a region needs a visible column gap, and its edge must not run
      // through a line of text.
      if (HasTwoColumns(sorted, region) && !CutsTextLine(sorted, region)) {
        accepted.push_back(region);
      }
    }
    table_regions_ = std::move(accepted);
    if (textord_tablefind_recognize_tables) RecognizeRegions(sorted);
    Retype(&sorted);
  }
  for (size_t i = 0; i < order.size(); ++i) (*partitions)[order[i]] = std::move(sorted[i]);
  // Links were made on the sorted copy; translate them back to the caller's indices.
  for (TablePartition& p : *partitions) {
    // Example: if the first sorted partition came from input slot 2, a link of 0 becomes 2. The
    // value -1 means no neighbour and must not be used as an index.
    if (p.above >= 0) p.above = order[p.above];
    if (p.below >= 0) p.below = order[p.below];
  }
  return table_regions_;
}

// Links each text partition to its nearest text neighbours above and below and collects the page
// medians in the same sweep. Comparing all pairs makes the cost quadratic in the number of
// partitions.
void TableDetector::ComputePageStatistics(std::vector<TablePartition>* partitions) {
  IntHistogram widths(0, kHistogramLimit - 1);
  IntHistogram heights(0, kHistogramLimit - 1);
  IntHistogram spacings(0, kHistogramLimit - 1);
  const int count = static_cast<int>(partitions->size());
  for (TablePartition& p : *partitions) {
    // Links from an earlier run would index a different order, so they are cleared for all
    // partitions before any new link is made.
    p.above = p.below = -1;
    p.space_above = p.space_below = -1;
  }
  for (int i = 0; i < count; ++i) {
    TablePartition& part = (*partitions)[i];
    if (!IsTextKind(part.kind) || part.box.null_box()) continue;
    if (part.blobs.empty()) {
      // Without blobs only the height is counted, since the box width is that of the whole
      // partition and would distort the blob width median.
      heights.add(part.box.height());
    } else {
      for (const TBOX& b : part.blobs) {
        widths.add(b.width());
        heights.add(b.height());
      }
    }
    // Nearest text partition above that shares some x range.
    int best = -1;
    int best_gap = 0;
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      const TablePartition& other = (*partitions)[j];
      if (!IsTextKind(other.kind) || other.box.null_box()) continue;
      // Slightly overlapping lines still count as one above the other. For a part from 100 to 120,
      // another from 115 to 135 passes, as 115 is above the middle 110 and 125 above the top 120;
      // its gap is then taken as 0.
      if (other.box.bottom() <= part.box.y_middle() || other.box.y_middle() <= part.box.top()) {
        continue;
      }
      if (!other.box.x_overlap(part.box)) continue;
      int gap = std::max(0, other.box.bottom() - part.box.top());
      if (best < 0 || gap < best_gap) {
        best = j;
        best_gap = gap;
      }
    }
    if (best >= 0) {
      part.above = best;
      part.space_above = best_gap;
      TablePartition& other = (*partitions)[best];
      // The partition above keeps the nearest one below it.
      if (other.below < 0 || best_gap < other.space_below) {
        // Links need not be mutual: two cells under one wide line both name it as above, but it
        // names only the closer one as below, or the first in order on a tie.
        other.below = i;
        other.space_below = best_gap;
      }
      spacings.add(best_gap);
    }
  }
  // The interpolated median of n equal values v is v + 0.5: truncation gives v back.
  median_blob_width_ = widths.get_total() > 0 ? static_cast<int>(widths.median()) : 0;
  // A median with no samples is 0; RowGapLimit and ColumnGapMin then fall back to their minimum of
  // 2.
  median_x_height_ = heights.get_total() > 0 ? static_cast<int>(heights.median()) : 0;
  median_ledding_ = spacings.get_total() > 0 ? static_cast<int>(spacings.median()) : 0;
}

// Measures everything in units of the median blob height h, so the same limits serve small and
// large print. A partition taller than two grid cells is refused before the three shape tests, any
// one of which is enough.
bool TableDetector::IsCandidateByShape(const TablePartition& part) const {
  const int h = PartitionHeight(part);
  if (h <= 0 || h > kMaxHeightInGrids * gridsize_) return false;
  const int width = part.box.width();
  const int blob_count = static_cast<int>(part.blobs.size());
  // With h = 20, a width of 199 and 9 blobs pass; a width of 200 or a tenth blob leaves the
  // decision to the tests below.
  if (width < kShortWidth * h && blob_count < kShortBlobCount) return true;  // (a)
  // Gaps between runs of overlapping blobs, left to right.
  std::vector<TBOX> blobs = part.blobs;
  std::sort(blobs.begin(), blobs.end(),
            [](const TBOX& a, const TBOX& b) { return a.left() < b.left(); });
  // Stays -1 when no positive gap is found, which test (c) accepts as tight.
  int largest_gap = -1;
  int run_right = blobs.empty() ? 0 : blobs[0].right();
  for (size_t i = 1; i < blobs.size(); ++i) {
    int gap = blobs[i].left() - run_right;
    // Every blob extends the run; only a positive distance past the run's right edge is a gap.
    if (gap > 0) largest_gap = std::max(largest_gap, gap);
    // A wide blob may reach past later ones, so the furthest right edge is kept. Blobs at 0-50,
    // 10-20 and 60-70 give a gap of 10, measured from 50 and not from 20.
    run_right = std::max<int>(run_right, blobs[i].right());
  }
  if (largest_gap > kLargeGap * h) return true;  // (b)
  // With h = 20 this means at most 400 wide, at most 20 blobs and gaps under 10: a short, solid
  // cell such as a single phrase.
  if (width <= kCompactWidth * h && blob_count <= kCompactBlobCount &&
      (largest_gap < 0 || largest_gap < kTightGap * h)) {
    return true;  // (c)
  }
  return false;
}

void TableDetector::MarkCandidates(std::vector<TablePartition>* partitions) const {
  const int count = static_cast<int>(partitions->size());
  for (int i = 0; i < count; ++i) {
    TablePartition& part = (*partitions)[i];
    part.table_candidate = false;
    if (!IsTextKind(part.kind) || part.box.null_box()) continue;
    bool candidate = part.leader || IsCandidateByShape(part);
    if (!candidate) {
      // (d) a leader partition beside it on the same line.
      const int reach = 2 * gridsize_;
      for (int j = 0; j < count && !candidate; ++j) {
        const TablePartition& other = (*partitions)[j];
        if (j == i || !other.leader || other.box.null_box()) continue;
        if (part.box.x_gap(other.box) > reach) continue;
        int smaller = std::min(part.box.height(), other.box.height());
        // The shared height must exceed a third of the smaller box: for heights 30 and 12, an
        // overlap of 5 passes and 4 does not.
        candidate = part.box.y_overlap_length(other.box) * 3 > smaller;
      }
    }
    if (!candidate) {
      // (d) a run of leader dots beside it on its line.
      int dots = 0;
      for (const TBOX& dot : leader_blobs_) {
        // Dots on both sides are counted together, so two on the left and one on the right reach
        // the minimum of three.
        if (dot.y_middle() >= part.box.bottom() && dot.y_middle() <= part.box.top() &&
            part.box.x_gap(dot) <= 2 * gridsize_) {
          ++dots;
        }
      }
      candidate = dots >= kMinLeaderDots;
    }
    if (candidate) {
      part.table_candidate = true;
      // Retype falls back on this kind if the candidate ends up outside every accepted region.
      part.previous_kind = part.kind;
    }
  }
}

void TableDetector::CleanCandidates(std::vector<TablePartition>* partitions) const {
  // A candidate needs a candidate directly above or below it; decisions are made on the
  // marks as they were when the pass started.
  std::vector<char> keep(partitions->size(), 0);
  for (size_t i = 0; i < partitions->size(); ++i) {
    const TablePartition& part = (*partitions)[i];
    if (!part.table_candidate) continue;
    bool up = part.above >= 0 && (*partitions)[part.above].table_candidate;
    bool down = part.below >= 0 && (*partitions)[part.below].table_candidate;
    // One marked neighbour is enough, so the top and bottom rows of a table survive.
    keep[i] = up || down;
  }
  for (size_t i = 0; i < partitions->size(); ++i) {
    if (!keep[i]) (*partitions)[i].table_candidate = false;
  }
}

void TableDetector::FillCandidates(std::vector<TablePartition>* partitions) const {
  std::vector<char> fill(partitions->size(), 0);
  for (size_t i = 0; i < partitions->size(); ++i) {
    const TablePartition& part = (*partitions)[i];
    if (part.table_candidate || !IsTextKind(part.kind)) continue;
    // Both neighbours must be marked, so filling closes a single missing row and does not extend a
    // group beyond its ends. Like the cleaning, it decides on the old marks before setting new
    // ones.
    fill[i] = part.above >= 0 && part.below >= 0 && (*partitions)[part.above].table_candidate &&
              (*partitions)[part.below].table_candidate;
  }
  for (size_t i = 0; i < partitions->size(); ++i) {
    if (fill[i]) {
      (*partitions)[i].table_candidate = true;
      (*partitions)[i].previous_kind = (*partitions)[i].kind;
    }
  }
}

// Sweeps the rows from the bottom up, growing a block for as long as each next row has a box with
// nearly the same edges. The rows must come in rising order, because a block's top is compared
// with the bottom of the next box.
std::vector<TBOX> TableDetector::MakeColumnBlocks(
    const std::vector<std::vector<TBOX>>& column_rows) {
  std::vector<TBOX> blocks;
  std::vector<int> open;  // Blocks that reached the previous row.
  for (const std::vector<TBOX>& row : column_rows) {
    std::vector<int> next_open;
    for (const TBOX& box : row) {
      if (box.null_box()) continue;
      int joined = -1;
      for (int b : open) {
        const TBOX& block = blocks[b];
        // An edge shift of 19 pixels joins and 20 starts a new block. The comparison uses the
        // edges of the grown block, not of its last row.
        if (std::abs(block.left() - box.left()) < kColumnEdgeTolerance &&
            std::abs(block.right() - box.right()) < kColumnEdgeTolerance &&
            std::abs(block.top() - box.bottom()) <= kColumnRowTolerance) {
          joined = b;
          break;
        }
      }
      if (joined >= 0) {
        blocks[joined] += box;
        // A block takes at most one box from each row, so it leaves the open list once joined.
        open.erase(std::find(open.begin(), open.end(), joined));
      } else {
        joined = static_cast<int>(blocks.size());
        blocks.push_back(box);
      }
      next_open.push_back(joined);
    }
    // A block not continued in this row is closed for good; an empty row therefore ends all open
    // blocks.
    open = std::move(next_open);
  }
  return blocks;
}

void TableDetector::MakeColumnSegments(const std::vector<TablePartition>& partitions,
                                       const std::vector<std::vector<TBOX>>& column_rows) {
  std::vector<TBOX> blocks = MakeColumnBlocks(column_rows);
  // Without column information the whole page serves as a single segment.
  if (blocks.empty()) blocks.emplace_back(bleft_.x(), bleft_.y(), tright_.x(), tright_.y());
  // Merge segments overlapping by 90 % or more of the smaller one, until none do.
  bool merged = true;
  // Each merge enlarges a box and shifts the indices, so the search starts over. It ends because
  // every merge removes one block.
  while (merged) {
    merged = false;
    for (size_t i = 0; i < blocks.size() && !merged; ++i) {
      for (size_t j = i + 1; j < blocks.size() && !merged; ++j) {
        int64_t common = blocks[i].intersection(blocks[j]).area();
        int64_t smaller = std::min(blocks[i].area(), blocks[j].area());
        // For a smaller area of 400, a common area of 380 merges and 340 does not. The zero check
        // keeps empty boxes from merging with everything.
        if (smaller > 0 && common >= kSegmentMergeFraction * smaller) {
          blocks[i] += blocks[j];
          blocks.erase(blocks.begin() + j);
          merged = true;
        }
      }
    }
  }
  col_segments_.clear();
  for (const TBOX& block : blocks) {
    ColSegment segment(block);
    for (const TablePartition& p : partitions) {
      if (CentreIn(p.box, block)) segment.CountKind(p.table_candidate ? PT_TABLE : p.kind);
    }
    col_segments_.push_back(segment);
  }
}

int TableDetector::RowGapLimit() const {
  // With a median spacing of 12 and a median height of 20, up to 60 empty pixel rows are bridged
  // inside one table.
  return std::max(2, 3 * std::max(median_ledding_, median_x_height_));
}

int TableDetector::ColumnGapMin() const { return std::max(2, median_x_height_); }

// Projects the candidates of each segment onto the y axis and turns the covered runs into regions.
// Only candidates open or extend a run, but all text centred in it shapes the region.
void TableDetector::FindRegionsInSegments(const std::vector<TablePartition>& partitions) {
  table_regions_.clear();
  const int page_bottom = std::min<int>(bleft_.y(), tright_.y());
  const int page_height = std::abs(tright_.y() - bleft_.y()) + 1;
  std::vector<int> profile(page_height);
  for (const ColSegment& segment : col_segments_) {
    std::fill(profile.begin(), profile.end(), 0);
    const TBOX& seg = segment.bounding_box();
    bool any = false;
    for (const TablePartition& p : partitions) {
      if (!p.table_candidate || !CentreIn(p.box, seg)) continue;
      // Rows are indexed from the page bottom, and the clamping keeps boxes that stick out of the
      // page from writing outside the profile.
      int lo = std::max(0, p.box.bottom() - page_bottom);
      int hi = std::min(page_height - 1, p.box.top() - page_bottom);
      for (int y = lo; y <= hi; ++y) ++profile[y];
      any = true;
    }
    if (!any) continue;
    // Runs of covered rows, joined across gaps up to the row gap limit.
    const int gap_limit = RowGapLimit();
    int run_start = -1;
    int run_end = -1;
    // Uses the current run bounds, so it must be called before they are reset. The region is the
    // union of the text boxes whose middle lies in the run, and can thus reach beyond it.
    auto close_run = [&]() {
      if (run_start < 0) return;
      TBOX region;
      int candidates = 0;
      for (const TablePartition& p : partitions) {
        if (!IsTextKind(p.kind) || !CentreIn(p.box, seg)) continue;
        int mid = p.box.y_middle() - page_bottom;
        if (mid < run_start || mid > run_end) continue;
        region += p.box;
        if (p.table_candidate) ++candidates;
      }
      // A lone candidate makes no table, however much other text lies in its run.
      if (candidates >= 2) table_regions_.push_back(GrowToRuleLines(partitions, region));
    };
    for (int y = 0; y < page_height; ++y) {
      if (profile[y] == 0) continue;
      // The expression counts empty rows: with run_end 100 and a limit of 60, y = 161 still joins
      // and y = 162 starts a new run.
      if (run_start >= 0 && y - run_end - 1 > gap_limit) {
        close_run();
        run_start = -1;
      }
      if (run_start < 0) run_start = y;
      run_end = y;
    }
    // The last run has no later row to close it.
    close_run();
  }
  MergeOverlappingRegions(&table_regions_, std::max(2, 2 * median_x_height_));
}

TBOX TableDetector::GrowToRuleLines(const std::vector<TablePartition>& partitions,
                                    const TBOX& region) const {
  // A rule line that runs along the region (within one row gap of it) belongs to the table.
  TBOX grown = region;
  const int reach = RowGapLimit();
  for (const TablePartition& p : partitions) {
    if (p.box.null_box()) continue;
    if (p.kind == PT_HORZ_LINE) {
      int overlap = p.box.x_overlap_length(region);
      if (overlap * 2 >= std::min(p.box.width(), region.width()) && region.y_gap(p.box) <= reach) {
        grown += p.box;
      }
    } else if (p.kind == PT_VERT_LINE) {
      int overlap = p.box.y_overlap_length(region);
      if (overlap * 2 >= std::min(p.box.height(), region.height()) &&
          region.x_gap(p.box) <= reach) {
        grown += p.box;
      }
    }
  }
  return grown;
}

void TableDetector::MergeOverlappingRegions(std::vector<TBOX>* regions, int line_tolerance) {
  // Overlapping regions merge; so do regions side by side whose tops and bottoms line up
  // (a table whose columns the column finder took for page columns).
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < regions->size() && !merged; ++i) {
      for (size_t j = i + 1; j < regions->size() && !merged; ++j) {
        const TBOX& a = (*regions)[i];
        const TBOX& b = (*regions)[j];
        // Both edges must agree: with a tolerance of 10, tops at 500 and 508 match, but bottoms at
        // 200 and 215 keep the regions apart unless they overlap.
        bool aligned = std::abs(a.top() - b.top()) <= line_tolerance &&
                       std::abs(a.bottom() - b.bottom()) <= line_tolerance;
        if (a.overlap(b) || aligned) {
          (*regions)[i] += b;
          // Here a and b refer into the vector and must not be used after the erase; the merged
          // flag ends both loops and the scan restarts.
          regions->erase(regions->begin() + j);
          merged = true;
        }
      }
    }
  }
}

bool TableDetector::HasTwoColumns(const std::vector<TablePartition>& partitions,
                                  const TBOX& region) const {
  if (region.null_box() || region.width() <= 0) return false;
  // The right edge is counted as covered too, hence the extra cell.
  std::vector<int> profile(region.width() + 1, 0);
  for (const TablePartition& p : partitions) {
    if (!IsTextKind(p.kind) || !LiesIn(p.box, region)) continue;
    auto add = [&](const TBOX& box) {
      // Clipping is what keeps the index valid, since a partition counted as inside may stick out
      // by up to half its area.
      TBOX inside = box.intersection(region);
      if (inside.null_box()) return;
      for (int x = inside.left(); x <= inside.right(); ++x) ++profile[x - region.left()];
    };
    if (p.blobs.empty()) {
      add(p.box);
    } else {
      // Projecting single blobs keeps the gaps within a partition visible; its box would cover
      // them and hide columns that share one partition.
      for (const TBOX& b : p.blobs) add(b);
    }
  }
  return CountColumns(profile, ColumnGapMin()) >= 2;
}

// Looks for text outside the region that continues a line inside it, a sign that the region's edge
// runs through running text.
bool TableDetector::CutsTextLine(const std::vector<TablePartition>& partitions,
                                 const TBOX& region) const {
  for (const TablePartition& in : partitions) {
    if (!IsTextKind(in.kind) || !LiesIn(in.box, region)) continue;
    const int word_gap = 2 * PartitionHeight(in);
    for (const TablePartition& out : partitions) {
      if (&out == &in || !IsTextKind(out.kind) || out.box.null_box() || LiesIn(out.box, region)) {
        continue;
      }
      const int smaller = std::min(in.box.height(), out.box.height());
      // More than half of the smaller height must be shared to count as the same line: for a
      // height of 20, an overlap of 11 passes and 10 does not.
      if (2 * in.box.y_overlap_length(out.box) <= smaller) continue;
      if (in.box.x_gap(out.box) <= word_gap) return true;
    }
  }
  return false;
}

void TableDetector::RecognizeRegions(const std::vector<TablePartition>& partitions) {
  TableRecognizer recognizer;
  recognizer.set_min_height(2 * gridsize_);
  recognizer.set_min_width(static_cast<int>(1.5 * std::max(median_x_height_, median_blob_width_)));
  // The first pass may trim regions to their tables, which are then merged; the second checks that
  // the merged regions still form tables. The second result is not merged again.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<TBOX> kept;
    for (const TBOX& region : table_regions_) {
      std::vector<TBOX> text;
      std::vector<TBOX> hlines;
      std::vector<TBOX> vlines;
      for (const TablePartition& p : partitions) {
        // Any overlap is enough for a rule line, as it often lies on the region's border, while
        // text must also lie mostly inside.
        if (p.box.null_box() || !p.box.overlap(region)) continue;
        if (p.kind == PT_HORZ_LINE) {
          hlines.push_back(p.box);
        } else if (p.kind == PT_VERT_LINE) {
          vlines.push_back(p.box);
        } else if (IsTextKind(p.kind) && LiesIn(p.box, region)) {
          if (p.blobs.empty()) {
            text.push_back(p.box);
          } else {
            text.insert(text.end(), p.blobs.begin(), p.blobs.end());
          }
        }
      }
      StructuredTable table;
      if (recognizer.RecognizeTable(region, text, hlines, vlines, ColumnGapMin(), &table)) {
        // The box of the recognised table replaces the region, so later steps see its extent. A
        // region that is not recognised is dropped.
        kept.push_back(table.bounding_box());
      }
    }
    table_regions_ = std::move(kept);
    if (pass == 0) MergeOverlappingRegions(&table_regions_, std::max(2, 2 * median_x_height_));
  }
}

void TableDetector::Retype(std::vector<TablePartition>* partitions) const {
  for (TablePartition& p : *partitions) {
    bool inside = false;
    if (IsTextKind(p.kind)) {
      for (const TBOX& region : table_regions_) {
        if (LiesIn(p.box, region)) {
          inside = true;
          break;
        }
      }
    }
    if (inside) {
      if (!p.table_candidate) p.previous_kind = p.kind;
      p.kind = PT_TABLE;
    } else if (p.table_candidate) {
      // Reached when the region around a candidate was rejected or never formed; its kind goes
      // back to the one saved when it was marked.
      p.kind = p.previous_kind;
    }
    // Marks belong to one search only, so they are cleared for accepted and rejected partitions
    // alike.
    p.table_candidate = false;
  }
}

}  // namespace vellacore
