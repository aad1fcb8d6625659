// Fuzz target: the whole vellacore program on a small grey image with every text output.
// Input: byte 0 picks the page segmentation mode, byte 1 the width (8..263); the rest are the
// pixels, row after row (at most 64 rows). The outputs go to standard output, which is
// discarded.
#include <fcntl.h>
#include <unistd.h>

#include <allheaders.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "fuzz_support.h"

using namespace vellacore;

// Runs once before the first input and points descriptor 1 at /dev/null, so the "stdout" output
// base used for each input prints nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 1) < 0) abort();
  // Descriptor 1 is a duplicate with its own reference to /dev/null, so it stays open after this
  // close.
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two header bytes plus at least one pixel are needed; this keeps the height below at 1 or more.
  if (size < 3) return 0;
  static const char* const kModes[] = {"3", "4", "6", "7", "8", "10", "11", "13"};
  const char* mode = kModes[data[0] % 8];
  const int width = 8 + data[1];
  const size_t pixels = size - 2;
  // Rounds up so a partial last row counts: 10 pixel bytes at width 8 give (10 + 7) / 8 = 2 rows.
  // Bytes beyond 64 rows are ignored.
  const int height = static_cast<int>(std::min<size_t>(64, (pixels + width - 1) / width));
  Pix* pix = pixCreate(width, height, 8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // Positions past the input's end become white (255); in that example, the last 6 pixels of
      // row 1.
      pixSetPixel(pix, x, y, i < pixels ? data[2 + i] : 255);
    }
  }
  const std::string path = fuzz::ScratchFolder() + "/page.png";
  if (pixWrite(path.c_str(), pix, IFF_PNG) != 0) abort();
  pixDestroy(&pix);
  std::vector<std::string> args = {"vellacore",
                                   path,
                                   "stdout",
                                   "--velldata-dir",
                                   VELLACORE_FUZZ_DATA_DIR,
                                   "--psm",
                                   mode,
                                   "-c",
                                   "velledit_create_hocr=1",
                                   "-c",
                                   "velledit_create_alto=1",
                                   "-c",
                                   "velledit_create_page_xml=1",
                                   "-c",
                                   "velledit_create_tsv=1",
                                   "-c",
                                   "velledit_create_txt=1",
                                   "-c",
                                   "debug_file=/dev/null"};
  // These pointers reach into the strings of args, so args must stay unchanged until the call
  // returns. The closing null is not counted in the argument count.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  // The result is ignored: a run that reports failure is an acceptable outcome for arbitrary
  // pixels.
  RunVellacore(static_cast<int>(args.size()), argv.data());
  return 0;
}
