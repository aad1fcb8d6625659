// Scored paths through a word's ratings matrix.
//
// Defines:
//   LanguageModelSettings  the penalties and limits that score and prune paths
//   ViterbiStateEntry      one path ending at a column: its last choice, parent and scores
//   ColumnState            the paths ending at one column, sorted by cost
//   LanguageModel          builds the column states of a range of columns and makes word
//                          choices from the paths that reach the range's end
//
// Notes:
//   (1) Path cost = ratings_sum × adjustment: 1, plus the non-frequent-word penalty unless the
//       path is a frequent word, plus the non-dictionary penalty and a per-character length
//       increment for paths outside the dictionary, plus the shape cost per character.
//   (2) Entries point to choices in the ratings matrix and to their parents in earlier
//       columns; a column is rebuilt only together with every column after it.
#pragma once

#include <memory>
#include <vector>

#include "ccstruct/ratngs.h"
#include "dict/dawg.h"
#include "wordrec/associate.h"

namespace vellacore {

class Dict;
class WERD_RES;

struct LanguageModelSettings {
  float penalty_non_freq_dict_word = 0.1f;
  float penalty_non_dict_word = 0.15f;
  float penalty_case = 0.1f;
  float penalty_increment = 0.01f;
  int min_compound_length = 3;
  int viterbi_list_max_num_prunable = 10;
  int viterbi_list_max_size = 500;
  float max_char_wh_ratio = 2.0f;
  bool fixed_pitch = false;
  float rating_cert_scale = -20.0f / 1.5f;
  int debug_level = 0;
};

struct ViterbiStateEntry {
  const BLOB_CHOICE* choice = nullptr;     // in the ratings matrix
  const ViterbiStateEntry* parent = nullptr;
  bool has_dict = false;                   // the path is a dictionary prefix (or word)
  int permuter = PERMUTER_NONE;
  DictPositionList positions;              // dictionary positions after the path
  float cost = 0.0f;
  float ratings_sum = 0.0f;
  float min_certainty = 0.0f;
  float outline_size = 0.0f;
  int length = 0;
  int lower_count = 0;                     // lower-case letters
  int non_first_upper_count = 0;           // upper-case letters after a lower or upper one
  ShapeStats shape;
  bool top_choice = false;                 // built only from each cell's first choice

  bool Prunable() const {
    return !top_choice && (!has_dict || (permuter != PERMUTER_SYSTEM_DICTIONARY &&
                                         permuter != PERMUTER_USER_DICTIONARY &&
                                         permuter != PERMUTER_FREQUENT_WORDS_DICTIONARY));
  }
  // Upper-case letters that follow a letter of either case, unless the whole path is upper.
  int InconsistentCase() const {
    return lower_count > 0 && non_first_upper_count > 0 ? non_first_upper_count : 0;
  }
};

struct ColumnState {
  std::vector<std::unique_ptr<ViterbiStateEntry>> entries;  // ascending cost
};

class LanguageModel {
 public:
  // dict may be null (no dictionary paths).
  LanguageModel(const LanguageModelSettings& settings, const Dict* dict)
      : settings_(settings), dict_(dict) {}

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
  std::unique_ptr<ViterbiStateEntry> Extend(const WERD_RES& word, int col, int row,
                                            bool word_end, const BLOB_CHOICE* choice,
                                            bool first_choice,
                                            const ViterbiStateEntry* parent) const;

  LanguageModelSettings settings_;
  const Dict* dict_;
};

}  // namespace vellacore
