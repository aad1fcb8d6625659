// Polygonal words, blobs and outlines; word normalisation. See blobs.h.
#include "ccstruct/blobs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ccstruct/coutln.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/polyaprx.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/errcode.h"

namespace vellacore {

namespace {

// Rounds half away from zero.
int RoundHalfAway(float value) { return static_cast<int>(std::lround(value)); }

// floor(value + 0.5), the rounding of point scaling and rotation.
int FloorHalf(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// Walks the ring once, starting at loop; the test sits at the bottom because the start point is
// also the end mark. The next link is read after fn returns, so fn may change a point's position
// but must not delete or unlink it. An outline without a ring is skipped.
template <typename Fn>
void ForEachPoint(PolygonOutline* outline, Fn fn) {
  EdgePoint* pt = outline->loop;
  if (pt == nullptr) return;
  do {
    fn(pt);
    pt = pt->next;
  } while (pt != outline->loop);
}

}  // namespace

// ---------------------------------------------------------------- EdgePoint

EdgePoint::EdgePoint(const EdgePoint& src) { *this = src; }

// Copies the point's data but not its ring links, which come out null. Whoever copies a point has
// to link it into a ring, as the PolygonOutline assignment does.
EdgePoint& EdgePoint::operator=(const EdgePoint& src) {
  pos = src.pos;
  vec = src.vec;
  is_hidden = src.is_hidden;
  is_chop = src.is_chop;
  src_outline = src.src_outline;
  start_step = src.start_step;
  step_count = src.step_count;
  next = prev = nullptr;
  return *this;
}

int EdgePoint::WeightedDistance(const EdgePoint& other, int x_factor) const {
  int dx = pos.x() - other.pos.x();
  int dy = pos.y() - other.pos.y();
  return x_factor * dx * dx + dy * dy;
}

// Counts the steps along next from this point to end, 0 when end is this point. If end is not on
// the ring the walk stops after one full turn and returns the ring's size.
int EdgePoint::PointsTo(const EdgePoint* end) const {
  int count = 0;
  const EdgePoint* pt = this;
  while (pt != end) {
    ++count;
    pt = pt->next;
    if (pt == this) break;
  }
  return count;
}

// The box takes in this point and those after it up to, but not including, end. Passing this point
// itself as end covers the whole ring.
TBOX EdgePoint::SegmentBox(const EdgePoint* end) const {
  TBOX box(pos, pos);
  const EdgePoint* pt = next;
  while (pt != end && pt != this) {
    box += TBOX(pt->pos, pt->pos);
    pt = pt->next;
  }
  return box;
}

// ---------------------------------------------------------------- PolygonOutline

PolygonOutline::PolygonOutline(EdgePoint* ring, bool hole) : is_hole(hole), loop(ring) {
  SetupFromPos();
}

PolygonOutline::PolygonOutline(const PolygonOutline& src) { *this = src; }

// Deep copy of the ring. The sibling link is cleared rather than copied, so the caller has to
// chain the new outline itself, as the PolygonBlob assignment does. Edge vectors, start and box
// corners are taken over as they stand, not recomputed.
PolygonOutline& PolygonOutline::operator=(const PolygonOutline& src) {
  if (this == &src) return *this;
  Clear();
  topleft = src.topleft;
  botright = src.botright;
  start = src.start;
  is_hole = src.is_hole;
  next = nullptr;
  if (src.loop == nullptr) return *this;
  EdgePoint* previous = nullptr;
  const EdgePoint* s = src.loop;
  do {
    EdgePoint* copy = new EdgePoint(*s);
    if (previous == nullptr) {
      loop = copy;
    } else {
      previous->next = copy;
      copy->prev = previous;
    }
    previous = copy;
    s = s->next;
  } while (s != src.loop);
  // Only here does the chain become a ring; the other ring walks stop on meeting loop again and
  // would run into a null link without it.
  previous->next = loop;
  loop->prev = previous;
  return *this;
}

// The first point is deleted last because its address marks the end of the walk.
void PolygonOutline::Clear() {
  if (loop == nullptr) return;
  EdgePoint* pt = loop->next;
  while (pt != loop) {
    EdgePoint* next_pt = pt->next;
    delete pt;
    pt = next_pt;
  }
  delete loop;
  loop = nullptr;
}

// The ring closes by itself, so the first point need not be repeated at the end. A single point is
// linked to itself and gets a zero edge vector. The caller owns the result.
PolygonOutline* PolygonOutline::FromPoints(const std::vector<IPOINT>& points, bool hole) {
  if (points.empty()) return new PolygonOutline();
  EdgePoint* first = nullptr;
  EdgePoint* previous = nullptr;
  for (const IPOINT& p : points) {
    EdgePoint* pt = new EdgePoint;
    pt->pos = p;
    if (previous == nullptr) {
      first = pt;
    } else {
      previous->next = pt;
      pt->prev = previous;
    }
    previous = pt;
  }
  previous->next = first;
  first->prev = previous;
  return new PolygonOutline(first, hole);
}

PolygonOutline* PolygonOutline::MakeRectangle(const TBOX& box) {
  // Anticlockwise from the top-left corner, like an outer chain outline.
  return FromPoints({box.topleft(), box.botleft(), box.botright(), box.topright()}, false);
}

// Restores what is derived from the positions: each point's vector to its successor, the start and
// the box. It has to run after any change of position, which is why Move, Scale, Rotate and
// Normalise end with it.
void PolygonOutline::SetupFromPos() {
  if (loop == nullptr) return;
  ForEachPoint(this, [](EdgePoint* pt) { pt->vec = pt->next->pos - pt->pos; });
  start = loop->pos;
  ComputeBoundingBox();
}

void PolygonOutline::ComputeBoundingBox() {
  if (loop == nullptr) return;
  int min_x = INT16_MAX, min_y = INT16_MAX, max_x = -INT16_MAX, max_y = -INT16_MAX;
  ForEachPoint(this, [&](EdgePoint* pt) {
    // A point is left out only when it and its predecessor are both hidden; one at the end of a
    // hidden run still counts, since a visible edge touches it. If all points are left out, the
    // start values remain and left is greater than right.
    if (pt->IsHidden() && pt->prev->IsHidden()) return;
    min_x = std::min<int>(min_x, pt->pos.x());
    max_x = std::max<int>(max_x, pt->pos.x());
    min_y = std::min<int>(min_y, pt->pos.y());
    max_y = std::max<int>(max_y, pt->pos.y());
  });
  topleft = IPOINT::Clamped(min_x, max_y);
  botright = IPOINT::Clamped(max_x, min_y);
}

TBOX PolygonOutline::bounding_box() const {
  if (loop == nullptr) return TBOX();
  return TBOX(topleft.x(), botright.y(), botright.x(), topleft.y());
}

int PolygonOutline::PointCount() const {
  int count = 0;
  const EdgePoint* pt = loop;
  if (pt == nullptr) return 0;
  do {
    ++count;
    pt = pt->next;
  } while (pt != loop);
  return count;
}

// Winding number test along a ray to the right of pt. An upward edge passing to the right adds
// one, a downward edge subtracts one. For the anticlockwise square (0,0) to (4,4) and pt (2,2),
// only the right side counts, so the result is 1 and pt is inside.
bool PolygonOutline::Contains(const IPOINT& pt) const {
  if (loop == nullptr) return false;
  int winding = 0;
  const EdgePoint* p = loop;
  do {
    IPOINT a = p->pos - pt;
    IPOINT b = p->next->pos - pt;
    // One end is tested with <= and the other with >, so a vertex exactly level with pt is not
    // counted twice for the two edges that meet there. Horizontal edges match neither case.
    if (a.y() <= 0 && b.y() > 0) {
      if ((b - a).cross(IPOINT() - a) > 0) ++winding;
    } else if (a.y() > 0 && b.y() <= 0) {
      if ((b - a).cross(IPOINT() - a) < 0) --winding;
    }
    p = p->next;
  } while (p != loop);
  return winding != 0;
}

// Shoelace sum, positive for anticlockwise rings and negative for clockwise ones. The ring (0,2),
// (0,0), (3,0), (3,2) sums to 12 and gives 6. The sum is kept in 64 bits because the products of
// coordinates add up; halving drops an odd remainder towards zero.
int32_t PolygonOutline::Area() const {
  if (loop == nullptr) return 0;
  int64_t twice = 0;
  const EdgePoint* p = loop;
  do {
    twice += static_cast<int64_t>(p->pos.x()) * p->next->pos.y() -
             static_cast<int64_t>(p->next->pos.x()) * p->pos.y();
    p = p->next;
  } while (p != loop);
  return static_cast<int32_t>(twice / 2);
}

void PolygonOutline::Move(const IPOINT& vec) {
  ForEachPoint(this, [&](EdgePoint* pt) { pt->pos += vec; });
  SetupFromPos();
}

// Scales about the coordinate origin, so the outline also moves unless it was centred there first.
// Halves round upwards: with factor 0.5, x = 5 becomes 3 and x = -5 becomes -2.
void PolygonOutline::Scale(float factor) {
  ForEachPoint(this, [&](EdgePoint* pt) {
    pt->pos = IPOINT::Clamped(FloorHalf(pt->pos.x() * static_cast<double>(factor)),
                              FloorHalf(pt->pos.y() * static_cast<double>(factor)));
  });
  SetupFromPos();
}

// The rotation holds cosine in x and sine in y and turns about the coordinate origin: (0, 1) takes
// point (10, 0) to (0, 10).
void PolygonOutline::Rotate(const FPOINT& rotation) {
  double c = rotation.x(), s = rotation.y();
  ForEachPoint(this, [&](EdgePoint* pt) {
    double x = pt->pos.x(), y = pt->pos.y();
    // Uses the x and y saved above, since both new coordinates need both old ones.
    pt->pos = IPOINT::Clamped(FloorHalf(x * c - y * s), FloorHalf(y * c + x * s));
  });
  SetupFromPos();
}

void PolygonOutline::Normalise(const NormalisationRecord& denorm) {
  ForEachPoint(this, [&](EdgePoint* pt) { pt->pos = denorm.LocalTransform(pt->pos); });
  SetupFromPos();
}

// ---------------------------------------------------------------- PolygonBlob

PolygonBlob::PolygonBlob(const PolygonBlob& src) { *this = src; }

PolygonBlob& PolygonBlob::operator=(const PolygonBlob& src) {
  if (this == &src) return *this;
  Clear();
  PolygonOutline* last = nullptr;
  for (const PolygonOutline* o = src.outlines; o != nullptr; o = o->next) {
    PolygonOutline* copy = new PolygonOutline(*o);
    if (last == nullptr) {
      outlines = copy;
    } else {
      last->next = copy;
    }
    last = copy;
  }
  denorm_ = src.denorm_;
  return *this;
}

// The successor is read before its outline is deleted. The normalisation record is left as it was.
void PolygonBlob::Clear() {
  while (outlines != nullptr) {
    PolygonOutline* next_outline = outlines->next;
    delete outlines;
    outlines = next_outline;
  }
}

namespace {

// Depth first: an outline, its children, then its next sibling.
void CopyOutlinesRecursive(bool keep_source_links, const C_OUTLINE_LIST* list, bool holes,
                           PolygonBlob* blob) {
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(list));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const C_OUTLINE* outline = it.data();
    // An outline without steps yields no polygon, but its children are still visited below.
    if (outline->pathlength() > 0) {
      PolygonOutline* polygon = ApproximateOutline(outline, keep_source_links);
      if (polygon != nullptr) {
        polygon->is_hole = holes;
        blob->AddOutline(polygon);
      }
    }
    // Everything below the top level is marked as a hole, whatever the caller passed for its own
    // level.
    CopyOutlinesRecursive(keep_source_links, outline->child(), true, blob);
  }
}

}  // namespace

PolygonBlob* PolygonBlob::PolygonalCopy(bool keep_source_links, const C_BLOB* blob) {
  PolygonBlob* result = new PolygonBlob;
  CopyOutlinesRecursive(keep_source_links, blob->out_list(), false, result);
  return result;
}

PolygonBlob* PolygonBlob::MakeRectangle(const TBOX& box) {
  PolygonBlob* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::MakeRectangle(box));
  return blob;
}

// Takes ownership and appends at the tail, so outlines keep the order in which they were added.
// Any chain hanging from the outline's next link is cut off first.
void PolygonBlob::AddOutline(PolygonOutline* outline) {
  outline->next = nullptr;
  if (outlines == nullptr) {
    outlines = outline;
    return;
  }
  PolygonOutline* last = outlines;
  while (last->next != nullptr) last = last->next;
  last->next = outline;
}

int PolygonBlob::NumOutlines() const {
  int count = 0;
  for (const PolygonOutline* o = outlines; o != nullptr; o = o->next) ++count;
  return count;
}

TBOX PolygonBlob::bounding_box() const {
  TBOX box;
  for (const PolygonOutline* o = outlines; o != nullptr; o = o->next) box += o->bounding_box();
  return box;
}

void PolygonBlob::ComputeBoundingBoxes() {
  for (PolygonOutline* o = outlines; o != nullptr; o = o->next) o->ComputeBoundingBox();
}

void PolygonBlob::Normalise(const NormalisationRecord& transform) {
  NormaliseBlob(this, transform);
}

TBOX PolygonBlob::DenormalisedBox() const {
  TBOX box;
  for (PolygonOutline* o = outlines; o != nullptr; o = o->next) {
    // Each point is mapped back on its own instead of the corners of the normalised box, because
    // under a rotation the mapped corners would not give a tight box in the image.
    ForEachPoint(o, [&](EdgePoint* pt) {
      if (pt->IsHidden() && pt->prev->IsHidden()) return;
      IPOINT image_pt = denorm_.Inverse(nullptr, pt->pos);
      box += TBOX(image_pt, image_pt);
    });
  }
  return box;
}

void PolygonBlob::Move(const IPOINT& vec) {
  for (PolygonOutline* o = outlines; o != nullptr; o = o->next) o->Move(vec);
}

void PolygonBlob::Scale(float factor) {
  for (PolygonOutline* o = outlines; o != nullptr; o = o->next) o->Scale(factor);
}

void PolygonBlob::Rotate(const FPOINT& rotation) {
  for (PolygonOutline* o = outlines; o != nullptr; o = o->next) o->Rotate(rotation);
}

void PolygonBlob::TakeOutlinesFrom(PolygonBlob* other) {
  if (other->outlines == nullptr) return;
  if (outlines == nullptr) {
    outlines = other->outlines;
  } else {
    PolygonOutline* last = outlines;
    while (last->next != nullptr) last = last->next;
    last->next = other->outlines;
  }
  // The outlines now belong to this blob; clearing the head keeps other from freeing them when it
  // is deleted, which MergeBlobs does straight afterwards.
  other->outlines = nullptr;
}

// Compares each outline with all later ones and keeps the earlier of two equal ones. Box and point
// count are compared first, as a cheap filter before the rings are matched. The hole flag plays no
// part.
void PolygonBlob::EliminateDuplicateOutlines() {
  for (PolygonOutline* a = outlines; a != nullptr; a = a->next) {
    PolygonOutline* previous = a;
    PolygonOutline* b = a->next;
    while (b != nullptr) {
      bool duplicate = a->bounding_box() == b->bounding_box() && a->PointCount() == b->PointCount();
      if (duplicate) {
        // Same points from some rotation of the ring.
        const EdgePoint* pa = a->loop;
        const EdgePoint* pb = b->loop;
        int count = a->PointCount();
        int offset = 0;
        // Finds where a's first point lies on b's ring. For rings A B C D and D A B C the offset
        // is 1 and the points then agree all the way round. A ring running the other way, D C B A,
        // fails at the second point.
        while (offset < count && pb->pos != pa->pos) {
          pb = pb->next;
          ++offset;
        }
        for (int i = 0; duplicate && i < count; ++i) {
          duplicate = offset < count && pa->pos == pb->pos;
          pa = pa->next;
          pb = pb->next;
        }
      }
      if (duplicate) {
        // Unlinked before deletion; previous stays put, because the next candidate now follows it
        // directly.
        previous->next = b->next;
        delete b;
        b = previous->next;
      } else {
        previous = b;
        b = b->next;
      }
    }
  }
}

// ---------------------------------------------------------------- PolygonWord

PolygonWord::PolygonWord(const PolygonWord& src) { *this = src; }

PolygonWord& PolygonWord::operator=(const PolygonWord& src) {
  if (this == &src) return *this;
  Clear();
  CopyFrom(src);
  latin_script = src.latin_script;
  return *this;
}

void PolygonWord::Clear() {
  for (PolygonBlob* blob : blobs) delete blob;
  blobs.clear();
}

PolygonWord* PolygonWord::PolygonalCopy(bool keep_source_links, const WERD* word) {
  PolygonWord* result = new PolygonWord;
  C_BLOB_IT it(const_cast<C_BLOB_LIST*>(word->cblob_list()));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    result->blobs.push_back(PolygonBlob::PolygonalCopy(keep_source_links, it.data()));
  }
  result->latin_script = word->flag(W_SCRIPT_IS_LATIN);
  return result;
}

TBOX PolygonWord::bounding_box() const {
  TBOX box;
  for (const PolygonBlob* blob : blobs) box += blob->bounding_box();
  return box;
}

void PolygonWord::ComputeBoundingBoxes() {
  for (PolygonBlob* blob : blobs) blob->ComputeBoundingBoxes();
}

// Joins blobs start up to, but not including, end into blob start. With six blobs, MergeBlobs(1,
// 4) moves the outlines of 2 and 3 into 1 and leaves four. An end past the last blob is cut back,
// and a start out of range does nothing.
void PolygonWord::MergeBlobs(int start, int end) {
  if (start < 0 || start >= NumBlobs()) return;
  end = std::min(end, NumBlobs());
  for (int i = start + 1; i < end; ++i) {
    blobs[start]->TakeOutlinesFrom(blobs[i]);
    delete blobs[i];
  }
  // With nothing to merge, end may lie at or before start, and the erase range would be reversed.
  if (end > start + 1) blobs.erase(blobs.begin() + start + 1, blobs.begin() + end);
}

// Appends deep copies without clearing first and leaves latin_script alone; the assignment
// operator takes care of both.
void PolygonWord::CopyFrom(const PolygonWord& other) {
  for (const PolygonBlob* blob : other.blobs) blobs.push_back(new PolygonBlob(*blob));
}

PolygonWord* MakePolygonWord(bool keep_source_links, const WERD* word) {
  return PolygonWord::PolygonalCopy(keep_source_links, word);
}

PolygonBlob* MakePolygonWord(bool keep_source_links, const C_BLOB* blob) {
  return PolygonBlob::PolygonalCopy(keep_source_links, blob);
}

// ---------------------------------------------------------------- Normalisation

void NormaliseBlob(PolygonBlob* blob, const NormalisationRecord& transform) {
  // Runs one step over all points and then refreshes vectors and boxes, so the outlines are
  // consistent after each step.
  auto each_outline = [blob](auto fn) {
    for (PolygonOutline* o = blob->outlines; o != nullptr; o = o->next) {
      ForEachPoint(o, fn);
      o->SetupFromPos();
    }
  };
  // Integer steps, each rounded, as the classifier's features expect.
  IPOINT origin =
      IPOINT::Clamped(-RoundHalfAway(transform.x_origin()), -RoundHalfAway(transform.y_origin()));
  // The origin is rounded before scaling, so its rounding error of up to half a unit is multiplied
  // by the scale. An origin of 100.4 at scale 2 takes x = 130 to 30 and then 60, not 59.
  each_outline([&](EdgePoint* pt) { pt->pos += origin; });
  // The y scale serves both axes; NormaliseWord and RotatedCopyForClassifier set up equal scales
  // for x and y.
  double scale = transform.y_scale();
  if (transform.y_scale() != 1.0f) {
    each_outline([&](EdgePoint* pt) {
      pt->pos = IPOINT::Clamped(FloorHalf(pt->pos.x() * scale), FloorHalf(pt->pos.y() * scale));
    });
  }
  if (transform.rotation() != nullptr) {
    double c = transform.rotation()->x(), s = transform.rotation()->y();
    each_outline([&](EdgePoint* pt) {
      double x = pt->pos.x(), y = pt->pos.y();
      pt->pos = IPOINT::Clamped(FloorHalf(x * c - y * s), FloorHalf(y * c + x * s));
    });
  }
  IPOINT shift = IPOINT::Clamped(RoundHalfAway(transform.final_xshift()),
                                 RoundHalfAway(transform.final_yshift()));
  each_outline([&](EdgePoint* pt) { pt->pos += shift; });
  // Stored so that DenormalisedBox can map the new points back.
  blob->set_denorm(transform);
}

void NormaliseWord(PolygonWord* word, const BLOCK* block, const ROW* row, Pix* image, bool inverse,
                   float x_height, float baseline_shift, bool numeric_mode, const TBOX* box,
                   NormalisationRecord* word_denorm) {
  TBOX word_box = box != nullptr ? *box : word->bounding_box();
  float word_middle, word_y_origin, final_yshift;
  // With a row, the origin is the middle of the word on the shifted baseline, which lands at
  // kBlnBaselineOffset. Without one, the lower left corner of the box goes to zero.
  if (row != nullptr) {
    word_middle = (word_box.left() + word_box.right()) * 0.5f;
    word_y_origin = row->base_line(word_middle) + baseline_shift;
    final_yshift = static_cast<float>(kBlnBaselineOffset);
  } else {
    word_middle = word_box.left();
    word_y_origin = word_box.bottom();
    final_yshift = 0.0f;
  }
  float scale = x_height > 0 ? kBlnXHeight / x_height : 1.0f;
  for (PolygonBlob* blob : word->blobs) {
    TBOX blob_box = blob->bounding_box();
    float blob_baseline, blob_scale;
    if (numeric_mode) {
      blob_baseline = blob_box.bottom();
      int height = blob_box.null_box() ? 0 : blob_box.height();
      // Aims at a blob height of 4/3 of the normalised x-height, within 1 to 1.5 times the word's
      // scale. For x_height 30, a blob 40 high gets exactly the word's scale, one 20 high would
      // get twice that and is held at 1.5, and one 80 high is raised to 1. A blob without height
      // gets FLT_MAX and so ends at 1.5.
      blob_scale = height > 0 ? 4.0f * kBlnXHeight / (3.0f * height) : FLT_MAX;
      blob_scale = std::clamp(blob_scale, scale, scale * 1.5f);
    } else {
      blob_baseline = word_y_origin;
      if (row != nullptr) {
        // The baseline is read at the blob's own middle, so a sloping or curved line is levelled
        // blob by blob.
        float blob_middle = (blob_box.left() + blob_box.right()) * 0.5f;
        blob_baseline = row->base_line(blob_middle) + baseline_shift;
      }
      blob_scale = scale;
    }
    NormalisationRecord transform;
    // All blobs share the word's x origin, so they stay placed relative to the word's middle; only
    // baseline and scale can differ between them.
    transform.Setup(block, nullptr, nullptr, word_middle, blob_baseline, blob_scale, blob_scale,
                    0.0f, final_yshift);
    transform.set_image(image);
    transform.set_inverse(inverse);
    NormaliseBlob(blob, transform);
  }
  if (word_denorm != nullptr) {
    // One transform for the whole word, with the baseline at its middle and the plain scale. It
    // can differ from the records of single blobs, above all in numeric mode.
    word_denorm->Setup(block, nullptr, nullptr, word_middle, word_y_origin, scale, scale, 0.0f,
                       final_yshift);
    word_denorm->set_image(image);
    word_denorm->set_inverse(inverse);
  }
}

// Returns a turned copy owned by the caller, or null when there is no block or the rotation has no
// sine part, in which case the blob can be used as it is.
PolygonBlob* RotatedCopyForClassifier(const PolygonBlob* blob) {
  const BLOCK* block = blob->denorm().block();
  if (block == nullptr) return nullptr;
  FPOINT rotation = block->classify_rotation();
  if (rotation.y() == 0.0f) return nullptr;
  PolygonBlob* copy = new PolygonBlob(*blob);
  TBOX box = blob->bounding_box();
  int x_middle = (box.left() + box.right()) / 2;
  int y_middle = (box.bottom() + box.top()) / 2;
  // Chosen so that after a quarter turn the blob's lowest edge rests on kBlnBaselineOffset. For
  // left 10 and right 50 the middle is 30; a turn by (0, 1) puts the left side 20 below the
  // centre, so the centre goes to the offset plus 20. A negative turn brings the right side to the
  // bottom instead.
  int target_y =
      kBlnBaselineOffset + (rotation.y() > 0 ? x_middle - box.left() : box.right() - x_middle);
  NormalisationRecord transform;
  // The points are already normalised, so the scale is 1 and this step only turns the copy about
  // its box centre and shifts it.
  transform.Setup(nullptr, &rotation, &blob->denorm(), static_cast<float>(x_middle),
                  static_cast<float>(y_middle), 1.0f, 1.0f, 0.0f, static_cast<float>(target_y));
  // NormaliseBlob replaces the copy's record with this one, so image and inverse flag have to be
  // carried over by hand.
  transform.set_image(blob->denorm().image());
  transform.set_inverse(blob->denorm().inverse());
  NormaliseBlob(copy, transform);
  return copy;
}

}  // namespace vellacore
