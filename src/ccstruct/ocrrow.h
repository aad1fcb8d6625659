// Text lines of a layout block.
//
// Defines:
//   ROW       one text line: its words, baseline spline, x-height, ascender rise,
//             descender drop, spacing estimates and margins.
//   ROW_LIST, ROW_IT.
//
// Notes:
//   (1) A ROW owns its words. The paragraph pointer is not owned.
//   (2) Coordinates: pixels, origin bottom-left, y up. The descender drop is negative.
#ifndef VELLACORE_CCSTRUCT_OCRROW_H
#define VELLACORE_CCSTRUCT_OCRROW_H

#include <cstdint>

#include "ccstruct/quspline.h"
#include "ccstruct/rect.h"
#include "ccstruct/werd.h"
#include "ccutil/elst.h"

namespace vellacore {

class TO_ROW;
class ParagraphRecord;

class ROW;
using ROW_LIST = ELIST<ROW>;
using ROW_IT = ELIST_ITERATOR<ROW>;

class ROW : public ELIST_LINK {
 public:
  ROW() = default;
  // A row with the given baseline and sizes and no words.
  ROW(const QUAD_SPLINE& baseline, float x_height, float ascenders, float descenders, int16_t kern,
      int16_t space);
  // A row from a working row (its baseline, x-height, ascender rise, descender drop).
  ROW(const TO_ROW* row, int16_t kern, int16_t space);
  // Copies everything but the words.
  ROW(const ROW& other);
  ROW& operator=(const ROW& other);

  WERD_LIST* word_list() { return &words_; }
  const WERD_LIST* word_list() const { return &words_; }

  float base_line(float x) const { return static_cast<float>(baseline_.y(x)); }
  const QUAD_SPLINE& baseline() const { return baseline_; }
  void set_baseline(const QUAD_SPLINE& baseline) { baseline_ = baseline; }

  float x_height() const { return xheight_; }
  void set_x_height(float height) { xheight_ = height; }
  float ascenders() const { return ascrise_; }
  void set_ascenders(float rise) { ascrise_ = rise; }
  float descenders() const { return descdrop_; }
  void set_descenders(float drop) { descdrop_ = drop; }
  // Body size (x-height plus ascender distance of body text) when known, else 0.
  float body_size() const { return bodysize_; }
  void set_body_size(float size) { bodysize_ = size; }
  int16_t kern() const { return kerning_; }
  int16_t space() const { return spacing_; }
  void set_kern(int16_t kern) { kerning_ = kern; }
  void set_space(int16_t space) { spacing_ = space; }

  int16_t lmargin() const { return lmargin_; }
  int16_t rmargin() const { return rmargin_; }
  void set_lmargin(int16_t margin) { lmargin_ = margin; }
  void set_rmargin(int16_t margin) { rmargin_ = margin; }

  ParagraphRecord* paragraph() const { return paragraph_; }
  void set_paragraph(ParagraphRecord* paragraph) { paragraph_ = paragraph; }

  const TBOX& bounding_box() const { return bound_box_; }
  // Box of all words (empty without words).
  void recalc_bounding_box();
  // Box of the words restricted as WERD::restricted_bounding_box.
  TBOX restricted_bounding_box(bool upper_dots, bool lower_dots) const;

  void move(const IPOINT& vec);

  void print() const;

 private:
  int16_t kerning_ = 0;
  int16_t spacing_ = 0;
  TBOX bound_box_;
  float xheight_ = 0.0f;
  float ascrise_ = 0.0f;
  float descdrop_ = 0.0f;
  float bodysize_ = 0.0f;
  int16_t lmargin_ = 0;
  int16_t rmargin_ = 0;
  WERD_LIST words_;
  QUAD_SPLINE baseline_;
  ParagraphRecord* paragraph_ = nullptr;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_OCRROW_H
