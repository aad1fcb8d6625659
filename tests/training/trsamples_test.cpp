// The trainer on box-training samples: the samples the box-training mode writes for the sample
// page become legacy samples (texts mapped to the character set, fonts added by name), and the
// tables trained from them read those characters back.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "classify/trainsample.h"
#include "common/test_helpers.h"
#include "training/legacytrainer.h"

namespace vellacore {
namespace {

// The test follows one page from image to classifier in a temporary folder. A first engine writes
// the page's characters and boxes to page.box, and a second one, with box training switched on,
// writes the samples. These are mapped to the character set of eng.traineddata and trained into a
// model, whose tables a Classify then uses to read the same samples. Each step needs what the one
// before it left, so the order is fixed.
const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

TEST(TrainingFileSamplesTest, BoxTrainingSamplesTrainTablesThatReadThemBack) {
  const TempDir temp("vellacore_trsamples");
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  const std::string image = dir + "/page.png";
  // Working on a copy lets page.box be written beside the image without touching the source tree.
  std::filesystem::copy_file(kSample, image);
  Pix* pix = pixRead(image.c_str());
  ASSERT_NE(pix, nullptr);
  {
    VellBaseAPI api;
    ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
    api.SetImage(pix);
    char* boxes = api.GetBoxText(0);
    ASSERT_NE(boxes, nullptr);
    FILE* box_file = fopen((dir + "/page.box").c_str(), "wb");
    ASSERT_NE(box_file, nullptr);
    fputs(boxes, box_file);
    // The file must be closed, and so flushed, before the second engine runs.
    fclose(box_file);
    delete[] boxes;
  }
  pixDestroy(&pix);
  // The middle part of this name is the font name expected in the font table below.
  const std::string base = dir + "/eng.Sample_Face.exp0";
  {
    VellBaseAPI api;
    ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
    ASSERT_TRUE(api.SetParameterValue("velledit_resegment_from_boxes", "1"));
    ASSERT_TRUE(api.SetParameterValue("velledit_train_from_boxes", "1"));
    api.SetOutputBase(base.c_str());
    ASSERT_TRUE(api.ProcessDocument(image.c_str(), nullptr, 0, nullptr));
  }
  // One more file with a character the set lacks.
  TrainingSampleSet extra;
  TrainingSample outside;
  outside.text = "\xE2\x98\x83";
  outside.font = "Sample_Face";
  outside.features = {{10, 10, 10, 0}};
  extra.Add(outside);
  ASSERT_TRUE(extra.SaveToFile(dir + "/extra.tr"));

  VelldataManager mgr;
  ASSERT_TRUE(mgr.LoadFile(kData + "/eng.traineddata"));
  std::vector<char> charset_bytes = mgr.Component(VELLDATA_LSTM_UNICHARSET);
  // Class ids are positions in this set, so the same set has to serve for mapping, training,
  // classifying and turning results back into text.
  UnicharSet charset;
  TFile charset_stream;
  charset_stream.OpenBuffer(charset_bytes);
  ASSERT_TRUE(charset.load_from_stream(&charset_stream));

  FontInfoTable fonts;
  // With entry 0 already taken, the new font must get id 1, so an id left at 0 would be noticed.
  fonts.push_back(FontInfo("UnknownFont", 0));
  std::vector<LegacySample> samples;
  int skipped = 0;
  ASSERT_TRUE(
      AppendTrainingFileSamples(TrainingSamplePath(base), charset, &fonts, &samples, &skipped));
  ASSERT_TRUE(AppendTrainingFileSamples(dir + "/extra.tr", charset, &fonts, &samples, &skipped));
  EXPECT_FALSE(AppendTrainingFileSamples(dir + "/none.tr", charset, &fonts, &samples, &skipped));
  // The count runs on over the calls, so a total of 1 means that no character of the page was
  // skipped.
  EXPECT_EQ(skipped, 1);
  ASSERT_EQ(fonts.size(), 2);
  EXPECT_EQ(fonts.at(1).name, "Sample_Face");
  TrainingSampleSet written;
  ASSERT_TRUE(written.LoadFromFile(TrainingSamplePath(base)));
  ASSERT_EQ(samples.size(), written.size());
  std::set<int> classes;
  for (const LegacySample& sample : samples) {
    EXPECT_EQ(sample.font_id, 1);
    classes.insert(sample.class_id);
  }

  LegacyTrainerOptions options;
  LegacyModel model;
  TrainLegacyModel(samples, charset, fonts, options, &model);
  EXPECT_EQ(model.classes_trained, static_cast<int>(classes.size()));
  ParamRegistry registry;
  EngineParams params(&registry);
  Classify trained(&charset, &params);
  // The shapes are copied and the other parts are moved out of the model, so those must not be
  // read from it afterwards.
  ASSERT_TRUE(trained.SetTables(
      std::move(model.templates), std::move(model.fonts), std::move(model.font_sets),
      std::make_unique<ShapeTable>(model.shapes), std::move(model.shape_counts),
      std::move(model.static_counts), std::move(model.norm_protos)));
  int right = 0;
  for (const TrainingSample& sample : written.samples()) {
    MatchResults results;
    trained.StaticClassify(sample.AsBlobSample(), -1, &results);
    // Only the first match counts as the answer, and an empty result is a miss.
    if (!results.match.empty() && charset.text_of(results.match[0].unichar_id) == sample.text) {
      ++right;
    }
  }
  // Tables trained on one sample per character (a few letters twice) read nearly all back.
  EXPECT_GE(right, static_cast<int>(written.size()) * 9 / 10) << right << "/" << written.size();
}

}  // namespace
}  // namespace vellacore
