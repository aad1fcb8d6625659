// Scored paths through a word's ratings matrix.
//
// Defines:
//   LanguageModelSettings  the penalties and limits that score and prune paths
//   ViterbiStateEntry      one path ending at a column: its last choice, parent and scores
//   ColumnState            the paths ending at one column, sorted by cost
//   LanguageModel          builds the column states of a range of columns and makes word
//                          choices from the paths that reach the range's end
//   NgramProbability       probability of a character after a context (the character model)
//   NgramStep              cost of one character under the character model
//
// Notes:
//   (1) Path cost = ratings_sum × adjustment: 1, plus the non-frequent-word penalty unless the
//       path is a frequent word, plus the non-dictionary penalty and a per-character length
//       increment for paths outside the dictionary, plus the shape cost per character, plus
//       penalties for inconsistent case (and, outside the dictionary, character type).
//   (2) With the character n-gram model on, the cost is instead the path's combined n-gram and
//       classifier cost times the same adjustment. A probability below the floor is raised to
//       the floor before its logarithm is taken; it costs the path, but does not prune it (a
//       model that knows nothing would otherwise prune every path).
//   (3) Entries point to choices in the ratings matrix and to their parents in earlier
//       columns; a column is rebuilt only together with every column after it.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/ratngs.h"
#include "dict/dawg.h"
#include "dict/stopper.h"
#include "wordrec/associate.h"

namespace vellacore {

class Dict;
class WERD_RES;

// Probability of the character text after the context text; the model without data knows
// nothing and gives 0.
using NgramProbability = std::function<double(const std::string& context, const std::string& ch)>;

struct LanguageModelSettings {
  bool ngram_on = false;
  int ngram_order = 8;
  double ngram_small_prob = 1e-6;
  double ngram_nonmatch_score = -40.0;
  double ngram_scale_factor = 0.03;
  double ngram_rating_factor = 16.0;
  bool ngram_use_only_first_utf8_step = false;
  bool use_sigmoidal_certainty = false;
  double certainty_scale = 20.0;
  // Rating factors of a word by kind: they become the word's adjust factor.
  float segment_penalty_dict_frequent_word = 1.0f;
  float segment_penalty_dict_case_ok = 1.1f;
  float segment_penalty_dict_case_bad = 1.3125f;
  float segment_penalty_dict_nonword = 1.25f;
  float penalty_non_freq_dict_word = 0.1f;
  float penalty_non_dict_word = 0.15f;
  float penalty_case = 0.1f;
  float penalty_punc = 0.2f;
  float penalty_script = 0.5f;
  float penalty_font = 0.0f;
  float xheight_penalty_subscripts = 0.125f;
  float xheight_penalty_inconsistent = 0.25f;
  float penalty_chartype = 0.3f;
  float penalty_increment = 0.01f;
  int min_compound_length = 3;
  int viterbi_list_max_num_prunable = 10;
  int viterbi_list_max_size = 500;
  float max_char_wh_ratio = 2.0f;
  bool fixed_pitch = false;
  float rating_cert_scale = -20.0f / 1.5f;
  int debug_level = 0;
};

// The x-heights a path's characters allow, per vertical position (0 subscript, 1 normal,
// 2 superscript), and the path's x-height decision.
struct XHeightStats {
  float min_xheight[3] = {0.0f, 0.0f, 0.0f};
  float max_xheight[3] = {256.0f, 256.0f, 256.0f};
  int16_t count[3] = {0, 0, 0};
  int16_t punc_count[3] = {0, 0, 0};
  int16_t previous_position = -1;
  int16_t position_changes = 0;
  XHeightConsistency decision = XH_GOOD;

  // Adds a character with the given vertical shift (in x-heights) and x-height range.
  void Update(float yshift, float min_xheight, float max_xheight, bool punctuation);
};

struct NgramPathInfo {
  std::string context;     // the last characters of the path
  int context_length = 0;  // in characters
  bool pruned = false;
  float ngram_cost = 0.0f;     // -log2 probabilities of the path
  float ngram_cl_cost = 0.0f;  // combined n-gram and classifier cost of the path
};

struct NgramStep {
  int steps = 0;            // characters of the text
  bool small_prob = false;  // the probability was raised to the floor
  float ngram_cost = 0.0f;  // -log2 of the (floored) mean probability
  float cost = 0.0f;        // with the classifier's score
};

struct ViterbiStateEntry {
  const BLOB_CHOICE* choice = nullptr;  // in the ratings matrix
  const ViterbiStateEntry* parent = nullptr;
  bool has_dict = false;  // the path is a dictionary prefix (or word)
  int permuter = PERMUTER_NONE;
  DictPositionList positions;  // dictionary positions after the path
  float cost = 0.0f;
  float ratings_sum = 0.0f;
  float min_certainty = 0.0f;
  float outline_size = 0.0f;
  int length = 0;
  int lower_count = 0;            // lower-case letters
  int non_first_upper_count = 0;  // upper-case letters after a lower or upper one
  int alpha_count = 0;            // letters, digits and other non-punctuation
  int digit_count = 0;
  int other_count = 0;
  int punc_count = 0;           // punctuation characters
  EDGE_REF punc_ref = NO_EDGE;  // position in the punctuation graph's patterns
  bool bad_punc = false;        // the punctuation fits no pattern of the graph
  int script_id = -1;           // the path's script (-1: none seen but common ones)
  bool script_mismatch = false;
  bool font_mismatch = false;  // no font shared with the previous character
  XHeightStats xheight;
  ShapeStats shape;
  bool top_choice = false;               // built only from each cell's first choice
  std::unique_ptr<NgramPathInfo> ngram;  // with the character model on

  bool Prunable() const {
    return !top_choice && (!has_dict || (permuter != PERMUTER_SYSTEM_DICTIONARY &&
                                         permuter != PERMUTER_USER_DICTIONARY &&
                                         permuter != PERMUTER_FREQUENT_WORDS_DICTIONARY));
  }
  // Upper-case letters after a letter of either case, against lower-case letters.
  int InconsistentCase() const { return std::min(lower_count, non_first_upper_count); }
  int InconsistentPunc() const { return bad_punc ? punc_count : 0; }
  // Punctuation out of pattern, other characters, and the rarer of letters and digits.
  int InconsistentCharType() const {
    return InconsistentPunc() + other_count + std::min(alpha_count, digit_count);
  }
};

struct ColumnState {
  std::vector<std::unique_ptr<ViterbiStateEntry>> entries;  // ascending cost
};

class LanguageModel {
 public:
  // dict may be null (no dictionary paths); probability null means a model without data.
  LanguageModel(const LanguageModelSettings& settings, const Dict* dict,
                NgramProbability probability = nullptr)
      : settings_(settings), dict_(dict), probability_(std::move(probability)) {}

  // The classifier's certainty as a score in (0, inf): -1 / certainty (a certainty of 0 counts
  // as the smallest step below it), or the sigmoid of the scaled certainty.
  float CertaintyScore(float certainty) const;
  // Cost of the character text ch with the given certainty after context; denom is the sum of
  // the scores of the cell's choices.
  NgramStep NgramCost(const std::string& ch, float certainty, float denom,
                      const std::string& context) const;

  // Rebuilds the states of columns from..range_end-1, where paths start at range_start.
  // states holds one state per matrix column.
  void UpdateStates(const WERD_RES& word, int range_start, int range_end, int from,
                    std::vector<ColumnState>* states) const;
  // The cost of a path with the given totals.
  float PathCost(const ViterbiStateEntry& entry) const;
  // The word choice of the path ending at entry (characters range_start..).
  WERD_CHOICE* ConstructWord(const ViterbiStateEntry& entry, const UnicharSet* charset) const;

 private:
  // The path of parent extended by choice at cell (col, row); null when pruned.
  std::unique_ptr<ViterbiStateEntry> Extend(const WERD_RES& word, int col, int row, bool word_end,
                                            const BLOB_CHOICE* choice, bool first_choice,
                                            float denom, const ViterbiStateEntry* parent) const;

  // The scores of the cell's choices plus those of the classes it does not list.
  float Denominator(BLOB_CHOICE_LIST* choices, int charset_size) const;

  LanguageModelSettings settings_;
  const Dict* dict_;
  NgramProbability probability_;
};

}  // namespace vellacore
