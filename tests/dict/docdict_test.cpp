// The document dictionary and the word-pair test of the dictionary set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ccstruct/ratngs.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "common/wordgraph_helpers.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "dict/trie.h"

namespace vellacore {
namespace {

// Checks how a Dict learns words from a document, writes them to a file and judges pairs of
// neighbouring words. The fixture fills a character set by hand; LoadDict then turns word lists
// into graph bytes and passes them to the Dict through a reader. The tests build words with one
// certainty for all characters, feed them to LearnDocumentWord or IsKnownWordPair and compare the
// answers. Each test calls LoadDict before its first question, and changes to config() come after
// that load.
constexpr unsigned kAlpha = 1, kLower = 2, kUpper = 4, kDigit = 8, kPunct = 16;

class DocDictTest : public testing::Test {
 protected:
  void SetUp() override {
    for (char c = 'a'; c <= 'z'; ++c) Add(std::string(1, c), kAlpha | kLower);
    for (char c = 'A'; c <= 'Z'; ++c) Add(std::string(1, c), kAlpha | kUpper);
    for (char c = '0'; c <= '9'; ++c) Add(std::string(1, c), kDigit);
    for (const char* p : {"?", ".", ",", "("}) Add(p, kPunct);
    dict_ = std::make_unique<Dict>(&set_);
  }
  void Add(const std::string& text, unsigned properties) {
    set_.insert_unichar(text);
    set_.set_property_bits(set_.id_of(text), properties);
  }
  std::unique_ptr<SquishedDawg> Graph(const std::vector<std::string>& words, DawgKind kind,
                                      int permuter) {
    return WordGraphOf(words, set_, kind, permuter);
  }
  // Loads the system words, and the pairs as the bigram graph, through the container reader.
  void LoadDict(const std::vector<std::string>& words, const std::vector<std::string>& pairs) {
    std::vector<char> word_bytes, pair_bytes;
    ASSERT_TRUE(SerializeWordGraph(words, set_, &word_bytes));
    // An empty pair list is not serialised. pair_bytes then stays empty and the reader answers
    // false for the bigram graph, which the last check of KnownWordPairs relies on.
    if (!pairs.empty()) {
      ASSERT_TRUE(SerializeWordGraph(pairs, set_, &pair_bytes));
    }
    // The lambda captures the byte buffers by reference. They are locals of this function, so the
    // reader may be used only while LoadDict runs.
    const Dict::ComponentReader reader = [&](int id, TFile* fp) {
      if (id == VELLDATA_WORD_DAWG) return fp->OpenBuffer(word_bytes);
      if (id == VELLDATA_BIGRAM_DAWG && !pair_bytes.empty()) return fp->OpenBuffer(pair_bytes);
      return false;
    };
    // Each load its own name in the shared graph cache.
    static int loads = 0;
    ASSERT_TRUE(dict_->Load(
        "eng", "docdict_test_" + std::to_string(getpid()) + "_" + std::to_string(++loads) + "/",
        reader));
  }
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  WERD_CHOICE Word(const std::string& text, float certainty) const {
    std::vector<UnicharId> ids;
    EXPECT_TRUE(set_.encode_string(text, true, &ids)) << text;
    WERD_CHOICE choice(&set_, static_cast<int>(ids.size()));
    for (UnicharId id : ids) choice.append_unichar_id(id, 1, 1.0f, certainty);
    return choice;
  }
  // Asks the document words alone, not the whole dictionary. That is why dog, a system word, is
  // still expected to be absent here.
  bool InDocument(const std::string& text) const {
    std::vector<UnicharId> ids;
    set_.encode_string(text, true, &ids);
    return dict_->document_words()->IsWord(ids);
  }
  UnicharSet set_;
  std::unique_ptr<Dict> dict_;
};

TEST_F(DocDictTest, WordsEnterTheDocumentDictionaryByCertaintyAndLength) {
  LoadDict({"dog"}, {});
  struct Case {
    const char* what;
    const char* word;
    float certainty;
    bool first, second;  // learned at the first and the second sighting
  };
  // With the pending threshold at -5, zork at -1 is learned at once, and its second sighting gives
  // false because the word is known by then. blip at -3 is not learned at first, only when it
  // comes again.
  const std::vector<Case> cases = {
      {"confident", "zork", -1.0f, true, false},
      {"middling, seen twice", "blip", -3.0f, false, true},
      {"two upper-case letters, seen twice", "QX", -1.0f, false, true},
      {"two letters of other case", "qx", -1.0f, false, false},
      {"four equal letters in a row", "baaaab", -1.0f, false, false},
      {"already a dictionary word", "dog", -1.0f, false, false},
      {"one character", "z", -1.0f, false, false},
  };
  dict_->config().doc_dict_pending_threshold = -5.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dict_->LearnDocumentWord(Word(c.word, c.certainty), ""), c.first);
    EXPECT_EQ(dict_->LearnDocumentWord(Word(c.word, c.certainty), ""), c.second);
    EXPECT_EQ(InDocument(c.word), c.first || c.second);
  }
  // Below the pending threshold a middling word is never kept.
  dict_->config().doc_dict_pending_threshold = -2.5;
  // Two sightings are needed to show this: -3 lies under the new limit of -2.5, so the first must
  // leave nothing for the second to build on. With the limit at -5, blip was learned at the same
  // certainty.
  EXPECT_FALSE(dict_->LearnDocumentWord(Word("vrop", -3.0f), ""));
  EXPECT_FALSE(dict_->LearnDocumentWord(Word("vrop", -3.0f), ""));
  // Learned words count as dictionary words.
  EXPECT_EQ(dict_->IsValidWord(Word("zork", -1.0f), false), PERMUTER_DOCUMENT_DICTIONARY);
}

TEST_F(DocDictTest, SavedDocumentWordsAreAppended) {
  LoadDict({"dog"}, {});
  dict_->config().save_doc_words = true;
  const std::string path = ::testing::TempDir() + "/docdict_" + std::to_string(getpid()) + ".doc";
  // Learning appends, so a file left by an earlier run would put extra lines before the expected
  // ones.
  std::remove(path.c_str());
  EXPECT_TRUE(dict_->LearnDocumentWord(Word("zork", -1.0f), path));
  EXPECT_TRUE(dict_->LearnDocumentWord(Word("blat", -1.0f), path));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string expected;
  // One line per word, in the order learned. Taking the text from set_ keeps the test independent
  // of how debug_text formats a character.
  for (const char* word : {"zork", "blat"}) {
    for (const char* c = word; *c != '\0'; ++c) {
      expected += set_.debug_text(set_.id_of(std::string(1, *c))) + " ";
    }
    expected += "\n";
  }
  EXPECT_EQ(text.str(), expected);
  std::remove(path.c_str());
  // A file that cannot be opened loses the line, not the word.
  EXPECT_TRUE(dict_->LearnDocumentWord(Word("quim", -1.0f), "/nonexistent-dir/x.doc"));
  EXPECT_TRUE(InDocument("quim"));
}

TEST_F(DocDictTest, KnownWordPairs) {
  LoadDict({"dog"}, {"of the", "page ??", "in ?"});
  struct Case {
    const char* first;
    const char* second;
    bool known;
  };
  const std::vector<Case> cases = {
      {"of", "the", true},   {"(of", "the.", true},  // leading and trailing punctuation do not
                                                     // count
      {"page", "12", true},                          // digits are alike
      {"page", "47", true},  {"page", "123", false}, {"in", "7,", true}, {"of", "them", false},
      {"the", "of", false},  {"..", "dog", true},  // a short word of punctuation only goes with
                                                   // anything
      {"...", "dog", false},
  };
  ASSERT_NE(dict_->GetBigramDawg(), nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(dict_->IsKnownWordPair(Word(c.first, -1.0f), Word(c.second, -1.0f)), c.known)
        << c.first << " " << c.second;
  }
  // Without a bigram graph no pair is known.
  dict_ = std::make_unique<Dict>(&set_);
  LoadDict({"dog"}, {});
  EXPECT_FALSE(dict_->IsKnownWordPair(Word("of", -1.0f), Word("the", -1.0f)));
}

}  // namespace
}  // namespace vellacore
