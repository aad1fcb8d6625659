// Table detection on synthetic pages: a ruled and an unruled table are found where they are,
// running text and a single column of short entries are not, degenerate input is survived,
// and the steps (partition order, column blocks, the column test) behave.
//
// Pages: pixels, origin bottom-left, y up; x-height 20, characters 14 wide with 4 between them
// and 12 between words, so running text has no gap wider than 0.6 x-height.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ccutil/globalparams.h"
#include "textord/colpartition.h"
#include "textord/tablefind.h"

namespace vellacore {
namespace {

// Builds synthetic pages as lists of partitions with character boxes, runs the table detector on
// them and compares the regions and kinds that come back with the layout that was drawn. The page
// builders place paragraphs, table cells and rule lines from the top down and record the expected
// table region. The fixture searches a page in place, so its kinds can be checked afterwards. The
// later tests call single steps directly, such as candidate marking, block merging and the column
// test. Detection switches are global, so a test that changes one sets it back before its checks.
constexpr int kXHeight = 20;
constexpr int kCharWidth = 14;
constexpr int kCharGap = 4;
constexpr int kWordGap = 12;
constexpr int kGridSize = 16;
constexpr int kPageWidth = 1700;
constexpr int kPageHeight = 2200;

// parts is input and output at once, because detection rewrites the kinds in place. truth stays
// empty on pages without a table.
struct Page {
  std::vector<TablePartition> parts;
  std::vector<TBOX> truth;  // Expected table regions.
};

// Appends the character boxes of a word of `chars` characters at x; returns its right edge.
int AddWord(TablePartition* part, int x, int bottom, int chars) {
  for (int c = 0; c < chars; ++c) {
    part->blobs.emplace_back(x, bottom, x + kCharWidth, bottom + kXHeight);
    part->box += part->blobs.back();
    x += kCharWidth + kCharGap;
  }
  // The loop leaves x one gap past the last character, so that gap comes off again: 5 characters
  // from x = 100 end at 100 + 5 * 18 - 4 = 186.
  return x - kCharGap;
}

// A line of words from left up to right (word lengths cycle through 3..8 from seed).
TablePartition TextLine(int left, int right, int bottom, int seed = 0) {
  TablePartition part;
  int x = left;
  for (int w = seed;; ++w) {
    int chars = 3 + (w * 5) % 6;
    // The test counts the gap after the last character too, so a line ends at least 4 pixels
    // before right. The lengths run 3, 8, 7, 6, 5, 4 and repeat. If not even the first word fits,
    // the partition has no blobs.
    if (x + chars * (kCharWidth + kCharGap) > right) break;
    x = AddWord(&part, x, bottom, chars) + kWordGap;
  }
  return part;
}

// Cells of one table row: one word per cell at each x, as one partition per cell (split) or
// one partition for the row.
void TableRow(const std::vector<int>& xs, const std::vector<int>& chars, int bottom, bool split,
              std::vector<TablePartition>* parts) {
  TablePartition row;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (split) {
      TablePartition cell;
      AddWord(&cell, xs[i], bottom, chars[i]);
      parts->push_back(cell);
    } else {
      AddWord(&row, xs[i], bottom, chars[i]);
    }
  }
  if (!split) parts->push_back(row);
}

TablePartition Rule(const TBOX& box, BlockKind kind) {
  TablePartition part;
  part.box = box;
  part.kind = kind;
  return part;
}

// Full-width paragraph lines from top downwards at a 36-pixel pitch; returns the next bottom.
int Paragraph(int left, int right, int top, int lines, std::vector<TablePartition>* parts) {
  int bottom = top - kXHeight;
  for (int i = 0; i < lines; ++i) {
    bool last = i + 1 == lines;
    // The last line is cut to 160 pixels like a paragraph end. The longest word takes 8 * 18 =
    // 144, so even this line gets a word. The line number as seed makes neighbouring lines begin
    // with words of different lengths.
    parts->push_back(TextLine(left, last ? left + 160 : right, bottom, i));
    bottom -= 36;
  }
  // Adding the character height back gives the upper edge of the next line, ready to be passed as
  // top: five lines from 2100 give 2100 - 5 * 36 = 1920.
  return bottom + kXHeight;
}

// Paragraphs above and below a 4 x 3 table whose cells are single words, with rule lines
// around every cell.
Page RuledTablePage() {
  Page page;
  int next = Paragraph(100, 1500, 2100, 5, &page.parts);
  // With next at 1920 the table runs from 1840 down to 1600, and the paragraph below it starts at
  // 1520.
  const int table_top = next - 80;
  const int rows = 4;
  const int row_height = 60;
  const std::vector<int> xs = {220, 620, 1020};
  for (int r = 0; r < rows; ++r) {
    int row_bottom = table_top - (r + 1) * row_height;
    // The 20-pixel text stands in the middle of the 60-pixel row. Lengths vary in the outer
    // columns, so only their left edges line up.
    TableRow(xs, {4 + r % 3, 6, 5 - r % 2}, row_bottom + 20, true, &page.parts);
  }
  const int table_bottom = table_top - rows * row_height;
  for (int r = 0; r <= rows; ++r) {
    int y = table_top - r * row_height;
    page.parts.push_back(Rule(TBOX(190, y - 1, 1310, y + 1), PT_HORZ_LINE));
  }
  for (int x : {190, 550, 950, 1310}) {
    page.parts.push_back(Rule(TBOX(x - 1, table_bottom - 1, x + 1, table_top + 1), PT_VERT_LINE));
  }
  // The expected region is the outer edge of the rules, not of the text: the vertical rules
  // centred on 190 and 1310 reach one pixel further out, hence 189 and 1311.
  page.truth.push_back(TBOX(189, table_bottom - 1, 1311, table_top + 1));
  Paragraph(100, 1500, table_bottom - 80, 5, &page.parts);
  return page;
}

// Paragraphs above and below five rows of three aligned columns without any rules; each row
// is one partition with wide gaps inside.
Page UnruledTablePage() {
  Page page;
  int next = Paragraph(100, 1500, 2100, 4, &page.parts);
  int bottom = next - 80;
  TBOX truth;
  for (int r = 0; r < 5; ++r) {
    // The first word has at most 8 characters and ends by 340, so the gap to 700 is at least 360
    // pixels, or 18 x-heights, against 12 pixels between words of running text.
    TableRow({200, 700, 1150}, {5 + r % 4, 3 + r % 2, 7 - r % 3}, bottom, false, &page.parts);
    truth += page.parts.back().box;
    bottom -= 40;
  }
  page.truth.push_back(truth);
  Paragraph(100, 1500, bottom - 60, 4, &page.parts);
  return page;
}

// The unruled table with one partition per cell, whose columns the column layout took for
// page columns: one column above and below, three across the table.
Page SplitTablePage(std::vector<std::vector<TBOX>>* column_rows) {
  Page page;
  int next = Paragraph(100, 1500, 2100, 4, &page.parts);
  int bottom = next - 80;
  TBOX truth;
  for (int r = 0; r < 5; ++r) {
    TableRow({200, 700, 1150}, {5 + r % 4, 3 + r % 2, 7 - r % 3}, bottom, true, &page.parts);
    // TableRow has just appended three cells, so the last three partitions are this row.
    for (int c = 1; c <= 3; ++c) truth += page.parts[page.parts.size() - c].box;
    bottom -= 40;
  }
  page.truth.push_back(truth);
  Paragraph(100, 1500, bottom - 60, 4, &page.parts);
  for (int row = 0; row * kGridSize < kPageHeight; ++row) {
    int y = row * kGridSize;
    // A grid row belongs to the table when it touches truth widened by 10 pixels. With truth from
    // 1716 to 1896 that is y = 1696 to 1904, 14 grid rows. The result is one wide block below,
    // three column blocks and one wide block above, the five segments the test expects.
    if (y + kGridSize > truth.bottom() - 10 && y < truth.top() + 10) {
      column_rows->push_back({TBOX(190, y, 420, y + kGridSize), TBOX(690, y, 900, y + kGridSize),
                              TBOX(1140, y, 1400, y + kGridSize)});
    } else {
      column_rows->push_back({TBOX(90, y, 1510, y + kGridSize)});
    }
  }
  return page;
}

// Two columns of running text with paragraph ends at different heights.
Page TwoColumnPage(std::vector<std::vector<TBOX>>* column_rows) {
  Page page;
  for (int column = 0; column < 2; ++column) {
    int left = column == 0 ? 100 : 900;
    int top = 2100;
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
      // The line counts are 5, 6, 7, 5 on the left and 6, 7, 5, 6 on the right, so the paragraph
      // ends differ in height except after the third, where both columns have had 18 lines.
      top = Paragraph(left, left + 700, top, 5 + (paragraph + column) % 3, &page.parts) - 16;
    }
  }
  for (int row = 0; row * kGridSize < kPageHeight; ++row) {
    int y = row * kGridSize;
    column_rows->push_back({TBOX(80, y, 820, y + kGridSize), TBOX(880, y, 1620, y + kGridSize)});
  }
  return page;
}

// A single column of short left-aligned entries, widely spaced.
Page ShortEntriesPage() {
  Page page;
  for (int i = 0; i < 8; ++i) {
    TablePartition entry;
    // The lengths alternate between 4 and 7 characters, so the entries have a common left edge but
    // two different right edges.
    AddWord(&entry, 200, 1900 - i * 60, 4 + (i * 3) % 6);
    page.parts.push_back(entry);
  }
  return page;
}

int CountKind(const std::vector<TablePartition>& parts, BlockKind kind) {
  int count = 0;
  for (const TablePartition& p : parts) count += p.kind == kind;
  return count;
}

class TableDetectTest : public ::testing::Test {
 protected:
  std::vector<TBOX> Detect(Page* page, const std::vector<std::vector<TBOX>>& column_rows = {}) {
    TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
    detector.SetResolution(300);
    std::vector<TBOX> regions = detector.FindTables(&page->parts, column_rows);
    // The detector ends with this call, so the segments are kept in the fixture for the tests to
    // inspect.
    segments_ = detector.column_segments();
    return regions;
  }
  std::vector<ColSegment> segments_;
  // Every text partition inside a truth box is a table, every one outside keeps its kind.
  void ExpectRetyped(const Page& page) {
    for (const TablePartition& p : page.parts) {
      // Rule lines are skipped. PT_TABLE is named separately so that a retyped partition is
      // checked whatever BlockKindIsText says of it, and one turned into a table outside truth
      // fails.
      if (!BlockKindIsText(p.kind) && p.kind != PT_TABLE) continue;
      bool inside = false;
      for (const TBOX& truth : page.truth) inside |= truth.contains(p.box);
      EXPECT_EQ(p.kind, inside ? PT_TABLE : PT_FLOWING_TEXT) << p.box.print_to_str();
    }
  }
};

TEST_F(TableDetectTest, TablesAreFoundWhereTheyAre) {
  struct Case {
    const char* name;
    Page (*make)();
  };
  for (const Case& c : {Case{"ruled", RuledTablePage}, Case{"unruled", UnruledTablePage}}) {
    SCOPED_TRACE(c.name);
    Page page = c.make();
    // Counted before the search, to show at the end that rule lines keep their kinds.
    const int lines = CountKind(page.parts, PT_HORZ_LINE) + CountKind(page.parts, PT_VERT_LINE);
    std::vector<TBOX> regions = Detect(&page);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].almost_equal(page.truth[0], 3))
        << regions[0].print_to_str() << " vs " << page.truth[0].print_to_str();
    ExpectRetyped(page);
    EXPECT_GT(CountKind(page.parts, PT_TABLE), 0);
    // With no column layout the page is one segment covering every partition once.
    ASSERT_EQ(segments_.size(), 1u);
    // A partition left out or counted twice would change this sum, which must be 5 + 12 + 9 + 5 =
    // 31 on the ruled page and 4 + 5 + 4 = 13 on the unruled one.
    int covered = 0;
    for (int k = 0; k < PT_COUNT; ++k)
      covered += segments_[0].kind_count(static_cast<BlockKind>(k));
    EXPECT_EQ(covered, static_cast<int>(page.parts.size()));
    EXPECT_GT(segments_[0].kind_count(PT_TABLE), 0);
    EXPECT_EQ(CountKind(page.parts, PT_HORZ_LINE) + CountKind(page.parts, PT_VERT_LINE), lines);
    // The candidate mark is working state of the search and must be gone from table cells and
    // plain text alike when FindTables returns.
    for (const TablePartition& p : page.parts) EXPECT_FALSE(p.table_candidate);
  }
}

TEST_F(TableDetectTest, TableSplitIntoPageColumnsIsOneTable) {
  std::vector<std::vector<TBOX>> column_rows;
  Page page = SplitTablePage(&column_rows);
  std::vector<TBOX> regions = Detect(&page, column_rows);
  // The three table columns are separate segments here, so the single region checked next has to
  // be joined across segment borders.
  EXPECT_EQ(segments_.size(), 5u);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(regions[0].almost_equal(page.truth[0], 3))
      << regions[0].print_to_str() << " vs " << page.truth[0].print_to_str();
  ExpectRetyped(page);
}

TEST_F(TableDetectTest, RecognizerKeepsRealTables) {
  textord_tablefind_recognize_tables = true;
  Page page = RuledTablePage();
  std::vector<TBOX> regions = Detect(&page);
  // The assertion below can leave the test early, so the switch is set back first; otherwise later
  // tests would run with the recogniser on.
  textord_tablefind_recognize_tables = false;
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(regions[0].almost_equal(page.truth[0], 3)) << regions[0].print_to_str();
  ExpectRetyped(page);
}

TEST_F(TableDetectTest, RunningTextIsNoTable) {
  std::vector<std::vector<TBOX>> column_rows;
  Page two_columns = TwoColumnPage(&column_rows);
  EXPECT_TRUE(Detect(&two_columns, column_rows).empty());
  EXPECT_EQ(CountKind(two_columns.parts, PT_TABLE), 0);
  // The same page seen as one column is no table either.
  Page as_one = TwoColumnPage(&column_rows);
  // Without a layout the gutter from 800 to 900 lies inside one segment, like a gap between table
  // columns, and must still not produce a table.
  EXPECT_TRUE(Detect(&as_one).empty());
  EXPECT_EQ(CountKind(as_one.parts, PT_TABLE), 0);
}

TEST_F(TableDetectTest, SingleColumnOfShortEntriesIsNoTable) {
  Page page = ShortEntriesPage();
  // The entries are candidates by shape; only the column test rejects them.
  TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
  // The single steps run on a copy because they write to the partitions, and the full search below
  // needs the page as built.
  std::vector<TablePartition> marked = page.parts;
  detector.ComputePageStatistics(&marked);
  detector.MarkCandidates(&marked);
  int candidates = 0;
  for (const TablePartition& p : marked) candidates += p.table_candidate;
  EXPECT_EQ(candidates, static_cast<int>(marked.size()));
  EXPECT_TRUE(Detect(&page).empty());
  EXPECT_EQ(CountKind(page.parts, PT_FLOWING_TEXT), static_cast<int>(page.parts.size()));
}

TEST_F(TableDetectTest, SwitchedOffDetectionLeavesKinds) {
  textord_tabfind_find_tables = false;
  Page page = RuledTablePage();
  std::vector<TBOX> regions = Detect(&page);
  textord_tabfind_find_tables = true;
  EXPECT_TRUE(regions.empty());
  EXPECT_EQ(CountKind(page.parts, PT_TABLE), 0);
}

TEST_F(TableDetectTest, InputOrderDoesNotMatter) {
  Page page = UnruledTablePage();
  Page reversed = page;
  std::reverse(reversed.parts.begin(), reversed.parts.end());
  std::vector<TBOX> a = Detect(&page);
  std::vector<TBOX> b = Detect(&reversed);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0], b[0]);
  for (size_t i = 0; i < page.parts.size(); ++i) {
    // Partition i has its twin at n - 1 - i, for instance 0 and 12 of the 13 here. The pairing
    // holds only while FindTables keeps the caller's order and changes nothing but the partitions'
    // contents.
    EXPECT_EQ(page.parts[i].kind, reversed.parts[page.parts.size() - 1 - i].kind);
  }
}

TEST_F(TableDetectTest, DegenerateInputIsSurvived) {
  TablePartition zero;
  zero.box = TBOX(50, 50, 50, 50);
  TablePartition zero_blobs = zero;
  zero_blobs.blobs = {TBOX(50, 50, 50, 50), TBOX(50, 50, 50, 50)};
  TablePartition null_box;  // Empty box, no blobs.
  TablePartition outside;
  AddWord(&outside, 5000, 9000, 4);
  TablePartition huge;
  huge.box = TBOX(-32000, -32000, 32000, 32000);
  struct Case {
    const char* name;
    std::vector<TablePartition> parts;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"one", {TextLine(100, 600, 500)}},
      {"zero-size boxes", {zero, zero_blobs, zero, zero_blobs}},
      {"null boxes", {null_box, null_box, null_box}},
      {"outside the page", {outside, outside, outside}},
      {"page-sized box", {huge, TextLine(100, 300, 500), TextLine(100, 300, 460)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grid size of 0 would divide by zero in a plain conversion from pixels to cells, so each
    // case runs with it as well.
    for (int gridsize : {0, kGridSize}) {
      std::vector<TablePartition> parts = c.parts;
      TableDetector detector(gridsize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
      // The layout is degenerate too: one row with a null box and one row without columns.
      EXPECT_TRUE(detector.FindTables(&parts, {{TBOX()}, {}}).empty());
      EXPECT_EQ(CountKind(parts, PT_TABLE), 0);
    }
  }
  // A page of no size.
  Page page = UnruledTablePage();
  TableDetector flat(kGridSize, IPOINT(0, 0), IPOINT(0, 0));
  EXPECT_TRUE(flat.FindTables(&page.parts, {}).empty());
}

TEST(TablePartitionOrderTest, IsAStrictWeakOrdering) {
  std::vector<TablePartition> parts;
  // The list holds a null box, boxes of a single point, an exact duplicate and pairs that differ
  // in one edge only, so a tie in one coordinate has to be settled by another.
  const std::vector<TBOX> boxes = {TBOX(),
                                   TBOX(0, 0, 0, 0),
                                   TBOX(0, 0, 10, 10),
                                   TBOX(0, 0, 10, 10),
                                   TBOX(0, 0, 5, 10),
                                   TBOX(0, 0, 10, 5),
                                   TBOX(5, 0, 6, 1),
                                   TBOX(-5, 3, 100, 4),
                                   TBOX(0, 3, 1, 4),
                                   TBOX(7, 7, 7, 7)};
  for (const TBOX& box : boxes) {
    TablePartition p;
    p.box = box;
    parts.push_back(p);
  }
  auto less = [](const TablePartition& a, const TablePartition& b) {
    return TablePartitionBefore(a, b);
  };
  auto equivalent = [&](const TablePartition& a, const TablePartition& b) {
    return !less(a, b) && !less(b, a);
  };
  for (const TablePartition& a : parts) {
    EXPECT_FALSE(less(a, a));
    for (const TablePartition& b : parts) {
      EXPECT_FALSE(less(a, b) && less(b, a));
      // Ten boxes give 1000 triples. A comparison passed to std::sort must be transitive both in
      // its order and in its ties, or the behaviour is undefined, so both are tried on each
      // triple.
      for (const TablePartition& c : parts) {
        EXPECT_FALSE(less(a, b) && less(b, c) && !less(a, c));
        EXPECT_FALSE(equivalent(a, b) && equivalent(b, c) && !equivalent(a, c));
      }
    }
  }
  // Equal boxes are equivalent, different boxes are ordered.
  EXPECT_TRUE(equivalent(parts[2], parts[3]));
  // These two differ only in the right edge, 5 against 10. Which comes first is left open; only a
  // tie fails.
  EXPECT_TRUE(less(parts[4], parts[2]) || less(parts[2], parts[4]));
}

TEST(TableColumnBlocksTest, RowsMergeWithinTolerances) {
  struct Case {
    const char* name;
    std::vector<std::vector<TBOX>> rows;
    std::vector<TBOX> blocks;
  };
  // The limits lie between neighbouring cases: edges 19 apart merge and 20 do not, a vertical gap
  // of 4 merges and 5 does not. A merged block is the union of its rows, so left edges of 0 and 19
  // give 0. The order of the blocks is compared too.
  const std::vector<Case> cases = {
      {"aligned rows", {{TBOX(0, 0, 100, 16)}, {TBOX(0, 16, 100, 32)}}, {TBOX(0, 0, 100, 32)}},
      {"edges 19 apart", {{TBOX(0, 0, 100, 16)}, {TBOX(19, 16, 81, 32)}}, {TBOX(0, 0, 100, 32)}},
      {"left edge 20 apart",
       {{TBOX(0, 0, 100, 16)}, {TBOX(20, 16, 100, 32)}},
       {TBOX(0, 0, 100, 16), TBOX(20, 16, 100, 32)}},
      {"gap of 4", {{TBOX(0, 0, 100, 16)}, {TBOX(0, 20, 100, 36)}}, {TBOX(0, 0, 100, 36)}},
      {"gap of 5",
       {{TBOX(0, 0, 100, 16)}, {TBOX(0, 21, 100, 37)}},
       {TBOX(0, 0, 100, 16), TBOX(0, 21, 100, 37)}},
      {"two columns",
       {{TBOX(0, 0, 100, 16), TBOX(200, 0, 300, 16)},
        {TBOX(0, 16, 100, 32), TBOX(200, 16, 300, 32)}},
       {TBOX(0, 0, 100, 32), TBOX(200, 0, 300, 32)}},
      {"an empty row breaks a block",
       {{TBOX(0, 0, 100, 16)}, {}, {TBOX(0, 32, 100, 48)}},
       {TBOX(0, 0, 100, 16), TBOX(0, 32, 100, 48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TableDetector::MakeColumnBlocks(c.rows), c.blocks);
  }
}

TEST(TableColumnTest, ColumnsNeedAnEmptyBandOfAnXHeight) {
  // Two rows of two words; the space between the words decides.
  struct Case {
    int space;
    bool two_columns;
  };
  for (const Case& c : {Case{12, false}, Case{19, false}, Case{22, true}, Case{300, true}}) {
    SCOPED_TRACE(c.space);
    std::vector<TablePartition> parts;
    for (int row = 0; row < 2; ++row) {
      TablePartition line;
      // The first word ends at 186 in both rows, so the space is free at the same x in both. A
      // space of 22 leaves 186 to 208 empty, more than the x-height of 20, while 19 falls just
      // short.
      int right = AddWord(&line, 100, 500 - row * 40, 5);
      AddWord(&line, right + c.space, 500 - row * 40, 4);
      parts.push_back(line);
    }
    TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
    detector.ComputePageStatistics(&parts);
    // The limit is meant to be one x-height, so the cases say something only if the statistics
    // found 20; otherwise the test stops here.
    ASSERT_EQ(detector.median_x_height(), kXHeight);
    TBOX region = parts[0].box.bounding_union(parts[1].box);
    EXPECT_EQ(detector.HasTwoColumns(parts, region), c.two_columns);
  }
}

TEST(TableColumnTest, RegionCuttingARunningLineIsNoTable) {
  // Two lines whose last words (with a column-like gap between them) came out as partitions
  // of their own; the region holds those pieces only. The line before each piece lies a word
  // gap away, then farther than two line heights; a real table keeps its cells inside.
  struct Case {
    int gap;
    bool cuts;
  };
  for (const Case& c : {Case{kWordGap, true}, Case{2 * kXHeight, true}, Case{45, false}}) {
    SCOPED_TRACE(c.gap);
    std::vector<TablePartition> parts;
    TBOX region;
    for (int row = 0; row < 2; ++row) {
      const int bottom = 500 - row * 40;
      parts.push_back(TextLine(100, 900, bottom, row));
      TablePartition piece;
      int right = AddWord(&piece, parts.back().box.right() + c.gap, bottom, 3);
      AddWord(&piece, right + 40, bottom, 3);
      region += piece.box;
      parts.push_back(piece);
    }
    TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
    detector.ComputePageStatistics(&parts);
    ASSERT_TRUE(detector.HasTwoColumns(parts, region));
    EXPECT_EQ(detector.CutsTextLine(parts, region), c.cuts);
  }
  // The tables of the synthetic pages cut no line.
  for (Page page : {RuledTablePage(), UnruledTablePage()}) {
    TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
    detector.ComputePageStatistics(&page.parts);
    EXPECT_FALSE(detector.CutsTextLine(page.parts, page.truth[0]));
  }
}

// The column-finder entry points: partitions copied from ColPartitions, kinds handed back in
// the caller's order.
TEST(TableColPartitionTest, KindsComeBackPerPartition) {
  Page page = UnruledTablePage();
  BLOBNBOX_LIST blobs;
  BLOBNBOX_IT blob_it(&blobs);
  std::vector<ColPartition*> partitions;
  partitions.push_back(new ColPartition(REGION_NOISE, IPOINT(0, 1)));  // Skipped.
  for (const TablePartition& p : page.parts) {
    auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    for (const TBOX& box : p.blobs) {
      auto* blob = new BLOBNBOX(box);
      blob_it.add_to_end(blob);
      part->AddBox(blob);
    }
    // The extent is computed after the last box is added, because the bounding box is compared
    // with truth at the end.
    part->RecomputeExtent();
    partitions.push_back(part);
  }
  TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
  detector.SetLeftToRight(true);
  detector.CopyCleanPartitions(partitions, nullptr);
  // One null entry for each of the 2200 / 16 = 137 whole grid rows, so the search runs without a
  // column layout.
  std::vector<ColPartitionSet*> no_layouts(kPageHeight / kGridSize, nullptr);
  std::vector<BlockKind> kinds = detector.FindTableRegions(no_layouts, nullptr, FPOINT(1, 0));
  ASSERT_EQ(kinds.size(), partitions.size());
  EXPECT_EQ(kinds[0], PT_NOISE);
  ASSERT_EQ(detector.table_regions().size(), 1u);
  // The noise partition keeps its place in the result, so index 1 is the first partition of the
  // page. Dropping its entry would shift the kinds by one.
  for (size_t i = 1; i < partitions.size(); ++i) {
    bool inside = page.truth[0].contains(partitions[i]->bounding_box());
    EXPECT_EQ(kinds[i], inside ? PT_TABLE : PT_FLOWING_TEXT) << i;
  }
  for (ColPartition* part : partitions) {
    // The blobs are also in the list above, which outlives this loop, so each partition lets go of
    // its boxes before it is deleted.
    part->ReleaseBoxes();
    delete part;
  }
}

TEST(TableCandidateTest, ShapesThatMarkCandidates) {
  TablePartition running = TextLine(100, 900, 500);
  TablePartition gap = TextLine(100, 300, 500);
  // TextLine fits only one word here, from 100 to 150, and the next word starts at 390, so the gap
  // is 240 pixels or 12 x-heights.
  AddWord(&gap, 300 + 4 * kXHeight + 10, 500, 4);
  TablePartition long_word;
  // 15 characters are 266 pixels wide and the 25 below are 446, with inner gaps of 4 in both, so
  // length alone separates the two cases.
  AddWord(&long_word, 100, 500, 15);
  TablePartition longer_word;
  AddWord(&longer_word, 100, 500, 25);
  TablePartition tall;
  // 40 pixels high, against two grid cells of 2 * 16 = 32.
  tall.box = TBOX(100, 500, 150, 540);
  tall.blobs = {TBOX(100, 500, 120, 540), TBOX(130, 500, 150, 540)};
  TablePartition leader_line = running;
  leader_line.leader = true;
  // The running line ends at 792, so dots covers 812 to 1092, and its height of 505 to 510 lies
  // within the line's 500 to 520.
  const int end = running.box.right();
  TablePartition dots;
  dots.box = TBOX(end + 20, 505, end + 300, 510);
  dots.leader = true;
  TablePartition low_dots = dots;
  low_dots.box = TBOX(end + 20, 470, end + 300, 502);  // Overlaps the line by only 2 of 20 rows.
  struct Case {
    const char* name;
    std::vector<TablePartition> parts;
    std::vector<TBOX> leader_blobs;
    bool candidate;  // For parts[0].
  };
  // Only parts[0] is judged; the other partitions and the leader blobs are its surroundings. The
  // running line alone is no candidate, so where it becomes one, the neighbour is the cause.
  const std::vector<Case> cases = {
      {"running text", {running}, {}, false},
      {"short word", {TextLine(100, 160, 500)}, {}, true},
      {"wide gap", {gap}, {}, true},
      {"long tight word", {long_word}, {}, true},
      {"too long for a word", {longer_word}, {}, false},
      {"taller than two grid cells", {tall}, {}, false},
      {"a leader itself", {leader_line}, {}, true},
      {"beside a leader", {running, dots}, {}, true},
      {"beside a leader on another line", {running, low_dots}, {}, false},
      {"beside leader dots",
       {running},
       {TBOX(end + 10, 500, end + 13, 503), TBOX(end + 20, 500, end + 23, 503),
        TBOX(end + 30, 500, end + 33, 503)},
       true},
      {"two dots are no leader",
       {running},
       {TBOX(910, 500, 913, 503), TBOX(920, 500, 923, 503)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TablePartition> parts = c.parts;
    TableDetector detector(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight));
    detector.SetLeaderBlobs(c.leader_blobs);
    detector.MarkCandidates(&parts);
    EXPECT_EQ(parts[0].table_candidate, c.candidate);
    // Marking stores the kind the partition had; one that is not marked keeps PT_UNKNOWN here.
    EXPECT_EQ(parts[0].previous_kind, c.candidate ? PT_FLOWING_TEXT : PT_UNKNOWN);
  }
}

}  // namespace
}  // namespace vellacore
