// The legacy classifier: loading its tables and classifying one piece.
#include "classify/classify.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ccstruct/blobs.h"
#include "ccutil/engineparams.h"
#include "ccutil/globalparams.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"

namespace vellacore {

namespace {

// This is a lower limit on the room in ConvertToChoices, not a fixed cap: with a shape table the
// limit rises to twice the largest number of characters in a shape, if that is more.
constexpr int kMaxChoices = 10;
// The most rating a lone character's misfit takes from a result: shape still outweighs size.
constexpr double kMaxLoneFitPenalty = 0.3;
// The relative variance of a face's scale (a spread's sd of about 7 %) over all faces, shared by
// both spreads of a lone character.
constexpr double kLoneScaleVariance = 0.005;
// The characters are kept apart by spaces because TextIn searches for a substring: "," is found,
// while a two-character text such as ".," is not.
const char kPunctuationChars[] = ". , ; : / ` ~ ' - = \\ | \" ! _ ^";
const char kDigitChars[] = "0 1 2 3 4 5 6 7 8 9";

// The check for an empty text is needed because strstr finds an empty string in every set.
// RemoveWeakResults passes "" for ids outside the character set, and those must count as neither
// punctuation nor digit.
bool TextIn(const char* text, const char* set) { return text[0] != '\0' && std::strstr(set, text); }

}  // namespace

Classify::Classify(const UnicharSet* unicharset, EngineParams* params)
    : unicharset_(unicharset), params_(params) {
  // Every bit is set, so the mask switches on all prototypes when StaticMatches hands it to the
  // matcher.
  std::memset(all_protos_on_, 0xff, sizeof(all_protos_on_));
  static_classifier_ = std::make_unique<VellClassifier>(this);
}

Classify::~Classify() = default;

// Reads the tables in a fixed order and leaves the final verdict to CheckTables. loaded_ drops to
// false first, so a return at any failing step leaves the classifier switched off. The inttemp,
// pffmtable and normproto components are required. The shape table is optional: if it is missing
// or unreadable, shape_table_ stays null and class ids are used directly as character ids.
bool Classify::Load(VelldataManager* mgr) {
  loaded_ = false;
  TFile fp;
  if (!mgr->GetComponent(VELLDATA_INTTEMP, &fp)) {
    tprintf("Error: the legacy classifier needs the inttemp component\n");
    return false;
  }
  if (!ReadIntTemplates(&fp, &templates_, &fonts_, &font_sets_)) return false;
  shape_table_.reset();
  if (mgr->GetComponent(VELLDATA_SHAPETABLE, &fp)) {
    auto shapes = std::make_unique<ShapeTable>();
    if (shapes->DeSerialize(&fp)) {
      shape_table_ = std::move(shapes);
    } else {
      tprintf("Error loading shape table!\n");
    }
  }
  if (!mgr->GetComponent(VELLDATA_PFFMTABLE, &fp)) {
    tprintf("Error: the legacy classifier needs the pffmtable component\n");
    return false;
  }
  // Whether there is a shape table must be settled before this call, because the reader is told of
  // it and CheckTables then wants exactly one shape count per shape.
  if (!ReadFeatureCounts(&fp, *unicharset_, shape_table_ != nullptr, &shape_counts_,
                         &static_counts_)) {
    tprintf("Error: pffmtable cannot be read\n");
    return false;
  }
  if (!mgr->GetComponent(VELLDATA_NORMPROTO, &fp)) {
    tprintf("Error: the legacy classifier needs the normproto component\n");
    return false;
  }
  if (!ReadNormProtos(&fp, *unicharset_, &norm_protos_)) return false;
  return CheckTables();
}

// Takes over tables that are already in memory in place of Load, and puts them through the same
// checks. The old tables are replaced before the checks run, so after a failure the classifier
// stays unloaded and does not fall back to its former state.
bool Classify::SetTables(IntTemplates templates, FontInfoTable fonts, FontSetTable font_sets,
                         std::unique_ptr<ShapeTable> shapes, std::vector<uint16_t> shape_counts,
                         std::vector<uint16_t> static_counts, NormProtos norm_protos) {
  templates_ = std::move(templates);
  fonts_ = std::move(fonts);
  font_sets_ = std::move(font_sets);
  shape_table_ = std::move(shapes);
  shape_counts_ = std::move(shape_counts);
  static_counts_ = std::move(static_counts);
  norm_protos_ = std::move(norm_protos);
  // Brings the counts to one per character: missing entries get the default and surplus ones are
  // cut off.
  static_counts_.resize(unicharset_->size(), kDefaultExpectedFeatures);
  return CheckTables();
}

// Checks the ids that the tables use to refer to one another, then derives the per-class expected
// counts and character lists. Later methods index fonts, shapes and characters with these ids
// without checking them again, so any new way of filling the tables must end here. loaded_ becomes
// true only after all of it has succeeded.
bool Classify::CheckTables() {
  loaded_ = false;
  const int charset_size = unicharset_->size();
  if (shape_table_ == nullptr) {
    // Without a shape table a class id is also a character id, so there must not be more classes
    // than characters.
    if (templates_.NumClasses() > charset_size) {
      tprintf("Error: inttemp has %d classes for a character set of %d\n", templates_.NumClasses(),
              charset_size);
      return false;
    }
    // What a font set holds depends on the shape table: without one its entries are font ids, with
    // one they are shape ids. This branch therefore checks them against the fonts, and the other
    // branch checks them against the shapes.
    for (const FontSet& set : font_sets_) {
      for (int32_t font : set) {
        if (font < 0 || font >= fonts_.size()) {
          tprintf("Error: inttemp has a font set naming font %d of %d\n", font, fonts_.size());
          return false;
        }
      }
    }
  } else {
    for (int s = 0; s < shape_table_->NumShapes(); ++s) {
      for (const UnicharAndFonts& entry : shape_table_->GetShape(s).entries) {
        if (entry.unichar_id < 0 || entry.unichar_id >= charset_size) {
          tprintf("Error: shapetable names character %d of a set of %d\n", entry.unichar_id,
                  charset_size);
          return false;
        }
        for (int font : entry.font_ids) {
          if (font < 0 || font >= fonts_.size()) {
            tprintf("Error: shapetable names font %d of %d\n", font, fonts_.size());
            return false;
          }
        }
      }
    }
    for (const auto& int_class : templates_.classes) {
      if (int_class == nullptr || int_class->font_set_id < 0) continue;
      for (int32_t shape : font_sets_[int_class->font_set_id]) {
        if (shape < 0 || shape >= shape_table_->NumShapes()) {
          tprintf("Error: inttemp names shape %d of %d\n", shape, shape_table_->NumShapes());
          return false;
        }
      }
    }
    // shape_counts_ is indexed by shape id further down, so it needs one entry for each shape.
    if (static_cast<int>(shape_counts_.size()) != shape_table_->NumShapes()) {
      tprintf("Error: pffmtable has %zu shape counts for %d shapes\n", shape_counts_.size(),
              shape_table_->NumShapes());
      return false;
    }
  }
  // NormMatch and LoneProtoMisfit address the dimensions by position, up to index 3. A table
  // without parameters is let through whatever its sample size.
  if (norm_protos_.sample_size != 4 && !norm_protos_.params.empty()) {
    tprintf("Error: normproto has %d dimensions where 4 are needed\n", norm_protos_.sample_size);
    return false;
  }
  // Both per-class tables are rebuilt from scratch, so nothing derived from earlier tables
  // remains. A class that gets no better value below keeps the default count and an empty
  // character list.
  class_expected_counts_.assign(templates_.NumClasses(), kDefaultExpectedFeatures);
  class_unichars_.assign(templates_.NumClasses(), {});
  for (int c = 0; c < templates_.NumClasses(); ++c) {
    const IntClass* int_class = templates_.classes[c].get();
    if (shape_table_ == nullptr) {
      if (c < static_cast<int>(static_counts_.size()))
        class_expected_counts_[c] = static_counts_[c];
      continue;
    }
    if (int_class == nullptr || int_class->font_set_id < 0) continue;
    // The smallest expected count of the shapes its configurations name.
    uint16_t smallest = UINT16_MAX;
    // One class may stand for several shapes, and a shape for several characters. With shapes
    // expecting 30 and 22 features the class gets 22. The characters are gathered without repeats,
    // since the same one may occur in more than one shape.
    for (int32_t shape : font_sets_[int_class->font_set_id]) {
      smallest = std::min(smallest, shape_counts_[shape]);
      for (const UnicharAndFonts& entry : shape_table_->GetShape(shape).entries) {
        std::vector<int>& ids = class_unichars_[c];
        if (std::find(ids.begin(), ids.end(), entry.unichar_id) == ids.end()) {
          ids.push_back(entry.unichar_id);
        }
      }
    }
    // An empty font set leaves UINT16_MAX in place, and the default count then stands.
    if (smallest != UINT16_MAX) class_expected_counts_[c] = smallest;
  }
  loaded_ = true;
  return true;
}

// Returns how badly a piece's position and size fit a character, from 0 for a perfect fit up
// towards 1. The squared, weighted deviations are summed for each prototype, the nearest prototype
// wins, and its distance is divided by the midpoint and squeezed by the sigmoid. With a curl of 2,
// a distance equal to the midpoint gives 1 - 1/2 = 0.5, and twice the midpoint gives 1 - 1/5 =
// 0.8.
float Classify::NormMatch(int unichar_id, const CharNormParams& params, bool debug) const {
  const double midpoint = classify_norm_adj_midpoint;
  const double curl = classify_norm_adj_curl;
  auto sigmoid = [curl](double d) {
    double power;
    if (curl == 2.0) {
      power = d * d;
    } else if (curl == 3.0) {
      power = d * d * d;
    } else {
      power = std::pow(d, curl);
    }
    return 1.0 - 1.0 / (1.0 + power);
  };
  const int num_classes = static_cast<int>(norm_protos_.protos.size());
  // Id 0 and ids past the prototype table are judged by size alone, so small pieces come out best.
  // A length of 0.1, ry of 0.02 and rx of 0.01 give 5 + 3.2 + 0.8 = 9, which is then divided by
  // the midpoint.
  if (unichar_id == 0 || unichar_id >= num_classes) {
    const double d = (params.length * params.length * 500.0 + params.ry * params.ry * 8000.0 +
                      params.rx * params.rx * 8000.0) /
                     midpoint;
    return static_cast<float>(sigmoid(d));
  }
  if (unichar_id < 0) return 1.0f;
  const auto& protos = norm_protos_.protos[unichar_id];
  if (protos.empty()) return 1.0f;
  if (debug) tprintf("\nChar norm for class %s\n", unicharset_->text_of(unichar_id));
  double best = FLT_MAX;
  for (const NormProto& proto : protos) {
    // Prototypes with too few dimensions are passed over. If that leaves none, best is still
    // FLT_MAX after the loop and the result is the worst value, 1.
    if (proto.mean.size() < 4 || proto.weight.size() < 4) continue;
    const double dy = params.y - proto.mean[0];
    const double dh = params.ry - proto.mean[2];
    const double dw = params.rx - proto.mean[3];
    // The second dimension takes no part in the distance, and the width term counts for an eighth
    // of its weight.
    const double dist =
        dy * dy * proto.weight[0] + dh * dh * proto.weight[2] + dw * dw * proto.weight[3] / 8.0;
    if (debug) {
      tprintf("YMiddle: Proto=%g, Delta=%g, Var=%g, Dist=%g\n", proto.mean[0], dy, proto.weight[0],
              dy * dy * proto.weight[0]);
      tprintf("Height: Proto=%g, Delta=%g, Var=%g, Dist=%g\n", proto.mean[2], dh, proto.weight[2],
              dh * dh * proto.weight[2]);
      tprintf("Width: Proto=%g, Delta=%g, Var=%g\n", proto.mean[3], dw, proto.weight[3]);
    }
    best = std::min(best, dist);
  }
  if (best == FLT_MAX) return 1.0f;
  const double scaled = best / midpoint;
  const double value = sigmoid(scaled);
  if (debug) {
    tprintf("Total Dist=%g, scaled=%g, sigmoid=%g, penalty=%g\n", best, scaled, value, value);
  }
  return static_cast<float>(value);
}

namespace {

// The misfit of a piece's spreads to one lone norm prototype: the negative log-likelihood of
// their logarithms. shared_variance is the part of each spread's relative variance that both
// hold in common (a face drawn larger or smaller than most moves both alike), which then does
// not count against a piece larger or smaller in both. False when the prototype has no spreads.
bool LoneProtoMisfit(const NormProto& proto, const CharNormParams& params, double shared_variance,
                     double* misfit) {
  if (proto.mean.size() < 4 || proto.variance.size() < 4) return false;
  const double mean_x = proto.mean[3], mean_y = proto.mean[2];
  // Logarithms are taken of both ratios, so each spread and each mean must be above zero.
  if (mean_x <= 0.0 || mean_y <= 0.0 || params.rx <= 0.0f || params.ry <= 0.0f) return false;
  const double u = std::log(params.rx / mean_x), v = std::log(params.ry / mean_y);
  // A variance divided by the squared mean approximates the variance of the logarithm, which is
  // the scale that u and v are on. The floor keeps a prototype with almost no spread from dividing
  // by nearly nothing.
  const double a = std::max<double>(proto.variance[3], kMinNormVariance) / (mean_x * mean_x);
  const double b = std::max<double>(proto.variance[2], kMinNormVariance) / (mean_y * mean_y);
  // The cap keeps the determinant above zero. With a = b = 0.004 and a shared variance of 0.005, a
  // * b - shared * shared would be negative; capped at 0.0036 it is 0.000016 - 0.00001296, which
  // is positive.
  const double shared = std::min(shared_variance, 0.9 * std::min(a, b));
  // This is a two-dimensional normal distribution with variances a and b and covariance shared;
  // the constant term is left out, as it is the same for every character. With a = b = 0.01 and
  // shared = 0.005, a piece off by u = v = 0.1 gets a quadratic term of 0.67, but one off by u =
  // 0.1 and v = -0.1 gets 2. A wrong proportion thus costs more than a wrong size.
  const double det = a * b - shared * shared;
  *misfit = 0.5 * ((b * u * u - 2.0 * shared * u * v + a * v * v) / det + std::log(det));
  return true;
}

}  // namespace

// Gives the misfit of one character for ApplyLoneCharacterFit, or false when there is nothing to
// judge by: id 0, an id outside the table, or fewer than two prototypes. The value can be
// negative, because it holds the logarithm of a small determinant, so only differences between
// characters mean anything.
bool Classify::LoneCharacterMisfit(int unichar_id, const CharNormParams& params,
                                   double* misfit) const {
  if (unichar_id <= 0 || unichar_id >= static_cast<int>(norm_protos_.protos.size())) return false;
  const auto& protos = norm_protos_.protos[unichar_id];
  if (protos.size() < 2) return false;
  // Face groups: the mixture of their prototypes, weighted by their samples. Each group's faces
  // are alike in size, so only the prototype over all faces takes a shared scale.
  double total = 0.0, least = DBL_MAX;
  std::vector<std::pair<double, double>> parts;  // misfit, samples
  // Groups start at index 2. The entry at index 0 is the prototype over all faces, used as the
  // fallback below, and the one at index 1 is not read here.
  for (size_t p = 2; p < protos.size(); ++p) {
    double part;
    if (protos[p].samples <= 0 || !LoneProtoMisfit(protos[p], params, 0.0, &part)) continue;
    parts.emplace_back(part, protos[p].samples);
    total += protos[p].samples;
    least = std::min(least, part);
  }
  // No group was usable, so the prototype over all faces decides, this time with the shared scale
  // variance.
  if (parts.empty()) return LoneProtoMisfit(protos.front(), params, kLoneScaleVariance, misfit);
  // Subtracting the least misfit before exp keeps the largest term at exp(0), so the sum cannot
  // underflow to zero and make the logarithm infinite. Misfits of 2 and 4 with 30 and 10 samples
  // give 0.75 + 0.25 * exp(-2) = 0.784, and 2 - log(0.784) = 2.24.
  double sum = 0.0;
  for (const auto& part : parts) sum += part.second / total * std::exp(least - part.first);
  *misfit = least - std::log(sum);
  return true;
}

// Lowers the ratings of characters whose usual size suits the piece less well than that of the
// best-fitting candidate. Only the difference from the best misfit counts, so that candidate keeps
// its rating, and results without a known misfit, the noise result with id 0 among them, are left
// as they are. A weight of zero or less turns the step off.
void Classify::ApplyLoneCharacterFit(const CharNormParams& params, MatchResults* results) const {
  const double weight = params_->velledit_single_char_fit_weight;
  if (weight <= 0.0 || results->match.empty()) return;
  std::vector<double> misfits(results->match.size(), 0.0);
  std::vector<bool> known(results->match.size(), false);
  double best = DBL_MAX;
  for (size_t i = 0; i < results->match.size(); ++i) {
    known[i] = LoneCharacterMisfit(results->match[i].unichar_id, params, &misfits[i]);
    if (known[i]) best = std::min(best, misfits[i]);
  }
  if (best == DBL_MAX) return;
  const bool debug = params_->classify_debug_level > 0;
  if (debug) {
    tprintf("Lone piece: y %.4f length %.4f ry %.4f rx %.4f\n", params.y, params.length,
            params.ry, params.rx);
  }
  for (size_t i = 0; i < results->match.size(); ++i) {
    ClassRating& r = results->match[i];
    if (!known[i]) continue;
    // With a weight of 0.1 and a best misfit of 1, a misfit of 3 costs 0.2, while a misfit of 6
    // would cost 0.5 and is held at 0.3.
    const double penalty = std::min(kMaxLoneFitPenalty, weight * (misfits[i] - best));
    if (debug) {
      tprintf("Lone fit %s: misfit %.2f, rating %.3f - %.3f\n", unicharset_->text_of(r.unichar_id),
              misfits[i], r.rating, penalty);
    }
    r.rating = static_cast<float>(std::max(0.0, r.rating - penalty));
  }
  std::stable_sort(results->match.begin(), results->match.end(),
                   [](const ClassRating& a, const ClassRating& b) { return a.rating > b.rating; });
  // The ratings and their order have changed, so the best result must be found again:
  // RemoveWeakResults takes its threshold from best_rating. As in AddResult, a fragment cannot
  // become the best. If only fragments are left, best_rating stays 0.
  results->best_match_index = -1;
  results->best_rating = 0.0f;
  for (size_t i = 0; i < results->match.size(); ++i) {
    const ClassRating& r = results->match[i];
    const bool fragment = r.unichar_id >= 0 && unicharset_->contains_unichar_id(r.unichar_id) &&
                          unicharset_->get_fragment(r.unichar_id) != nullptr;
    if (!fragment && r.rating > results->best_rating) {
      results->best_rating = r.rating;
      results->best_match_index = static_cast<int>(i);
      results->best_unichar_id = r.unichar_id;
    }
  }
}

// Turns NormMatch into bytes, where 0 is a perfect fit and 255 the worst. char_norm is indexed by
// character id and serves CorrectedRating; pruner_norm is indexed by class id and serves the class
// pruner. The two indexes coincide only when there is no shape table. Callers that don't need the
// second array may pass null.
void Classify::ComputeCharNormArrays(const CharNormParams& params, std::vector<uint8_t>* char_norm,
                                     std::vector<uint8_t>* pruner_norm) const {
  const int size = unicharset_->size();
  char_norm->assign(size, 255);
  // Without a shape table, characters beyond the last class have no template to match, so they
  // keep the 255 set above.
  const int limit = shape_table_ != nullptr ? size : std::min(size, templates_.NumClasses());
  for (int id = 0; id < limit; ++id) {
    // A value of 0.5 becomes 128. A value of 1.0 would become 256, which does not fit a byte,
    // hence the limit of 255.
    const int value = static_cast<int>(std::floor(NormMatch(id, params, false) * 256.0f));
    (*char_norm)[id] = static_cast<uint8_t>(std::min(255, std::max(0, value)));
  }
  if (pruner_norm == nullptr) return;
  if (shape_table_ == nullptr) {
    *pruner_norm = *char_norm;
    // Padding to the larger of the two sizes lets the array be indexed by any class id as well as
    // any character id.
    pruner_norm->resize(std::max(size, templates_.NumClasses()), 255);
    return;
  }
  pruner_norm->assign(templates_.NumClasses(), 255);
  for (int c = 0; c < templates_.NumClasses(); ++c) {
    // A class is judged by its best-fitting character, so that the pruner does not lose it because
    // of the others. A class without characters stays at 255.
    uint8_t smallest = 255;
    for (int id : class_unichars_[c]) smallest = std::min(smallest, (*char_norm)[id]);
    (*pruner_norm)[c] = smallest;
  }
}

// Combines the matcher's result with the size fit and the penalties into a final rating between 0
// and 1. The size fit weighs as much as multiplier units of outline length, so it matters less for
// long pieces. For a matcher rating of 0.9, a length of 100, a multiplier of 10 and a cn of 128,
// the distance is (0.1 * 100 + 10 * 0.5) / 110 = 0.136 and the rating 0.864 before penalties.
// pruner_rating appears only in the debug line.
float Classify::CorrectedRating(int unichar_id, float pruner_rating, float matcher_rating,
                                int misses, int bottom, int top, int blob_length, int multiplier,
                                const uint8_t* cn_factors, bool debug) const {
  // An id outside the character set gets 0, which also rules out the vertical penalty below, since
  // that needs a cn other than 0.
  const int cn = unichar_id >= 0 && unichar_id < unicharset_->size() ? cn_factors[unichar_id] : 0;
  const double distance = 1.0 - matcher_rating;
  // When the length and the multiplier add up to zero there is nothing to divide by. The distance
  // is then taken as 1, which makes the rating 0.
  const double adjusted =
      blob_length + multiplier == 0
          ? 1.0
          : (distance * blob_length + multiplier * cn / 256.0) / (blob_length + multiplier);
  const double miss_penalty = params_->velledit_class_miss_scale * misses;
  double vertical_penalty = 0.0;
  const double junk_penalty = params_->classify_misfit_junk_penalty;
  // Letters and digits are exempt. The penalty is meant for the remaining characters, such as
  // punctuation, where the vertical position tells similar shapes apart.
  if (junk_penalty > 0.0 && cn != 0 &&
      (unichar_id < 0 ||
       (!unicharset_->get_isalpha(unichar_id) && !unicharset_->get_isdigit(unichar_id)))) {
    int min_bottom = 0, max_bottom = 256, min_top = 0, max_top = 256;
    if (unichar_id >= 0) {
      unicharset_->get_top_bottom(unichar_id, &min_bottom, &max_bottom, &min_top, &max_top);
    }
    if (debug) {
      tprintf("top=%d, vs [%d, %d], bottom=%d, vs [%d, %d]\n", top, min_top, max_top, bottom,
              min_bottom, max_bottom);
    }
    if (top < min_top || top > max_top || bottom < min_bottom || bottom > max_bottom) {
      vertical_penalty = junk_penalty;
    }
  }
  const double result = std::max(0.0, 1.0 - (adjusted + miss_penalty + vertical_penalty));
  if (debug) {
    tprintf("%s: %2.1f%%(CP%2.1f, IM%2.1f + CN%.2f(%d) + MP%2.1f + VP%2.1f)\n",
            unichar_id >= 0 ? unicharset_->text_of(unichar_id) : "-1", result * 100.0,
            pruner_rating * 100.0, distance * 100.0, (adjusted - distance) * 100.0, cn,
            miss_penalty * 100.0, vertical_penalty * 100.0);
  }
  return static_cast<float>(result);
}

// Merges one result into the list, which holds at most one entry per character. The order of calls
// matters: a result is measured against the best one so far, so weak results added before a strong
// one stay until RemoveWeakResults.
void Classify::AddResult(const ClassRating& rating, MatchResults* results) const {
  int existing = -1;
  for (size_t i = 0; i < results->match.size(); ++i) {
    if (results->match[i].unichar_id == rating.unichar_id) {
      existing = static_cast<int>(i);
      break;
    }
  }
  // With a pad of 0.15 and a best rating of 0.9, a result of 0.7 is dropped, because 0.85 is still
  // below 0.9.
  if (rating.rating + params_->matcher_bad_match_pad < results->best_rating) return;
  if (existing >= 0 && results->match[existing].rating >= rating.rating) return;
  const bool fragment = rating.unichar_id >= 0 &&
                        unicharset_->contains_unichar_id(rating.unichar_id) &&
                        unicharset_->get_fragment(rating.unichar_id) != nullptr;
  if (!fragment) results->have_non_fragment = true;
  int index = existing;
  // An improved result goes into the slot of the old one, so the positions of the other entries,
  // and with them best_match_index, remain valid.
  if (existing >= 0) {
    results->match[existing] = rating;
  } else {
    index = static_cast<int>(results->match.size());
    results->match.push_back(rating);
  }
  // A fragment may enter the list but never sets the best rating here, so it cannot push whole
  // characters out through the pad test above.
  if (rating.rating > results->best_rating && !fragment) {
    results->best_rating = rating.rating;
    results->best_unichar_id = rating.unichar_id;
    results->best_match_index = index;
  }
}

// Does the work of ExpandAndCorrectInto and merges the outcome into results at once, for callers
// that don't need to keep the offered ratings.
void Classify::ExpandAndCorrect(const ClassRating& matched, int class_id, float pruner_rating,
                                int bottom, int top, int blob_length, int multiplier,
                                const uint8_t* cn_factors, MatchResults* results) const {
  std::vector<ClassRating> offered;
  ExpandAndCorrectInto(matched, class_id, pruner_rating, bottom, top, blob_length, multiplier,
                       cn_factors, &offered);
  for (const ClassRating& rating : offered) AddResult(rating, results);
}

// Turns the match of one class into ratings for characters. It reads the tables and appends to
// offered without touching any MatchResults, so StaticMatches can run it ahead of time and
// ApplyStaticMatches can merge later.
void Classify::ExpandAndCorrectInto(const ClassRating& matched, int class_id, float pruner_rating,
                                    int bottom, int top, int blob_length, int multiplier,
                                    const uint8_t* cn_factors,
                                    std::vector<ClassRating>* offered) const {
  const IntClass* int_class = templates_.classes[class_id].get();
  const FontSet* font_set = int_class != nullptr && int_class->font_set_id >= 0
                                ? &font_sets_[int_class->font_set_id]
                                : nullptr;
  // The matcher numbers configurations within a class, and the font set translates such a number
  // into a font id, or into a shape id when there is a shape table. The -2 for an unknown
  // configuration is negative on purpose: the shape branch skips it, and ConvertToChoices drops
  // fonts with negative ids.
  auto font_of = [font_set](int config) -> int {
    if (font_set == nullptr || config < 0 || config >= static_cast<int>(font_set->size())) {
      return -2;
    }
    return (*font_set)[config];
  };
  const bool debug = params_->matcher_debug_level > 1 || params_->classify_debug_level > 1;
  if (shape_table_ == nullptr) {
    // Without a shape table the class is the character, so a disabled character offers nothing at
    // all.
    if (class_id >= unicharset_->size() || !unicharset_->get_enabled(class_id)) return;
    ClassRating result = matched;
    result.unichar_id = class_id;
    for (ScoredFont& font : result.fonts) font.fontinfo_id = font_of(font.fontinfo_id);
    result.rating = CorrectedRating(class_id, pruner_rating, matched.rating, matched.feature_misses,
                                    bottom, top, blob_length, multiplier, cn_factors, debug);
    offered->push_back(std::move(result));
    return;
  }
  // Shape ids of the configurations, then one result per distinct enabled character.
  std::vector<ClassRating> expanded;
  std::vector<int> best_score;
  // Each configuration names a shape, and each shape may list several characters. expanded and
  // best_score grow together, so r points to the same character in both.
  for (const ScoredFont& config : matched.fonts) {
    const int shape_id = font_of(config.fontinfo_id);
    if (shape_id < 0 || shape_id >= shape_table_->NumShapes()) continue;
    for (const UnicharAndFonts& entry : shape_table_->GetShape(shape_id).entries) {
      const int id = entry.unichar_id;
      if (!unicharset_->get_enabled(id)) continue;
      size_t r = 0;
      while (r < expanded.size() && expanded[r].unichar_id != id) ++r;
      if (r == expanded.size()) {
        ClassRating fresh = matched;
        fresh.unichar_id = id;
        // The copied fonts still hold configuration numbers and must go before real font ids are
        // added.
        fresh.fonts.clear();
        expanded.push_back(fresh);
        best_score.push_back(0);
      }
      for (int font : entry.font_ids) expanded[r].fonts.emplace_back(font, config.score);
      best_score[r] = std::max(best_score[r], static_cast<int>(config.score));
    }
  }
  for (size_t r = 0; r < expanded.size(); ++r) {
    // Scores are fractions of 65536, so 49152 becomes 0.75. Each character is rated by the best
    // configuration that contains it and not by the rating of the whole class, so two characters
    // of one class can end up with different ratings.
    const float char_rating = best_score[r] / 65536.0f;
    expanded[r].rating =
        CorrectedRating(expanded[r].unichar_id, pruner_rating, char_rating, matched.feature_misses,
                        bottom, top, blob_length, multiplier, cn_factors, debug);
    offered->push_back(std::move(expanded[r]));
  }
}

// Runs the two halves back to back for a caller that wants the result straight away. keep_class
// restricts the outcome to a single class; a negative value means no restriction.
void Classify::StaticClassify(const BlobSample& sample, int keep_class, MatchResults* results) {
  PreClassified matches;
  StaticMatches(sample, keep_class, &matches);
  ApplyStaticMatches(matches, results);
}

// The half of static classification that depends only on the sample, the tables and the
// parameters. It is const and writes to out alone, so its outcome can be stored and applied later.
// The pruner narrows the classes down, the matcher scores each survivor, and ExpandAndCorrectInto
// turns the scores into characters.
void Classify::StaticMatches(const BlobSample& sample, int keep_class, PreClassified* out) const {
  // Converts the normalised length into feature units and rounds to the nearest whole number:
  // 0.363 * 200 = 72.6 becomes 73.
  const int blob_length = static_cast<int>(sample.cn.length * 10.0f * 20.0f + 0.5f);
  out->blob_length = blob_length;
  std::vector<uint8_t> char_norm, pruner_norm;
  ComputeCharNormArrays(sample.cn, &char_norm, &pruner_norm);
  PrunerSettings settings;
  settings.threshold = params_->classify_class_pruner_threshold;
  settings.multiplier = params_->classify_class_pruner_multiplier;
  settings.cutoff_strength = params_->classify_cp_cutoff_strength;
  settings.debug_level = params_->classify_debug_level;
  settings.disable_fragments = params_->disable_character_fragments;
  const uint16_t* expected_counts = class_expected_counts_.data();
  const int num_features = static_cast<int>(sample.features.size());
  RunClassPruner(templates_, num_features, keep_class, sample.features.data(), pruner_norm.data(),
                 expected_counts, unicharset_, shape_table_ == nullptr, settings, &out->cp_results);
  // With a class to keep, a single entry carrying that class id is left for the matcher. If the
  // pruner found nothing, the list stays empty and nothing is matched.
  if (keep_class >= 0 && !out->cp_results.empty()) {
    out->cp_results.front().class_id = keep_class;
    out->cp_results.resize(1);
  }
  const int multiplier = params_->classify_integer_matcher_multiplier;
  const int debug_flags = params_->matcher_debug_flags;
  out->offered.clear();
  for (const PrunerResult& pruned : out->cp_results) {
    const IntClass* int_class = templates_.classes[pruned.class_id].get();
    // The pruner may name a class without a template or configurations; there is nothing to match
    // it against.
    if (int_class == nullptr || int_class->NumConfigs == 0) continue;
    ClassRating matched;
    matcher_.Match(*int_class, all_protos_on_, all_configs_on_, num_features,
                   sample.features.data(), debug_flags, params_->classify_debug_level, &matched);
    // Here the factors by character are passed, not the ones by class that the pruner used: the
    // correction is made for each character after expansion.
    ExpandAndCorrectInto(matched, pruned.class_id, pruned.rating, sample.bottom, sample.top,
                         blob_length, multiplier, char_norm.data(), &out->offered);
  }
}

// Merges stored matches into results, which may already hold adapted results from ClassifyPiece;
// AddResult then keeps the better entry for each character. The sort moves entries about, so
// best_match_index should not be relied on until RemoveWeakResults has set it again.
void Classify::ApplyStaticMatches(const PreClassified& matches, MatchResults* results) const {
  results->blob_length = matches.blob_length;
  results->cp_results = matches.cp_results;
  for (const ClassRating& rating : matches.offered) AddResult(rating, results);
  std::stable_sort(results->match.begin(), results->match.end(),
                   [](const ClassRating& a, const ClassRating& b) { return a.rating > b.rating; });
}

// Builds the key under which a piece classified ahead is found again. It covers the boxes in both
// coordinate systems as well as every outline point, because the choices also depend on the image
// box: ConvertToChoices derives the x-height range from it. The same shape elsewhere or at another
// scale must get another key.
std::string ShapeKey(const PolygonBlob& blob) {
  std::vector<int32_t> key;
  auto add_box = [&key](const TBOX& box) {
    key.insert(key.end(), {box.left(), box.bottom(), box.right(), box.top()});
  };
  add_box(blob.bounding_box());
  add_box(blob.DenormalisedBox());
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    // Without the separator, the points of two outlines could give the same sequence as those of a
    // single one. An outline without points adds just the separator.
    key.push_back(INT32_MIN);  // outline separator
    const EdgePoint* start = outline->loop;
    const EdgePoint* point = start;
    if (point == nullptr) continue;
    // The loop of points is circular, so the test comes after the first point, and reaching the
    // start again ends the walk. A null link ends it too.
    do {
      key.insert(key.end(), {point->pos.x(), point->pos.y(), point->IsHidden() ? 1 : 0});
      point = point->next;
    } while (point != start && point != nullptr);
  }
  // The length is given explicitly because the integers contain zero bytes, which would otherwise
  // cut the string short. The bytes are in the machine's own order, so a key makes sense only
  // within a running program.
  return std::string(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(int32_t));
}

// Prepares an entry for AddPreClassified without changing the classifier. Normally the entry holds
// the size values, the baseline features and the static matches, and ClassifyCharacter finishes
// the work. When whole is asked for and the adapted templates are ready, it holds the finished
// choices instead.
void Classify::StaticClassification(const PolygonBlob& blob, bool whole, PreClassified* out) const {
  *out = PreClassified();
  out->made = loaded_ && MakeBlobSample(blob, &out->sample, &out->stats, &out->bl_features);
  if (out->made) StaticMatches(out->sample, -1, out);
  if (whole && CanPreClassifyWhole()) {
    out->choices = std::make_unique<BLOB_CHOICE_LIST>();
    // The static matches were made just above, so ClassifyPiece is told to apply them and not to
    // compute them again. If no sample could be made, it still supplies a speckle choice.
    ClassifyPiece(blob, *out, true, out->choices.get());
    // Records the state of the adapted templates that the choices rest on; ClassifyCharacter uses
    // them only while this number still matches.
    out->generation = adaptation_generation_;
    // Only the choices are kept: should the templates change before they are used, the piece
    // is classified afresh.
    PreClassified whole_only;
    whole_only.choices = std::move(out->choices);
    whole_only.generation = out->generation;
    *out = std::move(whole_only);
    return;
  }
  // A page's worth of entries is kept at once: no spare capacity in the font lists.
  out->sample.features = std::vector<IntFeature>();
  // The sample's own features can go because only the static matching reads them, and that is
  // done. The baseline features must stay, since AdaptedClassify and AmbiguityClassify still need
  // them.
  out->bl_features.shrink_to_fit();
  out->cp_results.shrink_to_fit();
  out->offered.shrink_to_fit();
  for (ClassRating& rating : out->offered) rating.fonts.shrink_to_fit();
}

// ClassifyPiece is const and cannot set up the adapted templates or enlarge their counts. Both
// must therefore be in place already, as ClassifyCharacter otherwise sees to through
// InitAdaptiveClassifier and GrowAdaptedCounts.
bool Classify::CanPreClassifyWhole() const {
  return adapted_ != nullptr &&
         adapted_counts_.size() >= static_cast<size_t>(adapted_->Templates.NumClasses());
}

// Any debug setting rules out working ahead: the trace of the static matching would be printed
// while preparing, and would be absent when the piece's turn comes.
bool Classify::CanPreClassify() const {
  return loaded_ && params_->classify_debug_level == 0 && params_->matcher_debug_level == 0 &&
         params_->matcher_debug_flags == 0;
}

// A later entry with the same key replaces the earlier one.
void Classify::AddPreClassified(std::string key, PreClassified entry) {
  pre_classified_.insert_or_assign(std::move(key), std::move(entry));
}

void Classify::ClearPreClassified() { pre_classified_.clear(); }

// Offers id 0 as a rating for noise, which works out as 1 / (c * c + 1) and so falls as the piece
// grows. A piece of the average noise size gets 0.5, one twice as long 0.2. It goes through
// AddResult, so it is dropped when a much better result is there.
void Classify::AddNoiseResult(MatchResults* results) const {
  const double c = results->blob_length / params_->matcher_avg_noise_size;
  ClassRating noise;
  noise.unichar_id = 0;
  noise.rating = static_cast<float>(1.0 - c * c / (c * c + 1.0));
  AddResult(noise, results);
}

// Drops results too far below the best, limits punctuation and digits, and sets the best result
// anew. It must run after all results are in and their ratings are final, since the threshold
// hangs on the best rating.
void Classify::RemoveWeakResults(MatchResults* results) const {
  const float threshold = results->best_rating - params_->matcher_bad_match_pad;
  std::vector<ClassRating> kept;
  if (params_->classify_bln_numeric_mode) {
    auto rating_of = [results](const char* text, const UnicharSet& set) {
      const UnicharId id = set.id_of(text);
      for (const ClassRating& r : results->match) {
        // The test for the invalid id keeps a result without a valid character from being taken
        // for a digit that the character set lacks.
        if (r.unichar_id == id && id != INVALID_UNICHAR_ID) return r.rating;
      }
      return 0.0f;
    };
    const float one_rating = rating_of("1", *unicharset_);
    const float zero_rating = rating_of("0", *unicharset_);
    for (ClassRating r : results->match) {
      if (r.rating < threshold) continue;
      // In numeric mode letters are dropped, apart from those used in Roman numerals and those
      // that stand in for a digit. With a threshold of 0.7 and "1" rated 0.5, an "l" at 0.8 goes
      // on as "1" with 0.8. Had "1" been rated 0.75, it would have been kept in its own right and
      // the "l" dropped, so the digit does not appear twice.
      if (r.unichar_id >= 0 && unicharset_->get_isalpha(r.unichar_id)) {
        const char* text = unicharset_->text_of(r.unichar_id);
        if (TextIn(text, "i v x I V X")) {
          kept.push_back(r);
        } else if (std::strcmp(text, "l") == 0 && threshold > one_rating) {
          r.unichar_id = unicharset_->id_of("1");
          if (r.unichar_id != INVALID_UNICHAR_ID) kept.push_back(r);
        } else if (std::strcmp(text, "O") == 0 && threshold > zero_rating) {
          r.unichar_id = unicharset_->id_of("0");
          if (r.unichar_id != INVALID_UNICHAR_ID) kept.push_back(r);
        }
        continue;
      }
      kept.push_back(r);
    }
  } else {
    for (const ClassRating& r : results->match) {
      if (r.rating >= threshold) kept.push_back(r);
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ClassRating& a, const ClassRating& b) { return a.rating > b.rating; });
  results->match.clear();
  int punctuation = 0, digits = 0;
  for (const ClassRating& r : kept) {
    const char* text = r.unichar_id >= 0 && unicharset_->contains_unichar_id(r.unichar_id)
                           ? unicharset_->text_of(r.unichar_id)
                           : "";
    // The list is sorted by falling rating, so the two best punctuation marks and the best digit
    // are the ones that stay.
    if (TextIn(text, kPunctuationChars)) {
      if (++punctuation > 2) continue;
    } else if (TextIn(text, kDigitChars)) {
      if (++digits > 1) continue;
    }
    results->match.push_back(r);
  }
  // Entries have been removed and reordered, so the old index no longer holds. Unlike in
  // AddResult, a fragment can become the best here.
  results->best_match_index = -1;
  results->best_rating = 0.0f;
  for (size_t i = 0; i < results->match.size(); ++i) {
    if (results->match[i].rating > results->best_rating) {
      results->best_rating = results->match[i].rating;
      results->best_match_index = static_cast<int>(i);
      results->best_unichar_id = results->match[i].unichar_id;
    }
  }
}

// Turns ratings, where high is good, into choices with a rating that acts as a cost and a
// certainty of zero or below. It relies on results being sorted by falling rating, both for the
// cut-off and for the pruning of adapted results, and appends in that order.
void Classify::ConvertToChoices(const PolygonBlob& blob, const MatchResults& results,
                                BLOB_CHOICE_LIST* choices) const {
  BLOB_CHOICE_IT it(choices);
  int max_choices = kMaxChoices;
  // A shape can bring many characters with equal scores, so the list needs more room: a shape of 8
  // characters raises the limit to 16.
  if (shape_table_ != nullptr)
    max_choices = std::max(kMaxChoices, 2 * shape_table_->MaxNumUnichars());
  const double rating_scale = params_->rating_scale;
  const double certainty_scale = params_->certainty_scale;
  // INT32_MAX marks a length that was never set. It counts as 0, which leads to the fixed poor
  // values below.
  const int blob_length = results.blob_length == INT32_MAX ? 0 : results.blob_length;
  // The x-height this piece implies for a character, from the character's expected top.
  const TBOX bln_box = blob.bounding_box();
  const TBOX image_box = blob.DenormalisedBox();
  const double scale =
      bln_box.height() > 0 ? static_cast<double>(image_box.height()) / bln_box.height() : 1.0;
  float best_certainty = -FLT_MAX;
  int taken = 0;
  bool non_fragment_taken = false;
  for (const ClassRating& r : results.match) {
    if (taken >= max_choices) break;
    const bool fragment = r.unichar_id >= 0 && unicharset_->contains_unichar_id(r.unichar_id) &&
                          unicharset_->get_fragment(r.unichar_id) != nullptr;
    // The last free place is held back for a whole character as long as only fragments have been
    // taken.
    if (taken == max_choices - 1 && fragment && !non_fragment_taken) continue;
    float rating, certainty;
    if (blob_length > 0) {
      // The rating grows with the length of the piece, so that costs add up fairly along a word,
      // while the certainty does not. With scales of 1.5 and 20, a length of 80 and a match of
      // 0.9, the rating is 12 and the certainty -2.
      rating = static_cast<float>(rating_scale * blob_length * (1.0 - r.rating));
      certainty = static_cast<float>(-certainty_scale * (1.0 - r.rating));
    } else {
      rating = 100.0f;
      certainty = -20.0f;
    }
    // The reference is capped by the threshold, so a very good first choice does not wipe out all
    // the others. With a threshold of -5 and a factor of 2.5, a first certainty of -2 sets the
    // reference to -5. An adapted result at -15 then counts as -6 and is dropped, while one at -10
    // counts as -4 and stays. Static results are not pruned here.
    if (certainty > best_certainty) {
      best_certainty =
          std::min(certainty, static_cast<float>(params_->classify_adapted_pruning_threshold));
    } else if (r.adapted && certainty / params_->classify_adapted_pruning_factor < best_certainty) {
      continue;
    }
    float min_xheight = 0.0f, max_xheight = FLT_MAX;
    if (r.unichar_id > 0 && unicharset_->contains_unichar_id(r.unichar_id)) {
      int min_bottom, max_bottom, min_top, max_top;
      unicharset_->get_top_bottom(r.unichar_id, &min_bottom, &max_bottom, &min_top, &max_top);
      const int height = bln_box.top() - kBlnBaselineOffset;
      // Both expected tops must lie above the baseline, or the divisions would give zero or
      // negative heights; otherwise the range stays open. The highest expected top gives the
      // smallest x-height and the lowest one the largest. For a character whose top lies exactly
      // at x-height, a piece reaching 120 units above the baseline at a scale of 0.25 implies 30
      // image pixels.
      if (height > 0 && max_top > kBlnBaselineOffset && min_top > kBlnBaselineOffset) {
        min_xheight =
            static_cast<float>(height * kBlnXHeight * scale / (max_top - kBlnBaselineOffset));
        max_xheight =
            static_cast<float>(height * kBlnXHeight * scale / (min_top - kBlnBaselineOffset));
      }
    }
    const int script = r.unichar_id >= 0 && unicharset_->contains_unichar_id(r.unichar_id)
                           ? unicharset_->get_script(r.unichar_id)
                           : unicharset_->null_sid();
    auto* choice =
        new BLOB_CHOICE(r.unichar_id, rating, certainty, script, min_xheight, max_xheight, 0.0f,
                        r.adapted ? BCC_ADAPTED_CLASSIFIER : BCC_STATIC_CLASSIFIER);
    std::vector<ScoredFont> fonts;
    // Negative ids come from configurations that font_of could not translate and name no font.
    for (const ScoredFont& font : r.fonts) {
      if (font.fontinfo_id >= 0) fonts.push_back(font);
    }
    choice->set_fonts(fonts);
    it.add_to_end(choice);
    ++taken;
    non_fragment_taken |= !fragment;
  }
}

// Appends a choice with id 0 that ranks behind the others. It takes the last choice in the list as
// the worst, so it must be called after ConvertToChoices.
void Classify::AddSpeckleChoice(int blob_length, BLOB_CHOICE_LIST* choices) const {
  const double rating_scale = params_->rating_scale;
  const double certainty_scale = params_->certainty_scale;
  float rating = static_cast<float>(rating_scale * blob_length);
  float certainty = static_cast<float>(-certainty_scale);
  BLOB_CHOICE_IT it(choices);
  // The length must be above zero because the certainty is divided by it. The certainty follows
  // from the rating by the same relation as in ConvertToChoices: a last rating of 12 plus a
  // penalty of 10 gives 22, and with scales of 1.5 and 20 and a length of 80 that is -22 * 20 /
  // 120 = -3.67.
  if (blob_length > 0 && !choices->empty()) {
    it.move_to_last();
    rating = it.data()->rating() + static_cast<float>(params_->speckle_rating_penalty);
    certainty = static_cast<float>(-rating * certainty_scale / (rating_scale * blob_length));
  }
  it.add_to_end(
      new BLOB_CHOICE(0, rating, certainty, -1, 0.0f, FLT_MAX, 0.0f, BCC_SPECKLE_CLASSIFIER));
}

// The entry point for one piece: it looks for work done ahead, makes up what is lacking, and
// leaves the rest to ClassifyPiece. Changes to the adapted state that ClassifyPiece cannot make,
// being const, happen here first.
void Classify::ClassifyCharacter(const PolygonBlob& blob, BLOB_CHOICE_LIST* choices) {
  // A piece classified ahead brings its features and static matches, and its whole result when
  // that was computed with the adapted templates as they still are.
  const PreClassified* pre = nullptr;
  // Building the key walks every outline point, so it is skipped when nothing was prepared.
  if (!pre_classified_.empty()) {
    auto found = pre_classified_.find(ShapeKey(blob));
    if (found != pre_classified_.end()) pre = &found->second;
  }
  if (pre != nullptr && pre->choices != nullptr) {
    if (pre->generation == adaptation_generation_) {
      ++pre_classified_hits_;
      CopyBlobChoiceList(pre->choices.get(), choices);
      return;
    }
    pre = nullptr;  // a whole result gone stale holds nothing else
  }
  if (pre != nullptr) ++pre_classified_hits_;
  PreClassified own;
  if (pre == nullptr) {
    own.made = loaded_ && MakeBlobSample(blob, &own.sample, &own.stats, &own.bl_features);
  }
  const PreClassified& piece = pre != nullptr ? *pre : own;
  // ClassifyPiece reads adapted_ without a check whenever the tables are loaded and a sample was
  // made, so the adapted templates must exist under exactly this condition.
  if (loaded_ && piece.made) {
    if (adapted_ == nullptr) InitAdaptiveClassifier("");
    GrowAdaptedCounts();
  }
  ClassifyPiece(blob, piece, pre != nullptr, choices);
}

// Grows the counts to cover new classes and never shrinks them: existing counts are kept and new
// ones start at 0. adapted_ must exist.
void Classify::GrowAdaptedCounts() {
  const size_t num_classes = static_cast<size_t>(adapted_->Templates.NumClasses());
  if (adapted_counts_.size() < num_classes) adapted_counts_.resize(num_classes, 0);
}

// Chooses between static and adapted matching, then cleans up the results and converts them. It
// changes no state of the classifier, which is why StaticClassification can call it ahead of time.
// With static_ready, piece must already hold the static matches.
void Classify::ClassifyPiece(const PolygonBlob& blob, const PreClassified& piece, bool static_ready,
                             BLOB_CHOICE_LIST* choices) const {
  MatchResults results;
  const BlobSample& sample = piece.sample;
  const FeatureStats& stats = piece.stats;
  const std::vector<IntFeature>& bl_features = piece.bl_features;
  // Static matching is held back in a lambda because it is skipped when the adapted result is good
  // enough.
  auto static_classify = [&] {
    if (static_ready) {
      ApplyStaticMatches(piece, &results);
    } else {
      PreClassified matches;
      StaticMatches(sample, -1, &matches);
      ApplyStaticMatches(matches, &results);
    }
  };
  if (loaded_ && piece.made) {
    // Until enough adapted classes are permanent, the adapted templates are not consulted at all.
    if (adapted_->NumPermClasses < params_->matcher_permanent_classes_min ||
        params_->vell_cn_matching) {
      static_classify();
    } else {
      const std::vector<int>* ambiguities = AdaptedClassify(bl_features, stats, &results);
      // A weak adapted result is supplemented and not discarded: static results are merged into
      // the same list. With a limit of 0.1, a best rating of 0.85 leaves 0.15 and calls for them.
      // vell_bn_matching suppresses this unless the adapted templates found nothing.
      if (results.match.empty() ||
          (1.0 - results.best_rating > params_->matcher_reliable_adaptive_result &&
           !params_->vell_bn_matching)) {
        static_classify();
      } else if (ambiguities != nullptr && !ambiguities->empty() && (*ambiguities)[0] >= 0 &&
                 !params_->vell_bn_matching) {
        const std::vector<int> copy = *ambiguities;
        AmbiguityClassify(bl_features, stats, copy, &results);
      }
    }
    // The order of these steps matters. The noise result must be in before the weak ones are
    // removed, so that it competes with the rest, and the lone character fit must come before the
    // removal because it shifts the best rating that the threshold is taken from.
    if (!results.have_non_fragment || results.match.empty()) AddNoiseResult(&results);
    if (lone_character_frame_) ApplyLoneCharacterFit(sample.cn, &results);
    RemoveWeakResults(&results);
    ConvertToChoices(blob, results, choices);
  }
  const TBOX box = blob.bounding_box();
  const double speckle = params_->speckle_large_max_size * kBlnXHeight;
  const int blob_length = results.blob_length == INT32_MAX ? 0 : results.blob_length;
  // The piece must be small in both directions to count as a possible speckle. The second
  // condition ensures that the caller always gets at least one choice, even when no sample could
  // be made or the tables are not loaded.
  if ((box.width() < speckle && box.height() < speckle) || choices->empty()) {
    AddSpeckleChoice(blob_length, choices);
  }
  if (params_->matcher_debug_level > 0) {
    tprintf("AD Matches =  ");
    for (const ClassRating& r : results.match) {
      tprintf("Unichar-id=%d, rating=%g, adapted=%d, config=%d, misses=%u, %zu fonts\n",
              r.unichar_id, r.rating, r.adapted, r.config, r.feature_misses, r.fonts.size());
    }
  }
}

// Runs the static classifier alone on a ready sample and returns the number of results, sorted by
// falling rating. No noise or speckle result is added, and weak results are not removed.
int VellClassifier::ClassifySample(const BlobSample& sample, int debug, int keep_class,
                                   std::vector<ClassRating>* results) {
  EngineParams* params = classify_->params();
  const int saved_matcher_level = params->matcher_debug_level;
  const int saved_matcher_flags = params->matcher_debug_flags;
  const int saved_classify_level = params->classify_debug_level;
  // The debug levels sit in the parameters shared with the classifier, so they are raised for this
  // one call and put back afterwards. A return added between the two places would leave them
  // raised, and CanPreClassify would then refuse to work ahead.
  if (debug) {
    params->matcher_debug_level = 2;
    params->matcher_debug_flags = 25;
    params->classify_debug_level = 3;
  }
  MatchResults match;
  classify_->StaticClassify(sample, keep_class, &match);
  *results = match.match;
  if (debug) {
    params->matcher_debug_level = saved_matcher_level;
    params->matcher_debug_flags = saved_matcher_flags;
    params->classify_debug_level = saved_classify_level;
  }
  return static_cast<int>(results->size());
}

}  // namespace vellacore
