// Paragraph detection on blocks described line by line: indented, hanging, centred and list
// paragraphs, model reuse across blocks, degenerate blocks, and detection on a block result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccmain/paragraphs.h"
#include "ccmain/paragraphs_internal.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/stepblob.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// Feeds hand-made row summaries to SegmentParagraphs and checks how the rows are grouped and which
// model each paragraph gets. A test describes its lines by indent and text, Summaries works out
// boxes, distances and word traits from them, and Detect runs the segmentation. Records end up in
// a Detection and models in a ModelList. The records point to the models, so a test declares the
// list before the detection, which makes it the last to be destroyed. Handing one list to two runs
// carries the models from one block to the next.
constexpr int kCharWidth = 10;
constexpr int kSpace = 10;
constexpr int kBlockWidth = 600;

// One line: its distance from the block's left edge and its words.
struct Line {
  int indent;
  std::string text;
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = text.find(' ', pos);
    const size_t end = next == std::string::npos ? text.size() : next;
    // Empty pieces are dropped, so repeated spaces add no words and an empty text gives none.
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

// Row summaries as recognition would leave them for the lines (y grows downwards from 1000).
std::vector<RowSummary> Summaries(const std::vector<Line>& lines) {
  std::vector<RowSummary> rows;
  int top = 1000;
  for (const Line& line : lines) {
    RowSummary s;
    s.text = line.text;
    s.interword_space = kSpace;
    s.xheight = 10;
    const std::vector<std::string> words = Words(line.text);
    s.word_count = static_cast<int>(words.size());
    int x = line.indent;
    for (size_t w = 0; w < words.size(); ++w) {
      // The width comes from the number of bytes, so it fits the ASCII texts used here.
      const TBOX box(x, top - 20, x + kCharWidth * static_cast<int>(words[w].size()), top);
      if (w == 0) s.left_word_box = box;
      // Overwritten by each word, so the last one remains. On a line with one word the left and
      // right boxes are the same.
      s.right_word_box = box;
      x = box.right() + kSpace;
    }
    s.left_distance = line.indent;
    // x stands one space past the last word, hence the correction. "A single line." from indent 0
    // ends at 140 and leaves 460 on the right.
    s.right_distance = words.empty() ? 0 : kBlockWidth - (x - kSpace);
    // A line without words keeps the default texts and traits; front() and back() would not be
    // valid on an empty list.
    if (!words.empty()) {
      s.left_word_text = words.front();
      s.right_word_text = words.back();
      // The null arguments leave the word's text as the basis for the traits, as these rows have
      // no recognition result behind them.
      LeftWordTraits(nullptr, nullptr, s.left_word_text, &s.left_word_list_marker,
                     &s.left_word_opens, &s.left_word_closes);
      RightWordTraits(nullptr, nullptr, s.right_word_text, &s.right_word_list_marker,
                      &s.right_word_opens, &s.right_word_closes);
    }
    rows.push_back(s);
    top -= 30;
  }
  return rows;
}

// Result of one detection run; owns the records and the models.
struct Detection {
  std::vector<ParagraphRecord*> row_paragraphs;
  std::vector<ParagraphRecord*> paragraphs;
  std::vector<ParagraphModel*>* models = nullptr;
  // Deletes the records alone. The models stay with the ModelList that the models pointer refers
  // to, and a second detection may still use them.
  ~Detection() {
    for (ParagraphRecord* record : paragraphs) delete record;
  }
  // Paragraph number of every row, counted from 0 in row order.
  std::vector<int> Grouping() const {
    std::vector<int> groups;
    for (size_t i = 0; i < row_paragraphs.size(); ++i) {
      // A new paragraph starts where the record pointer differs from that of the row above, so
      // records a, a, b give the groups 0, 0, 1.
      const bool starts = i == 0 || row_paragraphs[i] != row_paragraphs[i - 1];
      groups.push_back(groups.empty() ? 0 : groups.back() + (starts ? 1 : 0));
    }
    return groups;
  }
};

struct ModelList {
  std::vector<ParagraphModel*> models;
  ~ModelList() {
    for (ParagraphModel* model : models) delete model;
  }
};

void Detect(const std::vector<RowSummary>& rows, ModelList* models, Detection* result) {
  result->models = &models->models;
  // The model list is both input and output: the run may use models that are already in it and
  // adds the ones it has to fit.
  SegmentParagraphs(0, rows, &result->row_paragraphs, &result->paragraphs, &models->models);
}

// Lines of an indented style: first lines indented by 40, last lines short.
const std::vector<Line> kIndented = {
    {40, "The first paragraph starts with an indent and runs on"},
    {0, "over several full lines of text until its sentence is at"},
    {0, "an end somewhere in the middle of the line."},
    {40, "Another paragraph then begins with the same indent and"},
    {0, "goes on over more full lines of text so that the detector"},
    {0, "sees enough of it to be sure of the style."},
    {40, "One more paragraph is indented like the others and"},
    {0, "then finishes on this short line."},
};

// Hanging style: first lines at the margin, the rest indented by 50.
const std::vector<Line> kHanging = {
    {0, "Alpha entry of the glossary with a long explanation that"},
    {50, "wraps onto a second line which hangs under it and one"},
    {50, "more line."},
    {0, "Beta entry of the glossary also comes with some words of"},
    {50, "explanation that continue under the hanging indent of"},
    {50, "this entry."},
    {0, "Gamma entry has an explanation running over two lines of"},
    {50, "text as well."},
};

// Each line centred in the block.
std::vector<Line> Centred(const std::vector<std::string>& texts) {
  std::vector<Line> lines;
  for (const std::string& text : texts) {
    // A space is as wide as a character (kSpace equals kCharWidth), so the length of the text
    // gives the full width. 54 characters make 540 pixels and an indent of 30. Changing just one
    // of the two constants would move the lines off centre.
    const int width = static_cast<int>(text.size()) * kCharWidth;
    lines.push_back({(kBlockWidth - width) / 2, text});
  }
  return lines;
}

TEST(ParagraphDetectTest, GroupsParagraphsOfEachStyleAsWritten) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<int> truth;
    ParagraphJustification justification;
    int first_minus_body;  // first-line indent relative to the body's
    bool list_items;
  };
  // The truth gives a paragraph number for each row. In the list each numbered line opens a new
  // paragraph, so the short items 2 and 4 stand alone. The indent difference is negative where the
  // first line sticks out: 0 - 50 for hanging and 0 - 30 for the list. The centred lines all
  // belong to one paragraph.
  const std::vector<Case> cases = {
      {"indented", kIndented, {0, 0, 0, 1, 1, 1, 2, 2}, JUSTIFICATION_LEFT, 40, false},
      {"hanging", kHanging, {0, 0, 0, 1, 1, 1, 2, 2}, JUSTIFICATION_LEFT, -50, false},
      {"list",
       {{0, "1. Take the first item of the list which runs over two"},
        {30, "lines of text."},
        {0, "2. The second item is short."},
        {0, "3. And the third item again needs more than one line of"},
        {30, "text to say what it has to say."},
        {0, "4. Last item."}},
       {0, 0, 1, 2, 2, 3},
       JUSTIFICATION_LEFT,
       -30,
       true},
      {"centred",
       Centred({"Remembering quiet evenings spent together beside the sea",
                "wandering slowly along the shore under darkening skies",
                "listening carefully to seabirds calling across the water",
                "wondering whether tomorrow would bring us back again"}),
       {0, 0, 0, 0},
       JUSTIFICATION_CENTER,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RowSummary> rows = Summaries(c.lines);
    ModelList models;
    Detection result;
    Detect(rows, &models, &result);
    EXPECT_EQ(result.Grouping(), c.truth);
    // The loop below checks nothing when there are no records, so an empty result has to fail
    // here.
    ASSERT_FALSE(result.paragraphs.empty());
    for (const ParagraphRecord* record : result.paragraphs) {
      ASSERT_NE(record->model, nullptr);
      EXPECT_EQ(record->model->justification(), c.justification);
      // Compares the difference of the two indents and leaves open how the model splits the
      // distance from the edge.
      EXPECT_EQ(record->model->first_indent() - record->model->body_indent(), c.first_minus_body);
      EXPECT_EQ(record->list_item, c.list_items);
    }
  }
}

TEST(ParagraphDetectTest, LaterBlocksReuseFittedModels) {
  // Two blocks of the same style on one page: the second finds the first one's model.
  const std::vector<RowSummary> first_rows = Summaries(kIndented);
  std::vector<Line> shifted = kIndented;
  // Keeps the first two paragraphs of three lines each, so the second block has the same style but
  // fewer rows.
  shifted.resize(6);
  const std::vector<RowSummary> second_rows = Summaries(shifted);
  ModelList models;
  Detection first;
  Detect(first_rows, &models, &first);
  // The line after next reads element 0, so a missing model has to stop the test here.
  ASSERT_EQ(models.models.size(), 1u);
  const ParagraphModel* fitted = models.models[0];
  EXPECT_EQ(fitted->justification(), JUSTIFICATION_LEFT);
  EXPECT_EQ(fitted->first_indent(), 40);
  EXPECT_EQ(fitted->body_indent(), 0);
  Detection second;
  Detect(second_rows, &models, &second);
  EXPECT_EQ(models.models.size(), 1u);
  EXPECT_EQ(second.Grouping(), (std::vector<int>{0, 0, 0, 1, 1, 1}));
  // Compares addresses: the second block must use the very model of the first, and an equal copy
  // would not do.
  for (const ParagraphRecord* record : second.paragraphs) EXPECT_EQ(record->model, fitted);
}

TEST(ParagraphDetectTest, ContinuationAtTheTopBecomesACrownOfTheLaterModel) {
  // Three lines at the margin with no indented first line, as when a column begins in the middle
  // of a paragraph.
  std::vector<Line> lines = {
      {0, "Continuing the paragraph of the previous column over a"},
      {0, "full line of text and on to another full line of the same"},
      {0, "width before it ends here."},
  };
  lines.insert(lines.end(), kIndented.begin(), kIndented.end());
  ModelList models;
  Detection result;
  Detect(Summaries(lines), &models, &result);
  // Three rows of continuation, then the paragraphs of kIndented with 3, 3 and 2 rows: 11 rows in
  // 4 paragraphs.
  EXPECT_EQ(result.Grouping(), (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}));
  ASSERT_EQ(result.paragraphs.size(), 4u);
  const ParagraphRecord* crown = result.paragraphs[0];
  EXPECT_TRUE(crown->crown);
  // The opening lines take the model that was found from the paragraphs below. The crown flag
  // marks that their first line lacks the model's indent, while the next paragraph has it and is
  // no crown.
  EXPECT_EQ(crown->model, result.paragraphs[1]->model);
  EXPECT_FALSE(result.paragraphs[1]->crown);
}

TEST(ParagraphDetectTest, LinesBetweenLeaderLinesAreParagraphsOfTheirOwn) {
  std::vector<RowSummary> rows = Summaries({{0, "Contents"},
                                            {0, "Introduction . . . . . . . . 1"},
                                            {0, "Methods . . . . . . . . . . 4"},
                                            {0, "Results . . . . . . . . . . 9"},
                                            {0, "Discussion . . . . . . . . 11"},
                                            {0, "Summary . . . . . . . . . 15"},
                                            {0, "Index . . . . . . . . . . 17"}});
  // Summaries does not set this flag, so it is set by hand for each row but the title.
  for (size_t i = 1; i < rows.size(); ++i) rows[i].leader_line = true;
  ModelList models;
  Detection result;
  Detect(rows, &models, &result);
  const std::vector<int> groups = result.Grouping();
  // Guards the fixed row numbers used below.
  ASSERT_EQ(groups.size(), 7u);
  const ParagraphModel* leader_model = result.row_paragraphs[2]->model;
  ASSERT_NE(leader_model, nullptr);
  EXPECT_EQ(leader_model->justification(), JUSTIFICATION_UNKNOWN);
  // Rows 2 to 5 have a leader line both above and below. Row 1 follows the title and row 6 is the
  // last, so the test leaves their grouping open.
  for (int i = 2; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(groups[i], groups[i - 1]);
    EXPECT_EQ(result.row_paragraphs[i]->model, leader_model);
  }
}

TEST(ParagraphDetectTest, DegenerateBlocksGetModelLessParagraphs) {
  const std::string full = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do";
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<int> truth;
  };
  // Nothing in these blocks tells a first line from a body line. Rows, if there are any, fall into
  // one paragraph, and the identical rows show that even five full lines are not enough for a
  // model.
  const std::vector<Case> cases = {
      {"no rows", {}, {}},
      {"one row", {{0, "A single line."}}, {0}},
      {"empty rows", {{0, ""}, {0, ""}, {0, ""}}, {0, 0, 0}},
      {"identical rows", {{0, full}, {0, full}, {0, full}, {0, full}, {0, full}}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelList models;
    Detection result;
    Detect(Summaries(c.lines), &models, &result);
    EXPECT_EQ(result.Grouping(), c.truth);
    // No rows means no record at all, not an empty paragraph.
    EXPECT_EQ(result.paragraphs.size(), c.lines.empty() ? 0u : 1u);
    for (const ParagraphRecord* record : result.paragraphs) EXPECT_EQ(record->model, nullptr);
    // The list must stay empty, or blocks detected later with the same list would find a model
    // that no text supports.
    EXPECT_TRUE(models.models.empty());
  }
}

}  // namespace
}  // namespace vellacore
