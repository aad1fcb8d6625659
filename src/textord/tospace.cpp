// Pre-chopped boxes for word-spacing statistics (see tospace.h).
#include "textord/tospace.h"

#include <algorithm>
#include <cstdint>

#include "textord/fpchop.h"

namespace vellacore {

namespace {

// The ink of a character's blobs over its box, row 0 at the box top (1 = ink). False when
// no blob has outlines.
bool CharacterMask(const RowCharacter& c, std::vector<uint8_t>* mask) {
  const TBOX& box = c.box;
  const int width = box.width(), height = box.height();
  if (width <= 0 || height <= 0) return false;
  mask->assign(static_cast<size_t>(width) * height, 0);
  bool any = false;
  for (const BLOBNBOX* blob : c.blobs) {
    const C_BLOB* cblob = blob->cblob();
    if (cblob == nullptr) continue;
    int w = 0, h = 0;
    const std::vector<uint8_t> part = RenderBlobMask(cblob, &w, &h);
    if (w == 0 || h == 0) continue;
    const TBOX part_box = cblob->bounding_box();
    const int dx = part_box.left() - box.left(), dy = box.top() - part_box.top();
    for (int r = 0; r < h; ++r) {
      const int row = r + dy;
      if (row < 0 || row >= height) continue;
      for (int col = 0; col < w; ++col) {
        const int x = col + dx;
        if (x < 0 || x >= width || part[static_cast<size_t>(r) * w + col] == 0) continue;
        (*mask)[static_cast<size_t>(row) * width + x] = 1;
        any = true;
      }
    }
  }
  return any;
}

// The box of the mask's ink in the columns [from, to) of the character box; null when none.
TBOX InkBox(const std::vector<uint8_t>& mask, const TBOX& box, int from, int to) {
  const int width = box.width(), height = box.height();
  int left = to, right = from - 1, top_row = height, bottom_row = -1;
  for (int r = 0; r < height; ++r) {
    const uint8_t* line = &mask[static_cast<size_t>(r) * width];
    for (int x = from; x < to; ++x) {
      if (line[x - box.left()] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top_row = std::min(top_row, r);
      bottom_row = std::max(bottom_row, r);
    }
  }
  if (right < left) return TBOX();
  // Mask row r covers y from top - 1 - r to top - r.
  return TBOX(left, box.top() - 1 - bottom_row, right + 1, box.top() - top_row);
}

}  // namespace

std::vector<TBOX> PreChoppedBoxes(TO_ROW* row, const std::vector<RowCharacter>& chars) {
  std::vector<TBOX> boxes;
  const float pitch = row->fixed_pitch;
  if (pitch <= 0 || chars.empty()) {
    for (const RowCharacter& c : chars) boxes.push_back(c.box);
    return boxes;
  }
  const std::vector<int> edges = RowCellEdges(
      row, chars.front().box.left(), chars.front().box.right(), chars.back().box.right(), pitch);
  std::vector<uint8_t> mask;
  for (const RowCharacter& c : chars) {
    const std::vector<int> inside = CellEdgesInside(c.box, edges, pitch);
    if (inside.empty()) {
      boxes.push_back(c.box);
      continue;
    }
    std::vector<int> bounds = {c.box.left()};
    bounds.insert(bounds.end(), inside.begin(), inside.end());
    bounds.push_back(c.box.right());
    const bool has_ink = CharacterMask(c, &mask);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
      if (!has_ink) {
        boxes.emplace_back(bounds[i], c.box.bottom(), bounds[i + 1], c.box.top());
        continue;
      }
      const TBOX piece = InkBox(mask, c.box, bounds[i], bounds[i + 1]);
      if (!piece.null_box()) boxes.push_back(piece);
    }
  }
  return boxes;
}

}  // namespace vellacore
