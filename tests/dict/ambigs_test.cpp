// Ambiguity tables: the file form, the tables lines go to, and the dangerous-ambiguity check
// with its dictionary permutation and replacements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/matrix.h"
#include "ccstruct/ratngs.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "common/wordgraph_helpers.h"
#include "dict/ambigs.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "dict/stopper.h"

namespace vellacore {
namespace {

constexpr unsigned kAlpha = 1, kLower = 2, kUpper = 4, kPunct = 16;

class AmbigsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (char c = 'a'; c <= 'z'; ++c) Add(std::string(1, c), kAlpha | kLower);
    for (char c = 'A'; c <= 'Z'; ++c) Add(std::string(1, c), kAlpha | kUpper);
    for (char c = 'a'; c <= 'z'; ++c) {
      const UnicharId lower = set_.id_of(std::string(1, c));
      const UnicharId upper = set_.id_of(std::string(1, static_cast<char>(c - 'a' + 'A')));
      set_.set_other_case(lower, upper);
      set_.set_other_case(upper, lower);
    }
    for (const char* p : {"'", "\"", ",", "."}) Add(p, kPunct);
  }
  void Add(const std::string& text, unsigned properties) {
    set_.insert_unichar(text);
    set_.set_property_bits(set_.id_of(text), properties);
  }
  UnicharId Id(const char* text) const { return set_.id_of(text); }
  std::vector<UnicharId> Ids(const std::string& text) const {
    std::vector<UnicharId> ids;
    EXPECT_TRUE(set_.encode_string(text, true, &ids)) << text;
    return ids;
  }
  // A dictionary of the given words with the table text loaded (and no built-in table).
  std::unique_ptr<Dict> MakeDict(const std::vector<std::string>& words, const std::string& table) {
    auto dict = std::make_unique<Dict>(&set_);
    dict->AddOwnedGraph(WordGraphOf(words, set_));
    EXPECT_TRUE(dict->BuildSuccessors());
    dict->mutable_ambigs()->InitForCharset(set_);
    dict->mutable_ambigs()->LoadText(table, set_, 0, false);
    return dict;
  }
  // A word of one blob per character, unless states says otherwise.
  WERD_CHOICE Word(const std::string& text, std::vector<int> states = {}) const {
    const std::vector<UnicharId> ids = Ids(text);
    if (states.empty()) states.assign(ids.size(), 1);
    WERD_CHOICE choice(&set_, static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
      choice.append_unichar_id(ids[i], states[i], 1.0f, -1.0f);
    choice.set_permuter(PERMUTER_TOP_CHOICE);
    return choice;
  }
  UnicharSet set_;
};

TEST_F(AmbigsTest, FileFormsAndTheTablesLinesGoTo) {
  UnicharAmbigs ambigs;
  ambigs.InitForCharset(set_);
  const int stored = ambigs.LoadText(
      "v2\n"
      "m rn 0\n"
      "m rn 0\n"           // duplicate: dropped
      "m\trn 0\n"          // a tab is no field separator
      "m  rn 0\n"          // nor are two spaces
      "m rn x\n"           // type is no number
      "m rn\n"             // too few fields
      "q # 0\n"            // '#' is no character of the set
      "abcdefghijk a 0\n"  // eleven characters
      "'' \" 1\n"          // replaceable
      "c C 2\n"            // definite, but only a case difference
      "l I 2\n"            // definite one-to-one
      "rn m 0\r\n",        // a CR before the line end is dropped
      set_, 0, false);
  EXPECT_EQ(stored, 5);
  const std::vector<AmbigEntry>& m = ambigs.Dangerous(Id("m"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].correct_ids, Ids("rn"));
  EXPECT_TRUE(m[0].CorrectIsNgram());
  EXPECT_EQ(ambigs.Dangerous(Id("r")).size(), 1u);
  ASSERT_EQ(ambigs.Replaceable(Id("'")).size(), 1u);
  EXPECT_EQ(ambigs.Replaceable(Id("'"))[0].wrong_ngram, Ids("''"));
  EXPECT_TRUE(ambigs.Dangerous(Id("'")).empty());
  // A case pair written as definite is a case ambiguity in the dangerous table, and still a
  // one-to-one definite ambiguity.
  ASSERT_EQ(ambigs.Dangerous(Id("c")).size(), 1u);
  EXPECT_EQ(ambigs.Dangerous(Id("c"))[0].type, CASE_AMBIG);
  EXPECT_EQ(ambigs.OneToOneDefinite(Id("c")), std::vector<UnicharId>{Id("C")});
  EXPECT_EQ(ambigs.Dangerous(Id("l"))[0].type, DEFINITE_AMBIG);
  EXPECT_EQ(ambigs.OneToOneDefinite(Id("l")), std::vector<UnicharId>{Id("I")});
  EXPECT_TRUE(ambigs.OneToOneDefinite(Id("m")).empty());
  EXPECT_TRUE(ambigs.Dangerous(INVALID_UNICHAR_ID).empty());
  EXPECT_TRUE(ambigs.Dangerous(100000).empty());
}

TEST_F(AmbigsTest, OlderVersionsCountTheirCharacters) {
  UnicharAmbigs ambigs;
  ambigs.InitForCharset(set_);
  // Version 0 (no version line, no type), tabs and spaces both separate.
  EXPECT_EQ(ambigs.LoadText("1\tm\t2 r n\n2 r n 1 m\n0 m 1 n\n1 m 2 r\n1 # 1 n\n", set_, 0, false),
            2);
  ASSERT_EQ(ambigs.Dangerous(Id("m")).size(), 1u);
  EXPECT_EQ(ambigs.Dangerous(Id("m"))[0].correct_text, "rn");
  EXPECT_EQ(ambigs.Dangerous(Id("m"))[0].type, DANGEROUS_AMBIG);
  UnicharAmbigs v1;
  v1.InitForCharset(set_);
  EXPECT_EQ(v1.LoadText("v1\n2 ' ' 1 \" 1\n1 m 2 r n\n", set_, 0, false), 1);  // type needed
  EXPECT_EQ(v1.Replaceable(Id("'")).size(), 1u);
  // A table without a first line has no entries.
  UnicharAmbigs empty;
  empty.InitForCharset(set_);
  EXPECT_EQ(empty.LoadText("\nm rn 0\n", set_, 0, false), 0);
  EXPECT_TRUE(empty.empty());
}

TEST_F(AmbigsTest, DamagedTablesKeepOnlyTheirGoodLines) {
  struct Case {
    const char* what;
    std::string text;
    int stored;
  };
  const std::vector<Case> cases = {
      {"bytes that are no text", std::string("v2\n\xff\xfe \x80 0\nm rn 0\n", 17), 1},
      {"a line far too long", "v2\n" + std::string(5000, 'm') + " rn 0\nrn m 0\n", 1},
      {"no line end at the end", "v2\nm rn 0", 1},
      {"a version of its own", "v999\nm rn 0\n", 1},
      {"counts without characters", "3 m\n1\n2 r\n", 0},
      {"a count far too large", "99999999999 m 1 n\n", 0},
  };
  for (const Case& c : cases) {
    UnicharAmbigs ambigs;
    ambigs.InitForCharset(set_);
    EXPECT_EQ(ambigs.LoadText(c.text, set_, 0, false), c.stored) << c.what;
  }
}

TEST_F(AmbigsTest, AdaptationListsAreSortedBothWays) {
  UnicharAmbigs ambigs;
  ambigs.InitForCharset(set_);
  ambigs.LoadText("v2\nm rn 0\nm in 0\nn m 0\n", set_, 0, true);
  const std::vector<UnicharId>& m = ambigs.AmbigsForAdaption(Id("m"));
  EXPECT_EQ(m, (std::vector<UnicharId>{Id("r"), Id("n"), Id("i")}));  // descending ids
  EXPECT_EQ(ambigs.ReverseAmbigsForAdaption(Id("r")), std::vector<UnicharId>{Id("m")});
  EXPECT_EQ(ambigs.ReverseAmbigsForAdaption(Id("m")), std::vector<UnicharId>{Id("n")});
}

TEST_F(AmbigsTest, DangerousAmbiguitiesSpellingDictionaryWords) {
  struct Case {
    const char* what;
    const char* word;
    std::vector<int> states;
    bool no_dangerous;
    std::vector<DangerRecord> dangerous;  // only the dangerous fix points
  };
  const std::vector<Case> cases = {
      // "m" of one blob could be "rn": the n-gram covers that blob, so it can be cut.
      {"one blob for an n-gram", "com", {}, false, {{2, 3, true, true}}},
      {"two blobs for one character", "rnat", {}, false, {{0, 2, true, false}}},
      // The alternatives spell no dictionary word.
      {"no word", "cam", {}, true, {}},
      {"no table line", "dog", {}, true, {}},
      // A case ambiguity at the start of a word is never a danger.
      {"case at the start", "Dog", {}, true, {}},
      {"case inside", "dOg", {}, false, {}},
      // The character's blobs follow its states; every character of the other spelling that
      // covers several blobs is a danger too.
      {"wide characters", "com", {2, 1, 3}, false, {{0, 2, true, false}, {3, 6, true, true}}},
  };
  auto dict = MakeDict({"corn", "mat", "dog"}, "v2\nm rn 0\nrn m 0\nO o 0\nD d 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WERD_CHOICE choice = Word(c.word, c.states);
    std::vector<DangerRecord> fixpt;
    EXPECT_EQ(NoDangerousAmbig(*dict, &choice, &fixpt, false, nullptr), c.no_dangerous);
    std::vector<DangerRecord> dangerous;
    for (const DangerRecord& r : fixpt) {
      if (r.dangerous) dangerous.push_back(r);
    }
    ASSERT_EQ(dangerous.size(), c.dangerous.size());
    for (size_t i = 0; i < dangerous.size(); ++i) {
      EXPECT_EQ(dangerous[i].begin, c.dangerous[i].begin);
      EXPECT_EQ(dangerous[i].end, c.dangerous[i].end);
      EXPECT_EQ(dangerous[i].correct_is_ngram, c.dangerous[i].correct_is_ngram);
    }
  }
}

TEST_F(AmbigsTest, ReplaceableAmbiguitiesChangeTheWordAndItsCell) {
  auto dict = MakeDict({"dog"}, "v2\n'' \" 1\n");
  WERD_CHOICE choice = Word("a''b");
  MATRIX ratings(4, 2);
  for (int b = 0; b < 4; ++b) {
    auto* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    auto* blob_choice = new BLOB_CHOICE(choice.unichar_id(b), 2.0f, -1.0f, 0, 0.0f, 1.0f, 0.0f,
                                        BCC_STATIC_CLASSIFIER);
    blob_choice->set_matrix_cell(b, b);
    it.add_to_end(blob_choice);
    ratings.put(b, b, list);
  }
  std::vector<DangerRecord> fixpt;
  EXPECT_TRUE(NoDangerousAmbig(*dict, &choice, &fixpt, true, &ratings));
  ASSERT_EQ(choice.length(), 3u);
  EXPECT_EQ(choice.unichar_id(1), Id("\""));
  EXPECT_EQ(choice.state(1), 2u);
  ASSERT_EQ(fixpt.size(), 1u);
  EXPECT_EQ(fixpt[0].begin, 1);
  EXPECT_EQ(fixpt[0].end, 3);
  EXPECT_FALSE(fixpt[0].dangerous);
  // The joined cell holds the correct character with the summed rating.
  BLOB_CHOICE_LIST* cell = ratings.get(1, 2);
  ASSERT_NE(cell, nullptr);
  ASSERT_FALSE(cell->empty());
  EXPECT_EQ(cell->first()->unichar_id(), Id("\""));
  EXPECT_FLOAT_EQ(cell->first()->rating(), 4.0f);
  EXPECT_EQ(cell->first()->classifier(), BCC_AMBIG);
  // Without the fix the word stays.
  WERD_CHOICE kept = Word("a''b");
  EXPECT_TRUE(NoDangerousAmbig(*dict, &kept, nullptr, false, &ratings));
  EXPECT_EQ(kept.length(), 4u);
}

TEST_F(AmbigsTest, PermutationLimits) {
  auto dict = MakeDict({"ab"}, "v2\n");
  AmbigCandidate a;
  a.ids = {Id("a")};
  std::vector<std::vector<AmbigCandidate>> lists(kMaxPermutePositions + 1, {a});
  const DictionaryWord none = BestDictionaryWord(*dict, lists, 5.0f);
  EXPECT_TRUE(none.chars.empty());
  EXPECT_FLOAT_EQ(none.rating, 5.0f);
  // Pieces of one character must follow each other in order.
  AmbigCandidate b;
  b.ids = {Id("b")};
  AmbigCandidate piece0, piece1;
  piece0.ids = piece1.ids = {Id("b")};
  piece0.pieces = piece1.pieces = 2;
  piece1.piece = 1;
  piece0.rating = piece1.rating = -1.0f;
  const DictionaryWord found = BestDictionaryWord(*dict, {{a}, {piece0}, {piece1}}, 0.0f);
  ASSERT_EQ(found.chars.size(), 2u);
  EXPECT_EQ(found.chars[1].first, 1);
  EXPECT_EQ(found.chars[1].last, 2);
  EXPECT_FLOAT_EQ(found.rating, -2.0f);
  EXPECT_TRUE(BestDictionaryWord(*dict, {{a}, {piece1}, {piece0}}, 0.0f).chars.empty());
  // With no attempts left nothing is found.
  dict->config().max_permuter_attempts = 1;
  EXPECT_TRUE(BestDictionaryWord(*dict, {{a}, {b}}, 10.0f).chars.empty());
}

}  // namespace
}  // namespace vellacore
