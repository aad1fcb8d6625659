// Blocks from partitions: working sets per column, line-spacing runs, polygon tracing and the
// way back to page coordinates.
#include "textord/workingpartset.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ccstruct/polyblk.h"
#include "ccstruct/statistc.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Lines farther apart than this many line heights never share a block.
const int kMaxSameBlockLineSpacing = 3;
// Medians within this factor are similar sizes.
const double kMaxSizeRatio = 1.5;
// Column edges are compared in units of this many pixels.
const int kColumnWidthFactor = 20;

bool IsPulloutKind(BlockKind kind) { return kind == PT_PULLOUT_TEXT || kind == PT_PULLOUT_IMAGE; }

// Kinds that may share a block when their lines follow each other.
bool KindsSimilar(BlockKind a, BlockKind b) {
  // The test is symmetric, so the order of the two neighbours does not matter; a kind matches
  // itself, and flowing text pairs with an inline equation either way round.
  return a == b || (a == PT_FLOWING_TEXT && b == PT_INLINE_EQUATION) ||
         (a == PT_INLINE_EQUATION && b == PT_FLOWING_TEXT);
}

// The ratio is tested in both directions, so the order of the arguments does not matter. Medians
// of 20 and 30 count as similar because 30 <= 20 * 1.5, while 20 and 31 do not.
bool SizesSimilar(const ColPartition& a, const ColPartition& b) {
  return a.median_height() <= b.median_height() * kMaxSizeRatio &&
         b.median_height() <= a.median_height() * kMaxSizeRatio;
}

// One seventy-second of an inch in pixels, rounded to the nearest: 300 dpi gives 4.17 and so 4,
// 200 dpi gives 2.78 and so 3.
int SpacingDrift(int resolution) { return static_cast<int>(resolution / 72.0 + 0.5); }
int BottomMargin(const ColPartition& part, int resolution) {
  return SpacingDrift(resolution) + part.side_step();
}
// Tops get a wider tolerance than bottoms, by a quarter of the median height. At 300 dpi, with a
// side step of 2 and a median height of 30, the bottom margin is 4 + 2 = 6 and the top margin 8 +
// 6 = 14.
int TopMargin(const ColPartition& part, int resolution) {
  return static_cast<int>(part.median_height() * 0.25 + 0.5) + BottomMargin(part, resolution);
}

// Key of (x, y) with the partition's vertical, and the x of a key at height y.
int64_t KeyAt(const ColPartition& part, int x, int y) {
  // This is the cross product of the point with the vertical, so points on one line parallel to
  // the vertical share a key. With a vertical of (0, 1) the key is simply x. Keys compare
  // positions at different heights on a skewed page, provided they were made with the same
  // vertical. The 64-bit casts keep the products from overflowing int.
  const IPOINT& v = part.vertical();
  return static_cast<int64_t>(x) * v.y() - static_cast<int64_t>(y) * v.x();
}
int XAtY(const ColPartition& part, int64_t key, int y) {
  const IPOINT& v = part.vertical();
  // Solves the key equation for x at the given height. The division would fail for a vertical
  // without a y part, hence the early return.
  if (v.y() == 0) return static_cast<int>(key);
  return static_cast<int>((key + static_cast<int64_t>(y) * v.x()) / v.y());
}

// The left side of part spans [max(margin keys), min(box-left keys)]; the right side
// [max(box-right keys), min(margin keys)]. A partition fits a run when the ranges overlap,
// and the run narrows to the overlap.
bool UpdateLeftRange(const ColPartition& part, int64_t* lo, int64_t* hi) {
  // With a vertical of (0, 1), a margin at 10 and a box left of 30 give the range 10 to 30. A
  // second partition with margin 25 and left 50 narrows it to 25 to 30. A third with margin 5 and
  // left 20 does not fit, since 20 is below 25.
  const TBOX& box = part.bounding_box();
  const int64_t low = std::max(KeyAt(part, part.left_margin(), box.top()),
                               KeyAt(part, part.left_margin(), box.bottom()));
  const int64_t high =
      std::min(KeyAt(part, box.left(), box.top()), KeyAt(part, box.left(), box.bottom()));
  // The two limits change only when the partition fits, so after a refusal the caller still holds
  // the range of the partitions accepted so far.
  if (low <= *hi && high >= *lo) {
    *hi = std::min(*hi, high);
    *lo = std::max(*lo, low);
    return true;
  }
  return false;
}
// Mirror of the left side: here the box edge gives the lower limit and the margin the upper one,
// because free space lies to the right of the box.
bool UpdateRightRange(const ColPartition& part, int64_t* lo, int64_t* hi) {
  const TBOX& box = part.bounding_box();
  const int64_t low =
      std::max(KeyAt(part, box.right(), box.top()), KeyAt(part, box.right(), box.bottom()));
  const int64_t high = std::min(KeyAt(part, part.right_margin(), box.top()),
                                KeyAt(part, part.right_margin(), box.bottom()));
  if (low <= *hi && high >= *lo) {
    *hi = std::min(*hi, high);
    *lo = std::max(*lo, low);
    return true;
  }
  return false;
}

// A circular walk over the run's partitions, as the edge tracing needs it.
struct RunWalk {
  // The walk refers to the vector without owning it, so the vector has to outlive the walk and
  // keep its size. Copying a walk copies just the position, which lets the edge tracing look ahead
  // without moving the original.
  const std::vector<ColPartition*>& parts;
  size_t index;
  size_t size() const { return parts.size(); }
  ColPartition* data() const { return parts[index]; }
  ColPartition* relative(int offset) const {
    const int n = static_cast<int>(parts.size());
    // The second modulo handles negative offsets, as % keeps the sign of the dividend: with 5
    // partitions, index 0 and offset -1, it computes -1, then 4, then 4. The run must not be
    // empty, or the modulo divides by zero.
    return parts[((static_cast<int>(index) + offset) % n + n) % n];
  }
  void forward() { index = (index + 1) % parts.size(); }
  void backward() { index = (index + parts.size() - 1) % parts.size(); }
  bool at_first() const { return index == 0; }
  bool at_last() const { return index + 1 == parts.size(); }
};

const int64_t kNoLow = -static_cast<int64_t>(INT_MAX);
const int64_t kNoHigh = INT_MAX;

// Traces one straight piece of the left side, going down from the walk's position for as long as
// the partitions' ranges still overlap. The piece lies at hi, the tightest position that cuts into
// none of the accepted boxes. On return the walk stands on the first partition of the next piece,
// or on the first of the run once the side is complete, so the caller can simply call again.
void LeftEdgeRun(RunWalk* walk, IPOINT* start, IPOINT* end) {
  ColPartition* part = walk->data();
  ColPartition* start_part = part;
  int start_y = part->bounding_box().top();
  // The joint with the previous piece must fall at the height where that piece ended. If the last
  // partition above has its bottom at 100 and this top is 80, both pieces use 90, the middle of
  // the gap. If this top is 110, the boxes overlap and both use 100.
  if (!walk->at_first()) {
    const int prev_bottom = walk->relative(-1)->bounding_box().bottom();
    if (prev_bottom < start_y) {
      start_y = prev_bottom;
    } else if (prev_bottom > start_y) {
      start_y = (start_y + prev_bottom) / 2;
    }
  }
  int64_t lo = kNoLow, hi = kNoHigh;
  UpdateLeftRange(*part, &lo, &hi);
  // The step comes before the test so that the starting partition is not tested against its own
  // range, and so that a run of one partition wraps to the first and stops.
  do {
    walk->forward();
    part = walk->data();
  } while (!walk->at_first() && UpdateLeftRange(*part, &lo, &hi));
  // Pushed inwards: the next run, computed ahead, is extended back into this one so that
  // this run ends where the tighter edge really begins.
  int64_t next_lo = kNoLow, next_hi = kNoHigh;
  UpdateLeftRange(*part, &next_lo, &next_hi);
  // The next partition needs an edge further right than this piece can offer. A copy of the walk
  // goes on to find the range the next piece will settle on, then the walk itself goes back over
  // partitions that fit this range too and hands them to the next piece. Stopping at start_part
  // leaves this piece at least that partition, so the walk advances with each call and the
  // caller's loop ends.
  if (next_lo > hi) {
    RunWalk ahead = *walk;
    do {
      ahead.forward();
      part = ahead.data();
    } while (!ahead.at_first() && UpdateLeftRange(*part, &next_lo, &next_hi));
    do {
      walk->backward();
      part = walk->data();
    } while (part != start_part && UpdateLeftRange(*part, &next_lo, &next_hi));
    // Undoes the last step back, which landed on a partition that stays with this piece.
    walk->forward();
  }
  // The walk already stands on the next piece, so the partition before it is the last one of this
  // piece. Its vertical turns the key into x at both ends.
  part = walk->relative(-1);
  int end_y = part->bounding_box().bottom();
  if (!walk->at_first() && walk->data()->bounding_box().top() < end_y) {
    end_y = (end_y + walk->data()->bounding_box().top()) / 2;
  }
  *start = IPOINT::Clamped(XAtY(*part, hi, start_y), start_y);
  *end = IPOINT::Clamped(XAtY(*part, hi, end_y), end_y);
  if (textord_debug_tabfind > 0 && !walk->at_first()) {
    tprintf("Left run from y=%d to %d terminated with sum %d-%d, new %d-%d\n", start_y, end_y,
            XAtY(*part, lo, end_y), end->x(), part->left_margin(), part->bounding_box().left());
  }
}

// Traces one piece of the right side, going up from the walk's position, with the piece at lo, the
// tightest position that clears the right edges of the accepted boxes. Together with the left side
// going down, this puts the vertices in one continuous turn around the run. The side is complete
// when the walk wraps round to the last partition.
void RightEdgeRun(RunWalk* walk, IPOINT* start, IPOINT* end) {
  ColPartition* part = walk->data();
  ColPartition* start_part = part;
  int start_y = part->bounding_box().bottom();
  // Same joint rule as on the left, seen from below: where the boxes overlap, the piece starts at
  // the top of the partition underneath, and across a gap it starts halfway, which is where the
  // piece below ended.
  if (!walk->at_last()) {
    const int next_top = walk->relative(1)->bounding_box().top();
    if (next_top > start_y) {
      start_y = next_top;
    } else if (next_top < start_y) {
      start_y = (start_y + next_top) / 2;
    }
  }
  int64_t lo = kNoLow, hi = kNoHigh;
  UpdateRightRange(*part, &lo, &hi);
  do {
    walk->backward();
    part = walk->data();
  } while (!walk->at_last() && UpdateRightRange(*part, &lo, &hi));
  int64_t next_lo = kNoLow, next_hi = kNoHigh;
  UpdateRightRange(*part, &next_lo, &next_hi);
  // The edge moves inwards, here to the left. As on the left side, partitions that also fit the
  // next range are given back to the next piece, apart from start_part.
  if (next_hi < lo) {
    RunWalk ahead = *walk;
    do {
      ahead.backward();
      part = ahead.data();
    } while (!ahead.at_last() && UpdateRightRange(*part, &next_lo, &next_hi));
    do {
      walk->forward();
      part = walk->data();
    } while (part != start_part && UpdateRightRange(*part, &next_lo, &next_hi));
    walk->backward();
  }
  part = walk->relative(1);
  int end_y = part->bounding_box().top();
  if (!walk->at_last() && walk->data()->bounding_box().bottom() > end_y) {
    end_y = (end_y + walk->data()->bounding_box().bottom()) / 2;
  }
  *start = IPOINT::Clamped(XAtY(*part, lo, start_y), start_y);
  *end = IPOINT::Clamped(XAtY(*part, lo, end_y), end_y);
  if (textord_debug_tabfind > 0 && !walk->at_last()) {
    tprintf("Right run from y=%d to %d terminated with sum %d-%d, new %d-%d\n", start_y, end_y,
            end->x(), XAtY(*part, hi, end_y), part->bounding_box().right(), part->right_margin());
  }
}

// An edge is extended along the vertical to heights outside the partition that fixed it, and
// margins can reach beyond the text, so the computed corners are brought back into the page
// rectangle.
IPOINT ClipPoint(const BlockContext& context, const IPOINT& point) {
  return IPOINT::Clamped(
      std::min<int>(std::max<int>(point.x(), context.bleft.x()), context.tright.x()),
      std::min<int>(std::max<int>(point.y(), context.bleft.y()), context.tright.y()));
}

// Reading order within a run: higher first, unless the two share a line, then leftmost.
bool ReadsBefore(const ColPartition* a, const ColPartition* b) {
  const TBOX& ba = a->bounding_box();
  const TBOX& bb = b->bounding_box();
  const int mid_a = (ba.bottom() + ba.top()) / 2;
  const int mid_b = (bb.bottom() + bb.top()) / 2;
  // Two partitions share a line when the middle of either one lies within the other's vertical
  // span. Testing both ways lets a small box beside a tall one count, whichever comes first.
  if ((bb.bottom() <= mid_a && mid_a <= bb.top()) || (ba.bottom() <= mid_b && mid_b <= ba.top())) {
    return (ba.left() + ba.right()) / 2 < (bb.left() + bb.right()) / 2;
  }
  return mid_a > mid_b;
}

// The comparison above need not be transitive, so a plain bounded insertion sort is used.
void SortIntoReadingOrder(std::vector<ColPartition*>* parts) {
  // Take three partitions with spans 100-120, 110-130 and 121-139 and centres at x = 100, 200 and
  // 300. The first reads before the second and the second before the third, as neighbours share a
  // line, yet the third reads before the first because it is higher. std::sort requires a
  // consistent order and has undefined behaviour without one; this loop takes at most i steps for
  // each i whatever the comparison answers.
  for (size_t i = 1; i < parts->size(); ++i) {
    ColPartition* part = (*parts)[i];
    size_t j = i;
    while (j > 0 && ReadsBefore(part, (*parts)[j - 1])) {
      (*parts)[j] = (*parts)[j - 1];
      --j;
    }
    (*parts)[j] = part;
  }
}

// A horizontal text partition: only these are put back into line order below.
bool IsHorizontalTextPart(const ColPartition* part) {
  // The region type decides, so a partition of type PT_TABLE with a text region passes as well and
  // table cells take part in the line ordering.
  return part->region_type() == REGION_TEXT && part->type() != PT_VERTICAL_TEXT &&
         part->type() != PT_NOISE;
}

// Whether a, met after b in the grid walk, reads before b: a text partition on the same line
// as the text partition b and left of it, or one whose middle lies above the rule line b.
// The walk visits partitions by the grid row of their bottom edge, so two cells of one table
// row whose bottoms differ by a descender, or a rule just under a line, can arrive out of
// order.
bool MovesBefore(const ColPartition* a, const ColPartition* b) {
  if (!IsHorizontalTextPart(a)) return false;
  const TBOX& ba = a->bounding_box();
  const TBOX& bb = b->bounding_box();
  const int mid_a = (ba.bottom() + ba.top()) / 2;
  // A line with box 50-80 over a rule with box 50-52 has its middle at 65, above the rule's top,
  // and its bottom is not below the rule's, so it moves in front of the rule. A line that reaches
  // below the rule stays behind it.
  if (b->type() == PT_HORZ_LINE) return mid_a > bb.top() && ba.bottom() >= bb.bottom();
  if (!IsHorizontalTextPart(b)) return false;
  const int mid_b = (bb.bottom() + bb.top()) / 2;
  const bool same_line = (bb.bottom() <= mid_a && mid_a <= bb.top()) ||
                         (ba.bottom() <= mid_b && mid_b <= ba.top());
  // Comparing the sums of left and right compares the centres without the rounding of a division.
  // Equal centres give false, so such partitions keep the order in which they arrived.
  return same_line && ba.left() + ba.right() < bb.left() + bb.right();
}

// The two boxes overlap vertically by more than a quarter of the lower one's height.
bool ShareBand(const TBOX& a, const TBOX& b) {
  // The overlap is negative when the boxes are apart, which makes the test fail. The height
  // compared is that of the shorter box: for heights of 40 and 80 the overlap has to exceed 10.
  const int overlap = std::min(a.top(), b.top()) - std::max(a.bottom(), b.bottom());
  return 4 * overlap > std::min<int>(a.height(), b.height());
}

// Two text partitions side by side that overlap vertically without sharing a line: the
// cells of a table row that hold different numbers of lines.
bool Staggered(const ColPartition* a, const ColPartition* b) {
  if (!IsHorizontalTextPart(a) || !IsHorizontalTextPart(b)) return false;
  const TBOX& ba = a->bounding_box();
  const TBOX& bb = b->bounding_box();
  // Boxes that overlap horizontally are stacked and do not count as cells side by side. As an
  // example of staggered cells, spans 100-130 and 40-110 overlap by 10, more than a quarter of 30,
  // but neither middle, 115 or 75, lies in the other span.
  if (ba.x_overlap(bb) || !ShareBand(ba, bb)) return false;
  const int mid_a = (ba.bottom() + ba.top()) / 2;
  const int mid_b = (bb.bottom() + bb.top()) / 2;
  return !((bb.bottom() <= mid_a && mid_a <= bb.top()) ||
           (ba.bottom() <= mid_b && mid_b <= ba.top()));
}

}  // namespace

// Tests the pairs until one is staggered; an empty list or a single partition gives false. It has
// external linkage, which is why the unnamed namespace is closed before it and opened again after
// it.
bool HoldsStaggeredCells(const std::vector<ColPartition*>& parts) {
  for (size_t a = 0; a < parts.size(); ++a) {
    for (size_t b = a + 1; b < parts.size(); ++b) {
      if (Staggered(parts[a], parts[b])) return true;
    }
  }
  return false;
}

namespace {

// Splits parts (in line order) into pieces read one after another: a band of partitions
// chained by vertical overlap that holds staggered cells becomes one piece per cell, left to
// right, at the place of its first partition; the other partitions stay together, in order.
std::vector<std::vector<ColPartition*>> CellPieces(const std::vector<ColPartition*>& parts) {
  std::vector<std::vector<ColPartition*>> pieces;
  std::vector<ColPartition*> pending;
  // An entry is set once its partition has been put into pending or into a piece, so no partition
  // is used twice. The work is done on indices because sorting them restores the line order.
  std::vector<bool> taken(parts.size(), false);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (taken[i]) continue;
    // The band of parts[i]: every later partition overlapping the band grown so far.
    std::vector<size_t> band{i};
    TBOX band_box = parts[i]->bounding_box();
    // Growing the box can bring partitions within reach that an earlier pass skipped, so the scan
    // repeats until a whole pass adds nothing.
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t k = i + 1; k < parts.size(); ++k) {
        if (taken[k] || std::find(band.begin(), band.end(), k) != band.end()) continue;
        if (!ShareBand(band_box, parts[k]->bounding_box())) continue;
        band.push_back(k);
        band_box += parts[k]->bounding_box();
        grown = true;
      }
    }
    bool staggered = false;
    for (size_t a = 0; a < band.size() && !staggered; ++a) {
      for (size_t b = a + 1; b < band.size() && !staggered; ++b) {
        staggered = Staggered(parts[band[a]], parts[band[b]]);
      }
    }
    // Without staggered cells just this partition is set aside. The others of its band get their
    // own turn, where a band that starts lower may still turn out to be staggered.
    if (!staggered) {
      pending.push_back(parts[i]);
      taken[i] = true;
      continue;
    }
    // Lines passed over already that share the band belong to its cells too.
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t k = 0; k < i; ++k) {
        if (!taken[k] || std::find(band.begin(), band.end(), k) != band.end()) continue;
        if (std::find(pending.begin(), pending.end(), parts[k]) == pending.end()) continue;
        if (!ShareBand(band_box, parts[k]->bounding_box())) continue;
        band.push_back(k);
        band_box += parts[k]->bounding_box();
        pending.erase(std::find(pending.begin(), pending.end(), parts[k]));
        grown = true;
      }
    }
    std::sort(band.begin(), band.end());
    // What remains in pending was met before this band and has to be read before its cells, so it
    // is closed as a piece first. The clear gives the moved-from vector a known state for further
    // use.
    if (!pending.empty()) pieces.push_back(std::move(pending));
    pending.clear();
    for (size_t k : band) taken[k] = true;
    // Cells: the band cut at the gaps between partitions wider than twice the tallest
    // line; a cell's lines keep their order.
    std::vector<size_t> by_left = band;
    // The sort is stable and starts from line order, so partitions with the same left edge keep
    // that order.
    std::stable_sort(by_left.begin(), by_left.end(), [&parts](size_t x, size_t y) {
      return parts[x]->bounding_box().left() < parts[y]->bounding_box().left();
    });
    int line_height = 0;
    for (size_t k : band) line_height = std::max(line_height, parts[k]->median_height());
    size_t cell_start = 0;
    int cell_right = parts[by_left.front()]->bounding_box().right();
    // The loop runs one step past the end so that the last cell is closed by the same code. With a
    // line height of 20 and a cell reaching to x = 200, a partition starting at 240 still belongs
    // to the cell and one starting at 241 opens the next.
    for (size_t k = 1; k <= by_left.size(); ++k) {
      if (k < by_left.size() &&
          parts[by_left[k]]->bounding_box().left() - cell_right <= 2 * line_height) {
        // The maximum is needed because partitions come by their left edge, and an earlier wide
        // line can reach further right than a later short one.
        cell_right = std::max<int>(cell_right, parts[by_left[k]]->bounding_box().right());
        continue;
      }
      std::vector<size_t> cell(by_left.begin() + cell_start, by_left.begin() + k);
      std::sort(cell.begin(), cell.end());
      std::vector<ColPartition*> piece;
      for (size_t m : cell) piece.push_back(parts[m]);
      pieces.push_back(std::move(piece));
      if (k < by_left.size()) {
        cell_start = k;
        cell_right = parts[by_left[k]]->bounding_box().right();
      }
    }
  }
  if (!pending.empty()) pieces.push_back(std::move(pending));
  return pieces;
}

// Moves the partitions' blobs into a new working block of block and the partitions to used.
TO_BLOCK* MoveBlobsToBlock(bool vertical_text, int line_spacing, BLOCK* block,
                           const std::vector<ColPartition*>& parts,
                           std::vector<ColPartition*>* used_parts) {
  // Takes charge of the new block: the caller gets a working block for it, or nullptr after the
  // block has been deleted. The partitions go to used_parts in both cases, so they can be freed
  // later whatever the result.
  const TBOX& block_box = block->bounding_box();
  // The range covers the longer side of the block, since widths or heights are counted depending
  // on the text direction. The inner maximum keeps at least one bucket when the box is empty.
  IntHistogram sizes(0, std::max(1, std::max<int>(block_box.width(), block_box.height())) - 1);
  const bool text_type = block->pdblk.IsText();
  TO_BLOCK* to_block = new TO_BLOCK(block);
  BLOBNBOX_IT blob_it(&to_block->blobs);
  for (ColPartition* part : parts) {
    for (BLOBNBOX* blob : part->boxes()) {
      // A blob that belongs to another partition is left to that one, because one blob must not
      // end up in two blocks. A blob without an owner is reported but still taken.
      if (blob->owner() != part) {
        tprintf("Ownership incorrect for blob:");
        blob->bounding_box().print();
        if (blob->owner() != nullptr) continue;
      }
      // The size across the line is what counts: the width for vertical text, the height
      // otherwise. Blocks of other kinds collect no sizes.
      if (text_type) {
        const TBOX& box = blob->bounding_box();
        sizes.add(vertical_text ? box.width() : box.height(), 1);
      }
      blob_it.add_to_end(blob);
    }
    // The partition keeps no pointer to blobs the block now owns.
    part->set_owns_blobs(false);
    part->ReleaseBoxes();
    used_parts->push_back(part);
  }
  // A text block without blobs has nothing to recognise and is dropped. Blocks of other kinds stay
  // even when they hold no blobs, as their outline alone is of use.
  if (text_type && to_block->blobs.empty()) {
    delete to_block;
    delete block;
    return nullptr;
  }
  to_block->line_size = static_cast<float>(sizes.median());
  const int extent = vertical_text ? block_box.width() : block_box.height();
  // The last line of a list carries the page height as its spacing, so a block made of that line
  // alone would get an absurd value. For a page height of 3000 and a block 40 high the spacing
  // becomes 40 and the largest blob size 41.
  if (extent < line_spacing) line_spacing = extent;
  to_block->line_spacing = static_cast<float>(line_spacing);
  to_block->max_blob_size = static_cast<float>(extent + 1);
  return to_block;
}

// The least that serves vertical text: the union of the lines as a rectangle.
TO_BLOCK* VerticalTextBlock(const std::vector<ColPartition*>& parts,
                            std::vector<ColPartition*>* used_parts) {
  TBOX box = parts.front()->bounding_box();
  // The width has to be read before the loop widens the box to the union, as one vertical line's
  // width serves as the line spacing.
  const int line_spacing = box.width();
  for (const ColPartition* part : parts) box += part->bounding_box();
  BLOCK* block = new BLOCK("", true, 0, 0, box.left(), box.bottom(), box.right(), box.top());
  block->pdblk.set_poly_block(new POLY_BLOCK(box, parts.front()->type()));
  return MoveBlobsToBlock(true, line_spacing, block, parts, used_parts);
}

// Both lists are extended together so that blocks and working blocks keep the same order. A
// nullptr from a dropped text block is passed over here, which spares the callers a check.
void AppendBlock(TO_BLOCK* to_block, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
  if (to_block == nullptr) return;
  blocks->push_back(to_block->block);
  to_blocks->push_back(to_block);
}

// Deletes a partition whose blobs went to a block.
void DeleteUsedPartition(ColPartition* part) {
  // Partner links are cut before the object goes away, and the blobs are disowned and released so
  // that deleting the partition does not touch blobs that now belong to a block.
  part->ClearPartners();
  part->set_owns_blobs(false);
  part->ReleaseBoxes();
  delete part;
}

bool MatchingColumns(const ColPartition& a, const ColPartition& b) {
  // Skewed edges have a different x at each height, so both columns are measured at one height
  // midway between them. For positive edges the coarse units accept differences up to 20 pixels,
  // refuse those from 40, and depend on the position in between: 100 and 139 give 5 and 6 and
  // match, 119 and 140 give 5 and 7 and do not.
  const int y = (a.MidY() + b.MidY()) / 2;
  return std::abs(a.LeftEdgeAt(y) / kColumnWidthFactor - b.LeftEdgeAt(y) / kColumnWidthFactor) <=
             1 &&
         std::abs(a.RightEdgeAt(y) / kColumnWidthFactor -
                  b.RightEdgeAt(y) / kColumnWidthFactor) <= 1;
}

// The walk of BuildBlocks: the working sets of the current layout and where each partition
// went.
class BlockBuilder {
 public:
  // The context is kept by reference and the used list by pointer, so both must outlive the
  // builder.
  BlockBuilder(const BlockContext& context, std::vector<ColPartition*>* used_parts)
      : context_(context), used_parts_(used_parts) {}

  bool HasSets() const { return !sets_.empty(); }
  // Serves pages, or tops of pages, without a column layout. At least one set has to exist before
  // partitions are added, because the set index is clamped to the last set.
  void StartSingleSet() { sets_.push_back(std::make_unique<WorkingPartSet>(nullptr)); }

  // Re-maps the working sets to columns: matching columns keep their set, other sets are
  // completed and their blocks go to the first new set.
  void ChangeWorkColumns(const ColPartitionSet& columns) {
    // The new list alternates gap sets and column sets, beginning and ending with a gap, so column
    // i sits at index 2i + 1. Two columns give five sets with the columns at 1 and 3. Old sets are
    // passed over from left to right exactly once, which keeps the completed blocks in that order.
    std::vector<std::unique_ptr<WorkingPartSet>> new_sets;
    BLOCK_LIST completed;
    TO_BLOCK_LIST completed_to;
    size_t src = 0;
    for (ColPartition* column : columns.parts()) {
      while (src < sets_.size() && (sets_[src]->column() == nullptr ||
                                    sets_[src]->column()->right_key() <= column->left_key())) {
        Complete(sets_[src].get(), &completed, &completed_to);
        ++src;
      }
      new_sets.push_back(std::make_unique<WorkingPartSet>(nullptr));
      // The loop above has skipped sets without a column, so the pointer is not null here. A set
      // that does not match stays in line and may still match a later column.
      if (src < sets_.size() && MatchingColumns(*sets_[src]->column(), *column)) {
        sets_[src]->set_column(column);
        new_sets.push_back(std::move(sets_[src]));
        ++src;
      } else {
        new_sets.push_back(std::make_unique<WorkingPartSet>(column));
      }
    }
    for (; src < sets_.size(); ++src) Complete(sets_[src].get(), &completed, &completed_to);
    new_sets.push_back(std::make_unique<WorkingPartSet>(nullptr));
    if (textord_debug_tabfind > 0 && !sets_.empty()) {
      tprintf("Changed column groups at grid index %d, y=%d\n", grid_y_, y_);
    }
    // The first new set is emitted before the others, so blocks finished under the old layout come
    // before what the new sets will produce.
    new_sets.front()->InsertCompletedBlocks(&completed, &completed_to);
    // Kept sets only change owner and stay at the same address, so their entries in set_of_ remain
    // valid. The other old sets were completed, which removed their entries, before they are
    // destroyed here.
    sets_ = std::move(new_sets);
    columns_ = &columns;
  }

  void AddToWorkingSet(ColPartition* part) {
    if (!done_.insert(part).second) return;
    // A partition follows its single upper partner into the same set, even when its own columns
    // would suggest another. The lookup fails when the partner has not been placed yet or its set
    // has been completed; the columns then decide.
    ColPartition* partner = part->SingletonPartner(true);
    if (partner != nullptr) {
      auto found = set_of_.find(partner);
      if (found != set_of_.end()) {
        found->second->AddPartition(part);
        set_of_[part] = found->second;
        return;
      }
      if (textord_debug_tabfind > 0) {
        tprintf("Partition with partner has no working set!:");
        part->Print();
      }
    }
    const int last_index = static_cast<int>(sets_.size()) - 1;
    int first_column = part->first_column();
    int last_column = part->last_column();
    bool spanning = last_column != first_column && !IsPulloutKind(part->type());
    int first_overlap, last_overlap;
    if (!part->IsLineType() && OverlappedColumns(*part, &first_overlap, &last_overlap) &&
        last_overlap > first_overlap) {
      // Whatever its kind, a partition reaching into several columns (a centred heading)
      // is read before what follows in each of them.
      first_column = 2 * first_overlap + 1;
      last_column = 2 * last_overlap + 1;
      spanning = true;
    }
    // Clamping sends everything to set 0 while there is a single set without columns.
    const int first = std::min(std::max(first_column, 0), last_index);
    WorkingPartSet* work_set = sets_[first].get();
    if (spanning) {
      // A spanning partition ends the columns it spans: their blocks come before it.
      BLOCK_LIST completed;
      TO_BLOCK_LIST completed_to;
      const int last = std::min(std::max(last_column, first), last_index);
      // The sets are emptied from left to right, the receiving one included, and their blocks are
      // then put into that leftmost set. The spanning partition is added last, so its own block
      // follows them and precedes whatever the columns collect afterwards.
      for (int i = first; i <= last; ++i) Complete(sets_[i].get(), &completed, &completed_to);
      work_set->InsertCompletedBlocks(&completed, &completed_to);
    }
    set_of_[part] = work_set;
    work_set->AddPartition(part);
  }

  // Completes every set left to right into the output.
  void Finish(BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
    for (auto& set : sets_) Complete(set.get(), blocks, to_blocks);
    sets_.clear();
  }

  void set_position(int grid_y, int y) {
    grid_y_ = grid_y;
    y_ = y;
  }

 private:
  // The first and last column of the current layout that part's x range reaches into.
  bool OverlappedColumns(const ColPartition& part, int* first, int* last) const {
    if (columns_ == nullptr) return false;
    const TBOX& box = part.bounding_box();
    const int y = part.MidY();
    *first = -1;
    *last = -1;
    const std::vector<ColPartition*>& columns = columns_->parts();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      // The edges are taken at the partition's middle height, since they may be tilted. Touching
      // an edge already counts as reaching into the column.
      if (box.left() <= columns[i]->RightEdgeAt(y) && box.right() >= columns[i]->LeftEdgeAt(y)) {
        if (*first < 0) *first = i;
        *last = i;
      }
    }
    return *first >= 0;
  }

  void Complete(WorkingPartSet* set, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
    // The entries must go first, because extracting the blocks clears the set's list of
    // partitions. A leftover entry would send a lower partner to a set that is already finished.
    for (ColPartition* part : set->parts()) set_of_.erase(part);
    set->ExtractCompletedBlocks(context_, used_parts_, blocks, to_blocks);
  }

  const BlockContext& context_;
  std::vector<ColPartition*>* used_parts_;
  // Ordered left to right, which is also the output order. Entries are null only while sets are
  // being handed over to a new layout.
  std::vector<std::unique_ptr<WorkingPartSet>> sets_;
  // Holds plain pointers into sets_, with entries just for partitions waiting in a set that has
  // not been completed.
  std::unordered_map<ColPartition*, WorkingPartSet*> set_of_;
  std::unordered_set<ColPartition*> done_;
  const ColPartitionSet* columns_ = nullptr;
  int grid_y_ = 0;
  int y_ = 0;
};

// Rotates each blob's outlines by rotation, splitting blobs of several outlines back into
// one blob per outline, and re-measures the boxes.
void RotateAndExplodeBlobs(const FPOINT& rotation, BLOBNBOX_LIST* blobs, IntHistogram* widths,
                           IntHistogram* heights) {
  // The rotation is a (cosine, sine) pair, so (1, 0) means no turn and the outlines can be left
  // alone.
  const bool rotate = rotation.x() != 1.0f || rotation.y() != 0.0f;
  BLOBNBOX_LIST result;
  BLOBNBOX_IT out(&result);
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.extract();
    C_BLOB* cblob = blob->cblob();
    // Outlines may be taken apart only when the blob owns them, because the old blob is deleted
    // once they have moved to the pieces. Region type and flow are copied over, as a new blob does
    // not know them.
    if (cblob != nullptr && blob->owns_cblob() && cblob->out_list()->length() > 1) {
      C_OUTLINE_IT ol_it(cblob->out_list());
      for (ol_it.mark_cycle_pt(); !ol_it.cycled_list(); ol_it.forward()) {
        BLOBNBOX* piece = new BLOBNBOX(new C_BLOB(ol_it.extract()));
        piece->set_region_type(blob->region_type());
        piece->set_flow(blob->flow());
        out.add_to_end(piece);
      }
      delete blob;
      continue;
    }
    out.add_to_end(blob);
  }
  // Measuring waits for a second pass so that split pieces and whole blobs are treated alike and
  // the sizes are those after the turn.
  BLOBNBOX_IT done(&result);
  for (done.mark_cycle_pt(); !done.cycled_list(); done.forward()) {
    BLOBNBOX* blob = done.data();
    if (blob->cblob() != nullptr) {
      if (rotate) blob->cblob()->rotate(rotation);
      blob->compute_bounding_box();
    } else if (rotate) {
      blob->rotate_box(rotation);
    }
    widths->add(blob->bounding_box().width(), 1);
    heights->add(blob->bounding_box().height(), 1);
  }
  it.add_list_after(&result);
}

// A partition of text-like blobs as a row of its own (sparse modes).
TO_ROW* MakeToRow(ColPartition* part) {
  // A row needs a blob to be created from, so it starts with the first one the partition really
  // owns and the others are added to it. If it owns none, the result is nullptr and the caller has
  // to leave the row out.
  const int line_size = part->IsVerticalType() ? part->median_width() : part->median_height();
  TO_ROW* row = nullptr;
  for (BLOBNBOX* blob : part->boxes()) {
    if (blob->owner() != part) continue;
    const float top = blob->bounding_box().top();
    const float bottom = blob->bounding_box().bottom();
    if (row == nullptr) {
      row = new TO_ROW(blob, top, bottom, static_cast<float>(line_size));
    } else {
      row->add_blob(blob, top, bottom, static_cast<float>(line_size));
    }
  }
  part->set_owns_blobs(false);
  part->ReleaseBoxes();
  return row;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Spacing tests.

bool SpacingsAgree(const ColPartition& a, const ColPartition& b, int resolution) {
  const int bottom_error = std::max(BottomMargin(a, resolution), BottomMargin(b, resolution));
  const int top_error = std::max(TopMargin(a, resolution), TopMargin(b, resolution));
  // Bottoms must agree, while tops have a second chance: one line without tall letters makes one
  // top spacing smaller and its neighbour larger by the same amount. With bottoms of 40 and 40 and
  // tops of 30 and 50, the tops sum to 80, twice the bottom spacing, and the lines still agree.
  return std::abs(a.bottom_spacing() - b.bottom_spacing()) <= bottom_error &&
         (std::abs(a.top_spacing() - b.top_spacing()) <= top_error ||
          std::abs(a.top_spacing() + b.top_spacing() - 2 * a.bottom_spacing()) <= bottom_error);
}

bool SpacingMatches(const ColPartition& a, int spacing, int resolution) {
  return std::abs(a.bottom_spacing() - spacing) <= BottomMargin(a, resolution) &&
         std::abs(a.top_spacing() - spacing) <= TopMargin(a, resolution);
}

bool SumsMatch(const ColPartition& a, const ColPartition& b, int spacing, int resolution) {
  const int bottom_error = std::max(BottomMargin(a, resolution), BottomMargin(b, resolution));
  const int top_error = std::max(TopMargin(a, resolution), TopMargin(b, resolution));
  const int bottom_sum = a.bottom_spacing() + b.bottom_spacing();
  const int top_sum = a.top_spacing() + b.top_spacing();
  // A displaced line splits the regular distance unevenly, but the sum survives. For a typical
  // spacing of 40, pairs such as 25 and 15 match once the spacing, and 48 and 32 match twice.
  // Bottoms and tops have to fit the same multiple.
  return (std::abs(spacing - bottom_sum) <= bottom_error &&
          std::abs(spacing - top_sum) <= top_error) ||
         (std::abs(2 * spacing - bottom_sum) <= bottom_error &&
          std::abs(2 * spacing - top_sum) <= top_error);
}

int TypicalSpacing(const std::vector<ColPartition*>& parts, size_t from, int page_height) {
  // Tops and bottoms share one histogram, and its median is little affected by a few odd gaps.
  // Lines before from are left out, so a finished group does not influence the estimate for the
  // next.
  IntHistogram stats(0, std::max(1, page_height) - 1);
  for (size_t i = from; i < parts.size(); ++i) {
    stats.add(parts[i]->top_spacing(), 1);
    stats.add(parts[i]->bottom_spacing(), 1);
  }
  return static_cast<int>(stats.median() + 0.5);
}

namespace {

// The six places of the window: above 2, above 1, upper, lower, below 1, below 2.
enum WindowPlace { kAbove2, kAbove1, kUpper, kLower, kBelow1, kBelow2, kPlaces };

// A blip centred on place `upper` (shifted by offset): upper and lower sum to the typical
// spacing (or twice it) and a neighbour has the typical spacing.
bool SpacingBlip(int resolution, int spacing, ColPartition* const* window, int offset) {
  // Moving the base pointer lets the same test look one place lower. With an offset of 1 it reads
  // up to window place 5, so the window must hold the places after its centre.
  ColPartition* const* places = window + offset;
  if (places[kUpper] == nullptr || places[kLower] == nullptr) return false;
  if (!SumsMatch(*places[kUpper], *places[kLower], spacing, resolution)) return false;
  return (places[kAbove1] != nullptr && SpacingMatches(*places[kAbove1], spacing, resolution)) ||
         (places[kBelow1] != nullptr && SpacingMatches(*places[kBelow1], spacing, resolution));
}

void PrintPlace(const ColPartition* part, const ColPartition* before) {
  if (part == nullptr) {
    tprintf("NULL");
    if (before != nullptr) {
      const ColPartition* lower = before->SingletonPartner(false);
      if (lower != nullptr) {
        tprintf(" Lower partner:");
        lower->Print();
      } else {
        tprintf(" nullptr lower partner:\n");
      }
    } else {
      tprintf("\n");
    }
  } else {
    tprintf("Top = %d, bottom = %d\n", part->top_spacing(), part->bottom_spacing());
  }
}

}  // namespace

void EvenOutSpacings(int resolution, int page_height, const std::vector<ColPartition*>& parts) {
  // Two slots of padding before the list and after it keep the window simple; the window
  // covers list positions pos-2 .. pos+3 where pos is the position of upper.
  const int n = static_cast<int>(parts.size());
  // Positions outside the list read as nullptr, and the window tests treat that as no neighbour.
  auto at = [&](int i) -> ColPartition* { return i >= 0 && i < n ? parts[i] : nullptr; };
  int group_start = 0;
  int spacing = TypicalSpacing(parts, 0, page_height);
  for (int pos = 0; pos < n; ++pos) {
    ColPartition* window[kPlaces + 2] = {at(pos - 2), at(pos - 1), at(pos),    at(pos + 1),
                                         at(pos + 2), at(pos + 3), nullptr,    nullptr};
    ColPartition* window_shifted_up[kPlaces] = {at(pos - 3), at(pos - 2), at(pos - 1),
                                                at(pos),     at(pos + 1), at(pos + 2)};
    ColPartition* upper = window[kUpper];
    ColPartition* lower = window[kLower];
    bool ends = lower == nullptr;
    // A disagreement ends the group unless it is explained by a blip here, one line up or one line
    // down. In the two shifted cases the line outside the blip must itself have the typical
    // spacing, so a real change of spacing is not hidden.
    if (!ends && !SpacingsAgree(*upper, *lower, resolution)) {
      const bool centred = SpacingBlip(resolution, spacing, window, 0);
      // Shifted up: above 1 and upper play upper and lower.
      const bool shifted_up = window[kAbove1] != nullptr &&
                              SpacingBlip(resolution, spacing, window_shifted_up, 0) &&
                              SpacingMatches(*lower, spacing, resolution);
      // Shifted down: lower and below 1 play upper and lower.
      const bool shifted_down = window[kBelow1] != nullptr &&
                                SpacingBlip(resolution, spacing, window, 1) &&
                                SpacingMatches(*upper, spacing, resolution);
      ends = !centred && !shifted_up && !shifted_down;
    }
    if (!ends) continue;
    if (textord_debug_tabfind > 0) {
      tprintf("Spacing run ended. Cause:");
      if (lower == nullptr) {
        tprintf("No more lines\n");
      } else {
        tprintf("Spacing change. Spacings:\n");
        for (int place = 0; place < kPlaces; ++place) {
          PrintPlace(window[place], place > 0 ? window[place - 1] : nullptr);
        }
      }
    }
    // The line at pos is left out of the mean and keeps its own spacing, because its distance is
    // the one leading to the next group. That preserved gap is what the spacing runs later cut at.
    // A group of one line has nothing to average.
    if (pos > group_start) {
      double total_top = 0.0, total_bottom = 0.0;
      for (int i = group_start; i < pos; ++i) {
        total_top += parts[i]->top_spacing();
        total_bottom += parts[i]->bottom_spacing();
      }
      const int count = pos - group_start;
      const int top = static_cast<int>(total_top / count + 0.5);
      const int bottom = static_cast<int>(total_bottom / count + 0.5);
      if (textord_debug_tabfind > 0) tprintf("Mean spacing = %d/%d\n", top, bottom);
      for (int i = group_start; i < pos; ++i) {
        parts[i]->set_top_spacing(top);
        parts[i]->set_bottom_spacing(bottom);
        if (textord_debug_tabfind > 0) {
          tprintf("Setting mean on:");
          parts[i]->Print();
        }
      }
    }
    group_start = pos + 1;
    // The next group may be set with a different spacing, so the typical value is estimated anew
    // from the lines that remain.
    if (group_start < n) spacing = TypicalSpacing(parts, group_start, page_height);
  }
}

std::vector<std::vector<ColPartition*>> SpacingRuns(const BlockContext& context,
                                                    const std::vector<ColPartition*>& parts) {
  std::vector<std::vector<ColPartition*>> runs;
  if (parts.empty()) return runs;
  const int page_height = context.tright.y() - context.bleft.y();
  int max_line_height = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    ColPartition* part = parts[i];
    // Callers must sort out partitions without blobs first, as the working sets do before they ask
    // for runs.
    ASSERT_HOST(!part->boxes().empty());
    const TBOX& box = part->bounding_box();
    max_line_height = std::max<int>(max_line_height, box.height());
    IntHistogram side_steps(0, std::max<int>(1, box.height()) - 1);
    const std::vector<BLOBNBOX*>& blobs = part->boxes();
    for (size_t b = 1; b < blobs.size(); ++b) {
      // The median step between neighbouring blob bottoms shows how uneven or sloped the line is,
      // and it widens the tolerance of the spacing tests. A line with one blob has no steps and
      // gets 0.
      side_steps.add(std::abs(blobs[b]->bounding_box().bottom() -
                              blobs[b - 1]->bounding_box().bottom()),
                     1);
    }
    const double step = side_steps.get_total() > 0 ? side_steps.median() : 0.0;
    part->set_side_step(static_cast<int>(step + 0.5));
    if (i + 1 < parts.size()) {
      // The y axis points up, so a next line further down gives a positive distance: bottoms at
      // 500 and 460 make 40. The last line has no successor and gets the page height instead.
      part->set_bottom_spacing(part->median_bottom() - parts[i + 1]->median_bottom());
      part->set_top_spacing(part->median_top() - parts[i + 1]->median_top());
    } else {
      part->set_bottom_spacing(page_height);
      part->set_top_spacing(page_height);
    }
    if (textord_debug_tabfind > 0) {
      part->Print();
      tprintf("side step = %.2f, top spacing = %d, bottom spacing=%d\n", step, part->top_spacing(),
              part->bottom_spacing());
    }
  }
  // Evening out has to follow the measuring of the whole list, because it looks at lines on both
  // sides, and has to precede the cutting below, which compares the averaged values.
  EvenOutSpacings(context.resolution, page_height, parts);
  const int threshold = max_line_height * kMaxSameBlockLineSpacing;
  std::vector<ColPartition*> current;
  size_t i = 0;
  while (i < parts.size()) {
    ColPartition* part = parts[i++];
    current.push_back(part);
    ColPartition* next = i < parts.size() ? parts[i] : nullptr;
    if (next != nullptr && part->bottom_spacing() <= threshold &&
        SpacingsAgree(*part, *next, context.resolution)) {
      if (textord_debug_tabfind > 0) {
        tprintf("Spacings equal: upper:%d/%d, lower:%d/%d, median:%d/%d\n", part->top_spacing(),
                part->bottom_spacing(), next->top_spacing(), next->bottom_spacing(),
                part->median_height(), next->median_height());
      }
      continue;
    }
    if (next != nullptr && part->bottom_spacing() <= threshold) {
      // The line after a spacing change goes with the block it matches in size.
      ColPartition* third = i + 1 < parts.size() ? parts[i + 1] : nullptr;
      if (textord_debug_tabfind > 0) {
        tprintf("Spacings unequal: upper:%d/%d, lower:%d/%d, sizes %d %d %d\n",
                part->top_spacing(), part->bottom_spacing(), next->top_spacing(),
                next->bottom_spacing(), part->median_height(), next->median_height(),
                third != nullptr ? third->median_height() : 0);
      }
      // The end of a paragraph shows up here: with heights of 20, a spacing of 40 above next and
      // 70 below it, next fits this run and not the following one. With 60 above and 40 below it
      // would open the next run.
      const bool joins_this = SizesSimilar(*part, *next) &&
                              next->median_height() * kMaxSameBlockLineSpacing >
                                  part->bottom_spacing() &&
                              part->median_height() * kMaxSameBlockLineSpacing >
                                  part->top_spacing();
      const bool joins_next = third != nullptr && SizesSimilar(*next, *third) &&
                              third->median_height() * kMaxSameBlockLineSpacing >
                                  next->bottom_spacing() &&
                              next->median_height() * kMaxSameBlockLineSpacing >
                                  next->top_spacing() &&
                              next->bottom_spacing() <= part->bottom_spacing();
      // When next suits both sides, or neither, it is not added and begins a run of its own. The
      // extra step of i keeps it from being used again.
      if (joins_this && !joins_next) {
        current.push_back(next);
        ++i;
        if (textord_debug_tabfind > 0) tprintf("Added line to current block.\n");
      }
    }
    runs.push_back(std::move(current));
    current.clear();
  }
  return runs;
}

// ---------------------------------------------------------------------------------------------
// One block from a run.

TO_BLOCK* BlockFromRun(const BlockContext& context, std::vector<ColPartition*> parts,
                       std::vector<ColPartition*>* used_parts) {
  if (parts.empty()) return nullptr;
  // The vector was passed by value, so sorting it leaves the caller's order alone. The edge
  // tracing relies on this order, as it goes from the top partition down and back up.
  SortIntoReadingOrder(&parts);
  ColPartition* first = parts.front();
  const BlockKind kind = first->type();
  if (kind == PT_VERTICAL_TEXT) return VerticalTextBlock(parts, used_parts);
  // The run's lines share the spacing evened out by the spacing runs.
  int line_spacing = first->bottom_spacing();
  // A spacing smaller than the letters are high cannot be a line distance, so the height of the
  // first line's box is used in its place.
  if (line_spacing < first->median_height()) line_spacing = first->bounding_box().height();
  std::vector<IPOINT> vertices;
  int min_x = INT_MAX, max_x = INT_MIN, min_y = INT_MAX, max_y = INT_MIN;
  RunWalk walk{parts, 0};
  int iteration = 0;
  do {
    IPOINT start, end;
    if (iteration == 0) {
      LeftEdgeRun(&walk, &start, &end);
    } else {
      RightEdgeRun(&walk, &start, &end);
    }
    start = ClipPoint(context, start);
    end = ClipPoint(context, end);
    vertices.push_back(start);
    vertices.push_back(end);
    for (const IPOINT& p : {start, end}) {
      min_x = std::min<int>(min_x, p.x());
      max_x = std::max<int>(max_x, p.x());
      min_y = std::min<int>(min_y, p.y());
      max_y = std::max<int>(max_y, p.y());
    }
    // The left side is complete when its walk is back at the first partition, and the right side
    // when its walk is back at the last. Setting the index to the last partition starts the right
    // side at the bottom, where the left one ended.
    if ((iteration == 0 && walk.at_first()) || (iteration == 1 && walk.at_last())) {
      ++iteration;
      walk.index = parts.size() - 1;
    }
  } while (iteration < 2);
  if (textord_debug_tabfind > 0) {
    tprintf("Making block at (%d,%d)->(%d,%d)\n", min_x, min_y, max_x, max_y);
  }
  // The rectangle comes from the clipped corners and not from the partitions' boxes, so it agrees
  // with the polygon set below.
  BLOCK* block = new BLOCK("", true, 0, 0, static_cast<int16_t>(min_x),
                           static_cast<int16_t>(min_y), static_cast<int16_t>(max_x),
                           static_cast<int16_t>(max_y));
  block->pdblk.set_poly_block(new POLY_BLOCK(vertices, kind));
  return MoveBlobsToBlock(false, line_spacing, block, parts, used_parts);
}

// ---------------------------------------------------------------------------------------------
// Working sets.

void WorkingPartSet::InsertCompletedBlocks(BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
  BLOCK_IT block_it(&completed_blocks_);
  block_it.add_list_before(blocks);
  TO_BLOCK_IT to_block_it(&completed_to_blocks_);
  to_block_it.add_list_before(to_blocks);
}

void WorkingPartSet::ExtractCompletedBlocks(const BlockContext& context,
                                            std::vector<ColPartition*>* used_parts,
                                            BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
  // Open partitions are turned into blocks first, so they land behind the blocks this set had
  // already completed, and everything is then appended to the end of the output.
  MakeBlocks(context, used_parts);
  BLOCK_IT block_it(blocks);
  block_it.move_to_last();
  block_it.add_list_after(&completed_blocks_);
  TO_BLOCK_IT to_block_it(to_blocks);
  to_block_it.move_to_last();
  to_block_it.add_list_after(&completed_to_blocks_);
}

void WorkingPartSet::MakeBlocks(const BlockContext& context,
                                std::vector<ColPartition*>* used_parts) {
  // Line order first: each partition moves back past those it reads before, so the cells of
  // one row stay together, left to right, and above the rule that closes the row.
  for (size_t k = 1; k < parts_.size(); ++k) {
    ColPartition* part = parts_[k];
    size_t j = k;
    while (j > 0 && MovesBefore(part, parts_[j - 1])) {
      parts_[j] = parts_[j - 1];
      --j;
    }
    parts_[j] = part;
  }
  size_t i = 0;
  while (i < parts_.size()) {
    // Partitions chained by single partners, or following each other with similar kinds,
    // form one group; the line spacing then decides the real block boundaries.
    std::vector<ColPartition*> group;
    bool text_block = false;
    ColPartition* next_part = nullptr;
    do {
      ColPartition* part = parts_[i++];
      // One such partition makes the whole group text, and the flag then stays set while the group
      // grows. It selects both the looser joining rule below and the splitting by line spacing.
      if (part->region_type() == REGION_UNKNOWN ||
          (part->IsTextType() && part->type() != PT_TABLE)) {
        text_block = true;
      }
      group.push_back(part);
      next_part = part->SingletonPartner(false);
      // A lower partner counts only if it is next in the list, as groups are taken as consecutive
      // stretches.
      if (i >= parts_.size() || next_part != parts_[i]) next_part = nullptr;
      if (next_part == nullptr && i < parts_.size()) {
        ColPartition* following = parts_[i];
        const TBOX& box = part->bounding_box();
        const TBOX& next_box = following->bounding_box();
        // The follower must not lie wholly above this partition. In a text group it may be any
        // distance below, because the spacing runs will cut at large gaps. Groups of other kinds
        // get no such cut, so there the two boxes have to touch or overlap vertically.
        if (KindsSimilar(part->type(), following->type()) && !part->IsLineType() &&
            !following->IsLineType() && next_box.bottom() <= box.top() &&
            (text_block || box.bottom() <= next_box.top())) {
          next_part = following;
        }
      }
    } while (i < parts_.size() && next_part != nullptr);
    if (!text_block) {
      // A table's rows whose cells hold different numbers of lines are read cell by cell.
      for (std::vector<ColPartition*>& piece : CellPieces(group)) {
        AppendBlock(BlockFromRun(context, std::move(piece), used_parts), &completed_blocks_,
                    &completed_to_blocks_);
      }
      continue;
    }
    std::vector<ColPartition*> with_blobs;
    for (ColPartition* part : group) {
      // Partitions without blobs cannot be measured and would trip the assertion in the spacing
      // runs. They are still recorded as used so that they get freed.
      if (part->boxes().empty()) {
        used_parts->push_back(part);
      } else {
        with_blobs.push_back(part);
      }
    }
    for (const std::vector<ColPartition*>& piece : CellPieces(with_blobs)) {
      for (std::vector<ColPartition*>& run : SpacingRuns(context, piece)) {
        AppendBlock(BlockFromRun(context, std::move(run), used_parts), &completed_blocks_,
                    &completed_to_blocks_);
      }
    }
  }
  // The partitions are now in used_parts and will be deleted from there, so the set must not keep
  // pointers to them.
  parts_.clear();
}

void BuildBlocks(ColPartitionGrid* grid, const std::vector<ColPartitionSet*>& best_columns,
                 const BlockContext& context, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks) {
  const std::vector<ColPartition*> parts = grid->AllPartitions();
  // The grid gives up its partitions before they are deleted below. It still serves afterwards to
  // turn coordinates into rows.
  grid->Clear();
  std::vector<ColPartition*> used_parts;
  std::vector<ColPartition*> noise_parts;
  {
    // The inner scope ends the builder, with its sets and lookup tables, before the partitions
    // they point to are deleted.
    BlockBuilder builder(context, &used_parts);
    const ColPartitionSet* current = nullptr;
    int previous_row = -1;
    for (ColPartition* part : parts) {
      const TBOX& box = part->bounding_box();
      int grid_x, grid_y;
      grid->GridCoords(box.left(), box.bottom(), &grid_x, &grid_y);
      // The layout is looked up once per run of partitions in the same row. A row without a layout
      // of its own keeps the current sets, and the same layout on several rows causes no change.
      if (grid_y != previous_row) {
        previous_row = grid_y;
        const ColPartitionSet* columns =
            grid_y >= 0 && grid_y < static_cast<int>(best_columns.size()) ? best_columns[grid_y]
                                                                          : nullptr;
        if (columns != nullptr && columns != current) {
          builder.set_position(grid_y, box.bottom());
          builder.ChangeWorkColumns(*columns);
          current = columns;
        }
        if (!builder.HasSets()) builder.StartSingleSet();
      }
      if (part->type() == PT_NOISE) {
        noise_parts.push_back(part);
        continue;
      }
      builder.AddToWorkingSet(part);
    }
    builder.Finish(blocks, to_blocks);
  }
  // Noise did not reach a set, so no block owns its blobs and they are deleted together with the
  // partition.
  for (ColPartition* part : noise_parts) {
    part->ClearPartners();
    part->DeleteBoxes();
    delete part;
  }
  // Deletion waits until this point because placing and grouping follow partner links, and a
  // partner may already have gone into a block by then.
  for (ColPartition* part : used_parts) DeleteUsedPartition(part);
}

void EachPartitionABlock(ColPartitionGrid* grid, const BlockContext& context, BLOCK_LIST* blocks,
                         TO_BLOCK_LIST* to_blocks) {
  (void)context;
  const std::vector<ColPartition*> parts = grid->AllPartitions();
  grid->Clear();
  for (ColPartition* part : parts) {
    const BlobRegion region = part->region_type();
    // A partition of unknown region counts as text when it has more than one blob. Whatever fails
    // the test is deleted with its blobs and yields no block.
    const bool text_like =
        part->IsTextType() || (region == REGION_UNKNOWN && part->boxes().size() > 1);
    if (!text_like || part->boxes().empty()) {
      part->ClearPartners();
      part->DeleteBoxes();
      delete part;
      continue;
    }
    const BlockKind kind = region == REGION_VERT_TEXT ? PT_VERTICAL_TEXT : PT_FLOWING_TEXT;
    // The box is a copy, as it is still needed after the row has taken the blobs out of the
    // partition.
    const TBOX box = part->bounding_box();
    BLOCK* block = new BLOCK("", true, 0, 0, box.left(), box.bottom(), box.right(), box.top());
    block->pdblk.set_poly_block(new POLY_BLOCK(box, kind));
    TO_BLOCK* to_block = new TO_BLOCK(block);
    TO_ROW* row = MakeToRow(part);
    if (row != nullptr) to_block->get_rows()->push_back(row);
    const bool vertical = region == REGION_VERT_TEXT;
    to_block->line_size = static_cast<float>(vertical ? part->median_width() : part->median_height());
    to_block->line_spacing = static_cast<float>(vertical ? box.width() : box.height());
    to_block->max_blob_size = to_block->line_spacing + 1.0f;
    // Keeps the line size above zero when no usable median exists.
    if (to_block->line_size <= 0.0f) to_block->line_size = 1.0f;
    blocks->push_back(block);
    to_blocks->push_back(to_block);
    DeleteUsedPartition(part);
  }
}

// ---------------------------------------------------------------------------------------------
// Back to the page.

void BlocksToPage(const BlockRotations& rotations, FPOINT* deskew, FPOINT* reskew,
                  TO_BLOCK_LIST* to_blocks) {
  // Mirroring the page reverses the sense of a rotation, so the two skew corrections trade places.
  // They are swapped through the pointers, which means the caller sees the exchange too.
  if (rotations.right_to_left) std::swap(*deskew, *reskew);
  int block_index = 1;
  TO_BLOCK_IT it(to_blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++block_index) {
    TO_BLOCK* to_block = it.data();
    BLOCK* block = to_block->block;
    POLY_BLOCK* poly = block->pdblk.poly_block();
    if (rotations.right_to_left && poly != nullptr) {
      POLY_BLOCK* mirrored = new POLY_BLOCK(poly->vertices(), poly->isA());
      mirrored->reflect_in_y_axis();
      block->pdblk.set_poly_block(mirrored);
      // The block now holds the mirrored polygon, so the local pointer has to follow it for the
      // type test below.
      poly = mirrored;
    }
    // The order matters: the mirroring is undone first, then the skew, and the quarter turn for
    // vertical text comes last.
    block->rotate(*reskew);
    block->set_right_to_left(rotations.right_to_left);
    block->set_skew(*reskew);
    FPOINT classify_rotation = rotations.text_rotation;
    FPOINT block_rotation(1.0f, 0.0f);
    if (poly != nullptr && poly->isA() == PT_VERTICAL_TEXT) {
      // Vertical text is turned a quarter relative to the rest: back the original way up
      // when the page was turned already, else a quarter clockwise.
      block_rotation =
          rotations.rerotate.x() == 0.0f ? rotations.rerotate : FPOINT(0.0f, -1.0f);
      block->rotate(block_rotation);
      classify_rotation = FPOINT(1.0f, 0.0f);
    }
    block_rotation.rotate(rotations.rotation);
    const FPOINT blob_rotation = block_rotation;
    // The stored value is the inverse of the turn given to the blobs. For a unit vector that means
    // negating the sine, so (0, -1) is stored as (0, 1).
    block->set_re_rotation(FPOINT(block_rotation.x(), -block_rotation.y()));
    block->set_classify_rotation(classify_rotation);
    if (textord_debug_tabfind > 0) {
      tprintf("Blk %d, type %d rerotation(%.2f, %.2f), char(%.2f,%.2f), box:", block_index,
              poly != nullptr ? poly->isA() : PT_UNKNOWN, block->re_rotation().x(),
              block->re_rotation().y(), classify_rotation.x(), classify_rotation.y());
      block->bounding_box().print();
    }
    const TBOX& box = block->bounding_box();
    // The ranges come from the box after its rotation, matching the blob sizes, which are also
    // measured after their turn. Blobs in the block's list and in its rows feed the same two
    // histograms.
    IntHistogram widths(0, std::max<int>(1, box.width()) - 1);
    IntHistogram heights(0, std::max<int>(1, box.height()) - 1);
    RotateAndExplodeBlobs(blob_rotation, &to_block->blobs, &widths, &heights);
    TO_ROW_IT row_it(to_block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      RotateAndExplodeBlobs(blob_rotation, row_it.data()->blob_list(), &widths, &heights);
    }
    block->set_median_size(static_cast<int>(widths.median() + 0.5),
                           static_cast<int>(heights.median() + 0.5));
    if (textord_debug_tabfind > 1) {
      tprintf("Block median size = (%d, %d)\n", block->median_size().x(), block->median_size().y());
    }
  }
}

}  // namespace vellacore
