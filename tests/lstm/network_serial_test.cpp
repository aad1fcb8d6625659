// Network and weight-matrix stream forms: round trips of every layer type, and malformed
// models refused with a message instead of an abort or an out-of-bounds read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/simddetect.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm/parallel.h"
#include "lstm/reconfig.h"
#include "lstm/reversed.h"
#include "lstm/series.h"
#include "lstm/weightmatrix.h"
#include "lstm_test_util.h"

namespace vellacore {
namespace {

// Puts one layer inside a Reversed of the given type, which selects the direction: right to left,
// bottom to top, or x and y swapped. The child is owned by the wrapper afterwards.
std::unique_ptr<Network> Wrap(NetworkType type, std::unique_ptr<Network> child) {
  auto reversed = std::make_unique<Reversed>("rev", type);
  reversed->AppendLayer(std::move(child));
  return reversed;
}

// One network holding every layer type the reader knows.
std::unique_ptr<Series> BuildEveryLayer(NetworkRandomizer* randomizer) {
  // Each layer must take as many inputs as the one before it gives. Here the 3x3 window over one
  // feature gives 9, pooling keeps 9, and folding two rows together gives 9 * 2 = 18. Changing the
  // order or the sizes also changes the spec string and the layer paths used in the tests below.
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 8, 0, 1)));
  series->AppendLayer(std::make_unique<Convolve>("conv", 1, 1, 1));  // 9
  series->AppendLayer(std::make_unique<Maxpool>("pool", 9, 2, 2));   // 9
  series->AppendLayer(std::make_unique<Reconfig>("fold", 9, 1, 2));  // 18
  // Both directions read the same 18 features and their outputs are joined, 4 + 4 = 8. The next
  // parallel does the same with 5 + 3.
  auto bidi = std::make_unique<Parallel>("bidi", NT_PAR_BIDI_LSTM);  // 8
  bidi->AppendLayer(std::make_unique<LSTM>("fwd", 18, 4, 4, false, NT_LSTM));
  bidi->AppendLayer(Wrap(NT_RTL_REVERSED, std::make_unique<LSTM>("bwd", 18, 4, 4, false, NT_LSTM)));
  series->AppendLayer(std::move(bidi));
  auto par = std::make_unique<Parallel>("par", NT_PARALLEL);  // 8
  par->AppendLayer(std::make_unique<FullyConnected>("tanh", 8, 5, NT_TANH));
  par->AppendLayer(std::make_unique<FullyConnected>("relu", 8, 3, NT_RELU));
  series->AppendLayer(std::move(par));
  series->AppendLayer(
      Wrap(NT_TTB_REVERSED, std::make_unique<FullyConnected>("logi", 8, 4, NT_LOGISTIC)));
  series->AppendLayer(std::make_unique<LSTM>("two_d", 4, 3, 3, true, NT_LSTM));
  series->AppendLayer(
      Wrap(NT_XY_TRANSPOSE, std::make_unique<FullyConnected>("lin", 3, 3, NT_LINEAR)));
  series->AppendLayer(std::make_unique<FullyConnected>("pl", 3, 3, NT_LIN_LOGISTIC));
  series->AppendLayer(std::make_unique<FullyConnected>("nt", 3, 3, NT_LIN_TANH));
  // These two LSTMs have their own softmax, so the output count, 6 and then 5, differs from the 4
  // cells. The binary form feeds its output back as bits.
  series->AppendLayer(std::make_unique<LSTM>("soft", 3, 4, 6, false, NT_LSTM_SOFTMAX));
  series->AppendLayer(std::make_unique<LSTM>("bin", 6, 4, 5, false, NT_LSTM_BINARY_SOFTMAX));
  series->AppendLayer(std::make_unique<FullyConnected>("nc", 5, 4, NT_SOFTMAX_NO_CTC));
  // Two copies of the summarising LSTM give 2 + 2 = 4 features, which is what the final layer
  // takes.
  auto rep = std::make_unique<Parallel>("rep", NT_REPLICATED);
  rep->AppendLayer(std::make_unique<LSTM>("summ", 4, 2, 2, false, NT_SUMM_LSTM));
  rep->AppendLayer(std::make_unique<LSTM>("summ2", 4, 2, 2, false, NT_SUMM_LSTM));
  series->AppendLayer(std::move(rep));
  series->AppendLayer(std::make_unique<FullyConnected>("out", 4, 7, NT_SOFTMAX));
  // Comes last so that it reaches every layer, nested ones included.
  series->InitializeWeights(0.5f, randomizer);
  return series;
}

// A failed write is recorded but does not stop the caller, which gets whatever was written up to
// then.
std::vector<char> Write(const Network& network) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  EXPECT_TRUE(network.WriteTo(&fp));
  return bytes;
}

// Returns null when the reader refuses the data, so tests of malformed input compare the result
// with nullptr.
std::unique_ptr<Network> Read(const std::vector<char>& bytes) {
  TFile fp;
  fp.OpenBuffer(bytes.data(), bytes.size());
  return Network::ReadNetwork(&fp);
}

TEST(NetworkSerialTest, RoundTripReproducesEveryValue) {
  for (bool quantised : {false, true}) {
    // Created anew in each pass with the same seed, so the float and int8 passes start from equal
    // weights.
    NetworkRandomizer randomizer(7);
    std::unique_ptr<Series> original = BuildEveryLayer(&randomizer);
    if (quantised) {
      original->ChangeTrainingState(TRAINING_OFF);
      original->QuantizeToInt8();
    }
    const std::vector<char> bytes = Write(*original);
    std::unique_ptr<Network> copy = Read(bytes);
    // An ASSERT, because every check after it dereferences the copy.
    ASSERT_NE(nullptr, copy) << quantised;
    // Writing the copy gives the same bytes: every header and body value came back.
    EXPECT_EQ(bytes, Write(*copy)) << quantised;
    EXPECT_EQ(original->SpecString(), copy->SpecString());
    // The literal catches an error that both networks would share, which comparing them with each
    // other cannot show.
    EXPECT_EQ("[1,8,0,1C3,3Mp2,2S2,1Lbx4(Ft5Fr3)RyFs4Lfx3TxyFl3Fp3Fn3LS4Fc6LE4Fc5Fm4R2(Lfxs2)Fc7]",
              copy->SpecString());
    auto* series = dynamic_cast<Series*>(copy.get());
    ASSERT_NE(nullptr, series);
    ASSERT_EQ(original->LayerCount(), series->LayerCount());
    // Looks at the direct children; values inside the nested containers are covered by the byte
    // comparison above.
    for (int i = 0; i < series->LayerCount(); ++i) {
      EXPECT_EQ(original->LayerAt(i)->type(), series->LayerAt(i)->type()) << i;
      EXPECT_EQ(original->LayerAt(i)->name(), series->LayerAt(i)->name()) << i;
      EXPECT_EQ(original->LayerAt(i)->NumInputs(), series->LayerAt(i)->NumInputs()) << i;
      EXPECT_EQ(original->LayerAt(i)->NumOutputs(), series->LayerAt(i)->NumOutputs()) << i;
      EXPECT_EQ(original->LayerAt(i)->training(), series->LayerAt(i)->training()) << i;
    }
    // A path is a zero-based index into the children. Counting from the input at 0, the
    // two-dimensional LSTM is layer 7 and the binary softmax LSTM is layer 12.
    auto* two_d = dynamic_cast<LSTM*>(series->LayerByPath("7"));
    ASSERT_NE(nullptr, two_d);
    EXPECT_TRUE(two_d->two_dimensional());
    // Gate inputs are the 4 features plus the state from two directions, 3 cells each, so 10.
    EXPECT_EQ(4 + 2 * 3, two_d->na());
    auto* binary = dynamic_cast<LSTM*>(series->LayerByPath("12"));
    ASSERT_NE(nullptr, binary);
    // Two bits tell 4 classes apart, so 5 outputs need a third bit.
    EXPECT_EQ(3, binary->nf());  // bits for 5 outputs
    // A colon goes one level down: 4:1 is the second child of the bidirectional pair, the
    // reversing wrapper, and 4:1:0 is the LSTM inside it.
    EXPECT_EQ(NT_RTL_REVERSED, series->LayerByPath("4:1")->type());
    EXPECT_EQ(NT_LSTM, series->LayerByPath("4:1:0")->type());
    EXPECT_EQ(2, copy->HorizontalScaleFactor());  // the 2x2 pooling
    // The copy computes exactly what the original does.
    NetworkIO input = testutil::RandomBuffer({{8, 12}}, 1, 3);
    // The input has to be in the same form as the weights; only the quantised pass runs on int8
    // values.
    if (quantised) input = testutil::ToInt(input);
    NetworkScratch scratch;
    NetworkIO out1, out2;
    // Two generators with equal seeds, one for each network. A shared one would already have moved
    // on when the copy runs, and the outputs could differ for that reason alone.
    NetworkRandomizer r1(5), r2(5);
    original->AttachRandomizer(&r1);
    copy->AttachRandomizer(&r2);
    original->RunForward(false, input, nullptr, &scratch, &out1);
    copy->RunForward(false, input, nullptr, &scratch, &out2);
    ASSERT_EQ(out1.Width(), out2.Width());
    ASSERT_EQ(7, out2.NumFeatures());
    for (int t = 0; t < out1.Width(); ++t) {
      // Exact equality is meant: with the same weights, input and random values there is nothing
      // left to round differently.
      for (int k = 0; k < 7; ++k) EXPECT_EQ(out1.f(t)[k], out2.f(t)[k]);
    }
  }
}

TEST(NetworkSerialTest, LayerPathsAndShapes) {
  NetworkRandomizer randomizer(7);
  std::unique_ptr<Series> net = BuildEveryLayer(&randomizer);
  // Only layers without children are listed. The first four are plain layers, so entry 4 is
  // already inside the bidirectional pair, and its reversing wrapper shows up just as a step in
  // 4:1:0.
  std::vector<std::string> paths = net->ListLayerPaths();
  EXPECT_EQ("0:", paths[0]);
  EXPECT_EQ("4:0:", paths[4]);
  EXPECT_EQ("4:1:0:", paths[5]);
  // An index past the last child and a path that is not a number both give null.
  EXPECT_EQ(nullptr, net->LayerByPath("99"));
  EXPECT_EQ(nullptr, net->LayerByPath("x"));
  TensorShape out = net->ComputeOutputShape(net->ExpectedInputShape());
  EXPECT_EQ(7, out.depth);
  // The loss kind comes from the last layer, the plain softmax.
  EXPECT_EQ(LOSS_CTC, out.loss_kind);
  TensorShape summ = net->LayerByPath("14:0")->ComputeOutputShape(TensorShape(1, 4, 20, 4));
  // A summarising LSTM keeps one position for the whole line, so a width of 20 becomes 1.
  EXPECT_EQ(1, summ.width);
  EXPECT_EQ(2, net->HorizontalScaleFactor());
}

TEST(NetworkSerialTest, PerChildLearningRatesTravelWithTheFlag) {
  NetworkRandomizer randomizer(2);
  Series series("rated");
  series.AppendLayer(std::make_unique<FullyConnected>("a", 3, 4, NT_TANH));
  series.AppendLayer(std::make_unique<FullyConnected>("b", 4, 2, NT_SOFTMAX));
  // Set before the weights are initialised, because a weight matrix is told about Adam at that
  // moment.
  series.ApplyNetworkFlags(NETFLAG_LAYER_RATES | NETFLAG_ADAM);
  series.InitializeWeights(0.5f, &randomizer);
  // One rate for each child, in the order they were appended. Both values are exact in binary, so
  // they can be compared without a tolerance.
  series.set_learning_rates({0.25f, 0.5f});
  const std::vector<char> bytes = Write(series);
  std::unique_ptr<Network> copy = Read(bytes);
  ASSERT_NE(nullptr, copy);
  auto* rated = dynamic_cast<Series*>(copy.get());
  ASSERT_NE(nullptr, rated);
  EXPECT_EQ((std::vector<float>{0.25f, 0.5f}), rated->learning_rates());
  auto* fc = dynamic_cast<FullyConnected*>(rated->LayerAt(0));
  ASSERT_NE(nullptr, fc);
  // The Adam flag was given to the series, so finding it here shows that it reached the children
  // and survived the stream.
  EXPECT_TRUE(fc->weights().use_adam());
  EXPECT_EQ(bytes, Write(*copy));
  // Without the flag no rates are stored.
  series.ApplyNetworkFlags(0);
  std::unique_ptr<Network> plain = Read(Write(series));
  ASSERT_NE(nullptr, plain);
  EXPECT_TRUE(dynamic_cast<Series*>(plain.get())->learning_rates().empty());
}

TEST(NetworkSerialTest, EmptyContainerAndOldTypeCode) {
  // A container without children is valid and has no inputs and no outputs. The reader must accept
  // a child count of zero.
  Parallel empty("empty", NT_PARALLEL);
  std::unique_ptr<Network> copy = Read(Write(empty));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0, copy->NumInputs());
  EXPECT_EQ(0, copy->NumOutputs());
  // Older form: the first byte is the type code itself, with no name string.
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  // A nonzero first byte is what marks this form; the current one begins with a zero byte and then
  // the type name, as in WriteHeader.
  int8_t code = NT_INPUT, training = 0, backprop = 1;
  int32_t flags = 0, ni = 5, no = 5, weights = 0;
  fp.Serialize(&code);
  fp.Serialize(&training);
  fp.Serialize(&backprop);
  fp.Serialize(&flags);
  fp.Serialize(&ni);
  fp.Serialize(&no);
  fp.Serialize(&weights);
  fp.Serialize(std::string("old"));
  // The depth of 5 matches the input and output counts above, so the record passes the same size
  // checks as a current one.
  TensorShape(1, 1, 0, 5).Serialize(&fp);
  std::unique_ptr<Network> old = Read(bytes);
  ASSERT_NE(nullptr, old);
  EXPECT_EQ(NT_INPUT, old->type());
  EXPECT_EQ(TRAINING_OFF, old->training());
  EXPECT_EQ("1,1,0,5", old->SpecString());
}

// ---------------------------------------------------------------- malformed

void WriteHeader(TFile* fp, const std::string& type, int ni, int no, int training = 0) {
  // The zero marker announces a type name as text. The training state defaults to 0, so the reader
  // expects no training copies after the weights. Sizes are written unchecked, which lets a case
  // state any count it needs.
  int8_t marker = 0, state = static_cast<int8_t>(training), backprop = 0;
  int32_t flags = 0, weights = 0, in = ni, out = no;
  fp->Serialize(&marker);
  fp->Serialize(type);
  fp->Serialize(&state);
  fp->Serialize(&backprop);
  fp->Serialize(&flags);
  fp->Serialize(&in);
  fp->Serialize(&out);
  fp->Serialize(&weights);
  fp->Serialize(std::string("x"));
}

// A well-formed float matrix for a layer has one row for each output and one column for each input
// plus the bias: a layer from 2 to 3 needs 3 x 3. With zero columns no values follow, so a huge
// row count costs nothing to write.
void WriteFloatMatrix(TFile* fp, int rows, int cols, uint8_t mode = WeightMatrix::kModeDouble) {
  fp->Serialize(&mode);
  int32_t r = rows, c = cols;
  double fill = 0;
  fp->Serialize(&r);
  fp->Serialize(&c);
  fp->Serialize(&fill);
  for (int i = 0; i < rows * cols; ++i) {
    double v = 0.01 * i;
    fp->Serialize(&v);
  }
}

// Both mode bits are set for the int8 form, and the fill value and weights are then single bytes.
// The scale count is chosen by the caller apart from the rows, so that the two can disagree.
void WriteIntMatrix(TFile* fp, int rows, int cols, uint32_t scale_count) {
  uint8_t mode = WeightMatrix::kModeDouble | WeightMatrix::kModeInt8;
  fp->Serialize(&mode);
  int32_t r = rows, c = cols;
  int8_t fill = 0;
  fp->Serialize(&r);
  fp->Serialize(&c);
  fp->Serialize(&fill);
  for (int i = 0; i < rows * cols; ++i) {
    // The remainder keeps each value between 0 and 99, inside the int8 range.
    int8_t v = static_cast<int8_t>(i % 100);
    fp->Serialize(&v);
  }
  fp->Serialize(&scale_count);
  for (uint32_t i = 0; i < scale_count; ++i) {
    double s = 1.0;
    fp->Serialize(&s);
  }
}

struct MalformedCase {
  const char* what;
  std::function<void(TFile*)> write;
  const char* message;  // a part of the expected message, or "" for a plain short read
};

// Each case is valid up to the point it is about, so that the expected check is the one that
// refuses it and not an earlier one.
TEST(NetworkSerialTest, MalformedModelsAreRefused) {
  const MalformedCase cases[] = {
      {"unknown type name", [](TFile* fp) { WriteHeader(fp, "Bogus", 1, 1); },
       "Invalid network layer type:Bogus"},
      {"foreign network", [](TFile* fp) { WriteHeader(fp, "TensorFlow", 1, 1); },
       "TensorFlow not compiled in!"},
      {"type code out of range",
       [](TFile* fp) {
         // Nonzero, so it is read as a type code in the older form, and no type has the number 99.
         int8_t code = 99;
         fp->Serialize(&code);
       },
       "Invalid network layer type code"},
      {"huge child count",
       [](TFile* fp) {
         WriteHeader(fp, "Series", 0, 0);
         // The count is the last thing in the data, so a reader that reserved space before
         // checking would ask for over four billion children.
         uint32_t count = 0xffffffffu;
         fp->Serialize(&count);
       },
       "claims"},
      {"nesting too deep",
       [](TFile* fp) {
         for (int i = 0; i < 200; ++i) {
           WriteHeader(fp, "Series", 0, 0);
           uint32_t count = 1;
           fp->Serialize(&count);
         }
         // Padding after the innermost header keeps enough data behind each level, so the depth
         // limit refuses the model and not a short read.
         for (int i = 0; i < 2000; ++i) fp->Serialize(std::string("padding padding"));
       },
       "nesting deeper"},
      {"series child does not fit",
       [](TFile* fp) {
         WriteHeader(fp, "Series", 0, 0);
         uint32_t count = 2;
         fp->Serialize(&count);
         WriteHeader(fp, "Tanh", 2, 3);
         WriteFloatMatrix(fp, 3, 3);
         // Each child is correct by itself, with 1 x (4 + 1) weights here, but the first gives 3
         // outputs and this one wants 4.
         WriteHeader(fp, "Tanh", 4, 1);
         WriteFloatMatrix(fp, 1, 5);
       },
       "takes 4 inputs"},
      {"fully connected shape differs from header",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         WriteFloatMatrix(fp, 2, 3);
       },
       "expected 3 x 3"},
      {"older weight record",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         WriteFloatMatrix(fp, 3, 3, 0);
       },
       "older form"},
      {"array dimension above 65535",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         // Zero columns make the product zero, so a check on the total size alone would let this
         // through.
         WriteFloatMatrix(fp, 70000, 0);
       },
       "out of range"},
      {"array larger than the data",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         uint8_t mode = WeightMatrix::kModeDouble;
         // Each side is below 65536, but the product is 3600000000, more than an int32 can hold,
         // so the size has to be worked out in a wider type.
         int32_t rows = 60000, cols = 60000;
         double fill = 0;
         fp->Serialize(&mode);
         fp->Serialize(&rows);
         fp->Serialize(&cols);
         fp->Serialize(&fill);
       },
       "larger than the data"},
      {"scale count below rows",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         WriteIntMatrix(fp, 3, 3, 2);
       },
       "2 scales for 3 rows"},
      {"int8 rows without their bias column",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 0, 3);
         // No inputs still means one column, the bias. Here even that is absent.
         WriteIntMatrix(fp, 3, 0, 3);
       },
       "no bias column"},
      {"scale count far above rows",
       [](TFile* fp) {
         WriteHeader(fp, "Tanh", 2, 3);
         // More scales than rows can be valid, since the count may be rounded up for the vector
         // kernel, so the reader has to limit the excess and cannot insist on equality.
         WriteIntMatrix(fp, 3, 3, 500);
       },
       "500 scales for 3 rows"},
      {"lstm na inconsistent",
       [](TFile* fp) {
         WriteHeader(fp, "LSTM", 2, 3);
         // Two inputs and three cells allow 5, or 8 for the two-dimensional form. The matrix has 9
         // + 1 columns, so it agrees with the wrong number and only the count itself is at fault.
         int32_t na = 9;
         fp->Serialize(&na);
         WriteFloatMatrix(fp, 3, 10);
       },
       "na=9 does not match"},
      {"lstm outputs differ from cells",
       [](TFile* fp) {
         WriteHeader(fp, "LSTM", 2, 4);
         // Right for 2 inputs and 3 cells, which leaves the 4 outputs in the header as the
         // mismatch: a plain LSTM gives one output for each cell.
         int32_t na = 5;
         fp->Serialize(&na);
         WriteFloatMatrix(fp, 3, 6);
       },
       "4 outputs for 3 cells"},
      {"lstm gate shapes differ",
       [](TFile* fp) {
         WriteHeader(fp, "LSTM", 2, 3);
         int32_t na = 5;
         fp->Serialize(&na);
         WriteFloatMatrix(fp, 3, 6);
         WriteFloatMatrix(fp, 3, 6);
         // The third gate, number 2 counting from zero, lacks a column. The ones around it are
         // right, so each gate has to be checked and not just the first.
         WriteFloatMatrix(fp, 3, 5);
         WriteFloatMatrix(fp, 3, 6);
       },
       "gate 2"},
      {"reversed with two children",
       [](TFile* fp) {
         WriteHeader(fp, "RTLReversed", 0, 0);
         uint32_t count = 2;
         fp->Serialize(&count);
         for (int i = 0; i < 2; ++i) {
           WriteHeader(fp, "Input", 1, 1);
           TensorShape(1, 1, 0, 1).Serialize(fp);
         }
       },
       "only one child"},
      {"negative input shape",
       [](TFile* fp) {
         WriteHeader(fp, "Input", 1, 1);
         TensorShape(1, -4, 0, 1).Serialize(fp);
       },
       "negative shape"},
      {"layer size beyond any model", [](TFile* fp) { WriteHeader(fp, "Tanh", 0x7fffffff, 3); },
       "more than 1000000"},
      {"input height beyond any line",
       [](TFile* fp) {
         // The input count is height times depth, so the header agrees with the shape and the
         // limit on height is what applies.
         WriteHeader(fp, "Input", 16384, 1);
         TensorShape(1, 16384, 0, 1).Serialize(fp);
       },
       "outside the usable limits"},
      {"fixed input width beyond any line",
       [](TFile* fp) {
         WriteHeader(fp, "Input", 36, 1);
         TensorShape(1, 36, 4194304, 1).Serialize(fp);
       },
       "outside the usable limits"},
      {"image input of neither grey nor colour depth",
       [](TFile* fp) {
         WriteHeader(fp, "Input", 36, 5);
         // A depth of 5 is accepted with height 1, where the features are the rows of the line;
         // with height 36 the depth counts colour channels.
         TensorShape(1, 36, 0, 5).Serialize(fp);
       },
       "outside the usable limits"},
      {"input outputs differ from its depth",
       [](TFile* fp) {
         WriteHeader(fp, "Input", 36, 3);
         TensorShape(1, 36, 0, 1).Serialize(fp);
       },
       "gives 3 outputs for an input depth of 1"},
      {"bad pooling scale",
       [](TFile* fp) {
         WriteHeader(fp, "Maxpool", 2, 2);
         // A zero scale would later be a divisor.
         int32_t x = 0, y = 2;
         fp->Serialize(&x);
         fp->Serialize(&y);
       },
       "bad scales"},
  };
  for (const MalformedCase& c : cases) {
    std::vector<char> bytes;
    TFile fp;
    fp.OpenWrite(&bytes);
    c.write(&fp);
    testing::internal::CaptureStderr();
    std::unique_ptr<Network> network = Read(bytes);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, network) << c.what;
    // A null result is not enough, since a short read gives that as well; the text shows which
    // check refused. An empty message would match any output.
    EXPECT_NE(std::string::npos, messages.find(c.message)) << c.what << ": " << messages;
  }
}

TEST(NetworkSerialTest, EveryTruncationFails) {
  NetworkRandomizer randomizer(3);
  std::unique_ptr<Series> net = BuildEveryLayer(&randomizer);
  // The order matters: quantising changes the network in place, so the float form has to be
  // written first.
  for (bool quantised : {false, true}) {
    if (quantised) {
      net->ChangeTrainingState(TRAINING_OFF);
      net->QuantizeToInt8();
    }
    const std::vector<char> bytes = Write(*net);
    testing::internal::CaptureStderr();
    // Tries each length up to 64 and then widens the step with the length, so headers are cut at
    // every byte and long weight blocks at samples.
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 64) {
      std::vector<char> prefix(bytes.begin(), bytes.begin() + length);
      EXPECT_EQ(nullptr, Read(prefix)) << "length " << length << " of " << bytes.size();
    }
    testing::internal::GetCapturedStderr();
  }
}

// ------------------------------------------------------------- WeightMatrix

TEST(WeightMatrixTest, QuantisationScalesAndZeroRow) {
  Array2D<float> w(3, 3, 0.0f);
  // The largest magnitudes in the rows are 1, 0 and 2. Each row has its own scale, and the zero
  // row would divide by zero if it were treated like the others.
  const float values[3][3] = {{0.5f, -1.0f, 0.25f}, {0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, -0.5f}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) w[i][j] = values[i][j];
  }
  WeightMatrix matrix;
  matrix.SetFloatWeights(w);
  matrix.ConvertToInt();
  ASSERT_TRUE(matrix.int_mode());
  EXPECT_EQ(64, matrix.int_weights()[0][0]);  // 0.5 / (1/127) = 63.5 -> 64
  EXPECT_EQ(-127, matrix.int_weights()[0][1]);
  EXPECT_EQ(0, matrix.int_weights()[1][1]);
  EXPECT_EQ(0.0f, matrix.scales()[1]);
  // Divided by 127 twice: once for the weights and once for the inputs, which are also stored as
  // int8 with 127 standing for 1.0.
  EXPECT_FLOAT_EQ(2.0f / 127 / 127, matrix.scales()[2]);
  const IntSimdMatrix* kernel = SIMDDetect::IntKernel();
  // The scales are padded to the kernel's output group; without a kernel there is one for each
  // row.
  EXPECT_EQ(kernel != nullptr ? kernel->RoundOutputs(3) : 3,
            static_cast<int>(matrix.scales().size()));
  if (kernel == &kIntSimdMatrixAVX2) {
    ASSERT_EQ(8u, matrix.scales().size());
    for (int i = 3; i < 8; ++i) EXPECT_EQ(0.0f, matrix.scales()[i]);
  }
  // Larger than the 2 inputs and 3 outputs in use, because a kernel may read and write whole
  // groups.
  std::vector<int8_t> u(64, 0);
  u[0] = 127;
  u[1] = -50;
  // Filled with -1 so that the zero expected for row 1 proves the kernel wrote it.
  std::vector<float> v(8, -1.0f);
  matrix.MatrixDotVector(u.data(), v.data());
  EXPECT_EQ(0.0f, v[1]);
  // Row 0: (64*127 + -127*-50 + 32*127) * scale.
  EXPECT_FLOAT_EQ((64 * 127 + 127 * 50 + 32 * 127) * matrix.scales()[0], v[0]);
  // The float product of the original weights is close to the integer one.
  EXPECT_NEAR(0.5 * 1.0 + -1.0 * (-50.0 / 127) + 0.25, v[0], 0.02);
}

TEST(WeightMatrixTest, RecordsRoundTrip) {
  NetworkRandomizer randomizer(11);
  struct Case {
    bool adam;
    bool training;
    bool quantise;
  };
  for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{false, true, false},
                       Case{false, false, true}}) {
    WeightMatrix matrix;
    matrix.InitWeightsFloat(5, 7, c.adam, 0.3f, &randomizer);
    if (c.quantise) matrix.ConvertToInt();
    std::vector<char> bytes;
    TFile out;
    out.OpenWrite(&bytes);
    // The training choice is not checked against the data here, so writer and reader must be given
    // the same value.
    ASSERT_TRUE(matrix.Serialize(c.training, &out));
    TFile in;
    in.OpenBuffer(bytes.data(), bytes.size());
    WeightMatrix copy;
    ASSERT_TRUE(copy.DeSerialize(c.training, &in));
    // Nothing may be left over, or the next layer in a network stream would start at the wrong
    // byte.
    EXPECT_EQ(0u, in.BytesLeft());
    EXPECT_EQ(matrix.int_mode(), copy.int_mode());
    EXPECT_EQ(matrix.use_adam(), copy.use_adam());
    EXPECT_EQ(matrix.float_weights(), copy.float_weights());
    EXPECT_EQ(matrix.int_weights(), copy.int_weights());
    ASSERT_EQ(matrix.scales().size(), copy.scales().size());
    for (size_t k = 0; k < matrix.scales().size(); ++k) {
      // Scales are stored as doubles and used as floats, hence a comparison with a small
      // tolerance.
      EXPECT_FLOAT_EQ(matrix.scales()[k], copy.scales()[k]);
    }
    // Float records are doubles: 1 mode byte, 2 int32, fill + 5*8 values (+ training copies).
    if (!c.quantise) {
      // Two int32 take 8 bytes and 41 doubles take 328, so a matrix is 336. Plain weights then
      // come to 337 bytes, training without Adam to 673 and with Adam to 1009.
      size_t record = 8 + 8 * (1 + 5 * 8);
      size_t matrices = 1 + (c.training ? 1 + (c.adam ? 1 : 0) : 0);
      EXPECT_EQ(1 + matrices * record, bytes.size());
    }
  }
}

}  // namespace
}  // namespace vellacore
