// Outlines into blobs (nesting through a bucket grid, complexity checks), blobs into working
// blocks, the size classification of blobs and the noise clean-up of rows and words.
// See edgblob.h.
#include "textord/edgblob.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ccutil/engineparams.h"
#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/parallelfor.h"
#include "ccutil/tprintf.h"
#include "textord/scanedg.h"

namespace vellacore {

namespace {

// Largest coordinate a 16-bit box can hold.
constexpr int kMaxPageCoordinate = 32767;
// Height histogram range of the size filter.
constexpr int kMaxBlobHeight = 599;
// x-height over x-height plus ascender, and the descender-based row spacing factor.
constexpr double kXHeightOverBodyHeight = 2.0 / 3.0;
// Works out to 2.5, so an x-height of 20 gives a row spacing of 50. SortBlobsBySize also uses it
// as the greatest height a text blob may have.
constexpr double kRowSpacingFactor = 1.25 / 0.5;

}  // namespace

// ---------------------------------------------------------------- OutlineBuckets

OutlineBuckets::OutlineBuckets(const IPOINT& bottom_left, const IPOINT& top_right)
    : bottom_left_(bottom_left), top_right_(top_right) {
  // The extra one covers the partial bucket at the end, so a point on the top or right edge still
  // has its own cell. A box turned inside out would give zero or less, hence the lower bound of 1
  // that follows.
  columns_ = (top_right.x() - bottom_left.x()) / kBucketSize + 1;
  rows_ = (top_right.y() - bottom_left.y()) / kBucketSize + 1;
  columns_ = std::max(columns_, 1);
  rows_ = std::max(rows_, 1);
  buckets_ = std::vector<C_OUTLINE_LIST>(static_cast<size_t>(columns_) * rows_);
}

// The clamp puts points outside the box into the nearest border cell, so the index stays valid for
// outlines that stick out of the block.
C_OUTLINE_LIST* OutlineBuckets::operator()(int x, int y) {
  int column = std::clamp((x - bottom_left_.x()) / kBucketSize, 0, columns_ - 1);
  int row = std::clamp((y - bottom_left_.y()) / kBucketSize, 0, rows_ - 1);
  return &buckets_[static_cast<size_t>(row) * columns_ + column];
}

// An outline is filed once, under its bottom-left corner, however many cells it covers. The
// searches below rely on this: an outline nested in another has its corner within the other's box,
// so scanning the cells of that box finds it.
void OutlineBuckets::Add(C_OUTLINE* outline) {
  const TBOX& box = outline->bounding_box();
  C_OUTLINE_IT it((*this)(box.left(), box.bottom()));
  it.add_to_end(outline);
}

// Both ends are inclusive, and the clamping matches operator(), so an outline that was filed in a
// border cell is still found when the range of its parent is scanned.
void OutlineBuckets::CellRange(const TBOX& box, int* x0, int* y0, int* x1, int* y1) const {
  *x0 = std::clamp((box.left() - bottom_left_.x()) / kBucketSize, 0, columns_ - 1);
  *x1 = std::clamp((box.right() - bottom_left_.x()) / kBucketSize, 0, columns_ - 1);
  *y0 = std::clamp((box.bottom() - bottom_left_.y()) / kBucketSize, 0, rows_ - 1);
  *y1 = std::clamp((box.top() - bottom_left_.y()) / kBucketSize, 0, rows_ - 1);
}

// Climbs from the first outline to whatever encloses it, looking in this cell only. That is enough
// because OutlinesToBlobs visits cells in rising order: an encloser filed in another cell lies
// lower or further left and has been taken out already. Ownership passes to the caller; an empty
// cell gives null.
C_OUTLINE* OutlineBuckets::ExtractOutermost(C_OUTLINE_LIST* cell) {
  if (cell->empty()) return nullptr;
  C_OUTLINE_IT it(cell);
  it.move_to_first();
  C_OUTLINE* candidate = it.data();
  // Each change moves to a strictly enclosing outline, so the passes are bounded by the
  // list length; the limit also guards against degenerate mutual containment.
  int passes = cell->length() + 1;
  bool changed = true;
  while (changed && passes-- > 0) {
    changed = false;
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      C_OUTLINE* other = it.data();
      if (other != candidate && candidate->IsInside(*other)) {
        candidate = other;
        changed = true;
      }
    }
  }
  // The climb leaves the iterator wherever its last pass ended, and extraction works at the
  // iterator's position, so the candidate has to be found again.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data() == candidate) return it.extract();
  }
  return nullptr;
}

// Takes descendants of any depth, not just direct children, and moves their ownership into group.
// The outline itself must be out of the buckets already, and the nesting has to be counted before
// this call, since the counters read the same cells.
void OutlineBuckets::ExtractChildren(const C_OUTLINE* outline, C_OUTLINE_IT* group) {
  int x0, y0, x1, y1;
  CellRange(outline->bounding_box(), &x0, &y0, &x1, &y1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      C_OUTLINE_IT it(&buckets_[static_cast<size_t>(y) * columns_ + x]);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        if (it.data()->IsInside(*outline)) group->add_after_then_move(it.extract());
      }
    }
  }
}

// Returns a weighted count in which anything above max_count means that the outline should not be
// kept with its contents. IsInside holds at any depth, so a grandchild counts once as a child here
// and again, with its weight, through the recursion. Besides the count, a nearly solid parent that
// looks like a frame around characters is turned down by returning max_count + 1.
int OutlineBuckets::CountNestedOutlines(const C_OUTLINE* outline, int max_count) {
  int child_count = 0;
  int grandchild_count = 0;
  bool first_child = true;
  int64_t parent_area = 0;
  double max_parent_area = 0.0;
  int x0, y0, x1, y1;
  CellRange(outline->bounding_box(), &x0, &y0, &x1, &y1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      C_OUTLINE_IT it(&buckets_[static_cast<size_t>(y) * columns_ + x]);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        C_OUTLINE* child = it.data();
        if (child == outline || !child->IsInside(*outline)) continue;
        ++child_count;
        if (child_count <= max_count) {
          // Turns the budget left into a number of grandchildren. With a limit of 45, a weight of
          // 10 and 5 children so far, the recursion may count up to 4. When less than one weight
          // is left, the child is searched with a limit of 1 and its result is added unweighted.
          int remaining = (max_count - child_count) / edges_children_per_grandchild;
          if (remaining > 0) {
            grandchild_count +=
                CountNestedOutlines(child, remaining) * edges_children_per_grandchild;
          } else {
            grandchild_count += CountNestedOutlines(child, 1);
          }
        }
        // Stops as soon as the limit is passed, as the exact total no longer matters to the
        // caller.
        if (child_count + grandchild_count > max_count) {
          if (edges_debug) {
            tprintf("Discarding parent with child count=%d, gc=%d\n", child_count,
                    grandchild_count);
          }
          return child_count + grandchild_count;
        }
        // The parent's figures are worked out only once a child is found, so an outline with
        // nothing inside skips the area computation. The absolute value makes the result
        // independent of the sign of the enclosed area.
        if (first_child) {
          first_child = false;
          parent_area = std::abs(static_cast<int64_t>(outline->EnclosedArea()));
          // Despite its name this is the lowest area at which the parent counts as nearly solid: a
          // share of its bounding box.
          max_parent_area = outline->bounding_box().area() * static_cast<double>(edges_boxarea);
        }
        // Only a nearly solid parent can be a frame drawn around characters.
        if (parent_area < max_parent_area) continue;
        // Children this low are left out of the frame tests, but they have already been added to
        // the count above.
        if (edges_children_fix && child->bounding_box().height() <= edges_min_nonhole) continue;
        int64_t child_area = std::abs(static_cast<int64_t>(child->EnclosedArea()));
        if (edges_children_fix) {
          // A child large enough to hollow out the parent shows a ring rather than a solid frame.
          // With a share of 0.9 and a box of 10000 the threshold is 9000; a parent of 9500 with a
          // child of 1000 leaves 8500. Setting the area to 0 ends the frame tests for the later
          // children as well, while counting goes on.
          if (parent_area - child_area < max_parent_area) {
            parent_area = 0;  // no longer a candidate frame
            continue;
          }
          // The count is the running total over the children met so far, so nesting found under an
          // earlier child also triggers this.
          if (grandchild_count > 0) {
            if (edges_debug) {
              tprintf("Discarding parent of area %d, child area=%d, max%g with gc=%d\n",
                      static_cast<int>(parent_area), static_cast<int>(child_area), max_parent_area,
                      grandchild_count);
            }
            return max_count + 1;
          }
          // Squared length over area does not depend on scale: a square of side s gives 16s² / s²
          // = 16, and thin or ragged shapes give more. The 64-bit type keeps the square from
          // overflowing.
          int64_t length = child->pathlength();
          if (length * length > child_area * edges_patharea_ratio) {
            if (edges_debug) {
              tprintf("Discarding parent of area %d, child area=%d, max%g with child length=%d\n",
                      static_cast<int>(parent_area), static_cast<int>(child_area), max_parent_area,
                      static_cast<int>(length));
            }
            return max_count + 1;
          }
        }
        // This test runs with or without edges_children_fix. A child that fills too little of its
        // own box is taken for a character: with a share of 0.5, a child in a 20 by 30 box needs
        // an area of at least 300 to pass.
        if (child_area < child->bounding_box().area() * static_cast<double>(edges_childarea)) {
          if (edges_debug) {
            tprintf("Discarding parent of area %d, child area=%d, max%g with child rect=%d\n",
                    static_cast<int>(parent_area), static_cast<int>(child_area), max_parent_area,
                    static_cast<int>(child->bounding_box().area()));
          }
          return max_count + 1;
        }
      }
    }
  }
  return child_count + grandchild_count;
}

// The alternative counter, which looks at numbers and depth only and not at areas. As in
// CountNestedOutlines, a result above max_count means too complex. The depth check comes first and
// returns a value over the limit, which bounds the recursion.
int OutlineBuckets::NestingComplexity(const C_OUTLINE* outline, int max_count, int depth) {
  if (depth + 1 > edges_max_children_layers) return max_count + depth + 1;
  int child_count = 0;
  int grandchild_count = 0;
  int x0, y0, x1, y1;
  CellRange(outline->bounding_box(), &x0, &y0, &x1, &y1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      C_OUTLINE_IT it(&buckets_[static_cast<size_t>(y) * columns_ + x]);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        C_OUTLINE* child = it.data();
        if (child == outline || !child->IsInside(*outline)) continue;
        ++child_count;
        // A separate limit on the children of a single outline. Adding max_count to a positive
        // child_count guarantees a result over the caller's limit, even if the total would still
        // have fitted.
        if (child_count > edges_max_children_per_outline) {
          if (edges_debug) {
            tprintf("Discard outline on child_count=%d > max_children_per_outline=%d\n",
                    child_count, static_cast<int>(edges_max_children_per_outline));
          }
          return child_count + max_count;
        }
        // The budget is passed on without dividing by the weight, although the result is
        // multiplied by it. When exactly nothing is left the child is not searched; the total
        // stands at the limit and is still accepted unless another child follows.
        int remaining = max_count - child_count - grandchild_count;
        if (remaining > 0) {
          grandchild_count +=
              edges_children_per_grandchild * NestingComplexity(child, remaining, depth + 1);
        }
        if (child_count + grandchild_count > max_count) {
          if (edges_debug) {
            tprintf("Discard outline on child_count=%d + grandchild_count=%d > max_count=%d\n",
                    child_count, grandchild_count, max_count);
          }
          return child_count + grandchild_count;
        }
      }
    }
  }
  return child_count + grandchild_count;
}

// Only decides, and moves nothing; ExtractChildren does the moving. A count equal to the limit
// still passes.
bool OutlineBuckets::CaptureChildren(const C_OUTLINE* outline) {
  int count = edges_use_new_outline_complexity
                  ? NestingComplexity(outline, edges_children_count_limit, 0)
                  : CountNestedOutlines(outline, edges_children_count_limit);
  return count <= edges_children_count_limit;
}

// ---------------------------------------------------------------- Blobs from outlines

bool PageSizeIsAcceptable(Pix* binary) {
  if (binary == nullptr || pixGetDepth(binary) != 1) {
    tprintf("Blob extraction needs a 1 bpp image\n");
    return false;
  }
  int width = pixGetWidth(binary);
  int height = pixGetHeight(binary);
  // A side of 32767 pixels is accepted and 32768 is refused, since larger coordinates would not
  // fit the boxes.
  if (width > kMaxPageCoordinate || height > kMaxPageCoordinate) {
    tprintf("Input image too large! (%d, %d)\n", width, height);
    return false;
  }
  return true;
}

// Drains the caller's outlines into buckets, then takes out one outermost outline at a time with
// everything inside it and builds blobs from that group. New blobs go to the end of the block's
// good and reject lists.
void OutlinesToBlobs(BLOCK* block, const IPOINT& bottom_left, const IPOINT& top_right,
                     C_OUTLINE_LIST* outlines) {
  OutlineBuckets buckets(bottom_left, top_right);
  C_OUTLINE_IT in_it(outlines);
  for (in_it.mark_cycle_pt(); !in_it.cycled_list(); in_it.forward()) {
    buckets.Add(in_it.extract());
  }
  C_BLOB_IT good_it(block->blob_list());
  good_it.move_to_last();
  C_BLOB_IT bad_it(block->reject_blobs());
  bad_it.move_to_last();
  int cell_count = buckets.columns() * buckets.rows();
  // The rising index, row by row from the bottom left, is what ExtractOutermost depends on to meet
  // parents before the outlines they contain. Changing the order would let nested outlines start
  // groups of their own.
  for (int index = 0; index < cell_count; ++index) {
    C_OUTLINE_LIST* cell = buckets.cell(index);
    while (!cell->empty()) {
      C_OUTLINE* outline = buckets.ExtractOutermost(cell);
      // Without this exit, a cell that yields nothing would keep the loop running forever.
      if (outline == nullptr) break;
      // The verdict must come before ExtractChildren empties the cells it reads. Descendants are
      // taken along even when the verdict is bad, so they do not come up later as outermost
      // outlines.
      bool good = buckets.CaptureChildren(outline);
      C_OUTLINE_LIST group;
      C_OUTLINE_IT group_it(&group);
      group_it.add_after_then_move(outline);
      buckets.ExtractChildren(outline, &group_it);
      C_BLOB::ConstructBlobsFromOutlines(good, &group, &good_it, &bad_it);
    }
  }
}

// Uses the block's bounding box as the extent of the bucket grid. False means that the image was
// refused and the block is unchanged.
bool TraceEdges(Pix* binary, BLOCK* block) {
  if (!PageSizeIsAcceptable(binary)) return false;
  C_OUTLINE_LIST outlines;
  C_OUTLINE_IT it(&outlines);
  ScanBlockEdges(binary, block->pdblk, &it);
  const TBOX& box = block->pdblk.bounding_box();
  OutlinesToBlobs(block, box.botleft(), box.topright(), &outlines);
  return true;
}

// Adds one working block for each block, in the same order. Blocks that are not text are not
// traced, but still get a working block with whatever blobs they already hold. The blobs move out
// of the block's lists into boxes, so those lists end up empty.
bool FindBlobsInBlocks(Pix* binary, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks, int threads) {
  if (!PageSizeIsAcceptable(binary)) return false;
  BLOCK_IT block_it(blocks);
  TO_BLOCK_IT to_it(to_blocks);
  to_it.move_to_last();
  // A flat array of pointers lets the parallel work below reach boxes by index; the lists keep the
  // boxes. It is cleared and reused for each block, so the parallel loop has to be finished before
  // the next round.
  std::vector<BLOBNBOX*> boxes;  // of the block, blobs then rejects, in list order
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    if (block->pdblk.IsText()) TraceEdges(binary, block);
    TO_BLOCK* to_block = new TO_BLOCK(block);
    boxes.clear();
    BLOBNBOX_IT good_it(&to_block->blobs);
    C_BLOB_IT blob_it(block->blob_list());
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      BLOBNBOX* box = new BLOBNBOX(blob_it.extract());
      boxes.push_back(box);
      good_it.add_to_end(box);
    }
    BLOBNBOX_IT noise_it(&to_block->noise_blobs);
    C_BLOB_IT rej_it(block->reject_blobs());
    for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
      BLOBNBOX* box = new BLOBNBOX(rej_it.extract());
      boxes.push_back(box);
      noise_it.add_to_end(box);
    }
    // Each measurement reads the page and writes its own box only.
    constexpr int kBoxesPerItem = 64;
    // Rounds up, so 130 boxes make 3 items of 64, 64 and 2 boxes, the last one cut short by the
    // bound on end. No boxes make no items.
    const int items = static_cast<int>((boxes.size() + kBoxesPerItem - 1) / kBoxesPerItem);
    ParallelFor(threads, items, [&](int, int item) {
      const size_t end = std::min(boxes.size(), static_cast<size_t>(item + 1) * kBoxesPerItem);
      for (size_t i = static_cast<size_t>(item) * kBoxesPerItem; i < end; ++i) {
        boxes[i]->MeasureStrokeWidth(binary);
      }
    });
    to_it.add_after_then_move(to_block);
  }
  return true;
}

// ---------------------------------------------------------------- Size classes

BlobFilterParams BlobFilterParams::FromEngineParams(const EngineParams& p) {
  // Copies field by field. A new filter parameter needs a line here too, or it keeps the value the
  // struct starts with.
  BlobFilterParams f;
  f.textord_max_noise_size = p.textord_max_noise_size;
  f.textord_noise_area_ratio = p.textord_noise_area_ratio;
  f.textord_initialx_ile = p.textord_initialx_ile;
  f.textord_initialasc_ile = p.textord_initialasc_ile;
  f.textord_noise_sizefraction = p.textord_noise_sizefraction;
  f.textord_noise_sizelimit = p.textord_noise_sizelimit;
  f.textord_noise_translimit = p.textord_noise_translimit;
  f.textord_noise_normratio = p.textord_noise_normratio;
  f.textord_noise_rejwords = p.textord_noise_rejwords;
  f.textord_noise_rejrows = p.textord_noise_rejrows;
  f.textord_noise_syfract = p.textord_noise_syfract;
  f.textord_noise_sxfract = p.textord_noise_sxfract;
  f.textord_noise_hfract = p.textord_noise_hfract;
  f.textord_noise_sncount = p.textord_noise_sncount;
  f.textord_noise_rowratio = p.textord_noise_rowratio;
  f.textord_noise_debug = p.textord_noise_debug;
  f.textord_no_rejects = p.textord_no_rejects;
  return f;
}

// Sorts the block's blobs into noise, small, large and ordinary ones and returns the x-height
// estimate in pixels. The sizes are estimated twice because the limits for sorting come from the
// first, rough estimate. Blobs only change lists; none is deleted.
float SortBlobsBySize(TO_BLOCK* block, const BlobFilterParams& params) {
  BLOBNBOX_IT it(&block->blobs);
  BLOBNBOX_IT noise_it(&block->noise_blobs);
  noise_it.move_to_last();
  BLOBNBOX_IT small_it(&block->small_blobs);
  small_it.move_to_last();
  BLOBNBOX_IT large_it(&block->large_blobs);
  large_it.move_to_last();
  // 1. Specks and nearly solid blobs out of the ordinary list.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    const TBOX& box = blob->bounding_box();
    // Only the height counts here, so a long, flat dash goes to the noise list as well.
    if (box.height() < params.textord_max_noise_size) {
      noise_it.add_after_then_move(it.extract());
    } else if (blob->enclosed_area() >=
               box.height() * box.width() * params.textord_noise_area_ratio) {
      small_it.add_after_then_move(it.extract());
    }
  }
  // 2. First size estimate from the remaining ordinary blobs.
  IntHistogram heights(0, kMaxBlobHeight);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    heights.add(it.data()->bounding_box().height(), 1);
  }
  double initial_x = heights.quantile(params.textord_initialx_ile);
  // For an estimate of 20 the accepted heights run from 10 to 50, both included. The rounding goes
  // outwards, so borderline blobs stay in.
  int max_y = static_cast<int>(std::ceil(initial_x * kRowSpacingFactor));
  int min_y = static_cast<int>(std::floor(initial_x / 2));
  int max_x = static_cast<int>(std::ceil(initial_x * textord_width_limit));
  // 3. Solid blobs of text size go back; tall ones are oversize.
  BLOBNBOX_IT back_it(&block->blobs);
  back_it.move_to_last();
  BLOBNBOX_IT scan_small(&block->small_blobs);
  // With limits of 10 and 50, a height of 55 goes to the large list, 10 to 50 goes back to the
  // ordinary list, and 9 stays small. Blobs that were in the small list before the call are sorted
  // too.
  for (scan_small.mark_cycle_pt(); !scan_small.cycled_list(); scan_small.forward()) {
    int height = scan_small.data()->bounding_box().height();
    if (height > max_y) {
      large_it.add_after_then_move(scan_small.extract());
    } else if (height >= min_y) {
      back_it.add_after_then_move(scan_small.extract());
    }
  }
  // 4. Re-sort the ordinary list against the estimate. Step 3 appended to the list behind
  // the back of the first iterator, so it starts afresh.
  heights.clear();
  it.set_to_list(&block->blobs);
  // This iterator has to start afresh as well, because the scan in step 3 took elements out of the
  // list behind its back.
  small_it.set_to_list(&block->small_blobs);
  small_it.move_to_last();
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    // Width is checked here but not in step 3, so a solid blob of text height that is too wide is
    // put back there and moved to the large list here. Only blobs that stay count towards the
    // second histogram.
    if (box.height() < min_y) {
      small_it.add_after_then_move(it.extract());
    } else if (box.height() > max_y || box.width() > max_x) {
      large_it.add_after_then_move(it.extract());
    } else {
      heights.add(box.height(), 1);
    }
  }
  // 5. x-height from ascender height when that is larger.
  double max_height = heights.quantile(params.textord_initialasc_ile) * kXHeightOverBodyHeight;
  // With a first estimate of 20 and an ascender height of 36, the second figure is 24 and wins.
  // The result is never below the first estimate.
  return static_cast<float>(std::max(initial_x, max_height));
}

void SizeFilterBlobs(const IPOINT& page_top_right, TO_BLOCK_LIST* to_blocks, bool testing,
                     const BlobFilterParams& params) {
  TO_BLOCK_IT it(to_blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_BLOCK* block = it.data();
    float text_size = SortBlobsBySize(block, params);
    // A block without usable blobs can give 0; using 1 instead keeps the line figures derived from
    // it from collapsing to zero.
    if (text_size == 0) text_size = 1;
    block->line_spacing = static_cast<float>(text_size * kRowSpacingFactor);
    block->line_size = static_cast<float>(text_size * textord_min_linesize);
    block->max_blob_size = static_cast<float>(block->line_size * textord_excess_blobsize);
  }
}

// ---------------------------------------------------------------- Noise clean-up

int RemoveSpecksFromWords(ROW* row, const BlobFilterParams& params) {
  // Works from the inside out: small outlines go first, then blobs left without outlines, then
  // words left without blobs. Returns the number of words deleted.
  int removed_words = 0;
  WERD_IT word_it(row->word_list());
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    WERD* word = word_it.data();
    // The limit is rounded to the nearest pixel and taken from the word's box before anything is
    // removed. With a fraction of 1/64, a word 96 high gives 1.5 + 0.5 = 2.
    int min_size =
        static_cast<int>(params.textord_noise_hfract * word->bounding_box().height() + 0.5);
    C_BLOB_IT blob_it(word->cblob_list());
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      C_BLOB* blob = blob_it.data();
      C_OUTLINE_IT out_it(blob->out_list());
      for (out_it.mark_cycle_pt(); !out_it.cycled_list(); out_it.forward()) {
        C_OUTLINE* outline = out_it.data();
        const TBOX& box = outline->bounding_box();
        // One short side is enough: with a limit of 2, a stroke 1 pixel wide is deleted however
        // tall it is.
        if (box.width() < min_size || box.height() < min_size) {
          delete out_it.extract();
        } else {
          outline->RemoveSmallRecursive(min_size);
        }
      }
      if (blob->out_list()->empty()) delete blob_it.extract();
    }
    // A word without ink must not reach recognition.
    if (word->cblob_list()->empty()) {
      delete word_it.extract();
      ++removed_words;
    }
  }
  if (removed_words > 0) row->recalc_bounding_box();
  return removed_words;
}

namespace {

// Dot, normal and super-normal counts of one word, as the row-noise test defines them.
struct NoiseCounts {
  // Counts small outlines, plus 2 for each blob taller than twice the x-height.
  int dots = 0;
  // Counts whole blobs of middling size with few transitions.
  int normal = 0;
  // Counts outlines with a hole and roughly x-height size, or each blob of a word flagged
  // W_DONT_CHOP.
  int super_normal = 0;
};

// The counts overlap, because dots are counted by outline and normal ones by blob: an i can add a
// dot for its point and a normal one for the whole letter. The const_cast is there for the
// iterator; the list is only read.
NoiseCounts CountNoise(const WERD* word, float xh, bool first_word, const BlobFilterParams& params,
                       bool debug) {
  NoiseCounts counts;
  C_BLOB_IT blob_it(const_cast<C_BLOB_LIST*>(word->cblob_list()));
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    C_BLOB* blob = blob_it.data();
    if (word->flag(W_DONT_CHOP)) {
      ++counts.super_normal;
    } else {
      C_OUTLINE_IT out_it(blob->out_list());
      for (out_it.mark_cycle_pt(); !out_it.cycled_list(); out_it.forward()) {
        C_OUTLINE* outline = out_it.data();
        const TBOX& box = outline->bounding_box();
        int size = std::max(box.width(), box.height());
        if (size < params.textord_noise_sizelimit * xh) ++counts.dots;
        if (!outline->child()->empty() && box.height() < (1 + params.textord_noise_syfract) * xh &&
            box.height() > (1 - params.textord_noise_syfract) * xh &&
            box.width() < (1 + params.textord_noise_sxfract) * xh &&
            box.width() > (1 - params.textord_noise_sxfract) * xh) {
          ++counts.super_normal;
        }
      }
    }
    TBOX box = blob->bounding_box();
    int size = std::max(box.width(), box.height());
    int transitions = 0;
    // With an x-height of 20 and a size limit of 0.5, sizes from 10 up to but not including 40 are
    // tested for transitions. The threshold grows with the blob: size 30 and a fraction of 10 give
    // 3.
    if (size >= params.textord_noise_sizelimit * xh && size < xh * 2) {
      int threshold = size / params.textord_noise_sizefraction;
      transitions = blob->count_transitions(threshold);
      if (transitions < params.textord_noise_translimit) ++counts.normal;
    } else if (box.height() > xh * 2 && !(first_word && blob_it.at_first())) {
      counts.dots += 2;
    }
    if (debug) {
      tprintf("Blob at (%d,%d) -> (%d,%d), ols=%d, tc=%d, bldiff=%g\n", box.left(), box.bottom(),
              box.right(), box.top(), blob->out_list()->length(), transitions, box.bottom() - xh);
    }
  }
  return counts;
}

}  // namespace

// Only judges the row and leaves it unchanged. With a ratio of 6 and 3 normal blobs, more than 18
// dots are needed to call it noise. With no normal blobs the ratio test passes for any dot, so the
// minimum of 3 dots protects short rows.
bool RowIsNoise(ROW* row, const BlobFilterParams& params) {
  float xh = row->x_height();
  const TBOX& row_box = row->bounding_box();
  bool debug = params.textord_noise_debug &&
               row_box.contains(IPOINT::Clamped(textord_test_x, textord_test_y));
  NoiseCounts total;
  WERD_IT word_it(row->word_list());
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    NoiseCounts counts = CountNoise(word_it.data(), xh, word_it.at_first(), params, debug);
    total.dots += counts.dots;
    total.normal += counts.normal;
    total.super_normal += counts.super_normal;
  }
  bool noise = total.super_normal < params.textord_noise_sncount &&
               total.dots > total.normal * params.textord_noise_rowratio && total.dots > 2;
  if (debug) {
    tprintf("Row ending at (%d,%g):", row_box.right(), row->base_line(row_box.right()));
    tprintf(" R=%g, dc=%d, nc=%d, %s\n",
            total.normal > 0 ? static_cast<double>(total.dots) / total.normal : 9999.0, total.dots,
            total.normal, noise ? "REJECTED" : "ACCEPTED");
  }
  return noise;
}

// Rates the words first and cleans them in a second pass, since a doubtful word is judged by the
// balance of the whole row, which is known only at the end.
void RejectNoisyWordParts(ROW* row, const BlobFilterParams& params) {
  if (row->word_list()->empty() || params.textord_no_rejects) return;
  float xh = row->x_height();
  std::vector<int> ratings;
  int dud_words = 0, ok_words = 0;
  WERD_IT word_it(row->word_list());
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    WERD* word = word_it.data();
    NoiseCounts counts = CountNoise(word, xh, word_it.at_first(), params, false);
    int normal = counts.normal + counts.super_normal;
    int rating = 0;
    // Words of repeated characters are exempt, as a row of leader dots would otherwise rate as
    // noise. With 4 normal blobs and a ratio of 2, more than 16 dots rate 2 and more than 8 rate
    // 1.
    if (counts.dots > 2 && !word->flag(W_REP_CHAR)) {
      if (counts.dots > 2 * normal * params.textord_noise_normratio) {
        rating = 2;
      } else if (counts.dots > normal * params.textord_noise_normratio) {
        rating = 1;
      }
    }
    if (rating == 2) {
      ++dud_words;
    } else {
      ++ok_words;
    }
    ratings.push_back(rating);
  }
  size_t index = 0;
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward(), ++index) {
    int rating = ratings[index];
    // Doubtful words count as good in the vote, and a tie leaves them alone. The index follows the
    // list, so no word may be added or removed between the passes.
    if (rating == 2 || (rating == 1 && dud_words > ok_words)) {
      word_it.data()->CleanNoise(static_cast<float>(params.textord_noise_sizelimit * xh));
    }
  }
}

// Moves isolated small blobs from the rows to the block's noise list, which takes over ownership,
// and returns how many were moved.
int RemoveNoiseVigorously(TO_BLOCK* block, double size_limit) {
  int moved = 0;
  BLOBNBOX_IT noise_it(&block->noise_blobs);
  noise_it.move_to_last();
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    TO_ROW* row = row_it.data();
    std::vector<TBOX> boxes;
    std::vector<int> heights;
    BLOBNBOX_IT it(row->blob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      const TBOX& box = it.data()->bounding_box();
      boxes.push_back(box);
      // Low blobs stay out of the median, so a row full of specks does not pull down its own
      // character size.
      if (box.height() >= 0.4 * block->line_size) heights.push_back(box.height());
    }
    if (heights.empty()) continue;  // nothing to compare with
    // Takes the upper of the two middle values for an even count: 20, 22, 30 and 40 give 30.
    // Reordering is harmless here, but boxes must keep the order of the blob list.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double size = heights[heights.size() / 2];
    auto small = [&](const TBOX& box) {
      return std::max(box.width(), box.height()) < size_limit * size;
    };
    std::vector<bool> noise(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
      const TBOX& box = boxes[i];
      if (!small(box)) continue;
      bool near_character = false;
      int similar = 0;
      for (size_t j = 0; j < boxes.size() && !near_character; ++j) {
        if (j == i) continue;
        const TBOX& other = boxes[j];
        if (!small(other)) {
          // Dots of i and j, full stops, commas and quotes sit close to a character.
          const int x_gap = std::max({0, other.left() - box.right(), box.left() - other.right()});
          const int y_gap = std::max({0, other.bottom() - box.top(), box.bottom() - other.top()});
          // The larger of the two gaps counts, and overlap in a direction makes its gap 0. At a
          // character size of 30, a speck within 15 pixels of a character is kept.
          near_character = std::max(x_gap, y_gap) <= 0.5 * size;
        } else if (std::abs(other.x_middle() - box.x_middle()) <= 1.5 * size &&
                   other.width() <= 2 * box.width() && box.width() <= 2 * other.width() &&
                   other.height() <= 2 * box.height() && box.height() <= 2 * other.height()) {
          ++similar;
        }
      }
      // Two similar neighbours are needed. At size 30, three dots spaced 20 apart all stay, as
      // even the outer ones have the others within 45, while a lone pair goes. Nothing is moved
      // until the whole row is judged, so the result does not depend on the order of removal.
      noise[i] = !near_character && similar < 2;
    }
    size_t index = 0;
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
      if (!noise[index]) continue;
      BLOBNBOX* blob = it.extract();
      // The blob leaves the row that held its predecessor, so the link to it would no longer mean
      // anything.
      blob->set_joined_to_prev(false);
      noise_it.add_after_then_move(blob);
      ++moved;
    }
  }
  return moved;
}

}  // namespace vellacore
