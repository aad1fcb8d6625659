// Head-line splitting of connected components (see shirorekha.h).
#include "textord/shirorekha.h"

#include <allheaders.h>

#include <algorithm>
#include <memory>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/edgblob.h"

namespace vellacore {

namespace {

// Components smaller than this (either side, pixels) are marks or noise, never words.
constexpr int kMinComponentSize = 8;
// A head line runs over at least this fraction of its component's width.
constexpr double kMinHeadLineFraction = 0.5;
// Rows of the band cover at least this fraction of the head line's columns.
constexpr double kBandCoverage = 0.8;
// At most this fraction of the head line's columns may start below its top (a rounded top).
constexpr double kMaxDipFraction = 0.1;
// The row above the head line holds ink over at most this fraction of it (vowel signs); a
// rounded top (Latin arches) fades in over several rows instead.
constexpr double kMaxInkAboveFraction = 0.5;
// The head line lies in this top fraction of its component (vowel signs above it are shorter
// than the letters below); the bars of Latin capitals lower down are no head lines.
constexpr double kHeadLineZone = 0.4;
// All ink above the head line is at most this many times the head line's own ink.
constexpr double kMaxInkAboveBand = 1.0;
// Minimal splitting: only components at least this many typical heights wide...
constexpr double kMinimalWidthFactor = 1.5;
// ... cut only between pieces at least this many typical heights wide.
constexpr double kMinimalPieceFactor = 0.35;

struct Run {
  int start = 0;
  int length = 0;
};

Run LongestRun(const std::vector<uint8_t>& mask, int width, int row) {
  Run best, current;
  const uint8_t* line = &mask[static_cast<size_t>(row) * width];
  for (int x = 0; x < width; ++x) {
    if (line[x] != 0) {
      if (current.length == 0) current.start = x;
      ++current.length;
      if (current.length > best.length) best = current;
    } else {
      current.length = 0;
    }
  }
  return best;
}

int InkBetween(const std::vector<uint8_t>& mask, int width, int row, int left, int right) {
  const uint8_t* line = &mask[static_cast<size_t>(row) * width];
  int count = 0;
  for (int x = left; x <= right; ++x) count += line[x] != 0;
  return count;
}

// The component's own pixels (1 bpp pix of its box) as a byte mask.
std::vector<uint8_t> MaskOf(Pix* pix, int* width, int* height) {
  *width = pixGetWidth(pix);
  *height = pixGetHeight(pix);
  std::vector<uint8_t> mask(static_cast<size_t>(*width) * *height);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < *height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < *width; ++x) {
      mask[static_cast<size_t>(y) * *width + x] = GET_DATA_BIT(line, x) != 0;
    }
  }
  return mask;
}

struct Rect {
  int left, top, right, bottom;  // image coordinates, right and bottom exclusive
};

std::vector<Rect> RegionRects(const BLOCK_LIST* regions, int image_height) {
  std::vector<Rect> rects;
  BLOCK_IT it(const_cast<BLOCK_LIST*>(regions));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    if (box.null_box()) continue;
    rects.push_back(
        {box.left(), image_height - box.top(), box.right(), image_height - box.bottom()});
  }
  return rects;
}

// Gaps to cut in one component: column ranges [first, last] with no ink below the head line
// between two letters hanging from it. A letter reaches at least halfway down the part
// below the head line; shorter ink (serifs of a bar, hooks) neither counts as a letter nor
// is cut off. Between two letters only the widest gap is cut.
std::vector<std::pair<int, int>> GapsToCut(const std::vector<uint8_t>& mask, int width, int height,
                                           const HeadLine& line, int strategy, double min_piece) {
  const int tolerance = std::max(1, (line.bottom - line.top + 1) / 2);
  const int first_row = std::min(height, line.bottom + tolerance + 1);
  const int deep_row = line.bottom + (height - line.bottom) / 2;
  std::vector<int> lowest(width, -1);  // the lowest ink row below the head line, per column
  for (int y = first_row; y < height; ++y) {
    const uint8_t* row = &mask[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      if (row[x] != 0) lowest[x] = y;
    }
  }
  // Letters: runs of columns with ink below the head line, some of it deep.
  struct Piece {
    int first, last;
  };
  std::vector<Piece> letters;
  for (int x = 0; x < width;) {
    if (lowest[x] < 0) {
      ++x;
      continue;
    }
    int end = x;
    bool deep = lowest[x] >= deep_row;
    while (end + 1 < width && lowest[end + 1] >= 0) {
      ++end;
      deep = deep || lowest[end] >= deep_row;
    }
    if (deep) letters.push_back({x, end});
    x = end + 1;
  }
  std::vector<std::pair<int, int>> gaps;
  int piece_start = letters.empty() ? 0 : letters[0].first;
  for (size_t i = 1; i < letters.size(); ++i) {
    // The widest run of columns without ink below, between the two letters.
    int best_first = -1, best_last = -2;
    for (int x = letters[i - 1].last + 1; x < letters[i].first;) {
      if (lowest[x] >= 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < letters[i].first && lowest[end + 1] < 0) ++end;
      if (end - x > best_last - best_first) {
        best_first = x;
        best_last = end;
      }
      x = end + 1;
    }
    // Only where the head line joins the two letters.
    if (best_first < 0 || best_first < line.left || best_last > line.right) continue;
    if (strategy == SHIROREKHA_MINIMAL_SPLIT) {
      const int left_width = best_first - piece_start;
      const int right_width = letters[i].last - best_last;
      if (left_width < min_piece || right_width < min_piece) continue;
    }
    gaps.emplace_back(best_first, best_last);
    piece_start = best_last + 1;
  }
  return gaps;
}

}  // namespace

HeadLine FindHeadLine(const std::vector<uint8_t>& mask, int width, int height) {
  HeadLine line;
  if (width < kMinComponentSize || height < kMinComponentSize ||
      mask.size() < static_cast<size_t>(width) * height) {
    return line;
  }
  int best_row = -1;
  Run best;
  const int last_row = static_cast<int>(kHeadLineZone * height);
  for (int y = 0; y <= last_row; ++y) {
    const Run run = LongestRun(mask, width, y);
    if (run.length > best.length) {
      best = run;
      best_row = y;
    }
  }
  if (best_row < 0 || best.length < kMinHeadLineFraction * width) return line;
  const int left = best.start, right = best.start + best.length - 1;
  const int needed = static_cast<int>(kBandCoverage * best.length + 0.5);
  int top = best_row, bottom = best_row;
  while (top > 0 && InkBetween(mask, width, top - 1, left, right) >= needed) --top;
  while (bottom + 1 < height && InkBetween(mask, width, bottom + 1, left, right) >= needed) {
    ++bottom;
  }
  const int thickness = bottom - top + 1;
  // Thin, with the letters hanging well below it.
  if (thickness > std::max(2, height / 4) || height - 1 - bottom < 2 * thickness) return line;
  // A sharp top edge, flat along its length: few columns start below the band's top.
  if (top > 0 &&
      InkBetween(mask, width, top - 1, left, right) > kMaxInkAboveFraction * best.length) {
    return line;
  }
  const int tolerance = std::max(1, thickness / 3);
  int dips = 0;
  for (int x = left; x <= right; ++x) {
    int first = 0;
    while (first < height && mask[static_cast<size_t>(first) * width + x] == 0) ++first;
    if (first > top + tolerance) ++dips;
  }
  if (dips > kMaxDipFraction * best.length) return line;
  int band_ink = 0, ink_above = 0;
  for (int y = top; y <= bottom; ++y) band_ink += InkBetween(mask, width, y, 0, width - 1);
  for (int y = 0; y < top; ++y) ink_above += InkBetween(mask, width, y, 0, width - 1);
  if (ink_above > kMaxInkAboveBand * band_ink) return line;
  line.found = true;
  line.top = top;
  line.bottom = bottom;
  line.left = left;
  line.right = right;
  return line;
}

ShiroRekhaSplitter::~ShiroRekhaSplitter() { Clear(); }

void ShiroRekhaSplitter::Clear() {
  pixDestroy(&orig_pix_);
  pixDestroy(&split_pix_);
  cut_count_ = 0;
}

bool ShiroRekhaSplitter::Split(Pix* orig, int strategy, const BLOCK_LIST* regions) {
  Clear();
  if (orig == nullptr) return false;
  orig_pix_ = pixClone(orig);
  if (strategy == SHIROREKHA_NO_SPLIT) return false;
  if (strategy != SHIROREKHA_MINIMAL_SPLIT && strategy != SHIROREKHA_MAXIMAL_SPLIT) {
    tprintf("Unknown head-line split strategy %d: the page is left unsplit\n", strategy);
    return false;
  }
  if (pixGetDepth(orig) != 1) {
    tprintf("Head-line splitting needs a binary image, not %d bpp\n", pixGetDepth(orig));
    return false;
  }
  const int image_height = pixGetHeight(orig);
  std::vector<Rect> rects;
  if (regions != nullptr) {
    rects = RegionRects(regions, image_height);
    if (rects.empty()) return false;
  }
  Pixa* pixa = nullptr;
  Boxa* boxa = pixConnComp(orig, &pixa, 8);
  if (boxa == nullptr || pixa == nullptr) {
    boxaDestroy(&boxa);
    pixaDestroy(&pixa);
    return false;
  }
  const int count = boxaGetCount(boxa);
  // The typical character height: the median height of the components of text size.
  std::vector<int> heights;
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    if (h >= kMinComponentSize && w >= 3) heights.push_back(h);
  }
  Pix* split = nullptr;
  int with_head_line = 0;
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double typical = heights[heights.size() / 2];
    split = pixCopy(nullptr, orig);
    l_uint32* data = pixGetData(split);
    const int wpl = pixGetWpl(split);
    for (int i = 0; i < count; ++i) {
      l_int32 bx, by, bw, bh;
      boxaGetBoxGeometry(boxa, i, &bx, &by, &bw, &bh);
      if (bw < kMinComponentSize || bh < kMinComponentSize) continue;
      if (strategy == SHIROREKHA_MINIMAL_SPLIT && bw < kMinimalWidthFactor * typical) continue;
      if (!rects.empty()) {
        const int cx = bx + bw / 2, cy = by + bh / 2;
        const bool inside = std::any_of(rects.begin(), rects.end(), [cx, cy](const Rect& r) {
          return cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom;
        });
        if (!inside) continue;
      }
      Pix* component = pixaGetPix(pixa, i, L_CLONE);
      int w = 0, h = 0;
      const std::vector<uint8_t> mask = MaskOf(component, &w, &h);
      pixDestroy(&component);
      const HeadLine line = FindHeadLine(mask, w, h);
      if (!line.found) continue;
      ++with_head_line;
      const auto gaps = GapsToCut(mask, w, h, line, strategy, kMinimalPieceFactor * typical);
      const int tolerance = std::max(1, (line.bottom - line.top + 1) / 2);
      const int clear_top = std::max(0, line.top - 1);
      const int clear_bottom = std::min(h - 1, line.bottom + tolerance);
      for (const auto& [first, last] : gaps) {
        bool cleared = false;
        for (int y = clear_top; y <= clear_bottom; ++y) {
          l_uint32* image_line = data + static_cast<size_t>(by + y) * wpl;
          for (int x = first; x <= last; ++x) {
            if (mask[static_cast<size_t>(y) * w + x] == 0) continue;
            CLEAR_DATA_BIT(image_line, bx + x);
            cleared = true;
          }
        }
        cut_count_ += cleared;
      }
    }
  }
  boxaDestroy(&boxa);
  pixaDestroy(&pixa);
  if (devanagari_split_debuglevel > 0) {
    tprintf("Head-line split: %d components, %d with a head line, %d cuts\n", count, with_head_line,
            cut_count_);
  }
  if (cut_count_ == 0) {
    pixDestroy(&split);
    return false;
  }
  split_pix_ = split;
  if (devanagari_split_debugimage) {
    const char* name = "devanagari_split_debug.png";
    if (pixWrite(name, split_pix_, IFF_PNG) == 0) {
      tprintf("Head-line split image written to %s\n", name);
    } else {
      tprintf("Cannot write the head-line split image %s\n", name);
    }
  }
  return true;
}

int RefreshWordBlobs(Pix* image, BLOCK_LIST* blocks) {
  if (image == nullptr || blocks == nullptr || pixGetDepth(image) != 1) return 0;
  const int width = pixGetWidth(image), height = pixGetHeight(image);
  BLOCK page("", true, 0, 0, 0, 0, width, height);
  if (!TraceEdges(image, &page)) return 0;
  // The new blobs by the x of their centres; taken ones become null.
  std::vector<std::unique_ptr<C_BLOB>> blobs;
  C_BLOB_IT blob_it(page.blob_list());
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    blobs.emplace_back(blob_it.extract());
  }
  std::sort(blobs.begin(), blobs.end(), [](const auto& a, const auto& b) {
    return a->bounding_box().x_middle() < b->bounding_box().x_middle();
  });
  std::vector<int> centres;
  for (const auto& blob : blobs) centres.push_back(blob->bounding_box().x_middle());
  int refreshed = 0;
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    // Words of a turned block are not in page coordinates.
    const FPOINT rotation = block->re_rotation();
    if (rotation.x() != 1.0f || rotation.y() != 0.0f) continue;
    ROW_IT row_it(block->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW* row = row_it.data();
      bool changed = false;
      WERD_IT word_it(row->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD* word = word_it.data();
        const TBOX box = word->bounding_box();
        if (box.null_box()) continue;
        C_BLOB_LIST fresh;
        C_BLOB_IT fresh_it(&fresh);
        auto first = std::lower_bound(centres.begin(), centres.end(), box.left());
        for (size_t i = first - centres.begin(); i < blobs.size() && centres[i] < box.right();
             ++i) {
          if (blobs[i] == nullptr) continue;
          const int y = blobs[i]->bounding_box().y_middle();
          if (y < box.bottom() || y >= box.top()) continue;
          fresh_it.add_to_end(blobs[i].release());
        }
        if (fresh.empty()) continue;
        word->cblob_list()->clear();
        C_BLOB_IT word_blobs(word->cblob_list());
        word_blobs.add_list_after(&fresh);
        word_blobs.sort([](const C_BLOB* a, const C_BLOB* b) {
          return a->bounding_box().left() < b->bounding_box().left();
        });
        ++refreshed;
        changed = true;
      }
      if (changed) row->recalc_bounding_box();
    }
  }
  return refreshed;
}

}  // namespace vellacore
