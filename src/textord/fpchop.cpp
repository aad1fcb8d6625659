// Chopping of characters that span several fixed-pitch cells. See fpchop.h.
#include "textord/fpchop.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ccstruct/pdblock.h"
#include "textord/scanedg.h"

namespace vellacore {

// Segmentation cuts win outright and are returned unchanged, even when the pitch is unusable.
// Otherwise edges are laid out from the first glyph, whose width is rounded to a whole number of
// cells, at least one, and centred in them. With left 10, first_right 44, right 70 and pitch 20,
// the width 34 gives 2 cells, the origin is 10 - (40 - 34) / 2 = 7, and the edges are 7, 27, 47,
// 67, 87.
std::vector<int> FixedPitchCellEdges(const std::vector<int>& segmentation_cuts, int left,
                                     int first_right, int right, float pitch) {
  if (!segmentation_cuts.empty()) return segmentation_cuts;
  std::vector<int> edges;
  if (pitch < 1.0f || right < left) return edges;
  const int first_width = std::max(0, first_right - left);
  const int first_cells = std::max(1, static_cast<int>(std::lround(first_width / pitch)));
  // A glyph wider than its rounded cells would give a negative shift; the clamp then keeps the
  // origin at left.
  const double origin = left - std::max(0.0, (first_cells * pitch - first_width) / 2.0);
  for (int k = 0;; ++k) {
    const double x = origin + k * pitch;
    // Each edge is rounded from the exact position, so rounding errors do not add up along the
    // row.
    edges.push_back(static_cast<int>(std::lround(x)));
    // Tested after the push, so the list ends with one edge beyond right and the last cell is
    // closed.
    if (x > right) break;
  }
  return edges;
}

// Cells already stored on the row take priority; the pitch matters only when the row has none.
std::vector<int> RowCellEdges(TO_ROW* row, int left, int first_right, int right, float pitch) {
  std::vector<int> cuts;
  CharCellIt cell_it(row->char_cells());
  for (cell_it.mark_cycle_pt(); !cell_it.cycled_list(); cell_it.forward()) {
    cuts.push_back(cell_it.data()->x());
  }
  return FixedPitchCellEdges(cuts, left, first_right, right, pitch);
}

// Expects edges in ascending order, because the spacing test compares with the last edge kept. For
// a box from 10 to 60 and pitch 20, the margin is 5 and the spacing 10: of 7, 27, 47, 67 only 27
// and 47 remain.
std::vector<int> CellEdgesInside(const TBOX& box, const std::vector<int>& edges, float pitch) {
  std::vector<int> inside;
  if (box.null_box() || pitch < 1.0f) return inside;
  // A glyph that overhangs its cell by a pixel or two is not cut.
  const int margin = std::max(2, static_cast<int>(pitch / 4));
  const int min_spacing = std::max(2, static_cast<int>(pitch / 2));
  for (int x : edges) {
    if (x < box.left() + margin || x > box.right() - margin) continue;
    if (!inside.empty() && x - inside.back() < min_spacing) continue;
    inside.push_back(x);
  }
  return inside;
}

namespace {

// Cut path of one edge: per image row (row 0 at the top) the column boundary b (pixels of
// columns < b lie left of the cut). The path minimises the black pixels it separates from
// a black neighbour, then its distance from the nominal boundary; it moves by at most one
// column per row and stays within max_bend of the nominal boundary.
std::vector<int> CutPath(const std::vector<uint8_t>& ink, int width, int height, int nominal,
                         int max_bend) {
  // Boundaries stay in 1..width - 1 so that both b - 1 and b are valid columns in every row.
  const int lo = std::max(1, nominal - max_bend);
  const int hi = std::min(width - 1, nominal + max_bend);
  const int span = hi - lo + 1;
  // Needs width of at least 2 for the clamp and height of at least 1 for the last-row search;
  // ChopBlobAtEdges checks both first.
  std::vector<int> path(height, std::clamp(nominal, 1, width - 1));
  if (span <= 0) return path;
  constexpr int kCutCost = 1000;  // per stroke pixel cut; dominates the bend penalty
  std::vector<int> cost(static_cast<size_t>(span) * height);
  std::vector<int> from(static_cast<size_t>(span) * height, 0);
  for (int r = 0; r < height; ++r) {
    const uint8_t* line = &ink[static_cast<size_t>(r) * width];
    for (int i = 0; i < span; ++i) {
      const int b = lo + i;
      // A boundary costs only where ink lies on both sides. With ink in columns 4 to 6 and nominal
      // 5, b = 5 costs 1000 while b = 4 costs 1, so the path slips to the stroke's edge.
      int own = (line[b - 1] && line[b]) ? kCutCost : 0;
      own += std::abs(b - nominal);
      int best = 0, best_from = i;
      if (r > 0) {
        best = std::numeric_limits<int>::max();
        for (int j = std::max(0, i - 1); j <= std::min(span - 1, i + 1); ++j) {
          const int c = cost[static_cast<size_t>(r - 1) * span + j];
          // On equal cost the straight step replaces the one from the left, and the one from the
          // right must be strictly cheaper, so the path bends only for a gain.
          if (c < best || (c == best && j == i)) {
            best = c;
            best_from = j;
          }
        }
      }
      cost[static_cast<size_t>(r) * span + i] = best + own;
      from[static_cast<size_t>(r) * span + i] = best_from;
    }
  }
  int end = 0;
  for (int i = 1; i < span; ++i) {
    const size_t last = static_cast<size_t>(height - 1) * span;
    if (cost[last + i] < cost[last + end]) end = i;
  }
  // Walks back from the cheapest boundary of the bottom row, following the stored predecessors up
  // to row 0.
  for (int r = height - 1; r >= 0; --r) {
    path[r] = lo + end;
    end = from[static_cast<size_t>(r) * span + end];
  }
  return path;
}

}  // namespace

// The caller owns the returned blobs. With two or more pieces the input blob has been deleted and
// its pointer must be dropped; otherwise the result holds just the input blob, untouched.
std::vector<C_BLOB*> ChopBlobAtEdges(C_BLOB* blob, const std::vector<int>& edges, int max_bend) {
  std::vector<C_BLOB*> pieces;
  const TBOX box = blob->bounding_box();
  if (edges.empty() || box.null_box() || box.width() < 2 || blob->IsInverse() ||
      blob->HasMixedPolarity()) {
    pieces.push_back(blob);
    return pieces;
  }
  int width = 0, height = 0;
  const std::vector<uint8_t> ink = RenderBlobMask(blob, &width, &height);
  if (width < 2 || height < 1) {
    pieces.push_back(blob);
    return pieces;
  }
  std::vector<std::vector<int>> paths;
  for (int x : edges) {
    // Edges are in page coordinates, while paths and mask count columns from the left of the box.
    const int nominal = x - box.left();
    if (nominal < 1 || nominal > width - 1) continue;
    std::vector<int> path = CutPath(ink, width, height, nominal, std::max(0, max_bend));
    if (!paths.empty()) {
      // Paths never cross: each stays right of the previous one.
      for (int r = 0; r < height; ++r) path[r] = std::max(path[r], paths.back()[r] + 1);
    }
    paths.push_back(std::move(path));
  }
  const int piece_count = static_cast<int>(paths.size()) + 1;
  std::vector<C_BLOB*> made;
  // Each piece keeps the full mask size, so the same box offset places all of them correctly on
  // the page.
  std::vector<uint8_t> piece(ink.size());
  for (int k = 0; k < piece_count; ++k) {
    std::fill(piece.begin(), piece.end(), 0);
    bool any = false;
    for (int r = 0; r < height; ++r) {
      // Pushing a path right of its neighbour can carry it past the last column, hence the limit
      // to width.
      const int from = k == 0 ? 0 : std::min(width, paths[k - 1][r]);
      const int to = k + 1 == piece_count ? width : std::min(width, paths[k][r]);
      for (int c = from; c < to; ++c) {
        const size_t i = static_cast<size_t>(r) * width + c;
        piece[i] = ink[i];
        any = any || ink[i];
      }
    }
    if (!any) continue;
    C_BLOB_LIST blobs;
    BlobsFromMask(piece, width, height, box.left(), box.bottom(), &blobs);
    // A cell may hold separate parts, such as a stem and its dot; merging them yields one blob per
    // cell.
    C_BLOB* merged = MergeBlobList(&blobs);
    if (merged != nullptr) made.push_back(merged);
  }
  // The original is still intact here, so a cut that leaves fewer than two inked pieces can be
  // dropped.
  if (made.size() < 2) {
    for (C_BLOB* b : made) delete b;
    pieces.push_back(blob);
    return pieces;
  }
  delete blob;
  return made;
}

// Returns one byte per pixel, 1 for ink, with row 0 at the top. A null box or failed render gives
// an empty mask and zero sizes.
std::vector<uint8_t> RenderBlobMask(const C_BLOB* blob, int* width, int* height) {
  *width = *height = 0;
  std::vector<uint8_t> mask;
  if (blob->bounding_box().null_box()) return mask;
  Pix* pix = blob->render();
  if (pix == nullptr) return mask;
  *width = pixGetWidth(pix);
  *height = pixGetHeight(pix);
  mask.assign(static_cast<size_t>(*width) * *height, 0);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int r = 0; r < *height; ++r) {
    const l_uint32* line = data + static_cast<size_t>(r) * wpl;
    for (int c = 0; c < *width; ++c) {
      mask[static_cast<size_t>(r) * *width + c] = GET_DATA_BIT(line, c) ? 1 : 0;
    }
  }
  pixDestroy(&pix);
  return mask;
}

// Appends to out, leaving its present blobs in place; a mask without ink adds nothing.
void BlobsFromMask(const std::vector<uint8_t>& mask, int width, int height, int left, int bottom,
                   C_BLOB_LIST* out) {
  if (width <= 0 || height <= 0) return;
  Pix* pix = pixCreate(width, height, 1);
  if (pix == nullptr) return;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  bool any = false;
  for (int r = 0; r < height; ++r) {
    l_uint32* line = data + static_cast<size_t>(r) * wpl;
    for (int c = 0; c < width; ++c) {
      if (mask[static_cast<size_t>(r) * width + c]) {
        SET_DATA_BIT(line, c);
        any = true;
      }
    }
  }
  if (any) {
    C_OUTLINE_LIST outlines;
    C_OUTLINE_IT out_it(&outlines);
    // Edges are traced with the mask's corner at the origin; the finished blobs are shifted to
    // left, bottom afterwards.
    ScanBlockEdges(pix, PDBLK(0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)),
                   &out_it);
    C_BLOB_LIST blobs;
    C_BLOB_IT blob_it(&blobs);
    C_BLOB::ConstructBlobsFromOutlines(true, &outlines, &blob_it, nullptr);
    C_BLOB_IT dest(out);
    dest.move_to_last();
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      C_BLOB* blob = blob_it.extract();
      blob->move(IPOINT(static_cast<int16_t>(left), static_cast<int16_t>(bottom)));
      dest.add_after_then_move(blob);
    }
  }
  pixDestroy(&pix);
}

// Empties the list into its first blob, which the caller then owns; returns null for an empty
// list.
C_BLOB* MergeBlobList(C_BLOB_LIST* blobs) {
  if (blobs->empty()) return nullptr;
  C_BLOB_IT it(blobs);
  C_BLOB* main = it.extract();
  C_OUTLINE_IT to_it(main->out_list());
  to_it.move_to_last();
  // Every pass extracts a blob, so the loop ends when the list is empty rather than after a cycle.
  for (it.forward(); !blobs->empty(); it.forward()) {
    C_BLOB* other = it.extract();
    C_OUTLINE_IT from_it(other->out_list());
    for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
      to_it.add_after_then_move(from_it.extract());
    }
    // Its outlines have already moved to the main blob, so only the emptied shell is deleted.
    delete other;
  }
  return main;
}

}  // namespace vellacore
