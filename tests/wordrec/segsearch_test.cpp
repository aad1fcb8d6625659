// The segmentation search: ranges of long words, joins chosen by cost, pain point limits and
// scores that carry no outline length.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "wordrec/associate.h"
#include "wordrec/segsearch.h"

namespace vellacore {
namespace {

// Ids: a 3, b 4, m 5, 7 6.
const char kCharset[] =
    "7\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\n"
    "a 3 Latin 3\nb 3 Latin 4\nm 3 Latin 5\n7 8 Common 6\n";

// The input holds the gaps between neighbours, so n gaps describe n + 1 blobs and an empty list
// still yields the range {0, 1}. Ranges are half open: the end of one is the start of the next.
TEST(SplitSearchRangesTest, CutsAtTheWidestGapIntoBoundedContiguousRanges) {
  struct Case {
    std::vector<int> gaps;
    int max_blobs;
    std::vector<std::pair<int, int>> expected;
  };
  std::vector<int> wide_at_10(29, 2);
  // 29 gaps make 30 blobs, more than the limit of 24. One cut after blob 9 leaves 10 and 20 blobs,
  // which both fit, so no second cut follows.
  wide_at_10[9] = 7;  // the gap after blob 9
  const std::vector<Case> cases = {
      {{}, 24, {{0, 1}}},
      {{1, 1, 1}, 24, {{0, 4}}},
      {wide_at_10, 24, {{0, 10}, {10, 30}}},
      // Equal gaps: the first one wins each time.
      {{3, 3, 3, 3}, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 5}}},
  };
  // In the last case 5 blobs may form ranges of at most 2. Cutting at the first of the equal gaps
  // splits off one blob at a time, until the remaining blobs 3 and 4 fit together as {3, 5}.
  for (const Case& c : cases) {
    EXPECT_EQ(SplitSearchRanges(c.gaps, c.max_blobs), c.expected);
  }
  // 300 blobs of equal gaps need no recursion and give contiguous ranges within the limit.
  const auto ranges = SplitSearchRanges(std::vector<int>(299, 5), 24);
  // Holds the end of the previous range. Comparing it with each start rules out holes and
  // overlaps, and its final value of 300 shows that the last blob is covered too.
  int next = 0;
  for (const auto& [start, end] : ranges) {
    EXPECT_EQ(start, next);
    EXPECT_LE(end - start, 24);
    EXPECT_GT(end, start);
    next = end;
  }
  EXPECT_EQ(next, 300);
}

// Fixture for the tests that need a charset or a whole word: MakeWord lays out the blobs, a
// PieceClassifier stands in for real recognition, and States reads back how the search grouped the
// blobs. Each test gets its own fixture object, so calls_ starts at 0 every time.
class SegSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
  }
  // A word of blobs of the given widths, 100 high, with gap between neighbours.
  void MakeWord(const std::vector<int>& widths, int gap) {
    // The word only points at charset_. That member is declared before word_, so it is destroyed
    // after it and outlives the pointer's use.
    word_.uch_set = &charset_;
    word_.chopped_word = new PolygonWord;
    int x = 0;
    // For widths {20, 20, 40} and a gap of 2 the boxes span 0-20, 22-42 and 44-84.
    for (int width : widths) {
      word_.chopped_word->blobs.push_back(PolygonBlob::MakeRectangle(TBOX(x, 0, x + width, 100)));
      x += width + gap;
    }
    // Has to come after the loop, because the widths and gaps are those of the blobs placed above.
    word_.SetupChunkWidthsAndGaps();
  }
  // A classifier answering from a table of (first, last) -> (id, rating, certainty); other
  // pieces get 'a' with a poor score. It counts its calls.
  PieceClassifier TableClassifier(std::map<std::pair<int, int>, BLOB_CHOICE> table) {
    // The table is copied into the closure, so a temporary map may be passed in. The fixture is
    // captured by pointer for calls_, so the classifier must not outlive the test.
    return [this, table](int first, int last) {
      ++calls_;
      auto* list = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(list);
      auto found = table.find({first, last});
      // A piece missing from the table still gets a choice, never an empty list. At a rating of 50
      // it loses to the table entries of the tests, which go up to 30.
      it.add_to_end(found != table.end() ? new BLOB_CHOICE(found->second)
                                         : new BLOB_CHOICE(Choice(3, 50.0f, -15.0f)));
      return list;
    };
  }
  static BLOB_CHOICE Choice(UnicharId id, float rating, float certainty) {
    return BLOB_CHOICE(id, rating, certainty, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER);
  }
  // Returns the number of blobs in each character of the best choice, so {2, 1} means a join of
  // two blobs followed by a single one. The entries add up to the blob count of the word.
  std::vector<unsigned> States() const {
    std::vector<unsigned> states;
    for (unsigned i = 0; i < word_.best_choice->length(); ++i) {
      states.push_back(word_.best_choice->state(i));
    }
    return states;
  }
  UnicharSet charset_;
  WERD_RES word_;
  int calls_ = 0;
};

// The two halves cost 6 + 6 = 12 together. A join at 4 undercuts that and gives "mb", while a join
// at 30 does not, so the pieces stay apart as "aab".
TEST_F(SegSearchTest, AJoinWinsOnlyWhenItIsCheaperThanItsPieces) {
  struct Case {
    float join_rating;
    std::string text;
    std::vector<unsigned> states;
  };
  // The two halves of the first character score 'a' at 6 each; the join 'm' at join_rating.
  for (const Case& c : {Case{4.0f, "mb", {2, 1}}, Case{30.0f, "aab", {1, 1, 1}}}) {
    // Starts each case from an empty word, so that no choices or ratings of the previous case
    // compete with the new ones.
    word_ = WERD_RES();
    MakeWord({20, 20, 40}, 2);
    const PieceClassifier classifier = TableClassifier({{{0, 0}, Choice(3, 6.0f, -2.0f)},
                                                        {{1, 1}, Choice(3, 6.0f, -2.0f)},
                                                        {{2, 2}, Choice(4, 5.0f, -1.0f)},
                                                        {{0, 1}, Choice(5, c.join_rating, -1.0f)}});
    ASSERT_TRUE(SearchWord(SegSearchSettings(), classifier, nullptr, &word_));
    // Every character of this charset is one byte long, so the length of the text is also the
    // number of ids.
    EXPECT_EQ(word_.best_choice->unichar_ids().size(), c.text.size());
    std::string text;
    for (UnicharId id : word_.best_choice->unichar_ids()) text += charset_.text_of(id);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(States(), c.states);
    EXPECT_TRUE(word_.StatesAllValid());
    EXPECT_EQ(word_.box_word->length(), c.text.size());
  }
}

// The second blob offers the digit at 5.0 and the letter at 5.5. Without a penalty the lower
// rating wins and gives id 6. With 0.3 for mixed character types, staying with letters after the
// first a is cheaper and gives id 3.
TEST_F(SegSearchTest, ADigitAmongLettersCostsItsCharacterType) {
  struct Case {
    float chartype_penalty;
    UnicharId second;
  };
  // The second blob reads 7 slightly better than a.
  for (const Case& c : {Case{0.0f, 6}, Case{0.3f, 3}}) {
    word_ = WERD_RES();
    MakeWord({20, 20}, 30);
    SegSearchSettings settings;
    settings.language_model.penalty_chartype = c.chartype_penalty;
    const PieceClassifier classifier = [this](int first, int last) {
      auto* list = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(list);
      // The digit goes in first because it has the lower rating, which keeps the list in order
      // from best to worst.
      if (first == 1 && last == 1) it.add_to_end(new BLOB_CHOICE(Choice(6, 5.0f, -1.0f)));
      // Rated 80, a join of both blobs cannot compete with two letters at 5.5 each, so the result
      // keeps two characters.
      it.add_to_end(new BLOB_CHOICE(Choice(3, first == last ? 5.5f : 80.0f, -1.0f)));
      return list;
    };
    ASSERT_TRUE(SearchWord(settings, classifier, nullptr, &word_));
    ASSERT_EQ(word_.best_choice->length(), 2u);
    EXPECT_EQ(word_.best_choice->unichar_id(1), c.second);
  }
}

// Runs once with the first and once with the second blob unreadable. The other blob must take it
// in, leaving one b that covers both blobs.
TEST_F(SegSearchTest, ABlobReadOnlyAsJoinedGoesToItsNeighbourCharacter) {
  // Without any path the reading falls back on the diagonal, which must not spell "Joined".
  for (int joined : {0, 1}) {
    SCOPED_TRACE(joined);
    word_ = WERD_RES();
    MakeWord({20, 20}, 2);
    const PieceClassifier classifier = [joined](int first, int last) {
      auto* list = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(list);
      // The cell for both blobs together is unusable as well. With one blob and the join ruled
      // out, no path crosses the whole word.
      const bool usable = first == last && first != joined;
      it.add_to_end(new BLOB_CHOICE(Choice(usable ? 4 : UNICHAR_JOINED, 5.0f, -1.0f)));
      return list;
    };
    ASSERT_TRUE(SearchWord(SegSearchSettings(), classifier, nullptr, &word_));
    ASSERT_EQ(word_.best_choice->length(), 1u);
    EXPECT_EQ(word_.best_choice->unichar_id(0), 4);
    EXPECT_EQ(States(), (std::vector<unsigned>{2}));
  }
}

// The three calls are the cells (0, 0), (1, 1) and (2, 2). With association off no join is ever
// put to the classifier, so each blob stays a character of its own.
TEST_F(SegSearchTest, WithoutAssociationOnlyTheDiagonalIsClassified) {
  MakeWord({20, 20, 20}, 2);
  SegSearchSettings settings;
  settings.enable_assoc = false;
  ASSERT_TRUE(SearchWord(settings, TableClassifier({}), nullptr, &word_));
  EXPECT_EQ(calls_, 3);
  EXPECT_EQ(States(), (std::vector<unsigned>{1, 1, 1}));
}

TEST_F(SegSearchTest, AWordOfThreeHundredDotsIsBoundedByTheSearchLimits) {
  MakeWord(std::vector<int>(300, 8), 6);
  SegSearchSettings settings;
  ASSERT_TRUE(SearchWord(settings, TableClassifier({}), nullptr, &word_));
  const std::vector<unsigned> states = States();
  // Blobs must be neither lost nor counted twice where a long word is cut into ranges, so the
  // states still have to add up to all 300.
  EXPECT_EQ(std::accumulate(states.begin(), states.end(), 0u), 300u);
  EXPECT_TRUE(word_.StatesAllValid());
  // At most every cell of the band is classified once.
  EXPECT_LE(calls_, 300 * settings.max_join_chunks);
}

TEST_F(SegSearchTest, CertaintiesOfZeroLeaveTheSearchFinite) {
  // A classifier sure of everything: outline sizes have nothing to divide by.
  MakeWord({20, 20, 20, 20}, 1);
  // Gives every cell, joins included, the same rating of 3 and a certainty of exactly 0, the value
  // that would be a zero divisor in an outline size.
  const PieceClassifier sure = [](int, int) {
    auto* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    it.add_to_end(new BLOB_CHOICE(3, 3.0f, 0.0f, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER));
    return list;
  };
  ASSERT_TRUE(SearchWord(SegSearchSettings(), sure, nullptr, &word_));
  EXPECT_TRUE(std::isfinite(word_.best_choice->rating()));
  EXPECT_TRUE(word_.StatesAllValid());
  struct Case {
    float scale, rating, certainty, expected;
  };
  // The second case is the regular one: -2 x 3 / -1 = 6. A certainty of zero, a positive certainty
  // or an infinite rating gives 0, so the result is never infinite or negative here.
  for (const Case& c : {Case{-13.3f, 3.0f, 0.0f, 0.0f}, Case{-2.0f, 3.0f, -1.0f, 6.0f},
                        Case{-2.0f, 3.0f, 1.0f, 0.0f}, Case{-2.0f, INFINITY, -1.0f, 0.0f}}) {
    EXPECT_FLOAT_EQ(OutlineSize(c.scale, c.rating, c.certainty), c.expected);
  }
}

TEST(PainPointQueueTest, TypesComeOutInOrderAndAFullHeapDropsNewCells) {
  WERD_RES word;
  word.chopped_word = new PolygonWord;
  for (int b = 0; b < 5; ++b) {
    word.chopped_word->blobs.push_back(
        PolygonBlob::MakeRectangle(TBOX(b * 30, 0, b * 30 + 20, 100)));
  }
  word.SetupChunkWidthsAndGaps();
  word.ratings = new MATRIX(5, 4);
  // The limit of 2 counts per type: one shape point and two path points are accepted below, and it
  // is the third path point that finds its heap full.
  PainPointQueue queue(2, false, 2.0f, 0);
  EXPECT_TRUE(queue.Generate(2, 3, LM_PPTYPE_SHAPE, 0.0f, true, 2.0f, -1, word));
  EXPECT_TRUE(queue.Generate(0, 1, LM_PPTYPE_PATH, 0.5f, true, 2.0f, -1, word));
  EXPECT_TRUE(queue.Generate(1, 2, LM_PPTYPE_PATH, 0.25f, true, 2.0f, -1, word));
  EXPECT_FALSE(queue.Generate(3, 4, LM_PPTYPE_PATH, 0.1f, true, 2.0f, -1, word));  // full
  // Too wide for one character (4 blobs of 20 and gaps of 10 over a height of 128).
  EXPECT_FALSE(queue.Generate(0, 4, LM_PPTYPE_SHAPE, 0.0f, true, 1.0f, -1, word));
  MATRIX_COORD cell;
  float priority = 0.0f;
  // Path points come out before the shape point, although that was queued first. Within a type the
  // lower priority value goes first, so 0.25 for cell (1, 2) precedes 0.5 for cell (0, 1).
  EXPECT_EQ(queue.Dequeue(&cell, &priority), LM_PPTYPE_PATH);
  EXPECT_EQ(cell, MATRIX_COORD(1, 2));
  EXPECT_EQ(queue.Dequeue(&cell, &priority), LM_PPTYPE_PATH);
  EXPECT_EQ(cell, MATRIX_COORD(0, 1));
  EXPECT_EQ(queue.Dequeue(&cell, &priority), LM_PPTYPE_SHAPE);
  EXPECT_FLOAT_EQ(priority, 10.0f);  // the gap inside the cell
  // LM_PPTYPE_NUM is not a real type but the sign that all heaps are empty.
  EXPECT_EQ(queue.Dequeue(&cell, &priority), LM_PPTYPE_NUM);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(NgramCostTest, TheFloorComesBeforeTheLogarithm) {
  LanguageModelSettings settings;
  struct Case {
    double probability;
    bool small;
    float ngram_cost;
  };
  // A probability of 0.25 costs -log2(0.25) = 2. Both 0 and 1e-9 lie below the floor of 1e-6, so
  // they are raised to it, cost about 19.93 and are flagged as small. Without the floor, 0 would
  // cost infinity.
  for (const Case& c :
       {Case{0.0, true, static_cast<float>(-std::log2(1e-6))}, Case{0.25, false, 2.0f},
        Case{1e-9, true, static_cast<float>(-std::log2(1e-6))}}) {
    LanguageModel model(settings, nullptr,
                        [&c](const std::string&, const std::string&) { return c.probability; });
    const NgramStep step = model.NgramCost("ab", -2.0f, 1.0f, " ");
    // One step is counted for each of the two characters of "ab".
    EXPECT_EQ(step.steps, 2);
    EXPECT_EQ(step.small_prob, c.small);
    EXPECT_FLOAT_EQ(step.ngram_cost, c.ngram_cost);
    EXPECT_TRUE(std::isfinite(step.cost));
  }
  // A certainty of 0 is scored, not divided by.
  LanguageModel model(settings, nullptr);
  EXPECT_TRUE(std::isfinite(model.CertaintyScore(0.0f)));
  EXPECT_TRUE(std::isfinite(model.NgramCost("a", 0.0f, 0.0f, "").cost));
}

// Character n-grams are switched on, but no source of probabilities is supplied. The search must
// still complete a path, and the permuter shows that the n-gram model took part in it. The text is
// left unchecked.
TEST_F(SegSearchTest, AModelThatKnowsNothingPrunesNoPath) {
  MakeWord({20, 20, 40}, 2);
  SegSearchSettings settings;
  settings.language_model.ngram_on = true;
  const PieceClassifier classifier = TableClassifier({{{0, 0}, Choice(3, 6.0f, -2.0f)},
                                                      {{1, 1}, Choice(3, 6.0f, -2.0f)},
                                                      {{2, 2}, Choice(4, 5.0f, -1.0f)},
                                                      {{0, 1}, Choice(5, 4.0f, -1.0f)}});
  ASSERT_TRUE(SearchWord(settings, classifier, nullptr, &word_));
  EXPECT_EQ(word_.best_choice->permuter(), PERMUTER_NGRAM);
  EXPECT_TRUE(std::isfinite(word_.best_choice->rating()));
  EXPECT_TRUE(word_.StatesAllValid());
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST_F(SegSearchTest, OnlyADictionaryWordThatStandsOutIsLearned) {
  struct Case {
    const char* what;
    float best_factor;
    float other_factor;  // 0: no other choice
    int rebuilt_blobs;
    bool adaptable;
  };
  // The last argument of AdaptableWord below is 1.1. A best factor of 1.25 exceeds it and is
  // refused, while 1.0 and 1.1 pass. Another choice at 1.1 also counts as a dictionary reading and
  // blocks learning, but one at 1.25 does not.
  const Case cases[] = {
      {"dictionary word, others worse", 1.1f, 1.25f, 2, true},
      {"alone", 1.0f, 0.0f, 2, true},
      {"non-dictionary word", 1.25f, 0.0f, 2, false},
      {"another dictionary reading", 1.1f, 1.1f, 2, false},
      {"blobs do not match the characters", 1.1f, 0.0f, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WERD_RES word;
    word.rebuilt_word = new PolygonWord;
    // The best choice has two characters, so a third rebuilt blob breaks the one-to-one match that
    // learning needs.
    for (int b = 0; b < c.rebuilt_blobs; ++b) {
      word.rebuilt_word->blobs.push_back(
          PolygonBlob::MakeRectangle(TBOX(b * 30, 0, b * 30 + 20, 100)));
    }
    auto* best = new WERD_CHOICE(&charset_, 2);
    best->append_unichar_id(3, 1, 1.0f, -1.0f);
    best->append_unichar_id(3, 1, 1.0f, -1.0f);
    best->set_adjust_factor(c.best_factor);
    ASSERT_TRUE(word.OfferChoice(10, false, best));
    if (c.other_factor > 0.0f) {
      // A different reading, a little worse.
      auto* other = new WERD_CHOICE(*best);
      other->set_unichar_id(4, 1);
      // The higher rating keeps this choice behind best, so best remains the word's best choice.
      // Note that best is still read here after it was offered.
      other->set_rating(best->rating() + 0.5f);
      other->set_adjust_factor(c.other_factor);
      ASSERT_TRUE(word.OfferChoice(10, false, other));
    }
    EXPECT_EQ(AdaptableWord(word, 1.1f), c.adaptable);
  }
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

// Only a character that differs in id or in the blobs it covers is compared, by its certainty
// against that of the best choice.
TEST_F(SegSearchTest, AlternativesFarWorseThanTheBestAreDropped) {
  // The best choice "ab": a over blobs 0-1 (certainty -1), b over blob 2 (certainty -1).
  auto make = [this](const std::vector<std::tuple<UnicharId, int, float>>& chars, float factor) {
    WERD_CHOICE choice(&charset_, static_cast<int>(chars.size()));
    for (const auto& [id, state, certainty] : chars) {
      // The rating is the same 1.0 throughout, so the cases differ only in ids, states,
      // certainties and the adjust factor.
      choice.append_unichar_id(id, state, 1.0f, certainty);
    }
    choice.set_adjust_factor(factor);
    return choice;
  };
  const WERD_CHOICE best = make({{3, 2, -1.0f}, {4, 1, -1.0f}}, 1.1f);
  struct Case {
    const char* what;
    WERD_CHOICE choice;
    bool far_worse;
  };
  // With equal factors the margin is 0 x 8 - 1.5 = -1.5. A certainty of -2 against -1 is 1 lower
  // and passes, while -3 is 2 lower and fails. In the worse kind a drop of just 0.4 already
  // exceeds the 0.3 allowed.
  const std::vector<Case> cases = {
      {"other character, slightly worse", make({{3, 2, -1.0f}, {5, 1, -2.0f}}, 1.1f), false},
      {"other character, far worse", make({{3, 2, -1.0f}, {5, 1, -3.0f}}, 1.1f), true},
      // A worse word kind widens the margin: (1.25 - 1.1) x 8 - 1.5 = -0.3.
      {"worse kind", make({{3, 2, -1.0f}, {5, 1, -1.4f}}, 1.25f), true},
      {"same characters, far worse", make({{3, 2, -9.0f}, {4, 1, -9.0f}}, 1.1f), false},
      // Another segmentation: m over blob 0 differs from a (blobs 0-1).
      {"other segmentation", make({{5, 1, -4.0f}, {3, 1, -1.0f}, {4, 1, -1.0f}}, 1.1f), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoiceIsFarWorse(best, c.choice), c.far_worse) << c.what;
  }
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(XHeightStatsTest, DecisionsFollowPositionsSizesAndPunctuation) {
  struct Char {
    float yshift, min_xheight, max_xheight;
    bool punctuation;
  };
  struct Case {
    const char* what;
    std::vector<Char> chars;
    XHeightConsistency decision;
  };
  // A shift of 0 is a normal character, 1.5 a raised and -1.5 a lowered one. Normal characters
  // must share an x-height: 20-30 and 22-32 meet in 22-30, but 20-30 and 31-40 have nothing in
  // common.
  const std::vector<Case> cases = {
      {"normal letters", {{0, 20, 30, false}, {0, 22, 32, false}}, XH_GOOD},
      {"first character a superscript", {{1.5f, 20, 30, false}}, XH_SUBNORMAL},
      {"a trailing superscript", {{0, 20, 30, false}, {1.5f, 10, 15, false}}, XH_SUBNORMAL},
      {"ranges that do not meet", {{0, 20, 30, false}, {0, 31, 40, false}}, XH_INCONSISTENT},
      {"down and up again",
       {{0, 20, 30, false}, {-1.5f, 10, 15, false}, {0, 20, 30, false}},
       XH_INCONSISTENT},
      {"a punctuation subscript", {{0, 20, 30, false}, {-1.5f, 10, 15, true}}, XH_INCONSISTENT},
      {"a tiny superscript", {{0, 20, 30, false}, {1.5f, 2, 5, false}}, XH_INCONSISTENT},
  };
  for (const Case& c : cases) {
    // Update accumulates over the characters of a path, so each case needs a fresh object.
    XHeightStats stats;
    for (const Char& ch : c.chars) {
      stats.Update(ch.yshift, ch.min_xheight, ch.max_xheight, ch.punctuation);
    }
    EXPECT_EQ(stats.decision, c.decision) << c.what;
  }
  // Once inconsistent, a path stays so.
  XHeightStats stats;
  stats.Update(0, 20, 30, false);
  stats.Update(0, 31, 40, false);
  // The range 0-256 contains both earlier ones and would be no conflict by itself, so the result
  // comes from the state already reached.
  stats.Update(0, 0, 256, false);
  EXPECT_EQ(stats.decision, XH_INCONSISTENT);
}

}  // namespace
}  // namespace vellacore
