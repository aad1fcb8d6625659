// Fuzz target: the recoder record (`lstm-recoder`), then every character encoded, decoded back
// and its prefixes looked up.
#include <cstdint>

#include "ccutil/serialis.h"
#include "fuzz_support.h"
#include "lstm/unicharcompress.h"

using namespace vellacore;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

// Bytes the recoder refuses end the run quietly; once they load, each id below EncoderSize() must
// satisfy the checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFile fp;
  fp.OpenBuffer(reinterpret_cast<const char*>(data), size);
  UnicharCompress recoder;
  if (!recoder.DeSerialize(&fp)) return 0;
  for (int id = 0; id < recoder.EncoderSize(); ++id) {
    RecodedCharID code;
    const int length = recoder.EncodeCharacter(id, &code);
    // Without a code there is no code(0) to test, and the prefix length would be -1.
    if (length == 0) continue;
    fuzz::Check(recoder.IsStartCode(code(0)), "a first code is a start code");
    fuzz::Check(recoder.DecodeCode(code) != INVALID_UNICHAR_ID, "a stored code decodes");
    RecodedCharID prefix = code;
    // Drops the last code: {3, 2} leaves {3}, and a single code leaves an empty prefix, which must
    // have final codes too.
    prefix.Truncate(length - 1);
    fuzz::Check(recoder.FinalCodesOf(prefix) != nullptr, "a prefix has final codes");
  }
  return 0;
}
