// ResultIterator: reading order of words and symbols, with direction marks, and the
// per-symbol alternatives iterator.
//
// Notes:
//   (1) The reading order of a line is recomputed from the word directions whenever it is
//       needed; lines are short, so the quadratic walk is cheap next to recognition.
//   (2) A word of the paragraph's own direction is a major-direction word; a run of words of
//       the other direction is emitted between kMinorRunStart and kMinorRunEnd.
#include <vellacore/resultiterator.h>

#include <algorithm>

#include "ccmain/iteratoraccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/stepblob.h"
#include "ccutil/errcode.h"
#include "ccutil/params.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// Turns the words of a page, stored left to right within each line, into logical reading order,
// and builds UTF-8 text with direction marks from that order. Movement and text both follow one
// index list per line, in which negative entries are marks and the others count words from the
// left edge. The paragraph direction and the minor-run flags steer word order, symbol order and
// marks alike, so they must be right before a line or word is entered. A second iterator lists the
// alternatives for the symbol at which a result iterator stands.
const char kLRM[] = "\u200E";
const char kRLM[] = "\u200F";

// The lookup without an engine registry comes first and the engine's own parameters are tried only
// if it finds nothing. A parameter found in neither place counts as false.
bool PreserveInterwordSpaces(Vellacore* engine) {
  BoolParameter* param = FindBoolParameter("preserve_interword_spaces", nullptr);
  if (param == nullptr && engine != nullptr) {
    param = FindBoolParameter("preserve_interword_spaces", engine->params());
  }
  return param != nullptr && param->value();
}

}  // namespace

ResultIterator::ResultIterator(const LTRResultIterator& resit) : LTRResultIterator(resit) {
  preserve_interword_spaces_ = PreserveInterwordSpaces(engine_);
  // The paragraph direction has to be known before the move on the next line, because the move
  // orders the words by it. Construction therefore changes the position: an iterator built from
  // the middle of a line ends up at that line's first word in reading order.
  current_paragraph_is_ltr_ = CurrentParagraphIsLtr();
  MoveToLogicalStartOfTextline();
}

// The caller owns the new object. It stands at the logical start of the line that resit is in,
// since that is where the constructor moves it.
ResultIterator* ResultIterator::StartOfParagraph(const LTRResultIterator& resit) {
  return new ResultIterator(resit);
}

bool ResultIterator::BidiDebug(int min_level) const {
  return engine_ != nullptr && engine_->engine_params().bidi_debug >= min_level;
}

// Decides from the paragraph's first line where it can: a right-to-left leftmost word gives false,
// otherwise a left-to-right rightmost word gives true. If neither holds, the words of the whole
// paragraph vote and a tie goes to left-to-right. For example, a first line of L N followed by a
// line of R R gives one against two, so false. The walk uses a copy, so this iterator does not
// move.
bool ResultIterator::CurrentParagraphIsLtr() const {
  if (it_->word() == nullptr) return true;
  LTRResultIterator it(*this);
  it.ToParagraphStart();
  const ScriptDirection first = it.GetWordDirection();
  const bool leftmost_rtl = first == DIR_RTL;
  bool rightmost_ltr = first == DIR_LTR;
  int num_rtl = leftmost_rtl ? 1 : 0;
  int num_ltr = rightmost_ltr ? 1 : 0;
  // The loop stops on the first word of the next line without counting it. That word is still the
  // current one when the paragraph-wide count takes over.
  for (it.PageIterator::Next(RIL_WORD);
       !it.IsEmpty(RIL_WORD) && !it.PageIterator::IsAtStartOf(RIL_TEXTLINE);
       it.PageIterator::Next(RIL_WORD)) {
    const ScriptDirection dir = it.GetWordDirection();
    rightmost_ltr = dir == DIR_LTR;
    num_rtl += dir == DIR_RTL ? 1 : 0;
    num_ltr += rightmost_ltr ? 1 : 0;
  }
  if (leftmost_rtl) return false;
  if (rightmost_ltr) return true;
  // The count continues from the word on which the first loop stopped, so the do loop counts
  // before it steps. The check for a paragraph start keeps out a following paragraph when the
  // first line was also the last.
  if (!it.IsEmpty(RIL_WORD) && !it.PageIterator::IsAtStartOf(RIL_PARA)) {
    do {
      const ScriptDirection dir = it.GetWordDirection();
      num_rtl += dir == DIR_RTL ? 1 : 0;
      num_ltr += dir == DIR_LTR ? 1 : 0;
    } while (it.PageIterator::Next(RIL_WORD) && !it.IsEmpty(RIL_WORD) &&
             !it.PageIterator::IsAtStartOf(RIL_PARA));
  }
  return num_ltr >= num_rtl;
}

// Walks the words in the paragraph's direction and reverses each minor run. In a left-to-right
// paragraph, directions L R N R L give 0, kMinorRunStart, 3, 2, 1, kMinorRunEnd, 4. Each word
// index appears once, and the marks are negative, which is how the callers tell them from indices.
void ResultIterator::ComputeLineOrder(bool paragraph_is_ltr,
                                            const std::vector<ScriptDirection>& word_dirs,
                                            std::vector<int>* reading_order) {
  reading_order->clear();
  if (word_dirs.empty()) return;
  const int count = static_cast<int>(word_dirs.size());
  ScriptDirection major = DIR_LTR, minor = DIR_RTL;
  int start = 0, end = count, step = 1;
  if (!paragraph_is_ltr) {
    major = DIR_RTL;
    minor = DIR_LTR;
    start = count - 1;
    end = -1;
    step = -1;
    // A line that ends (on the right) with neutrals after a left-to-right word reads those
    // neutrals with the word as one left-to-right run.
    if (word_dirs[count - 1] == DIR_NEUTRAL) {
      int neutral_end = count - 1;
      while (neutral_end > 0 && word_dirs[neutral_end] == DIR_NEUTRAL) --neutral_end;
      if (neutral_end >= 0 && word_dirs[neutral_end] == DIR_LTR) {
        int left = neutral_end;
        // The search for the run's left end passes over neutral and mixed words, but left moves
        // only on a left-to-right word. In R N L N the run is words 2 and 3, and word 1 is left to
        // the main loop.
        for (int i = left; i >= 0 && word_dirs[i] != DIR_RTL; --i) {
          if (word_dirs[i] == DIR_LTR) left = i;
        }
        reading_order->push_back(kMinorRunStart);
        for (int i = left; i < count; ++i) {
          reading_order->push_back(i);
          if (word_dirs[i] == DIR_MIX) reading_order->push_back(kComplexWord);
        }
        reading_order->push_back(kMinorRunEnd);
        // The main loop resumes just left of the run already emitted. For R L N the run gives 1, 2
        // and the loop adds 0. If the run reached word 0, start is -1, which equals end, and the
        // loop does nothing.
        start = left - 1;
      }
    }
  }
  for (int i = start; i != end;) {
    if (word_dirs[i] == minor) {
      int j = i;
      while (j != end && word_dirs[j] != major) j += step;
      // When the scan ran off the line, j must come back to a valid index before the next loop
      // reads word_dirs[j]. That loop then drops trailing words that are not of the minor
      // direction, so they are read with the paragraph and not inside the run.
      if (j == end) j -= step;
      while (j != i && word_dirs[j] != minor) j -= step;
      reading_order->push_back(kMinorRunStart);
      // The run is emitted from its far end back to i, against the walking direction, because its
      // words read the other way. The walk then resumes just past the far end.
      for (int k = j; k != i; k -= step) reading_order->push_back(k);
      reading_order->push_back(i);
      reading_order->push_back(kMinorRunEnd);
      i = j + step;
    } else {
      reading_order->push_back(i);
      if (word_dirs[i] == DIR_MIX) reading_order->push_back(kComplexWord);
      i += step;
    }
  }
}

void ResultIterator::ComputeLineOrder(bool paragraph_is_ltr, const LTRResultIterator& resit,
                                            std::vector<int>* indices) const {
  std::vector<ScriptDirection> dirs;
  ComputeLineOrder(paragraph_is_ltr, resit, &dirs, indices);
}

// Both outputs are cleared first, so they stay empty when there is no row or no current word.
// Callers must cope with an empty order.
void ResultIterator::ComputeLineOrder(bool paragraph_is_ltr, const LTRResultIterator& resit,
                                            std::vector<ScriptDirection>* dirs,
                                            std::vector<int>* indices) const {
  dirs->clear();
  indices->clear();
  ROW_RES* row = IteratorAccess::WordPosition(resit)->row();
  if (row == nullptr || IteratorAccess::WordPosition(resit)->word() == nullptr) return;
  // The row's own list: walking it directly is linear, unlike stepping a page iterator.
  WERD_RES_IT word_it(&row->word_results);
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    // Parts of a combination take no index. LTRWordIndex skips the same words, and the two must
    // keep the same filter or the current word would be matched to the wrong entry.
    if (word_it.data()->part_of_combo) continue;
    dirs->push_back(WordDirectionOf(word_it.data()));
  }
  ComputeLineOrder(paragraph_is_ltr, *dirs, indices);
}

// Gives the order in which the current word's symbols are read. Stored order is kept in a
// left-to-right context, when there is no recognised choice, or when the choice is already in
// script order. Otherwise symbols are read from the right, except that left-to-right runs such as
// numbers keep their inner order.
void ResultIterator::ComputeSymbolOrder(std::vector<int>* blob_indices) const {
  blob_indices->clear();
  // The exclusive or flips the paragraph's direction inside a minor run, so a stale
  // in_minor_direction_ would reverse the symbols of a word.
  const bool context_is_ltr = current_paragraph_is_ltr_ ^ in_minor_direction_;
  const WERD_RES* word = it_->word();
  if (context_is_ltr || word == nullptr || word->best_choice == nullptr ||
      word->best_choice->in_script_order()) {
    for (int i = 0; i < word_length_; ++i) blob_indices->push_back(i);
    return;
  }
  const WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word->uch_set;
  std::vector<int> dirs;
  for (int i = 0; i < word_length_; ++i) {
    // A symbol with no usable id stays neutral, so it can sit inside a left-to-right run but can
    // neither start nor end one.
    int dir = UnicharSet::U_OTHER_NEUTRAL;
    if (set != nullptr && i < static_cast<int>(choice->length()) &&
        set->contains_unichar_id(choice->unichar_id(i))) {
      dir = set->get_direction(choice->unichar_id(i));
    }
    dirs.push_back(dir);
  }
  const int n = word_length_;
  // Separators between European numbers are numbers.
  for (int i = 1; i + 1 < n; ++i) {
    // In 3.5 the separator has a number on both sides and becomes part of the number. With two
    // separators in a row neither has numbers on both sides, and both keep their class.
    if ((dirs[i] == UnicharSet::U_COMMON_NUMBER_SEPARATOR ||
         dirs[i] == UnicharSet::U_EUROPEAN_NUMBER_SEPARATOR) &&
        dirs[i - 1] == UnicharSet::U_EUROPEAN_NUMBER &&
        dirs[i + 1] == UnicharSet::U_EUROPEAN_NUMBER) {
      dirs[i] = UnicharSet::U_EUROPEAN_NUMBER;
    }
  }
  // Terminators next to a European number are numbers.
  for (int i = 0; i < n; ++i) {
    if (dirs[i] != UnicharSet::U_EUROPEAN_NUMBER_TERMINATOR) continue;
    int j = i;
    while (j < n && dirs[j] == UnicharSet::U_EUROPEAN_NUMBER_TERMINATOR) ++j;
    const bool number_after = j < n && dirs[j] == UnicharSet::U_EUROPEAN_NUMBER;
    const bool number_before = i > 0 && dirs[i - 1] == UnicharSet::U_EUROPEAN_NUMBER;
    if (number_after || number_before) {
      for (int k = i; k < j; ++k) dirs[k] = UnicharSet::U_EUROPEAN_NUMBER;
    }
    // The whole group of terminators has been handled, and the loop's increment then lands on j,
    // the first symbol after it.
    i = j - 1;
  }
  // Left-to-right runs: from a strong LTR or number up to the last such class before a class
  // that breaks the run.
  std::vector<bool> ltr(n, false);
  for (int i = 0; i < n; ++i) {
    if (dirs[i] != UnicharSet::U_LEFT_TO_RIGHT && dirs[i] != UnicharSet::U_EUROPEAN_NUMBER) {
      continue;
    }
    // Neutrals and common separators join the run only if a letter or number of the run follows
    // them. Keeping the last such position leaves trailing punctuation outside, where it is read
    // from right to left.
    int last_good = i;
    int j = i + 1;
    for (; j < n; ++j) {
      const int d = dirs[j];
      if (d == UnicharSet::U_LEFT_TO_RIGHT || d == UnicharSet::U_EUROPEAN_NUMBER) {
        last_good = j;
      } else if (d != UnicharSet::U_OTHER_NEUTRAL && d != UnicharSet::U_COMMON_NUMBER_SEPARATOR) {
        break;
      }
    }
    for (int k = i; k <= last_good; ++k) ltr[k] = true;
    i = last_good;
  }
  // For five symbols of which only 2 and 3 are left-to-right, the result is 4, 2, 3, 1, 0: the
  // walk goes from the right, and each marked run is copied forwards as one piece.
  for (int i = n - 1; i >= 0;) {
    if (!ltr[i]) {
      blob_indices->push_back(i);
      --i;
      continue;
    }
    int run_start = i;
    while (run_start > 0 && ltr[run_start - 1]) --run_start;
    for (int k = run_start; k <= i; ++k) blob_indices->push_back(k);
    i = run_start - 1;
  }
  // Every symbol must appear exactly once, since Next and the first and final symbol tests look up
  // blob_index_ in this list.
  ASSERT_HOST(blob_indices->size() == static_cast<size_t>(word_length_));
}

void ResultIterator::MoveToLogicalStartOfWord() {
  if (word_length_ == 0) {
    BeginWord(0);
    return;
  }
  std::vector<int> blob_order;
  ComputeSymbolOrder(&blob_order);
  BeginWord(blob_order.empty() ? 0 : blob_order[0]);
}

// A word without symbols has an empty order and counts as being at its final symbol;
// IsAtFirstSymbolOfWord treats it the same way.
bool ResultIterator::IsAtFinalSymbolOfWord() const {
  if (it_->word() == nullptr) return true;
  std::vector<int> blob_order;
  ComputeSymbolOrder(&blob_order);
  return blob_order.empty() || blob_order.back() == blob_index_;
}

bool ResultIterator::IsAtFirstSymbolOfWord() const {
  if (it_->word() == nullptr) return true;
  std::vector<int> blob_order;
  ComputeSymbolOrder(&blob_order);
  return blob_order.empty() || blob_order[0] == blob_index_;
}

// Moves to the leftmost word, reads any marks that come before the first real entry, then steps
// right to that word. The run flags are set before the symbol is chosen, because the symbol order
// depends on them. A line with no words leaves the iterator at the line start.
void ResultIterator::MoveToLogicalStartOfTextline() {
  std::vector<int> word_indices;
  ToLineStart();
  ComputeLineOrder(current_paragraph_is_ltr_, static_cast<const LTRResultIterator&>(*this),
                         &word_indices);
  size_t i = 0;
  for (; i < word_indices.size() && word_indices[i] < 0; ++i) {
    if (word_indices[i] == kMinorRunStart) {
      in_minor_direction_ = true;
    } else if (word_indices[i] == kMinorRunEnd) {
      in_minor_direction_ = false;
    }
  }
  at_beginning_of_minor_run_ = in_minor_direction_;
  if (i >= word_indices.size()) return;
  for (int j = 0; j < word_indices[i]; ++j) PageIterator::Next(RIL_WORD);
  MoveToLogicalStartOfWord();
}

// Returns the current word's position from the left, in the numbering ComputeLineOrder uses. If
// the word is not found, the result is the number of words counted, which matches no entry of the
// order.
int ResultIterator::LTRWordIndex() const {
  if (it_->row() == nullptr) return 0;
  int index = 0;
  WERD_RES_IT word_it(&it_->row()->word_results);
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    if (word_it.data()->part_of_combo) continue;
    if (word_it.data() == it_->word()) return index;
    ++index;
  }
  return index;
}

bool ResultIterator::IsWithinFirstTextlineOfParagraph() const {
  if (it_->word() == nullptr) return false;
  return RowStartsParagraph();
}

void ResultIterator::ToPageStart() {
  PageIterator::ToPageStart();
  in_minor_direction_ = false;
  at_beginning_of_minor_run_ = false;
  current_paragraph_is_ltr_ = CurrentParagraphIsLtr();
  MoveToLogicalStartOfTextline();
}

// Steps in reading order, and a step that runs out at one level passes to the next: after the last
// symbol comes the next word, and after the last word of a line comes the next line.
bool ResultIterator::Next(PageIteratorLevel level) {
  if (it_->block() == nullptr) return false;
  switch (level) {
    case RIL_BLOCK:
    case RIL_PARA:
    case RIL_TEXTLINE:
      if (!PageIterator::Next(level)) return false;
      // The paragraph direction is worked out again only on a paragraph's first line; later lines
      // keep the value already found.
      if (IsWithinFirstTextlineOfParagraph()) current_paragraph_is_ltr_ = CurrentParagraphIsLtr();
      // Cleared before the move, because MoveToLogicalStartOfTextline changes this flag only when
      // the order opens with a run mark.
      in_minor_direction_ = false;
      MoveToLogicalStartOfTextline();
      return it_->block() != nullptr;
    case RIL_SYMBOL: {
      std::vector<int> blob_order;
      ComputeSymbolOrder(&blob_order);
      size_t next_blob = 0;
      while (next_blob < blob_order.size() && blob_index_ != blob_order[next_blob]) ++next_blob;
      // If the current symbol is the last in the order, or is not found in it, the index is now
      // past the end and control falls through to the word step.
      ++next_blob;
      if (next_blob < blob_order.size()) {
        BeginWord(blob_order[next_blob]);
        // The run's opening mark belongs in front of its first symbol only, so the flag must not
        // survive a step inside the word.
        at_beginning_of_minor_run_ = false;
        return true;
      }
    }
      [[fallthrough]];
    case RIL_WORD: {
      if (it_->word() == nullptr) return Next(RIL_BLOCK);
      std::vector<int> word_indices;
      const int this_word_index = LTRWordIndex();
      ComputeLineOrder(current_paragraph_is_ltr_, *this, &word_indices);
      // Trailing marks are dropped so that this is the line's last real word. The loop below stops
      // short of it, which sends a step from that word on to the next line. In 0, kMinorRunStart,
      // 2, 1, kMinorRunEnd the last real entry is the 1.
      int final_real_index = static_cast<int>(word_indices.size()) - 1;
      while (final_real_index > 0 && word_indices[final_real_index] < 0) --final_real_index;
      for (int i = 0; i < final_real_index; ++i) {
        if (word_indices[i] != this_word_index) continue;
        int j = i + 1;
        // The marks between this word and the next update the direction state. With the order 0,
        // kMinorRunStart, 2, 1, kMinorRunEnd, leaving word 0 sets both flags and leaving word 2
        // clears only the beginning flag.
        for (; j < final_real_index && word_indices[j] < 0; ++j) {
          if (word_indices[j] == kMinorRunStart) in_minor_direction_ = true;
          if (word_indices[j] == kMinorRunEnd) in_minor_direction_ = false;
        }
        at_beginning_of_minor_run_ = word_indices[j - 1] == kMinorRunStart;
        if (BidiDebug(3)) {
          tprintf("Next(RIL_WORD): %d -> %d\n", this_word_index, word_indices[j]);
        }
        // The next word in reading order may lie to the left of the current one, so the move
        // starts again from the line's left edge and counts forward.
        ToLineStart();
        for (int k = 0; k < word_indices[j]; ++k) PageIterator::Next(RIL_WORD);
        MoveToLogicalStartOfWord();
        return true;
      }
      if (BidiDebug(3)) tprintf("Next(RIL_WORD): %d -> EOL\n", this_word_index);
      return Next(RIL_TEXTLINE);
    }
  }
  ASSERT_HOST(false);
  return false;
}

// Past the last block nothing is a start, while a position without a word counts as the start of
// every level. For lines and above, a copy is moved to the logical line start and compared with
// this position, so the first word in reading order counts and not the leftmost.
bool ResultIterator::IsAtStartOf(PageIteratorLevel level) const {
  if (it_->block() == nullptr) return false;
  if (it_->word() == nullptr) return true;
  if (level == RIL_SYMBOL) return true;
  const bool at_word_start = IsAtFirstSymbolOfWord();
  if (level == RIL_WORD) return at_word_start;
  ResultIterator line_start(*this);
  line_start.MoveToLogicalStartOfTextline();
  const bool at_textline_start = at_word_start && *line_start.it_ == *it_;
  if (level == RIL_TEXTLINE) return at_textline_start;
  // The block and paragraph tests concern the row, so the copy first goes to the line's physical
  // start, which in a right-to-left line is usually a different word.
  line_start.ToLineStart();
  const bool at_block_start = at_textline_start && line_start.RowStartsBlock();
  if (level == RIL_BLOCK) return at_block_start;
  if (level == RIL_PARA)
    return at_block_start || (at_textline_start && line_start.RowStartsParagraph());
  ASSERT_HOST(false);
  return false;
}

// Steps a copy forward by one element and checks that it lands on the start of every larger unit
// up to level. For a symbol in a textline, the landing place must start both a word and a line. An
// empty position, before or after the step, counts as last.
bool ResultIterator::IsAtLastElement(PageIteratorLevel level, PageIteratorLevel element) const {
  if (IsEmpty(element)) return true;
  ResultIterator next(*this);
  next.Next(element);
  if (next.IsEmpty(element)) return true;
  while (element > level) {
    element = static_cast<PageIteratorLevel>(element - 1);
    if (!next.IsAtStartOf(element)) return false;
  }
  return true;
}

int ResultIterator::GetBlanksBeforeWord() const {
  if (current_paragraph_is_ltr_) return LTRResultIterator::GetBlanksBeforeWord();
  return IsAtStartOf(RIL_TEXTLINE) ? 0 : 1;
}

// Finds the current word in the line order and looks at the marks between it and the next word. A
// mixed word is followed by the mark of the direction being read, and the end of a minor run by
// the mark of the paragraph, which returns the display to the paragraph's direction.
void ResultIterator::AppendSuffixMarks(std::string* text) const {
  if (it_->word() == nullptr) return;
  const bool reading_ltr = current_paragraph_is_ltr_ ^ in_minor_direction_;
  std::vector<int> textline_order;
  ComputeLineOrder(current_paragraph_is_ltr_, *this, &textline_order);
  const int this_word_index = LTRWordIndex();
  size_t i = 0;
  while (i < textline_order.size() && textline_order[i] != this_word_index) ++i;
  if (i == textline_order.size()) return;
  int last_marker = 0;
  // Only the last mark before the next word decides, so a mixed word that also closes a run gets
  // the paragraph's mark alone.
  for (++i; i < textline_order.size() && textline_order[i] < 0; ++i) {
    last_marker = textline_order[i];
  }
  if (last_marker == kComplexWord) {
    *text += reading_ltr ? kLRM : kRLM;
  } else if (last_marker == kMinorRunEnd) {
    *text += current_paragraph_is_ltr_ ? kLRM : kRLM;
  }
}

void ResultIterator::AppendUTF8WordText(std::string* text) const {
  if (it_->word() == nullptr) return;
  const bool reading_ltr = current_paragraph_is_ltr_ ^ in_minor_direction_;
  if (at_beginning_of_minor_run_) *text += reading_ltr ? kLRM : kRLM;
  std::vector<int> blob_order;
  ComputeSymbolOrder(&blob_order);
  for (int index : blob_order) *text += SymbolText(index);
  AppendSuffixMarks(text);
}

// Appends one line and leaves the iterator on the start of the next, which callers rely on to walk
// a paragraph. An empty position adds no text, not even a line separator, but still advances so
// that such a loop cannot stand still.
void ResultIterator::IterateAndAppendUTF8TextlineText(std::string* text) {
  if (IsEmpty(RIL_WORD)) {
    Next(RIL_WORD);
    return;
  }
  if (BidiDebug(1)) {
    std::vector<int> textline_order;
    std::vector<ScriptDirection> dirs;
    ComputeLineOrder(current_paragraph_is_ltr_, *this, &dirs, &textline_order);
    tprintf("Strong Script dirs     [%p/P=%s]: ", static_cast<void*>(it_->row()),
            current_paragraph_is_ltr_ ? "ltr" : "rtl");
    for (ScriptDirection dir : dirs) {
      tprintf("%s", dir == DIR_NEUTRAL ? "N "
                    : dir == DIR_LTR   ? "L "
                    : dir == DIR_RTL   ? "R "
                    : dir == DIR_MIX   ? "Z "
                                       : "? ");
    }
    tprintf("\n");
    tprintf("Logical textline order [%p/P=%s]: ", static_cast<void*>(it_->row()),
            current_paragraph_is_ltr_ ? "ltr" : "rtl");
    for (int entry : textline_order) tprintf("%d ", entry);
    tprintf("\n");
  }
  int words_appended = 0;
  do {
    // With spaces preserved, the word's own count is used even before the first word of the line.
    // Otherwise exactly one blank goes between words and none in front.
    const int blanks =
        preserve_interword_spaces_ ? it_->word()->word->space() : (words_appended > 0 ? 1 : 0);
    for (int i = 0; i < blanks; ++i) *text += " ";
    AppendUTF8WordText(text);
    ++words_appended;
    if (BidiDebug(2)) {
      tprintf("Num spaces=%d, text=%s\n", blanks, text->c_str());
    }
  } while (Next(RIL_WORD) && !IsAtStartOf(RIL_TEXTLINE));
  if (BidiDebug(1)) tprintf("%d words printed\n", words_appended);
  *text += line_separator_;
  // The iterator already stands on the next line here, so this asks whether a new paragraph begins
  // there. After the last block the test is false and no paragraph separator is added.
  if (IsAtStartOf(RIL_PARA)) *text += paragraph_separator_;
}

void ResultIterator::AppendUTF8ParagraphText(std::string* text) const {
  ResultIterator it(*this);
  it.ToParagraphStart();
  // The copy may have been in a minor run or carry another direction, so both are set again at the
  // paragraph start, before the line order is computed from them.
  it.current_paragraph_is_ltr_ = it.CurrentParagraphIsLtr();
  it.in_minor_direction_ = false;
  it.MoveToLogicalStartOfTextline();
  if (it.IsEmpty(RIL_WORD)) return;
  do {
    it.IterateAndAppendUTF8TextlineText(text);
  } while (it.it_->block() != nullptr && !it.IsAtStartOf(RIL_PARA));
}

char* ResultIterator::GetText(PageIteratorLevel level) const {
  if (it_->word() == nullptr) return nullptr;
  std::string text;
  switch (level) {
    // AppendUTF8ParagraphText works on its own copy and leaves pp where it was, so the loop itself
    // must step by paragraph. Comparing block pointers ends it when the step enters another block.
    case RIL_BLOCK: {
      ResultIterator pp(*this);
      pp.ToBlockStart();
      pp.current_paragraph_is_ltr_ = pp.CurrentParagraphIsLtr();
      pp.in_minor_direction_ = false;
      pp.MoveToLogicalStartOfTextline();
      do {
        pp.AppendUTF8ParagraphText(&text);
      } while (pp.Next(RIL_PARA) && pp.it_->block() == it_->block());
      break;
    }
    case RIL_PARA:
      AppendUTF8ParagraphText(&text);
      break;
    case RIL_TEXTLINE: {
      ResultIterator it(*this);
      it.MoveToLogicalStartOfTextline();
      it.IterateAndAppendUTF8TextlineText(&text);
      break;
    }
    case RIL_WORD:
      AppendUTF8WordText(&text);
      break;
    // The opening mark goes before the first symbol of a run and the suffix marks after the last
    // symbol of the word, so a walk by symbols yields the same marks as the text of whole words.
    case RIL_SYMBOL: {
      const bool reading_ltr = current_paragraph_is_ltr_ ^ in_minor_direction_;
      if (at_beginning_of_minor_run_) text += reading_ltr ? kLRM : kRLM;
      text += SymbolText(blob_index_);
      if (IsAtFinalSymbolOfWord()) AppendSuffixMarks(&text);
      break;
    }
  }
  return CopyToNewArray(text);
}

// The pointer refers to data held by the current word's result and lasts no longer than that does.
// Null means there is no word or nothing was recorded.
const std::vector<std::vector<std::vector<std::pair<std::string, float>>>>*
ResultIterator::GetSegmentedTimesteps() const {
  if (it_->word() == nullptr || it_->word()->step_alternatives_by_char.empty()) return nullptr;
  return &it_->word()->step_alternatives_by_char;
}

const std::vector<std::vector<std::pair<std::string, float>>>*
ResultIterator::GetSymbolChoices() const {
  if (it_->word() == nullptr || it_->word()->symbol_alternatives.empty()) return nullptr;
  return &it_->word()->symbol_alternatives;
}

// ---- MutableIterator ----

MutableIterator::MutableIterator(PAGE_RES* page_res, Vellacore* engine, int scale,
                                 int scaled_yres, int rect_left, int rect_top, int rect_width,
                                 int rect_height)
    : ResultIterator(LTRResultIterator(page_res, engine, scale, scaled_yres, rect_left, rect_top,
                                       rect_width, rect_height)) {}

MutableIterator::~MutableIterator() = default;

// ---- SymbolChoiceIterator ----

SymbolChoiceIterator::SymbolChoiceIterator(const ResultIterator& result_it)
    : result_it_(result_it) {
  const WERD_RES* word = result_it.it_->word();
  ASSERT_HOST(word != nullptr);
  Vellacore* engine = word->engine;
  bool neural = false, legacy = false;
  if (engine != nullptr) {
    // One model in a combined mode, or a mix of models among the sub-languages, sets both flags.
    // The neural list is then not used for choices, because legacy must be false for that.
    auto note = [&](const Vellacore* e) {
      if (e->ocr_engine_mode() != OEM_LEGACY_ONLY) neural = true;
      if (e->ocr_engine_mode() != OEM_LSTM_ONLY) legacy = true;
    };
    note(engine);
    for (int i = 0; i < engine->num_sub_langs(); ++i) note(engine->get_sub_lang(i));
    rating_coefficient_ = engine->engine_params().lstm_rating_coefficient;
  }
  int blanks = word->word != nullptr ? word->word->space() : 1;
  if (neural && !word->symbol_alternatives.empty()) {
    const auto& first = word->symbol_alternatives[0];
    // The recorded alternatives may begin with entries for the blanks before the word. With one
    // blank, symbol 2 is at position 3; if the first entry does not start with a space, no offset
    // applies and it is at position 2.
    if (first.empty() || first[0].first != " ") blanks = 0;
    const int position = blanks + result_it.blob_index_;
    if (position >= 0 && position < static_cast<int>(word->symbol_alternatives.size())) {
      position_ = position;
      neural_ok_ = true;
      for (const auto& choice : word->symbol_alternatives[position]) {
        if (choice.first != " ") neural_choices_.push_back(choice);
      }
    }
  }
  const int choice_mode = engine != nullptr ? engine->engine_params().lstm_choice_mode.value() : 0;
  // The neural source is chosen even if no position was found above. The choice list is then
  // empty, so GetText returns null and Next returns false.
  if (!legacy && choice_mode != 0) {
    use_neural_ = true;
  } else {
    BLOB_CHOICE_LIST* list = word->GetBlobChoices(result_it.blob_index_);
    if (list != nullptr && !list->empty()) {
      choice_it_ = new BLOB_CHOICE_IT(list);
      has_choice_list_ = true;
    }
  }
}

SymbolChoiceIterator::~SymbolChoiceIterator() { delete choice_it_; }

bool SymbolChoiceIterator::Next() {
  if (use_neural_) {
    if (neural_index_ >= neural_choices_.size()) return false;
    ++neural_index_;
    return neural_index_ < neural_choices_.size();
  }
  if (!has_choice_list_) return false;
  choice_it_->forward();
  // The list is circular, so arriving back at its first element means that every choice has been
  // visited.
  return !choice_it_->at_first();
}

const char* SymbolChoiceIterator::GetText() const {
  if (use_neural_) {
    return neural_index_ < neural_choices_.size() ? neural_choices_[neural_index_].first.c_str()
                                                  : nullptr;
  }
  if (!has_choice_list_) return nullptr;
  const WERD_RES* word = result_it_.it_->word();
  const UnicharId id = choice_it_->data()->unichar_id();
  if (word->uch_set == nullptr || !word->uch_set->contains_unichar_id(id)) return nullptr;
  return word->uch_set->text_of(id);
}

float SymbolChoiceIterator::GetConfidence() const {
  if (use_neural_) {
    if (neural_index_ >= neural_choices_.size()) return 0.0f;
    // The stored value acts as a cost: with a coefficient of 5, a value of 2 gives 90. The clamp
    // keeps large costs at 0.
    const double value = 100.0 - rating_coefficient_ * neural_choices_[neural_index_].second;
    return static_cast<float>(std::clamp(value, 0.0, 100.0));
  }
  if (!has_choice_list_) return 0.0f;
  // Certainty lowers the score by five points per unit below zero: -4 gives 80, and -20 or less
  // gives 0.
  return std::clamp(100.0f + 5.0f * choice_it_->data()->certainty(), 0.0f, 100.0f);
}

// Depends on a valid neural position, not on which source supplies the choices, so it can return
// data while Next walks the classic list. The result points to a copy inside this object, which
// the next call overwrites.
std::vector<std::vector<std::pair<std::string, float>>>* SymbolChoiceIterator::GetTimesteps() const {
  const WERD_RES* word = result_it_.it_->word();
  if (!neural_ok_ || position_ < 0 ||
      position_ >= static_cast<int>(word->step_alternatives_by_char.size())) {
    return nullptr;
  }
  timesteps_ = word->step_alternatives_by_char[position_];
  return &timesteps_;
}

}  // namespace vellacore
