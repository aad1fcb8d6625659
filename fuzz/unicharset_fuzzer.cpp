// Fuzz target: the character set file (the `unicharset` and `lstm-unicharset` components).
#include <cstdint>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "fuzz_support.h"

using namespace vellacore;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFile fp;
  fp.OpenBuffer(reinterpret_cast<const char*>(data), size);
  UnicharSet set;
  if (!set.load_from_stream(&fp)) return 0;
  // Every entry must be usable by the code that reads results, and the set must be writable.
  // (A written set need not read back: an over-long text is kept cut to its first 30 bytes,
  // which may then collide with another entry.)
  for (int id = 0; id < set.size(); ++id) {
    fuzz::Check(set.text_of(id) != nullptr, "every id has a text");
    (void)set.id_of(set.text_of(id));
    (void)set.debug_text(id);
    (void)set.get_script(id);
  }
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  fuzz::Check(set.save_to_stream(&out), "a loaded set can be written");
  return 0;
}
