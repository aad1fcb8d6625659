// Alignment search: tolerances, the next aligned blob, runs and one tab vector.
#include "textord/alignedblob.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Adding 0.5 and truncating rounds non-negative values to nearest: 9.375 gives 9, 4.5 gives 5.
int RoundHalfUp(double value) { return static_cast<int>(value + 0.5); }

// Tab mark of the searched side.
EdgeMark SideType(const BLOBNBOX* blob, bool right_tab) {
  return right_tab ? blob->right_tab_type() : blob->left_tab_type();
}
// Marks are kept separately for the two sides, so confirming or deleting a right edge leaves the
// blob's left mark as it was.
void SetSideType(BLOBNBOX* blob, bool right_tab, EdgeMark mark) {
  if (right_tab) {
    blob->set_right_tab_type(mark);
  } else {
    blob->set_left_tab_type(mark);
  }
}

}  // namespace

bool WithinTestRegion(int level, int x, int y) {
  if (textord_debug_tabfind < level) return false;
  return x >= textord_testregion_left && x <= textord_testregion_right &&
         y <= textord_testregion_top && y >= textord_testregion_bottom;
}

AlignmentParams::AlignmentParams(int vertical_x, int vertical_y, int height, int gap_multiple,
                                 int min_gutter_width, int resolution, TabKind kind)
    : right_tab(kind == TAB_RIGHT_ALIGNED || kind == TAB_RIGHT_RAGGED),
      ragged(kind == TAB_LEFT_RAGGED || kind == TAB_RIGHT_RAGGED),
      alignment(kind) {
  // Both tolerances scale with resolution: at 300 the fine one is 9 pixels and the coarse one 750.
  int fine = RoundHalfUp(resolution * 0.03125);
  int coarse = RoundHalfUp(resolution * 2.5);
  gutter_fraction = ragged ? 1.0 : 0.75;
  // The ragged side of a ragged search is the loose one.
  l_align_tolerance = kind == TAB_RIGHT_RAGGED ? coarse : fine;
  r_align_tolerance = kind == TAB_LEFT_RAGGED ? coarse : fine;
  min_points = ragged ? 5 : 4;
  // The gutter grows with blob height but keeps the caller's minimum. A height of 40 asks for 30
  // pixels in an aligned search and 40 in a ragged one.
  min_gutter = std::max(RoundHalfUp(height * gutter_fraction), min_gutter_width);
  max_v_gap = height * gap_multiple;
  min_length = 0;
  confirmed_type = MARK_CONFIRMED;
  // Keep the products of the search within int: scale a huge vertical down evenly.
  if (vertical_y >= 32768) {
    // A vertical_y of 100000 gives factor 4 and becomes 25000. Dividing both parts by the same
    // factor keeps the slope, apart from integer truncation.
    int factor = vertical_y / 32767 + 1;
    vertical_x /= factor;
    vertical_y /= factor;
  }
  vertical = IPOINT::Clamped(vertical_x, vertical_y);
}

AlignmentParams::AlignmentParams(int vertical_x, int vertical_y, int v_gap, int length,
                                 int line_width)
    : right_tab(false), ragged(false), alignment(TAB_SEPARATOR) {
  int tolerance = line_width < 4 ? 3 : line_width;
  l_align_tolerance = tolerance;
  r_align_tolerance = tolerance;
  gutter_fraction = 0.0;
  // One blob can make a rule line, so acceptance rests mainly on min_length.
  min_points = 1;
  min_gutter = 0;
  max_v_gap = v_gap;
  min_length = length;
  confirmed_type = MARK_VLINE;
  vertical = IPOINT::Clamped(vertical_x, vertical_y);
}

// Walks the blobs in a strip along the skew direction and keeps two candidates: result, the
// nearest blob already marked as a possible tab, and backup, an unmarked blob whose edge also
// fits. A blob intruding into the gutter ends the search with null, even if a candidate was found
// before it.
BLOBNBOX* AlignedBlob::NextAlignedBlob(const AlignmentParams& p, bool top_to_bottom, BLOBNBOX* bbox,
                                       int x_start, int* end_y) {
  const TBOX& box = bbox->bounding_box();
  int start_y = top_to_bottom ? box.bottom() : box.top();
  *end_y = top_to_bottom ? start_y - p.max_v_gap : start_y + p.max_v_gap;
  int vx = p.vertical.x();
  int vy = p.vertical.y();
  // A vertical with no y component has no defined slope: treat it as upright.
  if (vy == 0) {
    vx = 0;
    vy = 1;
  }
  int skew_tolerance = p.max_v_gap / 15;
  // Horizontal drift over the whole gap, with half of vy added for rounding: gap 100 and vertical
  // (3, 40) give 320 / 40 = 8.
  int dx = (p.max_v_gap * vx + vy / 2) / vy;
  int x2 = top_to_bottom ? x_start - dx : x_start + dx;
  // The strip is widened by min_gutter on the side away from the text, right for a right tab and
  // left for a left tab, so that intruding blobs are visited as well as aligned ones.
  int xmin =
      std::min(x_start, x2) - skew_tolerance - (p.right_tab ? p.l_align_tolerance : p.min_gutter);
  int xmax =
      std::max(x_start, x2) + skew_tolerance + (p.right_tab ? p.min_gutter : p.r_align_tolerance);
  bool debug = WithinTestRegion(2, x_start, start_y);
  BlobGridSearch search(this);
  search.StartVerticalSearch(xmin, xmax, start_y);
  BLOBNBOX* result = nullptr;
  BLOBNBOX* backup = nullptr;
  int64_t min_dist = INT64_MAX;
  BLOBNBOX* neighbour;
  while ((neighbour = search.NextVerticalSearch(top_to_bottom)) != nullptr) {
    if (neighbour == bbox) continue;
    const TBOX& nbox = neighbour->bounding_box();
    int n_y = (nbox.top() + nbox.bottom()) / 2;
    if ((!top_to_bottom && n_y > start_y + p.max_v_gap) ||
        (top_to_bottom && n_y < start_y - p.max_v_gap)) {
      if (debug) {
        tprintf("Neighbour too far at (%d,%d)->(%d,%d)\n", nbox.left(), nbox.bottom(), nbox.right(),
                nbox.top());
      }
      break;
    }
    // Skips blobs behind the start edge or sharing rows with bbox, so that each step of a run
    // leaves the current text row.
    if ((!top_to_bottom && n_y < start_y) || (top_to_bottom && n_y >= start_y) ||
        nbox.y_overlap(box)) {
      continue;
    }
    if (result != nullptr) {
      const TBOX& rbox = result->bounding_box();
      // This is the vertical gap between the two boxes, negative when they overlap. Once a marked
      // blob is found, others compete with it only while the gap is at most one grid cell.
      if (std::max(rbox.bottom(), nbox.bottom()) - std::min(rbox.top(), nbox.top()) > gridsize_) {
        break;
      }
    } else if (backup != nullptr && p.ragged) {
      const TBOX& bbox2 = backup->bounding_box();
      // A ragged search settles for the unmarked backup here, whereas an aligned search goes on
      // looking for a marked blob up to max_v_gap.
      if (std::max(bbox2.bottom(), nbox.bottom()) - std::min(bbox2.top(), nbox.top()) > gridsize_) {
        return backup;
      }
    }
    // Multiplying before dividing keeps shallow slopes: from x 200 with vertical (3, 40), a blob
    // 80 higher is expected at 200 + 240 / 40 = 206.
    int x_at = x_start + vx * (n_y - start_y) / vy;
    if (x_at < neighbour->left_crossing_rule() || x_at > neighbour->right_crossing_rule()) {
      continue;
    }
    bool in_gutter = false;
    if (p.right_tab) {
      // With x_at 500, min_gutter 30 and tolerance 9, a blob spanning 515 to 560 intrudes if it is
      // 40 high. At height 16 the aligned limit shrinks to 512, so the same span is let through.
      if (nbox.left() < x_at + p.min_gutter && nbox.right() > x_at + p.r_align_tolerance &&
          (p.ragged || nbox.left() < x_at + p.gutter_fraction * nbox.height())) {
        in_gutter = true;
      }
    } else {
      if (nbox.left() < x_at - p.l_align_tolerance && nbox.right() > x_at - p.min_gutter &&
          (p.ragged || nbox.right() > x_at - p.gutter_fraction * nbox.height())) {
        in_gutter = true;
      }
    }
    if (in_gutter && p.alignment != TAB_SEPARATOR) {
      // The comparison relies on the order of the EdgeMark values; lower marks stay unchanged.
      if (SideType(bbox, p.right_tab) >= MARK_MAYBE_ALIGNED) {
        SetSideType(bbox, p.right_tab, MARK_DELETED);
      }
      *end_y = top_to_bottom ? nbox.top() : nbox.bottom();
      if (debug) tprintf("gutter\n");
      return nullptr;
    }
    bool leader = p.right_tab ? neighbour->leader_on_right() : neighbour->leader_on_left();
    int n_x = p.right_tab ? nbox.right() : nbox.left();
    if (leader || n_x < x_at - p.l_align_tolerance || n_x > x_at + p.r_align_tolerance) continue;
    EdgeMark n_type = SideType(neighbour, p.right_tab);
    if (n_type != MARK_NONE && (p.ragged || n_type != MARK_MAYBE_RAGGED)) {
      // Squares are taken in 64 bits because an offset of 50000 would already overflow a 32-bit
      // product.
      int64_t ddx = n_x - x_at;
      int64_t ddy = n_y - start_y;
      int64_t dist = ddx * ddx + ddy * ddy;
      if (result == nullptr || dist < min_dist) {
        result = neighbour;
        min_dist = dist;
      }
    } else if (backup == nullptr) {
      if (debug) tprintf("Backup\n");
      backup = neighbour;
    } else {
      const TBOX& old = backup->bounding_box();
      // Among unmarked blobs the outermost edge wins, whatever its distance.
      if ((p.right_tab && nbox.right() > old.right()) ||
          (!p.right_tab && nbox.left() < old.left())) {
        if (debug) tprintf("Better backup\n");
        backup = neighbour;
      }
    }
  }
  return result != nullptr ? result : backup;
}

int AlignedBlob::AlignmentRun(const AlignmentParams& p, bool top_to_bottom, BLOBNBOX* start,
                              std::vector<BLOBNBOX*>* run, int* end_y) {
  int x_start = p.right_tab ? start->bounding_box().right() : start->bounding_box().left();
  int points = 0;
  BLOBNBOX* blob = start;
  BLOBNBOX* last_added = nullptr;
  *end_y = top_to_bottom ? start->bounding_box().bottom() : start->bounding_box().top();
  // Each step moves strictly up or down, so the run ends; the cap guards malformed grids.
  int limit = 1 << 16;
  while (blob != nullptr && limit-- > 0) {
    bool already = std::find(run->begin(), run->end(), blob) != run->end();
    if (blob != last_added && !already) {
      if (top_to_bottom) {
        // Inserting at the front on the way down keeps the run ordered bottom to top.
        run->insert(run->begin(), blob);
      } else {
        run->push_back(blob);
      }
      last_added = blob;
      EdgeMark type = SideType(blob, p.right_tab);
      // In an aligned run, unmarked blobs can bridge a gap but don't count as evidence.
      if (p.ragged || (type != MARK_NONE && type != MARK_MAYBE_RAGGED)) ++points;
    } else if (already && blob != start) {
      // Meeting a blob already in the run ends it; start is exempt because the caller may have put
      // it there beforehand.
      break;
    }
    BLOBNBOX* next = NextAlignedBlob(p, top_to_bottom, blob, x_start, end_y);
    if (next != nullptr && !p.ragged) {
      // An aligned run re-anchors on each blob found, so the tolerance applies per step. A ragged
      // run keeps the first edge, or its loose tolerance would let the line wander.
      x_start = p.right_tab ? next->bounding_box().right() : next->bounding_box().left();
    }
    blob = next;
  }
  return points;
}

TabStopLine* AlignedBlob::BuildTabStopLine(const AlignmentParams& p, BLOBNBOX* bbox,
                                           int* vertical_x, int* vertical_y) {
  std::vector<BLOBNBOX*> boxes;
  int ext_ymax = 0, ext_ymin = 0;
  int points = AlignmentRun(p, false, bbox, &boxes, &ext_ymax);
  // The downward run starts again at bbox, which is already in the run.
  std::vector<BLOBNBOX*> below;
  below.push_back(bbox);
  points += AlignmentRun(p, true, bbox, &below, &ext_ymin);
  // below holds the lower blobs then bbox; bbox was counted twice when it is a point.
  EdgeMark type = SideType(bbox, p.right_tab);
  below.pop_back();
  if (p.ragged || (type != MARK_NONE && type != MARK_MAYBE_RAGGED)) --points;
  // With bbox dropped from below, it appears once in the joined list, and front and back are the
  // lowest and highest blobs that the length and slope tests use.
  boxes.insert(boxes.begin(), below.begin(), below.end());
  if (boxes.empty()) return nullptr;
  const TBOX& first = boxes.front()->bounding_box();
  const TBOX& last = boxes.back()->bounding_box();
  int length = last.top() - first.bottom();
  int first_x = p.right_tab ? first.right() : first.left();
  int last_x = p.right_tab ? last.right() : last.left();
  int dx = std::abs(last_x - first_x);
  int crossings = 0;
  for (const BLOBNBOX* blob : boxes) crossings += blob->line_crossings();
  bool two_crossings = crossings > 1;
  bool debug = WithinTestRegion(2, first_x, first.bottom());
  // An aligned vector may lean at most 1 in 4: a sideways shift of 30 needs a length of 120. More
  // than one line crossing along the run waives the point, length and slope tests.
  if (((points < p.min_points || length < p.min_length) || (!p.ragged && length < 4 * dx)) &&
      !two_crossings) {
    if (debug) {
      tprintf(
          "Tab vector failed basic tests: pt count %d vs min %d, length %d vs min %d,"
          " min grad %g\n",
          points, p.min_points, length, p.min_length, length > 0 ? dx * 1.0 / length : 0.0);
    }
    return nullptr;
  }
  if (p.ragged) {
    int confirmed = 0;
    for (const BLOBNBOX* blob : boxes) {
      if (SideType(blob, p.right_tab) == MARK_CONFIRMED) ++confirmed;
    }
    // Rejects a ragged tab when at least half its points belong to confirmed tabs: 3 of 6 fails, 2
    // of 5 passes. This must run before the loop below overwrites the marks.
    if (2 * confirmed >= points) {
      if (debug) tprintf("Ragged tab used too many used points: %d out of %d\n", confirmed, points);
      return nullptr;
    }
  }
  if (debug) {
    tprintf("Confirming tab vector of %d pts starting at %d,%d\n", points, first_x, first.bottom());
  }
  // Replaces whatever mark each blob had, including a MARK_DELETED set by a gutter hit during this
  // search.
  for (BLOBNBOX* blob : boxes) SetSideType(blob, p.right_tab, p.confirmed_type);
  // The two extents come from the last search step in each direction: the gap limit, or the near
  // edge of a blob that blocked the gutter.
  TabStopLine* vector = TabStopLine::FitVector(p.alignment, p.vertical, ext_ymin, ext_ymax, boxes,
                                               vertical_x, vertical_y);
  if (vector != nullptr) vector->set_intersects_other_lines(two_crossings);
  return vector;
}

}  // namespace vellacore
