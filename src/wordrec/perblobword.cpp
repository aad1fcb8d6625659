// Per-blob legacy word recognition and the word and page font decisions.
#include "wordrec/perblobword.h"

#include <algorithm>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/tprintf.h"
#include "classify/classify.h"

namespace vellacore {

// The range is half-open: start 2 and end 4 join blobs 2 and 3. Each blob is copied first, because
// the word is const and TakeOutlinesFrom takes the outlines out of its argument. A bad range still
// gives a list, so callers test for empty, not null. The choices carry no matrix cell yet; whoever
// stores them must set it.
BLOB_CHOICE_LIST* ClassifyJoinedBlobs(Classify* classify, const WERD_RES& word, int start,
                                      int end) {
  auto* choices = new BLOB_CHOICE_LIST;
  const PolygonWord* chopped = word.chopped_word;
  if (chopped == nullptr || start < 0 || end > chopped->NumBlobs() || start >= end) return choices;
  PolygonBlob joined(*chopped->blobs[start]);
  for (int b = start + 1; b < end; ++b) {
    PolygonBlob copy(*chopped->blobs[b]);
    joined.TakeOutlinesFrom(&copy);
  }
  PolygonBlob* rotated = RotatedCopyForClassifier(&joined);
  classify->ClassifyCharacter(rotated != nullptr ? *rotated : joined, choices);
  delete rotated;
  return choices;
}

bool RecognizeWordPerBlob(Classify* classify, bool single_character, WERD_RES* word) {
  if (word->chopped_word == nullptr || word->chopped_word->NumBlobs() == 0 ||
      word->ratings == nullptr) {
    return false;
  }
  // Merging changes the blob count, so everything sized by it has to follow: widths, gaps, seams
  // and the ratings matrix, which becomes a single cell. blob_count is read after this, and the
  // loop then runs once.
  if (single_character && word->chopped_word->NumBlobs() > 1) {
    word->chopped_word->MergeBlobs(0, word->chopped_word->NumBlobs());
    word->SetupChunkWidthsAndGaps();
    word->SetupBoundarySeams();
    word->ClearRatings();
    word->ratings = new MATRIX(1, 1);
  }
  const int blob_count = word->chopped_word->NumBlobs();
  for (int b = 0; b < blob_count; ++b) {
    const PolygonBlob* blob = word->chopped_word->blobs[b];
    // A blob of vertical text is classified in its reading orientation.
    PolygonBlob* rotated = RotatedCopyForClassifier(blob);
    auto* choices = new BLOB_CHOICE_LIST;
    classify->ClassifyCharacter(rotated != nullptr ? *rotated : *blob, choices);
    delete rotated;
    BLOB_CHOICE_IT it(choices);
    // The segmentation search reads col() and row() from the choice itself, so each choice must
    // know its cell before it is stored.
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->set_matrix_cell(b, b);
    word->ratings->put(b, b, choices);
  }
  word->ChoiceFromDiagonal(PERMUTER_TOP_CHOICE);
  word->CloneChoppedToRebuild();
  word->SetupBoxWord();
  word->reject_map.initialise(static_cast<int16_t>(blob_count));
  return word->best_choice != nullptr;
}

void AssignWordFonts(const Classify& classify, int font_id, bool debug, WERD_RES* word) {
  if (word->chopped_word == nullptr || word->chopped_word->NumBlobs() == 0) return;
  if (word->best_choice == nullptr) return;
  const FontInfoTable& fonts = classify.fonts();
  if (fonts.empty()) return;
  const int font_count = fonts.size();
  // An id from 1 to font_count - 1 is forced on the word without a look at the scores, with 127
  // votes, the most an int8_t holds. Zero or less goes straight to detection, and an id past the
  // table does so after the message. With five fonts, 4 is forced and 5 is detected.
  if (font_id > 0) {
    if (font_id < font_count) {
      word->fontinfo = &fonts.at(font_id);
      word->fontinfo2 = nullptr;
      word->fontinfo_votes = 127;
      word->fontinfo2_votes = 0;
      return;
    }
    tprintf(
        "Error, invalid font ID provided: must be below %d.\nFalling back to font "
        "auto-detection.\n",
        font_count);
  }
  std::vector<int64_t> totals(font_count, 0);
  if (debug) tprintf("Examining fonts in %s\n", word->BestText().c_str());
  for (unsigned i = 0; i < word->best_choice->length(); ++i) {
    const BLOB_CHOICE* choice = word->GetBlobChoice(static_cast<int>(i));
    if (choice == nullptr) continue;
    for (const ScoredFont& font : choice->fonts()) {
      // Negative ids (no font) and ids beyond the table index nothing.
      if (font.fontinfo_id >= 0 && font.fontinfo_id < font_count) {
        totals[font.fontinfo_id] += static_cast<int64_t>(font.score);
      }
    }
  }
  int best = -1, second = -1;
  for (int f = 0; f < font_count; ++f) {
    if (debug && totals[f] > 0) {
      tprintf("Font %s, total score = %d\n", fonts.at(f).name.c_str(), static_cast<int>(totals[f]));
    }
    // The strict comparison gives a tie to the lower index: totals {0, 9, 9} make font 1 best and
    // font 2 second. A font without a positive total cannot win.
    if (totals[f] > 0 && (best < 0 || totals[f] > totals[best])) best = f;
  }
  for (int f = 0; f < font_count; ++f) {
    if (f != best && totals[f] > 0 && (second < 0 || totals[f] > totals[second])) second = f;
  }
  word->fontinfo = best >= 0 ? &fonts.at(best) : nullptr;
  word->fontinfo2 = second >= 0 ? &fonts.at(second) : nullptr;
  // Votes are whole units of 65535, capped to fit int8_t. The best font gets at least 1, so a
  // total of 40000 gives 1 vote and 200000 gives 3. The second font has no such floor: at 40000 it
  // is recorded with 0 votes, and FontPass then leaves it out of its histogram.
  word->fontinfo_votes =
      best >= 0 ? static_cast<int8_t>(std::clamp<int64_t>(totals[best] / 65535, 1, 127)) : 0;
  word->fontinfo2_votes =
      second >= 0 ? static_cast<int8_t>(std::min<int64_t>(totals[second] / 65535, 127)) : 0;
  if (debug && best >= 0) {
    if (second < 0 || totals[second] < 65535) {
      tprintf("Word modal font=%s, score=%d. No 2nd choice\n", fonts.at(best).name.c_str(),
              static_cast<int>(totals[best]));
    } else {
      tprintf("Word modal font=%s, score=%d, 2nd choice %s/%d\n", fonts.at(best).name.c_str(),
              static_cast<int>(totals[best]), fonts.at(second).name.c_str(),
              static_cast<int>(totals[second]));
    }
  }
}

// Works on the fonts and votes that AssignWordFonts leaves in the words, so the whole page must
// have been through that first. One walk counts votes, a second finds a word holding the modal
// font's record, and a third hands that record to weakly supported words.
void FontPass(const Classify& classify, PAGE_RES* page_res) {
  const FontInfoTable& fonts = classify.fonts();
  if (fonts.empty() || page_res == nullptr) return;
  const int font_count = fonts.size();
  std::vector<int64_t> histogram(font_count, 0);
  int64_t total = 0;
  auto add = [&](const FontInfo* font, int votes) {
    if (font == nullptr || votes <= 0) return;
    const int id = std::clamp(static_cast<int>(font->universal_id), 0, font_count - 1);
    histogram[id] += votes;
    total += votes;
  };
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    add(word->fontinfo, word->fontinfo_votes);
    add(word->fontinfo2, word->fontinfo2_votes);
  }
  if (total == 0) return;
  int mode = 0;
  // The scan starts from font 0 and runs downwards, so a tie among the higher ids goes to the
  // highest, while a tie with font 0 leaves font 0: {5, 7, 7} gives 2 and {7, 7} gives 0.
  for (int id = font_count - 1; id >= 1; --id) {
    if (histogram[id] > histogram[mode]) mode = id;
  }
  const int64_t count = std::min<int64_t>(histogram[mode], 127);
  histogram[mode] -= count;
  if (count == 0) return;
  const FontInfo* modal_font = nullptr;
  for (WERD_RES* word = it.restart_page(); word != nullptr && modal_font == nullptr;
       word = it.forward()) {
    if (word->fontinfo != nullptr && word->fontinfo->universal_id == mode) {
      modal_font = word->fontinfo;
    } else if (word->fontinfo2 != nullptr && word->fontinfo2->universal_id == mode) {
      modal_font = word->fontinfo2;
    }
  }
  // Without a word carrying the modal font there is no record to give the others.
  if (modal_font == nullptr) return;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (word->best_choice == nullptr) continue;
    const int length = static_cast<int>(word->best_choice->length());
    const int votes = word->fontinfo_votes;
    // The division is integral: at length 10 the limit is 30 / 4 = 7, so 7 votes keep the font and
    // 6 lose it. Up to length 3 the votes must equal the length.
    if (votes != length && !(length > 3 && votes >= length * 3 / 4)) {
      word->fontinfo = modal_font;
      word->fontinfo_votes = 1;
    }
  }
}

// Bits 1 and 2 are alternatives, while the other bits can only refuse. A mode with neither of the
// two refuses every word, since status stays false: mode 4 alone learns nothing. Mode 7 accepts a
// word with either flag set, provided its permuter is one of the four listed.
bool WordAdaptable(const WERD_RES& word, int mode, bool debug) {
  const WERD_CHOICE* best = word.best_choice;
  if (debug && best != nullptr) {
    tprintf("Running word_adaptable() for %s rating %.4f certainty %.4f\n", word.BestText().c_str(),
            best->rating(), best->certainty());
  }
  if (mode == 0) {
    if (debug) tprintf("adaption disabled\n");
    return false;
  }
  bool status = false;
  if (mode & 1) {
    status = word.vell_would_adapt;
    if (!status && debug) tprintf("vell_would_adapt bit is false\n");
  }
  if (mode & 2) {
    status = status || word.vell_accepted;
    if (!status && debug) tprintf("vell_accepted bit is false\n");
  }
  if (!status || best == nullptr) return false;
  if (mode & 4) {
    const int permuter = best->permuter();
    if (permuter != PERMUTER_NUMBER && permuter != PERMUTER_SYSTEM_DICTIONARY &&
        permuter != PERMUTER_USER_DICTIONARY && permuter != PERMUTER_FREQUENT_WORDS_DICTIONARY) {
      if (debug) tprintf("word not in dawgs\n");
      return false;
    }
  }
  if (mode & 16) {
    // The 1/I/l conflict test belongs to word rejection; without it the word is not learned.
    if (debug) tprintf("word has ell conflict\n");
    return false;
  }
  if (mode & 8) {
    for (unsigned i = 0; i < best->length(); ++i) {
      if (best->unichar_id(i) == UNICHAR_SPACE) {
        if (debug) tprintf("word contains spaces\n");
        return false;
      }
    }
  }
  if ((mode & 32) && best->dangerous_ambig_found()) {
    if (debug) tprintf("word is ambiguous\n");
    return false;
  }
  if (debug) tprintf("returning status %d\n", 1);
  return true;
}

}  // namespace vellacore
