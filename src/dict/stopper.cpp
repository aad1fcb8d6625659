// The stopper tests of the dictionary set.
#include "dict/stopper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "ccstruct/matrix.h"
#include "ccstruct/ratngs.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/ambigs.h"
#include "dict/dict.h"

namespace vellacore {

// The choice is measured against the spread of all characters but the worst, so one outlier cannot
// widen the limit it is tested with. Certainties -1, -2, -3 and -9 leave three others with mean -2
// and sigma 1; at allowable_badness 3 the limit is -5, or the non-dictionary base if that is
// lower, and a choice certainty of -9 fails.
bool CertaintiesAreUniform(const Dict& dict, const WERD_CHOICE& choice, double allowable_badness) {
  const unsigned n = choice.length();
  // The variance below divides by n - 2, so at least three characters must get past this line.
  if (n <= 2) return true;
  double sum = 0.0, sum_sq = 0.0, worst = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    const double c = choice.certainty(i);
    sum += c;
    sum_sq += c * c;
    if (i == 0 || c < worst) worst = c;
  }
  // The worst character is left out: it is the one being tested.
  const double others = n - 1;
  const double mean = (sum - worst) / others;
  // Sample variance of the m = n - 1 others from their running sums: (sum of squares * m - squared
  // sum) / (m * (m - 1)). For -1, -2, -3 that is (14 * 3 - 36) / (3 * 2) = 1.
  double variance =
      ((sum_sq - worst * worst) * others - (sum - worst) * (sum - worst)) / (others * (n - 2));
  // Rounding can leave a tiny negative value when the others are nearly equal; in this form the
  // test also turns a NaN into 0 before the square root.
  if (!(variance > 0.0)) variance = 0.0;
  const double sigma = std::sqrt(variance);
  const double threshold =
      std::min(dict.config().stopper_nondict_certainty_base, mean - allowable_badness * sigma);
  const bool uniform = !(threshold > choice.certainty());
  if (!uniform && dict.config().stopper_debug_level >= 2) {
    tprintf("Stopper: Non-uniform certainty = %4.1f (m=%4.1f, s=%4.1f, t=%4.1f)\n",
            choice.certainty(), mean, sigma, threshold);
  }
  return uniform;
}

bool AcceptableChoice(const Dict& dict, const WERD_CHOICE& choice, XHeightConsistency xheight,
                      bool dangerous_ambig, double allowable_badness) {
  const DictConfig& config = dict.config();
  if (config.stopper_no_acceptable_choices || choice.empty()) return false;
  double threshold = config.stopper_nondict_certainty_base;
  const int permuter = choice.permuter();
  // This range test depends on the order of the enum: a permuter value inserted between the two
  // bounds counts as a dictionary word here.
  const bool dictionary_word = permuter >= PERMUTER_USER_PATTERN && permuter <= PERMUTER_COMPOUND;
  const bool case_ok = dict.CaseIsOk(choice);
  if (config.stopper_debug_level >= 1) {
    static const char* const kXht[] = {"NORMAL", "SUBNORMAL", "INCONSISTENT"};
    std::string text;
    for (UnicharId id : choice.unichar_ids()) {
      if (dict.unicharset().contains_unichar_id(id)) text += dict.unicharset().text_of(id);
    }
    tprintf("\nStopper:  %s (word=%c, case=%c, xht_ok=%s=[%g,%g])\n", text.c_str(),
            dictionary_word ? 'y' : 'n', case_ok ? 'y' : 'n',
            xheight >= XH_GOOD && xheight <= XH_INCONSISTENT ? kXht[xheight] : "UNKNOWN",
            choice.min_x_height(), choice.max_x_height());
  }
  // Without a positive reject offset a non-dictionary word fails here whatever its certainty; with
  // one it goes on and is held to the unshifted base threshold.
  if (!dictionary_word && !(dict.reject_offset() > 0.0f)) return false;
  if (dictionary_word && case_ok) {
    const UnicharSet& charset = dict.unicharset();
    // Finds the shortest stretch of alphabetic characters, where 0 means none seen yet. Other
    // characters end a stretch, so "well-to-do" has stretches of 4, 2 and 2 and shortest becomes
    // 2.
    int shortest = 0, run = 0;
    const std::vector<UnicharId>& ids = choice.unichar_ids();
    // The loop runs one step past the last id so that a stretch reaching the end of the word is
    // counted too.
    for (size_t i = 0; i <= ids.size(); ++i) {
      if (i < ids.size() && charset.contains_unichar_id(ids[i]) && charset.get_isalpha(ids[i])) {
        ++run;
      } else if (run > 0) {
        shortest = shortest == 0 ? run : std::min(shortest, run);
        run = 0;
      }
    }
    // Letters beyond the small-word size shift the threshold: with shortest 6, size 2 and -0.5 per
    // character it moves by 4 * -0.5 = -2. The max keeps short words, and words without letters,
    // at the base.
    threshold +=
        std::max(0, shortest - config.stopper_smallword_size) * config.stopper_certainty_per_char;
  }
  if (config.stopper_debug_level >= 1) {
    tprintf("Stopper:  Rating = %4.1f, Certainty = %4.1f, Threshold = %4.1f\n", choice.rating(),
            choice.certainty(), threshold);
  }
  // Evaluated ahead of the combined condition so that its result is known for the debug line even
  // when another condition fails.
  const bool uniform = CertaintiesAreUniform(dict, choice, allowable_badness);
  const bool acceptable =
      !dangerous_ambig && xheight != XH_INCONSISTENT && choice.certainty() > threshold && uniform;
  if (!acceptable && config.stopper_debug_level >= 1) {
    tprintf("AcceptableChoice() returned false (no_dang_ambig:%d cert:%.4g thresh:%g uniform:%d)\n",
            !dangerous_ambig, choice.certainty(), threshold, uniform);
  }
  return acceptable;
}

namespace {

// The dictionary permutation over candidate lists.
class Permuter {
 public:
  Permuter(const Dict& dict, const std::vector<std::vector<AmbigCandidate>>& lists,
           float rating_limit)
      : dict_(dict), lists_(lists), limit_(rating_limit) {
    // The limit doubles as the starting best rating: a word must be rated below it to be stored,
    // and best_.rating < limit_ later tells that one was.
    best_.rating = rating_limit;
    best_.certainty = -FLT_MAX;
    // The budget is shared by the whole recursion and counts candidates tried, not words; a
    // negative setting acts as zero.
    attempts_ = std::max(0, dict.config().max_permuter_attempts);
  }

  DictionaryWord Run() {
    if (lists_.empty() || lists_.size() > static_cast<size_t>(kMaxPermutePositions)) return best_;
    DictPositionList start;
    dict_.DefaultInitialPositions(&start, false);
    Partial partial;
    Recurse(0, start, &partial);
    return best_;
  }

 private:
  // A fragment run in progress: the candidate that began it, its first position and totals.
  struct Pending {
    // Points into lists_, which is held by reference, so the caller's lists must stay unchanged
    // while the search runs.
    const AmbigCandidate* candidate = nullptr;
    int first = 0;
    float rating = 0.0f;
    float certainty = 0.0f;
  };
  struct Partial {
    std::vector<DictionaryWord::Char> chars;
    float rating = 0.0f;
    float certainty = 0.0f;
    int permuter = PERMUTER_NONE;
    Pending pending;
  };

  // Depth-first search: tries the candidates of position i, with positions as the dictionary state
  // after the characters accepted so far, and goes on to i + 1. One Partial serves the whole path,
  // so each candidate's changes must be undone before the next one is tried.
  void Recurse(int i, const DictPositionList& positions, Partial* partial) {
    const bool last_position = i + 1 == static_cast<int>(lists_.size());
    if (dict_.config().dawg_debug_level > 2) {
      tprintf(
          "permute_dawg_debug permute_choices: char_choice_index=%d limit=%g rating=%g, "
          "certainty=%g\n",
          i, limit_, partial->rating, partial->certainty);
    }
    for (const AmbigCandidate& candidate : lists_[i]) {
      // Tested before the candidate touches partial, so returning leaves it as it was passed in.
      // The outer levels stop here too, at their next candidate, and exhausted_ keeps the message
      // to one.
      if (attempts_ <= 0) {
        if (!exhausted_ && dict_.config().dawg_debug_level > 0) {
          tprintf("permute_choices(): attempts_left is 0\n");
        }
        exhausted_ = true;
        return;
      }
      --attempts_;
      if (best_.rating < limit_) return;  // a word below the limit was found: enough
      const Pending saved = partial->pending;
      bool complete = false;
      float rating = candidate.rating, certainty = candidate.certainty;
      int first = i;
      if (candidate.pieces <= 1) {
        if (saved.candidate != nullptr) continue;  // a whole character inside a fragment run
        complete = true;
      } else if (candidate.piece == 0) {
        if (saved.candidate != nullptr) continue;
        partial->pending = {&candidate, i, candidate.rating, candidate.certainty};
      } else {
        // The pieces of a run must sit on consecutive positions and agree on ids and piece count.
        // For a three-piece run begun at position 4, position 5 must supply piece 1 and position 6
        // piece 2.
        if (saved.candidate == nullptr || saved.candidate->ids != candidate.ids ||
            saved.candidate->pieces != candidate.pieces ||
            candidate.piece != saved.candidate->piece + (i - saved.first)) {
          continue;  // not the next piece of the pending run
        }
        rating += saved.rating;
        certainty = std::min(certainty, saved.certainty);
        first = saved.first;
        if (candidate.piece + 1 == candidate.pieces) {
          complete = true;
          partial->pending = Pending();
        } else {
          partial->pending = {saved.candidate, saved.first, rating, certainty};
        }
      }
      // An unfinished run passes the dictionary state on unchanged, since its ids are tested once,
      // when the last piece arrives. At the last position it can no longer be finished and is
      // dropped.
      if (!complete) {
        if (!last_position) {
          const float old_rating = partial->rating;
          Recurse(i + 1, positions, partial);
          partial->rating = old_rating;
        }
        partial->pending = saved;
        continue;
      }
      // Test every character of the (possibly n-gram) candidate with the letter test.
      DictPositionList active = positions;
      int permuter = partial->permuter;
      bool ok = true;
      for (size_t k = 0; k < candidate.ids.size() && ok; ++k) {
        // Only the last id at the last position may close the word; the earlier ids of an n-gram
        // are tested as inner letters.
        const bool word_end = last_position && k + 1 == candidate.ids.size();
        DictPositionList updated;
        LetterTestArgs args(&active, &updated, permuter);
        const int result =
            dict_.def_letter_is_okay(&args, dict_.unicharset(), candidate.ids[k], word_end);
        ok = result != PERMUTER_NONE && (!word_end || args.valid_end);
        permuter = result;
        active = std::move(updated);
      }
      if (ok) {
        // Copied after a finished run has cleared pending, so it cannot bring that run back; the
        // assignment from saved at the end of the loop body does.
        const Partial before = *partial;
        partial->chars.push_back({candidate.ids, first, i});
        partial->rating += rating;
        // The first character sets the certainty outright, because the initial 0 belongs to no
        // character and must not enter the minimum.
        partial->certainty =
            partial->chars.size() == 1 ? certainty : std::min(partial->certainty, certainty);
        partial->permuter = permuter;
        if (last_position) {
          if (partial->rating < best_.rating) {
            best_.chars = partial->chars;
            best_.rating = partial->rating;
            best_.certainty = partial->certainty;
            best_.permuter = permuter;
          }
        } else {
          Recurse(i + 1, active, partial);
        }
        *partial = before;
      } else if (dict_.config().dawg_debug_level > 2) {
        tprintf("last unichar not OK at index %d\n", i);
      }
      partial->pending = saved;
    }
  }

  const Dict& dict_;
  const std::vector<std::vector<AmbigCandidate>>& lists_;
  float limit_;
  int attempts_ = 0;
  bool exhausted_ = false;
  DictionaryWord best_;
};

// Whether the choice's characters from start on begin with the n-gram.
bool MatchesAt(const WERD_CHOICE& choice, unsigned start, const std::vector<UnicharId>& ngram) {
  if (start + ngram.size() > choice.length()) return false;
  for (size_t k = 0; k < ngram.size(); ++k) {
    if (choice.unichar_id(start + static_cast<unsigned>(k)) != ngram[k]) return false;
  }
  return true;
}

// Replaces characters start..start+length-1 of the choice by correct, which then spans all
// their blobs; the ratings cell of those blobs gets (or improves) a choice for correct.
void ReplaceAmbig(unsigned start, int length, UnicharId correct, const std::vector<int>& first_blob,
                  WERD_CHOICE* choice, MATRIX* ratings) {
  const int begin = first_blob[start];
  const int end = first_blob[start + length];  // one past the last blob
  // Works from the blob layout before the merge. If the stretch reaches outside the matrix, or one
  // of the old characters has no entry in its cell, the matrix is left alone and only the word
  // changes.
  if (ratings != nullptr && end - 1 < ratings->dimension()) {
    float rating = 0.0f, certainty = 0.0f;
    const BLOB_CHOICE* last_old = nullptr;
    for (int k = 0; k < length; ++k) {
      // A cell is addressed by the first and last blob of a character: one that covers blobs 3 and
      // 4 is at column 3, row 4.
      const int col = first_blob[start + k], row = first_blob[start + k + 1] - 1;
      BLOB_CHOICE_LIST* list = ratings->get(col, row);
      const UnicharId id = choice->unichar_id(start + k);
      const BLOB_CHOICE* old = nullptr;
      if (list != nullptr) {
        BLOB_CHOICE_IT it(list);
        for (it.mark_cycle_pt(); !it.cycled_list() && old == nullptr; it.forward()) {
          if (it.data()->unichar_id() == id) old = it.data();
        }
      }
      if (old == nullptr) {
        last_old = nullptr;
        break;  // the choice did not come from this matrix: only the word changes
      }
      rating += old->rating();
      certainty += old->certainty();
      last_old = old;
    }
    if (last_old != nullptr) {
      certainty /= length;
      // The joined cell may lie outside the stored band. Blobs 3 to 5 need cell (3, 5), hence a
      // band of 6 - 3 = 3.
      if (!ratings->valid(begin, end - 1)) ratings->IncreaseBandSize(end - begin);
      BLOB_CHOICE_LIST* cell = ratings->get(begin, end - 1);
      if (cell == nullptr) {
        cell = new BLOB_CHOICE_LIST;
        ratings->put(begin, end - 1, cell);
      }
      BLOB_CHOICE* existing = nullptr;
      BLOB_CHOICE_IT it(cell);
      for (it.mark_cycle_pt(); !it.cycled_list() && existing == nullptr; it.forward()) {
        if (it.data()->unichar_id() == correct) existing = it.data();
      }
      if (existing != nullptr) {
        existing->set_rating(std::min(existing->rating(), rating));
        existing->set_certainty(std::min(existing->certainty(), certainty));
      } else {
        auto* added = new BLOB_CHOICE(*last_old);
        added->set_unichar_id(correct);
        added->set_rating(rating);
        added->set_certainty(certainty);
        added->set_classifier(BCC_AMBIG);
        added->set_matrix_cell(begin, end - 1);
        it.add_to_end(added);
      }
    }
  }
  // Must come last, because the loop above still reads the old characters from the choice.
  choice->merge_unichars(start, length, correct);
}

// first_blob[i]: the first blob of character i; the last entry is the blob count.
std::vector<int> FirstBlobs(const WERD_CHOICE& choice) {
  std::vector<int> first(choice.length() + 1, 0);
  for (unsigned i = 0; i < choice.length(); ++i) {
    // A state of 0 is counted as one blob, so the entries strictly increase. States 2, 1, 3 give
    // 0, 2, 3, 6.
    first[i + 1] = first[i] + static_cast<int>(std::max(1u, choice.state(i)));
  }
  return first;
}

}  // namespace

DictionaryWord BestDictionaryWord(const Dict& dict,
                                  const std::vector<std::vector<AmbigCandidate>>& lists,
                                  float rating_limit) {
  return Permuter(dict, lists, rating_limit).Run();
}

bool NoDangerousAmbig(const Dict& dict, WERD_CHOICE* choice, std::vector<DangerRecord>* fixpt,
                      bool fix_replaceable, MATRIX* ratings) {
  const UnicharAmbigs& ambigs = dict.ambigs();
  const int debug = dict.config().stopper_debug_level;
  const UnicharSet& charset = dict.unicharset();
  if (debug >= 3) tprintf("\nRunning NoDangerousAmbig() for %s\n", choice->debug_string().c_str());
  if (ambigs.empty() || choice->empty()) return true;
  if (fix_replaceable) {
    // The length is read again on each pass because a replacement shortens the choice.
    for (unsigned i = 0; i < choice->length(); ++i) {
      const std::vector<AmbigEntry>& entries = ambigs.Replaceable(choice->unichar_id(i));
      for (const AmbigEntry& entry : entries) {
        if (entry.correct_ids.size() != 1 || !MatchesAt(*choice, i, entry.wrong_ngram)) continue;
        // Computed anew for each replacement, since an earlier merge has shifted the characters
        // that follow it.
        const std::vector<int> first = FirstBlobs(*choice);
        const int length = static_cast<int>(entry.wrong_ngram.size());
        if (fixpt != nullptr) fixpt->push_back({first[i], first[i + length], false, false});
        if (debug >= 3) tprintf("replace ambiguity with %s\n", entry.correct_text.c_str());
        ReplaceAmbig(i, length, entry.correct_ids[0], first, choice, ratings);
        // The entries belong to the character that was just replaced, so the scan moves on to the
        // next position.
        break;
      }
    }
  }
  const unsigned n = choice->length();
  const std::vector<int> first = FirstBlobs(*choice);
  std::vector<std::vector<AmbigCandidate>> lists(n);
  for (unsigned i = 0; i < n; ++i) {
    // The defaults make this a whole character with rating 0, so a word spelled from the choice's
    // own characters totals 0.
    AmbigCandidate own;
    own.ids = {choice->unichar_id(i)};
    lists[i].push_back(own);
  }
  bool found = false;
  for (unsigned i = 0; i < n; ++i) {
    const std::vector<AmbigEntry>& entries = ambigs.Dangerous(choice->unichar_id(i));
    for (const AmbigEntry& entry : entries) {
      if (!MatchesAt(*choice, i, entry.wrong_ngram)) continue;
      const int length = static_cast<int>(entry.wrong_ngram.size());
      if (fixpt != nullptr) {
        fixpt->push_back({first[i], first[i + length], false, entry.CorrectIsNgram()});
      }
      // A case confusion of the first character is recorded as a fix point but does not enter the
      // search.
      if (entry.type == CASE_AMBIG && i == 0) continue;
      if (debug >= 3) {
        tprintf("found ambiguity: %s -> %s\n", charset.debug_str(entry.wrong_ngram).c_str(),
                entry.correct_text.c_str());
      }
      found = true;
      // The correction is spread as one piece per position it covers. Reading "rn" as "m" puts
      // pieces 0 and 1 of "m" on two neighbouring positions, each rated -1, so the finished
      // character adds -2.
      for (int k = 0; k < length; ++k) {
        AmbigCandidate candidate;
        candidate.ids = entry.correct_ids;
        candidate.piece = k;
        candidate.pieces = length;
        candidate.rating = -1.0f;
        candidate.ambiguity = true;
        lists[i + k].push_back(candidate);
      }
    }
  }
  if (!found) return true;
  // With the limit at 0 the unchanged word, rated 0, cannot be returned; a result below 0 uses at
  // least one ambiguity.
  const DictionaryWord alternative = BestDictionaryWord(dict, lists, 0.0f);
  if (!(alternative.rating < 0.0f)) return true;
  if (debug >= 1) {
    std::string text;
    for (const DictionaryWord::Char& c : alternative.chars) {
      for (UnicharId id : c.ids) text += charset.contains_unichar_id(id) ? charset.text_of(id) : "";
      if (debug >= 2) text += "[" + std::to_string(c.first) + "," + std::to_string(c.last) + "]";
    }
    tprintf("Stopper: Possible ambiguous word = %s\n", text.c_str());
  }
  if (fixpt != nullptr) {
    for (const DictionaryWord::Char& c : alternative.chars) {
      // Converts positions to blobs: with first = 0, 2, 3, 6 a character over positions 1 and 2
      // covers blobs 2 up to, but not including, 6.
      const int begin = first[c.first], end = first[c.last + 1];
      const bool ngram = c.ids.size() > 1;
      if (end - begin > 1 || ngram) fixpt->push_back({begin, end, true, ngram});
    }
  }
  return false;
}

}  // namespace vellacore
