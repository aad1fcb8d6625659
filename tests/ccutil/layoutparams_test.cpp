// Layout parameter sets: a set registers in its registry (and only there), the named references
// read and write the set of the innermost scope, scopes nest and restore, and each thread has
// its own active set.
#include <gtest/gtest.h>

#include <thread>

#include "ccutil/globalparams.h"
#include "ccutil/layoutparams.h"
#include "ccutil/params.h"

namespace vellacore {
namespace {

TEST(LayoutParamsTest, ScopesChooseTheSetThatNamesReadAndWrite) {
  ParamRegistry registry_a, registry_b;
  LayoutParams a(&registry_a), b(&registry_b);
  ASSERT_TRUE(SetParameter("textord_min_xheight", "33", CONSTRAINT_NONE, &registry_a));
  EXPECT_EQ(33, a.textord_min_xheight);
  EXPECT_EQ(10, b.textord_min_xheight);
  // Not a global parameter: without an engine registry the name is unknown.
  EXPECT_FALSE(SetParameter("textord_min_xheight", "44", CONSTRAINT_NONE, nullptr));

  const int outside = textord_min_xheight;
  {
    LayoutParamsScope scope_a(&a);
    EXPECT_EQ(33, textord_min_xheight);
    {
      LayoutParamsScope scope_b(&b);
      EXPECT_EQ(10, textord_min_xheight);
      textord_min_xheight = 12;
      EXPECT_EQ(12, b.textord_min_xheight);
      EXPECT_EQ(33, a.textord_min_xheight);
    }
    EXPECT_EQ(33, textord_min_xheight);
    // Another thread does not see this thread's scope.
    int seen_there = 0;
    std::thread([&] { seen_there = textord_min_xheight; }).join();
    EXPECT_EQ(outside, seen_there);
  }
  EXPECT_EQ(outside, textord_min_xheight);
}

}  // namespace
}  // namespace vellacore
