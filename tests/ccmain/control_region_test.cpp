// Neural word regions: the region box per mode, the image cut (source choice, rotation back
// from a turned block, off-image regions) and the finalisation of recognised words.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <memory>
#include <vector>

#include "ccmain/linerec.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "lstm/lstmrecognizer.h"

namespace vellacore {
namespace {

// An 8-bit image of one grey value.
Pix* Uniform(int width, int height, int value) {
  Pix* pix = pixCreate(width, height, 8);
  pixSetAllArbitrary(pix, value);
  return pix;
}

// The grey value at the middle of an image.
int MiddleValue(Pix* pix) {
  l_uint32 value = 0;
  pixGetPixel(pix, pixGetWidth(pix) / 2, pixGetHeight(pix) / 2, &value);
  return static_cast<int>(value);
}

TEST(NeuralRegionBoxTest, GrowsToTheRowLinesOrTakesTheWholeImage) {
  C_BLOB_LIST blobs;
  C_BLOB_IT(&blobs).add_to_end(C_BLOB::FakeBlob(TBOX(10, 22, 30, 35)));
  WERD layout_word(&blobs, 1);
  WERD_RES word(&layout_word);
  // Baseline at y = 20: descender line 15, ascender line 20 + 10 + 8 = 38.
  ROW row(QUAD_SPLINE::Line(0, 200, 0.0, 20.0), 10.0f, 8.0f, -5.0f, 0, 0);
  ROW tall_row(QUAD_SPLINE::Line(0, 200, 0.0, 25.0), 5.0f, 2.0f, 0.0f, 0, 0);
  struct Case {
    const ROW* row;
    int mode;
    TBOX expected;
  } cases[] = {
      {&row, 6, TBOX(10, 15, 30, 38)},      {&row, 3, TBOX(10, 15, 30, 38)},
      {&tall_row, 6, TBOX(10, 22, 30, 35)},  // the lines lie inside the box: unchanged
      {&row, 8, TBOX(0, 0, 200, 100)},      {&row, 13, TBOX(0, 0, 200, 100)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, NeuralRegionBox(word, c.row, c.mode, 200, 100)) << "mode " << c.mode;
  }
}

TEST(CutRegionImageTest, CutsFromTheBestImageAndClipsToIt) {
  Vellacore engine;
  Pix* binary = pixCreate(100, 50, 1);  // all white
  engine.set_pix_binary(binary);
  BLOCK block("", true, 0, 0, 0, 0, 100, 50);
  TBOX revised;
  // Only the binary image: a white 8-bit cut, padded on every side.
  ImageData data = CutRegionImage(engine, TBOX(20, 10, 40, 30), block, 4, &revised);
  ASSERT_FALSE(data.empty());
  EXPECT_FALSE(data.vertical_text());
  EXPECT_EQ(TBOX(16, 6, 44, 34), revised);
  Pix* cut = data.GetPix();
  ASSERT_NE(nullptr, cut);
  EXPECT_EQ(8, pixGetDepth(cut));
  EXPECT_EQ(28, pixGetWidth(cut));
  EXPECT_EQ(28, pixGetHeight(cut));
  EXPECT_EQ(255, MiddleValue(cut));
  pixDestroy(&cut);
  // The grey image wins over an original of another width; the original of the binary's
  // width wins over both.
  engine.set_pix_grey(Uniform(100, 50, 90));
  Pix* wide = Uniform(200, 100, 30);
  engine.set_pix_original(wide);
  pixDestroy(&wide);
  cut = CutRegionImage(engine, TBOX(20, 10, 40, 30), block, 4, &revised).GetPix();
  ASSERT_NE(nullptr, cut);
  EXPECT_EQ(90, MiddleValue(cut));
  pixDestroy(&cut);
  Pix* same_width = Uniform(100, 50, 160);
  engine.set_pix_original(same_width);
  pixDestroy(&same_width);
  cut = CutRegionImage(engine, TBOX(20, 10, 40, 30), block, 4, &revised).GetPix();
  ASSERT_NE(nullptr, cut);
  EXPECT_EQ(160, MiddleValue(cut));
  pixDestroy(&cut);
  // Clipped at the image edge; nothing at all off the image.
  data = CutRegionImage(engine, TBOX(90, 40, 120, 70), block, 4, &revised);
  EXPECT_FALSE(data.empty());
  EXPECT_EQ(TBOX(86, 36, 100, 50), revised);
  data = CutRegionImage(engine, TBOX(300, 200, 320, 220), block, 4, &revised);
  EXPECT_TRUE(data.empty());
}

TEST(CutRegionImageTest, GreyInputCutsAColourOriginalFromItsGreyImage) {
  // A colour original with its grey conversion: for a grey-input recogniser the line comes from
  // the grey image, pixel for pixel the conversion of the colour cut; quarter-turned too.
  Pix* colour = pixCreate(60, 40, 32);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      l_uint32 pixel = 0;
      composeRGBPixel((x * 37 + y * 11) & 0xff, (x * 5 + y * 71) & 0xff, (x * y) & 0xff, &pixel);
      pixSetPixel(colour, x, y, pixel);
    }
  }
  for (bool turned : {false, true}) {
    Vellacore engine;
    engine.set_pix_binary(pixCreate(60, 40, 1));
    engine.set_pix_original(colour);
    engine.set_pix_grey(pixConvertTo8(colour, 0));
    // Turned: block (x, y) is image (-y, x).
    BLOCK block("", true, 0, 0, 0, turned ? -60 : 0, turned ? 40 : 60, turned ? 0 : 40);
    if (turned) block.set_re_rotation(FPOINT(0.0f, 1.0f));
    TBOX colour_box, grey_box;
    const TBOX box = turned ? TBOX(5, -50, 25, -10) : TBOX(10, 5, 50, 30);
    Pix* from_colour = CutRegionImage(engine, box, block, 4, &colour_box).GetPix();
    Pix* from_grey = CutRegionImage(engine, box, block, 4, &grey_box, true).GetPix();
    ASSERT_NE(nullptr, from_colour);
    ASSERT_NE(nullptr, from_grey);
    EXPECT_EQ(32, pixGetDepth(from_colour));
    EXPECT_EQ(8, pixGetDepth(from_grey));
    EXPECT_EQ(colour_box, grey_box);
    Pix* converted = pixConvertTo8(from_colour, 0);
    l_int32 same = 0;
    pixEqual(converted, from_grey, &same);
    EXPECT_EQ(1, same) << "turned " << turned;
    pixDestroy(&converted);
    pixDestroy(&from_colour);
    pixDestroy(&from_grey);
  }
  pixDestroy(&colour);
}

TEST(CutRegionImageTest, QuarterTurnedBlockIsTurnedUprightAndFlaggedVertical) {
  // A 40 x 100 image whose block is turned a quarter: block (x, y) is image (-y, x).
  Vellacore engine;
  engine.set_pix_binary(pixCreate(40, 100, 1));
  BLOCK block("", true, 0, 0, 0, -40, 100, 0);
  block.set_re_rotation(FPOINT(0.0f, 1.0f));
  TBOX revised;
  ImageData data = CutRegionImage(engine, TBOX(20, -30, 60, -10), block, 4, &revised);
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(data.vertical_text());
  // The revised box is back in the block's frame.
  EXPECT_EQ(TBOX(16, -34, 64, -6), revised);
  Pix* cut = data.GetPix();
  ASSERT_NE(nullptr, cut);
  // Image box (6, 16, 34, 64) is 28 x 48; a quarter turn makes the line 48 wide.
  EXPECT_EQ(48, pixGetWidth(cut));
  EXPECT_EQ(28, pixGetHeight(cut));
  pixDestroy(&cut);
  // Upside down: turned twice, not vertical.
  block.set_re_rotation(FPOINT(-1.0f, 0.0f));
  BLOCK upside_down("", true, 0, 0, -40, -100, 0, 0);
  upside_down.set_re_rotation(FPOINT(-1.0f, 0.0f));
  data = CutRegionImage(engine, TBOX(-30, -80, -10, -20), upside_down, 4, &revised);
  ASSERT_FALSE(data.empty());
  EXPECT_FALSE(data.vertical_text());
  EXPECT_EQ(TBOX(-34, -84, -6, -16), revised);
}

TEST(FinaliseNeuralWordsTest, ScalesCertaintyAndDecidesAcceptance) {
  Vellacore engine;
  LineRecogniser recogniser;
  UnicharSet& charset = engine.unicharset();
  charset.insert_unichar("a");
  charset.insert_unichar("b");
  struct Case {
    float certainty;
    float space_certainty;
    float expected;
    bool accepted;
  } cases[] = {
      {-1.0f, -0.5f, -7.0f, false},  // the word's own certainty is the lower
      {-0.1f, -0.3f, -2.1f, true},   // the space's is the lower
      {-0.35f, 0.0f, -2.45f, true},  // just above the non-dictionary threshold -2.5
      {-0.4f, 0.0f, -2.8f, false},
  };
  for (const Case& c : cases) {
    WERD_RES word;
    auto* choice = new WERD_CHOICE("ab", charset);
    choice->set_certainty(c.certainty);
    word.OfferChoice(1, false, choice);
    word.space_cert = c.space_certainty;
    std::vector<WERD_RES*> words = {&word};
    FinaliseNeuralWords(&engine, &recogniser, words);
    ASSERT_NE(nullptr, word.best_choice);
    EXPECT_FLOAT_EQ(c.expected, word.best_choice->certainty());
    EXPECT_EQ(c.accepted, word.vell_accepted) << c.certainty;
    EXPECT_FALSE(word.vell_failed);
    EXPECT_TRUE(word.done);
    EXPECT_EQ(&engine, word.engine);
    EXPECT_EQ(2, word.reject_map.length());
    EXPECT_EQ(std::vector<int>({1, 1}), word.best_segmentation);
  }
  // Refusing every choice refuses a confident word too.
  engine.engine_params().stopper_no_acceptable_choices = true;
  WERD_RES confident;
  confident.OfferChoice(1, false, new WERD_CHOICE("a", charset));
  std::vector<WERD_RES*> words = {&confident};
  FinaliseNeuralWords(&engine, &recogniser, words);
  EXPECT_FALSE(confident.vell_accepted);
  // A word without a choice becomes a failed fake word instead of being dropped.
  WERD_RES empty;
  words = {&empty};
  FinaliseNeuralWords(&engine, &recogniser, words);
  EXPECT_TRUE(empty.vell_failed);
  EXPECT_NE(nullptr, empty.best_choice);
}

}  // namespace
}  // namespace vellacore
