// Blob directions and neighbours, photo masks and noise removal.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ccstruct/ocrblock.h"
#include "textord/edgblob.h"

#include "ccstruct/blobbox.h"
#include "textord/imagefind.h"
#include "textord/linefind.h"
#include "textord/tabfind.h"
#include "textord/strokewidth.h"

namespace vellacore {
namespace {

// The list takes the pointer itself, not a copy, so callers can compare the returned blob with
// neighbour links later. Both stroke widths get one value, 3 by default, so blobs made without the
// last argument match each other.
BLOBNBOX* AddBox(BLOBNBOX_LIST* list, int l, int b, int r, int t, float stroke = 3.0f) {
  BLOBNBOX* blob = new BLOBNBOX(TBOX(l, b, r, t));
  blob->set_horz_stroke_width(stroke);
  blob->set_vert_stroke_width(stroke);
  BLOBNBOX_IT it(list);
  it.add_to_end(blob);
  return blob;
}

TEST(StrokeWidthNeighbours, MatchingStrokesDoubleTheGoodness) {
  // Two candidates to the right, gap 1, overlap 10 each: the one whose strokes match wins.
  for (bool upper_matches : {true, false}) {
    BLOBNBOX_LIST blobs;
    BLOBNBOX* blob = AddBox(&blobs, 0, 0, 20, 20);
    // The lower box spans y -5 to 10 and the upper 10 to 25, so each shares ten units with the
    // blob's 0 to 20. Swapping the widths 3 and 9 between the passes leaves the strokes as the
    // only thing that can change the winner.
    BLOBNBOX* lower = AddBox(&blobs, 21, -5, 41, 10, upper_matches ? 9.0f : 3.0f);
    BLOBNBOX* upper = AddBox(&blobs, 21, 10, 41, 25, upper_matches ? 3.0f : 9.0f);
    StrokeWidth grid(10, IPOINT(-100, -100), IPOINT(200, 200));
    // The neighbour search looks in the grid, so the blobs must be inserted first. The grid is
    // declared after the list and is therefore destroyed before it.
    grid.InsertBlobList(&blobs);
    EXPECT_EQ(grid.FindBestNeighbour(BND_RIGHT, false, blob), 0);
    EXPECT_EQ(blob->neighbour(BND_RIGHT), upper_matches ? upper : lower);
    EXPECT_TRUE(blob->good_stroke_neighbour(BND_RIGHT));
    // Nothing on the left side, and a candidate on the wrong side is never taken.
    grid.FindBestNeighbour(BND_LEFT, false, blob);
    EXPECT_EQ(blob->neighbour(BND_LEFT), nullptr);
  }
  BLOBNBOX a(TBOX(0, 0, 10, 10)), b(TBOX(0, 0, 10, 10));
  // The rows fit a tolerance of width x 0.125 + 1.5. For width 4 that is 2, so 5 passes and 6.1
  // fails; for 10 it is 2.75, so a difference of 2.8 fails. A zero width is not compared, as 0
  // against 5 still matches, but when both directions are known both must agree.
  struct Case {
    float ah, bh, av, bv;
    bool match;
  } cases[] = {{4, 5, 0, 0, true},
               {4, 6.1f, 0, 0, false},
               {4, 4, 4, 9, false},
               {0, 5, 4, 4.5f, true},
               {10, 11, 10, 12.8f, false}};
  for (const Case& c : cases) {
    a.set_horz_stroke_width(c.ah);
    b.set_horz_stroke_width(c.bh);
    a.set_vert_stroke_width(c.av);
    b.set_vert_stroke_width(c.bv);
    EXPECT_EQ(StrokeWidthsMatch(a, b, 0.125, 1.5), c.match) << c.ah << " " << c.bh << " " << c.av;
  }
}

// Rows of 20 x 20 "characters" 24 apart, rows 40 apart.
void MakeTextRows(int rows, int per_row, BLOBNBOX_LIST* blobs) {
  // Boxes 20 wide at pitch 24 leave gaps of 4 along a row, while rows at pitch 40 leave gaps of
  // 20. The much closer neighbours along the row are what make the flow horizontal.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < per_row; ++c)
      AddBox(blobs, 100 + 24 * c, 100 + 40 * r, 120 + 24 * c, 120 + 40 * r);
  }
}

TEST(StrokeWidthDirections, ModesAndNeighbourhoodsDecideTheFlow) {
  struct Case {
    int mode;
    float rerotation_y;
    bool horizontal, vertical;
  } cases[] = {
      {3, 0.0f, true, false},  // text rows read horizontally
      {5, 0.0f, false, true},  // single vertical block, upright page
      {5, 1.0f, true, false},  // the same on a turned page
      {6, 0.0f, true, false},  // single block: horizontal forced
      {6, 1.0f, false, true},
  };
  for (const Case& c : cases) {
    TO_BLOCK block;
    MakeTextRows(3, 10, &block.blobs);
    StrokeWidth grid(20, IPOINT(0, 0), IPOINT(500, 300));
    // A rerotation_y of 0 gives the vector (1, 0), no turn, and 1 gives (0, 1), a quarter turn. It
    // has to be set before the classification, because the forced modes 5 and 6 swap their result
    // with it.
    grid.set_rerotation(FPOINT(1.0f - c.rerotation_y, c.rerotation_y));
    grid.ClassifyBlobDirections(c.mode, false, &block, false);
    BLOBNBOX_IT it(&block.blobs);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      EXPECT_EQ(it.data()->horz_possible(), c.horizontal) << c.mode << " " << c.rerotation_y;
      EXPECT_EQ(it.data()->vert_possible(), c.vertical) << c.mode << " " << c.rerotation_y;
    }
  }
  // A lone blob has no neighbourhood: neither direction.
  TO_BLOCK lone;
  AddBox(&lone.blobs, 10, 10, 30, 30);
  StrokeWidth grid(20, IPOINT(0, 0), IPOINT(500, 300));
  grid.ClassifyBlobDirections(3, false, &lone, false);
  EXPECT_FALSE(lone.blobs.first()->horz_possible());
  EXPECT_FALSE(lone.blobs.first()->vert_possible());
  // Vertical columns of characters make a vertical page.
  TO_BLOCK vertical;
  // The spacing of MakeTextRows is exchanged here: gaps of 4 going down a column and 20 between
  // columns.
  for (int col = 0; col < 3; ++col) {
    for (int r = 0; r < 10; ++r)
      AddBox(&vertical.blobs, 100 + 40 * col, 100 + 24 * r, 120 + 40 * col, 120 + 24 * r);
  }
  grid.ClassifyBlobDirections(3, false, &vertical, false);
  std::vector<BLOBNBOX*> osd;
  // This call follows the classification of the same block. All 3 x 10 = 30 blobs are expected
  // back through the output vector.
  EXPECT_TRUE(grid.IsVerticalPage(0.5, &vertical, &osd));
  EXPECT_EQ(osd.size(), 30u);
}

TEST(StrokeWidthDirections, LineTrapTurnsAThinBlobAmongTextIntoARule) {
  for (bool trap : {false, true}) {
    TO_BLOCK block;
    MakeTextRows(2, 10, &block.blobs);
    // The blob is 240 x 3 and rests on the top edge of the upper text row at y = 160, so it has
    // plenty of text close by to be linked with.
    BLOBNBOX* rule = AddBox(&block.blobs, 90, 160, 330, 163, 3.0f);
    StrokeWidth grid(20, IPOINT(0, 0), IPOINT(500, 300));
    grid.ClassifyBlobDirections(3, false, &block, trap);
    EXPECT_EQ(rule->region_type(), trap ? REGION_HLINE : REGION_UNKNOWN);
    if (trap) {
      // A blob turned into a rule must keep no link in any direction, or the text around it could
      // still be reached through it.
      for (int d = 0; d < BND_COUNT; ++d)
        EXPECT_EQ(rule->neighbour(static_cast<BlobNeighbourDir>(d)), nullptr);
    }
  }
}

// A page of random dots (a dark halftone picture) beside rows of solid "letters".
Pix* PictureAndTextPage(int percent_on) {
  Pix* pix = pixCreate(800, 800, 1);
  // The fixed seed and the well-defined wraparound of unsigned arithmetic give the same dots on
  // every run. The higher bits are used because the low bits of such a generator repeat quickly.
  uint32_t seed = 7;
  for (int y = 100; y < 500; ++y) {
    for (int x = 100; x < 500; ++x) {
      seed = seed * 1103515245u + 12345u;
      if (static_cast<int>((seed >> 16) % 100) < percent_on) pixSetPixel(pix, x, y, 1);
    }
  }
  // The letters fill x 560 to 772 and image rows 600 to 744, clear of the picture, which ends at
  // 500 in both directions.
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 10; ++c)
      pixRasterop(pix, 560 + c * 22, 600 + row * 40, 14, 24, PIX_SET, nullptr, 0, 0);
  }
  return pix;
}

// Coordinates are image ones, with y counted down from the top, unlike the bottom-up TBOX. The
// count is made on a clipped copy, so the mask is unchanged and still belongs to the caller.
l_int32 MaskCount(Pix* mask, int x, int y, int w, int h) {
  Box* box = boxCreate(x, y, w, h);
  Pix* clip = pixClipRectangle(mask, box, nullptr);
  boxDestroy(&box);
  l_int32 count = 0;
  pixCountPixels(clip, &count, nullptr);
  pixDestroy(&clip);
  return count;
}

TEST(PhotoMask, PictureIsMaskedAndTextIsNot) {
  Pix* page = PictureAndTextPage(75);
  Pix* mask = ImageFind::PhotoMask(page, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(pixGetWidth(mask), 800);
  EXPECT_EQ(pixGetHeight(mask), 800);
  // The window stays 50 pixels inside the picture, so a ragged mask border does not matter; 81000
  // of its 90000 pixels must be exceeded. The text window below allows no pixel at all.
  EXPECT_GT(MaskCount(mask, 150, 150, 300, 300), 300 * 300 * 9 / 10);
  EXPECT_EQ(MaskCount(mask, 550, 590, 240, 170), 0);
  pixDestroy(&mask);
  pixDestroy(&page);
  // Small pages give an empty mask of the page size.
  Pix* small = pixCreate(150, 400, 1);
  mask = ImageFind::PhotoMask(small, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(pixGetWidth(mask), 150);
  EXPECT_EQ(MaskCount(mask, 0, 0, 150, 400), 0);
  pixDestroy(&mask);
  pixDestroy(&small);
}

TEST(PhotoMask, RectanglesAreClippedToTheImage) {
  Pix* mask = pixCreate(100, 50, 1);
  // Page box (bottom-up) hanging over the left and top edges.
  EXPECT_TRUE(ImageFind::AddRectToMask(TBOX(-20, 40, 10, 70), mask));
  // Of the box only x 0 to 10 and page y 40 to 50 lie on the image, which are its top ten rows.
  // The first count shows that nothing else was set, the second that the flip put the square in
  // the top left corner.
  EXPECT_EQ(MaskCount(mask, 0, 0, 100, 50), 10 * 10);
  EXPECT_EQ(MaskCount(mask, 0, 0, 10, 10), 100);
  // A box wholly beside or below the image leaves nothing to fill, which is reported as false.
  EXPECT_FALSE(ImageFind::AddRectToMask(TBOX(200, 0, 300, 10), mask));
  EXPECT_FALSE(ImageFind::AddRectToMask(TBOX(0, -30, 10, -5), mask));
  pixDestroy(&mask);
}

TEST(NonTextDetect, SpeckleIsDeletedAndMaskedWhileTextStays) {
  TO_BLOCK block;
  // Speckle: 2 x 2 specks every 6 pixels over 120 x 120.
  for (int y = 400; y < 520; y += 6) {
    for (int x = 100; x < 220; x += 6) AddBox(&block.noise_blobs, x, y, x + 2, y + 2);
  }
  MakeTextRows(3, 10, &block.blobs);
  int text_blobs = block.blobs.length();
  CCNonTextDetect detect(20, IPOINT(0, 0), IPOINT(600, 700));
  // The photo mask may be null. The call edits the block's own lists as well as building the mask,
  // so the text blobs are counted beforehand and pointers to noise blobs should not be kept across
  // it.
  Pix* mask = detect.BuildNonTextMask(false, nullptr, 600, 700, &block);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(pixGetWidth(mask), 600);
  EXPECT_TRUE(block.noise_blobs.empty());
  EXPECT_EQ(block.blobs.length(), text_blobs);
  // The speckle area (image rows from the top: 700 - 520 .. 700 - 400) is masked.
  EXPECT_GT(MaskCount(mask, 110, 190, 100, 100), 100 * 100 * 9 / 10);
  // The rows at page y 100 to 200 are image rows 500 to 600 of 700, inside this window.
  EXPECT_EQ(MaskCount(mask, 100, 700 - 200, 240, 120), 0);
  pixDestroy(&mask);
  // A tiny grid still needs more than one blob in a cell's neighbourhood to call noise.
  CCNonTextDetect tiny(4, IPOINT(0, 0), IPOINT(100, 100));
  EXPECT_EQ(tiny.max_noise_count(), 1);
}

// Counts the blobs of the block's lists whose centres lie in the page box.
int BlobsIn(TO_BLOCK* block, const TBOX& box) {
  int count = 0;
  // All four lists are added up, so a blob that merely moved from one to another still counts as
  // present. Testing the centre gives a blob on the edge a single yes or no.
  for (BLOBNBOX_LIST* list :
       {&block->blobs, &block->small_blobs, &block->noise_blobs, &block->large_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      count += box.contains(it.data()->bounding_box().center());
    }
  }
  return count;
}

TEST(NonTextDetect, ADottedPictureBesideRenderedTextIsRemovedAndMasked) {
  std::string path =
      std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/autolayout/two_columns.png";
  Pix* text = pixRead(path.c_str());
  ASSERT_NE(text, nullptr);
  Pix* text1 = pixConvertTo1(text, 128);
  pixDestroy(&text);
  // The text on top, a 400 x 300 picture of sparse dots below it (image rows 600-900).
  Pix* page = pixCreate(1320, 960, 1);
  pixRasterop(page, 0, 0, 1320, 560, PIX_SRC, text1, 0, 0);
  pixDestroy(&text1);
  uint32_t seed = 3;
  for (int y = 600; y < 900; y += 5) {
    for (int x = 400; x < 800; x += 5) {
      seed = seed * 1103515245u + 12345u;
      // About a third of the 80 x 60 = 4800 positions get a dot, some 1600, well over the 1000
      // blobs required below. Dots of 2 pixels at pitch 5 stay at least 3 apart and do not merge.
      if ((seed >> 16) % 3 == 0) pixRasterop(page, x, y, 2, 2, PIX_SET, nullptr, 0, 0);
    }
  }
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  BLOCK_IT(&blocks).add_to_end(new BLOCK("", true, 0, 0, 0, 0, 1320, 960));
  ASSERT_TRUE(FindBlobsInBlocks(page, &blocks, &to_blocks));
  SizeFilterBlobs(IPOINT(1320, 960), &to_blocks, false, BlobFilterParams());
  TO_BLOCK* block = to_blocks.first();
  // The line size is read after the size filter has run, and the floor of 1 keeps a small value
  // from truncating to 0.
  int gridsize = std::max(1, static_cast<int>(block->line_size));
  // Image row y becomes page height 960 - y, which also exchanges top and bottom: rows 600 to 900
  // turn into page y 60 to 360.
  TBOX picture(400, 960 - 900, 800, 960 - 600);
  TBOX text_area(90, 960 - 440, 1230, 960 - 95);
  int text_before = BlobsIn(block, text_area);
  ASSERT_GT(BlobsIn(block, picture), 1000);
  StrokeWidth directions(gridsize, IPOINT(0, 0), IPOINT(1320, 960));
  // The direction results are stored on the blobs, so this step precedes the noise detection that
  // receives the same block.
  directions.ClassifyBlobDirections(3, false, block, false);
  Pix* photo = ImageFind::PhotoMask(page, nullptr);
  CCNonTextDetect detect(gridsize, IPOINT(0, 0), IPOINT(1320, 960));
  Pix* mask = detect.BuildNonTextMask(false, photo, 1320, 960, block);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(BlobsIn(block, picture), 0);
  // Up to about 2 percent of the text blobs may be lost, and up to 1 percent of the text window
  // masked, since rendered text has small marks of its own.
  EXPECT_GE(BlobsIn(block, text_area), text_before * 98 / 100);
  EXPECT_GT(MaskCount(mask, 420, 620, 360, 260), 360 * 260 * 9 / 10);
  EXPECT_LT(MaskCount(mask, 100, 100, 1120, 340), 1120 * 340 / 100);
  pixDestroy(&mask);
  pixDestroy(&photo);
  pixDestroy(&page);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(AutoLayoutRobustness, EmptyAndTinyPagesAreSurvived) {
  // One empty block goes through the stages in their usual order, with grid size and resolution 0
  // where a stage takes them. Sizes 1 and 3 leave hardly any pixels to work on, and 250 is an
  // ordinary but blank page.
  for (int size : {1, 3, 250}) {
    Pix* pix = pixCreate(size, size, 1);
    TabStopLine_LIST vlines, hlines;
    int vx = 0, vy = 0;
    LineFinder::FindAndRemoveLines(300, false, pix, &vx, &vy, nullptr, &vlines, &hlines);
    EXPECT_TRUE(vlines.empty());
    EXPECT_EQ(vy, 1);
    Pix* photo = ImageFind::PhotoMask(pix, nullptr);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(pixGetWidth(photo), size);
    TO_BLOCK block;
    StrokeWidth directions(0, IPOINT(0, 0), IPOINT::Clamped(size, size));
    directions.ClassifyBlobDirections(3, false, &block, true);
    EXPECT_FALSE(directions.IsVerticalPage(0.5, &block, nullptr));
    CCNonTextDetect detect(0, IPOINT(0, 0), IPOINT::Clamped(size, size));
    Pix* mask = detect.BuildNonTextMask(false, photo, size, size, &block);
    ASSERT_NE(mask, nullptr);
    TabFind finder(0, IPOINT(0, 0), IPOINT::Clamped(size, size), nullptr, 0, 0, 0);
    finder.InitialTabSearch(nullptr, 0, 0.75, &block);
    FPOINT deskew, reskew;
    // Without any tab stops there is no tilt to remove, and that counts as success, not as a
    // refusal.
    EXPECT_TRUE(finder.DeskewPage(nullptr, &block, nullptr, &deskew, &reskew));
    pixDestroy(&mask);
    pixDestroy(&photo);
    pixDestroy(&pix);
  }
}

}  // namespace
}  // namespace vellacore
