// Small synthetic pages for the partition record and grid tests: blobs owned by the fixture,
// text lines as partitions, and column layouts made of column partitions.
#ifndef VELLACORE_TESTS_TEXTORD_PARTGRID_FIXTURE_H
#define VELLACORE_TESTS_TEXTORD_PARTGRID_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"
#include "textord/colpartitionset.h"

namespace vellacore {

class PartitionPage : public ::testing::Test {
 protected:
  static constexpr int kGridSize = 40;
  static constexpr int kWidth = 1700;
  static constexpr int kHeight = 1200;
  static constexpr int kResolution = 300;

  PartitionPage() : grid_(kGridSize, IPOINT(0, 0), IPOINT(kWidth, kHeight)) {}
  ~PartitionPage() override {
    grid_.DeleteParts();
    for (ColPartition* part : loose_) delete part;
  }

  // A blob kept in the fixture's list (the list owns it).
  BLOBNBOX* Blob(int left, int bottom, int right, int top, BLOBNBOX_LIST* list = nullptr) {
    auto* blob = new BLOBNBOX(TBOX(left, bottom, right, top));
    BLOBNBOX_IT it(list != nullptr ? list : &blobs_);
    it.add_to_end(blob);
    return blob;
  }
  // A text line of 20-pixel-high blobs from left to right with its bottom at y; margins
  // 30 pixels outside. Inserted into the grid when insert is set, else kept by the fixture.
  ColPartition* Line(int left, int right, int y, BlobRegion region = REGION_TEXT,
                     bool insert = true) {
    auto* part = new ColPartition(region, IPOINT(0, 1));
    part->set_left_margin(left - 30);
    part->set_right_margin(right + 30);
    for (int x = left; x + 30 < right; x += 40) part->AddBox(Blob(x, y, x + 30, y + 20));
    part->AddBox(Blob(right - 30, y, right, y + 20));
    if (insert) {
      grid_.InsertPartition(part);
    } else {
      loose_.push_back(part);
    }
    return part;
  }
  // A column layout of [left, right] columns (owned by the fixture).
  ColPartitionSet* Columns(const std::vector<std::pair<int, int>>& spans) {
    std::vector<ColPartition*> parts;
    for (const auto& span : spans) {
      ColPartition* column =
          ColPartition::FakePartition(TBOX(span.first, 0, span.second, kHeight), PT_FLOWING_TEXT,
                                      REGION_TEXT, FLOW_STRONG_CHAIN);
      column->SetLeftTab(span.first);
      column->SetRightTab(span.second);
      parts.push_back(column);
    }
    layouts_.push_back(std::make_unique<ColPartitionSet>(parts, true));
    return layouts_.back().get();
  }
  // The same layout for every grid row.
  std::vector<ColPartitionSet*> EveryRow(ColPartitionSet* layout) const {
    return std::vector<ColPartitionSet*>(grid_.gridheight(), layout);
  }
  int Count(BLOBNBOX_LIST* list) const {
    int count = 0;
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) ++count;
    return count;
  }

  BLOBNBOX_LIST blobs_;  // Destroyed after the grid's partitions (declared before grid_).
  ColPartitionGrid grid_;
  std::vector<ColPartition*> loose_;
  std::vector<std::unique_ptr<ColPartitionSet>> layouts_;
};

}  // namespace vellacore

#endif  // VELLACORE_TESTS_TEXTORD_PARTGRID_FIXTURE_H
