// Time of every output format on a two-page document recognised with the shipped model: each
// renderer writes the whole document (start, both pages, finish) into a scratch file. The pages
// are the images named in VELLACORE_BENCH_PAGES (two paths separated by a comma), by default the
// bundled sample line twice; each page stays recognised in its own facade.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/renderer.h>

namespace vellacore {
namespace {

// Keeps recognition out of the timings. The first benchmark to run builds one shared document, and
// its constructor loads an engine, recognises an image and stores the engine for each listed path.
// Later runs reuse those engines, and the benchmark argument picks a row of the case table that
// decides the renderer. A failed load or recognition leaves a message and no scratch folder, which
// the benchmark turns into a skip instead of a crash. The folder is removed when the static
// document is destroyed at exit.
struct RecognisedDocument {
  RecognisedDocument() {
    const std::string source = VELLACORE_BENCH_SOURCE_DIR;
    std::string pages = source + "/testdata/sample.png," + source + "/testdata/sample.png";
    if (const char* listed = getenv("VELLACORE_BENCH_PAGES")) pages = listed;
    const std::string data = source + "/velldata";
    // With "a.png,b.png" (11 characters) the comma is at 5, so the first path is characters 0 to 4
    // and start becomes 6; the second ends at 11, start becomes 12 and the loop stops. An empty
    // list still gives one empty path, which ends in the read error below.
    for (size_t start = 0; start <= pages.size();) {
      size_t end = pages.find(',', start);
      if (end == std::string::npos) end = pages.size();
      const std::string path = pages.substr(start, end - start);
      start = end + 1;
      auto api = std::make_unique<VellBaseAPI>();
      Pix* pix = pixRead(path.c_str());
      // A null image short-circuits the test, so the model is not loaded for it. If loading fails
      // instead, the image exists and must be released here.
      if (pix == nullptr || api->Initialize(data.c_str(), "eng", OEM_DEFAULT) != 0) {
        pixDestroy(&pix);
        error = "cannot read " + path + " or load the model from " + data;
        return;
      }
      api->SetSegmentationMode(PSM_BLOCK);
      api->SetInputFileName(path.c_str());
      api->SetImage(pix);
      // The local handle is dropped before recognition runs, so this relies on SetImage holding
      // its own reference or copy.
      pixDestroy(&pix);
      if (api->RunRecognition() != 0) {
        error = "recognition of " + path + " failed";
        return;
      }
      // The getters keep the recognised page as long as no new image is set.
      char* text = api->GetPlainText();
      words += std::string(text != nullptr ? text : "").size();
      delete[] text;
      facades.push_back(std::move(api));
    }
    char pattern[] = "/tmp/vellacore_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern has to be a writable array and not a
    // pointer to a literal.
    if (mkdtemp(pattern) != nullptr) scratch = pattern;
  }
  ~RecognisedDocument() {
    if (!scratch.empty()) (void)system(("rm -rf '" + scratch + "'").c_str());
  }
  std::vector<std::unique_ptr<VellBaseAPI>> facades;
  std::string error;
  std::string scratch;
  size_t words = 0;
};

RecognisedDocument& Document() {
  static RecognisedDocument document;
  return document;
}

struct FormatCase {
  const char* name;
  RendererKind kind;
  bool text_only;
};

const FormatCase kCases[] = {
    {"text", RendererKind::kText, false},        {"tsv", RendererKind::kTsv, false},
    {"hocr", RendererKind::kHOcr, false},        {"alto", RendererKind::kAlto, false},
    {"page", RendererKind::kPage, false},        {"pdf", RendererKind::kPdf, false},
    {"pdf text only", RendererKind::kPdf, true}, {"box", RendererKind::kBoxText, false},
    {"lstm box", RendererKind::kLstmBox, false}, {"wordstr box", RendererKind::kWordStrBox, false},
    {"unlv", RendererKind::kUnlv, false},
};

void BM_RecognisedFormat(benchmark::State& state) {
  RecognisedDocument& doc = Document();
  if (!doc.error.empty() || doc.scratch.empty()) {
    state.SkipWithError(doc.error.empty() ? "no scratch folder" : doc.error.c_str());
    return;
  }
  const FormatCase& format = kCases[state.range(0)];
  state.SetLabel(format.name);
  const std::string base = doc.scratch + "/out";
  const std::string data = std::string(VELLACORE_BENCH_SOURCE_DIR) + "/velldata";
  RendererOptions options;
  // The options hold bare pointers into base and data, so both strings must outlive the renderers
  // made in the loop.
  options.output_base = base.c_str();
  options.data_dir = data.c_str();
  options.text_only = format.text_only;
  bool ok = true;
  for (auto _ : state) {
    std::unique_ptr<VellResultRenderer> renderer = CreateRenderer(format.kind, options);
    ok = renderer != nullptr && renderer->StartDocument("bench");
    // Once ok is false the && skips the remaining calls, so a null renderer is not dereferenced.
    for (auto& facade : doc.facades) ok = ok && renderer->AddPageImage(facade.get());
    ok = ok && renderer->FinishDocument();
  }
  if (!ok) state.SkipWithError("the renderer failed");
}

// DenseRange includes both ends: eleven cases give the arguments 0 to 10, and a new table row is
// picked up without a change here.
BENCHMARK(BM_RecognisedFormat)
    ->ArgName("format")
    ->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore
