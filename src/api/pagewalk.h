// The block / paragraph / line / word / symbol walk shared by the layout-rich renderers (hOCR,
// ALTO, PAGE XML) and the page summary of the overlay and viewer: one loop over a reading-order
// iterator that calls a format's callbacks.
//
// Defines:
//   PageWalkRules     where a format ends its lines and blocks
//   WordEnd           what the walk knows about the word just finished
//   PageWalkVisitor   the callbacks a format implements
//   WalkPage          drives a visitor over one page
//
// Notes:
//   (1) Pictures and rules go to NonTextBlock, noise blocks and words without text are skipped;
//       every other word is visited as Begin* (outermost first), BeginWord, Symbol for each
//       symbol with text, EndWord, then End* for the levels that end (innermost first).
//   (2) A level is closed before its enclosing one, and whatever is still open when the page
//       ends is closed then, so callbacks that write matching tags keep the page well-formed.
//   (3) The iterator passed to BeginBlock/BeginParagraph/BeginLine/BeginWord/Symbol stands on
//       the word or symbol concerned; the one passed to EndWord and after stands on the element
//       that follows the word (or at the page end).
#pragma once

#include <vellacore/publictypes.h>

namespace vellacore {

class ResultIterator;

struct PageWalkRules {
  // A block opens at a word that is not at a block start when no block is open.
  bool open_block_when_closed = false;
  // A line also ends where the following word is missing (the iterator reached the page end).
  bool line_ends_at_gap = false;
  // A line also ends with the last word of its block.
  bool line_ends_with_block = false;
  // A line end is reported even when no line was opened.
  bool close_unopened_line = false;
  // A block also ends where the following block is missing.
  bool block_ends_at_gap = false;
};

struct WordEnd {
  bool last_in_line = false;   // the word was the last of its text line
  bool last_in_para = false;   // ... of its paragraph
  bool last_in_block = false;  // ... of its block
  bool line_ends = false;      // the line ends after this word (by the rules)
  bool block_ends = false;     // the block ends after this word (by the rules)
};

class PageWalkVisitor {
 public:
  virtual ~PageWalkVisitor() = default;
  // A picture or rule block; the walk moves to the next block afterwards.
  virtual void NonTextBlock(const ResultIterator& /*it*/, BlockKind /*kind*/) {}
  virtual void BeginBlock(const ResultIterator& /*it*/, BlockKind /*kind*/) {}
  virtual void BeginParagraph(const ResultIterator& /*it*/) {}
  virtual void BeginLine(const ResultIterator& /*it*/, BlockKind /*kind*/) {}
  virtual void BeginWord(const ResultIterator& /*it*/) {}
  // A symbol of the word with non-empty text.
  virtual void Symbol(const ResultIterator& /*it*/, const char* /*text*/) {}
  virtual void EndWord(const ResultIterator& /*next*/, const WordEnd& /*end*/) {}
  virtual void EndLine() {}
  virtual void EndParagraph() {}
  virtual void EndBlock() {}
};

// Walks the page from the iterator's position (null: an empty page) to its end.
void WalkPage(ResultIterator* it, const PageWalkRules& rules, PageWalkVisitor* visitor);

}  // namespace vellacore
