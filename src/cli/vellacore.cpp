// Entry point of the vellacore program; everything it does lives in RunVellacore.
//
// Notes:
//   (1) Page images and their grey, binary and working copies are tens of megabytes each, above
//       the allocator's mapping threshold: every one would be mapped, faulted in page by page
//       and unmapped again, several times per page. Keeping freed memory in the heap lets the
//       next image reuse pages already mapped (a tenth of a dense page's time was page faults);
//       the peak stays that of the largest page.
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/driver.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  constexpr int kHeapBytes = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kHeapBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapBytes);
#endif
  return vellacore::RunVellacore(argc, argv);
}
