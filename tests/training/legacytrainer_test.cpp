// The legacy classifier trainer on synthetic pieces: the trained tables classify unseen
// variants of the training shapes, and the written components load and classify the same.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "ccstruct/blobs.h"
#include "ccutil/engineparams.h"
#include "ccutil/fileio.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "classify/intproto.h"
#include "training/legacytrainer.h"

namespace vellacore {
namespace {

const char kCharset[] =
    "6\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\no 3 Latin 3\nv 3 Latin 4\n"
    "L 5 Latin 5\n";

// A ring (outer square with a square hole), a V and an L, each scaled and shifted.
PolygonBlob* Shape(int shape, int size, int dx) {
  auto* blob = new PolygonBlob;
  auto point = [size, dx](int x, int y) { return IPOINT(dx + x * size / 10, 64 + y * size / 10); };
  if (shape == 0) {
    blob->AddOutline(PolygonOutline::FromPoints(
        {point(0, 0), point(10, 0), point(10, 10), point(0, 10)}, false));
    blob->AddOutline(
        PolygonOutline::FromPoints({point(3, 3), point(3, 7), point(7, 7), point(7, 3)}, true));
  } else if (shape == 1) {
    blob->AddOutline(
        PolygonOutline::FromPoints({point(4, 0), point(6, 0), point(10, 10), point(8, 10),
                                    point(5, 2), point(2, 10), point(0, 10)},
                                   false));
  } else {
    blob->AddOutline(PolygonOutline::FromPoints(
        {point(0, 0), point(8, 0), point(8, 2), point(2, 2), point(2, 14), point(0, 14)}, false));
  }
  return blob;
}

LegacySample SampleOf(int shape, int size, int dx, int font) {
  std::unique_ptr<PolygonBlob> blob(Shape(shape, size, dx));
  BlobSample blob_sample;
  FeatureStats stats;
  EXPECT_TRUE(MakeBlobSample(*blob, &blob_sample, &stats, nullptr));
  LegacySample sample;
  sample.class_id = 3 + shape;
  sample.font_id = font;
  sample.features = blob_sample.features;
  sample.cn = blob_sample.cn;
  return sample;
}

class LegacyTrainerTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
    fonts_.push_back(FontInfo("UnknownFont", 0));
    fonts_.push_back(FontInfo("Plain", 0));
    fonts_.push_back(FontInfo("Wide", FontInfo::kBold));
    for (int shape = 0; shape < 3; ++shape) {
      for (int size = 100; size <= 140; size += 10) {
        samples_.push_back(SampleOf(shape, size, 20, 1));
        samples_.push_back(SampleOf(shape, size + 5, 40, 2));
      }
    }
  }
  // The best choice's text for a fresh piece of the shape.
  std::string Classified(Classify* classify, int shape) {
    std::unique_ptr<PolygonBlob> blob(Shape(shape, 117, 60));
    BLOB_CHOICE_LIST choices;
    classify->ClassifyCharacter(*blob, &choices);
    if (choices.empty()) return "";
    last_fonts_ = choices.first()->fonts();
    return charset_.text_of(choices.first()->unichar_id());
  }

  UnicharSet charset_;
  FontInfoTable fonts_;
  std::vector<LegacySample> samples_;
  std::vector<ScoredFont> last_fonts_;
  ParamRegistry registry_;
  EngineParams params_{&registry_};
};

TEST_F(LegacyTrainerTest, TrainedTablesClassifyUnseenVariantsBeforeAndAfterWriting) {
  LegacyTrainerOptions options;
  LegacyModel model;
  TrainLegacyModel(samples_, charset_, fonts_, options, &model);
  EXPECT_EQ(model.classes_trained, 3);
  EXPECT_EQ(model.templates.NumClasses(), charset_.size());
  EXPECT_EQ(model.shapes.NumShapes(), model.total_configs);

  char pattern[] = "/tmp/vellacore_legacy_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_TRUE(WriteLegacyComponents(model, charset_, dir + "/eng"));

  Classify trained(&charset_, &params_);
  auto shapes = std::make_unique<ShapeTable>(model.shapes);
  ASSERT_TRUE(trained.SetTables(std::move(model.templates), std::move(model.fonts),
                                std::move(model.font_sets), std::move(shapes),
                                std::move(model.shape_counts), std::move(model.static_counts),
                                std::move(model.norm_protos)));
  const char* names[] = {"o", "v", "L"};
  for (int shape = 0; shape < 3; ++shape) {
    EXPECT_EQ(Classified(&trained, shape), names[shape]) << shape;
    ASSERT_FALSE(last_fonts_.empty());
    for (const ScoredFont& font : last_fonts_) {
      EXPECT_TRUE(font.fontinfo_id == 1 || font.fontinfo_id == 2) << font.fontinfo_id;
    }
  }

  VelldataManager mgr;
  const std::pair<VelldataType, const char*> parts[] = {{VELLDATA_INTTEMP, "inttemp"},
                                                        {VELLDATA_SHAPETABLE, "shapetable"},
                                                        {VELLDATA_PFFMTABLE, "pffmtable"},
                                                        {VELLDATA_NORMPROTO, "normproto"}};
  for (const auto& [type, name] : parts) {
    std::vector<char> bytes;
    ASSERT_TRUE(ReadWholeFile(dir + "/eng." + name, &bytes)) << name;
    mgr.OverwriteEntry(type, bytes);
  }
  std::filesystem::remove_all(dir);
  Classify loaded(&charset_, &params_);
  ASSERT_TRUE(loaded.Load(&mgr));
  EXPECT_EQ(loaded.fonts().size(), 3);
  EXPECT_EQ(loaded.fonts().at(2).name, "Wide");
  for (int shape = 0; shape < 3; ++shape) EXPECT_EQ(Classified(&loaded, shape), names[shape]);
}

// With --lone-clusters, the lone samples of a character drawn at two sizes (two face groups)
// add one norm prototype per group after the two of all lone and all in-line samples.
TEST_F(LegacyTrainerTest, LoneFaceGroupsBecomeFurtherNormPrototypes) {
  std::vector<LegacySample> samples;
  for (int i = 0; i < 60; ++i) {
    samples.push_back(SampleOf(0, 60 + i % 6, 20, 1));
    samples.push_back(SampleOf(0, 120 + i % 6, 20, 2));
  }
  for (int i = 0; i < 10; ++i) {
    samples.push_back(SampleOf(0, 90, 20, 1));
    samples.back().in_line = true;
  }
  const int o = charset_.id_of("o");
  for (int clusters : {0, 2}) {
    SCOPED_TRACE(clusters);
    LegacyTrainerOptions options;
    options.lone_clusters = clusters;
    LegacyModel model;
    TrainLegacyModel(samples, charset_, fonts_, options, &model);
    const std::vector<NormProto>& protos = model.norm_protos.protos[o];
    ASSERT_EQ(protos.size(), clusters == 0 ? 2u : 4u);
    EXPECT_EQ(protos[0].samples, 120);
    EXPECT_EQ(protos[1].samples, 10);
    if (clusters == 0) continue;
    // One group per size, in either order; the spreads of the whole lie between theirs.
    const NormProto& small = protos[2].mean[3] < protos[3].mean[3] ? protos[2] : protos[3];
    const NormProto& large = &small == &protos[2] ? protos[3] : protos[2];
    EXPECT_EQ(small.samples, 60);
    EXPECT_EQ(large.samples, 60);
    EXPECT_GT(large.mean[3], 1.8f * small.mean[3]);
    EXPECT_GT(protos[0].mean[3], small.mean[3]);
    EXPECT_LT(protos[0].mean[3], large.mean[3]);
    EXPECT_LT(small.variance[3], protos[0].variance[3]);
  }
}

// A class that one face draws unlike all the others (an "o" that face 2 draws as a V, in 3 of 63
// samples): its rare form gets the full pruner weight in its own cells when the weights come from
// each configuration, and only a lower one when the rare face is a small share of all samples.
TEST_F(LegacyTrainerTest, PrunerWeightsOfARareFormComeFromItsOwnConfiguration) {
  std::vector<LegacySample> samples;
  for (int i = 0; i < 60; ++i) samples.push_back(SampleOf(0, 100 + i % 40, 20 + i % 7, 1));
  for (int i = 0; i < 3; ++i) {
    LegacySample rare = SampleOf(1, 110 + 10 * i, 30, 2);
    rare.class_id = 3;
    samples.push_back(rare);
  }
  // The lowest weight of class "o" over the cells of a V.
  const LegacySample probe = SampleOf(1, 120, 30, 2);
  std::vector<std::array<int, 3>> cells;
  for (const IntFeature& f : probe.features) {
    cells.push_back(
        {f.X * kNumCpBuckets >> 8, f.Y * kNumCpBuckets >> 8, f.Theta * kNumCpBuckets >> 8});
  }
  int weights[2] = {0, 0};
  for (int per_config = 0; per_config < 2; ++per_config) {
    LegacyTrainerOptions options;
    options.cp_config_cap = per_config == 1 ? 3 : 0;
    LegacyModel model;
    TrainLegacyModel(samples, charset_, fonts_, options, &model);
    int lowest = 3;
    for (const auto& cell : cells) {
      lowest = std::min(lowest, ClassPrunerCell(model.templates, 3, cell[0], cell[1], cell[2]));
    }
    weights[per_config] = lowest;
  }
  EXPECT_EQ(weights[1], 3);
  EXPECT_LT(weights[0], 3);
}

}  // namespace
}  // namespace vellacore
