// Connected components made of chain-coded outlines.
//
// Defines:
//   C_BLOB (also known as CHAIN_BLOB)  a list of top-level outlines (normally one) whose
//                                      children are the holes and the islands in the holes.
//   C_BLOB_LIST, C_BLOB_IT.
//
// Notes:
//   (1) A C_BLOB owns its outlines. Coordinates: pixel corners, origin bottom-left, y up.
//   (2) ConstructBlobsFromOutlines nests a group of outlines into a tree and normalises the
//       direction of each top-level outline (OUTLINE_INVERSE set when it was reversed).
#ifndef VELLACORE_CCSTRUCT_STEPBLOB_H
#define VELLACORE_CCSTRUCT_STEPBLOB_H

#include <cstdint>

#include "ccstruct/coutln.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccutil/elst.h"

struct Pix;

namespace vellacore {

class C_BLOB;
using C_BLOB_LIST = ELIST<C_BLOB>;
using C_BLOB_IT = ELIST_ITERATOR<C_BLOB>;

class C_BLOB : public ELIST_LINK {
 public:
  C_BLOB() = default;
  // Takes all outlines of the list (the list is left empty).
  explicit C_BLOB(C_OUTLINE_LIST* outlines);
  // Takes one outline.
  explicit C_BLOB(C_OUTLINE* outline);
  C_BLOB(const C_BLOB& other);
  C_BLOB& operator=(const C_BLOB& other);
  ~C_BLOB() = default;

  static C_BLOB* deep_copy(const C_BLOB* src) { return new C_BLOB(*src); }
  // A blob whose single outline is the rectangle of box (a placeholder blob).
  static C_BLOB* FakeBlob(const TBOX& box);

  // Nests the outlines (taken from the list) into trees, one blob per top-level outline.
  // good_blob false, or an illegally nested tree, sends the blob to bad_blobs (whose
  // children are then promoted to blobs of their own). Either iterator may be null, in
  // which case the blobs that would go there go to the other one.
  static void ConstructBlobsFromOutlines(bool good_blob, C_OUTLINE_LIST* outlines,
                                         C_BLOB_IT* good_blobs_it, C_BLOB_IT* bad_blobs_it);

  C_OUTLINE_LIST* out_list() { return &outlines_; }
  const C_OUTLINE_LIST* out_list() const { return &outlines_; }

  TBOX bounding_box() const;
  // Sum of the enclosed areas of all outlines and their descendants (holes count negative).
  int32_t area() const;
  // Sum of the path lengths of all outlines and their children.
  int32_t perimeter() const;
  // Sum of the enclosed areas of the top-level outlines only.
  int32_t outer_area() const;
  // Sum of CountReversals over the outlines (top level only).
  int32_t count_transitions(int threshold) const;
  // Number of outlines at every depth.
  int32_t outline_count() const;

  void move(const IPOINT& vec);
  void rotate(const FPOINT& rotation);

  // Reverses any top-level outline with negative turning and flags it OUTLINE_INVERSE;
  // clears the flag on the others. Returns true when every top-level outline now agrees
  // in polarity (all inverse or all normal).
  bool CheckInverseFlagAndDirection();
  // True when the first top-level outline carries OUTLINE_INVERSE.
  bool IsInverse() const;
  // True when the top-level outlines disagree in polarity.
  bool HasMixedPolarity() const;

  // True when the blob looks like light text cut out of a dark box: its first outline has
  // holes and encloses nearly all of its own box (at least 95 %, or 92 % with two or more
  // holes). A round character with holes ("O", "8") or an underlined word is not. Callers that
  // would replace a lone blob by its holes (single line, word and character modes) must
  // check this first.
  bool LooksLikeLightTextOnDarkBox() const;

  // Edge offsets for every outline and child.
  void ComputeEdgeOffsets(int threshold, Pix* grey);

  // Renders the blob (outlines filled, holes cleared) into a 1 bpp image of its box size,
  // image row 0 at the box top.
  Pix* render() const;

  // Sort comparators by box left / by box x-middle.
  static int SortByXMiddle(const C_BLOB* a, const C_BLOB* b);

 private:
  C_OUTLINE_LIST outlines_;
};

using CHAIN_BLOB = C_BLOB;
using CHAIN_BLOB_LIST = C_BLOB_LIST;

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_STEPBLOB_H
