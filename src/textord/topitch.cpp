// Fixed-pitch detection: gap clusters, pitch estimates, the pitch-synchronous row test,
// block votes and row corrections.
#include "textord/topitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/baselinedetect.h"

namespace vellacore {

namespace {

// Decides for each row whether its characters sit at a fixed pitch or are proportional, and sets
// the pitch and spacing that go with the decision. DecidePitch makes several passes over all
// blocks: gaps between characters are clustered into first estimates, the estimated pitch is
// tested by cutting the row into equal cells, and rows still in doubt are settled by the votes of
// rows of similar size. The passes talk to each other through the row's fields, above all
// fixed_pitch, pitch_decision, projection and the character cells, so their order matters.
constexpr int kMaxClusters = 10;
// Marks a cut that no path reaches; such a cut is not used as a predecessor or as the end of a
// path.
constexpr int kFakeLimit = 32767;

bool BlockIsText(const TO_BLOCK* block) {
  // A working block without a BLOCK counts as text.
  return block->block == nullptr || block->block->pdblk.IsText();
}

// Gaps between consecutive characters (joined blobs skipped) of a row.
struct CharBox {
  TBOX box;
  // Taken from the first blob of the character; joined blobs do not change it.
  bool has_blob;
};

std::vector<CharBox> RowBoxes(TO_ROW* row) {
  std::vector<CharBox> boxes;
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // A joined blob widens the box of its predecessor. At the start of the row there is none, so
    // it opens a box of its own.
    if (blob->joined_to_prev() && !boxes.empty()) {
      boxes.back().box += blob->bounding_box();
      continue;
    }
    boxes.push_back({blob->bounding_box(), blob->cblob() != nullptr});
  }
  return boxes;
}

// The character boxes of boxes[first, last) (all when last is 0).
std::vector<TBOX> BoxesOf(const std::vector<CharBox>& boxes, size_t first = 0, size_t last = 0) {
  if (last == 0) last = boxes.size();
  std::vector<TBOX> result;
  for (size_t i = first; i < last; ++i) result.push_back(boxes[i].box);
  return result;
}

}  // namespace

// ---------------------------------------------------------------- clustering

int ClusterHistogram(const IntHistogram& histogram, float lower, float upper, float multiple,
                     int max_clusters, std::vector<IntHistogram>* clusters) {
  // Entry 0 of clusters adds up what the clusters have taken, and entries 1 to n are the clusters
  // themselves, which is why the vector has one entry more than max_clusters. The return value is
  // n. Clusters from an earlier call are kept and grown on, so a caller may call repeatedly with
  // the same vector.
  const int lo = histogram.range_min();
  const int hi = histogram.range_max();
  if (static_cast<int>(clusters->size()) < max_clusters + 1) {
    clusters->resize(max_clusters + 1);
  }
  for (IntHistogram& h : *clusters) {
    if (h.range_min() != lo || h.range_max() != hi) h.set_range(lo, hi);
  }
  IntHistogram& assigned = (*clusters)[0];
  // What is left of a value's count after the clusters took their share, so that no count is given
  // out twice.
  auto unassigned = [&](int v) {
    return std::max(0, histogram.pile_count(v) - assigned.pile_count(v));
  };
  // Spreads a cluster from its seed to both sides while values stay within lower of the centre and
  // the counts do not rise again. With counts 2, 5, 3, 4 at values 3 to 6, seed 4 and lower 3, it
  // takes 3 and 5 and stops before 6, where the next peak begins.
  auto grow = [&](IntHistogram* cluster, double centre, int seed) {
    for (int v = seed - 1;
         v >= lo && centre - v < lower && histogram.pile_count(v) <= histogram.pile_count(v + 1);
         --v) {
      const int count = unassigned(v);
      if (count > 0) {
        cluster->add(v, count);
        assigned.add(v, count);
      }
    }
    for (int v = seed + 1;
         v <= hi && v - centre < lower && histogram.pile_count(v) <= histogram.pile_count(v - 1);
         ++v) {
      const int count = unassigned(v);
      if (count > 0) {
        cluster->add(v, count);
        assigned.add(v, count);
      }
    }
  };
  int cluster_count = 0;
  // Clusters are filled from entry 1 without holes, so the first empty one ends the count.
  while (cluster_count + 1 <= max_clusters && (*clusters)[cluster_count + 1].get_total() > 0) {
    ++cluster_count;
  }
  if (cluster_count == 0) {
    assigned.set_range(lo, hi);
  } else {
    for (int c = 1; c <= cluster_count; ++c) {
      IntHistogram* cluster = &(*clusters)[c];
      // An existing cluster grows from its most frequent value, but the reach is measured from its
      // median.
      grow(cluster, cluster->median(), cluster->mode());
    }
  }
  std::vector<double> centres;
  for (int c = 1; c <= cluster_count; ++c) centres.push_back((*clusters)[c].median());
  bool added = true;
  while (added && cluster_count < max_clusters) {
    added = false;
    int seed = -1;
    int seed_count = 0;
    for (int v = lo; v <= hi; ++v) {
      const int count = unassigned(v);
      if (count <= 0) continue;
      bool candidate;
      if (centres.empty()) {
        candidate = true;
      } else {
        double nearest = centres[0];
        for (double c : centres) {
          if (std::fabs(v - c) < std::fabs(v - nearest)) nearest = c;
        }
        // A new cluster must differ from the nearest centre both by more than upper and by the
        // factor multiple. With centre 4, upper 3 and multiple 2, value 9 can be a seed, but 8
        // cannot, as it is not above 4 * 2.
        candidate =
            std::fabs(v - nearest) > upper && (v > nearest * multiple || v < nearest / multiple);
      }
      // The largest remaining count becomes the seed; on a tie the smaller value stays.
      if (candidate && count > seed_count) {
        seed = v;
        seed_count = count;
      }
    }
    // Values may be left over here: they are too close to a centre to seed a cluster and lay
    // outside the growth of the existing ones.
    if (seed < 0) break;
    ++cluster_count;
    IntHistogram* cluster = &(*clusters)[cluster_count];
    cluster->add(seed, seed_count);
    assigned.add(seed, seed_count);
    grow(cluster, seed, seed);
    // Growth used the seed as centre, but later seeds are kept away from the median of what was
    // really collected.
    centres.push_back(cluster->median());
    added = true;
  }
  return cluster_count;
}

// ---------------------------------------------------------------- projection

void ComputeRowProjection(TO_ROW* row) {
  // Counts the ink pixels in each column from the outlines alone, without an image. The result
  // goes into the row's projection, which the pitch tests read later.
  TBOX row_box;
  BLOBNBOX_IT it(row->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) row_box += it.data()->bounding_box();
  if (row_box.null_box()) {
    row->projection.set_range(0, 0);
    row->projection_left = 0;
    row->projection_right = 0;
    return;
  }
  // Leaves ten empty columns on each side of the ink. A row box from 100 to 200 covers the columns
  // 100 to 199, and the histogram runs from 90 to 209.
  const int left = row_box.left() - 10;
  const int right = row_box.right() + 9;
  std::vector<int64_t> columns(right - left + 1, 0);
  std::vector<const C_OUTLINE*> stack;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const C_BLOB* blob = it.data()->cblob();
    if (blob == nullptr) continue;
    C_OUTLINE_IT out_it(const_cast<C_OUTLINE_LIST*>(blob->out_list()));
    for (out_it.mark_cycle_pt(); !out_it.cycled_list(); out_it.forward())
      stack.push_back(out_it.data());
  }
  // Nested outlines are walked with a stack, so holes and the islands inside them are counted at
  // any depth.
  while (!stack.empty()) {
    const C_OUTLINE* outline = stack.back();
    stack.pop_back();
    IPOINT pos = outline->start_pos();
    for (int i = 0; i < outline->pathlength(); ++i) {
      const IPOINT step = outline->step(i);
      // Sideways steps add up the area under the outline, column by column. A column passed
      // rightwards at y = 10 and leftwards at y = 25 gets -10 + 25 = 15 pixels; a hole outline
      // running the other way round takes its own pixels off again.
      if (step.x() > 0) {
        const int col = pos.x() - left;
        if (col >= 0 && col < static_cast<int>(columns.size())) columns[col] -= pos.y();
      } else if (step.x() < 0) {
        // A step to the left from x covers the column x - 1, the same column that a step to the
        // right from x - 1 covers.
        const int col = pos.x() - 1 - left;
        if (col >= 0 && col < static_cast<int>(columns.size())) columns[col] += pos.y();
      }
      pos += step;
    }
    C_OUTLINE_IT child_it(const_cast<C_OUTLINE_LIST*>(outline->child()));
    for (child_it.mark_cycle_pt(); !child_it.cycled_list(); child_it.forward()) {
      stack.push_back(child_it.data());
    }
  }
  row->projection.set_range(left, right);
  for (size_t c = 0; c < columns.size(); ++c) {
    // Outlines of either turning direction give the pixel count of the column.
    const int64_t count = std::llabs(columns[c]);
    if (count > 0) row->projection.add(left + static_cast<int>(c), static_cast<int32_t>(count));
  }
  row->projection_left = static_cast<int16_t>(left);
  // One past the last column of the histogram, 210 in the example of 90 to 209.
  row->projection_right = static_cast<int16_t>(right + 1);
}

// ---------------------------------------------------------------- pitch-synchronous test

MirrorPairs::MirrorPairs(const std::vector<uint8_t>& flags)
    : flags_(flags), forward_(flags.size() + 1, 0), backward_(flags.size(), 0) {
  const int n = static_cast<int>(flags.size());
  // Bit k of forward_[i] is the flag at i + k, and bit k of backward_[i] is the flag at i - k. One
  // XOR of the two words therefore compares up to 64 mirrored pairs at once.
  for (int i = n - 1; i >= 0; --i) forward_[i] = (forward_[i + 1] << 1) | (flags[i] != 0);
  for (int i = 0; i < n; ++i) backward_[i] = (i > 0 ? backward_[i - 1] << 1 : 0) | (flags[i] != 0);
}

// Counts the pairs a + i and b - i whose flags differ. For a = 3 and b = 8 these are (3, 8), (4,
// 7) and (5, 6); with an odd number of columns the middle one has no partner and is left out.
int MirrorPairs::Mismatches(int a, int b) const {
  const int pairs = (b - a + 1) / 2;
  if (pairs <= 0) return 0;
  if (pairs <= 64) {
    // A shift by the full 64 bits is undefined in C++, so that case has its own mask.
    const uint64_t mask = pairs == 64 ? ~uint64_t{0} : (uint64_t{1} << pairs) - 1;
    return __builtin_popcountll((forward_[a] ^ backward_[b]) & mask);
  }
  int count = 0;
  // Longer stretches do not fit the words and are compared flag by flag.
  for (int i = 0; a + i < b - i; ++i) count += (flags_[a + i] != 0) != (flags_[b - i] != 0);
  return count;
}

namespace {

// The programme of SegmentAtPitch. With boxes, a column is free for cutting only outside every
// box (the cuts follow the blob boxes: a column of a box without ink still costs); without,
// a column is free where the projection is empty.
PitchSegmentation SegmentProjection(const IntHistogram& projection, int left_limit, int right_limit,
                                    int pitch, int pitch_error, float projection_scale,
                                    const std::vector<TBOX>* boxes) {
  // Finds the cheapest chain of cuts, each about one pitch after the last, by dynamic programming
  // from left to right. Each column stores its best predecessor, and the chain is read backwards
  // from the best cut at the end of the row. The result stays as constructed when there is no ink
  // or no chain.
  PitchSegmentation result;
  // The projection is read only inside its own range and the given limits; everything
  // else reads as empty.
  const int lo = std::max(left_limit, projection.range_min());
  const int hi = std::min(right_limit, projection.range_max());
  std::vector<int> values(std::max(0, hi - lo + 1));
  for (int x = lo; x <= hi; ++x) values[x - lo] = projection.pile_count(x);
  auto raw = [&](int x) -> int { return x >= lo && x <= hi ? values[x - lo] : 0; };
  const int q = std::max(pitch, 3);
  // The slack is limited so that a step has at least 3 columns. Pitch 10 with error 2 keeps 2,
  // pitch 5 keeps 1 and pitch 3 keeps 0. Predecessors thus lie to the left and are already worked
  // out.
  const int e = std::max(0, std::min(pitch_error, (q - 3) / 2));
  int left = std::max(lo, left_limit);
  while (left < hi && raw(left) <= 0) ++left;
  int right = hi;
  while (right > left && raw(right) <= 0) --right;
  if (raw(left) <= 0) return result;  // no ink at all
  const float k = projection_scale > 0 ? projection_scale : 1.0f;
  const int joined = static_cast<int>(q * pitsync_joined_edge);
  // The work area reaches one pitch beyond the ink on both sides, since the first and last cuts
  // may lie in the blank margin.
  const int origin = left - q;
  const int span = right + q - origin + 1;
  // Dense copies over every position the programme looks at.
  std::vector<int> dense(span);
  for (int i = 0; i < span; ++i) dense[i] = raw(origin + i);
  std::vector<uint8_t> empty(span);
  if (boxes != nullptr) {
    // With boxes, emptiness comes from the boxes rather than the ink: columns outside them start
    // as empty, and the loop below closes those inside.
    std::fill(empty.begin(), empty.end(), 1);
    for (const TBOX& box : *boxes) {
      const int from = std::max<int>(box.left(), origin);
      const int to = std::min<int>(box.right(), origin + span);
      for (int col = from; col < to; ++col) {
        empty[col - origin] = 0;
        // A box column without ink is no free cut: it costs like the thinnest ink.
        dense[col - origin] = std::max(dense[col - origin], 1);
      }
    }
  }
  for (int i = 0; i < span; ++i) {
    if (boxes == nullptr) {
      empty[i] = dense[i] <= 0;
    } else if (empty[i]) {
      // Ink outside the given boxes is ignored, for instance that of a neighbouring word when one
      // word is cut at a time.
      dense[i] = 0;
    }
  }
  auto P = [&](int x) -> int { return x >= origin && x < origin + span ? dense[x - origin] : 0; };
  std::vector<uint8_t> minima(span, 0);
  for (int i = 0; i < span;) {
    int j = i;
    while (j + 1 < span && dense[j + 1] == dense[i]) ++j;
    // Equal neighbours are judged together. In 5, 3, 3, 4 both columns of 3 are minima; in 5, 3,
    // 3, 2 they are not, because the counts go on falling. A column without ink counts as a
    // minimum in any case.
    const bool lower_left = i == 0 || dense[i - 1] > dense[i];
    const bool lower_right = j == span - 1 || dense[j + 1] > dense[i];
    const bool is_min = dense[i] == 0 || (lower_left && lower_right);
    for (int t = i; t <= j; ++t) minima[t] = is_min;
    i = j + 1;
  }
  // The best chain found that ends in this column. sum and squares run over the chain's steps, so
  // that mean and variance follow without walking back.
  struct Cut {
    bool exists = false;
    int pred = -1;
    double cost = 0.0;
    double sum = 0.0;
    // Besides the squared steps this holds the squared penalties for badly placed cuts.
    double squares = 0.0;
    int regions = 0;
    // The number of cuts in the chain that were forced through ink.
    int fakes = kFakeLimit;
    int mid_cuts = 0;
    bool faked = false;
    // Set for cuts at the end of the row, which may close a chain but not be continued.
    bool terminal = false;
  };
  std::vector<Cut> cuts(span);
  auto setup = [&](int x, int offset) {
    Cut& c = cuts[x - origin];
    c.exists = true;
    c.pred = -1;
    c.cost = c.squares = static_cast<double>(offset) * offset;
    c.sum = 0;
    c.regions = 0;
    c.fakes = 0;
    c.mid_cuts = 0;
  };
  // A chain may begin without cost in any column of the pitch before the ink. Beginning up to e
  // columns inside the ink costs the square of that distance.
  for (int x = left - q; x < left; ++x) setup(x, 0);
  for (int o = 0; o <= e; ++o) setup(left + o, o);
  auto local_min = [&](int x) {
    return x >= origin && x < origin + span ? minima[x - origin] != 0 : true;
  };
  const double balance_factor = textord_balance_factor;
  const MirrorPairs mirror(empty);
  // The scaled balance of the counts a mask word can give, computed once.
  std::array<int, 65> scaled_balance;
  // Mismatch counts up to 64 are looked up here, as the balance is needed for each pair of cut and
  // predecessor.
  for (int b = 0; b < static_cast<int>(scaled_balance.size()); ++b) {
    scaled_balance[b] = static_cast<int>(b * balance_factor / k);
  }
  // Picks the predecessor for a cut at x among the columns about one pitch back. With q = 20, e =
  // 2 and x = 100 these are 78 to 82.
  auto assign = [&](int x, bool faked, bool mid, int offset, bool terminal) {
    Cut& c = cuts[x - origin];
    c.exists = true;
    c.terminal = terminal;
    c.faked = faked;
    c.fakes = kFakeLimit;
    double best_cost = std::numeric_limits<double>::max();
    int best_fake = kFakeLimit;
    for (int y = x - q - e; y <= x - q + e; ++y) {
      if (y < origin) continue;
      const Cut& p = cuts[y - origin];
      if (!p.exists || p.terminal || p.fakes >= kFakeLimit) continue;
      const int d = x - y;
      int balance = 0;
      if (balance_factor > 0) {
        // A cell whose empty columns are not mirrored about its middle holds an off-centre
        // character, and each mismatch raises the penalty of the cut.
        const int mismatches = mirror.Mismatches(y - origin, x - origin);
        balance = mismatches < static_cast<int>(scaled_balance.size())
                      ? scaled_balance[mismatches]
                      : static_cast<int>(mismatches * balance_factor / k);
      }
      const double J = offset + balance;
      const double squares = static_cast<double>(d) * d + p.squares + J * J;
      const int regions = p.regions + 1;
      const double sum = p.sum + d;
      const double mean = sum / regions;
      // Variance of the steps and penalties plus the squared drift of the mean from the pitch.
      // Steps of 19 and 21 at q = 20 without penalties give 802 / 2 - 400 + 0 = 1.
      const double cost = squares / regions - mean * mean + (mean - q) * (mean - q);
      const int fakes = p.fakes + (faked ? 1 : 0);
      // A cheaper chain does not win if it needs more forced cuts than the best one so far.
      if (cost < best_cost && fakes <= best_fake) {
        best_cost = cost;
        best_fake = fakes;
        c.pred = y;
        c.cost = cost;
        c.sum = sum;
        c.squares = squares;
        c.regions = regions;
        c.fakes = fakes;
        c.mid_cuts = p.mid_cuts + (mid ? 1 : 0);
      }
    }
  };
  int prev_zero = left - 1;
  int x = left + e + 1;
  for (; x < right - e; ++x) {
    // The cases below go from best to worst place for a cut: an empty column, one near an empty
    // column, a thin spot deep inside joined ink, and last a forced cut.
    if (P(x) <= 0) {
      prev_zero = x;
      assign(x, false, false, 0, false);
      continue;
    }
    int offset = -1;
    // Looks for the nearest empty column within the slack on either side. One that is 2 columns
    // away adds (2 + balance) squared to the chain.
    for (int o = 1; o <= e; ++o) {
      if (P(x + o) <= 0 || P(x - o) <= 0) {
        offset = o;
        break;
      }
    }
    if (offset >= 0) {
      assign(x, false, false, offset, false);
      continue;
    }
    bool zero_near = false;
    // Thin spots are accepted only when no empty column lies within joined on either side, that
    // is, in long stretches of touching characters.
    for (int z = x; z <= x + joined; ++z) {
      if (P(z) <= 0) {
        zero_near = true;
        break;
      }
    }
    bool done = false;
    if (x - prev_zero > joined && !zero_near) {
      for (int o = 0; o <= e; ++o) {
        if (local_min(x + o) || local_min(x - o)) {
          // The penalty is the larger of the distance to the thin spot and the scaled ink at x, so
          // cutting through heavy ink stays expensive.
          assign(x, false, true, std::max(o, static_cast<int>(P(x) / k)), false);
          done = true;
          break;
        }
      }
    }
    // A forced cut pays the full, unscaled ink of its column and is counted in fakes, which weighs
    // more than cost when chains are compared.
    if (!done) assign(x, true, false, P(x), false);
  }
  int best = -1, best_last = -1;
  for (; x < right + q; ++x) {
    // The last cut may lie up to a pitch after the ink at no penalty; one still inside the ink
    // pays its distance from the end.
    assign(x, false, false, x < right ? right - x : 0, true);
    const Cut& c = cuts[x - origin];
    if (c.fakes >= kFakeLimit) continue;
    if (best < 0) {
      best = best_last = x;
      continue;
    }
    const Cut& b = cuts[best - origin];
    // A later end must not raise cells and forced cuts together. Within that limit fewer forced
    // cuts win, and cost decides between equals.
    if (c.regions + c.fakes <= b.regions + b.fakes &&
        (c.fakes < b.fakes || (c.fakes == b.fakes && c.cost < b.cost))) {
      best = best_last = x;
    } else if (c.fakes == b.fakes && c.cost == b.cost && x == best_last + 1) {
      best_last = x;
    }
  }
  if (best < 0) return result;  // no path through the row
  // Equally good ends in a row, as in a blank margin, are answered with their middle: 210 to 214
  // gives 212.
  const int end = (best + best_last) / 2;
  const Cut& end_cut = cuts[end - origin];
  if (end_cut.fakes >= kFakeLimit) return result;
  // Starts at -1, so the result is one less than the number of windows with ink: five of them give
  // 4.
  result.occupation = -1;
  for (int pos = end; pos >= origin && pos != -1;) {
    const Cut& c = cuts[pos - origin];
    result.cuts.insert(result.cuts.begin(), pos);
    result.faked.insert(result.faked.begin(), c.faked);
    // The e columns next to each cut are left out, so ink that just spills over an edge does not
    // make a cell occupied. For a cut at 100 with q = 20 and e = 2 the columns 82 to 97 are looked
    // at.
    for (int col = pos - q + e; col < pos - e; ++col) {
      if (P(col) != 0) {
        ++result.occupation;
        break;
      }
    }
    if (c.pred < 0) break;
    pos = c.pred;
  }
  result.mid_cuts = end_cut.mid_cuts;
  // The sum of squared deviations, not their mean. The steps 19 and 21 give 802 - 1600 / 2 = 2,
  // and PitchSpread divides by the occupation later.
  result.sync_rating =
      end_cut.regions > 0 ? end_cut.squares - end_cut.sum * end_cut.sum / end_cut.regions : 0.0;
  // A sum of squares about its mean can fall below 0 just through rounding.
  if (result.sync_rating < 0) {
    tprintf("Impossible sqsum=%g, mean=%g, total=%d\n", end_cut.squares,
            end_cut.regions > 0 ? end_cut.sum / end_cut.regions : 0.0, end_cut.regions);
  }
  return result;
}

}  // namespace

// Cuts are free where the projection has no ink, whatever the character boxes say.
PitchSegmentation SegmentAtPitch(const IntHistogram& projection, int left_limit, int right_limit,
                                 int pitch, int pitch_error, float projection_scale) {
  return SegmentProjection(projection, left_limit, right_limit, pitch, pitch_error,
                           projection_scale, nullptr);
}

// Cuts are free just outside the boxes, so a character made of separate strokes is not split at
// its inner gap without cost.
PitchSegmentation SegmentAtPitchFollowingBoxes(const IntHistogram& projection, int left_limit,
                                               int right_limit, int pitch, int pitch_error,
                                               float projection_scale,
                                               const std::vector<TBOX>& boxes) {
  return SegmentProjection(projection, left_limit, right_limit, pitch, pitch_error,
                           projection_scale, &boxes);
}

namespace {

// The pitch spread of a row segmented word by word: words are split at gaps of at least
// space_size, each is segmented on its own, and the spread measures how far the distances
// between consecutive cuts (within and across words) are from whole numbers of pitches.
float WordPitchSpread(TO_ROW* row, float space_size, float pitch, float* occupation_spread,
                      int* mid_cuts, std::vector<int>* cells, bool testing) {
  // Nothing can be measured here; ten times the space size stands for a very poor fit.
  if (row->blob_list()->empty() || row->projection.bucket_count() == 0) return 10 * space_size;
  const std::vector<CharBox> boxes = RowBoxes(row);
  const float projection_scale = static_cast<float>(row->xheight * textord_projection_scale);
  // The same lower limit of 3 as in the segmentation, so that the cuts are measured against the
  // pitch they were made with.
  const double q = std::max(3, static_cast<int>(pitch));  // the segmentation's pitch
  double squares = 0.0;
  int distances = 0, occupation = 0;
  int previous_cut = std::numeric_limits<int>::min();
  size_t start = 0;
  while (start < boxes.size()) {
    size_t end = start + 1;
    while (end < boxes.size() && boxes[end].box.left() - boxes[end - 1].box.right() < space_size) {
      ++end;
    }
    const int left = boxes[start].box.left(), right = boxes[end - 1].box.right();
    const PitchSegmentation seg =
        pitsync_linear_version < 4
            ? SegmentAtPitchFollowingBoxes(row->projection, left, right, static_cast<int>(pitch), 2,
                                           projection_scale, BoxesOf(boxes, start, end))
            : SegmentAtPitch(row->projection, left, right, static_cast<int>(pitch), 2,
                             projection_scale);
    if (testing) {
      tprintf("Word ending at (%d,%d), len=%d, sync rating=%g, ", right,
              static_cast<int>(row->intercept()), static_cast<int>(seg.cuts.size()),
              seg.sync_rating);
      for (size_t i = 0; i < seg.cuts.size(); ++i) {
        if (seg.faked[i]) tprintf("(F)");
        tprintf("%d, ", seg.cuts[i]);
      }
      tprintf("\n");
    }
    for (int cut : seg.cuts) {
      // The chain of a word can begin in the margin before it, where the chain of the last word
      // may have ended. Cuts that do not lie to the right of the last one are dropped, which keeps
      // cells strictly rising.
      if (!cells->empty() && cut <= cells->back()) continue;  // words share no cuts
      if (previous_cut != std::numeric_limits<int>::min()) {
        const double distance = cut - previous_cut;
        // Distance from the nearest whole number of pitches. With q = 20 a distance of 43 is two
        // pitches and 3 over, so 9 is added; a wide space between words thus costs nothing if it
        // fits the grid.
        const double deviation = distance - q * std::round(distance / q);
        squares += deviation * deviation;
        ++distances;
      }
      previous_cut = cut;
      cells->push_back(cut);
    }
    // A word whose ink lies wholly beside the inspected windows gives -1, which must not lower the
    // sum.
    occupation += std::max(0, seg.occupation);
    *mid_cuts += seg.mid_cuts;
    start = end;
  }
  *occupation_spread = static_cast<float>(occupation);
  return distances > 0 ? static_cast<float>(std::sqrt(squares / distances)) : 10 * space_size;
}

}  // namespace

float PitchSpread(TO_ROW* row, float space_size, float pitch, float* occupation_spread,
                  int* mid_cuts, std::vector<int>* cells, bool testing) {
  cells->clear();
  *mid_cuts = 0;
  *occupation_spread = 0.0f;
  // Bit 2 of the version selects one segmentation over the whole row; without it the row is cut
  // word by word. In both ways versions below 4 follow the boxes and later ones the projection.
  if ((pitsync_linear_version & 2) == 0) {
    return WordPitchSpread(row, space_size, pitch, occupation_spread, mid_cuts, cells, testing);
  }
  if (row->blob_list()->empty() || row->projection.bucket_count() == 0) return 10 * pitch;
  const float projection_scale = static_cast<float>(row->xheight * textord_projection_scale);
  const PitchSegmentation seg =
      pitsync_linear_version < 4
          ? SegmentAtPitchFollowingBoxes(row->projection, row->projection_left,
                                         row->projection_right, static_cast<int>(pitch), 2,
                                         projection_scale, BoxesOf(RowBoxes(row)))
          : SegmentAtPitch(row->projection, row->projection_left, row->projection_right,
                           static_cast<int>(pitch), 2, projection_scale);
  *cells = seg.cuts;
  *mid_cuts = seg.mid_cuts;
  *occupation_spread = static_cast<float>(seg.occupation);
  if (testing) {
    tprintf("Row ending at (%d,%d), len=%d, sync rating=%g, ", row->projection_right,
            static_cast<int>(row->intercept()), static_cast<int>(seg.cuts.size()), seg.sync_rating);
    for (size_t i = 0; i < seg.cuts.size(); ++i) {
      if (seg.faked[i]) tprintf("(F)");
      tprintf("%d, ", seg.cuts[i]);
    }
    tprintf("\n");
  }
  // Deviation per occupied cell: a rating of 36 over an occupation of 9 gives 2. Without a
  // positive occupation the row is too short to judge and gets a spread of ten pitches.
  if (seg.occupation > 0)
    return static_cast<float>(std::sqrt(std::max(0.0, seg.sync_rating) / seg.occupation));
  return 10 * pitch;
}

namespace {

// The faster tuning: no segmentation. For each candidate pitch (whole pixels within
// textord_pitch_range of the truncated starting pitch) and each phase of its grid, the gaps between
// characters are compared with the grid: a gap holding a grid line costs nothing, any other costs
// the squared distance to the nearest line. The spread is the rms cost at the best pitch and phase,
// and the cells are that grid's lines over the row.
float FastTuneRowPitch(TO_ROW* row, float* pitch, float* occupation_spread, int* mid_cuts,
                       bool testing) {
  const std::vector<CharBox> boxes = RowBoxes(row);
  const float start_pitch = *pitch;
  *mid_cuts = 0;
  *occupation_spread = 0.0f;
  row->char_cells()->clear();
  std::vector<std::pair<int, int>> gaps;  // [prev.right, next.left] of separated characters
  for (size_t i = 1; i < boxes.size(); ++i) {
    // Touching or overlapping characters leave no gap to compare with the grid.
    if (boxes[i].box.left() > boxes[i - 1].box.right()) {
      gaps.emplace_back(boxes[i - 1].box.right(), boxes[i].box.left());
    }
  }
  // A grid can be fitted to one gap at any pitch, so fewer than two gaps prove nothing and the
  // spread is set high.
  if (gaps.size() < 2 || start_pitch < 3) return 10 * start_pitch;
  const double origin = boxes[0].box.left();
  auto cost_at = [&](double p, double phase) {
    double squares = 0.0;
    for (const auto& [lo, hi] : gaps) {
      // The grid line nearest the gap, measured from the gap's nearer end.
      const double k = std::round(((lo + hi) / 2.0 - origin - phase) / p);
      const double line = origin + phase + k * p;
      // A line inside the gap costs nothing. With a grid at 0, 20, 40 a gap from 36 to 38 misses
      // the line at 40 by 2 and costs 4.
      const double miss = line < lo ? lo - line : line > hi ? line - hi : 0.0;
      squares += miss * miss;
    }
    return squares / gaps.size();
  };
  int best_delta = 0;
  double best = std::numeric_limits<double>::max(), best_phase = 0.0;
  // Whole-pixel pitches, as the segmentation uses.
  const int base_pitch = static_cast<int>(start_pitch);
  for (int d = -textord_pitch_range; d <= textord_pitch_range; ++d) {
    const double p = base_pitch + d;
    if (p < 3) continue;
    // The phase moves the whole grid to the right in steps of one pixel; a full pitch would repeat
    // phase 0.
    for (int phase = 0; phase < static_cast<int>(p); ++phase) {
      const double cost = cost_at(p, phase);
      // Ties keep the candidate nearest the starting pitch.
      if (cost < best || (cost == best && std::abs(d) < std::abs(best_delta))) {
        best = cost;
        best_delta = d;
        best_phase = phase;
      }
    }
  }
  if (testing) {
    tprintf("tune_row_pitch:start pitch=%g, best_delta=%d, count=%d\n", start_pitch, best_delta,
            static_cast<int>(gaps.size()));
  }
  *pitch = static_cast<float>(base_pitch + best_delta);
  const double p = *pitch;
  // Moves the grid back to a line at or just before the first character. With p = 20, phase 5
  // becomes origin - 15, while phase 0 stays at the origin.
  const double first_edge = origin + best_phase - p * std::ceil(best_phase / p);
  const int right = boxes.back().box.right();
  // The test looks at the line before, so the grid ends with the first line beyond the row and
  // closes the last cell. Lines from 0 at pitch 20 with right = 50 are 0, 20, 40 and 60.
  for (int k = 0; first_edge + (k - 1) * p <= right; ++k) {
    row->char_cells()->push_back(new CharCell(static_cast<int>(std::lround(first_edge + k * p))));
  }
  // Occupation: the cells holding the centre of some character.
  int occupied = 0, last_cell = std::numeric_limits<int>::min();
  for (const CharBox& b : boxes) {
    const int cell =
        static_cast<int>(std::floor(((b.box.left() + b.box.right()) / 2.0 - first_edge) / p));
    // Characters come from left to right, so comparing with the previous cell is enough to count
    // each cell once.
    if (cell != last_cell) ++occupied;
    last_cell = cell;
  }
  *occupation_spread = static_cast<float>(occupied);
  const float spread = static_cast<float>(std::sqrt(best));
  if (testing) tprintf("tune_row_pitch:output pitch=%g, sd=%g\n", *pitch, spread);
  return spread;
}

}  // namespace

float TuneRowPitch(TO_ROW* row, float space_size, float* pitch, float* occupation_spread,
                   int* mid_cuts, bool testing) {
  if (textord_fast_pitch_test) {
    return FastTuneRowPitch(row, pitch, occupation_spread, mid_cuts, testing);
  }
  // With the test switched off, the spread equals the pitch itself and the character cells stay as
  // they were.
  if (textord_disable_pitch_test) {
    *occupation_spread = *pitch;
    *mid_cuts = 0;
    return *pitch;
  }
  std::vector<int> cells, best_cells;
  float occ = 0.0f;
  int mids = 0;
  const float start_pitch = *pitch;
  float best_spread = PitchSpread(row, space_size, start_pitch, &occ, &mids, &cells, false);
  const float start_spread = best_spread;
  if (testing) tprintf("tune_row_pitch:start pitch=%g, sd=%g\n", start_pitch, best_spread);
  float best_pitch = start_pitch;
  float best_occ = occ;
  int best_mids = mids;
  best_cells = cells;
  // Tries whole-pixel changes upwards and then downwards from the starting pitch. A tie keeps the
  // pitch tried earlier, so the estimate stands unless another one is really better.
  for (int sign : {1, -1}) {
    for (int d = 1; d <= textord_pitch_range; ++d) {
      const float p = start_pitch + sign * d;
      if (p < 3) break;
      const float spread = PitchSpread(row, space_size, p, &occ, &mids, &cells, false);
      if (testing) tprintf("testing pitch at %g, sd=%g\n", p, spread);
      if (spread < best_spread) {
        best_spread = spread;
        best_pitch = p;
        best_occ = occ;
        best_mids = mids;
        best_cells = cells;
      }
      // A direction is given up once it is worse than the start, not merely worse than the best so
      // far, so small bumps on the way to a better pitch are passed.
      if (spread > start_spread) break;
    }
  }
  *pitch = best_pitch;
  *occupation_spread = best_occ;
  *mid_cuts = best_mids;
  // Only the cells of the winning pitch reach the row, replacing those of any earlier test.
  CharCellList* list = row->char_cells();
  list->clear();
  for (int x : best_cells) list->push_back(new CharCell(x));
  return best_spread;
}

namespace {

// Clusters the row's gaps and reads two pairs of sizes from them: pr_nonsp and pr_space in case
// the row is proportional, fp_nonsp and fp_space in case it is fixed. Returns false when no gap is
// below maxwidth.
bool RowGapClusters(TO_ROW* row, int maxwidth, bool testing) {
  if (maxwidth < 1) return false;
  IntHistogram gaps(0, maxwidth - 1);
  const std::vector<CharBox> boxes = RowBoxes(row);
  for (size_t i = 1; i < boxes.size(); ++i) {
    const int gap = boxes[i].box.left() - boxes[i - 1].box.right();
    // Overlapping characters count as gap 0. Gaps of maxwidth or more are left out, so column gaps
    // do not pull the space size up.
    if (gap < maxwidth) gaps.add(std::max(gap, 0), 1);
  }
  if (gaps.get_total() == 0) return false;
  const float xh = row->xheight;
  gaps.smooth(static_cast<int32_t>(xh * textord_wordstats_smooth_factor + 1.5));
  std::vector<IntHistogram> clusters(kMaxClusters + 1);
  for (IntHistogram& h : clusters) h.set_range(0, maxwidth - 1);
  int count = 0, prev_count;
  // Each call lets the known clusters grow before it looks for new ones; the loop ends once a call
  // adds none or the limit is reached.
  do {
    prev_count = count;
    count =
        ClusterHistogram(gaps, static_cast<float>(xh * words_initial_lower),
                         static_cast<float>(xh * words_initial_upper),
                         static_cast<float>(textord_spacesize_ratioprop), kMaxClusters, &clusters);
  } while (count > prev_count && count < kMaxClusters);
  if (count < 1) return false;
  std::vector<float> sizes;
  for (int c = 1; c <= count; ++c) sizes.push_back(static_cast<float>(clusters[c].median()));
  std::sort(sizes.begin(), sizes.end());
  if (testing) {
    tprintf("cluster_count=%d:", count);
    for (int c = 1; c <= count; ++c) {
      tprintf(" %g(%d)", clusters[c].median(), clusters[c].get_total());
    }
    tprintf("\n");
  }
  // The nonspace size is the largest cluster below lo, the space size the first one from there
  // that reaches mid. Sizes 3, 12 and 25 with lo = 8 and mid = 10 give 3 and 12.
  const float lo = static_cast<float>(xh * words_default_prop_nonspace);
  const float mid = static_cast<float>(xh * textord_words_min_minspace);
  size_t i = 0;
  while (i < sizes.size() && sizes[i] < lo) ++i;
  if (i == 0) {
    if (testing) tprintf("No clusters below nonspace threshold!!\n");
    // With a single cluster that is not below the limit, the cluster is taken as the space and the
    // limit itself stands in for the nonspace size.
    if (sizes.size() == 1) {
      row->pr_nonsp = lo;
      row->pr_space = sizes[0];
    } else {
      row->pr_nonsp = sizes[0];
      row->pr_space = sizes[1];
    }
  } else {
    row->pr_nonsp = sizes[i - 1];
    size_t j = i;
    while (j < sizes.size() && sizes[j] < mid) ++j;
    if (j < sizes.size()) {
      row->pr_space = sizes[j];
    } else {
      if (testing) tprintf("No clusters above nonspace threshold!!\n");
      // No gap is wide enough for a space, as in a row of one word, so the space size is derived
      // from the nonspace limit.
      row->pr_space = static_cast<float>(lo * textord_spacesize_ratioprop);
    }
  }
  // The fixed pair has just one limit. Sizes 3, 12 and 25 with hi = 15 give a nonspace of 12 and a
  // space of 25; without a cluster from hi upwards the x-height serves as the space.
  const float hi = static_cast<float>(xh * words_default_fixed_space);
  size_t kk = 0;
  while (kk < sizes.size() && sizes[kk] < hi) ++kk;
  if (kk == 0) {
    if (testing) tprintf("No clusters below space threshold!!\n");
    row->fp_nonsp = hi;
    row->fp_space = sizes[0];
  } else {
    row->fp_nonsp = sizes[kk - 1];
    if (kk < sizes.size()) {
      row->fp_space = sizes[kk];
    } else {
      if (testing) tprintf("No clusters above space threshold!!\n");
      row->fp_space = xh;
    }
  }
  if (testing) {
    tprintf("Initial estimates:pr_nonsp=%g, pr_space=%g, fp_nonsp=%g, fp_space=%g\n", row->pr_nonsp,
            row->pr_space, row->fp_nonsp, row->fp_space);
  }
  return true;
}

// Collects the gaps and the centre distances of neighbouring characters within words. Returns true
// from three samples on; fewer are too few for the quartiles taken from them.
bool CountPitchGaps(TO_ROW* row, float pitch, float min_space, bool ignore_outsize,
                    bool split_outsize, int dm_gap, int maxwidth, IntHistogram* gap_stats,
                    IntHistogram* pitch_stats) {
  gap_stats->set_range(0, std::max(0, maxwidth - 1));
  pitch_stats->set_range(0, std::max(0, maxwidth - 1));
  if (pitch <= 0) return false;
  const std::vector<CharBox> boxes = RowBoxes(row);
  bool prev_valid = false;
  int prev_right = 0, prev_centre = 0;
  size_t i = 0;
  while (i < boxes.size()) {
    TBOX joined = boxes[i].box;
    size_t next = i + 1;
    while (next < boxes.size() &&
           (boxes[next].box.left() - joined.right() < dm_gap || !boxes[next].has_blob)) {
      joined += boxes[next].box;
      ++next;
    }
    const int w = joined.width();
    int units = 0;
    if (split_outsize) {
      // A wide box is treated as several characters: width 45 at pitch 20 gives 2, so units is 1.
      units = std::max(static_cast<int>(std::floor(w / pitch + 0.5)), 1) - 1;
    } else if (ignore_outsize) {
      const float ratio = w / pitch;
      // Here -1 marks a character whose width is too far from the pitch; it takes part in no
      // sample.
      units =
          (ratio > 1 - words_default_fixed_limit && ratio < 1 + words_default_fixed_limit) ? 0 : -1;
    }
    // The centre of the first character within the box. At width 45, pitch 20 and units 1 it lies
    // 12 pixels from the left edge, and the last centre, kept for the next distance, is 20 further
    // on.
    const int centre = static_cast<int>(joined.left() + (w - units * pitch) / 2);
    if (prev_valid && units >= 0) {
      gap_stats->add(std::max(0, joined.left() - prev_right), 1);
      pitch_stats->add(std::max(0, centre - prev_centre), 1);
    }
    prev_centre = static_cast<int>(centre + units * pitch);
    prev_right = joined.right();
    // The next character is paired with this one just when the gap is below min_space and this one
    // had a usable width, so distances across word spaces stay out.
    prev_valid =
        next < boxes.size() && boxes[next].box.left() - joined.right() < min_space && units >= 0;
    i = next;
  }
  return gap_stats->get_total() >= 3;
}

// Measures the pitch twice, with and without joining the pieces of dotted print, and keeps the
// version whose pitch varies less in relation to its gaps. The decision made here is no more than
// a "maybe"; TestRowPitch checks it on the ink.
bool EstimateRowPitch(TO_ROW* row, int maxwidth, int dm_gap, int block_index, int row_index,
                      float block_xheight, bool testing) {
  row->fixed_pitch = 0.0f;
  const float xh = row->xheight;
  float pitch = row->fp_space;
  // A space much wider than the x-height is a poor guess for a pitch, so the x-height is used as
  // the starting point.
  if (pitch > xh * (1 + words_default_fixed_limit)) pitch = xh;
  const float nonspace = std::min(row->fp_nonsp, pitch);
  const float min_space = (pitch + nonspace) / 2;
  IntHistogram gap_stats, pitch_stats;
  float dm_gap_iqr, dm_pitch_iqr, dm_pitch;
  if (CountPitchGaps(row, pitch, min_space, true, false, dm_gap, maxwidth, &gap_stats,
                     &pitch_stats)) {
    dm_gap_iqr = static_cast<float>(gap_stats.quantile(0.75) - gap_stats.quantile(0.25));
    dm_pitch_iqr = static_cast<float>(pitch_stats.quantile(0.75) - pitch_stats.quantile(0.25));
    dm_pitch = static_cast<float>(pitch_stats.median());
  } else {
    // Values for a count that failed: next to no variation in the gaps and a pitch variation
    // beyond what the histogram can hold.
    dm_gap_iqr = 0.0001f;
    dm_pitch_iqr = 2.0f * maxwidth;
    dm_pitch = pitch;
  }
  float gap_iqr, pitch_iqr;
  bool counted =
      CountPitchGaps(row, pitch, min_space, true, false, 0, maxwidth, &gap_stats, &pitch_stats);
  if (counted) {
    gap_iqr = static_cast<float>(gap_stats.quantile(0.75) - gap_stats.quantile(0.25));
    pitch_iqr = static_cast<float>(pitch_stats.quantile(0.75) - pitch_stats.quantile(0.25));
    if (testing) {
      tprintf("First fp iteration:initial_pitch=%g, gap_iqr=%g, pitch_iqr=%g, pitch=%g\n", pitch,
              gap_iqr, pitch_iqr, pitch_stats.median());
    }
    const float initial = pitch;
    pitch = static_cast<float>(pitch_stats.median());
    // The measured pitch is smaller than the limit used for spaces, so real spaces may have passed
    // as character gaps. The count is repeated with the pitch itself as the limit.
    if (min_space > pitch &&
        CountPitchGaps(row, pitch, pitch, true, false, 0, maxwidth, &gap_stats, &pitch_stats)) {
      gap_iqr = static_cast<float>(gap_stats.quantile(0.75) - gap_stats.quantile(0.25));
      pitch_iqr = static_cast<float>(pitch_stats.quantile(0.75) - pitch_stats.quantile(0.25));
      if (testing) {
        tprintf("Revised fp iteration:initial_pitch=%g, gap_iqr=%g, pitch_iqr=%g, pitch=%g\n",
                initial, gap_iqr, pitch_iqr, pitch_stats.median());
      }
    }
  } else {
    gap_iqr = 0.0001f;
    pitch_iqr = 3.0f * maxwidth;
  }
  if (textord_debug_pitch_metric) {
    const char verdict = dm_pitch_iqr > maxwidth && pitch_iqr > maxwidth
                             ? 'D'
                             : (dm_pitch_iqr * gap_iqr >= dm_gap_iqr * pitch_iqr ? 'S' : 'M');
    tprintf("Blk=%d:Row=%d:%c:p_iqr=%g:g_iqr=%g:dm_p_iqr=%g:dm_g_iqr=%g:%c:", block_index,
            row_index, 'X', pitch_iqr, gap_iqr, dm_pitch_iqr, dm_gap_iqr, verdict);
  }
  // The histograms end below maxwidth, so larger values come just from the failure settings:
  // neither count had enough samples.
  if (dm_pitch_iqr > maxwidth && pitch_iqr > maxwidth) {
    row->pitch_decision = PITCH_UNKNOWN;
    if (textord_debug_pitch_metric) tprintf("\n");
    return false;
  }
  // Compares the two ratios of pitch to gap variation by cross-multiplying, which needs no
  // division by a gap variation of 0. With 4 / 10 joined and 3 / 10 plain, 4 * 10 >= 10 * 3 picks
  // the plain version, as does a tie.
  if (dm_pitch_iqr * gap_iqr >= dm_gap_iqr * pitch_iqr) {
    if (testing) {
      tprintf("Choosing non dm version:pitch_iqr=%g, gap_iqr=%g, dm_pitch_iqr=%g, dm_gap_iqr=%g\n",
              pitch_iqr, gap_iqr, dm_pitch_iqr, dm_gap_iqr);
    }
    gap_iqr = static_cast<float>(gap_stats.quantile(0.75) - gap_stats.quantile(0.25));
    pitch_iqr = static_cast<float>(pitch_stats.quantile(0.75) - pitch_stats.quantile(0.25));
    pitch = static_cast<float>(pitch_stats.median());
    row->used_dm_model = false;
  } else {
    if (testing) {
      tprintf("Choosing dm version:pitch_iqr=%g, gap_iqr=%g, dm_pitch_iqr=%g, dm_gap_iqr=%g\n",
              pitch_iqr, gap_iqr, dm_pitch_iqr, dm_gap_iqr);
    }
    gap_iqr = dm_gap_iqr;
    pitch_iqr = dm_pitch_iqr;
    pitch = dm_pitch;
    row->used_dm_model = true;
  }
  const float X = block_xheight;
  // In fixed-pitch print the centres are evenly spaced while the gaps change with the width of the
  // letters, so the pitch must vary clearly less than the gaps.
  const bool maybe_fixed = pitch_iqr < gap_iqr * textord_fpiqr_ratio &&
                           pitch_iqr < X * textord_max_pitch_iqr &&
                           pitch < X * textord_words_default_maxspace;
  row->pitch_decision = maybe_fixed ? PITCH_MAYBE_FIXED : PITCH_MAYBE_PROPORTIONAL;
  if (textord_debug_pitch_metric) {
    tprintf("rev_p_iqr=%g:rev_g_iqr=%g:pitch=%g:", pitch_iqr, gap_iqr, pitch);
    tprintf("p_iqr/g=%g:p_iqr/x=%g:iqr_res=%c:\n", gap_iqr > 0 ? pitch_iqr / gap_iqr : 0.0,
            X > 0 ? pitch_iqr / X : 0.0, maybe_fixed ? 'F' : 'P');
  }
  row->fixed_pitch = pitch;
  row->kern_size = static_cast<float>(gap_stats.median());
  // Halfway between nonspace and pitch: 20 and 5.5 give 25 / 2 = 12 in whole numbers. The pitch
  // may have shrunk since nonspace was set, hence the upper limit.
  const int limit = std::min(static_cast<int>(pitch + nonspace) / 2, static_cast<int>(pitch));
  row->min_space = row->max_nonspace = row->space_threshold = limit;
  row->space_size = pitch;
  return true;
}

void RowPitches(TO_BLOCK* block, int block_index, bool testing) {
  int row_index = 1;
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++row_index) {
    TO_ROW* row = it.data();
    // The sizes below are multiples of the x-height, so without one the row stays undecided until
    // the votes.
    if (row->xheight <= 0) {
      row->fixed_pitch = 0.0f;
      row->pitch_decision = PITCH_UNKNOWN;
      continue;
    }
    // Made here because the pitch tests of the next pass read the projection.
    ComputeRowProjection(row);
    const int maxwidth = static_cast<int>(std::ceil(row->xheight * textord_words_maxspace));
    if (RowGapClusters(row, maxwidth, testing) &&
        EstimateRowPitch(row, maxwidth, textord_dotmatrix_gap + 1, block_index, row_index,
                         block->xheight, testing)) {
      // An estimate can succeed with a median pitch of 0; the row then uses its proportional
      // sizes.
      if (row->fixed_pitch == 0) {
        row->kern_size = row->pr_nonsp;
        row->space_size = row->pr_space;
      }
    } else {
      row->fixed_pitch = 0.0f;
      row->pitch_decision = PITCH_UNKNOWN;
    }
  }
}

// Runs of blobs of one repeated set leave the row as words of their own.
void CollectRepeatedWords(TO_BLOCK* block) {
  if (!BlockIsText(block)) return;
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    TO_ROW* row = row_it.data();
    if (MarkRepeatedSets(row, block->line_size) <= 0) continue;
    WERD_IT word_it(row->rep_words());
    word_it.move_to_last();
    BLOBNBOX_IT it(row->blob_list());
    it.mark_cycle_pt();
    while (!it.cycled_list()) {
      const int set = it.data()->repeated_set();
      // A run does not begin with a piece joined to its predecessor, as that would tear a
      // character apart.
      if (set == 0 || it.data()->joined_to_prev()) {
        it.forward();
        continue;
      }
      C_BLOB_LIST blobs;
      C_BLOB_IT blob_it(&blobs);
      while (!it.cycled_list() && it.data()->repeated_set() == set) {
        // The run is taken out of the row for good: the outlines pass to the new word, and the
        // emptied box is deleted below.
        BLOBNBOX* box = it.extract();
        C_BLOB* cblob = box->remove_cblob();
        if (cblob != nullptr) {
          if (box->joined_to_prev() && !blobs.empty()) {
            // Pieces of one character stay one blob.
            C_OUTLINE_IT to_it(blob_it.data()->out_list());
            to_it.move_to_last();
            C_OUTLINE_IT from_it(cblob->out_list());
            for (from_it.mark_cycle_pt(); !from_it.cycled_list(); from_it.forward()) {
              to_it.add_after_then_move(from_it.extract());
            }
            delete cblob;
          } else {
            blob_it.add_to_end(cblob);
            blob_it.move_to_last();
          }
        }
        delete box;
        it.forward();
      }
      // Boxes without outlines leave nothing to make a word of.
      if (blobs.empty()) continue;
      WERD* word = new WERD(&blobs, 1);
      word->set_flag(W_REP_CHAR, true);
      word->set_flag(W_DONT_CHOP, true);
      // The iterator moves on with each insertion, so the words keep their order from left to
      // right.
      word_it.add_after_then_move(word);
    }
  }
}

// Sets the block's spacing from fixed multiples of the x-height and then starts the measurement of
// its rows. The defaults remain in force where nothing could be measured.
void BlockPitchDefaults(TO_BLOCK* block, int index, bool testing) {
  const TBOX& box = block->block->bounding_box();
  if (textord_debug_pitch_test && testing) {
    tprintf("Block %d at (%d,%d)->(%d,%d)\n", index, box.left(), box.bottom(), box.right(),
            box.top());
  }
  const float xh = block->xheight;
  block->min_space = static_cast<int32_t>(std::floor(xh * textord_words_default_minspace));
  block->max_nonspace = static_cast<int32_t>(std::ceil(xh * textord_words_default_nonspace));
  block->fixed_pitch = 0.0f;
  block->space_size = static_cast<float>(block->min_space);
  block->kern_size = static_cast<float>(block->max_nonspace);
  block->pr_nonsp = static_cast<float>(xh * words_default_prop_nonspace);
  block->pr_space = static_cast<float>(block->pr_nonsp * textord_spacesize_ratioprop);
  if (block->get_rows()->empty()) return;
  if (xh <= 0) {
    // Without an x-height nothing can be measured; the rows are decided from neighbours.
    TO_ROW_IT it(block->get_rows());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      it.data()->fixed_pitch = 0.0f;
      it.data()->pitch_decision = PITCH_UNKNOWN;
    }
    return;
  }
  // Repeated runs such as dot leaders must leave first, since their even spacing would make a
  // proportional row look fixed.
  CollectRepeatedWords(block);
  RowPitches(block, index, testing && textord_debug_pitch_test);
}

// Tests the estimated pitch on the row's ink and turns it into a definite, probable or open
// decision by the spread in relation to the pitch. As a side effect it stores the tuned pitch and
// the character cells.
void TestRowPitch(TO_ROW* row, TO_BLOCK* block, int index) {
  const float n = std::min(row->fp_nonsp, row->fixed_pitch);
  if (textord_all_prop ||
      (block->block->poly_block() != nullptr && !block->block->poly_block()->IsText())) {
    row->pitch_decision = PITCH_PROPORTIONAL;
    return;
  }
  float pitch = row->fixed_pitch;
  float occupation = 0.0f;
  int mid_cuts = 0;
  // The word gap handed over lies a quarter of the way from the nonspace size to the pitch: pitch
  // 20 and n = 8 give (20 + 24) / 4 = 11.
  const float sd = TuneRowPitch(row, (row->fixed_pitch + 3 * n) / 4, &pitch, &occupation, &mid_cuts,
                                index == textord_debug_block);
  row->fixed_pitch = pitch;
  const bool linear = (pitsync_linear_version & 3) == 3;
  PitchDecision decision;
  // With both low version bits set, a small spread alone is not enough, because a short row fits
  // almost any pitch. It also takes dotted print, more than 20 occupied cells, or a perfect fit
  // over more than 10.
  if (sd < textord_words_pitchsd_threshold * pitch &&
      (!linear || row->used_dm_model || occupation > 20 || (sd == 0 && occupation > 10))) {
    // Rows in capitals get no more than a "maybe", whatever their fit.
    decision =
        (sd < textord_words_def_fixed * pitch && !row->all_caps && (!linear || occupation > 20))
            ? PITCH_FIXED
            : PITCH_MAYBE_FIXED;
  } else if (!linear || occupation > 20 || mid_cuts > 0 ||
             sd >= textord_words_pitchsd_threshold * pitch) {
    decision = sd < textord_words_def_prop * pitch ? PITCH_MAYBE_PROPORTIONAL : PITCH_PROPORTIONAL;
  } else {
    // A good fit over too few cells and without cuts through joined ink speaks for neither side.
    // The votes of other rows decide such a row later.
    decision = PITCH_UNKNOWN;
  }
  row->pitch_decision = decision;
  if (textord_debug_pitch_metric) {
    // Indexed by the decision's value, so the order must follow the enumeration.
    static const char* kNames[] = {"??", "DF", "MF", "DP", "MP", "DF", "DP"};
    tprintf(":sd/p=%g:occ=%g:init_res=%s\n", pitch > 0 ? sd / pitch : 0.0, occupation,
            kNames[decision]);
  }
}

// Tests the rows that have an estimate, gives the others their proportional sizes, and sums the
// outcomes up into a decision for the block.
void VoteBlockPitch(TO_BLOCK* block, int index, bool testing) {
  int counts[7] = {0};
  TO_ROW_IT it(block->get_rows());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW* row = it.data();
    if (row->xheight > 0 && row->fixed_pitch > 0) TestRowPitch(row, block, index);
    if (row->fixed_pitch == 0) {
      row->kern_size = row->pr_nonsp;
      row->space_size = row->pr_space;
    }
    ++counts[row->pitch_decision];
  }
  if (testing && (textord_debug_pitch_test || textord_blocksall_prop || textord_blocksall_fixed)) {
    tprintf("Initially:");
    tprintf("Block %d has (%d,%d,%d)", index, counts[PITCH_FIXED], counts[PITCH_MAYBE_FIXED],
            counts[PITCH_FIXED_CORRECTED]);
    if (textord_blocksall_prop &&
        (counts[PITCH_FIXED] || counts[PITCH_MAYBE_FIXED] || counts[PITCH_FIXED_CORRECTED])) {
      tprintf(" (Wrongly)");
    }
    tprintf(" fixed, (%d,%d,%d)", counts[PITCH_PROPORTIONAL], counts[PITCH_MAYBE_PROPORTIONAL],
            counts[PITCH_PROPORTIONAL_CORRECTED]);
    if (textord_blocksall_fixed &&
        (counts[PITCH_PROPORTIONAL] || counts[PITCH_MAYBE_PROPORTIONAL] ||
         counts[PITCH_PROPORTIONAL_CORRECTED])) {
      tprintf(" (Wrongly)");
    }
    tprintf(" prop, %d dunno\n", counts[PITCH_UNKNOWN]);
  }
  const int V = textord_words_veto_power;
  const int F = counts[PITCH_FIXED], P = counts[PITCH_PROPORTIONAL];
  const int f = counts[PITCH_MAYBE_FIXED], p = counts[PITCH_MAYBE_PROPORTIONAL];
  // One side must outnumber the other by more than the factor V. With V = 3, seven fixed rows beat
  // two proportional ones, but six do not and leave the block open. Probable rows count just when
  // there is no definite one.
  if (F > P * V) {
    block->pitch_decision = PITCH_FIXED;
  } else if (P > F * V) {
    block->pitch_decision = PITCH_PROPORTIONAL;
  } else if (F > 0 || P > 0) {
    block->pitch_decision = PITCH_UNKNOWN;
  } else if (f > p * V) {
    block->pitch_decision = PITCH_MAYBE_FIXED;
  } else if (p > f * V) {
    block->pitch_decision = PITCH_MAYBE_PROPORTIONAL;
  } else {
    block->pitch_decision = PITCH_UNKNOWN;
  }
}

// Settles a row without a definite decision by the votes of rows of similar size, first in its own
// block and then on the rest of the page. Rows are handled in order, so those corrected earlier
// already vote with their new decision.
void CorrectRowPitch(TO_ROW* row, TO_BLOCK_LIST* blocks, int block_number, int row_number) {
  if (row->pitch_decision == PITCH_FIXED || row->pitch_decision == PITCH_PROPORTIONAL) {
    if (row->pitch_decision == PITCH_PROPORTIONAL) {
      // The tested pitch and its cells are cleared, as later code must not take them for those of
      // a fixed row.
      row->fixed_pitch = 0.0f;
      row->char_cells()->clear();
    }
    return;
  }
  const int V = textord_words_veto_power;
  // At least 1, so that a row without an x-height still gets a valid histogram range.
  const int maxwidth =
      std::max(1, static_cast<int>(std::ceil(row->xheight * textord_words_maxspace)));
  IntHistogram block_pitches(0, maxwidth - 1), like_pitches(0, maxwidth - 1);
  int block_votes = 0, like_votes = 0, other_votes = 0;
  const double sim = textord_pitch_rowsimilarity;
  TO_BLOCK_IT block_it(blocks);
  int text_index = 0;
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_BLOCK* block = block_it.data();
    if (!BlockIsText(block)) continue;
    ++text_index;
    TO_ROW_IT it(block->get_rows());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      TO_ROW* other = it.data();
      bool similar;
      // Rows in capitals are compared by x-height plus ascender rise, others by x-height alone.
      // With a similarity of 0.1, a height of 30 matches those between 27 and 33.
      if (row->all_caps) {
        const double mine = row->xheight + row->ascrise;
        const double theirs = other->xheight + other->ascrise;
        similar = theirs > mine * (1 - sim) && theirs < mine * (1 + sim);
      } else {
        similar =
            other->xheight > row->xheight * (1 - sim) && other->xheight < row->xheight * (1 + sim);
      }
      // The block number counts text blocks alone, just as DecidePitch does when it passes
      // block_number; the two counts must stay in step.
      int* votes =
          similar ? (text_index == block_number ? &block_votes : &like_votes) : &other_votes;
      IntHistogram* hist =
          similar ? (text_index == block_number ? &block_pitches : &like_pitches) : nullptr;
      const int pitch = static_cast<int>(other->fixed_pitch);
      // Definite rows vote with weight V, probable and corrected ones with 1, fixed for and
      // proportional against. Only fixed rows enter their pitch, with the same weight, so the
      // median leans towards definite ones.
      switch (other->pitch_decision) {
        case PITCH_FIXED:
          *votes += V;
          if (hist != nullptr) hist->add(pitch, V);
          break;
        case PITCH_MAYBE_FIXED:
        case PITCH_FIXED_CORRECTED:
          *votes += 1;
          if (hist != nullptr) hist->add(pitch, 1);
          break;
        case PITCH_PROPORTIONAL:
          *votes -= V;
          break;
        case PITCH_MAYBE_PROPORTIONAL:
        case PITCH_PROPORTIONAL_CORRECTED:
          *votes -= 1;
          break;
        default:
          break;
      }
    }
  }
  if (textord_debug_pitch_metric) {
    tprintf(":b_votes=%d:l_votes=%d:o_votes=%d", block_votes, like_votes, other_votes);
    tprintf("x=%g:asc=%g\n", row->xheight, row->ascrise);
  }
  // The row's own block needs more than V votes. With V = 3 one definite fixed row alone gives 3
  // and is not enough; one probable row more makes 4. Otherwise any surplus among similar rows
  // elsewhere decides.
  if (block_votes > V) {
    row->pitch_decision = PITCH_FIXED_CORRECTED;
    row->fixed_pitch = static_cast<float>(block_pitches.median());
  } else if (block_votes <= V && like_votes > 0) {
    row->pitch_decision = PITCH_FIXED_CORRECTED;
    row->fixed_pitch = static_cast<float>(like_pitches.median());
  } else {
    row->pitch_decision = PITCH_PROPORTIONAL_CORRECTED;
    if (block_votes == 0 && like_votes == 0 && other_votes > 0 &&
        (textord_debug_pitch_test || textord_debug_pitch_metric)) {
      tprintf("Warning:row %d of block %d set prop with no like rows against trend\n", row_number,
              block_number);
    }
  }
  if (row->pitch_decision == PITCH_FIXED_CORRECTED) {
    if (row->fixed_pitch < textord_min_xheight) {
      if (block_votes > 0) {
        row->fixed_pitch = static_cast<float>(block_pitches.median());
      } else if (like_votes > 0) {
        row->fixed_pitch = static_cast<float>(like_pitches.median());
      } else {
        tprintf("Warning:guessing pitch as xheight on row %d, block %d\n", row_number,
                block_number);
        row->fixed_pitch = row->xheight;
      }
      // Whatever the source, the pitch is kept at or above the smallest x-height, so the cells
      // keep a usable width.
      row->fixed_pitch = std::max<float>(row->fixed_pitch, textord_min_xheight);
    }
    const float pitch = row->fixed_pitch;
    // The spacing follows from the pitch alone: a pitch of 20 gives kern 5, min_space 12,
    // max_nonspace 8 and a threshold of 10.
    row->kern_size = pitch / 4;
    row->min_space = static_cast<int32_t>(pitch * 0.6);
    row->max_nonspace = static_cast<int32_t>(pitch * 0.4);
    row->space_threshold = (row->min_space + row->max_nonspace) / 2;
    row->space_size = pitch;
    // Rows that were not tuned in the voting pass have no cells yet. They get them here at the
    // pitch taken from their neighbours.
    if (!row->blob_list()->empty() && row->char_cells()->empty()) {
      // Rows skipped for lack of an x-height have no projection so far, and the tuning reads it.
      if (row->projection.bucket_count() == 0) ComputeRowProjection(row);
      float p = pitch, occ;
      int mids;
      TuneRowPitch(row, (pitch + 3 * row->max_nonspace) / 4, &p, &occ, &mids, false);
      row->fixed_pitch = std::max<float>(p, textord_min_xheight);
    }
  } else {
    row->fixed_pitch = 0.0f;
    row->char_cells()->clear();
  }
}

}  // namespace

// Runs the passes one after the other over the whole page, because the correction of a row needs
// the tested decisions of all blocks and not just those before it.
void DecidePitch(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks, float gradient,
                 const FPOINT& rotation, bool testing) {
  TO_BLOCK_IT it(blocks);
  int index = 1;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
    BlockPitchDefaults(it.data(), index, testing);
  }
  if (textord_blockndoc_fixed && textord_debug_pitch_metric) {
    tprintf(
        "try_doc:props=%d:fixed=%d:pitch=%d:final_pitch=%g:pitch_sd=%g:sp_sd=%g:sd/trc=%g:sd/"
        "p=%g:sd/trc/p=%g\n",
        0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  }
  index = 1;
  // The estimates of the first pass are tested on the ink here, before any row is corrected by
  // votes.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
    VoteBlockPitch(it.data(), index, testing);
  }
  int block_number = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_BLOCK* block = it.data();
    if (!BlockIsText(block)) continue;
    // Increased for text blocks only, to agree with the count that CorrectRowPitch makes itself.
    ++block_number;
    int row_number = 1;
    TO_ROW_IT row_it(block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward(), ++row_number) {
      CorrectRowPitch(row_it.data(), blocks, block_number, row_number);
    }
  }
  // Rows of non-text blocks still need a word-making decision.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TO_ROW_IT row_it(it.data()->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      TO_ROW* row = row_it.data();
      // The correction pass left out non-text blocks, so a row there may still be undecided; it is
      // made proportional, which needs neither pitch nor cells.
      if (!PitchIsFixed(row->pitch_decision) && !PitchIsProportional(row->pitch_decision)) {
        row->pitch_decision = PITCH_PROPORTIONAL_CORRECTED;
        row->fixed_pitch = 0.0f;
      }
    }
  }
}

}  // namespace vellacore
