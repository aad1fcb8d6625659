// Placement of the small outlines that layout analysis held back from a word (accents, dots,
// specks: the word's rejected blobs): into one of the word's blobs, as blobs of their own, or
// back among the rejected blobs, whichever the classifier likes.
//
// Defines:
//   NoiseSettings       the certainty hinge points and the caps of the placement
//   NoiseScorer         how well a blob (or a new blob) reads with some outlines added
//   ChooseNoiseOutlines the best subset of candidate outlines for one blob, removed greedily
//   PlaceNoiseOutlines  both stages for one word
//
// Notes:
//   (1) An outline overlapping a blob of the word is first tried on that blob. The others go,
//       in runs of neighbours, to the blob on their left, to the blob on their right, or form a
//       blob of their own, the first that reads well enough.
//   (2) Only the first outline of each rejected blob takes part; its other outlines are
//       dropped when the blob is taken apart.
#pragma once

#include <functional>
#include <vector>

namespace vellacore {

class C_BLOB;
class C_OUTLINE;
class WERD;
struct EngineParams;

struct NoiseSettings {
  double cert_basechar = -8.0;
  double cert_disjoint = -1.0;
  double cert_punc = -3.0;
  double cert_factor = 0.375;
  int max_per_blob = 8;
  int max_per_word = 16;
  int debug = 0;

  static NoiseSettings FromParams(const EngineParams& params);
};

// The score of blob with the outlines added in front of its own: the certainty of its best
// reading. With a null blob the outlines form a new blob, scored as -c²/r (c certainty, r
// rating of its reading; 0 when r is not positive). The outlines are not changed.
using NoiseScorer =
    std::function<float(const C_BLOB* blob, const std::vector<const C_OUTLINE*>& outlines)>;

// selected (one flag per outline, at least one set) is narrowed to the subset that scores best
// on blob (or as a new blob), dropping one outline at a time while that helps. True, with
// selected updated, when the best score reaches the target: threshold for a new blob, else
// between the blob's own score and threshold by cert_factor.
bool ChooseNoiseOutlines(const NoiseSettings& settings, const NoiseScorer& scorer, double threshold,
                         const C_BLOB* blob, const std::vector<const C_OUTLINE*>& outlines,
                         std::vector<bool>* selected);

// Places the word's rejected outlines. Returns whether any went into the word. *fuzzy_word is
// set when a new blob was put before the word's first blob of a word without fuzzy-space
// flags, *fuzzy_next when one was put after its last blob.
bool PlaceNoiseOutlines(const NoiseSettings& settings, const NoiseScorer& scorer, WERD* word,
                        bool* fuzzy_word, bool* fuzzy_next);

}  // namespace vellacore
