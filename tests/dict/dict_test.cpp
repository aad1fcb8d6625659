// Word graphs, tries, the graph writer, the stored-form reader and the dictionary set's letter
// and word tests, over a small hand-made character set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/serialis.h"
#include "dict/dawg.h"
#include "dict/dawgcache.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "dict/trie.h"

namespace vellacore {
namespace {

// Checks the dictionary code from the bit layout of a single edge up to the decision whether a
// recognized word is accepted. Word lists are encoded as character ids, written as a stored graph
// and loaded back, so the standard graphs that the dictionary tests query have passed through both
// the writer and the reader. The order of calls matters: graphs are added first, then the
// successor table is built, and it is built again once user words or patterns have joined.
// Letter-by-letter tests carry their state in two position lists that change places after each
// letter.
constexpr unsigned kAlpha = 1, kLower = 2, kUpper = 4, kDigit = 8, kPunct = 16;

// Takes one byte as one character, so the characters given must be ASCII. The insertion comes
// first because the property bits are set through the id that the new entry receives.
void AddCharacters(UnicharSet* set, const std::string& characters, unsigned properties) {
  for (char c : characters) {
    const std::string text(1, c);
    set->insert_unichar(text);
    set->set_property_bits(set->id_of(text), properties);
  }
}

// Space, the two special entries, a-z, A-Z, 0-9 and some punctuation.
void MakeCharacterSet(UnicharSet* set) {
  AddCharacters(set, "abcdefghijklmnopqrstuvwxyz", kAlpha | kLower);
  AddCharacters(set, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kAlpha | kUpper);
  AddCharacters(set, "0123456789", kDigit);
  // The hyphen, apostrophe and backslash are needed by the tests of hyphen ids, quoted words and
  // escaped patterns. The question mark is left out, and the component test relies on that when it
  // expects an invalid id for it.
  AddCharacters(set, "(),.'-\\", kPunct);
}

// A text that cannot be encoded fails the running test without stopping it, so the caller goes on
// with whatever ids were produced.
std::vector<UnicharId> Encode(const UnicharSet& set, const std::string& text) {
  std::vector<UnicharId> ids;
  EXPECT_TRUE(set.encode_string(text, true, &ids)) << text;
  return ids;
}

// Returns null when the bytes are refused, which lets the tests of damaged data compare the result
// with nullptr. The type and permuter are supplied by the caller.
std::unique_ptr<SquishedDawg> LoadGraph(const std::vector<char>& bytes, DawgKind type,
                                        int permuter) {
  TFile fp;
  fp.OpenBuffer(bytes);
  auto dawg = std::make_unique<SquishedDawg>(type, "eng", permuter, 0);
  if (!dawg->Load(&fp)) return nullptr;
  return dawg;
}

// Goes through the stored form instead of querying a trie directly, so an error in the writer or
// in the reader shows up in each test that uses these graphs. The result is null if the written
// bytes do not load.
std::unique_ptr<SquishedDawg> BuildGraph(const std::vector<std::string>& words,
                                         const UnicharSet& set, DawgKind type, int permuter) {
  std::vector<char> bytes;
  EXPECT_TRUE(SerializeWordGraph(words, set, &bytes));
  return LoadGraph(bytes, type, permuter);
}

// The process id keeps test programs that run at the same time from using each other's files.
// Nothing is created here, and a test that writes to the path has to remove the file itself.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/dict_test_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps carriage returns and bytes above 127 exactly as given. The stream closes on
// return, so the content is complete before a loader opens the file.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// The letter field must be wide enough for the set size itself, not just for the largest id: 127
// fits in 7 bits, while 128 needs 8 although its largest id is 127. Three flag bits follow, and
// the next-node field starts right after them.
TEST(WordGraphLayout, BitsFollowCharacterSetSize) {
  struct Case {
    int size;
    int letter_bits;
  };
  for (const Case& c :
       {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{111, 7}, Case{127, 7}, Case{128, 8}}) {
    Trie trie(DAWG_WORD, "eng", PERMUTER_USER_DICTIONARY, c.size, 0);
    EXPECT_EQ(trie.flag_start_bit(), c.letter_bits) << c.size;
    EXPECT_EQ(trie.next_node_start_bit(), c.letter_bits + 3) << c.size;
  }
  // With 111 characters the letter fills bits 0 to 6 (0x7F), the flags fill bits 7 to 9 (0x380),
  // and all bits from 10 upward hold the next node.
  Trie trie(DAWG_WORD, "eng", PERMUTER_USER_DICTIONARY, 111, 0);
  EXPECT_EQ(trie.letter_mask(), 0x7Fu);
  EXPECT_EQ(trie.flags_mask(), 0x380u);
  EXPECT_EQ(trie.next_node_mask(), ~static_cast<EDGE_RECORD>(0) << 10);
}

// Each node of the trie has at most one forward edge per letter.
void ExpectUniqueLetters(const Trie& trie) {
  // The letter set is made anew for each node, because the same letter may well appear in
  // different nodes. A second insertion of a letter returns false and so exposes a duplicate edge.
  for (const TrieNode& node : trie.nodes()) {
    std::set<UnicharId> letters;
    for (EDGE_RECORD record : node.forward_edges) {
      EXPECT_TRUE(letters.insert(trie.LetterOfRecord(record)).second);
    }
  }
}

TEST(TrieInsert, WordsWhosePrefixIsAWordStayReachable) {
  UnicharSet set;
  MakeCharacterSet(&set);
  // The orders put a prefix before, after and between its longer words. The last one also inserts
  // "b" again at the end, when it is already both a word and the start of others.
  const std::vector<std::vector<std::string>> orders = {
      {"a", "ab"}, {"ab", "a"}, {"abc", "a", "ab"}, {"a", "abc", "ab"}, {"b", "ba", "bab", "b"}};
  for (const auto& order : orders) {
    Trie trie(DAWG_WORD, "eng", PERMUTER_USER_DICTIONARY, set.size(), 0);
    for (const std::string& word : order) ASSERT_TRUE(trie.InsertWord(Encode(set, word), nullptr));
    for (const std::string& word : order) {
      EXPECT_TRUE(trie.IsWord(Encode(set, word))) << word << " after " << order.size();
    }
    EXPECT_FALSE(trie.IsWord(Encode(set, "abcd")));
    EXPECT_FALSE(trie.IsWord(Encode(set, "c")));
    ExpectUniqueLetters(trie);
    // The root keeps exactly one backward edge per edge that ends at it: an edge given a node
    // of its own when a longer word arrives loses its root twin, whatever its place.
    size_t ends_at_root = 0;
    // Node 0 is the root, and an edge after which no word goes on points back to it. After "a" the
    // edge 'a' ends there; after "ab" the edge 'a' leads to a new node and only 'b' ends at the
    // root. The count is thus still 1, and a backward edge left over from 'a' would make the two
    // sides differ.
    for (const TrieNode& node : trie.nodes()) {
      for (EDGE_RECORD record : node.forward_edges)
        ends_at_root += trie.NextNodeOfRecord(record) == 0;
    }
    EXPECT_EQ(ends_at_root, trie.nodes()[0].backward_edges.size());
  }
}

// A set size of 10 allows the ids 0 to 9, so -1 and 10 lie just outside on either side, and 9 is
// the largest id accepted.
TEST(TrieInsert, RefusesEmptyWordsAndIdsOutsideTheSet) {
  Trie trie(DAWG_WORD, "eng", PERMUTER_USER_DICTIONARY, 10, 0);
  EXPECT_FALSE(trie.InsertWord({}, nullptr));
  EXPECT_FALSE(trie.InsertWord({3, -1}, nullptr));
  EXPECT_FALSE(trie.InsertWord({3, 10}, nullptr));
  // The refused words began with the valid id 3, so this also shows that a refusal leaves no
  // partial path behind.
  EXPECT_TRUE(trie.empty());
  EXPECT_TRUE(trie.InsertWord({3, 9}, nullptr));
  EXPECT_TRUE(trie.IsWord({3, 9}));
  EXPECT_TRUE(trie.IsPrefix({3}));
  EXPECT_FALSE(trie.IsWord({3}));
}

TEST(WordGraphWriter, WhatItWritesTheReaderFinds) {
  UnicharSet set;
  MakeCharacterSet(&set);
  const std::vector<std::string> words = {"dog",   "dogs",    "do",  "cat", "cats",     "catalog",
                                          "a",     "an",      "and", "bat", "bats",     "Dog",
                                          "x-ray", "o'clock", "dog", "zzz", "cataloged"};
  auto dawg = BuildGraph(words, set, DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY);
  ASSERT_NE(dawg, nullptr);
  for (const std::string& word : words) EXPECT_TRUE(dawg->IsWord(Encode(set, word))) << word;
  // These are near misses: beginnings of words such as "ca" and "zz", a tail such as "og", and
  // words with one letter too many such as "catss" and "zzzz".
  for (const char* word : {"ca", "dogz", "x", "catss", "og", "b", "zz", "zzzz"}) {
    EXPECT_FALSE(dawg->IsWord(Encode(set, word))) << word;
  }
  EXPECT_TRUE(dawg->IsPrefix(Encode(set, "catal")));
  // Exactly one edge per letter in every node: walk each node's run of edges.
  const std::vector<EDGE_RECORD>& edges = dawg->edges();
  // A node is a run of consecutive edges whose last one carries the marker flag. The letters seen
  // are therefore forgotten at each marker, and a repeated letter counts as an error only inside
  // one run.
  std::set<UnicharId> letters;
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_TRUE(letters.insert(dawg->LetterOfRecord(edges[i])).second) << "edge " << i;
    if (dawg->MarkerOfRecord(edges[i])) letters.clear();
  }
  // Equal suffixes are shared: "dogs", "cats", "bats" end in one "s" node.
  Trie trie(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, set.size(), 0);
  // The same words go into a plain trie to get an edge count for comparison. The stored graph must
  // come out smaller, which it does by letting words share their endings.
  for (const std::string& word : words) trie.InsertWord(Encode(set, word), nullptr);
  size_t trie_edges = 0;
  for (const TrieNode& node : trie.nodes()) trie_edges += node.forward_edges.size();
  EXPECT_LT(edges.size(), trie_edges);
}

TEST(WordGraphWriter, DuplicatesAndUnknownCharactersChangeNothing) {
  UnicharSet set;
  MakeCharacterSet(&set);
  std::vector<char> once;
  std::vector<char> twice;
  ASSERT_TRUE(SerializeWordGraph({"bat", "cat"}, set, &once));
  // Reversed order, a repeated word, an empty word and a word with a character outside the set
  // must all leave the bytes unchanged. The last one has to be dropped whole: keeping its known
  // letters would add "bt" and change the graph.
  ASSERT_TRUE(SerializeWordGraph({"cat", "bat", "cat", "", "b\xC3\xA9t"}, set, &twice));
  EXPECT_EQ(once, twice);
  std::vector<char> none;
  // Once the empty and the unknown entries are dropped no word is left, and that is reported as a
  // failure instead of being written as an empty graph.
  EXPECT_FALSE(SerializeWordGraph({"", "\xC3\xA9"}, set, &none));
}

TEST(WordGraphWriter, WritesAFileTheLoaderReads) {
  UnicharSet set;
  MakeCharacterSet(&set);
  const std::string path = TempPath("words.dawg");
  ASSERT_TRUE(WriteWordGraph({"alpha", "beta"}, set, path));
  TFile fp;
  ASSERT_TRUE(fp.OpenFile(path));
  // The component number decides the kind and permuter of the loaded graph: 19 gives a word graph
  // of the system dictionary.
  auto dawg = Dict::LoadComponentGraph(19, "eng", &fp, 0);
  ASSERT_NE(dawg, nullptr);
  EXPECT_EQ(dawg->type(), DAWG_WORD);
  EXPECT_EQ(dawg->permuter(), PERMUTER_SYSTEM_DICTIONARY);
  EXPECT_TRUE(dawg->IsWord(Encode(set, "beta")));
  // The file is opened afresh, so the null result comes from component number 17 and not from a
  // reader that has already reached the end of its data.
  TFile again;
  ASSERT_TRUE(again.OpenFile(path));
  EXPECT_EQ(Dict::LoadComponentGraph(17, "eng", &again, 0), nullptr) << "not a graph component";
  std::remove(path.c_str());
  // The writer does not create missing folders; it returns false when the file cannot be opened.
  EXPECT_FALSE(WriteWordGraph({"alpha"}, set, TempPath("missing-dir/x/words.dawg")));
}

TEST(SquishedDawgLoad, RefusesMalformedData) {
  UnicharSet set;
  MakeCharacterSet(&set);
  std::vector<char> good;
  ASSERT_TRUE(SerializeWordGraph({"ab", "abc", "b"}, set, &good));
  // The undamaged bytes must load first. Otherwise the refusals below could have some cause other
  // than the damage done in each case.
  ASSERT_NE(LoadGraph(good, DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY), nullptr);
  // This trie stays empty and serves only for its bit layout. It is given the same set size as the
  // stored graph, so its masks and shifts fit the stored records.
  Trie layout(DAWG_WORD, "", 0, set.size(), 0);
  // The header is 2 bytes of magic, 4 of set size and 4 of edge count, followed by 8-byte edge
  // records. Record 1 therefore starts at byte 18, which is not a multiple of 8, and the records
  // are copied with memcpy instead of being read through a pointer.
  constexpr size_t kHeader = 2 + 4 + 4;
  // Rewrites edge record `index` of a stored graph through `change` (unaligned storage).
  auto edit_edge = [&](std::vector<char>* bytes, size_t index,
                       const std::function<EDGE_RECORD(EDGE_RECORD)>& change) {
    EDGE_RECORD record;
    std::memcpy(&record, bytes->data() + kHeader + 8 * index, sizeof(record));
    record = change(record);
    std::memcpy(bytes->data() + kHeader + 8 * index, &record, sizeof(record));
  };
  // Replaces only the next-node field and keeps the letter and flags, so the target of the edge is
  // the single thing wrong with the record.
  auto with_next = [&](EDGE_RECORD record, EDGE_RECORD next) {
    return (record & ~layout.next_node_mask()) | (next << layout.next_node_start_bit());
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<char>*)> damage;
  };
  // Offsets follow the header: bytes 2 to 5 are the set size and 6 to 9 the edge count, so setting
  // the top bit of byte 9 makes a little-endian count negative. Cutting 3 bytes leaves the last
  // record with 5 of its 8, and a length of 5 ends inside the set size.
  const std::vector<Case> cases = {
      {"bad magic", [](std::vector<char>* b) { (*b)[0] = 43; }},
      {"zero set size", [](std::vector<char>* b) { std::fill(b->begin() + 2, b->begin() + 6, 0); }},
      {"zero edges", [](std::vector<char>* b) { std::fill(b->begin() + 6, b->begin() + 10, 0); }},
      {"negative edges", [](std::vector<char>* b) { (*b)[9] = static_cast<char>(0x80); }},
      {"truncated edges", [](std::vector<char>* b) { b->resize(b->size() - 3); }},
      {"truncated header", [](std::vector<char>* b) { b->resize(5); }},
      {"edge past the graph",
       [&](std::vector<char>* b) {
         edit_edge(b, 0, [&](EDGE_RECORD r) { return with_next(r, 1000); });
       }},
      {"edge into the middle of a node",
       [&](std::vector<char>* b) {
         // Root edges are 'a' and 'b' (two of them): point 'a' at the root's second edge.
         edit_edge(b, 0, [&](EDGE_RECORD r) { return with_next(r, 1); });
       }},
      {"last node without marker",
       [&](std::vector<char>* b) {
         const size_t count = (b->size() - kHeader) / 8;
         // The marker constant is numbered from the first flag bit, so it must be shifted to the
         // place of the flags before it is cleared. Without the marker, the run of edges of the
         // last node has no end.
         edit_edge(b, count - 1, [&](EDGE_RECORD r) {
           return r & ~(static_cast<EDGE_RECORD>(kMarkerFlag) << layout.flag_start_bit());
         });
       }},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the damages do not add up.
    std::vector<char> bytes = good;
    c.damage(&bytes);
    EXPECT_EQ(LoadGraph(bytes, DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY), nullptr) << c.name;
  }
}

// Gives each test its own character set and dictionary. The dictionary works through a pointer to
// the set and may add entries to it, as loading patterns does. The set is declared first so that
// it is destroyed after the dictionary.
class DictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeCharacterSet(&set_);
    dict_ = std::make_unique<Dict>(&set_);
  }
  // Punctuation: a bare word, in brackets, followed by , or . ; numbers of 1 to 3 digits.
  void AddStandardGraphs() {
    // The space marks where the word goes, so "( )." accepts "(tree).". The order of the three
    // additions fixes the graph indexes that later tests use: 0 for punctuation, 1 for words, 2
    // for numbers.
    dict_->AddOwnedGraph(BuildGraph({" ", "( )", " ,", " .", "( ).", "' '"}, set_, DAWG_PUNCTUATION,
                                    PERMUTER_PUNCTUATION));
    dict_->AddOwnedGraph(BuildGraph({"dog", "dogs", "cat", "cats", "tree", "trees"}, set_,
                                    DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY));
    // Here each space stands for one digit: " . " accepts "4.5", and the longest run has three,
    // which is why "1234" is refused.
    dict_->AddOwnedGraph(BuildGraph({" ", "  ", "   ", " . "}, set_, DAWG_NUMBER, PERMUTER_NUMBER));
    ASSERT_TRUE(dict_->BuildSuccessors());
  }
  // The result is the permuter of the graph that accepted the text, or PERMUTER_NONE, so a test
  // sees which dictionary a word was found in and not only that it was found.
  int Valid(const std::string& text, bool numbers_ok = true) {
    return dict_->IsValidWord(Encode(set_, text), numbers_ok);
  }

  UnicharSet set_;
  std::unique_ptr<Dict> dict_;
};

TEST_F(DictTest, WholeWordsWithPunctuationAndNumbers) {
  AddStandardGraphs();
  struct Case {
    const char* text;
    int permuter;
  };
  // Besides plain words, the refused cases cover a bracket without its partner, two words run
  // together, a number longer than its patterns and a word followed by a digit.
  for (const Case& c :
       {Case{"dog", PERMUTER_SYSTEM_DICTIONARY}, Case{"dogs", PERMUTER_SYSTEM_DICTIONARY},
        Case{"(dog)", PERMUTER_SYSTEM_DICTIONARY}, Case{"cat,", PERMUTER_SYSTEM_DICTIONARY},
        Case{"(tree).", PERMUTER_SYSTEM_DICTIONARY}, Case{"'cat'", PERMUTER_SYSTEM_DICTIONARY},
        Case{"do", PERMUTER_NONE}, Case{"(dog", PERMUTER_NONE}, Case{"dog)", PERMUTER_NONE},
        Case{"dogcat", PERMUTER_NONE}, Case{"cow", PERMUTER_NONE}, Case{"7", PERMUTER_NUMBER},
        Case{"123", PERMUTER_NUMBER}, Case{"4.5", PERMUTER_NUMBER}, Case{"(42)", PERMUTER_NUMBER},
        Case{"1234", PERMUTER_NONE}, Case{"dog7", PERMUTER_NONE}}) {
    EXPECT_EQ(Valid(c.text), c.permuter) << c.text;
  }
  EXPECT_EQ(Valid("123", false), PERMUTER_NONE);
  EXPECT_EQ(Valid(""), PERMUTER_NONE);
}

TEST_F(DictTest, SuccessorsAndInitialPositions) {
  AddStandardGraphs();
  // The punctuation graph leads to words and numbers, and each of those leads back to it. This is
  // how a lookup enters a word after an opening bracket and returns for the closing one.
  EXPECT_EQ(dict_->SuccessorsOf(0), (std::vector<int>{1, 2}));
  EXPECT_EQ(dict_->SuccessorsOf(1), (std::vector<int>{0}));
  EXPECT_EQ(dict_->SuccessorsOf(2), (std::vector<int>{0}));
  // The punctuation graph accepts a bare word, so words and numbers start through it.
  DictPositionList positions;
  dict_->DefaultInitialPositions(&positions, false);
  ASSERT_EQ(positions.size(), 1u);
  // The single start has no word graph yet (-1) and stands at the beginning of punctuation graph
  // 0.
  EXPECT_EQ(positions[0], DictPosition(-1, NO_EDGE, 0, NO_EDGE, false));

  // Without a punctuation graph the word graph and the number graph each supply a start of their
  // own, which gives two positions, and a bare word is still found.
  Dict plain(&set_);
  plain.AddOwnedGraph(BuildGraph({"dog"}, set_, DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY));
  plain.AddOwnedGraph(BuildGraph({" "}, set_, DAWG_NUMBER, PERMUTER_NUMBER));
  ASSERT_TRUE(plain.BuildSuccessors());
  positions.clear();
  plain.DefaultInitialPositions(&positions, false);
  EXPECT_EQ(positions.size(), 2u);
  EXPECT_EQ(plain.IsValidWord(Encode(set_, "dog"), false), PERMUTER_SYSTEM_DICTIONARY);
  Dict empty(&set_);
  EXPECT_FALSE(empty.BuildSuccessors());
}

TEST_F(DictTest, LetterTestReportsWordEndsInsidePunctuation) {
  AddStandardGraphs();
  // One list holds the positions reached so far and the other receives those after the next
  // letter. Swapping the pointers after each letter makes the new positions the active ones;
  // without the swap, each letter would be tested from the start of the word.
  DictPositionList lists[2];
  dict_->DefaultInitialPositions(&lists[0], false);
  LetterTestArgs args(&lists[0], &lists[1], PERMUTER_NONE);
  std::vector<bool> ends;
  for (UnicharId id : Encode(set_, "(dog)")) {
    EXPECT_NE(dict_->def_letter_is_okay(&args, set_, id, false), PERMUTER_NONE);
    ends.push_back(args.valid_end);
    std::swap(args.active_dawgs, args.updated_dawgs);
  }
  // "(dog" is inside unfinished brackets; only the closing bracket completes the word.
  EXPECT_EQ(ends, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(args.permuter, PERMUTER_SYSTEM_DICTIONARY);
  // After the closing bracket, id 0 fits no continuation. The refusal also resets the permuter in
  // the arguments, which until then named the system dictionary.
  EXPECT_EQ(dict_->def_letter_is_okay(&args, set_, 0, false), PERMUTER_NONE);
  EXPECT_EQ(args.permuter, PERMUTER_NONE);
}

TEST_F(DictTest, DigitsShareTheNumberGraphEdge) {
  AddStandardGraphs();
  // Collects the number-graph edges reached by three different digits. A set size of 1 shows that
  // they all took the same edge, and also that the number graph was reached at all.
  std::set<EDGE_REF> number_edges;
  for (const char* digit : {"0", "3", "9"}) {
    DictPositionList active;
    DictPositionList updated;
    dict_->DefaultInitialPositions(&active, false);
    LetterTestArgs args(&active, &updated, PERMUTER_NONE);
    EXPECT_EQ(dict_->def_letter_is_okay(&args, set_, set_.id_of(digit), true), PERMUTER_NUMBER);
    EXPECT_TRUE(args.valid_end);
    for (const DictPosition& position : updated) {
      if (position.dawg_index == 2) number_edges.insert(position.dawg_ref);
    }
  }
  EXPECT_EQ(number_edges.size(), 1u);
}

TEST_F(DictTest, UserWordsTakeEffect) {
  AddStandardGraphs();
  const std::string path = TempPath("user.words");
  // The file mixes a carriage return, a repeated word, an empty line, a word outside the set and a
  // last line without a line end. The good words around them must still load.
  WriteFile(path, "zebra\r\nquokka\nzebra\n\nb\xC3\xA9t\nwombat");
  dict_->config().user_words_file = path;
  const int before = dict_->NumDawgs();
  dict_->LoadUserTries("eng");
  // The successors were first built without the user graph. They are built again so that the
  // punctuation graph leads to it as well, as "(wombat)." needs.
  ASSERT_TRUE(dict_->BuildSuccessors());
  ASSERT_EQ(dict_->NumDawgs(), before + 1);
  EXPECT_EQ(Valid("zebra"), PERMUTER_USER_DICTIONARY);
  EXPECT_EQ(Valid("(wombat)."), PERMUTER_USER_DICTIONARY);
  EXPECT_EQ(Valid("quokk"), PERMUTER_NONE);
  EXPECT_EQ(Valid("dog"), PERMUTER_SYSTEM_DICTIONARY);
  std::remove(path.c_str());

  Dict missing(&set_);
  missing.config().user_words_file = TempPath("no-such-file");
  missing.LoadUserTries("eng");
  EXPECT_EQ(missing.NumDawgs(), 0);
}

// A folder given as a word or pattern file opens but holds no lines: said, not ignored.
TEST_F(DictTest, UserFilesThatAreFoldersAreReported) {
  const std::string folder = ::testing::TempDir();
  for (bool patterns : {false, true}) {
    SCOPED_TRACE(patterns ? "patterns" : "words");
    // A new dictionary for each pass keeps the setting of one pass out of the other, so only one
    // kind of file is tried at a time.
    Dict dict(&set_);
    (patterns ? dict.config().user_patterns_file : dict.config().user_words_file) = folder;
    // The capture starts before the load and ends before the checks. Both the general message
    // about the folder and the one specific to the kind of file must appear.
    testing::internal::CaptureStderr();
    dict.LoadUserTries("eng");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dict.NumDawgs(), 0);
    EXPECT_NE(std::string::npos, messages.find("Error, " + folder + " is a folder")) << messages;
    EXPECT_NE(std::string::npos,
              messages.find(patterns ? "Error opening pattern file " : "Error: failed to load "))
        << messages;
  }
}

TEST_F(DictTest, UserPatternsTakeEffect) {
  const std::string path = TempPath("user.patterns");
  // Five lines: digits repeated, "ab" with a literal backslash, an unknown escape, a capital
  // followed by repeated small letters, and "x" with a punctuation mark. The third is refused as a
  // whole, so "x5" stays unknown, while the lines after it still count.
  WriteFile(path, "\\d\\*\nab\\\\\n\\x\\d\n\\A\\a\\*\nx\\p\n");
  dict_->config().user_patterns_file = path;
  const int size_before = set_.size();
  dict_->LoadUserTries("eng");
  ASSERT_TRUE(dict_->BuildSuccessors());
  EXPECT_EQ(set_.size(), size_before + 6) << "six pattern classes are added";
  struct Case {
    const char* text;
    int permuter;
  };
  // A repeated class needs at least one character: "Hello" fits the capital with its small
  // letters, but "H" alone does not. Only the pattern graph is loaded here, so no other dictionary
  // can accept a text.
  for (const Case& c :
       {Case{"7", PERMUTER_USER_PATTERN}, Case{"2024", PERMUTER_USER_PATTERN},
        Case{"ab\\", PERMUTER_USER_PATTERN}, Case{"Hello", PERMUTER_USER_PATTERN},
        Case{"H", PERMUTER_NONE}, Case{"x,", PERMUTER_USER_PATTERN}, Case{"hello", PERMUTER_NONE},
        Case{"HeLlo", PERMUTER_NONE}, Case{"12a", PERMUTER_NONE}, Case{"ab", PERMUTER_NONE},
        Case{"x5", PERMUTER_NONE}, Case{"xa", PERMUTER_NONE}}) {
    EXPECT_EQ(Valid(c.text), c.permuter) << c.text;
  }
  std::remove(path.c_str());
}

TEST(TriePatterns, ParsesEscapesAndRepeats) {
  UnicharSet set;
  MakeCharacterSet(&set);
  Trie trie(DAWG_PATTERN, "eng", PERMUTER_USER_PATTERN, set.size(), 0);
  std::vector<UnicharId> ids;
  std::vector<bool> repeats;
  EXPECT_FALSE(trie.read_pattern_list("/nonexistent", set)) << "needs initialize_patterns";
  trie.initialize_patterns(&set);
  ASSERT_TRUE(trie.ParsePatternLine("\\d\\*-\\\\", set, &ids, &repeats));
  EXPECT_EQ(ids, (std::vector<UnicharId>{trie.digit_pattern(), set.id_of("-"), set.id_of("\\")}));
  EXPECT_EQ(repeats, (std::vector<bool>{true, false, false}));
  // An unknown escape, a backslash with nothing after it and a character outside the set each make
  // the whole line fail.
  for (const char* bad : {"\\x", "a\\", "a\xC3\xA9"}) {
    EXPECT_FALSE(trie.ParsePatternLine(bad, set, &ids, &repeats)) << bad;
  }
}

TEST_F(DictTest, CaseStateMachine) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Capitals may be followed by small letters only after a single capital, so "Hello" passes and
  // "HEllo" does not. Punctuation starts the check afresh, which allows "ab-Cd", but a capital
  // right after a small letter fails on either side of it. A lone small letter is refused, while
  // an empty word passes.
  for (const Case& c :
       {Case{"Hello", true}, Case{"HELLO", true}, Case{"hello", true}, Case{"ab", true},
        Case{"2024", true}, Case{"", true}, Case{"HELLO2", true}, Case{"aB", false},
        Case{"HEllo", false}, Case{"a", false}, Case{"a.", false}, Case{"a.b", true},
        Case{"ab-Cd", true}, Case{"Ab-cD", false}, Case{"x9", false}}) {
    EXPECT_EQ(dict_->CaseIsOk(Encode(set_, c.text)), c.ok) << c.text;
  }
}

TEST_F(DictTest, HyphenatedWordJoinsTheNextLine) {
  AddStandardGraphs();
  // "tr-" at the end of a line, "ee" on the next.
  DictPositionList positions;
  dict_->DefaultInitialPositions(&positions, false);
  DictPositionList updated;
  LetterTestArgs args(&positions, &updated, PERMUTER_NONE);
  // Only "tr" is walked, without the hyphen, so after the last swap the active list holds the
  // positions inside "tree" from which the next line must go on.
  for (UnicharId id : Encode(set_, "tr")) {
    ASSERT_NE(dict_->def_letter_is_okay(&args, set_, id, false), PERMUTER_NONE);
    std::swap(args.active_dawgs, args.updated_dawgs);
  }
  dict_->SetHyphenWord(Encode(set_, "tr-"), 10.0f, *args.active_dawgs);
  EXPECT_TRUE(dict_->Hyphenated());
  EXPECT_EQ(dict_->hyphen_word(), Encode(set_, "tr"));
  // The lookup resumes from the stored positions: "ee" completes "tree", while "dog" fails because
  // nothing in the graph continues "tr" with it. After the reset, lookups begin at the start of a
  // word again.
  EXPECT_EQ(Valid("ee"), PERMUTER_SYSTEM_DICTIONARY);
  EXPECT_EQ(Valid("dog"), PERMUTER_NONE);
  dict_->ResetHyphenVars(true);
  EXPECT_FALSE(dict_->Hyphenated());
  EXPECT_EQ(Valid("dog"), PERMUTER_SYSTEM_DICTIONARY);
}

TEST(DawgCacheTest, LoadsOncePerKeyAndRemembersFailures) {
  DawgCache cache;
  int loads = 0;
  // Counts its calls, so the test can tell a graph handed out again from one loaded a second time.
  auto loader = [&]() -> std::unique_ptr<Dawg> {
    ++loads;
    return std::make_unique<Trie>(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, 10, 0);
  };
  Dawg* first = cache.Get("eng.traineddatalstm-word-dawg", loader);
  Dawg* second = cache.Get("eng.traineddatalstm-word-dawg", loader);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(loads, 1);
  // Each successful Get counts as one use, even from the same caller, so two releases must follow.
  EXPECT_EQ(cache.UseCount(first), 2);
  EXPECT_TRUE(cache.Release(first));
  EXPECT_EQ(cache.UseCount(first), 1);
  EXPECT_TRUE(cache.Release(first));

  int failures = 0;
  auto failing = [&]() -> std::unique_ptr<Dawg> {
    ++failures;
    return nullptr;
  };
  EXPECT_EQ(cache.Get("bad", failing), nullptr);
  // A failed load is remembered under its key, so the second request returns null without calling
  // the loader again.
  EXPECT_EQ(cache.Get("bad", failing), nullptr);
  EXPECT_EQ(failures, 1);
  Trie stranger(DAWG_WORD, "eng", 0, 10, 0);
  // Release returns false for a graph that the cache never handed out.
  EXPECT_FALSE(cache.Release(&stranger));
}

TEST_F(DictTest, LoadsComponentsThroughTheSharedCache) {
  std::vector<char> words;
  ASSERT_TRUE(SerializeWordGraph({"dog", "cat"}, set_, &words));
  int reads = 0;
  // Supplies only component 19 and refuses the others, so exactly one graph can load. The count of
  // reads shows whether the second dictionary got its graph from the shared cache.
  auto reader = [&](int component, TFile* fp) {
    if (component != 19) return false;
    ++reads;
    return fp->OpenBuffer(words);
  };
  // No file is ever made at this path, since the reader supplies the bytes. Both dictionaries must
  // pass the same path to share the graph.
  const std::string container = TempPath("cache.traineddata");
  ASSERT_TRUE(dict_->LoadLSTM("eng", container, reader));
  Dict other(&set_);
  ASSERT_TRUE(other.LoadLSTM("eng", container, reader));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(dict_->hyphen_unichar_id(), set_.id_of("-"));
  EXPECT_EQ(dict_->apostrophe_unichar_id(), set_.id_of("'"));
  EXPECT_EQ(dict_->question_unichar_id(), INVALID_UNICHAR_ID);
  ASSERT_EQ(dict_->NumDawgs(), 1);
  EXPECT_EQ(dict_->GetDawg(0), other.GetDawg(0));
  EXPECT_EQ(SharedDawgCache()->UseCount(dict_->GetDawg(0)), 2);
  EXPECT_EQ(dict_->IsValidWord(Encode(set_, "cat"), false), PERMUTER_SYSTEM_DICTIONARY);
  // End gives back this dictionary's use of the shared graph, and the other dictionary keeps its
  // own.
  other.End();
  EXPECT_EQ(SharedDawgCache()->UseCount(dict_->GetDawg(0)), 1);
  Dict none(&set_);
  // With the system dictionary switched off, the one component that the reader can supply is not
  // wanted. No graph is loaded, and that counts as failure.
  none.config().load_system_dawg = false;
  EXPECT_FALSE(none.LoadLSTM("eng", container, reader));
}

// A word result whose best (and only) choice reads text with the given certainty.
std::unique_ptr<WERD_RES> Result(const UnicharSet& set, const std::string& text, float certainty) {
  auto word = std::make_unique<WERD_RES>();
  word->uch_set = &set;
  const std::vector<UnicharId> ids = Encode(set, text);
  auto* choice = new WERD_CHOICE(&set, static_cast<int>(ids.size()));
  // All letters get the same certainty, so no single letter decides the outcome.
  for (UnicharId id : ids) choice->append_unichar_id(id, 1, -certainty, certainty);
  word->LogNewCookedChoice(1, false, choice);
  return word;
}

TEST_F(DictTest, AcceptanceThresholdDependsOnDictionaryWordLength) {
  AddStandardGraphs();
  // For "trees" the limit is -2.5 - 0.5 * (5 - 2) = -4.0, for "tree" -3.5 and for "(dog)." -3.0,
  // because only the letters count. Each pair of cases lies 0.1 on either side of its limit.
  // "TREES" gets no such allowance and fails at -3.9.
  struct Case {
    const char* text;
    float certainty;
    bool accepted;
  };
  // Non-words need more than -2.5; a dictionary word gains -0.5 per letter of its shortest
  // letter run beyond two.
  for (const Case& c :
       {Case{"xyzzy", -2.4f, true}, Case{"xyzzy", -2.6f, false}, Case{"trees", -3.9f, true},
        Case{"trees", -4.1f, false}, Case{"tree", -3.4f, true}, Case{"tree", -3.6f, false},
        Case{"(dog).", -2.9f, true}, Case{"(dog).", -3.1f, false}, Case{"TREES", -3.9f, false},
        Case{"tReEs", -2.4f, true}}) {
    EXPECT_EQ(dict_->WordIsAcceptable(*Result(set_, c.text, c.certainty)), c.accepted)
        << c.text << " " << c.certainty;
  }
  // The offset moves the limit for a non-word from -2.5 to -3.5, so -3.4 now passes. It is set
  // back to zero before the next check.
  dict_->set_reject_offset(1.0f);
  EXPECT_TRUE(dict_->WordIsAcceptable(*Result(set_, "xyzzy", -3.4f)));
  dict_->set_reject_offset(0.0f);
  // This switch overrides the threshold: even a certainty of -0.1 is no longer accepted.
  dict_->config().stopper_no_acceptable_choices = true;
  EXPECT_FALSE(dict_->WordIsAcceptable(*Result(set_, "xyzzy", -0.1f)));
  EXPECT_FALSE(dict_->WordIsAcceptable(WERD_RES()));
}

TEST(DictConfigTest, TakesTheEngineParameters) {
  ParamRegistry registry;
  EngineParams params(&registry);
  EXPECT_TRUE(DictConfig::FromParams(params).load_punc_dawg);
  params.load_punc_dawg = false;
  params.user_words_file = "/tmp/words";
  params.user_patterns_suffix = "user-patterns";
  params.dawg_debug_level = 2;
  params.stopper_certainty_per_char = -0.75;
  // Taken after the parameters were changed. The checks cover both changed values and untouched
  // ones, such as the small-word size of 2 from which the acceptance threshold counts its extra
  // letters.
  const DictConfig config = DictConfig::FromParams(params);
  EXPECT_FALSE(config.load_punc_dawg);
  EXPECT_TRUE(config.load_system_dawg);
  EXPECT_EQ(config.user_words_file, "/tmp/words");
  EXPECT_EQ(config.user_patterns_suffix, "user-patterns");
  EXPECT_EQ(config.dawg_debug_level, 2);
  EXPECT_DOUBLE_EQ(config.stopper_certainty_per_char, -0.75);
  EXPECT_EQ(config.stopper_smallword_size, 2);
}

}  // namespace
}  // namespace vellacore
