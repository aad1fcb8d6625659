// Every given-structure mode on degenerate pages: no crash, and every word that reaches
// recognition holds ink.
#include <gtest/gtest.h>

#include <random>

#include "layout_fixture.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;

// Degenerate pages, some drawn here and some loaded from fixtures, are laid out in each of the
// listed modes, and the resulting blocks, rows and words are walked to check basic invariants.
// MakePage turns a page name into an image, LayoutRun takes ownership of it, and the test accepts
// whatever layout comes out provided it is well formed.
Pix* MakePage(const std::string& kind) {
  if (kind == "white1") return pixCreate(1, 1, 1);
  if (kind == "black1") {
    Pix* pix = pixCreate(1, 1, 1);
    pixSetAll(pix);
    return pix;
  }
  if (kind == "black") {
    Pix* pix = pixCreate(60, 40, 1);
    pixSetAll(pix);
    return pix;
  }
  if (kind == "noise") {
    Pix* pix = pixCreate(300, 200, 1);
    // The fixed seed gives the same noise on each run, with about one pixel in five black, or some
    // 12000 of 60000.
    std::mt19937 random(7);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 300; ++x) pixSetPixel(pix, x, y, random() % 5 == 0);
    }
    return pix;
  }
  if (kind == "stripes") {
    // Long rules and tall bars, nothing like text.
    Pix* pix = pixCreate(400, 300, 1);
    // The bars drawn next cross these rules, so the ink joins into one large grid and not separate
    // strokes.
    for (int y = 20; y < 300; y += 40) pixRasterop(pix, 10, y, 380, 3, PIX_SET, nullptr, 0, 0);
    for (int x = 30; x < 400; x += 90) pixRasterop(pix, x, 5, 4, 290, PIX_SET, nullptr, 0, 0);
    return pix;
  }
  // Other names are taken as fixture files; a missing one yields null, which makes Run return
  // false and fails the test.
  return ReadBinary(kind);
}

class RobustnessTest : public ::testing::TestWithParam<std::tuple<const char*, PageSegMode>> {};

TEST_P(RobustnessTest, LayoutCompletesWithInkInEveryWord) {
  const auto [kind, mode] = GetParam();
  LayoutRun run;
  ASSERT_TRUE(run.Run(MakePage(kind), mode));
  // A page on which no rows are found passes, since the loops then have nothing to visit.
  BLOCK_IT block_it(run.blocks());
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_IT row_it(block_it.data()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW* row = row_it.data();
      // Rows left without words must not survive the layout.
      EXPECT_FALSE(row->word_list()->empty());
      EXPECT_TRUE(std::isfinite(row->x_height()));
      // Evaluating the baseline at the middle of the row exposes a fit that produced infinity or
      // NaN, for example from too few points.
      EXPECT_TRUE(std::isfinite(row->base_line(row->bounding_box().x_middle())));
      WERD_IT word_it(row->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        EXPECT_FALSE(word_it.data()->cblob_list()->empty());
        EXPECT_LE(word_it.data()->space(), 255);
      }
    }
  }
}

// Nine pages times seven modes give 63 cases.
INSTANTIATE_TEST_SUITE_P(
    Pages, RobustnessTest,
    ::testing::Combine(::testing::Values("white1", "black1", "black", "noise", "stripes",
                                         "underlined.png", "underlined_words.png", "mono_touch.png",
                                         "cjk.png"),
                       ::testing::Values(PSM_SINGLE_BLOCK_VERT_TEXT, PSM_BLOCK, PSM_SINGLE_LINE,
                                         PSM_SINGLE_WORD, PSM_CIRCLE_WORD, PSM_SINGLE_CHAR,
                                         PSM_RAW_LINE)));

}  // namespace
}  // namespace vellacore
