// network.cpp: the Network base class, the layer type table and the model reader.
//
// Notes:
//   (1) ReadNetwork validates what the layer constructors would otherwise assume: the type name,
//       sizes that are neither negative nor absurd, LSTM no = ns relations (checked in ReadFrom),
//       and the nesting depth of containers.
#include "lstm/network.h"

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "lstm/convolve.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/maxpool.h"
#include "lstm/parallel.h"
#include "lstm/reconfig.h"
#include "lstm/reversed.h"
#include "lstm/series.h"

namespace vellacore {

namespace {

// Largest input or output count a stored layer may declare; the layers' own size limits
// (convolution, reconfiguration, weight matrices) stay below it.
constexpr int32_t kMaxLayerSize = 1000000;

// Indexed by NetworkType, so the order must follow the enumerators. The names are also stored in
// model files: renaming an entry makes stored models that use it unreadable.
const char* const kTypeNames[NT_COUNT] = {"Invalid",     "Input",
                                          "Convolve",    "Maxpool",
                                          "Parallel",    "Replicated",
                                          "ParBidiLSTM", "DepParUDLSTM",
                                          "Par2dLSTM",   "Series",
                                          "Reconfig",    "RTLReversed",
                                          "TTBReversed", "XYTranspose",
                                          "LSTM",        "SummLSTM",
                                          "Logistic",    "LinLogistic",
                                          "LinTanh",     "Tanh",
                                          "Relu",        "Linear",
                                          "Softmax",     "SoftmaxNoCTC",
                                          "LSTMSoftmax", "LSTMBinarySoftmax",
                                          "TensorFlow"};

}  // namespace

// Field order is the stored format and must match DeSerialize below.
bool TensorShape::Serialize(TFile* fp) const {
  return fp->Serialize(&batch) && fp->Serialize(&height) && fp->Serialize(&width) &&
         fp->Serialize(&depth) && fp->Serialize(&loss_kind);
}

bool TensorShape::DeSerialize(TFile* fp) {
  return fp->DeSerialize(&batch) && fp->DeSerialize(&height) && fp->DeSerialize(&width) &&
         fp->DeSerialize(&depth) && fp->DeSerialize(&loss_kind);
}

Network::Network()
    : type_(NT_NONE),
      training_(TRAINING_ON),
      needs_to_backprop_(true),
      network_flags_(0),
      ni_(0),
      no_(0),
      num_weights_(0),
      randomizer_(nullptr) {}

// A new layer starts with training on and without a generator; randomizer_ has to be set before
// Random() is called.
Network::Network(NetworkType type, const std::string& name, int ni, int no)
    : type_(type),
      training_(TRAINING_ON),
      needs_to_backprop_(true),
      network_flags_(0),
      ni_(ni),
      no_(no),
      num_weights_(0),
      name_(name),
      randomizer_(nullptr) {}

Network::~Network() = default;

const char* Network::TypeName(NetworkType type) {
  // Null marks a type outside the table. WriteTo relies on it to refuse such a layer instead of
  // indexing past the end.
  if (type < 0 || type >= NT_COUNT) return nullptr;
  return kTypeNames[type];
}

bool Network::TypeFromName(const std::string& name, NetworkType* type) {
  for (int t = 0; t < NT_COUNT; ++t) {
    if (name == kTypeNames[t]) {
      *type = static_cast<NetworkType>(t);
      return true;
    }
  }
  return false;
}

// Default for layers that change only the depth: batch, height, width and loss kind pass through,
// so a 48 x 100 input with depth 1 becomes 48 x 100 with depth no_. Layers that resize must
// override it.
TensorShape Network::ComputeOutputShape(const TensorShape& input) const {
  TensorShape result = input;
  result.depth = no_;
  return result;
}

// Pause acts only on a layer that is training, and resume only on a paused one, so a layer set to
// TRAINING_OFF stays off through a pause and resume. Other states are assigned directly.
void Network::ChangeTrainingState(TrainingMode state) {
  if (state == TRAINING_PAUSED) {
    if (training_ == TRAINING_ON) training_ = TRAINING_PAUSED;
  } else if (state == TRAINING_RESUME) {
    if (training_ == TRAINING_PAUSED) training_ = TRAINING_ON;
  } else {
    training_ = state;
  }
}

// The base class has no weights, so it returns a count of 0 and just keeps the pointer. The
// generator is not owned and must outlive its use here.
int Network::InitializeWeights(float range, NetworkRandomizer* randomizer) {
  randomizer_ = randomizer;
  return 0;
}

// The result tells the caller whether deltas are needed from here on: true if they were already
// needed or if this layer has weights. A weightless layer with needed false returns false.
bool Network::PrepareBackprop(bool needed) {
  needs_to_backprop_ = needed;
  return needed || num_weights_ > 0;
}

double Network::Random(double range) {
  ASSERT_HOST(randomizer_ != nullptr);
  return randomizer_->SignedRand(range);
}

// Writes the header shared by all layer types, in the order ReadNetwork reads it. Marker 0
// announces that the type follows as a name, which keeps files independent of the enumerators'
// numbers.
bool Network::WriteTo(TFile* fp) const {
  const int8_t marker = 0;
  if (!fp->Serialize(&marker)) return false;
  const char* type_name = TypeName(type_);
  if (type_name == nullptr || !fp->Serialize(std::string(type_name))) return false;
  const int8_t training = static_cast<int8_t>(training_);
  const int8_t backprop = needs_to_backprop_ ? 1 : 0;
  return fp->Serialize(&training) && fp->Serialize(&backprop) && fp->Serialize(&network_flags_) &&
         fp->Serialize(&ni_) && fp->Serialize(&no_) && fp->Serialize(&num_weights_) &&
         fp->Serialize(name_);
}

// Builds one layer from the stream: type, common header, an object of the matching class, then
// that class's own data through ReadFrom. Any failure returns null, and a partly built layer is
// freed by its unique_ptr.
std::unique_ptr<Network> Network::ReadNetwork(TFile* fp, int depth) {
  // Checked before anything is read, so a stream that nests containers endlessly ends in an error
  // and not in stack exhaustion.
  if (depth > kMaxNestingDepth) {
    tprintf("Network nesting deeper than %d layers\n", kMaxNestingDepth);
    return nullptr;
  }
  int8_t marker;
  if (!fp->DeSerialize(&marker)) return nullptr;
  NetworkType type;
  if (marker == 0) {
    std::string type_name;
    if (!fp->DeSerialize(&type_name)) return nullptr;
    if (!TypeFromName(type_name, &type)) {
      tprintf("Invalid network layer type:%s\n", type_name.c_str());
      return nullptr;
    }
  } else {
    // A nonzero marker is itself the type code, with no name after it: marker 3 selects the type
    // whose table name is Maxpool. Negative and too large codes are refused before the cast.
    if (marker < 0 || marker >= NT_COUNT) {
      tprintf("Invalid network layer type code:%d\n", marker);
      return nullptr;
    }
    type = static_cast<NetworkType>(marker);
  }
  int8_t training, backprop;
  int32_t flags, ni, no, num_weights;
  std::string name;
  if (!fp->DeSerialize(&training) || !fp->DeSerialize(&backprop) || !fp->DeSerialize(&flags) ||
      !fp->DeSerialize(&ni) || !fp->DeSerialize(&no) || !fp->DeSerialize(&num_weights) ||
      !fp->DeSerialize(&name)) {
    return nullptr;
  }
  // Sizes are checked before any constructor sees them, since they come straight from the stream.
  if (ni < 0 || no < 0 || num_weights < 0) {
    tprintf("Network layer %s has negative sizes\n", name.c_str());
    return nullptr;
  }
  if (ni > kMaxLayerSize || no > kMaxLayerSize) {
    tprintf("Network layer %s declares %d inputs and %d outputs, more than %d\n", name.c_str(), ni,
            no, kMaxLayerSize);
    return nullptr;
  }
  std::unique_ptr<Network> network;
  switch (type) {
    case NT_INPUT:
      network = std::make_unique<Input>(name, ni, no);
      break;
    case NT_CONVOLVE:
      // The common header holds no window or scale sizes, so zeros are passed here, as for Maxpool
      // and Reconfig; the layer is not usable until ReadFrom has run.
      network = std::make_unique<Convolve>(name, ni, 0, 0);
      break;
    case NT_MAXPOOL:
      network = std::make_unique<Maxpool>(name, ni, 0, 0);
      break;
    case NT_PARALLEL:
    case NT_REPLICATED:
    case NT_PAR_BIDI_LSTM:
    case NT_DEP_PAR_UD_LSTM:
    case NT_PAR_2D_LSTM:
      // Several stored types share one class here and in the cases below, so the type is passed on
      // to tell them apart.
      network = std::make_unique<Parallel>(name, type);
      break;
    case NT_SERIES:
      network = std::make_unique<Series>(name);
      break;
    case NT_RECONFIG:
      network = std::make_unique<Reconfig>(name, ni, 0, 0);
      break;
    case NT_RTL_REVERSED:
    case NT_TTB_REVERSED:
    case NT_XY_TRANSPOSE:
      network = std::make_unique<Reversed>(name, type);
      break;
    case NT_LSTM:
    case NT_SUMM_LSTM:
    case NT_LSTM_SOFTMAX:
    case NT_LSTM_BINARY_SOFTMAX:
      network = std::make_unique<LSTM>(name, ni, no, no, false, type);
      break;
    case NT_LOGISTIC:
    case NT_LIN_LOGISTIC:
    case NT_LIN_TANH:
    case NT_TANH:
    case NT_RELU:
    case NT_LINEAR:
    case NT_SOFTMAX:
    case NT_SOFTMAX_NO_CTC:
      network = std::make_unique<FullyConnected>(name, ni, no, type);
      break;
    // The name is known to the table, so it gets a message of its own, but no layer class can be
    // built for it.
    case NT_TENSORFLOW:
      tprintf("TensorFlow not compiled in! -DINCLUDE_TENSORFLOW\n");
      return nullptr;
    default:
      // TypeName cannot be null here, because type came either from the table or from a
      // range-checked marker.
      tprintf("Invalid network layer type:%s\n", TypeName(type));
      return nullptr;
  }
  // Only a stored TRAINING_ON is kept. Any other stored value, a paused state included, loads as
  // TRAINING_OFF.
  network->training_ = training == TRAINING_ON ? TRAINING_ON : TRAINING_OFF;
  network->needs_to_backprop_ = backprop != 0;
  network->network_flags_ = flags;
  network->num_weights_ = num_weights;
  // The common fields and the depth are set before ReadFrom, so the layer's own reader can already
  // use them.
  network->nesting_depth_ = depth;
  if (!network->ReadFrom(fp)) return nullptr;
  return network;
}

}  // namespace vellacore
