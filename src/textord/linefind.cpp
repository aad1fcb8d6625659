// Rule-line finding with Leptonica morphology and the aligned-blob search.
#include "textord/linefind.h"

#include <allheaders.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "ccutil/tprintf.h"
#include "textord/alignedblob.h"

namespace vellacore {

namespace {

// Lines are cut into segments of this many pixels so that curved or skewed rules become a
// chain of short, nearly straight pieces.
const int kLineCutInterval = 100;
const int kLineGridSize = 50;
// Size of the brick that separates thin strokes from line candidates.
const int kThinLineFraction = 6;
// False positives: components this thick for their length are bars, not lines.
const int kMinThickLineSide = 12;
const double kMaxThickLineFraction = 0.75;
const int kMaxLineStrokeWidth = 12;
const double kMaxNonLineDensity = 0.25;

// Number of 8-connected components of pix inside the box (image coordinates), padded by 1.
int CountTouching(Pix* pix, int x, int y, int w, int h) {
  if (pix == nullptr) return 0;
  Box* box = boxCreate(x - 1, y - 1, w + 2, h + 2);
  Pix* clip = pixClipRectangle(pix, box, nullptr);
  boxDestroy(&box);
  if (clip == nullptr) return 0;
  l_int32 count = 0;
  pixCountConnComp(clip, 8, &count);
  pixDestroy(&clip);
  return count;
}

// A run of text dashes ("------" in a code listing) closes into a line candidate: the page's
// ink in the candidate's box is at least kMinDashes pieces, each at most kMaxDashFraction of
// the resolution long, the longest at most twice the shortest.
const int kMinDashes = 6;
const int kMaxDashFraction = 10;

bool IsDashRun(int resolution, Pix* page, int x, int y, int w, int h) {
  if (page == nullptr) return false;
  Box* box = boxCreate(x, y, w, h);
  Pix* clip = pixClipRectangle(page, box, nullptr);
  boxDestroy(&box);
  if (clip == nullptr) return false;
  Boxa* pieces = pixConnCompBB(clip, 8);
  pixDestroy(&clip);
  if (pieces == nullptr) return false;
  const int count = boxaGetCount(pieces);
  const bool across = w >= h;
  int shortest = INT_MAX, longest = 0;
  for (int i = 0; i < count; ++i) {
    l_int32 px, py, pw, ph;
    boxaGetBoxGeometry(pieces, i, &px, &py, &pw, &ph);
    const int length = across ? pw : ph;
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }
  boxaDestroy(&pieces);
  return count >= kMinDashes && longest * kMaxDashFraction <= resolution &&
         longest <= 2 * shortest;
}

// Removes the components of line_pix that are not lines; true when some remain.
bool FilterFalsePositives(int resolution, Pix* page, Pix* nonline_pix, Pix* intersection_pix,
                          Pix* line_pix) {
  Pixa* pixa = nullptr;
  Boxa* boxa = pixConnComp(line_pix, &pixa, 8);
  if (boxa == nullptr) return false;
  int count = boxaGetCount(boxa);
  int remaining = 0;
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    Pix* comp = pixaGetPix(pixa, i, L_CLONE);
    bool bad = false;
    Pix* dist = pixDistanceFunction(comp, 4, 8, L_BOUNDARY_BG);
    l_uint32 max_dist = 0;
    if (dist != nullptr) {
      pixGetMaxValueInRect(dist, nullptr, &max_dist, nullptr, nullptr);
      pixDestroy(&dist);
    }
    int stroke_width = static_cast<int>(2 * max_dist);
    double max_side = kMaxThickLineFraction * resolution;
    if (w >= kMinThickLineSide && h >= kMinThickLineSide && w < max_side && h < max_side &&
        stroke_width > kMaxLineStrokeWidth) {
      bad = true;
    } else if (IsDashRun(resolution, page, x, y, w, h)) {
      bad = true;
    } else if (CountTouching(intersection_pix, x, y, w, h) < 2 && nonline_pix != nullptr) {
      // Pixels of other ink hugging the candidate: text drawn with a long stroke.
      Box* box = boxCreate(x - 1, y - 1, w + 2, h + 2);
      Pix* big = pixCreate(w + 2, h + 2, 1);
      pixRasterop(big, 1, 1, w, h, PIX_SRC, comp, 0, 0);
      Pix* dilated = pixDilateBrick(nullptr, big, 3, 3);
      Pix* around = pixClipRectangle(nonline_pix, box, nullptr);
      l_int32 adjacent = 0;
      if (around != nullptr && dilated != nullptr) {
        int aw = pixGetWidth(around), ah = pixGetHeight(around);
        Pix* part = pixCreate(aw, ah, 1);
        // The clip may start inside the page edge: align it with the padded box.
        int ox = x - 1 < 0 ? 1 : 0, oy = y - 1 < 0 ? 1 : 0;
        pixRasterop(part, 0, 0, aw, ah, PIX_SRC, dilated, ox, oy);
        pixAnd(part, part, around);
        pixCountPixels(part, &adjacent, nullptr);
        pixDestroy(&part);
      }
      pixDestroy(&around);
      pixDestroy(&dilated);
      pixDestroy(&big);
      boxDestroy(&box);
      if (adjacent > kMaxNonLineDensity * w * h) bad = true;
    }
    if (bad) {
      pixRasterop(line_pix, x, y, w, h, PIX_DST & PIX_NOT(PIX_SRC), comp, 0, 0);
    } else {
      ++remaining;
    }
    pixDestroy(&comp);
  }
  boxaDestroy(&boxa);
  pixaDestroy(&pixa);
  return remaining > 0;
}

// Finds line vectors in line_pix (image coordinates of a page of the given height). With
// exchange, every 100th column is cut and boxes get x and y exchanged. Unused segments are
// removed from line_pix. Returns the number of vectors added.
int FindLineVectors(int max_line_width, int min_line_length, bool exchange,
                    Pix* line_pix, Pix* intersection_pix, int* vertical_x, int* vertical_y,
                    TabStopLine_LIST* vectors) {
  int width = pixGetWidth(line_pix);
  int height = pixGetHeight(line_pix);
  Pix* cut = pixCopy(nullptr, line_pix);
  if (exchange) {
    for (int x = 0; x < width; x += kLineCutInterval)
      pixRasterop(cut, x, 0, 1, height, PIX_CLR, nullptr, 0, 0);
  } else {
    for (int y = 0; y < height; y += kLineCutInterval)
      pixRasterop(cut, 0, y, width, 1, PIX_CLR, nullptr, 0, 0);
  }
  Pixa* pixa = nullptr;
  Boxa* boxa = pixConnComp(cut, &pixa, 8);
  pixDestroy(&cut);
  if (boxa == nullptr) return 0;
  int count = boxaGetCount(boxa);
  int page_w = exchange ? height : width;
  int page_h = exchange ? width : height;
  AlignedBlob grid(kLineGridSize, IPOINT(0, 0), IPOINT::Clamped(page_w, page_h));
  BLOBNBOX_LIST blobs;
  BLOBNBOX_IT blob_it(&blobs);
  std::vector<BLOBNBOX*> order;
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    TBOX box(x, height - y - h, x + w, height - y);
    if (exchange) box = TBOX(box.bottom(), box.left(), box.top(), box.right());
    BLOBNBOX* blob = new BLOBNBOX(box);
    blob->set_line_crossings(CountTouching(intersection_pix, x, y, w, h));
    blob->set_left_tab_type(MARK_MAYBE_ALIGNED);
    blob->set_left_rule(-32767);
    blob->set_right_rule(32767);
    blob->set_left_crossing_rule(-32767);
    blob->set_right_crossing_rule(32767);
    blob_it.add_to_end(blob);
    grid.InsertBBox(false, true, blob);
    order.push_back(blob);
  }
  int made = 0;
  TabStopLine_IT vec_it(vectors);
  vec_it.move_to_last();
  for (BLOBNBOX* blob : order) {
    if (blob->left_tab_type() != MARK_MAYBE_ALIGNED) continue;
    const TBOX& box = blob->bounding_box();
    if (WithinTestRegion(2, box.left(), box.bottom())) {
      tprintf("Finding line vector starting at bbox (%d,%d)\n", box.left(), box.bottom());
    }
    AlignmentParams params(0, 1, min_line_length, min_line_length, max_line_width);
    TabStopLine* vector = grid.BuildTabStopLine(params, blob, vertical_x, vertical_y);
    if (vector != nullptr) {
      vector->set_alignment(TAB_SEPARATOR);
      vector->set_extended_range(vector->startpt().y(), vector->endpt().y());
      // Lines are made from boxes that the caller deletes: keep only the geometry.
      vector->boxes().clear();
      vec_it.add_after_then_move(vector);
      ++made;
    }
  }
  // Segments in no vector are not lines.
  for (int index = 0; index < count; ++index) {
    if (order[index]->left_tab_type() == MARK_VLINE) continue;
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, index, &x, &y, &w, &h);
    Pix* comp = pixaGetPix(pixa, index, L_CLONE);
    pixRasterop(line_pix, x, y, w, h, PIX_DST & PIX_NOT(PIX_SRC), comp, 0, 0);
    pixDestroy(&comp);
  }
  boxaDestroy(&boxa);
  pixaDestroy(&pixa);
  return made;
}

bool IsEmpty(Pix* pix) {
  if (pix == nullptr) return true;
  l_int32 empty = 1;
  pixZero(pix, &empty);
  return empty != 0;
}

// Staves: vertical candidates crossing at least 5 horizontal ones closely enough are bar
// lines; the staff lines they cross are grown from them within the closed page. Null when
// no music is found.
Pix* MusicMask(int resolution, Pix* closed, Pix* vcand, Pix* hcand) {
  const int kMinMusicCrossings = 5;
  const double kMinMusicPixelFraction = 0.75;
  Pix* crossings = pixAnd(nullptr, vcand, hcand);
  Boxa* bars = pixConnComp(vcand, nullptr, 8);
  Pix* mask = pixCreateTemplate(vcand);
  bool any = false;
  int count = bars != nullptr ? boxaGetCount(bars) : 0;
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(bars, i, &x, &y, &w, &h);
    int touching = CountTouching(crossings, x, y, w, h);
    if (touching >= kMinMusicCrossings && (touching - 1) * resolution >= 4 * h) {
      pixRasterop(mask, x, y, w, h, PIX_SET, nullptr, 0, 0);
      any = true;
    }
  }
  boxaDestroy(&bars);
  pixDestroy(&crossings);
  if (!any) {
    pixDestroy(&mask);
    return nullptr;
  }
  pixAnd(mask, mask, closed);
  Pix* staves = pixSeedfillBinary(nullptr, mask, closed, 8);
  pixDestroy(&mask);
  // Keep only components that fill most of the ink in their boxes.
  Pixa* pixa = nullptr;
  Boxa* parts = pixConnComp(staves, &pixa, 8);
  int parts_count = parts != nullptr ? boxaGetCount(parts) : 0;
  for (int i = 0; i < parts_count; ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(parts, i, &x, &y, &w, &h);
    Pix* comp = pixaGetPix(pixa, i, L_CLONE);
    l_int32 comp_pixels = 0, closed_pixels = 0;
    pixCountPixels(comp, &comp_pixels, nullptr);
    Box* box = boxCreate(x, y, w, h);
    Pix* clip = pixClipRectangle(closed, box, nullptr);
    boxDestroy(&box);
    if (clip != nullptr) pixCountPixels(clip, &closed_pixels, nullptr);
    pixDestroy(&clip);
    if (comp_pixels < kMinMusicPixelFraction * closed_pixels) {
      pixRasterop(staves, x, y, w, h, PIX_DST & PIX_NOT(PIX_SRC), comp, 0, 0);
    }
    pixDestroy(&comp);
  }
  boxaDestroy(&parts);
  pixaDestroy(&pixa);
  if (IsEmpty(staves)) {
    pixDestroy(&staves);
    return nullptr;
  }
  return staves;
}

}  // namespace

void LineFinder::LineSizes(int resolution, int* max_line_width, int* min_line_length,
                           int* closing_size) {
  *max_line_width = std::max(1, resolution / 20);
  *min_line_length = std::max(1, resolution / 4);
  *closing_size = std::max(1, resolution / 60);
}

void LineFinder::FindAndRemoveLines(int resolution, bool debug, Pix* pix, int* vertical_x,
                                    int* vertical_y, Pix** pix_music_mask,
                                    TabStopLine_LIST* v_lines, TabStopLine_LIST* h_lines) {
  if (pix == nullptr || vertical_x == nullptr || vertical_y == nullptr || v_lines == nullptr ||
      h_lines == nullptr || pixGetDepth(pix) != 1) {
    tprintf("Error in parameters for LineFinder::FindAndRemoveLines\n");
    return;
  }
  if (pix_music_mask != nullptr) *pix_music_mask = nullptr;
  int max_line_width, min_line_length, closing_size;
  LineSizes(resolution, &max_line_width, &min_line_length, &closing_size);
  if (debug) {
    tprintf("Image resolution = %d, max line width = %d, min length=%d\n", resolution,
            max_line_width, min_line_length);
  }
  *vertical_x = 0;
  *vertical_y = 1;
  Pix* closed = pixCloseBrick(nullptr, pix, closing_size, closing_size);
  // Composite bricks (a brick and a comb) cost a few rasterops instead of one per pixel of
  // length; their sizes may round by a pixel, which line finding tolerates.
  Pix* solid = pixOpenCompBrick(nullptr, closed, max_line_width, max_line_width);
  Pix* hollow = pixSubtract(nullptr, closed, solid);
  pixDestroy(&solid);
  Pix* vcand = pixOpenCompBrick(nullptr, hollow, 1, min_line_length);
  Pix* hcand = pixOpenCompBrick(nullptr, hollow, min_line_length, 1);
  pixDestroy(&hollow);
  if (IsEmpty(vcand)) pixDestroy(&vcand);
  if (IsEmpty(hcand)) pixDestroy(&hcand);
  if (vcand == nullptr && hcand == nullptr) {
    pixDestroy(&closed);
    return;
  }
  Pix* music = nullptr;
  if (pix_music_mask != nullptr && vcand != nullptr && hcand != nullptr) {
    music = MusicMask(resolution, closed, vcand, hcand);
    if (music != nullptr) {
      pixSubtract(vcand, vcand, music);
      pixSubtract(hcand, hcand, music);
      if (IsEmpty(vcand)) pixDestroy(&vcand);
      if (IsEmpty(hcand)) pixDestroy(&hcand);
    }
  }
  pixDestroy(&closed);

  // Ink that is not a line candidate, and what remains of it beside each kind.
  Pix* nonlines = pixCopy(nullptr, pix);
  if (vcand != nullptr) pixSubtract(nonlines, nonlines, vcand);
  if (hcand != nullptr) pixSubtract(nonlines, nonlines, hcand);
  Pix* intersections = nullptr;
  if (vcand != nullptr && hcand != nullptr) intersections = pixAnd(nullptr, vcand, hcand);
  auto non_line_image = [&](int brick_w, int brick_h, Pix* other) {
    Pix* eroded = pixErodeBrick(nullptr, nonlines, brick_w, brick_h);
    Pix* filled = pixSeedfillBinary(nullptr, eroded, nonlines, 8);
    pixDestroy(&eroded);
    if (other != nullptr) pixOr(filled, filled, other);
    if (intersections != nullptr) pixSubtract(filled, filled, intersections);
    return filled;
  };
  Pix* non_vline = non_line_image(kThinLineFraction, 1, hcand);
  Pix* non_hline = non_line_image(1, kThinLineFraction, vcand);
  if (vcand != nullptr &&
      !FilterFalsePositives(resolution, pix, non_vline, intersections, vcand)) {
    pixDestroy(&vcand);
  }
  if (hcand != nullptr &&
      !FilterFalsePositives(resolution, pix, non_hline, intersections, hcand)) {
    pixDestroy(&hcand);
  }
  if (vcand != nullptr) {
    int vx = 0, vy = 0;
    FindLineVectors(max_line_width, min_line_length, false, vcand, intersections, &vx,
                    &vy, v_lines);
    if (vx != 0 || vy != 0) {
      *vertical_x = vx;
      *vertical_y = vy;
    }
    if (IsEmpty(vcand)) {
      pixDestroy(&vcand);
    } else {
      pixSubtract(pix, pix, vcand);
    }
  }
  if (hcand != nullptr) {
    pixDestroy(&intersections);
    if (vcand != nullptr) intersections = pixAnd(nullptr, vcand, hcand);
    if (!FilterFalsePositives(resolution, pix, non_hline, intersections, hcand)) {
      pixDestroy(&hcand);
    } else {
      int hx = 0, hy = 0;
      FindLineVectors(max_line_width, min_line_length, true, hcand, intersections, &hx,
                      &hy, h_lines);
      if (IsEmpty(hcand)) {
        pixDestroy(&hcand);
      } else {
        pixSubtract(pix, pix, hcand);
      }
    }
  }
  if (vcand != nullptr && hcand != nullptr) {
    // Residue where the rules crossed.
    Pix* crossings = pixAnd(nullptr, vcand, hcand);
    Pix* grown = pixDilateBrick(nullptr, crossings, 5, 5);
    Pix* residue = pixSeedfillBinary(nullptr, grown, pix, 8);
    pixSubtract(pix, pix, residue);
    pixDestroy(&residue);
    pixDestroy(&grown);
    pixDestroy(&crossings);
  }
  if (music != nullptr) {
    pixSubtract(pix, pix, music);
    *pix_music_mask = music;
  }
  pixDestroy(&intersections);
  pixDestroy(&non_vline);
  pixDestroy(&non_hline);
  pixDestroy(&nonlines);
  pixDestroy(&vcand);
  pixDestroy(&hcand);
}

}  // namespace vellacore
