// Layout features selected by parameters: vigorous noise removal, the refined space
// threshold, the older x-height methods and the pitch variants.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "layout_fixture.h"
#include "textord/textord.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;
using testing_layout::RowRecord;

std::vector<int> WordBlobCounts(const char* fixture, PageSegMode mode) {
  LayoutRun run;
  EXPECT_TRUE(run.Run(ReadBinary(fixture), mode)) << fixture;
  int blocks = 0;
  std::vector<int> counts;
  for (const RowRecord& row : run.Rows(&blocks)) {
    counts.insert(counts.end(), row.blob_counts.begin(), row.blob_counts.end());
  }
  return counts;
}

TEST(HeavyNoiseRemovalTest, RemovesSpecksAndKeepsDotsStopsAndLeaders) {
  // "Seven words make a short line." (the i's dots and the full stop are small blobs).
  const std::vector<int> line = {5, 5, 4, 1, 5, 5};
  std::vector<int> specked = line;
  specked.insert(specked.end(), {1, 1, 1});  // three specks of dirt after the line's end
  struct Case {
    const char* fixture;
    bool heavy;
    std::vector<int> words;
  };
  const Case cases[] = {
      {"line.png", false, line},
      {"line.png", true, line},
      {"dirt.png", false, specked},
      {"dirt.png", true, line},
      // "Chapter one", 27 leader dots, "17": the dots form a run and stay.
      {"leader.png", true, {7, 3, 27, 2}},
  };
  for (const Case& c : cases) {
    textord_heavy_nr = c.heavy;
    EXPECT_EQ(WordBlobCounts(c.fixture, PSM_BLOCK), c.words) << c.fixture << " heavy " << c.heavy;
  }
  textord_heavy_nr = false;
}

TEST(RefineThresholdTest, MovesTheThresholdIntoTheWidestEmptyRun) {
  struct Case {
    std::vector<int> gaps;
    double kern, space;
    int threshold;
    int expected, zeros_before, zeros_after;
  };
  const Case cases[] = {
      // The threshold sits on a gap; the valley 12..17 is the clearest.
      {{2, 2, 3, 3, 8, 8, 11, 18, 18, 19}, 3.1, 18.75, 11, 14, 0, 6},
      // Already inside the widest valley: unchanged.
      {{2, 2, 3, 9, 16, 17}, 3.0, 16.5, 11, 11, 6, 6},
      // A narrower valley than the one holding it: unchanged.
      {{2, 3, 5, 6, 16}, 2.5, 16.0, 10, 10, 9, 9},
      // No empty bucket between kern and space: unchanged.
      {{2, 3, 4, 5}, 2.0, 5.0, 4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    IntHistogram gaps(0, 127);
    for (int g : c.gaps) gaps.add(g, 1);
    int before = -1, after = -1;
    EXPECT_EQ(RefineRowThreshold(gaps, c.kern, c.space, c.threshold, &before, &after), c.expected)
        << "threshold " << c.threshold;
    EXPECT_EQ(before, c.zeros_before) << "threshold " << c.threshold;
    EXPECT_EQ(after, c.zeros_after) << "threshold " << c.threshold;
  }
}

// One proportional row of 20 x 30 boxes with the given gaps, in a block of its own.
struct SyntheticRow {
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  TO_ROW* row = nullptr;
  explicit SyntheticRow(const std::vector<int>& gaps) {
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 2000, 100);
    BLOCK_IT(&blocks).add_to_end(block);
    TO_BLOCK* to_block = new TO_BLOCK(block);
    TO_BLOCK_IT(&to_blocks).add_to_end(to_block);
    to_block->xheight = 30;
    to_block->line_size = 40;
    to_block->line_spacing = 80;
    int x = 10;
    for (size_t i = 0; i <= gaps.size(); ++i) {
      BLOBNBOX* blob = new BLOBNBOX(C_BLOB::FakeBlob(TBOX(x, 20, x + 20, 50)));
      if (row == nullptr) {
        row = new TO_ROW(blob, 50, 20, 40);
      } else {
        row->add_blob(blob, 50, 20, 40);
      }
      if (i < gaps.size()) x += 20 + gaps[i];
    }
    row->xheight = 30;
    row->set_baseline(QUAD_SPLINE::Line(0, 2000, 0.0, 20.0));
    row->pitch_decision = PITCH_PROPORTIONAL;
    TO_ROW_IT(to_block->get_rows()).add_to_end(row);
  }
};

TEST(RefineThresholdTest, RowSpacingUsesTheRefinedThresholdOnlyWhenEnabled) {
  // Kerning of 2-3 and 8, spaces of 18-19, and one gap of 11 on the plain threshold.
  const std::vector<int> gaps = {2,  3, 2, 3, 8, 2, 3,  18, 2, 3, 2,  8, 3, 2,
                                 19, 3, 2, 3, 8, 2, 18, 3,  2, 3, 19, 2, 11};
  for (bool improve : {false, true}) {
    ParamRegistry registry;
    EngineParams params(&registry);
    params.tosp_improve_thresh = improve;
    LayoutEngine engine(params);
    SyntheticRow synthetic(gaps);
    engine.MeasureSpacing(IPOINT(2000, 100), &synthetic.to_blocks);
    EXPECT_EQ(synthetic.row->space_threshold, improve ? 14 : 11) << "improve " << improve;
  }
}

// Every x-height method finds the fonts' x-heights (Liberation Serif 23 px and DejaVu Sans
// 28 px at 12 pt and 300 dpi) on every row and for the block.
TEST(OldXheightTest, EveryMethodFindsTheFontXheight) {
  struct Case {
    const char* fixture;
    float xheight;
  };
  enum Method { kDefault, kOld, kReallyOld };
  for (const Case& c : {Case{"page_serif.png", 23.0f}, Case{"page_sans.png", 28.0f}}) {
    for (Method method : {kDefault, kOld, kReallyOld}) {
      textord_old_xheight = method == kOld;
      textord_really_old_xheight = method == kReallyOld;
      LayoutRun run;
      const bool ran = run.Run(ReadBinary(c.fixture), PSM_BLOCK);
      textord_old_xheight = false;
      textord_really_old_xheight = false;
      ASSERT_TRUE(ran);
      int rows = 0, fractional_drops = 0;
      TO_BLOCK_IT block_it(run.to_blocks());
      for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
        EXPECT_NEAR(block_it.data()->xheight, c.xheight, 1.0) << c.fixture << " method " << method;
        TO_ROW_IT row_it(block_it.data()->get_rows());
        for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward(), ++rows) {
          const TO_ROW* row = row_it.data();
          EXPECT_NEAR(row->xheight, c.xheight, 1.0) << c.fixture << " method " << method;
          EXPECT_GT(row->ascrise, 0.0f) << c.fixture << " method " << method;
          EXPECT_LT(row->descdrop, 0.0f) << c.fixture << " method " << method;
          fractional_drops += row->descdrop != std::round(row->descdrop);
        }
      }
      EXPECT_EQ(rows, 8) << c.fixture << " method " << method;
      // The default method takes the most common descender depth in whole pixels; the older
      // ones the mean depth of the boxes below the main partition.
      if (method == kDefault) {
        EXPECT_EQ(fractional_drops, 0) << c.fixture;
      } else if (std::string(c.fixture) == "page_sans.png") {
        EXPECT_GT(fractional_drops, 0) << c.fixture << " method " << method;
      }
    }
  }
}

// The pitch tuning variants decide monospace rows fixed (with the pitch of the font) and
// proportional rows not, and the touching monospace line is still cut into its letters.
TEST(PitchVariantTest, FastAndPerWordTuningDecideLikeTheRowSegmentation) {
  enum Variant { kRow, kFast, kPerWord };
  struct Case {
    const char* fixture;
    float pitch;  // 0: proportional
  };
  for (Variant variant : {kRow, kFast, kPerWord}) {
    for (const Case& c : {Case{"page_mono.png", 30.0f}, Case{"page_serif.png", 0.0f},
                          Case{"mono_touch.png", 27.0f}}) {
      textord_fast_pitch_test = variant == kFast;
      pitsync_linear_version = variant == kPerWord ? 4 : 6;
      LayoutRun run;
      const bool ran = run.Run(ReadBinary(c.fixture), PSM_BLOCK);
      textord_fast_pitch_test = false;
      pitsync_linear_version = 6;
      ASSERT_TRUE(ran);
      const std::string where = std::string(c.fixture) + " variant " + std::to_string(variant);
      int rows = 0;
      TO_BLOCK_IT block_it(run.to_blocks());
      for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
        TO_ROW_IT row_it(block_it.data()->get_rows());
        for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward(), ++rows) {
          TO_ROW* row = row_it.data();
          EXPECT_EQ(PitchIsFixed(row->pitch_decision), c.pitch > 0) << where;
          EXPECT_NEAR(row->fixed_pitch, c.pitch, 1.0) << where;
          if (variant != kFast || c.pitch == 0) continue;
          // The fast tuning cuts on a regular grid of whole-pixel pitch.
          EXPECT_EQ(row->fixed_pitch, std::round(row->fixed_pitch)) << where;
          std::vector<int> cells;
          CharCellIt cell_it(row->char_cells());
          for (cell_it.mark_cycle_pt(); !cell_it.cycled_list(); cell_it.forward()) {
            cells.push_back(cell_it.data()->x());
          }
          ASSERT_GT(cells.size(), 10u) << where;
          for (size_t i = 1; i < cells.size(); ++i) {
            EXPECT_NEAR(cells[i] - cells[i - 1], row->fixed_pitch, 1.0) << where;
          }
        }
      }
      EXPECT_GT(rows, 0) << where;
      if (std::string(c.fixture) == "mono_touch.png") {
        int blocks = 0;
        const std::vector<RowRecord> rows_out = run.Rows(&blocks);
        ASSERT_EQ(rows_out.size(), 1u) << where;
        EXPECT_EQ(rows_out[0].blob_counts, (std::vector<int>{6, 6, 1, 7, 6})) << where;
      }
    }
  }
}

// The CJK pitch model: the strokes of each character (川 has three, 三 three, 八 two, は and
// 郎 two) become one blob per cell, and the full-width space breaks the first line.
TEST(CjkPitchTest, FragmentsOfACharacterCellBecomeOneBlob) {
  struct Case {
    bool cjk_model;
    std::vector<std::vector<int>> words;
  };
  for (const Case& c : {Case{true, {{4, 6}, {11}}}, Case{false, {}}}) {
    LayoutRun run;
    run.engine().set_use_cjk_fp_model(c.cjk_model);
    ASSERT_TRUE(run.Run(ReadBinary("cjk.png"), PSM_BLOCK));
    int blocks = 0;
    const std::vector<RowRecord> rows = run.Rows(&blocks);
    ASSERT_EQ(rows.size(), 2u);
    if (c.cjk_model) {
      EXPECT_EQ(rows[0].blob_counts, c.words[0]);
      EXPECT_EQ(rows[1].blob_counts, c.words[1]);
      TO_BLOCK_IT block_it(run.to_blocks());
      TO_ROW_IT row_it(block_it.data()->get_rows());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        EXPECT_TRUE(PitchIsFixed(row_it.data()->pitch_decision));
        EXPECT_NEAR(row_it.data()->fixed_pitch, 50.0, 1.0);
      }
    } else {
      // Without it the strokes stay separate blobs.
      int blobs = 0;
      for (const RowRecord& row : rows) {
        for (int n : row.blob_counts) blobs += n;
      }
      EXPECT_GT(blobs, 21);
    }
  }
}

TEST(CjkPitchTest, ProportionalLatinPageKeepsItsWords) {
  std::vector<int> expected;
  {
    LayoutRun run;
    ASSERT_TRUE(run.Run(ReadBinary("page_serif.png"), PSM_BLOCK));
    int blocks = 0;
    for (const RowRecord& row : run.Rows(&blocks)) expected.push_back(row.words.size());
  }
  LayoutRun run;
  run.engine().set_use_cjk_fp_model(true);
  ASSERT_TRUE(run.Run(ReadBinary("page_serif.png"), PSM_BLOCK));
  TO_BLOCK_IT block_it(run.to_blocks());
  TO_ROW_IT row_it(block_it.data()->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    EXPECT_TRUE(PitchIsProportional(row_it.data()->pitch_decision));
  }
  int blocks = 0;
  std::vector<int> words;
  for (const RowRecord& row : run.Rows(&blocks)) words.push_back(row.words.size());
  EXPECT_EQ(words, expected);
  EXPECT_EQ(words.size(), 8u);
}

}  // namespace
}  // namespace vellacore
