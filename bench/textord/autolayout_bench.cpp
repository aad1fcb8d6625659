// Timings of the automatic layout steps on synthetic pages: tab finding over word boxes,
// blob directions, and rule-line finding on a ruled page.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ccstruct/blobbox.h"
#include "textord/linefind.h"
#include "textord/strokewidth.h"
#include "textord/tabfind.h"

namespace vellacore {
namespace {

// Two columns of word boxes, 50 lines each, on a 300 ppi letter page.
void MakeWords(TO_BLOCK* block) {
  uint32_t seed = 99;
  BLOBNBOX_IT it(&block->blobs);
  for (int left : {150, 1300}) {
    for (int line = 0; line < 50; ++line) {
      int y = 200 + 40 * line;
      seed = seed * 1103515245u + 12345u;
      // The right edge is ragged by up to 149 pixels while all lines of a column start at the same
      // x, so the left edges line up and the right ones do not.
      int limit = left + 1000 - static_cast<int>((seed >> 16) % 150);
      for (int x = left; x < limit;) {
        seed = seed * 1103515245u + 12345u;
        int w = 30 + static_cast<int>((seed >> 16) % 70);
        // Stops before a box would cross the limit, which keeps the columns apart: the first ends
        // by 1150 and the second starts at 1300.
        if (x + w > limit) break;
        it.add_to_end(new BLOBNBOX(TBOX(x, y, x + w, y + 20)));
        x += w + 12;
      }
    }
  }
}

void BM_InitialTabSearch(benchmark::State& state) {
  for (auto _ : state) {
    // The block is rebuilt for every search, outside the timing, so that no search starts from
    // boxes an earlier one has worked on.
    state.PauseTiming();
    TO_BLOCK block;
    MakeWords(&block);
    state.ResumeTiming();
    // The bounds are 8.5 x 11 inches at 300 ppi, and the boxes made above lie inside them.
    TabFind finder(20, IPOINT(0, 0), IPOINT(2550, 3300), nullptr, 0, 1, 300);
    finder.InitialTabSearch(nullptr, 10, 0.75, &block);
    benchmark::DoNotOptimize(finder.vertical_skew());
  }
}
BENCHMARK(BM_InitialTabSearch)->Unit(benchmark::kMillisecond);

void BM_ClassifyBlobDirections(benchmark::State& state) {
  TO_BLOCK block;
  MakeWords(&block);
  for (auto _ : state) {
    StrokeWidth grid(20, IPOINT(0, 0), IPOINT(2550, 3300));
    grid.ClassifyBlobDirections(3, false, &block, false);
  }
}
BENCHMARK(BM_ClassifyBlobDirections)->Unit(benchmark::kMillisecond);

void BM_FindAndRemoveLines(benchmark::State& state) {
  Pix* page = pixCreate(2550, 3300, 1);
  for (int i = 0; i < 10; ++i) {
    // The ten vertical and ten horizontal rules are 2 pixels thick and cross to form a grid.
    pixRasterop(page, 200 + 200 * i, 300, 2, 2500, PIX_SET, nullptr, 0, 0);
    pixRasterop(page, 200, 300 + 250 * i, 1800, 2, PIX_SET, nullptr, 0, 0);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The search is given the image to change, so it gets a copy and the ruled page stays intact
    // for the next iteration.
    Pix* pix = pixCopy(nullptr, page);
    state.ResumeTiming();
    int vx = 0, vy = 0;
    TabStopLine_LIST vlines, hlines;
    LineFinder::FindAndRemoveLines(300, false, pix, &vx, &vy, nullptr, &vlines, &hlines);
    benchmark::DoNotOptimize(vlines.length());
    pixDestroy(&pix);
  }
  pixDestroy(&page);
}
BENCHMARK(BM_FindAndRemoveLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
