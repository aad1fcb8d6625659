// Table structure from projections of the text and rule lines inside a region.
#include "textord/tablerecog.h"

#include <algorithm>

#include "ccutil/errcode.h"

namespace vellacore {

namespace {

// Empty bands of a coverage profile over [lo, hi): the mid-points of every run of zero count
// at least min_gap long that has covered cells on both sides.
void CutsFromProfile(const std::vector<int>& profile, int lo, int min_gap, std::vector<int>* cuts) {
  int first = -1;
  int last = -1;
  for (size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] > 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
  }
  if (first < 0) return;
  int gap_start = -1;
  for (int i = first; i <= last; ++i) {
    if (profile[i] == 0) {
      if (gap_start < 0) gap_start = i;
    } else if (gap_start >= 0) {
      if (i - gap_start >= min_gap) cuts->push_back(lo + (gap_start + i) / 2);
      gap_start = -1;
    }
  }
}

// Adds the rule positions to the gap cuts, sorts them, and drops cuts within tolerance of an
// earlier cut or of the outer edges lo and hi (a rule and a gap found at the same place, or a
// border rule).
void AddRulesAndTidy(const std::vector<int>& rules, int lo, int hi, int tolerance,
                     std::vector<int>* cuts) {
  cuts->insert(cuts->end(), rules.begin(), rules.end());
  std::sort(cuts->begin(), cuts->end());
  std::vector<int> tidy;
  for (int c : *cuts) {
    if (c - lo <= tolerance || hi - c <= tolerance) continue;
    if (tidy.empty() || c - tidy.back() > tolerance) tidy.push_back(c);
  }
  *cuts = std::move(tidy);
}

}  // namespace

bool StructuredTable::FindStructure(const TBOX& region, const std::vector<TBOX>& text,
                                    const std::vector<TBOX>& hlines,
                                    const std::vector<TBOX>& vlines, int min_gap) {
  cell_x_.clear();
  cell_y_.clear();
  box_ = TBOX();
  if (region.null_box() || region.width() <= 0 || region.height() <= 0) return false;
  TBOX content;
  std::vector<int> x_profile(region.width(), 0);
  std::vector<int> y_profile(region.height(), 0);
  for (const TBOX& t : text) {
    TBOX inside = t.intersection(region);
    if (inside.null_box()) continue;
    content += inside;
    for (int x = inside.left(); x < std::max<int>(inside.right(), inside.left() + 1); ++x) {
      if (x - region.left() < region.width()) ++x_profile[x - region.left()];
    }
    for (int y = inside.bottom(); y < std::max<int>(inside.top(), inside.bottom() + 1); ++y) {
      if (y - region.bottom() < region.height()) ++y_profile[y - region.bottom()];
    }
  }
  if (content.null_box()) return false;
  std::vector<int> hrules;
  std::vector<int> vrules;
  for (const TBOX& line : hlines) {
    if (line.overlap(region)) {
      content += line.intersection(region);
      hrules.push_back(line.y_middle());
    }
  }
  for (const TBOX& line : vlines) {
    if (line.overlap(region)) {
      content += line.intersection(region);
      vrules.push_back(line.x_middle());
    }
  }
  box_ = content;
  CutsFromProfile(x_profile, region.left(), std::max(1, min_gap), &cell_x_);
  CutsFromProfile(y_profile, region.bottom(), 1, &cell_y_);
  int tolerance = std::max(1, min_gap / 2);
  AddRulesAndTidy(vrules, box_.left(), box_.right(), tolerance, &cell_x_);
  AddRulesAndTidy(hrules, box_.bottom(), box_.top(), tolerance, &cell_y_);
  cell_x_.insert(cell_x_.begin(), box_.left());
  cell_x_.push_back(box_.right());
  cell_y_.insert(cell_y_.begin(), box_.bottom());
  cell_y_.push_back(box_.top());
  ASSERT_HOST(cell_y_.size() >= 2 && cell_x_.size() >= 2);
  return true;
}

TBOX StructuredTable::CellBox(int row, int column) const {
  if (row < 0 || row >= row_count() || column < 0 || column >= column_count()) return TBOX();
  return TBOX(cell_x_[column], cell_y_[row], cell_x_[column + 1], cell_y_[row + 1]);
}

bool TableRecognizer::RecognizeTable(const TBOX& region, const std::vector<TBOX>& text,
                                     const std::vector<TBOX>& hlines,
                                     const std::vector<TBOX>& vlines, int min_gap,
                                     StructuredTable* table) const {
  *table = StructuredTable();
  if (!table->FindStructure(region, text, hlines, vlines, min_gap)) return false;
  const TBOX& box = table->bounding_box();
  if (box.height() < min_height_ || box.width() < min_width_ || table->row_count() < 2 ||
      table->column_count() < 2) {
    *table = StructuredTable();
    return false;
  }
  return true;
}

}  // namespace vellacore
