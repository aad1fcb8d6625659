// Tests of the numeric helpers, classic-locale number text and the
// programming-error messages.
#include "ccutil/helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ccutil/errcode.h"

namespace vellacore {
namespace {

// Checks the numeric helpers at their edges, then number text in the classic format, and last the
// paths and messages of the error code. Most checks are direct calls with literal results; tables
// are used where one rule has many inputs. The assertion tests end the process on purpose, so they
// run as death tests.
TEST(HelpersTest, RoundingAndRanges) {
  struct Case {
    double value;
    int rounded;
  };
  // Halves go away from zero, so 2.5 gives 3 where rounding to even would give 2. Values beyond
  // int stop at its limits, and NaN becomes 0.
  const Case cases[] = {{0.5, 1},           {-0.5, -1},
                        {1.49, 1},          {-1.5, -2},
                        {2.5, 3},           {1e12, INT32_MAX},
                        {-1e12, INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(IntCastRounded(c.value), c.rounded) << c.value;
  EXPECT_EQ(ClipToRange(5, 0, 3), 3);
  EXPECT_EQ(ClipToRange(-5, 0, 3), 0);
  EXPECT_EQ(ClipToRange(2, 0, 3), 2);
  EXPECT_EQ(DivRounded(7, 2), 4);
  // The quotient -3.5 also rounds away from zero, whichever operand carries the sign.
  EXPECT_EQ(DivRounded(-7, 2), -4);
  EXPECT_EQ(DivRounded(7, -2), -4);
  EXPECT_EQ(DivRounded(5, 3), 2);
  // The plain % operator would give -1 here; Modulo stays within 0 to 4.
  EXPECT_EQ(Modulo(-1, 5), 4);
  EXPECT_EQ(Modulo(6, 5), 1);
  int lower = 10, upper = 10;
  UpdateRange(3, &lower, &upper);
  UpdateRange(12, &lower, &upper);
  EXPECT_EQ(lower, 3);
  EXPECT_EQ(upper, 12);
  EXPECT_EQ(ReverseBytes(uint32_t{0x01020304}), 0x04030201u);
}

TEST(HelpersTest, ClassicNumberText) {
  EXPECT_EQ(FormatClassic("%.2f|%d|%s", 3.14159, -7, "x"), "3.14|-7|x");
  // Long output must arrive whole, not cut at some buffer size.
  EXPECT_EQ(FormatClassic("%s", std::string(400, 'y').c_str()).size(), 400u);
  EXPECT_EQ(ToStringClassic(0.1), "0.1");
  EXPECT_EQ(ToStringClassic(2.5e-7), "2.5e-07");
  EXPECT_EQ(ToStringClassic(1.0 / 3.0, 3), "0.333");
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  const Case cases[] = {{"1.5", true, 1.5}, {" -2e3 ", true, -2000.0}, {"1,5", false, 0},
                        {"", false, 0},     {"12abc", false, 0},       {"0x10", false, 0}};
  for (const Case& c : cases) {
    double value = -99;
    EXPECT_EQ(ParseDoubleClassic(c.text, &value), c.valid) << c.text;
    // The output is compared only for valid text; nothing is required of it after a failure.
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
  int64_t number = 0;
  EXPECT_TRUE(ParseIntClassic("-42", &number));
  EXPECT_EQ(number, -42);
  EXPECT_FALSE(ParseIntClassic("4.2", &number));
  EXPECT_EQ(SplitText("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

TEST(ErrcodeTest, SourcePathsAreShownBelowSrc) {
  EXPECT_STREQ(SourcePathUnderSrc("/work/main/src/ccutil/serialis.cpp"), "ccutil/serialis.cpp");
  // With two src folders in the path, the last one counts.
  EXPECT_STREQ(SourcePathUnderSrc("/a/src/b/src/ccmain/x.cpp"), "ccmain/x.cpp");
  // The folder must be named exactly src; a name that merely ends in it leaves the path whole.
  EXPECT_STREQ(SourcePathUnderSrc("/a/mysrc/x.cpp"), "/a/mysrc/x.cpp");
  EXPECT_STREQ(SourcePathUnderSrc("src/lstm/y.cpp"), "lstm/y.cpp");
}

TEST(ErrcodeDeathTest, AssertionLineFormat) {
  int value = 3;
  EXPECT_DEATH(ASSERT_HOST(value == 4),
               "^value == 4:Error:Assert failed:in file .*helpers_test\\.cpp, line [0-9]+\n");
  EXPECT_DEATH(ErrorAbort("PLACE.method", "Something broke"),
               "^PLACE.method:Error:Something broke\n");
}

}  // namespace
}  // namespace vellacore
