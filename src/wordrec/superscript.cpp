// Trained x-height refit and the sub/superscript candidates of legacy words.
#include "wordrec/superscript.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/blobs.h"
#include "ccstruct/fontinfo.h"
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

bool AlnumChar(const UnicharSet& charset, UnicharId id) {
  return charset.contains_unichar_id(id) && (charset.get_isalpha(id) || charset.get_isdigit(id));
}

}  // namespace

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

int CountTopMisfits(const WERD_RES& word, const PositionFixSettings& settings) {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr || word.rebuilt_word == nullptr || word.uch_set == nullptr) return 0;
  const UnicharSet& charset = *word.uch_set;
  const int tol = settings.x_ht_acceptance_tolerance;
  const int count = std::min<int>(choice->length(), word.rebuilt_word->NumBlobs());
  int misfits = 0;
  for (int i = 0; i < count; ++i) {
    const UnicharId id = choice->unichar_id(i);
    if (!AlnumChar(charset, id)) continue;
    int min_bottom, max_bottom, min_top, max_top;
    charset.get_top_bottom(id, &min_bottom, &max_bottom, &min_top, &max_top);
    if (max_top - min_top > kMaxUsefulTopRange) continue;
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
      if (min_bottom <= bottom + tol && bottom - tol <= max_bottom &&
          min_top > kBlnBaselineOffset && max_top - kBlnBaselineOffset >= kBlnXHeight &&
          misfit > 0) {
        const int lo = DivRounded(height * kBlnXHeight, max_top - kBlnBaselineOffset);
        const int hi = DivRounded(height * kBlnXHeight, min_top - kBlnBaselineOffset);
        for (int x = std::max(lo, 0); x <= std::min(hi, 254); ++x) tops.add(x, misfit);
        if (debug >= 2) tprintf(" xht range min=%d, max=%d\n", lo, hi);
      } else if ((min_bottom > bottom + tol || bottom - tol > max_bottom) && shift == 0) {
        int weight = std::abs(min_bottom - bottom);
        if (max_bottom > min_bottom) weight /= max_bottom - min_bottom;
        for (int s = min_bottom - bottom; s <= max_bottom - bottom; ++s) shifts.add(s, weight);
        if (debug >= 2) {
          tprintf(" bottom shift min=%d, max=%d\n", min_bottom - bottom, max_bottom - bottom);
        }
      } else {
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
  const float y_scale = word.denorm.y_scale() != 0.0f ? word.denorm.y_scale() : 1.0f;
  *baseline_shift = -shift / y_scale;
  if (debug >= 2) tprintf("baseline shift=%g\n", *baseline_shift);
  if (tops.get_total() > 0) {
    const double x = tops.median();
    if (debug >= 2) {
      tprintf("Median xht=%f\n", x);
      tprintf("Mode20:A: New x-height = %f (norm), %f (orig)\n", x, x / y_scale);
    }
    if (std::fabs(x - kBlnXHeight) >= settings.x_ht_min_change) {
      return static_cast<float>(x / y_scale);
    }
  }
  return shift != 0 ? word.x_height : 0.0f;
}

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
  const bool accept = new_misfits < old_misfits && (new_choice.certainty() > old_choice.certainty() ||
                                                    new_choice.rating() < old_choice.rating());
  if (settings.debug_x_ht_level >= 1) {
    tprintf("%s %s->%s %s %s\n", word->BestText().c_str(), trial->BestText().c_str(),
            word->x_height_guessed ? "GUESS" : "CERT", trial->x_height_guessed ? "GUESS" : "CERT",
            accept ? "ACCEPTED" : "");
  }
  if (!accept) return false;
  word->ConsumeWordResults(trial.get());
  word->x_height = new_x_height;
  word->baseline_shift = baseline_shift;
  return true;
}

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
      float second_shift = 0.0f;
      const float second = EstimateFittingXHeight(*word, settings, &second_shift);
      if (second >= 0.5f * word->x_height) {
        TryNormalisation(remaining, shift, second, settings, read, word);
      }
    }
    return true;
  }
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
  if (normal >= 3) {
    total -= worst;
    --normal;
  }
  if (normal > 0) {
    c.average = total / normal;
    c.unlikely_threshold = static_cast<float>(settings.superscript_worse_certainty * c.average);
  }
  if (normal == 0 || (c.leading == 0 && c.trailing == 0)) {
    c.leading = c.trailing = 0;
    return c;
  }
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

void CountOutlierPieces(const PositionFixSettings& settings, const WERD_RES& word, int index,
                        int* leading, ScriptPos* leading_pos, int* trailing,
                        ScriptPos* trailing_pos) {
  *leading = *trailing = 0;
  *leading_pos = *trailing_pos = SP_NORM;
  if (word.chopped_word == nullptr || index < 0 ||
      index >= static_cast<int>(word.best_segmentation.size())) {
    return;
  }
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

}  // namespace vellacore
