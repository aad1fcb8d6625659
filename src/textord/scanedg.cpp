// Edge scanning: traces every crack loop between black and white pixels of a block.
//
// The block's pixels are copied into a byte mask with a one-pixel white border (pixels outside
// the block's run on each line are white). Each crack with black on its left is one directed
// edge; loops are followed corner by corner with black kept on the left, so outer boundaries
// turn anticlockwise and holes clockwise. At a corner where two black pixels touch diagonally
// the walk turns towards the diagonal black pixel, which makes black 8-connected and white
// 4-connected. Every crack is visited once.
#include "textord/scanedg.h"

#include <allheaders.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Loops shorter than this are dropped (a single pixel has 4 steps, a pair 6).
constexpr int kMinLoopSteps = 8;

class CrackTracer {
 public:
  CrackTracer(int width, int height)
      : width_(width),
        height_(height),
        mask_((width + 2) * static_cast<size_t>(height + 2), 0),
        vertical_seen_((width + 3) * static_cast<size_t>(height + 2), 0) {}

  // Mask pixel (i, j), i in [0, width + 2), j in [0, height + 2); j grows upwards.
  void SetBlack(int i, int j) { mask_[index(i, j)] = 1; }
  bool Black(int i, int j) const {
    if (i < 0 || j < 0 || i >= width_ + 2 || j >= height_ + 2) return false;
    return mask_[index(i, j)] != 0;
  }

  // Traces all loops; corners are reported relative to the mask origin.
  template <typename Sink>
  void TraceAll(Sink sink) {
    std::vector<uint8_t> codes;
    // Top line first, like a scan down the block.
    for (int j = height_; j >= 1; --j) {
      const uint8_t* row = &mask_[index(0, j)];
      const uint8_t* seen = &vertical_seen_[vindex(0, j)];
      for (int ci = 1; ci <= width_ + 1; ++ci) {
        // Eight cracks at a time while the mask does not change along the row.
        while (ci + 8 <= width_ + 2) {
          uint64_t before, after;
          std::memcpy(&before, row + ci - 1, sizeof(before));
          std::memcpy(&after, row + ci, sizeof(after));
          if (before != after) break;
          ci += 8;
        }
        if (ci > width_ + 1) break;
        bool left = row[ci - 1] != 0;
        bool right = row[ci] != 0;
        if (left == right || seen[ci]) continue;
        // Black on the left: north along the crack when the black pixel is west of it.
        int cx = ci, cy = left ? j : j + 1;
        int code = left ? 3 : 1;
        int turn_sum = 0;
        bool too_long = false;
        Trace(cx, cy, code, &codes, &turn_sum, &too_long);
        sink(cx, cy, codes, turn_sum, too_long);
      }
    }
  }

 private:
  size_t index(int i, int j) const { return static_cast<size_t>(j) * (width_ + 2) + i; }
  size_t vindex(int cx, int j) const { return static_cast<size_t>(j) * (width_ + 3) + cx; }

  // Pixels left and right of the step with the given code leaving corner (cx, cy).
  void SidePixels(int cx, int cy, int code, int* lx, int* ly, int* rx, int* ry) const {
    switch (code) {
      case 3:  // north
        *lx = cx - 1, *ly = cy, *rx = cx, *ry = cy;
        break;
      case 1:  // south
        *lx = cx, *ly = cy - 1, *rx = cx - 1, *ry = cy - 1;
        break;
      case 2:  // east
        *lx = cx, *ly = cy, *rx = cx, *ry = cy - 1;
        break;
      default:  // west
        *lx = cx - 1, *ly = cy - 1, *rx = cx - 1, *ry = cy;
        break;
    }
  }

  // Loops are only ever started from vertical cracks, so only those need marking.
  void MarkSeen(int cx, int cy, int code) {
    if (code == 3) {
      vertical_seen_[vindex(cx, cy)] = 1;
    } else if (code == 1) {
      vertical_seen_[vindex(cx, cy - 1)] = 1;
    }
  }

  void Trace(int start_x, int start_y, int start_code, std::vector<uint8_t>* codes, int* turn_sum,
             bool* too_long) {
    static const int kDx[4] = {-1, 0, 1, 0};
    static const int kDy[4] = {0, -1, 0, 1};
    codes->clear();
    int cx = start_x, cy = start_y, code = start_code;
    do {
      if (codes->size() < static_cast<size_t>(kMaxOutlineLength)) {
        codes->push_back(static_cast<uint8_t>(code));
      } else {
        *too_long = true;  // keep walking to mark the cracks, but drop the loop
      }
      MarkSeen(cx, cy, code);
      cx += kDx[code];
      cy += kDy[code];
      int lx, ly, rx, ry;
      SidePixels(cx, cy, code, &lx, &ly, &rx, &ry);
      int next;
      if (Black(rx, ry)) {
        next = (code + 3) & 3;  // right turn, towards a (possibly diagonal) black pixel
        --*turn_sum;
      } else if (Black(lx, ly)) {
        next = code;
      } else {
        next = (code + 1) & 3;  // left turn around the end of the black run
        ++*turn_sum;
      }
      code = next;
    } while (cx != start_x || cy != start_y || code != start_code);
  }

  int width_;
  int height_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> vertical_seen_;
};

}  // namespace

int ScanBlockEdges(Pix* binary, const PDBLK& block, C_OUTLINE_IT* outline_it) {
  ASSERT_HOST(binary != nullptr && pixGetDepth(binary) == 1);
  const TBOX& box = block.bounding_box();
  int image_width = pixGetWidth(binary);
  int image_height = pixGetHeight(binary);
  if (box.null_box() || box.width() == 0 || box.height() == 0) return 0;
  ASSERT_HOST(box.left() >= 0 && box.bottom() >= 0 && box.right() <= image_width &&
              box.top() <= image_height);
  int width = box.width();
  int height = box.height();
  CrackTracer tracer(width, height);
  const l_uint32* data = pixGetData(binary);
  int wpl = pixGetWpl(binary);
  for (int y = box.bottom(); y < box.top(); ++y) {
    int x_start = box.left(), x_end = box.right();
    if (!block.LineRun(y, &x_start, &x_end)) continue;
    x_start = std::max<int>(x_start, box.left());
    x_end = std::min<int>(x_end, box.right());
    const l_uint32* line = data + static_cast<size_t>(image_height - 1 - y) * wpl;
    int j = y - box.bottom() + 1;
    for (int x = x_start; x < x_end; ++x) {
      // Whole white words are skipped.
      if ((x & 31) == 0 && x + 32 <= x_end && line[x >> 5] == 0) {
        x += 31;
        continue;
      }
      if (GET_DATA_BIT(line, x)) tracer.SetBlack(x - box.left() + 1, j);
    }
  }
  // Mask corner (ci, cj) is page corner (left + ci - 1, bottom + cj - 1).
  int added = 0;
  int offset_x = box.left() - 1;
  int offset_y = box.bottom() - 1;
  tracer.TraceAll(
      [&](int cx, int cy, const std::vector<uint8_t>& codes, int turn_sum, bool too_long) {
        if (too_long || static_cast<int>(codes.size()) < kMinLoopSteps) return;
        if (turn_sum != 4 && turn_sum != -4) {
          tprintf("Illegal sum of chain codes: chainsum=%d\n", turn_sum);
          return;
        }
        IPOINT start(static_cast<int16_t>(cx + offset_x), static_cast<int16_t>(cy + offset_y));
        outline_it->add_after_then_move(C_OUTLINE::FromLoop(start, codes));
        ++added;
      });
  return added;
}

}  // namespace vellacore
