// Head-line splitting around page segmentation: the split page is what layout sees, and
// recognition gets the unsplit page back.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <string>

#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/werd.h"

namespace vellacore {
namespace {

Pix* ReadFixture() {
  return pixRead((std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/textord/devanagari.png").c_str());
}

// Segments the Devanagari line as one block with the given strategies for layout and for
// recognition; returns the number of blobs over all words, and whether the engine holds the
// original page afterwards.
int SegmentedBlobs(int layout_strategy, int ocr_strategy, bool* unsplit_after) {
  Pix* original = ReadFixture();
  if (original == nullptr) return -1;
  Vellacore engine;
  engine.set_pix_binary(pixClone(original));
  engine.engine_params().velledit_pageseg_mode = 6;
  engine.engine_params().pageseg_devanagari_split_strategy = layout_strategy;
  engine.engine_params().ocr_devanagari_split_strategy = ocr_strategy;
  BLOCK_LIST blocks;
  engine.PrepareForLayout();
  int blobs = -1;
  if (engine.SegmentPageLayout("", &blocks, nullptr, nullptr) >= 0) {
    engine.PrepareForRecognition(&blocks, nullptr, nullptr);
    blobs = 0;
    BLOCK_IT block_it(&blocks);
    for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
      ROW_IT row_it(block_it.data()->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        WERD_IT word_it(row_it.data()->word_list());
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          blobs += word_it.data()->cblob_list()->length();
        }
      }
    }
  }
  l_int32 same = 0;
  pixEqual(engine.pix_binary(), original, &same);
  *unsplit_after = same != 0;
  pixDestroy(&original);
  return blobs;
}

TEST(HeadlineSplitTest, WordsTakeTheBlobsOfThePageRecognitionReads) {
  // Every word of the fixture is one component joined by its head line; split, it has
  // several. Words keep the layout's blobs when both strategies agree, and take the blobs of
  // the recognition split (or of the unsplit page) when they differ.
  struct Case {
    int layout, ocr;
    bool split_blobs;
  };
  bool unsplit = false;
  const int plain = SegmentedBlobs(0, 0, &unsplit);
  ASSERT_GT(plain, 0);
  EXPECT_TRUE(unsplit);
  for (const Case& c : {Case{2, 2, true}, Case{0, 2, true}, Case{2, 0, false}}) {
    SCOPED_TRACE("layout " + std::to_string(c.layout) + ", recognition " + std::to_string(c.ocr));
    const int blobs = SegmentedBlobs(c.layout, c.ocr, &unsplit);
    if (c.split_blobs) {
      EXPECT_GT(blobs, plain);
    } else {
      EXPECT_EQ(blobs, plain);
    }
    EXPECT_TRUE(unsplit) << "the page for recognition must be the unsplit original";
  }
}

}  // namespace
}  // namespace vellacore
