// The stopper tests of the dictionary set.
#include "dict/stopper.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ccstruct/ratngs.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"

namespace vellacore {

bool CertaintiesAreUniform(const Dict& dict, const WERD_CHOICE& choice, double allowable_badness) {
  const unsigned n = choice.length();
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
  double variance =
      ((sum_sq - worst * worst) * others - (sum - worst) * (sum - worst)) / (others * (n - 2));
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
  if (!dictionary_word && !(dict.reject_offset() > 0.0f)) return false;
  if (dictionary_word && case_ok) {
    const UnicharSet& charset = dict.unicharset();
    int shortest = 0, run = 0;
    const std::vector<UnicharId>& ids = choice.unichar_ids();
    for (size_t i = 0; i <= ids.size(); ++i) {
      if (i < ids.size() && charset.contains_unichar_id(ids[i]) && charset.get_isalpha(ids[i])) {
        ++run;
      } else if (run > 0) {
        shortest = shortest == 0 ? run : std::min(shortest, run);
        run = 0;
      }
    }
    threshold +=
        std::max(0, shortest - config.stopper_smallword_size) * config.stopper_certainty_per_char;
  }
  if (config.stopper_debug_level >= 1) {
    tprintf("Stopper:  Rating = %4.1f, Certainty = %4.1f, Threshold = %4.1f\n", choice.rating(),
            choice.certainty(), threshold);
  }
  const bool uniform = CertaintiesAreUniform(dict, choice, allowable_badness);
  const bool acceptable =
      !dangerous_ambig && xheight != XH_INCONSISTENT && choice.certainty() > threshold && uniform;
  if (!acceptable && config.stopper_debug_level >= 1) {
    tprintf("AcceptableChoice() returned false (no_dang_ambig:%d cert:%.4g thresh:%g uniform:%d)\n",
            !dangerous_ambig, choice.certainty(), threshold, uniform);
  }
  return acceptable;
}

}  // namespace vellacore
