// Layout blocks.
//
// Defines:
//   BLOCK       one layout block: its extent (PDBLK), its rows, paragraphs, the blobs found
//               in it before rows are made and the rejected blobs, its rotations and sizes.
//   BLOCK_LIST, BLOCK_IT.
//
// Notes:
//   (1) A BLOCK owns its rows, blobs and rejected blobs; the paragraph list is owned by
//       whoever fills it (paragraph detection), held here as a list of pointers it deletes
//       through the supplied deleter.
//   (2) re_rotation takes block coordinates back to the image; classify_rotation is applied
//       to words before recognition; both (1, 0) unless the block was turned.
#ifndef VELLACORE_CCSTRUCT_OCRBLOCK_H
#define VELLACORE_CCSTRUCT_OCRBLOCK_H

#include <cstdint>
#include <string>
#include <vector>

#include "ccstruct/ocrrow.h"
#include "ccstruct/pdblock.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccstruct/stepblob.h"
#include "ccutil/elst.h"

namespace vellacore {

class BLOCK;
using BLOCK_LIST = ELIST<BLOCK>;
using BLOCK_IT = ELIST_ITERATOR<BLOCK>;

class BLOCK : public ELIST_LINK {
 public:
  BLOCK() = default;
  // A rectangular block from the corners.
  BLOCK(const char* name, bool proportional, int16_t kerning, int16_t spacing, int16_t xmin,
        int16_t ymin, int16_t xmax, int16_t ymax);
  ~BLOCK();
  BLOCK(const BLOCK&) = delete;
  BLOCK& operator=(const BLOCK&) = delete;

  PDBLK pdblk;  // box and polygon

  const TBOX& bounding_box() const { return pdblk.bounding_box(); }
  POLY_BLOCK* poly_block() const { return pdblk.poly_block(); }
  bool IsText() const { return pdblk.IsText(); }

  bool prop() const { return proportional_; }
  void set_prop(bool proportional) { proportional_ = proportional; }
  bool right_to_left() const { return right_to_left_; }
  void set_right_to_left(bool value) { right_to_left_ = value; }
  int8_t kern() const { return kerning_; }
  int16_t space() const { return spacing_; }
  int16_t fixed_pitch() const { return pitch_; }
  void set_stats(bool proportional, int8_t kern, int16_t space, int16_t pitch) {
    proportional_ = proportional;
    kerning_ = kern;
    spacing_ = space;
    pitch_ = pitch;
  }
  int16_t font() const { return font_class_; }
  void set_font(int16_t font) { font_class_ = font; }
  int32_t x_height() const { return x_height_; }
  void set_x_height(int32_t height) { x_height_ = height; }
  float cell_over_xheight() const { return cell_over_xheight_; }
  void set_cell_over_xheight(float ratio) { cell_over_xheight_ = ratio; }
  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }

  ROW_LIST* row_list() { return &rows_; }
  const ROW_LIST* row_list() const { return &rows_; }
  C_BLOB_LIST* blob_list() { return &c_blobs_; }
  C_BLOB_LIST* reject_blobs() { return &rej_blobs_; }

  FPOINT re_rotation() const { return re_rotation_; }
  void set_re_rotation(const FPOINT& rotation) { re_rotation_ = rotation; }
  FPOINT classify_rotation() const { return classify_rotation_; }
  void set_classify_rotation(const FPOINT& rotation) { classify_rotation_ = rotation; }
  FPOINT skew() const { return skew_; }
  void set_skew(const FPOINT& skew) { skew_ = skew; }
  const IPOINT& median_size() const { return median_size_; }
  void set_median_size(int x, int y);

  // Paragraph records, owned through the deleter set by their maker.
  std::vector<ParagraphRecord*>* paragraphs() { return &paragraphs_; }
  void set_paragraph_deleter(void (*deleter)(ParagraphRecord*)) { paragraph_deleter_ = deleter; }
  void ClearParagraphs();

  // Box of all rows' words (the block's box when there are none).
  TBOX restricted_bounding_box(bool upper_dots, bool lower_dots) const;

  // Rotates the block's box, polygon and every row, word and blob by rotation.
  void rotate(const FPOINT& rotation);
  // Moves the block and everything in it.
  void move(const IPOINT& vec);

  // Each row's left and right margin: the distance from the block's polygon (or box) edge
  // to the row's first and last ink, measured at the row's mid-height.
  void compute_row_margins();

  void print(bool dump) const;

 private:
  bool proportional_ = true;
  bool right_to_left_ = false;
  int8_t kerning_ = 0;
  int16_t spacing_ = 0;
  int16_t pitch_ = 0;
  int16_t font_class_ = -1;
  int32_t x_height_ = 0;
  float cell_over_xheight_ = 2.0f;
  std::string name_;
  ROW_LIST rows_;
  std::vector<ParagraphRecord*> paragraphs_;
  void (*paragraph_deleter_)(ParagraphRecord*) = nullptr;
  C_BLOB_LIST c_blobs_;
  C_BLOB_LIST rej_blobs_;
  FPOINT re_rotation_{1.0f, 0.0f};
  FPOINT classify_rotation_{1.0f, 0.0f};
  FPOINT skew_{1.0f, 0.0f};
  IPOINT median_size_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_OCRBLOCK_H
