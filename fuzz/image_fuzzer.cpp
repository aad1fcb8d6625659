// Fuzz target: image files through the engine's document loop (format detection, the header
// checks, single images and every page of a TIFF), layout only. The area limit is lowered so
// that each accepted page stays quick.
#include <vellacore/baseapi.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"

using namespace vellacore;

namespace {

VellBaseAPI* Api() {
  static VellBaseAPI* api = [] {
    auto* made = new VellBaseAPI;
    if (made->Initialize(VELLACORE_FUZZ_DATA_DIR, "eng", OEM_LSTM_ONLY) != 0) abort();
    made->SetSegmentationMode(PSM_AUTO_ONLY);
    if (!made->SetParameterValue("max_image_pixels", "262144")) abort();
    return made;
  }();
  return api;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  Api();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("image", data, size);
  Api()->ProcessDocument(path.c_str(), nullptr, 0, nullptr);
  return 0;
}
