// Forward runs with a caller's RunState: the same outputs as the recogniser's own state, also
// when several threads share one recogniser at once (the convolution's border noise comes from
// each run's own generator).
#include <gtest/gtest.h>

#include <allheaders.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ccutil/unicharset.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/reconfig.h"
#include "lstm/series.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// Input 6 rows high, a 3x3 convolution (noise at every border), a tanh layer, the rows folded
// into one, an LSTM and a softmax: the shape of the shipped models, small.
std::unique_ptr<LineRecogniser> MakeConvolvingRecogniser(bool quantise) {
  auto recogniser = std::make_unique<LineRecogniser>();
  auto unicharset = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b", "c"}) unicharset->insert_unichar(text);
  const int classes = unicharset->size() + 1;
  NetworkRandomizer randomizer(5);
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 6, 0, 1)));
  series->AppendLayer(std::make_unique<Convolve>("conv", 1, 1, 1));
  series->AppendLayer(std::make_unique<FullyConnected>("fc", 9, 4, NT_TANH));
  series->AppendLayer(std::make_unique<Reconfig>("fold", 4, 1, 6));
  series->AppendLayer(std::make_unique<LSTM>("lstm", 24, 8, 8, false, NT_LSTM));
  series->AppendLayer(std::make_unique<FullyConnected>("out", 8, classes, NT_SOFTMAX));
  series->InitializeWeights(0.5f, &randomizer);
  series->ChangeTrainingState(TRAINING_OFF);
  if (quantise) series->QuantizeToInt8();
  recogniser->SetNetwork(std::move(series), "[1,6,0,1C3,3Ft4S1,6Lfx8O1c]");
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*unicharset);
  recogniser->SetCharsets(std::move(unicharset), std::move(recoder));
  recogniser->set_training_flags(quantise ? INT8_MODEL : 0);
  recogniser->set_null_char(classes - 1);
  recogniser->set_sample_iteration(31);
  return recogniser;
}

// An 8-bit line 12 high and width wide with dark strokes every `step` columns.
Pix* MakeLine(int width, int step) {
  Pix* line = pixCreate(width, 12, 8);
  pixSetAllArbitrary(line, 230);
  for (int x = 2; x < width - 2; x += step) {
    for (int y = 2; y < 10; ++y) pixSetPixel(line, x, y, 20);
  }
  return line;
}

std::vector<float> Flatten(const NetworkIO& outputs) {
  std::vector<float> values;
  for (int t = 0; t < outputs.Width(); ++t) {
    values.insert(values.end(), outputs.f(t), outputs.f(t) + outputs.NumFeatures());
  }
  return values;
}

TEST(RunStateTest, ThreadsSharingARecogniserGetTheOutputsOfOneThread) {
  for (bool quantise : {false, true}) {
    SCOPED_TRACE(quantise ? "int8" : "float");
    std::unique_ptr<LineRecogniser> recogniser = MakeConvolvingRecogniser(quantise);
    std::vector<Pix*> lines;
    for (int i = 0; i < 6; ++i) lines.push_back(MakeLine(40 + 23 * i, 3 + i % 3));
    // Reference: the recogniser's own state, one line after another.
    std::vector<std::vector<float>> expected;
    for (Pix* line : lines) {
      NetworkIO inputs, outputs;
      float scale = 0.0f;
      ASSERT_TRUE(recogniser->RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs,
                                                &outputs));
      expected.push_back(Flatten(outputs));
      ASSERT_FALSE(expected.back().empty());
    }
    // Four threads, each with its own state, each running every line (in different orders)
    // several times; with the inversion trial on, so the reseeding between runs counts too.
    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<float>>> results(kThreads);
    std::vector<std::thread> threads;
    const LineRecogniser& shared = *recogniser;
    for (int w = 0; w < kThreads; ++w) {
      threads.emplace_back([&, w] {
        LineRecogniser::RunState state;
        results[w].resize(lines.size());
        for (int round = 0; round < 3; ++round) {
          for (size_t k = 0; k < lines.size(); ++k) {
            const size_t i = (k + w) % lines.size();
            NetworkIO inputs, outputs;
            float scale = 0.0f;
            if (shared.RunNetworkOnImage(lines[i], 0.0f, false, false, false, &scale, &inputs,
                                         &outputs, &state)) {
              results[w][i] = Flatten(outputs);
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int w = 0; w < kThreads; ++w) {
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(expected[i], results[w][i]) << "thread " << w << " line " << i;
      }
    }
    for (Pix* line : lines) pixDestroy(&line);
  }
}

}  // namespace
}  // namespace vellacore
