// Timing of automatic layout on the dense two-column 300 ppi test page: line and photo
// removal, blobs, the column finder's set-up, orientation and the whole block finding.
// Rows, baselines and words (made afterwards for every mode) are not included.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <string>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "textord/colfind.h"
#include "textord/edgblob.h"
#include "textord/imagefind.h"
#include "textord/linefind.h"

namespace vellacore {
namespace {

Pix* ReadPage() {
  const std::string path =
      std::string(VELLACORE_BENCH_SOURCE_DIR) + "/testdata/layout/two_column.png";
  return pixRead(path.c_str());
}

// One page through automatic layout; returns the number of blocks found.
int LayoutPage(Pix* page, int mode) {
  Pix* binary = pixCopy(nullptr, page);
  const int width = pixGetWidth(binary), height = pixGetHeight(binary);
  int vertical_x = 0, vertical_y = 1;
  TabStopLine_LIST v_lines, h_lines;
  LineFinder::FindAndRemoveLines(300, false, binary, &vertical_x, &vertical_y, nullptr, &v_lines,
                                 &h_lines);
  Pix* photo_mask = ImageFind::PhotoMask(binary, nullptr);
  BLOCK_LIST page_blocks;
  page_blocks.push_back(new BLOCK("", true, 0, 0, 0, 0, width, height));
  TO_BLOCK_LIST page_to_blocks;
  FindBlobsInBlocks(binary, &page_blocks, &page_to_blocks);
  SizeFilterBlobs(IPOINT::Clamped(width, height), &page_to_blocks, false, BlobFilterParams());
  TO_BLOCK* block = page_to_blocks.first();
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  BLOBNBOX_LIST diacritics;
  {
    const TBOX& box = block->block->bounding_box();
    ColumnFinder finder(static_cast<int>(block->line_size), box.botleft(), box.topright(), 300,
                        false, 0.75, &v_lines, &h_lines, vertical_x, vertical_y);
    finder.SetupAndFilterNoise(mode, photo_mask, block);
    finder.OrientPage(block, false, 0);
    finder.LayoutBlocks(mode, nullptr, 0, block, photo_mask, nullptr, nullptr, nullptr, &blocks,
                        &diacritics, &to_blocks);
  }
  pixDestroy(&photo_mask);
  pixDestroy(&binary);
  return blocks.length();
}

void BM_AutomaticLayoutTwoColumnPage(benchmark::State& state) {
  Pix* page = ReadPage();
  if (page == nullptr) {
    state.SkipWithError("two_column.png not found");
    return;
  }
  int blocks = 0;
  for (auto _ : state) blocks = LayoutPage(page, 3);
  state.counters["blocks"] = blocks;
  pixDestroy(&page);
}
BENCHMARK(BM_AutomaticLayoutTwoColumnPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
