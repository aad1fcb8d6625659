// Dictionary and word-pair corrections of legacy words.
#include "wordrec/corrections.h"

#include <string>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/werd.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"

namespace vellacore {

namespace {

// Edits words after recognition: switches a word to another of its alternatives, merges pairs of
// characters, relabels a dictionary word's permuter, and marks small capitals and repeated
// characters. The page-wide functions walk the words in page order and change them in place.
// Dictionary and word-pair switches both end in ReplaceBestChoice, which moves the chosen
// alternative to the front of its list and then rebuilds what depends on it. Since that reorders
// the list, callers loop over a copied vector of its pointers.
std::vector<WERD_CHOICE*> Choices(WERD_RES* word) {
  std::vector<WERD_CHOICE*> choices;
  WERD_CHOICE_IT it(&word->alternatives);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) choices.push_back(it.data());
  return choices;
}

// The text without leading and trailing punctuation, in lower case.
std::string StrippedLower(const WERD_CHOICE& choice) {
  const UnicharSet* charset = choice.unicharset();
  std::vector<UnicharId> ids = choice.unichar_ids();
  // An id outside the character set does not count as punctuation, so trimming stops at it.
  auto punct = [charset](UnicharId id) {
    return charset->contains_unichar_id(id) && charset->get_ispunctuation(id);
  };
  // A text made up of punctuation alone ends with begin equal to end and yields an empty string.
  size_t begin = 0, end = ids.size();
  while (begin < end && punct(ids[begin])) ++begin;
  while (end > begin && punct(ids[end - 1])) --end;
  std::string text;
  for (size_t i = begin; i < end; ++i) {
    UnicharId id = ids[i];
    if (charset->contains_unichar_id(id) && charset->get_isupper(id)) {
      // The capital is kept when its other case is not in the character set.
      const UnicharId lower = charset->get_other_case(id);
      if (charset->contains_unichar_id(lower)) id = lower;
    }
    if (charset->contains_unichar_id(id)) text += charset->text_of(id);
  }
  return text;
}

// Filters out words that cannot be switched. The callers read the best choice, the alternatives
// and the dimension of the ratings matrix without further null checks.
bool Usable(const WERD_RES* word) {
  return word != nullptr && word->best_choice != nullptr && !word->part_of_combo &&
         word->alternatives.length() > 0 && word->chopped_word != nullptr &&
         word->ratings != nullptr && word->best_choice->unicharset() != nullptr;
}

}  // namespace

// The choice is matched by pointer, not by text, so one that is not in the word's own list changes
// nothing.
void ReplaceBestChoice(WERD_CHOICE* choice, WERD_RES* word) {
  if (choice == nullptr || choice == word->best_choice) return;
  WERD_CHOICE_IT it(&word->alternatives);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data() != choice) continue;
    // Unlinks the choice and puts it back at the front, so the list still holds it and its first
    // entry is again the best choice.
    it.extract();
    it.move_to_first();
    it.add_before_then_move(choice);
    word->best_choice = choice;
    // The old segmentation describes the former best choice, so it is emptied before the state is
    // rebuilt from the new one.
    word->best_segmentation.clear();
    word->RebuildBestState();
    word->SetupBoxWord();
    // The new choice may have another length, so the map is started afresh with one entry per
    // character.
    word->reject_map.initialise(static_cast<int16_t>(choice->length()));
    return;
  }
}

void CorrectWordsByDictionary(const Dict& dict, int debug, PAGE_RES* page_res) {
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    // With fewer than two alternatives there is nothing to switch to.
    if (!Usable(word) || word->alternatives.length() < 2) continue;
    if (dict.IsValidWord(*word->best_choice, false) != PERMUTER_NONE) continue;
    // Takes the first acceptable alternative in list order; ratings are not compared here.
    for (WERD_CHOICE* choice : Choices(word)) {
      if (choice == word->best_choice || !word->StatesAllValid()) continue;
      if (dict.IsValidWord(*choice, false) == PERMUTER_NONE) continue;
      // A state counts the matrix columns a character spans, so the states must add up to the
      // dimension: 1, 2, 1 fits a matrix of 4 columns but not one of 5.
      if (choice->TotalOfStates() != word->ratings->dimension()) continue;
      if (debug > 0) {
        tprintf("Dictionary correction replaces best choice '%s' with '%s'\n",
                word->best_choice->unichar_string().c_str(), choice->unichar_string().c_str());
      }
      ReplaceBestChoice(choice, word);
      break;
    }
  }
}

void CorrectWordPairsByBigrams(const Dict& dict, int debug, PAGE_RES* page_res) {
  if (dict.GetBigramDawg() == nullptr) return;
  PAGE_RES_IT it(page_res);
  WERD_RES* previous = nullptr;
  const ROW_RES* previous_row = nullptr;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    // A combo part is passed over without updating previous, so the words on either side of it can
    // still form a pair.
    if (word->part_of_combo) continue;
    // Words pair up only within a row; the first word of a row has no left partner.
    WERD_RES* w1 = it.row() == previous_row ? previous : nullptr;
    // Set before the checks below, so a word that is skipped still becomes the left partner of the
    // next one. Pairs therefore never reach across an unusable word.
    previous = word;
    previous_row = it.row();
    if (w1 == nullptr || !Usable(w1) || !Usable(word)) continue;
    WERD_RES* w2 = word;
    if ((w1->word != nullptr && w1->word->flag(W_REP_CHAR)) ||
        (w2->word != nullptr && w2->word->flag(W_REP_CHAR))) {
      if (debug > 0) tprintf("Skipping because one of the words is W_REP_CHAR\n");
      continue;
    }
    // These refer to the choice objects, not to the word's best_choice pointer, so they still name
    // the old texts after a replacement below.
    const WERD_CHOICE& best1 = *w1->best_choice;
    const WERD_CHOICE& best2 = *w2->best_choice;
    if (dict.IsKnownWordPair(best1, best2)) {
      if (debug > 0) {
        tprintf("Top choice \"%s %s\" verified by bigram model.\n", best1.unichar_string().c_str(),
                best2.unichar_string().c_str());
      }
      continue;
    }
    if (debug > 2) {
      tprintf("Examining alt choices for \"%s %s\".\n", best1.unichar_string().c_str(),
              best2.unichar_string().c_str());
    }
    WERD_CHOICE* chosen1 = nullptr;
    WERD_CHOICE* chosen2 = nullptr;
    int compatible = 0;
    // Tries every pairing of the two lists, the current best choices included, and keeps the known
    // pair with the lowest sum of ratings. With sums of 12.0 and 10.5 the second wins; on a tie
    // the earlier pair stays.
    for (WERD_CHOICE* c1 : Choices(w1)) {
      for (WERD_CHOICE* c2 : Choices(w2)) {
        if (!dict.IsKnownWordPair(*c1, *c2)) continue;
        ++compatible;
        if (chosen1 == nullptr ||
            c1->rating() + c2->rating() < chosen1->rating() + chosen2->rating()) {
          chosen1 = c1;
          chosen2 = c2;
        }
      }
    }
    if (chosen1 == nullptr) continue;
    // A pair that differs just in case or outer punctuation, such as "The" against "the,", counts
    // as confirmation and leaves both words as they are.
    if (StrippedLower(*chosen1) == StrippedLower(best1) &&
        StrippedLower(*chosen2) == StrippedLower(best2)) {
      if (debug > 1) {
        tprintf("Top choice \"%s %s\" verified (sans case) by bigram model.\n",
                best1.unichar_string().c_str(), best2.unichar_string().c_str());
      }
      continue;
    }
    if (debug > 0) {
      tprintf("Replaced \"%s %s\" with \"%s %s\" with bigram model. %s\n",
              best1.unichar_string().c_str(), best2.unichar_string().c_str(),
              chosen1->unichar_string().c_str(), chosen2->unichar_string().c_str(),
              compatible == 1
                  ? "This was the unique bigram choice."
                  : ("There were " + std::to_string(compatible) + " compatible bigrams.").c_str());
    }
    // Each word is decided separately: it switches if its text changes and the states of the new
    // choice fill its own matrix. One word may thus change while the other stays.
    if (chosen1->unichar_string() != best1.unichar_string() &&
        chosen1->TotalOfStates() == w1->ratings->dimension()) {
      ReplaceBestChoice(chosen1, w1);
    }
    if (chosen2->unichar_string() != best2.unichar_string() &&
        chosen2->TotalOfStates() == w2->ratings->dimension()) {
      ReplaceBestChoice(chosen2, w2);
    }
  }
}

bool FixQuotesAndHyphens(bool fix_hyphens, WERD_RES* word) {
  if (word->best_choice == nullptr || word->uch_set == nullptr) return false;
  const UnicharSet& charset = *word->uch_set;
  bool merged = false;
  const UnicharId double_quote = charset.id_of("\"");
  if (double_quote != INVALID_UNICHAR_ID && charset.get_enabled(double_quote)) {
    auto single_quote = [&charset](UnicharId id) {
      if (!charset.contains_unichar_id(id)) return false;
      const std::string text = charset.text_of(id);
      return text == "`" || text == "'" || text == "\u2018" || text == "\u2019";
    };
    // The callback returns the id of the merged character, or INVALID_UNICHAR_ID to leave the pair
    // alone. Any mix of the four single quote forms qualifies, and no box test is given.
    merged |= word->MergeCharactersIf(
        [&](UnicharId a, UnicharId b) {
          return single_quote(a) && single_quote(b) ? double_quote : INVALID_UNICHAR_ID;
        },
        nullptr);
  }
  const UnicharId hyphen = charset.id_of("-");
  if (fix_hyphens && hyphen != INVALID_UNICHAR_ID && charset.get_enabled(hyphen)) {
    const UnicharId tilde = charset.id_of("~");
    // If the set has no tilde, tilde is itself the invalid id; the range check keeps an invalid
    // character from matching it.
    auto dash = [&](UnicharId id) { return id == hyphen || (id == tilde && tilde >= 0); };
    // Dashes must also touch or overlap: a first box ending at 20 merges with a second starting at
    // 20, but not with one starting at 21.
    merged |= word->MergeCharactersIf(
        [&](UnicharId a, UnicharId b) { return dash(a) && dash(b) ? hyphen : INVALID_UNICHAR_ID; },
        [](const TBOX& first, const TBOX& second) { return first.right() >= second.left(); });
  }
  // Merging should keep one box per character; a mismatch is just reported and does not alter the
  // result.
  if (word->box_word != nullptr &&
      static_cast<int>(word->best_choice->length()) != word->box_word->length()) {
    tprintf("POST FIX_QUOTES FAIL String:\"%s\"; Strlen=%d; #Blobs=%u\n",
            word->best_choice->unichar_string().c_str(), word->best_choice->length(),
            static_cast<unsigned>(word->box_word->length()));
  }
  return merged;
}

bool OverridePermuter(const Dict& dict, bool debug, WERD_CHOICE* choice) {
  const int old = choice->permuter();
  // A choice already credited to one of these three dictionaries is left alone, without a lookup.
  if (old == PERMUTER_SYSTEM_DICTIONARY || old == PERMUTER_USER_DICTIONARY ||
      old == PERMUTER_FREQUENT_WORDS_DICTIONARY) {
    return false;
  }
  const int found = dict.IsValidWord(*choice, false);
  if (found != PERMUTER_SYSTEM_DICTIONARY && found != PERMUTER_USER_DICTIONARY &&
      found != PERMUTER_FREQUENT_WORDS_DICTIONARY) {
    return false;
  }
  const UnicharSet* charset = choice->unicharset();
  bool alpha = false;
  // Ids unknown to the character set do not count as letters, so a word of digits or punctuation
  // keeps its permuter.
  for (UnicharId id : choice->unichar_ids()) {
    alpha |= charset != nullptr && charset->contains_unichar_id(id) && charset->get_isalpha(id);
  }
  if (!alpha) return false;
  choice->set_permuter(static_cast<uint8_t>(found));
  if (debug) tprintf("Permuter Type Flipped from %d to %d\n", old, found);
  return true;
}

void AssignPageScriptPositions(PAGE_RES* page_res) {
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (word->word != nullptr && word->word->flag(W_REP_CHAR)) continue;
    const WERD_CHOICE* best = word->best_choice;
    if (best == nullptr || word->uch_set == nullptr) continue;
    const UnicharSet& charset = *word->uch_set;
    // Cleared first, so that a word which fails the test below does not keep a flag from earlier.
    word->small_capitals = false;
    const BLOCK* block = it.block() != nullptr ? it.block()->block : nullptr;
    if (charset.has_x_height() && !best->empty() && block != nullptr) {
      const float x = static_cast<float>(block->x_height());
      float h = word->x_height;
      // A word x-height outside the range its best choice allows is replaced by the middle of that
      // range: with a range of 20 to 30, a height of 40 becomes 25.
      if (h < best->min_x_height() || h > best->max_x_height()) {
        h = (best->min_x_height() + best->max_x_height()) / 2.0f;
      }
      // For a block x-height of 30 the centre is 20 and the margin 5, so heights from 15 to 25
      // pass.
      const float centre = 2.0f * x / 3.0f, margin = (x - centre) / 2.0f;
      bool upper = false, lower = false;
      for (UnicharId id : best->unichar_ids()) {
        upper |= charset.contains_unichar_id(id) && charset.get_isupper(id);
        lower |= charset.contains_unichar_id(id) && charset.get_islower(id);
      }
      word->small_capitals = h >= centre - margin && h <= centre + margin && upper && !lower;
    }
    // Runs also for words that skipped the small-capitals test, and after the flag has its final
    // value.
    word->SetScriptPositions();
  }
}

bool FixRepeatedCharWord(WERD_RES* word) {
  WERD_CHOICE* best = word->best_choice;
  if (best == nullptr || best->empty() || word->ratings == nullptr) return false;
  // The most frequent character (the first of equally frequent ones).
  UnicharId most = INVALID_UNICHAR_ID;
  int most_count = 0;
  for (unsigned i = 0; i < best->length(); ++i) {
    int n = 0;
    // Counts how often character i occurs in the whole word. The strict comparison below lets the
    // first of equal counts win.
    for (unsigned j = 0; j < best->length(); ++j) n += best->unichar_id(j) == best->unichar_id(i);
    if (n > most_count) {
      most_count = n;
      most = best->unichar_id(i);
    }
  }
  const BLOB_CHOICE* exemplar = nullptr;
  for (unsigned i = 0; i < best->length(); ++i) {
    // The cells of all characters are searched, not just those read as the winner, since the
    // best-rated reading may sit lower in another character's list.
    BLOB_CHOICE_LIST* list = word->GetBlobChoices(static_cast<int>(i));
    if (list == nullptr) continue;
    BLOB_CHOICE_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      if (it.data()->unichar_id() == most &&
          (exemplar == nullptr || it.data()->rating() < exemplar->rating())) {
        exemplar = it.data();
      }
    }
  }
  // Nothing has been modified up to here, so this exit leaves the word as it was.
  if (exemplar == nullptr) {
    const UnicharSet* charset = best->unicharset();
    tprintf("Failed to find a choice for %s, occurring %d times\n",
            charset != nullptr && charset->contains_unichar_id(most) ? charset->text_of(most) : "",
            most_count);
    return false;
  }
  const BLOB_CHOICE copy(*exemplar);
  int col = 0;
  for (unsigned i = 0; i < best->length(); ++i) {
    // Each character covers as many columns as its state says: states 1, 2, 1 give the cells
    // (0,0), (1,2) and (3,3) as column and row.
    const int row = col + static_cast<int>(best->state(i)) - 1;
    BLOB_CHOICE_LIST* list = word->GetBlobChoices(static_cast<int>(i));
    if (list != nullptr && (list->empty() || list->first()->unichar_id() != most)) {
      // The character's cell leads with the exemplar's reading.
      auto* added = new BLOB_CHOICE(copy);
      // The copy still carries the exemplar's cell and must be given the cell of the list it
      // joins.
      added->set_matrix_cell(col, row);
      list->push_front(added);
    }
    best->set_unichar_id(most, i);
    col = row + 1;
  }
  word->done = true;
  word->reject_map.initialise(static_cast<int16_t>(best->length()));
  return true;
}

}  // namespace vellacore
