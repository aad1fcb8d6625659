// Layout of a 300-dpi page: blob finding alone, and blob finding with rows, baselines,
// pitch and words (the block mode), so that the difference is line finding plus words.
#include <benchmark/benchmark.h>

#include <allheaders.h>

#include <string>

#include "ccstruct/ocrblock.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "textord/edgblob.h"
#include "textord/textord.h"

namespace vellacore {
namespace {

// A page of 40 lines: the serif fixture (1500 x 680, 8 lines) stacked five times.
Pix* MakePage() {
  const std::string path =
      std::string(VELLACORE_BENCH_SOURCE_DIR) + "/testdata/textord/page_serif.png";
  Pix* tile = pixRead(path.c_str());
  if (tile == nullptr) return nullptr;
  const int w = pixGetWidth(tile), h = pixGetHeight(tile);
  Pix* page = pixCreate(w, h * 5, 1);
  // Tile i starts at row i * h, so 680-row tiles land at 0, 680, 1360, 2040 and 2720 and exactly
  // fill the 3400 rows. pixRasterop needs equal depths, so the fixture must be 1-bit like the
  // page.
  for (int i = 0; i < 5; ++i) pixRasterop(page, 0, i * h, w, h, PIX_SRC, tile, 0, 0);
  pixDestroy(&tile);
  return page;
}

// The lists are built and destroyed inside the timed loop, as in BM_LayoutTextPage; keep both
// alike, or their difference no longer isolates the later stages.
void BM_FindBlobs(benchmark::State& state) {
  Pix* page = MakePage();
  if (page == nullptr) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    BLOCK_LIST blocks;
    BLOCK_IT(&blocks).add_to_end(
        new BLOCK("", true, 0, 0, 0, 0, pixGetWidth(page), pixGetHeight(page)));
    TO_BLOCK_LIST to_blocks;
    FindBlobsInBlocks(page, &blocks, &to_blocks);
    benchmark::DoNotOptimize(to_blocks.length());
  }
  pixDestroy(&page);
}
BENCHMARK(BM_FindBlobs)->Unit(benchmark::kMillisecond);

void BM_LayoutTextPage(benchmark::State& state) {
  Pix* page = MakePage();
  if (page == nullptr) {
    state.SkipWithError("fixture missing");
    return;
  }
  // Made once, outside the loop, so engine set-up is not timed. Reverse destruction ends the
  // engine before the parameters and registry.
  ParamRegistry registry;
  EngineParams params(&registry);
  LayoutEngine engine(params);
  int64_t words = 0;
  for (auto _ : state) {
    BLOCK_LIST blocks;
    BLOCK_IT(&blocks).add_to_end(
        new BLOCK("", true, 0, 0, 0, 0, pixGetWidth(page), pixGetHeight(page)));
    TO_BLOCK_LIST to_blocks;
    float gradient = 0;
    engine.LayoutTextPage(PSM_BLOCK, FPOINT(1, 0), pixGetWidth(page), pixGetHeight(page), page,
                          nullptr, nullptr, false, nullptr, &blocks, &to_blocks, &gradient);
    ROW_IT row_it(blocks.first()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      words += row_it.data()->word_list()->length();
    }
  }
  // The sum covers all iterations because kIsRate divides it by the total time: 10 passes of 300
  // words in 0.5 s would give 6000.
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
  pixDestroy(&page);
}
BENCHMARK(BM_LayoutTextPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore

// Supplies main for benchmarks linked with this file; a second BENCHMARK_MAIN in the same program
// would clash.
BENCHMARK_MAIN();
