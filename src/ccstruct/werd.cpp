// Layout words. See werd.h.
#include "ccstruct/werd.h"

#include <algorithm>

#include "ccutil/tprintf.h"

namespace vellacore {

// Builds, copies, measures and cleans words that hold two blob lists, the accepted cblobs_ and the
// rejected rej_cblobs_. This constructor divides the incoming blobs between them by polarity, and
// CleanNoise later moves small outlines to the rejects. Both Construct methods start from
// shallow_copy, which carries over the attributes but no blobs. bounding_box falls back on the
// rejects only when the accepted blobs give no box, while true_bounding_box always includes both
// lists.
WERD::WERD(C_BLOB_LIST* blobs, uint8_t blank_count, const char* text)
    : blanks_(blank_count), correct_(text ? text : "") {
  C_BLOB_IT in_it(blobs);
  C_BLOB_IT good_it(&cblobs_);
  C_BLOB_IT rej_it(&rej_cblobs_);
  int inverse = 0, normal = 0;
  for (in_it.mark_cycle_pt(); !in_it.cycled_list(); in_it.forward()) {
    C_BLOB* blob = in_it.extract();
    // Reads the OUTLINE_INVERSE flags, so CheckInverseFlagAndDirection must already have run on
    // the blobs.
    if (blob->HasMixedPolarity()) {
      rej_it.add_to_end(blob);
      continue;
    }
    if (blob->IsInverse()) {
      ++inverse;
    } else {
      ++normal;
    }
    good_it.add_to_end(blob);
  }
  // Needs a strict majority: two inverse and two normal blobs leave the word normal. Rejected
  // blobs have no vote.
  flags_.set(W_INVERSE, inverse > normal);
}

WERD::WERD(const WERD& other) : ELIST2_LINK() { *this = other; }

WERD& WERD::operator=(const WERD& other) {
  if (this == &other) return *this;
  blanks_ = other.blanks_;
  flags_ = other.flags_;
  disp_flags_ = other.disp_flags_;
  script_id_ = other.script_id_;
  correct_ = other.correct_;
  cblobs_.deep_copy(&other.cblobs_, &C_BLOB::deep_copy);
  rej_cblobs_.deep_copy(&other.rej_cblobs_, &C_BLOB::deep_copy);
  return *this;
}

WERD* WERD::shallow_copy() const {
  WERD* word = new WERD;
  word->blanks_ = blanks_;
  word->flags_ = flags_;
  word->disp_flags_ = disp_flags_;
  word->script_id_ = script_id_;
  word->correct_ = correct_;
  return word;
}

WERD* WERD::ConstructFromSingleBlob(bool bol, bool eol, C_BLOB* blob) {
  WERD* word = shallow_copy();
  C_BLOB_IT it(&word->cblobs_);
  it.add_to_end(blob);
  // The copied flags describe the old word, so those depending on position and on the blob are set
  // anew. The new word takes over blob itself, not a copy.
  word->set_flag(W_BOL, bol);
  word->set_flag(W_EOL, eol);
  word->set_flag(W_INVERSE, blob->IsInverse());
  return word;
}

WERD* WERD::ConstructWerdWithNewBlobs(C_BLOB_LIST* all_blobs, C_BLOB_LIST* orphan_blobs) {
  TBOX word_box = bounding_box();
  WERD* word = shallow_copy();
  C_BLOB_IT new_it(&word->cblobs_);
  C_BLOB_IT all_it(all_blobs);
  for (all_it.mark_cycle_pt(); !all_it.cycled_list(); all_it.forward()) {
    TBOX box = all_it.data()->bounding_box();
    // The blob's middle decides, edges included. For a word from 100 to 200, a blob from 190 to
    // 220 has its middle at 205 and stays in all_blobs; a match is taken out, so no later word can
    // claim it.
    int centre = (box.left() + box.right()) / 2;
    if (centre >= word_box.left() && centre <= word_box.right()) {
      new_it.add_to_end(all_it.extract());
    }
  }
  // Nothing was taken from all_blobs in this case, so dropping the new word loses no blob.
  if (word->cblobs_.empty()) {
    delete word;
    return nullptr;
  }
  return word;
}

TBOX WERD::bounding_box() const {
  TBOX box;
  C_BLOB_IT it(const_cast<C_BLOB_LIST*>(&cblobs_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) box += it.data()->bounding_box();
  if (box.null_box()) {
    C_BLOB_IT rej_it(const_cast<C_BLOB_LIST*>(&rej_cblobs_));
    for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
      box += rej_it.data()->bounding_box();
    }
  }
  return box;
}

TBOX WERD::restricted_bounding_box(bool upper_dots, bool lower_dots) const {
  TBOX box;
  C_BLOB_IT it(const_cast<C_BLOB_LIST*>(&cblobs_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) box += it.data()->bounding_box();
  if (box.null_box()) return bounding_box();
  // Rejects are tested against this fixed box, not the growing one, so one added dot cannot pull
  // in the next.
  TBOX core = box;
  C_BLOB_IT rej_it(const_cast<C_BLOB_LIST*>(&rej_cblobs_));
  for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
    TBOX dot = rej_it.data()->bounding_box();
    if (!dot.x_overlap(core)) continue;
    // With core from 10 to 30, a dot at 32 to 36 needs upper_dots, one at 4 to 8 needs lower_dots,
    // and one at 12 to 20 joins regardless. A reject reaching past both edges is left out.
    if ((upper_dots && dot.bottom() >= core.bottom() && dot.top() > core.top()) ||
        (lower_dots && dot.top() <= core.top() && dot.bottom() < core.bottom()) ||
        (dot.bottom() >= core.bottom() && dot.top() <= core.top())) {
      box += dot;
    }
  }
  return box;
}

TBOX WERD::true_bounding_box() const {
  TBOX box;
  C_BLOB_IT it(const_cast<C_BLOB_LIST*>(&cblobs_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) box += it.data()->bounding_box();
  C_BLOB_IT rej_it(const_cast<C_BLOB_LIST*>(&rej_cblobs_));
  for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) {
    box += rej_it.data()->bounding_box();
  }
  return box;
}

void WERD::join_on(WERD* other) {
  C_BLOB_IT it(&cblobs_);
  // Appending at the end keeps the blob order. The blobs are moved, so other is left without any
  // but is not deleted.
  it.move_to_last();
  it.add_list_after(&other->cblobs_);
  C_BLOB_IT rej_it(&rej_cblobs_);
  rej_it.move_to_last();
  rej_it.add_list_after(&other->rej_cblobs_);
  // The other word now forms the right end, so its end-of-line state applies.
  set_flag(W_EOL, other->flag(W_EOL));
}

void WERD::copy_on(const WERD* other) {
  C_BLOB_IT it(&cblobs_);
  C_BLOB_IT other_it(const_cast<C_BLOB_LIST*>(&other->cblobs_));
  for (other_it.mark_cycle_pt(); !other_it.cycled_list(); other_it.forward()) {
    // Clones each blob, so other stays intact; unlike join_on, no flag changes.
    it.add_to_end(new C_BLOB(*other_it.data()));
  }
  C_BLOB_IT rej_it(&rej_cblobs_);
  C_BLOB_IT other_rej(const_cast<C_BLOB_LIST*>(&other->rej_cblobs_));
  for (other_rej.mark_cycle_pt(); !other_rej.cycled_list(); other_rej.forward()) {
    rej_it.add_to_end(new C_BLOB(*other_rej.data()));
  }
}

void WERD::move(const IPOINT& vec) {
  C_BLOB_IT it(&cblobs_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->move(vec);
  C_BLOB_IT rej_it(&rej_cblobs_);
  for (rej_it.mark_cycle_pt(); !rej_it.cycled_list(); rej_it.forward()) rej_it.data()->move(vec);
}

void WERD::CleanNoise(float size) {
  C_BLOB_IT blob_it(&cblobs_);
  C_BLOB_IT rej_it(&rej_cblobs_);
  rej_it.move_to_last();
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    C_BLOB* blob = blob_it.data();
    C_OUTLINE_IT out_it(blob->out_list());
    for (out_it.mark_cycle_pt(); !out_it.cycled_list(); out_it.forward()) {
      const TBOX& box = out_it.data()->bounding_box();
      // Both sides must be below size: with size 5, a 4 by 4 outline goes and a 2 by 9 one stays.
      if (std::max(box.width(), box.height()) < size) {
        rej_it.add_after_then_move(new C_BLOB(out_it.extract()));
      }
    }
    // A blob may lose only some outlines and live on; it is removed once none remain.
    if (blob->out_list()->empty()) delete blob_it.extract();
  }
}

int WERD::NumBlobs() const { return cblobs_.length(); }

void WERD::print() const {
  TBOX box = bounding_box();
  tprintf("Blanks= %d\n", blanks_);
  tprintf("Box (%d,%d)->(%d,%d)\n", box.left(), box.bottom(), box.right(), box.top());
  tprintf("Flags = %lu = 0%lo\n", flags_.to_ulong(), flags_.to_ulong());
  tprintf("Correct= %s\n", correct_.c_str());
  tprintf("Rejected cblob count = %d\n", rej_cblobs_.length());
  tprintf("Script = %d\n", script_id_);
}

int word_comparator(const WERD* a, const WERD* b) {
  // Lefts of 40 and 55 give -15, which puts a first.
  return a->bounding_box().left() - b->bounding_box().left();
}

}  // namespace vellacore
