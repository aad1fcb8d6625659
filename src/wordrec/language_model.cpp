// Path scoring and pruning over a word's ratings matrix.
#include "wordrec/language_model.h"

#include <algorithm>

#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"

namespace vellacore {

namespace {

// Penalty of n inconsistencies: p for the first, increment for each further one.
float Penalty(int count, float penalty, float increment) {
  return count <= 0 ? 0.0f : penalty + increment * (count - 1);
}

}  // namespace

float LanguageModel::PathCost(const ViterbiStateEntry& entry) const {
  float adjustment = 1.0f;
  if (!entry.has_dict || entry.permuter != PERMUTER_FREQUENT_WORDS_DICTIONARY) {
    adjustment += settings_.penalty_non_freq_dict_word;
  }
  if (!entry.has_dict) {
    adjustment += settings_.penalty_non_dict_word;
    if (entry.length > settings_.min_compound_length) {
      adjustment +=
          (entry.length - settings_.min_compound_length) * settings_.penalty_increment;
    }
  }
  if (entry.shape.shape_cost > 0.0f && entry.length > 0) {
    adjustment += entry.shape.shape_cost / entry.length;
  }
  adjustment +=
      Penalty(entry.InconsistentCase(), settings_.penalty_case, settings_.penalty_increment);
  return entry.ratings_sum * adjustment;
}

std::unique_ptr<ViterbiStateEntry> LanguageModel::Extend(const WERD_RES& word, int col, int row,
                                                         bool word_end,
                                                         const BLOB_CHOICE* choice,
                                                         bool first_choice,
                                                         const ViterbiStateEntry* parent) const {
  auto entry = std::make_unique<ViterbiStateEntry>();
  entry->choice = choice;
  entry->parent = parent;
  entry->top_choice = first_choice && (parent == nullptr || parent->top_choice);
  const UnicharId id = choice->unichar_id();
  const UnicharSet* charset = word.uch_set;
  // Dictionary: a path leaves the dictionary at its first character no graph continues and
  // never comes back.
  if (dict_ != nullptr && dict_->NumDawgs() > 0 && charset != nullptr &&
      (parent == nullptr || parent->has_dict)) {
    DictPositionList active;
    if (parent == nullptr) {
      dict_->DefaultInitialPositions(&active, false);
    } else {
      active = parent->positions;
    }
    DictPositionList updated;
    LetterTestArgs args(&active, &updated,
                        parent == nullptr ? static_cast<int>(PERMUTER_NONE) : parent->permuter);
    const int permuter = dict_->def_letter_is_okay(&args, *charset, id, word_end);
    if (permuter != PERMUTER_NONE && (!word_end || args.valid_end)) {
      entry->has_dict = true;
      entry->permuter = permuter;
      entry->positions = std::move(updated);
    }
  }
  if (!entry->has_dict && !entry->top_choice) return nullptr;
  entry->ratings_sum = choice->rating();
  entry->min_certainty = choice->certainty();
  entry->outline_size =
      OutlineSize(settings_.rating_cert_scale, choice->rating(), choice->certainty());
  entry->length = 1;
  if (parent != nullptr) {
    entry->ratings_sum += parent->ratings_sum;
    entry->min_certainty = std::min(entry->min_certainty, parent->min_certainty);
    entry->outline_size += parent->outline_size;
    entry->length += parent->length;
    entry->lower_count = parent->lower_count;
    entry->non_first_upper_count = parent->non_first_upper_count;
  }
  if (charset != nullptr && id >= 0 && id < charset->size()) {
    if (charset->get_islower(id)) {
      ++entry->lower_count;
    } else if (charset->get_isupper(id) && parent != nullptr) {
      const UnicharId parent_id = parent->choice->unichar_id();
      const bool parent_upper =
          parent_id >= 0 && parent_id < charset->size() && charset->get_isupper(parent_id);
      if (parent_upper || entry->lower_count > 0 || entry->non_first_upper_count > 0) {
        ++entry->non_first_upper_count;
      }
    }
  }
  AssociateUtils::ComputeStats(col, row, parent != nullptr ? &parent->shape : nullptr,
                               parent != nullptr ? parent->length : 0, settings_.fixed_pitch,
                               settings_.max_char_wh_ratio, &word, settings_.debug_level > 2,
                               &entry->shape);
  if (parent != nullptr) {
    entry->shape.shape_cost += parent->shape.shape_cost;
    entry->shape.bad_shape |= parent->shape.bad_shape;
  }
  entry->cost = PathCost(*entry);
  return entry;
}

void LanguageModel::UpdateStates(const WERD_RES& word, int range_start, int range_end, int from,
                                 std::vector<ColumnState>* states) const {
  const MATRIX* ratings = word.ratings;
  if (ratings == nullptr) return;
  from = std::max(from, range_start);
  range_end = std::min(range_end, ratings->dimension());
  for (int row = from; row < range_end; ++row) (*states)[row].entries.clear();
  const UnicharSet* charset = word.uch_set;
  for (int row = from; row < range_end; ++row) {
    const bool word_end = row + 1 >= ratings->dimension();
    std::vector<std::unique_ptr<ViterbiStateEntry>> candidates;
    for (int col = std::max(range_start, row - ratings->bandwidth() + 1); col <= row; ++col) {
      BLOB_CHOICE_LIST* cell = ratings->get(col, row);
      if (cell == nullptr || cell->empty()) continue;
      std::vector<const ViterbiStateEntry*> parents;
      if (col == range_start) {
        parents.push_back(nullptr);
      } else {
        for (const auto& parent : (*states)[col - 1].entries) parents.push_back(parent.get());
        if (parents.empty()) continue;
      }
      // The first choice, and the first of each case and of digits, are the cell's tops.
      bool seen_lower = false, seen_upper = false, seen_digit = false, first = true;
      BLOB_CHOICE_IT it(cell);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        const BLOB_CHOICE* choice = it.data();
        const UnicharId id = choice->unichar_id();
        // Classes of joined or broken pieces are no characters of a word.
        if (id == UNICHAR_JOINED || id == UNICHAR_BROKEN ||
            (charset != nullptr && charset->contains_unichar_id(id) &&
             charset->get_fragment(id) != nullptr)) {
          continue;
        }
        bool top = first;
        first = false;
        if (charset != nullptr && id >= 0 && id < charset->size()) {
          if (charset->get_islower(id) && !seen_lower) top = seen_lower = true;
          if (charset->get_isupper(id) && !seen_upper) top = seen_upper = true;
          if (charset->get_isdigit(id) && !seen_digit) top = seen_digit = true;
        }
        int prunable_parents = 0;
        for (const ViterbiStateEntry* parent : parents) {
          if (parent != nullptr && parent->Prunable() &&
              ++prunable_parents > settings_.viterbi_list_max_num_prunable) {
            continue;
          }
          auto entry = Extend(word, col, row, word_end, choice, top, parent);
          if (entry != nullptr) candidates.push_back(std::move(entry));
        }
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->cost < b->cost; });
    std::vector<std::unique_ptr<ViterbiStateEntry>>& kept = (*states)[row].entries;
    int prunable = 0;
    for (auto& entry : candidates) {
      if (static_cast<int>(kept.size()) >= settings_.viterbi_list_max_size) break;
      if (entry->Prunable() && ++prunable > settings_.viterbi_list_max_num_prunable) continue;
      kept.push_back(std::move(entry));
    }
    if (settings_.debug_level > 2) {
      tprintf("Column %d: %d paths of %d candidates\n", row, static_cast<int>(kept.size()),
              static_cast<int>(candidates.size()));
    }
  }
}

WERD_CHOICE* LanguageModel::ConstructWord(const ViterbiStateEntry& entry,
                                          const UnicharSet* charset) const {
  std::vector<const ViterbiStateEntry*> path;
  for (const ViterbiStateEntry* e = &entry; e != nullptr; e = e->parent) path.push_back(e);
  auto* word = new WERD_CHOICE(charset, static_cast<int>(path.size()));
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const BLOB_CHOICE* choice = (*it)->choice;
    word->append_unichar_id(choice->unichar_id(), choice->row() - choice->col() + 1,
                            choice->rating(), choice->certainty());
  }
  word->set_rating(entry.cost);
  word->set_certainty(entry.min_certainty);
  if (entry.has_dict) {
    word->set_permuter(static_cast<uint8_t>(entry.permuter));
  } else {
    word->set_permuter(entry.top_choice ? PERMUTER_TOP_CHOICE : PERMUTER_NONE);
  }
  return word;
}

}  // namespace vellacore
