// Paragraph detection on a block result built in memory: row summaries from recognised and
// from layout-only words, the rows' paragraph pointers across repeated runs, image blocks.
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
#include "ccstruct/werd.h"
#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// Lays out rows of words at known positions, runs row summaries and paragraph detection on them,
// and compares the outcome with figures that follow from the layout. BlockBuilder creates the
// blobs, words and rows and remembers each word's text. Result wraps the block in a block result
// and, if asked, gives the words their texts; detection then leaves its records on the block and
// pointers to them in the rows. Lines are added before Result is called, and the builder must
// outlive what it returns, since it owns the block, the result and the models.
constexpr int kCharWidth = 10;
constexpr int kWordGap = 10;
constexpr int kBlockWidth = 600;
constexpr int kBlockHeight = 400;

// One block of rows, each character a 10-pixel blob; Hebrew letters read right to left.
class BlockBuilder {
 public:
  explicit BlockBuilder(BlockKind kind = PT_FLOWING_TEXT)
      : block_(new BLOCK("", true, 0, 0, 0, 0, kBlockWidth, kBlockHeight)) {
    // Only a kind other than flowing text needs a polygon, which carries the kind and covers the
    // whole block.
    if (kind != PT_FLOWING_TEXT) {
      block_->pdblk.set_poly_block(new POLY_BLOCK(TBOX(0, 0, kBlockWidth, kBlockHeight), kind));
    }
  }
  ~BlockBuilder() {
    // The result refers to the block, so it has to go first. Left to the member's own destructor,
    // it would be freed after the block.
    result_.reset();
    delete block_;
    for (ParagraphModel* model : models_) delete model;
  }

  void AddLine(int indent, const std::vector<std::string>& words) {
    // y grows upwards and rows are 30 apart: the first row's bottom is 370, the second's 340. A
    // line without words still takes up its place.
    const int bottom = kBlockHeight - 30 * (++rows_);
    ROW* row = new ROW(QUAD_SPLINE(), 10.0f, 10.0f, -5.0f, 0, kWordGap);
    WERD_IT word_it(row->word_list());
    int x = indent;
    for (size_t w = 0; w < words.size(); ++w) {
      C_BLOB_LIST blobs;
      C_BLOB_IT blob_it(&blobs);
      // Goes by character, not by byte, so a two-byte Hebrew letter also gets one blob of 10
      // pixels.
      for (const std::string& ch : Characters(words[w])) {
        Intern(ch);
        blob_it.add_to_end(C_BLOB::FakeBlob(TBOX(x, bottom, x + kCharWidth, bottom + 20)));
        x += kCharWidth;
      }
      x += kWordGap;
      WERD* word = new WERD(&blobs, w == 0 ? 0 : 1);
      word_it.add_to_end(word);
      // The text is kept beside the word's address, and Result later finds it by that address;
      // equal texts in different places are thus no problem.
      texts_.push_back({word, words[w]});
    }
    row->recalc_bounding_box();
    row->set_lmargin(static_cast<int16_t>(indent));
    // x already includes a gap after the last word, which is taken off again. "(1) Alpha beta?" at
    // indent 15 ends at 165, so its right margin is 435.
    row->set_rmargin(static_cast<int16_t>(words.empty() ? 0 : kBlockWidth - (x - kWordGap)));
    ROW_IT row_it(block_->row_list());
    row_it.add_to_end(row);
  }

  // The block result; with recognised set, every word gets its text as best choice.
  BLOCK_RES* Result(bool recognised) {
    // Each call builds a new result and frees the one before it, so a pointer from an earlier call
    // is no longer valid.
    result_ = std::make_unique<BLOCK_RES>(false, block_);
    if (!recognised) return result_.get();
    ROW_RES_IT row_it(&result_->row_results);
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      WERD_RES_IT word_it(&row_it.data()->word_results);
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD_RES* word = word_it.data();
        for (const WordText& text : texts_) {
          if (text.word != word->word) continue;
          // The choice below is built from characters that AddLine has already put into charset_.
          // The word gets the same set, so that its ids can be looked up.
          word->uch_set = &charset_;
          word->LogNewCookedChoice(1, false, new WERD_CHOICE(text.text.c_str(), charset_));
        }
      }
    }
    return result_.get();
  }

  BLOCK* block() { return block_; }
  std::vector<ParagraphModel*>* models() { return &models_; }

  std::vector<const ParagraphRecord*> RowParagraphs() const {
    std::vector<const ParagraphRecord*> result;
    ROW_IT it(block_->row_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      result.push_back(it.data()->paragraph());
    }
    return result;
  }

 private:
  struct WordText {
    WERD* word;
    std::string text;
  };

  static std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> result;
    for (size_t i = 0; i < text.size();) {
      // The lower bound of 1 keeps the loop moving if a byte is reported with no length.
      const int length = std::max(1, utf8_char_bytes(static_cast<unsigned char>(text[i])));
      result.push_back(text.substr(i, length));
      i += length;
    }
    return result;
  }

  void Intern(const std::string& ch) {
    if (charset_.contains_text(ch)) return;
    charset_.insert_unichar(ch);
    const UnicharId id = charset_.id_of(ch);
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    // c is the character's first byte. Setting bit 0x20 folds ASCII capitals onto small letters
    // ('A', 0x41, becomes 0x61), and 0xD7 is the lead byte of the Hebrew letters used here.
    const bool letter = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == 0xD7;
    charset_.set_isalpha(id, letter);
    charset_.set_isupper(id, c >= 'A' && c <= 'Z');
    charset_.set_isdigit(id, c >= '0' && c <= '9');
    charset_.set_ispunctuation(id, !letter && c < 0x80 && !(c >= '0' && c <= '9'));
    // Digits and punctuation are both neutral, so a word such as "(1)" says nothing about the
    // row's direction.
    charset_.set_direction(
        id, c == 0xD7 ? UnicharSet::U_RIGHT_TO_LEFT
                      : (letter ? UnicharSet::U_LEFT_TO_RIGHT : UnicharSet::U_OTHER_NEUTRAL));
  }

  BLOCK* block_;
  std::unique_ptr<BLOCK_RES> result_;
  UnicharSet charset_;
  std::vector<WordText> texts_;
  std::vector<ParagraphModel*> models_;
  int rows_ = 0;
};

// Two paragraphs of three lines in one style: the first line is indented by 40, the others start
// at 0, and the last is short.
void AddIndentedText(BlockBuilder* builder) {
  builder->AddLine(40, {"The", "first", "paragraph", "starts", "with", "an", "indent", "and"});
  builder->AddLine(0, {"runs", "over", "several", "full", "lines", "of", "text", "until", "its"});
  builder->AddLine(0, {"sentence", "ends."});
  builder->AddLine(40, {"Another", "paragraph", "begins", "with", "the", "same", "indent"});
  builder->AddLine(0, {"and", "goes", "on", "over", "more", "full", "lines", "of", "text", "so"});
  builder->AddLine(0, {"that", "it", "is", "clear."});
}

TEST(ParagraphBlockTest, SummariesReadRecognisedWords) {
  BlockBuilder builder;
  builder.AddLine(15, {"(1)", "Alpha", "beta?"});
  builder.AddLine(5, {"\xD7\x90\xD7\x91", "\xD7\x92", "end."});
  // A row without words has a right margin of 0, which makes 0 the smallest one in the block.
  builder.AddLine(5, {});
  const std::vector<RowSummary> rows = BuildRowSummaries(true, builder.Result(true));
  ASSERT_EQ(rows.size(), 3u);
  // Distances are reduced by the block minimum (5 on the left, 0 on the right).
  EXPECT_EQ(rows[0].left_distance, 10);
  EXPECT_EQ(rows[1].left_distance, 0);
  EXPECT_TRUE(rows[0].left_to_right);
  EXPECT_FALSE(rows[1].left_to_right);  // two right-to-left words against one
  EXPECT_EQ(rows[0].word_count, 3);
  EXPECT_EQ(rows[0].left_word_text, "(1)");
  EXPECT_EQ(rows[0].right_word_text, "beta?");
  EXPECT_TRUE(rows[0].left_word_list_marker);
  EXPECT_TRUE(rows[0].left_word_opens);
  EXPECT_TRUE(rows[0].right_word_closes);
  EXPECT_EQ(rows[0].left_word_box.left(), 15);
  // Three characters of 10 pixels from x = 15.
  EXPECT_EQ(rows[0].left_word_box.right(), 45);
  EXPECT_EQ(rows[0].interword_space, kWordGap);
  // The empty row still gets a summary, so summaries and rows keep the same indices.
  EXPECT_EQ(rows[2].word_count, 0);
  EXPECT_TRUE(rows[2].text.empty());
}

TEST(ParagraphBlockTest, GeometryOnlySummariesHaveNoTextEvidence) {
  BlockBuilder builder;
  builder.AddLine(0, {"(1)", "Alpha", "beta?"});
  const std::vector<RowSummary> rows = BuildRowSummaries(false, builder.Result(false));
  ASSERT_EQ(rows.size(), 1u);
  // Each character is replaced by an x, so the word lengths survive but no content does.
  EXPECT_EQ(rows[0].text, "xxx xxxxx xxxxx");
  EXPECT_EQ(rows[0].word_count, 3);
  // 30 pixels, a gap of 10, 50 pixels and another gap of 10 come before the last word.
  EXPECT_EQ(rows[0].right_word_box.left(), 100);
  EXPECT_FALSE(rows[0].left_word_list_marker || rows[0].left_word_opens ||
               rows[0].right_word_closes);
}

TEST(ParagraphBlockTest, RowsPointIntoTheBlocksListAfterEveryRun) {
  BlockBuilder builder;
  AddIndentedText(&builder);
  BLOCK_RES* result = builder.Result(true);
  // From geometry alone first (as before recognition), then again with the words' text.
  for (const bool after_recognition : {false, true}) {
    SCOPED_TRACE(after_recognition);
    DetectBlockParagraphs(0, after_recognition, result, builder.models());
    // List and row pointers are fetched again in each round, because a run sets them anew. A size
    // of 2 after the second run too shows that the records do not pile up.
    const std::vector<ParagraphRecord*>& list = *builder.block()->paragraphs();
    ASSERT_EQ(list.size(), 2u);
    const std::vector<const ParagraphRecord*> rows = builder.RowParagraphs();
    const std::vector<const ParagraphRecord*> expected = {list[0], list[0], list[0],
                                                          list[1], list[1], list[1]};
    EXPECT_EQ(rows, expected);
    // Without this check two missing models would pass as equal in the next line.
    ASSERT_NE(list[0]->model, nullptr);
    EXPECT_EQ(list[0]->model, list[1]->model);
    // The second run reuses the model of the first.
    EXPECT_EQ(builder.models()->size(), 1u);
  }
}

TEST(ParagraphBlockTest, ImageBlockGetsOneModelLessParagraph) {
  BlockBuilder builder(PT_FLOWING_IMAGE);
  AddIndentedText(&builder);
  // The same text makes two paragraphs in a text block. Here the kind of the block decides, so the
  // indents are ignored and no model is fitted.
  DetectBlockParagraphs(0, true, builder.Result(true), builder.models());
  ASSERT_EQ(builder.block()->paragraphs()->size(), 1u);
  const ParagraphRecord* only = (*builder.block()->paragraphs())[0];
  EXPECT_EQ(only->model, nullptr);
  for (const ParagraphRecord* row : builder.RowParagraphs()) EXPECT_EQ(row, only);
  EXPECT_TRUE(builder.models()->empty());
}

}  // namespace
}  // namespace vellacore
