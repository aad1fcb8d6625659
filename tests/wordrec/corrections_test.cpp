// Merges of quote and dash pairs, and the permuter of words the dictionaries hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/boxword.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "wordrec/corrections.h"

namespace vellacore {
namespace {

// Runs three word corrections on small hand-built words: merging quote and dash pairs, giving
// dictionary words a dictionary permuter, and making a repeated-character word uniform. A test
// builds its input with Word, which pairs a reading with one box per character, then calls a
// single correction and checks the resulting text or permuter and, where it matters, the boxes or
// rating cells. The character set is shared by the helpers and filled before each test, so the
// test that disables the double quote doesn't affect the others.
class CorrectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* c : {"a", "b", "o", "g", "d"}) Add(c, 1 | 2);
    // "7" gets the same 16 as the punctuation, so a word such as "77" contains no letter.
    for (const char* c : {"'", "\"", "`", "\u2018", "\u2019", "-", "~", "7"}) Add(c, 16);
  }
  void Add(const char* text, unsigned properties) {
    set_.insert_unichar(text);
    set_.set_property_bits(set_.id_of(text), properties);
  }
  // A word of the characters of text, one 10-wide box per character at the given lefts.
  std::unique_ptr<WERD_RES> Word(const std::vector<const char*>& text,
                                 std::vector<int> lefts = {}) {
    auto word = std::make_unique<WERD_RES>();
    word->uch_set = &set_;
    // Default boxes start 20 apart and are 10 wide (0-10, 20-30, ...), so neighbours never touch
    // unless a case passes its own lefts.
    if (lefts.empty()) {
      for (size_t i = 0; i < text.size(); ++i) lefts.push_back(static_cast<int>(i) * 20);
    }
    PolygonWord boxes;
    auto* choice = new WERD_CHOICE(&set_, static_cast<int>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
      boxes.blobs.push_back(PolygonBlob::MakeRectangle(TBOX(lefts[i], 0, lefts[i] + 10, 50)));
      choice->append_unichar_id(set_.id_of(text[i]), 1, 1.0f, -1.0f);
    }
    word->box_word = BoxWord::CopyFromNormalised(&boxes);
    // The word has no earlier choice, so this one becomes best_choice, which Text dereferences.
    word->OfferChoice(10, false, choice);
    return word;
  }
  std::string Text(const WERD_RES& word) const { return word.best_choice->unichar_string(); }
  UnicharSet set_;
};

TEST_F(CorrectionsTest, QuotePairsAndTouchingDashesMerge) {
  struct Case {
    const char* what;
    std::vector<const char*> text;
    std::vector<int> lefts;
    bool fix_hyphens;
    std::string expected;
  };
  // With lefts 20 and 28 the first dash ends at 30, past the start of the second, so the pair
  // touches. With lefts 20 and 35 a gap of 5 remains, and the pair must survive even with
  // fix_hyphens on. Quotes merge without that flag and across the default gap of 10.
  const std::vector<Case> cases = {
      {"two apostrophes", {"a", "'", "'", "b"}, {}, false, "a\"b"},
      {"grave and typographic", {"`", "\u2019", "a"}, {}, false, "\"a"},
      {"apart", {"'", "a", "'"}, {}, false, "'a'"},
      {"dashes without the fix", {"a", "-", "-", "b"}, {0, 20, 28, 40}, false, "a--b"},
      {"touching dashes", {"a", "-", "~", "b"}, {0, 20, 28, 40}, true, "a-b"},
      {"dashes with a gap", {"a", "-", "-", "b"}, {0, 20, 35, 50}, true, "a--b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto word = Word(c.text, c.lefts);
    const bool merged = FixQuotesAndHyphens(c.fix_hyphens, word.get());
    EXPECT_EQ(Text(*word), c.expected);
    std::string input;
    for (const char* t : c.text) input += t;
    // The return value must be true exactly when the text changed.
    EXPECT_EQ(merged, c.expected != input);
    // A merge has to drop a box along with the character: a''b goes from four of each to three.
    EXPECT_EQ(word->box_word->length(), static_cast<int>(word->best_choice->length()));
  }
  // No double quote in the set: nothing to merge into.
  set_.set_enabled(set_.id_of("\""), false);
  auto word = Word({"'", "'"});
  EXPECT_FALSE(FixQuotesAndHyphens(false, word.get()));
  EXPECT_EQ(Text(*word), "''");
}

TEST_F(CorrectionsTest, DictionaryWordsGetTheDictionaryPermuter) {
  Dict dict(&set_);
  std::vector<char> bytes;
  // "77" is listed on purpose: its case keeps the old permuter because it has no letter, not
  // because the graph lacks it.
  ASSERT_TRUE(SerializeWordGraph({"dog", "77"}, set_, &bytes));
  TFile fp;
  fp.OpenBuffer(bytes);
  auto dawg = std::make_unique<SquishedDawg>(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, 0);
  ASSERT_TRUE(dawg->Load(&fp));
  dict.AddOwnedGraph(std::move(dawg));
  // Built after the graph is handed over and before the first lookup.
  ASSERT_TRUE(dict.BuildSuccessors());
  struct Case {
    std::vector<const char*> text;
    int permuter;
    int expected;
  };
  const std::vector<Case> cases = {
      {{"d", "o", "g"}, PERMUTER_TOP_CHOICE, PERMUTER_SYSTEM_DICTIONARY},
      {{"d", "o", "g"}, PERMUTER_FREQUENT_WORDS_DICTIONARY, PERMUTER_FREQUENT_WORDS_DICTIONARY},
      {{"g", "o", "d"}, PERMUTER_TOP_CHOICE, PERMUTER_TOP_CHOICE},
      {{"7", "7"}, PERMUTER_TOP_CHOICE, PERMUTER_TOP_CHOICE},  // no letter
  };
  for (const Case& c : cases) {
    auto word = Word(c.text);
    word->best_choice->set_permuter(static_cast<uint8_t>(c.permuter));
    // True is expected only for the first case; a word already marked as a frequent word keeps
    // that permuter.
    EXPECT_EQ(OverridePermuter(dict, false, word->best_choice), c.expected != c.permuter);
    EXPECT_EQ(word->best_choice->permuter(), c.expected);
  }
}

TEST_F(CorrectionsTest, ARepeatedCharacterWordReadsItsMostFrequentCharacter) {
  auto word = Word({"-", "-", "~", "-"});
  word->ratings = new MATRIX(4, 1);
  const UnicharId dash = set_.id_of("-"), tilde = set_.id_of("~");
  // The tilde in blob 2 has the lowest, and so best, rating, yet the dash must win because it
  // fills three of the four places.
  const float ratings[] = {3.0f, 2.0f, 1.0f, 4.0f};
  for (int b = 0; b < 4; ++b) {
    auto* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    it.add_to_end(new BLOB_CHOICE(b == 2 ? tilde : dash, ratings[b], -1.0f, 0, 0.0f, 1.0f, 0.0f,
                                  BCC_STATIC_CLASSIFIER));
    // Each choice records its own cell, so the later column check shows that a dash taken from
    // blob 1 was renumbered for cell 2.
    list->first()->set_matrix_cell(b, b);
    word->ratings->put(b, b, list);
  }
  ASSERT_TRUE(FixRepeatedCharWord(word.get()));
  EXPECT_EQ(Text(*word), "----");
  EXPECT_TRUE(word->done);
  // The odd character's cell now leads with the best-rated dash.
  const BLOB_CHOICE* lead = word->ratings->get(2, 2)->first();
  EXPECT_EQ(lead->unichar_id(), dash);
  // 2.0 is the lowest of the dash ratings 3, 2 and 4.
  EXPECT_FLOAT_EQ(lead->rating(), 2.0f);
  EXPECT_EQ(lead->col(), 2);
  // The tilde stays in the list behind the added dash.
  EXPECT_EQ(word->ratings->get(2, 2)->length(), 2);
  // A reading that no cell holds is left alone.
  auto other = Word({"a", "a", "b"});
  // The cells stay empty, so although "a" fills two of three places there is no choice of it to
  // put into the third.
  other->ratings = new MATRIX(3, 1);
  EXPECT_FALSE(FixRepeatedCharWord(other.get()));
  EXPECT_EQ(Text(*other), "aab");
  EXPECT_FALSE(other->done);
}

}  // namespace
}  // namespace vellacore
