// Polygonal copies of chain blobs, polygon approximation and the normalisation transforms.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/coutln.h"
#include "ccstruct/normalis.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/polyaprx.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"

namespace vellacore {
namespace {

// Step codes of an axis-aligned rectangle from its top-left corner: anticlockwise (an outer
// outline) or clockwise (a hole).
C_OUTLINE* Rectangle(int left, int top, int width, int height, bool anticlockwise = true) {
  // Each code is one unit step: 0 left, 1 down, 2 right, 3 up. Both branches end at the top-left
  // corner again, so the ring closes.
  std::vector<uint8_t> codes;
  if (anticlockwise) {
    codes.insert(codes.end(), height, 1);
    codes.insert(codes.end(), width, 2);
    codes.insert(codes.end(), height, 3);
    codes.insert(codes.end(), width, 0);
  } else {
    codes.insert(codes.end(), width, 2);
    codes.insert(codes.end(), height, 1);
    codes.insert(codes.end(), width, 0);
    codes.insert(codes.end(), height, 3);
  }
  return new C_OUTLINE(IPOINT(left, top), codes);
}

// The points form a ring with no null end, so the walk stops on coming back to the loop point. The
// do-while visits that start point once.
std::vector<IPOINT> RingPoints(const PolygonOutline* outline) {
  std::vector<IPOINT> points;
  const EdgePoint* pt = outline->loop;
  do {
    points.push_back(pt->pos);
    pt = pt->next;
  } while (pt != outline->loop);
  return points;
}

// The chain runs from (10, 40) down 20, right 30, up 20 and left 30. The polygon has to begin at
// the chain's start and keep its order, with no extra points along the straight runs.
TEST(PolygonApproximation, RectangleKeepsExactlyItsCorners) {
  std::unique_ptr<C_OUTLINE> outline(Rectangle(10, 40, 30, 20));
  std::unique_ptr<PolygonOutline> polygon(ApproximateOutline(outline.get(), true));
  ASSERT_NE(polygon, nullptr);
  std::vector<IPOINT> points = RingPoints(polygon.get());
  EXPECT_EQ(points,
            (std::vector<IPOINT>{IPOINT(10, 40), IPOINT(10, 20), IPOINT(40, 20), IPOINT(40, 40)}));
  EXPECT_EQ(polygon->bounding_box(), outline->bounding_box());
  // Source links cover every step exactly once.
  int steps = 0;
  const EdgePoint* pt = polygon->loop;
  do {
    EXPECT_EQ(pt->src_outline, outline.get());
    EXPECT_EQ(pt->vec, pt->next->pos - pt->pos);
    // The four edges stand for 20 + 30 + 20 + 30 = 100 steps. A gap or an overlap between
    // neighbouring edges would change the sum.
    steps += pt->step_count;
    pt = pt->next;
  } while (pt != polygon->loop);
  EXPECT_EQ(steps, outline->pathlength());
}

TEST(PolygonApproximation, StaircaseBecomesAFewPointsOnTheOutline) {
  // A right triangle whose hypotenuse is a 1:1 staircase of 12 stairs.
  std::vector<uint8_t> codes;
  codes.insert(codes.end(), 12, 1);  // down the left side
  codes.insert(codes.end(), 12, 2);  // along the bottom
  for (int i = 0; i < 12; ++i) {     // back up the staircase
    codes.push_back(3);
    codes.push_back(0);
  }
  C_OUTLINE outline(IPOINT(0, 12), codes);
  std::vector<IPOINT> corners = outline.Points();
  std::unique_ptr<PolygonOutline> polygon(ApproximateOutline(&outline, false));
  ASSERT_NE(polygon, nullptr);
  std::vector<IPOINT> points = RingPoints(polygon.get());
  EXPECT_GE(points.size(), 3u);
  EXPECT_LE(points.size(), 8u);
  for (const IPOINT& p : points) {
    EXPECT_NE(std::find(corners.begin(), corners.end(), p), corners.end());
  }
  // The staircase encloses 12 + 11 + ... + 1 = 78 cells and the straight triangle 72, so the
  // limits leave room for different choices of points.
  EXPECT_GT(polygon->Area(), 60);
  EXPECT_LT(polygon->Area(), 90);
}

TEST(PolygonalCopy, HolesAndIslandsAreFlaggedAndEmptyOutlinesSkipped) {
  // Outer square, a hole, an island in the hole, and an outline of no steps holding a child.
  C_OUTLINE* outer = Rectangle(0, 30, 30, 30);
  C_OUTLINE* hole = Rectangle(5, 25, 20, 20, false);
  C_OUTLINE* island = Rectangle(10, 20, 10, 10);
  C_OUTLINE_IT(hole->child()).add_to_end(island);
  C_OUTLINE_IT(outer->child()).add_to_end(hole);
  C_OUTLINE* empty = new C_OUTLINE(IPOINT(50, 50), {});
  C_OUTLINE_IT(empty->child()).add_to_end(Rectangle(40, 45, 4, 4));
  C_OUTLINE_LIST outlines;
  C_OUTLINE_IT it(&outlines);
  it.add_to_end(outer);
  it.add_to_end(empty);
  C_BLOB blob(&outlines);
  std::unique_ptr<PolygonBlob> polygon(MakePolygonWord(false, &blob));
  ASSERT_EQ(polygon->NumOutlines(), 4);
  std::vector<bool> holes;
  // The flag follows depth, not direction: whatever lies below the top level counts as a hole. The
  // island is flagged although it turns like the outer square, and so is the small square, whose
  // parent has no steps and yields no entry of its own.
  for (const PolygonOutline* o = polygon->outlines; o != nullptr; o = o->next)
    holes.push_back(o->is_hole);
  EXPECT_EQ(holes, (std::vector<bool>{false, true, true, true}));
  // Right 40 + 4 = 44 and top 45 come from the small square; the skipped outline's start (50, 50)
  // does not widen the box.
  EXPECT_EQ(polygon->bounding_box(), TBOX(0, 0, 44, 45));
}

TEST(Normalisation, WordIntoTheBaselineFrameAndBack) {
  // x-height 32 and a flat baseline at y = 100: scale 4, baseline at 64.
  ROW row(QUAD_SPLINE::Line(0, 1000, 0.0, 100.0), 32.0f, 16.0f, -8.0f, 0, 0);
  PolygonWord word;
  word.blobs.push_back(PolygonBlob::MakeRectangle(TBOX(200, 100, 216, 132)));
  word.blobs.push_back(PolygonBlob::MakeRectangle(TBOX(220, 100, 240, 132)));
  NormalisationRecord word_denorm;
  // The word box runs from x 200 to 240, hence the middle 220. The record filled through the last
  // argument maps x to (x - 220) * 4 and y to (y - 100) * 4 + 64.
  NormaliseWord(&word, nullptr, &row, nullptr, false, 32.0f, 0.0f, false, nullptr, &word_denorm);
  // The word middle is 220: a point 16 right of it and 32 above the baseline.
  FPOINT normalised = word_denorm.LocalTransform(FPOINT(236.0f, 132.0f));
  EXPECT_FLOAT_EQ(normalised.x(), 64.0f);
  EXPECT_FLOAT_EQ(normalised.y(), 192.0f);
  FPOINT back = word_denorm.LocalInverse(normalised);
  EXPECT_FLOAT_EQ(back.x(), 236.0f);
  EXPECT_FLOAT_EQ(back.y(), 132.0f);
  // The blobs are changed in place: x 200 becomes -80, 216 becomes -16 and the top 132 becomes
  // 192. Each can still work out its old box.
  EXPECT_EQ(word.blobs[0]->bounding_box(), TBOX(-80, 64, -16, 192));
  EXPECT_EQ(word.blobs[1]->DenormalisedBox(), TBOX(220, 100, 240, 132));
}

TEST(Normalisation, NumericModeScalesEachBlobWithinLimits) {
  struct Case {
    int blob_height;
    int expected_height;  // after normalisation
  };
  // x-height 32 (scale 4): 512 / (3 * 48) is below 4, 512 / (3 * 16) above 6.
  const Case cases[] = {{48, 48 * 4}, {16, 16 * 6}, {32, 171}};
  for (const Case& c : cases) {
    PolygonWord word;
    word.blobs.push_back(PolygonBlob::MakeRectangle(TBOX(0, 10, 10, 10 + c.blob_height)));
    // Numeric mode gives each blob its own scale, held here between 4 and 6. Height 32 falls
    // inside the limits: 512 / 96 = 5.33, and 32 * 5.33 = 170.7 rounds to 171. With no row, the
    // blob's own bottom goes to 0.
    NormaliseWord(&word, nullptr, nullptr, nullptr, false, 32.0f, 0.0f, true, nullptr, nullptr);
    EXPECT_EQ(word.blobs[0]->bounding_box().height(), c.expected_height) << c.blob_height;
    EXPECT_EQ(word.blobs[0]->bounding_box().bottom(), 0);
  }
}

TEST(Normalisation, ChainsApplyTheBlockRotationAtTheRoot) {
  BLOCK block("", true, 0, 0, 0, 0, 100, 100);
  block.set_re_rotation(FPOINT(0.0f, 1.0f));
  NormalisationRecord root;
  // Only root knows the block; second reaches it through its predecessor pointer, so root has to
  // outlive second.
  root.Setup(&block, nullptr, nullptr, 0, 0, 2, 2, 0, 0);
  NormalisationRecord second;
  second.Setup(nullptr, nullptr, &root, 0, 0, 1, 1, 10, 0);
  // The conjugate (0, -1) turns (3, 1) into (1, -3); root doubles; second shifts x by 10.
  FPOINT out = second.Transform(nullptr, FPOINT(3, 1));
  EXPECT_FLOAT_EQ(out.x(), 12.0f);
  EXPECT_FLOAT_EQ(out.y(), -6.0f);
  // Starting at second itself applies only its own step.
  FPOINT local = second.Transform(&second, FPOINT(3, 1));
  EXPECT_FLOAT_EQ(local.x(), 13.0f);
  EXPECT_FLOAT_EQ(local.y(), 1.0f);
  FPOINT back = second.Inverse(nullptr, out);
  EXPECT_NEAR(back.x(), 3.0f, 1e-5);
  EXPECT_NEAR(back.y(), 1.0f, 1e-5);
  // Naming root undoes the shift and the doubling, (12, -6) to (2, -6) to (1, -3), but leaves the
  // block rotation in place. The null form above undoes that as well.
  IPOINT rounded = second.Inverse(&root, IPOINT(12, -6));
  EXPECT_EQ(rounded, IPOINT(1, -3));
}

TEST(Normalisation, MapsReplaceScalingBothWays) {
  NormalisationRecord record;
  record.Setup(nullptr, nullptr, nullptr, 10, 0, 1, 1, 0, 0);
  // A table is indexed by the offset from the origin: x 12 is index 2 and gives 9. For x 50 the
  // index would be 40, so the last entry is used.
  record.SetMaps({0.0f, 5.0f, 9.0f, 20.0f}, {0.0f, 1.0f});
  EXPECT_EQ(record.LocalTransform(FPOINT(12, 0)), FPOINT(9.0f, 0.0f));
  EXPECT_EQ(record.LocalTransform(FPOINT(50, 7)), FPOINT(20.0f, 1.0f));  // clipped
  // 9.5 lies between the entries 9 and 20 and comes back as index 2, so x is 10 + 2 = 12. A value
  // below the first entry gives index 0, the origin itself.
  EXPECT_EQ(record.LocalInverse(FPOINT(9.5f, 0.5f)), FPOINT(12.0f, 0.0f));
  EXPECT_EQ(record.LocalInverse(FPOINT(-3.0f, 0.0f)), FPOINT(10.0f, 0.0f));
}

TEST(Normalisation, RotatedCopyOnlyForSidewaysBlocks) {
  BLOCK upright("", true, 0, 0, 0, 0, 100, 100);
  BLOCK sideways("", true, 0, 0, 0, 0, 100, 100);
  sideways.set_classify_rotation(FPOINT(0.0f, -1.0f));
  std::unique_ptr<PolygonBlob> blob(PolygonBlob::MakeRectangle(TBOX(0, 64, 40, 128)));
  NormalisationRecord transform;
  transform.Setup(&upright, nullptr, nullptr, 0, 0, 1, 1, 0, 0);
  NormaliseBlob(blob.get(), transform);
  EXPECT_EQ(RotatedCopyForClassifier(blob.get()), nullptr);
  transform.Setup(&sideways, nullptr, nullptr, 0, 0, 1, 1, 0, 0);
  NormaliseBlob(blob.get(), transform);
  // Null above means the blob can be used as it is; otherwise the caller owns the copy. The
  // quarter turn swaps the 40 by 64 box to 64 by 40.
  std::unique_ptr<PolygonBlob> rotated(RotatedCopyForClassifier(blob.get()));
  ASSERT_NE(rotated, nullptr);
  TBOX box = rotated->bounding_box();
  EXPECT_EQ(box.width(), 64);
  EXPECT_EQ(box.height(), 40);
  // Its transform chains to the blob's own.
  EXPECT_EQ(rotated->denorm().predecessor(), &blob->denorm());
}

}  // namespace
}  // namespace vellacore
