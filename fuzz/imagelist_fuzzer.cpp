// Fuzz target: list files (a text file naming one image per line) through the document loop,
// layout only. The names are kept inside a private folder that holds two small images: '/' is
// replaced, so that a fuzzed list cannot reach any other file.
#include <vellacore/baseapi.h>

#include <allheaders.h>
#include <unistd.h>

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
    return made;
  }();
  return api;
}

void WriteImage(const char* name, int format) {
  Pix* pix = pixCreate(40, 20, 1);
  pixSetPixel(pix, 5, 5, 1);
  const std::string path = fuzz::ScratchFolder() + "/" + name;
  if (pixWrite(path.c_str(), pix, format) != 0) abort();
  pixDestroy(&pix);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  WriteImage("a.png", IFF_PNG);
  WriteImage("b.tif", IFF_TIFF_G4);
  if (chdir(fuzz::ScratchFolder().c_str()) != 0) abort();
  Api();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == '/') c = '_';
  }
  const std::string path = fuzz::WriteScratchFile(
      "list.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  Api()->ProcessDocument(path.c_str(), nullptr, 0, nullptr);
  return 0;
}
