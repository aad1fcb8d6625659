// Feature extraction, the class pruner, the integer matcher and the result handling of the
// legacy classifier, on small synthetic pieces and templates.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "ccstruct/blobs.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "classify/classify.h"

namespace vellacore {
namespace {

PolygonBlob* SquareBlob(int left, int bottom, int side) {
  auto* blob = new PolygonBlob;
  blob->AddOutline(
      PolygonOutline::FromPoints({IPOINT(left, bottom), IPOINT(left + side, bottom),
                                  IPOINT(left + side, bottom + side), IPOINT(left, bottom + side)},
                                 false));
  return blob;
}

TEST(FeatureTest, DirectionsTakeTheirStepsFromMinusX) {
  EXPECT_EQ(DirectionOf(-1.0, 0.0), 0);
  EXPECT_EQ(DirectionOf(0.0, -1.0), 64);
  EXPECT_EQ(DirectionOf(1.0, 0.0), 128);
  EXPECT_EQ(DirectionOf(0.0, 1.0), 192);
  // Just short of a full turn rounds to 256 and wraps to 0.
  EXPECT_EQ(DirectionOf(-1.0, 1e-4), 0);
}

TEST(FeatureTest, SegmentsGiveOneFeaturePer12Point8Units) {
  struct Case {
    int side;
    size_t bl_features;  // four sides
  };
  size_t cn_count = 0;
  for (const Case& test : {Case{6, 0}, Case{13, 4}, Case{19, 4}, Case{20, 8}}) {
    SCOPED_TRACE(test.side);
    std::unique_ptr<PolygonBlob> blob(SquareBlob(100, 64, test.side));
    std::vector<IntFeature> bl, cn;
    FeatureStats stats;
    ASSERT_TRUE(ExtractIntFeatures(*blob, &bl, &cn, &stats));
    EXPECT_EQ(bl.size(), test.bl_features);
    EXPECT_EQ(stats.num_bl, static_cast<int>(test.bl_features));
    EXPECT_EQ(stats.length, 4 * test.side);
    EXPECT_EQ(stats.xmean, static_cast<int>(std::lround(100 + test.side / 2.0)));
    // The character-normalised square is the same whatever its size.
    if (cn_count == 0) cn_count = cn.size();
    EXPECT_GT(cn.size(), 0u);
    EXPECT_EQ(cn.size(), cn_count);
  }
  // One feature per side of 13 lies at the middle of the side (x centred at 128).
  std::unique_ptr<PolygonBlob> blob(SquareBlob(100, 64, 13));
  std::vector<IntFeature> bl;
  FeatureStats stats;
  ASSERT_TRUE(ExtractIntFeatures(*blob, &bl, nullptr, &stats));
  ASSERT_EQ(bl.size(), 4u);
  EXPECT_EQ(bl[0].Y, 64);
  EXPECT_EQ(bl[0].X, 128);
  EXPECT_EQ(bl[0].Theta, 128);  // along +x
}

TEST(FeatureTest, APieceWithoutFeaturesHasNoSample) {
  PolygonBlob blob;
  blob.AddOutline(PolygonOutline::FromPoints({IPOINT(5, 70), IPOINT(5, 70), IPOINT(5, 70)}, false));
  BlobSample sample;
  FeatureStats stats;
  EXPECT_FALSE(MakeBlobSample(blob, &sample, &stats, nullptr));
  PolygonBlob empty;
  EXPECT_FALSE(MakeBlobSample(empty, &sample, &stats, nullptr));
}

// Templates of n classes where class c has weight weights[c] in the cell of feature (0,0,0).
IntTemplates PrunerTemplates(const std::vector<int>& weights) {
  IntTemplates templates;
  for (size_t c = 0; c < weights.size(); ++c) {
    templates.AddClass();
    if (weights[c] > 0) RaiseClassPrunerCell(static_cast<int>(c), 0, 0, 0, weights[c], &templates);
  }
  return templates;
}

TEST(ClassPrunerTest, SmallBestCountsKeepEveryTouchedClass) {
  IntTemplates templates = PrunerTemplates({0, 1, 2, 0, 1});
  IntFeature feature;  // (0, 0, 0)
  PrunerSettings settings;
  std::vector<PrunerResult> results;
  RunClassPruner(templates, 1, -1, &feature, nullptr, nullptr, nullptr, false, settings, &results);
  // 229 x 2 = 458 < 512: the threshold is 1.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].class_id, 2);
  EXPECT_FLOAT_EQ(results[0].rating, 1.0f - 2.0f / 3.0f);
  // The class to keep survives whatever its count.
  RunClassPruner(templates, 1, 3, &feature, nullptr, nullptr, nullptr, false, settings, &results);
  EXPECT_EQ(results.size(), 4u);
}

TEST(ClassPrunerTest, ExpectedFeatureCountsPenaliseOnlyWhenAbove) {
  IntTemplates templates = PrunerTemplates({3, 3, 3});
  std::vector<IntFeature> features(100);  // all in cell (0, 0, 0): counts 300
  PrunerSettings settings;
  settings.threshold = 0;  // keep all to read their counts
  std::vector<PrunerResult> results;
  const uint16_t expected[3] = {100, 50, 400};
  RunClassPruner(templates, 100, -1, features.data(), nullptr, expected, nullptr, false, settings,
                 &results);
  ASSERT_EQ(results.size(), 3u);
  // Class 2: 300 - 300 * 300 / (100 * 7 + 300) = 210.
  EXPECT_FLOAT_EQ(results.back().rating, 1.0f - 210.0f / 300.0f);
  EXPECT_EQ(results.back().class_id, 2);
  EXPECT_FLOAT_EQ(results[0].rating, 0.0f);
  EXPECT_FLOAT_EQ(results[1].rating, 0.0f);
}

// One class: a horizontal prototype through the box centre in configuration 0 (and in 1 when
// both), plus a vertical one in configuration 1 only.
IntClass MatcherClass(bool shared) {
  IntClass int_class;
  for (int p = 0; p < 2; ++p) {
    const int id = int_class.AddProto();
    FloatProto proto;
    proto.Angle = p == 0 ? 0.5f : 0.25f;
    proto.Length = 0.2f;
    FillProtoCoefficients(&proto);
    ConvertProto(proto, id, 0.05, &int_class);
    AddProtoToProtoPruner(proto, id, 0.05, 45.0, 0.5, 2.5, &int_class);
  }
  int_class.proto(0).Configs[0] = shared ? 3u : 1u;
  int_class.proto(1).Configs[0] = shared ? 3u : 2u;
  int_class.AddConfig();
  int_class.AddConfig();
  int_class.ConfigLengths[0] = shared ? 8 : 4;
  int_class.ConfigLengths[1] = shared ? 8 : 4;
  return int_class;
}

TEST(IntegerMatcherTest, EvidenceGoesToTheConfigurationsOfMatchingPrototypes) {
  IntegerMatcher matcher;
  EXPECT_EQ(matcher.similarity(0), 255);
  EXPECT_LT(matcher.similarity(511), matcher.similarity(100));
  uint32_t all_protos[16];
  std::fill(std::begin(all_protos), std::end(all_protos), ~0u);
  // Features along the horizontal prototype, direction 128 (+x).
  std::vector<IntFeature> features(4);
  for (int i = 0; i < 4; ++i) {
    features[i].X = static_cast<uint8_t>(116 + 8 * i);
    features[i].Y = 128;
    features[i].Theta = 128;
  }
  ClassRating result;
  IntClass separate = MatcherClass(false);
  matcher.Match(separate, all_protos, ~uint64_t{0}, 4, features.data(), 0, 0, &result);
  EXPECT_EQ(result.config, 0);
  ASSERT_EQ(result.fonts.size(), 2u);
  EXPECT_GT(result.fonts[0].score, 60000);
  EXPECT_EQ(result.fonts[1].score, 0);  // no prototype of configuration 1 matched
  EXPECT_EQ(result.feature_misses, 0);
  // Configuration 0 left out of the mask: nothing scores.
  matcher.Match(separate, all_protos, 2u, 4, features.data(), 0, 0, &result);
  EXPECT_EQ(result.fonts[0].score, 0);
  EXPECT_EQ(result.rating, 0.0f);
  EXPECT_EQ(result.feature_misses, 4);
  // Equal maxima: the first configuration wins.
  IntClass shared = MatcherClass(true);
  matcher.Match(shared, all_protos, ~uint64_t{0}, 4, features.data(), 0, 0, &result);
  EXPECT_EQ(result.fonts[0].score, result.fonts[1].score);
  EXPECT_EQ(result.config, 0);
}

const char kCharset[] =
    "9\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\n"
    "l 3 Latin 3\n1 8 Common 4\n. 10 Common 5\n, 10 Common 6\n- 10 Common 7\nx 3 Latin 8\n";

class ClassifierTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
    IntTemplates templates;
    for (int c = 0; c < charset_.size(); ++c) templates.AddClass();
    NormProtos norm;
    ASSERT_TRUE(classify_.SetTables(std::move(templates), FontInfoTable(), FontSetTable(), nullptr,
                                    {}, {}, std::move(norm)));
  }
  ClassRating Rating(const char* text, float rating) {
    ClassRating r;
    r.unichar_id = charset_.id_of(text);
    r.rating = rating;
    return r;
  }

  UnicharSet charset_;
  ParamRegistry registry_;
  EngineParams params_{&registry_};
  Classify classify_{&charset_, &params_};
};

TEST_F(ClassifierTest, OnlyTwoPunctuationAndOneDigitResultsSurvive) {
  MatchResults results;
  for (const ClassRating& r : {Rating(".", 0.9f), Rating(",", 0.89f), Rating("-", 0.88f),
                               Rating("1", 0.87f), Rating("x", 0.86f), Rating("l", 0.5f)}) {
    classify_.AddResult(r, &results);
  }
  classify_.RemoveWeakResults(&results);
  std::vector<std::string> texts;
  for (const ClassRating& r : results.match) texts.push_back(charset_.text_of(r.unichar_id));
  // "l" is below the bad-match pad; "-" is the third punctuation.
  EXPECT_EQ(texts, (std::vector<std::string>{".", ",", "1", "x"}));
}

TEST_F(ClassifierTest, NumericModeTurnsAWeakOneIntoOne) {
  params_.classify_bln_numeric_mode = true;
  MatchResults results;
  classify_.AddResult(Rating("l", 0.9f), &results);
  classify_.AddResult(Rating("x", 0.85f), &results);
  classify_.RemoveWeakResults(&results);
  // "l" becomes "1" (no "1" result), "x" is a roman numeral and stays.
  ASSERT_EQ(results.match.size(), 2u);
  EXPECT_STREQ(charset_.text_of(results.match[0].unichar_id), "1");
  EXPECT_STREQ(charset_.text_of(results.match[1].unichar_id), "x");
  // With a strong "1" of its own, "l" is dropped instead.
  MatchResults strong;
  classify_.AddResult(Rating("l", 0.9f), &strong);
  classify_.AddResult(Rating("1", 0.8f), &strong);
  classify_.RemoveWeakResults(&strong);
  ASSERT_EQ(strong.match.size(), 1u);
  EXPECT_STREQ(charset_.text_of(strong.match[0].unichar_id), "1");
}

TEST_F(ClassifierTest, BlobLengthZeroGivesRating100AndCertaintyMinus20) {
  std::unique_ptr<PolygonBlob> blob(SquareBlob(0, 64, 40));
  MatchResults results;
  results.blob_length = 0;
  classify_.AddResult(Rating("x", 0.7f), &results);
  classify_.AddResult(Rating("l", 0.65f), &results);
  BLOB_CHOICE_LIST choices;
  classify_.ConvertToChoices(*blob, results, &choices);
  ASSERT_EQ(choices.length(), 2);
  for (BLOB_CHOICE_IT it(&choices); !it.cycled_list(); it.forward()) {
    if (it.at_first() && it.data() != choices.first()) break;
    EXPECT_FLOAT_EQ(it.data()->rating(), 100.0f);
    EXPECT_FLOAT_EQ(it.data()->certainty(), -20.0f);
    if (it.at_last()) break;
  }
  // A piece of blob length 10 scales rating and certainty by the distance from 1.
  results.blob_length = 10;
  BLOB_CHOICE_LIST scaled;
  classify_.ConvertToChoices(*blob, results, &scaled);
  EXPECT_NEAR(scaled.first()->rating(), 1.5 * 10 * 0.3, 1e-4);
  EXPECT_NEAR(scaled.first()->certainty(), -20.0 * 0.3, 1e-4);
}

TEST_F(ClassifierTest, WithoutMatchesTheNoiseOrSpeckleChoiceRemains) {
  // Features but no matching class: the noise result (a space).
  std::unique_ptr<PolygonBlob> blob(SquareBlob(0, 64, 40));
  BLOB_CHOICE_LIST choices;
  classify_.ClassifyCharacter(*blob, &choices);
  ASSERT_EQ(choices.length(), 1);
  EXPECT_EQ(choices.first()->unichar_id(), 0);
  EXPECT_EQ(choices.first()->classifier(), BCC_STATIC_CLASSIFIER);
  // No features at all: only the speckle choice.
  PolygonBlob dot;
  dot.AddOutline(PolygonOutline::FromPoints({IPOINT(5, 70), IPOINT(5, 70)}, false));
  BLOB_CHOICE_LIST speckle;
  classify_.ClassifyCharacter(dot, &speckle);
  ASSERT_EQ(speckle.length(), 1);
  EXPECT_EQ(speckle.first()->unichar_id(), 0);
  EXPECT_EQ(speckle.first()->classifier(), BCC_SPECKLE_CLASSIFIER);
  EXPECT_FLOAT_EQ(speckle.first()->certainty(), -20.0f);
}

TEST_F(ClassifierTest, NormMatchPrefersTheNearestPrototype) {
  NormProtos norm;
  norm.sample_size = 4;
  norm.params.resize(4);
  norm.protos.assign(charset_.size(), {});
  NormProto proto;
  proto.mean = {0.3f, 0.3f, 0.25f, 0.1f};
  proto.variance = {0.001f, 0.001f, 0.001f, 0.0f};  // zero variance is floored
  proto.Finish(4);
  norm.protos[charset_.id_of("l")].push_back(proto);
  IntTemplates templates;
  for (int c = 0; c < charset_.size(); ++c) templates.AddClass();
  ASSERT_TRUE(classify_.SetTables(std::move(templates), FontInfoTable(), FontSetTable(), nullptr,
                                  {}, {}, std::move(norm)));
  CharNormParams exact{0.3f, 0.3f, 0.25f, 0.1f};
  CharNormParams off{0.5f, 0.3f, 0.1f, 0.3f};
  const float near_value = classify_.NormMatch(charset_.id_of("l"), exact, false);
  const float far_value = classify_.NormMatch(charset_.id_of("l"), off, false);
  EXPECT_FLOAT_EQ(near_value, 0.0f);
  EXPECT_GT(far_value, 0.9f);
  EXPECT_TRUE(std::isfinite(far_value));
  // A class without prototypes is as bad as can be.
  EXPECT_FLOAT_EQ(classify_.NormMatch(charset_.id_of("x"), exact, false), 1.0f);
}

// Lone norm prototypes for "-" (a short bar) and "l" (standing as a long bar here): means of
// (y, length, vertical spread, horizontal spread) and their variances.
NormProto LoneProto(float ry, float rx, float rel_sd, int samples) {
  NormProto proto;
  proto.samples = samples;
  proto.mean = {0.3f, 0.1f, ry, rx};
  proto.variance = {0.004f, 0.001f, (ry * rel_sd) * (ry * rel_sd), (rx * rel_sd) * (rx * rel_sd)};
  proto.Finish(4);
  return proto;
}

TEST_F(ClassifierTest, LoneCharactersAreRankedBySizeAndPlace) {
  NormProtos norm;
  norm.sample_size = 4;
  norm.params.resize(4);
  norm.protos.assign(charset_.size(), {});
  const int dash = charset_.id_of("-"), bar = charset_.id_of("l"), x = charset_.id_of("x");
  // Alone, then in lines; "l" also has two face groups, a wide one and a narrow one.
  norm.protos[dash] = {LoneProto(0.04f, 0.10f, 0.15f, 100), LoneProto(0.04f, 0.10f, 0.1f, 100)};
  norm.protos[bar] = {LoneProto(0.04f, 0.30f, 0.15f, 100), LoneProto(0.04f, 0.25f, 0.1f, 100),
                      LoneProto(0.04f, 0.30f, 0.05f, 80), LoneProto(0.04f, 0.16f, 0.05f, 20)};
  norm.protos[x] = {LoneProto(0.2f, 0.2f, 0.1f, 100)};  // no lone prototype
  IntTemplates templates;
  for (int c = 0; c < charset_.size(); ++c) templates.AddClass();
  ASSERT_TRUE(classify_.SetTables(std::move(templates), FontInfoTable(), FontSetTable(), nullptr,
                                  {}, {}, std::move(norm)));
  auto ranked = [&](float ry, float rx) {
    MatchResults results;
    for (const char* text : {"x", "l", "-"}) classify_.AddResult(Rating(text, 0.9f), &results);
    classify_.ApplyLoneCharacterFit(CharNormParams{0.3f, 0.1f, ry, rx}, &results);
    std::string order;
    for (const ClassRating& r : results.match) order += charset_.text_of(r.unichar_id);
    EXPECT_EQ(results.best_unichar_id, results.match.front().unichar_id);
    return std::make_pair(order, results.match);
  };
  struct Case {
    float ry, rx;
    const char* order;  // best first; "x" has no lone prototype and keeps its rating
  };
  const Case cases[] = {
      {0.04f, 0.10f, "x-l"},  // a short bar: the dash
      {0.04f, 0.30f, "xl-"},  // a long one: the wide group of "l"
      {0.04f, 0.16f, "xl-"},  // nearer the dash's mean, but right on the narrow group of "l"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rx);
    const auto [order, match] = ranked(c.ry, c.rx);
    EXPECT_EQ(order, c.order);
    EXPECT_FLOAT_EQ(match.front().rating, 0.9f);             // "x" untouched
    EXPECT_FLOAT_EQ(match[1].rating, 0.9f);                  // the best fit loses nothing
    EXPECT_GE(match[2].rating, 0.9f - 0.3f - 1e-6f);         // the loss is bounded
    EXPECT_LT(match[2].rating, 0.9f);
  }
  // A piece larger in both spreads (a face drawn large) is less unlike the dash than one as much
  // longer but thinner.
  double exact = 0.0, both = 0.0, opposite = 0.0;
  ASSERT_TRUE(classify_.LoneCharacterMisfit(dash, CharNormParams{0.3f, 0.1f, 0.04f, 0.1f}, &exact));
  ASSERT_TRUE(classify_.LoneCharacterMisfit(dash, CharNormParams{0.3f, 0.1f, 0.046f, 0.115f}, &both));
  ASSERT_TRUE(
      classify_.LoneCharacterMisfit(dash, CharNormParams{0.3f, 0.1f, 0.0348f, 0.115f}, &opposite));
  EXPECT_LT(exact, both);
  EXPECT_LT(both, opposite);
  EXPECT_FALSE(classify_.LoneCharacterMisfit(x, CharNormParams{0.3f, 0.1f, 0.2f, 0.2f}, &exact));
  // Weight 0 leaves the ratings as matched.
  params_.velledit_single_char_fit_weight = 0.0;
  const auto [order, match] = ranked(0.04f, 0.30f);
  for (const ClassRating& r : match) EXPECT_FLOAT_EQ(r.rating, 0.9f);
}

}  // namespace
}  // namespace vellacore
