// Connected components of chain outlines: nesting, direction normalisation, measures and
// rendering. See stepblob.h.
#include "ccstruct/stepblob.h"

#include <allheaders.h>

#include <algorithm>
#include <cstdlib>

#include "ccutil/errcode.h"

namespace vellacore {

namespace {

// Places outline into the nesting tree rooted at list: inside an outline of the list it goes
// down among that outline's children; outlines of the list inside it move under it.
void PositionOutline(C_OUTLINE* outline, C_OUTLINE_LIST* list) {
  C_OUTLINE_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // The search goes down one branch and stops there, so an outline is linked into the tree
    // exactly once, at the deepest level whose outlines do not contain it.
    if (outline->IsInside(*it.data())) {
      PositionOutline(outline, it.data()->child());
      return;
    }
  }
  // No outline at this level contains the new one, so it belongs here. Siblings lying inside it
  // are moved first, so a hole that arrived before its outer outline still ends up beneath it.
  C_OUTLINE_IT child_it(outline->child());
  child_it.move_to_last();
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->IsInside(*outline)) child_it.add_to_end(it.extract());
  }
  it.add_to_end(outline);
}

// Works through every depth, so that holes and islands keep their direction relative to the
// top-level outline that was reversed.
void ReverseChildren(C_OUTLINE_LIST* list) {
  C_OUTLINE_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    it.data()->reverse();
    ReverseChildren(it.data()->child());
  }
}

int32_t AreaRecursive(const C_OUTLINE_LIST* list) {
  int32_t total = 0;
  // The iterator takes a non-const list; the cast is only for reading, and nothing is changed
  // here. The other const walks in this code do the same.
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(list));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // The sum is signed: an outer outline of 100 with a hole of -20 gives 80.
    total += it.data()->EnclosedArea() + AreaRecursive(it.data()->child());
  }
  return total;
}

int32_t CountRecursive(const C_OUTLINE_LIST* list) {
  int32_t total = 0;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(list));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    total += 1 + CountRecursive(it.data()->child());
  }
  return total;
}

void OffsetsRecursive(C_OUTLINE_LIST* list, int threshold, Pix* grey) {
  C_OUTLINE_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    it.data()->ComputeEdgeOffsets(threshold, grey);
    OffsetsRecursive(it.data()->child(), threshold, grey);
  }
}

// Crossing toggles of every outline at every depth, for even-odd filling.
void CollectToggles(const C_OUTLINE_LIST* list, const TBOX& box,
                    std::vector<std::vector<int>>* toggles) {
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(list));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const C_OUTLINE* outline = it.data();
    IPOINT pos = outline->start_pos();
    for (int i = 0; i < outline->pathlength(); ++i) {
      IPOINT s = outline->step(i);
      // Only vertical steps cross a pixel row, so horizontal ones add no toggle.
      if (s.y() != 0) {
        // An upward step from y = 9 and a downward step from y = 10 both cross pixel row 9. With
        // box.top() at 10 that is image row 0, as image rows count downward while y counts upward.
        int y = s.y() > 0 ? pos.y() : pos.y() - 1;
        int row = box.top() - 1 - y;
        if (row >= 0 && row < static_cast<int>(toggles->size())) {
          (*toggles)[row].push_back(pos.x() - box.left());
        }
      }
      pos += s;
    }
    // Children write into the same table as their parents, so a hole's crossings switch the
    // filling off and an island's switch it on again.
    CollectToggles(outline->child(), box, toggles);
  }
}

}  // namespace

C_BLOB::C_BLOB(C_OUTLINE_LIST* outlines) {
  C_OUTLINE_IT it(&outlines_);
  it.add_list_after(outlines);
}

C_BLOB::C_BLOB(C_OUTLINE* outline) {
  C_OUTLINE_IT it(&outlines_);
  it.add_to_end(outline);
}

C_BLOB::C_BLOB(const C_BLOB& other) : ELIST_LINK() { *this = other; }

C_BLOB& C_BLOB::operator=(const C_BLOB& other) {
  if (this != &other) outlines_.deep_copy(&other.outlines_, &C_OUTLINE::deep_copy);
  return *this;
}

C_BLOB* C_BLOB::FakeBlob(const TBOX& box) {
  std::vector<uint8_t> codes;
  int width = box.width(), height = box.height();
  // The path starts at the top left corner and must close on itself. A box 3 wide and 2 high gives
  // 1 1, 2 2 2, 3 3, 0 0 0, ten steps in all. A box without width or height gets no steps.
  if (width > 0 && height > 0) {
    codes.insert(codes.end(), height, 1);  // down the left side
    codes.insert(codes.end(), width, 2);   // along the bottom
    codes.insert(codes.end(), height, 3);  // up the right side
    codes.insert(codes.end(), width, 0);   // back along the top
  }
  // A rectangle with too long a path still yields a blob, but its outline then has no steps, only
  // the start position.
  if (codes.size() > static_cast<size_t>(kMaxOutlineLength)) codes.clear();
  return new C_BLOB(new C_OUTLINE(box.topleft(), codes));
}

void C_BLOB::ConstructBlobsFromOutlines(bool good_blob, C_OUTLINE_LIST* outlines,
                                        C_BLOB_IT* good_blobs_it, C_BLOB_IT* bad_blobs_it) {
  // All outlines are nested before the first blob is made, because a later outline may still
  // contain or split up an earlier group.
  C_OUTLINE_LIST nested;
  C_OUTLINE_IT in_it(outlines);
  for (in_it.mark_cycle_pt(); !in_it.cycled_list(); in_it.forward()) {
    PositionOutline(in_it.extract(), &nested);
  }
  C_OUTLINE_IT root_it(&nested);
  // The list can grow during the loop, since promoted children join the roots. Going on until it
  // is empty gives them the same nesting check, and they may be broken up in turn.
  while (!root_it.empty()) {
    root_it.move_to_first();
    C_OUTLINE* outline = root_it.extract();
    bool blob_is_good = good_blob;
    if (!outline->IsLegallyNested()) {
      // The children become blobs of their own; this outline keeps none.
      blob_is_good = false;
      root_it.add_list_after(outline->child());
    }
    C_BLOB* blob = new C_BLOB(outline);
    // This must come after the children have left an illegal outline, because a reversal also
    // turns the children still attached. Promoted ones get their own check when their turn comes.
    blob->CheckInverseFlagAndDirection();
    C_BLOB_IT* target = blob_is_good ? good_blobs_it : bad_blobs_it;
    // The other iterator stands in for a null one. With both null nothing can take the blob, so it
    // is deleted along with its outlines.
    if (target == nullptr) target = blob_is_good ? bad_blobs_it : good_blobs_it;
    if (target == nullptr) {
      delete blob;
    } else {
      target->add_after_then_move(blob);
    }
  }
}

TBOX C_BLOB::bounding_box() const {
  TBOX box;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&outlines_));
  // Top-level outlines are enough, as their descendants were nested inside them.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) box += it.data()->bounding_box();
  return box;
}

int32_t C_BLOB::area() const { return AreaRecursive(&outlines_); }

int32_t C_BLOB::perimeter() const {
  int32_t total = 0;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&outlines_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    C_OUTLINE* outline = it.data();
    total += outline->pathlength();
    // Goes one level down only: holes add their length, islands inside holes do not.
    C_OUTLINE_IT child_it(outline->child());
    for (child_it.mark_cycle_pt(); !child_it.cycled_list(); child_it.forward()) {
      total += child_it.data()->pathlength();
    }
  }
  return total;
}

int32_t C_BLOB::outer_area() const {
  int32_t total = 0;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&outlines_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) total += it.data()->EnclosedArea();
  return total;
}

int32_t C_BLOB::count_transitions(int threshold) const {
  int32_t total = 0;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&outlines_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    total += it.data()->CountReversals(threshold);
  }
  return total;
}

int32_t C_BLOB::outline_count() const { return CountRecursive(&outlines_); }

void C_BLOB::move(const IPOINT& vec) {
  C_OUTLINE_IT it(&outlines_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->move(vec);
}

void C_BLOB::rotate(const FPOINT& rotation) {
  C_OUTLINE_IT it(&outlines_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->rotate(rotation);
}

bool C_BLOB::CheckInverseFlagAndDirection() {
  int inverse = 0, normal = 0;
  C_OUTLINE_IT it(&outlines_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    C_OUTLINE* outline = it.data();
    // The flag is rewritten on each call from the current direction, so it tells what this call
    // did. An outline that was turned round earlier and now has no negative turn loses the flag.
    if (outline->TurnSense() < 0) {
      outline->reverse();
      ReverseChildren(outline->child());
      outline->set_flag(OUTLINE_INVERSE, true);
      ++inverse;
    } else {
      outline->set_flag(OUTLINE_INVERSE, false);
      ++normal;
    }
  }
  // An empty blob counts as agreeing, as both counters stay at zero.
  return inverse == 0 || normal == 0;
}

bool C_BLOB::IsInverse() const {
  // Looks at the first outline only, so callers that care about disagreement need HasMixedPolarity
  // as well.
  return !outlines_.empty() && outlines_.first()->flag(OUTLINE_INVERSE);
}

bool C_BLOB::HasMixedPolarity() const {
  bool seen_inverse = false, seen_normal = false;
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&outlines_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->flag(OUTLINE_INVERSE)) {
      seen_inverse = true;
    } else {
      seen_normal = true;
    }
  }
  return seen_inverse && seen_normal;
}

bool C_BLOB::LooksLikeLightTextOnDarkBox() const {
  if (outlines_.empty()) return false;
  const C_OUTLINE* outer = outlines_.first();
  int64_t box_area = outer->bounding_box().area();
  // Guards the division below against a box without area.
  if (box_area <= 0) return false;
  int holes = outer->child()->length();
  if (holes == 0) return false;
  // A box is nearly solid around its holes' frame; letters with holes ("O", "D", "8", "B")
  // and underlined words leave far more of their box uncovered by the outer outline.
  double fill = std::abs(static_cast<double>(outer->EnclosedArea())) / box_area;
  // An outline enclosing 4700 of a 5000 pixel box has fill 0.94: it passes with two holes but not
  // with one. Only direct children count as holes.
  return fill >= 0.95 || (holes >= 2 && fill >= 0.92);
}

void C_BLOB::ComputeEdgeOffsets(int threshold, Pix* grey) {
  OffsetsRecursive(&outlines_, threshold, grey);
}

Pix* C_BLOB::render() const {
  TBOX box = bounding_box();
  // At least one pixel each way, so that an empty blob still gives a valid blank image instead of
  // a failed pixCreate.
  int width = std::max(box.width(), 1);
  int height = std::max(box.height(), 1);
  Pix* pix = pixCreate(width, height, 1);
  if (pix == nullptr || box.null_box()) return pix;
  std::vector<std::vector<int>> toggles(height);
  CollectToggles(&outlines_, box, &toggles);
  for (int row = 0; row < height; ++row) {
    std::vector<int>& xs = toggles[row];
    // Crossings arrive in path order, outline after outline, while the filling below needs them
    // from left to right.
    std::sort(xs.begin(), xs.end());
    // Crossings pair up as start and end: 0, 2, 5, 8 set pixels 0 to 1 and 5 to 7 and leave the
    // hole at 2 to 4 blank.
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      for (int x = xs[k]; x < xs[k + 1]; ++x) pixSetPixel(pix, x, row, 1);
    }
  }
  // The caller owns the image and must release it with pixDestroy.
  return pix;
}

int C_BLOB::SortByXMiddle(const C_BLOB* a, const C_BLOB* b) {
  TBOX box_a = a->bounding_box(), box_b = b->bounding_box();
  // Compares doubled middles to keep the half pixel: boxes 2 to 8 and 3 to 8 give 10 - 11 = -1,
  // where halving in integers would make both 5.
  return (box_a.left() + box_a.right()) - (box_b.left() + box_b.right());
}

}  // namespace vellacore
