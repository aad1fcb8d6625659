// The box-file modes on a page recognised with the shipped model: box output read back in
// character and word mode gives the same boxes, the line-training mode writes a document the
// trainer's reader loads (and appends pages of later images), and damaged box files are
// reported line by line without stopping the page.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

#include "ccstruct/boxread.h"
#include "ccstruct/imagedata.h"
#include "render_support.h"

namespace vellacore {
namespace {

using render_support::ReadFile;
using render_support::WriteText;
using render_support::ScratchDir;

const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";


std::string TakeText(char* text) {
  std::string result = text != nullptr ? text : "";
  delete[] text;
  return result;
}

class BoxModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A dot in the folder name must not be taken for the image's extension.
    folder_ = scratch_.Path("scans.v2");
    std::filesystem::create_directories(folder_);
    image_path_ = folder_ + "/page.png";
    std::filesystem::copy_file(kSample, image_path_);
    pix_ = pixRead(image_path_.c_str());
    ASSERT_NE(pix_, nullptr);
  }
  void TearDown() override { pixDestroy(&pix_); }

  // A fresh engine on the page with the given parameters set; the box texts of GetBoxText or
  // GetWordStrBoxText are what a plain run writes.
  std::unique_ptr<VellBaseAPI> Engine(const std::vector<std::pair<std::string, std::string>>& set) {
    auto api = std::make_unique<VellBaseAPI>();
    EXPECT_EQ(api->Initialize(kData.c_str(), "eng"), 0);
    for (const auto& [name, value] : set) {
      EXPECT_TRUE(api->SetParameterValue(name.c_str(), value.c_str())) << name;
    }
    api->SetInputFileName(image_path_.c_str());
    api->SetOutputBase((folder_ + "/out").c_str());
    api->SetImage(pix_);
    return api;
  }

  std::string PlainBoxes(bool word_strings) {
    auto api = Engine({});
    return TakeText(word_strings ? api->GetWordStrBoxText(0) : api->GetBoxText(0));
  }

  ScratchDir scratch_;
  std::string folder_;
  std::string image_path_;
  Pix* pix_ = nullptr;
};

TEST_F(BoxModesTest, BoxesFromBoxesGiveTheSameBoxesInCharacterAndWordMode) {
  const std::string boxes = PlainBoxes(false);
  ASSERT_GT(boxes.size(), 100u);
  WriteText(folder_ + "/page.box", boxes);
  for (const char* mode : {"velledit_resegment_from_boxes", "velledit_resegment_from_line_boxes"}) {
    auto api = Engine({{mode, "1"}, {"velledit_make_boxes_from_boxes", "1"}});
    ASSERT_EQ(api->RunRecognition(), 0) << mode;
    EXPECT_EQ(TakeText(api->GetBoxText(0)), boxes) << mode;
  }
}

TEST_F(BoxModesTest, CorrectedBoxTextsReplaceTheRecognisedOnes) {
  std::string boxes = PlainBoxes(false);
  ASSERT_EQ(boxes.compare(0, 2, "T "), 0);
  boxes[0] = 'X';  // a user's correction of the first character
  WriteText(folder_ + "/page.box", boxes);
  auto api =
      Engine({{"velledit_resegment_from_boxes", "1"}, {"velledit_make_boxes_from_boxes", "1"}});
  ASSERT_EQ(api->RunRecognition(), 0);
  EXPECT_EQ(TakeText(api->GetBoxText(0)), boxes);
}

TEST_F(BoxModesTest, LineTrainingWritesAndAppendsADocument) {
  const std::string word_strings = PlainBoxes(true);
  ASSERT_EQ(word_strings.compare(0, 8, "WordStr "), 0);
  // Page 0 boxes, and the same line again as page 1 (a second page image of a document).
  std::string page1 = word_strings;
  for (size_t at = page1.find(" 0 #"); at != std::string::npos; at = page1.find(" 0 #", at + 1))
    page1.replace(at, 4, " 1 #");
  for (size_t at = page1.find(" 0\n"); at != std::string::npos; at = page1.find(" 0\n", at + 1))
    page1.replace(at, 3, " 1\n");
  WriteText(folder_ + "/page.box", word_strings + page1);

  const std::string document_name = folder_ + "/out.lstmf";
  {
    auto api = Engine({{"velledit_train_line_recognizer", "1"}});
    ASSERT_EQ(api->RunRecognition(), 0);
  }
  LineImageDocument document;
  ASSERT_TRUE(document.LoadDocument(document_name));
  ASSERT_EQ(document.size(), 1u);
  const LineImagePage& page = document.page(0);
  const std::string text = word_strings.substr(
      word_strings.find('#') + 1, word_strings.find('\n') - word_strings.find('#') - 1);
  EXPECT_EQ(page.transcription, text);
  Pix* line = page.GetPix();
  ASSERT_NE(line, nullptr);
  // The line box plus 4 pixels on every side, and the box relative to that image.
  TBOX line_box;
  std::string ignored;
  int page_number = 0;
  ASSERT_TRUE(ParseBoxLine(word_strings.substr(0, word_strings.find('\n')), &ignored, &line_box,
                           &page_number));
  EXPECT_EQ(pixGetWidth(line), line_box.width() + 8);
  EXPECT_EQ(pixGetHeight(line), line_box.height() + 8);
  ASSERT_EQ(page.boxes.size(), 1u);
  EXPECT_EQ(page.boxes[0], TBOX(4, 4, line_box.width() + 4, line_box.height() + 4));
  pixDestroy(&line);

  auto api = Engine({{"velledit_train_line_recognizer", "1"}, {"applybox_page", "1"}});
  ASSERT_EQ(api->RunRecognition(), 0);
  ASSERT_TRUE(document.LoadDocument(document_name));
  EXPECT_EQ(document.size(), 2u);
  EXPECT_EQ(document.page(0).transcription, document.page(1).transcription);
}

TEST_F(BoxModesTest, EveryPageOfAMultipageImageJoinsOneDocument) {
  const std::string word_strings = PlainBoxes(true);
  const std::string tiff = folder_ + "/scan.tif";
  Pix* binary = pixConvertTo1(pix_, 128);
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), binary, IFF_TIFF_G4, "w"), 0);
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), binary, IFF_TIFF_G4, "a"), 0);
  pixDestroy(&binary);
  // The first line's box on page 0 and on page 1.
  const std::string line = word_strings.substr(0, word_strings.find('\n') + 1);
  std::string page1 = line;
  page1.replace(page1.find(" 0 #"), 4, " 1 #");
  WriteText(folder_ + "/scan.box", line + page1);
  VellBaseAPI api;
  ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
  ASSERT_TRUE(api.SetParameterValue("velledit_train_line_recognizer", "1"));
  api.SetOutputBase((folder_ + "/scan").c_str());
  ASSERT_TRUE(api.ProcessDocument(tiff.c_str(), nullptr, 0, nullptr));
  LineImageDocument document;
  ASSERT_TRUE(document.LoadDocument(folder_ + "/scan.lstmf"));
  EXPECT_EQ(document.size(), 2u);
}

TEST_F(BoxModesTest, DamagedBoxLinesAreSkippedAndTheRestApplied) {
  const std::string boxes = PlainBoxes(false);
  const std::string damaged =
      "\xEF\xBB\xBF"
      "a 50 50 40 60 0\n"                        // right below left
      "b 10 10 10 20 0\n"                        // no area
      "\xC3\x28 1 2 3 4 0\n"                     // invalid UTF-8
      "c 30000 30000 30010 30010 0\n"            // off the image
      + std::string(1100, 'x') + " 1 2 3 4 0\n"  // text too long
      + "d 1 2\n"                                // too few numbers
      + boxes;
  WriteText(folder_ + "/page.box", damaged);
  auto api =
      Engine({{"velledit_resegment_from_boxes", "1"}, {"velledit_make_boxes_from_boxes", "1"}});
  ASSERT_EQ(api->RunRecognition(), 0);
  EXPECT_EQ(TakeText(api->GetBoxText(0)), boxes);
}

// A page of touching characters ("th", "ti", "ff" are often one blob): their boxes apply to the
// pieces of the cut blob, and the boxes written back apply again unchanged.
TEST_F(BoxModesTest, BoxesOfTouchingCharactersApplyToTheCutBlob) {
  const std::string image = folder_ + "/touching.png";
  std::filesystem::copy_file(
      std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/paragraphs.png", image);
  Pix* pix = pixRead(image.c_str());
  ASSERT_NE(pix, nullptr);
  const auto boxes_from = [&](const std::string& box_text) {
    WriteText(folder_ + "/touching.box", box_text);
    VellBaseAPI api;
    EXPECT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
    EXPECT_TRUE(api.SetParameterValue("velledit_resegment_from_boxes", "1"));
    EXPECT_TRUE(api.SetParameterValue("velledit_make_boxes_from_boxes", "1"));
    api.SetInputFileName(image.c_str());
    api.SetOutputBase((folder_ + "/touching").c_str());
    api.SetImage(pix);
    EXPECT_EQ(api.RunRecognition(), 0);
    return TakeText(api.GetBoxText(0));
  };
  // "through" of the first line; t and h are one blob.
  const std::string through =
      "t 343 973 351 989 0\nh 351 973 366 990 0\nr 367 973 377 985 0\no 378 973 390 985 0\n"
      "u 392 973 406 985 0\ng 407 968 420 985 0\nh 422 973 436 990 0\n";
  const std::string written = boxes_from(through);
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  ASSERT_TRUE(ReadBoxText(-1, true, written, true, &boxes, &texts, nullptr));
  ASSERT_EQ(texts, (std::vector<std::string>{"t", "h", "r", "o", "u", "g", "h"}));
  // The t ends at the h's stem, the h keeps its right side.
  EXPECT_EQ(boxes[0].left(), 343);
  EXPECT_LE(boxes[0].right(), 356);
  EXPECT_GE(boxes[1].left(), 350);
  EXPECT_EQ(boxes[1].right(), 366);
  EXPECT_LT(boxes[0].right() - boxes[1].left(), 6);
  EXPECT_EQ(boxes_from(written), written);

  // The page's own box output, touching pairs and all, is read back whole: the same
  // characters, boxes within a few pixels (a cut follows the ink, the recogniser's boxes meet
  // at a column), and the boxes written back apply again unchanged.
  std::string recognised;
  {
    VellBaseAPI api;
    ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
    api.SetImage(pix);
    recognised = TakeText(api.GetBoxText(0));
  }
  std::vector<TBOX> page_boxes;
  std::vector<std::string> page_texts;
  ASSERT_TRUE(ReadBoxText(-1, true, recognised, true, &page_boxes, &page_texts, nullptr));
  ASSERT_GT(page_boxes.size(), 1000u);
  const std::string page_written = boxes_from(recognised);
  boxes.clear();
  texts.clear();
  ASSERT_TRUE(ReadBoxText(-1, true, page_written, true, &boxes, &texts, nullptr));
  EXPECT_EQ(texts, page_texts);
  ASSERT_EQ(boxes.size(), page_boxes.size());
  for (size_t b = 0; b < boxes.size(); ++b) {
    EXPECT_TRUE(boxes[b].almost_equal(page_boxes[b], 10)) << texts[b] << " at " << b;
  }
  EXPECT_EQ(boxes_from(page_written), page_written);
  pixDestroy(&pix);
}

TEST_F(BoxModesTest, MissingBoxFileFailsEveryBoxMode) {
  for (const char* mode : {"velledit_resegment_from_boxes", "velledit_resegment_from_line_boxes",
                           "velledit_train_line_recognizer"}) {
    auto api = Engine({{mode, "1"}});
    EXPECT_EQ(api->RunRecognition(), -1) << mode;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/out.lstmf"));
}

}  // namespace
}  // namespace vellacore
