// Network descriptions: typical models build with the right sizes and run; bad text is refused.
#include <gtest/gtest.h>

#include <string>

#include "lstm/networkbuilder.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

// Turns network descriptions into networks through BuildNetwork and checks the outcome. Good
// descriptions must give the expected canonical spec, output count and horizontal scale, and then
// run forward on a random image after weights are initialised and training is switched off. Bad
// ones must give null together with an error text.
TEST(NetworkBuilderTest, TypicalModelsBuildAndRun) {
  struct Case {
    const char* description;
    const char* spec;
    int outputs;
    int x_scale;
  };
  const Case cases[] = {
      {"[1,36,0,1 Ct3,3,16 Mp3,3 Lfys48 Lfx96 Lrx96 Lfx192 O1c111]",
       "[1,36,0,1C3,3Ft16Mp3,3TxyLfys48Lfx96RxLrx96Lfx192Fc111]", 111, 3},
      {"[1,24,0,1 Cr3,3,8 S2,2 Lbx16 Fs4]", "[1,24,0,1C3,3Fr8S2,2Lbx16Fs4]", 4, 2},
      {"[1,0,0,1 Lfys8 (Fl3 Ft5) O1c2]", "[1,0,0,1TxyLfys8(Fl3Ft5)Fc2]", 2, 1},
  };
  for (const Case& c : cases) {
    std::string error;
    std::unique_ptr<Network> network = BuildNetwork(c.description, &error);
    ASSERT_NE(nullptr, network) << c.description << ": " << error;
    EXPECT_EQ(c.spec, network->SpecString());
    EXPECT_EQ(c.outputs, network->NumOutputs());
    EXPECT_EQ(c.x_scale, network->HorizontalScaleFactor());
    NetworkRandomizer randomizer(3);
    network->InitializeWeights(0.1f, &randomizer);
    network->ChangeTrainingState(TRAINING_OFF);
    const TensorShape shape = network->ExpectedInputShape();
    // A height of 0 in the description means variable, so the test picks 10 rows; otherwise the
    // image must have the stated height.
    const int height = shape.height == 0 ? 10 : shape.height;
    NetworkIO input = testutil::RandomBuffer({{height, 30}}, shape.depth, 1), output;
    NetworkScratch scratch;
    network->RunForward(false, input, nullptr, &scratch, &output);
    EXPECT_EQ(c.outputs, output.NumFeatures());
    // Width shrinks by the horizontal scale: 30 columns become 10 after the 3x3 pooling, 15 after
    // S2,2 and stay 30 in the last model.
    EXPECT_EQ(30 / c.x_scale, output.position_map().Size(DIM_WIDTH)) << c.description;
  }
}

TEST(NetworkBuilderTest, MalformedDescriptionsAreRefused) {
  const char* cases[] = {
      "",
      "1,36,0,1",
      "[1,36,0,1",
      "[Lfx4]",
      "[1,36,0,1 Lqx4]",
      "[1,36,0,1 Lbys4]",
      "[1,36,0,1 Ct2,3,4]",
      "[1,36,0,1 Fz3]",
      "[1,36,0,1 Fs0]",
      "[1,36,0,1 Fs3]x",
      "[1,36,0,1 ()]",
      "[1,36,0,1 [1,2,3,4]]",
      "[1,36,0,1 Fs99999999]",
      "[1,36,0,1 O2c4]",
  };
  for (const char* text : cases) {
    // The string is new for each text, so an error left by an earlier case cannot satisfy the
    // check.
    std::string error;
    EXPECT_EQ(nullptr, BuildNetwork(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace vellacore
