// Blocks from partitions: line-spacing runs, the traced polygon, one block per partition in
// the sparse modes, and the way back to page coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/polyblk.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"
#include "textord/workingpartset.h"

namespace vellacore {
namespace {

const int kLineHeight = 20;

// Text lines made of free-standing blobs that their partition owns (as after the column
// finder has released the working block's lists).
class LineFixture : public ::testing::Test {
 protected:
  LineFixture() {
    context_.bleft = IPOINT(0, 0);
    context_.tright = IPOINT(1000, 1000);
    context_.resolution = 300;
  }
  ~LineFixture() override {
    for (ColPartition* part : parts_) {
      part->DeleteBoxes();
      delete part;
    }
    for (ColPartition* part : used_) {
      part->ReleaseBoxes();
      delete part;
    }
  }
  // A line whose blobs sit on baseline `bottom` from left to right, with its left margin.
  ColPartition* Line(int left, int right, int bottom, int left_margin = 20) {
    auto* part = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    for (int x = left; x < right; x += 20) {
      auto* blob = new BLOBNBOX(TBOX(x, bottom, std::min(x + 15, right), bottom + kLineHeight));
      part->AddBox(blob);
    }
    part->set_owns_blobs(true);
    part->set_left_margin(left_margin);
    part->set_right_margin(990);
    part->RecomputeExtent();
    part->set_type(PT_FLOWING_TEXT);
    parts_.push_back(part);
    return part;
  }
  // Lines from the top down, each `gaps[i]` below the previous one.
  std::vector<ColPartition*> Column(const std::vector<int>& gaps) {
    std::vector<ColPartition*> lines;
    int bottom = 900;
    lines.push_back(Line(100, 500, bottom));
    for (int gap : gaps) {
      bottom -= gap;
      lines.push_back(Line(100, 500, bottom));
    }
    return lines;
  }
  // Hands the partitions of a block over (they belong to used_ afterwards).
  std::unique_ptr<TO_BLOCK> MakeBlock(const std::vector<ColPartition*>& lines) {
    for (ColPartition* part : lines) parts_.erase(std::find(parts_.begin(), parts_.end(), part));
    TO_BLOCK* to_block = BlockFromRun(context_, lines, &used_);
    if (to_block != nullptr) blocks_.emplace_back(to_block->block);
    return std::unique_ptr<TO_BLOCK>(to_block);
  }

  BlockContext context_;
  std::vector<ColPartition*> parts_;
  std::vector<ColPartition*> used_;
  std::vector<std::unique_ptr<BLOCK>> blocks_;
};

TEST_F(LineFixture, SpacingRunsKeepEvenLinesAndBlipsAndSplitFarLines) {
  struct Case {
    const char* name;
    std::vector<int> gaps;
    std::vector<size_t> run_sizes;
  };
  const Case cases[] = {
      {"evenly spaced", {40, 40, 40, 40, 40}, {6}},
      // 30 + 50 makes twice the usual 40: one odd line, not a new block.
      {"blip", {40, 40, 30, 50, 40, 40}, {7}},
      // 70 is over three line heights (60).
      {"too far apart", {40, 40, 70, 40, 40}, {3, 3}},
      {"single line", {}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ColPartition*> lines = Column(c.gaps);
    std::vector<std::vector<ColPartition*>> runs = SpacingRuns(context_, lines);
    std::vector<size_t> sizes;
    size_t next = 0;
    for (const auto& run : runs) {
      sizes.push_back(run.size());
      for (ColPartition* part : run) EXPECT_EQ(part, lines[next++]) << "runs keep the line order";
    }
    EXPECT_EQ(sizes, c.run_sizes);
  }
}

TEST_F(LineFixture, SpacingTestsUseTheResolutionAndSideStep) {
  ColPartition* a = Line(100, 500, 500);
  ColPartition* b = Line(100, 500, 460);
  a->set_side_step(0);
  b->set_side_step(0);
  a->set_bottom_spacing(40);
  a->set_top_spacing(40);
  // At 300 dpi the drift allowance is 4 pixels.
  for (int spacing : {36, 44}) {
    b->set_bottom_spacing(spacing);
    b->set_top_spacing(spacing);
    EXPECT_TRUE(SpacingsAgree(*a, *b, 300)) << spacing;
  }
  b->set_bottom_spacing(45);
  b->set_top_spacing(45);
  EXPECT_FALSE(SpacingsAgree(*a, *b, 300));
  b->set_side_step(2);
  EXPECT_TRUE(SpacingsAgree(*a, *b, 300));
  EXPECT_TRUE(SpacingMatches(*a, 44, 300));
  EXPECT_FALSE(SpacingMatches(*a, 45, 300));
  // 40 + 41 is within reach of twice 40.
  b->set_side_step(0);
  b->set_bottom_spacing(41);
  b->set_top_spacing(41);
  EXPECT_TRUE(SumsMatch(*a, *b, 40, 300));
  EXPECT_TRUE(SumsMatch(*a, *b, 81, 300));
  EXPECT_FALSE(SumsMatch(*a, *b, 60, 300));
}

TEST_F(LineFixture, PolygonFollowsAnEdgeThatStepsInwards) {
  // Three lines from x = 100, then three indented to 160 beside something at 130.
  std::vector<ColPartition*> lines;
  for (int i = 0; i < 6; ++i) {
    const bool indented = i >= 3;
    lines.push_back(Line(indented ? 160 : 100, 500, 800 - 40 * i, indented ? 130 : 20));
  }
  for (ColPartition* part : lines) {
    part->set_bottom_spacing(40);
    part->set_top_spacing(40);
  }
  std::unique_ptr<TO_BLOCK> to_block = MakeBlock(lines);
  ASSERT_NE(to_block, nullptr);
  BLOCK* block = to_block->block;
  POLY_BLOCK* poly = block->poly_block();
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->isA(), PT_FLOWING_TEXT);
  EXPECT_EQ(block->bounding_box(), TBOX(100, 600, 495, 820));
  // The left side starts at the first line's top-left corner.
  EXPECT_EQ(poly->vertices().front(), IPOINT(100, 820));
  const int top_line_y = 810, low_line_y = 610;
  EXPECT_TRUE(poly->contains(IPOINT(120, top_line_y)));
  EXPECT_FALSE(poly->contains(IPOINT(120, low_line_y)));
  EXPECT_TRUE(poly->contains(IPOINT(170, low_line_y)));
  EXPECT_FALSE(poly->contains(IPOINT(498, low_line_y)));
  // Every blob went into the working block, the line spacing with it.
  EXPECT_EQ(to_block->blobs.length(), 6 * 20 - 3 * 3);
  EXPECT_FLOAT_EQ(to_block->line_spacing, 40.0f);
  EXPECT_EQ(used_.size(), 6u);
}

TEST_F(LineFixture, RunIsSortedIntoReadingOrderBeforeTracing) {
  // Handed over bottom line first: the block still starts at the top line.
  std::vector<ColPartition*> lines = {Line(100, 300, 700), Line(100, 300, 740)};
  std::unique_ptr<TO_BLOCK> to_block = MakeBlock(lines);
  ASSERT_NE(to_block, nullptr);
  EXPECT_EQ(to_block->block->poly_block()->vertices().front(), IPOINT(100, 760));
}

TEST_F(LineFixture, SparsePageMakesOneBlockPerTextPartition) {
  ColPartitionGrid grid(20, context_.bleft, context_.tright);
  std::vector<ColPartition*> lines = {Line(100, 300, 800), Line(600, 900, 800),
                                      Line(100, 400, 300)};
  ColPartition* noise = Line(500, 520, 100);
  noise->set_region_type(REGION_NOISE);
  for (ColPartition* part : parts_) grid.InsertPartition(part);
  parts_.clear();
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  EachPartitionABlock(&grid, context_, &blocks, &to_blocks);
  EXPECT_TRUE(grid.AllPartitions().empty());
  ASSERT_EQ(blocks.length(), 3);
  ASSERT_EQ(to_blocks.length(), 3);
  BLOCK_IT block_it(&blocks);
  TO_BLOCK_IT to_it(&to_blocks);
  // Grid order: top row first, left to right.
  const TBOX expected[] = {TBOX(100, 800, 295, 820), TBOX(600, 800, 895, 820),
                           TBOX(100, 300, 395, 320)};
  for (const TBOX& box : expected) {
    EXPECT_EQ(block_it.data()->bounding_box(), box);
    EXPECT_EQ(to_it.data()->block, block_it.data());
    ASSERT_EQ(to_it.data()->get_rows()->length(), 1);
    const int blob_count = to_it.data()->get_rows()->first()->blob_list()->length();
    EXPECT_EQ(blob_count, (box.width() + 5) / 20);
    EXPECT_FLOAT_EQ(to_it.data()->line_size, kLineHeight);
    block_it.forward();
    to_it.forward();
  }
}

// The blocks BuildBlocks makes from the given partitions on a one-column page, in order.
std::vector<TBOX> BuiltBlockBoxes(const BlockContext& context, std::vector<ColPartition*>* parts) {
  ColPartitionGrid grid(20, context.bleft, context.tright);
  for (ColPartition* part : *parts) grid.InsertPartition(part);
  parts->clear();
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  BuildBlocks(&grid, {}, context, &blocks, &to_blocks);
  std::vector<TBOX> boxes;
  BLOCK_IT it(&blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    boxes.push_back(it.data()->bounding_box());
  }
  return boxes;
}

TEST_F(LineFixture, CellsOfOneTableRowFormOneBlockAboveTheirRule) {
  // The left cell has a descender, so its bottom lies a grid row lower than the right
  // cell's, level with the rule under the row, which starts further left: the grid walk
  // meets the right cell, the rule, then the left cell.
  Line(100, 300, 760);  // The header row.
  ColPartition* left = Line(100, 300, 700);
  auto* descender = new BLOBNBOX(TBOX(300, 695, 315, 715));
  left->AddBox(descender);
  left->RecomputeExtent();
  Line(600, 900, 702);  // The right cell.
  auto* rule = new ColPartition(REGION_HLINE, IPOINT(0, 1));
  rule->AddBox(new BLOBNBOX(TBOX(50, 690, 950, 693)));
  rule->set_owns_blobs(true);
  rule->set_left_margin(40);
  rule->set_right_margin(960);
  rule->RecomputeExtent();
  rule->set_type(PT_HORZ_LINE);
  parts_.push_back(rule);
  const std::vector<TBOX> boxes = BuiltBlockBoxes(context_, &parts_);
  ASSERT_GE(boxes.size(), 3u);
  // The row is one block reaching from the left cell to the right one, read before the rule.
  size_t row = boxes.size();
  size_t rule_at = boxes.size();
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].bottom() <= 702 && boxes[i].top() >= 720) row = std::min(row, i);
    if (boxes[i].height() <= 5) rule_at = std::min(rule_at, i);
  }
  ASSERT_LT(row, boxes.size());
  EXPECT_LE(boxes[row].left(), 100);
  EXPECT_GE(boxes[row].right(), 895);
  EXPECT_LT(row, rule_at);
  EXPECT_GT(boxes[0].bottom(), 750);  // The header stays first.
}

// The left cell, then the right cell with both its lines, then the row below in one block.
void ExpectCellByCell(const std::vector<TBOX>& boxes) {
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], TBOX(100, 788, 295, 808));
  EXPECT_EQ(boxes[1].left(), 600);
  EXPECT_EQ(boxes[1].bottom(), 775);
  EXPECT_EQ(boxes[1].top(), 820);
  EXPECT_EQ(boxes[2].left(), 100);
  EXPECT_GE(boxes[2].right(), 895);
  EXPECT_EQ(boxes[2].bottom(), 700);
}

TEST_F(LineFixture, StaggeredCellsAreReadCellByCell) {
  for (BlockKind kind : {PT_FLOWING_TEXT, PT_TABLE}) {
    SCOPED_TRACE(kind);
    // A one-line cell centred beside a two-line cell, then a plain row below.
    for (ColPartition* part : {Line(600, 900, 800), Line(600, 800, 775), Line(100, 300, 788),
                               Line(100, 300, 700), Line(600, 900, 700)}) {
      part->set_type(kind);
    }
    ExpectCellByCell(BuiltBlockBoxes(context_, &parts_));
  }
}

TEST(BlocksToPage, MirroredBlocksComeBackAsRightToLeftPageBlocks) {
  // Laid out mirrored: page x 100..300 lives at -300..-100, blob outlines stay on the page.
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  BLOCK* block = new BLOCK("", true, 0, 0, -300, 0, -100, 50);
  block->pdblk.set_poly_block(new POLY_BLOCK(TBOX(-300, 0, -100, 50), PT_FLOWING_TEXT));
  blocks.push_back(block);
  TO_BLOCK* to_block = new TO_BLOCK(block);
  const TBOX page_box(120, 10, 140, 40);
  auto* blob = new BLOBNBOX(C_BLOB::FakeBlob(page_box));
  blob->set_bounding_box(TBOX(-140, 10, -120, 40));
  to_block->blobs.push_back(blob);
  to_blocks.push_back(to_block);
  BlockRotations rotations;
  rotations.right_to_left = true;
  FPOINT deskew(1.0f, 0.0f), reskew(1.0f, 0.0f);
  BlocksToPage(rotations, &deskew, &reskew, &to_blocks);
  EXPECT_EQ(block->bounding_box(), TBOX(100, 0, 300, 50));
  EXPECT_TRUE(block->right_to_left());
  EXPECT_EQ(to_block->blobs.first()->bounding_box(), page_box);
  // The histogram median of one 20 x 30 blob lies within its bucket.
  EXPECT_NEAR(block->median_size().x(), 20, 1);
  EXPECT_NEAR(block->median_size().y(), 30, 1);
  EXPECT_EQ(block->re_rotation(), FPOINT(1.0f, 0.0f));

  // The skew vectors change places on a right-to-left page.
  FPOINT skewed_deskew(0.8f, 0.6f), skewed_reskew(0.8f, -0.6f);
  TO_BLOCK_LIST none;
  BlocksToPage(rotations, &skewed_deskew, &skewed_reskew, &none);
  EXPECT_EQ(skewed_deskew, FPOINT(0.8f, -0.6f));
  EXPECT_EQ(skewed_reskew, FPOINT(0.8f, 0.6f));
}

TEST(BlocksToPage, VerticalTextBlocksTurnBackAQuarter) {
  struct Case {
    FPOINT rotation;
    FPOINT expected_re_rotation;
    FPOINT expected_classify;
  };
  // Upright page: vertical text is turned a quarter clockwise. Page turned for vertical
  // text: the block goes back the original way up.
  const Case cases[] = {
      {FPOINT(1.0f, 0.0f), FPOINT(0.0f, 1.0f), FPOINT(1.0f, 0.0f)},
      {FPOINT(0.0f, 1.0f), FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    BLOCK_LIST blocks;
    TO_BLOCK_LIST to_blocks;
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 40, 200);
    block->pdblk.set_poly_block(new POLY_BLOCK(TBOX(0, 0, 40, 200), PT_VERTICAL_TEXT));
    blocks.push_back(block);
    to_blocks.push_back(new TO_BLOCK(block));
    BlockRotations rotations;
    rotations.rotation = c.rotation;
    rotations.rerotate = FPOINT(c.rotation.x(), -c.rotation.y());
    rotations.text_rotation = FPOINT(0.0f, -1.0f);
    FPOINT deskew(1.0f, 0.0f), reskew(1.0f, 0.0f);
    BlocksToPage(rotations, &deskew, &reskew, &to_blocks);
    EXPECT_NEAR(block->re_rotation().x(), c.expected_re_rotation.x(), 1e-6);
    EXPECT_NEAR(block->re_rotation().y(), c.expected_re_rotation.y(), 1e-6);
    EXPECT_EQ(block->classify_rotation(), c.expected_classify);
  }
}

}  // namespace
}  // namespace vellacore
