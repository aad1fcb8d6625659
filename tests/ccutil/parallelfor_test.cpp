// ParallelFor on the helper pool: every index once on a valid worker whatever the thread count,
// calls from inside a work item and from two threads at once (which the pool cannot serve
// together), the caller's layout parameters on every helper, ParallelRows' ranges, and the
// heap population that must leave every byte as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ccutil/layoutparams.h"
#include "ccutil/parallelfor.h"
#include "ccutil/params.h"

namespace vellacore {
namespace {

// Runs ParallelFor(threads, count) and checks that each index ran once on a worker below
// min(threads, count).
void ExpectEachIndexOnce(int threads, int count) {
  std::vector<std::atomic<int>> runs(count);
  std::vector<int> worker_of(count, -1);
  ParallelFor(threads, count, [&](int worker, int index) {
    ++runs[index];
    worker_of[index] = worker;
  });
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(1, runs[i].load()) << threads << " " << count << " " << i;
    EXPECT_GE(worker_of[i], 0);
    EXPECT_LT(worker_of[i], std::min(threads, count));
  }
}

TEST(ParallelForTest, PoolRunsEveryIndexOnceAcrossChangingThreadCounts) {
  // The pool grows to 16 helpers, then serves smaller calls with some of them.
  for (int threads : {2, 16, 3, 1, 7, 2}) {
    for (int count : {0, 1, 5, 200}) ExpectEachIndexOnce(threads, count);
  }
}

TEST(ParallelForTest, ThreadCountsBelowTwoMeanOneAndHugeOnesAreCapped) {
  EXPECT_EQ(1, RecognitionThreads(0));
  EXPECT_EQ(1, RecognitionThreads(-5));
  EXPECT_EQ(4, RecognitionThreads(4));
  EXPECT_EQ(kMaxRecognitionThreads, RecognitionThreads(1 << 30));
}

TEST(ParallelForTest, CallsFromWorkItemsAndFromTwoThreadsAtOnceComplete) {
  std::atomic<int> inner{0};
  ParallelFor(4, 8, [&](int, int) {
    ParallelFor(3, 10, [&](int worker, int) {
      EXPECT_LT(worker, 3);
      ++inner;
    });
  });
  EXPECT_EQ(80, inner.load());

  std::atomic<int> total{0};
  auto many_calls = [&total] {
    for (int call = 0; call < 50; ++call) {
      ParallelFor(4, 20, [&total](int, int) { ++total; });
    }
  };
  std::thread other(many_calls);
  many_calls();
  other.join();
  EXPECT_EQ(2 * 50 * 20, total.load());
}

TEST(ParallelForTest, HelpersReadTheCallersLayoutParameters) {
  ParamRegistry registry;
  LayoutParams params(&registry);
  ASSERT_TRUE(SetParameter("textord_min_xheight", "41", CONSTRAINT_NONE, &registry));
  LayoutParamsScope scope(&params);
  std::vector<int> seen(64, 0);
  ParallelFor(4, 64, [&](int, int i) { seen[i] = ActiveLayoutParams().textord_min_xheight; });
  for (int value : seen) EXPECT_EQ(41, value);
}

TEST(ParallelForTest, ParallelRowsCutsContiguousRangesOfTheMinimumLength) {
  struct Case {
    int threads, count, min_length, parts;
  };
  for (const Case& c : {Case{4, 1000, 64, 4}, Case{4, 100, 64, 2}, Case{4, 10, 64, 1},
                        Case{7, 771, 1, 7}, Case{1, 50, 8, 1}, Case{3, 0, 8, 0}}) {
    std::vector<std::atomic<int>> covered(c.count);
    std::vector<std::pair<int, int>> ranges(std::max(1, c.parts), {-1, -1});
    const int parts = ParallelRows(c.threads, c.count, c.min_length, [&](int part, int b, int e) {
      ranges[part] = {b, e};
      for (int i = b; i < e; ++i) ++covered[i];
    });
    EXPECT_EQ(c.parts, parts) << c.count;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(1, covered[i].load()) << c.count << " " << i;
    for (int p = 0; p + 1 < parts; ++p) {
      EXPECT_EQ(ranges[p].second, ranges[p + 1].first);
      if (c.count >= c.min_length * parts) {
        EXPECT_GE(ranges[p].second - ranges[p].first, c.min_length);
      }
    }
  }
}

// Faulting in a range changes none of its bytes: a block in use, filled with a pattern, keeps
// it when the range covering it (and more of the heap around it) is populated on threads; a
// range the heap has handed back is populated without harm.
TEST(ParallelForTest, PopulatingTheHeapChangesNoByte) {
  const size_t bytes = size_t{9} << 20;  // more than two chunks of the populating threads
  std::vector<unsigned char> block(bytes);
  for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  HeapRange range;
  range.start = reinterpret_cast<char*>(block.data()) + 100;  // not on a page boundary
  range.bytes = bytes - 200;
  PopulateHeap(range, 4);
  size_t changed = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (block[i] != static_cast<unsigned char>(i * 131 + 7)) ++changed;
  }
  EXPECT_EQ(0u, changed);

  const HeapRange reserved = HeapReserve(size_t{6} << 20);
  ASSERT_NE(nullptr, reserved.start);
  EXPECT_EQ(size_t{6} << 20, reserved.bytes);
  PopulateHeap(reserved, 3);
  PopulateHeap(HeapRange(), 3);  // nothing to do
  std::vector<char> after(size_t{6} << 20, 'x');  // the heap still works
  EXPECT_EQ('x', after.back());
}

}  // namespace
}  // namespace vellacore
