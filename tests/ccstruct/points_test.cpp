// Tests of IPOINT and FPOINT arithmetic and rotation.
#include "ccstruct/points.h"

#include <gtest/gtest.h>

namespace vellacore {
namespace {

// Checks point arithmetic at the edges of the 16-bit range and rotation by a vector holding cosine
// and sine. Integer points are compared exactly after rounding. Floating points are rotated and
// turned back, so they are compared within a tolerance.
TEST(PointsTest, IntegerArithmeticClampsInsteadOfWrapping) {
  IPOINT a(3, 4);
  EXPECT_EQ(a.sqlength(), 25);
  EXPECT_FLOAT_EQ(a.length(), 5.0f);
  EXPECT_EQ(a + IPOINT(1, -1), IPOINT(4, 3));
  EXPECT_EQ(a - IPOINT(1, -1), IPOINT(2, 5));
  EXPECT_EQ(a * 3, IPOINT(9, 12));
  EXPECT_EQ(a / 2, IPOINT(1, 2));
  EXPECT_EQ(a.dot(IPOINT(2, 1)), 10);
  EXPECT_EQ(a.cross(IPOINT(2, 1)), -5);
  EXPECT_EQ(IPOINT(30000, -30000) + IPOINT(10000, -10000), IPOINT(32767, -32768));
  // The true value, 65535 squared, exceeds 32 bits, so the result saturates.
  EXPECT_EQ(IPOINT(-32768, 0).pt_to_pt_sqdist(IPOINT(32767, 0)), INT32_MAX);
  IPOINT shrunk;
  // Both coordinates are divided by the same factor, here 4, which keeps the direction; dividing
  // by 3 would leave 33333, still too large.
  shrunk.set_with_shrink(100000, 50000);
  EXPECT_EQ(shrunk, IPOINT(25000, 12500));
}

TEST(PointsTest, RotationByUnitVectors) {
  struct Case {
    IPOINT point;
    FPOINT vector;
    IPOINT rotated;
  };
  const Case cases[] = {
      {IPOINT(10, 0), FPOINT(1, 0), IPOINT(10, 0)},
      {IPOINT(10, 0), FPOINT(0, 1), IPOINT(0, 10)},
      {IPOINT(3, 4), FPOINT(0, -1), IPOINT(4, -3)},
      {IPOINT(10, 0), FPOINT(0.6f, 0.8f), IPOINT(6, 8)},
      {IPOINT(1, 1), FPOINT(0.70710678f, 0.70710678f), IPOINT(0, 1)},  // (0, 1.414) rounds
  };
  for (const Case& c : cases) {
    IPOINT p = c.point;
    p.rotate(c.vector);
    EXPECT_EQ(p, c.rotated) << c.point.x() << "," << c.point.y();
    FPOINT f(c.point);
    f.rotate(c.vector);
    f.unrotate(c.vector);
    EXPECT_NEAR(f.x(), c.point.x(), 1e-4);
    EXPECT_NEAR(f.y(), c.point.y(), 1e-4);
  }
  FPOINT v(3, 4);
  ASSERT_TRUE(v.normalise());
  EXPECT_FLOAT_EQ(v.x(), 0.6f);
  FPOINT zero;
  // A zero vector has no direction, so false is returned.
  EXPECT_FALSE(zero.normalise());
}

}  // namespace
}  // namespace vellacore
