// Layout blocks. See ocrblock.h.
#include "ccstruct/ocrblock.h"

#include <algorithm>

#include "ccutil/tprintf.h"

namespace vellacore {

// Keeps a block's outline, its rows of words and the blobs it holds directly in step when it is
// rotated or shifted, and derives boxes and row margins from them. rotate and move change the
// outline first and then the contents; compute_row_margins refreshes each row box before measuring
// against the outline. Paragraph records are freed through a deleter, by ClearParagraphs and so by
// the destructor. A null name is stored as an empty string.
BLOCK::BLOCK(const char* name, bool proportional, int16_t kerning, int16_t spacing, int16_t xmin,
             int16_t ymin, int16_t xmax, int16_t ymax)
    : pdblk(xmin, ymin, xmax, ymax),
      proportional_(proportional),
      kerning_(static_cast<int8_t>(kerning)),
      spacing_(spacing),
      name_(name ? name : "") {}

BLOCK::~BLOCK() { ClearParagraphs(); }

void BLOCK::set_median_size(int x, int y) { median_size_ = IPOINT::Clamped(x, y); }

// Without a deleter the records are only dropped from the list, not freed.
void BLOCK::ClearParagraphs() {
  if (paragraph_deleter_ != nullptr) {
    for (ParagraphRecord* paragraph : paragraphs_) paragraph_deleter_(paragraph);
  }
  paragraphs_.clear();
}

TBOX BLOCK::restricted_bounding_box(bool upper_dots, bool lower_dots) const {
  TBOX box;
  ROW_IT it(const_cast<ROW_LIST*>(&rows_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    box += it.data()->restricted_bounding_box(upper_dots, lower_dots);
  }
  // With no rows, or rows that add nothing, the block's own box is returned.
  return box.null_box() ? pdblk.bounding_box() : box;
}

void BLOCK::rotate(const FPOINT& rotation) {
  if (pdblk.poly_block() != nullptr) {
    pdblk.poly_block()->rotate(rotation);
    // The box is taken from the turned polygon, which can fit closer than turning the old box.
    pdblk.set_bounding_box(pdblk.poly_block()->bounding_box());
  } else {
    TBOX box = pdblk.bounding_box();
    box.rotate(rotation);
    pdblk.set_bounding_box(box);
  }
  ROW_IT row_it(&rows_);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    WERD_IT word_it(row_it.data()->word_list());
    for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
      WERD* word = word_it.data();
      C_BLOB_IT blob_it(word->cblob_list());
      for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
        blob_it.data()->rotate(rotation);
      }
      // Rejected blobs turn too, or they would no longer line up with the rest of the word.
      C_BLOB_IT rej_it(word->rej_cblob_list());
      for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
        rej_it.data()->rotate(rotation);
      }
    }
    // Must follow the word loop, so that the row box reflects the turned blobs.
    row_it.data()->recalc_bounding_box();
  }
  C_BLOB_IT blob_it(&c_blobs_);
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    blob_it.data()->rotate(rotation);
  }
  C_BLOB_IT rej_it(&rej_blobs_);
  for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
    rej_it.data()->rotate(rotation);
  }
}

void BLOCK::move(const IPOINT& vec) {
  pdblk.move(vec);
  ROW_IT row_it(&rows_);
  // Words are not visited here; their shift is left to ROW::move.
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) row_it.data()->move(vec);
  C_BLOB_IT blob_it(&c_blobs_);
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    blob_it.data()->move(vec);
  }
  C_BLOB_IT rej_it(&rej_blobs_);
  for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) rej_it.data()->move(vec);
}

void BLOCK::compute_row_margins() {
  const TBOX& block_box = pdblk.bounding_box();
  ROW_IT it(&rows_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    ROW* row = it.data();
    row->recalc_bounding_box();
    const TBOX& row_box = row->bounding_box();
    if (row_box.null_box()) {
      row->set_lmargin(0);
      row->set_rmargin(0);
      continue;
    }
    int x_start = block_box.left(), x_end = block_box.right();
    // The outline is measured at the row's mid-height, so rows of a non-rectangular block can get
    // different limits.
    int mid_y = (row_box.bottom() + row_box.top()) / 2;
    if (!pdblk.LineRun(mid_y, &x_start, &x_end)) {
      // The block's edges are set again here, so the fallback does not depend on what LineRun left
      // behind.
      x_start = block_box.left();
      x_end = block_box.right();
    }
    // With a run of 100 to 900, a row from 130 to 850 gets margins 30 and 50. A row reaching past
    // the run gets 0, not a negative margin.
    row->set_lmargin(ClampToInt16(std::max(0, row_box.left() - x_start)));
    row->set_rmargin(ClampToInt16(std::max(0, x_end - row_box.right())));
  }
}

void BLOCK::print(bool dump) const {
  const TBOX& box = pdblk.bounding_box();
  tprintf("Block %s: (%d,%d)->(%d,%d)\n", name_.c_str(), box.left(), box.bottom(), box.right(),
          box.top());
  tprintf("Proportional= %s\n", proportional_ ? "TRUE" : "FALSE");
  tprintf("Kerning= %d\n", kerning_);
  tprintf("Spacing= %d\n", spacing_);
  tprintf("Fixed_pitch=%d\n", pitch_);
  // Prints the block's name again, the same string as in the heading line.
  tprintf("Filename= %s\n", name_.c_str());
  if (dump) {
    ROW_IT it(const_cast<ROW_LIST*>(&rows_));
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->print();
  }
}

}  // namespace vellacore
