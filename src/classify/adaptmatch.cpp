// Adaptation of the legacy classifier to the document: learning characters of confidently
// read words into adapted templates, classifying with them, and their lifecycle.
//
// Notes:
//   (1) A class starts from the outline features of its first piece (one prototype per
//       segment, configuration 0). Later pieces are matched against the configurations of
//       their font: a good match counts towards making that configuration permanent, a poor
//       one makes a new configuration from the prototypes that matched and new prototypes
//       for the features that did not.
//   (2) The adaption thresholds are computed per call; the engine's parameters
//       classify_adapt_proto_threshold and classify_adapt_feature_threshold are not changed.
//   (3) Template limits (64 configurations, 512 prototypes) abandon an adaptation and count
//       it as failed, so that the next page starts from the backup set.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ccstruct/blobs.h"
#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/fileio.h"
#include "ccutil/globalparams.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "classify/classify.h"

namespace vellacore {

namespace {

// Maps a float feature to the byte coordinates the integer matcher takes. Adding 0.5 to x puts the
// mean at 128, and adding 0.25 to y undoes the subtraction of 64, so a feature at (0, 0) becomes X
// 128, Y 64. Positions outside the box are clamped to its edge, not wrapped.
IntFeature ToIntFeature(const AdaptiveFeature& f) {
  IntFeature out;
  out.X =
      static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor((f.x + 0.5) * 256.0)), 0, 255));
  out.Y =
      static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor((f.y + 0.25) * 256.0)), 0, 255));
  // Directions are cyclic, so they wrap where positions clamp. The remainder of a negative number
  // is negative in C++, hence the correction: -0.25 turns gives -64, then 192.
  int direction = static_cast<int>(std::floor(f.direction * 256.0)) % 256;
  if (direction < 0) direction += 256;
  out.Theta = static_cast<uint8_t>(direction);
  return out;
}

// Distance between two directions in turns, taking the shorter way round: 0.95 and 0.05 differ by
// 0.9 directly, so the result is 0.1. Both arguments must lie within one turn of each other.
float AngleDelta(float a, float b) {
  float d = std::fabs(a - b);
  return d > 0.5f ? 1.0f - d : d;
}

}  // namespace

// Gathers the pads in the order AddProtoToClassPruner expects, index 0 loose to index 2 tight.
// MakePermanent fetches them once and uses them for all the prototypes it promotes.
ClassPrunerPads Classify::CpPads() const {
  ClassPrunerPads pads;
  pads.angle[0] = classify_cp_angle_pad_loose;
  pads.angle[1] = classify_cp_angle_pad_medium;
  pads.angle[2] = classify_cp_angle_pad_tight;
  pads.end[0] = classify_cp_end_pad_loose;
  pads.end[1] = classify_cp_end_pad_medium;
  pads.end[2] = classify_cp_end_pad_tight;
  pads.side[0] = classify_cp_side_pad_loose;
  pads.side[1] = classify_cp_side_pad_medium;
  pads.side[2] = classify_cp_side_pad_tight;
  return pads;
}

// Installs an empty set first and replaces it only after a file has been read completely, so each
// early return leaves a usable classifier. Any backup set and the failure count are dropped as
// well.
void Classify::InitAdaptiveClassifier(const std::string& image_base) {
  // The methods that change adaptation state raise this counter on entry, before their early
  // returns. A new value therefore does not prove that a template changed, and learning one word
  // raises it several times.
  ++adaptation_generation_;
  adapted_ = NewAdaptedTemplates(unicharset_->size());
  backup_.reset();
  num_adaptations_failed_ = 0;
  adapted_counts_.assign(unicharset_->size(), 0);
  if (!params_->classify_use_pre_adapted_templates) return;
  const std::string path = image_base + ".a";
  if (!FileExists(path)) return;
  tprintf("\nReading pre-adapted templates from %s ...\n", path.c_str());
  TFile fp;
  // Reading goes into a separate object, so a file that fails halfway leaves nothing behind in
  // adapted_. A file with more classes than the character set is refused, because its extra ids
  // would have no character.
  auto read = std::make_unique<AdaptedTemplates>();
  if (!fp.OpenFile(path) || !ReadAdaptedTemplates(&fp, read.get()) ||
      read->Templates.NumClasses() > unicharset_->size()) {
    tprintf("Cannot read the adapted templates %s; starting without them\n", path.c_str());
    return;
  }
  // Classes the file does not have stay empty.
  while (read->Templates.NumClasses() < unicharset_->size()) {
    auto int_class = std::make_unique<IntClass>();
    int_class->font_set_id = 0;
    // AddIntClass accepts just the next id of the set, which is the current class count. The Class
    // vector must grow in step, because both vectors are indexed by the same class id.
    AddIntClass(&read->Templates, read->Templates.NumClasses(), std::move(int_class));
    read->Class.push_back(std::make_unique<AdaptedClass>());
  }
  tprintf("%d classes, %d permanent\n", read->NumNonEmptyClasses, read->NumPermClasses);
  adapted_ = std::move(read);
  for (int c = 0; c < unicharset_->size() && c < static_cast<int>(static_counts_.size()); ++c) {
    adapted_counts_[c] = static_counts_[c];
  }
}

// Unlike InitAdaptiveClassifier, this does not look for a file of pre-adapted templates: learning
// restarts from nothing, with zero counts and no backup.
void Classify::ResetAdaptiveClassifier() {
  ++adaptation_generation_;
  if (params_->classify_learning_debug_level > 0) {
    tprintf("Resetting adaptive classifier (NumAdaptationsFailed=%d)\n", num_adaptations_failed_);
  }
  adapted_ = NewAdaptedTemplates(unicharset_->size());
  adapted_counts_.assign(unicharset_->size(), 0);
  backup_.reset();
  num_adaptations_failed_ = 0;
}

// Starts an empty second set, discarding a previous backup. While it exists, LearnPieces teaches
// each character to both sets, so the backup holds what was learned since this call.
void Classify::StartBackupAdaptiveClassifier() {
  ++adaptation_generation_;
  backup_ = NewAdaptedTemplates(unicharset_->size());
}

void Classify::SwitchAdaptiveClassifier() {
  ++adaptation_generation_;
  // With no backup to fall back on, the switch becomes a full reset.
  if (backup_ == nullptr) {
    ResetAdaptiveClassifier();
    return;
  }
  if (params_->classify_learning_debug_level > 0) {
    tprintf("Switch to backup adaptive classifier (NumAdaptationsFailed=%d)\n",
            num_adaptations_failed_);
  }
  // The move leaves backup_ null, so learning goes to a single set until
  // StartBackupAdaptiveClassifier runs again.
  adapted_ = std::move(backup_);
  num_adaptations_failed_ = 0;
}

// Chooses the sets for the coming page. After a failed adaptation the backup takes over;
// otherwise, once some class is permanent, a new backup is started. For example, if page 5 starts
// a backup and then hits a template limit, page 6 begins with what page 5 taught the backup.
void Classify::PrepareAdaptationForPage() {
  ++adaptation_generation_;
  if (adapted_ == nullptr) InitAdaptiveClassifier("");
  // This test has to come first: starting a new backup would throw away the one that a failure is
  // about to need.
  if (num_adaptations_failed_ > 0) {
    SwitchAdaptiveClassifier();
  } else if (adapted_->NumPermClasses > 0) {
    StartBackupAdaptiveClassifier();
  }
}

// Saves the current set, not the backup. The templates are serialised into memory, and the path is
// handed over only in CloseWrite, after the whole set has been written without error.
void Classify::SaveAdaptedTemplates(const std::string& image_base) const {
  if (!params_->classify_save_adapted_templates || adapted_ == nullptr) return;
  const std::string path = image_base + ".a";
  tprintf("\nSaving adapted templates to %s ...", path.c_str());
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  if (!WriteAdaptedTemplates(&fp, *adapted_, unicharset_->size()) || !fp.CloseWrite(path)) {
    tprintf("Unable to save adapted templates to %s!\n", path.c_str());
    return;
  }
  tprintf("\n");
}

// Builds the first configuration of a class from the polygon segments of one piece. The class must
// be empty, as AdaptToChar checks: prototype ids are expected to run from 0, and the non-empty
// class count goes up by one per call.
void Classify::InitAdaptedClass(const PolygonBlob& blob, int class_id, int font_id,
                                AdaptedTemplates* templates) {
  ++adaptation_generation_;
  std::vector<AdaptiveFeature> features;
  if (!ExtractOutlineFeatures(blob, &features) || features.empty() || features.size() > 200) {
    return;
  }
  IntClass* int_class = templates->Templates.classes[class_id].get();
  AdaptedClass* adapted = templates->Class[class_id].get();
  auto config = std::make_unique<TempConfig>();
  // Sized in advance for ids 0 to n - 1. The word count rounds up: 32 features give (31 + 32) / 32
  // = 1 word and 40 give (39 + 32) / 32 = 2.
  config->MaxProtoId = static_cast<int16_t>(features.size() - 1);
  config->ProtoVectorSize = static_cast<uint8_t>((config->MaxProtoId + 32) / 32);
  config->Protos.assign(config->ProtoVectorSize, 0);
  config->FontinfoId = font_id;
  // The expected counts belong to the current set, so teaching the same character to the backup
  // leaves them alone.
  if (templates == adapted_.get() && class_id < static_cast<int>(static_counts_.size())) {
    adapted_counts_[class_id] = static_counts_[class_id];
  }
  const double pico = classify_pico_feature_length;
  int length = 0;
  std::vector<int> new_protos;
  for (const AdaptiveFeature& feature : features) {
    const int id = int_class->AddProto();
    // When the class can take no more prototypes, the remaining segments are dropped and the
    // configuration is built from those already added.
    if (id < 0) break;
    FloatProto proto;
    proto.X = feature.x;
    // Features measure y from 64 but prototypes from 128, as they do x, so a quarter of the box is
    // subtracted. A feature y of 0 becomes -0.25, and -0.25 + 0.5 gives the same 64 / 256 that
    // ToIntFeature reaches with 0 + 0.25.
    proto.Y = feature.y - 0.25f;
    proto.Angle = feature.direction;
    proto.Length = feature.length;
    FillProtoCoefficients(&proto);
    config->Protos[id / 32] |= 1u << (id % 32);
    ConvertProto(proto, id, pico, int_class);
    AddProtoToProtoPruner(proto, id, pico, classify_pp_angle_pad, classify_pp_end_pad,
                          classify_pp_side_pad, int_class);
    // The float form is kept until the prototype becomes permanent, because MakePermanent needs it
    // to fill the class pruner.
    adapted->TempProtos.push_back({static_cast<uint16_t>(id), proto});
    new_protos.push_back(id);
  }
  const int config_id = int_class->AddConfig();
  for (int id : new_protos) {
    // Writing to word 0 alone is enough here, since the first configuration of an empty class has
    // an id below 32. MakeNewTemporaryConfig has to handle both words.
    int_class->proto(id).Configs[0] |= 1u << config_id;
    length += int_class->ProtoLengths[id];
  }
  // The total is capped because the field has 16 bits and would otherwise wrap to a small length.
  int_class->ConfigLengths[config_id] = static_cast<uint16_t>(std::min(length, 65535));
  adapted->temp[config_id] = std::move(config);
  ++templates->NumNonEmptyClasses;
  if (params_->classify_learning_debug_level > 0) {
    tprintf("Added new class '%s' with class id %d and %zu protos.\n",
            unicharset_->text_of(class_id), class_id, new_protos.size());
  }
}

// In effect a configuration is reliable from the lower of the two counts. With a minimum of 3 and
// a sufficient count of 5, it is refused at 2 and accepted at 3.
bool Classify::TempConfigReliable(int class_id, const TempConfig& config) const {
  if (params_->classify_learning_debug_level > 1) {
    tprintf("NumTimesSeen for config of %s is %d\n", unicharset_->text_of(class_id),
            config.NumTimesSeen);
  }
  if (config.NumTimesSeen >= params_->matcher_sufficient_examples_for_prototyping) return true;
  if (config.NumTimesSeen < params_->matcher_min_examples_for_prototyping) return false;
  // Between the two counts the ambiguities for adaptation decide; without an ambiguity
  // table for adaptation nothing holds the configuration back.
  return true;
}

// Turns a temporary configuration into a permanent one: records the classes the static classifier
// confuses with this piece, moves the configuration's prototypes into the permanent mask and the
// class pruner, then replaces the temporary record. AdaptedClassify matches permanent
// configurations only, so this is the step that makes learning visible to it.
void Classify::MakePermanent(AdaptedTemplates* templates, int class_id, int config_id,
                             const PolygonBlob& blob) {
  ++adaptation_generation_;
  AdaptedClass* adapted = templates->Class[class_id].get();
  // A missing temporary record means there is nothing to promote, and returning here keeps the
  // counts below from rising twice for one configuration.
  if (adapted->temp[config_id] == nullptr) return;
  adapted->PermConfigs[config_id / 32] |= 1u << (config_id % 32);
  // A class is counted once, with its first permanent configuration, and the 8-bit count stops at
  // 255 instead of wrapping to 0.
  if (adapted->NumPermConfigs == 0 && templates->NumPermClasses < 255) ++templates->NumPermClasses;
  // This count also keeps IsEmpty false when every temporary prototype is promoted below.
  // Otherwise the next piece would go through InitAdaptedClass again.
  ++adapted->NumPermConfigs;
  auto perm = std::make_unique<PermConfig>();
  BlobSample sample;
  FeatureStats stats;
  if (loaded_ && MakeBlobSample(blob, &sample, &stats, nullptr)) {
    MatchResults results;
    StaticClassify(sample, -1, &results);
    RemoveWeakResults(&results);
    // A lone result that agrees with the class is no ambiguity. For class 7, results {7} leave the
    // list empty, while {7, 12} store both ids, the class itself included.
    if (results.match.size() > 1 ||
        (results.match.size() == 1 && results.match[0].unichar_id != class_id)) {
      for (const ClassRating& r : results.match) perm->Ambigs.push_back(r.unichar_id);
    }
  }
  // The terminator is added even to an empty list, because AmbiguityClassify stops at the first
  // negative id.
  perm->Ambigs.push_back(-1);
  // This reference points into the temporary record, so that record may be released only after the
  // loop below has finished with it.
  const TempConfig& temp = *adapted->temp[config_id];
  perm->FontinfoId = temp.FontinfoId;
  const ClassPrunerPads pads = CpPads();
  std::vector<TempProto> kept;
  // Splits the temporary prototypes into those this configuration uses and the rest. A promoted
  // prototype leaves TempProtos, so another configuration that shares it does not add it to the
  // class pruner a second time when its own turn comes.
  for (const TempProto& proto : adapted->TempProtos) {
    const int id = proto.ProtoId;
    // Prototypes newer than the configuration have no bit in its vector. With MaxProtoId 40 there
    // are two words, and prototype 70 would read word 2, past the end.
    if (id <= temp.MaxProtoId && id / 32 < static_cast<int>(temp.Protos.size()) &&
        ((temp.Protos[id / 32] >> (id % 32)) & 1u)) {
      adapted->PermProtos[id / 32] |= 1u << (id % 32);
      AddProtoToClassPruner(proto.Proto, class_id, classify_num_cp_levels,
                            classify_pico_feature_length, pads, &templates->Templates);
    } else {
      kept.push_back(proto);
    }
  }
  adapted->TempProtos = std::move(kept);
  if (params_->classify_learning_debug_level > 0) {
    std::string ambigs;
    for (int id : perm->Ambigs) {
      if (id >= 0) ambigs += unicharset_->text_of(id);
    }
    tprintf("Making config %d for %s (ClassId %d) permanent: fontinfo id %d, ambiguities '%s'.\n",
            config_id, unicharset_->text_of(class_id), class_id, perm->FontinfoId, ambigs.c_str());
  }
  adapted->temp[config_id].reset();
  adapted->perm[config_id] = std::move(perm);
}

// Makes a configuration for a piece that matched poorly, reusing the prototypes that fit and
// adding new ones for the features left over. features and int_features must describe the same
// features in the same order, as indices found with one are used in the other. Returns the new id,
// or -1 when a limit is reached.
int Classify::MakeNewTemporaryConfig(int class_id, int font_id,
                                     const std::vector<AdaptiveFeature>& features,
                                     const std::vector<IntFeature>& int_features,
                                     int proto_threshold, int feature_threshold,
                                     AdaptedTemplates* templates) {
  ++adaptation_generation_;
  IntClass* int_class = templates->Templates.classes[class_id].get();
  AdaptedClass* adapted = templates->Class[class_id].get();
  const bool debug = params_->classify_learning_debug_level > 0;
  if (int_class->NumConfigs >= kMaxNumConfigs) {
    // The failure count is shared by both sets, so a limit reached while teaching the backup also
    // causes a switch at the next page.
    ++num_adaptations_failed_;
    if (debug) tprintf("Cannot make new temporary config: maximum number exceeded.\n");
    return -1;
  }
  const int n = static_cast<int>(int_features.size());
  uint32_t all_protos[kMaxNumProtos / 32];
  std::memset(all_protos, 0xff, sizeof(all_protos));
  const int debug_flags = params_->classify_learning_debug_level >= 3 ? 25 : 0;
  std::vector<int> proto_evidence, feature_evidence;
  ClassRating rating;
  if (debug_flags) tprintf("Find Good Protos -------------------------------------------\n");
  // The first match runs against every prototype and is made for its evidence per prototype; the
  // rating is not used.
  matcher_.MatchDetailed(*int_class, all_protos, 0, n, int_features.data(), debug_flags,
                         &proto_evidence, nullptr, &rating);
  uint32_t good_protos[kMaxNumProtos / 32] = {};
  std::vector<int> good;
  for (int p = 0; p < int_class->NumProtos; ++p) {
    const int length = int_class->ProtoLengths[p];
    // Dividing by the length gives evidence per unit, so long and short prototypes meet the same
    // threshold: 690 over a length of 3 gives 230. A prototype of zero length counts as 0.
    const int value = length > 0 ? proto_evidence[p] / length : 0;
    if (value >= proto_threshold) {
      good_protos[p / 32] |= 1u << (p % 32);
      good.push_back(p);
    }
  }
  if (debug_flags) tprintf("Find Bad Features -------------------------------------------\n");
  // The second match sees the good prototypes alone. A feature explained just by a rejected
  // prototype thus scores low and gets a new prototype, instead of being left uncovered in the new
  // configuration.
  matcher_.MatchDetailed(*int_class, good_protos, ~uint64_t{0}, n, int_features.data(), debug_flags,
                         nullptr, &feature_evidence, &rating);
  if (debug_flags) tprintf("Match Complete --------------------------------------------\n");
  std::vector<int> bad;
  for (int f = 0; f < n; ++f) {
    if (feature_evidence[f] < feature_threshold) bad.push_back(f);
  }
  const double pico = classify_pico_feature_length;
  const float max_angle = static_cast<float>(params_->matcher_clustering_max_angle_delta);
  std::vector<int> fresh;
  // Merges runs of neighbouring bad features into one prototype each. A run holds at least one
  // feature, so the loop advances by at least one each time.
  for (size_t i = 0; i < bad.size();) {
    const AdaptiveFeature& first = features[bad[i]];
    size_t last = i;
    for (size_t j = i + 1; j < bad.size(); ++j) {
      const AdaptiveFeature& next = features[bad[j]];
      // The allowed distance grows by one step per feature, so a jump across well-matched features
      // or to another outline ends the run. Comparing with the first feature, not the previous
      // one, stops a gentle curve from drifting into one straight prototype.
      const double reach = (j - i) * pico;
      if (AngleDelta(next.direction, first.direction) > max_angle ||
          std::fabs(next.x - first.x) > reach || std::fabs(next.y - first.y) > reach) {
        break;
      }
      last = j;
    }
    const AdaptiveFeature& end = features[bad[last]];
    const int id = int_class->AddProto();
    // Runs already added remain as prototypes that no configuration uses. The failure count makes
    // PrepareAdaptationForPage leave the current set at the next page.
    if (id < 0) {
      ++num_adaptations_failed_;
      if (debug) tprintf("Cannot make new temp protos: maximum number exceeded.\n");
      return -1;
    }
    FloatProto proto;
    proto.X = (first.x + end.x) / 2.0f;
    proto.Y = (first.y + end.y) / 2.0f - 0.25f;
    proto.Angle = first.direction;
    // Each feature stands for one step, so a run of three is three steps long although its outer
    // midpoints are two steps apart.
    proto.Length = static_cast<float>((last - i + 1) * pico);
    FillProtoCoefficients(&proto);
    ConvertProto(proto, id, pico, int_class);
    AddProtoToProtoPruner(proto, id, pico, classify_pp_angle_pad, classify_pp_end_pad,
                          classify_pp_side_pad, int_class);
    adapted->TempProtos.push_back({static_cast<uint16_t>(id), proto});
    fresh.push_back(id);
    i = last + 1;
  }
  const int config_id = int_class->AddConfig();
  auto config = std::make_unique<TempConfig>();
  // This is the highest id in the class at this moment, not the highest used here, so the bit
  // vector covers every prototype that exists so far.
  config->MaxProtoId = static_cast<int16_t>(int_class->NumProtos - 1);
  config->ProtoVectorSize = static_cast<uint8_t>((config->MaxProtoId + 32) / 32);
  config->Protos.assign(config->ProtoVectorSize, 0);
  config->FontinfoId = font_id;
  int length = 0;
  for (const std::vector<int>* list : {&good, &fresh}) {
    for (int id : *list) {
      config->Protos[id / 32] |= 1u << (id % 32);
      // Membership is spread over two 32-bit words: configuration 40 sets bit 8 of word 1. Reused
      // prototypes keep their bits for older configurations and gain this one.
      if (config_id < 32) {
        int_class->proto(id).Configs[0] |= 1u << config_id;
      } else {
        int_class->proto(id).Configs[1] |= 1u << (config_id - 32);
      }
      length += int_class->ProtoLengths[id];
    }
  }
  int_class->ConfigLengths[config_id] = static_cast<uint16_t>(std::min(length, 65535));
  adapted->temp[config_id] = std::move(config);
  if (debug) {
    tprintf("Making new temp config %d fontinfo id %d using %zu old and %zu new protos.\n",
            config_id, font_id, good.size(), fresh.size());
  }
  return config_id;
}

// Teaches one character to one set. An empty class is started from the piece's segments. Otherwise
// the piece is cut into short steps and matched against the configurations of its font: a good
// match raises a count, a poor one creates a configuration, and either can lead to MakePermanent.
void Classify::AdaptToChar(const PolygonBlob& blob, int class_id, int font_id, float threshold,
                           AdaptedTemplates* templates) {
  ++adaptation_generation_;
  if (class_id < 0 || class_id >= kMaxNumClasses || class_id >= templates->Templates.NumClasses()) {
    return;
  }
  AdaptedClass* adapted = templates->Class[class_id].get();
  if (adapted->IsEmpty()) {
    InitAdaptedClass(blob, class_id, font_id, templates);
    return;
  }
  std::vector<AdaptiveFeature> features;
  if (!ExtractPicoFeatures(blob, classify_pico_feature_length, &features) || features.empty()) {
    return;
  }
  std::vector<IntFeature> int_features;
  for (const AdaptiveFeature& f : features) int_features.push_back(ToIntFeature(f));
  const IntClass& int_class = *templates->Templates.classes[class_id];
  uint64_t config_mask = 0;
  for (int c = 0; c < int_class.NumConfigs; ++c) {
    const int font = adapted->ConfigIsPermanent(c)
                         ? (adapted->perm[c] ? adapted->perm[c]->FontinfoId : -1)
                         : (adapted->temp[c] ? adapted->temp[c]->FontinfoId : -1);
    // The 64-bit one is needed because configuration ids reach 63; shifting a 32-bit value that
    // far is undefined.
    if (font == font_id) config_mask |= uint64_t{1} << c;
  }
  uint32_t all_protos[kMaxNumProtos / 32];
  std::memset(all_protos, 0xff, sizeof(all_protos));
  ClassRating rating;
  matcher_.Match(int_class, all_protos, config_mask, static_cast<int>(int_features.size()),
                 int_features.data(), 0, 0, &rating);
  // Turns the allowed distance into a byte-sized evidence threshold: 0.2 gives floor(0.8 * 255) =
  // 204. The exact float comparison works because LearnFromWord makes the same cast of the same
  // parameter and its clamp returns that value unchanged.
  const int adapt_threshold =
      threshold == static_cast<float>(params_->matcher_good_threshold)
          ? 229
          : std::clamp(static_cast<int>(std::floor((1.0f - threshold) * 255.0f)), 0, 255);
  const bool debug = params_->classify_learning_debug_level > 0;
  // The matcher's rating grows with quality, so 1 - rating is the distance. An empty mask means
  // the font has no configuration yet, so the piece gets a new one whatever the rating says.
  if (1.0f - rating.rating <= threshold && config_mask != 0) {
    const int config = rating.config;
    if (adapted->ConfigIsPermanent(config)) {
      if (debug) {
        tprintf("Found good match to perm config %d = %4.1f%%.\n", config, rating.rating * 100.0);
      }
      return;
    }
    TempConfig* temp = adapted->temp[config].get();
    if (temp == nullptr) return;
    // Stops at 255 because the 8-bit count would wrap to 0 and make a well-seen configuration look
    // new.
    if (temp->NumTimesSeen < 255) ++temp->NumTimesSeen;
    adapted->MaxNumTimesSeen = std::max(adapted->MaxNumTimesSeen, temp->NumTimesSeen);
    if (debug) {
      tprintf("Increasing reliability of temp config %d to %d.\n", config, temp->NumTimesSeen);
    }
    // MakePermanent releases the record temp points to, so temp must not be used after this call.
    if (TempConfigReliable(class_id, *temp)) MakePermanent(templates, class_id, config, blob);
    return;
  }
  if (debug) {
    tprintf("Found poor match to temp config %d = %4.1f%%.\n", rating.config,
            rating.rating * 100.0);
  }
  const int config = MakeNewTemporaryConfig(class_id, font_id, features, int_features,
                                            adapt_threshold, adapt_threshold, templates);
  // A new configuration has been seen once, so it becomes permanent immediately only if one of the
  // example counts is 1 or less.
  if (config >= 0 && TempConfigReliable(class_id, *adapted->temp[config])) {
    MakePermanent(templates, class_id, config, blob);
  }
}

// Joins the pieces of one character and teaches the result to the current set and, if there is
// one, the backup. start and length count pieces of the chopped word, or of the rebuilt word when
// that is the only one present; a range outside the word is ignored.
void Classify::LearnPieces(WERD_RES* word, int start, int length, float threshold,
                           const char* text) {
  ++adaptation_generation_;
  PolygonWord* pieces = word->rebuilt_word != nullptr && word->chopped_word == nullptr
                            ? word->rebuilt_word
                            : word->chopped_word;
  if (pieces == nullptr || start < 0 || length <= 0 || start + length > pieces->NumBlobs()) return;
  PolygonBlob joined(*pieces->blobs[start]);
  for (int i = 1; i < length; ++i) {
    // TakeOutlinesFrom empties its source, so it is given a copy and the word keeps its own
    // pieces.
    PolygonBlob copy(*pieces->blobs[start + i]);
    joined.TakeOutlinesFrom(&copy);
  }
  std::unique_ptr<PolygonBlob> rotated(RotatedCopyForClassifier(&joined));
  // A null rotated copy means the joined piece is used as it stands. Both objects must outlive
  // this reference, which the two calls to AdaptToChar use.
  const PolygonBlob& blob = rotated != nullptr ? *rotated : joined;
  const UnicharId class_id = unicharset_->id_of(text);
  if (class_id == INVALID_UNICHAR_ID) {
    if (params_->classify_debug_level > 0) tprintf("Can't adapt to %s not in unicharset\n", text);
    return;
  }
  int font_id = 0;
  if (word->fontinfo != nullptr) font_id = fonts_.FindName(word->fontinfo->name);
  if (params_->classify_learning_debug_level > 0) {
    tprintf("Adapting to char = %s, thr= %g font_id= %d\n", text, threshold, font_id);
  }
  if (adapted_ == nullptr) InitAdaptiveClassifier("");
  AdaptToChar(blob, class_id, font_id, threshold, adapted_.get());
  if (backup_ != nullptr) AdaptToChar(blob, class_id, font_id, threshold, backup_.get());
}

// Walks the characters of the best reading and teaches each with its own run of pieces. All start
// with the good threshold; the first character can get a stricter one when the raw reading
// disagreed with it.
void Classify::LearnFromWord(WERD_RES* word) {
  ++adaptation_generation_;
  if (!learning_ || word == nullptr || word->best_choice == nullptr) return;
  const WERD_CHOICE& best = *word->best_choice;
  if (params_->classify_learning_debug_level > 0) {
    tprintf("\n\nAdapting to word = %s\n", word->BestText().c_str());
  }
  const float good = static_cast<float>(params_->matcher_good_threshold);
  const float perfect = static_cast<float>(params_->matcher_perfect_threshold);
  std::vector<float> thresholds(best.length(), good);
  if (best.length() > 0 && word->raw_choice != nullptr) {
    // Pieces of the first character whose raw reading differs from it.
    const WERD_CHOICE& raw = *word->raw_choice;
    const int pieces = static_cast<int>(best.state(0));
    double sum = 0.0;
    int differing = 0;
    int raw_index = 0, raw_end = raw.length() > 0 ? static_cast<int>(raw.state(0)) : 0;
    for (int piece = 0; piece < pieces; ++piece) {
      // raw_end is one past the last piece of the current raw character. With raw states 1 and 2,
      // piece 0 belongs to raw character 0, and pieces 1 and 2 to raw character 1.
      while (raw_index + 1 < static_cast<int>(raw.length()) && piece >= raw_end) {
        ++raw_index;
        raw_end += static_cast<int>(raw.state(raw_index));
      }
      if (raw_index < static_cast<int>(raw.length()) &&
          raw.unichar_id(raw_index) != best.unichar_id(0)) {
        // The sum runs over pieces, so a differing raw character that spans two pieces weighs
        // twice in the average.
        sum += raw.certainty(raw_index);
        ++differing;
      }
    }
    if (differing > 0) {
      // Certainties are negative, so dividing by the negated scale gives a positive distance. An
      // average of -2 with a scale of 20 and a margin of 0.1 gives 0.1 * 0.9 = 0.09, which the
      // clamp below then limits.
      thresholds[0] = static_cast<float>((sum / differing) / -params_->certainty_scale *
                                         (1.0 - params_->matcher_rating_margin));
    }
  }
  int start = 0;
  for (unsigned i = 0; i < best.length(); ++i) {
    // std::clamp requires the perfect threshold to be no greater than the good one.
    const float threshold = std::clamp(thresholds[i], perfect, good);
    const int pieces = static_cast<int>(best.state(i));
    const UnicharId id = best.unichar_id(i);
    if (params_->classify_debug_character_fragments)
      tprintf("\nLearning %s\n", unicharset_->text_of(id));
    const char* text = unicharset_->text_of(id);
    if (text[0] != '\0') LearnPieces(word, start, pieces, threshold, text);
    // The position advances even for a character that was not taught, or all later characters
    // would be learned from the wrong pieces.
    start += pieces;
  }
}

// Classifies with the permanent part of the current set: the class pruner proposes classes, the
// matcher rates them and ExpandAdapted adds them to results. Returns the ambiguity list of the
// best match, or null if there is none. The list is owned by adapted_, so it must be used before
// that set is replaced.
const std::vector<int>* Classify::AdaptedClassify(const std::vector<IntFeature>& bl_features,
                                                  const FeatureStats& stats,
                                                  MatchResults* results) const {
  if (bl_features.empty() || adapted_ == nullptr) return nullptr;
  const int num_classes = adapted_->Templates.NumClasses();
  // No character normalisation applies here, so all factors are zero. The size covers whichever is
  // larger, the template set or the character set.
  std::vector<uint8_t> zeros(std::max(num_classes, unicharset_->size()), 0);
  const int blob_length = static_cast<int>(std::lround(stats.length / kStandardFeatureLength));
  results->blob_length = blob_length;
  PrunerSettings settings;
  settings.threshold = params_->classify_class_pruner_threshold;
  settings.multiplier = params_->classify_class_pruner_multiplier;
  settings.cutoff_strength = params_->classify_cp_cutoff_strength;
  settings.debug_level = params_->classify_debug_level;
  settings.disable_fragments = params_->disable_character_fragments;
  std::vector<PrunerResult> pruned;
  // Counts of classes beyond adapted_counts_ (ClassifyCharacter grows it first) read as 0.
  std::vector<uint16_t> counts;
  const uint16_t* expected = adapted_counts_.data();
  if (adapted_counts_.size() < static_cast<size_t>(num_classes)) {
    counts = adapted_counts_;
    counts.resize(num_classes, 0);
    expected = counts.data();
  }
  RunClassPruner(adapted_->Templates, static_cast<int>(bl_features.size()), -1, bl_features.data(),
                 zeros.data(), expected, unicharset_, true, settings, &pruned);
  for (const PrunerResult& p : pruned) {
    const AdaptedClass& adapted = *adapted_->Class[p.class_id];
    const IntClass* int_class = adapted_->Templates.classes[p.class_id].get();
    if (int_class == nullptr || int_class->NumConfigs == 0) continue;
    ClassRating matched;
    // Combines the two words into one 64-bit mask, with configurations 32 to 63 in the upper half.
    // Together with PermProtos it keeps temporary configurations and prototypes out of the match.
    const uint64_t config_mask = static_cast<uint64_t>(adapted.PermConfigs[0]) |
                                 (static_cast<uint64_t>(adapted.PermConfigs[1]) << 32);
    matcher_.Match(*int_class, adapted.PermProtos, config_mask,
                   static_cast<int>(bl_features.size()), bl_features.data(),
                   params_->matcher_debug_flags, params_->classify_debug_level, &matched);
    ExpandAdapted(matched, p.class_id, p.rating, stats.bottom, stats.top, blob_length, zeros.data(),
                  results);
  }
  if (params_->matcher_debug_level > 1 || params_->classify_debug_level > 1) {
    tprintf("BL Matches =  ");
  }
  if (results->best_match_index < 0) return nullptr;
  // The best entry is looked up as an adapted class and configuration, so results must not already
  // hold matches from the static templates.
  const ClassRating& best = results->match[results->best_match_index];
  const AdaptedClass& adapted = *adapted_->Class[best.unichar_id];
  if (adapted.ConfigIsPermanent(best.config) && adapted.perm[best.config] != nullptr) {
    return &adapted.perm[best.config]->Ambigs;
  }
  return nullptr;
}

// Completes a raw match and adds it to the results, skipping classes that are unknown or disabled.
// The pruner's and matcher's ratings are combined in CorrectedRating.
void Classify::ExpandAdapted(const ClassRating& matched, int class_id, float pruner_rating,
                             int bottom, int top, int blob_length, const uint8_t* cn_factors,
                             MatchResults* results) const {
  if (!unicharset_->contains_unichar_id(class_id) || !unicharset_->get_enabled(class_id)) return;
  const AdaptedClass& adapted = *adapted_->Class[class_id];
  ClassRating result = matched;
  result.unichar_id = class_id;
  result.adapted = true;
  // The matcher leaves configuration indices in fontinfo_id, and these are replaced by real font
  // ids, or -1 if the configuration has no record. result.config stays an index, which
  // AdaptedClassify needs to find the ambiguities.
  for (ScoredFont& font : result.fonts) {
    const int config = font.fontinfo_id;
    if (adapted.ConfigIsPermanent(config) && adapted.perm[config] != nullptr) {
      font.fontinfo_id = adapted.perm[config]->FontinfoId;
    } else if (adapted.temp[config] != nullptr) {
      font.fontinfo_id = adapted.temp[config]->FontinfoId;
    } else {
      font.fontinfo_id = -1;
    }
  }
  const bool debug = params_->matcher_debug_level > 1 || params_->classify_debug_level > 1;
  result.rating = CorrectedRating(class_id, pruner_rating, matched.rating, matched.feature_misses,
                                  bottom, top, blob_length, 0, cn_factors, debug);
  AddResult(result, results);
}

// Rates the listed classes with the static templates, without running a pruner. The list has the
// form MakePermanent stores, and reading stops at its first negative id.
void Classify::AmbiguityClassify(const std::vector<IntFeature>& bl_features,
                                 const FeatureStats& stats, const std::vector<int>& ambiguities,
                                 MatchResults* results) const {
  const CharNormParams params = CharNormParamsFrom(stats);
  std::vector<uint8_t> char_norm;
  ComputeCharNormArrays(params, &char_norm, nullptr);
  const int blob_length = static_cast<int>(std::lround(stats.length / kStandardFeatureLength));
  results->blob_length = blob_length;
  if (params_->matcher_debug_level > 1 || params_->classify_debug_level > 1) {
    tprintf("AM Matches =  ");
  }
  for (int id : ambiguities) {
    if (id < 0) break;
    // Ids come from the character set, so the static templates may have no class for some of them;
    // those are passed over.
    if (id >= templates_.NumClasses() || templates_.classes[id] == nullptr) continue;
    ClassRating matched;
    matcher_.Match(*templates_.classes[id], all_protos_on_, all_configs_on_,
                   static_cast<int>(bl_features.size()), bl_features.data(),
                   params_->matcher_debug_flags, params_->classify_debug_level, &matched);
    // The pruner rating is 0 because the candidates come from the list and not from a pruner.
    ExpandAndCorrect(matched, id, 0.0f, stats.bottom, stats.top, blob_length,
                     params_->classify_integer_matcher_multiplier, char_norm.data(), results);
  }
}

}  // namespace vellacore
