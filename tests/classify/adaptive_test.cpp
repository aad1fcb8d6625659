// Adapted templates: ordered class insertion, the stored file, the class-pruner fill, float
// features, and learning a character until its configuration is permanent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ccstruct/blobs.h"
#include "ccstruct/ratngs.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "classify/adaptive.h"
#include "classify/classify.h"

namespace vellacore {
namespace {

TEST(AdaptedTemplatesTest, ClassesOutOfOrderAreReportedNotFatal) {
  IntTemplates templates;
  EXPECT_TRUE(AddIntClass(&templates, 0, std::make_unique<IntClass>()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AddIntClass(&templates, 2, std::make_unique<IntClass>()));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("increasing order of ClassIds"), std::string::npos);
  EXPECT_EQ(templates.NumClasses(), 1);
  EXPECT_TRUE(AddIntClass(&templates, 1, std::make_unique<IntClass>()));
}

TEST(AdaptedTemplatesTest, ClassPrunerFillRisesFromLooseToTight) {
  IntTemplates templates;
  templates.AddClass();
  FloatProto proto;  // horizontal, through the centre
  proto.Length = 0.1f;
  FillProtoCoefficients(&proto);
  ClassPrunerPads pads = {{45, 20, 10}, {0.5, 0.5, 0.5}, {2.5, 1.2, 0.6}};
  AddProtoToClassPruner(proto, 0, 3, 0.05, pads, &templates);
  // Centre cell (x 12, y 12), direction bucket 0: the tight level.
  EXPECT_EQ(ClassPrunerCell(templates, 0, 12, 12, 0), 3);
  // Further away sideways only the looser levels reach.
  EXPECT_EQ(ClassPrunerCell(templates, 0, 12, 14, 0), 1);
  EXPECT_EQ(ClassPrunerCell(templates, 0, 12, 20, 0), 0);
  // Directions far from the prototype's stay empty.
  EXPECT_EQ(ClassPrunerCell(templates, 0, 12, 12, 12), 0);
  // A slanted prototype fills along its slant.
  IntTemplates slanted;
  slanted.AddClass();
  FloatProto rising;
  rising.Angle = 0.125f;
  rising.Length = 0.4f;
  FillProtoCoefficients(&rising);
  AddProtoToClassPruner(rising, 0, 3, 0.05, pads, &slanted);
  EXPECT_EQ(ClassPrunerCell(slanted, 0, 12, 12, 3), 3);
  EXPECT_GT(ClassPrunerCell(slanted, 0, 15, 15, 3), 0);
  EXPECT_EQ(ClassPrunerCell(slanted, 0, 15, 9, 3), 0);
}

PolygonBlob* Ring(int left, int size) {
  auto* blob = new PolygonBlob;
  blob->AddOutline(
      PolygonOutline::FromPoints({IPOINT(left, 64), IPOINT(left + size, 64),
                                  IPOINT(left + size, 64 + size), IPOINT(left, 64 + size)},
                                 false));
  const int inset = size / 4;
  blob->AddOutline(PolygonOutline::FromPoints(
      {IPOINT(left + inset, 64 + inset), IPOINT(left + inset, 64 + size - inset),
       IPOINT(left + size - inset, 64 + size - inset), IPOINT(left + size - inset, 64 + inset)},
      true));
  return blob;
}

TEST(AdaptiveFeaturesTest, PicoFeaturesCutSegmentsIntoSteps) {
  std::unique_ptr<PolygonBlob> blob(Ring(100, 128));
  std::vector<AdaptiveFeature> outline, pico;
  ASSERT_TRUE(ExtractOutlineFeatures(*blob, &outline));
  EXPECT_EQ(outline.size(), 8u);
  EXPECT_FLOAT_EQ(outline[0].length, 0.5f);
  ASSERT_TRUE(ExtractPicoFeatures(*blob, 0.05, &pico));
  // 0.5 / 0.05 = 10 steps per outer side, 0.25 / 0.05 = 5 per inner side.
  EXPECT_EQ(pico.size(), 4u * 10 + 4u * 5);
  // Mean x is taken off: the ring is centred.
  double sum = 0.0;
  for (const AdaptiveFeature& f : pico) sum += f.x;
  EXPECT_NEAR(sum / pico.size(), 0.0, 1e-5);
}

const char kCharset[] =
    "5\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\no 3 Latin 3\nv 3 Latin 4\n";

class AdaptationTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
    IntTemplates templates;
    for (int c = 0; c < charset_.size(); ++c) templates.AddClass();
    ASSERT_TRUE(classify_.SetTables(std::move(templates), FontInfoTable(), FontSetTable(), nullptr,
                                    {}, {}, NormProtos()));
    classify_.InitAdaptiveClassifier("");
  }
  UnicharSet charset_;
  ParamRegistry registry_;
  EngineParams params_{&registry_};
  Classify classify_{&charset_, &params_};
};

TEST_F(AdaptationTest, RepeatedGoodMatchesMakeTheConfigurationPermanent) {
  const int o = charset_.id_of("o");
  std::unique_ptr<PolygonBlob> ring(Ring(50, 128));
  AdaptedTemplates* templates = classify_.adapted_templates();
  classify_.AdaptToChar(*ring, o, 0, 0.125f, templates);
  EXPECT_EQ(templates->NumNonEmptyClasses, 1);
  EXPECT_EQ(templates->Templates.classes[o]->NumConfigs, 1);
  EXPECT_EQ(templates->NumPermClasses, 0);
  for (int seen = 2; seen <= 5; ++seen) classify_.AdaptToChar(*ring, o, 0, 0.125f, templates);
  EXPECT_EQ(templates->NumPermClasses, 1);
  EXPECT_EQ(templates->Class[o]->NumPermConfigs, 1);
  EXPECT_TRUE(templates->Class[o]->TempProtos.empty());
  // The adapted set now reads the ring; the static set knows nothing.
  BLOB_CHOICE_LIST choices;
  classify_.ClassifyCharacter(*ring, &choices);
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.first()->unichar_id(), o);
  EXPECT_EQ(choices.first()->classifier(), BCC_ADAPTED_CLASSIFIER);

  // A different font makes a configuration of its own.
  classify_.AdaptToChar(*ring, o, 3, 0.125f, templates);
  EXPECT_EQ(templates->Templates.classes[o]->NumConfigs, 2);

  // The file round trip keeps every byte; cut files are refused.
  std::vector<char> first, second;
  TFile fp;
  fp.OpenWrite(&first);
  ASSERT_TRUE(WriteAdaptedTemplates(&fp, *templates, charset_.size()));
  AdaptedTemplates read;
  fp.OpenBuffer(first);
  ASSERT_TRUE(ReadAdaptedTemplates(&fp, &read));
  EXPECT_EQ(read.NumPermClasses, 1);
  ASSERT_NE(read.Class[o]->perm[0], nullptr);
  EXPECT_EQ(read.Class[o]->perm[0]->Ambigs.back(), -1);
  fp.OpenWrite(&second);
  ASSERT_TRUE(WriteAdaptedTemplates(&fp, read, charset_.size()));
  EXPECT_EQ(first, second);
  for (size_t cut : {size_t{0}, size_t{1000}, size_t{262152}, first.size() - 4}) {
    std::vector<char> truncated(first.begin(), first.begin() + static_cast<long>(cut));
    AdaptedTemplates broken;
    fp.OpenBuffer(truncated);
    EXPECT_FALSE(ReadAdaptedTemplates(&fp, &broken)) << cut;
  }

  // A reset forgets everything.
  classify_.ResetAdaptiveClassifier();
  EXPECT_EQ(classify_.adapted_templates()->NumPermClasses, 0);
  EXPECT_EQ(classify_.adapted_templates()->NumNonEmptyClasses, 0);
}

// Everything of a choice list the word search reads.
std::string Describe(BLOB_CHOICE_LIST* choices) {
  std::string text;
  BLOB_CHOICE_IT it(choices);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const BLOB_CHOICE* c = it.data();
    text += std::to_string(c->unichar_id()) + " " + std::to_string(c->rating()) + " " +
            std::to_string(c->certainty()) + " " + std::to_string(c->fontinfo_id()) + " " +
            std::to_string(c->fontinfo_id2()) + " " + std::to_string(c->fonts().size()) + " " +
            std::to_string(c->min_xheight()) + " " + std::to_string(c->max_xheight()) + " " +
            std::to_string(c->yshift()) + " " + std::to_string(static_cast<int>(c->classifier())) +
            ";";
  }
  return text;
}

// A piece classified ahead gives exactly the choices of classifying it then and there: its whole
// result while the adapted templates are unchanged (afterwards it is classified afresh), its
// static stage with a fresh adaptive stage before and after learning.
TEST_F(AdaptationTest, PreClassifiedPiecesGiveTheChoicesOfClassifyingThemThen) {
  const int o = charset_.id_of("o");
  std::unique_ptr<PolygonBlob> ring(Ring(50, 128));
  auto fresh = [&] {
    BLOB_CHOICE_LIST choices;
    classify_.ClassifyCharacter(*ring, &choices);
    return Describe(&choices);
  };
  auto ahead = [&](const PreClassified& made_before) {
    PreClassified entry;
    entry.made = made_before.made;
    entry.sample = made_before.sample;
    entry.stats = made_before.stats;
    entry.bl_features = made_before.bl_features;
    entry.blob_length = made_before.blob_length;
    entry.cp_results = made_before.cp_results;
    entry.offered = made_before.offered;
    if (made_before.choices != nullptr) {
      entry.choices = std::make_unique<BLOB_CHOICE_LIST>();
      CopyBlobChoiceList(made_before.choices.get(), entry.choices.get());
    }
    entry.generation = made_before.generation;
    classify_.AddPreClassified(ShapeKey(*ring), std::move(entry));
    BLOB_CHOICE_LIST choices;
    classify_.ClassifyCharacter(*ring, &choices);
    classify_.ClearPreClassified();
    return Describe(&choices);
  };
  ASSERT_TRUE(classify_.CanPreClassifyWhole());
  PreClassified whole_before, static_before;
  classify_.StaticClassification(*ring, true, &whole_before);
  classify_.StaticClassification(*ring, false, &static_before);
  ASSERT_NE(whole_before.choices, nullptr);
  ASSERT_TRUE(static_before.made);
  ASSERT_EQ(static_before.choices, nullptr);
  const std::string unlearned = fresh();
  EXPECT_EQ(ahead(whole_before), unlearned);
  EXPECT_EQ(ahead(static_before), unlearned);

  const int generation = classify_.adaptation_generation();
  for (int seen = 1; seen <= 5; ++seen) {
    classify_.AdaptToChar(*ring, o, 0, 0.125f, classify_.adapted_templates());
  }
  EXPECT_NE(classify_.adaptation_generation(), generation);
  const std::string learned = fresh();
  ASSERT_NE(learned, unlearned);             // the adapted class now reads the ring
  EXPECT_EQ(ahead(whole_before), learned);   // stale: classified afresh
  EXPECT_EQ(ahead(static_before), learned);  // the static stage still holds
  // Made again now, its whole result holds.
  PreClassified now;
  classify_.StaticClassification(*ring, true, &now);
  EXPECT_EQ(ahead(now), learned);
  // A piece of another shape does not take the entry.
  std::unique_ptr<PolygonBlob> other(Ring(50, 120));
  EXPECT_NE(ShapeKey(*other), ShapeKey(*ring));
}

TEST_F(AdaptationTest, FailedAdaptationsSwitchToTheBackupAtTheNextPage) {
  const int v = charset_.id_of("v");
  std::unique_ptr<PolygonBlob> ring(Ring(50, 128));
  for (int i = 0; i < 5; ++i)
    classify_.AdaptToChar(*ring, v, 0, 0.125f, classify_.adapted_templates());
  ASSERT_EQ(classify_.adapted_templates()->NumPermClasses, 1);
  classify_.PrepareAdaptationForPage();  // a permanent class: a backup starts
  ASSERT_NE(classify_.backup_templates(), nullptr);
  // Fill the class's configurations with fonts until one more cannot be made.
  for (int font = 1; font <= 64; ++font) {
    classify_.AdaptToChar(*ring, v, font, 0.125f, classify_.adapted_templates());
  }
  EXPECT_GT(classify_.num_adaptations_failed(), 0);
  AdaptedTemplates* backup = classify_.backup_templates();
  classify_.PrepareAdaptationForPage();
  EXPECT_EQ(classify_.adapted_templates(), backup);
  EXPECT_EQ(classify_.backup_templates(), nullptr);
  EXPECT_EQ(classify_.num_adaptations_failed(), 0);
}

}  // namespace
}  // namespace vellacore
