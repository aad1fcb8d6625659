// Joins of pieces of one text line that column finding leaves apart: a lone line start (a
// chapter number before its title) and two pieces with a small blob (a hyphen, a speck)
// between them; a ruler of dashes too small to be text blobs kept as a line of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ccstruct/blobbox.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"

namespace vellacore {
namespace {

// A grid of line partitions whose blobs live in a working block (destroyed after the grid's
// partitions).
class LinePieces : public ::testing::Test {
 protected:
  LinePieces() : grid_(40, IPOINT(0, 0), IPOINT(1700, 1200)) {}
  ~LinePieces() override { grid_.DeleteParts(); }

  BLOBNBOX* Blob(BLOBNBOX_LIST* list, int left, int bottom, int right, int top) {
    auto* blob = new BLOBNBOX(TBOX(left, bottom, right, top));
    BLOBNBOX_IT it(list);
    it.add_to_end(blob);
    return blob;
  }
  // A line of text of blobs 24 pixels high and 30 wide, 10 apart, from left to right with
  // its bottom at y.
  ColPartition* Line(int left, int right, int y, BlockKind kind = PT_FLOWING_TEXT) {
    auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    for (int x = left; x + 30 < right; x += 40) {
      part->AddBox(Blob(&block_.blobs, x, y, x + 30, y + 24));
    }
    part->AddBox(Blob(&block_.blobs, right - 30, y, right, y + 24));
    part->set_type(kind);
    part->set_flow(FLOW_STRONG_CHAIN);
    grid_.InsertPartition(part);
    return part;
  }
  bool InGrid(const ColPartition* part) {
    std::vector<ColPartition*> parts = grid_.AllPartitions();
    return std::find(parts.begin(), parts.end(), part) != parts.end();
  }

  TO_BLOCK block_;
  ColPartitionGrid grid_;
};

TEST_F(LinePieces, PiecesJoinAcrossAHyphenButNotTableCellsOrWideGaps) {
  struct Case {
    const char* what;
    int right_left;      // left edge of the right piece
    BlockKind right_kind;
    bool joined;
  } cases[] = {
      {"hyphen 10 and 15 pixels from the pieces", 345, PT_FLOWING_TEXT, true},
      {"right piece 45 pixels beyond the hyphen", 375, PT_FLOWING_TEXT, false},
      {"right piece a table cell", 345, PT_TABLE, false},
  };
  int y = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColPartition* left = Line(120, 300, y);
    ColPartition* right = Line(c.right_left, c.right_left + 200, y, c.right_kind);
    BLOBNBOX* hyphen = Blob(&block_.small_blobs, 310, y + 9, 330, y + 13);
    grid_.JoinAcrossSmallBlobs(&block_, true);
    EXPECT_EQ(InGrid(right), !c.joined);
    if (c.joined) {
      EXPECT_EQ(left->bounding_box(), TBOX(120, y, c.right_left + 200, y + 24));
      EXPECT_EQ(hyphen->owner(), left);
    } else {
      EXPECT_EQ(left->bounding_box().right(), 300);
      EXPECT_EQ(hyphen->owner(), nullptr);
    }
    y += 200;
  }
}

// A speck already adopted by the right piece (at its left end) still bridges the gap.
TEST_F(LinePieces, ASpeckOwnedByOnePieceBridgesToTheOther) {
  ColPartition* left = Line(120, 300, 500);
  ColPartition* right = Line(350, 550, 500);
  BLOBNBOX* dash = Blob(&block_.noise_blobs, 330, 509, 345, 512);
  grid_.RemovePartition(right);
  right->AddBox(dash);
  grid_.InsertPartition(right);
  grid_.JoinAcrossSmallBlobs(&block_, true);
  EXPECT_FALSE(InGrid(right));
  EXPECT_EQ(left->bounding_box(), TBOX(120, 500, 550, 524));
  EXPECT_EQ(dash->owner(), left);
}

TEST_F(LinePieces, ALoneLineStartJoinsItsLine) {
  // A chapter number 40 pixels before its title, nothing above or below it.
  ColPartition* number = Line(100, 130, 900);
  ColPartition* title = Line(170, 700, 900);
  // Stacked list numbers each before their item: the numbers form a column and stay apart.
  ColPartition* first = Line(100, 130, 500);
  ColPartition* first_item = Line(170, 700, 500);
  ColPartition* second = Line(100, 130, 460);
  ColPartition* second_item = Line(170, 700, 460);
  // A piece too wide to be a number.
  ColPartition* word = Line(100, 200, 200);
  ColPartition* rest = Line(240, 900, 200);
  grid_.JoinLineStarts();
  EXPECT_FALSE(InGrid(number));
  EXPECT_EQ(title->bounding_box(), TBOX(100, 900, 700, 924));
  for (ColPartition* kept : {first, first_item, second, second_item, word, rest}) {
    EXPECT_TRUE(InGrid(kept));
  }
  EXPECT_EQ(first_item->bounding_box().left(), 170);
  EXPECT_EQ(rest->bounding_box().left(), 240);
}

// A ruler of eight dashes (each 20 x 4, 5 apart) far from any text is a text line; four
// dashes, or a run of square dots, stay specks and are deleted.
TEST_F(LinePieces, ARunOfDashesBecomesALineOfText) {
  for (int x = 100; x < 300; x += 25) Blob(&block_.small_blobs, x, 800, x + 20, 804);
  for (int x = 100; x < 200; x += 25) Blob(&block_.noise_blobs, x, 500, x + 20, 504);
  for (int x = 100; x < 300; x += 10) Blob(&block_.noise_blobs, x, 200, x + 4, 204);
  grid_.AdoptSpecks(&block_);
  std::vector<ColPartition*> parts = grid_.AllPartitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->bounding_box(), TBOX(100, 800, 295, 804));
  EXPECT_EQ(parts[0]->boxes().size(), 8u);
  EXPECT_EQ(parts[0]->region_type(), REGION_TEXT);
  EXPECT_EQ(block_.noise_blobs.length(), 0);  // the unowned specks are gone
}

}  // namespace
}  // namespace vellacore
