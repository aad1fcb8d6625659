// The class pruner and the integer matcher of the legacy classifier.
//
// Defines:
//   PrunerResult, ClassRating     the pruner's and the matcher's results for one class
//   PrunerSettings                parameters of the class pruner
//   RunClassPruner                coarse class selection from the 2-bit pruner weights
//   IntegerMatcher                per-feature, per-prototype evidence with an 8-bit similarity
//                                 table; scores every configuration of a class
//
// Notes:
//   (1) Everything here is integer arithmetic on the 0..255 feature box, except the ratings
//       handed out (floats in [0, 1]).
//   (2) The matcher's working state lives in each call, so one IntegerMatcher may be shared.
#pragma once

#include <cstdint>
#include <vector>

#include "ccstruct/ratngs.h"
#include "classify/intproto.h"

namespace vellacore {

class UnicharSet;

struct PrunerResult {
  int class_id = 0;
  float rating = 0.0f;
};

struct ClassRating {
  int32_t unichar_id = -1;
  float rating = 0.0f;  // higher is better
  bool adapted = false;
  uint8_t config = 0;
  uint16_t feature_misses = 0;
  std::vector<ScoredFont> fonts;  // (configuration or font id, score)
};

struct PrunerSettings {
  int threshold = 229;
  int multiplier = 15;
  int cutoff_strength = 7;
  int debug_level = 0;
  bool disable_fragments = true;
};

// normalisation_factors and expected_counts may be null. charset (for the enabled and
// fragment tests) is used only when use_charset_flags. keep_class -1 for none.
void RunClassPruner(const IntTemplates& templates, int num_features, int keep_class,
                    const IntFeature* features, const uint8_t* normalisation_factors,
                    const uint16_t* expected_counts, const UnicharSet* charset,
                    bool use_charset_flags, const PrunerSettings& settings,
                    std::vector<PrunerResult>* results);

class IntegerMatcher {
 public:
  IntegerMatcher();
  // proto_mask: 16 words (512 bits); config_mask: the configurations to score (bit c).
  // debug_flags as matcher_debug_flags. Fills rating, config, feature_misses and one font
  // entry per configuration (id = configuration index, score = its normalised sum).
  void Match(const IntClass& int_class, const uint32_t* proto_mask, uint64_t config_mask,
             int num_features, const IntFeature* features, int debug_flags, int debug_level,
             ClassRating* result) const;
  // Matches with the prototype evidences kept: proto_evidence receives, per prototype, the
  // sum of its first min(length, 24) evidences; config_evidence per feature the best
  // configuration evidence. Used by adaption.
  void MatchDetailed(const IntClass& int_class, const uint32_t* proto_mask, uint64_t config_mask,
                     int num_features, const IntFeature* features, int debug_flags,
                     std::vector<int>* proto_evidence, std::vector<int>* feature_evidence,
                     ClassRating* result) const;
  uint8_t similarity(int index) const { return similarity_[index]; }

 private:
  uint8_t similarity_[512];
};

}  // namespace vellacore
