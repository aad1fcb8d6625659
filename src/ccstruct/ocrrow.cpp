// Text lines. See ocrrow.h.
#include "ccstruct/ocrrow.h"

#include "ccstruct/blobbox.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// Builds, copies and moves a text line and keeps a cached box over its words. Copying takes the
// measurements, baseline, box and paragraph pointer but leaves the target's words alone, so a
// copied box describes the source's words until recalc_bounding_box runs. That call is also needed
// after words are added or removed through word_list. Moving shifts words, box and baseline
// together.
ROW::ROW(const QUAD_SPLINE& baseline, float x_height, float ascenders, float descenders,
         int16_t kern, int16_t space)
    : kerning_(kern),
      spacing_(space),
      xheight_(x_height),
      ascrise_(ascenders),
      descdrop_(descenders),
      baseline_(baseline) {}

// The working row must not be null; it is read during construction and no pointer to it is kept.
ROW::ROW(const TO_ROW* row, int16_t kern, int16_t space)
    : kerning_(kern),
      spacing_(space),
      xheight_(row->xheight),
      ascrise_(row->ascrise),
      descdrop_(row->descdrop),
      bodysize_(row->body_size),
      baseline_(row->baseline()) {}

ROW::ROW(const ROW& other) : ELIST_LINK() { *this = other; }

ROW& ROW::operator=(const ROW& other) {
  if (this == &other) return *this;
  kerning_ = other.kerning_;
  spacing_ = other.spacing_;
  bound_box_ = other.bound_box_;
  xheight_ = other.xheight_;
  ascrise_ = other.ascrise_;
  descdrop_ = other.descdrop_;
  bodysize_ = other.bodysize_;
  lmargin_ = other.lmargin_;
  rmargin_ = other.rmargin_;
  baseline_ = other.baseline_;
  paragraph_ = other.paragraph_;
  return *this;
}

void ROW::recalc_bounding_box() {
  // Starting from an empty box lets the result shrink when words have gone.
  bound_box_ = TBOX();
  WERD_IT it(&words_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    bound_box_ += it.data()->bounding_box();
  }
}

TBOX ROW::restricted_bounding_box(bool upper_dots, bool lower_dots) const {
  TBOX box;
  // The iterator takes a non-const list, hence the cast; the walk does not alter the list.
  WERD_IT it(const_cast<WERD_LIST*>(&words_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    box += it.data()->restricted_bounding_box(upper_dots, lower_dots);
  }
  return box;
}

void ROW::move(const IPOINT& vec) {
  WERD_IT it(&words_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->move(vec);
  bound_box_.move(vec);
  baseline_.move(vec);
}

void ROW::print() const {
  tprintf("Kerning= %d\n", kerning_);
  tprintf("Spacing= %d\n", spacing_);
  tprintf("Box (%d,%d)->(%d,%d)\n", bound_box_.left(), bound_box_.bottom(), bound_box_.right(),
          bound_box_.top());
  tprintf("Xheight= %f\n", xheight_);
  tprintf("Ascrise= %f\n", ascrise_);
  tprintf("Descdrop= %f\n", descdrop_);
  tprintf("has_drop_cap= %d\n", 0);
  tprintf("lmargin= %d, rmargin= %d\n", lmargin_, rmargin_);
}

}  // namespace vellacore
