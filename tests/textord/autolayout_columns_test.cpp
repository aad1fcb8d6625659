// Column partitions, column layout candidates and their assignment to grid rows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "textord/bbgrid.h"
#include "textord/colpartition.h"
#include "textord/colpartitionset.h"
#include "textord/columnlayout.h"

namespace vellacore {
namespace {

const int kGridSize = 40;

// Owns the blobs and partitions of one synthetic page; blobs outlive partitions.
class ColumnPage : public ::testing::Test {
 protected:
  ~ColumnPage() override {
    for (ColPartition* part : parts_) delete part;
  }
  // A text line from left to right at grid row `row`, its keys held by tabs at its edges.
  ColPartition* Line(int left, int right, int row) {
    int y = row * kGridSize + 5;
    auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    part->set_left_margin(left - 30);
    part->set_right_margin(right + 30);
    BLOBNBOX_IT it(&blobs_);
    for (int x = left; x + 40 <= right; x += 50) {
      auto* blob = new BLOBNBOX(TBOX(x, y, x + 40, y + 20));
      it.add_to_end(blob);
      part->AddBox(blob);
    }
    auto* last = new BLOBNBOX(TBOX(right - 40, y, right, y + 20));
    it.add_to_end(last);
    part->AddBox(last);
    part->SetLeftTab(left);
    part->SetRightTab(right);
    part->SetColumnGoodness(width_test_);
    parts_.push_back(part);
    return part;
  }
  // Chooses columns over a page of `rows` grid rows.
  bool Choose(ColumnLayout* layout, int rows) {
    GridBase grid(kGridSize, IPOINT(0, 0), IPOINT(1700, rows * kGridSize));
    std::vector<ColPartitionSet*> sets = ColumnLayout::MakeRowSets(parts_, grid);
    bool found = layout->ChooseColumns(sets, parts_);
    for (ColPartitionSet* set : sets) delete set;
    return found;
  }
  WidthTest width_test_ = [](int width) {
    int units = width / 20;
    return (units >= 34 && units <= 36) || (units >= 74 && units <= 76);
  };
  BLOBNBOX_LIST blobs_;
  std::vector<ColPartition*> parts_;
};

TEST_F(ColumnPage, TwoColumnsAreFoundForEveryRow) {
  for (int row = 0; row < 20; ++row) {
    Line(100, 800, row);
    Line(900, 1600, row);
  }
  ColumnLayout layout(width_test_);
  ASSERT_TRUE(Choose(&layout, 20));
  ASSERT_EQ(layout.best_columns().size(), 20u);
  for (const ColPartitionSet* set : layout.best_columns()) {
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->parts().size(), 2u);
    EXPECT_EQ(set->parts()[0]->LeftEdgeAt(0), 100);
    EXPECT_EQ(set->parts()[1]->RightEdgeAt(0), 1600);
  }
  EXPECT_TRUE(layout.multi_column());
  EXPECT_EQ(layout.mean_column_gap(), 100);
  // Identical rows give one candidate: the others are duplicates.
  EXPECT_EQ(layout.candidates().size(), 1u);
}

TEST_F(ColumnPage, SmallIncompatibleBandsAreBridged) {
  struct Case {
    int band;
    bool bridged;
  } cases[] = {{1, true}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    for (ColPartition* part : parts_) delete part;
    parts_.clear();
    blobs_.clear();
    int rows = 0;
    for (; rows < 8; ++rows) {
      Line(100, 800, rows);
      Line(900, 1600, rows);
    }
    // A wide line of common width is incompatible with the two columns.
    for (int i = 0; i < c.band; ++i) Line(100, 1600, rows++);
    for (int i = 0; i < 8; ++i, ++rows) {
      Line(100, 800, rows);
      Line(900, 1600, rows);
    }
    ColumnLayout layout(width_test_);
    ASSERT_TRUE(Choose(&layout, rows));
    const ColPartitionSet* band_layout = layout.best_columns()[8];
    ASSERT_NE(band_layout, nullptr);
    EXPECT_EQ(band_layout->parts().size(), c.bridged ? 2u : 1u) << c.band;
    EXPECT_EQ(layout.best_columns()[0]->parts().size(), 2u);
    EXPECT_EQ(layout.best_columns()[rows - 1]->parts().size(), 2u);
  }
}

TEST_F(ColumnPage, OverlappingOrEmptyRowsMakeNoCandidate) {
  ColumnLayout layout(width_test_);
  EXPECT_FALSE(Choose(&layout, 5));
  // Two parts whose key ranges overlap are never a legal layout.
  ColPartition* a = Line(100, 800, 0);
  ColPartition* b = Line(700, 1400, 0);
  ColPartitionSet overlapping({a, b}, false);
  EXPECT_FALSE(overlapping.LegalColumnCandidate());
  ColPartitionSet single({a}, false);
  EXPECT_TRUE(single.LegalColumnCandidate());
  EXPECT_EQ(single.ColumnAt(801, 10), a);
  EXPECT_EQ(single.ColumnAt(802, 10), nullptr);
}

TEST_F(ColumnPage, BlobsOwnedElsewhereAndEmptyPartitionsAreHandled) {
  ColPartition* first = Line(100, 800, 0);
  BLOBNBOX* taken = first->boxes().front();
  ColPartition other(REGION_TEXT, IPOINT(0, 1));
  EXPECT_FALSE(other.AddBox(taken));
  EXPECT_EQ(taken->owner(), first);
  EXPECT_TRUE(other.boxes().empty());
  // Without blobs the box comes from the margins with no height: an empty box, never well
  // formed, so such a partition can never make a column candidate.
  other.set_left_margin(50);
  other.set_right_margin(90);
  other.RecomputeExtent();
  EXPECT_EQ(other.bounding_box().left(), 50);
  EXPECT_EQ(other.bounding_box().right(), 90);
  EXPECT_EQ(other.bounding_box().height(), 0);
  EXPECT_FALSE(other.IsWellFormed());
  // With blobs, a key inside the box makes it ill formed.
  EXPECT_TRUE(first->IsWellFormed());
  first->SetLeftTab(first->BoxLeftKey() + 10 * first->vertical().y());
  EXPECT_FALSE(first->IsWellFormed());
  // Keys follow the skew: with vertical (1, 10) the left edge moves right going up.
  ColPartition skewed(REGION_TEXT, IPOINT(1, 10));
  skewed.SetLeftTab(1000);
  EXPECT_EQ(skewed.LeftEdgeAt(0), 100);
  EXPECT_EQ(skewed.LeftEdgeAt(100), 110);
  ColPartition flat(REGION_TEXT, IPOINT(0, 0));
  EXPECT_EQ(flat.vertical(), IPOINT(0, 1));
}

}  // namespace
}  // namespace vellacore
