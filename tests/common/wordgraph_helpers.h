// wordgraph_helpers.h: a word graph built from a word list in memory, for the tests of the
// dictionary and of the modules above it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"

namespace vellacore {

// The graph of the words, written and read back as a stored component. When either step fails
// the running test fails and the graph returned is empty (never null).
inline std::unique_ptr<SquishedDawg> WordGraphOf(const std::vector<std::string>& words,
                                                 const UnicharSet& set, DawgKind kind = DAWG_WORD,
                                                 int permuter = PERMUTER_SYSTEM_DICTIONARY) {
  std::vector<char> bytes;
  EXPECT_TRUE(SerializeWordGraph(words, set, &bytes)) << "the words make no graph";
  TFile fp;
  fp.OpenBuffer(bytes);
  auto dawg = std::make_unique<SquishedDawg>(kind, "eng", permuter, 0);
  EXPECT_TRUE(dawg->Load(&fp)) << "the written graph does not load";
  return dawg;
}

}  // namespace vellacore
