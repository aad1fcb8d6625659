// LineRecogniser: the `lstm` component in every charset layout, refusal of malformed
// components, float outputs from int8 models, and the confidence statistics.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/maxpool.h"
#include "lstm/networkio.h"
#include "lstm/series.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// A recogniser with a 3-letter character set and a small network; last layer of the given type.
std::unique_ptr<LineRecogniser> MakeRecogniser(NetworkType last, bool quantise) {
  // Builds in memory what Load otherwise reads from a component, so a test can write it out, spoil
  // a part, or run it directly. The network, character set and recoder are each handed over by
  // unique_ptr, so work that needs them through the local pointers has to come before the matching
  // std::move.
  auto recogniser = std::make_unique<LineRecogniser>();
  auto unicharset = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b", "c"}) unicharset->insert_unichar(text);
  // One output more than there are characters, the extra one being the null class. The set holds 6
  // entries after the three inserts, so classes is 7 and the null character below becomes 6.
  const int classes = unicharset->size() + 1;
  // The fixed seed gives the same weights on each call, so two recognisers built with equal
  // arguments can be compared by value.
  NetworkRandomizer randomizer(3);
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 1, 0, 6)));
  series->AppendLayer(std::make_unique<LSTM>("lstm", 6, 5, 5, false, NT_LSTM));
  series->AppendLayer(std::make_unique<FullyConnected>("out", 5, classes, last));
  series->InitializeWeights(0.5f, &randomizer);
  // The int8 weights are derived from the float ones, so this has to follow InitializeWeights, and
  // it must precede SetNetwork, which leaves series empty.
  if (quantise) {
    series->ChangeTrainingState(TRAINING_OFF);
    series->QuantizeToInt8();
  }
  recogniser->SetNetwork(std::move(series), "[1,1,0,6Lfx5O1c]");
  auto recoder = std::make_unique<UnicharCompress>();
  // Reads the character set through the pointer, so it has to run before the next line moves that
  // pointer away.
  recoder->MakePassThrough(*unicharset);
  recogniser->SetCharsets(std::move(unicharset), std::move(recoder));
  // RECODED_OUTPUTS is left out on purpose: loading a component written with these flags takes the
  // pass-through branch. Tests that want the stored recoder to be read set the flag themselves,
  // and must repeat INT8_MODEL for a quantised network because the setter replaces the whole
  // value.
  recogniser->set_training_flags(quantise ? INT8_MODEL : 0);
  recogniser->set_null_char(classes - 1);
  // The numbers from here on differ from one another, so a header field read into the wrong member
  // shows up in ExpectSameHeader.
  recogniser->set_sample_iteration(12);
  recogniser->set_training_iteration(345);
  recogniser->set_learning_rate(0.001f);
  recogniser->set_momentum(0.5f);
  recogniser->set_adam_beta(0.999f);
  return recogniser;
}

// The manager decides the layout. With nullptr the character set goes inside the component; with a
// manager that holds both charset entries it is left out. A failed write is recorded by
// EXPECT_TRUE but the bytes written so far are still returned, so the calling test goes on.
std::vector<char> WriteComponent(const LineRecogniser& recogniser, const VelldataManager* mgr) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  EXPECT_TRUE(recogniser.Serialize(mgr, &fp));
  return bytes;
}

// The character set in the form a container holds under VELLDATA_LSTM_UNICHARSET, produced without
// going through the component writer.
std::vector<char> CharsetBytes(const LineRecogniser& recogniser) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  EXPECT_TRUE(recogniser.unicharset().save_to_stream(&fp));
  return bytes;
}

// The same bytes serve two places in the layout test: as the VELLDATA_LSTM_RECODER entry, and as a
// tail appended to a component that was written without its recoder.
std::vector<char> RecoderBytes(const LineRecogniser& recogniser) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  EXPECT_TRUE(recogniser.recoder().Serialize(&fp));
  return bytes;
}

// Floats are compared exactly, since a stored value must come back bit for bit. The character sets
// are compared by size and the networks by their spec string; weight values are covered by the
// tests that compare bytes or outputs.
void ExpectSameHeader(const LineRecogniser& a, const LineRecogniser& b) {
  EXPECT_EQ(a.network_spec(), b.network_spec());
  EXPECT_EQ(a.training_iteration(), b.training_iteration());
  EXPECT_EQ(a.sample_iteration(), b.sample_iteration());
  EXPECT_EQ(a.null_char(), b.null_char());
  EXPECT_EQ(a.learning_rate(), b.learning_rate());
  EXPECT_EQ(a.momentum(), b.momentum());
  EXPECT_EQ(a.adam_beta(), b.adam_beta());
  EXPECT_EQ(a.unicharset().size(), b.unicharset().size());
  EXPECT_EQ(a.network()->SpecString(), b.network()->SpecString());
}

// Two round trips are needed: the first adds the recoding flag on load, so only what is written
// after it can be expected to stay the same.
TEST(LineRecogniserTest, InlineComponentRoundTripAndPassThroughRecoder) {
  std::unique_ptr<LineRecogniser> original = MakeRecogniser(NT_SOFTMAX, true);
  VelldataManager mgr;
  mgr.OverwriteEntry(VELLDATA_LSTM, WriteComponent(*original, nullptr));
  LineRecogniser loaded;
  ASSERT_TRUE(loaded.Load(&mgr));
  ExpectSameHeader(*original, loaded);
  // Without RECODED_OUTPUTS the recogniser builds a pass-through recoder and sets the flag.
  EXPECT_TRUE(loaded.IsRecoding());
  EXPECT_TRUE(loaded.IsIntMode());
  RecodedCharID code;
  // A pass-through recoder gives each id a single code equal to the id, hence length 1 and code 4
  // for id 4.
  ASSERT_EQ(1, loaded.recoder().EncodeCharacter(4, &code));
  EXPECT_EQ(4, code(0));
  // With the flag set, a second round trip reproduces the component byte for byte.
  std::vector<char> bytes = WriteComponent(loaded, nullptr);
  // This time the stream is read directly, with no manager, so everything has to come from the
  // component itself.
  TFile fp;
  fp.OpenBuffer(bytes.data(), bytes.size());
  LineRecogniser again;
  ASSERT_TRUE(again.DeSerialize(nullptr, &fp));
  // The comparison starts from the loaded recogniser and not from the original, whose flags do not
  // yet include RECODED_OUTPUTS.
  EXPECT_EQ(bytes, WriteComponent(again, nullptr));
}

// The second and third cases give the loader the same container entries but different streams, so
// it has to tell from the component itself whether a character set is inside.
TEST(LineRecogniserTest, CharsetLayoutsInTheContainer) {
  std::unique_ptr<LineRecogniser> original = MakeRecogniser(NT_SOFTMAX, false);
  // With the flag set, the recoder must be found in the container or the stream. Without it a
  // pass-through one would be made and a lost recoder would go unnoticed.
  original->set_training_flags(RECODED_OUTPUTS);
  struct Case {
    const char* what;
    bool container_charset;
    bool container_recoder;
    bool stream_has_charset;
  };
  const Case cases[] = {
      {"both in the container", true, true, false},
      {"character set only, stream inline", true, false, true},
      {"character set only, stream without it", true, false, false},
      {"nothing in the container", false, false, true},
  };
  for (const Case& c : cases) {
    // A fresh container for each case, so an entry from an earlier layout cannot satisfy a later
    // one.
    VelldataManager mgr;
    if (c.container_charset) mgr.OverwriteEntry(VELLDATA_LSTM_UNICHARSET, CharsetBytes(*original));
    if (c.container_recoder) mgr.OverwriteEntry(VELLDATA_LSTM_RECODER, RecoderBytes(*original));
    // The stream layout the case describes: write with a manager that holds both (no inline
    // character set) or with none (inline).
    VelldataManager layout;
    // The manager used for writing is separate from the one used for loading, because the third
    // case needs a component written as if both entries existed while the container really holds
    // just the character set.
    if (!c.stream_has_charset) {
      layout.OverwriteEntry(VELLDATA_LSTM_UNICHARSET, CharsetBytes(*original));
      layout.OverwriteEntry(VELLDATA_LSTM_RECODER, RecoderBytes(*original));
    }
    std::vector<char> bytes = WriteComponent(*original, c.stream_has_charset ? nullptr : &layout);
    // True for the third case alone: the first has its recoder in the container, and the other two
    // carry theirs inline.
    if (!c.stream_has_charset && !c.container_recoder) {
      // The recoder then travels in the stream after the header.
      std::vector<char> tail = RecoderBytes(*original);
      bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    mgr.OverwriteEntry(VELLDATA_LSTM, bytes);
    LineRecogniser loaded;
    ASSERT_TRUE(loaded.Load(&mgr)) << c.what;
    ExpectSameHeader(*original, loaded);
  }
}

// Three kinds of refusal: a component cut short, a container without the component, and a complete
// component whose recoder breaks the rule for the space.
TEST(LineRecogniserTest, MalformedComponentsAreRefused) {
  std::unique_ptr<LineRecogniser> original = MakeRecogniser(NT_SOFTMAX, true);
  // Both flags are given because the setter overwrites the INT8_MODEL value from MakeRecogniser.
  original->set_training_flags(INT8_MODEL | RECODED_OUTPUTS);
  const std::vector<char> bytes = WriteComponent(*original, nullptr);
  testing::internal::CaptureStderr();
  // The step grows with the length: each prefix from 0 to 50 bytes is tried, then 52, 54 and so
  // on, and 103 follows 100. That is dense over the header and affordable over the weights. The
  // full length is excluded, as it is a valid component.
  for (size_t length = 0; length < bytes.size(); length += 1 + length / 50) {
    VelldataManager mgr;
    mgr.OverwriteEntry(VELLDATA_LSTM, std::vector<char>(bytes.begin(), bytes.begin() + length));
    LineRecogniser loaded;
    EXPECT_FALSE(loaded.Load(&mgr)) << "length " << length;
  }
  // The container is not empty but lacks VELLDATA_LSTM, so the refusal concerns the absent entry
  // and not an empty container.
  VelldataManager empty;
  empty.OverwriteEntry(VELLDATA_CONFIG, std::vector<char>{'x'});
  LineRecogniser none;
  EXPECT_FALSE(none.Load(&empty));
  testing::internal::GetCapturedStderr();
  // A recoder that does not give the space code 0.
  std::vector<RecodedCharID> codes(original->unicharset().size());
  // Shifts every code up by one, so id 0 gets code 1. The highest code is then 6, still within the
  // 7 outputs, which leaves the space check as the one that has to refuse.
  for (size_t id = 0; id < codes.size(); ++id) codes[id].Set(0, static_cast<int>(id) + 1);
  auto garbled = std::make_unique<UnicharCompress>();
  ASSERT_TRUE(garbled->SetupDirect(codes));
  // SetCharsets replaces the set and the recoder together, so the same three letters are inserted
  // again to keep the ids the codes were made for.
  auto charset = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b", "c"}) charset->insert_unichar(text);
  original->SetCharsets(std::move(charset), std::move(garbled));
  VelldataManager mgr;
  mgr.OverwriteEntry(VELLDATA_LSTM, WriteComponent(*original, nullptr));
  LineRecogniser loaded;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loaded.Load(&mgr));
  // Matching the message proves the load failed for this reason and not for some other fault in
  // the component.
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("Space was garbled in recoding!!"));
}

// Sizes that load but could never recognise a line, or would make the decoder index beyond the
// network's outputs, are refused at load with a message naming what is wrong.
TEST(LineRecogniserTest, ShapesThatCannotRecogniseAreRefusedAtLoad) {
  struct Case {
    const char* what;
    // Changes a valid recogniser in memory before it is written, so the component is well formed
    // as a stream and differs from a good one just in the spoiled part.
    std::function<void(LineRecogniser*)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"recoder code past the outputs",
       [](LineRecogniser* recogniser) {
         std::vector<RecodedCharID> codes(recogniser->unicharset().size());
         for (size_t id = 0; id < codes.size(); ++id) codes[id].Set(0, static_cast<int>(id));
         // The other ids keep their own number as code. The network from MakeRecogniser has 7
         // outputs, so codes 0 to 6 can be looked up and 1131 would index far past a row.
         codes.back().Set(0, 1131);
         auto recoder = std::make_unique<UnicharCompress>();
         // A failed ASSERT_TRUE returns from this lambda, not from the test, and it compiles
         // because the lambda returns void.
         ASSERT_TRUE(recoder->SetupDirect(codes));
         auto charset = std::make_unique<UnicharSet>();
         for (const char* text : {"a", "b", "c"}) charset->insert_unichar(text);
         recogniser->SetCharsets(std::move(charset), std::move(recoder));
       },
       "component uses code 1131, beyond the 7 outputs"},
      {"pooling that leaves no rows",
       [](LineRecogniser* recogniser) {
         NetworkRandomizer randomizer(3);
         auto series = std::make_unique<Series>("top");
         series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 36, 0, 1)));
         // Integer division leaves 36 / 64 = 0 rows. The line in the message is 64 wide, which
         // pools to one column, so the height alone is what vanishes.
         series->AppendLayer(std::make_unique<Maxpool>("pool", 1, 64, 64));
         series->AppendLayer(std::make_unique<FullyConnected>("out", 1, 7, NT_SOFTMAX));
         series->InitializeWeights(0.5f, &randomizer);
         recogniser->SetNetwork(std::move(series), "[1,36,0,1Mp64,64O1c7]");
       },
       "reduces a 64x36 line to nothing"},
      {"variable height that pooling always empties",
       [](LineRecogniser* recogniser) {
         NetworkRandomizer randomizer(3);
         auto series = std::make_unique<Series>("top");
         series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 0, 0, 1)));
         series->AppendLayer(std::make_unique<Maxpool>("pool", 1, 1, 64));
         series->AppendLayer(std::make_unique<FullyConnected>("out", 1, 7, NT_SOFTMAX));
         series->InitializeWeights(0.5f, &randomizer);
         recogniser->SetNetwork(std::move(series), "[1,0,0,1Mp64,1O1c7]");
       },
       "reduces a 1x48 line to nothing"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(NT_SOFTMAX, false);
    c.spoil(recogniser.get());
    // Has to be set before writing: without it Load would build a pass-through recoder and the
    // spoiled code 1131 would never be looked at.
    recogniser->set_training_flags(RECODED_OUTPUTS);
    VelldataManager mgr;
    mgr.OverwriteEntry(VELLDATA_LSTM, WriteComponent(*recogniser, nullptr));
    LineRecogniser loaded;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.Load(&mgr)) << c.what;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, messages.find(c.message)) << c.what << ": " << messages;
  }
  // A code no recoder record may hold: refused before its decoder maps are built.
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  // A recoder record written by hand: one entry, its flag byte, a code length of 1 and the single
  // code. The integer widths must match what DeSerialize reads, or the code would be taken from
  // the wrong bytes.
  const uint32_t count = 1;
  const int8_t flag = 0;
  // The largest int32, 2147483647. Adding one to it to get a table size would already overflow.
  const int32_t length = 1, code = 0x7fffffff;
  out.Serialize(&count);
  out.Serialize(&flag);
  out.Serialize(&length);
  out.Serialize(&code);
  TFile in;
  in.OpenBuffer(bytes.data(), bytes.size());
  UnicharCompress recoder;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(recoder.DeSerialize(&in));
  // The text stops before the upper limit, so the limit can change without breaking this test.
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("code 2147483647, outside 0.."));
}

// A network of variable input height reads tall lines, but a line shorter than its vertical
// reduction leaves no output rows: that gives an empty output, not a copy from nothing.
TEST(LineRecogniserTest, LineShorterThanTheReductionGivesAnEmptyOutput) {
  // Supplies the character set, recoder and header; its network is replaced below by one with an
  // open input height. That network also has 7 outputs, so the recoder still fits.
  std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(NT_SOFTMAX, false);
  NetworkRandomizer randomizer(3);
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 0, 0, 1)));
  // A vertical reduction of 8 passes the load check, because a 48 high line keeps 6 rows. The same
  // network with a reduction of 64 is refused in the test above.
  series->AppendLayer(std::make_unique<Maxpool>("pool", 1, 1, 8));
  series->AppendLayer(std::make_unique<FullyConnected>("out", 1, 7, NT_SOFTMAX));
  series->InitializeWeights(0.5f, &randomizer);
  recogniser->SetNetwork(std::move(series), "[1,0,0,1Mp8,1O1c7]");
  VelldataManager mgr;
  mgr.OverwriteEntry(VELLDATA_LSTM, WriteComponent(*recogniser, nullptr));
  LineRecogniser loaded;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(loaded.Load(&mgr));
  // Width 30, height 4, 8 bits deep: 4 / 8 leaves no rows, although the width would give 30
  // columns.
  Pix* line = pixCreate(30, 4, 8);
  pixSetAllArbitrary(line, 255);
  float scale = 0.0f;
  NetworkIO inputs, outputs;
  loaded.RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs, &outputs);
  testing::internal::GetCapturedStderr();
  pixDestroy(&line);
  EXPECT_EQ(0, outputs.Width());
}

// Covers both softmax types with float and int8 weights. Whatever the weights are, the decoder
// side gets float rows that sum to one, while the input buffer follows the weights.
TEST(LineRecogniserTest, OutputsAreFloatProbabilitiesForEveryModelForm) {
  Pix* line = pixCreate(30, 12, 8);
  pixSetAllArbitrary(line, 255);
  // Dark strokes at x = 5, 9, 13, 17 and 21 on a white ground, so the positions do not all see the
  // same input.
  for (int x = 5; x < 25; x += 4) {
    for (int y = 2; y < 10; ++y) pixSetPixel(line, x, y, 0);
  }
  for (NetworkType last : {NT_SOFTMAX, NT_SOFTMAX_NO_CTC}) {
    for (bool quantise : {false, true}) {
      std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(last, quantise);
      NetworkIO inputs, outputs;
      float scale = 0.0f;
      ASSERT_TRUE(recogniser->RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs,
                                                &outputs));
      EXPECT_EQ(quantise, inputs.int_mode());
      EXPECT_FALSE(outputs.int_mode()) << Network::TypeName(last) << quantise;
      // Scaled to 6 rows high: 30 * 6 / 12 = 15 positions of 6 features.
      EXPECT_EQ(15, inputs.Width());
      EXPECT_EQ(6, inputs.NumFeatures());
      // The factor from network positions back to image pixels, 12 / 6. PrepareLineImage below
      // reports the opposite direction, 6 / 12 = 0.5.
      EXPECT_FLOAT_EQ(2.0f, scale);
      ASSERT_EQ(15, outputs.Width());
      for (int t = 0; t < outputs.Width(); ++t) {
        const float* row = outputs.f(t);
        float total = std::accumulate(row, row + outputs.NumFeatures(), 0.0f);
        // Of the four combinations, just the int8 network with the non-CTC softmax gets the wider
        // bound on its sum.
        EXPECT_NEAR(1.0f, total, quantise && last != NT_SOFTMAX ? 0.05 : 1e-4);
      }
      // The static preparation for trainers gives the same input as recognition.
      NetworkIO prepared;
      NetworkRandomizer randomizer;
      // The randomizer takes part in preparing the image, so it has to start from the same
      // iteration as the recogniser for the values to be equal.
      randomizer.SeedFromIteration(recogniser->sample_iteration());
      float prepared_scale = 0.0f;
      ASSERT_TRUE(LineRecogniser::PrepareLineImage(
          line, recogniser->network()->ExpectedInputShape(), quantise,
          recogniser->network()->HorizontalScaleFactor(), &randomizer, &prepared, &prepared_scale));
      EXPECT_FLOAT_EQ(0.5f, prepared_scale);
      // Stops the test on a mismatch, since the loops below would otherwise read positions the
      // other buffer lacks.
      ASSERT_EQ(inputs.Width(), prepared.Width());
      for (int t = 0; t < inputs.Width(); ++t) {
        for (int k = 0; k < 6; ++k) {
          // An int buffer is read through i() and a float buffer through f(), so the comparison
          // must pick the accessor by mode.
          if (quantise) {
            EXPECT_EQ(inputs.i(t)[k], prepared.i(t)[k]);
          } else {
            EXPECT_EQ(inputs.f(t)[k], prepared.f(t)[k]);
          }
        }
      }
      // Reseeding makes a second run identical.
      NetworkIO inputs2, outputs2;
      ASSERT_TRUE(recogniser->RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs2,
                                                &outputs2));
      for (int t = 0; t < outputs.Width(); ++t) EXPECT_EQ(outputs.f(t)[0], outputs2.f(t)[0]);
    }
  }
  pixDestroy(&line);
  // Images that cannot be recognised.
  std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(NT_SOFTMAX, false);
  NetworkIO inputs, outputs;
  float scale;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      recogniser->RunNetworkOnImage(nullptr, 0.0f, false, false, false, &scale, &inputs, &outputs));
  testing::internal::GetCapturedStderr();
}

TEST(LineRecogniserTest, ConvertedModelStoresInt8AndRecognisesAlike) {
  // Already 6 pixels high, the number of features the network takes, so no scaling blurs the
  // strokes.
  Pix* line = pixCreate(40, 6, 8);
  pixSetAllArbitrary(line, 230);
  for (int x = 3; x < 37; x += 5) {
    for (int y = 1; y < 5; ++y) pixSetPixel(line, x, y, 20);
  }
  std::unique_ptr<LineRecogniser> trained = MakeRecogniser(NT_SOFTMAX, false);
  trained->set_training_flags(RECODED_OUTPUTS);
  NetworkIO inputs, float_outputs, int_outputs;
  float scale;
  // The float result must be taken first, because ConvertToInt changes this recogniser in place.
  ASSERT_TRUE(
      trained->RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs, &float_outputs));
  const size_t float_size = WriteComponent(*trained, nullptr).size();
  trained->ConvertToInt();
  std::vector<char> bytes = WriteComponent(*trained, nullptr);
  EXPECT_LT(bytes.size(), float_size / 3);  // int8 weights instead of doubles
  VelldataManager mgr;
  mgr.OverwriteEntry(VELLDATA_LSTM, bytes);
  LineRecogniser loaded;
  ASSERT_TRUE(loaded.Load(&mgr));
  // The loaded recogniser learns its mode from the component, so this also shows that ConvertToInt
  // updated the stored flags.
  EXPECT_TRUE(loaded.IsIntMode());
  EXPECT_EQ(TRAINING_OFF, loaded.network()->training());
  ASSERT_TRUE(
      loaded.RunNetworkOnImage(line, 0.0f, false, false, false, &scale, &inputs, &int_outputs));
  EXPECT_TRUE(inputs.int_mode());
  ASSERT_EQ(float_outputs.Width(), int_outputs.Width());
  for (int t = 0; t < float_outputs.Width(); ++t) {
    for (int k = 0; k < float_outputs.NumFeatures(); ++k) {
      // Rounding the weights to int8 moves each probability slightly; a shift of up to 0.05 is
      // accepted at any position and class.
      EXPECT_NEAR(float_outputs.f(t)[k], int_outputs.f(t)[k], 0.05) << t << "," << k;
    }
  }
  pixDestroy(&line);
}

// The dictionary is loaded in a separate step after Load, so the same recogniser can first fail
// without a graph and then succeed once the container has one.
TEST(LineRecogniserTest, DictionaryLoadsWhenTheContainerHasOne) {
  std::unique_ptr<LineRecogniser> original = MakeRecogniser(NT_SOFTMAX, false);
  VelldataManager mgr;
  mgr.OverwriteEntry(VELLDATA_LSTM, WriteComponent(*original, nullptr));
  mgr.SetDataFileName("test-without-graphs");
  LineRecogniser loaded;
  ASSERT_TRUE(loaded.Load(&mgr));
  // The message depends on log_level: shown at 0, quiet at the default.
  const int saved_level = log_level;
  for (int level : {0, 1}) {
    // log_level is a global shared with other tests, so it is saved above and put back after the
    // loop.
    log_level = level;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.LoadDictionary(DictConfig(), "xx", &mgr));
    // Compares two truth values: the message must be present at level 0 and absent at level 1, and
    // both calls return false.
    EXPECT_EQ(level == 0, testing::internal::GetCapturedStderr().find(
                              "Failed to load any lstm-specific dictionaries for lang xx!!") !=
                              std::string::npos);
  }
  log_level = saved_level;
  EXPECT_EQ(nullptr, loaded.dict());
  std::vector<char> graph;
  // The words use just a, b and c, since each letter needs an id in the recogniser's character
  // set.
  ASSERT_TRUE(SerializeWordGraph({"ab", "ca"}, loaded.unicharset(), &graph));
  mgr.OverwriteEntry(VELLDATA_LSTM_WORD_DAWG, graph);
  mgr.SetDataFileName("test-with-graph");
  EXPECT_TRUE(loaded.LoadDictionary(DictConfig(), "xx", &mgr));
  EXPECT_NE(nullptr, loaded.dict());
}

TEST(LineRecogniserTest, DebugPrintsCollapsedOutputLabels) {
  std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(NT_SOFTMAX, false);
  const int null_char = recogniser->null_char();
  const int a = recogniser->unicharset().id_of("a"), b = recogniser->unicharset().id_of("b");
  NetworkIO outputs;
  outputs.SizeFlat(false, 6, null_char + 1);
  // Clears the buffer first, so the single 1.0 set in each row below is certain to be the best
  // class.
  outputs.Zero();
  // Repeats collapse unless a null stands between them: a a gives one a, the null ends the run,
  // the next a counts again, then b, which makes aab.
  const int best[6] = {a, a, null_char, a, b, null_char};
  for (int t = 0; t < 6; ++t) outputs.f(t)[best[t]] = 1.0f;
  testing::internal::CaptureStderr();
  recogniser->PrintOutputLabels(outputs);
  EXPECT_EQ("Output labels: aab\n", testing::internal::GetCapturedStderr());
}

TEST(LineRecogniserTest, ConfidenceStatsIgnoreNullClass) {
  std::unique_ptr<LineRecogniser> recogniser = MakeRecogniser(NT_SOFTMAX, false);
  const int null_char = recogniser->null_char();
  NetworkIO outputs;
  outputs.SizeFlat(false, 3, null_char + 1);
  outputs.Zero();
  for (int t = 0; t < 3; ++t) outputs.f(t)[null_char] = 1.0f;
  // With null winning everywhere there is nothing to measure, and the result is the worst one:
  // mean and minimum 0, deviation 1.
  LineRecogniser::OutputStats all_null = recogniser->OutputConfidenceStats(outputs);
  EXPECT_EQ(0.0f, all_null.mean);
  EXPECT_EQ(0.0f, all_null.min);
  EXPECT_EQ(1.0f, all_null.sd);
  // Two of the three positions now have a real winner; the third stays null and must not pull the
  // mean down.
  outputs.f(0)[null_char] = 0.0f;
  outputs.f(0)[1] = 1.0f;  // bucket 127
  outputs.f(1)[null_char] = 0.0f;
  outputs.f(1)[2] = 0.5f;  // bucket 63
  LineRecogniser::OutputStats stats = recogniser->OutputConfidenceStats(outputs);
  EXPECT_FLOAT_EQ(63.0f / 127, stats.min);
  // The mean bucket is (127 + 63) / 2 = 95. Had the null position counted as zero it would be
  // about 63.
  EXPECT_FLOAT_EQ(95.0f / 127, stats.mean);
  // Both values lie 32 from the mean, so the deviation divides by the count, 2; dividing by 1
  // would give about 45.
  EXPECT_FLOAT_EQ(32.0f / 127, stats.sd);
}

}  // namespace
}  // namespace vellacore
