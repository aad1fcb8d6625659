// Timing of the first partitions of a page: GradeBlobsIntoPartitions (directions twice,
// text-line projection, chains, merging, smoothing, diacritics) on a 300 ppi letter page of
// text made of four stacked copies of the serif layout fixture (32 lines, ~1400 blobs).
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "textord/colpartitiongrid.h"
#include "textord/edgblob.h"
#include "textord/strokewidth.h"
#include "textord/textlineprojection.h"

namespace vellacore {
namespace {

// Letter paper at 300 ppi: 8.5 x 300 = 2550 wide and 11 x 300 = 3300 high.
constexpr int kWidth = 2550;
constexpr int kHeight = 3300;

Pix* LetterPage() {
  std::string path = std::string(VELLACORE_BENCH_SOURCE_DIR) + "/testdata/textord/page_serif.png";
  Pix* text = pixRead(path.c_str());
  if (text == nullptr) return nullptr;
  Pix* page = pixCreate(kWidth, kHeight, 1);
  // Copies start at rows 200, 920, 1640 and 2360. With the 680-row fixture that leaves 40 blank
  // rows between copies, and the last ends at row 3040, inside the page.
  for (int copy = 0; copy < 4; ++copy) {
    pixRasterop(page, 150, 200 + 720 * copy, pixGetWidth(text), pixGetHeight(text), PIX_SRC, text,
                0, 0);
  }
  pixDestroy(&text);
  return page;
}

void BM_GradeBlobsIntoPartitions(benchmark::State& state) {
  Pix* page = LetterPage();
  if (page == nullptr) {
    state.SkipWithError("fixture page missing");
    return;
  }
  // pixCreate clears the pixels, so this mask marks nothing as non-text; one mask serves all
  // iterations.
  Pix* nontext = pixCreate(kWidth, kHeight, 1);
  int64_t partitions = 0;
  for (auto _ : state) {
    // Blobs, grids and projection are rebuilt untimed, so each pass grades fresh blobs instead of
    // the previous pass's results.
    state.PauseTiming();
    BLOCK_LIST blocks;
    TO_BLOCK_LIST to_blocks;
    BLOCK_IT(&blocks).add_to_end(new BLOCK("", true, 0, 0, 0, 0, kWidth, kHeight));
    FindBlobsInBlocks(page, &blocks, &to_blocks);
    SizeFilterBlobs(IPOINT(kWidth, kHeight), &to_blocks, false, BlobFilterParams());
    TO_BLOCK* block = to_blocks.first();
    // The cast truncates, so 23.8 gives 23, and a line size below 1 would give 0; max keeps the
    // cell size at least 1. Both grids below share it.
    int gridsize = std::max(1, static_cast<int>(block->line_size));
    StrokeWidth strokes(gridsize, IPOINT(0, 0), IPOINT(kWidth, kHeight));
    ColPartitionGrid grid(gridsize, IPOINT(0, 0), IPOINT(kWidth, kHeight));
    TextlineProjection projection(300);
    BLOBNBOX_LIST diacritics;
    std::vector<ColPartition*> big_parts;
    state.ResumeTiming();
    strokes.GradeBlobsIntoPartitions(3, FPOINT(1.0f, 0.0f), block, nontext, false, &projection,
                                     &diacritics, &grid, &big_parts);
    state.PauseTiming();
    // Counted before DeleteParts empties the grid. The value is overwritten, not summed, so the
    // counter shows the last pass; big_parts are not included.
    partitions = static_cast<int64_t>(grid.AllPartitions().size());
    grid.DeleteParts();
    // These partitions come back outside the grid, so they are released separately, boxes first
    // while the partition still exists.
    for (ColPartition* part : big_parts) {
      part->DeleteBoxes();
      delete part;
    }
    // The timer has to be running again before the next pass calls PauseTiming.
    state.ResumeTiming();
  }
  state.counters["partitions"] = static_cast<double>(partitions);
  pixDestroy(&nontext);
  pixDestroy(&page);
}
BENCHMARK(BM_GradeBlobsIntoPartitions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
