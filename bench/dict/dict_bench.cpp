// Dictionary hot paths: whole-word tests through the letter test (the acceptance test asks this
// for every word), and building a compact graph from a 20000-word list (training tools).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"

namespace vellacore {
namespace {

// Generates reproducible random words, builds a dictionary from them and times two uses of it:
// looking up 500 encoded queries, and serializing the 20000-word list again. The shared fixture
// fills the character set first, then writes each word list to memory and loads it back as a graph
// owned by the dictionary. Successors are built after both graphs are added. Encoding the queries
// is also part of the setup, so the lookup loop works on ready id sequences.
std::vector<std::string> MakeWords(int count, uint32_t seed) {
  std::vector<std::string> words;
  for (int w = 0; w < count; ++w) {
    std::string word;
    seed = seed * 1664525u + 1013904223u;
    // The length is 2 to 10 and is drawn once, in the loop's initialiser. The upper bits are used
    // because the low bits of such a generator repeat with short periods.
    for (int length = 2 + (seed >> 24) % 9; length > 0; --length) {
      seed = seed * 1664525u + 1013904223u;
      word += static_cast<char>('a' + (seed >> 16) % 26);
    }
    words.push_back(word);
  }
  return words;
}

struct Fixture {
  UnicharSet set;
  // Declared after set, so it is destroyed first; the dictionary is given the address of set.
  std::unique_ptr<Dict> dict;
  std::vector<std::string> words = MakeWords(20000, 7);
  std::vector<std::vector<UnicharId>> queries;

  Fixture() {
    for (char c = 'a'; c <= 'z'; ++c) set.insert_unichar(std::string(1, c));
    for (const char* p : {",", ".", "(", ")"}) set.insert_unichar(p);
    dict = std::make_unique<Dict>(&set);
    auto load = [&](const std::vector<std::string>& list, DawgKind type, int permuter) {
      std::vector<char> bytes;
      SerializeWordGraph(list, set, &bytes);
      TFile fp;
      fp.OpenBuffer(bytes);
      auto dawg = std::make_unique<SquishedDawg>(type, "eng", permuter, 0);
      dawg->Load(&fp);
      dict->AddOwnedGraph(std::move(dawg));
    };
    load({" ", "( )", " ,", " ."}, DAWG_PUNCTUATION, PERMUTER_PUNCTUATION);
    load(words, DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY);
    dict->BuildSuccessors();
    // Half the queries are words of the list, half are not.
    const std::vector<std::string> others = MakeWords(500, 99);
    for (int i = 0; i < 500; ++i) {
      std::vector<UnicharId> ids;
      // Even queries step through the list by 37, and the largest index, 498 * 37 = 18426, stays
      // below 20000. Changing either count needs this checked again.
      set.encode_string(i % 2 == 0 ? words[i * 37] : others[i], true, &ids);
      queries.push_back(ids);
    }
  }
};

Fixture& SharedFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_IsValidWord(benchmark::State& state) {
  Fixture& fixture = SharedFixture();
  int found = 0;
  for (auto _ : state) {
    found = 0;
    // The comparison binds tighter than +=, so a valid word adds 1 whatever nonzero value
    // IsValidWord returns.
    for (const auto& query : fixture.queries) found += fixture.dict->IsValidWord(query, false) != 0;
    benchmark::DoNotOptimize(found);
  }
  // The queries are the same in every run, so a different count points to changed lookup results,
  // not to changed speed.
  state.counters["found"] = found;
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(fixture.queries.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteWordGraph(benchmark::State& state) {
  Fixture& fixture = SharedFixture();
  std::vector<char> bytes;
  for (auto _ : state) {
    SerializeWordGraph(fixture.words, fixture.set, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(BM_IsValidWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWordGraph)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
