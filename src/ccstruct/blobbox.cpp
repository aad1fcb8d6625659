// Layout blobs, working rows and working blocks. See blobbox.h.
#include "ccstruct/blobbox.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>

#include "ccutil/errcode.h"

namespace vellacore {

// ---------------------------------------------------------------- BLOBNBOX

void BLOBNBOX::ResetFields() {
  // Reads box_, area_ and cblob_, so constructors must set these first.
  base_char_top_ = box_.top();
  base_char_bottom_ = box_.bottom();
  baseline_y_ = box_.bottom();
  area_stroke_width_ = 0.0f;
  if (cblob_ != nullptr) {
    int32_t perimeter = cblob_->perimeter();
    // A stroke of length L and width w has area L*w and a perimeter near 2L, so twice the area
    // over the perimeter approximates w. For 50 by 2 pixels that is 200 / 104, about 1.9. The
    // perimeter test prevents a division by zero.
    if (area_ > 0 && perimeter != 0) area_stroke_width_ = 2.0f * area_ / perimeter;
  }
}

// Takes ownership of blob, which must not be null because its box and area are read at once.
BLOBNBOX::BLOBNBOX(C_BLOB* blob) : cblob_(blob), owns_cblob_(true) {
  box_ = blob->bounding_box();
  area_ = blob->area();
  ResetFields();
}

BLOBNBOX::BLOBNBOX(const TBOX& box) : box_(box) { ResetFields(); }

BLOBNBOX::~BLOBNBOX() {
  if (owns_cblob_) delete cblob_;
}

// Hands the outline and the duty to delete it to the caller. The box and the measurements stay, so
// the object remains usable as a plain box.
C_BLOB* BLOBNBOX::remove_cblob() {
  C_BLOB* blob = cblob_;
  cblob_ = nullptr;
  owns_cblob_ = false;
  return blob;
}

void BLOBNBOX::set_cblob(C_BLOB* blob) {
  // Setting the same pointer again must not delete it, hence the comparison. The box and area are
  // not refreshed here; compute_bounding_box does that for the box.
  if (owns_cblob_ && cblob_ != blob) delete cblob_;
  cblob_ = blob;
  owns_cblob_ = blob != nullptr;
}

void BLOBNBOX::compute_bounding_box() {
  if (cblob_ == nullptr) return;
  box_ = cblob_->bounding_box();
  base_char_top_ = box_.top();
  base_char_bottom_ = box_.bottom();
  baseline_y_ = box_.bottom();
}

// Grows this blob by the other's box and outlines. The other object is not deleted, only marked as
// joined, and the baseline and base character limits of this one stay as they were.
void BLOBNBOX::merge(BLOBNBOX* other) {
  box_ += other->box_;
  if (cblob_ != nullptr && other->cblob_ != nullptr && cblob_ != other->cblob_) {
    C_OUTLINE_IT it(cblob_->out_list());
    it.move_to_last();
    it.add_list_after(other->cblob_->out_list());
    // With both outlines present the area is measured afresh from the combined blob; otherwise the
    // two stored areas are added.
    area_ = cblob_->area();
  } else {
    area_ += other->area_;
  }
  other->joined_ = true;
}

void BLOBNBOX::translate_box(const IPOINT& vec) {
  box_.move(vec);
  if (cblob_ != nullptr) cblob_->move(vec);
  base_char_top_ += vec.y();
  base_char_bottom_ += vec.y();
  baseline_y_ += vec.y();
}

// Where an outline exists, the box is recomputed from the rotated outline, which fits more tightly
// than rotating the old box.
void BLOBNBOX::rotate(const FPOINT& rotation) {
  if (cblob_ != nullptr) {
    cblob_->rotate(rotation);
    compute_bounding_box();
  } else {
    rotate_box(rotation);
  }
}

void BLOBNBOX::rotate_box(const FPOINT& rotation) {
  box_.rotate(rotation);
  base_char_top_ = box_.top();
  base_char_bottom_ = box_.bottom();
  baseline_y_ = box_.bottom();
}

void BLOBNBOX::ClearNeighbours() {
  for (int dir = 0; dir < BND_COUNT; ++dir) {
    neighbours_[dir] = nullptr;
    good_stroke_neighbours_[dir] = false;
  }
}

// Estimates stroke widths from a distance map of the blob's pixels. Ridge points are collected
// along rows and along columns, and the median of each set becomes the width. Both results stay 0
// if there is no image, the box is empty or a Leptonica step fails.
void BLOBNBOX::MeasureStrokeWidth(Pix* binary) {
  horz_stroke_width_ = vert_stroke_width_ = 0.0f;
  if (binary == nullptr || box_.null_box() || box_.width() <= 0 || box_.height() <= 0) return;
  int width = box_.width(), height = box_.height();
  int image_height = pixGetHeight(binary);
  // Box coordinates count upwards from the bottom of the page while Leptonica counts rows from the
  // top, so the box's top edge is subtracted from the image height.
  Box* clip = boxCreate(box_.left(), image_height - box_.top(), width, height);
  Pix* cut = pixClipRectangle(binary, clip, nullptr);
  boxDestroy(&clip);
  if (cut == nullptr) return;
  Pix* dist = pixDistanceFunction(cut, 4, 8, L_BOUNDARY_BG);
  pixDestroy(&cut);
  if (dist == nullptr) return;
  // Clipping at the image border can shrink the cut, so the sizes are read again before they bound
  // the loops.
  width = pixGetWidth(dist);
  height = pixGetHeight(dist);
  const l_uint32* data = pixGetData(dist);
  int wpl = pixGetWpl(dist);
  auto value = [&](int x, int y) -> int { return GET_DATA_BYTE(data + y * wpl, x); };
  IntHistogram horizontal(0, width), vertical(0, height);
  // A run of equal distance values that rises from its start and falls after it marks the
  // middle of a stroke: odd widths end with a smaller next value, even ones one later.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x + 1 < width; ++x) {
      int v = value(x, y);
      int previous = x > 0 ? value(x - 1, y) : 0;
      if (previous >= v) continue;
      // The pixels above and below must hold the same distance, so only straight pieces of a
      // stroke count and its ends and slanted parts drop out.
      if ((y > 0 && value(x, y - 1) != v) || (y + 1 < height && value(x, y + 1) != v)) continue;
      int next = value(x + 1, y);
      if (next < v) {
        // Distances across a 3 pixel stroke run 1 2 1, so the peak 2 gives 2 * 2 - 1 = 3. Across 4
        // pixels they run 1 2 2 1, and the branch below gives 2 * 2 = 4.
        horizontal.add(2 * v - 1, 1);
      } else if (next == v && x + 2 < width && value(x + 2, y) < v) {
        horizontal.add(2 * v, 1);
      }
    }
  }
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y + 1 < height; ++y) {
      int v = value(x, y);
      int previous = y > 0 ? value(x, y - 1) : 0;
      if (previous >= v) continue;
      if ((x > 0 && value(x - 1, y) != v) || (x + 1 < width && value(x + 1, y) != v)) continue;
      int next = value(x, y + 1);
      if (next < v) {
        vertical.add(2 * v - 1, 1);
      } else if (next == v && y + 2 < height && value(x, y + 2) < v) {
        vertical.add(2 * v, 1);
      }
    }
  }
  // The value lambda reads straight from this image's memory, so it can be freed only after both
  // passes.
  pixDestroy(&dist);
  // The number of samples needed for a reliable width grows with the blob: 20 by 28 pixels ask for
  // 12. With 15 horizontal and 5 vertical samples only the horizontal width is set; with 4 and 7
  // only the vertical one is.
  int limit = (width + height) / 4;
  int horizontal_count = horizontal.get_total();
  int vertical_count = vertical.get_total();
  if (horizontal_count >= limit) {
    horz_stroke_width_ = static_cast<float>(horizontal.quantile(0.5));
    vert_stroke_width_ =
        vertical_count >= limit ? static_cast<float>(vertical.quantile(0.5)) : 0.0f;
  } else if (vertical_count > horizontal_count) {
    horz_stroke_width_ = 0.0f;
    vert_stroke_width_ = static_cast<float>(vertical.quantile(0.5));
  } else {
    horz_stroke_width_ =
        horizontal_count >= 3 ? static_cast<float>(horizontal.quantile(0.5)) : 0.0f;
    vert_stroke_width_ = 0.0f;
  }
}

int BLOBNBOX::SortByBoxLeft(const BLOBNBOX* a, const BLOBNBOX* b) {
  return a->bounding_box().left() - b->bounding_box().left();
}

int BLOBNBOX::SortByBoxBottom(const BLOBNBOX* a, const BLOBNBOX* b) {
  return a->bounding_box().bottom() - b->bounding_box().bottom();
}

void BLOBNBOX::ComputeEdgeOffsets(Pix* thresholds, Pix* grey, BLOBNBOX_LIST* blobs) {
  int grey_height = grey != nullptr ? pixGetHeight(grey) : 0;
  int thr_height = thresholds != nullptr ? pixGetHeight(thresholds) : 0;
  int thr_width = thresholds != nullptr ? pixGetWidth(thresholds) : 0;
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->cblob() == nullptr) continue;
    int threshold = 128;
    if (thresholds != nullptr && grey != nullptr && thr_height > 0 &&
        pixGetDepth(thresholds) == 8) {
      int scale = static_cast<int>(std::lround(static_cast<double>(grey_height) / thr_height));
      // A threshold image more than twice as tall as the grey one rounds to 0, which would divide
      // by zero below.
      if (scale < 1) scale = 1;
      const TBOX& box = blob->bounding_box();
      int x = std::clamp(box.x_middle() / scale, 0, thr_width - 1);
      // Flips the row as well as scaling it: with 100 threshold rows, scale 10 and a box middle at
      // 250, the row is 99 - 25 = 74.
      int y = std::clamp(thr_height - 1 - box.y_middle() / scale, 0, thr_height - 1);
      l_uint32 value = 128;
      pixGetPixel(thresholds, x, y, &value);
      threshold = static_cast<int>(value);
    }
    blob->cblob()->ComputeEdgeOffsets(threshold, grey);
  }
}

// Frees the owned outlines but keeps the boxes in the list. Clearing pointer and flag stops the
// destructor from deleting an outline twice.
void BLOBNBOX::clear_blobnboxes(BLOBNBOX_LIST* boxes) {
  BLOBNBOX_IT it(boxes);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* box = it.data();
    if (box->owns_cblob_) delete box->cblob_;
    box->cblob_ = nullptr;
    box->owns_cblob_ = false;
  }
}

// ---------------------------------------------------------------- TO_ROW

TO_ROW::TO_ROW(BLOBNBOX* blob, float top, float bottom, float line_size) {
  y_min_ = bottom;
  y_max_ = top;
  initial_y_min_ = bottom;
  float diff = top - bottom;
  // Brings the first height into the range from a third of line_size up to line_size, evenly at
  // both edges. With line_size 30, a blob 40 high loses 5 at each edge, and one 4 high gains 3 at
  // each to reach 10.
  if (diff > line_size) {
    y_min_ += (diff - line_size) / 2;
    y_max_ -= (diff - line_size) / 2;
  } else if (3 * diff < line_size) {
    y_min_ -= (line_size / 3 - diff) / 2;
    y_max_ += (line_size / 3 - diff) / 2;
  }
  BLOBNBOX_IT it(&blobs_);
  it.add_to_end(blob);
}

void TO_ROW::add_blob(BLOBNBOX* blob, float top, float bottom, float line_size) {
  BLOBNBOX_IT it(&blobs_);
  it.add_to_end(blob);
  // The room left before the row is as tall as line_size. With none left the blob is still in the
  // row, but the limits stay.
  float allowed = line_size - (y_max_ - y_min_);
  if (allowed <= 0) return;
  float available = 0.0f;
  if (top > y_max_) available += top - y_max_;
  if (bottom < y_min_) available += y_min_ - bottom;
  if (available <= 0) return;
  // Makes the row grow gradually. For limits 0 to 20, line_size 30 and a blob top at 26, allowed
  // is 10 and available becomes 12, so y_max_ rises by 6 * 10 / 12 = 5. An overshoot of 3 is taken
  // in full.
  available = std::max(2 * available, allowed);
  if (bottom < y_min_) y_min_ -= (y_min_ - bottom) * allowed / available;
  if (top > y_max_) y_max_ += (top - y_max_) * allowed / available;
}

void TO_ROW::add_row(TO_ROW* other) {
  y_min_ = std::min(y_min_, other->y_min_);
  y_max_ = std::max(y_max_, other->y_max_);
  BLOBNBOX_IT it(&blobs_);
  it.move_to_last();
  it.add_list_after(&other->blobs_);
  // The appended blobs may lie anywhere along the line, so left-to-right order has to be restored.
  blobs_.sort(&BLOBNBOX::SortByBoxLeft);
}

void TO_ROW::set_parallel_line(float gradient, float c, float error) {
  para_c_ = c;
  para_error_ = error;
  // Dividing by the root turns the intercept c into the line's perpendicular distance from the
  // origin.
  y_origin_ = static_cast<float>(c / std::sqrt(1.0 + gradient * gradient));
  // More blobs raise the score and a poor fit lowers it: 10 blobs with error 1.5 give 5.5. The
  // count is taken now, so blobs added later do not change it.
  credibility_ = static_cast<float>(blob_count() - 3 * error);
}

int TO_ROW::blob_count() const { return blobs_.length(); }

// ---------------------------------------------------------------- TO_BLOCK

TO_BLOCK::~TO_BLOCK() = default;

void TO_BLOCK::ComputeEdgeOffsets(Pix* thresholds, Pix* grey) {
  BLOBNBOX::ComputeEdgeOffsets(thresholds, grey, &blobs);
  BLOBNBOX::ComputeEdgeOffsets(thresholds, grey, &small_blobs);
  BLOBNBOX::ComputeEdgeOffsets(thresholds, grey, &noise_blobs);
}

// Returns the blobs of every row to the block's main list and then drops the rows. The lists must
// be moved before rows_ is cleared, and the iterator goes back to the end after each one so that
// the next row's blobs follow.
void TO_BLOCK::ReSetAndReFilterBlobs() {
  BLOBNBOX_IT blob_it(&blobs);
  blob_it.move_to_last();
  TO_ROW_IT row_it(&rows_);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    blob_it.add_list_after(row_it.data()->blob_list());
    blob_it.move_to_last();
  }
  rows_.clear();
}

void TO_BLOCK::rotate(const FPOINT& rotation) {
  // Only these five lists are turned; blobs held by rows_ are not visited.
  BLOBNBOX_LIST* lists[] = {&blobs, &underlines, &noise_blobs, &small_blobs, &large_blobs};
  for (BLOBNBOX_LIST* list : lists) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->rotate(rotation);
  }
}

}  // namespace vellacore
