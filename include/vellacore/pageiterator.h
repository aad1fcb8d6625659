// PageIterator: walks the layout of a recognised (or only segmented) page.
//
// Defines PageIterator, which visits blocks, paragraphs, text lines, words and symbols of a
// PAGE_RES and reports their boxes, baselines, block kinds and orientation.
//
// Notes:
//   (1) The iterator does not own the page result or the engine; it becomes invalid when the
//       facade replaces the page result.
//   (2) Every box and point it returns is in input-image pixels, y down, offset by the
//       recognised rectangle; internally the page result uses the thresholded image, y up.
#pragma once

#include <vellacore/export.h>
#include <vellacore/publictypes.h>

struct Pix;
struct Pta;

namespace vellacore {

// Internal types the iterators refer to only through pointers.
class Vellacore;
class PAGE_RES;
class PAGE_RES_IT;
class ROW_RES;
class WERD_RES;
class WERD;
class TBOX;
class C_BLOB;
template <typename T>
class ELIST_ITERATOR;
class IteratorAccess;

class VELLACORE_API PageIterator {
 public:
  PageIterator(PAGE_RES* page_res, Vellacore* engine, int scale, int scaled_yres, int rect_left,
               int rect_top, int rect_width, int rect_height);
  virtual ~PageIterator();
  PageIterator(const PageIterator& src);
  PageIterator& operator=(const PageIterator& src);

  virtual void ToPageStart();
  virtual void ToParagraphStart();
  virtual void ToLineStart();
  // Moves to the first word of the current block.
  void ToBlockStart();
  virtual bool Next(PageIteratorLevel level);
  virtual bool IsAtStartOf(PageIteratorLevel level) const;
  virtual bool IsAtLastElement(PageIteratorLevel level, PageIteratorLevel element) const;

  bool IsEmpty(PageIteratorLevel level) const;
  // Box of the current unit in input-image pixels; false when empty at that level.
  bool BoundingBox(PageIteratorLevel level, int* left, int* top, int* right, int* bottom) const;
  bool BoundingBox(PageIteratorLevel level, int padding, int* left, int* top, int* right,
                   int* bottom) const;
  BlockKind GetBlockKind() const;
  // The block polygon as input-image points (caller owns), or null.
  Pta* GetBlockPolygon() const;
  // The binary page image cut to the unit (caller owns), or null; for blocks and paragraphs
  // the pixels outside the block polygon are cleared.
  Pix* GetBinaryImage(PageIteratorLevel level) const;
  // The input image cut to the unit grown by padding (caller owns), or null; for blocks and
  // paragraphs the pixels outside the block polygon grown by padding are set to white.
  Pix* GetImage(PageIteratorLevel level, int padding, Pix* original_img, int* left, int* top) const;
  bool Baseline(PageIteratorLevel level, int* x1, int* y1, int* x2, int* y2) const;
  // Height of the row (x-height + ascender rise - descender drop), the descender drop (negative)
  // and the ascender rise, in thresholded-image pixels.
  void GetRowMetrics(float* row_height, float* descenders, float* ascenders) const;
  void GetOrientation(vellacore::Orientation* orientation, WritingDirection* writing_direction,
                      TextlineOrder* textline_order, float* deskew_angle) const;
  // The current row's paragraph: its model's justification (JUSTIFICATION_UNKNOWN without a
  // paragraph or model), whether it is a list item or a crown (the continuation of a paragraph
  // begun before the block), and the first line's indent relative to the body lines in
  // thresholded-image pixels. The last three are left as they are without a paragraph model.
  void GetParagraphInfo(ParagraphJustification* justification, bool* is_list_item, bool* is_crown,
                        int* first_line_indent) const;
  void SetDotInclusion(bool upper, bool lower) {
    include_upper_dots_ = upper;
    include_lower_dots_ = lower;
  }

  // -1, 0, 1 as this lies before, at or after other (word position, then symbol).
  int Cmp(const PageIterator& other) const;

 protected:
  friend class IteratorAccess;
  bool PositionedAtSameWord(const PAGE_RES_IT* other) const;
  PAGE_RES_IT* page_res_it() const { return it_; }
  Vellacore* engine() const { return engine_; }
  int symbol_index() const { return blob_index_; }
  int word_length() const { return word_length_; }

  // Makes the current word's state consistent and moves to symbol `offset`.
  void BeginWord(int offset);
  // The unit's box in the thresholded image, y up (unrotated); false when empty.
  bool RawBox(PageIteratorLevel level, TBOX* box, bool* in_image_orientation) const;
  // For RIL_BLOCK and RIL_PARA of a block with a polygon: a width x height 1-bit mask of the
  // pixels inside the polygon, in a frame whose pixel is `unit` thresholded pixels and whose
  // origin is (origin_x, origin_y) in that frame's units, y down. Null otherwise.
  Pix* BlockMask(PageIteratorLevel level, double unit, double origin_x, double origin_y, int width,
                 int height) const;
  // Size of the thresholded image (from the rectangle when the engine holds none).
  void BinaryImageSize(int* width, int* height) const;
  // Restarts the page and walks to the first word of `row`.
  void MoveToRow(ROW_RES* row);
  // Structure tests of the current position (a word must be current).
  bool WordStartsRow() const;
  bool RowStartsBlock() const;
  bool RowStartsParagraph() const;

  PAGE_RES* page_res_;
  Vellacore* engine_;
  PAGE_RES_IT* it_;
  WERD* word_ = nullptr;  // the layout word when the current word has no result
  int word_length_ = 0;
  int blob_index_ = 0;
  ELIST_ITERATOR<C_BLOB>* cblob_it_ = nullptr;
  bool include_upper_dots_ = false;
  bool include_lower_dots_ = false;
  int scale_;
  int scaled_yres_;
  int rect_left_;
  int rect_top_;
  int rect_width_;
  int rect_height_;
};

}  // namespace vellacore
