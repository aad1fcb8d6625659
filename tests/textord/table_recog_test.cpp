// Table structure: row and column cuts from text gaps and rule lines, and the recogniser's
// rejection of regions that are too small or have a single row or column.
#include <gtest/gtest.h>

#include <vector>

#include "textord/tablerecog.h"

namespace vellacore {
namespace {

// rows x columns cells of text 60 wide and 20 high on a 100 x 50 pitch from (0, 0).
std::vector<TBOX> CellText(int rows, int columns) {
  std::vector<TBOX> text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text.emplace_back(c * 100, r * 50, c * 100 + 60, r * 50 + 20);
  }
  return text;
}

TEST(TableStructureTest, CutsFollowGapsAndRules) {
  struct Case {
    const char* name;
    std::vector<TBOX> text;
    std::vector<TBOX> hlines;
    std::vector<TBOX> vlines;
    std::vector<int> cell_x;
    std::vector<int> cell_y;
  };
  const std::vector<Case> cases = {
      {"gaps only", CellText(2, 3), {}, {}, {0, 80, 180, 260}, {0, 35, 70}},
      // Rules at the gap mid-points replace the gap cuts; outer rules widen the table.
      {"ruled",
       CellText(2, 2),
       {TBOX(-10, -11, 170, -9), TBOX(-10, 34, 170, 36), TBOX(-10, 79, 170, 81)},
       {TBOX(-11, -10, -9, 80), TBOX(79, -10, 81, 80), TBOX(169, -10, 171, 80)},
       {-11, 80, 171},
       {-11, 35, 81}},
      // A rule through text that has no gap there still cuts.
      {"rule without gap",
       {TBOX(0, 0, 200, 20)},
       {},
       {TBOX(99, 0, 101, 20)},
       {0, 100, 200},
       {0, 20}},
  };
  const TBOX region(-20, -20, 300, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StructuredTable table;
    ASSERT_TRUE(table.FindStructure(region, c.text, c.hlines, c.vlines, 20));
    EXPECT_EQ(table.cell_x(), c.cell_x);
    EXPECT_EQ(table.cell_y(), c.cell_y);
    EXPECT_EQ(table.column_count(), static_cast<int>(c.cell_x.size()) - 1);
    EXPECT_EQ(table.row_count(), static_cast<int>(c.cell_y.size()) - 1);
  }
}

TEST(TableStructureTest, CellBoxesAndBadIndexes) {
  StructuredTable table;
  ASSERT_TRUE(table.FindStructure(TBOX(0, 0, 300, 100), CellText(2, 3), {}, {}, 20));
  EXPECT_EQ(table.CellBox(0, 0), TBOX(0, 0, 80, 35));
  EXPECT_EQ(table.CellBox(1, 2), TBOX(180, 35, 260, 70));
  for (auto [row, column] :
       {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, 3}, std::pair{0, -1}}) {
    EXPECT_TRUE(table.CellBox(row, column).null_box()) << row << "," << column;
  }
  // No text, or a region of no size: no structure.
  EXPECT_FALSE(table.FindStructure(TBOX(0, 0, 300, 100), {}, {}, {}, 20));
  EXPECT_EQ(table.row_count(), 0);
  EXPECT_FALSE(table.FindStructure(TBOX(), CellText(2, 2), {}, {}, 20));
  EXPECT_FALSE(table.FindStructure(TBOX(5, 5, 5, 5), CellText(2, 2), {}, {}, 20));
  // Text outside the region is ignored.
  EXPECT_FALSE(table.FindStructure(TBOX(1000, 1000, 1100, 1100), CellText(2, 2), {}, {}, 20));
}

TEST(TableRecognizerTest, RejectsWhatIsNoTable) {
  struct Case {
    const char* name;
    std::vector<TBOX> text;
    int min_height;
    int min_width;
    bool table;
  };
  const std::vector<Case> cases = {
      {"grid", CellText(3, 3), 32, 30, true},         {"one column", CellText(4, 1), 32, 30, false},
      {"one row", CellText(1, 4), 10, 30, false},     {"too low", CellText(2, 2), 100, 30, false},
      {"too narrow", CellText(2, 2), 32, 200, false}, {"no text", {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableRecognizer recognizer;
    recognizer.set_min_height(c.min_height);
    recognizer.set_min_width(c.min_width);
    StructuredTable table;
    EXPECT_EQ(recognizer.RecognizeTable(TBOX(-5, -5, 400, 200), c.text, {}, {}, 20, &table),
              c.table);
    if (c.table) {
      EXPECT_GE(table.row_count(), 2);
      EXPECT_GE(table.column_count(), 2);
      // The region shrinks to its content.
      EXPECT_EQ(table.bounding_box(), TBOX(0, 0, 260, 120));
    } else {
      EXPECT_EQ(table.row_count(), 0);
    }
  }
}

}  // namespace
}  // namespace vellacore
