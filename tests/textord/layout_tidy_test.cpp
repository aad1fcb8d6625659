// Block tidying, diacritic grouping and the vertical-text mode.
#include <gtest/gtest.h>

#include "ccstruct/polyblk.h"
#include "layout_fixture.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;
using testing_layout::RowRecord;

// Builds a word holding one fake blob per box, so a test controls the ink by coordinates alone.
// The word is heap-allocated and goes straight into a row's word list.
WERD* WordOfBoxes(const std::vector<TBOX>& boxes) {
  C_BLOB_LIST blobs;
  for (const TBOX& box : boxes) blobs.push_back(C_BLOB::FakeBlob(box));
  return new WERD(&blobs, 1);
}

// The baseline is flat at the given y from x = 0 to 1000. The other sizes scale with the x-height:
// for 20 they are 10 and -5, the second negative because it lies below the baseline.
ROW* RowAt(int baseline, float xheight) {
  return new ROW(QUAD_SPLINE::Line(0, 1000, 0.0, baseline), xheight, xheight / 2, -xheight / 4, 2,
                 8);
}

class TidyTest : public ::testing::Test {
 protected:
  TidyTest() : params_(&registry_), engine_(params_) {}
  // Members are initialised in declaration order, and each one is built from the one before it:
  // the parameters need the registry, the engine needs the parameters. Reordering these fields
  // would hand a constructor an object that does not exist yet.
  ParamRegistry registry_;
  EngineParams params_;
  LayoutEngine engine_;
  BLOCK_LIST blocks_;
};

TEST_F(TidyTest, WordsLeftWithoutInkAfterNoiseRemovalAreRemoved) {
  BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 1000, 200);
  blocks_.push_back(block);
  ROW* row = RowAt(100, 20);
  // Three letters, then a word of nothing but specks.
  row->word_list()->push_back(
      WordOfBoxes({TBOX(10, 100, 30, 120), TBOX(35, 100, 55, 120), TBOX(60, 100, 80, 120)}));
  // Each speck is 3 x 3 pixels against an x-height of 20, while the letters above are 20 x 20.
  row->word_list()->push_back(
      WordOfBoxes({TBOX(120, 105, 123, 108), TBOX(130, 105, 133, 108), TBOX(140, 105, 143, 108)}));
  // The words were pushed directly into the list, so the row's box is recomputed before tidying.
  row->recalc_bounding_box();
  block->row_list()->push_back(row);
  engine_.TidyBlocks(&blocks_, true);
  ASSERT_EQ(blocks_.length(), 1);
  ASSERT_EQ(block->row_list()->length(), 1);
  WERD_IT it(block->row_list()->first()->word_list());
  ASSERT_EQ(it.length(), 1);
  // The speck word starts at x = 120, so a left edge of 10 shows that the letters are the word
  // that survived.
  EXPECT_EQ(it.data()->bounding_box().left(), 10);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    EXPECT_FALSE(it.data()->cblob_list()->empty());
  }
}

TEST_F(TidyTest, TextBlocksWithoutRowsGoAndNonTextBlocksGetAPlaceholderWord) {
  BLOCK* text = new BLOCK("", true, 0, 0, 0, 0, 100, 100);
  BLOCK* image = new BLOCK("", true, 0, 0, 200, 0, 300, 80);
  // The polygon type is the only thing that marks this block as non-text; the other block has no
  // polygon and counts as text.
  image->pdblk.set_poly_block(new POLY_BLOCK(image->bounding_box(), PT_FLOWING_IMAGE));
  blocks_.push_back(text);
  blocks_.push_back(image);
  engine_.TidyBlocks(&blocks_, true);
  ASSERT_EQ(blocks_.length(), 1);
  BLOCK* kept = blocks_.first();
  // Only the pointer value of the image block is used from here on, since the text block has left
  // the list.
  EXPECT_EQ(kept, image);
  ASSERT_EQ(kept->row_list()->length(), 1);
  ROW* row = kept->row_list()->first();
  // Half the block's height: 80 / 2 = 40.
  EXPECT_FLOAT_EQ(row->x_height(), 40.0f);
  ASSERT_EQ(row->word_list()->length(), 1);
  // The placeholder covers exactly the block's own box.
  EXPECT_EQ(row->word_list()->first()->bounding_box(), TBOX(200, 0, 300, 80));
}

TEST(DiacriticTest, MarksGoToTheNearestWordAboveOrBelow) {
  BLOCK_LIST blocks;
  BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 1000, 400);
  block->set_x_height(20);
  blocks.push_back(block);
  ROW* upper = RowAt(300, 20);
  upper->word_list()->push_back(WordOfBoxes({TBOX(100, 300, 160, 320)}));
  ROW* lower = RowAt(100, 20);
  // Both words span x = 100 to 160, so the horizontal position of a mark cannot decide between
  // them, only the vertical distance.
  lower->word_list()->push_back(WordOfBoxes({TBOX(100, 100, 160, 120)}));
  block->row_list()->push_back(upper);
  block->row_list()->push_back(lower);
  BLOBNBOX_LIST marks;
  // An accent just above the lower word, and a dot just below the upper one.
  marks.push_back(new BLOBNBOX(C_BLOB::FakeBlob(TBOX(120, 125, 126, 131))));
  // The accent starts 5 pixels above the lower word's top at 120 and ends 169 below the upper
  // word. The dot ends 3 pixels below the upper word's bottom at 300 and starts 172 above the
  // lower word.
  marks.push_back(new BLOBNBOX(C_BLOB::FakeBlob(TBOX(130, 292, 135, 297))));
  GroupDiacritics(&marks, &blocks);
  const WERD* upper_word = upper->word_list()->first();
  const WERD* lower_word = lower->word_list()->first();
  // Marks are expected in the word's rejected blob list, not among its regular blobs.
  ASSERT_EQ(lower_word->rej_cblob_list()->length(), 1);
  EXPECT_EQ(lower_word->rej_cblob_list()->first()->bounding_box(), TBOX(120, 125, 126, 131));
  ASSERT_EQ(upper_word->rej_cblob_list()->length(), 1);
  EXPECT_EQ(upper_word->rej_cblob_list()->first()->bounding_box(), TBOX(130, 292, 135, 297));
}

TEST(VerticalModeTest, RowsAreFoundOnThePageTurnedAQuarter) {
  // The serif page turned so that its lines run downwards.
  Pix* pix = ReadBinary("page_serif.png");
  ASSERT_NE(pix, nullptr);
  // The rotation returns a new image, so the upright one is released separately.
  Pix* turned = pixRotateOrth(pix, 1);
  pixDestroy(&pix);
  LayoutRun run;
  ASSERT_TRUE(run.Run(turned, PSM_SINGLE_BLOCK_VERT_TEXT));
  BLOCK* block = run.blocks()->first();
  // Read as (cosine, sine), this vector is a turn by -90 degrees.
  EXPECT_EQ(block->re_rotation(), FPOINT(0.0f, -1.0f));
  EXPECT_EQ(block->classify_rotation(), FPOINT(0.0f, -1.0f));
  ASSERT_NE(block->poly_block(), nullptr);
  EXPECT_EQ(block->poly_block()->isA(), PT_VERTICAL_TEXT);
  EXPECT_EQ(block->row_list()->length(), 8);
}

}  // namespace
}  // namespace vellacore
