// control.h: the recognition passes over a page result: which engine reads each word, how the
// languages of a multi-language engine compete for each word span, progress and cancellation,
// and the clean-up at the end.
//
// Defines:
//   WordTask            one word to recognise in a pass, with one working copy per language
//   WordList            owned words (a recogniser's output, the best words so far)
//   LanguageEngine      one language taking part: its engine and its neural recogniser
//   LegacyRecognition   the legacy engine's steps called by the passes; the base class is the
//                       engine without a legacy classifier (its words fail)
//   RecognitionPasses   the passes (RecognizeAllWords and its steps)
//   ChooseBetterWords   span-by-span choice between a new and the best list of words
//
// Notes:
//   (1) Language index i is sub-language i; the main engine has the last index.
//   (2) Words produced by the neural recogniser replace the page's (combination) word through
//       PAGE_RES_IT::ReplaceWord and are done, so later passes leave them alone.
//   (3) The page iterator, tasks and recognisers live for one call of RecognizeAllWords.
//   (4) With velledit_parallelize = N > 1, pass 1 recognises the main language's line regions on
//       N worker threads ahead of the word loop, which stays on the calling thread and takes the
//       results in page order; everything else (language choice, word replacement, progress and
//       cancellation) runs as with one thread, so the page result is the same. Each worker has
//       its own line recogniser state and decoder; the network, character sets, dictionaries,
//       parameters and page images are shared and only read. The legacy pre-classification is
//       handed the page at the same point and may use ParallelFor with RecognitionThreads.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ccstruct/rect.h"
#include "ccutil/parallelfor.h"
#include "lstm/linerec_words.h"

namespace vellacore {

class BLOCK;
class LineRecogniser;
class PAGE_RES;
class PAGE_RES_IT;
class ProgressMonitor;
class RecognitionPasses;
class ROW;
class Vellacore;
class WERD_RES;

using WordList = std::vector<std::unique_ptr<WERD_RES>>;

struct WordTask {
  WordTask();
  ~WordTask();
  WordTask(WordTask&&) noexcept;
  WordTask& operator=(WordTask&&) noexcept;

  WERD_RES* word = nullptr;  // the page result's word (owned by the page)
  ROW* row = nullptr;
  BLOCK* block = nullptr;
  WordTask* previous = nullptr;  // previous task in page order
  int index = 0;                 // position in the pass's task list
  bool lone_frame = false;       // a lone character normalised in its known frame (pass 1)
  WordList language_words;       // one working copy per language (see note 1)
};

struct LanguageEngine {
  Vellacore* engine = nullptr;
  LineRecogniser* recogniser = nullptr;  // null when the language has no neural recogniser
};

class LegacyRecognition {
 public:
  virtual ~LegacyRecognition() = default;
  // Whether a legacy engine is present (the passes report its absence once per page).
  virtual bool Available() const { return false; }
  // Before pass 1, for each engine: switch to or start backup adaptation templates.
  virtual void PreparePage(Vellacore* /*engine*/) {}
  // Pre-classification of all blobs of the page, called when velledit_parallelize is set; an
  // implementation spreads the blobs over RecognitionThreads(velledit_parallelize) threads with
  // ParallelFor.
  virtual void PreClassify(int /*pass*/, PAGE_RES* /*page_res*/) {}
  // Legacy recognition of a word set up for engine, results into word; the base makes it a
  // failed (fake) word.
  virtual void ClassifyWordPass1(Vellacore* engine, WordTask* task, WERD_RES* word);
  // Pass-2 legacy recognition and position fixes; the base leaves the word alone.
  virtual void ClassifyWordPass2(Vellacore* /*engine*/, WordTask* /*task*/, WERD_RES* /*word*/) {}
  // A repeated-character word of pass 1.
  virtual void FixRepeatedCharWord(Vellacore* /*engine*/, WERD_RES* /*word*/) {}
  // Places held-back noise outlines into the iterator's word; true when any was added;
  // *make_next_word_fuzzy asks for a fuzzy space before the next word.
  virtual bool PlaceNoiseOutlines(int /*pass*/, PAGE_RES_IT* /*it*/,
                                  bool* /*make_next_word_fuzzy*/) {
    return false;
  }
  // The page passes run when every language is legacy-only (fuzzy spaces, corrections,
  // rejection, document fonts, blame summary, script positions); passes re-recognises the
  // words that fuzzy-space fixing changes.
  virtual void LegacyPagePasses(RecognitionPasses* /*passes*/, PAGE_RES* /*page_res*/,
                                ProgressMonitor* /*monitor*/, const TBOX* /*target_box*/,
                                int /*word_count*/) {}
  // The output pass (crunching and UNLV preparation).
  virtual void OutputPass(PAGE_RES* /*page_res*/, const TBOX* /*target_box*/) {}
};

class LinesAhead;

class RecognitionPasses {
 public:
  // languages: sub-languages in order, then the main engine (which must be main). legacy may
  // be null (the base LegacyRecognition is used). Nothing is owned.
  RecognitionPasses(Vellacore* main, std::vector<LanguageEngine> languages,
                    LegacyRecognition* legacy);
  ~RecognitionPasses();
  RecognitionPasses(const RecognitionPasses&) = delete;
  RecognitionPasses& operator=(const RecognitionPasses&) = delete;

  // passes: 0 all, 1 first pass only, 2 from the second pass on. False when stopped by the
  // monitor's deadline or cancel callback. A target box limits the words recognised to those
  // that mainly overlap it (training use).
  bool RecognizeAllWords(PAGE_RES* page_res, ProgressMonitor* monitor, const TBOX* target_box,
                         const char* word_config, int passes);

  // The steps, public for the legacy space fixing and for tests.
  void PrepareWordsForPass(int pass, PAGE_RES* page_res, const TBOX* target_box,
                           std::vector<WordTask>* tasks);
  void PrepareWordForPass(int pass, WordTask* task);
  bool RunWordPass(int pass, ProgressMonitor* monitor, PAGE_RES_IT* page_it,
                   std::vector<WordTask>* tasks);
  // Recognises the task's word in the languages, best language first; it (may be null)
  // must stand at the word when the word is to be replaced by several words.
  void ClassifyWordInLanguages(int pass, PAGE_RES_IT* page_it, WordTask* task);

  // The engine whose result was chosen last.
  Vellacore* last_good_language() const { return languages_[last_good_].engine; }
  // Number of dictionary words counted by pass 1.
  int dict_words() const { return dict_words_; }

 private:
  int main_index() const { return static_cast<int>(languages_.size()) - 1; }
  int EngineMode(int language) const;
  bool IsNeural(int language) const { return EngineMode(language) != 0; }
  bool IsLegacy(int language) const { return EngineMode(language) != 1; }
  bool AnyLegacy() const;
  bool AnyNeural() const;
  bool SetUpWord(int language, WERD_RES* word, int mode, const WordTask& task);
  // Runs the pass's recogniser of language on its copy of the word; returns the number of new
  // words taken into best.
  int TryLanguage(int language, int pass, WordTask* task, bool debug, WordList* best);
  void ClassifyWordPass1(int language, WordTask* task, WERD_RES* word,
                         std::vector<WERD_RES*>* output);
  void ClassifyWordPass2(int language, WordTask* task, WERD_RES* word);
  LineWordRecogniser* WordRecogniser(int language);
  void RememberPreviousWord(const WordTask& task);
  // Whether pass 1 gives the language's copy of the task's word to the line recogniser.
  bool NeuralEligible(int language, const WordTask& task) const;
  friend class LinesAhead;

  Vellacore* main_;
  std::vector<LanguageEngine> languages_;
  LegacyRecognition default_legacy_;
  LegacyRecognition* legacy_;
  std::vector<std::unique_ptr<LineWordRecogniser>> word_recognisers_;
  LinesAhead* ahead_ = nullptr;  // the running worker threads of pass 1, if any
  int last_good_ = 0;
  int word_count_ = 0;
  int dict_words_ = 0;
};

// Walks both lists in spans whose word gaps line up and keeps, per span, the better side: new
// is better when it is not bad and (best is bad, or it is both more certain and cheaper, or it
// alone is all dictionary words, within rating_ratio and certainty_margin). best_words becomes
// the kept words; returns how many came from new_words. Words not kept are deleted.
int ChooseBetterWords(double rating_ratio, double certainty_margin, bool debug, WordList* new_words,
                      WordList* best_words);

// True when words is not empty and every word did not fail and was accepted.
bool WordsAcceptable(const WordList& words);

// How single character mode normalises a lone character. A lone glyph is a row of its own,
// whose height cannot tell an x-height from a capital's, nor its bottom a baseline from the end
// of a descender or a comma. With a known resolution (anything but the fallback
// kMinCredibleResolution) the character is taken as text of point_size points, whose x-height
// is half the em. An image tall enough for a line of that size is taken as the character's line
// cell, centred on the line: the baseline lies 0.34 em (the middle of a typical line box) below
// the image's middle, so that a comma and an apostrophe, a period and a middle dot, or an
// underscore and a dash keep their places. A glyph taller than such a line is larger text than
// assumed and keeps its row's measures, as do all glyphs when the resolution is unknown or
// point_size is not positive.
struct LoneCharacterFrame {
  float x_height = 0.0f;        // pixels; 0 keeps the row's
  float baseline_shift = 0.0f;  // pixels added to the row's baseline
};
LoneCharacterFrame LoneCharacterNormalisation(double point_size, int resolution, int image_height,
                                              int glyph_height, float row_baseline);

}  // namespace vellacore
