// Tab finding: candidates, vector passes, merging, evaluation, skew and deskew.
#include "textord/tabfind.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Skew passes: gap multiples tried until one makes a vector.
const int kSkewGapMultiples[] = {3, 6, 9};
// The gap multiples of the four real passes in TabPasses, handed to AlignmentParams through
// FindTabVectors. Ragged vectors get about twice the multiple of aligned ones.
const int kAlignedGapMultiple = 12;
const int kRaggedGapMultiple = 25;
// Vectors with fewer boxes are dropped after evaluation.
const int kMinEvaluatedBoxes = 3;
// Merge tolerances in units of |vertical.y|.
const int kSimilarKeyFactor = 10;
// This wider tolerance applies to a pair only when both vectors are ragged and no blob lies
// between them. With |vertical.y| = 200, keys up to 2000 apart merge directly, while ragged pairs
// from there up to 10000 apart need the empty-space test.
const int kSimilarRaggedKeyFactor = 50;
// The cosine of 30 degrees: more skew than this is refused.
const double kMaxSkewCosine = 0.866025;

// Left edges first, leftmost leading. The other three sides break ties so that the order does not
// depend on how the grid search happened to deliver the blobs; only identical boxes compare equal,
// which std::sort may leave in either order.
bool BlobLeftBefore(const BLOBNBOX* a, const BLOBNBOX* b) {
  const TBOX& x = a->bounding_box();
  const TBOX& y = b->bounding_box();
  if (x.left() != y.left()) return x.left() < y.left();
  if (x.right() != y.right()) return x.right() < y.right();
  if (x.bottom() != y.bottom()) return x.bottom() < y.bottom();
  return x.top() < y.top();
}

// The mirror of BlobLeftBefore: the right edge sorts in descending order, so the rightmost blob
// leads, while the tie-breaking sides still sort in ascending order.
bool BlobRightBefore(const BLOBNBOX* a, const BLOBNBOX* b) {
  const TBOX& x = a->bounding_box();
  const TBOX& y = b->bounding_box();
  if (x.right() != y.right()) return x.right() > y.right();
  if (x.left() != y.left()) return x.left() < y.left();
  if (x.bottom() != y.bottom()) return x.bottom() < y.bottom();
  return x.top() < y.top();
}

const char* MarkName(EdgeMark mark) {
  return mark == MARK_MAYBE_ALIGNED ? "Aligned" : (mark == MARK_MAYBE_RAGGED ? "Ragged" : "None");
}

}  // namespace

// Moves the lines out of vlines, leaving that list empty, and marks them as separators, which the
// merge and evaluation steps skip. vertical_skew_ starts upright and is replaced by the given
// vector in the final call, which also fits and sorts the lines just taken over.
TabFind::TabFind(int gridsize, const IPOINT& bleft, const IPOINT& tright, TabStopLine_LIST* vlines,
                 int vertical_x, int vertical_y, int resolution)
    : AlignedBlob(gridsize, bleft, tright), resolution_(resolution), vertical_skew_(0, 1) {
  if (vlines != nullptr) {
    TabStopLine_IT it(vlines);
    TabStopLine_IT dest(&vectors_);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      TabStopLine* line = it.extract();
      line->set_alignment(TAB_SEPARATOR);
      dest.add_to_end(line);
    }
  }
  SetSkewAndRefit(vertical_x, vertical_y);
}

void TabFind::SortVectors() { vectors_.sort(TabStopLine::SortByKey); }

// Replaces the page's vertical direction, refits the vectors to it and restores the sorted order,
// since a refit can move a vector. Callers that have just changed the contents of vectors_ or
// turned the page rely on this to bring the whole list back in step.
void TabFind::SetSkewAndRefit(int x, int y) {
  int largest = std::max(std::abs(x), std::abs(y));
  // IPOINT holds 16-bit coordinates, so an accumulated direction is scaled down by a whole factor
  // that keeps its slope apart from truncation. For (100, 70000) the factor is 70000 / 32767 + 1 =
  // 3, which gives (33, 23333). Clamping alone would cut one component and bend the direction.
  if (largest > 32767) {
    int factor = largest / 32767 + 1;
    x /= factor;
    y /= factor;
  }
  // A zero vector has no direction, so it becomes upright.
  if (x == 0 && y == 0) y = 1;
  vertical_skew_ = IPOINT::Clamped(x, y);
  if (textord_debug_tabfind > 0) tprintf("Vertical skew vector=(%d,%d)\n", x, y);
  TabStopLine_IT it(&vectors_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->FitTab(vertical_skew_, true);
  SortVectors();
}

// Scans every vector, separators included, and returns the rightmost one at or left of the
// reference x, measured at the box's mid height; null when there is none. With crossing the
// reference is the box centre, so a tab cutting into the left half counts: for a box from 100 to
// 140, a tab at 110 is found with crossing but not without it.
TabStopLine* TabFind::NearestLeftTab(const TBOX& box, bool crossing, bool extended) const {
  int x = crossing ? box.x_middle() : box.left();
  int y = box.y_middle();
  TabStopLine* best = nullptr;
  int best_x = 0;
  TabStopLine_IT it(const_cast<TabStopLine_LIST*>(&vectors_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* v = it.data();
    if (!v->YOverlaps(box.bottom(), box.top(), extended)) continue;
    int vx = v->XAtHeight(y);
    if (vx <= x && (best == nullptr || vx > best_x)) {
      best = v;
      best_x = vx;
    }
  }
  return best;
}

// The mirror of NearestLeftTab: the leftmost vector at or right of the box's right edge, or of its
// centre with crossing. Null when no vector qualifies.
TabStopLine* TabFind::NearestRightTab(const TBOX& box, bool crossing, bool extended) const {
  int x = crossing ? box.x_middle() : box.right();
  int y = box.y_middle();
  TabStopLine* best = nullptr;
  int best_x = 0;
  TabStopLine_IT it(const_cast<TabStopLine_LIST*>(&vectors_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* v = it.data();
    if (!v->YOverlaps(box.bottom(), box.top(), extended)) continue;
    int vx = v->XAtHeight(y);
    if (vx >= x && (best == nullptr || vx < best_x)) {
      best = v;
      best_x = vx;
    }
  }
  return best;
}

// Stores how far each blob may look sideways before it meets a vector, with the page edge standing
// in where there is none. The values are a snapshot of vectors_ at this moment, so they have to be
// set again after the vectors or the blobs move. TestBoxForTabs reads them to ignore neighbours
// across a line.
void TabFind::SetBlobRuleEdges(BLOBNBOX_LIST* blobs) {
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    const TBOX& box = blob->bounding_box();
    int y = box.y_middle();
    TabStopLine* v = NearestLeftTab(box, false, false);
    blob->set_left_rule(v != nullptr ? v->XAtHeight(y) : bleft_.x());
    v = NearestRightTab(box, false, false);
    blob->set_right_rule(v != nullptr ? v->XAtHeight(y) : tright_.x());
    v = NearestLeftTab(box, true, false);
    blob->set_left_crossing_rule(v != nullptr ? v->XAtHeight(y) : bleft_.x());
    v = NearestRightTab(box, true, false);
    blob->set_right_crossing_rule(v != nullptr ? v->XAtHeight(y) : tright_.x());
  }
}

void TabFind::SetRuleEdges(TO_BLOCK* block) {
  SetBlobRuleEdges(&block->blobs);
  SetBlobRuleEdges(&block->small_blobs);
  SetBlobRuleEdges(&block->noise_blobs);
  SetBlobRuleEdges(&block->large_blobs);
}

// Rule edges are refreshed for the whole list first, because the tab tests on the inserted blobs
// compare against them. Blobs merged into their predecessor and blobs with empty boxes stay out of
// the grid. Nothing is cleared here, so successive calls add to the same grid.
void TabFind::FillGrid(bool h_spread, bool v_spread, BLOBNBOX_LIST* blobs) {
  SetBlobRuleEdges(blobs);
  int inserted = 0, rejected = 0;
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->joined_to_prev() || blob->bounding_box().null_box()) {
      ++rejected;
      continue;
    }
    InsertBBox(h_spread, v_spread, blob);
    ++inserted;
  }
  if (textord_debug_tabfind > 0)
    tprintf("Inserted %d blobs into grid, %d rejected.\n", inserted, rejected);
}

// Marks each side of the blob as a possible aligned tab, a possible ragged tab or neither, from
// the neighbours around it. A side is aligned if nothing intrudes into its gutter, or if enough
// neighbours above or below share its edge; ragged is tried only when aligned fails. The results
// go into the blob's tab types, which FindTabVectors later reads.
void TabFind::TestBoxForTabs(BLOBNBOX* bbox) {
  const TBOX& box = bbox->bounding_box();
  int height = box.height();
  // The search radius is in grid cells: five blob heights, rounded up. A height of 30 with a grid
  // size of 20 gives (150 + 19) / 20 = 8 cells.
  int radius = (5 * height + gridsize_ - 1) / gridsize_;
  int ragged_gap = std::max(5 * gridsize_, min_gutter_width_);
  int gutter = std::max(static_cast<int>(aligned_gap_fraction_ * height), min_gutter_width_);
  // One thirty-second of the resolution, truncated: at 300 this allows edges to differ by 9 pixels
  // and still count as aligned.
  int tolerance = static_cast<int>(resolution_ * 0.03125);
  int left_gutter_edge = box.left() - gutter;
  int right_gutter_edge = box.right() + gutter;
  bool debug = WithinTestRegion(3, box.left(), box.bottom());
  // Counters: left above, left below, right above, right below; killed ones stay put.
  int counts[4] = {0, 0, 0, 0};
  bool killed[4] = {false, false, false, false};
  // A leader running into a side rules out a tab there. Its counters are frozen at zero and both
  // flags below start false, so that side ends as MARK_NONE whatever the neighbours look like.
  if (bbox->leader_on_left()) killed[0] = killed[1] = true;
  if (bbox->leader_on_right()) killed[2] = killed[3] = true;
  bool left_tab = !bbox->leader_on_left();
  bool left_ragged = left_tab;
  bool right_tab = !bbox->leader_on_right();
  bool right_ragged = right_tab;
  auto bump = [&](int index, int delta) {
    if (!killed[index]) counts[index] += delta;
  };
  BlobGridSearch search(this);
  search.SetUniqueMode(true);
  search.StartRadSearch(box.x_middle(), box.y_middle(), radius);
  BLOBNBOX* neighbour;
  bool all_killed = false;
  while ((neighbour = search.NextRadSearch()) != nullptr) {
    if (neighbour == bbox) continue;
    const TBOX& nbox = neighbour->bounding_box();
    // The test is made from both ends: the neighbour must lie within this blob's rule edges and
    // this blob within the neighbour's. A blob on the far side of a separator therefore neither
    // supports nor spoils a tab.
    if (nbox.right() > bbox->right_rule() || nbox.left() < bbox->left_rule() ||
        box.left() < neighbour->left_rule() || box.right() > neighbour->right_rule()) {
      continue;
    }
    int n_y = nbox.y_middle();
    int n_x = nbox.x_middle();
    // True when the neighbour does not sit in the left gutter: its centre is right of the blob's
    // left edge, or it ends before the gutter begins. Such a neighbour votes for the tab if the
    // left edges agree within the tolerance, and against it if it straddles the blob's left edge.
    if (n_x > box.left() || nbox.right() < left_gutter_edge) {
      if (std::abs(box.left() - nbox.left()) <= tolerance) {
        if (debug) tprintf("Maybe a left tab\n");
        if (n_y > box.top()) bump(0, 1);
        if (n_y < box.bottom()) bump(1, 1);
      } else if (nbox.left() < box.left() && box.left() <= nbox.right()) {
        if (debug) tprintf("Maybe Not a left tab\n");
        if (n_y > box.top()) bump(0, -1);
        if (n_y < box.bottom()) bump(1, -1);
      }
    } else {
      if (debug) tprintf("Not a left tab\n");
      // The intruder is tested against the far edge on purpose, so one in the blob's own row stops
      // both counters. For a blob from y = 100 to 130, a neighbour centred at 115 stops both,
      // while one centred at 150 stops only the counter above.
      if (n_y < box.top()) killed[1] = true;
      if (n_y > box.bottom()) killed[0] = true;
      left_tab = false;
    }
    // Raggedness is spoiled only by a neighbour in the blob's own row that reaches into the
    // gutter. Lines above and below may stick out further, which is what a ragged edge looks like.
    if (nbox.left() < box.left() && !(nbox.bottom() > box.top() || nbox.top() < box.bottom() ||
                                      nbox.right() < left_gutter_edge)) {
      if (debug) tprintf("Not a ragged left\n");
      left_ragged = false;
    }
    // The right side repeats the left side's tests with the directions mirrored, using counters 2
    // and 3.
    if (n_x < box.right() || nbox.left() > right_gutter_edge) {
      if (std::abs(box.right() - nbox.right()) <= tolerance) {
        if (debug) tprintf("Maybe a right tab\n");
        if (n_y > box.top()) bump(2, 1);
        if (n_y < box.bottom()) bump(3, 1);
      } else if (nbox.left() <= box.right() && box.right() < nbox.right()) {
        if (debug) tprintf("Maybe Not a right tab\n");
        if (n_y > box.top()) bump(2, -1);
        if (n_y < box.bottom()) bump(3, -1);
      }
    } else {
      if (debug) tprintf("Not a right tab\n");
      if (n_y < box.top()) killed[3] = true;
      if (n_y > box.bottom()) killed[2] = true;
      right_tab = false;
    }
    if (nbox.right() > box.right() && !(nbox.bottom() > box.top() || nbox.top() < box.bottom() ||
                                        nbox.left() > right_gutter_edge)) {
      if (debug) tprintf("Not a ragged right\n");
      right_ragged = false;
    }
    if (killed[0] && killed[1] && killed[2] && killed[3]) {
      all_killed = true;
      break;
    }
  }
  // Both marks are written even here, so that a mark left from an earlier run cannot make the blob
  // a candidate.
  if (all_killed) {
    bbox->set_left_tab_type(MARK_NONE);
    bbox->set_right_tab_type(MARK_NONE);
    return;
  }
  // A side whose gutter box holds nothing may still be ragged.
  auto gutter_empty = [&](int left, int right) {
    TBOX gutter_box(left, box.bottom(), right, box.top());
    BlobGridSearch rect(this);
    rect.StartRectSearch(gutter_box);
    BLOBNBOX* other;
    while ((other = rect.NextRectSearch()) != nullptr) {
      if (other == bbox) continue;
      const TBOX& obox = other->bounding_box();
      // The grid search works by cells, so a blob it returns may still lie outside the box; the
      // exact overlap test decides. Without it a blob merely sharing a cell would rule out a
      // ragged edge.
      if (obox.y_overlap(box) && obox.x_overlap(gutter_box)) return false;
    }
    return true;
  };
  EdgeMark left_type = MARK_NONE;
  // The votes above and below are judged separately, and one side needs a net two. A single
  // aligned neighbour above plus one below is not enough once something has intruded into the
  // gutter.
  if (left_tab || counts[0] > 1 || counts[1] > 1) {
    left_type = MARK_MAYBE_ALIGNED;
  } else if (left_ragged && gutter_empty(box.left() - ragged_gap, box.left() - 1)) {
    left_type = MARK_MAYBE_RAGGED;
  }
  EdgeMark right_type = MARK_NONE;
  if (right_tab || counts[2] > 1 || counts[3] > 1) {
    right_type = MARK_MAYBE_ALIGNED;
  } else if (right_ragged && gutter_empty(box.right() + 1, box.right() + ragged_gap)) {
    right_type = MARK_MAYBE_RAGGED;
  }
  bbox->set_left_tab_type(left_type);
  bbox->set_right_tab_type(right_type);
  if (debug)
    tprintf("Left result = %s, Right result=%s\n", MarkName(left_type), MarkName(right_type));
}

// Tests every blob in the grid and collects the marked ones, sorted from the outside inwards for
// each side. A blob can appear in both lists. The test reads boxes, rule edges and leader flags
// but not the tab marks of neighbours, so the order of the visit does not affect the outcome. The
// pointers are not owned.
void TabFind::FindTabCandidates(std::vector<BLOBNBOX*>* left, std::vector<BLOBNBOX*>* right) {
  BlobGridSearch search(this);
  search.StartFullSearch();
  BLOBNBOX* blob;
  while ((blob = search.NextFullSearch()) != nullptr) {
    TestBoxForTabs(blob);
    if (blob->left_tab_type() != MARK_NONE) left->push_back(blob);
    if (blob->right_tab_type() != MARK_NONE) right->push_back(blob);
  }
  std::sort(left->begin(), left->end(), BlobLeftBefore);
  std::sort(right->begin(), right->end(), BlobRightBefore);
}

// Tries to grow one vector from each candidate still marked MARK_MAYBE_ALIGNED on the side the
// alignment asks for, and returns how many were made. The mark is read when the blob's turn comes,
// so a blob confirmed in the meantime does not start a second vector. Blobs marked ragged are not
// used as starting points, even in the ragged passes.
int TabFind::FindTabVectors(int gap_multiple, TabKind alignment, std::vector<BLOBNBOX*>* candidates,
                            TabStopLine_LIST* vectors, int* vertical_x, int* vertical_y) {
  bool right = alignment == TAB_RIGHT_ALIGNED || alignment == TAB_RIGHT_RAGGED;
  TabStopLine_IT it(vectors);
  int made = 0;
  for (BLOBNBOX* blob : *candidates) {
    EdgeMark type = right ? blob->right_tab_type() : blob->left_tab_type();
    if (type != MARK_MAYBE_ALIGNED) continue;
    // Small blobs are treated as at least one grid cell high, so that specks and dots do not
    // shrink the search parameters to almost nothing.
    int height = std::max(gridsize_, static_cast<int>(blob->bounding_box().height()));
    AlignmentParams params(vertical_skew_.x(), vertical_skew_.y(), height, gap_multiple,
                           min_gutter_width_, resolution_, alignment);
    TabStopLine* vector = BuildTabStopLine(params, blob, vertical_x, vertical_y);
    if (vector != nullptr) {
      it.add_to_end(vector);
      ++made;
    }
  }
  return made;
}

void TabFind::TabPasses(std::vector<BLOBNBOX*>* left, std::vector<BLOBNBOX*>* right) {
  vertical_skew_ = IPOINT(0, 1);
  // Trial passes with growing gaps, ending at the first multiple that yields a vector on either
  // side. Their vectors go to a local list, so they do not mix with the real ones or with the
  // separators in vectors_.
  for (int multiple : kSkewGapMultiples) {
    TabStopLine_LIST dummy;
    int vx = 0, vy = 1;
    int made = FindTabVectors(multiple, TAB_LEFT_ALIGNED, left, &dummy, &vx, &vy);
    made += FindTabVectors(multiple, TAB_RIGHT_ALIGNED, right, &dummy, &vx, &vy);
    if (made > 0) break;
  }
  // FindTabVectors starts only from blobs marked MARK_MAYBE_ALIGNED, so confirmations made by the
  // trial passes have to be taken back. Otherwise the blobs of the trial vectors would be passed
  // over in the real search.
  for (BLOBNBOX* blob : *left) {
    if (blob->left_tab_type() == MARK_CONFIRMED) blob->set_left_tab_type(MARK_MAYBE_ALIGNED);
  }
  for (BLOBNBOX* blob : *right) {
    if (blob->right_tab_type() == MARK_CONFIRMED) blob->set_right_tab_type(MARK_MAYBE_ALIGNED);
  }
  if (textord_debug_tabfind > 0) {
    tprintf("Beginning real tab search with vertical = %d,%d...\n", vertical_skew_.x(),
            vertical_skew_.y());
  }
  int vertical_x = 0, vertical_y = 1;
  // Aligned passes come before ragged ones, so a blob confirmed as part of an aligned vector no
  // longer starts a ragged one. The four passes share one direction accumulator, which is applied
  // once at the end so that every pass works with the same vertical_skew_.
  FindTabVectors(kAlignedGapMultiple, TAB_LEFT_ALIGNED, left, &vectors_, &vertical_x, &vertical_y);
  FindTabVectors(kAlignedGapMultiple, TAB_RIGHT_ALIGNED, right, &vectors_, &vertical_x,
                 &vertical_y);
  FindTabVectors(kRaggedGapMultiple, TAB_LEFT_RAGGED, left, &vectors_, &vertical_x, &vertical_y);
  FindTabVectors(kRaggedGapMultiple, TAB_RIGHT_RAGGED, right, &vectors_, &vertical_x, &vertical_y);
  SetSkewAndRefit(vertical_x, vertical_y);
}

// Joins vectors of the same side that overlap vertically and have nearly the same sort key. The
// earlier vector of a pair is folded into the later one and deleted, so the survivor is still
// ahead of the outer loop and can merge again. Merging can disturb the key order, which is why
// both callers sort afterwards.
void TabFind::MergeCloseTabs() {
  // Sort keys grow with the length of the vertical vector, so the tolerances are scaled by its y
  // component. The minimum of 1 keeps them from collapsing to zero.
  int scale = std::max(1, std::abs(static_cast<int>(vertical_skew_.y())));
  TabStopLine_IT it1(&vectors_);
  for (it1.mark_cycle_pt(); !it1.cycled_list(); it1.forward()) {
    TabStopLine* v1 = it1.data();
    if (v1->IsSeparator()) continue;
    TabStopLine_IT it2 = it1;
    for (it2.forward(); !it2.at_first(); it2.forward()) {
      TabStopLine* v2 = it2.data();
      if (v2->IsSeparator()) continue;
      if (v1->IsLeftTab() != v2->IsLeftTab() || v1->IsRightTab() != v2->IsRightTab()) continue;
      if (!v1->ExtendedOverlaps(*v2)) continue;
      int key_gap = std::abs(v2->sort_key() - v1->sort_key());
      bool similar = key_gap <= kSimilarKeyFactor * scale;
      if (!similar && v1->IsRagged() && v2->IsRagged() &&
          key_gap <= kSimilarRaggedKeyFactor * scale) {
        // Ragged vectors merge only over empty space.
        int ymin = std::min(v1->startpt().y(), v2->startpt().y());
        int ymax = std::max(v1->endpt().y(), v2->endpt().y());
        int ymid = (ymin + ymax) / 2;
        int x1 = v1->XAtHeight(ymid), x2 = v2->XAtHeight(ymid);
        // The box is drawn in by one pixel on each side so that blobs on the vectors themselves do
        // not count. For vectors at 100 and 101 this leaves 101 to 100, an empty box, and the pair
        // merges without a search.
        TBOX between(std::min(x1, x2) + 1, ymin, std::max(x1, x2) - 1, ymax);
        similar = true;
        if (!between.null_box()) {
          BlobGridSearch search(this);
          search.StartRectSearch(between);
          BLOBNBOX* blob;
          while ((blob = search.NextRectSearch()) != nullptr) {
            if (blob->bounding_box().overlap(between)) {
              similar = false;
              break;
            }
          }
        }
      }
      if (!similar) continue;
      if (textord_debug_tabfind > 1) {
        v1->Print("Merging");
        v2->Print("by deleting");
      }
      v2->MergeWith(vertical_skew_, v1);
      if (std::abs(v2->endpt().x() - v2->startpt().x()) > 100 && textord_debug_tabfind > 1) {
        tprintf("Garbage result of merge?\n");
      }
      if (textord_debug_tabfind > 1) v2->Print("Producing");
      // Other vectors may name v1 as a partner; v2 has taken over.
      TabStopLine_IT fix(&vectors_);
      for (fix.mark_cycle_pt(); !fix.cycled_list(); fix.forward()) {
        auto& partners = fix.data()->partners();
        std::replace(partners.begin(), partners.end(), v1, v2);
      }
      // The partner lists are redirected before the deletion so that no vector keeps a pointer to
      // v1. The inner loop must stop here, as v1 no longer exists; the outer loop carries on with
      // the next vector.
      delete it1.extract();
      break;
    }
  }
}

// EvaluateTabStopLine reports a rejected vector by emptying its box list, so the one size test
// below removes both rejected vectors and those left with fewer than three boxes. Separators are
// kept without a test.
void TabFind::EvaluateAllTabs() {
  TabStopLine_IT it(&vectors_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* v = it.data();
    if (v->IsSeparator()) continue;
    EvaluateTabStopLine(v);
    if (static_cast<int>(v->boxes().size()) < kMinEvaluatedBoxes) {
      if (textord_debug_tabfind > 2) v->Print("Too few boxes");
      delete it.extract();
    }
  }
}

// Finds the blob with the smallest horizontal gap to box on one side, within the given y range, or
// null. The search walks outwards from the centre column. A gap can be negative when boxes
// overlap, and such a blob counts as nearer than one that merely touches.
BLOBNBOX* TabFind::NearestSideBlob(const BLOBNBOX* box, bool leftwards, bool ignore_images,
                                   int gap_limit, int ymin, int ymax) const {
  const TBOX& b = box->bounding_box();
  int centre = b.x_middle();
  BlobGridSearch search(const_cast<TabFind*>(this));
  search.StartSideSearch(centre, ymin, ymax);
  BLOBNBOX* best = nullptr;
  int best_gap = 0;
  BLOBNBOX* n;
  while ((n = search.NextSideSearch(leftwards)) != nullptr) {
    if (n == box) continue;
    const TBOX& nb = n->bounding_box();
    if (nb.bottom() > ymax || nb.top() < ymin) continue;
    if (leftwards ? nb.x_middle() >= centre : nb.x_middle() <= centre) continue;
    if (ignore_images && n->region_type() < REGION_UNKNOWN) continue;
    int gap = leftwards ? b.left() - nb.right() : nb.left() - b.right();
    if (gap > gap_limit) {
      // Columns further out can only be further away.
      int column_x = bleft_.x() + search.GridX() * gridsize_;
      // Distance from the box to the near side of the grid column being visited. With a grid size
      // of 20, a box starting at 500 and a column at 380, the reach leftwards is 500 - 400 = 100,
      // so a limit of 90 ends the search. A single distant blob does not end it, since a nearer
      // one may follow.
      int reach = leftwards ? b.left() - (column_x + gridsize_) : column_x - b.right();
      if (reach > gap_limit) break;
      continue;
    }
    EdgeMark facing = leftwards ? n->right_tab_type() : n->left_tab_type();
    // A separate blob whose facing edge is a confirmed tab marks the border of another column. The
    // search stops there and returns the best blob found before it, possibly null.
    if (gap > 0 && facing >= MARK_CONFIRMED) break;
    if (best == nullptr || gap < best_gap) {
      best = n;
      best_gap = gap;
    }
  }
  return best;
}

// Measures the free space on both sides of a tab at one box: gutter is the space outside the tab,
// capped at max_gutter, and neighbour_gap the space between the box's other edge and whatever
// comes next inside the column. EvaluateTabStopLine compares the two, because a real tab has a
// gutter clearly wider than the gaps within its line.
void TabFind::MeasureBoxGutter(int tab_x, int height, int max_gutter, bool left_tab, BLOBNBOX* box,
                               int* gutter, int* neighbour_gap) const {
  const TBOX& b = box->bounding_box();
  int y = b.y_middle();
  bool on_image = box->flow() == FLOW_TEXT_ON_IMAGE;
  // NearestSideBlob measures from the box while the gutter is measured from the tab, so the search
  // limit grows by the distance between them. With a left tab at 100, a box starting at 106 and a
  // maximum of 80, the limit is 86, which still reaches a blob ending at 20.
  int near = left_tab ? b.left() - tab_x : tab_x - b.right();
  *gutter = max_gutter + (near > 0 ? near : 0);
  BLOBNBOX* outer = NearestSideBlob(box, left_tab, on_image, *gutter, b.bottom(), b.top());
  if (outer != nullptr) {
    *gutter =
        left_tab ? tab_x - outer->bounding_box().right() : outer->bounding_box().left() - tab_x;
  }
  // No blob limits the gutter, so look for a vector instead. The probe is a sliver at the far end
  // of the gutter, and the search runs from it back towards the tab.
  if (*gutter >= max_gutter) {
    int probe_x = left_tab ? tab_x - max_gutter : tab_x + max_gutter;
    TBOX probe(probe_x, b.bottom(), probe_x + 1, b.top());
    TabStopLine* far =
        left_tab ? NearestRightTab(probe, true, false) : NearestLeftTab(probe, true, false);
    int far_x = far != nullptr ? far->XAtHeight(y) : (left_tab ? bleft_.x() : tright_.x());
    int distance = left_tab ? tab_x - far_x : far_x - tab_x;
    // The nearest vector from the probe can be this very tab, at distance 0 or so. Such a result
    // says nothing about the gutter and is ignored.
    if (distance > 1) *gutter = distance;
  }
  if (*gutter > max_gutter) *gutter = max_gutter;
  // The inner side starts from the next opposite tab, or the page edge, and is then narrowed by
  // the nearest inner blob. That blob is sought only as far as the gutter is wide, since a more
  // distant one could not make the tab look doubtful.
  TabStopLine* other = left_tab ? NearestRightTab(b, true, false) : NearestLeftTab(b, true, false);
  int inner = other != nullptr ? other->XAtHeight(y) : (left_tab ? tright_.x() : bleft_.x());
  BLOBNBOX* inner_blob =
      NearestSideBlob(box, !left_tab, on_image, std::max(*gutter, 0), b.bottom(), b.top());
  if (inner_blob != nullptr) {
    int x = left_tab ? inner_blob->bounding_box().left() : inner_blob->bounding_box().right();
    inner = left_tab ? std::min(inner, x) : std::max(inner, x);
  }
  *neighbour_gap = left_tab ? inner - b.right() : b.left() - inner;
}

// Examines the whole height of the vector rather than one box. It finds the narrowest gap to a
// blob lying fully outside the tab, limited to max_gutter, and puts into required_shift how far
// the tab would have to move outwards to clear blobs that cross it: negative for a left tab,
// positive for a right one.
int TabFind::MeasureVectorGutter(int bottom_y, int top_y, const TabStopLine& v, bool text_on_image,
                                 int max_gutter, int* required_shift) const {
  bool left_tab = v.IsLeftTab();
  int x0 = v.XAtHeight(bottom_y), x1 = v.XAtHeight(top_y);
  // A slanted vector has a different x at each end. Starting from the innermost end makes the
  // outward search pass over every position the vector takes.
  int start_x = left_tab ? std::max(x0, x1) : std::min(x0, x1);
  *required_shift = 0;
  int gutter = max_gutter;
  BlobGridSearch search(const_cast<TabFind*>(this));
  search.SetUniqueMode(true);
  search.StartSideSearch(start_x, bottom_y, top_y);
  BLOBNBOX* n;
  while ((n = search.NextSideSearch(left_tab)) != nullptr) {
    int column_x = bleft_.x() + search.GridX() * gridsize_;
    int reach = left_tab ? start_x - (column_x + gridsize_) : column_x - start_x;
    if (reach > max_gutter) break;
    const TBOX& nb = n->bounding_box();
    if (nb.top() < bottom_y || nb.bottom() > top_y) continue;
    // Tall, very thin blobs, at least two cells high and more than ten times as high as wide, are
    // shaped like rule lines and do not count as gutter content.
    if (nb.height() >= 2 * gridsize_ && nb.height() > 10 * nb.width()) continue;
    if (text_on_image && n->region_type() < REGION_UNKNOWN) continue;
    int x_at = v.XAtHeight(nb.y_middle());
    if (left_tab) {
      // A blob straddling the tab sets the shift but does not narrow the gutter. For a left tab at
      // 100, a blob from 94 to 120 asks for a shift of -6, and the largest overhang wins.
      if (nb.left() < x_at && nb.right() >= x_at) {
        *required_shift = std::min(*required_shift, nb.left() - x_at);
      } else if (nb.right() < x_at) {
        int gap = x_at - nb.right();
        if (gap > 0 && gap < gutter) gutter = gap;
      }
    } else {
      if (nb.right() > x_at && nb.left() <= x_at) {
        *required_shift = std::max(*required_shift, nb.right() - x_at);
      } else if (nb.left() > x_at) {
        int gap = nb.left() - x_at;
        if (gap > 0 && gap < gutter) gutter = gap;
      }
    }
  }
  return std::abs(*required_shift) + gutter;
}

// Repeatedly weeds out boxes whose gutter is too narrow, refitting the vector after each removal,
// until a round removes nothing; then the gutter along the whole vector is judged. The results are
// the trimmed box list, the end points and the percent score. Rejection leaves an empty list and a
// score of 0.
void TabFind::EvaluateTabStopLine(TabStopLine* v) {
  v->set_needs_evaluation(false);
  bool left_tab = v->IsLeftTab();
  // Each round removes at least one box or stops, so the box count bounds the rounds.
  for (size_t round = 0; round <= v->boxes().size() + 1; ++round) {
    std::vector<BLOBNBOX*>& boxes = v->boxes();
    if (boxes.empty() || v->endpt().y() == v->startpt().y()) {
      if (textord_debug_tabfind > 2) tprintf("Zero length in evaluate\n");
      v->set_percent_score(0);
      return;
    }
    int64_t height_sum = 0;
    for (const BLOBNBOX* blob : boxes) height_sum += blob->bounding_box().height();
    int h = static_cast<int>(height_sum / static_cast<int64_t>(boxes.size()));
    // The widest gutter worth measuring is tied to the mean box height: for a mean of 30 it is 120
    // for an aligned vector and 90 for a ragged one.
    int max_gutter = v->IsRagged() ? 3 * h : 4 * h;
    IntHistogram gutters(0, std::max(0, max_gutter));
    int good_length = 0;
    bool removed = false;
    bool text_on_image = false;
    const BLOBNBOX* prev_good = nullptr;
    std::vector<BLOBNBOX*> kept;
    for (BLOBNBOX* blob : boxes) {
      const TBOX& b = blob->bounding_box();
      int gutter, gap;
      MeasureBoxGutter(v->XAtHeight(b.y_middle()), h, max_gutter, left_tab, blob, &gutter, &gap);
      // A box stays only if its gutter is at least three times the gap to its inner neighbour. A
      // gutter of 60 passes with a gap of 15 but fails with one of 25, where the edge looks like
      // an ordinary word space.
      if (gutter < 3 * gap) {
        removed = true;
        continue;
      }
      kept.push_back(blob);
      if (blob->flow() == FLOW_TEXT_ON_IMAGE) text_on_image = true;
      gutters.add(gutter, 1);
      good_length += b.height();
      if (prev_good != nullptr) {
        const TBOX& p = prev_good->bounding_box();
        int between = b.bottom() - p.top();
        // The space between two successive boxes counts as covered only if it is below eleven
        // times the side of a square with the smaller box's area. For boxes of area 400 that is
        // 220 pixels. Wider holes count in the span but not in the good length, and so lower the
        // percent score.
        double target = 11.0 * std::min(std::sqrt(static_cast<double>(p.area())),
                                        std::sqrt(static_cast<double>(b.area())));
        if (between < target && between > 0) good_length += between;
      } else {
        v->set_startpt(IPOINT::Clamped(v->XAtHeight(b.bottom()), b.bottom()));
      }
      prev_good = blob;
    }
    int median = gutters.get_total() > 0 ? static_cast<int>(gutters.median() + 0.5) : 0;
    if (gutters.get_total() > 0) {
      std::vector<BLOBNBOX*> second;
      // The second sieve compares each box with the others: with a median gutter of 40, a box with
      // 19 goes. The start point is set again because the first box of the earlier sieve may be
      // the one removed.
      for (BLOBNBOX* blob : kept) {
        const TBOX& b = blob->bounding_box();
        int gutter, gap;
        MeasureBoxGutter(v->XAtHeight(b.y_middle()), h, v->IsRagged() ? 3 * h : 4 * h, left_tab,
                         blob, &gutter, &gap);
        if (gutter < 0.5 * median) {
          removed = true;
          continue;
        }
        if (second.empty()) v->set_startpt(IPOINT::Clamped(v->XAtHeight(b.bottom()), b.bottom()));
        second.push_back(blob);
      }
      kept.swap(second);
    }
    if (kept.empty()) {
      boxes.clear();
      v->set_percent_score(0);
      return;
    }
    const TBOX& last = kept.back()->bounding_box();
    v->set_endpt(IPOINT::Clamped(v->XAtHeight(last.top()), last.top()));
    int span = v->endpt().y() - v->startpt().y();
    v->set_percent_score(span > 0 ? good_length * 100 / span : 0);
    // The measurements above used the old line and the old set of boxes. After a removal the
    // vector is refitted and measured again from the start, so the score just stored is
    // provisional.
    if (removed) {
      boxes.swap(kept);
      v->set_needs_refit(true);
      v->FitTab(vertical_skew_, true);
      continue;
    }
    int n = static_cast<int>(boxes.size());
    double factor = v->IsRagged() ? 1.5 : 0.25;
    // Vectors with few boxes need a wider gutter as proof, and ragged ones more than aligned ones.
    // For a mean height of 30, eight aligned boxes need 30 * (0.5 + 0.25) = 22.5 pixels, three
    // need 47.5, and eight ragged ones need 60.
    double min_gutter = h * (4.0 / n + factor);
    int shift = 0;
    // The measured gutter is capped at this limit, so the limit must lie above min_gutter or a
    // completely empty gutter would be rejected. For 22.5 the lower bound is 24.
    int limit = std::max(static_cast<int>(min_gutter + 0.5) + 1, median);
    int total =
        MeasureVectorGutter(v->startpt().y(), v->endpt().y(), *v, text_on_image, limit, &shift);
    if (total < min_gutter) {
      if (textord_debug_tabfind > 2) {
        tprintf("Rejecting bad tab Vector with %d gutter vs %g min\n", total, min_gutter);
      }
      boxes.clear();
      v->set_percent_score(0);
    } else if (textord_debug_tabfind > 2) {
      tprintf("Final gutter %d, vs limit of %g, required shift = %d\n", total, min_gutter, shift);
    }
    return;
  }
}

// Turns blobs that can belong only to a vertical line into vertical text. Blobs with a region type
// below REGION_UNKNOWN keep it, and so do blobs that could go either way. The direction flags must
// have been decided before this runs.
void TabFind::MarkVerticalText(TO_BLOCK* block) {
  if (textord_debug_tabfind > 0) tprintf("Checking for vertical lines\n");
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->region_type() < REGION_UNKNOWN) continue;
    if (blob->vert_possible() && !blob->horz_possible()) blob->set_region_type(REGION_VERT_TEXT);
  }
}

// Runs the first search from blobs to evaluated vectors. The two gutter settings are stored first
// because the candidate test and the vector search read them from the object. Merging comes before
// evaluation so that fragments of one tab are judged together and not dropped one by one for
// having too few boxes.
void TabFind::InitialTabSearch(BLOBNBOX_LIST* image_blobs, int min_gutter_width,
                               double aligned_gap_fraction, TO_BLOCK* block) {
  min_gutter_width_ = min_gutter_width;
  aligned_gap_fraction_ = aligned_gap_fraction;
  if (image_blobs != nullptr) FillGrid(true, true, image_blobs);
  FillGrid(true, true, &block->blobs);
  std::vector<BLOBNBOX*> left, right;
  FindTabCandidates(&left, &right);
  TabPasses(&left, &right);
  MergeCloseTabs();
  SortVectors();
  EvaluateAllTabs();
  MarkVerticalText(block);
}

// Runs the initial search, links left and right tabs through the text partitions, then discards
// unlinked vectors and straightens the page. Returns false when the skew was too large to correct;
// deskew and reskew then hold the identity rotation.
bool TabFind::TabSearch(TabStopLine_LIST* hlines, BLOBNBOX_LIST* image_blobs, TO_BLOCK* block,
                        int min_gutter_width, double aligned_gap_fraction,
                        const std::vector<ColPartition*>& partitions, FPOINT* deskew,
                        FPOINT* reskew) {
  InitialTabSearch(image_blobs, min_gutter_width, aligned_gap_fraction, block);
  LearnColumnWidths(partitions);
  MergeCloseTabs();
  SortVectors();
  TabStopLine_IT it(&vectors_);
  TabStopLine_IT dead(&dead_vectors_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* v = it.data();
    if (v->IsSeparator() || v->partners().empty()) {
      // Vectors are moved aside rather than deleted, because others may still point to them as
      // partners until the lists are purged below.
      dead.add_to_end(it.extract());
      continue;
    }
    if (v->needs_refit()) v->FitTab(vertical_skew_, true);
    if (v->needs_evaluation()) EvaluateTabStopLine(v);
  }
  // Live vectors must not name dead ones as partners.
  TabStopLine_IT live(&vectors_);
  for (live.mark_cycle_pt(); !live.cycled_list(); live.forward()) {
    auto& partners = live.data()->partners();
    partners.erase(std::remove_if(partners.begin(), partners.end(),
                                  [](const TabStopLine* p) {
                                    // Repeats the test that sent vectors to the dead list. It has
                                    // to read the partner itself, which is valid because the dead
                                    // vectors still exist.
                                    return p->partners().empty() || p->IsSeparator();
                                  }),
                   partners.end());
  }
  return DeskewPage(image_blobs, block, hlines, deskew, reskew);
}

// Prepares the finder for a page about to be turned: tab vectors are dropped, vertical and
// horizontal rules change places, and the grid is set up empty for the turned page. Before the
// tabs go, the spaces between their columns are used to raise min_gutter_width if there is enough
// evidence.
void TabFind::ResetForVerticalText(const FPOINT& rotation, TabStopLine_LIST* hlines,
                                   int* min_gutter_width) {
  // Gaps between a left tab's partner and the next partnered left tab: column gutters.
  std::vector<TabStopLine*> partnered;
  TabStopLine_IT it(&vectors_);
  TabStopLine_LIST taken;
  TabStopLine_IT taken_it(&taken);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->IsSeparator()) taken_it.add_to_end(it.extract());
  }
  for (taken_it.mark_cycle_pt(); !taken_it.cycled_list(); taken_it.forward()) {
    TabStopLine* v = taken_it.data();
    if (v->IsLeftTab() && !v->partners().empty()) partnered.push_back(v);
  }
  IntHistogram gaps(0, std::max(0, 2 * resolution_ - 1));
  IntHistogram heights(0, std::max(1, static_cast<int>(tright_.y() - bleft_.y())));
  for (const TabStopLine* v : partnered) {
    for (const BLOBNBOX* blob : v->boxes()) heights.add(blob->bounding_box().height(), 1);
  }
  for (size_t i = 0; i + 1 < partnered.size(); ++i) {
    // Measures from the right partner of one column to the left tab of the next, so it depends on
    // the vectors being in sorted order. Non-positive values, from overlapping or stacked columns,
    // are not counted.
    int gap = partnered[i + 1]->startpt().x() - partnered[i]->partners().front()->startpt().x();
    if (gap > 0) gaps.add(gap, 1);
  }
  // Fewer than ten gaps are too weak a sample. The median can raise the minimum but not lower it:
  // a minimum of 20 with a median of 35 becomes 35, while one of 50 stays.
  if (gaps.get_total() >= 10) {
    int median = static_cast<int>(gaps.median());
    if (textord_debug_tabfind > 0) {
      tprintf("TabGutter total %d  median_gap %.2f  median_hgt %.2f\n", gaps.get_total(),
              gaps.median(), heights.median());
    }
    *min_gutter_width = std::max(*min_gutter_width, median);
  }
  taken.clear();
  // Separators turn into horizontal lines and the horizontal lines into the vectors.
  TabStopLine_LIST separators;
  {
    // The separators wait in a list of their own, so that the horizontal rules can move into
    // vectors_ without the two kinds mixing.
    TabStopLine_IT from(&vectors_);
    TabStopLine_IT to(&separators);
    for (from.mark_cycle_pt(); !from.cycled_list(); from.forward()) to.add_to_end(from.extract());
  }
  if (hlines != nullptr) {
    {
      TabStopLine_IT from(hlines);
      TabStopLine_IT to(&vectors_);
      for (from.mark_cycle_pt(); !from.cycled_list(); from.forward()) {
        // Stored exchanged: back to page geometry before turning.
        TabStopLine* line = from.extract();
        line->ExchangeXY();
        line->Rotate(rotation);
        line->set_alignment(TAB_SEPARATOR);
        to.add_to_end(line);
      }
    }
    TabStopLine_IT from(&separators);
    TabStopLine_IT to(hlines);
    for (from.mark_cycle_pt(); !from.cycled_list(); from.forward()) {
      TabStopLine* line = from.extract();
      // The reverse order of the loop above: these lines are in page geometry, so they are turned
      // first and then exchanged into the stored form of horizontal rules.
      line->Rotate(rotation);
      line->ExchangeXY();
      to.add_to_end(line);
    }
  }
  SetSkewAndRefit(0, 1);
  // The page corners are copied and turned before Init replaces them. After a quarter turn, width
  // and height change places.
  TBOX page(bleft_.x(), bleft_.y(), tright_.x(), tright_.y());
  page.rotate(rotation);
  Init(gridsize_, page.botleft(), page.topright());
}

// Deletes the tab vectors and keeps the separators, so that a new search can start with the same
// rule lines.
void TabFind::Reset() {
  TabStopLine_IT it(&vectors_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->IsSeparator()) delete it.extract();
  }
  // Surviving separators may still name deleted vectors.
  TabStopLine_IT kept(&vectors_);
  for (kept.mark_cycle_pt(); !kept.cycled_list(); kept.forward()) kept.data()->partners().clear();
}

// Links the tabs on either side of each partition as partners and learns which column widths are
// common. The first pass makes the links and a histogram of widths, peaks in it become entries of
// column_widths_, and a second pass sets each entry's lower end. TabSearch depends on the links to
// tell live vectors from dead ones.
void TabFind::LearnColumnWidths(const std::vector<ColPartition*>& partitions) {
  const int kUnit = 20;
  const int kMinCountedWidth = 200;
  const int kMinPeakSamples = 10;
  const double kMinPeakFraction = 0.125;
  int buckets = std::max(1, (tright_.x() - bleft_.x()) / kUnit + 1);
  std::vector<int> histogram(buckets, 0);
  int total = 0;
  // Finds the tabs around a partition from its first and last box, searching from the box centres
  // so that a tab cutting slightly into a box still counts. It fails if either is missing or faces
  // the wrong way, for example when the nearest vector on the left is a right tab.
  auto tabs_of = [this](const ColPartition* part, TabStopLine** left, TabStopLine** right) {
    if (part->boxes().empty()) return false;
    const TBOX& first = part->boxes().front()->bounding_box();
    const TBOX& last = part->boxes().back()->bounding_box();
    *left = NearestLeftTab(first, true, false);
    *right = NearestRightTab(last, true, false);
    return *left != nullptr && *right != nullptr && !(*left)->IsRightTab() &&
           !(*right)->IsLeftTab();
  };
  for (const ColPartition* part : partitions) {
    TabStopLine *left, *right;
    if (!tabs_of(part, &left, &right)) continue;
    // The link is made even for partitions too narrow for the histogram; the minimum of 200 pixels
    // limits only the width statistics.
    left->AddPartner(right);
    right->AddPartner(left);
    int y = part->MidY();
    int width = right->XAtHeight(y) - left->XAtHeight(y);
    if (width >= kMinCountedWidth) {
      ++histogram[std::min(buckets - 1, width / kUnit)];
      ++total;
    }
  }
  column_widths_.clear();
  int remaining = total;
  // Each round takes the fullest bucket together with the unbroken run of filled buckets around
  // it, and clears them. With 4, 15 and 3 samples in buckets 19 to 21, one peak at bucket 20, or
  // 400 pixels, gets 22 samples. At least one sample goes each round, so the loop ends.
  while (remaining > 0) {
    int mode =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    int samples = histogram[mode];
    histogram[mode] = 0;
    for (int i = mode - 1; i >= 0 && histogram[i] > 0; --i) {
      samples += histogram[i];
      histogram[i] = 0;
    }
    for (int i = mode + 1; i < buckets && histogram[i] > 0; ++i) {
      samples += histogram[i];
      histogram[i] = 0;
    }
    remaining -= samples;
    // A peak needs more than ten samples and more than an eighth of the total: with 100 partitions
    // counted, 13 are enough and 12 are not.
    if (samples > kMinPeakSamples && samples > kMinPeakFraction * total) {
      if (textord_debug_tabfind > 0) {
        tprintf("Column of width %d has %d = %.2f%% lines\n", mode * kUnit, samples,
                100.0 * samples / total);
      }
      // An entry is a range in units of 20 pixels. The upper end is the peak's bucket; the lower
      // end starts at 0 and is raised in the next loop.
      column_widths_.emplace_back(0, mode);
    }
  }
  for (const ColPartition* part : partitions) {
    TabStopLine *left, *right;
    if (!tabs_of(part, &left, &right)) continue;
    int y = part->MidY();
    int units = (right->XAtHeight(y) - left->XAtHeight(y)) / kUnit;
    int box_units = part->bounding_box().width() / kUnit;
    // The lower end becomes the widest partition box, in units, that lies in a column of this
    // width without exceeding the upper end. Lines that nearly fill their column thus narrow the
    // range.
    for (auto& entry : column_widths_) {
      if (std::abs(units - entry.second) <= 1 && box_units > entry.first &&
          box_units <= entry.second) {
        entry.first = box_units;
      }
    }
  }
}

// Accepts a width within one unit of a learned range. The 20 has to match kUnit in
// LearnColumnWidths. For the entry (17, 20), units 16 to 21 pass, which is 320 to 439 pixels.
bool TabFind::IsCommonWidth(int width) const {
  int units = width / 20;
  for (const auto& entry : column_widths_) {
    if (entry.first - 1 <= units && units <= entry.second + 1) return true;
  }
  return false;
}

// Turns the blobs, rule lines and vectors so that the skew vector becomes upright, then rebuilds
// the grid. For a skew of (100, 1000), deskew is about (0.995, 0.0995) and reskew the same with a
// negative y, which undoes it. A refusal returns false before anything has been turned.
bool TabFind::DeskewPage(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block, TabStopLine_LIST* hlines,
                         FPOINT* deskew, FPOINT* reskew) {
  double vx = vertical_skew_.x(), vy = vertical_skew_.y();
  double length = std::sqrt(vx * vx + vy * vy);
  // vy / length is the cosine of the angle from upright, so a vector pointing downwards is refused
  // as well.
  if (length <= 0.0 || vy / length < kMaxSkewCosine) {
    // Refused: the caller must not undo a rotation that was never made.
    *deskew = FPOINT(1.0f, 0.0f);
    *reskew = FPOINT(1.0f, 0.0f);
    return false;
  }
  *deskew = FPOINT(static_cast<float>(vy / length), static_cast<float>(vx / length));
  *reskew = FPOINT(static_cast<float>(vy / length), static_cast<float>(-vx / length));
  auto rotate_list = [deskew](BLOBNBOX_LIST* blobs) {
    if (blobs == nullptr) return;
    BLOBNBOX_IT it(blobs);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->rotate_box(*deskew);
  };
  rotate_list(image_blobs);
  rotate_list(&block->blobs);
  rotate_list(&block->small_blobs);
  rotate_list(&block->noise_blobs);
  auto rotate_lines = [deskew](TabStopLine_LIST* lines) {
    if (lines == nullptr) return;
    TabStopLine_IT it(lines);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->Rotate(*deskew);
  };
  if (hlines != nullptr) {
    // Horizontal rules are stored exchanged: turn their page geometry, not the stored form.
    TabStopLine_IT h_it(hlines);
    for (h_it.mark_cycle_pt(); !h_it.cycled_list(); h_it.forward()) {
      h_it.data()->ExchangeXY();
      h_it.data()->Rotate(*deskew);
      h_it.data()->ExchangeXY();
    }
  }
  rotate_lines(&dead_vectors_);
  // Separators have no boxes to refit from: turn their ends instead.
  TabStopLine_IT it(&vectors_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // Vectors with boxes are left alone here: SetSkewAndRefit fits them to their blobs, which have
    // already been turned. That is why the blobs have to be rotated first.
    if (it.data()->boxes().empty()) it.data()->Rotate(*deskew);
  }
  SetSkewAndRefit(0, 1);
  TBOX page(bleft_.x(), bleft_.y(), tright_.x(), tright_.y());
  page.rotate(*deskew);
  // Init comes before the filling because blobs must be placed by the turned page's limits. The
  // filling in turn comes after the vectors have been straightened, since FillGrid derives the
  // blobs' rule edges from them.
  Init(gridsize_, page.botleft(), page.topright());
  if (image_blobs != nullptr) FillGrid(true, true, image_blobs);
  FillGrid(true, true, &block->blobs);
  return true;
}

}  // namespace vellacore
