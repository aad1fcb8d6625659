// Paragraph models, word traits, tab clusters, row hypotheses, the model catalog and the
// conversion of hypotheses into paragraph records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccmain/paragraphs_internal.h"
#include "ccstruct/ocrpara.h"
#include "ccstruct/ratngs.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// Exercises the steps that group text rows into paragraphs, from single decisions up to finished
// records. A ParagraphModel judges whether a line fits as a first or body line; a RowState
// collects start and body hypotheses that name such models by address; a ModelCatalog keeps the
// models in a vector supplied by the caller. Conversion turns runs of hypotheses into
// ParagraphRecords, with one owner slot per row and one record shared by the rows of a run. The
// tests free records and models by hand, so each must be deleted exactly once.
TEST(ParagraphModelTest, ConstructionMovesTheSharedIndentIntoTheMargin) {
  // The smaller indent, 20, is common to both kinds of line: the margin becomes 10 + 20 = 30 and
  // the indents drop to 10 and 0.
  const ParagraphModel model(JUSTIFICATION_LEFT, 10, 30, 20, 5);
  EXPECT_EQ(model.margin(), 30);
  EXPECT_EQ(model.first_indent(), 10);
  EXPECT_EQ(model.body_indent(), 0);
  EXPECT_EQ(model.ToString(), "margin: 30, first_indent: 10, body_indent: 0, alignment: LEFT");
  EXPECT_FALSE(model.is_flush());
  // Flush means that the two indents differ by no more than the tolerance: 3 is within 5, while 10
  // above is not. Centred models are excluded even with equal indents.
  EXPECT_TRUE(ParagraphModel(JUSTIFICATION_RIGHT, 0, 3, 0, 5).is_flush());
  EXPECT_FALSE(ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, 5).is_flush());
}

TEST(ParagraphModelTest, ComparableModels) {
  const ParagraphModel base(JUSTIFICATION_LEFT, 10, 20, 0, 8);  // slack (8 + 8) / 4 = 4
  struct Case {
    ParagraphModel other;
    bool comparable;
  };
  // Line starts are compared as margin plus indent. A margin of 14 shifts them from 30 and 10 to
  // 34 and 14, exactly the slack of 4; a margin of 15 shifts them by 5.
  const std::vector<Case> cases = {
      {ParagraphModel(JUSTIFICATION_LEFT, 14, 20, 0, 8), true},
      {ParagraphModel(JUSTIFICATION_LEFT, 15, 20, 0, 8), false},
      {ParagraphModel(JUSTIFICATION_LEFT, 10, 25, 0, 8), false},  // first lines 5 apart
      {ParagraphModel(JUSTIFICATION_RIGHT, 10, 20, 0, 8), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.Comparable(c.other), c.comparable) << c.other.ToString();
    EXPECT_EQ(c.other.Comparable(base), c.comparable) << c.other.ToString();
  }
  EXPECT_TRUE(ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, 1)
                  .Comparable(ParagraphModel(JUSTIFICATION_CENTER, 90, 40, 0, 30)));
}

TEST(ParagraphModelTest, LineFitByJustification) {
  struct Case {
    ParagraphModel model;
    int lmargin, lindent, rindent, rmargin;
    bool first, body;
  };
  // The first row starts at 10 + 42 = 52, within 5 of the model's first-line edge 10 + 40 = 50 but
  // far from its body edge 10. A right-justified model looks at the right side instead: 3 is near
  // 0, not 30. Centred lines need left and right indents at most twice the tolerance apart, so 110
  // passes against 100 and 111 does not. A default-constructed model rejects even zero indents.
  const std::vector<Case> cases = {
      {ParagraphModel(JUSTIFICATION_LEFT, 10, 40, 0, 5), 10, 42, 0, 0, true, false},
      {ParagraphModel(JUSTIFICATION_LEFT, 10, 40, 0, 5), 10, 4, 0, 0, false, true},
      {ParagraphModel(JUSTIFICATION_LEFT, 10, 40, 0, 5), 10, 20, 0, 0, false, false},
      {ParagraphModel(JUSTIFICATION_RIGHT, 0, 0, 30, 5), 0, 0, 3, 0, true, false},
      {ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, 5), 0, 100, 110, 0, true, true},
      {ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, 5), 0, 100, 111, 0, false, false},
      {ParagraphModel(), 0, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.ToString());
    EXPECT_EQ(c.model.ValidFirstLine(c.lmargin, c.lindent, c.rindent, c.rmargin), c.first);
    EXPECT_EQ(c.model.ValidBodyLine(c.lmargin, c.lindent, c.rindent, c.rmargin), c.body);
  }
}

TEST(ParagraphWordTraitsTest, AsciiListMarkers) {
  for (const char* word : {"1.", "(ii)", "A)", "3.5.", "[B-4]", "6.", "*", "o", "iv:", "12"}) {
    EXPECT_TRUE(AsciiListMarker(word)) << word;
  }
  // These come close to accepted words: two numbered parts pass in 3.5. but four do not, and one
  // opening bracket passes but three do not.
  for (const char* word : {"AB.", "1.2.3.4.", "word", "1.(", "(((1)"}) {
    EXPECT_FALSE(AsciiListMarker(word)) << word;
  }
}

TEST(ParagraphWordTraitsTest, TextOnlyTraits) {
  struct Case {
    const char* text;
    bool left_marker, left_opens, left_closes;
    bool right_marker, right_opens, right_closes;
  };
  // An empty word reports closes but not opens on both sides, and a list marker such as 2) reports
  // all three traits whichever side is asked.
  const std::vector<Case> cases = {
      {"(word", false, true, false, false, false, false},
      {"why?", false, false, false, false, false, true},
      {"zz]", false, false, false, false, false, true},
      {"", false, false, true, false, false, true},
      {"Capital", false, true, false, false, false, false},
      {"lower", false, false, false, false, false, false},
      {"2)", true, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // None of the three has an initial value, so the functions have to write each of them, even
    // for the empty word.
    bool marker, opens, closes;
    LeftWordTraits(nullptr, nullptr, c.text, &marker, &opens, &closes);
    EXPECT_EQ(marker, c.left_marker);
    EXPECT_EQ(opens, c.left_opens);
    EXPECT_EQ(closes, c.left_closes);
    RightWordTraits(nullptr, nullptr, c.text, &marker, &opens, &closes);
    EXPECT_EQ(marker, c.right_marker);
    EXPECT_EQ(opens, c.right_opens);
    EXPECT_EQ(closes, c.right_closes);
  }
}

TEST(ParagraphWordTraitsTest, CharacterSetTraits) {
  UnicharSet charset;
  for (const char* ch : {"(", ")", ".", "i", "v", "a", "b", "B", "1", "\xE2\x80\xA2"}) {
    charset.insert_unichar(ch);
  }
  for (const char* punct : {"(", ")", "."}) charset.set_ispunctuation(charset.id_of(punct), true);
  for (const char* alpha : {"i", "v", "a", "b", "B"})
    charset.set_isalpha(charset.id_of(alpha), true);
  charset.set_isupper(charset.id_of("B"), true);
  charset.set_isdigit(charset.id_of("1"), true);
  struct Case {
    const char* text;
    bool marker;
  };
  for (const Case& c : std::vector<Case>{{"\xE2\x80\xA2", true},
                                         {"(iv)", true},
                                         {"1.", true},
                                         {"b)", true},
                                         {"ab", false},
                                         {"((1)", false}}) {
    const WERD_CHOICE word(c.text, charset);
    EXPECT_EQ(UnicodeListMarker(&charset, &word), c.marker) << c.text;
  }
  // The capital B opens on the left and the full stop closes on the right, without the word being
  // a list marker.
  const WERD_CHOICE capital("Bab.", charset);
  bool marker, opens, closes;
  LeftWordTraits(&charset, &capital, "Bab.", &marker, &opens, &closes);
  EXPECT_FALSE(marker);
  EXPECT_TRUE(opens);
  EXPECT_FALSE(closes);
  RightWordTraits(&charset, &capital, "Bab.", &marker, &opens, &closes);
  EXPECT_TRUE(closes);
}

TEST(ParagraphTabsTest, GreedyClustersAndNearest) {
  TabClusterer clusterer(10);
  // Values arrive unsorted and are grouped from the lowest up: 0, 5 and 10 span exactly the width
  // of 10 and centre on 5. 11 is too far from 0, so it opens a new cluster although it is only 1
  // from 10.
  for (int value : {30, 0, 11, 5, 10}) clusterer.Add(value);
  const std::vector<Cluster> clusters = clusterer.GetClusters();
  ASSERT_EQ(clusters.size(), 3u);
  const int expected[3][2] = {{5, 3}, {11, 1}, {30, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(clusters[i].center, expected[i][0]);
    EXPECT_EQ(clusters[i].count, expected[i][1]);
  }
  EXPECT_EQ(NearestCluster(clusters, 8), 0);  // 3 from both 5 and 11: the lower index
  EXPECT_EQ(NearestCluster(clusters, 25), 2);
  EXPECT_EQ(NearestCluster({}, 25), -1);
}

class RowHypothesesTest : public ::testing::Test {
 protected:
  RowSummary summary_;
  // Members are initialised in declaration order, so summary_ has to stay above the row built from
  // its address.
  RowState row_{&summary_};
  const ParagraphModel model_a_{JUSTIFICATION_LEFT, 0, 20, 0, 5};
  const ParagraphModel model_b_{JUSTIFICATION_LEFT, 0, 0, 30, 5};
};

TEST_F(RowHypothesesTest, TypesAndModelViews) {
  EXPECT_EQ(row_.GetLineType(), LINE_UNKNOWN);
  EXPECT_EQ(row_.GetLineType(&model_a_), LINE_UNKNOWN);
  row_.MarkStart();
  row_.HypothesizeStart(&model_a_);  // replaces (start, none)
  ASSERT_EQ(row_.hypotheses().size(), 1u);
  EXPECT_EQ(row_.UniqueStartModel(), &model_a_);
  EXPECT_EQ(row_.GetLineType(), LINE_START);
  EXPECT_EQ(row_.GetLineType(&model_b_), LINE_BODY);  // names only another model
  row_.HypothesizeBody(CROWN_LEFT);
  row_.HypothesizeBody(CROWN_LEFT);  // no duplicates
  EXPECT_EQ(row_.hypotheses().size(), 2u);
  EXPECT_EQ(row_.GetLineType(), LINE_MULTIPLE);
  EXPECT_EQ(row_.UniqueStartModel(), nullptr);
  // CROWN_LEFT is passed around like any model pointer but is not a strong model: StrongModels
  // leaves it out and NonNullModels keeps it.
  SetOfModels strong, non_null;
  row_.StrongModels(&strong);
  row_.NonNullModels(&non_null);
  EXPECT_EQ(strong, SetOfModels{&model_a_});
  EXPECT_EQ(non_null, (SetOfModels{&model_a_, CROWN_LEFT}));
}

TEST_F(RowHypothesesTest, ConflictingMarks) {
  row_.MarkBody();
  row_.MarkStart();  // warned, but added to a body row
  EXPECT_EQ(row_.GetLineType(), LINE_MULTIPLE);
  row_.MarkBody();  // already both: nothing added
  EXPECT_EQ(row_.hypotheses().size(), 2u);
  row_.Clear();
  EXPECT_EQ(row_.GetLineType(), LINE_UNKNOWN);
}

TEST(ParagraphCatalogTest, ReusesComparableModelsAndDiscardsOnlyItsOwnUnused) {
  std::vector<ParagraphModel*> models = {new ParagraphModel(JUSTIFICATION_RIGHT, 0, 0, 0, 4)};
  const ParagraphModel* earlier = models[0];
  {
    ModelCatalog catalog(&models);
    const ParagraphModel* left = catalog.Add(ParagraphModel(JUSTIFICATION_LEFT, 0, 40, 0, 8));
    // Margins 2 apart lie within the slack (8 + 8) / 4 = 4, so the stored model is returned and
    // the vector does not grow.
    EXPECT_EQ(catalog.Add(ParagraphModel(JUSTIFICATION_LEFT, 2, 40, 0, 8)), left);
    const ParagraphModel* centre = catalog.Add(ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, 8));
    EXPECT_EQ(models.size(), 3u);
    SetOfModels non_centred;
    catalog.NonCentredModels(&non_centred);
    EXPECT_EQ(non_centred, (SetOfModels{earlier, left}));
    // After this call left must not be used again. The vector closes the gap, so centre moves from
    // index 2 to index 1.
    catalog.DiscardUnusedModels(SetOfModels{centre});
    // The earlier block's model stays although unused; this run's unused left model goes.
    EXPECT_EQ(models, (std::vector<ParagraphModel*>{models[0], models[1]}));
    EXPECT_EQ(models[0], earlier);
    EXPECT_EQ(models[1], centre);
  }
  for (ParagraphModel* model : models) delete model;
}

// Each state is built from the address of its summary, so the caller's vector must stay alive and
// must not be resized while the states are in use.
std::vector<RowState> StatesOf(const std::vector<RowSummary>& summaries) {
  std::vector<RowState> rows;
  for (const RowSummary& summary : summaries) rows.emplace_back(&summary);
  return rows;
}

TEST(ParagraphConversionTest, ReplacedSharedRecordIsFreedOnceAndForgotten) {
  std::vector<RowSummary> summaries(4);
  for (RowSummary& s : summaries) s.word_count = 3;
  std::vector<RowState> rows = StatesOf(summaries);
  std::vector<ParagraphModel*> models;
  ModelCatalog catalog(&models);
  const ParagraphModel* model = catalog.Add(ParagraphModel(JUSTIFICATION_LEFT, 0, 20, 0, 5));
  rows[1].HypothesizeStart(model);
  rows[2].HypothesizeBody(model);
  // A record from an earlier conversion spans all four rows.
  ParagraphRecord* old = new ParagraphRecord;
  std::vector<ParagraphRecord*> owners(4, old);
  ConvertHypothesizeModelRunsToParagraphs(0, &rows, &owners, &catalog);
  ASSERT_NE(owners[1], nullptr);
  EXPECT_NE(owners[1], old);
  EXPECT_EQ(owners[2], owners[1]);
  EXPECT_EQ(owners[1]->model, model);
  // Rows outside the new run drop the freed record instead of keeping it.
  EXPECT_EQ(owners[0], nullptr);
  EXPECT_EQ(owners[3], nullptr);
  std::vector<ParagraphRecord*> list;
  // Rows without an owner get records with no model, so rows 0, 1-2 and 3 make three records.
  BuildParagraphList(&owners, &list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], owners[1]);
  EXPECT_EQ(list[0]->model, nullptr);
  EXPECT_EQ(list[2]->model, nullptr);
  // The list names each record once, while owners repeats the shared one for rows 1 and 2;
  // deleting through owners would free it twice.
  for (ParagraphRecord* record : list) delete record;
  for (ParagraphModel* m : models) delete m;
}

TEST(ParagraphConversionTest, BodyRunPassesRowsOfOtherModelsAndStopsAtBareRows) {
  std::vector<RowSummary> summaries(5);
  for (RowSummary& s : summaries) s.word_count = 3;
  std::vector<RowState> rows = StatesOf(summaries);
  std::vector<ParagraphModel*> models;
  ModelCatalog catalog(&models);
  const ParagraphModel* m = catalog.Add(ParagraphModel(JUSTIFICATION_LEFT, 0, 20, 0, 5));
  // The justification has to differ from that of m: with the same numbers and the same side, Add
  // would return m itself and row 2 would not name another model.
  const ParagraphModel* other = catalog.Add(ParagraphModel(JUSTIFICATION_RIGHT, 0, 20, 0, 5));
  rows[1].HypothesizeStart(m);
  rows[2].HypothesizeBody(other);  // counts as a body line of m
  rows[3].HypothesizeBody(m);
  std::vector<ParagraphRecord*> owners(5, nullptr);
  ConvertHypothesizeModelRunsToParagraphs(0, &rows, &owners, &catalog);
  EXPECT_EQ(owners[0], nullptr);
  ASSERT_NE(owners[1], nullptr);
  EXPECT_EQ(owners[2], owners[1]);
  EXPECT_EQ(owners[3], owners[1]);
  EXPECT_EQ(owners[4], nullptr);
  // Conversion also rewrites hypotheses: row 2 named only the other model before, and now has m as
  // its one body model.
  EXPECT_EQ(rows[2].UniqueBodyModel(), m);
  delete owners[1];
  for (ParagraphModel* model : models) delete model;
}

TEST(ParagraphRowTestsTest, WordFitAndMargins) {
  std::vector<RowSummary> summaries(3);
  for (RowSummary& s : summaries) {
    s.word_count = 2;
    s.interword_space = 10;
    s.left_word_box = TBOX(0, 0, 40, 20);
    s.right_word_box = TBOX(100, 0, 130, 20);
  }
  summaries[0].left_distance = 30;
  summaries[0].right_distance = 51;
  summaries[1].left_distance = 10;
  summaries[2].left_distance = 20;
  std::vector<RowState> rows = StatesOf(summaries);
  // Room at the end of row 0: 51 - 10 = 41 for a 40-wide word.
  EXPECT_TRUE(FirstWordWouldHaveFit(rows[0], rows[1], JUSTIFICATION_LEFT));
  // 50 - 10 leaves exactly 40, and a word needs more room than its own width.
  rows[0].right_indent = 50;
  EXPECT_FALSE(FirstWordWouldHaveFit(rows[0], rows[1], JUSTIFICATION_LEFT));
  EXPECT_FALSE(FirstWordWouldHaveFit(rows[0], rows[1], JUSTIFICATION_RIGHT));  // 30 - 10
  // A centred row offers both sides together, 30 + 50 - 10 = 70, more than either word is wide.
  EXPECT_TRUE(FirstWordWouldHaveFit(rows[0], rows[1], JUSTIFICATION_CENTER));
  EXPECT_FALSE(FirstWordWouldHaveFit(rows[0], rows[1]));  // max(30, 50) - 10 is not above 40
  rows[0].left_indent = 51;
  EXPECT_TRUE(FirstWordWouldHaveFit(rows[0], rows[1]));
  EXPECT_EQ(SpaceTolerance(9), 7);
  EXPECT_EQ(MedianWordGap(rows, 0, 3), 10);
  EXPECT_EQ(MedianWordGap(rows, 2, 2), 1);
  // The 10th percentile of the left edges 51, 10, 20 interpolates to 11 within its bucket.
  ResetMargins(&rows, 0, 3, 10);
  for (const RowState& row : rows) EXPECT_EQ(row.left_margin, 11);
  // The left edge stays put while margin and indent are split anew: 51 - 11 = 40 and 10 - 11 = -1.
  // An indent is therefore negative for a row that sticks out past the margin.
  EXPECT_EQ(rows[0].left_indent, 40);
  EXPECT_EQ(rows[1].left_indent, -1);
  EXPECT_EQ(rows[2].left_margin + rows[2].left_indent, 20);
}

}  // namespace
}  // namespace vellacore
