// Beam search on hand-made probability matrices: CTC merging, simple-text mode, words, boxes
// and certainties, dictionary guidance (system and user words), refusal of outputs that do
// not fit the recoder or character set, and a null class inside or outside the recoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "common/wordgraph_helpers.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "lstm/recodebeam.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

constexpr int kNull = 2;  // the broken-character entry serves as the null class
// The tests build expected certainties from these: ln(p) + kOffset on a dictionary path, and that
// sum times kRatio on the plain path.
constexpr double kRatio = RecodeBeamSearch::kDictRatio;
constexpr double kOffset = RecodeBeamSearch::kCertOffset;
constexpr double kWorstDictCert = -25.0 / 7;

class RecodeBeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The letters are added behind the entries the set already holds, among them the space at 0
    // and the broken-character entry at kNull.
    for (char c = 'a'; c <= 'z'; ++c) {
      const std::string text(1, c);
      set_.insert_unichar(text);
      set_.set_property_bits(set_.id_of(text), 3);  // alpha, lower
    }
    // Must follow the insertions, because the recoder covers the set as it is at this call. Codes
    // equal ids here, so a matrix column can be indexed by character id.
    recoder_.MakePassThrough(set_);
  }

  // An underscore in a specification stands for the null class, so it cannot also be tested as a
  // character.
  int Class(char c) const {
    if (c == '_') return kNull;
    if (c == ' ') return 0;
    return set_.id_of(std::string(1, c));
  }

  // One row per position: each entry is {character: probability, ...}; the rest of the mass is
  // spread evenly over the other classes.
  std::vector<std::vector<float>> Rows(const std::vector<std::map<char, float>>& spec) const {
    std::vector<std::vector<float>> rows;
    const int classes = set_.size();
    for (const auto& position : spec) {
      float used = 0.0f;
      for (const auto& entry : position) used += entry.second;
      // The named probabilities must sum to at most 1 and leave at least one class over, or the
      // spread would be negative or divide by zero. With 'a' at 0.9, the other classes share 0.1
      // equally, the null among them unless it is named.
      std::vector<float> row(classes, (1.0f - used) / (classes - position.size()));
      for (const auto& entry : position) row[Class(entry.first)] = entry.second;
      rows.push_back(row);
    }
    return rows;
  }
  // Each character of the text is one position with probability 0.9.
  std::vector<std::vector<float>> Rows(const std::string& text) const {
    std::vector<std::map<char, float>> spec;
    for (char c : text) spec.push_back({{c, 0.9f}});
    return Rows(spec);
  }

  // Ids are joined without separators, so a space appears only if its id is in the list.
  std::string Text(const std::vector<int>& ids) const {
    std::string text;
    for (int id : ids) text += set_.text_of(id);
    return text;
  }
  // Checks with EXPECT, not ASSERT, since a function that returns a value cannot use ASSERT. Tests
  // call this repeatedly on one search, so each DecodeLine must start afresh.
  std::string Decode(RecodeBeamSearch* search, const std::vector<std::vector<float>>& rows) {
    EXPECT_TRUE(search->DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_));
    std::vector<int> ids, xcoords;
    std::vector<float> certs, ratings;
    search->BestCharacters(&ids, &certs, &ratings, &xcoords);
    return Text(ids);
  }
  // Decodes first, because PathToWords reads the path that the last DecodeLine left in the search.
  // The line box starts at x = 100 and each position is 2 pixels wide, so box edges in the tests
  // are 100 + 2 * boundary.
  std::vector<DecodedWord> Words(RecodeBeamSearch* search,
                                 const std::vector<std::vector<float>>& rows) {
    EXPECT_TRUE(search->DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_));
    std::vector<DecodedWord> words;
    search->PathToWords(TBOX(100, 10, 400, 40), 2.0f, false, &set_, &words);
    return words;
  }

  // Built against set_, so the graph's ids match those of the decoder. The caller gets ownership
  // and hands it on to a Dict.
  std::unique_ptr<SquishedDawg> Graph(const std::vector<std::string>& words) {
    return WordGraphOf(words, set_);
  }

  // Passed by pointer to each decode and to Dict, so a test that changes the set before decoding,
  // by disabling a letter or adding characters, affects the result.
  UnicharSet set_;
  UnicharCompress recoder_;
};

TEST_F(RecodeBeamTest, MergesRepeatsUnlessANullSeparatesThem) {
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  struct Case {
    const char* positions;
    const char* text;
  };
  // In "o_oo__o" the two adjacent o's merge while the nulls keep three apart. The empty string
  // gives a matrix with no rows, which must still decode successfully, to no text.
  for (const Case& c :
       {Case{"cc_a_tt", "cat"}, Case{"a_a", "aa"}, Case{"aaa", "a"}, Case{"__ab__", "ab"},
        Case{"o_oo__o", "ooo"}, Case{"___", ""}, Case{"", ""}}) {
    EXPECT_EQ(Decode(&search, Rows(c.positions)), c.text) << c.positions;
  }
}

TEST_F(RecodeBeamTest, SimpleTextRepeatsEveryPosition) {
  RecodeBeamSearch search(recoder_, kNull, true, nullptr);
  // With the third argument true, adjacent repeats are not merged; the same rows would give "ab"
  // in the test above.
  EXPECT_EQ(Decode(&search, Rows("aab")), "aab");
}

TEST_F(RecodeBeamTest, WordsCarryRatingsCertaintiesAndBoxes) {
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  const auto words = Words(&search, Rows("a_b"));
  ASSERT_EQ(words.size(), 1u);
  const DecodedWord& word = words[0];
  ASSERT_EQ(Text(word.unichar_ids), "ab");
  // Plain-path certainties are scaled by the dictionary ratio.
  const float cert = static_cast<float>((std::log(0.9) + kOffset) * kRatio);
  EXPECT_NEAR(word.certainties[0], cert, 1e-4);
  // A rating is the negated sum of the certainties of the positions charged to the character, so
  // one position gives -cert.
  EXPECT_NEAR(word.ratings[0], -cert, 1e-4);
  // The null before b is charged to b.
  EXPECT_NEAR(word.certainties[1], cert, 1e-4);
  // Two positions, the null and b itself, add up in the rating, while the certainty above stays
  // that of a single position because both have probability 0.9.
  EXPECT_NEAR(word.ratings[1], -2 * cert, 1e-4);
  EXPECT_EQ(word.permuter, PERMUTER_TOP_CHOICE);
  // Boundaries 0, 1, 3 at 2 pixels per position from x = 100.
  EXPECT_EQ(search.character_boundaries(), (std::vector<int>{0, 1, 3}));
  ASSERT_EQ(word.boxes.size(), 2u);
  EXPECT_EQ(word.boxes[0], TBOX(100, 10, 102, 40));
  // b spans boundaries 1 to 3, hence 100 + 2 * 1 = 102 to 100 + 2 * 3 = 106. Top and bottom come
  // from the line box.
  EXPECT_EQ(word.boxes[1], TBOX(102, 10, 106, 40));
  EXPECT_FALSE(word.leading_space);
  EXPECT_EQ(word.end, 2);
}

TEST_F(RecodeBeamTest, SpacesSplitWordsAndGiveSpaceCertainties) {
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  std::vector<std::map<char, float>> spec;
  for (char c : std::string("_dd_o_g_")) spec.push_back({{c, 0.9f}});
  // The space leads the null by 0.6 to 0.3, so its certainty clearly differs from that of the
  // positions at 0.9, and the checks below can tell which position was used.
  spec.push_back({{' ', 0.6f}, {'_', 0.3f}});
  for (char c : std::string("_c_a_t_")) spec.push_back({{c, 0.9f}});
  const auto words = Words(&search, Rows(spec));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(Text(words[0].unichar_ids), "dog");
  EXPECT_EQ(Text(words[1].unichar_ids), "cat");
  EXPECT_FALSE(words[0].leading_space);
  EXPECT_TRUE(words[1].leading_space);
  // The end counts the letters plus one for the leading space: 3 + 1 = 4.
  EXPECT_EQ(words[1].end, 4);
  const float space_cert = static_cast<float>((std::log(0.6) + kOffset) * kRatio);
  // The first word: min(its following space, 0); the second: min(none, the space before).
  EXPECT_NEAR(words[0].space_certainty, space_cert, 1e-4);
  EXPECT_NEAR(words[1].space_certainty, space_cert, 1e-4);
  // The space lies between the words and belongs to neither, so the boxes may not touch.
  EXPECT_LT(words[0].boxes.back().right(), words[1].boxes.front().left());
}

TEST_F(RecodeBeamTest, DictionaryWordBeatsSimilarNonWord) {
  const std::vector<std::map<char, float>> dag_or_dog = {
      {{'d', 0.9f}}, {{'_', 0.9f}}, {{'a', 0.5f}, {'o', 0.45f}}, {{'_', 0.9f}}, {{'g', 0.9f}}};
  RecodeBeamSearch plain(recoder_, kNull, false, nullptr);
  // Without a dictionary the stronger vowel decides: leaving out the offset, the logs sum to -1.11
  // for "dag" and -1.22 for "dog".
  EXPECT_EQ(Decode(&plain, Rows(dag_or_dog)), "dag");

  Dict dict(&set_);
  // The graph goes in before BuildSuccessors, and both come before the search runs, as in all
  // dictionary tests here.
  dict.AddOwnedGraph(Graph({"dog", "cat"}));
  ASSERT_TRUE(dict.BuildSuccessors());
  RecodeBeamSearch guided(recoder_, kNull, false, &dict);
  const auto words = Words(&guided, Rows(dag_or_dog));
  ASSERT_EQ(words.size(), 1u);
  // Only the plain path is multiplied by the ratio. That makes "dag" costlier than the unscaled
  // "dog", although its raw probability is higher.
  EXPECT_EQ(Text(words[0].unichar_ids), "dog");
  EXPECT_EQ(words[0].permuter, PERMUTER_SYSTEM_DICTIONARY);
  // Dictionary certainties are not scaled.
  EXPECT_NEAR(words[0].certainties[0], std::log(0.9) + kOffset, 1e-4);

  // Neither reading is a word: the plain best stays.
  const std::vector<std::map<char, float>> bat_or_bot = {
      {{'b', 0.9f}}, {{'_', 0.9f}}, {{'a', 0.5f}, {'o', 0.45f}}, {{'_', 0.9f}}, {{'t', 0.9f}}};
  // The same vowel odds as before, but with no dictionary path to finish, the search must fall
  // back to the plain one.
  EXPECT_EQ(Decode(&guided, Rows(bat_or_bot)), "bat");
}

TEST_F(RecodeBeamTest, UnfinishedDictionaryWordIsNeverTheBestPath) {
  // "dog" is only a prefix of the dictionary's "dogs".
  Dict dict(&set_);
  // The rows are those that gave "dog" when it was a full word. A path that stops inside "dogs"
  // must not win at the end of the line, even with its unscaled score.
  dict.AddOwnedGraph(Graph({"dogs"}));
  ASSERT_TRUE(dict.BuildSuccessors());
  RecodeBeamSearch guided(recoder_, kNull, false, &dict);
  const std::vector<std::map<char, float>> dag_or_dog = {
      {{'d', 0.9f}}, {{'_', 0.9f}}, {{'a', 0.5f}, {'o', 0.45f}}, {{'_', 0.9f}}, {{'g', 0.9f}}};
  const auto words = Words(&guided, Rows(dag_or_dog));
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(Text(words[0].unichar_ids), "dag");
  EXPECT_EQ(words[0].permuter, PERMUTER_TOP_CHOICE);
}

TEST_F(RecodeBeamTest, UserWordsGuideTheSearch) {
  // The process id keeps test processes that run at the same time from sharing the file.
  const std::string path =
      ::testing::TempDir() + "/recodebeam_user_words_" + std::to_string(getpid());
  // The temporary stream closes at the end of the statement, so the word is on disk before
  // LoadUserTries reads it.
  std::ofstream(path) << "zog\n";
  Dict dict(&set_);
  // The path has to be set before LoadUserTries, which takes the file name from the configuration.
  dict.config().user_words_file = path;
  dict.LoadUserTries("eng");
  ASSERT_TRUE(dict.BuildSuccessors());
  RecodeBeamSearch guided(recoder_, kNull, false, &dict);
  const std::vector<std::map<char, float>> zag_or_zog = {
      {{'z', 0.9f}}, {{'_', 0.9f}}, {{'a', 0.5f}, {'o', 0.45f}}, {{'_', 0.9f}}, {{'g', 0.9f}}};
  const auto words = Words(&guided, Rows(zag_or_zog));
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(Text(words[0].unichar_ids), "zog");
  // The permuter tells user words apart from the system graph, though both beat the plain reading
  // in the same way.
  EXPECT_EQ(words[0].permuter, PERMUTER_USER_DICTIONARY);
  std::remove(path.c_str());
}

TEST_F(RecodeBeamTest, DisabledCharactersAreNeverProduced) {
  // Changed after the recoder was built: the decoder learns of it from the set passed to
  // DecodeLine.
  set_.set_enabled(set_.id_of("a"), false);
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  // The rest, 0.05, is spread thinly over the other classes including the null, so "o" at 0.15 is
  // the best one left once "a" is barred.
  const std::vector<std::map<char, float>> a_or_o = {{{'a', 0.8f}, {'o', 0.15f}}};
  EXPECT_EQ(Decode(&search, Rows(a_or_o)), "o");
}

TEST_F(RecodeBeamTest, RefusesOutputsThatDoNotFitTheRecoder) {
  const auto rows = Rows("ab");
  std::vector<std::vector<float>> narrow = rows;
  // Every row is shortened alike, so the matrix is still rectangular and only the missing code can
  // cause the refusal.
  for (auto& row : narrow) row.resize(row.size() - 1);  // the recoder's last code is missing
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  EXPECT_FALSE(search.DecodeLine(narrow, kRatio, kOffset, kWorstDictCert, &set_));
  std::vector<DecodedWord> words;
  // After a refused decode there is no path, so the caller gets no words.
  search.PathToWords(TBOX(0, 0, 10, 10), 1.0f, false, &set_, &words);
  EXPECT_TRUE(words.empty());

  // Valid classes run from 0 to size - 1, so a null class equal to the row width is just out of
  // range; -1 below tests the other end.
  RecodeBeamSearch bad_null(recoder_, set_.size(), false, nullptr);
  EXPECT_FALSE(bad_null.DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_));
  RecodeBeamSearch negative_null(recoder_, -1, false, nullptr);
  EXPECT_FALSE(negative_null.DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_));

  std::vector<std::vector<float>> ragged = rows;
  // The first row keeps its full width, so a check of that row alone would not notice the shorter
  // second one.
  ragged[1].pop_back();
  EXPECT_FALSE(search.DecodeLine(ragged, kRatio, kOffset, kWorstDictCert, &set_));
}

TEST_F(RecodeBeamTest, IdsBeyondTheCharacterSetAreNeverEmitted) {
  // The recoder knows one more character than the set: code n decodes to id n.
  std::vector<RecodedCharID> codes(set_.size() + 1);
  // The last id equals set_.size(), one past the largest valid id, so looking it up in the set
  // would be out of range.
  for (int id = 0; id <= set_.size(); ++id) codes[id].Set(0, id);
  UnicharCompress recoder;
  ASSERT_TRUE(recoder.SetupDirect(codes));
  auto rows = Rows("_x_");
  for (auto& row : rows) row.push_back(0.0f);
  // The unknown character takes almost all the mass. The search must pass it over and still find
  // 'x' at 0.04, rather than fail or emit the id.
  rows[1][set_.size()] = 0.95f;
  rows[1][Class('x')] = 0.04f;
  RecodeBeamSearch search(recoder, kNull, false, nullptr);
  ASSERT_TRUE(search.DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_));
  std::vector<int> ids, xcoords;
  std::vector<float> certs, ratings;
  search.BestCharacters(&ids, &certs, &ratings, &xcoords);
  for (int id : ids) EXPECT_LT(id, set_.size());
  EXPECT_EQ(Text(ids), "x");
}

TEST_F(RecodeBeamTest, TimestepChoicesAreLabelledWithTheirOwnCharacter) {
  // Two more outputs than characters: those codes decode to nothing and stay unlabelled.
  std::vector<RecodedCharID> codes(set_.size());
  for (int id = 0; id < set_.size(); ++id) codes[id].Set(0, id);
  UnicharCompress recoder;
  ASSERT_TRUE(recoder.SetupDirect(codes));
  auto rows = Rows("a");
  // The rows are rebuilt from zeros, so exactly the four classes set below have any probability.
  rows[0].assign(set_.size() + 2, 0.0f);
  rows[0][set_.size() + 1] = 0.5f;  // past the character set
  rows[0][Class('a')] = 0.3f;
  rows[0][Class('b')] = 0.15f;
  rows[0][kNull] = 0.05f;
  RecodeBeamSearch search(recoder, kNull, false, nullptr);
  // The last argument makes the decoder keep the choices of each timestep; here it is 1, and the
  // alternatives test passes 2.
  ASSERT_TRUE(search.DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_, 1));
  ASSERT_EQ(search.timesteps().size(), 1u);
  const auto& choices = search.timesteps()[0];
  // Classes at zero are left out. The four that remain come in falling order of probability, each
  // with its own label.
  ASSERT_EQ(choices.size(), 4u);
  const struct {
    const char* label;
    float probability;
  } expected[] = {{"", 0.5f}, {"a", 0.3f}, {"b", 0.15f}, {"", 0.05f}};
  // The null's label is empty although its code is also an entry of the set, and the output at
  // size + 1 has no character to name.
  for (size_t i = 0; i < choices.size(); ++i) {
    EXPECT_STREQ(choices[i].first, expected[i].label) << i;
    EXPECT_FLOAT_EQ(choices[i].second, expected[i].probability) << i;
  }
}

TEST_F(RecodeBeamTest, AlternativesExcludeReportedCharacters) {
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  const std::vector<std::map<char, float>> spec = {
      {{'c', 0.6f}, {'e', 0.3f}}, {{'_', 0.9f}}, {{'a', 0.7f}, {'o', 0.2f}}, {{'_', 0.9f}}};
  const auto rows = Rows(spec);
  // The order of calls matters from here on: the first extraction takes the characters of the best
  // path, DecodeAlternatives then decodes the same rows without them, and the second extraction
  // adds what that run found.
  ASSERT_TRUE(search.DecodeLine(rows, kRatio, kOffset, kWorstDictCert, &set_, 2));
  std::vector<DecodedWord> words;
  search.PathToWords(TBOX(0, 0, 40, 10), 1.0f, false, &set_, &words);
  search.ExtractSymbolChoices(&set_);
  search.DecodeAlternatives(rows, kRatio, kOffset, kWorstDictCert, &set_);
  search.ExtractSymbolChoices(&set_);
  search.SegmentTimestepsByCharacters();
  const auto& choices = search.ctc_choices();
  ASSERT_EQ(choices.size(), 2u);
  // Each character's list starts with the one from the best path, followed by the one from the
  // second run: c then e, and a then o.
  ASSERT_EQ(choices[0].size(), 2u);
  EXPECT_STREQ(choices[0][0].first, "c");
  EXPECT_STREQ(choices[0][1].first, "e");
  ASSERT_EQ(choices[1].size(), 2u);
  EXPECT_STREQ(choices[1][0].first, "a");
  EXPECT_STREQ(choices[1][1].first, "o");
  ASSERT_EQ(search.segmented_timesteps().size(), 2u);
  // Timesteps are grouped by character, so the first group holds as many as lie before the first
  // inner boundary.
  EXPECT_EQ(search.segmented_timesteps()[0].size(),
            static_cast<size_t>(search.character_boundaries()[1]));
}

TEST_F(RecodeBeamTest, PlainPathBreaksWordsBetweenCharactersWithoutSpaces) {
  for (const char* text : {"\xE4\xB8\xAD", "\xE6\x96\x87"}) {
    set_.insert_unichar(text);
    set_.set_script(set_.id_of(text), "Han");
  }
  set_.finish_load();
  // The set has grown by two since SetUp, so the recoder must be rebuilt or the new characters
  // would have no codes.
  recoder_.MakePassThrough(set_);
  const int han1 = set_.id_of("\xE4\xB8\xAD");
  const int han2 = set_.id_of("\xE6\x96\x87");
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  // Used only to get three rows; the loop below overwrites their contents.
  auto rows = Rows("___");
  for (auto& row : rows) row.assign(set_.size(), 0.001f);
  rows[0][han1] = 0.9f;
  rows[1][kNull] = 0.9f;
  rows[2][han2] = 0.9f;
  auto words = Words(&search, rows);
  // No space was decoded, yet each Han character becomes its own word, and leading_space stays
  // false because the break has no space behind it.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].unichar_ids, std::vector<int>{han1});
  EXPECT_EQ(words[1].unichar_ids, std::vector<int>{han2});
  EXPECT_FALSE(words[1].leading_space);
  rows = Rows("a_b");
  for (auto& row : rows) row.resize(set_.size(), 0.0f);
  // The control case: Latin letters with the same null between them stay in one word.
  EXPECT_EQ(Words(&search, rows).size(), 1u);
}

TEST_F(RecodeBeamTest, SpaceStartingADictionaryWordKeepsItsOwnCertainty) {
  Dict dict(&set_);
  dict.AddOwnedGraph(Graph({"cat"}));
  ASSERT_TRUE(dict.BuildSuccessors());
  RecodeBeamSearch search(recoder_, kNull, false, &dict);
  // "xq" is no word; a weak null precedes the space; "cat" is a word.
  std::vector<std::map<char, float>> spec = {
      {{'x', 0.9f}}, {{'q', 0.9f}}, {{'_', 0.5f}}, {{' ', 0.9f}, {'_', 0.05f}}, {{'_', 0.9f}}};
  for (char c : std::string("c_a_t")) spec.push_back({{c, 0.9f}});
  // The space at position 3 joins a plain word to a dictionary word, so its certainty could be
  // taken from either kind of path; the checks below settle which.
  const auto words = Words(&search, Rows(spec));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(Text(words[0].unichar_ids), "xq");
  EXPECT_EQ(Text(words[1].unichar_ids), "cat");
  EXPECT_EQ(words[1].permuter, PERMUTER_SYSTEM_DICTIONARY);
  // Not the null's (ln 0.5 + offset) * ratio = -1.75 but the space's own, unscaled certainty
  // (alone, or with the null mass of its position).
  EXPECT_GE(words[0].space_certainty, std::log(0.9) + kOffset - 1e-4);
  // The upper bound covers a space that is credited with its position's null as well: 0.9 + 0.05 =
  // 0.95.
  EXPECT_LE(words[0].space_certainty, std::log(0.95) + kOffset + 1e-4);
  // The null stays with the space, so q is charged for its own position only.
  const float q_cert = static_cast<float>((std::log(0.9) + kOffset) * kRatio);
  // Were the weak null charged to q, the rating would be 1.75 higher.
  EXPECT_NEAR(words[0].ratings[1], -q_cert, 1e-4);
}

TEST_F(RecodeBeamTest, WordResultsHoldChoicesRatingsAndBlobs) {
  RecodeBeamSearch search(recoder_, kNull, false, nullptr);
  std::vector<std::map<char, float>> spec;
  for (char c : std::string("_o_n_")) spec.push_back({{c, 0.9f}});
  spec.push_back({{' ', 0.9f}});
  for (char c : std::string("_i_t_")) spec.push_back({{c, 0.9f}});
  ASSERT_TRUE(search.DecodeLine(Rows(spec), kRatio, kOffset, kWorstDictCert, &set_));
  std::vector<WERD_RES*> words;
  // This overload fills WERD_RES pointers that the caller owns; they are deleted at the end of the
  // test. The 11 positions at 3 pixels cover x = 50 to 83, well inside the line box.
  search.PathToWords(TBOX(50, 0, 200, 30), 3.0f, false, &set_, &words);
  ASSERT_EQ(words.size(), 2u);
  const char* texts[] = {"on", "it"};
  for (int w = 0; w < 2; ++w) {
    WERD_RES* word = words[w];
    ASSERT_NE(word->best_choice, nullptr);
    EXPECT_EQ(word->best_choice->unichar_string(), texts[w]);
    EXPECT_EQ(word->best_choice->permuter(), PERMUTER_TOP_CHOICE);
    EXPECT_TRUE(word->combination);
    EXPECT_EQ(word->uch_set, &set_);
    // Two letters, plus one for the leading space of the second word.
    EXPECT_EQ(word->end, 2 + w);
    // The number of blanks before the word: 0 for the first, 1 for the second.
    EXPECT_EQ(word->word->space(), w);
    EXPECT_EQ(word->word->cblob_list()->length(), 2);
    ASSERT_NE(word->ratings, nullptr);
    float rating_sum = 0.0f;
    for (int i = 0; i < 2; ++i) {
      // Cell (i, i) holds the choices for blob i on its own. Its first entry must be the character
      // that best_choice has at i.
      BLOB_CHOICE_LIST* cell = word->ratings->get(i, i);
      ASSERT_NE(cell, nullptr);
      BLOB_CHOICE_IT it(cell);
      rating_sum += it.data()->rating();
      EXPECT_EQ(it.data()->unichar_id(), word->best_choice->unichar_id(i));
    }
    // The word's rating is the sum of its characters' ratings, without a share for the space.
    EXPECT_NEAR(word->best_choice->rating(), rating_sum, 1e-4);
    const TBOX box = word->word->bounding_box();
    EXPECT_EQ(box.bottom(), 0);
    EXPECT_EQ(box.top(), 30);
    EXPECT_GE(box.left(), 50);
    EXPECT_LE(box.right(), 200);
  }
  // The + 1 lets the two boxes share an edge.
  EXPECT_LT(words[0]->word->bounding_box().right(), words[1]->word->bounding_box().left() + 1);
  for (WERD_RES* word : words) delete word;
}

// The null class is a network output, not necessarily a recoder code: the blank may be the
// broken-character entry, an extra output the recoder does not know, or an extra code the
// recoder lists after the characters. All three layouts must decode one matrix alike.
TEST_F(RecodeBeamTest, NullClassInsideOrOutsideTheRecoderDecodesAlike) {
  struct Layout {
    const char* name;
    int null_class;
    bool recoder_lists_null;
  };
  // One past the last character id, so it serves as the index of the extra output in the second
  // and third layouts.
  const int n = set_.size();
  const Layout layouts[] = {
      {"broken entry", kNull, false}, {"extra output", n, false}, {"extra recoder code", n, true}};
  struct Case {
    std::vector<std::map<char, float>> positions;
    const char* text;  // words joined by single spaces
  };
  // The cases mix merged repeats, nulls that compete with a letter, a space between words and a
  // line of nulls only, since each of these treats the null differently.
  const Case cases[] = {
      {{{{'c', 0.9f}},
        {{'c', 0.6f}, {'_', 0.35f}},
        {{'_', 0.9f}},
        {{'a', 0.7f}, {'o', 0.2f}},
        {{'_', 0.9f}},
        {{'t', 0.85f}},
        {{' ', 0.8f}, {'_', 0.15f}},
        {{'t', 0.9f}},
        {{'_', 0.6f}, {'o', 0.35f}},
        {{'o', 0.9f}}},
       "cat to"},
      {{{{'_', 0.9f}},
        {{'o', 0.9f}},
        {{'o', 0.5f}, {'_', 0.45f}},
        {{'_', 0.9f}},
        {{'o', 0.8f}},
        {{'_', 0.9f}},
        {{'_', 0.9f}}},
       "oo"},
      {{{{'_', 0.9f}}, {{'_', 0.9f}}, {{'_', 0.9f}}}, ""},
  };
  for (const Case& c : cases) {
    std::vector<DecodedWord> reference;
    std::vector<int> reference_boundaries;
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.name) + " decoding \"" + c.text + "\"");
      // The matrix needs a column for the null: n columns when the null is the broken entry, n + 1
      // when it has index n.
      const int classes = std::max(n, layout.null_class + 1);
      UnicharCompress recoder;
      if (layout.recoder_lists_null) {
        std::vector<RecodedCharID> codes(n + 1);
        // Code n decodes to id n, which the set does not hold, so this layout also relies on that
        // id never being emitted.
        for (int id = 0; id <= n; ++id) codes[id].Set(0, id);
        ASSERT_TRUE(recoder.SetupDirect(codes));
      } else {
        recoder.MakePassThrough(set_);
      }
      ASSERT_EQ(recoder.code_limit(), layout.recoder_lists_null ? n + 1 : n);
      // Every class the matrix does not name (the broken entry included when it is not the
      // null class) gets the same small value, so the layouts differ only in the null's index.
      std::vector<std::vector<float>> rows;
      for (const auto& position : c.positions) {
        std::vector<float> row(classes, 0.002f);
        for (const auto& [character, probability] : position) {
          // The underscore must go to the layout's own null here; Class would send it to kNull
          // each time.
          row[character == '_' ? layout.null_class : Class(character)] = probability;
        }
        rows.push_back(row);
      }
      RecodeBeamSearch search(recoder, layout.null_class, false, nullptr);
      const std::vector<DecodedWord> words = Words(&search, rows);
      std::string text;
      for (const DecodedWord& word : words)
        text += (text.empty() ? "" : " ") + Text(word.unichar_ids);
      EXPECT_EQ(text, c.text);
      // The first layout only supplies the reference, and the later ones are compared with it. The
      // address comparison works because the loop variable is a reference into the array.
      if (&layout == &layouts[0]) {
        reference = words;
        reference_boundaries = search.character_boundaries();
        continue;
      }
      // Equal text alone could hide a null charged to a different character, so boundaries, boxes,
      // certainties and ratings are compared too.
      EXPECT_EQ(search.character_boundaries(), reference_boundaries);
      ASSERT_EQ(words.size(), reference.size());
      for (size_t w = 0; w < words.size(); ++w) {
        EXPECT_EQ(words[w].unichar_ids, reference[w].unichar_ids);
        EXPECT_EQ(words[w].boxes, reference[w].boxes);
        EXPECT_EQ(words[w].leading_space, reference[w].leading_space);
        EXPECT_FLOAT_EQ(words[w].space_certainty, reference[w].space_certainty);
        ASSERT_EQ(words[w].certainties.size(), reference[w].certainties.size());
        for (size_t i = 0; i < words[w].certainties.size(); ++i) {
          EXPECT_FLOAT_EQ(words[w].certainties[i], reference[w].certainties[i]);
          EXPECT_FLOAT_EQ(words[w].ratings[i], reference[w].ratings[i]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellacore
