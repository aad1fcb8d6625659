// Neighbour search, direction flows and smoothing of blobs; the first partitions.
#include "textord/strokewidth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <allheaders.h>

#include <cstdint>
#include <set>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"
#include "textord/textlineprojection.h"

namespace vellacore {

namespace {

// Reported for a side without a neighbour. It is larger than the gaps and sizes met here, so the
// smaller of two gaps comes from the side that has a neighbour, and with no neighbour on either
// side both values stay at 32767.
const int kNoGap = 32767;
// Two strokes match when they differ by at most this fraction of the first one plus the constant
// below. A stroke of 8 gives 8 * 0.125 + 1.5 = 2.5, so 5.5 to 10.5 matches it.
const double kStrokeWidthFraction = 0.125;
const double kStrokeWidthConstant = 1.5;
// With fewer blobs than this around it, a blob gets no vote from its surroundings and keeps both
// directions possible.
const int kMinNeighbourhood = 4;
const int kSmoothingPasses = 3;
// Broken CJK pieces merge into a cell up to this much bigger than the typical character,
// no longer than this many times its width, with looser stroke matching.
const double kBrokenCJKSizeSlack = 1.1;
// Longest allowed shape of a merged cell: 60 x 40 still passes, 61 x 40 does not.
const double kBrokenCJKMaxAspect = 1.5;
const double kBrokenCJKStrokeFraction = 0.25;
const int kMaxStablePassesCJK = 10;

void PrintBox(const char* heading, const TBOX& box) {
  tprintf("%s(%d,%d)->(%d,%d)\n", heading, box.left(), box.bottom(), box.right(), box.top());
}

// True when one value is more than factor times the other. The comparison is strict: 10 and 50 do
// not differ by a factor of 5, 10 and 51 do. Zero differs from every positive value, but not from
// another zero.
bool DifferByFactor(int a, int b, int factor) { return a * factor < b || b * factor < a; }

// The page segmentation modes whose flows come from the neighbourhood.
bool IsNeighbourFlowMode(int mode) { return (mode >= 0 && mode <= 3) || mode == 12; }
const int kSingleBlockVerticalMode = 5;

int StrokeOf(const BLOBNBOX* blob) { return static_cast<int>(blob->area_stroke_width()); }

// The blob's rule limits, or no limit while tab finding has not set them.
bool CentreWithinRules(const BLOBNBOX* blob, int x) {
  // Limits that are equal or reversed count as not set, so a blob fresh from its constructor must
  // not be given real limits of zero width.
  if (blob->left_rule() >= blob->right_rule()) return true;
  return x >= blob->left_rule() && x <= blob->right_rule();
}

}  // namespace

// Directional widths take precedence: each direction known for both blobs must match, and the area
// width is consulted only when no direction is known for both. The tolerance comes from a, so the
// order of the arguments matters: with the usual tolerances 8 against 10.7 fails (2.7 > 2.5),
// while 10.7 against 8 passes (2.7 < 2.84).
bool StrokeWidthsMatch(const BLOBNBOX& a, const BLOBNBOX& b, double fraction, double constant) {
  auto close = [fraction, constant](double x, double y) {
    return std::fabs(x - y) <= x * fraction + constant;
  };
  bool horizontal = a.horz_stroke_width() > 0 && b.horz_stroke_width() > 0;
  bool vertical = a.vert_stroke_width() > 0 && b.vert_stroke_width() > 0;
  if (horizontal || vertical) {
    if (horizontal && !close(a.horz_stroke_width(), b.horz_stroke_width())) return false;
    if (vertical && !close(a.vert_stroke_width(), b.vert_stroke_width())) return false;
    return true;
  }
  return close(a.area_stroke_width(), b.area_stroke_width());
}

// Scans the grid on one side of blob, scores what it finds by overlap and nearness, and stores the
// winner in blob. A null winner is stored too, so an older neighbour in that direction is
// replaced. The return value is separate from the search result: it counts the blobs that make
// this one look like a rule line, which ClassifyBlobDirections adds up over the four directions.
int StrokeWidth::FindBestNeighbour(BlobNeighbourDir dir, bool leaders, BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int min_size = std::min(w, h), max_size = std::max(w, h);
  // The reach grows with the blob but is at least one grid cell. A 20 x 30 blob looks 2.5 *
  // sqrt(600), about 61 units, beyond its edge.
  int pad = std::max(static_cast<int>(2.5 * std::sqrt(static_cast<double>(w) * h)), gridsize_);
  TBOX search_box = box;
  switch (dir) {
    case BND_LEFT:
      search_box.set_left(box.left() - pad);
      break;
    case BND_RIGHT:
      search_box.set_right(box.right() + pad);
      break;
    case BND_BELOW:
      search_box.set_bottom(box.bottom() - pad);
      break;
    default:
      search_box.set_top(box.top() + pad);
      break;
  }
  bool horizontal = dir == BND_LEFT || dir == BND_RIGHT;
  // Overlap is measured across the search direction, so it is judged against the blob's height
  // when looking sideways and its width when looking up or down. For a height of 30, an overlap of
  // 10 makes a candidate acceptable and 15 is needed before it can be good. Leaders need just one
  // unit.
  int d = horizontal ? h : w;
  int min_good_overlap = leaders ? 1 : d / 3;
  int min_decent_overlap = leaders ? 1 : d / 2;
  bool debug = textord_debug_tabfind > 3;
  BlobGridSearch search(this);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  BLOBNBOX* best = nullptr;
  bool best_good = false;
  double best_goodness = 0.0;
  int thin = 0;
  BLOBNBOX* n;
  while ((n = search.NextRectSearch()) != nullptr) {
    if (n == blob) continue;
    const TBOX& nbox = n->bounding_box();
    if (!nbox.overlap(search_box) || !CentreWithinRules(blob, nbox.x_middle())) continue;
    int nw = nbox.width(), nh = nbox.height();
    int n_min = std::min(nw, nh), n_max = std::max(nw, nh);
    // Counts neighbours that are thicker than this blob yet much shorter. For a 100 x 3 blob a 10
    // x 12 letter counts, since 6 < 10 and 12 < 25. The count comes before the size and side
    // tests, so a neighbour rejected below still contributes.
    if (2 * min_size < n_min && n_max < max_size / 4) ++thin;
    // Both conditions must hold to reject: the long sides differ more than 5 times and the sides
    // across the search direction more than twice. A long dash beside a letter of similar height
    // therefore survives.
    if (DifferByFactor(n_max, max_size, 5) &&
        (horizontal ? DifferByFactor(nh, h, 2) : DifferByFactor(nw, w, 2))) {
      if (debug) tprintf("Bad size\n");
      continue;
    }
    // Distance runs from far edge to far edge, so a neighbour must stick out past this blob on the
    // searched side. Taking off the neighbour's own extent gives the gap: with this blob ending at
    // 50 and a neighbour at 55 to 70, distance is 20 and gap is 5. The gap is negative when the
    // boxes overlap along the search direction.
    int distance;
    switch (dir) {
      case BND_LEFT:
        distance = box.left() - nbox.left();
        break;
      case BND_RIGHT:
        distance = nbox.right() - box.right();
        break;
      case BND_BELOW:
        distance = box.bottom() - nbox.bottom();
        break;
      default:
        distance = nbox.top() - box.top();
        break;
    }
    if (distance <= 0) {
      if (debug) tprintf("On wrong side\n");
      continue;
    }
    int gap = distance - (horizontal ? nw : nh);
    int overlap = horizontal
                      ? std::min(box.top(), nbox.top()) - std::max(box.bottom(), nbox.bottom())
                      : std::min(box.right(), nbox.right()) - std::max(box.left(), nbox.left());
    // A flat neighbour such as a dash cannot cover a third of a tall letter. When its whole height
    // lies beside the blob, its width is judged instead: a 14 x 4 dash beside a letter 30 high
    // needs 10 and passes with 14. The score below still uses the real overlap of 4.
    int judged = overlap;
    if (horizontal && nw > nh && overlap == nh) judged = nw;
    if (!horizontal && nh > nw && overlap == nw) judged = nh;
    // When boxes intersect, the gap is negative and the overlap across must be at least as deep as
    // the intrusion along the search direction. With a gap of -8 an overlap of 5 is rejected,
    // because such boxes are really neighbours in the other direction.
    if (overlap < -gap) {
      if (debug) tprintf("Overlaps wrong way\n");
      continue;
    }
    if (judged < min_good_overlap) {
      if (debug) tprintf("Doesn't overlap enough\n");
      continue;
    }
    bool good = StrokeWidthsMatch(*blob, *n, kStrokeWidthFraction, kStrokeWidthConstant);
    if (overlap < min_decent_overlap || (DifferByFactor(nh, h, 2) && DifferByFactor(nw, w, 2))) {
      good = false;
    }
    // A good match doubles the score and distance divides it: overlap 20 at gap 4 gives 10 if
    // good, overlap 24 at gap 4 gives 6 if not. Gaps below 1 count as 1, which avoids a division
    // by zero for touching or overlapping boxes. On equal scores the first one found stays.
    double goodness = static_cast<double>(overlap) * (good ? 2 : 1) / std::max(gap, 1);
    if (debug) {
      tprintf("goodness = %g vs best of %g, good=%d, overlap=%d, gap=%d\n", goodness, best_goodness,
              good, overlap, gap);
    }
    if (goodness > best_goodness) {
      best_goodness = goodness;
      best = n;
      best_good = good;
    }
  }
  blob->set_neighbour(dir, best, best_good);
  return thin;
}

// Gives the nearer and the farther gap on each axis. A far side beyond the blob's own size is
// replaced by the near one, so the last letter of a line, with 5 to its left and nothing to its
// right, reports 5 and 5 rather than 5 and 32767.
void StrokeWidth::ClippedGaps(const BLOBNBOX* blob, int* h_min, int* h_max, int* v_min,
                              int* v_max) {
  const TBOX& box = blob->bounding_box();
  auto gap = [blob, &box](BlobNeighbourDir dir) {
    const BLOBNBOX* n = blob->neighbour(dir);
    if (n == nullptr) return kNoGap;
    const TBOX& nbox = n->bounding_box();
    switch (dir) {
      case BND_LEFT:
        return box.left() - nbox.right();
      case BND_RIGHT:
        return nbox.left() - box.right();
      case BND_BELOW:
        return box.bottom() - nbox.top();
      default:
        return nbox.bottom() - box.top();
    }
  };
  int left = gap(BND_LEFT), right = gap(BND_RIGHT);
  int below = gap(BND_BELOW), above = gap(BND_ABOVE);
  *h_min = std::min(left, right);
  *h_max = std::max(left, right);
  *v_min = std::min(below, above);
  *v_max = std::max(below, above);
  // The clipping needs a near side within the blob's size. If both sides are farther than that,
  // the real values stay and the axis looks open.
  int size = std::max(box.width(), box.height());
  if (*h_max > size && *h_min <= size) *h_max = *h_min;
  if (*v_max > size && *v_min <= size) *v_max = *v_min;
}

// Removes the neighbours along one axis when shape, spacing or a leader settles the direction. It
// works on the blob's own links, so another blob may go on naming this one as its neighbour.
void StrokeWidth::DropObviousNeighbours(BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int stroke = StrokeOf(blob);
  // Both sides must exceed three strokes, so a plain bar, whose short side is about one stroke, is
  // not judged by its shape. A 200 x 40 blob with stroke 5 qualifies, and as 4 * 40 < 200 it loses
  // the neighbours above and below.
  if (w > 3 * stroke && h > 3 * stroke) {
    if (4 * h < w) {
      blob->set_neighbour(BND_BELOW, nullptr, false);
      blob->set_neighbour(BND_ABOVE, nullptr, false);
      return;
    }
    if (4 * w < h) {
      blob->set_neighbour(BND_LEFT, nullptr, false);
      blob->set_neighbour(BND_RIGHT, nullptr, false);
      return;
    }
  }
  int h_min, h_max, v_min, v_max;
  ClippedGaps(blob, &h_min, &h_max, &v_min, &v_max);
  // Sideways neighbours must be very close and the vertical ones clearly farther. With a grid size
  // of 40, a horizontal gap of 6 passes the limit of 10, and the vertical gap must then exceed 26.
  // A blob next to a leader is taken as horizontal whatever its gaps are.
  if ((h_max < gridsize_ / 4 && gridsize_ / 2 + h_max < v_min) || blob->leader_on_left() ||
      blob->leader_on_right()) {
    blob->set_neighbour(BND_BELOW, nullptr, false);
    blob->set_neighbour(BND_ABOVE, nullptr, false);
  } else if (v_max < gridsize_ / 4 && gridsize_ / 2 + v_max < h_min) {
    blob->set_neighbour(BND_LEFT, nullptr, false);
    blob->set_neighbour(BND_RIGHT, nullptr, false);
  }
}

// Appends the neighbours of blob and their neighbours to out, without duplicates and without blob
// itself. The list is not cleared first, and its order follows the direction numbers.
void StrokeWidth::SecondLevelNeighbours(BLOBNBOX* blob, std::vector<BLOBNBOX*>* out) {
  auto add = [out, blob](BLOBNBOX* n) {
    if (n != nullptr && n != blob && std::find(out->begin(), out->end(), n) == out->end()) {
      out->push_back(n);
    }
  };
  for (int d = 0; d < BND_COUNT; ++d) {
    BLOBNBOX* n = blob->neighbour(static_cast<BlobNeighbourDir>(d));
    if (n == nullptr) continue;
    add(n);
    for (int d2 = 0; d2 < BND_COUNT; ++d2) add(n->neighbour(static_cast<BlobNeighbourDir>(d2)));
  }
}

// Decides which directions blob may flow in, first from its own outline, then from a vote of the
// blobs around it. The vote reads the links of blobs up to three steps away, so neighbour search
// and DropObviousNeighbours must be finished for the whole grid before the first call.
void StrokeWidth::SetNeighbourFlows(BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int box_perimeter = 2 * (w + h);
  int perimeter = blob->cblob() != nullptr ? blob->cblob()->perimeter() : box_perimeter;
  int area = blob->enclosed_area();
  // Takes two stroke widths off the perimeter. Without a measured stroke the width is estimated
  // from the area: a strip has about half its perimeter as length, so 4 * area / perimeter is
  // about two strokes. An area of 300 with perimeter 200 takes off 6. The test for a perimeter of
  // 0 or less keeps the division from failing.
  auto reduced = [perimeter, area](float stroke) {
    if (perimeter <= 0 || stroke > 0) return perimeter - 2 * static_cast<int>(stroke);
    return perimeter - area * 4 / perimeter;
  };
  if (2 * h < w) {
    // A wide blob with far more outline than a bar of its length is taken as several joined
    // letters. For a 100 x 20 box the box perimeter is 240, so the reduced outline must exceed 200
    // + 360 = 560. Such a blob is set to horizontal without asking its neighbours.
    if (reduced(blob->vert_stroke_width()) - 2 * w > 1.5 * box_perimeter) {
      blob->set_horz_possible(true);
      blob->set_vert_possible(false);
      return;
    }
  } else if (h > 2 * w) {
    if (1.5 * box_perimeter < reduced(blob->horz_stroke_width()) - 2 * h) {
      blob->set_horz_possible(false);
      blob->set_vert_possible(true);
      return;
    }
  }
  // Starts with the blobs within two steps and adds those within two steps of each direct
  // neighbour, which reaches three steps in all.
  std::vector<BLOBNBOX*> hood;
  SecondLevelNeighbours(blob, &hood);
  for (int d = 0; d < BND_COUNT; ++d) {
    BLOBNBOX* n = blob->neighbour(static_cast<BlobNeighbourDir>(d));
    if (n == nullptr) continue;
    std::vector<BLOBNBOX*> more;
    SecondLevelNeighbours(n, &more);
    for (BLOBNBOX* m : more) {
      if (m != blob && std::find(hood.begin(), hood.end(), m) == hood.end()) hood.push_back(m);
    }
  }
  int h_count = 0, v_count = 0;
  if (static_cast<int>(hood.size()) >= kMinNeighbourhood) {
    for (BLOBNBOX* n : hood) {
      int h_min, h_max, v_min, v_max;
      ClippedGaps(n, &h_min, &h_max, &v_min, &v_max);
      // A horizontal vote needs even the wider sideways gap to be below the nearer vertical one. A
      // blob whose gap ranges overlap votes for neither direction unless a leader touches it.
      if (h_max < v_min || n->leader_on_left() || n->leader_on_right()) {
        ++h_count;
      } else if (v_max < h_min) {
        ++v_count;
      }
    }
  }
  // An isolated blob gets neither direction, unlike one with a small neighbourhood, which gets
  // both. SmoothDirections skips both-false blobs in its first pass and may settle them later.
  if (hood.empty()) {
    blob->set_horz_possible(false);
    blob->set_vert_possible(false);
    return;
  }
  blob->set_horz_possible(true);
  blob->set_vert_possible(true);
  if (textord_debug_tabfind > 3) tprintf("SetFlows: h_count=%d, v_count=%d\n", h_count, v_count);
  // One side must have more than twice the votes of the other. With 7 horizontal against 3
  // vertical, 6 < 7 rules out vertical; with 6 against 3 both directions stay open, as they do
  // with no votes at all.
  if (2 * v_count < h_count) {
    blob->set_vert_possible(false);
  } else if (2 * h_count < v_count) {
    blob->set_horz_possible(false);
  }
}

// Mode 5 forces vertical text, the neighbour flow modes force nothing, and the remaining modes
// force horizontal text. A rerotation with a y part means the grid is turned relative to the page,
// which swaps the two answers. At most one of the outputs is true.
void StrokeWidth::ForcedDirections(int mode, bool* vertical_only, bool* horizontal_only) const {
  bool turned = rerotation_.y() != 0.0f;
  bool other = mode != kSingleBlockVerticalMode && !IsNeighbourFlowMode(mode);
  *vertical_only = (mode == kSingleBlockVerticalMode && !turned) || (other && turned);
  *horizontal_only = (other && !turned) || (mode == kSingleBlockVerticalMode && turned);
}

// Lets the blobs with a single direction around each blob outvote it. Changes are made in place,
// so blobs visited later in the same pass already see them.
void StrokeWidth::SmoothDirections(int mode) {
  bool vertical_only, horizontal_only;
  ForcedDirections(mode, &vertical_only, &horizontal_only);
  for (int pass = 0; pass < kSmoothingPasses; ++pass) {
    BlobGridSearch search(this);
    search.StartFullSearch();
    BLOBNBOX* blob;
    while ((blob = search.NextFullSearch()) != nullptr) {
      // The first pass settles only blobs with both directions open. Later passes visit every
      // blob, so a decided one that disagrees with its surroundings can still turn.
      if (pass == 0 && !(blob->horz_possible() && blob->vert_possible())) continue;
      std::vector<BLOBNBOX*> hood;
      SecondLevelNeighbours(blob, &hood);
      int pure_h = 0, pure_v = 0;
      for (BLOBNBOX* n : hood) {
        if (n->horz_possible() && !n->vert_possible()) ++pure_h;
        if (n->vert_possible() && !n->horz_possible()) ++pure_v;
      }
      if (textord_debug_tabfind > 3) tprintf("pure_h=%d, pure_v=%d\n", pure_h, pure_v);
      // A tie changes nothing, and neither does a majority for a direction the mode forbids.
      if (pure_h > pure_v && !vertical_only) {
        blob->set_horz_possible(true);
        blob->set_vert_possible(false);
      } else if (pure_v > pure_h && !horizontal_only) {
        blob->set_horz_possible(false);
        blob->set_vert_possible(true);
      }
    }
  }
}

// Joins the separate pieces of one character cell before neighbours are searched. Each blob below
// the cell size greedily gathers nearby pieces, and the union is kept only if its shape, its
// strokes and the free space around it agree. Merged pieces leave the grid but stay in their block
// list marked as joined, which is why later code tests joined_to_prev().
void StrokeWidth::FixBrokenCJK() {
  std::vector<int> sizes;
  {
    BlobGridSearch search(this);
    search.StartFullSearch();
    for (BLOBNBOX* b = search.NextFullSearch(); b != nullptr; b = search.NextFullSearch()) {
      sizes.push_back(std::max<int>(b->bounding_box().width(), b->bounding_box().height()));
    }
  }
  // With fewer than two blobs there is nothing to join. Beyond this point the quartile index below
  // always lies inside the vector.
  if (sizes.size() < 2) return;
  auto quartile = sizes.begin() + sizes.size() * 3 / 4;
  // The upper quartile stands for a whole character, since broken pieces pull the median down.
  // With 8 blobs it is the 7th smallest size; a quartile of 40 gives a limit of 44.
  std::nth_element(sizes.begin(), quartile, sizes.end());
  int max_size = static_cast<int>(*quartile * kBrokenCJKSizeSlack);
  bool debug = textord_debug_tabfind > 2;
  for (int pass = 0; pass < kMaxStablePassesCJK; ++pass) {
    bool changed = false;
    // The list is a snapshot, so a piece merged earlier in the pass still turns up in it and has
    // to be skipped by the joined test.
    std::vector<BLOBNBOX*> blobs = AllElements();
    for (BLOBNBOX* blob : blobs) {
      if (blob->joined_to_prev()) continue;
      TBOX box = blob->bounding_box();
      if (std::max(box.width(), box.height()) >= max_size) continue;
      if (debug) {
        tprintf("Checking for Broken CJK (max size=%d):", max_size);
        PrintBox("", box);
      }
      // Pieces that could share a character cell with it, nearest first.
      TBOX window(box.right() - max_size, box.top() - max_size, box.left() + max_size,
                  box.bottom() + max_size);
      std::vector<std::pair<int, BLOBNBOX*>> candidates;
      BlobGridSearch near(this);
      near.SetUniqueMode(true);
      near.StartRectSearch(window);
      for (BLOBNBOX* n = near.NextRectSearch(); n != nullptr; n = near.NextRectSearch()) {
        if (n == blob || n->joined_to_prev()) continue;
        const TBOX& nbox = n->bounding_box();
        // Overlap on an axis counts as 0, so intersecting pieces come first in the sorted order.
        int gap = std::max(0, box.x_gap(nbox)) + std::max(0, box.y_gap(nbox));
        candidates.emplace_back(gap, n);
      }
      std::sort(candidates.begin(), candidates.end(),
                [](const std::pair<int, BLOBNBOX*>& a, const std::pair<int, BLOBNBOX*>& b) {
                  return a.first < b.first;
                });
      std::vector<BLOBNBOX*> pieces;
      TBOX merged = box;
      for (const auto& candidate : candidates) {
        // A piece that would make the cell too big is passed over, and farther ones still get
        // their chance. Since merged grows with each accepted piece, the nearest pieces claim the
        // space first.
        TBOX bigger = merged.bounding_union(candidate.second->bounding_box());
        if (std::max(bigger.width(), bigger.height()) > max_size) continue;
        pieces.push_back(candidate.second);
        merged = bigger;
      }
      if (pieces.empty()) continue;
      int long_side = std::max(merged.width(), merged.height());
      int short_side = std::max(1, std::min<int>(merged.width(), merged.height()));
      if (long_side > kBrokenCJKMaxAspect * short_side) {
        if (debug) PrintBox("Bad final aspectratio:", merged);
        continue;
      }
      // Every piece is compared with the starting blob, not with the other pieces. One mismatch
      // drops the whole merge rather than just that piece.
      bool strokes_match = true;
      for (BLOBNBOX* piece : pieces) {
        if (!StrokeWidthsMatch(*blob, *piece, kBrokenCJKStrokeFraction, kStrokeWidthConstant)) {
          strokes_match = false;
        }
      }
      if (!strokes_match) {
        if (debug) PrintBox("Bad stroke widths:", merged);
        continue;
      }
      // The merged cell must not cut into another character.
      int others = 0;
      BlobGridSearch inside(this);
      inside.SetUniqueMode(true);
      inside.StartRectSearch(merged);
      for (BLOBNBOX* n = inside.NextRectSearch(); n != nullptr; n = inside.NextRectSearch()) {
        // The common area must be above zero, so a character that merely touches the edge of the
        // cell does not block the merge.
        if (n != blob && !n->joined_to_prev() && n->bounding_box().overlap(merged) &&
            n->bounding_box().intersection(merged).area() > 0 &&
            std::find(pieces.begin(), pieces.end(), n) == pieces.end()) {
          ++others;
        }
      }
      if (others > 0) {
        if (debug) tprintf("Too many neighbours: %d\n", others);
        continue;
      }
      // The grid files blobs by their box, so blob must come out before merge() enlarges it and go
      // back in afterwards.
      RemoveBBox(blob);
      for (BLOBNBOX* piece : pieces) {
        RemoveBBox(piece);
        blob->merge(piece);
      }
      InsertBBox(true, true, blob);
      if (debug) PrintBox("Done! Final box:", blob->bounding_box());
      changed = true;
    }
    // A blob that has grown may reach new pieces in the next pass. The loop ends at the first pass
    // without a merge, or at the pass limit.
    if (!changed) break;
  }
}

// Sets the neighbours and possible directions of the ordinary and large blobs. The steps run as
// separate loops because each one reads what the previous step left on other blobs. The grid is
// empty on return, and the results live on in the blobs.
void StrokeWidth::ClassifyBlobDirections(int mode, bool cjk, TO_BLOCK* block, bool line_trap) {
  Clear();
  InsertBlobList(&block->blobs);
  InsertBlobList(&block->large_blobs);
  if (cjk) FixBrokenCJK();
  std::vector<BLOBNBOX*> blobs = AllElements();
  for (BLOBNBOX* blob : blobs) {
    int thin = 0;
    for (BlobNeighbourDir dir : {BND_LEFT, BND_BELOW, BND_RIGHT, BND_ABOVE}) {
      thin += FindBestNeighbour(dir, false, blob);
    }
    // One much shorter but thicker neighbour is enough to treat the blob as a rule line. It loses
    // its own links, and its region type later makes RegionFlowTypesFromProjectionValue give its
    // partition a line type. A square blob ends up as vertical.
    if (line_trap && thin > 0) {
      blob->ClearNeighbours();
      for (int d = 0; d < BND_COUNT; ++d) {
        blob->set_neighbour(static_cast<BlobNeighbourDir>(d), nullptr, false);
      }
      const TBOX& box = blob->bounding_box();
      blob->set_region_type(!box.null_box() && box.height() < box.width() ? REGION_HLINE
                                                                          : REGION_VLINE);
    }
  }
  for (BLOBNBOX* blob : blobs) DropObviousNeighbours(blob);
  bool vertical_only, horizontal_only;
  ForcedDirections(mode, &vertical_only, &horizontal_only);
  // A forced direction overrides shape and neighbours completely, so SetNeighbourFlows is not
  // consulted.
  for (BLOBNBOX* blob : blobs) {
    if (vertical_only) {
      blob->set_vert_possible(true);
      blob->set_horz_possible(false);
    } else if (horizontal_only) {
      blob->set_vert_possible(false);
      blob->set_horz_possible(true);
    } else {
      SetNeighbourFlows(blob);
    }
  }
  SmoothDirections(mode);
  Clear();
}

// Compares blobs that are purely vertical with those that are purely horizontal; undecided ones do
// not count. The blobs added to osd_blobs come from the winning side, and the vector is appended
// to, not cleared.
bool StrokeWidth::IsVerticalPage(double ratio, TO_BLOCK* block, std::vector<BLOBNBOX*>* osd_blobs) {
  int hbox = 0, vbox = 0;
  std::vector<BLOBNBOX*> vertical, horizontal, nondescript;
  for (BLOBNBOX_LIST* list : {&block->blobs, &block->large_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      bool v_only = blob->vert_possible() && !blob->horz_possible();
      bool h_only = blob->horz_possible() && !blob->vert_possible();
      if (v_only) ++vbox;
      if (h_only) ++hbox;
      const TBOX& box = blob->bounding_box();
      int small_side = std::min(box.width(), box.height());
      int large_side = std::max(box.width(), box.height());
      // Long blobs count for the direction but are not offered as characters: 20 x 40 is accepted,
      // 20 x 41 is not.
      if (small_side > 0 && large_side <= 2 * small_side) {
        (v_only ? vertical : h_only ? horizontal : nondescript).push_back(blob);
      }
    }
  }
  if (textord_debug_tabfind > 0) {
    tprintf("TextDir hbox=%d vs vbox=%d, %dH, %dV, %dN osd blobs\n", hbox, vbox,
            static_cast<int>(horizontal.size()), static_cast<int>(vertical.size()),
            static_cast<int>(nondescript.size()));
  }
  bool is_vertical = false;
  const std::vector<BLOBNBOX*>* chosen = &horizontal;
  // Without a single directed blob the page counts as not vertical and the undecided blobs are
  // offered. This case must come first, because 0 >= 0 would pass the test below.
  if (hbox == 0 && vbox == 0) {
    chosen = &nondescript;
  } else if (vbox >= static_cast<int>((vbox + hbox) * ratio)) {
    is_vertical = true;
    chosen = &vertical;
  }
  if (osd_blobs != nullptr) osd_blobs->insert(osd_blobs->end(), chosen->begin(), chosen->end());
  return is_vertical;
}

// ---------------------------------------------------------------------------------------
// Initial partitions: leaders, line residue, text chains, typing, merging and smoothing.
// ---------------------------------------------------------------------------------------

namespace {

using PartSearch = GridSearch<ColPartition>;

// Shorter runs are left alone, so an ellipsis of three dots does not become a leader.
const int kMinLeaderDots = 5;
// A leader dot is at most this fraction of the block's line size, and nearly square.
const double kLeaderDotSizeFraction = 0.35;
const double kLeaderDotMaxAspect = 2.5;
// Dots of one run lie at most this many dot sizes apart, and evenly.
const int kLeaderMaxGapDots = 4;
// Residue: long side at least this many short sides, and this many times the longest
// parallel extent of anything near it.
const int kResidueAspect = 5;
const int kResidueSizeRatio = 3;
// Smoothing looks this many partition sizes away.
const int kSmoothPadFactor = 6;
const int kSmoothDistanceFactor = 4;
// Lowest score at which nearby text decides a partition's type. Since one partition gives at most
// kMaxListEntries votes, a single neighbour with four or more blobs can reach it.
const int kMinSmoothHits = 4;
const int kMaxListEntries = 4;
// Passes of one kind stop after this many even when something keeps changing.
const int kMaxStablePasses = 20;
// Diacritics: the base is at least this much taller; the gap at most this part of it.
const double kDiacriticBaseRatio = 1.5;
const double kDiacriticMaxGapRatio = 0.5;
const int kMinDiacriticsForRetry = 8;

bool IsLineRegion(BlobRegion region) { return region == REGION_HLINE || region == REGION_VLINE; }
bool IsImageRegion(BlobRegion region) {
  return region == REGION_RECT_IMAGE || region == REGION_POLY_IMAGE;
}
bool IsTextRegion(BlobRegion region) { return region == REGION_TEXT || region == REGION_VERT_TEXT; }

bool HorizontalOnly(const BLOBNBOX* blob) {
  return blob->horz_possible() && !blob->vert_possible();
}
bool VerticalOnly(const BLOBNBOX* blob) { return blob->vert_possible() && !blob->horz_possible(); }

bool RulesSet(const BLOBNBOX* blob) { return blob->left_rule() < blob->right_rule(); }

// Partitions that take part in merging and smoothing as text candidates.
bool TextLike(const ColPartition* part) {
  // Partitions of unknown type pass as well, so single blobs without a projection answer can still
  // join a line.
  BlobRegion region = part->region_type();
  return (IsTextRegion(region) || region == REGION_UNKNOWN) && part->flow() != FLOW_NONTEXT;
}

// The gap box between two boxes (their overlap along an axis where they overlap).
TBOX BoxBetween(const TBOX& a, const TBOX& b) {
  // On an axis where the boxes are apart the result spans the space between them: 0 to 10 and 30
  // to 40 give 10 to 30. Where they overlap it spans the shared part, and boxes that just touch
  // give a width or height of 0.
  int left, right, bottom, top;
  if (a.x_gap(b) > 0) {
    left = std::min(a.right(), b.right());
    right = std::max(a.left(), b.left());
  } else {
    left = std::max(a.left(), b.left());
    right = std::min(a.right(), b.right());
  }
  if (a.y_gap(b) > 0) {
    bottom = std::min(a.top(), b.top());
    top = std::max(a.bottom(), b.bottom());
  } else {
    bottom = std::max(a.bottom(), b.bottom());
    top = std::min(a.top(), b.top());
  }
  return TBOX(left, bottom, right, top);
}

// A vertical rule line lies between the facing outer blobs of the two partitions.
bool SeparatedByRule(const ColPartition& a, const ColPartition& b) {
  if (a.boxes().empty() || b.boxes().empty()) return false;
  const ColPartition* left = &a;
  const ColPartition* right = &b;
  if (b.bounding_box().right() <= a.bounding_box().left()) std::swap(left, right);
  // Partitions that overlap in x have no facing sides, so no rule can be said to separate them.
  // The facing blobs used below are the last of the left partition and the first of the right one,
  // which relies on boxes() running from left to right.
  if (left->bounding_box().right() > right->bounding_box().left()) return false;
  const BLOBNBOX* left_blob = left->boxes().back();
  const BLOBNBOX* right_blob = right->boxes().front();
  if (RulesSet(left_blob) && right_blob->bounding_box().left() > left_blob->right_rule()) {
    return true;
  }
  return RulesSet(right_blob) && left_blob->bounding_box().right() < right_blob->left_rule();
}

bool IsLeaderDot(const BLOBNBOX* blob, int max_size) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  if (w <= 0 || h <= 0 || w > max_size || h > max_size) return false;
  // With an aspect limit of 2.5 a 5 x 2 speck is a dot and a 6 x 2 one is not.
  return std::max(w, h) <= kLeaderDotMaxAspect * std::min(w, h);
}

}  // namespace

// Leader partitions nobody collected still belong to this object.
StrokeWidth::~StrokeWidth() {
  for (ColPartition* part : leader_parts_) delete part;
}

// Swapping hands ownership to the caller and leaves the member empty, so the destructor does not
// delete the same partitions again.
std::vector<ColPartition*> StrokeWidth::TakeLeaderPartitions() {
  std::vector<ColPartition*> parts;
  parts.swap(leader_parts_);
  return parts;
}

// Looks for rows of evenly spaced dots, makes a partition of each row and flags the blobs at its
// two ends. The grid is refilled with the small and noise blobs for the search, then again with
// the ordinary and large ones, so its earlier contents are lost. The leader flags later make
// DropObviousNeighbours and SetNeighbourFlows favour horizontal text.
void StrokeWidth::FindLeaderPartitions(TO_BLOCK* block, ColPartitionGrid* part_grid) {
  (void)part_grid;  // Leaders never enter the partition grid.
  Clear();
  if (block == nullptr) return;
  InsertBlobList(&block->blobs);
  InsertBlobList(&block->small_blobs);
  InsertBlobList(&block->noise_blobs);
  int size = block->line_size > 0.0f ? static_cast<int>(block->line_size) : gridsize_;
  // A line size of 50 allows dots up to 17 units; for very small sizes the limit stays at 2.
  int max_dot = std::max(2, static_cast<int>(size * kLeaderDotSizeFraction));
  bool debug = textord_debug_tabfind > 2;
  std::vector<BLOBNBOX*> dots;
  {
    BlobGridSearch search(this);
    search.StartFullSearch();
    for (BLOBNBOX* b = search.NextFullSearch(); b != nullptr; b = search.NextFullSearch()) {
      if (IsLeaderDot(b, max_dot)) dots.push_back(b);
    }
  }
  std::set<BLOBNBOX*> used;
  // The nearest dot (or, when want_dot is false, the nearest other blob) beside blob.
  auto next_beside = [&](BLOBNBOX* blob, bool rightwards, bool want_dot, int max_gap) {
    const TBOX& box = blob->bounding_box();
    TBOX search_box(rightwards ? box.right() : box.left() - max_gap, box.bottom() - box.height(),
                    rightwards ? box.right() + max_gap : box.left(), box.top() + box.height());
    BlobGridSearch search(this);
    search.SetUniqueMode(true);
    search.StartRectSearch(search_box);
    BLOBNBOX* best = nullptr;
    // Starting one above the limit lets a gap of exactly max_gap qualify.
    int best_gap = max_gap + 1;
    for (BLOBNBOX* n = search.NextRectSearch(); n != nullptr; n = search.NextRectSearch()) {
      if (n == blob || IsLeaderDot(n, max_dot) != want_dot) continue;
      const TBOX& nbox = n->bounding_box();
      int gap = rightwards ? nbox.left() - box.right() : box.left() - nbox.right();
      if (gap < 0 || gap > max_gap) continue;
      // Dots must sit at about the same height, their middles at most one dot height apart. Other
      // blobs only need to share some rows with the dot, as a letter is much taller than the dots
      // beside it.
      if (want_dot) {
        if (std::abs(nbox.y_middle() - box.y_middle()) > std::max(box.height(), nbox.height())) {
          continue;
        }
      } else if (nbox.y_overlap_length(box) <= 0 &&
                 !(nbox.bottom() <= box.bottom() && nbox.top() >= box.top())) {
        continue;
      }
      if (gap < best_gap) {
        best_gap = gap;
        best = n;
      }
    }
    return best;
  };
  // Runs grow rightwards from their leftmost dot, so the dots are tried left to right.
  std::stable_sort(dots.begin(), dots.end(), [](const BLOBNBOX* a, const BLOBNBOX* b) {
    return a->bounding_box().left() < b->bounding_box().left();
  });
  for (BLOBNBOX* start : dots) {
    if (used.count(start) != 0) continue;
    // The reach is based on the first dot but at least half the largest dot size. With max_dot 17
    // and a dot 4 wide it is 4 * 8 = 32.
    int max_gap = kLeaderMaxGapDots * std::max(start->bounding_box().width(), max_dot / 2);
    std::vector<BLOBNBOX*> run = {start};
    int min_gap = 32767, max_seen_gap = 0;
    for (BLOBNBOX* next = next_beside(start, true, true, max_gap); next != nullptr;
         next = next_beside(run.back(), true, true, max_gap)) {
      if (used.count(next) != 0 || std::find(run.begin(), run.end(), next) != run.end()) break;
      int gap = next->bounding_box().left() - run.back()->bounding_box().right();
      int new_min = std::min(min_gap, gap), new_max = std::max(max_seen_gap, gap);
      // The widest gap may be at most twice the narrowest plus 2, over the whole run. After a gap
      // of 5, a gap of 12 continues the run and 13 ends it.
      if (new_max > 2 * new_min + 2) break;  // Not evenly spaced.
      min_gap = new_min;
      max_seen_gap = new_max;
      run.push_back(next);
    }
    // The dots of a run that is too short are not marked as used, so a later start further right
    // can try them again.
    if (static_cast<int>(run.size()) < kMinLeaderDots) continue;
    ColPartition* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    for (BLOBNBOX* dot : run) {
      used.insert(dot);
      part->AddBox(dot);
      dot->set_flow(FLOW_LEADER);
      dot->set_leader_on_left(true);
      dot->set_leader_on_right(true);
    }
    part->set_flow(FLOW_LEADER);
    part->RecomputeExtent();
    // The dots stay free for the text partitions of their line.
    part->DisownBoxes();
    int side_gap = std::max(size, max_gap) * 2;
    BLOBNBOX* before = next_beside(run.front(), false, false, side_gap);
    if (before != nullptr) before->set_leader_on_right(true);
    BLOBNBOX* after = next_beside(run.back(), true, false, side_gap);
    if (after != nullptr) after->set_leader_on_left(true);
    if (debug) PrintBox("Leader partition at:", part->bounding_box());
    leader_parts_.push_back(part);
  }
  Clear();
  InsertBlobList(&block->blobs);
  InsertBlobList(&block->large_blobs);
}

// Moves leftover pieces of rule lines from the grid into big_parts, whose holder gets the new
// partitions. It works on whatever the grid holds at the time. Without big_parts nothing is
// removed.
void StrokeWidth::RemoveLineResidue(std::vector<ColPartition*>* big_parts) {
  if (big_parts == nullptr) return;
  std::vector<BLOBNBOX*> residue;
  BlobGridSearch search(this);
  search.StartFullSearch();
  for (BLOBNBOX* blob = search.NextFullSearch(); blob != nullptr; blob = search.NextFullSearch()) {
    if (blob->owner() != nullptr) continue;
    const TBOX& box = blob->bounding_box();
    int w = box.width(), h = box.height();
    int long_side = std::max(w, h), short_side = std::max(1, std::min(w, h));
    if (long_side < kResidueAspect * short_side) continue;
    bool vertical = h > w;
    TBOX search_box = box;
    search_box.pad(long_side / 2, long_side / 2);
    BlobGridSearch near(this);
    near.SetUniqueMode(true);
    near.StartRectSearch(search_box);
    // Longest extent of a nearby blob in the candidate's own direction. It stays 0 when nothing is
    // near, so an isolated long blob counts as residue.
    int max_size = 0;
    for (BLOBNBOX* n = near.NextRectSearch(); n != nullptr; n = near.NextRectSearch()) {
      if (n == blob) continue;
      max_size = std::max(max_size, vertical ? static_cast<int>(n->bounding_box().height())
                                             : static_cast<int>(n->bounding_box().width()));
    }
    if (textord_debug_tabfind > 2) {
      tprintf("Max neighbour size=%d for candidate line box at:", max_size);
      PrintBox("", box);
    }
    if (max_size * kResidueSizeRatio < long_side) residue.push_back(blob);
  }
  for (BLOBNBOX* blob : residue) {
    RemoveBBox(blob);
    BlobRegion region =
        blob->bounding_box().height() > blob->bounding_box().width() ? REGION_VLINE : REGION_HLINE;
    blob->set_region_type(region);
    blob->set_flow(FLOW_NONE);
    ColPartition* part = new ColPartition(region, IPOINT(0, 1));
    part->AddBox(blob);
    part->set_flow(FLOW_NONE);
    part->RecomputeExtent();
    big_parts->push_back(part);
  }
}

// Turns a projection value into a region type and a flow strength. The sign gives the direction,
// positive for horizontal, and the size gives the confidence. Blobs marked as lines override the
// value unless horizontal and vertical ones are equal in number. The result is also written to the
// blobs, where later calls read it as their neighbours' type.
void StrokeWidth::RegionFlowTypesFromProjectionValue(int value, ColPartition* part) {
  int count = 0, h_lines = 0, v_lines = 0, noisy = 0, score = 0;
  for (const BLOBNBOX* blob : part->boxes()) {
    ++count;
    if (blob->region_type() == REGION_HLINE) ++h_lines;
    if (blob->region_type() == REGION_VLINE) ++v_lines;
    for (int d = 0; d < BND_COUNT; ++d) {
      BlobNeighbourDir dir = static_cast<BlobNeighbourDir>(d);
      const BLOBNBOX* n = blob->neighbour(dir);
      // Counted per direction, so one blob can add several. The test against count below therefore
      // asks for an average of one noise neighbour per blob.
      if (n != nullptr && n->region_type() == REGION_NOISE) ++noisy;
      if (blob->good_stroke_neighbour(dir)) ++score;
    }
  }
  BlobRegion region = REGION_UNKNOWN;
  BlobFlow flow = FLOW_NEIGHBOURS;
  if (h_lines != v_lines) {
    region = h_lines > v_lines ? REGION_HLINE : REGION_VLINE;
    flow = FLOW_NONE;
  } else if (std::abs(value) <= 1) {
    if (noisy >= count) {
      region = REGION_NOISE;
      flow = FLOW_NONTEXT;
    }
  } else {
    region = value > 0 ? REGION_TEXT : REGION_VERT_TEXT;
    const TBOX& box = part->bounding_box();
    int across = value > 0 ? box.height() : box.width();
    int along = value > 0 ? box.width() : box.height();
    // One point each for being long, for being thicker than 10 and for having more than 7 blobs. A
    // line of 9 blobs, 300 x 40, gets all three: 200 < 300, 40 > 10 and 9 > 7.
    int strength = (5 * across < along) + (across > 10) + (count > 7);
    int magnitude = std::abs(value);
    // From 6 up the chain is strong, except for vertical text with fewer than two points. Values
    // of 3 to 5 need all three points to be strong. A value of 2 gives the direction with the
    // weakest flow, or noise if the neighbours are noise.
    if (magnitude >= 6) {
      flow = value < 0 && strength < 2 ? FLOW_CHAIN : FLOW_STRONG_CHAIN;
    } else if (magnitude >= 3) {
      flow = strength == 3 ? FLOW_STRONG_CHAIN : FLOW_CHAIN;
    } else if (noisy >= count) {
      region = REGION_NOISE;
      flow = FLOW_NONTEXT;
    }
  }
  if (textord_debug_tabfind > 2) {
    tprintf("RegionFlowTypesFromProjectionValue count=%d, noisy=%d, score=%d,", count, noisy,
            score);
    tprintf("Projection value=%d, flow=%d, blob_type=%d\n", value, flow, region);
  }
  part->set_region_type(region);
  part->set_flow(flow);
  part->SetBlobTypes();
}

// Without a projection the value is 0, which leaves a partition without line blobs as unknown or
// noise.
int StrokeWidth::ProjectionValue(const ColPartition& part) const {
  if (projection_ == nullptr) return 0;
  return projection_->EvaluateColPartition(part, page_denorm_, textord_debug_tabfind > 3);
}

// Gives a partition its extent, type and flow and puts it into the grid. It must not be in the
// grid when this is called, since its box may change here. The region type is read before it is
// overwritten, so callers set it to the direction they know.
void StrokeWidth::CompletePartition(bool vertical_chain, ColPartition* part,
                                    ColPartitionGrid* part_grid) {
  part->RecomputeExtent();
  int value = ProjectionValue(*part);
  bool single = part->boxes().size() == 1;
  // The chain's direction outranks a projection of the opposite sign. The value becomes the
  // weakest one that still names a direction, -2 or 2, or 0 for a single blob, whose chain proves
  // nothing. A partition of unknown type passed with vertical_chain false keeps its projection
  // value, whatever the sign.
  if (vertical_chain && value > 0) value = single ? 0 : -2;
  if (!vertical_chain && part->region_type() == REGION_TEXT && value < 0) value = single ? 0 : 2;
  RegionFlowTypesFromProjectionValue(value, part);
  part_grid->InsertPartition(part);
}

// Builds partitions by following neighbour links that point both ways, forwards and then backwards
// from a starting blob. The start must flow purely in this direction; the blobs it picks up just
// must not flow purely in the other.
void StrokeWidth::FindTextChains(bool vertical, ColPartitionGrid* part_grid) {
  BlobNeighbourDir forward = vertical ? BND_ABOVE : BND_RIGHT;
  BlobNeighbourDir backward = vertical ? BND_BELOW : BND_LEFT;
  auto this_only = vertical ? VerticalOnly : HorizontalOnly;
  auto other_only = vertical ? HorizontalOnly : VerticalOnly;
  std::vector<BLOBNBOX*> starts = AllElements();
  for (BLOBNBOX* blob : starts) {
    if (blob->owner() != nullptr || !this_only(blob)) continue;
    BLOBNBOX* next = blob->neighbour(forward);
    // A start without a mutual forward link makes no partition here, though a chain begun
    // elsewhere can still collect it. Blobs that stay free are handled by PartitionRemainingBlobs.
    if (next == nullptr || next->owner() != nullptr || other_only(next) ||
        next->neighbour(backward) != blob) {
      continue;
    }
    ColPartition* part = new ColPartition(vertical ? REGION_VERT_TEXT : REGION_TEXT, IPOINT(0, 1));
    part->AddBox(blob);
    BLOBNBOX* previous = blob;
    // Requiring the link back to the previous blob stops the chain where two blobs compete for the
    // same neighbour, and the owner test stops it at blobs already taken.
    while (next != nullptr && next->owner() == nullptr && !other_only(next) &&
           next->neighbour(backward) == previous) {
      part->AddBox(next);
      previous = next;
      next = next->neighbour(forward);
    }
    previous = blob;
    next = blob->neighbour(backward);
    while (next != nullptr && next->owner() == nullptr && !other_only(next) &&
           next->neighbour(forward) == previous) {
      part->AddBox(next);
      previous = next;
      next = next->neighbour(backward);
    }
    CompletePartition(vertical, part, part_grid);
  }
}

bool StrokeWidth::SplitOverlappingPartitions(ColPartitionGrid* part_grid) {
  bool changed = false;
  std::vector<ColPartition*> parts = part_grid->AllPartitions();
  // The snapshot in parts can hold pointers to partitions deleted during the loop. This set is
  // checked by address before such a pointer is followed.
  std::set<ColPartition*> deleted;
  for (ColPartition* part : parts) {
    if (deleted.count(part) != 0 || part->boxes().empty()) continue;
    std::vector<ColPartition*> others;
    PartSearch search(part_grid);
    search.SetUniqueMode(true);
    search.StartRectSearch(part->bounding_box());
    for (ColPartition* o = search.NextRectSearch(); o != nullptr; o = search.NextRectSearch()) {
      if (o != part && deleted.count(o) == 0 && !o->boxes().empty()) others.push_back(o);
    }
    for (ColPartition* other : others) {
      // The loser of an exchange can be part itself, and it may have been deleted a round earlier.
      if (deleted.count(part) != 0) break;
      TBOX common = part->bounding_box().intersection(other->bounding_box());
      if (common.null_box() || common.area() == 0) continue;
      // The smaller partition gives up the blobs that sit mostly inside the other, and the
      // other takes them: a blob that touches the next line (a descender meeting an ascender)
      // stretches its partition over two lines, and the rest of that line must not be lost.
      ColPartition* keeper = part;
      ColPartition* loser = other;
      // More blobs win, then the larger area; with both equal, part stays the keeper.
      if (other->boxes().size() > part->boxes().size() ||
          (other->boxes().size() == part->boxes().size() &&
           other->bounding_box().area() > part->bounding_box().area())) {
        std::swap(keeper, loser);
      }
      std::vector<BLOBNBOX*> lost;
      for (BLOBNBOX* blob : loser->boxes()) {
        if (blob->bounding_box().overlap_fraction(keeper->bounding_box()) > 0.5) {
          lost.push_back(blob);
        }
      }
      if (lost.empty()) continue;
      changed = true;
      // Both leave the grid before their blobs change, as their boxes will no longer match the
      // cells they were filed under. CompletePartition puts them back with a new type.
      part_grid->RemovePartition(loser);
      part_grid->RemovePartition(keeper);
      for (BLOBNBOX* blob : lost) {
        loser->RemoveBox(blob);
        keeper->AddBox(blob);
      }
      CompletePartition(keeper->region_type() == REGION_VERT_TEXT, keeper, part_grid);
      if (loser->boxes().empty()) {
        deleted.insert(loser);
        delete loser;
      } else {
        CompletePartition(loser->region_type() == REGION_VERT_TEXT, loser, part_grid);
      }
    }
  }
  return changed;
}

// Joins each text candidate with its closest fitting partner along the line. A partition starts at
// most one merge per pass, so a line broken into many pieces needs several passes. Returns whether
// anything was merged.
bool StrokeWidth::MergePartitionsOnce(ColPartitionGrid* part_grid) {
  bool changed = false;
  std::vector<ColPartition*> parts = part_grid->AllPartitions();
  std::set<ColPartition*> deleted;
  for (ColPartition* part : parts) {
    if (deleted.count(part) != 0 || !TextLike(part) || part->boxes().empty()) continue;
    const TBOX& box = part->bounding_box();
    bool part_vertical = part->region_type() == REGION_VERT_TEXT;
    TBOX search_box = box;
    if (part_vertical) {
      search_box.pad(0, std::max<int>(box.width(), gridsize_));
    } else {
      search_box.pad(std::max<int>(box.height(), gridsize_), 0);
    }
    PartSearch search(part_grid);
    search.SetUniqueMode(true);
    search.StartRectSearch(search_box);
    ColPartition* best = nullptr;
    int best_gap = 32767;
    for (ColPartition* o = search.NextRectSearch(); o != nullptr; o = search.NextRectSearch()) {
      if (o == part || deleted.count(o) != 0 || !TextLike(o) || o->boxes().empty()) continue;
      BlobRegion a = part->region_type(), b = o->region_type();
      // An unknown partition may join either direction, but horizontal and vertical text never
      // join each other.
      if (a != b && a != REGION_UNKNOWN && b != REGION_UNKNOWN) continue;
      bool vertical = a == REGION_VERT_TEXT || b == REGION_VERT_TEXT;
      const TBOX& obox = o->bounding_box();
      int size_a = vertical ? box.width() : box.height();
      int size_b = vertical ? obox.width() : obox.height();
      int min_size = std::max(1, std::min(size_a, size_b));
      int max_size = std::max(size_a, size_b);
      int overlap = vertical ? box.x_overlap_length(obox) : box.y_overlap_length(obox);
      // The two must share at least half the thickness of the thinner one: for heights 30 and 20
      // they need 10 common rows.
      if (2 * overlap < min_size) continue;
      if (max_size > 2 * min_size) {
        // Only a text line takes in something much smaller, and only within its band.
        const ColPartition* big = size_a >= size_b ? part : o;
        const TBOX& small_box = big == part ? obox : box;
        const TBOX& big_box = big->bounding_box();
        if (!IsTextRegion(big->region_type())) continue;
        int middle = vertical ? small_box.x_middle() : small_box.y_middle();
        if (vertical ? (middle < big_box.left() || middle > big_box.right())
                     : (middle < big_box.bottom() || middle > big_box.top())) {
          continue;
        }
      }
      int gap = vertical ? box.y_gap(obox) : box.x_gap(obox);
      // Pieces farther apart than the thicker one's size stay separate, which keeps neighbouring
      // columns from joining. Overlapping boxes have a negative gap and so win over ones that are
      // merely near.
      if (gap >= max_size) continue;
      if (gap < best_gap) {
        best_gap = gap;
        best = o;
      }
    }
    if (best == nullptr) continue;
    if (textord_debug_tabfind > 2) {
      PrintBox("Merging partition at:", box);
      PrintBox("with:", best->bounding_box());
    }
    part_grid->RemovePartition(part);
    part_grid->RemovePartition(best);
    // CompletePartition reads this type to settle the direction, so an unknown partition must take
    // over its partner's before the merge.
    if (part->region_type() == REGION_UNKNOWN) part->set_region_type(best->region_type());
    part->MergeIn(best);
    deleted.insert(best);
    delete best;
    CompletePartition(part->region_type() == REGION_VERT_TEXT, part, part_grid);
    changed = true;
  }
  return changed;
}

// Repeats until a pass merges nothing, with a limit on the passes.
void StrokeWidth::MergePartitionsUntilStable(ColPartitionGrid* part_grid) {
  for (int pass = 0; pass < kMaxStablePasses && MergePartitionsOnce(part_grid); ++pass) {
  }
}

void StrokeWidth::SmoothUntilStable(BlobFlow flow, ColPartitionGrid* part_grid) {
  for (int pass = 0; pass < kMaxStablePasses && SmoothPartitionTypes(flow, part_grid); ++pass) {
  }
}

// Turns a box from grid to image orientation. When the page was not turned the box comes back
// unchanged.
TBOX StrokeWidth::BoxInImage(const TBOX& box) const {
  TBOX image_box = box;
  if (rerotation_.x() != 1.0f || rerotation_.y() != 0.0f) image_box.rotate(rerotation_);
  return image_box;
}

// Counts non-text pixels under a grid box, or 0 without a map. The box is turned, clipped to the
// image and flipped, as image rows run downwards: with a height of 1000, a box from y 200 to 260
// covers rows 740 to 800.
int StrokeWidth::NontextPixelsIn(const TBOX& box) const {
  if (nontext_map_ == nullptr || box.null_box()) return 0;
  TBOX image_box = BoxInImage(box);
  int width = pixGetWidth(nontext_map_), height = pixGetHeight(nontext_map_);
  int left = std::max<int>(0, image_box.left());
  int right = std::min<int>(width, image_box.right());
  int top = std::max(0, height - image_box.top());
  int bottom = std::min(height, height - image_box.bottom());
  if (left >= right || top >= bottom) return 0;
  Box* rect = boxCreate(left, top, right - left, bottom - top);
  l_int32 count = 0;
  pixCountPixelsInRect(nontext_map_, rect, &count, nullptr);
  boxDestroy(&rect);
  return count;
}

// Asks what the surroundings on one side suggest for part. Nearby partitions vote by type and
// size, and the votes are added in order of distance until one answer is clear, so near evidence
// can settle the matter before far evidence counts. Returns unknown with the largest distance if
// nothing wins.
BlobRegion StrokeWidth::SmoothOneDirection(int direction, const ColPartition& part,
                                           ColPartitionGrid* part_grid, int* best_distance) {
  const TBOX& box = part.bounding_box();
  int size = std::max<int>(std::min(box.width(), box.height()), gridsize_);
  int pad = kSmoothPadFactor * size;
  TBOX search_box = box;
  search_box.pad(pad, pad);
  // One edge is pulled back to the part itself, which leaves the other three padded: 0 looks
  // right, 1 up, 2 left and 3 down.
  switch (direction) {
    case 0:
      search_box.set_left(box.left());
      break;
    case 1:
      search_box.set_bottom(box.bottom());
      break;
    case 2:
      search_box.set_right(box.right());
      break;
    default:
      search_box.set_top(box.top());
      break;
  }
  // Gaps along the direction looked in count double. A partition 10 away in x and 30 in y is at
  // distance 50 when looking sideways and 70 when looking up or down.
  int x_weight = direction % 2 == 0 ? 2 : 1;
  int y_weight = direction % 2 == 0 ? 1 : 2;
  bool image_pixels = NontextPixelsIn(search_box) > 0;
  bool debug = textord_debug_tabfind > 3;
  enum { kStrongH, kStrongV, kImage, kWeakH, kWeakV, kLists };
  std::vector<int> lists[kLists];
  PartSearch search(part_grid);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  for (ColPartition* o = search.NextRectSearch(); o != nullptr; o = search.NextRectSearch()) {
    if (o == &part) continue;
    BlobRegion region = o->region_type();
    if (IsLineRegion(region) || IsImageRegion(region) || region == REGION_NOISE) continue;
    const TBOX& obox = o->bounding_box();
    if (!obox.overlap(search_box)) continue;
    if (SeparatedByRule(part, *o)) continue;
    // Text on the far side of non-text pixels says nothing about this part. Unknown partitions are
    // not filtered this way, since they count towards the image side.
    if (IsTextRegion(region) && NontextPixelsIn(BoxBetween(box, obox)) > 0) continue;
    int x_gap = std::max(0, box.x_gap(obox)), y_gap = std::max(0, box.y_gap(obox));
    int distance = x_weight * x_gap + y_weight * y_gap;
    if (debug) {
      tprintf("Part has x-gap=%d, y=%d, dist=%d at:", x_gap, y_gap, distance);
      PrintBox("", obox);
    }
    int list;
    if (o->flow() == FLOW_STRONG_CHAIN) {
      list = region == REGION_TEXT ? kStrongH : kStrongV;
    } else if (!IsTextRegion(region) || (o->flow() != FLOW_NEIGHBOURS && o->flow() != FLOW_CHAIN)) {
      list = kImage;
    } else {
      list = region == REGION_TEXT ? kWeakH : kWeakV;
    }
    // Each blob is a vote, up to four, so a long line cannot outvote everything else around it.
    int entries = std::min<int>(static_cast<int>(o->boxes().size()), kMaxListEntries);
    for (int i = 0; i < entries; ++i) lists[list].push_back(distance);
  }
  for (auto& list : lists) std::sort(list.begin(), list.end());
  size_t used[kLists] = {0, 0, 0, 0, 0};
  auto first = [&](int list) { return lists[list].empty() ? INT32_MAX : lists[list][0]; };
  for (;;) {
    int threshold = INT32_MAX;
    // The threshold moves to the nearest unused vote, and votes at that same distance are then
    // taken together, so the order of the lists does not matter.
    for (int i = 0; i < kLists; ++i) {
      if (used[i] < lists[i].size()) threshold = std::min(threshold, lists[i][used[i]]);
    }
    if (threshold == INT32_MAX) break;
    for (int i = 0; i < kLists; ++i) {
      while (used[i] < lists[i].size() && lists[i][used[i]] <= threshold) ++used[i];
    }
    int hs = static_cast<int>(used[kStrongH]), vs = static_cast<int>(used[kStrongV]);
    int im = static_cast<int>(used[kImage]);
    int hw = static_cast<int>(used[kWeakH]), vw = static_cast<int>(used[kWeakV]);
    if (debug) {
      tprintf("Totals: htext=%u+%u, vtext=%u+%u, image=%u+%u, at dist=%d\n", hs, hw, vs, vw, im,
              image_pixels ? 2 : 0, threshold);
    }
    // Votes for the image and weak votes for the other direction count against each text type;
    // strong votes for the other direction do not. With 4 strong and 2 weak horizontal, 1 image
    // and no vertical votes, h_score is 5 and passes the limit of 4.
    int h_score = hs + hw - im - vw, v_score = vs + vw - im - hw;
    int limit = image_pixels ? -1 : -3;
    // Without non-text pixels both scores must be -4 or less, so four image votes are needed when
    // there is no text. With such pixels in view two are enough.
    if (im > 0 && h_score < limit && v_score < limit) {
      *best_distance = std::min({first(kImage), first(kWeakV), first(kWeakH)});
      return REGION_POLY_IMAGE;
    }
    // At least one strong vote is needed, and a part already chained in the other direction is not
    // turned. The test for vertical text below mirrors this one.
    if (hs > 0 && !(part.region_type() == REGION_VERT_TEXT && part.flow() == FLOW_CHAIN) &&
        h_score >= kMinSmoothHits) {
      *best_distance = first(kStrongH);
      return REGION_TEXT;
    }
    if (vs > 0 && !(part.region_type() == REGION_TEXT && part.flow() == FLOW_CHAIN) &&
        v_score >= kMinSmoothHits) {
      *best_distance = first(kStrongV);
      return REGION_VERT_TEXT;
    }
  }
  *best_distance = INT32_MAX;
  return REGION_UNKNOWN;
}

// Gives partitions of one flow the type their surroundings suggest, taking the nearest answer of
// the four directions. Types change in place, so later partitions in the pass see them. Boxes stay
// as they are, so the grid needs no update. Returns whether anything changed.
bool StrokeWidth::SmoothPartitionTypes(BlobFlow flow, ColPartitionGrid* part_grid) {
  bool any_changed = false;
  bool debug = textord_debug_tabfind > 3;
  for (ColPartition* part : part_grid->AllPartitions()) {
    if (part->flow() != flow || IsLineRegion(part->region_type())) continue;
    if (debug) PrintBox("Smooothing part at:", part->bounding_box());
    BlobRegion best_type = REGION_UNKNOWN;
    int best_distance = INT32_MAX;
    bool all_image = true, any_image = false;
    for (int direction = 0; direction < 4; ++direction) {
      int distance = INT32_MAX;
      BlobRegion type = SmoothOneDirection(direction, *part, part_grid, &distance);
      if (debug) tprintf("Result in dir %d = %d at dist %d\n", direction, type, distance);
      if (type == REGION_POLY_IMAGE) {
        any_image = true;
      } else {
        all_image = false;
      }
      if (type != REGION_UNKNOWN && distance < best_distance) {
        best_distance = distance;
        best_type = type;
      }
    }
    if (best_type == REGION_UNKNOWN) continue;
    const TBOX& box = part->bounding_box();
    // Far answers are ignored: with a grid size of 20 and a part 30 thick the limit is max(40,
    // 120) = 120.
    int limit =
        std::max(2 * gridsize_, kSmoothDistanceFactor * std::min<int>(box.width(), box.height()));
    if (best_distance > limit) continue;
    // A strong chain changes only when all four directions say image.
    if (part->flow() == FLOW_STRONG_CHAIN && !all_image) continue;
    BlobRegion new_region;
    BlobFlow new_flow;
    // Text is accepted only if no direction said image. With a mixed answer whose nearest vote is
    // text, the part stays as it was.
    if (!any_image && IsTextRegion(best_type)) {
      new_region = best_type;
      new_flow = FLOW_STRONG_CHAIN;
    } else if (best_type == REGION_POLY_IMAGE) {
      new_region = REGION_UNKNOWN;
      new_flow = FLOW_NONTEXT;
    } else {
      continue;
    }
    // Reporting a change that alters nothing would keep SmoothUntilStable going up to its pass
    // limit.
    if (new_region == part->region_type() && new_flow == part->flow()) continue;
    part->set_region_type(new_region);
    part->set_flow(new_flow);
    part->SetBlobTypes();
    if (debug) PrintBox("Modified part:", part->bounding_box());
    any_changed = true;
  }
  return any_changed;
}

// Gives each free large blob a partition of its own. The type starts as unknown, so the projection
// alone decides the direction.
void StrokeWidth::MakeOversizePartitions(TO_BLOCK* block, ColPartitionGrid* part_grid) {
  BLOBNBOX_IT it(&block->large_blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->owner() != nullptr || blob->joined_to_prev()) continue;
    ColPartition* part = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
    part->AddBox(blob);
    CompletePartition(false, part, part_grid);
  }
}

// Marks large blobs that no partition holds as noise and takes them out of the grid. Without
// big_parts they are still marked but get no partition, so they have no owner afterwards.
void StrokeWidth::RemoveLargeUnusedBlobs(TO_BLOCK* block, std::vector<ColPartition*>* big_parts) {
  // The blobs stay in the block (other blobs may still name them as neighbours); the
  // partition only holds them, so that no text partition takes them.
  BLOBNBOX_IT it(&block->large_blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->owner() != nullptr || blob->joined_to_prev()) continue;
    RemoveBBox(blob);
    blob->set_region_type(REGION_NOISE);
    blob->set_flow(FLOW_NONTEXT);
    if (big_parts == nullptr) continue;
    ColPartition* part = new ColPartition(REGION_NOISE, IPOINT(0, 1));
    part->AddBox(blob);
    part->set_flow(FLOW_NONTEXT);
    part->RecomputeExtent();
    big_parts->push_back(part);
  }
}

// Puts every ordinary blob still free into a partition of its own, so the merging and smoothing
// that follow can attach it to a line. Blobs that TestDiacritics held back have left this list by
// then.
void StrokeWidth::PartitionRemainingBlobs(TO_BLOCK* block, ColPartitionGrid* part_grid) {
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->owner() != nullptr || blob->joined_to_prev()) continue;
    ColPartition* part = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
    part->AddBox(blob);
    CompletePartition(false, part, part_grid);
  }
}

// Finds the letter that blob could be a mark of, or null. Candidates must already lie in a
// horizontal text partition of some strength, so chains must be built and smoothed before this is
// called.
BLOBNBOX* StrokeWidth::DiacriticBase(BLOBNBOX* blob, bool debug) {
  const TBOX& box = blob->bounding_box();
  if (debug) PrintBox("Testing blob for diacriticness at:", box);
  int size = std::max<int>(box.width(), box.height());
  TBOX search_box = box;
  // The search reaches twice as far up and down as sideways, because marks sit above or below
  // their letter.
  search_box.pad(std::max(size, gridsize_ / 2), std::max(2 * size, gridsize_));
  BlobGridSearch search(this);
  search.SetUniqueMode(true);
  search.StartRectSearch(search_box);
  BLOBNBOX* best = nullptr;
  int best_distance = 32767;
  for (BLOBNBOX* n = search.NextRectSearch(); n != nullptr; n = search.NextRectSearch()) {
    if (n == blob) continue;
    const TBOX& nbox = n->bounding_box();
    const ColPartition* owner = n->owner();
    // For a mark 10 high the base must be at least 15 high.
    if (nbox.height() < kDiacriticBaseRatio * box.height() || owner == nullptr ||
        owner->region_type() != REGION_TEXT) {
      if (debug) PrintBox("Neighbour not big enough:", nbox);
      continue;
    }
    // Relies on the order of the flow values: those below FLOW_CHAIN are weaker evidence of text.
    if (owner->flow() < FLOW_CHAIN || owner->flow() == FLOW_TEXT_ON_IMAGE) {
      if (debug) PrintBox("Neighbour not strong enough:", nbox);
      continue;
    }
    if (RulesSet(n) && (box.x_middle() < n->left_rule() || box.x_middle() > n->right_rule())) {
      if (debug) PrintBox("Neighbour wrong side of a tab:", nbox);
      continue;
    }
    // Above the base's top or below its bottom, over (or just beside) its x range.
    bool above = box.bottom() >= nbox.top() - box.height() / 2;
    // Both tests let the mark reach into the base's rows by half its own height. A mark 10 high
    // under a base whose bottom is at 100 may have its top at up to 105.
    bool below = box.top() <= nbox.bottom() + box.height() / 2;
    int x_gap = std::max(0, box.x_gap(nbox));
    int y_gap = std::max(0, box.y_gap(nbox));
    int median = owner->median_height() > 0 ? owner->median_height() : nbox.height();
    if (debug) tprintf("xgap=%d, y=%d, total dist=%d\n", x_gap, y_gap, x_gap + y_gap);
    // Sideways the mark may be off by half its own width, vertically by half the line's median
    // height: 15 for a median of 30. The height of the base stands in when no median is known.
    if ((!above && !below) || x_gap > box.width() / 2 || y_gap > kDiacriticMaxGapRatio * median) {
      if (debug) tprintf("Neighbour with median size %d too far away:", median);
      continue;
    }
    if (x_gap + y_gap < best_distance) {
      best_distance = x_gap + y_gap;
      best = n;
      if (debug) PrintBox("New best:", nbox);
    }
  }
  if (debug) {
    if (best != nullptr) {
      PrintBox("DiacriticBlob OK! (x-overlap:", best->bounding_box());
    } else {
      PrintBox("DiacriticBlob fails:", box);
    }
  }
  return best;
}

// Looks for the base letters of all free blobs and then either keeps the result or asks for a new
// start. On true no blob has been marked or moved, so the caller can begin again. On false the
// ordinary blobs found to be diacritics have left block->blobs.
bool StrokeWidth::TestDiacritics(TO_BLOCK* block, BLOBNBOX_LIST* diacritic_blobs) {
  bool debug = textord_debug_tabfind > 3;
  struct Found {
    BLOBNBOX* blob;
    BLOBNBOX* base;
    bool small;
  };
  std::vector<Found> found;
  int text_blobs = 0;
  {
    BLOBNBOX_IT it(&block->blobs);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      if (blob->owner() != nullptr) {
        if (blob->owner()->region_type() == REGION_TEXT) ++text_blobs;
        continue;
      }
      if (blob->joined_to_prev()) continue;
      BLOBNBOX* base = DiacriticBase(blob, debug);
      if (base != nullptr) found.push_back({blob, base, false});
    }
  }
  // Undersize blobs and specks (where the projection moved the ones beside lines).
  for (BLOBNBOX_LIST* list : {&block->small_blobs, &block->noise_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      if (blob->owner() != nullptr || blob->joined_to_prev()) continue;
      BLOBNBOX* base = DiacriticBase(blob, debug);
      if (base != nullptr) found.push_back({blob, base, true});
    }
  }
  int small_count = 0;
  for (const Found& f : found) small_count += f.small ? 1 : 0;
  int medium_count = static_cast<int>(found.size()) - small_count;
  // Only ordinary blobs are held back (small ones never enter partitions here and stay
  // marked in their lists for the rows); so many of them means the test misfired.
  if (medium_count > kMinDiacriticsForRetry && 2 * medium_count > text_blobs) {
    tprintf("Detected %d diacritics\n", medium_count);
    return true;
  }
  for (const Found& f : found) {
    f.blob->set_base_char_blob(f.base);
    f.blob->set_diacritic_box(f.base->bounding_box());
  }
  if (debug) tprintf("Found %d small diacritics, %d medium\n", small_count, medium_count);
  if (medium_count == 0) return false;
  // Holds the ordinary blobs only. Small ones have been linked to their base above and stay in
  // their lists.
  std::set<BLOBNBOX*> held;
  for (const Found& f : found) {
    if (!f.small) held.insert(f.blob);
  }
  if (diacritic_blobs == nullptr) {
    // Without a list for them they join the undersize blobs, out of the partitions' way.
    BLOBNBOX_IT small_it(&block->small_blobs);
    small_it.move_to_last();
    BLOBNBOX_IT it(&block->blobs);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      if (held.count(it.data()) == 0) continue;
      RemoveBBox(it.data());
      small_it.add_after_then_move(it.extract());
    }
    return false;
  }
  // Held-back blobs leave the block: nothing there may name them as a neighbour.
  for (BLOBNBOX_LIST* list :
       {&block->blobs, &block->small_blobs, &block->noise_blobs, &block->large_blobs}) {
    // The large blobs are included because their neighbours too were chosen from the ordinary
    // ones. A missing neighbour is never in held, so null needs no test of its own.
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      for (int d = 0; d < BND_COUNT; ++d) {
        BlobNeighbourDir dir = static_cast<BlobNeighbourDir>(d);
        if (held.count(blob->neighbour(dir)) != 0) blob->set_neighbour(dir, nullptr, false);
      }
    }
  }
  // The links are cut the other way as well, so the blobs handed out do not point back into the
  // block.
  for (BLOBNBOX* blob : held) blob->ClearNeighbours();
  BLOBNBOX_IT out(diacritic_blobs);
  out.move_to_last();
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (held.count(it.data()) == 0) continue;
    BLOBNBOX* blob = it.extract();
    RemoveBBox(blob);
    out.add_after_then_move(blob);
  }
  return false;
}

// Builds the partitions from blobs whose neighbours and directions ClassifyBlobDirections has set.
// Chains come first, then overlap repair, merging and smoothing; the blobs left over are added and
// the last steps run again. A true result asks for a retry: part_grid then holds half-finished
// partitions for the caller to delete, and the blob grid is still filled.
bool StrokeWidth::FindInitialPartitions(int mode, TO_BLOCK* block, bool test_diacritics,
                                        BLOBNBOX_LIST* diacritic_blobs, ColPartitionGrid* part_grid,
                                        std::vector<ColPartition*>* big_parts) {
  Clear();
  InsertBlobList(&block->blobs);
  InsertBlobList(&block->large_blobs);
  bool vertical_only, horizontal_only;
  ForcedDirections(mode, &vertical_only, &horizontal_only);
  if (!horizontal_only) FindTextChains(true, part_grid);
  if (!vertical_only) FindTextChains(false, part_grid);
  SplitOverlappingPartitions(part_grid);
  MergePartitionsUntilStable(part_grid);
  MakeOversizePartitions(block, part_grid);
  SmoothUntilStable(FLOW_CHAIN, part_grid);
  SmoothUntilStable(FLOW_NEIGHBOURS, part_grid);
  // This comes before the large blobs are marked and big_parts grows, so a retry has nothing to
  // undo there.
  if (test_diacritics && TestDiacritics(block, diacritic_blobs)) return true;
  RemoveLargeUnusedBlobs(block, big_parts);
  PartitionRemainingBlobs(block, part_grid);
  // The single-blob partitions just added can overlap lines or extend them, so splitting and
  // merging are repeated.
  SplitOverlappingPartitions(part_grid);
  MergePartitionsUntilStable(part_grid);
  SmoothUntilStable(FLOW_CHAIN, part_grid);
  SmoothUntilStable(FLOW_NEIGHBOURS, part_grid);
  // Strong chains go last, when the types around them have settled. For them smoothing can only
  // change the type to non-text, when all four sides say image.
  SmoothUntilStable(FLOW_STRONG_CHAIN, part_grid);
  Clear();
  return false;
}

// Runs the whole sequence for one block: directions, projection, directions again, partitions, and
// at most one retry. The partitions end up in part_grid and big_parts. The map and the projection
// are borrowed for the length of the call.
void StrokeWidth::GradeBlobsIntoPartitions(int mode, const FPOINT& rerotation, TO_BLOCK* block,
                                           Pix* nontext_pix, bool cjk,
                                           TextlineProjection* projection,
                                           BLOBNBOX_LIST* diacritic_blobs,
                                           ColPartitionGrid* part_grid,
                                           std::vector<ColPartition*>* big_parts) {
  if (block == nullptr || part_grid == nullptr) return;
  set_rerotation(rerotation);
  nontext_map_ = nontext_pix;
  if (nontext_map_ != nullptr) {
    // Most pages have no non-text at all: skip the pixel counts then.
    l_int32 empty = 1;
    pixZero(nontext_map_, &empty);
    if (empty) nontext_map_ = nullptr;
  }
  projection_ = projection;
  page_denorm_ = nullptr;
  if (rerotation.x() != 1.0f || rerotation.y() != 0.0f) {
    // Grid coordinates are the page turned by the inverse of the rerotation.
    FPOINT rotation(rerotation.x(), -rerotation.y());
    denorm_.Setup(nullptr, &rotation, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    page_denorm_ = &denorm_;
  }
  ClassifyBlobDirections(mode, cjk, block, true);
  if (projection_ != nullptr) {
    projection_->ConstructProjection(block, rerotation, nontext_pix);
    // The blobs are in grid coordinates: on a turned page they are rated on the page.
    projection_->MoveNonTextlineBlobs(&block->blobs, &block->noise_blobs, page_denorm_);
    projection_->MoveNonTextlineBlobs(&block->small_blobs, &block->noise_blobs, page_denorm_);
  }
  // The projection may have moved blobs to the noise list, and these can still be named as
  // neighbours. Classifying again builds links and directions from the blobs that remain.
  ClassifyBlobDirections(mode, cjk, block, true);
  if (FindInitialPartitions(mode, block, true, diacritic_blobs, part_grid, big_parts)) {
    // Deleting the partitions frees their blobs, which must happen before the loop below can tell
    // free blobs from those held in big_parts.
    part_grid->DeleteParts();
    // The freed blobs forget the types the first attempt gave them (rule lines and leader
    // dots keep theirs).
    for (BLOBNBOX_LIST* list :
         {&block->blobs, &block->large_blobs, &block->small_blobs, &block->noise_blobs}) {
      BLOBNBOX_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        BLOBNBOX* blob = it.data();
        if (blob->owner() != nullptr) continue;
        if (!IsLineRegion(blob->region_type())) blob->set_region_type(REGION_UNKNOWN);
        if (blob->flow() != FLOW_LEADER) blob->set_flow(FLOW_NONE);
      }
    }
    ClassifyBlobDirections(mode, cjk, block, true);
    // With the diacritics test off this call cannot ask for another retry.
    FindInitialPartitions(mode, block, false, diacritic_blobs, part_grid, big_parts);
  }
  // These pointers belong to the caller or point at a member, and dropping them keeps a later call
  // from using an image or projection that is gone.
  nontext_map_ = nullptr;
  projection_ = nullptr;
  page_denorm_ = nullptr;
}

}  // namespace vellacore
