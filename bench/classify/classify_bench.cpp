// Speed of the legacy character classifier on the blobs of a real page: the static
// classification of one blob's sample (class pruner and integer matcher, with the
// normalisation corrections) and the whole per-blob entry (features, matching, choices).
//
// The page is testdata/sample.png laid out by the engine; the blobs are normalised as the
// recognition passes normalise them. Needs velldata/eng.traineddata with the legacy model.
#include <benchmark/benchmark.h>

#include <allheaders.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <vellacore/baseapi.h>
#include "api/apiaccess.h"
#include <vellacore/pageiterator.h>
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "classify/classify.h"

namespace vellacore {
namespace {

struct Page {
  VellBaseAPI api;
  std::unique_ptr<PAGE_RES> page_res;
  std::vector<const PolygonBlob*> blobs;
  std::vector<BlobSample> samples;
  Classify* classify = nullptr;
};

// Held until exit and destroyed before the data caches it refers to (made after them).
Page* LoadPage() {
  static std::unique_ptr<Page> page = [] {
    auto p = std::make_unique<Page>();
    const std::string source = VELLACORE_BENCH_SOURCE_DIR;
    if (p->api.Initialize((source + "/velldata").c_str(), "eng", OEM_LEGACY_ONLY) != 0) return p;
    Pix* image = pixRead((source + "/testdata/sample.png").c_str());
    if (image == nullptr) return p;
    p->api.SetSegmentationMode(PSM_AUTO);
    p->api.SetImage(image);
    pixDestroy(&image);
    delete p->api.RunLayoutAnalysis(false);
    Vellacore* engine = ApiAccess::Engine(p->api);
    p->classify = engine->classifier();
    p->page_res = std::make_unique<PAGE_RES>(false, ApiAccess::BlockList(p->api), nullptr);
    PAGE_RES_IT it(p->page_res.get());
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
      if (!word->SetUpWord(engine->unicharset(), engine, engine->pix_binary(), 0, nullptr, false,
                           false, false, it.row()->row, it.block()->block)) {
        continue;
      }
      for (const PolygonBlob* blob : word->chopped_word->blobs) {
        BlobSample sample;
        FeatureStats stats;
        if (!MakeBlobSample(*blob, &sample, &stats, nullptr)) continue;
        p->blobs.push_back(blob);
        p->samples.push_back(std::move(sample));
      }
    }
    return p;
  }();
  return page.get();
}

void BM_StaticClassify(benchmark::State& state) {
  Page* page = LoadPage();
  if (page->classify == nullptr || page->samples.empty()) {
    state.SkipWithError("no legacy model or no blobs");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    MatchResults results;
    page->classify->StaticClassify(page->samples[next], -1, &results);
    benchmark::DoNotOptimize(results.match.data());
    if (++next == page->samples.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["blobs"] = static_cast<double>(page->samples.size());
}
BENCHMARK(BM_StaticClassify);

void BM_ClassifyCharacter(benchmark::State& state) {
  Page* page = LoadPage();
  if (page->classify == nullptr || page->blobs.empty()) {
    state.SkipWithError("no legacy model or no blobs");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    BLOB_CHOICE_LIST choices;
    page->classify->ClassifyCharacter(*page->blobs[next], &choices);
    benchmark::DoNotOptimize(choices.empty());
    if (++next == page->blobs.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyCharacter);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
