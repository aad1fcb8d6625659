// The page segmentation driver: zone files, mode dispatch, the automatic-layout hook,
// oversized pages, the ring remover, light text on dark boxes and turning a page upright.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ccmain/pagesegmain.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Runs page segmentation on a page image from the test data and on drawn images, and checks the
// blocks it produces. The fixture loads the image into an engine and makes a temporary directory,
// where a test may write a zone file. Segment sets the mode and fills blocks_, which BlockBoxes
// and RowCount then read back; a test that segments more than once clears that list before the
// next run. The layout hook is set through a free function and not on the engine, so it is taken
// out again after each test.
std::string Fixture(const char* name) {
  return std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/textord/" + name;
}

class PageSegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    Pix* pix = pixRead(Fixture("page_serif.png").c_str());
    ASSERT_NE(pix, nullptr);
    height_ = pixGetHeight(pix);
    width_ = pixGetWidth(pix);
    engine_.set_pix_binary(pix);
  }
  void WriteZones(const std::string& text) {
    std::ofstream out(dir_ + "/page.uzn");
    out << text;
  }
  int Segment(int mode) {
    engine_.engine_params().velledit_pageseg_mode = mode;
    return engine_.SegmentPageLayout((dir_ + "/page.png").c_str(), &blocks_, nullptr, nullptr);
  }
  std::vector<TBOX> BlockBoxes() {
    std::vector<TBOX> boxes;
    BLOCK_IT it(&blocks_);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
      boxes.push_back(it.data()->bounding_box());
    return boxes;
  }
  int RowCount() {
    int rows = 0;
    BLOCK_IT it(&blocks_);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
      rows += it.data()->row_list()->length();
    return rows;
  }

  TempDir temp_{"pageseg"};
  std::string dir_;
  int width_ = 0, height_ = 0;
  Vellacore engine_;
  BLOCK_LIST blocks_;
};

TEST_F(PageSegTest, ZoneFileBesideTheImageDrivesTheBlocks) {
  // Rows 1-2 and rows 5-6 of the page (baselines at 90, 165 and 390, 465; y from the top).
  WriteZones("40 40 1400 140 Text\n40 340 1400 140 Text\n");
  ASSERT_GE(Segment(PSM_BLOCK), 0);
  const std::vector<TBOX> boxes = BlockBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // A zone gives left, top, width and height from the top of the page, while TBOX counts y from
  // the bottom. Top 40 and height 140 become height_ - 40 and height_ - 180.
  EXPECT_EQ(boxes[0], TBOX(40, height_ - 180, 1440, height_ - 40));
  EXPECT_EQ(boxes[1], TBOX(40, height_ - 480, 1440, height_ - 340));
  EXPECT_EQ(blocks_.first()->name(), dir_ + "/page.uzn");
  EXPECT_EQ(RowCount(), 4);
}

TEST_F(PageSegTest, ZonesOutsideTheImageAreClippedOrSkipped) {
  WriteZones("-50 -20 400 200 Text\n5000 100 50 50 Text\n100 100 0 40 Text\n");
  ASSERT_GE(Segment(PSM_BLOCK), 0);
  const std::vector<TBOX> boxes = BlockBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The first zone ends at -50 + 400 = 350 and -20 + 200 = 180, with its left and top cut to the
  // page. The second lies beyond the right edge and the third has no width.
  EXPECT_EQ(boxes[0], TBOX(0, height_ - 180, 350, height_));
}

TEST_F(PageSegTest, EngineKeepsThePageGradient) {
  Pix* pix = pixRead(Fixture("page_serif.png").c_str());
  ASSERT_NE(pix, nullptr);
  // Anticlockwise by 1.5 degrees in the image: lines rise to the right.
  engine_.set_pix_binary(pixRotate(pix, -0.026f, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0));
  pixDestroy(&pix);
  ASSERT_GE(Segment(PSM_BLOCK), 0);
  // For so small an angle the slope of the lines is nearly the angle in radians, with 0.004 left
  // for measuring error.
  EXPECT_NEAR(engine_.gradient(), 0.026, 0.004);
}

TEST_F(PageSegTest, ColumnFindingModesIgnoreTheZoneFile) {
  WriteZones("40 40 1400 140 Text\n");
  // The zone covers rows 1-2 only; automatic layout finds the blocks of all 8 rows itself.
  ASSERT_GE(Segment(PSM_AUTO), 0);
  const std::vector<TBOX> boxes = BlockBoxes();
  ASSERT_FALSE(boxes.empty());
  TBOX covered;
  for (const TBOX& box : boxes) covered += box;
  EXPECT_LT(covered.bottom(), height_ - 180) << "blocks reach below the zone";
  BLOCK_IT it(&blocks_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    EXPECT_NE(it.data()->name(), dir_ + "/page.uzn");
  }
  EXPECT_EQ(RowCount(), 8);
}

// The hook is a plain function pointer and carries no state, so what it saw is kept in globals.
int g_hook_calls = 0;
int g_hook_mode = -1;
int FailingLayout(Vellacore*, int mode, BLOCK_LIST*, TO_BLOCK_LIST*, BLOBNBOX_LIST*, Vellacore*,
                  OsdResult*) {
  ++g_hook_calls;
  g_hook_mode = mode;
  return -1;
}

TEST_F(PageSegTest, AutomaticLayoutRunsThroughTheHookAndItsFailureIsReported) {
  EXPECT_EQ(engine_.set_automatic_layout(&FailingLayout), nullptr);
  g_hook_calls = 0;
  EXPECT_EQ(Segment(PSM_SINGLE_COLUMN), -1);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_mode, PSM_SINGLE_COLUMN);
  // The override belongs to its engine: another engine runs the built-in layout.
  {
    Vellacore other;
    Pix* pix = pixRead(Fixture("page_serif.png").c_str());
    ASSERT_NE(pix, nullptr);
    other.set_pix_binary(pix);
    other.engine_params().velledit_pageseg_mode = PSM_SINGLE_COLUMN;
    BLOCK_LIST other_blocks;
    EXPECT_GE(other.SegmentPageLayout((dir_ + "/page.png").c_str(), &other_blocks, nullptr,
                                      nullptr),
              0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_FALSE(other_blocks.empty());
  }
  // Given modes never call it.
  blocks_.clear();
  EXPECT_GE(Segment(PSM_SINGLE_LINE), 0);
  EXPECT_EQ(g_hook_calls, 1);
}

TEST_F(PageSegTest, OrientationOnlyModeReturnsWithoutBlocks) {
  EXPECT_EQ(Segment(PSM_OSD_ONLY), 0);
  EXPECT_TRUE(blocks_.empty());
}

TEST_F(PageSegTest, PagesBeyondSixteenBitCoordinatesAreRefused) {
  // 32768 is one more than a signed 16-bit value can hold. Each side is tried alone, with the
  // other kept at 8.
  for (auto size : {std::pair<int, int>{32768, 8}, std::pair<int, int>{8, 32768}}) {
    engine_.set_pix_binary(pixCreate(size.first, size.second, 1));
    blocks_.clear();
    EXPECT_EQ(Segment(PSM_BLOCK), -1);
    EXPECT_TRUE(blocks_.empty());
  }
}

TEST(RingTest, InsideOfTheRingRemains) {
  Pix* pix = pixCreate(200, 200, 1);
  // A two-pixel ring and three marks inside it.
  Pix* ring = pixCreate(200, 200, 1);
  pixRasterop(ring, 10, 10, 180, 180, PIX_SET, nullptr, 0, 0);
  // Clearing 176 pixels inside a filled square of 180 leaves a border two pixels wide on each
  // side.
  pixRasterop(ring, 12, 12, 176, 176, PIX_CLR, nullptr, 0, 0);
  pixOr(pix, pix, ring);
  pixDestroy(&ring);
  for (int x : {50, 90, 130}) pixRasterop(pix, x, 80, 20, 40, PIX_SET, nullptr, 0, 0);
  Pix* inside = RemoveEnclosingRing(pix);
  ASSERT_NE(inside, nullptr);
  l_int32 count = 0;
  pixCountConnComp(inside, 8, &count);
  EXPECT_EQ(count, 3);
  // Starts at 1, so the 0 expected below has to come from the pixel read.
  l_uint32 value = 1;
  pixGetPixel(inside, 10, 100, &value);  // the ring is gone
  EXPECT_EQ(value, 0u);
  pixDestroy(&inside);
  pixDestroy(&pix);
}

// A 1-bit page with a black mark at (20, 20) and a black box at (50, 50) of 300 x 60 holding
// the white holes given as (x, y, w, h) relative to the box.
Pix* PageWithBox(const std::vector<std::array<int, 4>>& holes) {
  Pix* pix = pixCreate(400, 200, 1);
  pixRasterop(pix, 20, 20, 10, 20, PIX_SET, nullptr, 0, 0);
  pixRasterop(pix, 50, 50, 300, 60, PIX_SET, nullptr, 0, 0);
  for (const auto& hole : holes) {
    pixRasterop(pix, 50 + hole[0], 50 + hole[1], hole[2], hole[3], PIX_CLR, nullptr, 0, 0);
  }
  return pix;
}

TEST(DarkBoxTest, LetterHolesInADarkBoxBecomeDarkLetters) {
  std::vector<std::array<int, 4>> letters;
  for (int x = 20; x < 260; x += 40) letters.push_back({x, 20, 14, 22});
  // The last letter has a dark counter, like an "o", which turns light with the rest.
  letters.push_back({260, 20, 20, 22});
  Pix* pix = PageWithBox(letters);
  pixRasterop(pix, 50 + 266, 50 + 28, 8, 6, PIX_SET, nullptr, 0, 0);
  int boxes = 0;
  Pix* flipped = InvertDarkTextBoxes(pix, &boxes);
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(boxes, 1);
  l_int32 count = 0;
  pixCountConnComp(flipped, 8, &count);
  EXPECT_EQ(count, 1 + static_cast<int>(letters.size()));  // the mark and the letters
  struct Probe {
    int x, y;
    l_uint32 value;
  } probes[] = {{25, 30, 1}, {52, 52, 0}, {50 + 27, 50 + 30, 1}, {50 + 270, 50 + 31, 0}};
  for (const Probe& probe : probes) {
    l_uint32 value = 2;
    pixGetPixel(flipped, probe.x, probe.y, &value);
    EXPECT_EQ(value, probe.value) << probe.x << "," << probe.y;
  }
  pixDestroy(&flipped);
  pixDestroy(&pix);
}

TEST(DarkBoxTest, BoxesWithoutLetterHolesStayAsTheyAre) {
  const std::vector<std::vector<std::array<int, 4>>> cases = {
      {},                                                 // solid
      {{4, 4, 292, 52}},                                  // a frame around one big hole
      {{20, 20, 14, 22}, {60, 20, 14, 22}, {100, 20, 14, 22}},  // too few letters
      {{20, 20, 3, 3}, {40, 20, 3, 3}, {60, 20, 3, 3}, {80, 20, 3, 3}, {100, 20, 3, 3}},  // specks
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Pix* pix = PageWithBox(cases[i]);
    int boxes = -1;
    Pix* flipped = InvertDarkTextBoxes(pix, &boxes);
    EXPECT_EQ(flipped, nullptr) << "case " << i;
    EXPECT_EQ(boxes, 0) << "case " << i;
    pixDestroy(&flipped);
    pixDestroy(&pix);
  }
}

// A narrow box holding two letters that fill most of its width (a label such as "OK") is
// flipped, and the mask of flipped areas covers exactly the box.
TEST(DarkBoxTest, ShortLabelFillingItsBoxIsFlippedAndMasked) {
  Pix* pix = pixCreate(200, 160, 1);
  pixRasterop(pix, 50, 50, 90, 60, PIX_SET, nullptr, 0, 0);
  for (int x : {15, 55}) pixRasterop(pix, 50 + x, 50 + 20, 18, 22, PIX_CLR, nullptr, 0, 0);
  int boxes = 0;
  Pix* mask = nullptr;
  Pix* flipped = InvertDarkTextBoxes(pix, &boxes, &mask);
  ASSERT_NE(flipped, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(boxes, 1);
  l_int32 masked = 0, ink = 0;
  pixCountPixels(mask, &masked, nullptr);
  pixCountPixels(flipped, &ink, nullptr);
  EXPECT_EQ(masked, 90 * 60);
  EXPECT_EQ(ink, 2 * 18 * 22);  // only the two letters are dark now
  pixDestroy(&mask);
  pixDestroy(&flipped);
  // Without a box to flip the mask stays empty.
  Pix* blank = pixCreate(200, 160, 1);
  Pix* stale = pixCreate(1, 1, 1);
  mask = stale;
  Pix* none = InvertDarkTextBoxes(blank, &boxes, &mask);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mask, nullptr);
  pixDestroy(&stale);
  pixDestroy(&blank);
  pixDestroy(&pix);
}

// The box (y up) of the ink of a binary image.
TBOX InkBox(Pix* pix) {
  Box* box = nullptr;
  pixClipToForeground(pix, nullptr, &box);
  if (box == nullptr) return TBOX();
  l_int32 x = 0, y = 0, w = 0, h = 0;
  boxGetGeometry(box, &x, &y, &w, &h);
  boxDestroy(&box);
  const int height = pixGetHeight(pix);
  return TBOX(x, height - y - h, x + w, height - y);
}

// A block found on the page turned upright (by pixRotateOrth, as layout turns it) is carried
// back to the page as it came: its box turned by its re_rotation is the ink's box there. Blocks
// with a quarter turn of their own (vertical text) compose with the page's turn.
TEST(PageTurnTest, BlocksOfTheUprightPageMapBackToThePage) {
  const int width = 300, height = 200;
  Pix* page = pixCreate(width, height, 1);
  pixRasterop(page, 40, 30, 70, 20, PIX_SET, nullptr, 0, 0);  // top-down x, y, w, h
  const TBOX ink = InkBox(page);
  ASSERT_EQ(ink, TBOX(40, 150, 110, 170));
  for (int orientation = 1; orientation < 4; ++orientation) {
    // Layout reads orientation o after turning the page o quarters anticlockwise.
    Pix* upright = pixRotateOrth(page, 4 - orientation);
    const TBOX upright_ink = InkBox(upright);
    for (const FPOINT& own : {FPOINT(1.0f, 0.0f), FPOINT(0.0f, -1.0f)}) {
      // A block whose own frame reaches the upright image through its re_rotation.
      TBOX block_box = upright_ink;
      block_box.rotate(FPOINT(own.x(), -own.y()));
      BLOCK_LIST blocks;
      BLOCK* block = new BLOCK("", true, 0, 0, block_box.left(), block_box.bottom(),
                               block_box.right(), block_box.top());
      block->set_re_rotation(own);
      BLOCK_IT(&blocks).add_to_end(block);
      TurnBlocksToPage(orientation, width, height, &blocks);
      TBOX in_page = blocks.first()->pdblk.bounding_box();
      in_page.rotate(blocks.first()->re_rotation());
      EXPECT_EQ(in_page, ink) << "orientation " << orientation << " own turn " << own.y();
    }
    pixDestroy(&upright);
  }
  pixDestroy(&page);
}

// Turning the images and turning them back gives the same pixels; a 90-degree turn swaps the
// sides.
TEST(PageTurnTest, PageImagesTurnAndTurnBack) {
  Pix* page = pixCreate(300, 200, 1);
  pixRasterop(page, 40, 30, 70, 20, PIX_SET, nullptr, 0, 0);
  Vellacore engine;
  engine.set_pix_binary(pixClone(page));
  for (int orientation = 1; orientation < 4; ++orientation) {
    ASSERT_TRUE(TurnPageImages(&engine, orientation, false));
    EXPECT_EQ(pixGetWidth(engine.pix_binary()), orientation % 2 != 0 ? 200 : 300);
    Pix* expected = pixRotateOrth(page, 4 - orientation);
    l_int32 same = 0;
    pixEqual(engine.pix_binary(), expected, &same);
    EXPECT_TRUE(same) << orientation;
    pixDestroy(&expected);
    ASSERT_TRUE(TurnPageImages(&engine, orientation, true));
    pixEqual(engine.pix_binary(), page, &same);
    EXPECT_TRUE(same) << orientation;
  }
  pixDestroy(&page);
}

}  // namespace
}  // namespace vellacore
