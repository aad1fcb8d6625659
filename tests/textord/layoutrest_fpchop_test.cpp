// Fixed-pitch chopping: touching characters of a monospace row are cut at the pitch cells.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "layout_fixture.h"
#include "textord/fpchop.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;

// A blob from rows of '#' (ink) and '.', the last row at y = bottom.
C_BLOB* BlobFromArt(const std::vector<std::string>& art, int left, int bottom) {
  const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) mask[static_cast<size_t>(r) * w + c] = art[r][c] == '#';
  }
  C_BLOB_LIST blobs;
  BlobsFromMask(mask, w, h, left, bottom, &blobs);
  return MergeBlobList(&blobs);
}

// Two solid glyphs separated by a one-pixel crack that drifts from column 9 at the top to
// column 12 at the bottom; a bridge in the top row joins them into one blob.
int CrackColumn(int row) { return 9 + row / 4; }
std::vector<std::string> DriftingCrack() {
  std::vector<std::string> art;
  for (int r = 0; r < 13; ++r) {
    std::string line(20, '#');
    if (r > 0) line[CrackColumn(r)] = '.';
    art.push_back(line);
  }
  return art;
}

TEST(FixedPitchChopTest, CutFollowsTheCrackWithinTheAllowedBend) {
  // The left glyph: the ink left of the crack, and the bridge left of the nominal edge.
  int left_glyph = 10;
  for (int r = 1; r < 13; ++r) left_glyph += CrackColumn(r);
  struct Case {
    int bend;
    bool follows_crack;  // the crack lies up to 2 columns right of the nominal edge
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    C_BLOB* blob = BlobFromArt(DriftingCrack(), 100, 50);
    ASSERT_NE(blob, nullptr);
    const int area = blob->area();
    std::vector<C_BLOB*> pieces = ChopBlobAtEdges(blob, {110}, c.bend);
    ASSERT_EQ(pieces.size(), 2u) << "bend " << c.bend;
    EXPECT_EQ(pieces[0]->area() + pieces[1]->area(), area) << "bend " << c.bend;
    EXPECT_EQ(pieces[0]->area() == left_glyph, c.follows_crack)
        << "bend " << c.bend << ": " << pieces[0]->area() << " vs " << left_glyph;
    EXPECT_EQ(pieces[0]->bounding_box().left(), 100);
    EXPECT_EQ(pieces[1]->bounding_box().right(), 120);
    EXPECT_LT(pieces[0]->bounding_box().right(), pieces[1]->bounding_box().right());
    for (C_BLOB* p : pieces) delete p;
  }
}

TEST(FixedPitchChopTest, BlobsThatCannotBeCutComeBackWhole) {
  C_BLOB* blob = BlobFromArt(DriftingCrack(), 0, 0);
  ASSERT_NE(blob, nullptr);
  std::vector<C_BLOB*> pieces = ChopBlobAtEdges(blob, {}, 2);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], blob);
  // An edge outside the box cuts nothing either.
  pieces = ChopBlobAtEdges(blob, {40}, 2);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], blob);
  delete blob;
}

TEST(FixedPitchChopTest, OnlyEdgesWellInsideABoxCutIt) {
  struct Case {
    TBOX box;
    std::vector<int> edges;
    std::vector<int> inside;
  };
  const float pitch = 28.0f;
  const std::vector<Case> cases = {
      {TBOX(0, 0, 26, 30), {0, 28, 56}, {}},            // one glyph in its cell
      {TBOX(2, 0, 30, 30), {0, 28, 56}, {}},            // overhangs its cell by 2 px
      {TBOX(2, 0, 54, 30), {0, 28, 56}, {28}},          // two touching glyphs
      {TBOX(2, 0, 82, 30), {0, 28, 56, 84}, {28, 56}},  // three
      {TBOX(2, 0, 54, 30), {0, 27, 29, 56}, {27}},      // edges closer than half a pitch
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellEdgesInside(c.box, c.edges, pitch), c.inside) << c.box.print_to_str();
  }
}

TEST(FixedPitchChopTest, GridWithoutSegmentationCentresTheFirstCell) {
  // Leftmost glyph 20 px wide at x = 104: its cell of 30 starts 5 px left of it.
  const std::vector<int> edges = FixedPitchCellEdges({}, 104, 124, 200, 30.0f);
  ASSERT_GE(edges.size(), 4u);
  EXPECT_EQ(edges[0], 99);
  EXPECT_EQ(edges[1], 129);
  EXPECT_GT(edges.back(), 200);
  // Cuts from the pitch segmentation are taken as they are.
  EXPECT_EQ(FixedPitchCellEdges({10, 41, 70}, 12, 30, 68, 30.0f), (std::vector<int>{10, 41, 70}));
}

int InkPixels(Pix* pix) {
  l_int32 count = 0;
  pixCountPixels(pix, &count, nullptr);
  return count;
}

// "Summer rammed a mammoth hammer" in bold monospace, 3 px tighter than its pitch: the m's of
// the last three words touch.
TEST(FixedPitchChopTest, TouchingMonospaceLettersGiveOneBlobPerCharacterCell) {
  for (PageSegMode mode : {PSM_BLOCK, PSM_SINGLE_LINE}) {
    LayoutRun run;
    Pix* pix = ReadBinary("mono_touch.png");
    ASSERT_NE(pix, nullptr);
    const int ink = InkPixels(pix);
    ASSERT_TRUE(run.Run(pix, mode));
    float pitch = 0.0f;
    TO_BLOCK_IT to_it(run.to_blocks());
    for (to_it.mark_cycle_pt(); !to_it.cycled_list(); to_it.forward()) {
      TO_ROW_IT row_it(to_it.data()->get_rows());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        ASSERT_TRUE(PitchIsFixed(row_it.data()->pitch_decision)) << "mode " << mode;
        pitch = row_it.data()->fixed_pitch;
      }
    }
    ASSERT_NEAR(pitch, 27.0, 1.0);
    std::vector<int> letters;
    int area = 0;
    BLOCK_IT block_it(run.blocks());
    for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
      ROW_IT row_it(block_it.data()->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        WERD_IT word_it(row_it.data()->word_list());
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          C_BLOB_IT blob_it(word_it.data()->cblob_list());
          letters.push_back(blob_it.length());
          int previous_centre = -1;
          for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
            const TBOX box = blob_it.data()->bounding_box();
            area += blob_it.data()->area();
            EXPECT_LE(box.width(), pitch + 2) << box.print_to_str();
            // Letters of a word sit in consecutive cells.
            if (previous_centre >= 0) {
              EXPECT_NEAR(box.x_middle() - previous_centre, pitch, 4.0) << box.print_to_str();
            }
            previous_centre = box.x_middle();
          }
        }
      }
    }
    EXPECT_EQ(letters, (std::vector<int>{6, 6, 1, 7, 6})) << "mode " << mode;
    // Cutting keeps the ink (tiny fragments that cannot be traced aside).
    EXPECT_NEAR(area, ink, ink * 0.005) << "mode " << mode;
  }
}

}  // namespace
}  // namespace vellacore
