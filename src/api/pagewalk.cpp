// The page walk shared by the hOCR, ALTO and PAGE XML builders.
#include "api/pagewalk.h"

#include <vellacore/resultiterator.h>

#include "ccstruct/polyblk.h"

namespace vellacore {

namespace {

// Which levels are open, and the visitor to tell when they close.
class OpenLevels {
 public:
  explicit OpenLevels(PageWalkVisitor* visitor) : visitor_(visitor) {}

  bool block() const { return block_; }
  void OpenBlock() { block_ = true; }
  void OpenParagraph() { para_ = true; }
  void OpenLine() { line_ = true; }

  void CloseLine() {
    visitor_->EndLine();
    line_ = false;
  }
  void CloseOpenLine() {
    if (line_) CloseLine();
  }
  void CloseParagraph() {
    CloseOpenLine();
    visitor_->EndParagraph();
    para_ = false;
  }
  void CloseOpenParagraph() {
    if (para_) CloseParagraph();
  }
  void CloseBlock() {
    CloseOpenParagraph();
    // Still has work to do when a line was opened without a paragraph; otherwise closing the
    // paragraph has already ended the line.
    CloseOpenLine();
    visitor_->EndBlock();
    block_ = false;
  }
  void CloseOpenBlock() {
    if (block_) CloseBlock();
  }

  // After a word: the levels that end with it.
  void CloseAfterWord(const WordEnd& end, bool close_unopened_line) {
    if (end.line_ends && (line_ || close_unopened_line)) CloseLine();
    // CloseParagraph ends an open line first, so the last word of a paragraph also ends its line
    // when line_ends is false.
    if (end.last_in_para && para_) CloseParagraph();
    if (end.block_ends && block_) CloseBlock();
  }

  // At the page end: whatever is still open.
  void CloseAll() {
    CloseOpenLine();
    CloseOpenParagraph();
    CloseOpenBlock();
  }

 private:
  PageWalkVisitor* visitor_;
  bool block_ = false;
  bool para_ = false;
  bool line_ = false;
};

// Visits the word at `it` with its symbols and leaves `it` on the element after it.
WordEnd WalkWord(ResultIterator* it, const PageWalkRules& rules, PageWalkVisitor* visitor) {
  visitor->BeginWord(*it);
  WordEnd end;
  // These three flags describe the current word, so they must be read before the symbol loop moves
  // the iterator off it.
  end.last_in_line = it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD);
  end.last_in_para = it->IsAtLastElement(RIL_PARA, RIL_WORD);
  end.last_in_block = it->IsAtLastElement(RIL_BLOCK, RIL_WORD);
  // Runs at least once, so the iterator moves past the word even if no symbol has text. It stops
  // at the page end, at a position without a word, or at the start of the next word.
  do {
    char* symbol = it->GetText(RIL_SYMBOL);
    if (symbol != nullptr && symbol[0] != '\0') visitor->Symbol(*it, symbol);
    delete[] symbol;
    it->Next(RIL_SYMBOL);
  } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
  // The gap rules test where the iterator stands now, after the word, while the last_in flags were
  // taken on the word itself. Both are needed to decide where a line or block ends.
  end.line_ends = end.last_in_line || (rules.line_ends_at_gap && it->IsEmpty(RIL_WORD)) ||
                  (rules.line_ends_with_block && end.last_in_block);
  end.block_ends = end.last_in_block || (rules.block_ends_at_gap && it->IsEmpty(RIL_BLOCK));
  return end;
}

}  // namespace

void WalkPage(ResultIterator* it, const PageWalkRules& rules, PageWalkVisitor* visitor) {
  OpenLevels open(visitor);
  while (it != nullptr && !it->IsEmpty(RIL_BLOCK)) {
    const BlockKind kind = it->GetBlockKind();
    if (BlockKindIsImage(kind) || BlockKindIsLine(kind)) {
      visitor->NonTextBlock(*it, kind);
      it->Next(RIL_BLOCK);
      continue;
    }
    if (kind == PT_NOISE) {
      it->Next(RIL_BLOCK);
      continue;
    }
    // Moves on by one word without touching the open levels, so a block start without a word opens
    // nothing. With open_block_when_closed, the next word that has content opens the block
    // instead.
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (it->IsAtStartOf(RIL_BLOCK) || (rules.open_block_when_closed && !open.block())) {
      visitor->BeginBlock(*it, kind);
      open.OpenBlock();
    }
    if (it->IsAtStartOf(RIL_PARA)) {
      visitor->BeginParagraph(*it);
      open.OpenParagraph();
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      visitor->BeginLine(*it, kind);
      open.OpenLine();
    }
    // Moves the iterator past the word, so the start tests and Begin calls above have to come
    // first.
    const WordEnd end = WalkWord(it, rules, visitor);
    visitor->EndWord(*it, end);
    open.CloseAfterWord(end, rules.close_unopened_line);
  }
  open.CloseAll();
}

}  // namespace vellacore
