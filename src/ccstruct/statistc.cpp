// statistc.cpp: IntHistogram. See statistc.h.
//
// Notes:
//   (1) Buckets hold int32 counts; sums for the moments are done in double
//       and running sums in int64 so no intermediate overflows.
#include "ccstruct/statistc.h"

#include <algorithm>
#include <cmath>

namespace vellacore {

namespace {

// Keeps one count per integer value in a vector indexed by value minus min_, and derives order
// statistics and moments from it. set_range has to succeed before add has any effect; with no
// buckets the queries return fixed fallbacks. total_ is updated beside the buckets, because
// quantile, mean and sd scale by it. smooth rewrites both the buckets and the total.
constexpr int64_t kMaxBuckets = int64_t{1} << 26;

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

}  // namespace

bool IntHistogram::set_range(int32_t min, int32_t max) {
  // Widened before subtracting, because the full int32 range holds 2^32 values and the difference
  // would overflow int32.
  int64_t count = static_cast<int64_t>(max) - min + 1;
  if (count <= 0 || count > kMaxBuckets) {
    // No buckets: every query falls back to min.
    min_ = min;
    max_ = min;
    buckets_.clear();
    total_ = 0;
    return false;
  }
  min_ = min;
  max_ = max;
  buckets_.assign(static_cast<size_t>(count), 0);
  total_ = 0;
  return true;
}

void IntHistogram::clear() {
  std::fill(buckets_.begin(), buckets_.end(), 0);
  total_ = 0;
}

void IntHistogram::add(int32_t value, int32_t count) {
  if (buckets_.empty()) return;
  // With range [10, 20], value 25 is clipped to 20 and counted at index 10.
  int32_t index = std::max(min_, std::min(max_, value)) - min_;
  buckets_[index] = Saturate(static_cast<int64_t>(buckets_[index]) + count);
  total_ = Saturate(static_cast<int64_t>(total_) + count);
}

int32_t IntHistogram::pile_count(int32_t value) const {
  if (buckets_.empty()) return 0;
  return buckets_[std::max(min_, std::min(max_, value)) - min_];
}

double IntHistogram::quantile(double q) const {
  if (buckets_.empty() || total_ <= 0) return min_;
  // At least one count must be reached, so q = 0 stops in the first filled bucket rather than at
  // min_.
  double target = std::max(1.0, std::min(static_cast<double>(total_), q * total_));
  int64_t sum = 0;
  size_t index = 0;
  for (; index < buckets_.size(); ++index) {
    sum += buckets_[index];
    if (sum >= target) break;
  }
  if (index >= buckets_.size()) return static_cast<double>(max_) + 1.0;  // negative counts only
  // A bucket spans [value, value + 1). With four counts at 5 and q = 0.5, target is 2 and sum is
  // 4, giving 5 + 1 - 2 / 4 = 5.5.
  return min_ + static_cast<double>(index) + 1.0 -
         (static_cast<double>(sum) - target) / buckets_[index];
}

double IntHistogram::median() const {
  double median = quantile(0.5);
  if (buckets_.empty() || total_ < 2) return median;
  // One count at 2 and one at 6 give a quantile of 3.0, an empty bucket; the walks stop at 2 and
  // 6, and the result is 4.
  int32_t median_value = static_cast<int32_t>(std::floor(median));
  if (pile_count(median_value) != 0) return median;
  int32_t below = median_value, above = median_value;
  while (below > min_ && pile_count(below) == 0) --below;
  while (above < max_ && pile_count(above) == 0) ++above;
  return (below + above) / 2.0;
}

int32_t IntHistogram::mode() const {
  if (buckets_.empty()) return min_;
  size_t best = 0;
  int32_t best_count = buckets_[0];
  // Bucket 0 seeds the best and the scan runs downward with a strict test: counts 2, 5, 5 pick
  // index 2, while 5, 5, 5 pick index 0.
  for (size_t index = buckets_.size() - 1; index > 0; --index) {
    if (buckets_[index] > best_count) {
      best_count = buckets_[index];
      best = index;
    }
  }
  return min_ + static_cast<int32_t>(best);
}

double IntHistogram::mean() const {
  if (buckets_.empty() || total_ <= 0) return min_;
  double sum = 0.0;
  for (size_t index = 0; index < buckets_.size(); ++index) {
    sum += static_cast<double>(index) * buckets_[index];
  }
  return min_ + sum / total_;
}

double IntHistogram::sd() const {
  if (buckets_.empty() || total_ <= 0) return 0.0;
  double sum = 0.0, sum_squares = 0.0;
  for (size_t index = 0; index < buckets_.size(); ++index) {
    double weighted = static_cast<double>(index) * buckets_[index];
    sum += weighted;
    sum_squares += weighted * index;
  }
  double mean = sum / total_;
  // No min_ is needed, since shifting all values leaves the spread unchanged. Rounding can leave a
  // tiny negative variance, hence the test before the root.
  double variance = sum_squares / total_ - mean * mean;
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

int32_t IntHistogram::min_bucket() const {
  for (size_t index = 0; index < buckets_.size(); ++index) {
    if (buckets_[index] != 0) return min_ + static_cast<int32_t>(index);
  }
  return max_ + 1;
}

int32_t IntHistogram::max_bucket() const {
  for (size_t index = buckets_.size(); index > 0; --index) {
    if (buckets_[index - 1] != 0) return min_ + static_cast<int32_t>(index - 1);
  }
  return min_;
}

void IntHistogram::smooth(int32_t factor) {
  if (factor <= 1 || buckets_.empty() || total_ == 0) return;
  const int64_t n = static_cast<int64_t>(buckets_.size());
  // A separate vector is filled because later buckets still need the unsmoothed neighbours. A lone
  // count of 2 with factor 3 becomes 2, 4, 6, 4, 2, so the total grows; weights falling outside
  // the range are dropped.
  std::vector<int32_t> smoothed(buckets_.size(), 0);
  int64_t new_total = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t value = static_cast<int64_t>(factor) * buckets_[i];
    for (int64_t d = 1; d < factor; ++d) {
      int64_t weight = factor - d;
      if (i - d >= 0) value += weight * buckets_[i - d];
      if (i + d < n) value += weight * buckets_[i + d];
    }
    smoothed[i] = Saturate(value);
    new_total += smoothed[i];
  }
  buckets_.swap(smoothed);
  total_ = Saturate(new_total);
}

}  // namespace vellacore
