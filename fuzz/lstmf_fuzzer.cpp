// Fuzz target: line-training documents (".lstmf"). The bytes are loaded as a document file;
// every page is walked as the trainer reads it (its image decoded and turned grey, its
// transcription and boxes), and a document that loads is written again and must read back the
// same. Bytes that begin as a PNG are loaded instead as a one-page ".png" document with a fixed
// transcription. The trainer's own reader (src/training, not built here) adds only that decode
// and grey conversion, done here the same way.
#include <allheaders.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ccstruct/imagedata.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

bool SamePage(const LineImagePage& a, const LineImagePage& b) {
  return a.image_file_name == b.image_file_name && a.page_number == b.page_number &&
         a.image_bytes == b.image_bytes && a.language == b.language &&
         a.transcription == b.transcription && a.boxes == b.boxes && a.box_texts == b.box_texts &&
         a.vertical == b.vertical;
}

// What the trainer does with a page: decode the image and make it 8-bit grey.
void WalkPage(const LineImagePage& page) {
  Pix* pix = page.GetPix();
  if (pix != nullptr) {
    Pix* grey = pixConvertTo8(pix, false);
    if (grey != nullptr) {
      fuzz::Check(pixGetWidth(grey) == pixGetWidth(pix) && pixGetHeight(grey) == pixGetHeight(pix),
                  "the grey line has the size of the decoded one");
    }
    pixDestroy(&grey);
    pixDestroy(&pix);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool png = size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
  std::string name;
  if (png) {
    name = fuzz::WriteScratchFile("line.png", data, size);
    const char truth[] = "a line\r\nsecond line\n";
    fuzz::WriteScratchFile("line.gt.txt", reinterpret_cast<const uint8_t*>(truth),
                           sizeof(truth) - 1);
  } else {
    name = fuzz::WriteScratchFile("doc.lstmf", data, size);
  }
  LineImageDocument document;
  if (!document.LoadDocument(name)) {
    fuzz::Check(document.size() == 0, "a document that fails to load has no page");
    return 0;
  }
  // A stream of empty slots only loads as a document without pages, which writes nothing
  // readable (a page count of 0).
  if (document.size() == 0) return 0;
  if (png) fuzz::Check(document.page(0).transcription == "a line", "the first truth line");
  for (size_t p = 0; p < document.size(); ++p) WalkPage(document.page(p));

  std::vector<char> bytes;
  fuzz::Check(document.Serialize(&bytes), "a loaded document writes");
  LineImageDocument again;
  again.set_name(document.name());
  fuzz::Check(again.DeSerialize(bytes), "a written document reads back");
  fuzz::Check(again.size() == document.size(), "the same number of pages");
  for (size_t p = 0; p < document.size(); ++p) {
    fuzz::Check(SamePage(document.page(p), again.page(p)), "every page reads back the same");
  }
  return 0;
}
