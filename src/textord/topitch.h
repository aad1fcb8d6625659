// Fixed-pitch detection: per-row pitch tests, block votes and corrections from similar rows.
//
// Defines:
//   DecidePitch            every row of every text block ends fixed or proportional.
//   ComputeFixedPitchCjk   the pitch decisions for CJK text (FPAnalyzer, cjkpitch.cpp).
//   TuneRowPitch, PitchSpread, SegmentAtPitch  the pitch-synchronous row test;
//   SegmentAtPitchFollowingBoxes  its variant that cuts only between blob boxes for free.
//   ClusterHistogram       clustering of a gap histogram (exposed for tests).
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Pitches and gaps in pixels.
//   (2) Rows must have positive x-heights (baselines run first); a row without one is left
//       undecided and corrected from its neighbours instead of stopping the program.
#ifndef VELLACORE_TEXTORD_TOPITCH_H
#define VELLACORE_TEXTORD_TOPITCH_H

#include <cstdint>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccstruct/statistc.h"

namespace vellacore {

void DecidePitch(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks, float gradient,
                 const FPOINT& rotation, bool testing);
void ComputeFixedPitchCjk(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks);

// Tries pitches around *pitch; sets *pitch to the best and returns its spread.
float TuneRowPitch(TO_ROW* row, float space_size, float* pitch, float* occupation_spread,
                   int* mid_cuts, bool testing);
float PitchSpread(TO_ROW* row, float space_size, float pitch, float* occupation_spread,
                  int* mid_cuts, std::vector<int>* cells, bool testing);

struct PitchSegmentation {
  double sync_rating = 0.0;
  int occupation = 0;
  int mid_cuts = 0;
  std::vector<int> cuts;    // left to right
  std::vector<bool> faked;  // per cut
};
// Dynamic programme over cut positions of a projection (counts per column x, for
// x in [left_limit, right_limit]) at pitch; projection(x) outside the limits reads as 0.
PitchSegmentation SegmentAtPitch(const IntHistogram& projection, int left_limit, int right_limit,
                                 int pitch, int pitch_error, float projection_scale);
// The same programme made to follow the blob boxes (pitsync_linear_version below 4): only
// columns outside every box (boxes: [left, right) columns) are free cuts, and a column inside
// a box costs at least one pixel of ink even where the projection is empty.
PitchSegmentation SegmentAtPitchFollowingBoxes(const IntHistogram& projection, int left_limit,
                                               int right_limit, int pitch, int pitch_error,
                                               float projection_scale,
                                               const std::vector<TBOX>& boxes);

// The balance term of the programme: for flags f and a <= b, the number of i with a + i < b - i
// and f[a + i] != f[b - i] (how far the cell between a and b is from mirror symmetry). Bit
// masks of 64 flags forwards and backwards from every position answer cells up to 128 wide by
// one popcount; wider cells are counted pair by pair. Keeps a reference to flags.
class MirrorPairs {
 public:
  explicit MirrorPairs(const std::vector<uint8_t>& flags);
  int Mismatches(int a, int b) const;

 private:
  const std::vector<uint8_t>& flags_;
  std::vector<uint64_t> forward_;   // bit i: flags[p + i]
  std::vector<uint64_t> backward_;  // bit i: flags[p - i]
};

// Clusters of histogram (lower, upper, multiple, at most max_clusters) into clusters[0..K]
// (clusters[0] holds everything assigned). Returns the number of clusters.
int ClusterHistogram(const IntHistogram& histogram, float lower, float upper, float multiple,
                     int max_clusters, std::vector<IntHistogram>* clusters);

// The row's vertical projection (pixels inside the blobs per column).
void ComputeRowProjection(TO_ROW* row);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TOPITCH_H
