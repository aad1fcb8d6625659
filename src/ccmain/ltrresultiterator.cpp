// LTRResultIterator: text, confidences and word attributes in layout (left-to-right) order.
//
// Notes:
//   (1) A word without a best choice (layout only) contributes no text: the walk never stops
//       on data that recognition did not produce.
#include <vellacore/ltrresultiterator.h>

#include <algorithm>
#include <cstring>

#include "ccmain/iteratoraccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/stepblob.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// Reads text, confidence and word attributes from the page result at the iterator's current
// position. Single-word queries look straight at the current word, while line, paragraph and block
// queries walk a copy of the position from the start of that unit, so the iterator itself does not
// move. Each query allows for a missing word or best choice and returns a neutral value.
// Confidence maps certainty linearly and clamps it to 0..100: -4 gives 80, and -20 or lower gives
// 0.
float ConfidenceOf(float certainty) { return std::clamp(100.0f + 5.0f * certainty, 0.0f, 100.0f); }

// Compares the paragraph() values, so two rows that return the same one match, even if it is null.
// A null row matches nothing, which makes the end of the page count as a paragraph end.
bool SameParagraph(const ROW_RES* a, const ROW_RES* b) {
  return a != nullptr && b != nullptr && a->row->paragraph() == b->row->paragraph();
}

}  // namespace

char* CopyToNewArray(const std::string& text) {
  char* result = new char[text.size() + 1];
  // The extra byte copies the terminating zero as well, so an empty string still gives a valid
  // one-byte array.
  memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

LTRResultIterator::LTRResultIterator(PAGE_RES* page_res, Vellacore* engine, int scale,
                                     int scaled_yres, int rect_left, int rect_top, int rect_width,
                                     int rect_height)
    : PageIterator(page_res, engine, scale, scaled_yres, rect_left, rect_top, rect_width,
                   rect_height) {}

LTRResultIterator::~LTRResultIterator() = default;

// Any failed check gives an empty string, so GetText at symbol level returns an allocated empty
// string and not null when the index or id is unusable.
std::string LTRResultIterator::SymbolText(int index) const {
  const WERD_RES* word = it_->word();
  if (word == nullptr || word->best_choice == nullptr) return "";
  const WERD_CHOICE* choice = word->best_choice;
  if (index < 0 || index >= static_cast<int>(choice->length())) return "";
  // The choice's own character set comes first, because its ids refer to that set; the word's set
  // is the fallback.
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word->uch_set;
  const UnicharId id = choice->unichar_id(index);
  if (set == nullptr || !set->contains_unichar_id(id)) return "";
  return set->text_of(id);
}

// Returns null only when there is no current word; otherwise the caller owns the returned array.
// Larger units start at the beginning of their line, paragraph or block, not at the current word.
char* LTRResultIterator::GetText(PageIteratorLevel level) const {
  if (it_->word() == nullptr) return nullptr;
  std::string text;
  if (level == RIL_SYMBOL) {
    text = SymbolText(blob_index_);
  } else if (level == RIL_WORD) {
    if (it_->word()->best_choice != nullptr) text = it_->word()->best_choice->unichar_string();
  } else {
    // Works on a copy, which lets this const method walk forward.
    PAGE_RES_IT res_it(*it_);
    if (level != RIL_TEXTLINE) {
      // Start of the paragraph or block containing the current word.
      PageIterator start(*this);
      if (level == RIL_PARA) start.ToParagraphStart();
      if (level == RIL_BLOCK) start.ToBlockStart();
      // Copies the position out of start, which is destroyed at the end of this branch.
      res_it = *IteratorAccess::WordPosition(start);
    } else {
      res_it.restart_row();
    }
    bool end_of_paragraph = false;
    // The outer loop runs once per paragraph, the middle one once per line and the inner one once
    // per word. With "|" for both separators, a block with the lines "a b" and "c" in one
    // paragraph and "d" in the next reads "a b|c||d||".
    do {
      do {
        bool end_of_line = false;
        while (!end_of_line && res_it.word() != nullptr) {
          const WERD_CHOICE* best = res_it.word()->best_choice;
          if (best != nullptr) text += best->unichar_string();
          text += " ";
          // The row is saved before moving on, because the end of the line shows only as a change
          // of row after forward().
          ROW_RES* row = res_it.row();
          res_it.forward();
          end_of_line = res_it.row() != row;
        }
        // Each word adds a space after itself, so the last one on the line is taken off before the
        // line separator.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        text += line_separator_;
        // After the walk has moved on, prev_row and prev_block describe the line just written and
        // row and block the next one. A null block means the page has ended.
        end_of_paragraph = res_it.block() == nullptr || res_it.block() != res_it.prev_block() ||
                           !SameParagraph(res_it.row(), res_it.prev_row());
      } while (level != RIL_TEXTLINE && !end_of_paragraph);
      // This applies at line level too: the last line of a paragraph gets both separators.
      if (end_of_paragraph) text += paragraph_separator_;
    } while (level == RIL_BLOCK && res_it.block() != nullptr &&
             res_it.block() == res_it.prev_block());
  }
  return CopyToNewArray(text);
}

// Words and symbols use their own certainty. Lines, paragraphs and blocks use the mean over their
// words, each word counting equally whatever its length.
float LTRResultIterator::GetConfidence(PageIteratorLevel level) const {
  if (it_->word() == nullptr) return 0.0f;
  const WERD_CHOICE* best = it_->word()->best_choice;
  switch (level) {
    case RIL_WORD:
      return best != nullptr ? ConfidenceOf(best->certainty()) : 0.0f;
    case RIL_SYMBOL:
      // The symbol index can lie past the end of the choice, so it is checked before the certainty
      // is read.
      if (best == nullptr || blob_index_ >= static_cast<int>(best->length())) return 0.0f;
      return ConfidenceOf(best->certainty(blob_index_));
    case RIL_TEXTLINE:
    case RIL_PARA:
    case RIL_BLOCK: {
      PageIterator start(*this);
      if (level == RIL_TEXTLINE) {
        start.ToLineStart();
      } else {
        if (level == RIL_PARA) start.ToParagraphStart();
        if (level == RIL_BLOCK) start.ToBlockStart();
      }
      PAGE_RES_IT res_it(*IteratorAccess::WordPosition(start));
      const BLOCK_RES* block = res_it.block();
      const ROW_RES* first_row = res_it.row();
      double sum = 0.0;
      int count = 0;
      // The block test holds for all three levels, so a line or paragraph walk cannot run into the
      // next block.
      while (res_it.word() != nullptr && res_it.block() == block) {
        if (level == RIL_TEXTLINE && res_it.row() != first_row) break;
        if (level == RIL_PARA && !SameParagraph(res_it.row(), first_row)) break;
        // Words without a best choice are left out of both sum and count, so they don't pull the
        // mean down.
        if (res_it.word()->best_choice != nullptr) {
          sum += res_it.word()->best_choice->certainty();
          ++count;
        }
        res_it.forward();
      }
      if (count == 0) return 0.0f;
      // Certainties are averaged before mapping. For -2 and -30 the mean is -16, giving 20;
      // averaging the clamped confidences 90 and 0 would give 45.
      return ConfidenceOf(static_cast<float>(sum / count));
    }
  }
  return 0.0f;
}

// The outputs get defaults first, so they are set even when null is returned. The point size comes
// from the row and is filled in even if the word has no font.
const char* LTRResultIterator::GetWordFontAttributes(bool* is_bold, bool* is_italic,
                                                  bool* is_underlined, bool* is_monospace,
                                                  bool* is_serif, bool* is_smallcaps,
                                                  int* pointsize, int* font_id) const {
  *is_bold = *is_italic = *is_underlined = *is_monospace = *is_serif = *is_smallcaps = false;
  *pointsize = 0;
  *font_id = -1;
  const WERD_RES* word = it_->word();
  if (word == nullptr) return nullptr;
  const ROW* row = it_->row()->row;
  // Guards the division when no resolution is known; the point size then stays 0.
  if (scaled_yres_ > 0) {
    // Descenders are negative, so subtracting them adds their depth. With 25 + 12 + 13 = 50 pixels
    // at 300 dpi, the size is 50 * 72 / 300 = 12 points.
    const float height = row->x_height() + row->ascenders() - row->descenders();
    *pointsize = static_cast<int>(height * 72.0f / scaled_yres_ + 0.5f);
  }
  const FontInfo* font = word->fontinfo;
  if (font == nullptr) return nullptr;
  *font_id = font->universal_id;
  *is_bold = font->is_bold();
  *is_italic = font->is_italic();
  *is_monospace = font->is_fixed_pitch();
  *is_serif = font->is_serif();
  *is_smallcaps = word->small_capitals;
  // Points into the font record, so the caller must not free it.
  return font->name.c_str();
}

const char* LTRResultIterator::GetWordLanguage() const {
  const WERD_RES* word = it_->word();
  // The engine is the one stored on the word, which FinaliseNeuralWords sets for neural words;
  // words on one page can thus report different languages.
  if (word == nullptr || word->engine == nullptr) return nullptr;
  return word->engine->lang().c_str();
}

ScriptDirection LTRResultIterator::GetWordDirection() const { return WordDirectionOf(it_->word()); }

// Takes the word as an argument and uses no iterator state, so IteratorAccess can offer it for any
// word.
ScriptDirection LTRResultIterator::WordDirectionOf(const WERD_RES* word) {
  if (word == nullptr || word->best_choice == nullptr) return DIR_NEUTRAL;
  const WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word->uch_set;
  if (set == nullptr) return DIR_NEUTRAL;
  bool has_rtl = false, has_ltr = false;
  for (unsigned i = 0; i < choice->length(); ++i) {
    const UnicharId id = choice->unichar_id(i);
    // Ids unknown to the set are skipped, as they have no direction to look up.
    if (!set->contains_unichar_id(id)) continue;
    const int dir = set->get_direction(id);
    if (dir == UnicharSet::U_RIGHT_TO_LEFT || dir == UnicharSet::U_RIGHT_TO_LEFT_ARABIC) {
      has_rtl = true;
    }
    // Arabic numbers count on the left-to-right side, so right-to-left letters together with such
    // digits give DIR_MIX. Characters of other classes have no say, and a word made only of them
    // is neutral.
    if (dir == UnicharSet::U_LEFT_TO_RIGHT || dir == UnicharSet::U_ARABIC_NUMBER) has_ltr = true;
  }
  if (has_rtl && has_ltr) return DIR_MIX;
  if (has_rtl) return DIR_RTL;
  if (has_ltr) return DIR_LTR;
  return DIR_NEUTRAL;
}

bool LTRResultIterator::IsDictionaryWord() const {
  const WERD_RES* word = it_->word();
  if (word == nullptr || word->best_choice == nullptr) return false;
  const int permuter = word->best_choice->permuter();
  // Judged only by the permuter recorded with the best choice; no dictionary is consulted here.
  // The literals must stay in step with the values permuter() returns.
  return permuter == 8 || permuter == 10 || permuter == 11;
}

bool LTRResultIterator::IsNumericWord() const {
  const WERD_RES* word = it_->word();
  return word != nullptr && word->best_choice != nullptr && word->best_choice->permuter() == 6;
}

int LTRResultIterator::GetBlanksBeforeWord() const {
  const WERD_RES* word = it_->word();
  // With no word to ask, a single blank is reported.
  if (word == nullptr || word->word == nullptr) return 1;
  return word->word->space();
}

bool LTRResultIterator::IsSuperscript() const {
  const WERD_RES* word = it_->word();
  // The index check must come before BlobPosition, because the current symbol may lie beyond the
  // choice's length.
  return word != nullptr && word->best_choice != nullptr &&
         blob_index_ < static_cast<int>(word->best_choice->length()) &&
         word->best_choice->BlobPosition(blob_index_) == SP_SUPER;
}

bool LTRResultIterator::IsSubscript() const {
  const WERD_RES* word = it_->word();
  return word != nullptr && word->best_choice != nullptr &&
         blob_index_ < static_cast<int>(word->best_choice->length()) &&
         word->best_choice->BlobPosition(blob_index_) == SP_SUB;
}

bool LTRResultIterator::IsDropCap() const {
  const WERD_RES* word = it_->word();
  return word != nullptr && word->best_choice != nullptr &&
         blob_index_ < static_cast<int>(word->best_choice->length()) &&
         word->best_choice->BlobPosition(blob_index_) == SP_DROPC;
}

char* LTRResultIterator::GetNormalisedWordText() const {
  const WERD_RES* word = it_->word();
  if (word == nullptr || word->best_choice == nullptr) return nullptr;
  const WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word->uch_set;
  std::string text;
  // Without a character set the loop does not run, and the result is an allocated empty string,
  // not null.
  for (unsigned i = 0; set != nullptr && i < choice->length(); ++i) {
    const UnicharId id = choice->unichar_id(i);
    // Id 0 is written as a space and is tested first, so the set's own text for it is not used.
    if (id == 0) {
      text += " ";
    } else if (set->contains_unichar_id(id)) {
      text += set->get_normed_unichar(id);
    }
  }
  return CopyToNewArray(text);
}

bool LTRResultIterator::HasTruthString() const {
  const WERD_RES* word = it_->word();
  return word != nullptr && word->blame_record != nullptr &&
         !word->blame_record->truth_text.empty();
}

bool LTRResultIterator::EquivalentToTruth(const char* str) const {
  if (!HasTruthString() || str == nullptr) return false;
  const WERD_RES* word = it_->word();
  return word->best_choice != nullptr && word->best_choice->unichar_string() == str;
}

char* LTRResultIterator::WordTruthUTF8Text() const {
  if (!HasTruthString()) return nullptr;
  std::string text;
  // The parts are joined with nothing between them.
  for (const std::string& part : it_->word()->blame_record->truth_text) text += part;
  return CopyToNewArray(text);
}

const char* LTRResultIterator::GetBlamerDebug() const {
  const WERD_RES* word = it_->word();
  // Needs only the blame record, so debug text can be returned even where HasTruthString is false.
  if (word == nullptr || word->blame_record == nullptr) return nullptr;
  return word->blame_record->debug.c_str();
}

}  // namespace vellacore
