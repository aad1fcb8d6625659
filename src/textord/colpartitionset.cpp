// Column layout candidates: coverage, legality, compatibility and ranking.
#include "textord/colpartitionset.h"

#include <climits>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// Takes the parts in the order given and does not sort them, so the caller must pass them left to
// right; the key check in LegalColumnCandidate depends on it. The coverage figures are a snapshot:
// after a change to a part, ComputeCoverage has to run again.
ColPartitionSet::ColPartitionSet(std::vector<ColPartition*> parts, bool owns_parts)
    : parts_(std::move(parts)), owns_parts_(owns_parts) {
  ComputeCoverage();
}

ColPartitionSet::~ColPartitionSet() {
  if (owns_parts_) {
    for (ColPartition* part : parts_) delete part;
  }
}

// Starts from zero, so it can be run again. A part of good width adds 2 to the column count, one
// with only a good column adds 1. Text parts 600 wide (good width) and 580 wide (good column)
// beside a plain image 300 wide give a count of 3, good coverage 600 and bad coverage 580 + 150 =
// 730.
void ColPartitionSet::ComputeCoverage() {
  good_column_count_ = good_coverage_ = bad_coverage_ = 0;
  bounding_box_ = TBOX();
  for (const ColPartition* part : parts_) {
    bounding_box_ += part->bounding_box();
    int width = part->ColumnWidth();
    if (part->good_width()) {
      good_coverage_ += width;
      good_column_count_ += 2;
    } else {
      bad_coverage_ += part->IsImageType() ? width / 2 : width;
      if (part->good_column()) ++good_column_count_;
    }
  }
}

bool ColPartitionSet::LegalColumnCandidate() const {
  bool any_text = false;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const ColPartition* part = parts_[i];
    if (part->IsTextType()) {
      any_text = true;
      if (!part->IsWellFormed()) return false;
    }
    // Image parts take part in this order check too. Equal keys pass, so neighbours may touch but
    // not overlap.
    if (i + 1 < parts_.size() && part->right_key() > parts_[i + 1]->left_key()) return false;
  }
  return any_text;
}

ColPartitionSet* ColPartitionSet::Copy(bool good_only) const {
  std::vector<ColPartition*> copies;
  for (const ColPartition* part : parts_) {
    if (!part->IsTextType()) continue;
    if (good_only && !part->good_width() && !part->good_column()) continue;
    copies.push_back(part->ShallowCopy());
  }
  // No empty set is made; ChooseColumns tests for null before it offers the copy.
  if (copies.empty()) return nullptr;
  return new ColPartitionSet(std::move(copies), true);
}

ColPartition* ColPartitionSet::ColumnAt(int x, int y) const {
  for (ColPartition* part : parts_) {
    if (part->LeftEdgeAt(y) - 1 <= x && x <= part->RightEdgeAt(y) + 1) return part;
  }
  return nullptr;
}

bool ColPartitionSet::CompatibleColumns(const ColPartitionSet& other,
                                        const WidthTest& width_test) const {
  bool debug = textord_debug_tabfind > 2;
  const std::vector<ColPartition*>& others = other.parts_;
  for (size_t i = 0; i < others.size(); ++i) {
    const ColPartition* part = others[i];
    // Skipped parts put no demand on the layout, so a row made up of them alone fits every layout.
    if (part->region_type() < REGION_UNKNOWN) {
      if (debug) tprintf("CompatibleColumns ignoring image partition\n");
      continue;
    }
    int y = part->MidY();
    int left = part->LeftEdgeAt(y), right = part->RightEdgeAt(y);
    ColPartition* left_column = ColumnAt(left, y);
    ColPartition* right_column = ColumnAt(right, y);
    if (left_column == nullptr || right_column == nullptr) {
      if (debug) tprintf("CompatibleColumns false due to partition edge outside\n");
      return false;
    }
    // A part may cross columns, as a wide heading does, unless its width passes the test for a
    // column width; then the layout cuts through what looks like one column.
    if (left_column != right_column && width_test && width_test(part->ColumnWidth())) {
      if (debug) tprintf("CompatibleColumns false due to good width in multiple cols\n");
      return false;
    }
    if (part->good_width()) {
      for (size_t j = i + 1; j < others.size(); ++j) {
        const ColPartition* next = others[j];
        if (!next->IsTextType()) continue;
        // Measured at the height of part, not of next, so that both left edges are compared on one
        // line. The first text part found in the same column with another left edge settles the
        // matter: two of good width cannot share a column.
        int next_left = next->LeftEdgeAt(y);
        if (next_left == left || ColumnAt(next_left, y) != left_column) continue;
        if (next->good_width()) {
          if (debug) tprintf("CompatibleColumns false due to 2 parts of good width\n");
          return false;
        }
        break;
      }
    }
  }
  if (debug) tprintf("CompatibleColumns true!\n");
  return true;
}

int ColPartitionSet::OutsideWidth(const ColPartitionSet& other) const {
  int total = 0;
  for (const ColPartition* part : other.parts_) {
    if (!part->IsTextType()) continue;
    int y = part->MidY();
    for (const BLOBNBOX* blob : part->boxes()) {
      const TBOX& box = blob->bounding_box();
      // The full blob width counts once its centre is outside, so AssignLayouts gets a cost of 35
      // for two stray blobs of 20 and 15, and 0 for a perfect fit.
      if (ColumnAt(box.x_middle(), y) == nullptr) total += box.width();
    }
  }
  return total;
}

int ColPartitionSet::GoodWidthCount() const {
  int count = 0;
  for (const ColPartition* part : parts_) count += part->good_width();
  return count;
}

void ColPartitionSet::OfferCandidate(ColPartitionSet* candidate, const WidthTest& width_test,
                                     std::vector<ColPartitionSet*>* candidates) {
  bool debug = textord_debug_tabfind > 1;
  if (debug) {
    tprintf("Considering new column candidate:\n");
    candidate->Print();
  }
  if (!candidate->LegalColumnCandidate()) {
    if (debug) tprintf("Not a legal column candidate:\n");
    delete candidate;
    return;
  }
  for (size_t i = 0; i < candidates->size(); ++i) {
    ColPartitionSet* existing = (*candidates)[i];
    // Ranking is by good coverage, then column count, then bad coverage, and insertion before the
    // first set beaten keeps the list sorted. With 1200 and 800 in the list, a candidate of 1000
    // is first checked against 1200 as a duplicate, then goes in ahead of 800, which stays.
    bool beats = candidate->good_coverage_ > existing->good_coverage_ ||
                 (candidate->good_coverage_ == existing->good_coverage_ &&
                  (candidate->good_column_count_ > existing->good_column_count_ ||
                   (candidate->good_column_count_ == existing->good_column_count_ &&
                    candidate->bad_coverage_ > existing->bad_coverage_)));
    if (beats) {
      if (debug) tprintf("Good one\n");
      candidates->insert(candidates->begin() + i, candidate);
      return;
    }
    if (existing->CompatibleColumns(*candidate, width_test)) {
      if (debug) tprintf("Duplicate\n");
      delete candidate;
      return;
    }
  }
  if (debug) tprintf("Added to end\n");
  candidates->push_back(candidate);
}

void ColPartitionSet::Print() const {
  tprintf("Partition set of %d parts, %d good, coverage=%d+%d (%d,%d)->(%d,%d)\n",
          static_cast<int>(parts_.size()), good_column_count_, good_coverage_, bad_coverage_,
          bounding_box_.left(), bounding_box_.bottom(), bounding_box_.right(), bounding_box_.top());
  for (const ColPartition* part : parts_) part->Print();
}

}  // namespace vellacore
