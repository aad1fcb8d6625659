// Orientation and script detection of a 300-dpi page (testdata/layout/two_column.png, 2550 x
// 3300, turned 90 degrees): the facade's DetectOrientationScript with the osd data, which
// removes rule lines and images, finds the blobs and classifies the sample four ways. The
// binary page is made again (untimed) before every run, since detection edits it.
#include <benchmark/benchmark.h>

#include <allheaders.h>

#include <string>

#include <vellacore/baseapi.h>

#include "ccmain/osdetect.h"

namespace vellacore {
namespace {

void BM_DetectOrientationScript(benchmark::State& state) {
  const std::string source = VELLACORE_BENCH_SOURCE_DIR;
  VellBaseAPI api;
  if (api.Initialize((source + "/velldata").c_str(), "osd", OEM_LEGACY_ONLY) != 0) {
    state.SkipWithError("no osd data");
    return;
  }
  Pix* page = pixRead((source + "/testdata/layout/two_column.png").c_str());
  if (page == nullptr) {
    state.SkipWithError("no page");
    return;
  }
  Pix* turned = pixRotateOrth(page, 1);
  pixDestroy(&page);
  int found = -1;
  for (auto _ : state) {
    state.PauseTiming();
    api.SetImage(turned);
    state.ResumeTiming();
    OsdResult result;
    if (!api.DetectOrientationScript(&result)) {
      state.SkipWithError("detection failed");
      break;
    }
    found = result.best.orientation;
    benchmark::DoNotOptimize(result.orientations);
  }
  state.counters["orientation"] = found;
  pixDestroy(&turned);
}
BENCHMARK(BM_DetectOrientationScript)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
