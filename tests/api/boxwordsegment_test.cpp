// Word-box mode on a broken character: the legacy classifier reads joined runs of the word's
// blobs and finds the segmentation that spells the box text, joining the two halves of a cut
// "h"; an engine without the classifier cannot (the word's four parts do not spell three
// characters), and drops the word.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

#include "ccstruct/boxread.h"
#include "render_support.h"

namespace vellacore {
namespace {

using render_support::ScratchDir;

const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

TEST(BoxWordSegmentTest, TheClassifierJoinsTheHalvesOfABrokenCharacter) {
  ScratchDir scratch;
  const std::string image_path = scratch.Path("touching.png");
  Pix* original = pixRead(kSample.c_str());
  ASSERT_NE(original, nullptr);
  Pix* pix = pixConvertTo8(original, 0);
  pixDestroy(&original);
  ASSERT_NE(pix, nullptr);
  const int height = pixGetHeight(pix);
  // The first word's character boxes on the clean page.
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  {
    VellBaseAPI api;
    ASSERT_EQ(api.Initialize(kData.c_str(), "eng", OEM_LEGACY_ONLY), 0);
    api.SetImage(pix);
    char* text = api.GetBoxText(0);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(ReadBoxText(0, true, text, true, &boxes, &texts, nullptr));
    delete[] text;
  }
  ASSERT_GE(texts.size(), 3u);
  ASSERT_EQ(texts[0] + texts[1] + texts[2], "The");
  // Cut the h in two by a white column through its middle.
  const TBOX& h = boxes[1];
  const int cut = (h.left() + h.right()) / 2;
  BOX* column = boxCreate(cut - 1, height - h.top() - 2, 2, h.height() + 4);
  pixSetInRect(pix, column);
  boxDestroy(&column);
  ASSERT_EQ(pixWrite(image_path.c_str(), pix, IFF_PNG), 0);
  TBOX word = boxes[0];
  word += boxes[1];
  word += boxes[2];
  const std::string box_line = "WordStr " + std::to_string(word.left()) + " " +
                               std::to_string(word.bottom()) + " " + std::to_string(word.right()) +
                               " " + std::to_string(word.top()) + " 0 #T h e\n";
  FILE* file = fopen(scratch.Path("touching.box").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs(box_line.c_str(), file);
  fclose(file);

  auto boxed = [&](EngineMode mode) {
    VellBaseAPI api;
    EXPECT_EQ(api.Initialize(kData.c_str(), "eng", mode), 0);
    EXPECT_TRUE(api.SetParameterValue("velledit_resegment_from_line_boxes", "1"));
    EXPECT_TRUE(api.SetParameterValue("velledit_make_boxes_from_boxes", "1"));
    api.SetInputFileName(image_path.c_str());
    api.SetImage(pix);
    char* text = api.GetBoxText(0);
    std::string result = text != nullptr ? text : "";
    delete[] text;
    return result;
  };
  std::vector<TBOX> split_boxes;
  std::vector<std::string> split_texts;
  const std::string legacy = boxed(OEM_LEGACY_ONLY);
  ASSERT_TRUE(ReadBoxText(0, true, legacy, true, &split_boxes, &split_texts, nullptr)) << legacy;
  ASSERT_EQ(split_texts, (std::vector<std::string>{"T", "h", "e"})) << legacy;
  // The halves are joined again: the boxes are those of the clean page.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(split_boxes[i], boxes[i]) << i << "\n" << legacy;
  // Without the legacy classifier the word's two parts cannot spell three characters.
  EXPECT_EQ(boxed(OEM_LSTM_ONLY).find("T "), std::string::npos);
  pixDestroy(&pix);
}

}  // namespace
}  // namespace vellacore
