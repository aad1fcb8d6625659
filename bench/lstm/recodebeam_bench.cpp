// Beam search over a 300-position line with 110 output classes, as the recogniser sees a
// typical printed line: runs of one character's class separated by null runs, with some
// ambiguous positions; with and without a dictionary of 2000 words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "lstm/recodebeam.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// Decodes one artificial text line with the beam search, with and without a dictionary, and
// converts the best path to words. A shared fixture builds the character set, a pass-through
// recoder, 300 rows of class scores and a dictionary of random words. All random choices come from
// one generator in a fixed order, so both benchmarks see the same line. The row width equals the
// set size, which is why the set must be complete before the rows are made.
constexpr int kPositions = 300;
// One of the three special ids below 3. Characters are drawn as 0 or from 3 upwards, so the null
// class is not picked as a character.
constexpr int kNull = 2;

// Deterministic generator so that every run decodes the same line.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // Drops the low eight bits, which have short periods in a generator with a power-of-two
    // modulus.
    return state_ >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_ = 12345;
};

struct Fixture {
  UnicharSet set;
  UnicharCompress recoder;
  std::vector<std::vector<float>> rows;
  std::unique_ptr<Dict> dict;

  Fixture() {
    // 3 special entries + 107 characters = 110 classes.
    const std::string letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'\"()[]{}-+*/"
        "=<>@#$%&_|~^`\\";
    for (char c : letters) set.insert_unichar(std::string(1, c));
    // The string has 94 characters, so with the three special entries the set holds 97 and 13 are
    // added, from À to Ì.
    const int extra = 110 - set.size();
    for (int i = 0; i < extra; ++i) {
      // Latin-1 letters fill the set up to 110 entries.
      const char text[3] = {static_cast<char>(0xC3), static_cast<char>(0x80 + i), 0};
      set.insert_unichar(text);
    }
    // These ids are a to z because the lowercase letters were inserted first; reordering the
    // string would mark other characters.
    for (int id = 3; id < 29; ++id) set.set_property_bits(id, 3);
    recoder.MakePassThrough(set);
    const int classes = set.size();
    Lcg random;
    int position = 0;
    while (position < kPositions) {
      // A character (letters mostly, a space now and then) for 1-3 positions, then 1-3 nulls.
      const int character = random.Below(8) == 0 ? 0 : 3 + random.Below(26);
      const int alternative = 3 + random.Below(classes - 3);
      const bool ambiguous = random.Below(4) == 0;
      // The position test in both run loops cuts the last run short, so rows ends with exactly 300
      // entries.
      for (int run = 1 + random.Below(3); run > 0 && position < kPositions; --run, ++position) {
        // The small floor adds up to 0.02 over all classes. A clear row then totals about 0.9 +
        // 0.06 + 0.02 = 0.98, and an ambiguous one with two different characters about 0.55 + 0.35
        // + 0.06 + 0.02, the same.
        std::vector<float> row(classes, 0.02f / classes);
        row[character] = ambiguous ? 0.55f : 0.9f;
        if (ambiguous) row[alternative] = 0.35f;
        row[kNull] = 0.06f;
        rows.push_back(row);
      }
      for (int run = 1 + random.Below(3); run > 0 && position < kPositions; --run, ++position) {
        std::vector<float> row(classes, 0.02f / classes);
        row[kNull] = 0.9f;
        row[character] = 0.06f;
        rows.push_back(row);
      }
    }
    std::vector<std::string> words;
    // The generator continues from the line above, so any change to the number of draws there also
    // changes these words of 2 to 8 letters.
    for (int w = 0; w < 2000; ++w) {
      std::string word;
      for (int length = 2 + random.Below(7); length > 0; --length) {
        word += static_cast<char>('a' + random.Below(26));
      }
      words.push_back(word);
    }
    std::vector<char> bytes;
    SerializeWordGraph(words, set, &bytes);
    TFile fp;
    fp.OpenBuffer(bytes);
    auto dawg = std::make_unique<SquishedDawg>(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, 0);
    dawg->Load(&fp);
    dict = std::make_unique<Dict>(&set);
    dict->AddOwnedGraph(std::move(dawg));
    dict->BuildSuccessors();
  }
};

Fixture& SharedFixture() {
  static Fixture fixture;
  return fixture;
}

void DecodeLine(benchmark::State& state, bool with_dict) {
  Fixture& fixture = SharedFixture();
  RecodeBeamSearch search(fixture.recoder, kNull, false, with_dict ? fixture.dict.get() : nullptr);
  std::vector<DecodedWord> words;
  for (auto _ : state) {
    // Must run before PathToWords, which takes no scores and works on the path left by this call.
    search.DecodeLine(fixture.rows, RecodeBeamSearch::kDictRatio, RecodeBeamSearch::kCertOffset,
                      -25.0 / 7, &fixture.set);
    // The box width matches the scale: 300 positions of 4 pixels make 1200.
    search.PathToWords(TBOX(0, 0, 1200, 40), 4.0f, false, &fixture.set, &words);
    benchmark::DoNotOptimize(words.data());
  }
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["positions/s"] = benchmark::Counter(static_cast<double>(kPositions),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BeamSearchLine(benchmark::State& state) { DecodeLine(state, false); }
void BM_BeamSearchLineWithDictionary(benchmark::State& state) { DecodeLine(state, true); }

BENCHMARK(BM_BeamSearchLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BeamSearchLineWithDictionary)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
