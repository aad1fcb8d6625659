// Recognition time of one page with the lines spread over 1, 2, 4 ... threads
// (velledit_parallelize): layout analysis runs untimed before every iteration, then the
// recognition passes are timed in wall time (the figure threads shorten) and in the CPU time of
// the whole process. The page is the image named in VELLACORE_BENCH_PAGE (a dense 300-dpi page,
// see bench/RESULTS.md), by default the bundled sample line. Every thread count must give the
// text of one thread; a different text stops the benchmark with an error.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/pageiterator.h>

namespace vellacore {
namespace {

struct Page {
  Page() {
    const std::string source = VELLACORE_BENCH_SOURCE_DIR;
    path = source + "/testdata/sample.png";
    if (const char* named = getenv("VELLACORE_BENCH_PAGE")) path = named;
    pix = pixRead(path.c_str());
    if (pix == nullptr) {
      error = "cannot read " + path;
      return;
    }
    const std::string data = source + "/velldata";
    if (api.Initialize(data.c_str(), "eng", OEM_DEFAULT) != 0) {
      error = "cannot load the model from " + data;
      return;
    }
    api.SetSegmentationMode(PSM_AUTO);
  }
  ~Page() { pixDestroy(&pix); }

  // Recognises the page with the given thread count; the text, or "" on failure.
  std::string Recognise(benchmark::State* state, int threads) {
    if (state != nullptr) state->PauseTiming();
    api.SetParameterValue("velledit_parallelize", std::to_string(threads).c_str());
    api.SetImage(pix);
    delete api.RunLayoutAnalysis();
    if (state != nullptr) state->ResumeTiming();
    if (api.RunRecognition() != 0) return "";
    if (state != nullptr) state->PauseTiming();
    char* text = api.GetPlainText();
    std::string result = text != nullptr ? text : "";
    delete[] text;
    if (state != nullptr) state->ResumeTiming();
    return result;
  }

  std::string path;
  std::string error;
  Pix* pix = nullptr;
  VellBaseAPI api;
  std::string one_thread_text;
};

Page& ThePage() {
  static Page page;
  return page;
}

void BM_PageRecognition(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.error.empty()) {
    state.SkipWithError(page.error.c_str());
    return;
  }
  if (page.one_thread_text.empty()) page.one_thread_text = page.Recognise(nullptr, 1);
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string text = page.Recognise(&state, threads);
    if (text != page.one_thread_text) {
      state.SkipWithError("the text differs from the text of one thread");
      return;
    }
  }
  state.SetLabel(page.path);
}
BENCHMARK(BM_PageRecognition)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace vellacore
