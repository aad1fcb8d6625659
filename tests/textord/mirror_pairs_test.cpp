// The balance term of the pitch-synchronous programme: the bit-mask count equals the pair by
// pair count for every cell of random flags, cells wider than one mask word included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "textord/topitch.h"

namespace vellacore {
namespace {

int PairByPair(const std::vector<uint8_t>& flags, int a, int b) {
  int count = 0;
  for (int i = 0; a + i < b - i; ++i) count += (flags[a + i] != 0) != (flags[b - i] != 0);
  return count;
}

TEST(MirrorPairsTest, MaskCountEqualsPairByPairCountForEveryCell) {
  uint32_t state = 7;
  for (int density : {2, 9, 50}) {  // percent of flags set: sparse, typical and dense rows
    std::vector<uint8_t> flags(300);
    for (uint8_t& f : flags) {
      state = state * 1664525u + 1013904223u;
      f = static_cast<uint8_t>((state >> 8) % 100 < static_cast<uint32_t>(density) ? 1 : 0);
    }
    flags[5] = 3;  // any non-zero value is a set flag
    const MirrorPairs mirror(flags);
    int wrong = 0;
    for (int a = 0; a < 300; ++a) {
      for (int b = a; b < 300 && b - a <= 200; ++b)
        wrong += mirror.Mismatches(a, b) != PairByPair(flags, a, b);
    }
    EXPECT_EQ(wrong, 0) << density;
  }
}

}  // namespace
}  // namespace vellacore
