// LTRResultIterator: recognition results of a page, strictly left to right.
//
// Adds to PageIterator the text at every level, confidences on a 0..100 scale, font
// attributes, language and direction of words.
//
// Notes:
//   (1) Texts are returned as new[] arrays owned by the caller (null at an empty position).
//   (2) Nothing is reordered: right-to-left words come in their layout (left-to-right) order.
#pragma once

#include <string>

#include <vellacore/pageiterator.h>

namespace vellacore {

class VELLACORE_API LTRResultIterator : public PageIterator {
 public:
  LTRResultIterator(PAGE_RES* page_res, Vellacore* engine, int scale, int scaled_yres,
                    int rect_left, int rect_top, int rect_width, int rect_height);
  ~LTRResultIterator() override;
  LTRResultIterator(const LTRResultIterator&) = default;

  // Text of the unit; lines end with the line separator, paragraphs with one more separator.
  char* GetText(PageIteratorLevel level) const;
  void SetLineSeparator(const char* separator) { line_separator_ = separator; }
  void SetParagraphSeparator(const char* separator) { paragraph_separator_ = separator; }

  // 100 + 5 x certainty (mean over the unit's words above word level), clipped to [0, 100].
  float GetConfidence(PageIteratorLevel level) const;

  // Font name (owned by the engine) or null; the flags and sizes describe the current word.
  const char* GetWordFontAttributes(bool* is_bold, bool* is_italic, bool* is_underlined,
                                    bool* is_monospace, bool* is_serif, bool* is_smallcaps,
                                    int* pointsize, int* font_id) const;
  // Language code of the engine that recognised the word, or null.
  const char* GetWordLanguage() const;
  ScriptDirection GetWordDirection() const;
  bool IsDictionaryWord() const;
  bool IsNumericWord() const;
  int GetBlanksBeforeWord() const;
  bool IsSuperscript() const;
  bool IsSubscript() const;
  bool IsDropCap() const;
  // Normalised forms of the word's characters.
  char* GetNormalisedWordText() const;
  bool HasTruthString() const;
  bool EquivalentToTruth(const char* str) const;
  char* WordTruthUTF8Text() const;
  const char* GetBlamerDebug() const;

 protected:
  friend class IteratorAccess;
  static ScriptDirection WordDirectionOf(const WERD_RES* word);
  // The text of one character of the current word ("" for an invalid id).
  std::string SymbolText(int index) const;
  const char* line_separator_ = "\n";
  const char* paragraph_separator_ = "\n";
};

}  // namespace vellacore
