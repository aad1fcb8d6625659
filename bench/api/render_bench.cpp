// Time of every output format on a two-page document built in memory (40 lines of 10 words per
// page), from a fresh reading-order iterator to the finished page text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../../tests/ccmain/iterator_fixture.h"
#include "api/outputs.h"

namespace vellacore {
namespace {

using testing_page::TestPage;

// Builds a synthetic two-page document once and hands it to a benchmark that turns both pages into
// text in the format chosen by its argument. In each iteration a page gets a new iterator: a
// left-to-right one for the three box formats, a reading-order one for the others. The page
// geometry comes from Info, so the sizes passed to the writers follow the pages. The lengths of
// the texts are added up to report bytes per second.
struct Document {
  Document() {
    for (int p = 0; p < 2; ++p) {
      pages.push_back(std::make_unique<TestPage>(1400, 1600));
      TestPage* page = pages.back().get();
      page->AddBlock();
      for (int line = 0; line < 40; ++line) {
        std::vector<std::string> words;
        // Words 0, 3, 6 and 9 of a line contain two-byte UTF-8 letters, so the writers handle
        // ASCII and non-ASCII text in a 4 to 6 mix.
        for (int w = 0; w < 10; ++w)
          words.push_back(w % 3 == 0 ? "résumé" : "word" + std::to_string(w));
        // The last line is placed at 20 + 38 * 39 = 1502, still inside the page height of 1600.
        // The third argument runs from 0 to 4, changing after eight lines.
        page->AddLine(words, 20 + 38 * line, line / 8, -1.5f);
      }
      page->Finish();
    }
  }
  PageInfo Info(const TestPage& page) const {
    PageInfo info;
    info.input_name = "doc.tif";
    info.rect_width = page.width();
    info.rect_height = page.height();
    info.image_height = page.height();
    info.source_resolution = 300;
    return info;
  }
  std::vector<std::unique_ptr<TestPage>> pages;
};

Document& Doc() {
  static Document document;
  return document;
}

// The benchmark range runs from kText to kWordStr, so a new format belongs between these two to be
// measured.
enum Format { kText, kTsv, kHocr, kAlto, kPageLines, kPageWords, kPdf, kBox, kLstmBox, kWordStr };

void BM_Format(benchmark::State& state) {
  const Format format = static_cast<Format>(state.range(0));
  Document& doc = Doc();
  size_t bytes = 0;
  for (auto _ : state) {
    for (size_t p = 0; p < doc.pages.size(); ++p) {
      TestPage& page = *doc.pages[p];
      const PageInfo info = doc.Info(page);
      std::string text;
      if (format == kBox || format == kLstmBox || format == kWordStr) {
        LTRResultIterator it = page.Ltr();
        text = format == kBox       ? BoxText(&it, info, static_cast<int>(p))
               : format == kLstmBox ? LstmBoxText(&it, info, static_cast<int>(p))
                                    : WordStrBoxText(&it, info, static_cast<int>(p));
      } else {
        std::unique_ptr<ResultIterator> it(page.Iterator());
        switch (format) {
          case kText:
            text = PlainText(it.get());
            break;
          case kTsv:
            text = TsvText(it.get(), info, static_cast<int>(p));
            break;
          case kHocr:
            text = HocrPageText(it.get(), info, static_cast<int>(p), HocrOptions());
            break;
          case kAlto:
            text = AltoPageText(it.get(), info, static_cast<int>(p));
            break;
          case kPageLines:
            text = PageXmlPageText(it.get(), info, false, 0);
            break;
          case kPageWords:
            text = PageXmlPageText(it.get(), info, true, 1);
            break;
          case kPdf:
            // The size is the page in points: 1400 * 72 / 300 = 336 and 1600 * 72 / 300 = 384. It
            // must change together with the page size or resolution.
            text = PdfTextObjects(it.get(), 336.0, 384.0, 300, false);
            break;
          default:
            break;
        }
      }
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  // The library expects the total over all iterations here, which is why bytes is not reset inside
  // the loop.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Format)->ArgName("format")->DenseRange(kText, kWordStr)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
