// Fuzz target: box files. The bytes are read as a box file three ways (the whole text with and
// without stopping at a bad line, and line by line from an open file), every box taken must be a
// valid one, and the same file is then applied to a small fixed page (the sample line scaled
// down) in the character mode, the word mode or the line-training mode (by the input's length), so
// the box-to-blob matching, the text lines cut from boxes and the written training document are
// fuzzed too.
#include <vellacore/baseapi.h>

#include <allheaders.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ccstruct/boxread.h"
#include "ccstruct/imagedata.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

// The fixed page, the same image the seeds' boxes were made on (seed_writer.cpp).
Pix* Page() {
  static Pix* page = [] {
    Pix* sample = pixRead(VELLACORE_FUZZ_DATA_DIR "/../testdata/sample.png");
    if (sample == nullptr) abort();
    Pix* small = pixScaleToSize(sample, 300, 40);
    pixDestroy(&sample);
    if (small == nullptr) abort();
    return small;
  }();
  return page;
}

VellBaseAPI* Api() {
  static VellBaseAPI* api = [] {
    auto* made = new VellBaseAPI;
    if (made->Initialize(VELLACORE_FUZZ_DATA_DIR, "eng", OEM_LSTM_ONLY) != 0) abort();
    made->SetSegmentationMode(PSM_BLOCK);
    return made;
  }();
  return api;
}

void CheckBox(const TBOX& box, const std::string& text) {
  fuzz::Check(box.left() <= box.right() && box.bottom() <= box.top(), "a box read is not inverted");
  fuzz::Check(text.size() <= static_cast<size_t>(kBoxTextMaxBytes), "a box text read is short");
  fuzz::Check(fuzz::IsValidUtf8(text), "a box text read is UTF-8");
}

void ReadEveryWay(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  std::vector<int> pages;
  std::vector<int> lines;
  const bool any = ReadBoxText(-1, false, text, true, &boxes, &texts, &pages, &lines);
  fuzz::Check(any == !boxes.empty(), "the result says whether a box was taken");
  fuzz::Check(
      texts.size() == boxes.size() && pages.size() == boxes.size() && lines.size() == boxes.size(),
      "one text, page and line number per box");
  for (size_t i = 0; i < boxes.size(); ++i) CheckBox(boxes[i], texts[i]);

  // Stopping at the first bad line takes a prefix of the same boxes; page 0 without blanks a
  // subset.
  std::vector<TBOX> strict;
  ReadBoxText(-1, false, text, false, &strict, nullptr, nullptr);
  fuzz::Check(strict.size() <= boxes.size(), "stopping early takes no more boxes");
  for (size_t i = 0; i < strict.size(); ++i) {
    fuzz::Check(strict[i] == boxes[i], "stopping early takes the same first boxes");
  }
  std::vector<std::string> page0;
  ReadBoxText(0, true, text, true, nullptr, &page0, nullptr);
  for (const std::string& t : page0) fuzz::Check(t != " " && t != "\t", "blanks are skipped");
  fuzz::Check(page0.size() <= boxes.size(), "one page takes no more boxes");

  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (size == 0 || file == nullptr) {
    if (file != nullptr) fclose(file);
    return;
  }
  int line_number = 0;
  std::string box_text;
  TBOX box;
  int guard = 0;
  while (read_next_box(-1, &line_number, &file, &box_text, &box)) {
    CheckBox(box, box_text);
    fuzz::Check(++guard <= static_cast<int>(size), "one box at most per byte");
  }
  fuzz::Check(file == nullptr, "the file is closed at its end");
}

// Applies the box file to the page in one mode; the written training document must read back.
void Apply(const std::string& image_path, const std::string& base, const char* mode) {
  VellBaseAPI* api = Api();
  for (const char* name : {"velledit_resegment_from_boxes", "velledit_resegment_from_line_boxes",
                           "velledit_train_line_recognizer"}) {
    if (!api->SetParameterValue(name, strcmp(name, mode) == 0 ? "1" : "0")) abort();
  }
  if (!api->SetParameterValue("velledit_make_boxes_from_boxes", "1")) abort();
  api->SetInputFileName(image_path.c_str());
  api->SetOutputBase(base.c_str());
  api->SetImage(Page());
  const std::string document = base + ".lstmf";
  remove(document.c_str());
  if (api->RunRecognition() != 0) return;
  delete[] api->GetBoxText(0);
  if (strcmp(mode, "velledit_train_line_recognizer") == 0) {
    LineImageDocument read;
    fuzz::Check(read.LoadDocument(document), "the written training document reads back");
    for (size_t p = 0; p < read.size(); ++p) {
      const LineImagePage& page = read.page(p);
      fuzz::Check(page.boxes.size() == page.box_texts.size(), "one text per training box");
      Pix* pix = page.GetPix();
      fuzz::Check(pix != nullptr, "a written line image decodes");
      pixDestroy(&pix);
    }
  }
  api->ClearPage();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  Page();
  Api();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadEveryWay(data, size);
  // A box file far larger than the page could hold only repeats what a smaller one does.
  if (size > 16384) return 0;
  fuzz::WriteScratchFile("page.box", data, size);
  const std::string image_path = fuzz::ScratchFolder() + "/page.png";
  const std::string base = fuzz::ScratchFolder() + "/out";
  // One mode per input (each one lays the page out again), chosen by the length.
  static const char* const kModes[] = {"velledit_resegment_from_boxes",
                                       "velledit_resegment_from_line_boxes",
                                       "velledit_train_line_recognizer"};
  Apply(image_path, base, kModes[size % 3]);
  return 0;
}
