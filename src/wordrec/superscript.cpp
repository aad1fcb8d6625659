// Trained x-height refit and the sub/superscript candidates of legacy words.
#include "wordrec/superscript.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/blobs.h"
#include "ccstruct/fontinfo.h"
#include "ccstruct/matrix.h"
#include "ccstruct/normalis.h"
#include "ccstruct/pageres.h"
#include "ccstruct/statistc.h"
#include "ccstruct/werd.h"
#include "ccutil/engineparams.h"
#include "ccutil/helpers.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// A character whose top range is wider than this says nothing about the x-height.
constexpr int kMaxUsefulTopRange = 48;

// The id check comes first, so the property lookups are never made with an id the character set
// does not contain. A character that is neither a letter nor a digit counts neither as a misfit
// nor as a vote in the x-height estimate.
bool AlnumChar(const UnicharSet& charset, UnicharId id) {
  return charset.contains_unichar_id(id) && (charset.get_isalpha(id) || charset.get_isdigit(id));
}

}  // namespace

// Each knob is copied by hand. A field added to the struct keeps its default here until a line is
// added for it.
PositionFixSettings PositionFixSettings::FromParams(const EngineParams& params) {
  PositionFixSettings s;
  s.debug_x_ht_level = params.debug_x_ht_level;
  s.x_ht_acceptance_tolerance = params.x_ht_acceptance_tolerance;
  s.x_ht_min_change = params.x_ht_min_change;
  s.superscript_debug = params.superscript_debug;
  s.superscript_worse_certainty = params.superscript_worse_certainty;
  s.superscript_bettered_certainty = params.superscript_bettered_certainty;
  s.superscript_scaledown_ratio = params.superscript_scaledown_ratio;
  s.subscript_max_y_top = params.subscript_max_y_top;
  s.superscript_min_y_bottom = params.superscript_min_y_bottom;
  return s;
}

// Compares each letter or digit of the best choice with the top of the rebuilt blob at the same
// index. A word without a best choice, rebuilt blobs or a character set gives 0, which
// RefitXHeight takes as nothing to fix.
int CountTopMisfits(const WERD_RES& word, const PositionFixSettings& settings) {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || word.rebuilt_word == nullptr || word.uch_set == nullptr) return 0;
  const UnicharSet& charset = *word.uch_set;
  const int tol = settings.x_ht_acceptance_tolerance;
  // Choice and blobs may differ in length; the shorter one bounds the loop so that both can be
  // indexed by i.
  const int count = std::min<int>(choice->length(), word.rebuilt_word->NumBlobs());
  int misfits = 0;
  for (int i = 0; i < count; ++i) {
    const UnicharId id = choice->unichar_id(i);
    if (!AlnumChar(charset, id)) continue;
    int min_bottom, max_bottom, min_top, max_top;
    charset.get_top_bottom(id, &min_bottom, &max_bottom, &min_top, &max_top);
    if (max_top - min_top > kMaxUsefulTopRange) continue;
    // The top is capped at 255 before the test, so a very tall blob still fits a character whose
    // range, with the tolerance, reaches 255. With a tolerance of 8 and a range of 180 to 200,
    // tops from 172 to 208 pass and 209 is a misfit.
    const int top = std::min<int>(word.rebuilt_word->blobs[i]->bounding_box().top(), 255);
    const bool bad = top < min_top - tol || top > max_top + tol;
    if (bad) ++misfits;
    if (settings.debug_x_ht_level >= 1) {
      tprintf("Class %s is %s with top %d vs limits of %d->%d, +/-%d\n", charset.text_of(id),
              bad ? "Misfit" : "OK", top, min_top, max_top, tol);
    }
  }
  return misfits;
}

// Lets the characters vote in two histograms, one of x-heights that would bring a wrong top into
// range and one of shifts that would bring a wrong bottom into range. The heavier histogram
// decides whether the baseline or the x-height is corrected first. Votes are in normalised units
// and the results are converted to image pixels at the end.
float EstimateFittingXHeight(const WERD_RES& word, const PositionFixSettings& settings,
                             float* baseline_shift) {
  *baseline_shift = 0.0f;
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || word.rebuilt_word == nullptr || word.uch_set == nullptr) return 0.0f;
  const UnicharSet& charset = *word.uch_set;
  const int tol = settings.x_ht_acceptance_tolerance;
  const int debug = settings.debug_x_ht_level;
  const int count = std::min<int>(choice->length(), word.rebuilt_word->NumBlobs());
  IntHistogram tops(0, 254), shifts(-255, 254);
  int shift = 0;
  // Runs at most twice. If bottom votes win with a nonzero shift, the second pass applies that
  // shift and collects top votes again. No shift votes are added while shift is nonzero, so the
  // shift total is then 0 and the loop ends.
  do {
    tops.clear();
    shifts.clear();
    for (int i = 0; i < count; ++i) {
      const UnicharId id = choice->unichar_id(i);
      if (!AlnumChar(charset, id)) continue;
      int min_bottom, max_bottom, min_top, max_top;
      charset.get_top_bottom(id, &min_bottom, &max_bottom, &min_top, &max_top);
      if (max_top - min_top > kMaxUsefulTopRange) continue;
      const TBOX box = word.rebuilt_word->blobs[i]->bounding_box();
      const int top = std::min(box.top() + shift, 255);
      const int bottom = box.bottom() + shift;
      const int misfit = std::max((min_top - tol) - top, top - (max_top + tol));
      const int height = top - kBlnBaselineOffset;
      if (debug >= 2) {
        tprintf("Class %s: height=%d, bottom=%d,%d top=%d,%d, actual=%d,%d: ", charset.text_of(id),
                height, min_bottom, max_bottom, min_top, max_top, bottom, top);
      }
      // A top may vote only when the bottom already fits, since otherwise the whole character may
      // simply sit too high or too low. Requiring min_top above the baseline also keeps the
      // divisors below positive, and characters whose range ends below the x-height are left out.
      if (min_bottom <= bottom + tol && bottom - tol <= max_bottom &&
          min_top > kBlnBaselineOffset && max_top - kBlnBaselineOffset >= kBlnXHeight &&
          misfit > 0) {
        // Scales the x-height by measured height over expected height. A character standing at 0.9
        // of the height of its highest allowed top gives lo = 0.9 * kBlnXHeight; dividing by the
        // lowest allowed top gives the larger hi. Every x-height between them gets a vote weighted
        // by how far the top was out of range, so bad misfits count more.
        const int lo = DivRounded(height * kBlnXHeight, max_top - kBlnBaselineOffset);
        const int hi = DivRounded(height * kBlnXHeight, min_top - kBlnBaselineOffset);
        for (int x = std::max(lo, 0); x <= std::min(hi, 254); ++x) tops.add(x, misfit);
        if (debug >= 2) tprintf(" xht range min=%d, max=%d\n", lo, hi);
      } else if ((min_bottom > bottom + tol || bottom - tol > max_bottom) && shift == 0) {
        // The vote grows with the distance from the lowest allowed bottom and is spread over the
        // range by integer division. For a range of 60 to 64 and a bottom at 40, the weight is 20
        // / 4 = 5, added to each shift from 20 to 24.
        int weight = std::abs(min_bottom - bottom);
        if (max_bottom > min_bottom) weight /= max_bottom - min_bottom;
        for (int s = min_bottom - bottom; s <= max_bottom - bottom; ++s) shifts.add(s, weight);
        if (debug >= 2) {
          tprintf(" bottom shift min=%d, max=%d\n", min_bottom - bottom, max_bottom - bottom);
        }
      } else {
        // A character that gives no reason to move votes for shift 0 with a fixed weight, so a few
        // stray bottoms cannot move the baseline of a word that mostly sits well.
        if (shift == 0) shifts.add(0, kBlnBaselineOffset);
        if (debug >= 2) tprintf(" already OK\n");
      }
    }
    if (shifts.get_total() > tops.get_total()) {
      // Bucket v of the histogram holds [v, v + 1), so the median of votes that all say
      // "no shift" is 0.5: its bucket, not its rounding, is the shift.
      shift = static_cast<int>(std::floor(shifts.median()));
      if (debug >= 2) tprintf("Applying bottom shift=%d\n", shift);
    }
  } while (shift != 0 && shifts.get_total() > tops.get_total());
  // Dividing by y_scale turns normalised units into image pixels, and a scale of 0 is replaced by
  // 1 to avoid dividing by zero. The sign flips because raising the characters equals lowering the
  // baseline: a shift of +10 at scale 2 gives -5 pixels.
  const float y_scale = word.denorm.y_scale() != 0.0f ? word.denorm.y_scale() : 1.0f;
  *baseline_shift = -shift / y_scale;
  if (debug >= 2) tprintf("baseline shift=%g\n", *baseline_shift);
  if (tops.get_total() > 0) {
    const double x = tops.median();
    if (debug >= 2) {
      tprintf("Median xht=%f\n", x);
      tprintf("Mode20:A: New x-height = %f (norm), %f (orig)\n", x, x / y_scale);
    }
    // The minimum change is compared in normalised units, before the conversion to pixels. With
    // the default of 8, a median closer than 8 to kBlnXHeight is not worth another reading.
    if (std::fabs(x - kBlnXHeight) >= settings.x_ht_min_change) {
      return static_cast<float>(x / y_scale);
    }
  }
  // With a shift but no new x-height the current x-height is returned, so that 0 keeps meaning
  // that nothing is worth trying.
  return shift != 0 ? word.x_height : 0.0f;
}

// Reads a trial word and leaves the given word untouched unless the trial wins. A failed reading,
// or a missing best choice on either side, counts as a refusal.
bool TryNormalisation(int old_misfits, float baseline_shift, float new_x_height,
                      const PositionFixSettings& settings, const ReadWithNormalisation& read,
                      WERD_RES* word) {
  std::unique_ptr<WERD_RES> trial = read(new_x_height, baseline_shift);
  if (trial == nullptr || trial->best_choice == nullptr || word->best_choice == nullptr) {
    return false;
  }
  const int new_misfits = CountTopMisfits(*trial, settings);
  const WERD_CHOICE& old_choice = *word->best_choice;
  const WERD_CHOICE& new_choice = *trial->best_choice;
  if (settings.debug_x_ht_level >= 1) {
    tprintf("Old misfits=%d with x-height %f, new=%d with x-height %f\n", old_misfits,
            word->x_height, new_misfits, new_x_height);
    tprintf("Old rating= %f, certainty=%f, new=%f, %f\n", old_choice.rating(),
            old_choice.certainty(), new_choice.rating(), new_choice.certainty());
  }
  // Fewer misfits alone are not enough: the reading must also improve in certainty, where higher
  // is better, or in rating, where lower is better. This stops a normalisation that fits the
  // ranges merely by reading worse characters.
  const bool accept = new_misfits < old_misfits && (new_choice.certainty() > old_choice.certainty() ||
                                                    new_choice.rating() < old_choice.rating());
  if (settings.debug_x_ht_level >= 1) {
    tprintf("%s %s->%s %s %s\n", word->BestText().c_str(), trial->BestText().c_str(),
            word->x_height_guessed ? "GUESS" : "CERT", trial->x_height_guessed ? "GUESS" : "CERT",
            accept ? "ACCEPTED" : "");
  }
  if (!accept) return false;
  // The trial's results were made under the new normalisation, so x_height and baseline_shift must
  // be updated with them; otherwise later estimates would start from values that do not match the
  // blobs.
  word->ConsumeWordResults(trial.get());
  word->x_height = new_x_height;
  word->baseline_shift = baseline_shift;
  return true;
}

// Corrects the baseline before the x-height. A shift is tried with the old x-height first, and if
// that trial is refused no x-height is tried either. Without a shift the estimated x-height gets a
// single trial.
bool RefitXHeight(const PositionFixSettings& settings, const ReadWithNormalisation& read,
                  WERD_RES* word) {
  const int misfits = CountTopMisfits(*word, settings);
  if (misfits == 0) return false;
  float shift = 0.0f;
  const float x_height = EstimateFittingXHeight(*word, settings, &shift);
  if (shift != 0.0f) {
    if (!TryNormalisation(misfits, shift, word->x_height, settings, read, word)) return false;
    const int remaining = CountTopMisfits(*word, settings);
    if (remaining > 0) {
      // The second estimate may report a further shift, which is ignored. The accepted shift is
      // passed again because each reading starts from a fresh copy of the layout word. The result
      // stays true even if this second trial is refused, as the word was already replaced by the
      // first.
      float second_shift = 0.0f;
      const float second = EstimateFittingXHeight(*word, settings, &second_shift);
      if (second >= 0.5f * word->x_height) {
        TryNormalisation(remaining, shift, second, settings, read, word);
      }
    }
    return true;
  }
  // Estimates below half the current x-height are not tried: for a word of 20 pixels, 9 is dropped
  // and 10 is read. The test against 0 matters when the word's own x-height is 0, where the first
  // comparison would let an estimate of 0 through.
  if (x_height >= 0.5f * word->x_height && x_height > 0.0f) {
    return TryNormalisation(misfits, 0.0f, x_height, settings, read, word);
  }
  return false;
}

ScriptPos PieceScriptPos(const PositionFixSettings& settings, const TBOX& box) {
  const int super_bottom =
      static_cast<int>(kBlnBaselineOffset + kBlnXHeight * settings.superscript_min_y_bottom);
  const int sub_top = static_cast<int>(kBlnBaselineOffset + kBlnXHeight * settings.subscript_max_y_top);
  if (box.bottom() >= super_bottom) return SP_SUPER;
  if (box.top() <= sub_top) return SP_SUB;
  return SP_NORM;
}

// Finds the runs of raised or lowered characters at both ends, derives from the normal characters
// what certainty is suspiciously low, and then cuts each run back to its suspicious characters.
// Runs inside the word are forgotten as soon as a normal character follows.
ScriptCandidates FindScriptCandidates(const PositionFixSettings& settings, const WERD_RES& word) {
  ScriptCandidates c;
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || word.rebuilt_word == nullptr) return c;
  const int count = std::min<int>(choice->length(), word.rebuilt_word->NumBlobs());
  float total = 0.0f, worst = 0.0f;
  int normal = 0;
  int run = 0, run_start = 0;
  ScriptPos run_pos = SP_NORM;
  for (int i = 0; i < count; ++i) {
    const ScriptPos pos = PieceScriptPos(settings, word.rebuilt_word->blobs[i]->bounding_box());
    if (pos == SP_NORM) {
      // Only a run that began at character 0 is a leading run. In a word that goes super, sub,
      // normal, the run ending here began at 1, so there is no leading candidate.
      if (run > 0 && run_start == 0) {
        c.leading = run;
        c.leading_pos = run_pos;
      }
      run = 0;
      if (choice->unichar_id(i) != 0) {
        const float certainty = choice->certainty(i);
        total += certainty;
        ++normal;
        worst = std::min(worst, certainty);
      }
    } else if (run > 0 && pos == run_pos) {
      ++run;
    } else {
      run = 1;
      run_start = i;
      run_pos = pos;
    }
  }
  if (run > 0) {
    c.trailing = run;
    c.trailing_pos = run_pos;
  }
  // With three or more normal characters the worst is left out, so one bad reading does not loosen
  // the threshold. Certainties of -1, -2 and -6 average (-1 - 2) / 2 = -1.5, and the default
  // factor of 2 puts the threshold at -3.
  if (normal >= 3) {
    total -= worst;
    --normal;
  }
  if (normal > 0) {
    c.average = total / normal;
    c.unlikely_threshold = static_cast<float>(settings.superscript_worse_certainty * c.average);
  }
  // Without normal characters there is no standard to compare with, so both runs are dropped. When
  // just the runs are missing, the average and threshold stay set, because FixScriptPieces still
  // needs them to examine the characters at the word's edges.
  if (normal == 0 || (c.leading == 0 && c.trailing == 0)) {
    c.leading = c.trailing = 0;
    return c;
  }
  // Walks inward from each end and stops at the first character read with reasonable certainty.
  // With a threshold of -3 and trailing certainties of -5, -4 and -1 from the end, two characters
  // remain and their worst certainty, -5, is recorded.
  int walked = 0;
  c.leading_certainty = 0.0f;
  for (; walked < c.leading && choice->certainty(walked) <= c.unlikely_threshold; ++walked) {
    c.leading_certainty = std::min(c.leading_certainty, choice->certainty(walked));
  }
  c.leading = walked;
  walked = 0;
  c.trailing_certainty = 0.0f;
  for (; walked < c.trailing && choice->certainty(count - 1 - walked) <= c.unlikely_threshold;
       ++walked) {
    c.trailing_certainty = std::min(c.trailing_certainty, choice->certainty(count - 1 - walked));
  }
  c.trailing = walked;
  return c;
}

// Works on chopped blobs inside one character, for a character that may have swallowed part of a
// script run. For pieces that go super, normal, sub it reports one leading superscript and one
// trailing subscript. An index outside the segmentation gives 0 for both.
void CountOutlierPieces(const PositionFixSettings& settings, const WERD_RES& word, int index,
                        int* leading, ScriptPos* leading_pos, int* trailing,
                        ScriptPos* trailing_pos) {
  *leading = *trailing = 0;
  *leading_pos = *trailing_pos = SP_NORM;
  if (word.chopped_word == nullptr || index < 0 ||
      index >= static_cast<int>(word.best_segmentation.size())) {
    return;
  }
  // The segmentation holds blobs per character, so the counts before index give its first blob.
  // With {2, 3, 1} and index 1, the blobs are 2 to 4.
  int first = 0;
  for (int i = 0; i < index; ++i) first += word.best_segmentation[i];
  const int end = std::min(first + word.best_segmentation[index], word.chopped_word->NumBlobs());
  int run = 0, run_start = first;
  ScriptPos run_pos = SP_NORM;
  bool leading_done = false;
  for (int b = first; b < end; ++b) {
    const ScriptPos pos = PieceScriptPos(settings, word.chopped_word->blobs[b]->bounding_box());
    if (pos == SP_NORM) {
      if (!leading_done && run > 0 && run_start == first) {
        *leading = run;
        *leading_pos = run_pos;
      }
      leading_done = true;
      run = 0;
    } else if (run > 0 && pos == run_pos) {
      ++run;
    } else {
      run = 1;
      run_start = b;
      run_pos = pos;
    }
  }
  if (!leading_done && run > 0 && run_start == first) {
    // Every piece is an outlier of one run: it is the leading and the trailing run.
    *leading = run;
    *leading_pos = run_pos;
  }
  *trailing = run;
  *trailing_pos = run_pos;
}

// Checks every character for certainty, punctuation, an italic word font and, where the character
// set has usable ranges, a blob far too small for its character. It goes on after a failure
// because the caller needs the good runs at both ends for a retry.
bool ScriptPiecesBelievable(const PositionFixSettings& settings, const WERD_RES& word,
                            float threshold, int* left_ok, int* right_ok) {
  *left_ok = *right_ok = 0;
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || word.uch_set == nullptr) return false;
  const UnicharSet& charset = *word.uch_set;
  const int debug = settings.superscript_debug;
  bool all_ok = true, initial = true;
  int ok_run = 0;
  const bool word_italic = word.fontinfo != nullptr && word.fontinfo->is_italic();
  float worst = 0.0f;
  for (unsigned i = 0; i < choice->length(); ++i) {
    const UnicharId id = choice->unichar_id(i);
    const float certainty = choice->certainty(i);
    worst = std::min(worst, certainty);
    bool bad = false;
    if (certainty < threshold) {
      bad = true;
      if (debug) {
        tprintf(" Rejecting: don't believe character %s with certainty %.2f which is less than "
                "threshold %.2f\n",
                charset.text_of(id), certainty, threshold);
      }
    } else if (charset.contains_unichar_id(id) && charset.get_ispunctuation(id)) {
      bad = true;
      if (debug) tprintf(" Rejecting: punctuation present.\n");
    } else if (word_italic) {
      bad = true;
      if (debug) tprintf(" Rejecting: superscript is italic.\n");
    } else if (charset.top_bottom_useful() && charset.contains_unichar_id(id) &&
               word.rebuilt_word != nullptr && static_cast<int>(i) < word.rebuilt_word->NumBlobs()) {
      int min_bottom, max_bottom, min_top, max_top;
      charset.get_top_bottom(id, &min_bottom, &max_bottom, &min_top, &max_top);
      // The expected height is the mean of the heights between the upper limits and between the
      // lower limits. Characters expected to be below x-height are exempt, since they are small
      // anyway. With an expected height of 200 and a ratio of 0.4, a blob under 80 is refused.
      const float normal_height = ((max_top - max_bottom) + (min_top - min_bottom)) / 2.0f;
      if (normal_height >= kBlnXHeight) {
        const float height = word.rebuilt_word->blobs[i]->bounding_box().height();
        if (height / normal_height < settings.superscript_scaledown_ratio) {
          bad = true;
          if (debug) {
            tprintf(" Rejecting: character %s seems too small @ %.2f versus expected %.2f\n",
                    charset.text_of(id), height, normal_height);
          }
        }
      }
    }
    // A bad character restarts ok_run and freezes the initial run for good. For good, bad, good,
    // good the outputs are left 1 and right 2.
    if (bad) {
      all_ok = false;
      initial = false;
      ok_run = 0;
    } else {
      ++ok_run;
      if (initial) *left_ok = ok_run;
    }
  }
  if (all_ok) {
    *left_ok = 0;  // nothing to retry
    if (debug) tprintf(" Accept: worst revised certainty is %.2f\n", worst);
    return true;
  }
  *right_ok = ok_run;
  return false;
}

// Builds one result from two or three separately read words, in the order prefix, core, suffix. It
// takes ownership of the pieces, which are destroyed on return, so whatever the result keeps must
// be copied or moved out. A piece lacking a best choice, chopped blobs or ratings makes the whole
// join fail.
std::unique_ptr<WERD_RES> JoinPieces(std::unique_ptr<WERD_RES> prefix, ScriptPos prefix_pos,
                                     std::unique_ptr<WERD_RES> core,
                                     std::unique_ptr<WERD_RES> suffix, ScriptPos suffix_pos) {
  if (core == nullptr || core->best_choice == nullptr || core->chopped_word == nullptr) {
    return nullptr;
  }
  WERD_RES* pieces[3] = {prefix.get(), core.get(), suffix.get()};
  const ScriptPos positions[3] = {prefix_pos, SP_NORM, suffix_pos};
  int total_blobs = 0, bandwidth = 1;
  for (WERD_RES* piece : pieces) {
    if (piece == nullptr) continue;
    if (piece->best_choice == nullptr || piece->chopped_word == nullptr ||
        piece->ratings == nullptr) {
      return nullptr;
    }
    total_blobs += piece->chopped_word->NumBlobs();
    // The joined matrix needs the widest band of the pieces, or joins of many blobs in one piece
    // would have no cell to go to.
    bandwidth = std::max(bandwidth, piece->ratings->bandwidth());
  }
  auto joined = std::make_unique<WERD_RES>(*core);
  joined->ResetResults();
  joined->DropChoices();
  joined->ClearRatings();
  joined->chopped_word = new PolygonWord;
  joined->ratings = new MATRIX(total_blobs, bandwidth);
  auto* choice = new WERD_CHOICE(core->uch_set);
  float rating = 0.0f;
  int offset = 0;
  for (int p = 0; p < 3; ++p) {
    WERD_RES* piece = pieces[p];
    if (piece == nullptr) continue;
    for (PolygonBlob* blob : piece->chopped_word->blobs) {
      joined->chopped_word->blobs.push_back(new PolygonBlob(*blob));
    }
    // The ratings cells move over, shifted by the blobs before the piece.
    MATRIX* ratings = piece->ratings;
    for (int col = 0; col < ratings->dimension(); ++col) {
      for (int row = col; row < std::min(ratings->dimension(), col + ratings->bandwidth()); ++row) {
        BLOB_CHOICE_LIST* list = ratings->get(col, row);
        if (list == nullptr) continue;
        if (joined->ratings->valid(offset + col, offset + row)) {
          joined->ratings->put(offset + col, offset + row, list);
          // Clearing the source cell leaves the list with a single owner; otherwise the piece's
          // matrix and the joined one would both hold it. With a prefix of 2 blobs, core cell (1,
          // 2) lands in (3, 4).
          ratings->put(col, row, nullptr);
        }
      }
    }
    const WERD_CHOICE& best = *piece->best_choice;
    for (unsigned i = 0; i < best.length(); ++i) {
      // Characters are appended with rating 0 because the total is set once, after the loop, from
      // the sum of the pieces' ratings. The state, meaning the blobs per character, is also
      // written to best_segmentation so that the two agree.
      choice->append_unichar_id(best.unichar_id(i), best.state(i), 0.0f, best.certainty(i));
      choice->set_position(choice->length() - 1, p == 1 ? best.BlobPosition(i) : positions[p]);
      joined->best_segmentation.push_back(static_cast<int>(best.state(i)));
    }
    rating += best.rating();
    offset += piece->chopped_word->NumBlobs();
  }
  choice->set_rating(rating);
  choice->set_permuter(core->best_choice->permuter());
  // The raw choice is copied before the choice itself is handed to OfferChoice. The setup calls
  // after it rebuild the derived data, and the reject map takes its length from the best choice,
  // so the choice must be in place by then.
  joined->raw_choice = new WERD_CHOICE(*choice);
  joined->OfferChoice(1, false, choice);
  joined->SetupChunkWidthsAndGaps();
  joined->SetupBoundarySeams();
  joined->RebuildBestState();
  joined->SetupBoxWord();
  joined->reject_map.initialise(static_cast<int16_t>(joined->best_choice->length()));
  joined->vell_failed = false;
  joined->done = true;
  return joined;
}

namespace {

const char* ScriptPosText(ScriptPos pos) {
  return pos == SP_SUPER ? "super" : pos == SP_SUB ? "sub" : "normal";
}

// Cuts the word into up to three pieces by chopped blobs, reads them and joins them.
// *good tells whether the leading and trailing pieces were believable; the retry counts
// (characters of the revised word) are set when they were not.
std::unique_ptr<WERD_RES> SplitAndReadScripts(const PositionFixSettings& settings,
                                              const ReadChoppedRange& read, const WERD_RES& word,
                                              int leading_blobs, float leading_certainty,
                                              ScriptPos leading_pos, int trailing_blobs,
                                              float trailing_certainty, ScriptPos trailing_pos,
                                              bool* good, int* retry_leading,
                                              int* retry_trailing) {
  *good = false;
  *retry_leading = *retry_trailing = 0;
  const int total = word.chopped_word->NumBlobs();
  const int debug = settings.superscript_debug;
  // At least one blob must remain for the middle, since JoinPieces cannot work without a core.
  if (leading_blobs + trailing_blobs >= total) return nullptr;
  std::unique_ptr<WERD_RES> prefix, suffix;
  if (leading_blobs > 0) {
    if (debug >= 3) tprintf(" recognizing first %d chopped blobs\n", leading_blobs);
    prefix = read(word, 0, leading_blobs, true);
    if (prefix == nullptr) return nullptr;
    if (debug >= 2) {
      tprintf(" The leading bits look like %s %s\n", ScriptPosText(leading_pos),
              prefix->BestText().c_str());
    }
  }
  if (trailing_blobs > 0) {
    if (debug >= 3) tprintf(" recognizing last %d chopped blobs\n", trailing_blobs);
    suffix = read(word, total - trailing_blobs, total, true);
    if (suffix == nullptr) return nullptr;
    if (debug >= 2) {
      tprintf(" The trailing bits look like %s %s\n", ScriptPosText(trailing_pos),
              suffix->BestText().c_str());
    }
  }
  int unused = 0;
  // Each end must now be read a little better than before: with the default factor of 0.97, an
  // original worst certainty of -5 requires at least -4.85 from every character. The prefix
  // reports its initial good run and the suffix its final one, as those lie at the outer ends of
  // the word.
  const bool good_prefix =
      prefix == nullptr ||
      ScriptPiecesBelievable(settings, *prefix,
                             static_cast<float>(settings.superscript_bettered_certainty *
                                                leading_certainty),
                             retry_leading, &unused);
  const bool good_suffix =
      suffix == nullptr ||
      ScriptPiecesBelievable(settings, *suffix,
                             static_cast<float>(settings.superscript_bettered_certainty *
                                                trailing_certainty),
                             &unused, retry_trailing);
  *good = good_prefix && good_suffix;
  // With no believable character at either end there is nothing to retry. Otherwise the middle is
  // read and joined even though *good is false, because the caller takes the retry's blob counts
  // from the joined word's segmentation.
  if (!*good && *retry_leading == 0 && *retry_trailing == 0) return nullptr;
  if (debug >= 3) {
    tprintf(" recognizing middle %d chopped blobs\n", total - leading_blobs - trailing_blobs);
  }
  // The middle is read with the usual vertical-position penalties, unlike the two ends.
  std::unique_ptr<WERD_RES> core = read(word, leading_blobs, total - trailing_blobs, false);
  if (core == nullptr) return nullptr;
  std::unique_ptr<WERD_RES> joined = JoinPieces(std::move(prefix), leading_pos, std::move(core),
                                                std::move(suffix), trailing_pos);
  if (joined != nullptr && debug >= 1) {
    tprintf("%s superscript fix: %s\n", *good ? "ACCEPT" : "REJECT", joined->BestText().c_str());
  }
  return joined;
}

// The number of chopped blobs of the first (or, from_end, the last) count characters.
int ChoppedBlobsOf(const WERD_RES& word, int count, bool from_end) {
  const int size = static_cast<int>(word.best_segmentation.size());
  int blobs = 0;
  // The size bound makes a count beyond the segmentation return all blobs. With {1, 2, 1, 3} and a
  // count of 2, the result is 3 from the start and 4 from the end.
  for (int i = 0; i < count && i < size; ++i) {
    blobs += word.best_segmentation[from_end ? size - 1 - i : i];
  }
  return blobs;
}

}  // namespace

// Collects candidates from whole characters and from pieces of the characters next to them, splits
// the word there, and replaces it only if the new ends are believable. A split that is not good
// enough is retried once with shorter ends. Failed words and words flagged W_REP_CHAR are skipped.
bool FixScriptPieces(const PositionFixSettings& settings, const ReadChoppedRange& read,
                     WERD_RES* word) {
  if (word->vell_failed || word->best_choice == nullptr || word->chopped_word == nullptr ||
      (word->word != nullptr && word->word->flag(W_REP_CHAR))) {
    return false;
  }
  ScriptCandidates c = FindScriptCandidates(settings, *word);
  const int chars = static_cast<int>(word->best_choice->length());
  int rest_leading = 0, rest_trailing = 0;
  // At least one character must lie outside the runs, which keeps k_trail and k_lead valid
  // indices. A threshold of 0 means no usable average, and with it every negative certainty would
  // pass as unlikely.
  if (c.leading + c.trailing < chars && c.unlikely_threshold < 0.0f) {
    int leading, trailing;
    ScriptPos leading_pos, trailing_pos;
    // The character next to the trailing run may itself end in outlier pieces.
    const int k_trail = chars - 1 - c.trailing;
    if (word->best_choice->unichar_id(k_trail) != 0 &&
        word->best_choice->certainty(k_trail) <= c.unlikely_threshold) {
      CountOutlierPieces(settings, *word, k_trail, &leading, &leading_pos, &trailing,
                         &trailing_pos);
      rest_trailing = trailing;
      // Extra pieces may extend an existing run only if they are on the same side of the line.
      // rest_trailing counts chopped blobs, while c.trailing counts characters, so the two can be
      // added only after conversion.
      if (c.trailing > 0 && trailing_pos != c.trailing_pos) rest_trailing = 0;
      if (rest_trailing > 0) {
        if (c.trailing == 0) c.trailing_pos = trailing_pos;
        c.trailing_certainty =
            std::min(c.trailing_certainty, word->best_choice->certainty(k_trail));
      }
    }
    const int k_lead = c.leading;
    // If pieces were taken from the character before the trailing run and it is the last one left,
    // it must not be cut from the front as well. With 5 characters and runs of 2 and 2, k_lead and
    // k_trail are both 2.
    if ((rest_trailing == 0 || c.leading + c.trailing + 1 < chars) &&
        word->best_choice->unichar_id(k_lead) != 0 &&
        word->best_choice->certainty(k_lead) <= c.unlikely_threshold) {
      CountOutlierPieces(settings, *word, k_lead, &leading, &leading_pos, &trailing,
                         &trailing_pos);
      rest_leading = leading;
      if (c.leading > 0 && leading_pos != c.leading_pos) rest_leading = 0;
      if (rest_leading > 0) {
        if (c.leading == 0) c.leading_pos = leading_pos;
        c.leading_certainty = std::min(c.leading_certainty, word->best_choice->certainty(k_lead));
      }
    }
  }
  if (c.leading + c.trailing + rest_leading + rest_trailing == 0) return false;
  if (settings.superscript_debug >= 1) {
    tprintf("Candidate for superscript detection: %s (", word->BestText().c_str());
    if (c.leading + rest_leading > 0) {
      tprintf("%d.%d %s-leading ", c.leading, rest_leading, ScriptPosText(c.leading_pos));
    }
    if (c.trailing + rest_trailing > 0) {
      tprintf("%d.%d %s-trailing ", c.trailing, rest_trailing, ScriptPosText(c.trailing_pos));
    }
    tprintf(")\n");
  }
  if (settings.superscript_debug >= 2) {
    tprintf(" Certainties -- Average: %.2f  Unlikely thresh: %.2f  ", c.average,
            c.unlikely_threshold);
    if (c.leading > 0) tprintf("Orig. leading (min): %.2f  ", c.leading_certainty);
    if (c.trailing > 0) tprintf("Orig. trailing (min): %.2f  ", c.trailing_certainty);
    tprintf("\n");
  }
  // Characters become blobs here, and the loose pieces are added. Two leading characters of 2 and
  // 1 blobs with one extra piece give 4.
  const int leading_blobs = ChoppedBlobsOf(*word, c.leading, false) + rest_leading;
  const int trailing_blobs = ChoppedBlobsOf(*word, c.trailing, true) + rest_trailing;
  bool good = false;
  int retry_leading = 0, retry_trailing = 0;
  std::unique_ptr<WERD_RES> revised = SplitAndReadScripts(
      settings, read, *word, leading_blobs, c.leading_certainty, c.leading_pos, trailing_blobs,
      c.trailing_certainty, c.trailing_pos, &good, &retry_leading, &retry_trailing);
  if (revised == nullptr) return false;
  if (!good) {
    // Once more with only the believable characters at the ends of the revised word.
    const int again_leading = ChoppedBlobsOf(*revised, retry_leading, false);
    const int again_trailing = ChoppedBlobsOf(*revised, retry_trailing, true);
    // This call splits the revised word, not the original, but keeps the original certainties as
    // the standard to beat. The old revised word is passed by reference and stays alive until the
    // new result is assigned.
    revised = SplitAndReadScripts(settings, read, *revised, again_leading, c.leading_certainty,
                                  c.leading_pos, again_trailing, c.trailing_certainty,
                                  c.trailing_pos, &good, &retry_leading, &retry_trailing);
    if (revised == nullptr || !good) return false;
  }
  // The word is changed here for the first time, so every earlier return leaves its reading as it
  // was.
  word->ConsumeWordResults(revised.get());
  return true;
}

}  // namespace vellacore
