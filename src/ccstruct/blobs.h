// Polygonal words and blobs: the shapes given to the classifier and the chopper.
//
// Defines:
//   EdgePoint (EDGEPT)   a polygon vertex in a closed ring: position, vector to the next point,
//                        hidden and chop flags, optional link to its source chain outline.
//   PolygonOutline       a closed ring of EdgePoints with its box and hole flag.
//   PolygonBlob (TBLOB)  a list of PolygonOutlines with its own NormalisationRecord.
//   PolygonWord (TWERD)  an ordered vector of PolygonBlobs and a Latin-script flag.
//   MakePolygonWord, NormaliseWord, NormaliseBlob, RotatedCopyForClassifier.
//
// Notes:
//   (1) Ownership: a word owns its blobs, a blob its outlines, an outline its ring.
//   (2) Coordinates: before normalisation image pixels (origin bottom-left, y up); after it
//       the baseline-normalised frame (baseline at y = 64, x-height 128 units).
#ifndef VELLACORE_CCSTRUCT_BLOBS_H
#define VELLACORE_CCSTRUCT_BLOBS_H

#include <cstdint>
#include <vector>

#include "ccstruct/normalis.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"

struct Pix;

namespace vellacore {

class BLOCK;
class C_BLOB;
class C_OUTLINE;
class ROW;
class WERD;

struct EdgePoint {
  EdgePoint() = default;
  // Copies position, vector, flags and source link; not the ring links.
  EdgePoint(const EdgePoint& src);
  EdgePoint& operator=(const EdgePoint& src);

  // w*dx^2 + dy^2 between this point and other.
  int WeightedDistance(const EdgePoint& other, int x_factor) const;
  bool EqualPos(const EdgePoint& other) const { return pos == other.pos; }
  bool IsHidden() const { return is_hidden; }
  void Hide() { is_hidden = true; }
  void Reveal() { is_hidden = false; }
  bool IsChopPt() const { return is_chop; }
  // Number of points from this one to end going forward (0 when end == this).
  int PointsTo(const EdgePoint* end) const;
  // Box of the positions from this point up to (not including) end.
  TBOX SegmentBox(const EdgePoint* end) const;

  IPOINT pos;                 // position
  IPOINT vec;                 // vector to next point
  bool is_hidden = false;     // the step leading out of this point is not a real edge
  bool is_chop = false;       // made by a chop
  EdgePoint* next = nullptr;  // anticlockwise along the outline
  EdgePoint* prev = nullptr;
  const C_OUTLINE* src_outline = nullptr;  // source links, when kept
  int start_step = 0;
  int step_count = 0;
};
using EDGEPT = EdgePoint;

class PolygonOutline {
 public:
  PolygonOutline() = default;
  // Takes the ring starting at loop; computes vectors and the box.
  PolygonOutline(EdgePoint* loop, bool is_hole);
  // Deep copy of the ring (not of next).
  PolygonOutline(const PolygonOutline& src);
  PolygonOutline& operator=(const PolygonOutline& src);
  ~PolygonOutline() { Clear(); }

  // A rectangle outline (anticlockwise) covering box.
  static PolygonOutline* MakeRectangle(const TBOX& box);
  // An outline through the given points in order (a closed ring).
  static PolygonOutline* FromPoints(const std::vector<IPOINT>& points, bool is_hole);

  // Deletes the ring.
  void Clear();
  // Recomputes each point's vector, and the box from the points that are not hidden or whose
  // predecessor is not hidden.
  void SetupFromPos();
  void ComputeBoundingBox();
  TBOX bounding_box() const;
  IPOINT topleft;
  IPOINT botright;
  IPOINT start;  // position of the start point
  bool is_hole = false;
  EdgePoint* loop = nullptr;       // start point of the ring, owned
  PolygonOutline* next = nullptr;  // next outline of the blob, not owned by this outline

  int PointCount() const;
  // True when pt lies inside the ring (winding number non-zero).
  bool Contains(const IPOINT& pt) const;
  // Signed area of the polygon (positive anticlockwise).
  int32_t Area() const;

  void Move(const IPOINT& vec);
  void Scale(float factor);
  void Rotate(const FPOINT& rotation);
  // Applies the transform to every point (LocalTransform, rounded).
  void Normalise(const NormalisationRecord& denorm);
};

class PolygonBlob {
 public:
  PolygonBlob() = default;
  PolygonBlob(const PolygonBlob& src);
  PolygonBlob& operator=(const PolygonBlob& src);
  ~PolygonBlob() { Clear(); }

  // The polygonal copy of a chain blob (outlines depth first; holes flagged).
  static PolygonBlob* PolygonalCopy(bool keep_source_links, const C_BLOB* blob);
  // A blob with one rectangle outline.
  static PolygonBlob* MakeRectangle(const TBOX& box);

  void Clear();
  PolygonOutline* outlines = nullptr;  // owned, linked through next

  const NormalisationRecord& denorm() const { return denorm_; }
  NormalisationRecord* mutable_denorm() { return &denorm_; }
  void set_denorm(const NormalisationRecord& denorm) { denorm_ = denorm; }

  int NumOutlines() const;
  TBOX bounding_box() const;
  void ComputeBoundingBoxes();
  // Appends outline (owned).
  void AddOutline(PolygonOutline* outline);

  // Applies transform to the points (translate, scale, rotate, translate, each rounded) and
  // keeps it as this blob's denorm.
  void Normalise(const NormalisationRecord& transform);
  // Box of every visible point taken back through the blob's denorm to image coordinates.
  TBOX DenormalisedBox() const;

  void Move(const IPOINT& vec);
  void Scale(float factor);
  void Rotate(const FPOINT& rotation);

  // Moves all outlines of other to this blob (other is left empty).
  void TakeOutlinesFrom(PolygonBlob* other);
  // Removes outlines whose box lies entirely inside another outline's box when their
  // points coincide with it (duplicates made by splitting).
  void EliminateDuplicateOutlines();

 private:
  NormalisationRecord denorm_;
};
using TBLOB = PolygonBlob;

class PolygonWord {
 public:
  PolygonWord() = default;
  PolygonWord(const PolygonWord& src);
  PolygonWord& operator=(const PolygonWord& src);
  ~PolygonWord() { Clear(); }

  // The polygonal copy of a layout word.
  static PolygonWord* PolygonalCopy(bool keep_source_links, const WERD* word);

  void Clear();
  int NumBlobs() const { return static_cast<int>(blobs.size()); }
  TBOX bounding_box() const;
  void ComputeBoundingBoxes();
  // Joins blobs start..end-1 into blob start (the others are deleted).
  void MergeBlobs(int start, int end);
  // Copies of the blobs of other appended.
  void CopyFrom(const PolygonWord& other);

  std::vector<PolygonBlob*> blobs;  // owned
  bool latin_script = false;
};
using TWERD = PolygonWord;

// Polygonal copies (the name of the interface both ways).
PolygonWord* MakePolygonWord(bool keep_source_links, const WERD* word);
PolygonBlob* MakePolygonWord(bool keep_source_links, const C_BLOB* blob);

// Normalises every blob of word into the baseline-normalised frame; see the notes in the
// implementation for the numeric mode. x_height is in image pixels. row may be null; box may
// be null (the union of the blobs' boxes is used); word_denorm, when given, receives the
// word-level transform.
void NormaliseWord(PolygonWord* word, const BLOCK* block, const ROW* row, Pix* image, bool inverse,
                   float x_height, float baseline_shift, bool numeric_mode, const TBOX* box,
                   NormalisationRecord* word_denorm);
// Applies transform to blob and keeps it in the blob.
void NormaliseBlob(PolygonBlob* blob, const NormalisationRecord& transform);
// A copy rotated for classification when the blob's block has a classify rotation with a
// non-zero sine; null otherwise. The copy's denorm has the blob's denorm as predecessor, so
// the blob must outlive the copy.
PolygonBlob* RotatedCopyForClassifier(const PolygonBlob* blob);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_BLOBS_H
