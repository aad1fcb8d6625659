// networkbuilder.cpp: a recursive-descent reader of network descriptions.
#include "lstm/networkbuilder.h"

#include <cctype>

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

// Parses the description in one left-to-right pass and creates layers as it goes, without a syntax
// tree. Build starts Container at level 0, Container loops over Item, and Item calls Container
// again for nested brackets. They share the read position, the running depth_ and error_, so the
// parsing order decides the input size given to each new layer. The first failure is kept in
// error_, and Item tests it after reading sizes and before constructing anything from them. A
// network is returned only if no error was recorded and the whole text was consumed.
constexpr int kMaxSize = 100000;
constexpr int kMaxDepth = 32;

class Builder {
 public:
  // Whitespace is dropped up front, so the parser never has to skip it. The offsets in error
  // messages therefore count characters of the stripped text, not of the caller's string.
  explicit Builder(const std::string& text) {
    for (char c : text) {
      if (!std::isspace(static_cast<unsigned char>(c))) text_ += c;
    }
  }

  std::unique_ptr<Network> Build(std::string* error) {
    std::unique_ptr<Network> network;
    if (Peek() == '[') {
      network = Container(0);
    } else {
      Fail("a description starts with '['");
    }
    // Text left after the closing bracket is an error, so "[...]x" is refused even though the
    // bracketed part parsed.
    if (error_.empty() && pos_ != text_.size()) Fail("unexpected text after the network");
    if (!error_.empty()) {
      *error = error_ + " at offset " + std::to_string(pos_);
      return nullptr;
    }
    return network;
  }

 private:
  // The end of the text reads as '\0', which matches no digit, letter or bracket, so callers need
  // no separate bounds test.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // The first message wins. Later failures are often consequences of the first one and would hide
  // the cause.
  void Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }
  int Number() {
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) {
      Fail("number expected");
      return 0;
    }
    long value = 0;
    // The loop stops as soon as the value passes kMaxSize, so a long run of digits cannot
    // overflow. The largest value reached is 1000009, from 100000 followed by a 9.
    while (std::isdigit(static_cast<unsigned char>(Peek())) && value <= kMaxSize) {
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (value > kMaxSize) Fail("number too large");
    return static_cast<int>(value);
  }
  // Used where zero has no meaning. The input batch, height and width go through Number instead,
  // because 0 is allowed there.
  int Positive() {
    int value = Number();
    if (error_.empty() && value < 1) Fail("size must be at least 1");
    return value;
  }

  // Maps the letter after C, F or O1 to a non-linearity. It does not advance the position, so on
  // an unknown letter the reported offset points at that letter.
  static bool FullyConnectedType(char letter, NetworkType* type) {
    switch (letter) {
      case 's':
        *type = NT_LOGISTIC;
        return true;
      case 't':
        *type = NT_TANH;
        return true;
      case 'r':
        *type = NT_RELU;
        return true;
      case 'l':
        *type = NT_LINEAR;
        return true;
      case 'p':
        *type = NT_LIN_LOGISTIC;
        return true;
      case 'n':
        *type = NT_LIN_TANH;
        return true;
      case 'm':
        *type = NT_SOFTMAX_NO_CTC;
        return true;
      case 'c':
        *type = NT_SOFTMAX;
        return true;
      default:
        return false;
    }
  }

  // Series ('[') or Parallel ('(') of items; depth_in is the input depth of every item of a
  // parallel and of the first item of a series (0 before the input layer).
  std::unique_ptr<Network> Container(int level) {
    // Levels count from 0 for the outermost bracket, so 33 nested containers are accepted. The
    // check comes before any bracket is consumed and bounds the recursion.
    if (level > kMaxDepth) {
      Fail("nesting too deep");
      return nullptr;
    }
    const bool series = Accept('[');
    if (!series && !Accept('(')) {
      Fail("'[' or '(' expected");
      return nullptr;
    }
    const char close = series ? ']' : ')';
    std::unique_ptr<Plumbing> container;
    if (series) {
      container = std::make_unique<Series>("Series");
    } else {
      container = std::make_unique<Parallel>("Parallel", NT_PARALLEL);
    }
    const int depth_in = depth_;
    int parallel_depth = 0;
    while (error_.empty() && Peek() != close && Peek() != '\0') {
      // Each branch of a parallel sees the same input, so the depth is reset before every item and
      // the branch outputs are summed. With input depth 8, "(Fr10Fr20)" gives two layers of 8
      // inputs and leaves depth_ at 30.
      if (!series) depth_ = depth_in;
      if (!Item(container.get(), level)) break;
      if (!series) parallel_depth += depth_;
    }
    // The loop also ends at the end of the text, and a missing bracket is caught here.
    if (error_.empty() && !Accept(close)) Fail(std::string("'") + close + "' expected");
    if (error_.empty() && container->LayerCount() == 0) Fail("empty container");
    if (!series) depth_ = parallel_depth;
    return error_.empty() ? std::move(container) : nullptr;
  }

  // A null layer means the parser has already recorded why, so no second message is needed.
  bool Add(Plumbing* container, std::unique_ptr<Network> layer) {
    if (layer == nullptr) return false;
    if (!container->AddLayer(std::move(layer))) {
      Fail("layer does not fit its container");
      return false;
    }
    return true;
  }

  std::unique_ptr<Network> MakeLstm(int ni, int ns, bool summary) {
    return std::make_unique<LSTM>(summary ? "SummLSTM" : "LSTM", ni, ns, ns, false,
                                  summary ? NT_SUMM_LSTM : NT_LSTM);
  }
  std::unique_ptr<Network> Wrap(NetworkType type, std::unique_ptr<Network> child) {
    auto reversed = std::make_unique<Reversed>(Network::TypeName(type), type);
    reversed->AppendLayer(std::move(child));
    return reversed;
  }

  bool Item(Plumbing* container, int level) {
    const char c = Peek();
    if (c == '[' || c == '(') return Add(container, Container(level + 1));
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A digit can only begin the input shape, which is legal solely as the first item of the
      // outermost container.
      if (container->LayerCount() != 0 || level != 0) {
        Fail("the input shape must come first");
        return false;
      }
      int batch = Number();
      // Fail returns void, so the comma expression gives the || a bool operand. Parsing carries on
      // after a missing comma, and the error is tested once after the last number.
      Accept(',') || (Fail("',' expected"), false);
      int height = Number();
      Accept(',') || (Fail("',' expected"), false);
      int width = Number();
      Accept(',') || (Fail("',' expected"), false);
      int depth = Positive();
      if (!error_.empty()) return false;
      depth_ = depth;
      return Add(container,
                 std::make_unique<Input>("Input", TensorShape(batch, height, width, depth)));
    }
    // A depth of zero means no input shape has been read yet, so there is no input size to give a
    // layer.
    if (depth_ == 0) {
      Fail("the input shape must come first");
      return false;
    }
    ++pos_;
    if (c == 'C') {
      NetworkType type;
      if (!FullyConnectedType(Peek(), &type)) {
        Fail("unknown convolution non-linearity");
        return false;
      }
      ++pos_;
      int y = Positive();
      Accept(',') || (Fail("',' expected"), false);
      int x = Positive();
      Accept(',') || (Fail("',' expected"), false);
      int n = Positive();
      if (!error_.empty()) return false;
      // The layer takes half-widths, so a size of 5 is passed as 2, meaning two positions either
      // side of the centre. An even size has no centre and could not be expressed this way.
      if (x % 2 == 0 || y % 2 == 0) {
        Fail("convolution sizes must be odd");
        return false;
      }
      auto conv = std::make_unique<Convolve>("Convolve", depth_, x / 2, y / 2);
      // The output count must be taken before the layer is moved into the container. It becomes
      // the input size of the fully connected layer that follows.
      const int gathered = conv->NumOutputs();
      if (!Add(container, std::move(conv))) return false;
      depth_ = n;
      return Add(container, std::make_unique<FullyConnected>("Convolve FC", gathered, n, type));
    }
    if (c == 'M' || c == 'S') {
      if (c == 'M' && !Accept('p')) {
        Fail("'Mp' expected");
        return false;
      }
      int y = Positive();
      Accept(',') || (Fail("',' expected"), false);
      int x = Positive();
      if (!error_.empty()) return false;
      // Pooling keeps the number of features, so depth_ stays as it is, whereas Reconfig updates
      // it below. The text gives y first and the constructors take x first.
      if (c == 'M') return Add(container, std::make_unique<Maxpool>("Maxpool", depth_, x, y));
      auto reconfig = std::make_unique<Reconfig>("Reconfig", depth_, x, y);
      depth_ = reconfig->NumOutputs();
      return Add(container, std::move(reconfig));
    }
    if (c == 'F' || c == 'O') {
      // Only the '1' is consumed here; the 'c' is left for FullyConnectedType, which turns it into
      // NT_SOFTMAX.
      if (c == 'O' && !(Accept('1') && Peek() == 'c')) {
        Fail("only the 1-D CTC output 'O1c' is supported");
        return false;
      }
      NetworkType type;
      if (!FullyConnectedType(Peek(), &type)) {
        Fail("unknown fully connected type");
        return false;
      }
      ++pos_;
      int n = Positive();
      if (!error_.empty()) return false;
      auto fc = std::make_unique<FullyConnected>(c == 'O' ? "Output" : "FC", depth_, n, type);
      depth_ = n;
      return Add(container, std::move(fc));
    }
    if (c == 'L') {
      const char direction = Peek();
      if (direction != 'f' && direction != 'r' && direction != 'b') {
        Fail("LSTM direction f, r or b expected");
        return false;
      }
      ++pos_;
      const char dimension = Peek();
      if (dimension != 'x' && dimension != 'y') {
        Fail("LSTM dimension x or y expected");
        return false;
      }
      ++pos_;
      const bool summary = Accept('s');
      int n = Positive();
      if (!error_.empty()) return false;
      std::unique_ptr<Network> layer;
      if (direction == 'b') {
        if (dimension != 'x') {
          Fail("bidirectional LSTMs run along x");
          return false;
        }
        // Both directions read the same input and their outputs lie side by side, so the depth
        // becomes 2 * n, for example 128 for "Lbx64". The right-to-left LSTM is wrapped in a
        // reversal.
        auto both = std::make_unique<Parallel>("BidiLSTM", NT_PAR_BIDI_LSTM);
        both->AppendLayer(MakeLstm(depth_, n, summary));
        both->AppendLayer(Wrap(NT_RTL_REVERSED, MakeLstm(depth_, n, summary)));
        layer = std::move(both);
        depth_ = 2 * n;
      } else {
        layer = MakeLstm(depth_, n, summary);
        // The order of wrapping matters. For "Lry" the transpose ends up outside the reversal, so
        // the data is transposed first and the reversal then runs along what were columns.
        if (direction == 'r') layer = Wrap(NT_RTL_REVERSED, std::move(layer));
        if (dimension == 'y') layer = Wrap(NT_XY_TRANSPOSE, std::move(layer));
        depth_ = n;
      }
      return Add(container, std::move(layer));
    }
    // Steps back over the letter consumed above so that the reported offset points at it.
    --pos_;
    Fail("unknown layer");
    return false;
  }

  std::string text_;
  size_t pos_ = 0;
  int depth_ = 0;  // output depth of the items so far
  std::string error_;
};

}  // namespace

std::unique_ptr<Network> BuildNetwork(const std::string& description, std::string* error) {
  Builder builder(description);
  return builder.Build(error);
}

}  // namespace vellacore
