// Fuzz target: zone files ("<image>.uzn", one rectangle per line), read as the blocks of a
// 640 x 480 page; every block must lie inside the page.
#include <cstdint>
#include <string>

#include "ccmain/pagesegmain.h"
#include "ccstruct/ocrblock.h"
#include "fuzz_support.h"

using namespace vellacore;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("page.uzn", data, size);
  const std::string name = path.substr(0, path.size() - 4);
  constexpr int kWidth = 640, kHeight = 480;
  BLOCK_LIST blocks;
  if (!ReadZoneFile(name, kWidth, kHeight, &blocks)) return 0;
  BLOCK_IT it(&blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX box = it.data()->pdblk.bounding_box();
    fuzz::Check(box.left() >= 0 && box.bottom() >= 0 && box.right() <= kWidth &&
                    box.top() <= kHeight && box.left() < box.right() && box.bottom() < box.top(),
                "a zone lies inside the page");
  }
  return 0;
}
