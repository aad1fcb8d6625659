// Outline and blob extraction from small hand-made binary images.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "ccstruct/stepblob.h"
#include "common/test_helpers.h"
#include "textord/edgblob.h"
#include "textord/scanedg.h"

namespace vellacore {
namespace {

// A 1 bpp image from rows of text, top row first; '#' is black.
Pix* MakePix(const std::vector<std::string>& rows) {
  // Width comes from the first row alone, so rows must hold at least one string and the others
  // must be at least as long; a shorter one would be indexed past its end.
  int height = static_cast<int>(rows.size());
  int width = static_cast<int>(rows[0].size());
  // pixCreate returns a cleared image, so only the '#' cells need setting. The caller owns the
  // result and wraps it in a PixPtr.
  Pix* pix = pixCreate(width, height, 1);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      if (rows[r][c] == '#') pixSetPixel(pix, c, r, 1);
    }
  }
  return pix;
}

// Blobs of the whole image as one block.
struct Extraction {
  explicit Extraction(const std::vector<std::string>& rows) : pix(MakePix(rows)) {
    // The block spans the whole image with its origin at the bottom left, so box coordinates in
    // the tests are plain pixel corners with y counted upwards.
    block.reset(new BLOCK("", true, 0, 0, 0, 0, pixGetWidth(pix.get()), pixGetHeight(pix.get())));
    ok = TraceEdges(pix.get(), block.get());
  }
  // index must be below the length of the blob list, which the tests assert before calling. The
  // blob still belongs to the block's list and must not be deleted.
  C_BLOB* blob(int index) {
    C_BLOB_IT it(block->blob_list());
    for (int i = 0; i < index; ++i) it.forward();
    return it.data();
  }
  PixPtr pix;
  std::unique_ptr<BLOCK> block;
  bool ok = false;
};

// A step is one pixel edge, so lengths follow from the perimeter: the 5 x 3 block gives 2 * (5 +
// 3) = 16, and the diagonal pair 4 + 4 = 8. Closed loops on the grid have even length, so 6 and 8
// test both sides of the limit.
TEST(ScanEdges, LoopsShorterThanEightStepsAreDropped) {
  struct Case {
    std::vector<std::string> rows;
    int expected_outlines;
    int expected_steps;
  };
  const Case cases[] = {
      {{"#"}, 0, 0},                         // single pixel: 4 steps
      {{"##"}, 0, 0},                        // pair: 6 steps
      {{"##", "##"}, 1, 8},                  // 2 x 2 square: kept
      {{"#.", ".#"}, 1, 8},                  // diagonal pair: one 8-connected outline
      {{"#####", "#####", "#####"}, 1, 16},  // all black
  };
  for (const Case& c : cases) {
    PixPtr pix(MakePix(c.rows));
    PDBLK block(0, 0, pixGetWidth(pix.get()), pixGetHeight(pix.get()));
    C_OUTLINE_LIST outlines;
    C_OUTLINE_IT it(&outlines);
    EXPECT_EQ(ScanBlockEdges(pix.get(), block, &it), c.expected_outlines) << c.rows[0];
    ASSERT_EQ(outlines.length(), c.expected_outlines);
    if (c.expected_outlines == 1) {
      const C_OUTLINE* outline = outlines.first();
      EXPECT_EQ(outline->pathlength(), c.expected_steps);
      // Outer outlines turn in the positive sense and enclose positive area; holes are recognised
      // by the opposite sign.
      EXPECT_EQ(outline->TurnSense(), 1);
      EXPECT_GT(outline->EnclosedArea(), 0);
    }
  }
}

TEST(ScanEdges, CheckerboardIsOneOutlineAndItsWhitePixelsStaySeparate) {
  Extraction ex({"#.", ".#"});
  ASSERT_TRUE(ex.ok);
  ASSERT_EQ(ex.block->blob_list()->length(), 1);
  C_BLOB* blob = ex.blob(0);
  ASSERT_EQ(blob->out_list()->length(), 1);
  const C_OUTLINE* outline = blob->out_list()->first();
  // White is 4-connected: the two white pixels are not enclosed, so no hole.
  EXPECT_TRUE(outline->child()->empty());
  // Two single pixels give 1 + 1 = 2, although the bounding box covers 4.
  EXPECT_EQ(outline->EnclosedArea(), 2);
  EXPECT_EQ(blob->bounding_box(), TBOX(0, 0, 2, 2));
  // Start: left-most of the top-most corner points.
  EXPECT_EQ(outline->start_pos(), IPOINT(0, 2));
}

TEST(ScanEdges, RingIsOneBlobWithOneHoleOfOppositeArea) {
  Extraction ex({
      "......",
      ".####.",
      ".#..#.",
      ".#..#.",
      ".####.",
      "......",
  });
  ASSERT_EQ(ex.block->blob_list()->length(), 1);
  C_BLOB* blob = ex.blob(0);
  ASSERT_EQ(blob->out_list()->length(), 1);
  const C_OUTLINE* outer = blob->out_list()->first();
  ASSERT_EQ(outer->child()->length(), 1);
  const C_OUTLINE* hole = outer->child()->first();
  EXPECT_EQ(outer->EnclosedArea(), 16);
  EXPECT_EQ(hole->EnclosedArea(), -4);
  // The signed areas add up to the black pixel count: 16 - 4 = 12. The perimeter adds both lengths
  // unsigned, and the hole's 8 steps are just enough for it to be kept.
  EXPECT_EQ(blob->area(), 12);
  EXPECT_EQ(blob->perimeter(), 16 + 8);
  EXPECT_FALSE(outer->flag(OUTLINE_INVERSE));
  EXPECT_TRUE(outer->IsLegallyNested());
  EXPECT_TRUE(hole->IsInside(*outer));
  EXPECT_FALSE(outer->IsInside(*hole));
  // Image rows 1..4, columns 1..4 in bottom-up pixel corners of a 6-high image.
  EXPECT_EQ(blob->bounding_box(), TBOX(1, 1, 5, 5));
}

TEST(ScanEdges, IslandInsideHoleStaysInTheSameBlob) {
  Extraction ex({
      "#########",
      "#.......#",
      "#.......#",
      "#..###..#",
      "#..###..#",
      "#..###..#",
      "#.......#",
      "#.......#",
      "#########",
  });
  ASSERT_EQ(ex.block->blob_list()->length(), 1);
  C_BLOB* blob = ex.blob(0);
  const C_OUTLINE* outer = blob->out_list()->first();
  ASSERT_EQ(outer->child()->length(), 1);
  const C_OUTLINE* hole = outer->child()->first();
  ASSERT_EQ(hole->child()->length(), 1);
  const C_OUTLINE* island = hole->child()->first();
  EXPECT_GT(outer->EnclosedArea(), 0);
  EXPECT_LT(hole->EnclosedArea(), 0);
  EXPECT_EQ(island->EnclosedArea(), 9);
  // Outlines are counted at every nesting depth: outer, hole and island. The area sign alternates
  // with depth, giving 81 - 49 + 9 = 41 black pixels.
  EXPECT_EQ(blob->outline_count(), 3);
  EXPECT_EQ(blob->area(), 81 - 49 + 9);
}

TEST(ScanEdges, SeparateComponentsGiveBlobsWithBottomUpBoxes) {
  Extraction ex({
      "##......",
      "##...###",
      ".....###",
      "........",
  });
  ASSERT_EQ(ex.block->blob_list()->length(), 2);
  std::vector<TBOX> boxes;
  C_BLOB_IT it(ex.block->blob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
    boxes.push_back(it.data()->bounding_box());
  // Sorting by left edge keeps the checks independent of the order in which blobs were extracted.
  std::sort(boxes.begin(), boxes.end(),
            [](const TBOX& a, const TBOX& b) { return a.left() < b.left(); });
  // In a 4-high image, row r covers y from 3 - r to 4 - r, so rows 0 and 1 become y 2 to 4, and
  // rows 1 and 2 become y 1 to 3.
  EXPECT_EQ(boxes[0], TBOX(0, 2, 2, 4));
  EXPECT_EQ(boxes[1], TBOX(5, 1, 8, 3));
}

TEST(ScanEdges, PolygonBlockMasksPixelsOutsideItsRuns) {
  // A solid image scanned through a triangle keeps only the ink inside the triangle.
  PixPtr pix(MakePix(std::vector<std::string>(8, std::string(8, '#'))));
  PDBLK block(0, 0, 8, 8);
  block.set_poly_block(new POLY_BLOCK(std::vector<IPOINT>{IPOINT(0, 0), IPOINT(8, 0), IPOINT(0, 8)},
                                      PT_FLOWING_TEXT));
  C_OUTLINE_LIST outlines;
  C_OUTLINE_IT it(&outlines);
  ASSERT_EQ(ScanBlockEdges(pix.get(), block, &it), 1);
  const C_OUTLINE* outline = outlines.first();
  // Row y keeps the pixels whose centres lie left of the hypotenuse: 8 - y of them.
  EXPECT_EQ(outline->EnclosedArea(), 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1);
  EXPECT_EQ(outline->bounding_box(), TBOX(0, 0, 8, 8));
  EXPECT_TRUE(block.bounding_box().contains(outline->bounding_box()));
}

// 32767 is the largest signed 16-bit value, so 32767 and 32768 test both sides of the limit, with
// width and height tried separately. One-pixel-thin images keep the memory small.
TEST(ScanEdges, ImagesBeyondSixteenBitCoordinatesAreRefused) {
  PixPtr wide(pixCreate(32768, 1, 1));
  PixPtr tall(pixCreate(1, 32768, 1));
  PixPtr fits(pixCreate(32767, 1, 1));
  EXPECT_FALSE(PageSizeIsAcceptable(wide.get()));
  EXPECT_FALSE(PageSizeIsAcceptable(tall.get()));
  EXPECT_TRUE(PageSizeIsAcceptable(fits.get()));
  BLOCK_LIST blocks;
  BLOCK_IT block_it(&blocks);
  // The block itself stays within the limit, so the image width is what is out of range. Refusal
  // must leave both the output list and the block's blob list empty.
  block_it.add_to_end(new BLOCK("", true, 0, 0, 0, 0, 32767, 1));
  TO_BLOCK_LIST to_blocks;
  EXPECT_FALSE(FindBlobsInBlocks(wide.get(), &blocks, &to_blocks));
  EXPECT_TRUE(to_blocks.empty());
  EXPECT_TRUE(blocks.first()->blob_list()->empty());
}

}  // namespace
}  // namespace vellacore
