// Grid geometry and searches, and tab vector fitting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "textord/blobgrid.h"
#include "textord/tabvector.h"

namespace vellacore {
namespace {

// A few boxes owned by the fixture, entered into a 10-pixel grid over 100 x 100.
class GridFixture : public ::testing::Test {
 protected:
  // Gives ten by ten cells, so a coordinate divided by 10 is its cell; the cell numbers in the
  // tests below rely on this.
  GridFixture() : grid_(10, IPOINT(0, 0), IPOINT(100, 100)) {}
  BLOBNBOX* Add(int l, int b, int r, int t, bool spread = true) {
    // Each box has its own allocation, so the raw pointers stored in the grid and returned to the
    // tests stay valid when the vector grows.
    blobs_.push_back(std::make_unique<BLOBNBOX>(TBOX(l, b, r, t)));
    grid_.InsertBBox(spread, spread, blobs_.back().get());
    return blobs_.back().get();
  }
  BlobGrid grid_;
  std::vector<std::unique_ptr<BLOBNBOX>> blobs_;
};

TEST(GridGeometry, CellsClipAndDegenerateSizesStillMakeAGrid) {
  GridBase grid(10, IPOINT(0, 0), IPOINT(95, 41));
  // Sizes are rounded up so that the edge is covered: 95 / 10 gives 10 columns and 41 / 10 gives 5
  // rows.
  EXPECT_EQ(grid.gridwidth(), 10);
  EXPECT_EQ(grid.gridheight(), 5);
  struct Case {
    // Points outside the page are moved to the nearest cell: x = -50 goes to column 0, and (500,
    // 500) to the last cell, (9, 4).
    int x, y, gx, gy;
  } cases[] = {{0, 0, 0, 0}, {9, 10, 0, 1}, {-50, 20, 0, 2}, {500, 500, 9, 4}, {94, 40, 9, 4}};
  for (const Case& c : cases) {
    int gx, gy;
    grid.GridCoords(c.x, c.y, &gx, &gy);
    EXPECT_EQ(gx, c.gx) << c.x << "," << c.y;
    EXPECT_EQ(gy, c.gy) << c.x << "," << c.y;
  }
  // A zero cell size (from a tiny resolution) and an empty page still give one cell.
  GridBase zero(0, IPOINT(0, 0), IPOINT(0, 0));
  EXPECT_EQ(zero.gridsize(), 1);
  EXPECT_EQ(zero.gridwidth(), 1);
  EXPECT_EQ(zero.gridheight(), 1);
}

TEST(GridGeometry, IntGridNeighbourhoodIgnoresOutsideCells) {
  IntGrid grid(10, IPOINT(0, 0), IPOINT(30, 30));
  for (int y = 0; y < 3; ++y) {
    // Fills the cells with 1 to 9 row by row from the bottom, so the sum around the middle cell is
    // 45.
    for (int x = 0; x < 3; ++x) grid.SetGridCell(x, y, 1 + x + 3 * y);
  }
  EXPECT_EQ(grid.NeighbourhoodSum(1, 1), 45);
  EXPECT_EQ(grid.NeighbourhoodSum(0, 0), 1 + 2 + 4 + 5);
  EXPECT_FALSE(grid.AnyZeroInRect(TBOX(0, 0, 29, 29)));
  grid.SetGridCell(2, 2, 0);
  // The zero cell covers 20 to 29 in both directions. The rectangle up to 25 reaches it; the one
  // up to 15 on the next line stops in the cell before.
  EXPECT_TRUE(grid.AnyZeroInRect(TBOX(15, 15, 25, 25)));
  EXPECT_FALSE(grid.AnyZeroInRect(TBOX(0, 0, 15, 15)));
}

TEST_F(GridFixture, FullSearchReturnsSpreadElementsOnceTopRowFirst) {
  BLOBNBOX* low = Add(5, 5, 8, 8);
  BLOBNBOX* wide = Add(12, 40, 75, 65);  // spread over many cells
  BLOBNBOX* high = Add(50, 90, 55, 95);
  BlobGridSearch search(&grid_);
  search.StartFullSearch();
  std::vector<BLOBNBOX*> seen;
  for (BLOBNBOX* b = search.NextFullSearch(); b != nullptr; b = search.NextFullSearch()) {
    seen.push_back(b);
  }
  // The rows are walked from the top: high is in row 9, wide reaches up to row 6 and low is in row
  // 0. The wide box fills 7 x 3 = 21 cells but is returned once.
  EXPECT_EQ(seen, (std::vector<BLOBNBOX*>{high, wide, low}));
}

TEST_F(GridFixture, RadiusSearchVisitsNearCellsFirstAndUniqueModeDedups) {
  BLOBNBOX* centre = Add(51, 51, 52, 52);
  BLOBNBOX* left = Add(41, 51, 42, 52);
  BLOBNBOX* below = Add(51, 41, 52, 42);
  BLOBNBOX* right = Add(61, 51, 62, 52);
  BLOBNBOX* above = Add(51, 61, 52, 62);
  BLOBNBOX* far = Add(80, 80, 81, 81);
  BLOBNBOX* wide = Add(20, 20, 39, 25);  // two cells at radius 4 and 5
  BlobGridSearch search(&grid_);
  search.StartRadSearch(55, 55, 1);
  std::vector<BLOBNBOX*> seen;
  for (BLOBNBOX* b = search.NextRadSearch(); b != nullptr; b = search.NextRadSearch()) {
    seen.push_back(b);
  }
  // The start (55, 55) is in cell (5, 5). Its own box comes first, then the neighbours in the
  // order left, below, right, above; radius 1 leaves out far and wide.
  EXPECT_EQ(seen, (std::vector<BLOBNBOX*>{centre, left, below, right, above}));
  for (bool unique : {false, true}) {
    search.SetUniqueMode(unique);
    // Radius 20 is larger than the whole grid, so the search has to stay within the cells that
    // exist and still reach the far corner.
    search.StartRadSearch(55, 55, 20);
    int wide_count = 0, far_count = 0;
    for (BLOBNBOX* b = search.NextRadSearch(); b != nullptr; b = search.NextRadSearch()) {
      wide_count += b == wide;
      far_count += b == far;
    }
    // Without unique mode a box is returned for each cell it lies in, and wide lies in two.
    EXPECT_EQ(wide_count, unique ? 1 : 2);
    EXPECT_EQ(far_count, 1);
  }
}

TEST_F(GridFixture, SideAndVerticalSearchesWalkAwayFromTheStart) {
  BLOBNBOX* a = Add(32, 50, 34, 54, false);
  BLOBNBOX* b = Add(12, 52, 14, 56, false);
  Add(12, 10, 14, 12, false);  // outside the y range
  BLOBNBOX* c = Add(72, 50, 74, 54, false);
  BlobGridSearch search(&grid_);
  std::vector<BLOBNBOX*> seen;
  // Starts at x = 45 and looks at heights 50 to 56. The argument true walks to the left, meeting a
  // at 32 before b at 12; false walks to the right.
  search.StartSideSearch(45, 50, 56);
  for (BLOBNBOX* n = search.NextSideSearch(true); n != nullptr; n = search.NextSideSearch(true)) {
    seen.push_back(n);
  }
  EXPECT_EQ(seen, (std::vector<BLOBNBOX*>{a, b}));
  seen.clear();
  // The walk to the left has used up the search, so it is started again for the other direction.
  search.StartSideSearch(45, 50, 56);
  for (BLOBNBOX* n = search.NextSideSearch(false); n != nullptr; n = search.NextSideSearch(false)) {
    seen.push_back(n);
  }
  EXPECT_EQ(seen, (std::vector<BLOBNBOX*>{c}));
  BLOBNBOX* up1 = Add(31, 70, 33, 72, false);
  BLOBNBOX* up2 = Add(35, 90, 37, 92, false);
  seen.clear();
  // Covers x from 30 to 39 and starts at y = 60; false means upwards. Box a is in the same column
  // but lies below the start, so it is not returned.
  search.StartVerticalSearch(30, 39, 60);
  for (BLOBNBOX* n = search.NextVerticalSearch(false); n != nullptr;
       n = search.NextVerticalSearch(false)) {
    seen.push_back(n);
  }
  EXPECT_EQ(seen, (std::vector<BLOBNBOX*>{up1, up2}));
}

TEST_F(GridFixture, RemovingDuringARectangleSearchKeepsTheWalk) {
  std::vector<BLOBNBOX*> row;
  // The five boxes all start in cell (0, 0), so the walk is removing entries from the very list it
  // is stepping through.
  for (int x = 1; x < 10; x += 2) row.push_back(Add(x, 1, x + 1, 2));
  BlobGridSearch search(&grid_);
  search.StartRectSearch(TBOX(0, 0, 9, 9));
  int seen = 0;
  for (BLOBNBOX* b = search.NextRectSearch(); b != nullptr; b = search.NextRectSearch()) {
    ++seen;
    // Takes the box just returned out of the grid; the fixture still owns it. The walk must go on
    // to the next box without skipping or repeating one.
    search.RemoveBBox();
  }
  EXPECT_EQ(seen, 5);
  search.StartRectSearch(TBOX(0, 0, 9, 9));
  EXPECT_EQ(search.NextRectSearch(), nullptr);
}

// Boxes of one left-aligned edge drifting dx per 40 pixels up.
std::vector<std::unique_ptr<BLOBNBOX>> DriftingColumn(int x0, int dx, int count) {
  std::vector<std::unique_ptr<BLOBNBOX>> boxes;
  for (int i = 0; i < count; ++i) {
    // With x0 = 100, dx = -2 and ten boxes, the last one has its left edge at 100 - 18 = 82 and
    // spans y from 360 to 380.
    int x = x0 + dx * i;
    boxes.push_back(std::make_unique<BLOBNBOX>(TBOX(x, 40 * i, x + 50, 40 * i + 20)));
  }
  return boxes;
}

TEST(TabStopLine, FitFollowsTheEdgeAndForcedFitKeepsTheDirection) {
  auto owned = DriftingColumn(100, -2, 10);
  std::vector<BLOBNBOX*> boxes;
  // The fit works on plain pointers, so the owning vector has to stay alive as long as they are in
  // use.
  for (auto& b : owned) boxes.push_back(b.get());
  // Both start at zero because FitVector adds to them instead of overwriting them.
  int vx = 0, vy = 0;
  TabStopLine* v = TabStopLine::FitVector(TAB_LEFT_ALIGNED, IPOINT(0, 1), 0, 400, boxes, &vx, &vy);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->startpt().y(), 0);
  // The line ends at the top of the last box, 380, not at the 400 passed in.
  EXPECT_EQ(v->endpt().y(), 380);
  EXPECT_NEAR(v->XAtHeight(0), 100, 2);
  EXPECT_NEAR(v->XAtHeight(360), 82, 2);
  EXPECT_EQ(v->mean_width(), 50);
  // The skew sums grow by boxes x direction; the slope is -1 in 20.
  EXPECT_EQ(vy, 10 * 380);
  // The edge moves 2 to the left for each 40 up, and -2 / 40 = -0.05.
  EXPECT_NEAR(static_cast<double>(vx) / vy, -0.05, 0.01);
  // Forced upright, the line passes through the leftmost edge.
  ASSERT_TRUE(v->FitTab(IPOINT(0, 1), true));
  EXPECT_EQ(v->startpt().x(), 82);
  EXPECT_EQ(v->endpt().x(), 82);
  // With the direction (0, 1) the key is x * 1 - y * 0, which is just the x of the line; the
  // LineKey check below shows the formula with a slanted direction.
  EXPECT_EQ(v->sort_key(), 82);
  // FitVector hands a new line over to the caller, who must delete it.
  delete v;
  // A line whose ends share y has no slope: XAtHeight is the start x.
  TabStopLine flat(IPOINT(5, 10), IPOINT(9, 10), TAB_SEPARATOR, 0);
  EXPECT_EQ(flat.XAtHeight(500), 5);
  EXPECT_EQ(TabStopLine::LineKey(10, 20, IPOINT(1, 4)), 10 * 4 - 20 * 1);
}

// The only box has its bottom and top at y = 5, so the line would start and end at the same height
// and have no direction. The fit reports this by returning null, which callers must check for.
TEST(TabStopLine, AFitWithoutHeightFails) {
  BLOBNBOX flat(TBOX(10, 5, 20, 5));
  std::vector<BLOBNBOX*> boxes{&flat};
  EXPECT_EQ(TabStopLine::FitVector(TAB_LEFT_ALIGNED, IPOINT(0, 1), 0, 5, boxes, nullptr, nullptr),
            nullptr);
}

}  // namespace
}  // namespace vellacore
