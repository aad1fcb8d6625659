// The pitch segmentation that follows the blob boxes: its cuts fall between characters of a
// monospace row, never in an inkless column inside a character, and a layout run with it
// decides monospace rows fixed with cells of the font's pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "layout_fixture.h"
#include "textord/topitch.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;

// A row of characters: each is [left, right) with ink in every column except the listed holes.
struct Character {
  int left, right;
  std::vector<int> holes;  // inkless columns inside the box
};

struct SyntheticProjection {
  IntHistogram projection;
  std::vector<TBOX> boxes;
  int left_limit = 0, right_limit = 0;
  explicit SyntheticProjection(const std::vector<Character>& chars) {
    left_limit = chars.front().left - 10;
    right_limit = chars.back().right + 10;
    projection.set_range(left_limit, right_limit);
    for (const Character& c : chars) {
      boxes.emplace_back(c.left, 0, c.right, 30);
      for (int x = c.left; x < c.right; ++x) {
        bool hole = false;
        for (int h : c.holes) hole = hole || h == x;
        if (!hole) projection.add(x, 12);
      }
    }
  }
  // Whether the cut column x lies in a character's box.
  bool InsideSomeBox(int x) const {
    for (const TBOX& b : boxes) {
      if (x >= b.left() && x < b.right()) return true;
    }
    return false;
  }
};

// Eight characters 14 wide at a pitch of 20.
std::vector<Character> CleanRow() {
  std::vector<Character> chars;
  for (int k = 0; k < 8; ++k) chars.push_back({100 + 20 * k, 114 + 20 * k, {}});
  return chars;
}

TEST(BoxFollowingSegmentationTest, CutsEveryGapOfACleanMonospaceRow) {
  const SyntheticProjection row(CleanRow());
  const PitchSegmentation seg = SegmentAtPitchFollowingBoxes(
      row.projection, row.left_limit, row.right_limit, 20, 2, 6.0f, row.boxes);
  // One cut before the row, one in each of the seven gaps, one after it.
  ASSERT_EQ(seg.cuts.size(), 9u);
  for (size_t i = 0; i < seg.cuts.size(); ++i) {
    EXPECT_FALSE(row.InsideSomeBox(seg.cuts[i])) << "cut " << seg.cuts[i];
    EXPECT_FALSE(seg.faked[i]) << "cut " << seg.cuts[i];
    if (i == 0) continue;
    EXPECT_NEAR(seg.cuts[i] - seg.cuts[i - 1], 20, 2) << "cut " << i;
  }
  for (int k = 0; k < 7; ++k) {
    const int gap_left = 114 + 20 * k, gap_right = 120 + 20 * k;
    EXPECT_GE(seg.cuts[k + 1], gap_left) << "gap " << k;
    EXPECT_LE(seg.cuts[k + 1], gap_right) << "gap " << k;
  }
  EXPECT_EQ(seg.mid_cuts, 0);
  // Occupation counts the cuts with ink before them, less one: the cells minus one.
  EXPECT_EQ(seg.occupation, 7);
  // A perfectly regular row: every cell is one pitch wide.
  EXPECT_NEAR(seg.sync_rating, 0.0, 1e-6);
  // On a clean row the box-following cuts agree with the projection's.
  const PitchSegmentation plain =
      SegmentAtPitch(row.projection, row.left_limit, row.right_limit, 20, 2, 6.0f);
  EXPECT_EQ(plain.cuts, seg.cuts);
}

TEST(BoxFollowingSegmentationTest, InklessColumnsInsideACharacterAreNoFreeCuts) {
  // The fourth character is wide, with an inkless column where the pitch would cut (178);
  // the gap after it lies two pixels further right.
  std::vector<Character> chars = CleanRow();
  chars[3] = {160, 180, {178}};
  chars[4] = {182, 196, {}};
  const SyntheticProjection row(chars);
  const PitchSegmentation plain =
      SegmentAtPitch(row.projection, row.left_limit, row.right_limit, 20, 2, 6.0f);
  const PitchSegmentation seg = SegmentAtPitchFollowingBoxes(
      row.projection, row.left_limit, row.right_limit, 20, 2, 6.0f, row.boxes);
  // The projection alone takes the hole; the boxes move the cut into the gap.
  EXPECT_NE(std::find(plain.cuts.begin(), plain.cuts.end(), 178), plain.cuts.end());
  ASSERT_EQ(seg.cuts.size(), 9u);
  EXPECT_EQ(std::find(seg.cuts.begin(), seg.cuts.end(), 178), seg.cuts.end());
  for (size_t i = 0; i < seg.cuts.size(); ++i) {
    EXPECT_FALSE(seg.faked[i]) << "cut " << seg.cuts[i];
    // Every cut lies in a gap or within the pitch error (2) of one.
    bool near_gap = false;
    for (int x = seg.cuts[i] - 2; x <= seg.cuts[i] + 2; ++x)
      near_gap = near_gap || !row.InsideSomeBox(x);
    EXPECT_TRUE(near_gap) << "cut " << seg.cuts[i];
  }
  EXPECT_GE(seg.cuts[4], 179);
  EXPECT_LE(seg.cuts[4], 181);
}

// Layout runs with the box-following segmentation (row-wide, and the linear decision rule):
// the monospace page is fixed pitch at the font's 30 px with cells a pitch apart, the
// proportional page is not.
TEST(BoxFollowingSegmentationTest, LayoutDecidesMonospaceRowsWithTheirCells) {
  struct Case {
    const char* fixture;
    float pitch;  // 0: proportional
  };
  for (int version : {2, 3}) {
    for (const Case& c : {Case{"page_mono.png", 30.0f}, Case{"page_serif.png", 0.0f}}) {
      pitsync_linear_version = version;
      LayoutRun run;
      const bool ran = run.Run(ReadBinary(c.fixture), PSM_BLOCK);
      pitsync_linear_version = 6;
      ASSERT_TRUE(ran);
      const std::string where = std::string(c.fixture) + " version " + std::to_string(version);
      int rows = 0;
      TO_BLOCK_IT block_it(run.to_blocks());
      for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
        TO_ROW_IT row_it(block_it.data()->get_rows());
        for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward(), ++rows) {
          TO_ROW* row = row_it.data();
          EXPECT_EQ(PitchIsFixed(row->pitch_decision), c.pitch > 0) << where;
          EXPECT_NEAR(row->fixed_pitch, c.pitch, 1.0) << where;
          std::vector<int> cells;
          CharCellIt cell_it(row->char_cells());
          for (cell_it.mark_cycle_pt(); !cell_it.cycled_list(); cell_it.forward()) {
            cells.push_back(cell_it.data()->x());
          }
          if (c.pitch == 0) {
            EXPECT_TRUE(cells.empty()) << where;
            continue;
          }
          ASSERT_GT(cells.size(), 10u) << where;
          // Cells of one pitch, or whole pitches across the spaces between words.
          for (size_t i = 1; i < cells.size(); ++i) {
            const int step = cells[i] - cells[i - 1];
            const double cells_spanned = std::round(step / c.pitch);
            EXPECT_GE(cells_spanned, 1.0) << where << " step " << step;
            EXPECT_NEAR(step, cells_spanned * c.pitch, 3.0) << where << " step " << step;
          }
        }
      }
      EXPECT_EQ(rows, 8) << where;
    }
  }
}

}  // namespace
}  // namespace vellacore
