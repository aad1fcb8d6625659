// Layout of rendered pages against their truth: rows, baselines, words, skew and pitch.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_fixture.h"

namespace vellacore {
namespace {

using testing_layout::BoxRecord;
using testing_layout::LayoutRun;
using testing_layout::ReadBinary;
using testing_layout::ReadTruth;
using testing_layout::RowRecord;
using testing_layout::TruthPage;

// Rendered pages in three fonts are laid out in block mode and compared with truth files for row
// count, baselines and word boxes, then again after a 2 degree rotation for row count and skew. A
// separate test walks the working rows left by the layout to check the pitch decision for each
// font.
class CleanPageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CleanPageTest, BlockModeFindsEveryLineBaselineAndWord) {
  const std::string font = GetParam();
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary("page_" + font + ".png"), PSM_BLOCK));
  const TruthPage truth = ReadTruth("page_" + font + ".truth");
  int block_count = 0;
  const std::vector<RowRecord> rows = run.Rows(&block_count);
  EXPECT_EQ(block_count, 1);
  // Fatal on mismatch, because the loop below indexes rows by the truth's row number.
  ASSERT_EQ(rows.size(), truth.baselines.size());
  int words = 0, matched = 0, rows_on_baseline = 0;
  for (size_t r = 0; r < truth.baselines.size(); ++r) {
    // Rows come top to bottom, like the truth.
    const RowRecord& row = rows[r];
    // The truth has one height per line, so a slightly tilted baseline is judged by the mean of
    // its two ends.
    const double mid = (row.baseline_left + row.baseline_right) / 2;
    if (std::fabs(mid - truth.baselines[r]) <= 1.0) ++rows_on_baseline;
    for (const BoxRecord& want : truth.words[r]) {
      ++words;
      double best = 0.0;
      // Each truth word takes its best overlap within the same row, so a word placed in a
      // neighbouring row does not match.
      for (const BoxRecord& got : row.words) best = std::max(best, want.IoU(got));
      if (best >= 0.8) ++matched;
    }
  }
  EXPECT_GE(matched, words * 0.99) << matched << " of " << words << " words";
  // The share is not rounded: 20 rows allow one miss (19), but 10 rows need 9.5, hence all 10.
  EXPECT_GE(rows_on_baseline, truth.baselines.size() * 0.95);
}

TEST_P(CleanPageTest, RotatedPageKeepsItsLinesAndMeasuresTheSkew) {
  const std::string font = GetParam();
  Pix* pix = ReadBinary("page_" + font + ".png");
  ASSERT_NE(pix, nullptr);
  const double angle = 2.0 * M_PI / 180.0;  // clockwise in the image: text falls to the right
  // Sampling keeps the image bilevel, white fills the exposed corners so they add no ink, and the
  // zero width and height keep the page at its original size.
  Pix* rotated =
      pixRotate(pix, static_cast<float>(angle), L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0);
  pixDestroy(&pix);
  LayoutRun run;
  ASSERT_TRUE(run.Run(rotated, PSM_BLOCK));
  int block_count = 0;
  const std::vector<RowRecord> rows = run.Rows(&block_count);
  // Only the number of rows is compared, since the truth coordinates describe the upright page.
  EXPECT_EQ(rows.size(), ReadTruth("page_" + font + ".truth").baselines.size());
  // The gradient is a slope, not an angle: about -0.035 for 2 degrees. It is negative because text
  // falling to the right loses height when y points up.
  const double skew_degrees = std::atan(run.gradient()) * 180.0 / M_PI;
  EXPECT_NEAR(skew_degrees, -2.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Fonts, CleanPageTest, ::testing::Values("serif", "sans", "mono"));

TEST(PitchTest, MonospacePageIsFixedPitchAndProportionalPageIsNot) {
  struct Case {
    const char* font;
    bool fixed;
  };
  for (const Case& c : {Case{"mono", true}, Case{"serif", false}, Case{"sans", false}}) {
    LayoutRun run;
    ASSERT_TRUE(run.Run(ReadBinary(std::string("page_") + c.font + ".png"), PSM_BLOCK)) << c.font;
    int rows = 0, fixed_rows = 0;
    TO_BLOCK_IT block_it(run.to_blocks());
    for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
      TO_ROW_IT row_it(block_it.data()->get_rows());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        const TO_ROW* row = row_it.data();
        ++rows;
        if (PitchIsFixed(row->pitch_decision)) {
          ++fixed_rows;
          EXPECT_NEAR(row->fixed_pitch, 30.0, 1.0) << c.font;
        } else {
          EXPECT_TRUE(PitchIsProportional(row->pitch_decision)) << c.font;
          EXPECT_EQ(row->fixed_pitch, 0.0f) << c.font;
        }
      }
    }
    // Without this check a page with no rows would satisfy either comparison below, as both counts
    // would be 0.
    ASSERT_GT(rows, 0) << c.font;
    if (c.fixed) {
      EXPECT_EQ(fixed_rows, rows) << c.font;
    } else {
      EXPECT_EQ(fixed_rows, 0) << c.font;
    }
  }
}

}  // namespace
}  // namespace vellacore
