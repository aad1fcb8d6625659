// Timing of automatic layout on the dense two-column 300 ppi test page: line and photo
// removal, blobs, the column finder's set-up, orientation and the whole block finding.
// Rows, baselines and words (made afterwards for every mode) are not included.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <memory>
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

// The page after line and photo removal, as blobs of one working block.
struct PreparedPage {
  explicit PreparedPage(Pix* page) {
    binary = pixCopy(nullptr, page);
    const int width = pixGetWidth(binary), height = pixGetHeight(binary);
    LineFinder::FindAndRemoveLines(300, false, binary, &vertical_x, &vertical_y, nullptr,
                                   &v_lines, &h_lines);
    photo_mask = ImageFind::PhotoMask(binary, nullptr);
    page_blocks.push_back(new BLOCK("", true, 0, 0, 0, 0, width, height));
    FindBlobsInBlocks(binary, &page_blocks, &page_to_blocks);
    SizeFilterBlobs(IPOINT::Clamped(width, height), &page_to_blocks, false, BlobFilterParams());
  }
  ~PreparedPage() {
    page_to_blocks.clear();
    pixDestroy(&photo_mask);
    pixDestroy(&binary);
  }
  Pix* binary = nullptr;
  Pix* photo_mask = nullptr;
  int vertical_x = 0, vertical_y = 1;
  TabStopLine_LIST v_lines, h_lines;
  BLOCK_LIST page_blocks;
  TO_BLOCK_LIST page_to_blocks;
};

// The column finder on a prepared page; returns the number of blocks found.
int FindBlocks(PreparedPage* page, int mode) {
  TO_BLOCK* block = page->page_to_blocks.first();
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
  BLOBNBOX_LIST diacritics;
  const TBOX& box = block->block->bounding_box();
  ColumnFinder finder(static_cast<int>(block->line_size), box.botleft(), box.topright(), 300,
                      false, 0.75, &page->v_lines, &page->h_lines, page->vertical_x,
                      page->vertical_y);
  finder.SetupAndFilterNoise(mode, page->photo_mask, block);
  finder.OrientPage(block, false, 0);
  finder.LayoutBlocks(mode, nullptr, 0, block, page->photo_mask, nullptr, nullptr, nullptr,
                      &blocks, &diacritics, &to_blocks);
  return blocks.length();
}

int LayoutPage(Pix* page, int mode) {
  PreparedPage prepared(page);
  return FindBlocks(&prepared, mode);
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

// The two halves: line, photo and blob preparation, and the column finder alone.
void BM_PrepareTwoColumnPage(benchmark::State& state) {
  Pix* page = ReadPage();
  if (page == nullptr) {
    state.SkipWithError("two_column.png not found");
    return;
  }
  for (auto _ : state) {
    PreparedPage prepared(page);
    benchmark::DoNotOptimize(prepared.page_to_blocks.first());
  }
  pixDestroy(&page);
}
BENCHMARK(BM_PrepareTwoColumnPage)->Unit(benchmark::kMillisecond);

void BM_ColumnFinderTwoColumnPage(benchmark::State& state) {
  Pix* page = ReadPage();
  if (page == nullptr) {
    state.SkipWithError("two_column.png not found");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto prepared = std::make_unique<PreparedPage>(page);
    state.ResumeTiming();
    benchmark::DoNotOptimize(FindBlocks(prepared.get(), 3));
    state.PauseTiming();
    prepared.reset();
    state.ResumeTiming();
  }
  pixDestroy(&page);
}
BENCHMARK(BM_ColumnFinderTwoColumnPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
