// Text-line projection: smearing along the text direction, keeping clear of non-text,
// rating boxes and moving blobs that sit on no text line.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <memory>

#include "ccstruct/blobbox.h"
#include "common/test_helpers.h"
#include "textord/colpartition.h"
#include "textord/textlineprojection.h"

namespace vellacore {
namespace {

constexpr int kPageWidth = 1000;
constexpr int kPageHeight = 800;

BLOBNBOX* AddBox(BLOBNBOX_LIST* list, int left, int bottom, int right, int top) {
  BLOBNBOX* blob = new BLOBNBOX(TBOX(left, bottom, right, top));
  BLOBNBOX_IT it(list);
  it.add_to_end(blob);
  return blob;
}

// count blobs of size x size in a horizontal row (or vertical column) from (x, y), linked as
// mutual neighbours and typed as the one direction only.
std::vector<BLOBNBOX*> AddLine(BLOBNBOX_LIST* list, bool vertical, int x, int y, int count,
                               int size = 30, int gap = 6) {
  std::vector<BLOBNBOX*> blobs;
  for (int i = 0; i < count; ++i) {
    int left = vertical ? x : x + i * (size + gap);
    int bottom = vertical ? y - i * (size + gap) : y;
    BLOBNBOX* blob = AddBox(list, left, bottom, left + size, bottom + size);
    blob->set_horz_possible(!vertical);
    blob->set_vert_possible(vertical);
    blobs.push_back(blob);
  }
  BlobNeighbourDir forward = vertical ? BND_BELOW : BND_RIGHT;
  BlobNeighbourDir backward = vertical ? BND_ABOVE : BND_LEFT;
  for (int i = 0; i + 1 < count; ++i) {
    blobs[i]->set_neighbour(forward, blobs[i + 1], true);
    blobs[i + 1]->set_neighbour(backward, blobs[i], true);
  }
  return blobs;
}

TBOX UnionOf(const std::vector<BLOBNBOX*>& blobs) {
  TBOX box;
  for (const BLOBNBOX* blob : blobs) box += blob->bounding_box();
  return box;
}

TEST(TextlineProjection, HorizontalLinesRatePositiveAndVerticalOnesNegative) {
  TO_BLOCK block;
  std::vector<BLOBNBOX*> row = AddLine(&block.blobs, false, 100, 600, 12);
  std::vector<BLOBNBOX*> column = AddLine(&block.blobs, true, 800, 500, 10);
  PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
  TextlineProjection projection(300);
  EXPECT_EQ(projection.scale_factor(), 3);
  projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nontext.get());
  ASSERT_FALSE(projection.empty());
  EXPECT_EQ(static_cast<int>(pixGetWidth(projection.pix())), (kPageWidth + 2) / 3);
  EXPECT_GT(projection.EvaluateBox(UnionOf(row), nullptr, false), 1);
  EXPECT_LT(projection.EvaluateBox(UnionOf(column), nullptr, false), -1);
  // A single letter of each line is rated by its line.
  EXPECT_GT(projection.EvaluateBox(row[5]->bounding_box(), nullptr, false), 1);
  EXPECT_LT(projection.EvaluateBox(column[4]->bounding_box(), nullptr, false), -1);
  // The smear runs along the text: beside the row (left of its start) there is ink, above
  // the row there is none.
  EXPECT_GT(projection.CellValueAt(90, 615), 0);
  EXPECT_EQ(projection.CellValueAt(300, 700), 0);

  // Partitions are rated from their median boxes, with the same signs.
  ColPartition row_part(REGION_TEXT, IPOINT(0, 1));
  for (BLOBNBOX* blob : row) row_part.AddBox(blob);
  ColPartition column_part(REGION_VERT_TEXT, IPOINT(0, 1));
  for (BLOBNBOX* blob : column) column_part.AddBox(blob);
  EXPECT_GT(projection.EvaluateColPartition(row_part, nullptr, false), 1);
  EXPECT_LT(projection.EvaluateColPartition(column_part, nullptr, false), -1);
}

TEST(TextlineProjection, QuarterTurnedBlobsAreProjectedOnThePage) {
  // Blobs of a page turned a quarter turn: a horizontal row in grid coordinates is a
  // vertical column on the page once turned back by (0, 1).
  TO_BLOCK block;
  std::vector<BLOBNBOX*> row = AddLine(&block.blobs, false, 100, -700, 10);
  PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
  TextlineProjection projection(300);
  projection.ConstructProjection(&block, FPOINT(0.0f, 1.0f), nontext.get());
  TBOX on_page = UnionOf(row);
  on_page.rotate(FPOINT(0.0f, 1.0f));
  EXPECT_LT(projection.EvaluateBox(on_page, nullptr, false), -1);
  // With the page transform given, the grid box is rated as the horizontal line it is.
  DENORM denorm;
  FPOINT rotation(0.0f, -1.0f);
  denorm.Setup(nullptr, &rotation, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_GT(projection.EvaluateBox(UnionOf(row), &denorm, false), 1);
}

TEST(TextlineProjection, SmearStopsAtNonText) {
  for (bool with_picture : {false, true}) {
    TO_BLOCK block;
    AddLine(&block.blobs, false, 100, 600, 6);
    PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
    // A picture right of the row's end (image rows 150-250, x 330-600).
    if (with_picture) pixRasterop(nontext.get(), 330, 150, 270, 100, PIX_SET, nullptr, 0, 0);
    TextlineProjection projection(300);
    projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nontext.get());
    // The row's padding reaches 8 heights (240 px) past its last blob at x = 310.
    if (with_picture) {
      EXPECT_EQ(projection.CellValueAt(400, 615), 0);
    } else {
      EXPECT_GT(projection.CellValueAt(400, 615), 0);
    }
    // The near side of the row is unaffected.
    EXPECT_GT(projection.CellValueAt(200, 615), 0);
  }
}

TEST(TextlineProjection, BlobsBesideButOffALineMoveToTheSpecks) {
  TO_BLOCK block;
  std::vector<BLOBNBOX*> row = AddLine(&block.blobs, false, 100, 600, 12);
  // A small speck in the gap just over the line, with no neighbours or direction.
  BLOBNBOX* speck = AddBox(&block.blobs, 300, 636, 306, 648);
  // A vertical-only blob in the same place further along is never moved.
  BLOBNBOX* vertical = AddBox(&block.blobs, 400, 636, 406, 648);
  vertical->set_vert_possible(true);
  PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
  TextlineProjection projection(300);
  projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nontext.get());
  projection.MoveNonTextlineBlobs(&block.blobs, &block.noise_blobs);
  ASSERT_EQ(block.noise_blobs.length(), 1);
  EXPECT_EQ(block.noise_blobs.first(), speck);
  EXPECT_EQ(block.blobs.length(), static_cast<int>(row.size()) + 1);
}

TEST(TextlineProjection, MissingOrEmptyMasksGiveAnEmptyProjection) {
  TO_BLOCK block;
  std::vector<BLOBNBOX*> row = AddLine(&block.blobs, false, 10, 10, 3);
  TextlineProjection projection(50);
  EXPECT_EQ(projection.scale_factor(), 1);
  projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nullptr);
  EXPECT_TRUE(projection.empty());
  EXPECT_EQ(projection.EvaluateBox(UnionOf(row), nullptr, false), 0);
  projection.MoveNonTextlineBlobs(&block.blobs, &block.noise_blobs);
  EXPECT_EQ(block.blobs.length(), 3);
  // An empty block over a tiny page, and a zero-sized page.
  TO_BLOCK empty;
  for (int size : {0, 1, 2}) {
    PixPtr nontext(size > 0 ? pixCreate(size, size, 1) : nullptr);
    TextlineProjection tiny(300);
    tiny.ConstructProjection(&empty, FPOINT(1.0f, 0.0f), nontext.get());
    EXPECT_EQ(tiny.EvaluateBox(TBOX(0, 0, 1, 1), nullptr, false), 0);
    EXPECT_EQ(tiny.MeanPixelsInLineSegment(nullptr, 1, IPOINT(0, 0), IPOINT(0, 0)), 0);
  }
}

TEST(TextlineProjection, SegmentMeansOffsetSidewaysByDirection) {
  TO_BLOCK block;
  AddLine(&block.blobs, false, 100, 600, 12);
  PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
  TextlineProjection projection(300);
  projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nontext.get());
  // Along the row's top edge: a positive offset looks down (into the row) when the segment
  // runs rightwards and up (out of it) when it runs leftwards.
  IPOINT left(150, 630), right(350, 630);
  int inside = projection.MeanPixelsInLineSegment(nullptr, 3, left, right);
  int outside = projection.MeanPixelsInLineSegment(nullptr, 3, right, left);
  EXPECT_GT(inside, outside);
  EXPECT_GT(projection.BestMeanGradientInRow(nullptr, 150, 350, 630, true), 0);
  EXPECT_LT(projection.BestMeanGradientInRow(nullptr, 150, 350, 600, false), 0);
}

TEST(TextlineProjection, DistanceFromALineGrowsWithTheGapAndMoreAcrossEmptyCells) {
  TO_BLOCK block;
  std::vector<BLOBNBOX*> row = AddLine(&block.blobs, false, 100, 600, 12);
  PixPtr nontext(pixCreate(kPageWidth, kPageHeight, 1));
  TextlineProjection projection(300);
  projection.ConstructProjection(&block, FPOINT(1.0f, 0.0f), nontext.get());
  ColPartition part(REGION_TEXT, IPOINT(0, 1));
  for (BLOBNBOX* blob : row) part.AddBox(blob);
  struct Case {
    TBOX speck;
    int min_distance, max_distance;
  } cases[] = {
      {TBOX(200, 610, 206, 616), 0, 0},      // inside the line
      {TBOX(200, 590, 206, 596), 4, 10},     // 4 px below, through the smoothed edge
      {TBOX(200, 520, 206, 526), 120, 160},  // 74 px below: mostly empty cells, counted twice
      {TBOX(560, 610, 566, 616), 34, 34},    // 34 px beyond the line end: along it only
  };
  int previous = -1;
  for (const Case& c : cases) {
    int distance = projection.DistanceOfBoxFromPartition(c.speck, part, nullptr, false);
    EXPECT_GE(distance, c.min_distance) << c.speck.print_to_str();
    EXPECT_LE(distance, c.max_distance) << c.speck.print_to_str();
    if (c.speck.x_middle() < 500) {
      EXPECT_GT(distance, previous);
      previous = distance;
    }
  }
}

}  // namespace
}  // namespace vellacore
