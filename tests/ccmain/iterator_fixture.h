// A small recognised page built in memory for the iterator and renderer tests.
//
// Lines are given top-down (y of their top edge, as in the image); each character becomes one
// 10-pixel-wide blob 20 pixels high, 2 pixels apart, words 12 pixels apart. Hebrew letters are
// right to left, digits European numbers, ASCII letters and other letters left to right, and
// ASCII punctuation neutral. Paragraphs are told apart by distinct paragraph tags on the rows.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/resultiterator.h>

#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace testing_page {

constexpr int kCharWidth = 10;
constexpr int kCharGap = 2;
constexpr int kWordGap = 12;
constexpr int kLineHeight = 20;

inline std::vector<std::string> SplitCharacters(const std::string& text) {
  std::vector<std::string> result;
  for (size_t i = 0; i < text.size();) {
    int length = utf8_char_bytes(static_cast<unsigned char>(text[i]));
    if (length <= 0) length = 1;
    result.push_back(text.substr(i, length));
    i += length;
  }
  return result;
}

class TestPage {
 public:
  explicit TestPage(int width = 400, int height = 200) : width_(width), height_(height) {
    engine_.set_pix_binary(pixCreate(width, height, 1));
  }
  ~TestPage() {
    page_res_.reset();
    blocks_.clear();
  }

  // A text block (kind PT_FLOWING_TEXT without polygon) or a block of another kind covering
  // the given top-down rectangle; non-text blocks have no rows.
  void AddBlock(BlockKind kind = PT_FLOWING_TEXT, int left = 0, int top = 0, int right = -1,
                int bottom = -1) {
    if (right < 0) right = width_;
    if (bottom < 0) bottom = height_;
    BLOCK* block = new BLOCK("", true, 0, 0, static_cast<int16_t>(left),
                             static_cast<int16_t>(height_ - bottom), static_cast<int16_t>(right),
                             static_cast<int16_t>(height_ - top));
    if (kind != PT_FLOWING_TEXT) {
      std::vector<IPOINT> corners = {IPOINT(left, height_ - bottom), IPOINT(left, height_ - top),
                                     IPOINT(right, height_ - top), IPOINT(right, height_ - bottom)};
      block->pdblk.set_poly_block(new POLY_BLOCK(corners, kind));
    }
    BLOCK_IT it(&blocks_);
    it.add_to_end(block);
  }

  // A line of words in the last block, its top edge at `top` (image rows), starting at `left`.
  // `paragraph` tags the row: rows with the same tag in a block form one paragraph.
  void AddLine(const std::vector<std::string>& words, int top, int paragraph = 0,
               float certainty = -1.0f, int left = 10) {
    BLOCK* block = blocks_.last();
    const int bottom_y = height_ - (top + kLineHeight);
    ROW* row = new ROW(QUAD_SPLINE::Line(0, width_, 0.0, bottom_y), 10.0f, 10.0f, -5.0f, 0, 0);
    // Tags only: the iterators compare paragraph pointers and never read through them.
    row->set_paragraph(
        reinterpret_cast<ParagraphRecord*>(static_cast<uintptr_t>(0x1000 + 0x10 * paragraph)));
    WERD_IT word_it(row->word_list());
    int x = left;
    for (size_t w = 0; w < words.size(); ++w) {
      C_BLOB_LIST blobs;
      C_BLOB_IT blob_it(&blobs);
      for (const std::string& ch : SplitCharacters(words[w])) {
        Intern(ch);
        blob_it.add_to_end(
            C_BLOB::FakeBlob(TBOX(x, bottom_y, x + kCharWidth, bottom_y + kLineHeight)));
        x += kCharWidth + kCharGap;
      }
      x += kWordGap - kCharGap;
      WERD* word = new WERD(&blobs, w == 0 ? 0 : 1);
      word->set_flag(W_BOL, w == 0);
      word->set_flag(W_EOL, w + 1 == words.size());
      word_it.add_to_end(word);
      texts_.push_back({word, words[w], certainty});
    }
    row->recalc_bounding_box();
    ROW_IT row_it(block->row_list());
    row_it.add_to_end(row);
  }

  // Builds the page result and gives every word its text.
  void Finish() {
    page_res_ = std::make_unique<PAGE_RES>(false, &blocks_, nullptr);
    PAGE_RES_IT it(page_res_.get());
    for (WERD_RES* word = it.word(); word != nullptr; word = it.forward()) {
      for (const WordText& text : texts_) {
        if (text.word != word->word) continue;
        word->uch_set = &charset_;
        word->engine = &engine_;
        auto* choice = new WERD_CHOICE(text.text.c_str(), charset_);
        choice->set_certainty(text.certainty);
        word->LogNewCookedChoice(1, false, choice);
        word->box_word = new BoxWord;
        C_BLOB_IT blob_it(word->word->cblob_list());
        for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
          word->box_word->AppendBox(blob_it.data()->bounding_box());
        }
        word->reject_map.initialise(static_cast<int16_t>(choice->length()));
      }
    }
  }

  ResultIterator* Iterator(int rect_left = 0, int rect_top = 0) {
    return ResultIterator::StartOfParagraph(Ltr(rect_left, rect_top));
  }
  LTRResultIterator Ltr(int rect_left = 0, int rect_top = 0) {
    return LTRResultIterator(page_res_.get(), &engine_, 1, 300, rect_left, rect_top, width_,
                             height_);
  }

  Vellacore& engine() { return engine_; }
  PAGE_RES* page_res() { return page_res_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct WordText {
    WERD* word;
    std::string text;
    float certainty;
  };

  void Intern(const std::string& ch) {
    if (charset_.contains_text(ch)) return;
    charset_.insert_unichar(ch);
    const UnicharId id = charset_.id_of(ch);
    const unsigned char first = static_cast<unsigned char>(ch[0]);
    int direction = UnicharSet::U_LEFT_TO_RIGHT;
    if (first == 0xD7) {
      direction = UnicharSet::U_RIGHT_TO_LEFT;
    } else if (first >= '0' && first <= '9') {
      direction = UnicharSet::U_EUROPEAN_NUMBER;
    } else if (first < 0x80 && !((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) {
      direction = UnicharSet::U_OTHER_NEUTRAL;
    }
    charset_.set_direction(id, direction);
  }

  int width_;
  int height_;
  Vellacore engine_;
  UnicharSet charset_;
  BLOCK_LIST blocks_;
  std::unique_ptr<PAGE_RES> page_res_;
  std::vector<WordText> texts_;
};

}  // namespace testing_page
}  // namespace vellacore
