// The legacy box-training modes on the shipped sample page: box training writes one sample per
// boxed character for the font named by the output base (or fails the document when it cannot
// write), and ambiguity training writes the classifier's readings of every boxed word, failing
// the page (not the program) when its output cannot be opened.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

#include "ccstruct/boxread.h"
#include "classify/trainsample.h"
#include "render_support.h"

namespace vellacore {
namespace {

using render_support::ReadFile;
using render_support::WriteText;
using render_support::ScratchDir;

const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";


// Every test gets its own scratch folder holding a copy of the sample page, so the box file and
// the outputs a test writes beside the image cannot mix with those of another test.
class BoxTrainingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name has a dot of its own, so page.box is found only if the extension is cut from
    // the file name and not at an earlier dot of the path.
    folder_ = scratch_.Path("pages.v1");
    std::filesystem::create_directories(folder_);
    image_path_ = folder_ + "/page.png";
    std::filesystem::copy_file(kSample, image_path_);
    pix_ = pixRead(image_path_.c_str());
    ASSERT_NE(pix_, nullptr);
  }
  void TearDown() override { pixDestroy(&pix_); }

  // Parameters are set after Initialize and before the image. The input name decides where
  // page.box is looked for, while the output base is passed separately so that a test can point it
  // elsewhere.
  std::unique_ptr<VellBaseAPI> Engine(EngineMode mode,
                                      const std::vector<std::pair<std::string, std::string>>& set,
                                      const std::string& output_base) {
    auto api = std::make_unique<VellBaseAPI>();
    EXPECT_EQ(api->Initialize(kData.c_str(), "eng", mode), 0);
    for (const auto& [name, value] : set) {
      EXPECT_TRUE(api->SetParameterValue(name.c_str(), value.c_str())) << name;
    }
    api->SetInputFileName(image_path_.c_str());
    api->SetOutputBase(output_base.c_str());
    api->SetImage(pix_);
    return api;
  }

  // The character boxes of a plain run.
  std::string CharacterBoxes() {
    auto api = Engine(OEM_DEFAULT, {}, folder_ + "/plain");
    // No RunRecognition comes first; asking for the box text has to recognise the page by itself.
    // The returned array belongs to the caller.
    char* text = api->GetBoxText(0);
    std::string boxes = text != nullptr ? text : "";
    delete[] text;
    return boxes;
  }

  // One box line per word the legacy engine reads, with the word's own box.
  std::string WordBoxes(std::vector<std::string>* words) {
    // The words come from the same engine mode that ambiguity training runs in, so each box text
    // is one the classifier has already read on this page.
    auto api = Engine(OEM_LEGACY_ONLY, {}, folder_ + "/plain");
    EXPECT_EQ(api->RunRecognition(), 0);
    std::unique_ptr<ResultIterator> it(api->GetResultIterator());
    std::ostringstream boxes;
    const int height = pixGetHeight(pix_);
    if (it == nullptr) return "";
    do {
      char* word = it->GetText(RIL_WORD);
      int left = 0, top = 0, right = 0, bottom = 0;
      // A word without text or box is left out of both outputs, which keeps the box lines and the
      // words list one to one.
      if (word != nullptr && it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom)) {
        // The iterator measures y from the top of the image, box files from the bottom, so both
        // are flipped and bottom is written before top. On a page 100 high, top 10 and bottom 30
        // become 70 and 90.
        boxes << word << ' ' << left << ' ' << height - bottom << ' ' << right << ' '
              << height - top << " 0\n";
        words->push_back(word);
      }
      delete[] word;
    } while (it->Next(RIL_WORD));
    return boxes.str();
  }

  ScratchDir scratch_;
  std::string folder_;
  std::string image_path_;
  // Stays null if SetUp stops early; TearDown still runs then, and pixDestroy accepts a null
  // image.
  Pix* pix_ = nullptr;
};

TEST_F(BoxTrainingTest, BoxTrainingWritesASampleOfEveryBoxedCharacterForTheFont) {
  const std::string boxes = CharacterBoxes();
  WriteText(folder_ + "/page.box", boxes);
  std::vector<TBOX> box_list;
  std::vector<std::string> texts;
  ASSERT_TRUE(ReadBoxText(0, true, boxes, true, &box_list, &texts, nullptr));
  ASSERT_GT(texts.size(), 20u);

  // The font is expected from the part between the dots: "eng.Serif_Bold.exp0" gives "Serif_Bold".
  const std::string base = folder_ + "/eng.Serif_Bold.exp0";
  auto api =
      Engine(OEM_DEFAULT,
             {{"velledit_resegment_from_boxes", "1"}, {"velledit_train_from_boxes", "1"}}, base);
  ASSERT_TRUE(api->ProcessDocument(image_path_.c_str(), nullptr, 0, nullptr));
  TrainingSampleSet samples;
  // The engine is still alive here, so the sample file must be complete when ProcessDocument
  // returns, not when the engine is destroyed.
  ASSERT_TRUE(samples.LoadFromFile(TrainingSamplePath(base)));
  // Must hold before the loop, which pairs sample i with box i and so also checks that samples
  // keep the order of the box file.
  ASSERT_EQ(samples.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const TrainingSample& sample = samples.samples()[i];
    EXPECT_EQ(sample.text, texts[i]) << i;
    EXPECT_EQ(sample.font, "Serif_Bold") << i;
    EXPECT_FALSE(sample.features.empty()) << i;
    // The sample's piece is the blob the box was matched to.
    EXPECT_TRUE(sample.box.overlap(box_list[i])) << i;
    EXPECT_NEAR(sample.box.left(), box_list[i].left(), 3) << i;
    EXPECT_NEAR(sample.box.right(), box_list[i].right(), 3) << i;
  }

  // A second document with the font given by classify_font_name replaces the file.
  auto again = Engine(OEM_DEFAULT,
                      {{"velledit_resegment_from_boxes", "1"},
                       {"velledit_train_from_boxes", "1"},
                       {"classify_font_name", "Mine"}},
                      base);
  ASSERT_TRUE(again->ProcessDocument(image_path_.c_str(), nullptr, 0, nullptr));
  ASSERT_TRUE(samples.LoadFromFile(TrainingSamplePath(base)));
  // Samples appended to the first run's file would give twice this count.
  ASSERT_EQ(samples.size(), texts.size());
  // The base still names Serif_Bold, so this shows that the parameter wins over the file name.
  EXPECT_EQ(samples.samples()[0].font, "Mine");
  EXPECT_TRUE(again->SetParameterValue("classify_font_name", "UnknownFont"));
}

TEST_F(BoxTrainingTest, AnUnwritableSampleFileFailsTheDocument) {
  WriteText(folder_ + "/page.box", CharacterBoxes());
  // The folder is never created, and the box file is good, so the failure can only come from
  // writing the samples.
  const std::string base = folder_ + "/no-such-folder/eng";
  auto api =
      Engine(OEM_DEFAULT,
             {{"velledit_resegment_from_boxes", "1"}, {"velledit_train_from_boxes", "1"}}, base);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api->ProcessDocument(image_path_.c_str(), nullptr, 0, nullptr));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Write of TR file failed: " + base), std::string::npos) << messages;
}

TEST_F(BoxTrainingTest, AmbiguityTrainingWritesThePathsOfEveryBoxedWord) {
  std::vector<std::string> words;
  const std::string boxes = WordBoxes(&words);
  ASSERT_GE(words.size(), 5u);
  WriteText(folder_ + "/page.box", boxes);
  // Appends: an earlier line stays.
  WriteText(folder_ + "/page.txt", "earlier\n");
  // The readings go to page.txt beside the image, not to a file named after the output base "out".
  auto api = Engine(OEM_LEGACY_ONLY, {{"velledit_ambigs_training", "1"}}, folder_ + "/out");
  testing::internal::CaptureStderr();
  ASSERT_EQ(api->RunRecognition(), 0);
  const std::string messages = testing::internal::GetCapturedStderr();
  // Both counts must equal the number of boxed words: with 12 words the text is "examined 12 / 12
  // words."
  const std::string summary =
      "examined " + std::to_string(words.size()) + " / " + std::to_string(words.size()) + " words.";
  EXPECT_NE(messages.find(summary), std::string::npos) << messages;

  std::istringstream lines(ReadFile(folder_ + "/page.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "earlier");
  std::set<std::string> box_texts;
  std::set<std::string> read_as_boxed;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // Tab-separated fields: the reading, the box text, then two numbers.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u) << line;
    box_texts.insert(fields[1]);
    // A word can have several lines, one for each reading, and can occur twice on the page; the
    // sets reduce both to one entry per text.
    if (fields[0] == fields[1]) read_as_boxed.insert(fields[1]);
    EXPECT_GE(std::stod(fields[2]), 0.0) << line;  // summed rating
    EXPECT_LE(std::stod(fields[3]), 0.0) << line;  // worst certainty
  }
  // Every word has its paths, and among them the reading that spells its box text.
  EXPECT_EQ(box_texts, std::set<std::string>(words.begin(), words.end()));
  EXPECT_EQ(read_as_boxed, box_texts);
}

TEST_F(BoxTrainingTest, AmbiguityTrainingWithoutItsFilesFailsThePage) {
  std::vector<std::string> words;
  const std::string boxes = WordBoxes(&words);
  // No box file, then an output that cannot be opened (a folder of that name).
  for (int step = 0; step < 2; ++step) {
    if (step == 1) {
      WriteText(folder_ + "/page.box", boxes);
      // A file left at this path would make create_directories fail; remove does nothing if there
      // is none.
      std::filesystem::remove(folder_ + "/page.txt");
      std::filesystem::create_directories(folder_ + "/page.txt");
    }
    auto api = Engine(OEM_LEGACY_ONLY, {{"velledit_ambigs_training", "1"}}, folder_ + "/out");
    testing::internal::CaptureStderr();
    // A non-fatal check, so the capture is always ended before the next step starts another; only
    // one may be active at a time.
    EXPECT_EQ(api->RunRecognition(), -1) << step;
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::string missing = folder_ + (step == 0 ? "/page.box" : "/page.txt");
    EXPECT_NE(messages.find("Error: Could not open file " + missing), std::string::npos)
        << messages;
  }
}

}  // namespace
}  // namespace vellacore
