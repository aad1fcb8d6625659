// The legacy word search: segmentation of a word's blobs into characters over its ratings
// matrix.
//
// Defines:
//   SegSearchSettings   the search limits and the language model settings
//   PieceClassifier     classifies blobs first..last joined into one piece
//   SplitSearchRanges   cuts a long word at its widest gaps into ranges the search takes
//   AdaptableWord       whether a read word is trusted enough to be learned
//   SearchWord          classifies the diagonal, chops the blobs that classify badly, then
//                       joins of blobs as pain points ask,
//                       and leaves the best choice, alternatives and segmentation in the word
//
// Notes:
//   (1) The diagonal is classified first; a join is classified only when a pain point asks
//       for it. Pain points come from the neighbours of classified cells (shape) and from the
//       joins of neighbouring characters on the best path (path). The loop ends when the
//       queue is empty, when the stopper accepts the best path, or after
//       max_futile_classifications classifications in a row that did not improve it.
//   (2) Words of more than max_blobs_per_search blobs are searched range by range and the
//       range results are concatenated, so every limit of the search bounds one range.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "wordrec/chop.h"
#include "wordrec/language_model.h"

namespace vellacore {

class Dict;
struct EngineParams;
class WERD_CHOICE;
class WERD_RES;

struct SegSearchSettings {
  int max_join_chunks = 4;
  bool enable_assoc = true;
  int max_pain_points = 2000;
  int max_futile_classifications = 20;
  int max_blobs_per_search = 24;
  int max_choices = 10;
  int debug_level = 0;
  bool chop_enable = true;
  double allowable_badness = 3.0;  // the stopper's uniformity test
  ChopSettings chop;
  LanguageModelSettings language_model;

  // The settings of the engine's parameters.
  static SegSearchSettings FromParams(const EngineParams& params);
};

// Returns a new list (the caller owns it) of the choices for blobs first..last joined.
using PieceClassifier = std::function<BLOB_CHOICE_LIST*(int first, int last)>;

// Ranges [start, end) of at most max_blobs blobs covering gaps.size() + 1 blobs, where gaps[i]
// is the gap after blob i: a range too long is cut at its widest gap (the first of equal ones).
std::vector<std::pair<int, int>> SplitSearchRanges(const std::vector<int>& gaps, int max_blobs);

// Words longer than this are never learned.
constexpr unsigned kMaxAdaptableWordLength = 40;
// A learned word's rating factor is at most the good-case dictionary factor plus this.
constexpr float kAdaptableFactorMargin = 0.05f;

// Whether the classifier may learn from the word: a best choice of 1 to 40 characters, one per
// rebuilt blob, whose rating factor is that of a dictionary word of good case (or better)
// while every other choice's factor is worse.
bool AdaptableWord(const WERD_RES& word, float case_ok_factor);

// Whether choice reads some blob as another character than best with a certainty far below
// best's there (more than 1.5, plus 8 times the amount its rating factor is worse).
bool ChoiceIsFarWorse(const WERD_CHOICE& best, const WERD_CHOICE& choice);
// Drops the word's alternatives that are far worse than its best choice.
void FilterWordChoices(int debug_level, WERD_RES* word);

// word must be set up for recognition with a chopped word. dict may be null. Returns false
// when the word has no blobs. A word that ends its line (W_EOL) with a hyphen after a
// dictionary prefix is kept in dict as the pending hyphenated word, which the first word of
// the next line continues; any other word ending a line clears it.
bool SearchWord(const SegSearchSettings& settings, const PieceClassifier& classifier, Dict* dict,
                WERD_RES* word);

}  // namespace vellacore
