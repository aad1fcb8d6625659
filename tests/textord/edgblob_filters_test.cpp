// Blob nesting verdicts, size classes, stroke widths and the noise clean-up of rows and words.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "common/test_helpers.h"
#include "textord/edgblob.h"

namespace vellacore {
namespace {

// Image-space rectangle painting (x right, y down), as fixtures are easiest to draw.
void Paint(Pix* pix, int x, int y, int w, int h, bool black) {
  // PIX_SET and PIX_CLR ignore the source image, hence the null. Later calls overwrite earlier
  // ones, so a test paints the dark shape first and then clears holes into it.
  pixRasterop(pix, x, y, w, h, black ? PIX_SET : PIX_CLR, nullptr, 0, 0);
}

// Runs edge tracing on a painted image and keeps the image and the resulting block together for
// the assertions. The raw pointer passed in goes into the PixPtr member, so the tests don't
// destroy the image themselves.
struct Traced {
  explicit Traced(Pix* image) : pix(image) {
    // The block spans the whole image, so nothing painted falls outside it, and it must exist
    // before tracing, which fills its blob and reject lists.
    block.reset(new BLOCK("", true, 0, 0, 0, 0, pixGetWidth(image), pixGetHeight(image)));
    TraceEdges(image, block.get());
  }
  PixPtr pix;
  std::unique_ptr<BLOCK> block;
};

TEST(BlobNesting, DarkBoxWithFewHolesIsKeptAndRecognisedAsLightText) {
  Pix* pix = pixCreate(120, 40, 1);
  Paint(pix, 5, 5, 110, 30, true);
  // Ten 5-pixel holes at a step of 10 leave 5-pixel dark bars between them. The last hole covers x
  // = 100 to 104, inside the box that ends at 114, so each hole stays closed and becomes a child
  // outline.
  for (int i = 0; i < 10; ++i) Paint(pix, 10 + 10 * i, 12, 5, 16, false);
  Traced traced(pix);
  ASSERT_EQ(traced.block->blob_list()->length(), 1);
  EXPECT_TRUE(traced.block->reject_blobs()->empty());
  C_BLOB* box = traced.block->blob_list()->first();
  EXPECT_EQ(box->out_list()->first()->child()->length(), 10);
  EXPECT_TRUE(box->LooksLikeLightTextOnDarkBox());
}

TEST(BlobNesting, MoreThanFortyFiveHolesRejectTheBlobWithoutLosingIt) {
  Pix* pix = pixCreate(220, 40, 1);
  Paint(pix, 5, 5, 210, 30, true);
  // Holes 2 pixels wide at a step of 4 stay separate. The fiftieth starts at 8 + 4 * 49 = 204,
  // still inside the box, so all 50 count against the limit of 45.
  for (int i = 0; i < 50; ++i) Paint(pix, 8 + 4 * i, 15, 2, 8, false);
  Traced traced(pix);
  EXPECT_TRUE(traced.block->blob_list()->empty());
  ASSERT_EQ(traced.block->reject_blobs()->length(), 1);
  // The rejected blob must still carry its full outline tree; rejection moves it to another list
  // and prunes nothing.
  EXPECT_EQ(traced.block->reject_blobs()->first()->out_list()->first()->child()->length(), 50);
}

TEST(BlobNesting, FrameIsRejectedOnlyWhenAChildFillsLessThanHalfItsBox) {
  struct Case {
    bool thin_character;
    bool frame_kept;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    Pix* pix = pixCreate(60, 60, 1);
    Paint(pix, 5, 5, 50, 50, true);   // frame
    Paint(pix, 8, 8, 44, 44, false);  // its inside
    if (c.thin_character) {
      // The two strokes share a 2 x 2 corner, so the ink is 40 + 40 - 4 = 76 of the 400 pixels in
      // the box, about a fifth. The solid square fills all 400.
      Paint(pix, 20, 20, 2, 20, true);  // an "L": two thin strokes in a 20 x 20 box
      Paint(pix, 20, 38, 20, 2, true);
    } else {
      Paint(pix, 20, 20, 20, 20, true);  // a solid square
    }
    Traced traced(pix);
    // The character is an island in the frame's hole: one blob, kept or rejected whole.
    int kept = traced.block->blob_list()->length();
    int rejected = traced.block->reject_blobs()->length();
    EXPECT_EQ(kept + rejected, 1) << c.thin_character;
    EXPECT_EQ(kept == 1, c.frame_kept) << c.thin_character;
    C_BLOB* blob =
        kept == 1 ? traced.block->blob_list()->first() : traced.block->reject_blobs()->first();
    // Outer edge of the frame, its hole, and the character inside that hole: the count covers
    // nested outlines at every depth, whichever list the blob landed in.
    EXPECT_EQ(blob->outline_count(), 3);
  }
}

// A hollow rectangle blob (stroke 2) with its top-left corner at (left, top), page coordinates.
C_BLOB* HollowBlob(int left, int top, int width, int height) {
  // Builds the step codes of a closed rectangle starting at its top-left corner, where 0 is left,
  // 1 down, 2 right and 3 up. The anticlockwise path goes down first and the clockwise one goes
  // right first.
  auto rectangle = [](int w, int h, bool anticlockwise) {
    std::vector<uint8_t> codes;
    if (anticlockwise) {
      codes.insert(codes.end(), h, 1);
      codes.insert(codes.end(), w, 2);
      codes.insert(codes.end(), h, 3);
      codes.insert(codes.end(), w, 0);
    } else {
      codes.insert(codes.end(), w, 2);
      codes.insert(codes.end(), h, 1);
      codes.insert(codes.end(), w, 0);
      codes.insert(codes.end(), h, 3);
    }
    return codes;
  };
  C_OUTLINE* outer = new C_OUTLINE(IPOINT(left, top), rectangle(width, height, true));
  // A stroke of 2 on both sides uses up 4 pixels, so a smaller shape has no room for a hole and
  // stays solid; a negative side would also be an invalid repeat count. A 6 x 6 blob gets a 2 x 2
  // hole. The hole is wound opposite to the outer edge.
  if (width > 4 && height > 4) {
    C_OUTLINE_IT(outer->child())
        .add_to_end(
            new C_OUTLINE(IPOINT(left + 2, top - 2), rectangle(width - 4, height - 4, false)));
  }
  return new C_BLOB(outer);
}

TEST(SizeFilter, SpecksOnlyBlockFallsBackToUnitTextSize) {
  TO_BLOCK_LIST blocks;
  TO_BLOCK* block = new TO_BLOCK(nullptr);
  TO_BLOCK_IT(&blocks).add_to_end(block);
  BLOBNBOX_IT it(&block->blobs);
  for (int i = 0; i < 5; ++i) it.add_to_end(new BLOBNBOX(HollowBlob(10 * i, 6, 6, 6)));
  SizeFilterBlobs(IPOINT(100, 100), &blocks, false, BlobFilterParams());
  EXPECT_TRUE(block->blobs.empty());
  EXPECT_EQ(block->noise_blobs.length(), 5);
  // With every blob classed as noise, the text size falls back to 1, giving a line size of 1.25.
  // Spacing is twice that, and the largest blob size is 1.3 times it, 1.625.
  EXPECT_FLOAT_EQ(block->line_size, 1.25f);
  EXPECT_FLOAT_EQ(block->line_spacing, 2.5f);
  EXPECT_FLOAT_EQ(block->max_blob_size, 1.25f * 1.3f);
}

TEST(SizeFilter, BlobsAreSortedIntoSizeClasses) {
  TO_BLOCK_LIST blocks;
  TO_BLOCK* block = new TO_BLOCK(nullptr);
  TO_BLOCK_IT(&blocks).add_to_end(block);
  BLOBNBOX_IT it(&block->blobs);
  for (int i = 0; i < 20; ++i) it.add_to_end(new BLOBNBOX(HollowBlob(20 * i, 100, 12, 20)));
  it.add_to_end(new BLOBNBOX(HollowBlob(500, 200, 12, 100)));  // far too tall
  it.add_to_end(new BLOBNBOX(HollowBlob(600, 100, 8, 8)));     // below half the x-height
  it.add_to_end(new BLOBNBOX(HollowBlob(700, 100, 300, 20)));  // far too wide
  it.add_to_end(new BLOBNBOX(C_BLOB::FakeBlob(TBOX(800, 80, 812, 100))));  // solid, text size
  SizeFilterBlobs(IPOINT(1000, 300), &blocks, false, BlobFilterParams());
  // The 20 letters plus the solid box of the same size. The tall and the wide blob both count as
  // large, and the 8 x 8 one is small rather than noise.
  EXPECT_EQ(block->blobs.length(), 21);
  EXPECT_EQ(block->large_blobs.length(), 2);
  EXPECT_EQ(block->small_blobs.length(), 1);
  EXPECT_TRUE(block->noise_blobs.empty());
  // Dividing out the 1.25 factor recovers the text height of 20, which the few outliers must not
  // shift by more than a pixel.
  EXPECT_NEAR(block->line_size / 1.25f, 20.0f, 1.0f);
}

TEST(StrokeWidth, SolidVerticalBarMeasuresThreePixelsAcross) {
  PixPtr pix(pixCreate(30, 25, 1));
  Paint(pix.get(), 2, 2, 3, 20, true);
  // Image rows 2..21 are y = 3..22 in a 25-high image.
  BLOBNBOX box(TBOX(2, 3, 5, 23));
  box.MeasureStrokeWidth(pix.get());
  // Every row samples 2 * 2 - 1 = 3; the histogram median of bucket [3, 4) is its midpoint.
  EXPECT_FLOAT_EQ(box.horz_stroke_width(), 3.5f);
  EXPECT_FLOAT_EQ(box.vert_stroke_width(), 0.0f);
}

// A row of x-height 20 holding words made of the given blobs.
std::unique_ptr<ROW> MakeRow(const std::vector<std::vector<C_BLOB*>>& words) {
  // The baseline is flat at y = 100, so blobs meant as letters have their bottom there, such as a
  // top of 120 with a height of 20.
  std::unique_ptr<ROW> row(
      new ROW(QUAD_SPLINE::Line(0, 2000, 0.0, 100.0), 20.0f, 10.0f, -5.0f, 0, 0));
  WERD_IT word_it(row->word_list());
  for (const auto& blobs : words) {
    C_BLOB_LIST list;
    C_BLOB_IT blob_it(&list);
    for (C_BLOB* blob : blobs) blob_it.add_to_end(blob);
    word_it.add_to_end(new WERD(&list, 1));
  }
  // The words were added after the row was constructed, so its box has to be computed again from
  // them.
  row->recalc_bounding_box();
  return row;
}

TEST(NoiseCleanUp, WordsLeftWithoutBlobsAfterSpeckRemovalAreDeleted) {
  // Two 2 x 2 specks 200 pixels apart: the word is 200 high, so both are specks of it.
  std::unique_ptr<ROW> row = MakeRow(
      {{HollowBlob(0, 300, 20, 20)},
       {C_BLOB::FakeBlob(TBOX(100, 100, 102, 102)), C_BLOB::FakeBlob(TBOX(104, 298, 106, 300))}});
  // The result matches the one word deleted, not the two specks removed from it.
  EXPECT_EQ(RemoveSpecksFromWords(row.get(), BlobFilterParams()), 1);
  ASSERT_EQ(row->word_list()->length(), 1);
  EXPECT_EQ(row->word_list()->first()->cblob_list()->length(), 1);
}

TEST(NoiseCleanUp, RowOfDotsIsNoiseAndRowOfLettersIsNot) {
  std::vector<C_BLOB*> dots, letters;
  // Dots of 3 x 3 against an x-height of 20, while the letters below are a full 20 high and stand
  // on the baseline.
  for (int i = 0; i < 12; ++i) dots.push_back(C_BLOB::FakeBlob(TBOX(20 * i, 100, 20 * i + 3, 103)));
  for (int i = 0; i < 6; ++i) letters.push_back(HollowBlob(20 * i, 120, 15, 20));
  std::unique_ptr<ROW> dot_row = MakeRow({dots});
  std::unique_ptr<ROW> letter_row = MakeRow({letters});
  EXPECT_TRUE(RowIsNoise(dot_row.get(), BlobFilterParams()));
  EXPECT_FALSE(RowIsNoise(letter_row.get(), BlobFilterParams()));
}

TEST(NoiseCleanUp, NoisyWordsLoseTheirSmallOutlinesToTheRejects) {
  std::vector<C_BLOB*> blobs = {HollowBlob(0, 120, 15, 20)};
  for (int i = 0; i < 10; ++i)
    blobs.push_back(C_BLOB::FakeBlob(TBOX(30 + 6 * i, 100, 33 + 6 * i, 103)));
  std::unique_ptr<ROW> row = MakeRow({blobs});
  BlobFilterParams params;
  // This pass must come first: both passes work on the same row, and only an untouched word of 1 +
  // 10 = 11 blobs shows that the switch suppresses rejection.
  params.textord_no_rejects = true;
  RejectNoisyWordParts(row.get(), params);
  EXPECT_EQ(row->word_list()->first()->cblob_list()->length(), 11);
  RejectNoisyWordParts(row.get(), BlobFilterParams());
  WERD* word = row->word_list()->first();
  EXPECT_EQ(word->cblob_list()->length(), 1);
  // The dots are moved, not deleted: 1 kept and 10 rejected add up to the original 11.
  EXPECT_EQ(word->rej_cblob_list()->length(), 10);
}

}  // namespace
}  // namespace vellacore
