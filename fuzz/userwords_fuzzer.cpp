// Fuzz target: user words and user patterns files (--user-words, --user-patterns), read into
// tries over the character set of the repository's English data. The first byte chooses the
// kind; the rest is the file.
#include <cstdint>
#include <memory>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/trie.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

std::vector<char>& CharsetBytes() {
  static std::vector<char> bytes;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  VelldataManager mgr;
  if (!mgr.LoadFile(VELLACORE_FUZZ_DATA_DIR "/eng.traineddata")) abort();
  CharsetBytes() = mgr.Component(VELLDATA_LSTM_UNICHARSET);
  if (CharsetBytes().empty()) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool patterns = (data[0] & 1) != 0;
  const std::string path = fuzz::WriteScratchFile("words", data + 1, size - 1);
  UnicharSet charset;
  TFile fp;
  fp.OpenBuffer(CharsetBytes().data(), CharsetBytes().size());
  if (!charset.load_from_stream(&fp)) abort();
  if (patterns) {
    Trie trie(DAWG_PATTERN, "eng", PERMUTER_USER_PATTERN, charset.size(), 0);
    trie.initialize_patterns(&charset);
    trie.read_pattern_list(path, charset);
  } else {
    Trie trie(DAWG_WORD, "eng", PERMUTER_USER_DICTIONARY, charset.size(), 0);
    trie.ReadAndAddWordList(path, charset);
  }
  return 0;
}
