// Text-line projection map: building, smoothing and rating boxes against it.
#include "textord/textlineprojection.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ccutil/tprintf.h"
#include "textord/colpartition.h"

namespace vellacore {

namespace {

// Padding limits and extents, in map cells (scaled by the scale factor).
const int kPadLimitCells = 4;
// Smearing may run this many cells past the rules on either side of a blob, which is 18 pixels at
// a scale of 3.
const int kRulePadCells = 6;
// Multiples of the blob size by which a blob of known direction is smeared along it.
const int kOrientedPadFactor = 8;
// Used for blobs whose direction is undecided, and only along an axis where a neighbour confirms
// the link.
const int kDefaultPadFactor = 2;
// A blob whose top and bottom gradients add up to no more than this is not on a line.
const int kMinTextlineGradientSum = 5;

// Rounds to the nearest integer with halves going up (2.5 gives 3, -2.5 gives -2) and saturates at
// the 16-bit limits, since a padded or rotated coordinate could otherwise wrap round to the far
// side of the page.
int16_t ClipToInt16(double value) {
  return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::floor(value + 0.5))));
}

// Treats rotation as a (cosine, sine) pair: (0, 1) is a quarter turn anticlockwise and takes (10,
// 4) to (-4, 10).
IPOINT RotatePoint(int x, int y, const FPOINT& rotation) {
  return IPOINT(ClipToInt16(x * rotation.x() - y * rotation.y()),
                ClipToInt16(y * rotation.x() + x * rotation.y()));
}

// Gap from box to the neighbour in dir (32767 when there is none).
int NeighbourGap(const BLOBNBOX* blob, BlobNeighbourDir dir) {
  const BLOBNBOX* n = blob->neighbour(dir);
  // The large value lets a missing neighbour pass the "further than the limit" tests in
  // ConstructProjection, so open space counts as room to pad.
  if (n == nullptr) return 32767;
  const TBOX& box = blob->bounding_box();
  const TBOX& nbox = n->bounding_box();
  // The gap goes negative when the two boxes overlap in that direction.
  switch (dir) {
    case BND_LEFT:
      return box.left() - nbox.right();
    case BND_RIGHT:
      return nbox.left() - box.right();
    case BND_BELOW:
      return box.bottom() - nbox.top();
    default:
      return nbox.bottom() - box.top();
  }
}

// True only for a mutual link. A neighbour that points back elsewhere has a different partner on
// that side, which is too weak a sign of a shared text line to smear along.
bool NamesBack(const BLOBNBOX* blob, BlobNeighbourDir dir, BlobNeighbourDir back) {
  const BLOBNBOX* n = blob->neighbour(dir);
  return n != nullptr && n->neighbour(back) == blob;
}

// Non-text cells of the map's geometry with a summed-area table, for fast emptiness tests.
class CellMask {
 public:
  // A null, zero-sized or blank mask leaves any_ false and sums_ unallocated, so the queries have
  // to test any_ before they index the table.
  CellMask(Pix* mask, int scale, int cells_x, int cells_y) : width_(cells_x), height_(cells_y) {
    if (mask == nullptr || width_ == 0 || height_ == 0) return;
    l_int32 empty = 1;
    pixZero(mask, &empty);
    if (empty) return;
    // One set pixel is enough to mark its whole cell, so thin rules survive the reduction in
    // scale.
    std::vector<uint8_t> cells(static_cast<size_t>(width_) * height_, 0);
    int w = pixGetWidth(mask), h = pixGetHeight(mask), wpl = pixGetWpl(mask);
    const l_uint32* data = pixGetData(mask);
    for (int y = 0; y < h; ++y) {
      const l_uint32* line = data + static_cast<size_t>(y) * wpl;
      int cy = std::min(y / scale, height_ - 1);
      for (int word = 0; word < wpl; ++word) {
        if (line[word] == 0) continue;
        for (int bit = 0; bit < 32; ++bit) {
          // The leftmost pixel of a word is its highest bit.
          if ((line[word] & (0x80000000u >> bit)) == 0) continue;
          int x = word * 32 + bit;
          // Rows are padded to whole 32-bit words, so the last word can hold bits beyond the image
          // width that are not pixels.
          if (x >= w) break;
          cells[static_cast<size_t>(cy) * width_ + std::min(x / scale, width_ - 1)] = 1;
          any_ = true;
        }
      }
    }
    // The table has an extra row and column of zeros: entry (x, y) counts the marked cells in
    // columns before x and rows before y, so edge cells need no special case.
    sums_.assign(static_cast<size_t>(width_ + 1) * (height_ + 1), 0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        sums_[Index(x + 1, y + 1)] = cells[static_cast<size_t>(y) * width_ + x] +
                                     sums_[Index(x, y + 1)] + sums_[Index(x + 1, y)] -
                                     sums_[Index(x, y)];
      }
    }
  }
  bool any() const { return any_; }
  // Non-text cells in columns [x0, x1] and rows [y0, y1] (inclusive; empty ranges give 0).
  int Count(int x0, int y0, int x1, int y1) const {
    if (!any_ || x0 > x1 || y0 > y1) return 0;
    // The block above and the block to the left are subtracted and their shared corner is added
    // back. Columns 2 to 3 of row 1 give S(4,2) - S(2,2) - S(4,1) + S(2,1).
    return sums_[Index(x1 + 1, y1 + 1)] - sums_[Index(x0, y1 + 1)] - sums_[Index(x1 + 1, y0)] +
           sums_[Index(x0, y0)];
  }
  // The highest column in [x0, x1] holding non-text in rows [y0, y1], or -1.
  int LastColumn(int x0, int x1, int y0, int y1) const {
    if (Count(x0, y0, x1, y1) == 0) return -1;
    int lo = x0, hi = x1;  // Invariant: [lo, x1] holds some, answer in [lo, hi].
    while (lo < hi) {
      // Rounding up is needed because the search sets lo to mid: with lo 4 and hi 5, rounding down
      // would give 4 again and the loop would not end.
      int mid = (lo + hi + 1) / 2;
      if (Count(mid, y0, x1, y1) > 0) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }
  // Mirror of LastColumn. Here [x0, hi] holds some non-text throughout, and mid rounds down
  // because hi is what moves to mid.
  int FirstColumn(int x0, int x1, int y0, int y1) const {
    if (Count(x0, y0, x1, y1) == 0) return -1;
    int lo = x0, hi = x1;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (Count(x0, y0, mid, y1) > 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }
  // The same bisection as LastColumn on rows. Rows count down the page, so the last row is the
  // lowest one. Note the argument order: columns first, then rows, unlike Count.
  int LastRow(int x0, int x1, int y0, int y1) const {
    if (Count(x0, y0, x1, y1) == 0) return -1;
    int lo = y0, hi = y1;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (Count(x0, mid, x1, y1) > 0) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }
  // Bisects like FirstColumn and gives the marked row nearest the page top, or -1.
  int FirstRow(int x0, int x1, int y0, int y1) const {
    if (Count(x0, y0, x1, y1) == 0) return -1;
    int lo = y0, hi = y1;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (Count(x0, y0, x1, mid) > 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

 private:
  // The stride is width_ + 1 because of the extra zero column.
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * (width_ + 1) + x; }

  int width_, height_;
  bool any_ = false;
  std::vector<int> sums_;
};

}  // namespace

// Rounds to whole pixels per cell and never goes below 1, as the scale is used as a divisor: 300
// gives 3, 150 gives 2, and 0 gives 1.
TextlineProjection::TextlineProjection(int resolution) {
  int scale = static_cast<int>(std::lround(resolution / 100.0));
  scale_factor_ = scale < 2 ? 1 : scale;
}

TextlineProjection::~TextlineProjection() { pixDestroy(&pix_); }

int TextlineProjection::ImageXToProjectionX(int x) const {
  if (pix_ == nullptr) return 0;
  return std::max(0, std::min(static_cast<int>(pixGetWidth(pix_)) - 1, x / scale_factor_));
}

// Flips the axis before scaling. With a page height of 99 and a scale of 3, y = 99 is row 0, while
// y = 0 computes row 33 and is clipped to the last row, 32.
int TextlineProjection::ImageYToProjectionY(int y) const {
  if (pix_ == nullptr) return 0;
  return std::max(
      0, std::min(static_cast<int>(pixGetHeight(pix_)) - 1, (page_height_ - y) / scale_factor_));
}

int TextlineProjection::CellValueAt(int x, int y) const {
  // Points off the page read as 0 here, whereas the coordinate converters alone would clip them to
  // a border cell. y equal to the page height is accepted and falls in row 0.
  if (pix_ == nullptr || x < 0 || y < 0 || x >= page_width_ || y > page_height_) return 0;
  l_uint32 value = 0;
  pixGetPixel(pix_, ImageXToProjectionX(x), ImageYToProjectionY(y), &value);
  return static_cast<int>(value);
}

void TextlineProjection::ConstructProjection(TO_BLOCK* block, const FPOINT& rotation,
                                             Pix* nontext_map) {
  // The old map and page size go before any early return, so a build that stops part way leaves an
  // empty projection and not the map of an earlier page.
  pixDestroy(&pix_);
  page_width_ = page_height_ = 0;
  if (nontext_map == nullptr || block == nullptr) return;
  page_width_ = pixGetWidth(nontext_map);
  page_height_ = pixGetHeight(nontext_map);
  int s = scale_factor_;
  int cells_x = (page_width_ + s - 1) / s, cells_y = (page_height_ + s - 1) / s;
  if (cells_x <= 0 || cells_y <= 0) return;
  pix_ = pixCreate(cells_x, cells_y, 8);
  if (pix_ == nullptr) return;
  // A map of another depth still supplies the page size, but none of its pixels block the
  // smearing.
  CellMask nontext(pixGetDepth(nontext_map) == 1 ? nontext_map : nullptr, s, cells_x, cells_y);
  std::vector<uint8_t> counts(static_cast<size_t>(cells_x) * cells_y, 0);
  // Adds one blob to the counts: choose the padding, limit it by the rules, turn the box into page
  // coordinates, cut it at non-text, then raise each covered cell by one.
  auto increment = [&](const BLOBNBOX* blob) {
    const TBOX& box = blob->bounding_box();
    bool horizontal_pad = false;
    int x_pad = 0, y_pad = 0;
    int pad_limit = kPadLimitCells * s;
    if (blob->horz_possible() && !blob->vert_possible()) {
      x_pad = kOrientedPadFactor * box.height();
      // Padding across the line is a single cell and needs open space on both sides. In tightly
      // set text it would fill the white gaps between lines that the edge gradients depend on.
      if (NeighbourGap(blob, BND_ABOVE) > pad_limit && NeighbourGap(blob, BND_BELOW) > pad_limit) {
        y_pad = s;
      }
      horizontal_pad = true;
    } else if (blob->vert_possible() && !blob->horz_possible()) {
      y_pad = kOrientedPadFactor * box.width();
      if (NeighbourGap(blob, BND_LEFT) > pad_limit && NeighbourGap(blob, BND_RIGHT) > pad_limit) {
        x_pad = s;
      }
    } else {
      // With no settled direction, each axis is padded only if a neighbour on it points back. Both
      // may apply, and the blob is then cut at non-text as a horizontal one.
      if (NamesBack(blob, BND_ABOVE, BND_BELOW) || NamesBack(blob, BND_BELOW, BND_ABOVE)) {
        y_pad = kDefaultPadFactor * box.width();
      }
      if (NamesBack(blob, BND_RIGHT, BND_LEFT) || NamesBack(blob, BND_LEFT, BND_RIGHT)) {
        x_pad = kDefaultPadFactor * box.height();
        horizontal_pad = true;
      }
    }
    int left = box.left() - x_pad, right = box.right() + x_pad;
    int bottom = box.bottom() - y_pad, top = box.top() + y_pad;
    // The rules limit the smear only when they form a proper interval.
    if (blob->left_rule() < blob->right_rule()) {
      left = std::max(left, blob->left_rule() - kRulePadCells * s);
      right = std::min(right, blob->right_rule() + kRulePadCells * s);
    }
    IPOINT corner1 = RotatePoint(left, bottom, rotation);
    IPOINT corner2 = RotatePoint(right, top, rotation);
    IPOINT centre =
        RotatePoint((box.left() + box.right()) / 2, (box.bottom() + box.top()) / 2, rotation);
    // A quarter turn makes a smear along blob x run along page y, so the direction used for
    // cutting at non-text flips as well.
    if (rotation.x() == 0.0f) horizontal_pad = !horizontal_pad;
    // Minimum and maximum are taken again because the rotation can swap which corner is left or
    // lower. The result is also clipped to the page.
    left = std::max(0, std::min<int>(corner1.x(), corner2.x()));
    right = std::min(page_width_, std::max<int>(corner1.x(), corner2.x()));
    bottom = std::max(0, std::min<int>(corner1.y(), corner2.y()));
    top = std::min(page_height_, std::max<int>(corner1.y(), corner2.y()));
    if (left >= right || bottom >= top) return;
    // Cells covered by the pixels [left, right) x [bottom, top); rows grow down the page.
    int cx0 = left / s, cx1 = std::min(cells_x - 1, (right - 1) / s);
    // With page height 100, scale 3, top 40 and bottom 31, the image rows are 60 to 68 and the
    // cells 20 to 22.
    int cy0 = (page_height_ - top) / s,
        cy1 = std::min(cells_y - 1, (page_height_ - bottom - 1) / s);
    int ccx = std::max(cx0, std::min(cx1, centre.x() / s));
    int ccy = std::max(cy0, std::min(cy1, (page_height_ - centre.y()) / s));
    if (nontext.any()) {
      if (horizontal_pad) {
        // The smear is cut back to the non-text nearest the centre on each side: cells 10 to 20
        // with centre 15 and obstacles at 12 and 18 become 13 to 17. An obstacle in the centre
        // column itself leaves 16 to 14, an empty range, so the blob adds nothing.
        int last = nontext.LastColumn(cx0, ccx, cy0, cy1);
        if (last >= 0) cx0 = last + 1;
        int first = nontext.FirstColumn(ccx, cx1, cy0, cy1);
        if (first >= 0) cx1 = first - 1;
      } else {
        int first = nontext.FirstRow(cx0, cx1, ccy, cy1);
        if (first >= 0) cy1 = first - 1;
        int last = nontext.LastRow(cx0, cx1, cy0, ccy);
        if (last >= 0) cy0 = last + 1;
      }
    }
    for (int y = cy0; y <= cy1; ++y) {
      uint8_t* row = &counts[static_cast<size_t>(y) * cells_x];
      for (int x = cx0; x <= cx1; ++x) {
        // Saturates, since wrapping to 0 would turn the densest text into blank page.
        if (row[x] < 255) ++row[x];
      }
    }
  };
  for (BLOBNBOX_LIST* list : {&block->blobs, &block->large_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // Pieces merged into another blob have left the page.
      if (!it.data()->joined_to_prev()) increment(it.data());
    }
  }
  l_uint32* data = pixGetData(pix_);
  int wpl = pixGetWpl(pix_);
  for (int y = 0; y < cells_y; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const uint8_t* row = &counts[static_cast<size_t>(y) * cells_x];
    for (int x = 0; x < cells_x; ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  // The library's block convolution needs a kernel no bigger than the image.
  if (cells_x >= 3 && cells_y >= 3) {
    // A half-width of 1 averages 3 x 3 cells. The result is a new image, so the raw map is freed;
    // if the call fails, the raw map stays in use.
    Pix* smoothed = pixBlockconv(pix_, 1, 1);
    if (smoothed != nullptr) {
      pixDestroy(&pix_);
      pix_ = smoothed;
    }
  }
}

IPOINT TextlineProjection::ToPage(const DENORM* denorm, const IPOINT& point) const {
  if (denorm == nullptr) return point;
  return denorm->Inverse(nullptr, point);
}

// Converts both ends to cells first and shifts sideways afterwards, so offset is in cells and its
// side follows the segment's direction on the page, even when denorm turns the text.
int TextlineProjection::MeanPixelsInLineSegment(const DENORM* denorm, int offset,
                                                const IPOINT& start, const IPOINT& end) const {
  if (pix_ == nullptr) return 0;
  IPOINT p = ToPage(denorm, start), q = ToPage(denorm, end);
  int x1 = ImageXToProjectionX(p.x()), y1 = ImageYToProjectionY(p.y());
  int x2 = ImageXToProjectionX(q.x()), y2 = ImageYToProjectionY(q.y());
  int dx = x2 - x1, dy = y2 - y1;
  bool along_x = std::abs(dx) >= std::abs(dy);
  // Stepping along the longer axis visits one cell per step and leaves no gaps on a sloping
  // segment.
  if (along_x) {
    // Rightward segments look down the page for positive offsets.
    int shift = dx > 0 ? offset : -offset;
    y1 += shift;
    y2 += shift;
  } else {
    // Downward segments look left for positive offsets.
    int shift = dy > 0 ? -offset : offset;
    x1 += shift;
    x2 += shift;
  }
  int length = along_x ? std::abs(dx) : std::abs(dy);
  if (length == 0) return 0;
  int width = pixGetWidth(pix_), height = pixGetHeight(pix_);
  const l_uint32* data = pixGetData(pix_);
  int wpl = pixGetWpl(pix_);
  int64_t sum = 0;
  // The end cell is not sampled, so length is also the number of samples.
  for (int i = 0; i < length; ++i) {
    int x, y;
    if (along_x) {
      x = x1 + (dx > 0 ? i : -i);
      y = y1 + static_cast<int>(std::lround(static_cast<double>(i) * (y2 - y1) / length));
    } else {
      y = y1 + (dy > 0 ? i : -i);
      x = x1 + static_cast<int>(std::lround(static_cast<double>(i) * (x2 - x1) / length));
    }
    // Samples shifted off the map repeat the border cell, so an edge lying on the page border
    // shows little or no gradient.
    x = std::max(0, std::min(width - 1, x));
    y = std::max(0, std::min(height - 1, y));
    sum += GET_DATA_BYTE(data + static_cast<size_t>(y) * wpl, x);
  }
  // Adding half the length rounds halves up: a sum of 7 over 2 samples gives 4.
  return static_cast<int>((sum + length / 2) / length);
}

// Each gradient is the mean below the row minus the mean above it, over a distance of 4 cells. The
// three pairs are centred on the row and one cell to either side, so a box edge may miss the true
// text edge by a cell.
int TextlineProjection::BestMeanGradientInRow(const DENORM* denorm, int x1, int x2, int y,
                                              bool best_is_max) const {
  IPOINT start(ClipToInt16(x1), ClipToInt16(y)), end(ClipToInt16(x2), ClipToInt16(y));
  auto mean = [&](int offset) { return MeanPixelsInLineSegment(denorm, offset, start, end); };
  int a = mean(2) - mean(-2), b = mean(3) - mean(-1), c = mean(1) - mean(-3);
  return best_is_max ? std::max({a, b, c}) : std::min({a, b, c});
}

// The segment runs up the page when y1 < y2, so positive offsets lie to its right and each
// gradient is right minus left.
int TextlineProjection::BestMeanGradientInColumn(const DENORM* denorm, int x, int y1, int y2,
                                                 bool best_is_max) const {
  IPOINT start(ClipToInt16(x), ClipToInt16(y1)), end(ClipToInt16(x), ClipToInt16(y2));
  auto mean = [&](int offset) { return MeanPixelsInLineSegment(denorm, offset, start, end); };
  int a = mean(2) - mean(-2), b = mean(3) - mean(-1), c = mean(1) - mean(-3);
  return best_is_max ? std::max({a, b, c}) : std::min({a, b, c});
}

// Signs are arranged so that a positive value means the map is brighter inside the box than
// outside. The bottom and right edges darken outwards, so their smallest gradient is taken and
// negated.
void TextlineProjection::EdgeGradients(const TBOX& box, const DENORM* denorm, int* top, int* bottom,
                                       int* left, int* right) const {
  *top = BestMeanGradientInRow(denorm, box.left(), box.right(), box.top(), true);
  *bottom = -BestMeanGradientInRow(denorm, box.left(), box.right(), box.bottom(), false);
  *left = BestMeanGradientInColumn(denorm, box.left(), box.bottom(), box.top(), true);
  *right = -BestMeanGradientInColumn(denorm, box.right(), box.bottom(), box.top(), false);
}

int TextlineProjection::EvaluateBox(const TBOX& box, const DENORM* denorm, bool debug) const {
  if (pix_ == nullptr || box.null_box()) return 0;
  int top, bottom, left, right;
  EdgeGradients(box, denorm, &top, &bottom, &left, &right);
  if (debug) {
    tprintf("Gradients: top = %d, bottom = %d, left= %d, right= %d for box:", top, bottom, left,
            right);
    tprintf("(%d,%d)->(%d,%d)\n", box.left(), box.bottom(), box.right(), box.top());
  }
  // Negative gradients are clipped so that an edge facing brighter cells outside cannot add to the
  // opposite direction. Values of 40, 30, 5 and -3 give 40 - 5 = 35, a horizontal line.
  top = std::max(0, top);
  bottom = std::max(0, bottom);
  left = std::max(0, left);
  right = std::max(0, right);
  return std::max(top, bottom) - std::max(left, right);
}

int TextlineProjection::EvaluateColPartition(const ColPartition& part, const DENORM* denorm,
                                             bool debug) const {
  const TBOX& box = part.bounding_box();
  if (part.boxes().size() == 1) return EvaluateBox(box, denorm, debug);
  // Each trial box takes medians on one pair of sides, so a few outlying blobs do not shift the
  // edge being tested.
  TBOX vbox = box, hbox = box;
  vbox.set_left(part.median_left());
  vbox.set_right(part.median_right());
  hbox.set_bottom(part.median_bottom());
  hbox.set_top(part.median_top());
  int vresult = EvaluateBox(vbox, denorm, debug);
  int hresult = EvaluateBox(hbox, denorm, debug);
  if (debug) {
    tprintf("Partition hresult=%d, vresult=%d from:", hresult, vresult);
    tprintf("(%d,%d)->(%d,%d)\n", box.left(), box.bottom(), box.right(), box.top());
  }
  // Picks the stronger of two opposing answers: h = 20 with v = -30 gives -30, and h = 30 with v =
  // -20 gives 30.
  return hresult < -vresult ? vresult : hresult;
}

void TextlineProjection::MoveNonTextlineBlobs(BLOBNBOX_LIST* blobs, BLOBNBOX_LIST* specks,
                                              const DENORM* denorm) const {
  if (pix_ == nullptr || blobs == nullptr || specks == nullptr) return;
  BLOBNBOX_IT speck_it(specks);
  // Starting at the end makes the moved blobs follow the existing specks in their original order.
  speck_it.move_to_last();
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // Vertical-only blobs are skipped because the test below looks at the top and bottom gradients
    // alone, which say little about a vertical line.
    if (blob->joined_to_prev() || (blob->vert_possible() && !blob->horz_possible())) continue;
    int top, bottom, left, right;
    EdgeGradients(blob->bounding_box(), denorm, &top, &bottom, &left, &right);
    if (std::max(0, top) + std::max(0, bottom) > kMinTextlineGradientSum) continue;
    // A weak sum is not enough to move a blob; one edge must also face brighter cells outside. Top
    // 4 and bottom -2 moves it, while top 4 and bottom 1 leaves it in place.
    if (std::min(top, bottom) >= 0) continue;
    blob->ClearNeighbours();
    for (int d = 0; d < BND_COUNT; ++d) {
      blob->set_neighbour(static_cast<BlobNeighbourDir>(d), nullptr, false);
    }
    speck_it.add_after_then_move(it.extract());
  }
}

int TextlineProjection::DistanceOfBoxFromPartition(const TBOX& box, const ColPartition& part,
                                                   const DENORM* denorm, bool debug) const {
  const TBOX& part_box = part.bounding_box();
  bool vertical_text = part.region_type() == REGION_VERT_TEXT;
  // Overlap on an axis counts as a gap of 0, so it does not offset the distance on the other axis.
  int x_gap = std::max(0, box.x_gap(part_box));
  int y_gap = std::max(0, box.y_gap(part_box));
  int along = vertical_text ? y_gap : x_gap;
  int across = vertical_text ? x_gap : y_gap;
  // Across the line, pixels of cells where no text line runs count twice.
  int empty = 0;
  if (pix_ != nullptr && across > 0) {
    int s = scale_factor_;
    if (vertical_text) {
      // The probe line runs through the middle of the box, held within the partition's extent so
      // that it ends at the partition.
      int y = std::max<int>(part_box.bottom(), std::min<int>(part_box.top(), box.y_middle()));
      int x0 = box.right() < part_box.left() ? box.right() : part_box.right();
      for (int x = x0; x < x0 + across; x += s) {
        IPOINT page = ToPage(denorm, IPOINT(ClipToInt16(x), ClipToInt16(y)));
        // The last step counts only the pixels that remain: a gap of 7 at scale 3 adds 3 + 3 + 1,
        // so a fully empty gap exactly doubles.
        if (CellValueAt(page.x(), page.y()) == 0) empty += std::min(s, x0 + across - x);
      }
    } else {
      int x = std::max<int>(part_box.left(), std::min<int>(part_box.right(), box.x_middle()));
      int y0 = box.top() < part_box.bottom() ? box.top() : part_box.top();
      for (int y = y0; y < y0 + across; y += s) {
        IPOINT page = ToPage(denorm, IPOINT(ClipToInt16(x), ClipToInt16(y)));
        if (CellValueAt(page.x(), page.y()) == 0) empty += std::min(s, y0 + across - y);
      }
    }
  }
  // With 10 along, 7 across and the whole gap empty, the distance is 10 + 7 + 7 = 24.
  int distance = along + across + empty;
  if (debug) {
    tprintf("Box distance along=%d, across=%d, empty=%d\n", along, across, empty);
  }
  return distance;
}

}  // namespace vellacore
