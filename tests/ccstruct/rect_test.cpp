// Tests of TBOX: the empty box, union and intersection, the geometric tests,
// transforms and the checked construction.
#include "ccstruct/rect.h"

#include <gtest/gtest.h>

#include "ccutil/serialis.h"

namespace vellacore {
namespace {

// Checks a box with 16-bit edges, starting from the empty box, whose edges are inverted so that a
// union with it gives back the other box. Later tests rely on that state: a failed intersection
// equals TBOX(), and moving or padding an empty box leaves it empty. The remaining tests cover
// transforms, clamping and writing to and reading from a byte buffer.
TEST(TboxTest, EmptyBoxIsTheNeutralElementOfUnion) {
  TBOX empty;
  EXPECT_TRUE(empty.null_box());
  EXPECT_EQ(empty.left(), 32767);
  EXPECT_EQ(empty.bottom(), 32767);
  EXPECT_EQ(empty.right(), -32767);
  EXPECT_EQ(empty.top(), -32767);
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0);
  EXPECT_EQ(empty.area(), 0);
  TBOX box(1, 2, 5, 9);
  EXPECT_EQ(empty.bounding_union(box), box);
  EXPECT_EQ(box.bounding_union(empty), box);
  TBOX sum;
  for (const TBOX& part : {TBOX(0, 0, 2, 2), TBOX(5, -1, 6, 1), TBOX()}) sum += part;
  EXPECT_EQ(sum, TBOX(0, -1, 6, 2));
  EXPECT_EQ(box.width(), 4);
  EXPECT_EQ(box.height(), 7);
  EXPECT_EQ(box.area(), 28);
}

TEST(TboxTest, OverlapIntersectionAndContainment) {
  struct Case {
    TBOX a, b;
    bool overlap;
    TBOX intersection;
  };
  const Case cases[] = {
      {TBOX(0, 0, 10, 10), TBOX(5, 5, 15, 15), true, TBOX(5, 5, 10, 10)},
      {TBOX(0, 0, 10, 10), TBOX(10, 0, 20, 10), true, TBOX(10, 0, 10, 10)},  // touching
      {TBOX(0, 0, 10, 10), TBOX(11, 0, 20, 10), false, TBOX()},
      {TBOX(0, 0, 10, 10), TBOX(2, 2, 3, 3), true, TBOX(2, 2, 3, 3)},
      {TBOX(0, 0, 10, 10), TBOX(), false, TBOX()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.print_to_str() + " " + c.b.print_to_str());
    EXPECT_EQ(c.a.overlap(c.b), c.overlap);
    EXPECT_EQ(c.b.overlap(c.a), c.overlap);
    // Edges are inclusive, so touching boxes overlap in a box of zero width, which differs from
    // the empty box.
    EXPECT_EQ(c.a.intersection(c.b), c.intersection);
  }
  TBOX box(0, 0, 10, 10);
  EXPECT_TRUE(box.contains(IPOINT(10, 0)));
  EXPECT_FALSE(box.contains(IPOINT(11, 5)));
  EXPECT_TRUE(box.contains(TBOX(1, 1, 10, 10)));
  EXPECT_FALSE(box.contains(TBOX(1, 1, 11, 10)));
  EXPECT_FALSE(box.contains(TBOX()));
  EXPECT_EQ(box.x_gap(TBOX(15, 0, 20, 1)), 5);
  EXPECT_EQ(box.y_overlap_length(TBOX(0, 4, 1, 20)), 6);
  // The shared area is 5 by 10 out of the box's own 100. An empty box gives 0 instead of dividing
  // by its zero area.
  EXPECT_DOUBLE_EQ(box.overlap_fraction(TBOX(5, 0, 20, 10)), 0.5);
  EXPECT_DOUBLE_EQ(TBOX().overlap_fraction(box), 0.0);
}

TEST(TboxTest, TransformsRoundAndKeepEdgesOrdered) {
  TBOX box(10, 20, 30, 60);
  box.move(IPOINT(-5, 5));
  EXPECT_EQ(box, TBOX(5, 25, 25, 65));
  box.scale(0.5f);
  EXPECT_EQ(box, TBOX(3, 13, 13, 33));  // halves round up
  box.scale(FPOINT(-1.0f, 1.0f));
  // A negative factor swaps left and right, so the edges are reordered to keep left at or below
  // right.
  EXPECT_EQ(box, TBOX(-13, 13, -3, 33));
  TBOX turned(0, 0, 10, 4);
  turned.rotate(FPOINT(0.0f, 1.0f));  // 90 degrees anticlockwise
  // The corner (10, 4) turns to (-4, 10), and the result is the upright box around the turned one.
  EXPECT_EQ(turned, TBOX(-4, 0, 0, 10));
  TBOX slanted(0, 0, 10, 0);
  slanted.rotate(FPOINT(0.6f, 0.8f));
  EXPECT_EQ(slanted, TBOX(0, 0, 6, 8));
  TBOX padded(5, 5, 6, 6);
  padded.pad(2, 1);
  EXPECT_EQ(padded, TBOX(3, 4, 8, 7));
  EXPECT_EQ(TBOX(1, 2, 3, 8).FlippedInHeight(10), TBOX(1, 2, 3, 8));
  // The new bottom is 10 - 4 and the new top 10 - 0, so the edges trade places.
  EXPECT_EQ(TBOX(1, 0, 3, 4).FlippedInHeight(10), TBOX(1, 6, 3, 10));
  TBOX empty;
  empty.move(IPOINT(3, 3));
  empty.pad(1, 1);
  EXPECT_TRUE(empty.null_box());
}

TEST(TboxTest, OutOfRangeValuesClampOrAreRefused) {
  TBOX clamped(-40000, 0, 40000, 70000);
  EXPECT_EQ(clamped, TBOX(-32768, 0, 32767, 32767));
  EXPECT_EQ(clamped.width(), 65535);  // no int16 overflow
  TBOX box(1, 1, 2, 2);
  EXPECT_FALSE(TBOX::MakeChecked(0, 0, 32768, 10, &box));
  // A refused construction leaves the target as it was.
  EXPECT_EQ(box, TBOX(1, 1, 2, 2));
  EXPECT_TRUE(TBOX::MakeChecked(-32768, 0, 32767, 10, &box));
  EXPECT_EQ(box, TBOX(-32768, 0, 32767, 10));
  TBOX edge(32000, 0, 32700, 10);
  edge.move(IPOINT(1000, 0));
  // The sum would be 33700, so the edge stops at the 16-bit limit.
  EXPECT_EQ(edge.right(), 32767);
}

TEST(TboxTest, StreamRoundTrip) {
  std::vector<TBOX> boxes = {TBOX(1, 2, 3, 4), TBOX(), TBOX(-5, -6, 7, 8)};
  std::vector<char> bytes;
  TFile writer;
  writer.OpenWrite(&bytes);
  ASSERT_TRUE(writer.Serialize(boxes));
  std::vector<TBOX> back;
  TFile reader;
  reader.OpenBuffer(bytes);
  ASSERT_TRUE(reader.DeSerialize(&back));
  EXPECT_EQ(back, boxes);
  // A single record goes through the same member functions.
  writer.OpenWrite(&bytes);
  ASSERT_TRUE(writer.Serialize(&boxes[2]));
  // Four edges of two bytes each.
  EXPECT_EQ(bytes.size(), 8u);
  reader.OpenBuffer(bytes);
  TBOX one;
  ASSERT_TRUE(reader.DeSerialize(&one));
  EXPECT_EQ(one, boxes[2]);
  EXPECT_FALSE(reader.DeSerialize(&one));  // nothing left
  EXPECT_EQ(TBOX(1, 2, 3, 4).print_to_str(), "Bounding box=(1,2)->(3,4)");
}

}  // namespace
}  // namespace vellacore
