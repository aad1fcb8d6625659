// statistc.h: IntHistogram, an integer histogram over an inclusive range.
//
// Defines:
//   IntHistogram   counts per integer value in [min, max] with a total;
//                  quantiles, median, mode, mean, standard deviation,
//                  first/last non-empty bucket, smoothing.
//
// Notes:
//   (1) Values added outside the range are clipped into it.
//   (2) Results are in value units (min + bucket index), not bucket indexes.
//   (3) Ties in mode() go to the lowest bucket when it is involved, else to
//       the highest tied bucket.
#pragma once

#include <cstdint>
#include <vector>

namespace vellacore {

class IntHistogram {
 public:
  // An unusable histogram with no buckets until set_range.
  IntHistogram() = default;
  // Buckets for every value in [min, max]; an inverted range gives none.
  IntHistogram(int32_t min, int32_t max) { set_range(min, max); }

  // New range, all counts zero. Returns false (and holds no buckets) when
  // max < min or the range is too large to allocate sensibly (> 2^26).
  bool set_range(int32_t min, int32_t max);
  // Zeroes every count (range kept).
  void clear();

  // Adds count at value, clipped into the range. Counts saturate rather
  // than overflow.
  void add(int32_t value, int32_t count = 1);

  int32_t range_min() const { return min_; }
  int32_t range_max() const { return max_; }
  int32_t bucket_count() const { return static_cast<int32_t>(buckets_.size()); }
  int32_t get_total() const { return total_; }
  // Count at value (clipped into the range); 0 with no buckets.
  int32_t pile_count(int32_t value) const;

  // Value below which the fraction q of the total lies, interpolated inside
  // the bucket; min with no buckets or no counts.
  double quantile(double q) const;
  double ile(double q) const { return quantile(q); }
  // 0.5 quantile; in an empty bucket, the midpoint of the nearest non-empty
  // buckets below and above.
  double median() const;
  // Value of the fullest bucket (see note 3); min when empty.
  int32_t mode() const;
  double mean() const;
  double sd() const;
  // First non-empty value (max + 1 when none) and last (min when none).
  int32_t min_bucket() const;
  int32_t max_bucket() const;

  // Spreads each count over its neighbours with triangular weights
  // factor, factor - 1, ..., 1 (factor <= 1 or no counts: unchanged).
  void smooth(int32_t factor);

 private:
  int32_t min_ = 0;
  int32_t max_ = -1;
  int32_t total_ = 0;
  std::vector<int32_t> buckets_;
};

}  // namespace vellacore
