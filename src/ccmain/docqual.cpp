// docqual.cpp: page quality statistics, page/block/row rejection and tilde crunching.
#include "ccmain/docqual.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include <vellacore/ocrclass.h>
#include "ccmain/reject.h"
#include "ccstruct/polyblk.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Counted by subtraction, so a position counts once whatever the reason for its rejection, and an
// empty map gives 0.
int RejectCount(const WERD_RES& word) {
  return word.reject_map.length() - word.reject_map.accept_count();
}

// Missing information counts as text: a null block, a block result without a block and a block
// without a polygon all give true, so TildeCrunch leaves out just those blocks whose polygon has a
// non-text kind.
bool InTextBlock(const BLOCK_RES* block) {
  if (block == nullptr || block->block == nullptr) return true;
  const POLY_BLOCK* polygon = block->block->poly_block();
  return polygon == nullptr || BlockKindIsText(polygon->isA());
}

// Number of one-byte " " characters (characters the classifier gave up on).
int FailureCount(const WERD_RES& word) {
  if (word.best_choice == nullptr) return 0;
  const std::string& text = word.best_choice->unichar_string();
  const std::string& lengths = word.best_choice->unichar_lengths();
  int count = 0;
  size_t offset = 0;
  for (size_t i = 0; offset < text.size(); ++i) {
    // lengths holds one byte per character, the number of bytes that character takes in text. A
    // missing entry counts as 1, and a zero is raised to 1 because offset would otherwise stop
    // moving and the loop would not end.
    size_t length = i < lengths.size() ? static_cast<unsigned char>(lengths[i]) : 1;
    if (length == 0) length = 1;
    if (length == 1 && text[offset] == ' ') ++count;
    offset += length;
  }
  return count;
}

// Whether every outline of the word is small (also true without outlines).
bool NoiseOutlines(const PolygonWord& word, double small_size) {
  // The limit is a fraction of the normalised x-height, so the test holds for words scaled to that
  // height, as the rebuilt word's are. The larger side of the box is compared, so a long thin
  // stroke is not noise.
  const double small_limit = kBlnXHeight * small_size;
  for (const PolygonBlob* blob : word.blobs) {
    for (const PolygonOutline* outline = blob->outlines; outline != nullptr;
         outline = outline->next) {
      const TBOX box = outline->bounding_box();
      if (std::max(box.width(), box.height()) >= small_limit) return false;
    }
  }
  return true;
}

// Clears the counters of the page, its blocks and its rows together. CountWordRejects adds word by
// word, so a recount without this step would add to the old totals.
void ZeroCounts(PAGE_RES* page_res) {
  page_res->character_count = 0;
  page_res->reject_count = 0;
  BLOCK_RES_IT block_it(&page_res->block_res_list);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK_RES* block = block_it.data();
    block->character_count = 0;
    block->reject_count = 0;
    ROW_RES_IT row_it(&block->row_results);
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      row_it.data()->character_count = 0;
      row_it.data()->reject_count = 0;
      row_it.data()->whole_word_rejects = 0;
    }
  }
}

}  // namespace

// Compares the blobs before and after recognition position by position. Boxes must be exactly
// equal, so once a character was chopped or joined the blobs after it may no longer line up and
// then do not count. Without either set of blobs the result is 0, the same as for a word with no
// match.
int WordBlobQuality(const WERD_RES& word) {
  if (word.normalised_boxes == nullptr || word.rebuilt_word == nullptr) return 0;
  const int n = std::min(word.normalised_boxes->length(), word.rebuilt_word->NumBlobs());
  int matches = 0;
  for (int i = 0; i < n; ++i) {
    if (word.rebuilt_word->blobs[i]->bounding_box() == word.normalised_boxes->BlobBox(i)) ++matches;
  }
  return matches;
}

// Both results are set before the early return, so callers can read them even when the word has no
// blobs to compare. *all is the same count as WordBlobQuality gives; *accepted is the part of it
// whose position in the reject map is accepted, so it is at most *all. A match beyond the end of
// the map counts in *all alone.
void WordCharQuality(const WERD_RES& word, int* all, int* accepted) {
  *all = 0;
  *accepted = 0;
  if (word.normalised_boxes == nullptr || word.rebuilt_word == nullptr) return;
  const int n = std::min(word.normalised_boxes->length(), word.rebuilt_word->NumBlobs());
  for (int i = 0; i < n; ++i) {
    if (!(word.rebuilt_word->blobs[i]->bounding_box() == word.normalised_boxes->BlobBox(i)))
      continue;
    ++*all;
    if (i < word.reject_map.length() && word.reject_map[static_cast<int16_t>(i)].accepted()) {
      ++*accepted;
    }
  }
}

// Sums how far the outline count of each blob is from what its character should have: 2 for
// characters listed in outlines_2, otherwise 1, while those in outlines_odd are left out. A blob
// of 3 outlines read as a character that expects 1 adds 2; one with a single outline read as a
// character that expects 2 adds 1.
int WordOutlineErrors(const EngineParams& params, const WERD_RES& word) {
  if (word.rebuilt_word == nullptr || word.best_choice == nullptr) return 0;
  const std::string& text = word.best_choice->unichar_string();
  const std::string odd = params.outlines_odd.value();
  const std::string two = params.outlines_2.value();
  int errors = 0;
  const int n = std::min(word.rebuilt_word->NumBlobs(), static_cast<int>(text.size()));
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (odd.find(c) != std::string::npos) continue;
    const int expected = two.find(c) != std::string::npos ? 2 : 1;
    errors += std::abs(word.rebuilt_word->blobs[i]->NumOutlines() - expected);
  }
  return errors;
}

// Joins neighbouring characters that both have id 0, the id ConvertBadUnlvChars also gives to
// carets. The callback returns the id of the joined character, or INVALID_UNICHAR_ID to keep the
// two apart, so a run of failures shrinks while other characters stay as they are.
void MergeFailedChars(WERD_RES* word) {
  word->MergeCharactersIf(
      [](UnicharId a, UnicharId b) { return a == 0 && b == 0 ? 0 : INVALID_UNICHAR_ID; }, nullptr);
}

// Replaces a tilde by a dash and a caret by the failure id 0, and rejects the position in both
// cases. Without a dash in the character set a tilde is left unchanged.
void ConvertBadUnlvChars(WERD_RES* word) {
  WERD_CHOICE* choice = word->best_choice;
  if (choice == nullptr || choice->unicharset() == nullptr) return;
  const UnicharSet& set = *choice->unicharset();
  const UnicharId tilde = set.id_of("~");
  const UnicharId caret = set.id_of("^");
  const UnicharId dash = set.id_of("-");
  // The choice and the reject map are indexed together, so the shorter of the two sets the range.
  const int n =
      std::min(static_cast<int>(choice->length()), static_cast<int>(word->reject_map.length()));
  for (int i = 0; i < n; ++i) {
    const UnicharId id = choice->unichar_id(i);
    REJ& rej = word->reject_map[static_cast<int16_t>(i)];
    // id_of may find no tilde or caret in the set. Testing id against INVALID_UNICHAR_ID first
    // keeps an invalid character from matching such a failed lookup.
    if (id != INVALID_UNICHAR_ID && id == tilde && dash != INVALID_UNICHAR_ID) {
      choice->set_unichar_id(dash, i);
      // A position that is already rejected keeps its first reason. UnrejectGoodQualityWords
      // decides by that reason, so it should not be overwritten here.
      if (rej.accepted()) rej.setrej_unlv_rej();
    } else if (id != INVALID_UNICHAR_ID && id == caret) {
      choice->set_unichar_id(0, i);
      if (rej.accepted()) rej.setrej_unlv_rej();
    }
  }
}

QualityPasses::QualityPasses(const EngineParams& params, const WordRejecter& rejecter)
    : params_(params), rejecter_(rejecter) {}

std::string QualityPasses::TextOf(const WERD_RES& word) const {
  return word.best_choice != nullptr ? word.best_choice->unichar_string() : std::string();
}

// A word without a choice or a character set cannot be typed and counts as unacceptable, which
// makes it easier to reject and to crunch.
bool QualityPasses::AcceptableText(const WERD_RES& word) const {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || choice->unicharset() == nullptr) return false;
  return WordTypeOf(params_, *choice->unicharset(), choice->unichar_string(),
                    choice->unichar_lengths()) != WORD_UNACCEPTABLE;
}

// Walks the page twice, first to count the words for the progress value and then to measure them.
// The second walk fills stats_ and the reject counters of page, block and row, from which the
// document is judged good or not before QualityRejection acts on it.
void QualityPasses::RejectionPass(PAGE_RES* page_res, ProgressMonitor* monitor,
                                  const TBOX* target_box) {
  // This return comes before stats_ is reset, so the statistics of an earlier call stay in place.
  if (params_.velledit_test_adaption || page_res == nullptr) return;
  stats_ = PageQualityStats();
  PAGE_RES_IT it(page_res);
  int word_count = 0;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) ++word_count;
  stats_.word_count = word_count;
  int word_index = 0;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward(), ++word_index) {
    // Words skipped here or by the target box are not counted in the reject counters or the
    // statistics, but they still advance word_index, so progress keeps in step with word_count.
    if (word->rebuilt_word == nullptr) continue;
    if (target_box != nullptr && word->word != nullptr &&
        !target_box->contains(word->word->bounding_box().center())) {
      continue;
    }
    if (monitor != nullptr) {
      monitor->ocr_alive = 1;
      // This pass reports the last part of the range, from 95 up. Word 100 of 200 gives 95 + 500 /
      // 200 = 97 in integer division. The index stays below the count, so the value ends at 99 at
      // most.
      monitor->progress = static_cast<int16_t>(95 + 5 * word_index / std::max(1, word_count));
    }
    // A word the classifier could not read at all (a fake result) trusts none of its
    // characters, so that it can be crunched.
    if (word->vell_failed) word->reject_map.rej_word_vell_failure();
    // Must come after the rejection of failed words above, so that their characters enter the
    // counters as rejects.
    it.CountWordRejects();
    const int length = word->reject_map.length();
    const int blob_quality = WordBlobQuality(*word);
    const int outline_errors = WordOutlineErrors(params_, *word);
    int char_quality = 0;
    int accepted_quality = 0;
    WordCharQuality(*word, &char_quality, &accepted_quality);
    stats_.blob_quality = static_cast<int16_t>(stats_.blob_quality + blob_quality);
    stats_.outline_errors = static_cast<int16_t>(stats_.outline_errors + outline_errors);
    stats_.char_quality = static_cast<int16_t>(stats_.char_quality + char_quality);
    // The good_char figures cover dictionary words alone: the accepted characters, and those among
    // them whose blob box is unchanged.
    if (word->best_choice != nullptr && IsDictionaryPermuter(word->best_choice->permuter())) {
      stats_.good_char_count =
          static_cast<int16_t>(stats_.good_char_count + length - RejectCount(*word));
      stats_.good_char_quality = static_cast<int16_t>(stats_.good_char_quality + accepted_quality);
    }
    // Rejects a word when no blob kept its box and there is on average at least one outline error
    // per character. The word was counted before this, so the document judgement below does not
    // see these rejects; the recount in UnrejectGoodQualityWords does, when it runs.
    if (params_.velledit_reject_bad_qual_wds && blob_quality == 0 && outline_errors >= length) {
      word->reject_map.rej_word_bad_quality();
    }
  }
  const int chars = page_res->character_count;
  const int rejects = page_res->reject_count;
  // A page without characters (blank, or only pictures) has nothing to measure.
  auto ratio = [chars](int value) { return chars > 0 ? static_cast<float>(value) / chars : 0.0f; };
  if (params_.velledit_debug_quality_metrics) {
    tprintf(
        "QUALITY: num_chs= %d  num_rejs= %d %5.3f blob_qual= %d %5.3f outline_errs= %d %5.3f "
        "char_qual= %d %5.3f good_ch_qual= %d %5.3f\n",
        chars, rejects, ratio(rejects), stats_.blob_quality, ratio(stats_.blob_quality),
        stats_.outline_errors, ratio(stats_.outline_errors), stats_.char_quality,
        ratio(stats_.char_quality), stats_.good_char_quality,
        stats_.good_char_count > 0
            ? static_cast<float>(stats_.good_char_quality) / stats_.good_char_count
            : 0.0f);
  }
  // The four limits are compared with fractions of the character count, not percentages: 8 rejects
  // among 100 characters give 0.08. The velledit_reject_*_percent limits of PageBlockRowRejection
  // are on a scale of 100 instead. The test for chars is needed because ratio gives 0 for an empty
  // page, which would pass the two upper limits.
  const bool good_document = chars > 0 && ratio(rejects) <= params_.quality_rej_pc &&
                             ratio(stats_.blob_quality) >= params_.quality_blob_pc &&
                             ratio(stats_.outline_errors) <= params_.quality_outline_pc &&
                             ratio(stats_.char_quality) >= params_.quality_char_pc;
  QualityRejection(page_res, good_document);
}

// The order matters. Unrejecting recounts the page, so the block and row tests work on the new
// counters; crunching then looks for words with no accepted character, which include those
// rejected with their row; and deletion considers just the words that crunching has marked.
void QualityPasses::QualityRejection(PAGE_RES* page_res, bool good_document) {
  if (good_document && params_.velledit_good_quality_unrej) UnrejectGoodQualityWords(page_res);
  PageBlockRowRejection(page_res, good_document);
  if (params_.unlv_tilde_crunching) {
    TildeCrunch(page_res);
    DeleteCrunchedWords(page_res);
  }
}

// Gives back rejected characters whose reject reason allows it on a good page. With bland_unrej
// this is done for the whole page; otherwise a row must have few rejects, the word's text must be
// acceptable unless velledit_unrej_any_wd is set, and the blob must be unchanged. Each branch of
// the loop moves the iterator itself, and a new branch must do so too or the loop would not end.
void QualityPasses::UnrejectGoodQualityWords(PAGE_RES* page_res) {
  PAGE_RES_IT it(page_res);
  WERD_RES* word = it.restart_page();
  while (word != nullptr) {
    ROW_RES* row = it.row();
    if (params_.bland_unrej) {
      for (int i = 0; i < word->reject_map.length(); ++i) {
        REJ& rej = word->reject_map[static_cast<int16_t>(i)];
        if (rej.accept_if_good_quality()) rej.setrej_quality_accept();
      }
      word = it.forward();
    } else if (row->character_count > 0 &&
               static_cast<float>(row->reject_count) / row->character_count <=
                   params_.quality_rowrej_pc) {
      if (word->reject_map.quality_recoverable_rejects() &&
          (params_.velledit_unrej_any_wd || AcceptableText(*word))) {
        // Characters that were neither chopped nor joined are trusted on a good page.
        const int n =
            word->normalised_boxes != nullptr && word->rebuilt_word != nullptr
                ? std::min({word->normalised_boxes->length(), word->rebuilt_word->NumBlobs(),
                            static_cast<int>(word->reject_map.length())})
                : 0;
        for (int i = 0; i < n; ++i) {
          REJ& rej = word->reject_map[static_cast<int16_t>(i)];
          if (word->rebuilt_word->blobs[i]->bounding_box() == word->normalised_boxes->BlobBox(i) &&
              rej.accept_if_good_quality()) {
            rej.setrej_quality_accept();
          }
        }
      }
      word = it.forward();
    } else {
      while (word != nullptr && it.row() == row) word = it.forward();
    }
  }
  // The accepted characters have made the counters stale, and PageBlockRowRejection reads them
  // next.
  ZeroCounts(page_res);
  for (word = it.restart_page(); word != nullptr; word = it.forward()) it.CountWordRejects();
}

// Tries the largest unit first. A rejected page ends the function, a rejected block skips the
// tests of its rows, and rows are judged one at a time after that. Marking words does not update
// the counters, so the decisions rest on the counts from before this call.
void QualityPasses::PageBlockRowRejection(PAGE_RES* page_res, bool good_document) {
  const int page_chars = page_res->character_count;
  const int page_rejects = page_res->reject_count;
  // The limit is a percentage that must be exceeded: 130 rejects among 200 characters give 65,
  // which rejects the page at a limit of 60 but not at 65. A page without characters is not
  // rejected.
  if (page_chars > 0 && page_rejects * 100.0 / page_chars > params_.velledit_reject_doc_percent) {
    PAGE_RES_IT it(page_res);
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
      word->reject_map.rej_word_doc_rej();
    }
    page_res->rejected = true;
    if (params_.velledit_debug_doc_rejection) {
      tprintf("REJECT ALL #chars: %d #Rejects: %d; \n", page_chars, page_rejects);
    }
    return;
  }
  if (params_.velledit_debug_doc_rejection) {
    tprintf("NO PAGE REJECTION #chars: %d  # Rejects: %d; \n", page_chars, page_rejects);
  }
  // Whether the word is rejected with its block or row.
  auto reject_with = [this](const WERD_RES& word, bool preserve_perfect, bool dont_rej_good) {
    if (!preserve_perfect) return true;
    const int length = word.reject_map.length();
    // With preserve_perfect, a word free of rejects survives if it has at least
    // velledit_preserve_min_wd_len characters. Shorter words go even when perfect.
    bool reject = RejectCount(word) > 0 || length < params_.velledit_preserve_min_wd_len;
    if (reject && dont_rej_good && length >= params_.velledit_preserve_min_wd_len &&
        AcceptableText(word)) {
      int all = 0;
      int accepted = 0;
      WordCharQuality(word, &all, &accepted);
      // A long enough word with acceptable text is spared despite its rejects if every character's
      // blob kept its box. With 5 characters, 2 of them rejected, 5 matches keep the word and 4 do
      // not.
      reject = all != length;
    }
    return reject;
  };
  // Walks the row's words with the previous-word space rule; reject decides, mark rejects.
  auto reject_row_words = [this](ROW_RES* row, const std::function<bool(const WERD_RES&)>& reject,
                                 void (RejectMap::*mark)()) {
    bool prev_rejected = false;
    WERD_RES_IT word_it(&row->word_results);
    for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
      WERD_RES* word = word_it.data();
      // A part of a combination is passed over without touching prev_rejected, so the words on
      // either side of it count as neighbours for the space rule.
      if (word->part_of_combo) continue;
      // The decision must be taken before mark runs, because it looks at the rejects the word had
      // until then.
      const bool rejected = reject(*word);
      if (rejected) {
        // The space belongs to the word after it, so the flag is set on the second of two
        // neighbouring rejected words, and only when a single space parts them.
        if (params_.velledit_use_reject_spaces && prev_rejected && word->word != nullptr &&
            word->word->space() == 1) {
          word->reject_spaces = true;
        }
        (word->reject_map.*mark)();
      }
      prev_rejected = rejected;
    }
  };
  int block_no = 0;
  BLOCK_RES_IT block_it(&page_res->block_res_list);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward(), ++block_no) {
    BLOCK_RES* block = block_it.data();
    if (block->character_count > 0 && block->reject_count * 100.0 / block->character_count >
                                          params_.velledit_reject_block_percent) {
      if (params_.velledit_debug_block_rejection) {
        tprintf("REJECTING BLOCK %d  #chars: %d;  #Rejects: %d\n", block_no, block->character_count,
                block->reject_count);
      }
      ROW_RES_IT row_it(&block->row_results);
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        reject_row_words(
            row_it.data(),
            [&](const WERD_RES& word) {
              return reject_with(word, params_.velledit_preserve_blk_rej_perfect_wds,
                                 params_.velledit_dont_blkrej_good_wds);
            },
            &RejectMap::rej_word_block_rej);
      }
      continue;
    }
    if (params_.velledit_debug_block_rejection) {
      tprintf("NOT REJECTING BLOCK %d #chars: %d  # Rejects: %d; \n", block_no,
              block->character_count, block->reject_count);
    }
    int row_no = 0;
    ROW_RES_IT row_it(&block->row_results);
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW_RES* row = row_it.data();
      ++row_no;
      // The first percentage must exceed its limit, so with a limit of 0 or more reject_count is
      // above 0 when the next line divides by it. The second test leaves a row alone when
      // whole-word rejects explain much of the damage: 48 out of 60 rejects are 80 percent, which
      // spares the row at a limit of 70.
      if (row->character_count > 0 &&
          row->reject_count * 100.0 / row->character_count > params_.velledit_reject_row_percent &&
          row->whole_word_rejects * 100.0 / row->reject_count <
              params_.velledit_whole_wd_rej_row_percent) {
        if (params_.velledit_debug_block_rejection) {
          tprintf("REJECTING ROW %d  #chars: %d;  #Rejects: %d\n", row_no, row->character_count,
                  row->reject_count);
        }
        reject_row_words(
            row,
            [&](const WERD_RES& word) {
              // On a good document the row's failure is not held against its words. A word goes
              // only if its own share of rejects is above a limit given as a fraction: 3 rejects
              // in 4 characters are 0.75. An empty word stays, which also avoids a division by 0.
              if (good_document && !params_.velledit_row_rej_good_docs) {
                const int length = word.reject_map.length();
                return length > 0 && static_cast<double>(RejectCount(word)) / length >
                                         params_.velledit_good_doc_still_rowrej_wd;
              }
              return reject_with(word, params_.velledit_preserve_row_rej_perfect_wds,
                                 params_.velledit_dont_rowrej_good_wds);
            },
            &RejectMap::rej_word_row_rej);
      } else if (params_.velledit_debug_block_rejection) {
        tprintf("NOT REJECTING ROW %d #chars: %d  # Rejects: %d; \n", row_no, row->character_count,
                row->reject_count);
      }
    }
  }
}

// Reads the text once with a small state machine that counts letters, digits, junk, failures and
// isolated characters, then grades the counts. The checks after the loop run from the most lenient
// to the strictest, and the first that applies decides, so their order is part of the result.
GarbageLevel QualityPasses::GarbageLevelOf(const WERD_RES& word, bool ok_dict) const {
  // FIRST_ states mean a single character of that kind has been seen so far, SUBSEQUENT_ states a
  // run of two or more. A character is isolated when its run ends while still in a FIRST_ state;
  // JUNK is the start and whatever is no cased letter or digit.
  enum State {
    JUNK,
    FIRST_UPPER,
    FIRST_LOWER,
    FIRST_NUM,
    SUBSEQUENT_UPPER,
    SUBSEQUENT_LOWER,
    SUBSEQUENT_NUM
  };
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr) return GARBAGE_TERRIBLE;
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word.uch_set;
  const std::string& text = choice->unichar_string();
  const std::string& lengths = choice->unichar_lengths();
  const int debug = params_.crunch_debug;
  State state = JUNK;
  int len = 0, letters = 0, digits = 0, bad = 0, failed = 0, isolated_digits = 0,
      isolated_letters = 0;
  int upper_run = 0, lower_run = 0, longest_upper = 0, longest_lower = 0;
  int repetition = 0, longest_repetition = 0;
  std::string last_letter;
  // Handles one letter. Going on in the same case lengthens the run, and a change of case starts a
  // new one, so "aab" has a run of 3 and a longest repetition of 2. A single letter followed by
  // one of the other case is not isolated, which lets a word begin with a capital. A single digit
  // before the letter is.
  auto letter = [&](const std::string& c, bool upper) {
    ++letters;
    const State first = upper ? FIRST_UPPER : FIRST_LOWER;
    const State subsequent = upper ? SUBSEQUENT_UPPER : SUBSEQUENT_LOWER;
    int& run = upper ? upper_run : lower_run;
    int& longest = upper ? longest_upper : longest_lower;
    if (state == first || state == subsequent) {
      state = subsequent;
      ++run;
      longest = std::max(longest, run);
      if (c == last_letter) {
        ++repetition;
      } else {
        last_letter = c;
        repetition = 1;
      }
    } else {
      if (state == FIRST_NUM) ++isolated_digits;
      state = first;
      last_letter = c;
      repetition = 1;
      run = 1;
      longest = std::max(longest, run);
    }
    longest_repetition = std::max(longest_repetition, repetition);
  };
  size_t offset = 0;
  for (size_t i = 0; offset < text.size(); ++i) {
    size_t length = i < lengths.size() ? static_cast<unsigned char>(lengths[i]) : 1;
    if (length == 0) length = 1;
    const std::string c = text.substr(offset, length);
    offset += length;
    ++len;
    const UnicharId id =
        set != nullptr ? set->id_of(c.c_str(), static_cast<int>(c.size())) : INVALID_UNICHAR_ID;
    const bool known = set != nullptr && set->contains_unichar_id(id);
    if (known && set->get_isupper(id)) {
      letter(c, true);
    } else if (known && set->get_islower(id)) {
      letter(c, false);
    } else if (known && set->get_isdigit(id)) {
      ++digits;
      if (state == FIRST_NUM || state == SUBSEQUENT_NUM) {
        state = SUBSEQUENT_NUM;
      } else {
        // In "A1b" the digit isolates the A, the b isolates the 1, and the end of the text
        // isolates the b, giving 2 isolated letters and 1 isolated digit.
        if (state == FIRST_UPPER || state == FIRST_LOWER) ++isolated_letters;
        state = FIRST_NUM;
      }
    } else {
      if (c == " ") {
        ++failed;
      } else {
        ++bad;
      }
      if (state == FIRST_NUM) ++isolated_digits;
      if (state == FIRST_UPPER || state == FIRST_LOWER) ++isolated_letters;
      state = JUNK;
    }
  }
  // The end of the text closes the last run just as a character of another kind would.
  if (state == FIRST_NUM) ++isolated_digits;
  if (state == FIRST_UPPER || state == FIRST_LOWER) ++isolated_letters;
  if (params_.crunch_include_numerals) letters += digits - isolated_digits;
  const bool acceptable = AcceptableText(word);
  // Protects a string that is mainly letters in runs: "Hello," has 5 letters among 6 characters,
  // and 2 * 5 > 6. A long repetition of one letter cancels this. The string must still be
  // acceptable text or have a long run in one case.
  if (params_.crunch_leave_ok_strings && len >= 4 && 2 * (letters - isolated_letters) > len &&
      longest_repetition < params_.crunch_long_repetitions) {
    if ((params_.crunch_accept_ok && acceptable) ||
        longest_lower > params_.crunch_leave_lc_strings ||
        longest_upper > params_.crunch_leave_uc_strings) {
      return GARBAGE_NEVER_CRUNCH;
    }
  }
  const int permuter = choice->permuter();
  // A failure anywhere in the text rules out this shortcut, even for a dictionary word, and so
  // does a length of 1.
  if (word.reject_map.length() > 1 && text.find(' ') == std::string::npos &&
      (permuter == PERMUTER_NUMBER || IsDictionaryPermuter(permuter) || acceptable || ok_dict)) {
    return GARBAGE_OK;
  }
  const int ok_chars = len - bad - isolated_digits - isolated_letters - failed;
  if (debug > 3) {
    tprintf("garbage_word: \"%s\"\n", text.c_str());
    tprintf("LEN: %d  bad: %d  iso_N: %d  iso_A: %d  rej: %d\n", len, bad, isolated_digits,
            isolated_letters, failed);
  }
  // Without junk or failures, the string is fine if some character lies in a run, or if it is too
  // short for isolation to mean much.
  if (bad == 0 && failed == 0 && (len > isolated_digits + isolated_letters || len <= 2)) {
    return GARBAGE_OK;
  }
  if (failed > ok_chars || (failed > 0 && (bad + failed) * 2 > len)) return GARBAGE_TERRIBLE;
  if (len > 4) {
    // A failure weighs as much as two bad or isolated characters. For 6 characters with 2
    // failures, 1 bad and 3 in a run, dodgy is 5; that is not above 5, but 5 / 6 is above a half,
    // so the word is dodgy.
    const int dodgy = 2 * failed + bad + isolated_digits + isolated_letters;
    return dodgy > 5 || static_cast<float>(dodgy) / len > 0.5f ? GARBAGE_DODGY : GARBAGE_OK;
  }
  // Isolated characters are left out for short words, where they are common. Four characters with
  // 3 bad give 3 > 2 and are dodgy; three characters with a single failure give 2 and pass.
  const int dodgy = 2 * failed + bad;
  return ((len == 3 || len == 4) && dodgy > 2) || dodgy >= len ? GARBAGE_DODGY : GARBAGE_OK;
}

// Decides whether a word is bad enough to be crunched on its own account. The first reason that
// applies is taken, and its number serves the trace alone, since every mode above 0 has the same
// effect.
bool QualityPasses::MustCrunch(const WERD_RES& word, GarbageLevel level) const {
  const WERD_CHOICE* choice = word.best_choice;
  int mode = 0;
  const std::string text = TextOf(word);
  // find_first_not_of also gives npos for an empty text, so an empty word is crunched like one
  // made of failures.
  if (choice == nullptr || text.find_first_not_of(' ') == std::string::npos) {
    mode = 1;
  } else {
    // The rating grows with the word, so it is divided by the length, at least 1 and at most
    // crunch_rating_max. The cap makes long words look worse: a rating of 120 over 12 characters
    // with a cap of 10 gives 12 instead of 10.
    const int adjusted = std::max(1, std::min(static_cast<int>(word.reject_map.length()),
                                              static_cast<int>(params_.crunch_rating_max)));
    const float rating_per_ch = choice->rating() / adjusted;
    if (rating_per_ch > params_.crunch_terrible_rating) {
      mode = 2;
    } else if (params_.crunch_terrible_garbage && level == GARBAGE_TERRIBLE) {
      mode = 3;
    } else if (choice->certainty() < params_.crunch_poor_garbage_cert && level != GARBAGE_OK) {
      mode = 4;
    } else if (rating_per_ch > params_.crunch_poor_garbage_rate && level != GARBAGE_OK) {
      mode = 5;
    }
  }
  if (mode > 0 && params_.crunch_debug > 2) {
    tprintf("Terrible_word_crunch (%d) on \"%s\"\n", mode, text.c_str());
  }
  return mode > 0;
}

// Weaker test for a word that is crunched only next to a word that must be. It counts up to three
// signs (rating, certainty, garbage) and asks for crunch_pot_indicators of them.
bool QualityPasses::MayCrunch(const WERD_RES& word, GarbageLevel level, bool ok_dict) const {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr) return level != GARBAGE_OK;
  const int map_length = word.reject_map.length();
  const int adjusted = std::max(1, std::min(map_length, 10));
  const float rating_per_ch = choice->rating() / adjusted;
  // Shields readable words of 3 characters or more from the certainty sign. The rating and garbage
  // signs still count for them.
  const bool crunchable =
      !params_.crunch_leave_accept_strings || map_length < 3 || (!AcceptableText(word) && !ok_dict);
  const bool debug = params_.crunch_debug > 0;
  const std::string text = TextOf(word);
  int indicators = 0;
  if (rating_per_ch > params_.crunch_pot_poor_rate) {
    if (debug) tprintf("Potential poor rating on \"%s\"\n", text.c_str());
    ++indicators;
  }
  if (crunchable && choice->certainty() < params_.crunch_pot_poor_cert) {
    if (debug) tprintf("Potential poor cert on \"%s\"\n", text.c_str());
    ++indicators;
  }
  if (level != GARBAGE_OK) {
    if (debug) tprintf("Potential garbage on \"%s\"\n", text.c_str());
    ++indicators;
  }
  return indicators >= params_.crunch_pot_indicators;
}

// Marks words without accepted characters. A terrible word is marked at once, together with the
// doubtful words directly before and after it. In the order doubtful, terrible, doubtful, good,
// doubtful, the first three are marked; the last is not unless a terrible word follows before
// another good one.
void QualityPasses::TildeCrunch(PAGE_RES* page_res) {
  const int debug = params_.crunch_debug;
  bool found_terrible = false;
  bool run_pending = false;
  std::vector<WERD_RES*> run;  // the pending potential run
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (!InTextBlock(it.block())) continue;
    // Both clean-ups come before the text and the accept count are read. Converting can reject a
    // word's last accepted character and so make it a candidate.
    if (params_.crunch_early_convert_bad_unlv_chs) ConvertBadUnlvChars(word);
    if (params_.crunch_early_merge_vell_fails) MergeFailedChars(word);
    const std::string text = TextOf(*word);
    // One accepted character is enough to keep the word, and it also ends the run on both sides.
    if (word->reject_map.accept_count() != 0) {
      found_terrible = false;
      run_pending = false;
      run.clear();
      continue;
    }
    const bool ok_dict =
        word->best_choice != nullptr && rejecter_.WholeWordInDictionary(*word->best_choice) > 0;
    const GarbageLevel level = GarbageLevelOf(*word, ok_dict);
    if (level != GARBAGE_NEVER_CRUNCH && MustCrunch(*word, level)) {
      // The doubtful words held back so far turn out to lead up to a terrible one, so they are
      // marked now.
      for (WERD_RES* pending : run) {
        if (debug > 0) tprintf("P1 CRUNCHING: \"%s\"\n", TextOf(*pending).c_str());
        pending->crunch_mode = CRUNCH_KEEP_SPACE;
      }
      run_pending = false;
      run.clear();
      if (debug > 0) tprintf("T CRUNCHING: \"%s\"\n", text.c_str());
      word->crunch_mode = CRUNCH_KEEP_SPACE;
      found_terrible = true;
    } else if (level != GARBAGE_NEVER_CRUNCH && MayCrunch(*word, level, ok_dict)) {
      if (found_terrible) {
        if (debug > 0) tprintf("P2 CRUNCHING: \"%s\"\n", text.c_str());
        word->crunch_mode = CRUNCH_KEEP_SPACE;
      } else {
        if (!run_pending && debug > 1) tprintf("P3 CRUNCHING: \"%s\"\n", text.c_str());
        run_pending = true;
        // The word gets no mode yet, whatever the trace says. If the run ends without a terrible
        // word, at a good word or at the end of the page, it stays as it was.
        run.push_back(word);
      }
    } else {
      if (debug > 2) tprintf("NO CRUNCH: \"%s\"\n", text.c_str());
      found_terrible = false;
      run_pending = false;
      run.clear();
    }
  }
}

// Tells how a crunched word may be removed: CRUNCH_DELETE for words that are empty, too flat or
// made of specks, CRUNCH_LOOSE_SPACE for the other reasons, CRUNCH_NONE to keep it. *code names
// the reason for the trace and is 0 when the word stays.
CrunchMode QualityPasses::DeletableMode(const WERD_RES& word, int* code) const {
  *code = 0;
  if (word.crunch_mode == CRUNCH_NONE) return CRUNCH_NONE;
  const int length = word.reject_map.length();
  // This return also guards the division of the rating by length further down.
  if (length == 0) {
    *code = 1;
    return CRUNCH_DELETE;
  }
  TBOX box;
  const bool have_box = word.rebuilt_word != nullptr;
  if (have_box) {
    box = word.rebuilt_word->bounding_box();
    if (box.height() < params_.crunch_del_min_ht * kBlnXHeight) {
      *code = 4;
      return CRUNCH_DELETE;
    }
    if (NoiseOutlines(*word.rebuilt_word, params_.crunch_small_outlines_size)) {
      *code = 5;
      return CRUNCH_DELETE;
    }
  }
  const WERD_CHOICE* choice = word.best_choice;
  // More than two thirds of the characters must be failures: 3 of 4 give 4.5 > 4, while 2 of 3
  // give 3, which is not above 3.
  if (FailureCount(word) * 1.5 > length) {
    *code = 2;
  } else if (choice != nullptr && choice->certainty() < params_.crunch_del_cert) {
    *code = 7;
  } else if (choice != nullptr && choice->rating() / length > params_.crunch_del_rating) {
    *code = 8;
  } else if (have_box &&
             box.top() < kBlnBaselineOffset - params_.crunch_del_low_word * kBlnXHeight) {
    *code = 9;
  } else if (have_box &&
             box.bottom() > kBlnBaselineOffset + params_.crunch_del_high_word * kBlnXHeight) {
    *code = 10;
  } else if (have_box && box.height() > params_.crunch_del_max_ht * kBlnXHeight) {
    *code = 11;
  } else if (have_box && box.width() < params_.crunch_del_min_width * kBlnXHeight) {
    *code = 3;
  }
  return *code != 0 ? CRUNCH_LOOSE_SPACE : CRUNCH_NONE;
}

// Removes deletable words at the two ends of a line. A run from the line's start is deleted as it
// is met; a later run waits in pending until the line's end confirms it. Deletable words between
// two kept words stay as TildeCrunch marked them, so the gap in the line remains visible.
void QualityPasses::DeleteCrunchedWords(PAGE_RES* page_res) {
  const bool debug = params_.crunch_debug > 0;
  bool deleting_from_bol = false;
  std::vector<WERD_RES*> pending;  // deletable words since the first one of the run
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    int code = 0;
    const CrunchMode mode = DeletableMode(*word, &code);
    const bool bol = word->word != nullptr && word->word->flag(W_BOL);
    const bool eol = word->word != nullptr && word->word->flag(W_EOL);
    if (mode != CRUNCH_NONE) {
      if (bol || deleting_from_bol) {
        if (debug) tprintf("BOL CRUNCH DELETING(%d): \"%s\"\n", code, TextOf(*word).c_str());
        word->crunch_mode = mode;
        // Carries the deletion on to the following words, which do not have the W_BOL flag
        // themselves, until a word that stays.
        deleting_from_bol = true;
      } else if (eol) {
        // pending holds just the words, so the mode and code of each are worked out again here.
        for (WERD_RES* earlier : pending) {
          int earlier_code = 0;
          const CrunchMode earlier_mode = DeletableMode(*earlier, &earlier_code);
          if (debug) {
            tprintf("EOL CRUNCH DELETING(%d): \"%s\"\n", earlier_code, TextOf(*earlier).c_str());
          }
          earlier->crunch_mode = earlier_mode;
        }
        if (debug) tprintf("EOL CRUNCH DELETING(%d): \"%s\"\n", code, TextOf(*word).c_str());
        word->crunch_mode = mode;
        deleting_from_bol = false;
        pending.clear();
      } else {
        pending.push_back(word);
      }
    } else {
      // A word that stays ends the run from the line's start and shows that the pending words are
      // not at its end.
      deleting_from_bol = false;
      pending.clear();
    }
    // If TildeCrunch did not merge the failures early, it is done here, after this word's mode has
    // been worked out from the unmerged characters.
    if (!params_.crunch_early_merge_vell_fails) MergeFailedChars(word);
  }
}

}  // namespace vellacore
