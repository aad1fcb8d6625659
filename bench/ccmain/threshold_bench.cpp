// Thresholding of a 300-dpi page (8.5 x 11 inches): the automatic method's measurements alone
// (the cost of the choice), and each method's whole binarisation for comparison, on an old-book
// page in colour and in grey. The page is drawn here: yellowed paper, a stain down the right
// side, light falling off to the left, and 60 lines of word-like strokes. Set
// VELLACORE_BENCH_PAGE to a PNG (e.g. a page of scripts/oldscans/make_devset.py) to time that
// page instead.
#include <benchmark/benchmark.h>

#include <allheaders.h>

#include <cstdlib>
#include <tuple>

#include "ccmain/thresholder.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"

namespace vellacore {
namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;

Pix* DrawPage() {
  Pix* page = pixCreate(kWidth, kHeight, 32);
  l_uint32* data = pixGetData(page);
  const int wpl = pixGetWpl(page);
  for (int y = 0; y < kHeight; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const int row = y - 250;
    const bool text_row = row >= 0 && row < 60 * 48 && row % 48 < 30;
    for (int x = 0; x < kWidth; ++x) {
      double light = 0.7 + 0.3 * x / kWidth;
      if (x > 2000) light *= 0.45;  // the stain
      const int col = x - 250;
      const bool ink = text_row && col >= 0 && col < 2050 && col % 120 < 100 && col % 12 < 4;
      const double r = ink ? 50 : 235, g = ink ? 42 : 220, b = ink ? 35 : 180;
      composeRGBPixel(static_cast<int>(r * light), static_cast<int>(g * light),
                      static_cast<int>(b * light), line + x);
    }
  }
  pixSetResolution(page, 300, 300);
  return page;
}

Pix* LoadPage(bool grey) {
  const char* path = getenv("VELLACORE_BENCH_PAGE");
  Pix* page = path != nullptr ? pixRead(path) : DrawPage();
  if (page == nullptr || !grey) return page;
  Pix* converted = pixConvertTo8(page, 0);
  pixDestroy(&page);
  return converted;
}

void BM_ChooseThresholdMethod(benchmark::State& state) {
  Pix* page = LoadPage(state.range(0) != 0);
  if (page == nullptr) {
    state.SkipWithError("page missing");
    return;
  }
  ImageThresholder thresholder;
  thresholder.AttachImage(page);
  pixDestroy(&page);
  ThresholdSurvey survey;
  for (auto _ : state) {
    benchmark::DoNotOptimize(thresholder.ChooseMethod(nullptr, &survey));
  }
  state.SetLabel(survey.choice == ThresholdMethod::Otsu      ? "chose Otsu"
                 : survey.choice == ThresholdMethod::Sauvola ? "chose Sauvola"
                                                             : "chose LeptonicaOtsu");
}
BENCHMARK(BM_ChooseThresholdMethod)->Arg(0)->Arg(1)->ArgName("grey")->Unit(benchmark::kMillisecond);

// The whole thresholding step of one method: binary, grey and thresholds images.
void BM_ThresholdPage(benchmark::State& state) {
  Pix* page = LoadPage(false);
  if (page == nullptr) {
    state.SkipWithError("page missing");
    return;
  }
  ImageThresholder thresholder;
  thresholder.AttachImage(page);
  pixDestroy(&page);
  ParamRegistry registry;
  EngineParams params(&registry);
  const auto method = static_cast<ThresholdMethod>(state.range(0));
  for (auto _ : state) {
    Pix* binary = nullptr;
    Pix* grey = nullptr;
    Pix* thresholds = nullptr;
    if (method == ThresholdMethod::Otsu) {
      thresholder.BinarizeOtsu(&binary);
      grey = thresholder.CutRegionGrey();
      thresholds = thresholder.MakeThresholdsImage();
    } else {
      bool ok = false;
      std::tie(ok, grey, binary, thresholds) = thresholder.BinarizeWithMethod(&registry, method);
      benchmark::DoNotOptimize(ok);
    }
    pixDestroy(&binary);
    pixDestroy(&grey);
    pixDestroy(&thresholds);
  }
}
BENCHMARK(BM_ThresholdPage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond);

// The automatic method's whole step on 1, 2 and 4 threads (the images are the same).
void BM_ThresholdPageThreads(benchmark::State& state) {
  Pix* page = LoadPage(false);
  if (page == nullptr) {
    state.SkipWithError("page missing");
    return;
  }
  ImageThresholder thresholder;
  thresholder.AttachImage(page);
  thresholder.set_threads(static_cast<int>(state.range(0)));
  pixDestroy(&page);
  ParamRegistry registry;
  for (auto _ : state) {
    auto [ok, grey, binary, thresholds] =
        thresholder.BinarizeWithMethod(&registry, ThresholdMethod::Automatic);
    benchmark::DoNotOptimize(ok);
    pixDestroy(&binary);
    pixDestroy(&grey);
    pixDestroy(&thresholds);
  }
}
BENCHMARK(BM_ThresholdPageThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
