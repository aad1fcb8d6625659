// Tests of IntHistogram: every statistic over a table of small histograms.
#include "ccstruct/statistc.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vellacore {
namespace {

// Feeds small histograms from a table and compares every statistic with values worked out by hand.
// Each row gives a range, the counts to add and the expected results. Values outside the range go
// into the end buckets, and a histogram without buckets or counts still returns defined values.
// The second test covers smoothing, clearing and an inverted range.
struct HistogramCase {
  const char* name;
  int32_t min, max;
  std::vector<std::pair<int32_t, int32_t>> adds;     // (value, count)
  std::vector<std::pair<double, double>> quantiles;  // (q, expected)
  double median;
  int32_t mode;
  double mean, sd;
  int32_t min_bucket, max_bucket;
};

TEST(IntHistogramTest, StatisticsTable) {
  const HistogramCase cases[] = {
      {"no counts", 0, 9, {}, {{0.5, 0.0}}, 0.0, 0, 0.0, 0.0, 10, 0},
      {"one full bucket",
       0,
       9,
       {{3, 4}},
       {{0.5, 3.5}, {0.0, 3.25}, {1.0, 4.0}},
       3.5,
       3,
       3.0,
       0.0,
       3,
       3},
      {"two ends: median between them",
       10,
       20,
       {{10, 1}, {20, 1}},
       {{0.5, 11.0}},
       15.0,
       10,
       15.0,
       5.0,
       10,
       20},
      {"interpolation inside a bucket",
       0,
       9,
       {{2, 5}, {7, 5}},
       {{0.0, 2.2}, {0.25, 2.5}, {0.5, 3.0}, {1.0, 8.0}},
       4.5,
       7,
       4.5,
       2.5,
       2,
       7},
      {"tie without the lowest bucket: highest wins",
       0,
       5,
       {{0, 1}, {2, 3}, {4, 3}},
       {{0.5, 2.0 + 1.0 - (4.0 - 3.5) / 3.0}},
       2.0 + 1.0 - (4.0 - 3.5) / 3.0,
       4,
       (0 * 1 + 2 * 3 + 4 * 3) / 7.0,
       1.3997084244475297,
       0,
       4},
      {"tie with the lowest bucket: it wins",
       0,
       5,
       {{0, 3}, {5, 3}},
       {{0.5, 1.0}},
       2.5,
       0,
       2.5,
       2.5,
       0,
       5},
      {"values are clipped into the range",
       0,
       5,
       {{-3, 1}, {99, 1}},
       {{0.5, 1.0}},
       2.5,
       0,
       2.5,
       2.5,
       0,
       5},
      {"negative range", -5, 5, {{-5, 2}, {5, 2}}, {{0.5, -4.0}}, 0.0, -5, 0.0, 5.0, -5, 5},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntHistogram histogram(c.min, c.max);
    int32_t total = 0;
    for (const auto& add : c.adds) {
      histogram.add(add.first, add.second);
      total += add.second;
    }
    EXPECT_EQ(histogram.get_total(), total);
    // A bucket spans one unit, and the target count is at least 1. With five counts at 2, q = 0
    // gives 2 + 1/5 = 2.2 and q = 0.25 of ten gives 2 + 2.5/5 = 2.5.
    for (const auto& q : c.quantiles) EXPECT_NEAR(histogram.quantile(q.first), q.second, 1e-9);
    // Differs from quantile(0.5) when the middle falls between filled buckets: for 10 and 20 it is
    // 15, while the quantile stops at 11.
    EXPECT_NEAR(histogram.median(), c.median, 1e-9);
    EXPECT_EQ(histogram.mode(), c.mode);
    EXPECT_NEAR(histogram.mean(), c.mean, 1e-9);
    // Divides by the full count: 10 and 20 give 5.
    EXPECT_NEAR(histogram.sd(), c.sd, 1e-9);
    // Without counts the lowest bucket, 10, lies above the highest, 0.
    EXPECT_EQ(histogram.min_bucket(), c.min_bucket);
    EXPECT_EQ(histogram.max_bucket(), c.max_bucket);
  }
}

TEST(IntHistogramTest, RangeCountsAndSmoothing) {
  IntHistogram histogram(0, 4);
  histogram.add(2, 1);
  histogram.add(-10);  // clipped to 0
  EXPECT_EQ(histogram.pile_count(0), 1);
  EXPECT_EQ(histogram.pile_count(-7), 1);  // queries clip too
  // A factor of 1 leaves the counts unchanged.
  histogram.smooth(1);
  EXPECT_EQ(histogram.get_total(), 2);
  histogram.smooth(2);  // 2·c(i) + c(i−1) + c(i+1)
  std::vector<int32_t> counts;
  for (int32_t v = 0; v <= 4; ++v) counts.push_back(histogram.pile_count(v));
  // The counts were 1, 0, 1, 0, 0; bucket 1 becomes 0 + 1 + 1 = 2, and missing neighbours at the
  // ends add nothing.
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 2, 2, 1, 0}));
  EXPECT_EQ(histogram.get_total(), 7);
  histogram.clear();
  EXPECT_EQ(histogram.get_total(), 0);
  EXPECT_EQ(histogram.max_bucket(), 0);

  IntHistogram inverted;
  EXPECT_FALSE(inverted.set_range(5, 4));
  inverted.add(5, 3);  // ignored: there are no buckets
  EXPECT_EQ(inverted.get_total(), 0);
  // With no buckets, the lower bound is returned.
  EXPECT_EQ(inverted.quantile(0.5), 5.0);
  EXPECT_EQ(inverted.mode(), 5);
}

}  // namespace
}  // namespace vellacore
