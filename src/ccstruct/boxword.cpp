// Character boxes of a word. See boxword.h.
#include "ccstruct/boxword.h"

#include <cstdlib>

#include "ccstruct/blobs.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/werd.h"
#include "ccutil/errcode.h"

namespace vellacore {

namespace {

// Edges of a character box within this distance of the ink are snapped to it.
constexpr int kBoxClipTolerance = 2;

}  // namespace

// Box i belongs to blob i of the word, since the blobs are taken in order. The caller owns the
// returned object.
BoxWord* BoxWord::CopyFromNormalised(const PolygonWord* word) {
  BoxWord* result = new BoxWord;
  for (const PolygonBlob* blob : word->blobs) result->boxes_.push_back(blob->DenormalisedBox());
  result->length_ = static_cast<int>(result->boxes_.size());
  result->ComputeBoundingBox();
  return result;
}

TBOX BoxWord::ImageBox(const BLOCK* block, const TBOX& box) {
  if (block == nullptr) return box;
  const FPOINT rotation = block->re_rotation();
  // The identity rotation (1, 0) is left out, so an unturned block's boxes come back unchanged.
  if (rotation.x() == 1.0f && rotation.y() == 0.0f) return box;
  TBOX turned = box;
  turned.rotate(rotation);
  return turned;
}

void BoxWord::ClipToOriginalWord(const BLOCK* block, const WERD* original_word) {
  TBOX word_box = ImageBox(block, original_word->bounding_box());
  for (int i = 0; i < length_; ++i) {
    TBOX box = boxes_[i];
    // The polygonal approximation may be a pixel off the ink.
    box = TBOX(box.left() - 1, box.bottom() - 1, box.right() + 1, box.top() + 1);
    TBOX ink;
    C_BLOB_IT it(const_cast<C_BLOB_LIST*>(original_word->cblob_list()));
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      TBOX blob_box = ImageBox(block, it.data()->bounding_box());
      // A blob wholly inside counts in full; one that crosses the edge adds its common part only
      // when that is more than half its area. For a blob of area 200, a common area of 80 is
      // ignored and one of 120 is added, so a neighbour that barely intrudes does not stretch the
      // ink.
      if (box.contains(blob_box)) {
        ink += blob_box;
      } else if (box.overlap(blob_box)) {
        TBOX common = box.intersection(blob_box);
        if (common.area() * 2 > blob_box.area()) ink += common;
      }
    }
    // Each edge snaps on its own. With a grown left edge of 49, ink at 51 moves it to 51, while
    // ink at 52 is too far away and leaves it at 49.
    if (!ink.null_box()) {
      if (std::abs(ink.left() - box.left()) <= kBoxClipTolerance) box.set_left(ink.left());
      if (std::abs(ink.right() - box.right()) <= kBoxClipTolerance) box.set_right(ink.right());
      if (std::abs(ink.bottom() - box.bottom()) <= kBoxClipTolerance) box.set_bottom(ink.bottom());
      if (std::abs(ink.top() - box.top()) <= kBoxClipTolerance) box.set_top(ink.top());
    }
    TBOX clipped = box.intersection(word_box);
    // A box that misses the word entirely is kept in its grown form, so no character ends up with
    // a null box.
    boxes_[i] = clipped.null_box() ? box : clipped;
  }
  ComputeBoundingBox();
}

// The range is clamped first, and fewer than two boxes change nothing. Merging 1 to 4 among five
// boxes folds boxes 2 and 3 into box 1 and leaves three.
void BoxWord::MergeBoxes(int start, int end) {
  start = std::max(start, 0);
  end = std::min(end, length_);
  if (end <= start + 1) return;
  for (int i = start + 1; i < end; ++i) boxes_[start] += boxes_[i];
  boxes_.erase(boxes_.begin() + start + 1, boxes_.begin() + end);
  length_ = static_cast<int>(boxes_.size());
  ComputeBoundingBox();
}

void BoxWord::InsertBox(int index, const TBOX& box) {
  // An index equal to length_ is allowed because AppendBox inserts there.
  ASSERT_HOST(index >= 0 && index <= length_);
  boxes_.insert(boxes_.begin() + index, box);
  length_ = static_cast<int>(boxes_.size());
  ComputeBoundingBox();
}

void BoxWord::ChangeBox(int index, const TBOX& box) {
  ASSERT_HOST(index >= 0 && index < length_);
  boxes_[index] = box;
  ComputeBoundingBox();
}

void BoxWord::DeleteBox(int index) {
  ASSERT_HOST(index < length_);
  ASSERT_HOST(index >= 0);
  boxes_.erase(boxes_.begin() + index);
  --length_;
  ComputeBoundingBox();
}

void BoxWord::DeleteAllBoxes() {
  boxes_.clear();
  length_ = 0;
  ComputeBoundingBox();
}

// The union is rebuilt from a null box, since removing or shrinking a box cannot be undone in an
// accumulated union.
void BoxWord::ComputeBoundingBox() {
  bbox_ = TBOX();
  for (const TBOX& box : boxes_) bbox_ += box;
}

}  // namespace vellacore
