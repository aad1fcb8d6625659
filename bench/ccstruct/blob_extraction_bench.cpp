// Outline and blob extraction of a synthetic 300-dpi A4 binary page (2480 x 3508 pixels of
// text-like glyphs), and the polygonal copy of its blobs.
//
// The scanning benchmarks need the textord module; they are compiled when the build defines
// VELLACORE_BENCH_WITH_TEXTORD and links vc_textord. The polygonal copy uses ccstruct alone.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/coutln.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/stepblob.h"

#ifdef VELLACORE_BENCH_WITH_TEXTORD
#include "textord/edgblob.h"
#include "textord/scanedg.h"
#endif

namespace vellacore {
namespace {

#ifdef VELLACORE_BENCH_WITH_TEXTORD

constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;

// A deterministic page of glyphs: bars, boxes with holes, ring-like shapes and dots on
// 60-pixel lines, about 6000 glyphs in all.
Pix* MakeTextPage() {
  Pix* pix = pixCreate(kPageWidth, kPageHeight, 1);
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int line_top = 200; line_top + 40 < kPageHeight - 200; line_top += 60) {
    int x = 200;
    while (x < kPageWidth - 250) {
      int width = 10 + next() % 10;
      int kind = next() % 5;
      int top = line_top + (kind == 1 ? 0 : 10);
      int height = kind == 1 ? 36 : 26;
      if (kind == 4) {  // a dot
        pixRasterop(pix, x, top + 20, 5, 5, PIX_SET, nullptr, 0, 0);
        width = 5;
      } else {
        pixRasterop(pix, x, top, width, height, PIX_SET, nullptr, 0, 0);
        if (kind != 1) {  // hollow: strokes of 3 pixels
          pixRasterop(pix, x + 3, top + 3, width - 6, height - 6, PIX_CLR, nullptr, 0, 0);
        }
        if (kind == 3) {  // a crossbar making two holes
          pixRasterop(pix, x, top + height / 2 - 1, width, 3, PIX_SET, nullptr, 0, 0);
        }
      }
      x += width + 3 + (next() % 7 == 0 ? 14 : 0);
    }
  }
  return pix;
}

struct Page {
  Page() : pix(MakeTextPage()) {}
  ~Page() { pixDestroy(&pix); }
  Pix* pix;
};

const Page& SharedPage() {
  static Page page;
  return page;
}

void BM_ScanBlockEdges(benchmark::State& state) {
  const Page& page = SharedPage();
  PDBLK block(0, 0, kPageWidth, kPageHeight);
  int outlines = 0;
  for (auto _ : state) {
    C_OUTLINE_LIST list;
    C_OUTLINE_IT it(&list);
    outlines = ScanBlockEdges(page.pix, block, &it);
    benchmark::DoNotOptimize(outlines);
  }
  state.counters["outlines"] = outlines;
}
BENCHMARK(BM_ScanBlockEdges)->Unit(benchmark::kMillisecond);

void BM_TraceEdgesToBlobs(benchmark::State& state) {
  const Page& page = SharedPage();
  int blobs = 0;
  for (auto _ : state) {
    BLOCK block("", true, 0, 0, 0, 0, kPageWidth, kPageHeight);
    TraceEdges(page.pix, &block);
    blobs = block.blob_list()->length();
    benchmark::DoNotOptimize(blobs);
  }
  state.counters["blobs"] = blobs;
}
BENCHMARK(BM_TraceEdgesToBlobs)->Unit(benchmark::kMillisecond);

void BM_FindBlobsWithStrokeWidths(benchmark::State& state) {
  const Page& page = SharedPage();
  int boxes = 0;
  for (auto _ : state) {
    BLOCK_LIST blocks;
    BLOCK_IT(&blocks).add_to_end(new BLOCK("", true, 0, 0, 0, 0, kPageWidth, kPageHeight));
    TO_BLOCK_LIST to_blocks;
    FindBlobsInBlocks(page.pix, &blocks, &to_blocks);
    boxes = to_blocks.first()->blobs.length();
    benchmark::DoNotOptimize(boxes);
  }
  state.counters["blobs"] = boxes;
}
BENCHMARK(BM_FindBlobsWithStrokeWidths)->Unit(benchmark::kMillisecond);

#endif  // VELLACORE_BENCH_WITH_TEXTORD

// Blobs of the page made without the scanner: one hollow rectangle per glyph box.
std::vector<std::unique_ptr<C_BLOB>> MakeGlyphBlobs(int count) {
  std::vector<std::unique_ptr<C_BLOB>> blobs;
  for (int i = 0; i < count; ++i) {
    int left = (i % 120) * 20, top = 3400 - (i / 120) * 60, width = 14, height = 26;
    std::vector<uint8_t> outer, hole;
    outer.insert(outer.end(), height, 1);
    outer.insert(outer.end(), width, 2);
    outer.insert(outer.end(), height, 3);
    outer.insert(outer.end(), width, 0);
    hole.insert(hole.end(), width - 6, 2);
    hole.insert(hole.end(), height - 6, 1);
    hole.insert(hole.end(), width - 6, 0);
    hole.insert(hole.end(), height - 6, 3);
    C_OUTLINE* outline = new C_OUTLINE(IPOINT(left, top), outer);
    C_OUTLINE_IT(outline->child()).add_to_end(new C_OUTLINE(IPOINT(left + 3, top - 3), hole));
    blobs.emplace_back(new C_BLOB(outline));
  }
  return blobs;
}

void BM_PolygonalCopyOfBlobs(benchmark::State& state) {
  std::vector<std::unique_ptr<C_BLOB>> blobs = MakeGlyphBlobs(6000);
  for (auto _ : state) {
    for (const auto& blob : blobs) {
      std::unique_ptr<PolygonBlob> polygon(MakePolygonWord(false, blob.get()));
      benchmark::DoNotOptimize(polygon.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blobs.size()));
}
BENCHMARK(BM_PolygonalCopyOfBlobs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
