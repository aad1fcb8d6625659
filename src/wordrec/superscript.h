// Position fixes of legacy words after their second reading: the trained x-height refit,
// which re-estimates a word's x-height and baseline from the top/bottom ranges the character
// set records for each character and re-reads the word under the new normalisation, and the
// sub/superscript fix, which splits leading and trailing characters that sit clearly above
// or below the line off the word and reads them without vertical-position penalties.
//
// Defines:
//   PositionFixSettings     the knobs (from EngineParams)
//   CountTopMisfits         characters whose blob top lies outside their trained top range
//   EstimateFittingXHeight  the x-height (and baseline shift) that makes the tops fit
//   RefitXHeight            tries that x-height through a caller-supplied re-reading
//   PieceScriptPos          SP_NORM, SP_SUB or SP_SUPER of one normalised blob box
//   ScriptCandidates, FindScriptCandidates, CountOutlierPieces
//   ScriptPiecesBelievable  whether a re-read leading/trailing piece is believable
//   JoinPieces              prefix, core and suffix results joined into one word result
//   FixScriptPieces         the sub/superscript fix through a caller-supplied piece reader
//
// The word's recognition lives above this module, so both fixes take a function that reads
// a word: the refit one that sets up and recognises a fresh copy of the layout word with a
// given x-height and baseline shift, the script fix one that recognises a range of the
// word's chopped blobs (with or without the vertical-position penalties).
#pragma once

#include <functional>
#include <memory>

#include "ccstruct/ratngs.h"

namespace vellacore {

class TBOX;
class WERD_RES;
struct EngineParams;

struct PositionFixSettings {
  int debug_x_ht_level = 0;
  int x_ht_acceptance_tolerance = 8;
  int x_ht_min_change = 8;
  int superscript_debug = 0;
  double superscript_worse_certainty = 2.0;
  double superscript_bettered_certainty = 0.97;
  double superscript_scaledown_ratio = 0.4;
  double subscript_max_y_top = 0.5;
  double superscript_min_y_bottom = 0.3;
  static PositionFixSettings FromParams(const EngineParams& params);
};

// ---- Trained x-height refit ----

int CountTopMisfits(const WERD_RES& word, const PositionFixSettings& settings);
// The x-height (in image pixels) that would make the word's characters fit their top
// ranges, or 0 when none is worth trying; *baseline_shift receives the baseline shift (image
// pixels) that would make their bottoms fit.
float EstimateFittingXHeight(const WERD_RES& word, const PositionFixSettings& settings,
                             float* baseline_shift);
// Sets up and recognises a fresh copy of the word's layout word with the given x-height and
// baseline shift; null when that fails.
using ReadWithNormalisation =
    std::function<std::unique_ptr<WERD_RES>(float x_height, float baseline_shift)>;
// Re-reads the word with the new normalisation and takes over the trial's results when it
// has fewer misfits and a better certainty or rating.
bool TryNormalisation(int old_misfits, float baseline_shift, float new_x_height,
                      const PositionFixSettings& settings, const ReadWithNormalisation& read,
                      WERD_RES* word);
// Whether the word was replaced.
bool RefitXHeight(const PositionFixSettings& settings, const ReadWithNormalisation& read,
                  WERD_RES* word);

// ---- Sub/superscript fix ----

ScriptPos PieceScriptPos(const PositionFixSettings& settings, const TBOX& box);

struct ScriptCandidates {
  int leading = 0, trailing = 0;  // characters
  ScriptPos leading_pos = SP_NORM, trailing_pos = SP_NORM;
  float leading_certainty = 0.0f, trailing_certainty = 0.0f;
  float average = 0.0f;
  float unlikely_threshold = 0.0f;
};
ScriptCandidates FindScriptCandidates(const PositionFixSettings& settings, const WERD_RES& word);
// The runs of outlier pieces at the start and the end of character index's chopped blobs.
void CountOutlierPieces(const PositionFixSettings& settings, const WERD_RES& word, int index,
                        int* leading, ScriptPos* leading_pos, int* trailing,
                        ScriptPos* trailing_pos);
// word is a re-read piece; threshold the certainty each character must reach. On false,
// *left_ok and *right_ok receive the lengths of the initial and final runs of good characters.
bool ScriptPiecesBelievable(const PositionFixSettings& settings, const WERD_RES& word,
                            float threshold, int* left_ok, int* right_ok);

// Recognises chopped blobs [first, end) of word as a word of its own (without the
// classifier's vertical-position penalties when no_position_penalty is set); the result's
// chopped_word holds copies of those blobs, normalised as in word. Null when nothing is read.
using ReadChoppedRange = std::function<std::unique_ptr<WERD_RES>(
    const WERD_RES& word, int first, int end, bool no_position_penalty)>;
// Joins the pieces (prefix and suffix may be null; core may not) into one result on a copy of
// core's settings: chopped blobs, ratings, states, characters and certainties in order; the
// prefix's characters get prefix_pos and the suffix's suffix_pos.
std::unique_ptr<WERD_RES> JoinPieces(std::unique_ptr<WERD_RES> prefix, ScriptPos prefix_pos,
                                     std::unique_ptr<WERD_RES> core,
                                     std::unique_ptr<WERD_RES> suffix, ScriptPos suffix_pos);
// Whether the word was replaced.
bool FixScriptPieces(const PositionFixSettings& settings, const ReadChoppedRange& read,
                     WERD_RES* word);

}  // namespace vellacore
