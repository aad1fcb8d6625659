// Classify: the legacy character classifier of one language — its tables, loaded from the
// language data, and the classification of one normalised piece into ranked choices.
//
// Defines:
//   ShapeClassifier   the interface of a classifier of BlobSamples (swappable by tools)
//   VellClassifier    the static classifier behind that interface
//   Classify          the tables (templates, fonts, shapes, norm prototypes, feature counts)
//                     and ClassifyCharacter, StaticClassify, NormMatch, CorrectedRating,
//                     and the size check of lone characters (ApplyLoneCharacterFit)
//
// Notes:
//   (1) Loading reads inttemp (required), shapetable (optional), pffmtable and normproto
//       (required) and checks every id one table gives into another; a language whose tables
//       do not fit together is refused with a message, never classified.
//   (2) With a shape table the static templates' classes are groups whose configurations
//       each name a shape (through the class's font set); a shape lists characters with the
//       fonts they were seen in. Without one, class ids are character ids and configurations
//       name fonts.
//   (3) Adapted templates (adaptmatch.cpp) are learned from confidently read words; pieces
//       go to the static classifier until some adapted class has a permanent configuration.
//   (4) The tables are read-only after loading; the character set and the parameters are
//       the engine's and must outlive the classifier.
//   (5) A character's norm prototypes, when it has two or more, are the one of the character
//       alone (normalised as single character mode does at a known resolution), then the one
//       of the character in lines, then (vell_legacy_train --lone-clusters) those of groups of
//       alike faces of the character alone, as the trainer writes them. LoneCharacterMisfit
//       takes the groups when there are any, else the first: with one prototype there is none
//       of the character alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ccstruct/fontinfo.h"
#include "ccstruct/ratngs.h"
#include "classify/adaptive.h"
#include "classify/intfx.h"
#include "classify/intmatcher.h"
#include "classify/intproto.h"
#include "classify/normproto.h"
#include "classify/shapetable.h"

namespace vellacore {

struct EngineParams;
class PolygonBlob;
class UnicharSet;
class VelldataManager;
class WERD_RES;

class ShapeClassifier {
 public:
  virtual ~ShapeClassifier() = default;
  // Classifies sample; keep_class is a class to keep whatever its score (-1 for none).
  // Returns the number of results (best first).
  virtual int ClassifySample(const BlobSample& sample, int debug, int keep_class,
                             std::vector<ClassRating>* results) = 0;
};

// Results being gathered for one piece.
struct MatchResults {
  int blob_length = INT32_MAX;
  bool have_non_fragment = false;
  int best_unichar_id = -1;
  int best_match_index = -1;
  float best_rating = 0.0f;
  std::vector<ClassRating> match;
  std::vector<PrunerResult> cp_results;
};

// The part of a piece's classification that does not depend on what the adaptive classifier
// has learned: its features, and what the static templates contribute (the class pruner's
// results and, in order, the ratings offered to the results). Computed ahead of the word
// search, on several threads, by StaticClassification; used by ClassifyCharacter for a piece
// of the same shape (ShapeKey).
struct PreClassified {
  bool made = false;  // features could be extracted
  BlobSample sample;
  FeatureStats stats;
  std::vector<IntFeature> bl_features;
  int blob_length = INT32_MAX;
  std::vector<PrunerResult> cp_results;
  std::vector<ClassRating> offered;
  // The whole classification, when it was made ahead with the adapted templates of generation
  // (see Classify::adaptation_generation); such an entry holds nothing else. The static stage
  // does not need sample.features once made, so they are not kept.
  std::unique_ptr<BLOB_CHOICE_LIST> choices;
  int generation = -1;
};

// Everything of a piece that its features depend on: per outline its points in order with their
// hidden flags, and the piece's normalised and image boxes. Equal keys, equal features.
std::string ShapeKey(const PolygonBlob& blob);

class Classify {
 public:
  Classify(const UnicharSet* unicharset, EngineParams* params);
  ~Classify();
  Classify(const Classify&) = delete;
  Classify& operator=(const Classify&) = delete;

  // Reads the four components; false (with a message) when the classifier cannot work.
  bool Load(VelldataManager* mgr);
  // Takes tables built in memory (training tools, tests); checks them as Load does.
  bool SetTables(IntTemplates templates, FontInfoTable fonts, FontSetTable font_sets,
                 std::unique_ptr<ShapeTable> shapes, std::vector<uint16_t> shape_counts,
                 std::vector<uint16_t> static_counts, NormProtos norm_protos);

  // Classifies a piece in the baseline-normalised frame; fills choices best first.
  void ClassifyCharacter(const PolygonBlob& blob, BLOB_CHOICE_LIST* choices);
  // The static classification of a sample; results sorted best first.
  void StaticClassify(const BlobSample& sample, int keep_class, MatchResults* results);

  // ---- Pre-classification ----
  // The learning-independent part of ClassifyCharacter for blob, and with whole also the rest
  // (which then holds until the adapted templates next change, and needs the adaptive
  // classifier started: CanPreClassifyWhole). Only reads the classifier, so it may run on
  // several threads at once while nothing learns.
  void StaticClassification(const PolygonBlob& blob, bool whole, PreClassified* out) const;
  bool CanPreClassifyWhole() const;
  // Counts every change of the adapted templates.
  int adaptation_generation() const { return adaptation_generation_; }
  // Whether the static stage may be computed ahead: no debug output of it would then be
  // printed out of order.
  bool CanPreClassify() const;
  // Keeps entries for ClassifyCharacter until ClearPreClassified (calling thread only).
  void AddPreClassified(std::string key, PreClassified entry);
  void ClearPreClassified();
  size_t pre_classified_count() const { return pre_classified_.size(); }
  // Classifications that found their piece made ahead, since construction.
  size_t pre_classified_hits() const { return pre_classified_hits_; }
  // 0 (best) .. 1 (worst) fit of the piece's size and position to the character.
  float NormMatch(int unichar_id, const CharNormParams& params, bool debug) const;
  // ---- Lone characters ----
  // Whether the pieces now classified are each a whole character normalised in a known frame
  // (x-height and baseline from the image's resolution, not from the piece): their size and
  // proportions then tell apart characters alike in shape (the dashes by length, 0/O, s/S).
  // Set before the page's pieces are classified (not while pieces are classified ahead).
  void set_lone_character_frame(bool on) { lone_character_frame_ = on; }
  bool lone_character_frame() const { return lone_character_frame_; }
  // How far a lone piece's spreads lie from the character's own, as the negative
  // log-likelihood of its lone norm prototypes (see note 5); false when the character has none.
  bool LoneCharacterMisfit(int unichar_id, const CharNormParams& params, double* misfit) const;
  // Lowers each result's rating by velledit_single_char_fit_weight times its misfit beyond
  // the best-fitting result's (at most kMaxLoneFitPenalty), then re-sorts the results.
  void ApplyLoneCharacterFit(const CharNormParams& params, MatchResults* results) const;
  float CorrectedRating(int unichar_id, float pruner_rating, float matcher_rating, int misses,
                        int bottom, int top, int blob_length, int multiplier,
                        const uint8_t* cn_factors, bool debug) const;

  const IntTemplates& templates() const { return templates_; }
  const FontInfoTable& fonts() const { return fonts_; }
  FontInfoTable* mutable_fonts() { return &fonts_; }
  const FontSetTable& font_sets() const { return font_sets_; }
  const ShapeTable* shape_table() const { return shape_table_.get(); }
  const NormProtos& norm_protos() const { return norm_protos_; }
  const std::vector<uint16_t>& static_counts() const { return static_counts_; }
  const IntegerMatcher& matcher() const { return matcher_; }
  EngineParams* params() const { return params_; }
  ShapeClassifier* static_classifier() { return static_classifier_.get(); }
  // ---- Adaptation (adaptmatch.cpp) ----
  // Empty adapted templates (or, with classify_use_pre_adapted_templates, the file
  // image_base + ".a" when it exists).
  void InitAdaptiveClassifier(const std::string& image_base);
  // New empty current set, no backup, failure count 0.
  void ResetAdaptiveClassifier();
  void StartBackupAdaptiveClassifier();
  // The backup becomes the current set (or, without one, a reset).
  void SwitchAdaptiveClassifier();
  // Before the first pass of a page: switch after failed adaptations, else start a backup
  // once the current set has a permanent class.
  void PrepareAdaptationForPage();
  // Writes the current set to image_base + ".a" when classify_save_adapted_templates is set.
  void SaveAdaptedTemplates(const std::string& image_base) const;
  // Learns the characters of the word's best choice (its pieces are its rebuilt blobs).
  void LearnFromWord(WERD_RES* word);
  // Adapts class_id to the piece with the threshold, in templates (see the notes of
  // adaptmatch.cpp); font_id names the configuration's font.
  void AdaptToChar(const PolygonBlob& blob, int class_id, int font_id, float threshold,
                   AdaptedTemplates* templates);
  AdaptedTemplates* adapted_templates() const { return adapted_.get(); }
  AdaptedTemplates* backup_templates() const { return backup_.get(); }
  int num_adaptations_failed() const { return num_adaptations_failed_; }
  void set_learning(bool enabled) { learning_ = enabled; }

  // The steps of ClassifyCharacter after matching.
  void AddResult(const ClassRating& rating, MatchResults* results) const;
  void AddNoiseResult(MatchResults* results) const;
  // Drops results below best - matcher_bad_match_pad (numeric mode applied), sorts, and keeps
  // at most two punctuation and one digit result.
  void RemoveWeakResults(MatchResults* results) const;
  void ConvertToChoices(const PolygonBlob& blob, const MatchResults& results,
                        BLOB_CHOICE_LIST* choices) const;
  void AddSpeckleChoice(int blob_length, BLOB_CHOICE_LIST* choices) const;

 private:
  bool CheckTables();
  void ComputeCharNormArrays(const CharNormParams& params, std::vector<uint8_t>* char_norm,
                             std::vector<uint8_t>* pruner_norm) const;
  // The static stage of StaticClassify: the ratings it offers to the results, in order.
  void StaticMatches(const BlobSample& sample, int keep_class, PreClassified* out) const;
  // Applies a static stage to results as StaticClassify does.
  void ApplyStaticMatches(const PreClassified& matches, MatchResults* results) const;
  // The ratings ExpandAndCorrect offers, in order, appended to offered.
  void ExpandAndCorrectInto(const ClassRating& matched, int class_id, float pruner_rating,
                            int bottom, int top, int blob_length, int multiplier,
                            const uint8_t* cn_factors, std::vector<ClassRating>* offered) const;
  void ExpandAndCorrect(const ClassRating& matched, int class_id, float pruner_rating, int bottom,
                        int top, int blob_length, int multiplier, const uint8_t* cn_factors,
                        MatchResults* results) const;
  void ExpandAdapted(const ClassRating& matched, int class_id, float pruner_rating, int bottom,
                     int top, int blob_length, const uint8_t* cn_factors,
                     MatchResults* results) const;
  // Adapted classification of the piece; the ambiguity list of the best permanent
  // configuration, or null.
  const std::vector<int>* AdaptedClassify(const std::vector<IntFeature>& bl_features,
                                          const FeatureStats& stats, MatchResults* results) const;
  void AmbiguityClassify(const std::vector<IntFeature>& bl_features, const FeatureStats& stats,
                         const std::vector<int>& ambiguities, MatchResults* results) const;
  // ClassifyCharacter after the lookup; static_ready: piece holds the static matches.
  void ClassifyPiece(const PolygonBlob& blob, const PreClassified& piece, bool static_ready,
                     BLOB_CHOICE_LIST* choices) const;
  // The adapted expected feature counts cover every adapted class.
  void GrowAdaptedCounts();
  void InitAdaptedClass(const PolygonBlob& blob, int class_id, int font_id,
                        AdaptedTemplates* templates);
  int MakeNewTemporaryConfig(int class_id, int font_id,
                             const std::vector<AdaptiveFeature>& features,
                             const std::vector<IntFeature>& int_features, int proto_threshold,
                             int feature_threshold, AdaptedTemplates* templates);
  bool TempConfigReliable(int class_id, const TempConfig& config) const;
  void MakePermanent(AdaptedTemplates* templates, int class_id, int config,
                     const PolygonBlob& blob);
  void LearnPieces(WERD_RES* word, int start, int length, float threshold, const char* text);
  ClassPrunerPads CpPads() const;

  const UnicharSet* unicharset_;
  EngineParams* params_;
  IntTemplates templates_;
  FontInfoTable fonts_;
  FontSetTable font_sets_;
  std::unique_ptr<ShapeTable> shape_table_;
  std::vector<uint16_t> shape_counts_;
  std::vector<uint16_t> static_counts_;
  NormProtos norm_protos_;
  IntegerMatcher matcher_;
  uint32_t all_protos_on_[kMaxNumProtos / 32];
  uint64_t all_configs_on_ = ~uint64_t{0};
  std::unique_ptr<ShapeClassifier> static_classifier_;
  bool loaded_ = false;
  // Per static class, computed once the tables are checked: the expected feature count the
  // class pruner uses, and (with a shape table) the characters of its shapes.
  std::vector<uint16_t> class_expected_counts_;
  std::vector<std::vector<int>> class_unichars_;
  std::unique_ptr<AdaptedTemplates> adapted_;
  std::unique_ptr<AdaptedTemplates> backup_;
  std::vector<uint16_t> adapted_counts_;  // adapted expected feature counts per class
  int num_adaptations_failed_ = 0;
  bool learning_ = true;
  bool lone_character_frame_ = false;
  std::unordered_map<std::string, PreClassified> pre_classified_;  // by ShapeKey
  int adaptation_generation_ = 0;
  size_t pre_classified_hits_ = 0;
};

class VellClassifier : public ShapeClassifier {
 public:
  explicit VellClassifier(Classify* classify) : classify_(classify) {}
  int ClassifySample(const BlobSample& sample, int debug, int keep_class,
                     std::vector<ClassRating>* results) override;

 private:
  Classify* classify_;
};

}  // namespace vellacore
