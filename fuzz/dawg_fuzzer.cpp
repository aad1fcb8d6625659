// Fuzz target: a stored word graph (the dawg components), then its words walked and looked up
// again. A fuzzed graph may hold a word that a lookup cannot find (its edges need not be
// sorted), so only memory safety is checked, not the answers.
#include <cstdint>
#include <vector>

#include "ccutil/serialis.h"
#include "dict/dawg.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

// Walks the graph depth first, at most `budget` edges, looking up every word found.
void Walk(const Dawg& dawg, NODE_REF node, std::vector<UnicharId>* word, int* budget) {
  if (--*budget < 0 || word->size() > 64) return;
  NodeChildVector children;
  dawg.ListChildren(node, &children, false);
  for (const NodeChild& child : children) {
    word->push_back(child.unichar_id);
    if (dawg.IsWordEnd(child.edge_ref)) (void)dawg.IsWord(*word);
    const NODE_REF next = dawg.TargetNode(child.edge_ref);
    if (next != 0) Walk(dawg, next, word, budget);
    word->pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFile fp;
  fp.OpenBuffer(reinterpret_cast<const char*>(data), size);
  SquishedDawg dawg(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, 0);
  if (!dawg.Load(&fp)) return 0;
  std::vector<UnicharId> word;
  int budget = 20000;
  Walk(dawg, 0, &word, &budget);
  return 0;
}
