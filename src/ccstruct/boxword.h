// Character boxes of a word.
//
// Defines:
//   BoxWord  one TBOX per character and their union, made from a normalised polygonal word
//            by taking every visible outline point back through its blob's transform.
//
// Notes:
//   (1) Boxes are in image coordinates (pixels, origin bottom-left), whatever frame the
//       word's blobs are in: CopyFromNormalised takes them there; boxes of layout blobs are
//       taken there with ImageBox.
//   (2) The union box is recomputed after every change.
#ifndef VELLACORE_CCSTRUCT_BOXWORD_H
#define VELLACORE_CCSTRUCT_BOXWORD_H

#include <vector>

#include "ccstruct/rect.h"

namespace vellacore {

class BLOCK;
class PolygonWord;
class WERD;

class BoxWord {
 public:
  BoxWord() = default;

  // Boxes of each blob of word, denormalised through each blob's transform (hidden edge
  // steps skipped).
  static BoxWord* CopyFromNormalised(const PolygonWord* word);

  const TBOX& bounding_box() const { return bbox_; }
  int length() const { return length_; }
  const TBOX& BlobBox(int index) const { return boxes_[index]; }

  // A box of block (may be null: the image frame) in image coordinates: turned by the
  // block's re_rotation.
  static TBOX ImageBox(const BLOCK* block, const TBOX& box);

  // Clips every box to the union of the layout word's blob boxes that overlap it (the
  // part of each character box that really has ink); the word lies in block (may be null:
  // the image frame).
  void ClipToOriginalWord(const BLOCK* block, const WERD* original_word);
  // Boxes start..end-1 become one (their union).
  void MergeBoxes(int start, int end);
  // Inserts box before index.
  void InsertBox(int index, const TBOX& box);
  // Replaces box index.
  void ChangeBox(int index, const TBOX& box);
  // Deletes box index (asserting "index < length_").
  void DeleteBox(int index);
  void DeleteAllBoxes();
  // Appends box.
  void AppendBox(const TBOX& box) { InsertBox(length_, box); }

 private:
  void ComputeBoundingBox();

  TBOX bbox_;
  int length_ = 0;
  std::vector<TBOX> boxes_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_BOXWORD_H
