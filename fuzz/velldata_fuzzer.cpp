// Fuzz target: a whole language data container, loaded by the engine as a language from memory
// (every component the neural engine reads: configuration, character sets, network, recoder,
// dictionaries), then, when it loads, one small line recognised with it.
#include <vellacore/baseapi.h>

#include <allheaders.h>

#include <cstdint>
#include <memory>

#include "fuzz_support.h"

using namespace vellacore;

namespace {

Pix* SmallLine() {
  static Pix* line = fuzz::StripedLine(64, 24, 6);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty buffer would name a data path instead.
  if (size == 0 || size > (1 << 22)) return 0;
  VellBaseAPI api;
  if (api.Initialize(reinterpret_cast<const char*>(data), static_cast<int>(size), "eng",
                     OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false, nullptr) != 0) {
    return 0;
  }
  api.SetSegmentationMode(PSM_SINGLE_LINE);
  api.SetImage(SmallLine());
  // The character set takes its texts as they are (they need not be UTF-8), so plain text
  // passes them on: only memory safety is checked here.
  if (api.RunRecognition() == 0) std::unique_ptr<char[]> text(api.GetPlainText());
  return 0;
}
