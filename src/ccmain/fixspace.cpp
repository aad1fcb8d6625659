// fixspace.cpp: fuzzy space fixing and noise splitting of the legacy engine's words.
#include "ccmain/fixspace.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <vellacore/ocrclass.h>
#include "ccmain/control.h"
#include "ccmain/reject.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/normalis.h"
#include "ccstruct/pageres.h"
#include "ccstruct/stepblob.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// A spacing whose words are all done gets this score, and both searches stop on it, so no further
// recognition is spent on the group.
constexpr int kPerfectScore = 999;
// 0.8 of the normalised x-height of 128 is 102.4. FindNoiseBlob counts a blob as solid from this
// score up, and gives accepted characters exactly this value.
constexpr float kNonNoiseScore = 0.8f * kBlnXHeight;
constexpr int kMaxNoiseBlobs = 512;
constexpr float kInitialWorst = 9999.0f;

// The flags describe the gap before the word, so callers test the right-hand word of a pair to
// learn whether that gap is uncertain.
bool HasFuzzyGap(const WERD_RES* word) {
  return word->word != nullptr && (word->word->flag(W_FUZZY_SP) || word->word->flag(W_FUZZY_NON));
}

bool HasNoBlobs(const WERD_RES* word) {
  return word->word == nullptr || word->word->cblob_list()->empty();
}

// Character i of the choice: its bytes.
std::string CharText(const WERD_CHOICE& choice, int index) {
  const std::string& text = choice.unichar_string();
  const std::string& lengths = choice.unichar_lengths();
  // The lengths string holds one byte count per character, so the start is the sum of the counts
  // before it: with lengths 1, 3, 1, character 2 starts at byte 4. The unsigned cast keeps a count
  // from turning negative.
  size_t offset = 0;
  for (int i = 0; i < index && i < static_cast<int>(lengths.size()); ++i) {
    offset += static_cast<unsigned char>(lengths[i]);
  }
  // An index past the end gives an empty string, which callers must test before looking at its
  // first byte.
  if (index >= static_cast<int>(lengths.size()) || offset >= text.size()) return std::string();
  return text.substr(offset, static_cast<unsigned char>(lengths[index]));
}

bool DigitLikeAt(const EngineParams& params, const WERD_RES& word, int index) {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || index < 0 || index >= static_cast<int>(choice->length())) return false;
  const std::string c = CharText(*choice, index);
  if (c.empty()) return false;
  const UnicharSet* set = choice->unicharset() != nullptr ? choice->unicharset() : word.uch_set;
  if (set != nullptr) {
    const UnicharId id = set->id_of(c.c_str(), static_cast<int>(c.size()));
    if (set->contains_unichar_id(id) && set->get_isdigit(id)) return true;
  }
  // In a word read as a number, numeric punctuation also counts as a digit, so a split at a point
  // or comma inside a number is seen as a split number. The first byte alone is compared.
  return choice->permuter() == PERMUTER_NUMBER &&
         params.numeric_punctuation.value().find(c[0]) != std::string::npos;
}

TBOX LayoutBox(const WERD_RES* word) {
  return word->word != nullptr ? word->word->bounding_box() : TBOX();
}

}  // namespace

void DeleteGroup(WordGroup* group) {
  for (WERD_RES* word : *group) delete word;
  group->clear();
}

WordGroup CopyGroup(const WordGroup& group) {
  WordGroup copy;
  for (const WERD_RES* word : group) copy.push_back(new WERD_RES(*word));
  return copy;
}

// A word already marked done passes whatever the mode. Otherwise mode 0 or below refuses it, mode
// 2 wants the word accepted or every reject map position accepted, mode 3 asks for no acceptance,
// and other modes want the word accepted. In each of these the text must also be free of spaces
// and come from the number or a dictionary permuter.
bool WordDoneForSpacing(const EngineParams& params, const WERD_RES& word) {
  if (word.done) return true;
  const int mode = params.fixsp_done_mode;
  if (mode <= 0) return false;
  if (mode == 2) {
    if (!word.vell_accepted && word.reject_map.accept_count() != word.reject_map.length()) {
      return false;
    }
  } else if (mode != 3 && !word.vell_accepted) {
    return false;
  }
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || choice->unichar_string().find(' ') != std::string::npos) return false;
  const int permuter = choice->permuter();
  return permuter == PERMUTER_NUMBER || IsDictionaryPermuter(permuter);
}

// A done word is worth its length, but that amount is held in prev_score until the next word has
// been seen, because a bad start there cancels it. For example, done words "1" and "23" score 0:
// the digit after the "1" drops the pending point and earns nothing itself. The done word "123"
// scores 999, so the joined reading wins.
int SpacingScore(const EngineParams& params, const WordGroup& group) {
  const std::string conflicts = params.conflict_set_I_l_1.value();
  int total = 0, word_count = 0, done_count = 0, prev_score = 0;
  bool prev_done = false, prev_1 = false, prev_digit = false;
  for (const WERD_RES* word : group) {
    if (word->part_of_combo) continue;
    const bool word_done = WordDoneForSpacing(params, *word);
    ++word_count;
    // A failed word still counts in word_count but can't be done, which keeps the group from being
    // perfect. The score pending from the word before it is added first, and nothing carries over
    // to the word after it.
    if (word->vell_failed || word->best_choice == nullptr) {
      total += prev_score;
      if (prev_done) ++done_count;
      prev_score = 0;
      prev_done = prev_1 = prev_digit = false;
      continue;
    }
    const WERD_CHOICE& choice = *word->best_choice;
    const int n = word->reject_map.length();
    const std::string first = n > 0 ? CharText(choice, 0) : std::string();
    // The gap looks like a split number when a digit follows a "1", or a "1" follows a digit. For
    // a word that isn't done, any character of the conflict set stands in for the "1", since its
    // reading is still uncertain.
    const bool conflict_start =
        (prev_1 && DigitLikeAt(params, *word, 0)) ||
        (prev_digit &&
         ((word_done && first == "1") ||
          (!word_done && !first.empty() && conflicts.find(first[0]) != std::string::npos)));
    // Both sides of such a gap lose: the pending score of the word before is dropped, and this
    // word is registered neither as done nor with its length.
    if (conflict_start) {
      prev_score = 0;
      prev_done = false;
    } else {
      total += prev_score;
      if (prev_done) ++done_count;
      prev_done = word_done;
      prev_score = word_done ? n : 0;
    }
    // Each position after a "1", or holding a "1" other than the first, scores one: joins of
    // ones are rewarded.
    bool after_one = false;
    bool after_punct = false;
    for (int i = 0; i < n && i < static_cast<int>(choice.length()); ++i) {
      const std::string c = CharText(choice, i);
      const bool one = c == "1";
      if (after_one || (one && i > 0)) ++total;
      after_one = one;
      // Punctuation is rewarded in the same way when asked for: "a.b" gains two, one for the point
      // and one for the character after it, while a point that starts a word gains nothing for
      // itself.
      if (params.velledit_prefer_joined_punct) {
        const bool punct = !c.empty() && std::strchr("!\"`',.:;", c[0]) != nullptr;
        if (after_punct || (punct && i > 0)) ++total;
        after_punct = punct;
      }
    }
    if (n > 0) {
      prev_digit = DigitLikeAt(params, *word, n - 1);
      const std::string last = CharText(choice, std::min(n, static_cast<int>(choice.length())) - 1);
      prev_1 =
          word_done ? last == "1" : !last.empty() && conflicts.find(last[0]) != std::string::npos;
    } else {
      prev_digit = prev_1 = false;
    }
  }
  // The last word has no successor to release its pending score, so it is added here.
  total += prev_score;
  if (prev_done) ++done_count;
  // One word that isn't done is enough to lose the perfect score: done "cat" with an undone "xq"
  // gives 3. A group without words compares 0 with 0 and counts as perfect.
  return done_count == word_count ? kPerfectScore : static_cast<int16_t>(total);
}

// The first pass finds the smallest gap between the words, skipping parts of combinations; the
// second joins across every gap of that size. With gaps 5, 5 and 12, the first call joins three
// words, the second joins the last one, and the third finds a single word and empties the group,
// which ends the caller's search.
void CloseSmallestGaps(WordGroup* group) {
  int min_gap = INT16_MAX;
  int prev_right = 0;
  int words = 0;
  for (const WERD_RES* word : *group) {
    if (word->part_of_combo) continue;
    const TBOX box = LayoutBox(word);
    // Boxes may overlap, so the smallest gap can be negative.
    if (words > 0)
      min_gap = std::min(min_gap, static_cast<int>(static_cast<int16_t>(box.left() - prev_right)));
    prev_right = box.right();
    ++words;
  }
  if (words < 2) {
    DeleteGroup(group);
    return;
  }
  size_t prev = 0;
  bool have_prev = false;
  for (size_t i = 0; i < group->size(); ++i) {
    WERD_RES* word = (*group)[i];
    if (word->part_of_combo) continue;
    const TBOX box = LayoutBox(word);
    if (!have_prev) {
      have_prev = true;
      prev = i;
      prev_right = box.right();
      continue;
    }
    // The right edge moves on with each word, joined or not, so gaps are measured between the
    // words as they stood before this call and match those of the first pass.
    const int gap = static_cast<int16_t>(box.left() - prev_right);
    prev_right = box.right();
    if (gap > min_gap) {
      prev = i;
      continue;
    }
    // The first join makes a combination with its own copy of the layout word and puts it in front
    // of the part it was made from. The insertion shifts the rest of the group by one, so i moves
    // too, while prev now names the combination and further words can join it.
    WERD_RES* combination = (*group)[prev];
    if (!combination->combination) {
      WERD_RES* part = combination;
      combination = new WERD_RES(new WERD(*part->word));
      combination->combination = true;
      combination->x_height = part->x_height;
      part->part_of_combo = true;
      group->insert(group->begin() + static_cast<long>(prev), combination);
      ++i;
    }
    WERD* joined = combination->word;
    // A right-hand word that is itself a combination is merged and deleted, but its parts stay in
    // the group behind the new combination. Stepping i back makes the loop go on with the element
    // that took its place.
    if (word->combination) {
      joined->join_on(word->word);
      delete word;
      group->erase(group->begin() + static_cast<long>(i));
      --i;
    } else {
      joined->copy_on(word->word);
      joined->set_flag(W_BOL, joined->flag(W_BOL) || word->word->flag(W_BOL));
      // The right-hand word now ends the joined one, so its end-of-line flag replaces the old
      // value, while a line start on either side is kept.
      joined->set_flag(W_EOL, word->word->flag(W_EOL));
      word->part_of_combo = true;
    }
    combination->done = false;
    // The old reading covers just part of the joined word. RecogniseCandidateWords passes over
    // words that have a box_word, so results must be dropped after the layout changes.
    combination->ResetResults();
  }
}

// A lower score means more noise. The size is that of the largest single outline, not of the whole
// blob, so a cluster of specks stays small unless it has more than five outlines, which doubles
// it. A blob lying wholly above 256 or wholly below 32 is halved: a 20 by 12 speck with its top at
// 20 scores 10.
float NoiseScoreOf(const PolygonBlob& blob) {
  int largest = 0;
  int outlines = 0;
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    ++outlines;
    const TBOX box = outline->bounding_box();
    const int dimension = box.null_box() ? 0 : std::max(box.width(), box.height());
    largest = std::max(largest, dimension);
  }
  int16_t score = static_cast<int16_t>(largest);
  if (outlines > 5) score = static_cast<int16_t>(score * 2);
  const TBOX box = blob.bounding_box();
  if (box.bottom() > kBlnXHeight * 2 || box.top() < kBlnXHeight / 4)
    score = static_cast<int16_t>(score / 2);
  return score;
}

// Noise at the edges of a word is left alone: fixsp_non_noise_limit solid blobs must stand on each
// side of the candidate. With a limit of 1 and scores 102.4, 20, 102.4, 15, 110, the search covers
// blobs 1 to 3 and picks blob 3, provided 15 is below the small-outline limit. On -1 the score is
// left at that limit.
int FindNoiseBlob(const EngineParams& params, const WERD_RES& word, float* score) {
  const float small_limit = static_cast<float>(params.fixsp_small_outlines_size * kBlnXHeight);
  *score = small_limit;
  if (word.rebuilt_word == nullptr || word.box_word == nullptr) return -1;
  const int blob_count = word.box_word->length();
  if (blob_count < 5 || blob_count > kMaxNoiseBlobs) return -1;
  const int n = std::min(blob_count, word.rebuilt_word->NumBlobs());
  std::vector<float> scores(n);
  for (int i = 0; i < n; ++i) {
    const bool accepted =
        i < word.reject_map.length() && word.reject_map[static_cast<int16_t>(i)].accepted();
    scores[i] = accepted ? kNonNoiseScore : NoiseScoreOf(*word.rebuilt_word->blobs[i]);
  }
  if (params.debug_fix_space_level > 5) {
    tprintf("FP fixspace Noise metrics for \"%s\": ", word.BestText().c_str());
    for (float value : scores) tprintf("%1.1f ", value);
    tprintf("\n");
  }
  // first becomes the position just after the last solid blob needed on the left, and the loop
  // from the right sets last just before its counterpart. If the two sides meet or overlap, first
  // exceeds last and there is nothing to split at.
  const int limit = params.fixsp_non_noise_limit;
  int found = 0;
  int first = 0;
  for (int i = 0; i < n && found < limit; ++i) {
    if (scores[i] >= kNonNoiseScore) {
      ++found;
      first = i + 1;
    }
  }
  if (found < limit) return -1;
  found = 0;
  int last = n - 1;
  for (int i = n - 1; i >= 0 && found < limit; --i) {
    if (scores[i] >= kNonNoiseScore) {
      ++found;
      last = i - 1;
    }
  }
  if (found < limit || first > last) return -1;
  int best = -1;
  for (int i = first; i <= last; ++i) {
    // The strict comparison starts from the small-outline limit, so larger blobs don't qualify,
    // and of equally noisy blobs the leftmost is taken.
    if (scores[i] < *score) {
      best = i;
      *score = scores[i];
    }
  }
  return best;
}

// The rejecter and its parameters are held by reference and must outlive the fixer. main and
// passes may be null: then no previous-word choice is kept, or no word is recognised again.
SpaceFixer::SpaceFixer(Vellacore* main, RecognitionPasses* passes, const WordRejecter& rejecter)
    : main_(main), passes_(passes), rejecter_(rejecter), params_(rejecter.params()) {}

void SpaceFixer::PrintGroup(const char* label, const WordGroup& group) const {
  tprintf("%s (%d): \"", label, static_cast<int>(group.size()));
  for (const WERD_RES* word : group) {
    if (word->part_of_combo) continue;
    tprintf("%s/%1d ", word->BestText().c_str(),
            word->best_choice != nullptr ? word->best_choice->permuter() : 0);
  }
  tprintf("\"\n");
}

// Words that still have a box_word keep their reading, so each round of a search pays just for the
// words it changed. The engine's previous-word choice is cleared first so that context from
// outside the group doesn't reach its first word, and is then moved along the group.
void SpaceFixer::RecogniseCandidateWords(WordGroup* group, ROW* row, BLOCK* block) {
  WERD_CHOICE** previous = main_ != nullptr ? main_->mutable_prev_word_best_choice() : nullptr;
  if (previous != nullptr) *previous = nullptr;
  for (WERD_RES* word : *group) {
    if (!word->part_of_combo && word->box_word == nullptr && passes_ != nullptr) {
      WordTask task;
      task.block = block;
      task.row = row;
      task.word = word;
      passes_->PrepareWordForPass(2, &task);
      passes_->ClassifyWordInLanguages(2, nullptr, &task);
    }
    if (previous != nullptr) *previous = word->best_choice;
  }
}

void SpaceFixer::SearchGroupSpacing(WordGroup* best, ROW* row, BLOCK* block) {
  const int debug = params_.debug_fix_space_level;
  int best_score = SpacingScore(params_, *best);
  if (debug > 1) PrintGroup("EXTRACTED", *best);
  if (best_score == kPerfectScore) {
    if (debug > 1) PrintGroup("RETURNED", *best);
    return;
  }
  std::string starting_text;
  for (const WERD_RES* word : *best) {
    if (word->part_of_combo) continue;
    if (!starting_text.empty()) starting_text += " ";
    starting_text += word->BestText();
  }
  WordGroup current;
  // The search starts from the widest spacing: combinations are left out and their parts become
  // separate words again, so joins made earlier are tried afresh.
  for (const WERD_RES* word : *best) {
    if (word->combination) continue;
    WERD_RES* copy = new WERD_RES(*word);
    copy->combination = false;
    copy->part_of_combo = false;
    current.push_back(copy);
  }
  bool improved = false;
  // Each round closes at least one gap or empties the group, so the loop ends. A candidate
  // replaces the best only with a strictly higher score, which keeps the existing spacing on a
  // tie.
  while (best_score != kPerfectScore && !current.empty()) {
    RecogniseCandidateWords(&current, row, block);
    const int score = SpacingScore(params_, current);
    if (debug > 1) PrintGroup("TESTED", current);
    if (score > best_score) {
      DeleteGroup(best);
      *best = CopyGroup(current);
      best_score = score;
      improved = true;
    }
    if (score < kPerfectScore) {
      CloseSmallestGaps(&current);
    } else {
      break;
    }
  }
  DeleteGroup(&current);
  if (improved && debug == 1) {
    tprintf("FIX SPACING \"%s\" => \"", starting_text.c_str());
    for (const WERD_RES* word : *best) {
      if (!word->part_of_combo)
        tprintf("%s/%1d ", word->BestText().c_str(),
                word->best_choice != nullptr ? word->best_choice->permuter() : 0);
    }
    tprintf("\"\n");
  } else if (debug > 1) {
    PrintGroup("RETURNED", *best);
  }
}

// Only words that are done, accepted or in the dictionary count; others neither add nor subtract.
// A dictionary word with five accepted characters and one small noise blob scores 4. Split at the
// noise into two dictionary words with the same five accepted characters, it scores 5 and the
// split wins.
int SpaceFixer::NoiseSpacingScore(const WordGroup& group) const {
  const float small_limit = static_cast<float>(params_.fixsp_small_outlines_size * kBlnXHeight);
  int score = 0;
  for (const WERD_RES* word : group) {
    const WERD_CHOICE* choice = word->best_choice;
    if (word->rebuilt_word == nullptr || word->rebuilt_word->NumBlobs() == 0 || choice == nullptr ||
        choice->empty()) {
      continue;
    }
    const int permuter = choice->permuter();
    if (!(word->done || word->vell_accepted || IsDictionaryPermuter(permuter) ||
          rejecter_.WholeWordInDictionary(*choice) > 0)) {
      continue;
    }
    const int n = std::min(static_cast<int>(choice->length()), word->rebuilt_word->NumBlobs());
    for (int i = 0; i < n; ++i) {
      if (choice->unichar_id(i) == 0 || NoiseScoreOf(*word->rebuilt_word->blobs[i]) < small_limit) {
        --score;
      } else if (i < word->reject_map.length() &&
                 word->reject_map[static_cast<int16_t>(i)].accepted()) {
        ++score;
      }
    }
  }
  return std::max(0, static_cast<int>(static_cast<int16_t>(score)));
}

// One split is made per call, at the noisiest blob of the whole group. With seven blobs and noise
// at index 3, blobs 0 to 2 move to a new word on the left, blob 3 is deleted, and blobs 4 to 6
// stay in the old word. The index comes from the recognised blobs but is applied to the layout
// blobs, so the two must correspond one to one.
void SpaceFixer::SplitAtNoisiestBlob(WordGroup* group) const {
  float worst = kInitialWorst;
  int worst_word = -1;
  int worst_blob = -1;
  for (size_t w = 0; w < group->size(); ++w) {
    float score = 0.0f;
    const int index = FindNoiseBlob(params_, *(*group)[w], &score);
    if (index >= 0 && score < worst) {
      worst = score;
      worst_word = static_cast<int>(w);
      worst_blob = index;
    }
  }
  if (worst_word < 0) {
    DeleteGroup(group);
    return;
  }
  WERD_RES* word_res = (*group)[worst_word];
  WERD* old_word = word_res->word;
  C_BLOB_LIST before;
  C_BLOB_IT blob_it(old_word->cblob_list());
  C_BLOB_IT before_it(&before);
  int noise_left = 0;
  blob_it.move_to_first();
  for (int i = 0; i < worst_blob && !blob_it.empty(); ++i)
    before_it.add_to_end(blob_it.extract()), blob_it.forward();
  if (!blob_it.empty()) {
    C_BLOB* noise = blob_it.extract();
    noise_left = noise->bounding_box().left();
    delete noise;
  }
  // The left half takes over the space before the old word. The old word becomes the right half,
  // so below it loses the line start and gets a single blank before it, and the left half loses
  // the line end.
  WERD* new_word = new WERD(&before, old_word->space(), old_word->text().c_str());
  for (int flag = 0; flag < kWerdFlagCount; ++flag) {
    new_word->set_flag(static_cast<WerdFlag>(flag), old_word->flag(static_cast<WerdFlag>(flag)));
  }
  new_word->set_script_id(old_word->script_id());
  new_word->set_flag(W_EOL, false);
  old_word->set_flag(W_BOL, false);
  old_word->set_blanks(1);
  C_BLOB_IT rej_it(old_word->rej_cblob_list());
  C_BLOB_IT new_rej_it(new_word->rej_cblob_list());
  rej_it.move_to_first();
  // The loop stops at the first rejected blob not left of the noise, so it relies on the list
  // being sorted by left edge, which FixNoisyWord does before the search.
  while (!rej_it.empty() && rej_it.data()->bounding_box().left() < noise_left) {
    new_rej_it.add_to_end(rej_it.extract());
    rej_it.forward();
  }
  WERD_RES* new_res = new WERD_RES(new_word);
  // A combination owns its layout word, which the word made here needs because no row holds it.
  new_res->combination = true;
  new_res->x_height = word_res->x_height;
  word_res->ResetResults();
  group->insert(group->begin() + worst_word, new_res);
}

void SpaceFixer::SearchNoiseSplits(WordGroup* best, ROW* row, BLOCK* block) {
  int best_score = NoiseSpacingScore(*best);
  if (best->empty()) return;
  WERD_RES* start = best->front();
  const bool was_combination = start->combination;
  start->combination = true;  // the copy gets a layout word of its own
  // Only the first word of the group is searched. Its copy needs separate blobs because splitting
  // moves and deletes them, and the original must survive if no split scores better.
  WordGroup current{new WERD_RES(*start)};
  start->combination = was_combination;
  SplitAtNoisiestBlob(&current);
  while (best_score != kPerfectScore && !current.empty()) {
    RecogniseCandidateWords(&current, row, block);
    const int score = NoiseSpacingScore(current);
    if (score > best_score) {
      DeleteGroup(best);
      *best = CopyGroup(current);
      best_score = score;
    }
    if (score >= kPerfectScore) break;
    SplitAtNoisiestBlob(&current);
  }
  DeleteGroup(&current);
}

// The word is taken out of the row's vector before the search, since a better split deletes it and
// puts new words in its place. If index 4 turns into three words, the result is 6, so the caller
// goes on after the last of them.
size_t SpaceFixer::FixNoisyWord(WordGroup* words, size_t index, ROW* row, BLOCK* block) {
  WERD_RES* word = (*words)[index];
  if (word->word == nullptr || word->word->flag(W_REP_CHAR) || !word->word->flag(W_DONT_CHOP) ||
      word->combination || word->part_of_combo) {
    return index;
  }
  float score = 0.0f;
  if (FindNoiseBlob(params_, *word, &score) < 0) return index;
  if (params_.debug_fix_space_level > 1) {
    tprintf("FP fixspace working on \"%s\"\n", word->BestText().c_str());
  }
  word->word->rej_cblob_list()->sort([](const C_BLOB* a, const C_BLOB* b) {
    return a->bounding_box().left() < b->bounding_box().left();
  });
  WordGroup group{word};
  words->erase(words->begin() + static_cast<long>(index));
  SearchNoiseSplits(&group, row, block);
  words->insert(words->begin() + static_cast<long>(index), group.begin(), group.end());
  return group.empty() ? index : index + group.size() - 1;
}

void SpaceFixer::FixFuzzySpaces(ProgressMonitor* monitor, int word_count, PAGE_RES* page_res) {
  if (page_res == nullptr) return;
  int word_index = 0;
  bool stopped = false;
  // Progress report; true when recognition is to stop.
  auto report = [&]() {
    if (monitor == nullptr) return false;
    monitor->ocr_alive = 1;
    // This stage reports 90 to 95 percent: word 100 of 200 gives 92 after integer division.
    if (word_count > 0) monitor->progress = static_cast<int16_t>(90 + 5 * word_index / word_count);
    return monitor->ShouldStop(passes_ != nullptr ? passes_->dict_words() : 0);
  };
  BLOCK_RES_IT block_it(&page_res->block_res_list);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list() && !stopped; block_it.forward()) {
    BLOCK* block = block_it.data()->block;
    ROW_RES_IT row_it(&block_it.data()->row_results);
    for (row_it.mark_cycle_pt(); !row_it.cycled_list() && !stopped; row_it.forward()) {
      ROW_RES* row_res = row_it.data();
      WordGroup words;
      WERD_RES_IT word_it(&row_res->word_results);
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        words.push_back(word_it.data());
      }
      if (words.size() < 2) continue;
      // The list gives up its words without deleting them, and the vector holds them while they
      // are joined, split and replaced. From here on every path, a stop included, must reach the
      // loop that puts them back into the row.
      row_res->word_results.shallow_clear();
      ROW* row = row_res->row;
      size_t from = 0;
      while (from + 1 < words.size() && !stopped) {
        // Words before a certain gap get just the noise fix. The walk stops at a combination or at
        // a word followed by an uncertain gap, where a group begins.
        while (from + 1 < words.size() && !words[from]->combination &&
               !HasFuzzyGap(words[from + 1])) {
          from = FixNoisyWord(&words, from, row, block);
          ++from;
          ++word_index;
          if (report()) {
            stopped = true;
            break;
          }
        }
        if (stopped) break;
        if (from + 1 < words.size()) {
          size_t to = from;
          bool prevent = HasNoBlobs(words[from]);
          ++to;
          ++word_index;
          if (report()) {
            stopped = true;
            break;
          }
          // The group runs on while the next gap is uncertain: for A, B, C, D with uncertain gaps
          // before B and C, it is A to C. One word without blobs excludes the whole run from the
          // spacing search.
          while (to + 1 < words.size() && HasFuzzyGap(words[to + 1])) {
            prevent |= HasNoBlobs(words[to]);
            ++to;
          }
          prevent |= HasNoBlobs(words[to]);
          if (prevent) {
            from = to;
          } else {
            WordGroup group(words.begin() + static_cast<long>(from),
                            words.begin() + static_cast<long>(to) + 1);
            words.erase(words.begin() + static_cast<long>(from),
                        words.begin() + static_cast<long>(to) + 1);
            SearchGroupSpacing(&group, row, block);
            words.insert(words.begin() + static_cast<long>(from), group.begin(), group.end());
            // The group may have grown or shrunk, so the position is set to its last word from the
            // new size, and the next round looks at the gap after it.
            from = std::min(from + std::max<size_t>(group.size(), 1) - 1, words.size() - 1);
          }
        }
        // The walk above handles a word only when another follows it, so the last word of the row
        // gets its noise fix here.
        from = FixNoisyWord(&words, from, row, block);
      }
      for (WERD_RES* word : words) row_res->word_results.push_back(word);
    }
  }
  // The candidate words the previous-word choice pointed at are gone.
  if (main_ != nullptr) *main_->mutable_prev_word_best_choice() = nullptr;
}

}  // namespace vellacore
