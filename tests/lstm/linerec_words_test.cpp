// Line to words: the stored line image and the decoding of a line into words, with a
// hand-set network whose outputs follow the ink (see MakeInkRecogniser).
#include <gtest/gtest.h>

#include <allheaders.h>

#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ccstruct/pageres.h"
#include "ccutil/unicharset.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/linerec_words.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/series.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// Classes: the character set's, the broken-character entry standing for null. Inputs are 6 rows of
// a column, black -1 and white +1: a dark column reads "a", a white one null, and a column dark
// only in its lower half reads space.
std::unique_ptr<LineRecogniser> MakeInkRecogniser() {
  auto recogniser = std::make_unique<LineRecogniser>();
  auto unicharset = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b", "c"}) unicharset->insert_unichar(text);
  const int classes = unicharset->size();
  NetworkRandomizer randomizer(7);
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 1, 0, 6)));
  auto output = std::make_unique<FullyConnected>("out", 6, classes, NT_SOFTMAX);
  FullyConnected* fc = output.get();
  series->AppendLayer(std::move(output));
  series->InitializeWeights(0.1f, &randomizer);
  const int null_class = UNICHAR_BROKEN;  // the broken-character entry is the null class
  const int a = unicharset->id_of("a");
  Array2D<float> weights(classes, 7, 0.0f);
  for (int c = 0; c < classes; ++c) weights[c][6] = -50.0f;  // every other class: never
  weights[UNICHAR_SPACE][6] = weights[a][6] = weights[null_class][6] = 0.0f;
  for (int k = 0; k < 6; ++k) {
    weights[a][k] = -3.0f;                             // dark everywhere
    weights[null_class][k] = 3.0f;                     // white
    weights[UNICHAR_SPACE][k] = k < 3 ? 3.0f : -3.0f;  // white above, dark below
  }
  fc->weights().SetFloatWeights(weights);
  series->ChangeTrainingState(TRAINING_OFF);
  recogniser->SetNetwork(std::move(series), "[1,1,0,6O1c" + std::to_string(classes) + "]");
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*unicharset);
  recogniser->SetCharsets(std::move(unicharset), std::move(recoder));
  recogniser->set_null_char(null_class);
  return recogniser;
}

// A white 8-bit line 12 high with dark columns [x0, x1) (full height when full, else the
// lower half only).
struct Mark {
  int x0, x1;
  bool full;
};
Pix* MakeLine(int width, const std::vector<Mark>& marks) {
  Pix* pix = pixCreate(width, 12, 8);
  pixSetAllArbitrary(pix, 255);
  for (const Mark& mark : marks) {
    for (int x = mark.x0; x < mark.x1; ++x) {
      for (int y = mark.full ? 0 : 6; y < 12; ++y) pixSetPixel(pix, x, y, 0);
    }
  }
  return pix;
}

TEST(ImageDataTest, KeepsTheImageAndFlag) {
  Pix* line = MakeLine(40, {{5, 9, true}});
  for (bool vertical : {false, true}) {
    ImageData data(vertical, line);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(vertical, data.vertical_text());
    Pix* decoded = data.GetPix();
    ASSERT_NE(nullptr, decoded);
    l_int32 same = 0;
    pixEqual(line, decoded, &same);
    EXPECT_TRUE(same);
    pixDestroy(&decoded);
    data.Clear();
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(nullptr, data.GetPix());
  }
  pixDestroy(&line);
  EXPECT_TRUE(ImageData(false, nullptr).empty());
}

TEST(LineWordRecogniserTest, WordsSplitAtSpacesWithBoxesInTheLineBox) {
  std::unique_ptr<LineRecogniser> recogniser = MakeInkRecogniser();
  LineWordRecogniser words_from_lines(recogniser.get());
  Pix* line = MakeLine(80, {{10, 20, true}, {30, 40, false}, {50, 60, true}});
  ImageData data(false, line);
  pixDestroy(&line);
  const TBOX line_box(100, 200, 180, 212);  // the line's place on the page
  // The decoder is kept between lines: a second line decodes alike.
  for (int round = 0; round < 2; ++round) {
    std::vector<WERD_RES*> words;
    words_from_lines.LineToWords(data, 0.0f, false, LineWordRecogniser::kWorstDictCertainty,
                                 line_box, &words, 0, 0);
    ASSERT_EQ(2u, words.size());
    int previous_right = line_box.left();
    for (WERD_RES* word : words) {
      ASSERT_NE(nullptr, word->best_choice);
      EXPECT_EQ("a", word->BestText());
      const TBOX box = word->word->bounding_box();
      EXPECT_GE(box.left(), previous_right);
      EXPECT_LE(box.right(), line_box.right());
      EXPECT_EQ(line_box.bottom(), box.bottom());
      EXPECT_EQ(line_box.top(), box.top());
      previous_right = box.right();
      EXPECT_TRUE(word->step_alternatives.empty());
      delete word;
    }
  }
}

TEST(LineWordRecogniserTest, ChoiceModeGivesEachWordItsCharactersTimeSteps) {
  std::unique_ptr<LineRecogniser> recogniser = MakeInkRecogniser();
  LineWordRecogniser words_from_lines(recogniser.get());
  Pix* line = MakeLine(80, {{10, 20, true}, {30, 40, false}, {50, 60, true}});
  ImageData data(false, line);
  pixDestroy(&line);
  // An absurd iteration count is capped instead of running for ever.
  for (int iterations : {2, std::numeric_limits<int>::max()}) {
    std::vector<WERD_RES*> words;
    words_from_lines.LineToWords(data, 0.0f, false, LineWordRecogniser::kWorstDictCertainty,
                                 TBOX(0, 0, 80, 12), &words, 1, iterations);
    ASSERT_EQ(2u, words.size());
    for (WERD_RES* word : words) {
      ASSERT_EQ(static_cast<size_t>(word->end), word->step_alternatives_by_char.size());
      size_t steps = 0;
      for (const auto& by_char : word->step_alternatives_by_char) steps += by_char.size();
      EXPECT_GT(steps, 0u);
      EXPECT_EQ(steps, word->step_alternatives.size());
      for (const auto& step : word->step_alternatives) EXPECT_FALSE(step.empty());
      delete word;
    }
  }
}

TEST(LineWordRecogniserTest, BlankLineGivesNoWords) {
  std::unique_ptr<LineRecogniser> recogniser = MakeInkRecogniser();
  LineWordRecogniser words_from_lines(recogniser.get());
  Pix* line = MakeLine(40, {});
  ImageData data(false, line);
  pixDestroy(&line);
  std::vector<WERD_RES*> words;
  words_from_lines.LineToWords(data, 0.0f, false, LineWordRecogniser::kWorstDictCertainty,
                               TBOX(0, 0, 40, 12), &words, 0, 0);
  EXPECT_TRUE(words.empty());
  for (WERD_RES* word : words) delete word;
}

}  // namespace
}  // namespace vellacore
