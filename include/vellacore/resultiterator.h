// ResultIterator: recognition results of a page in reading order.
//
// Defines ResultIterator (words of right-to-left and mixed lines in reading order, with
// direction marks around runs written against the paragraph) and SymbolChoiceIterator (the
// alternatives of the current symbol).
//
// Notes:
//   (1) Text is returned as new[] arrays owned by the caller.
//   (2) Line orders are lists of word indices (0 = left-most word of the line) interleaved
//       with the markers kMinorRunStart, kMinorRunEnd and kComplexWord.
//   (3) MutableIterator is the same iterator, handed out for callers that edit the results.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <vellacore/ltrresultiterator.h>

namespace vellacore {

class BLOB_CHOICE;

class VELLACORE_API ResultIterator : public LTRResultIterator {
 public:
  // Markers inside a line order (see ComputeLineOrder).
  static constexpr int kMinorRunStart = -1;
  static constexpr int kMinorRunEnd = -2;
  static constexpr int kComplexWord = -3;

  // A reading-order iterator at the logical start of resit's line (caller owns).
  static ResultIterator* StartOfParagraph(const LTRResultIterator& resit);
  explicit ResultIterator(const LTRResultIterator& resit);
  ~ResultIterator() override = default;
  ResultIterator(const ResultIterator&) = default;

  void ToPageStart() override;
  bool Next(PageIteratorLevel level) override;
  bool IsAtStartOf(PageIteratorLevel level) const override;
  bool IsAtLastElement(PageIteratorLevel level, PageIteratorLevel element) const override;

  // Text in reading order (with direction marks where runs change direction).
  virtual char* GetText(PageIteratorLevel level) const;
  // Per character, per time step: the alternatives of the neural recogniser, or null.
  virtual const std::vector<std::vector<std::vector<std::pair<std::string, float>>>>*
  GetSegmentedTimesteps() const;
  // Per character: the symbol alternatives of the neural recogniser, or null.
  virtual const std::vector<std::vector<std::pair<std::string, float>>>* GetSymbolChoices() const;

  bool IsParagraphLeftToRight() const { return current_paragraph_is_ltr_; }
  int GetBlanksBeforeWord() const;

  // Reading order of a line from its word directions: word indices (0 = left-most word) with
  // the markers kMinorRunStart, kMinorRunEnd and kComplexWord.
  static void ComputeLineOrder(bool paragraph_is_ltr, const std::vector<ScriptDirection>& word_dirs,
                               std::vector<int>* reading_order);

 protected:
  friend class SymbolChoiceIterator;
  void ComputeLineOrder(bool paragraph_is_ltr, const LTRResultIterator& resit,
                        std::vector<int>* indices) const;
  void ComputeLineOrder(bool paragraph_is_ltr, const LTRResultIterator& resit,
                        std::vector<ScriptDirection>* dirs, std::vector<int>* indices) const;
  // Character indices of the current word in output order.
  void ComputeSymbolOrder(std::vector<int>* blob_indices) const;
  void MoveToLogicalStartOfTextline();
  void MoveToLogicalStartOfWord();
  bool IsAtFinalSymbolOfWord() const;
  bool IsAtFirstSymbolOfWord() const;
  // Index of the current word counted from the left end of its line.
  int LTRWordIndex() const;
  bool CurrentParagraphIsLtr() const;
  bool IsWithinFirstTextlineOfParagraph() const;
  void AppendSuffixMarks(std::string* text) const;
  void AppendUTF8WordText(std::string* text) const;
  void IterateAndAppendUTF8TextlineText(std::string* text);
  void AppendUTF8ParagraphText(std::string* text) const;
  bool BidiDebug(int min_level) const;

  bool current_paragraph_is_ltr_ = true;
  bool at_beginning_of_minor_run_ = false;
  bool in_minor_direction_ = false;
  bool preserve_interword_spaces_ = false;
};

// A ResultIterator handed out for callers that change the results while they iterate.
class VELLACORE_API MutableIterator : public ResultIterator {
 public:
  MutableIterator(PAGE_RES* page_res, Vellacore* engine, int scale, int scaled_yres, int rect_left,
                  int rect_top, int rect_width, int rect_height);
  ~MutableIterator() override;
};

class VELLACORE_API SymbolChoiceIterator {
 public:
  explicit SymbolChoiceIterator(const ResultIterator& result_it);
  SymbolChoiceIterator(const SymbolChoiceIterator&) = delete;
  SymbolChoiceIterator& operator=(const SymbolChoiceIterator&) = delete;
  ~SymbolChoiceIterator();
  bool Next();
  // Text of the current alternative (owned by the iterator or the character set), or null.
  const char* GetText() const;
  // 0..100.
  float GetConfidence() const;
  // Per-timestep alternatives of the current symbol, or null.
  std::vector<std::vector<std::pair<std::string, float>>>* GetTimesteps() const;

 private:
  const ResultIterator& result_it_;
  std::vector<std::pair<std::string, float>> neural_choices_;
  size_t neural_index_ = 0;
  bool use_neural_ = false;
  ELIST_ITERATOR<BLOB_CHOICE>* choice_it_ = nullptr;
  bool has_choice_list_ = false;
  double rating_coefficient_ = 5.0;
  int position_ = -1;
  bool neural_ok_ = false;
  mutable std::vector<std::vector<std::pair<std::string, float>>> timesteps_;
};

}  // namespace vellacore
