// The column finder: a layout for every grid row, and the turns of OrientPage.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "textord/colfind.h"
#include "textord/colpartition.h"

namespace vellacore {
namespace {

const int kGridSize = 20;

std::unique_ptr<ColumnFinder> MakeFinder() {
  auto finder = std::make_unique<ColumnFinder>(kGridSize, IPOINT(0, 0), IPOINT(1000, 1000), 300,
                                               false, 0.75, nullptr, nullptr, 0, 1);
  // Columns 800 pixels wide are the common width (units of 20 pixels).
  finder->AddColumnWidth(38, 41);
  return finder;
}

// A text line held by tabs at its edges, put into the finder's partition grid (which then
// owns it).
void AddLine(ColumnFinder* finder, BLOBNBOX_LIST* blobs, int left, int right, int bottom) {
  auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
  part->set_flow(FLOW_STRONG_CHAIN);
  BLOBNBOX_IT it(blobs);
  for (int x = left; x < right; x += 40) {
    auto* blob = new BLOBNBOX(TBOX(x, bottom, std::min(x + 30, right), bottom + 12));
    it.add_to_end(blob);
    part->AddBox(blob);
  }
  part->set_left_margin(left - 50);
  part->set_right_margin(right + 50);
  part->RecomputeExtent();
  part->SetLeftTab(left);
  part->SetRightTab(right);
  part->SetColumnGoodness([finder](int width) { return finder->IsCommonWidth(width); });
  finder->part_grid()->InsertPartition(part);
}

TEST(ColumnFinderColumns, SingleColumnPageGivesEveryGridRowItsColumn) {
  BLOBNBOX_LIST blobs;
  std::unique_ptr<ColumnFinder> finder = MakeFinder();
  // Lines in the upper half only, with empty grid rows between and below them.
  for (int bottom = 900; bottom >= 500; bottom -= 50) AddLine(finder.get(), &blobs, 100, 900, bottom);
  ASSERT_TRUE(finder->ChooseColumns(false));
  const std::vector<ColPartitionSet*>& columns = finder->best_columns();
  ASSERT_EQ(static_cast<int>(columns.size()), finder->part_grid()->gridheight());
  for (const ColPartitionSet* set : columns) {
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->parts().size(), 1u);
    EXPECT_EQ(set->parts()[0]->LeftEdgeAt(700), 100);
    EXPECT_EQ(set->parts()[0]->RightEdgeAt(700), 900);
  }
  // One column: the mean gap is the column width.
  EXPECT_EQ(finder->mean_column_gap(), 800);
  // The single-column choice gives the same layout from the whole-page column.
  ASSERT_TRUE(finder->ChooseColumns(true));
  for (const ColPartitionSet* set : finder->best_columns()) {
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->parts()[0]->LeftEdgeAt(700), 100);
  }
}

TEST(ColumnFinderColumns, NoPartitionsMeansNoColumns) {
  std::unique_ptr<ColumnFinder> finder = MakeFinder();
  EXPECT_FALSE(finder->ChooseColumns(false));
  for (const ColPartitionSet* set : finder->best_columns()) EXPECT_EQ(set, nullptr);
}

TEST(ColumnFinderSmallBlobs, PunctuationJoinsTheLineItSitsOn) {
  BLOBNBOX_LIST line_blobs;
  std::unique_ptr<ColumnFinder> finder = MakeFinder();
  // Two lines: baselines at 500 and 300, 12 pixels high, ink x 100..490.
  AddLine(finder.get(), &line_blobs, 100, 500, 500);
  AddLine(finder.get(), &line_blobs, 100, 500, 300);
  BLOCK page("", true, 0, 0, 0, 0, 1000, 1000);
  TO_BLOCK block(&page);
  struct Case {
    const char* what;
    TBOX box;
    int owner_line;  // index of the line (top first) that takes it, or -1
  };
  const Case cases[] = {
      {"comma after the last word", TBOX(492, 497, 495, 503), 0},
      {"apostrophe above the x-height", TBOX(200, 310, 202, 316), 1},
      {"dot halfway between the lines", TBOX(300, 405, 303, 408), -1},
      {"speck far beyond the line end", TBOX(600, 502, 603, 505), -1},
  };
  BLOBNBOX_IT it(&block.small_blobs);
  for (const Case& c : cases) it.add_to_end(new BLOBNBOX(c.box));
  finder->AdoptSmallBlobs(&block);
  const std::vector<ColPartition*> lines = finder->part_grid()->AllPartitions();
  ASSERT_EQ(lines.size(), 2u);
  it.move_to_first();
  for (const Case& c : cases) {
    BLOBNBOX* blob = it.data();
    it.forward();
    EXPECT_EQ(blob->owner(), c.owner_line < 0 ? nullptr : lines[c.owner_line]) << c.what;
  }
  // The grid still finds the grown line from its new corner.
  EXPECT_EQ(lines[0]->bounding_box().right(), 495);
  for (ColPartition* line : lines) line->ReleaseBoxes();
}

TEST(ColumnFinderOrientation, RotationFollowsOrientationAndVerticalText) {
  struct Case {
    int orientation;
    bool vertical_text;
    FPOINT rotation;
    FPOINT text_rotation;
  };
  const Case cases[] = {
      {0, false, FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f)},
      // Vertical text on an upright page: a quarter turn, classified turned back.
      {0, true, FPOINT(0.0f, 1.0f), FPOINT(0.0f, -1.0f)},
      // A sideways page of vertical text reads horizontally after its own turn only.
      {1, true, FPOINT(0.0f, 1.0f), FPOINT(1.0f, 0.0f)},
      {3, true, FPOINT(0.0f, -1.0f), FPOINT(1.0f, 0.0f)},
      // A sideways page of horizontal-looking text gets the extra quarter turn.
      {1, false, FPOINT(-1.0f, 0.0f), FPOINT(0.0f, -1.0f)},
      {2, false, FPOINT(-1.0f, 0.0f), FPOINT(1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " vertical "
                                    << c.vertical_text);
    std::unique_ptr<ColumnFinder> finder = MakeFinder();
    BLOCK page("", true, 0, 0, 0, 0, 1000, 1000);
    TO_BLOCK block(&page);
    block.blobs.push_back(new BLOBNBOX(TBOX(100, 200, 130, 260)));
    finder->OrientPage(&block, c.vertical_text, c.orientation);
    EXPECT_NEAR(finder->rotation().x(), c.rotation.x(), 1e-6);
    EXPECT_NEAR(finder->rotation().y(), c.rotation.y(), 1e-6);
    EXPECT_NEAR(finder->text_rotation().x(), c.text_rotation.x(), 1e-6);
    EXPECT_NEAR(finder->text_rotation().y(), c.text_rotation.y(), 1e-6);
    EXPECT_NEAR(finder->rerotation().x(), c.rotation.x(), 1e-6);
    EXPECT_NEAR(finder->rerotation().y(), -c.rotation.y(), 1e-6);
    ASSERT_NE(finder->denorm(), nullptr);
    // The blobs were turned with the page.
    TBOX expected(100, 200, 130, 260);
    expected.rotate(c.rotation);
    EXPECT_EQ(block.blobs.first()->bounding_box(), expected);
  }
}

TEST(ColumnFinderOrientationDeathTest, OrientingTwiceIsAProgrammingError) {
  std::unique_ptr<ColumnFinder> finder = MakeFinder();
  BLOCK page("", true, 0, 0, 0, 0, 1000, 1000);
  TO_BLOCK block(&page);
  finder->OrientPage(&block, false, 0);
  EXPECT_DEATH(finder->OrientPage(&block, false, 0), "Assert failed");
}

}  // namespace
}  // namespace vellacore
