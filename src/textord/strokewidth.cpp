// Neighbour search, direction flows and smoothing of blobs.
#include "textord/strokewidth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

const int kNoGap = 32767;
const double kStrokeWidthFraction = 0.125;
const double kStrokeWidthConstant = 1.5;
const int kMinNeighbourhood = 4;
const int kSmoothingPasses = 3;

bool DifferByFactor(int a, int b, int factor) { return a * factor < b || b * factor < a; }

// The page segmentation modes whose flows come from the neighbourhood.
bool IsNeighbourFlowMode(int mode) { return (mode >= 0 && mode <= 3) || mode == 12; }
const int kSingleBlockVerticalMode = 5;

int StrokeOf(const BLOBNBOX* blob) { return static_cast<int>(blob->area_stroke_width()); }

// The blob's rule limits, or no limit while tab finding has not set them.
bool CentreWithinRules(const BLOBNBOX* blob, int x) {
  if (blob->left_rule() >= blob->right_rule()) return true;
  return x >= blob->left_rule() && x <= blob->right_rule();
}

}  // namespace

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

int StrokeWidth::FindBestNeighbour(BlobNeighbourDir dir, bool leaders, BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int min_size = std::min(w, h), max_size = std::max(w, h);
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
    if (2 * min_size < n_min && n_max < max_size / 4) ++thin;
    if (DifferByFactor(n_max, max_size, 5) &&
        (horizontal ? DifferByFactor(nh, h, 2) : DifferByFactor(nw, w, 2))) {
      if (debug) tprintf("Bad size\n");
      continue;
    }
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
    int judged = overlap;
    if (horizontal && nw > nh && overlap == nh) judged = nw;
    if (!horizontal && nh > nw && overlap == nw) judged = nh;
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
  int size = std::max(box.width(), box.height());
  if (*h_max > size && *h_min <= size) *h_max = *h_min;
  if (*v_max > size && *v_min <= size) *v_max = *v_min;
}

void StrokeWidth::DropObviousNeighbours(BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int stroke = StrokeOf(blob);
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
  if ((h_max < gridsize_ / 4 && gridsize_ / 2 + h_max < v_min) || blob->leader_on_left() ||
      blob->leader_on_right()) {
    blob->set_neighbour(BND_BELOW, nullptr, false);
    blob->set_neighbour(BND_ABOVE, nullptr, false);
  } else if (v_max < gridsize_ / 4 && gridsize_ / 2 + v_max < h_min) {
    blob->set_neighbour(BND_LEFT, nullptr, false);
    blob->set_neighbour(BND_RIGHT, nullptr, false);
  }
}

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

void StrokeWidth::SetNeighbourFlows(BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  int w = box.width(), h = box.height();
  int box_perimeter = 2 * (w + h);
  int perimeter = blob->cblob() != nullptr ? blob->cblob()->perimeter() : box_perimeter;
  int area = blob->enclosed_area();
  auto reduced = [perimeter, area](float stroke) {
    if (perimeter <= 0 || stroke > 0) return perimeter - 2 * static_cast<int>(stroke);
    return perimeter - area * 4 / perimeter;
  };
  if (2 * h < w) {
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
      if (h_max < v_min || n->leader_on_left() || n->leader_on_right()) {
        ++h_count;
      } else if (v_max < h_min) {
        ++v_count;
      }
    }
  }
  if (hood.empty()) {
    blob->set_horz_possible(false);
    blob->set_vert_possible(false);
    return;
  }
  blob->set_horz_possible(true);
  blob->set_vert_possible(true);
  if (textord_debug_tabfind > 3) tprintf("SetFlows: h_count=%d, v_count=%d\n", h_count, v_count);
  if (2 * v_count < h_count) {
    blob->set_vert_possible(false);
  } else if (2 * h_count < v_count) {
    blob->set_horz_possible(false);
  }
}

void StrokeWidth::ForcedDirections(int mode, bool* vertical_only, bool* horizontal_only) const {
  bool turned = rerotation_.y() != 0.0f;
  bool other = mode != kSingleBlockVerticalMode && !IsNeighbourFlowMode(mode);
  *vertical_only = (mode == kSingleBlockVerticalMode && !turned) || (other && turned);
  *horizontal_only = (other && !turned) || (mode == kSingleBlockVerticalMode && turned);
}

void StrokeWidth::SmoothDirections(int mode) {
  bool vertical_only, horizontal_only;
  ForcedDirections(mode, &vertical_only, &horizontal_only);
  for (int pass = 0; pass < kSmoothingPasses; ++pass) {
    BlobGridSearch search(this);
    search.StartFullSearch();
    BLOBNBOX* blob;
    while ((blob = search.NextFullSearch()) != nullptr) {
      if (pass == 0 && !(blob->horz_possible() && blob->vert_possible())) continue;
      std::vector<BLOBNBOX*> hood;
      SecondLevelNeighbours(blob, &hood);
      int pure_h = 0, pure_v = 0;
      for (BLOBNBOX* n : hood) {
        if (n->horz_possible() && !n->vert_possible()) ++pure_h;
        if (n->vert_possible() && !n->horz_possible()) ++pure_v;
      }
      if (textord_debug_tabfind > 3) tprintf("pure_h=%d, pure_v=%d\n", pure_h, pure_v);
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

void StrokeWidth::ClassifyBlobDirections(int mode, bool cjk, TO_BLOCK* block, bool line_trap) {
  Clear();
  InsertBlobList(&block->blobs);
  InsertBlobList(&block->large_blobs);
  std::vector<BLOBNBOX*> blobs;
  {
    BlobGridSearch search(this);
    search.StartFullSearch();
    for (BLOBNBOX* b = search.NextFullSearch(); b != nullptr; b = search.NextFullSearch()) {
      blobs.push_back(b);
    }
  }
  for (BLOBNBOX* blob : blobs) {
    int thin = 0;
    for (BlobNeighbourDir dir : {BND_LEFT, BND_BELOW, BND_RIGHT, BND_ABOVE}) {
      thin += FindBestNeighbour(dir, false, blob);
    }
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
  if (hbox == 0 && vbox == 0) {
    chosen = &nondescript;
  } else if (vbox >= static_cast<int>((vbox + hbox) * ratio)) {
    is_vertical = true;
    chosen = &vertical;
  }
  if (osd_blobs != nullptr) osd_blobs->insert(osd_blobs->end(), chosen->begin(), chosen->end());
  return is_vertical;
}

}  // namespace vellacore
