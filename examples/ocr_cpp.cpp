// Prints the text of the image named on the command line, then each word with its confidence
// and box, through the C++ facade.
//
//   c++ -std=c++17 ocr_cpp.cpp $(pkg-config --cflags --libs vellacore) -o ocr_cpp
//   ./ocr_cpp page.png [lang]
#include <cstdio>
#include <memory>

#include <leptonica/allheaders.h>
#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE [LANG]\n", argv[0]);
    return 2;
  }
  vellacore::VellBaseAPI api;
  if (api.Initialize(nullptr, argc > 2 ? argv[2] : "eng") != 0) {
    std::fprintf(stderr, "could not load the language data\n");
    return 1;
  }
  api.SetSegmentationMode(vellacore::PSM_AUTO);
  Pix* image = pixRead(argv[1]);
  if (image == nullptr) {
    std::fprintf(stderr, "%s: cannot read the image\n", argv[1]);
    return 1;
  }
  api.SetImage(image);  // the facade keeps its own copy
  pixDestroy(&image);

  // Texts returned by the facade and the iterators are new[] arrays owned by the caller.
  std::unique_ptr<char[]> text(api.GetPlainText());
  if (text == nullptr) return 1;
  std::fputs(text.get(), stdout);

  std::unique_ptr<vellacore::ResultIterator> it(api.GetResultIterator());
  if (it != nullptr) {
    do {
      if (it->IsEmpty(vellacore::RIL_WORD)) continue;
      std::unique_ptr<char[]> word(it->GetText(vellacore::RIL_WORD));
      int left, top, right, bottom;
      it->BoundingBox(vellacore::RIL_WORD, &left, &top, &right, &bottom);
      std::printf("%s\t%.1f\t%d,%d,%d,%d\n", word != nullptr ? word.get() : "",
                  it->GetConfidence(vellacore::RIL_WORD), left, top, right, bottom);
    } while (it->Next(vellacore::RIL_WORD));
  }
  return 0;
}
