// Pre-chopped boxes for the spacing statistics: the touching m's of a monospace row are cut at
// their pitch cells, and switching pre-chopping on changes the gap statistics that rows
// without enough spaces of their own take from their block.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ccstruct/quspline.h"
#include "ccutil/globalparams.h"
#include "layout_fixture.h"
#include "textord/fpchop.h"
#include "textord/tospace.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;

// The pitch and cells the layout finds for the one row of the touching monospace line.
struct RowPitch {
  float pitch = 0.0f;
  std::vector<int> cells;
};

RowPitch MonoTouchPitch() {
  RowPitch result;
  LayoutRun run;
  if (!run.Run(ReadBinary("mono_touch.png"), PSM_BLOCK)) return result;
  TO_BLOCK_IT block_it(run.to_blocks());
  if (block_it.empty()) return result;
  TO_ROW_IT row_it(block_it.data()->get_rows());
  if (row_it.empty() || !PitchIsFixed(row_it.data()->pitch_decision)) return result;
  result.pitch = row_it.data()->fixed_pitch;
  CharCellIt cell_it(row_it.data()->char_cells());
  for (cell_it.mark_cycle_pt(); !cell_it.cycled_list(); cell_it.forward()) {
    result.cells.push_back(cell_it.data()->x());
  }
  return result;
}

// Working rows in one block of their own; the caller adds rows.
struct Block {
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  TO_BLOCK* to_block = nullptr;
  Block() {
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 2000, 400);
    BLOCK_IT(&blocks).add_to_end(block);
    to_block = new TO_BLOCK(block);
    TO_BLOCK_IT(&to_blocks).add_to_end(to_block);
    to_block->xheight = 26;
    to_block->line_size = 40;
    to_block->line_spacing = 80;
  }
  // A row of the blobs (owned), sorted left to right, with a straight baseline.
  TO_ROW* AddRow(C_BLOB_LIST* blobs, float baseline, float xheight, PitchDecision decision) {
    std::vector<C_BLOB*> sorted;
    C_BLOB_IT it(blobs);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) sorted.push_back(it.extract());
    std::sort(sorted.begin(), sorted.end(), [](const C_BLOB* a, const C_BLOB* b) {
      return a->bounding_box().left() < b->bounding_box().left();
    });
    TO_ROW* row = nullptr;
    for (C_BLOB* blob : sorted) {
      const float top = baseline + xheight, bottom = baseline;
      if (row == nullptr) {
        row = new TO_ROW(new BLOBNBOX(blob), top, bottom, xheight);
      } else {
        row->add_blob(new BLOBNBOX(blob), top, bottom, xheight);
      }
    }
    row->xheight = xheight;
    row->set_baseline(QUAD_SPLINE::Line(0, 2000, 0.0, baseline));
    row->pitch_decision = decision;
    TO_ROW_IT(to_block->get_rows()).add_to_end(row);
    return row;
  }
};

// The outlines of mono_touch.png, placed on the page (origin bottom-left).
void MonoTouchBlobs(C_BLOB_LIST* blobs, int* bottom_of_x) {
  Pix* pix = ReadBinary("mono_touch.png");
  ASSERT_NE(pix, nullptr);
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      l_uint32 value = 0;
      pixGetPixel(pix, c, r, &value);
      mask[static_cast<size_t>(r) * w + c] = value != 0;
    }
  }
  pixDestroy(&pix);
  BlobsFromMask(mask, w, h, 0, 0, blobs);
  // The most common box bottom is the baseline.
  std::vector<int> bottoms;
  C_BLOB_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    bottoms.push_back(it.data()->bounding_box().bottom());
  }
  std::sort(bottoms.begin(), bottoms.end());
  *bottom_of_x = bottoms.empty() ? 0 : bottoms[bottoms.size() / 2];
}

class PreChoppingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pitch_ = MonoTouchPitch();
    ASSERT_NEAR(pitch_.pitch, 27.0f, 1.0f);
  }
  RowPitch pitch_;
};

TEST_F(PreChoppingTest, TouchingCharactersBecomeOneBoxPerCell) {
  ParamRegistry registry;
  EngineParams params(&registry);
  LayoutEngine engine(params);
  Block block;
  C_BLOB_LIST blobs;
  int baseline = 0;
  MonoTouchBlobs(&blobs, &baseline);
  TO_ROW* row = block.AddRow(&blobs, baseline, 26, PITCH_FIXED);
  const std::vector<RowCharacter>& chars = engine.RowCharacters(row);
  // 26 letters; the three pairs of m's touch.
  ASSERT_EQ(chars.size(), 23u);

  struct Case {
    bool with_pitch;
    size_t boxes;
  };
  for (const Case& c : {Case{false, 23}, Case{true, 26}}) {
    row->fixed_pitch = c.with_pitch ? pitch_.pitch : 0.0f;
    row->char_cells()->clear();
    if (c.with_pitch) {
      for (int x : pitch_.cells) row->char_cells()->push_back(new CharCell(x));
    }
    const std::vector<TBOX> boxes = PreChoppedBoxes(row, chars);
    ASSERT_EQ(boxes.size(), c.boxes) << "pitch " << c.with_pitch;
    int wide = 0;
    size_t next_char = 0;
    for (const TBOX& box : boxes) {
      wide += box.width() > 1.5 * pitch_.pitch;
      // Each box lies within the character it was cut from, left to right.
      while (next_char < chars.size() && !chars[next_char].box.contains(box)) ++next_char;
      EXPECT_LT(next_char, chars.size()) << box.left() << " pitch " << c.with_pitch;
    }
    EXPECT_EQ(wide, c.with_pitch ? 0 : 3);
  }
}

TEST_F(PreChoppingTest, ChangesTheBlockGapStatistics) {
  // The touching row (fixed pitch) and a short proportional row of three boxes: too few gaps
  // for statistics of its own, it takes the block's non-space width (the median gap) as its
  // kern size. Cut at the cells, the three m-m joints add gaps of a pixel or two and pull that
  // median down; when the block statistics use proportional rows only, the touching row does
  // not count and pre-chopping changes nothing.
  for (bool only_prop_rows : {false, true}) {
    std::vector<float> kerns;
    for (bool pre_chopping : {false, true}) {
      ParamRegistry registry;
      EngineParams params(&registry);
      params.tosp_use_pre_chopping = pre_chopping;
      params.tosp_only_use_prop_rows = only_prop_rows;
      LayoutEngine engine(params);
      Block block;
      C_BLOB_LIST blobs;
      int baseline = 0;
      MonoTouchBlobs(&blobs, &baseline);
      TO_ROW* mono = block.AddRow(&blobs, baseline, 26, PITCH_FIXED);
      mono->fixed_pitch = pitch_.pitch;
      for (int x : pitch_.cells) mono->char_cells()->push_back(new CharCell(x));
      C_BLOB_LIST short_row;
      C_BLOB_IT it(&short_row);
      for (int x : {100, 130, 160}) it.add_to_end(C_BLOB::FakeBlob(TBOX(x, 200, x + 24, 226)));
      TO_ROW* prop = block.AddRow(&short_row, 200, 26, PITCH_PROPORTIONAL);
      engine.MeasureSpacing(IPOINT(2000, 400), &block.to_blocks);
      kerns.push_back(prop->kern_size);
    }
    if (only_prop_rows) {
      // The short row alone: its gaps of 6.
      EXPECT_EQ(kerns[0], 6.0f);
      EXPECT_EQ(kerns[1], kerns[0]);
    } else {
      EXPECT_LT(kerns[1], kerns[0]);
    }
  }
}

}  // namespace
}  // namespace vellacore
