// Line, word and character modes on small images; lone blobs with holes keep their ink.
#include <gtest/gtest.h>

#include "layout_fixture.h"

namespace vellacore {
namespace {

using testing_layout::BoxRecord;
using testing_layout::LayoutRun;
using testing_layout::ReadBinary;
using testing_layout::RowRecord;

// Ink box of a 1 bpp image in image coordinates (right and bottom exclusive).
BoxRecord InkBox(const std::string& name) {
  Pix* pix = ReadBinary(name);
  Box* box = nullptr;
  pixClipBoxToForeground(pix, nullptr, nullptr, &box);
  l_int32 x = 0, y = 0, w = 0, h = 0;
  if (box != nullptr) boxGetGeometry(box, &x, &y, &w, &h);
  boxDestroy(&box);
  pixDestroy(&pix);
  return {x, y, x + w, y + h};
}

BoxRecord Union(const RowRecord& row) {
  BoxRecord box = row.words.front();
  for (const BoxRecord& w : row.words) {
    box = {std::min(box.left, w.left), std::min(box.top, w.top), std::max(box.right, w.right),
           std::max(box.bottom, w.bottom)};
  }
  return box;
}

struct ModeCase {
  const char* image;
  PageSegMode mode;
  int min_words;  // words expected in the single row (exact when equal to max_words)
  int max_words;
  bool one_blob;  // the single word holds a single blob marked not to be chopped
};

class SingleRowModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SingleRowModeTest, OneRowWhoseWordsCoverTheInk) {
  const ModeCase& c = GetParam();
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary(c.image), c.mode));
  int blocks = 0;
  const std::vector<RowRecord> rows = run.Rows(&blocks);
  ASSERT_EQ(rows.size(), 1u);
  const RowRecord& row = rows[0];
  EXPECT_GE(static_cast<int>(row.words.size()), c.min_words);
  EXPECT_LE(static_cast<int>(row.words.size()), c.max_words);
  ASSERT_FALSE(row.words.empty());
  const BoxRecord ink = InkBox(c.image);
  const BoxRecord got = Union(row);
  EXPECT_GE(got.IoU(ink), 0.95) << got.left << "," << got.top << "," << got.right << ","
                                << got.bottom;
  if (c.one_blob) {
    EXPECT_EQ(row.blob_counts[0], 1);
    EXPECT_TRUE(row.flags[0] & (1u << W_DONT_CHOP));
  }
  // The first word starts the line and the last ends it.
  EXPECT_TRUE(row.flags.front() & (1u << W_BOL));
  EXPECT_TRUE(row.flags.back() & (1u << W_EOL));
}

INSTANTIATE_TEST_SUITE_P(Modes, SingleRowModeTest,
                         ::testing::Values(ModeCase{"line.png", PSM_SINGLE_LINE, 6, 6, false},
                                           ModeCase{"line.png", PSM_RAW_LINE, 1, 1, false},
                                           ModeCase{"word.png", PSM_SINGLE_WORD, 1, 1, false},
                                           ModeCase{"word.png", PSM_SINGLE_LINE, 1, 1, false},
                                           ModeCase{"char_o.png", PSM_SINGLE_CHAR, 1, 1, true},
                                           ModeCase{"char_8.png", PSM_SINGLE_CHAR, 1, 1, true},
                                           // A lone blob with holes is not replaced by its holes.
                                           ModeCase{"char_o.png", PSM_SINGLE_WORD, 1, 1, false},
                                           ModeCase{"char_8.png", PSM_SINGLE_LINE, 1, 1, false},
                                           ModeCase{"underlined.png", PSM_SINGLE_LINE, 1, 1, false},
                                           ModeCase{"underlined.png", PSM_SINGLE_WORD, 1, 1,
                                                    false}));

// A dash or underscore standing alone: a bar far wider than it is high, the only ink of the image.
Pix* LoneBar(int width, int height) {
  Pix* pix = pixCreate(200, 80, 1);
  pixRasterop(pix, 40, 40, width, height, PIX_SET, nullptr, 0, 0);
  return pix;
}

// Such a bar measures as an underline of its own row; given as a line, word or character it is
// all there is to read and must stay in the row, whatever its length.
TEST(LoneRuleTest, LineWordAndCharacterModesKeepALoneBar) {
  struct Bar {
    int width, height;
  };
  for (PageSegMode mode : {PSM_SINGLE_LINE, PSM_SINGLE_WORD, PSM_SINGLE_CHAR}) {
    for (const Bar bar : {Bar{25, 3}, Bar{50, 3}, Bar{100, 4}}) {
      LayoutRun run;
      ASSERT_TRUE(run.Run(LoneBar(bar.width, bar.height), mode));
      int blocks = 0;
      const std::vector<RowRecord> rows = run.Rows(&blocks);
      ASSERT_EQ(rows.size(), 1u) << "mode " << mode << ", bar " << bar.width;
      ASSERT_EQ(rows[0].words.size(), 1u);
      const BoxRecord& word = rows[0].words[0];
      EXPECT_EQ(word.left, 40);
      EXPECT_EQ(word.right, 40 + bar.width);
      EXPECT_EQ(word.top, 40);
      EXPECT_EQ(word.bottom, 40 + bar.height);
    }
  }
}

TEST(SubBlobTest, LightTextOnADarkBoxIsReadFromTheHoles) {
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary("inverse.png"), PSM_SINGLE_LINE));
  int blocks = 0;
  const std::vector<RowRecord> rows = run.Rows(&blocks);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_FALSE(rows[0].words.empty());
  // The letters lie well inside the dark box (10..281 x 10..96).
  const BoxRecord got = Union(rows[0]);
  EXPECT_GT(got.left, 20);
  EXPECT_LT(got.right, 200);
  EXPECT_GT(got.top, 20);
  EXPECT_LT(got.bottom, 90);
}

TEST(SubBlobTest, RawLineModeKeepsTheDarkBox) {
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary("inverse.png"), PSM_RAW_LINE));
  int blocks = 0;
  const std::vector<RowRecord> rows = run.Rows(&blocks);
  ASSERT_EQ(rows.size(), 1u);
  const BoxRecord got = Union(rows[0]);
  EXPECT_LE(got.left, 11);
  EXPECT_GE(got.right, 280);
}

TEST(EmptyImageTest, WordModeMakesOnePlaceholderWordOverTheBlock) {
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary("blank.png"), PSM_SINGLE_WORD));
  int blocks = 0;
  const std::vector<RowRecord> rows = run.Rows(&blocks);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].words.size(), 1u);
  EXPECT_EQ(rows[0].words[0].left, 0);
  EXPECT_EQ(rows[0].words[0].right, 200);
}

TEST(EmptyImageTest, BlockModeFindsNoRows) {
  LayoutRun run;
  ASSERT_TRUE(run.Run(ReadBinary("blank.png"), PSM_BLOCK));
  int blocks = 0;
  EXPECT_TRUE(run.Rows(&blocks).empty());
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(LeaderTest, LeaderDotsBecomeOneRepeatedCharacterWord) {
  for (PageSegMode mode : {PSM_SINGLE_LINE, PSM_BLOCK}) {
    testing_layout::LayoutRun run;
    ASSERT_TRUE(run.Run(testing_layout::ReadBinary("leader.png"), mode));
    int blocks = 0;
    const std::vector<testing_layout::RowRecord> rows = run.Rows(&blocks);
    ASSERT_EQ(rows.size(), 1u) << mode;
    const testing_layout::RowRecord& row = rows[0];
    // "Chapter", "one", the dots, "17".
    ASSERT_EQ(row.words.size(), 4u) << mode;
    for (size_t i = 0; i < row.words.size(); ++i) {
      EXPECT_EQ((row.flags[i] >> W_REP_CHAR) & 1, i == 2 ? 1u : 0u) << mode << " word " << i;
    }
    EXPECT_EQ(row.blob_counts[2], 27);
    EXPECT_GT(row.words[3].left, row.words[2].right);
    // The dots do not pull the x-height down to their own size.
    EXPECT_GT(run.blocks()->first()->row_list()->first()->x_height(), 20.0f);
  }
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(RawLineTest, BaselineIsOneStraightSegmentAcrossTheBlock) {
  testing_layout::LayoutRun run;
  ASSERT_TRUE(run.Run(testing_layout::ReadBinary("line.png"), PSM_RAW_LINE));
  BLOCK* block = run.blocks()->first();
  ASSERT_EQ(block->row_list()->length(), 1);
  const QUAD_SPLINE& baseline = block->row_list()->first()->baseline();
  ASSERT_EQ(baseline.segments(), 1);
  EXPECT_EQ(baseline.quadratics()[0].a, 0.0);
  EXPECT_EQ(baseline.boundaries().front(), block->bounding_box().left());
  EXPECT_EQ(baseline.boundaries().back(), block->bounding_box().right());
  // The line's ink sits on it: its bottom (y = 90 - 60) within a pixel.
  EXPECT_NEAR(baseline.y(450), 30.0, 1.0);
}

}  // namespace
}  // namespace vellacore
