// Internal access to the result iterators' position, for code inside the library (paragraph
// detection, the renderers) that needs the page result behind an iterator.
//
// The public iterator headers keep these accessors protected so that programs using the
// library see only the documented operations.
#pragma once

#include <string>

#include <vellacore/ltrresultiterator.h>

namespace vellacore {

class IteratorAccess {
 public:
  static PAGE_RES_IT* WordPosition(const PageIterator& it) { return it.page_res_it(); }
  static Vellacore* Engine(const PageIterator& it) { return it.engine(); }
  static int SymbolIndex(const PageIterator& it) { return it.symbol_index(); }
  static int WordLength(const PageIterator& it) { return it.word_length(); }
  static bool PositionedAtSameWord(const PageIterator& it, const PAGE_RES_IT* other) {
    return it.PositionedAtSameWord(other);
  }
  static ScriptDirection WordDirectionOf(const WERD_RES* word) {
    return LTRResultIterator::WordDirectionOf(word);
  }
};

// Copies text into a new[] array owned by the caller.
char* CopyToNewArray(const std::string& text);

}  // namespace vellacore
