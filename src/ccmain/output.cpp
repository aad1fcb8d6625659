// output.cpp: the UNLV suspect marks and the output pass over the page's words.
#include "ccmain/output.h"

#include <algorithm>

#include "ccmain/reject.h"
#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Id 0 counts as a space even without a character set. Any other id must be in the set before it
// is compared with " ".
bool CharIsSpace(const WERD_CHOICE& choice, int index) {
  const UnicharSet* set = choice.unicharset();
  const UnicharId id = choice.unichar_id(index);
  if (id == 0) return true;
  return set != nullptr && set->contains_unichar_id(id) && set->eq(id, " ");
}

// Without a character set, or with an id the set does not hold, the character counts as a
// non-letter. MarkUnlvSuspects then leaves it out of its letter count.
bool CharIsAlpha(const WERD_CHOICE& choice, int index) {
  const UnicharSet* set = choice.unicharset();
  const UnicharId id = choice.unichar_id(index);
  return set != nullptr && set->contains_unichar_id(id) && set->get_isalpha(id);
}

// The first two characters of the word become one (a failed character joined to its
// neighbour), with their boxes, blobs and reject entries.
void MergeFirstTwoCharacters(WERD_RES* word) {
  // Each parallel structure is merged under its own length check, because a word may lack boxes or
  // rebuilt blobs, or have a shorter reject map.
  WERD_CHOICE* choice = word->best_choice;
  if (choice == nullptr || choice->length() < 2) return;
  // The joined character takes the id of the first one.
  choice->merge_unichars(0, 2, choice->unichar_id(0));
  if (word->box_word != nullptr && word->box_word->length() >= 2) word->box_word->MergeBoxes(0, 2);
  if (word->rebuilt_word != nullptr && word->rebuilt_word->NumBlobs() >= 2) {
    word->rebuilt_word->MergeBlobs(0, 2);
  }
  if (word->reject_map.length() >= 2) word->reject_map.remove_pos(1);
  if (word->best_segmentation.size() >= 2) {
    // The counts are summed so the total stays the same: {1, 2, 1} becomes {3, 1}.
    word->best_segmentation[0] += word->best_segmentation[1];
    word->best_segmentation.erase(word->best_segmentation.begin() + 1);
  }
}

// Entries that are already accepted stay untouched, so callers can pass any valid index without
// testing it first.
void AcceptRejected(WERD_RES* word, int index) {
  REJ& rej = word->reject_map[static_cast<int16_t>(index)];
  if (rej.rejected()) rej.setrej_minimal_rej_accept();
}

}  // namespace

// The stages run one after another and only ever turn rejected characters into accepted ones. An
// early return therefore keeps whatever the earlier stages accepted.
void MarkUnlvSuspects(const WordRejecter& rejecter, WERD_RES* word) {
  const EngineParams& params = rejecter.params();
  const WERD_CHOICE* choice = word->best_choice;
  const int level = params.suspect_level;
  const int n = word->reject_map.length();
  if (level >= 3 || choice == nullptr) return;
  if (level <= 0) {
    for (int i = 0; i < n; ++i) AcceptRejected(word, i);
    return;
  }
  // The map and the choice may differ in length, so loops that read both stop at the shorter.
  const int chars = std::min(n, static_cast<int>(choice->length()));
  const int short_words = params.suspect_short_words;
  int letters = 0;
  for (int i = 0; i < chars; ++i) letters += CharIsAlpha(*choice, i) ? 1 : 0;
  // Only the letters of a dictionary word are accepted here. With suspect_short_words at 2, "cat,"
  // has three letters, so c, a and t are accepted while the comma keeps its mark.
  if (rejecter.WholeWordInDictionary(*choice) > 0 && letters > short_words) {
    for (int i = 0; i < chars; ++i) {
      if (CharIsAlpha(*choice, i)) AcceptRejected(word, i);
    }
  }
  if (n == 0) return;
  // A low rating is the good one: 12 over 4 characters gives 3. At or above suspect_rating_per_ch
  // the word gets nothing beyond the dictionary step.
  const float rating_per_ch = choice->rating() / n;
  if (rating_per_ch >= params.suspect_rating_per_ch) return;
  if (word->vell_accepted || rating_per_ch < params.suspect_accept_rating) {
    for (int i = 0; i < chars; ++i) {
      if (!CharIsSpace(*choice, i)) AcceptRejected(word, i);
    }
  }
  for (int i = 0; i < n; ++i) {
    const REJ& rej = word->reject_map[static_cast<int16_t>(i)];
    if (rej.flag(R_DOC_REJ) || rej.flag(R_BLOCK_REJ) || rej.flag(R_ROW_REJ))
      AcceptRejected(word, i);
  }
  if (level == 2) return;
  const bool constrain = params.suspect_constrain_1Il;
  // With the constraint on and suspect_short_words at 2, a five-character word skips this step. A
  // two-character word has its 1Il marks accepted but keeps R_MM_REJECT.
  if (!constrain || n <= short_words) {
    for (int i = 0; i < n; ++i) {
      const REJ& rej = word->reject_map[static_cast<int16_t>(i)];
      if (rej.flag(R_1IL_CONFLICT) || rej.flag(R_POSTNN_1IL) ||
          (!constrain && rej.flag(R_MM_REJECT))) {
        AcceptRejected(word, i);
      }
    }
  }
  const UnicharSet* set = choice->unicharset();
  // Longer words of an acceptable type, or numbers, also have their 1Il marks accepted here, even
  // when the constraint held them back in the step above.
  if (set != nullptr && n > short_words &&
      (WordTypeOf(params, *set, choice->unichar_string(), choice->unichar_lengths()) !=
           WORD_UNACCEPTABLE ||
       IsNumberString(*set, choice->unichar_string(), choice->unichar_lengths()))) {
    for (int i = 0; i < n; ++i) {
      const REJ& rej = word->reject_map[static_cast<int16_t>(i)];
      if (!rej.perm_rejected() || rej.flag(R_1IL_CONFLICT) || rej.flag(R_POSTNN_1IL) ||
          rej.flag(R_MM_REJECT)) {
        AcceptRejected(word, i);
      }
    }
  }
}

// Nothing here resets the tilde and newline state, so it carries over between calls on the same
// object. Words outside target_box leave it unchanged.
void UnlvOutputPass::OutputPass(PAGE_RES* page_res, const TBOX* target_box) {
  if (page_res == nullptr) return;
  const EngineParams& params = rejecter_.params();
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (word->word == nullptr) continue;
    if (target_box != nullptr && !target_box->contains(word->word->bounding_box().center())) {
      continue;
    }
    const bool force_eol =
        (params.velledit_write_block_separators && it.block() != it.next_block()) ||
        it.next_word() == nullptr;
    char newline_type = 0;
    if (word->word->flag(W_EOL)) {
      const WERD_RES* next = it.next_word();
      if (next == nullptr || it.next_block() == nullptr || it.next_block() != it.block()) {
        newline_type = '\n';
      } else if (next->word != nullptr && next->word->space() > 0) {
        newline_type = '\r';
      } else {
        // The line's free space is compared with the next word. With the block ending at 1000, the
        // word at 900 and a space of 10, the gap is 90: a next word 60 wide gives '\r', one 120
        // wide gives '\n'.
        const TBOX block_box = it.block()->block->bounding_box();
        const int gap =
            block_box.right() - word->word->bounding_box().right() - it.block()->block->space();
        const int next_width = next->word != nullptr ? next->word->bounding_box().width() : 0;
        newline_type = gap > next_width ? '\r' : '\n';
      }
    }
    WriteWordResult(&it, newline_type, force_eol);
  }
}

// Crunched or empty words only update the state and return, unless a parameter turns crunching
// off. Other words are merged if needed, given a matching reject map and then marked. Only whether
// newline_type is zero matters here.
void UnlvOutputPass::WriteWordResult(PAGE_RES_IT* it, char newline_type, bool force_eol) {
  const EngineParams& params = rejecter_.params();
  WERD_RES* word = it->word();
  const WERD* layout = word->word;
  const bool fuzzy = layout->flag(W_FUZZY_SP) || layout->flag(W_FUZZY_NON);
  const bool empty = word->best_choice == nullptr || word->best_choice->empty();
  if ((word->crunch_mode != CRUNCH_NONE || empty) && !params.velledit_zero_kelvin_rejection &&
      !params.velledit_word_for_word) {
    // A run of crunched words gets one tilde. A CRUNCH_KEEP_SPACE word with a definite gap before
    // it may start another, and a CRUNCH_DELETE word never asks for one.
    const bool need_reject = word->crunch_mode != CRUNCH_DELETE &&
                             (!tilde_written_ || (word->crunch_mode == CRUNCH_KEEP_SPACE &&
                                                  layout->space() > 0 && !fuzzy));
    if (need_reject && !layout->flag(W_BOL) && layout->space() > 0 && !fuzzy) {
      last_was_tilde_ = false;
    }
    if ((need_reject && !last_was_tilde_) || (force_eol && empty_block_written_)) {
      last_was_tilde_ = true;
      tilde_written_ = true;
      last_was_newline_ = false;
      empty_block_written_ = false;
    }
    if ((layout->flag(W_EOL) && !last_was_newline_) || force_eol) {
      tilde_written_ = false;
      last_was_newline_ = true;
      last_was_tilde_ = false;
    }
    // Set after the test above, so it takes effect at the next forced line end: a second block in
    // a row without written words then gets a tilde.
    if (force_eol) empty_block_written_ = true;
    return;
  }
  tilde_written_ = false;
  last_was_newline_ = newline_type != 0;
  empty_block_written_ = force_eol;
  const bool rep_code = layout->flag(W_REP_CHAR) && params.velledit_write_rep_codes;
  WERD_CHOICE* choice = word->best_choice;
  if (choice == nullptr) return;
  if (params.unlv_tilde_crunching && last_was_tilde_ && layout->space() == 0 && !rep_code &&
      CharIsSpace(*choice, 0)) {
    // Two tildes for one gap: the word's leading failed character joins its neighbour.
    MergeFirstTwoCharacters(word);
  }
  // A line end or repeat code clears the flag; otherwise the last character decides. An empty word
  // with no space before it leaves the flag as it was.
  if (newline_type != 0 || rep_code) {
    last_was_tilde_ = false;
  } else if (word->reject_map.length() > 0 && choice->length() > 0) {
    last_was_tilde_ = CharIsSpace(*choice, static_cast<int>(choice->length()) - 1);
  } else if (layout->space() > 0) {
    last_was_tilde_ = false;
  }
  // This must follow the merge, which shortens the choice. The last loop walks the map's length
  // while indexing the choice.
  if (static_cast<int>(choice->length()) != word->reject_map.length()) {
    word->reject_map.initialise(static_cast<int16_t>(choice->length()));
  }
  MarkUnlvSuspects(rejecter_, word);
  if (params.velledit_rejection_debug) {
    tprintf("Dict word: \"%s\": %d\n", choice->unichar_string().c_str(),
            rejecter_.WholeWordInDictionary(*choice));
  }
  if (rep_code) return;
  for (int i = 0; i < word->reject_map.length(); ++i) {
    // Zero rejection accepts everything, while minimal rejection leaves spaces and failed
    // characters rejected.
    if (params.velledit_zero_rejection ||
        (params.velledit_minimal_rejection && !CharIsSpace(*choice, i))) {
      AcceptRejected(word, i);
    }
  }
}

}  // namespace vellacore
