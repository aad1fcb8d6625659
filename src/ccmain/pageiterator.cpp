// PageIterator: the layout walk over a page result, boxes, baselines and orientation.
//
// Notes:
//   (1) Positions are held by a PAGE_RES_IT that also stops at empty blocks and rows, so image
//       and rule-line blocks are visited at block level.
//   (2) Start-of-unit tests look at the page structure (first row of a block, paragraph of the
//       previous row with words) rather than at the iterator's previous position, so they stay
//       right after a move back to the start of a line.
#include <vellacore/pageiterator.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ccmain/iteratoraccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/ocrpara.h"
#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Words marked part_of_combo are passed over, so a row holding nothing else counts as having no
// words.
bool RowHasWords(ROW_RES* row) {
  WERD_RES_IT it(&row->word_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->part_of_combo) return true;
  }
  return false;
}

// The row with words before `row` in its block, or null.
ROW_RES* PreviousRowWithWords(BLOCK_RES* block, ROW_RES* row) {
  ROW_RES* previous = nullptr;
  ROW_RES_IT it(&block->row_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data() == row) return previous;
    if (RowHasWords(it.data())) previous = it.data();
  }
  return previous;
}

// The rotation is a (cos, sin) vector: (0, 1) takes (10, 3) to (-3, 10). Adding 0.5 before floor
// rounds halves upwards for negative values too, so -2.5 becomes -2.
IPOINT Rotated(int x, int y, const FPOINT& rotation) {
  const float rx = x * rotation.x() - y * rotation.y();
  const float ry = x * rotation.y() + y * rotation.x();
  return IPOINT(static_cast<int16_t>(std::floor(rx + 0.5f)),
                static_cast<int16_t>(std::floor(ry + 0.5f)));
}

// A 1-bit mask of width x height whose pixels are set where their centres lie inside the polygon
// (even-odd rule); the vertices are in the mask's own pixel coordinates, y down.
Pix* PolygonMask(const std::vector<FPOINT>& vertices, int width, int height) {
  // A new pix starts with all pixels clear, so only the inside spans need to be set. The caller
  // owns the mask.
  Pix* mask = pixCreate(width, height, 1);
  if (mask == nullptr) return nullptr;
  const size_t n = vertices.size();
  std::vector<float> crossings;
  crossings.reserve(n);
  for (int row = 0; row < height; ++row) {
    const float y = row + 0.5f;
    crossings.clear();
    for (size_t i = 0; i < n; ++i) {
      const FPOINT& a = vertices[i];
      const FPOINT& b = vertices[(i + 1) % n];
      // The one-sided comparison counts a vertex lying exactly on the scan line for one of two
      // edges passing through it, and skips horizontal edges. That also keeps the divisor below
      // from being zero.
      if ((a.y() <= y) != (b.y() <= y)) {
        crossings.push_back(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings pair up as entry and exit. Crossings at 1.2 and 4.7 give from = ceil(0.7) =
    // 1 and to = ceil(4.2) = 5, which sets pixels 1 to 4, with centres 1.5 to 4.5.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // Pixels x with crossings[k] <= x + 0.5 < crossings[k + 1].
      const int from = std::max(0, static_cast<int>(std::ceil(crossings[k] - 0.5f)));
      const int to = std::min(width, static_cast<int>(std::ceil(crossings[k + 1] - 0.5f)));
      if (to > from) pixRasterop(mask, from, row, to - from, 1, PIX_SET, nullptr, 0, 0);
    }
  }
  return mask;
}

// Sets every pixel of `image` outside `inside` (a 1-bit mask of the same size) to white.
void WhitenOutside(Pix* image, Pix* inside) {
  if (pixGetDepth(image) == 1) {
    pixAnd(image, image, inside);  // 1 is black in a 1-bit image
    return;
  }
  // All ones means white for plain grey or RGB pixels, but in a colormapped image it would be a
  // colour index. GetImage therefore removes the colormap before calling this.
  Pix* outside = pixInvert(nullptr, inside);
  pixSetMasked(image, outside, 0xffffffff);
  pixDestroy(&outside);
}

}  // namespace

// The page result and engine are borrowed and must outlive the iterator. The scale is raised to at
// least 1 because the box methods divide by it.
PageIterator::PageIterator(PAGE_RES* page_res, Vellacore* engine, int scale, int scaled_yres,
                           int rect_left, int rect_top, int rect_width, int rect_height)
    : page_res_(page_res),
      engine_(engine),
      it_(new PAGE_RES_IT(page_res)),
      scale_(std::max(scale, 1)),
      scaled_yres_(scaled_yres),
      rect_left_(rect_left),
      rect_top_(rect_top),
      rect_width_(rect_width),
      rect_height_(rect_height) {
  // Starting with empties lets a page whose first block is an image begin at that block instead of
  // at the first word.
  it_->restart_page_with_empties();
  BeginWord(0);
}

PageIterator::~PageIterator() {
  delete it_;
  delete cblob_it_;
}

// The page position is copied into a new PAGE_RES_IT, so the two iterators move independently. The
// blob iterator is not copied: BeginWord rebuilds it at the same symbol.
PageIterator::PageIterator(const PageIterator& src)
    : page_res_(src.page_res_),
      engine_(src.engine_),
      it_(new PAGE_RES_IT(*src.it_)),
      include_upper_dots_(src.include_upper_dots_),
      include_lower_dots_(src.include_lower_dots_),
      scale_(src.scale_),
      scaled_yres_(src.scaled_yres_),
      rect_left_(src.rect_left_),
      rect_top_(src.rect_top_),
      rect_width_(src.rect_width_),
      rect_height_(src.rect_height_) {
  BeginWord(src.blob_index_);
}

PageIterator& PageIterator::operator=(const PageIterator& src) {
  if (this == &src) return *this;
  page_res_ = src.page_res_;
  engine_ = src.engine_;
  *it_ = *src.it_;
  include_upper_dots_ = src.include_upper_dots_;
  include_lower_dots_ = src.include_lower_dots_;
  scale_ = src.scale_;
  scaled_yres_ = src.scaled_yres_;
  rect_left_ = src.rect_left_;
  rect_top_ = src.rect_top_;
  rect_width_ = src.rect_width_;
  rect_height_ = src.rect_height_;
  // This comes last because BeginWord reads the word from the position assigned above.
  BeginWord(src.blob_index_);
  return *this;
}

// Only the word position is compared; two iterators on different symbols of one word still match.
bool PageIterator::PositionedAtSameWord(const PAGE_RES_IT* other) const {
  return other != nullptr && *it_ == *other;
}

// The symbol index only breaks ties within a word: at the same word, symbol 2 against symbol 5
// gives -1.
int PageIterator::Cmp(const PageIterator& other) const {
  const int word_cmp = it_->cmp(*other.it_);
  if (word_cmp != 0) return word_cmp;
  return blob_index_ < other.blob_index_ ? -1 : (blob_index_ > other.blob_index_ ? 1 : 0);
}

void PageIterator::ToPageStart() {
  it_->restart_page_with_empties();
  BeginWord(0);
}

// The search runs from the start of the page, so it can also move backwards. A row that is not
// found leaves the iterator at the end of the page.
void PageIterator::MoveToRow(ROW_RES* row) {
  it_->restart_page_with_empties();
  while (it_->block() != nullptr && it_->row() != row) it_->forward_with_empties();
  BeginWord(0);
}

// Walks the block's rows down to the current one and remembers the latest row that opens a
// paragraph. For rows in paragraphs A, A, B, B with the iterator on the fourth, start becomes the
// first row and then the third.
void PageIterator::ToParagraphStart() {
  if (it_->block() == nullptr || it_->row() == nullptr) return;
  ROW_RES* start = it_->row();
  ROW_RES* previous = nullptr;
  ROW_RES_IT row_it(&it_->block()->row_results);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    ROW_RES* row = row_it.data();
    if (RowHasWords(row)) {
      // The comparison is with the previous row that has words, so a wordless row in between does
      // not split a paragraph.
      if (previous == nullptr || previous->row->paragraph() != row->row->paragraph()) start = row;
      previous = row;
    }
    // The break follows the test so that the current row can itself be the start.
    if (row == it_->row()) break;
  }
  // Staying in the same row avoids the scan of the whole page in MoveToRow.
  if (start == it_->row()) {
    ToLineStart();
  } else {
    MoveToRow(start);
  }
}

// Goes to the block's first row with words, which need not be its first row. If no row has words
// the position is unchanged.
void PageIterator::ToBlockStart() {
  if (it_->block() == nullptr || it_->row() == nullptr) return;
  ROW_RES_IT row_it(&it_->block()->row_results);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    if (RowHasWords(row_it.data())) {
      if (row_it.data() == it_->row()) {
        ToLineStart();
      } else {
        MoveToRow(row_it.data());
      }
      return;
    }
  }
}

void PageIterator::ToLineStart() {
  it_->restart_row();
  BeginWord(0);
}

// Moves to the next unit and returns false at the end of the page. A symbol step inside a word
// returns early, since BeginWord would reset the symbol index to 0.
bool PageIterator::Next(PageIteratorLevel level) {
  if (it_->block() == nullptr) return false;
  // A position without a word has no smaller units to step through, so any level moves on by a
  // whole block.
  if (it_->word() == nullptr) level = RIL_BLOCK;
  switch (level) {
    case RIL_BLOCK:
      it_->forward_block();
      break;
    case RIL_PARA:
      it_->forward_paragraph();
      break;
    case RIL_TEXTLINE:
      // Takes at least one step, then goes on while the row is still the one the last step left.
      for (it_->forward_with_empties(); it_->block() != nullptr && it_->row() == it_->prev_row();
           it_->forward_with_empties()) {
      }
      break;
    case RIL_WORD:
      it_->forward_with_empties();
      break;
    case RIL_SYMBOL:
      // The blob iterator and the index must move together, because RawBox reads the symbol from
      // whichever of them applies.
      if (cblob_it_ != nullptr) cblob_it_->forward();
      ++blob_index_;
      if (blob_index_ < word_length_) return true;
      it_->forward_with_empties();
      break;
  }
  BeginWord(0);
  return it_->block() != nullptr;
}

bool PageIterator::RowStartsBlock() const {
  return PreviousRowWithWords(it_->block(), it_->row()) == nullptr;
}

bool PageIterator::RowStartsParagraph() const {
  ROW_RES* previous = PreviousRowWithWords(it_->block(), it_->row());
  return previous == nullptr || previous->row->paragraph() != it_->row()->row->paragraph();
}

// The first word that is not part of a combination counts as the row's start, matching the words
// RowHasWords accepts.
bool PageIterator::WordStartsRow() const {
  WERD_RES_IT it(&it_->row()->word_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->part_of_combo) return it.data() == it_->word();
  }
  return false;
}

bool PageIterator::IsAtStartOf(PageIteratorLevel level) const {
  if (it_->block() == nullptr) return false;
  // An empty block or row has nothing before it at a finer level, so it is the start of every
  // level.
  if (it_->word() == nullptr) return true;
  switch (level) {
    case RIL_BLOCK:
      return blob_index_ == 0 && WordStartsRow() && RowStartsBlock();
    case RIL_PARA:
      return blob_index_ == 0 && WordStartsRow() && RowStartsParagraph();
    case RIL_TEXTLINE:
      return blob_index_ == 0 && WordStartsRow();
    case RIL_WORD:
      return blob_index_ == 0;
    case RIL_SYMBOL:
      return true;
  }
  return false;
}

// Moves a copy on by one element and checks that it begins every unit from the one above element
// up to level. For the last symbol of a line, the next symbol must start a word and then a line.
// This relies on the level values rising by one from block to symbol.
bool PageIterator::IsAtLastElement(PageIteratorLevel level, PageIteratorLevel element) const {
  if (IsEmpty(element)) return true;
  PageIterator next(*this);
  next.Next(element);
  if (next.IsEmpty(element)) return true;
  while (element > level) {
    element = static_cast<PageIteratorLevel>(element - 1);
    if (!next.IsAtStartOf(element)) return false;
  }
  return true;
}

// Block level is empty only past the end of the page, so image blocks still count there, while the
// finer levels also need a word.
bool PageIterator::IsEmpty(PageIteratorLevel level) const {
  if (it_->block() == nullptr) return true;
  if (level == RIL_BLOCK) return false;
  if (it_->word() == nullptr) return true;
  return level == RIL_SYMBOL && blob_index_ >= word_length_;
}

// Boxes come back in the block's own rotated coordinates, except those from box_word, which are
// already in image orientation. The flag tells BoundingBox whether it still has to rotate. A null
// box counts as failure.
bool PageIterator::RawBox(PageIteratorLevel level, TBOX* box, bool* in_image_orientation) const {
  *in_image_orientation = false;
  if (IsEmpty(level)) return false;
  switch (level) {
    case RIL_BLOCK:
      *box = it_->block()->block->restricted_bounding_box(include_upper_dots_, include_lower_dots_);
      break;
    // The paragraph box is the union of its rows in this block, found by comparing paragraph
    // pointers; rows without words are left out.
    case RIL_PARA: {
      TBOX para_box;
      const ParagraphRecord* para = it_->row()->row->paragraph();
      ROW_RES_IT row_it(&it_->block()->row_results);
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        ROW* row = row_it.data()->row;
        if (row->paragraph() == para && RowHasWords(row_it.data())) {
          para_box += row->restricted_bounding_box(include_upper_dots_, include_lower_dots_);
        }
      }
      *box = para_box;
      break;
    }
    case RIL_TEXTLINE:
      *box = it_->row()->row->restricted_bounding_box(include_upper_dots_, include_lower_dots_);
      break;
    case RIL_WORD:
      *box = it_->word()->word->restricted_bounding_box(include_upper_dots_, include_lower_dots_);
      break;
    case RIL_SYMBOL:
      // BeginWord creates the blob iterator only for words without a best choice, so recognised
      // words take their symbol boxes from box_word.
      if (cblob_it_ != nullptr) {
        *box = cblob_it_->data()->bounding_box();
      } else if (it_->word()->box_word != nullptr &&
                 blob_index_ < it_->word()->box_word->length()) {
        *box = it_->word()->box_word->BlobBox(blob_index_);
        *in_image_orientation = true;
      } else {
        return false;
      }
      break;
  }
  return !box->null_box();
}

// Without a binary image the size is derived from the recognised rectangle: 500 wide at scale 2
// gives 1000.
void PageIterator::BinaryImageSize(int* width, int* height) const {
  Pix* binary = engine_ != nullptr ? engine_->pix_binary() : nullptr;
  if (binary != nullptr) {
    *width = pixGetWidth(binary);
    *height = pixGetHeight(binary);
  } else {
    *width = rect_width_ * scale_;
    *height = rect_height_ * scale_;
  }
}

bool PageIterator::BoundingBox(PageIteratorLevel level, int* left, int* top, int* right,
                               int* bottom) const {
  return BoundingBox(level, 0, left, top, right, bottom);
}

// The box is rotated if needed, flipped from y-up to y-down, clamped to the binary image, and then
// scaled down, padded and clamped to the recognised rectangle.
bool PageIterator::BoundingBox(PageIteratorLevel level, int padding, int* left, int* top,
                               int* right, int* bottom) const {
  TBOX box;
  bool in_image_orientation;
  if (!RawBox(level, &box, &in_image_orientation)) return false;
  if (!in_image_orientation) {
    const FPOINT rotation = it_->block()->block->re_rotation();
    // After a quarter turn these corners may no longer be the lower left and upper right, so the
    // box is rebuilt from both points.
    IPOINT a = Rotated(box.left(), box.bottom(), rotation);
    IPOINT b = Rotated(box.right(), box.top(), rotation);
    box = TBOX(a, b);
  }
  int width, height;
  BinaryImageSize(&width, &height);
  // In an image 1000 high, a box top at 900 becomes t = 100. Left and top later round down while
  // right and bottom round up, so no edge pixel is lost: at scale 2 with no offset, 41 to 83
  // becomes 20 to 42.
  int l = std::clamp<int>(box.left(), 0, width);
  int t = std::clamp<int>(height - box.top(), 0, height);
  int r = std::clamp<int>(box.right(), l, width);
  int b = std::clamp<int>(height - box.bottom(), t, height);
  *left = std::clamp(l / scale_ + rect_left_ - padding, rect_left_, rect_left_ + rect_width_);
  *top = std::clamp(t / scale_ + rect_top_ - padding, rect_top_, rect_top_ + rect_height_);
  *right =
      std::clamp((r + scale_ - 1) / scale_ + padding + rect_left_, *left, rect_left_ + rect_width_);
  *bottom =
      std::clamp((b + scale_ - 1) / scale_ + padding + rect_top_, *top, rect_top_ + rect_height_);
  return true;
}

// A block without a polygon is reported as flowing text, not as unknown.
BlockKind PageIterator::GetBlockKind() const {
  if (it_->block() == nullptr || it_->block()->block == nullptr) return PT_UNKNOWN;
  POLY_BLOCK* poly = it_->block()->block->poly_block();
  return poly == nullptr ? PT_FLOWING_TEXT : poly->isA();
}

// The caller owns the returned points. Each vertex is clamped to the recognised rectangle, so a
// polygon that reaches beyond it is flattened along the edge.
Pta* PageIterator::GetBlockPolygon() const {
  if (it_->block() == nullptr || it_->block()->block == nullptr) return nullptr;
  POLY_BLOCK* poly = it_->block()->block->poly_block();
  if (poly == nullptr) return nullptr;
  int width, height;
  BinaryImageSize(&width, &height);
  const FPOINT rotation = it_->block()->block->re_rotation();
  Pta* points = ptaCreate(static_cast<l_int32>(poly->vertices().size()));
  for (const IPOINT& vertex : poly->vertices()) {
    IPOINT p = Rotated(vertex.x(), vertex.y(), rotation);
    int x = std::clamp(p.x() / scale_ + rect_left_, rect_left_, rect_left_ + rect_width_);
    int y = std::clamp((height - p.y()) / scale_ + rect_top_, rect_top_, rect_top_ + rect_height_);
    ptaAddPt(points, static_cast<l_float32>(x), static_cast<l_float32>(y));
  }
  return points;
}

// Dividing by unit turns binary pixels into those of the target image, and the origin is the
// corner of the cut. Finer levels than paragraph, or polygons with fewer than three vertices, give
// null and the callers leave the cut unmasked.
Pix* PageIterator::BlockMask(PageIteratorLevel level, double unit, double origin_x, double origin_y,
                             int width, int height) const {
  if (level != RIL_BLOCK && level != RIL_PARA) return nullptr;
  if (it_->block() == nullptr || it_->block()->block == nullptr) return nullptr;
  POLY_BLOCK* poly = it_->block()->block->poly_block();
  if (poly == nullptr || poly->vertices().size() < 3) return nullptr;
  int image_width, image_height;
  BinaryImageSize(&image_width, &image_height);
  const FPOINT rotation = it_->block()->block->re_rotation();
  std::vector<FPOINT> vertices;
  vertices.reserve(poly->vertices().size());
  for (const IPOINT& vertex : poly->vertices()) {
    const IPOINT p = Rotated(vertex.x(), vertex.y(), rotation);
    vertices.emplace_back(static_cast<float>(p.x() / unit - origin_x),
                          static_cast<float>((image_height - p.y()) / unit - origin_y));
  }
  return PolygonMask(vertices, width, height);
}

Pix* PageIterator::GetBinaryImage(PageIteratorLevel level) const {
  int left, top, right, bottom;
  Pix* binary = engine_ != nullptr ? engine_->pix_binary() : nullptr;
  if (binary == nullptr || !BoundingBox(level, &left, &top, &right, &bottom)) return nullptr;
  // A symbol of an unrecognised word is drawn from its own outline, so neighbours that overlap its
  // box do not appear.
  if (level == RIL_SYMBOL && cblob_it_ != nullptr) return cblob_it_->data()->render();
  // The box is in input-image pixels; the binary image may be scaled.
  Box* box = boxCreate((left - rect_left_) * scale_, (top - rect_top_) * scale_,
                       (right - left) * scale_, (bottom - top) * scale_);
  // Clipping may shrink the box at the image edge, so the mask's origin is taken from the clipped
  // rectangle, not from the requested one.
  Box* clipped = nullptr;
  Pix* cut = pixClipRectangle(binary, box, &clipped);
  boxDestroy(&box);
  if (cut != nullptr && clipped != nullptr) {
    l_int32 x, y, w, h;
    boxGetGeometry(clipped, &x, &y, &w, &h);
    Pix* inside = BlockMask(level, 1.0, x, y, pixGetWidth(cut), pixGetHeight(cut));
    if (inside != nullptr) {
      WhitenOutside(cut, inside);
      pixDestroy(&inside);
    }
  }
  boxDestroy(&clipped);
  return cut;
}

// On success left and top hold the corner of the padded box in input-image pixels. The caller owns
// the returned image.
Pix* PageIterator::GetImage(PageIteratorLevel level, int padding, Pix* original_img, int* left,
                            int* top) const {
  int right, bottom;
  if (original_img == nullptr || !BoundingBox(level, padding, left, top, &right, &bottom)) {
    return nullptr;
  }
  Box* box = boxCreate(*left, *top, right - *left, bottom - *top);
  Box* clipped = nullptr;
  Pix* cut = pixClipRectangle(original_img, box, &clipped);
  boxDestroy(&box);
  if (cut != nullptr && clipped != nullptr) {
    l_int32 x, y, w, h;
    boxGetGeometry(clipped, &x, &y, &w, &h);
    // The polygon in input-image pixels relative to the cut.
    Pix* inside = BlockMask(level, scale_, x - rect_left_, y - rect_top_, pixGetWidth(cut),
                            pixGetHeight(cut));
    if (inside != nullptr) {
      if (padding > 0) {
        // A brick of 2 * padding + 1 grows the mask by padding on each side, so padding 3 uses 7 x
        // 7. Without this the requested margin around the polygon would be whitened.
        Pix* grown = pixDilateBrick(nullptr, inside, 2 * padding + 1, 2 * padding + 1);
        pixDestroy(&inside);
        inside = grown;
      }
      if (inside != nullptr) {
        if (pixGetColormap(cut) != nullptr) {
          Pix* plain = pixRemoveColormap(cut, REMOVE_CMAP_BASED_ON_SRC);
          pixDestroy(&cut);
          cut = plain;
        }
        if (cut != nullptr) WhitenOutside(cut, inside);
        pixDestroy(&inside);
      }
    }
  }
  boxDestroy(&clipped);
  return cut;
}

// Evaluates the row's baseline at the left and right edges of a box: the word's box for word and
// symbol level, the whole row's for the others. A symbol therefore gets the baseline span of its
// word.
bool PageIterator::Baseline(PageIteratorLevel level, int* x1, int* y1, int* x2, int* y2) const {
  if (it_->word() == nullptr) return false;
  ROW* row = it_->row()->row;
  TBOX box = (level == RIL_WORD || level == RIL_SYMBOL) ? it_->word()->word->bounding_box()
                                                        : row->bounding_box();
  if (box.null_box()) return false;
  const int left = box.left();
  const int right = box.right();
  const int left_y = static_cast<int>(row->base_line(left) + 0.5f);
  const int right_y = static_cast<int>(row->base_line(right) + 0.5f);
  const FPOINT rotation = it_->block()->block->re_rotation();
  // The ends are rotated only after the baseline is evaluated, because the baseline and the box
  // share the block's coordinates.
  IPOINT start = Rotated(left, left_y, rotation);
  IPOINT end = Rotated(right, right_y, rotation);
  int width, height;
  BinaryImageSize(&width, &height);
  // Points are clamped to the recognised rectangle: a baseline spline may run off the page.
  auto to_x = [&](int x) {
    return std::clamp(x / scale_ + rect_left_, rect_left_, rect_left_ + rect_width_);
  };
  auto to_y = [&](int y) {
    return std::clamp((height - y) / scale_ + rect_top_, rect_top_, rect_top_ + rect_height_);
  };
  *x1 = to_x(start.x());
  *y1 = to_y(start.y());
  *x2 = to_x(end.x());
  *y2 = to_y(end.y());
  return true;
}

// Descenders are subtracted, so a negative value adds to the height: x-height 20, ascenders 8 and
// descenders -6 give 34.
void PageIterator::GetRowMetrics(float* row_height, float* descenders, float* ascenders) const {
  if (it_->row() == nullptr || it_->row()->row == nullptr) {
    *row_height = *descenders = *ascenders = 0.0f;
    return;
  }
  ROW* row = it_->row()->row;
  *row_height = row->x_height() + row->ascenders() - row->descenders();
  *descenders = row->descenders();
  *ascenders = row->ascenders();
}

void PageIterator::GetOrientation(vellacore::Orientation* orientation,
                               WritingDirection* writing_direction, TextlineOrder* textline_order,
                               float* deskew_angle) const {
  if (it_->block() == nullptr || it_->block()->block == nullptr) {
    *orientation = ORIENTATION_UP;
    *writing_direction = WRITING_LTR;
    *textline_order = LINES_TTB;
    return;
  }
  BLOCK* block = it_->block()->block;
  const FPOINT classify = block->classify_rotation();
  const FPOINT re_rotation = block->re_rotation();
  const float a = classify.x(), b = classify.y();
  const float c = re_rotation.x(), d = re_rotation.y();
  // (0, 1) un-rotated by the classify rotation is (b, a); then rotated by the re-rotation.
  const float up_x = b * c - a * d;
  const float up_y = b * d + a * c;
  // With classify at (1, 0), a re-rotation of (1, 0) gives up = (0, 1), so ORIENTATION_UP, and (0,
  // 1) gives (-1, 0), so ORIENTATION_LEFT. The exact test against zero relies on rotations being
  // whole quarter turns.
  if (up_x == 0.0f) {
    *orientation = up_y > 0.0f ? ORIENTATION_UP : ORIENTATION_DOWN;
  } else {
    *orientation = up_x > 0.0f ? ORIENTATION_RIGHT : ORIENTATION_LEFT;
  }
  // A zero x means the block was turned a quarter for classification, which marks vertical text.
  // Its lines then run right to left and the block's right_to_left flag is not consulted.
  const bool vertical = classify.x() == 0.0f;
  *writing_direction =
      vertical ? WRITING_TTB : (block->right_to_left() ? WRITING_RTL : WRITING_LTR);
  *textline_order = vertical ? LINES_RTL : LINES_TTB;
  // The skew is a direction vector and the reported angle undoes it: (1, 0.1) gives about -0.1
  // radians.
  const FPOINT skew = block->skew();
  *deskew_angle = -std::atan2(skew.y(), skew.x());
}

// Without a row, paragraph or model only the justification is written, as unknown; the other three
// outputs keep the caller's values.
void PageIterator::GetParagraphInfo(ParagraphJustification* justification, bool* is_list_item,
                                 bool* is_crown, int* first_line_indent) const {
  *justification = JUSTIFICATION_UNKNOWN;
  if (it_->row() == nullptr || it_->row()->row == nullptr) return;
  const ParagraphRecord* paragraph = it_->row()->row->paragraph();
  if (paragraph == nullptr || paragraph->model == nullptr) return;
  // The indent is relative to the body: first 30 and body 10 give 20, and a hanging first line
  // gives a negative value.
  const ParagraphModel* model = paragraph->model;
  *justification = model->justification();
  *is_list_item = paragraph->list_item;
  *is_crown = paragraph->crown;
  *first_line_indent = model->first_indent() - model->body_indent();
}

// Rebuilds the per-word state after each move of the page position. A recognised word takes its
// length from the best choice and has no blob iterator; an unrecognised one walks its blobs. The
// old blob iterator is deleted first, so it must be null or owned on entry.
void PageIterator::BeginWord(int offset) {
  delete cblob_it_;
  cblob_it_ = nullptr;
  word_ = nullptr;
  word_length_ = 0;
  blob_index_ = offset;
  WERD_RES* word_res = it_->word();
  if (word_res == nullptr) return;
  if (word_res->best_choice != nullptr) {
    word_length_ = static_cast<int>(word_res->best_choice->length());
    // Symbol indices address both best_choice and box_word, so their lengths must agree. The
    // details are printed first because the assertion below then fails.
    if (word_res->box_word != nullptr && word_res->box_word->length() != word_length_) {
      const TBOX& box = word_res->word->bounding_box();
      tprintf("Corrupted word! best_choice[len=%d] = %s, box_word[len=%d]: ", word_length_,
              word_res->best_choice->unichar_string().c_str(), word_res->box_word->length());
      tprintf("Bounding box=(%d,%d)->(%d,%d)\n", box.left(), box.bottom(), box.right(), box.top());
      ASSERT_HOST(word_res->box_word->length() == word_length_);
    }
  } else if (word_res->word != nullptr) {
    word_ = word_res->word;
    word_length_ = word_->cblob_list()->length();
    cblob_it_ = new C_BLOB_IT(word_->cblob_list());
    // Brings the blob iterator level with blob_index_ when a copied position starts inside a word.
    for (int i = 0; i < offset && i < word_length_; ++i) cblob_it_->forward();
  }
}

}  // namespace vellacore
