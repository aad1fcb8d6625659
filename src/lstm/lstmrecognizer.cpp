// lstmrecognizer.cpp: LineRecogniser loading, writing and the forward run on a line image.
//
// Notes:
//   (1) Loading tries the layout the container implies first; a container with
//       `lstm-unicharset` but no `lstm-recoder` whose `lstm` stream holds no inline character
//       set is then read again with the container's character set (the stream is re-opened at
//       the byte after the network, so nothing is guessed from partial reads).
//   (2) Images are 8-bit grey or 32-bit colour; the recogniser scales them to the network's
//       input height once.
#include "lstm/lstmrecognizer.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>

#include "ccutil/globalparams.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/dict.h"
#include "lstm/plumbing.h"
#include "lstm/unicharcompress.h"

namespace vellacore {

namespace {

// Releases a Pix on scope exit.
struct PixHolder {
  // Owned by the holder. Null means there is nothing to release, so the result of a failed
  // Leptonica call can be stored first and tested afterwards.
  Pix* pix = nullptr;
  explicit PixHolder(Pix* p) : pix(p) {}
  ~PixHolder() {
    if (pix != nullptr) pixDestroy(&pix);
  }
  // Two holders of one Pix would each call pixDestroy on it, so copying is ruled out.
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
  // The argument is evaluated before the old Pix is released, so a caller may pass an image made
  // from the held one, as the scaling and rotation steps below do. Passing the held pointer itself
  // would leave the holder with a destroyed Pix.
  void reset(Pix* p) {
    if (pix != nullptr) pixDestroy(&pix);
    pix = p;
  }
};

// The height a network wants its input lines to have (0 = any).
int TargetHeight(const TensorShape& shape) {
  // With height 1 the pixel column lies along the depth, so the depth gives the number of rows:
  // height 1 with depth 36 asks for 36 rows, just as height 36 with depth 1 does.
  return shape.height == 1 ? shape.depth : shape.height;
}

}  // namespace

// Both objects exist from the start because unicharset() and recoder() dereference them without a
// test. network_ stays null until a load or SetNetwork.
LineRecogniser::LineRecogniser()
    : unicharset_(std::make_unique<UnicharSet>()), recoder_(std::make_unique<UnicharCompress>()) {}

LineRecogniser::~LineRecogniser() = default;

bool LineRecogniser::Load(VelldataManager* mgr) {
  TFile fp;
  if (mgr == nullptr || !mgr->GetComponent(VELLDATA_LSTM, &fp)) {
    tprintf("No lstm component in the language data\n");
    return false;
  }
  return DeSerialize(mgr, &fp);
}

// A failed check after the network was read resets network_, and the run on an image takes a null
// network_ as its sign that no model is loaded. The character set, recoder and header fields are
// overwritten as reading goes on, so a failed load does not bring back earlier values.
bool LineRecogniser::DeSerialize(VelldataManager* mgr, TFile* fp) {
  network_ = Network::ReadNetwork(fp);
  if (network_ == nullptr) {
    tprintf("Failed to read the network of the lstm model\n");
    return false;
  }
  const bool has_charset = mgr != nullptr && mgr->HasComponent(VELLDATA_LSTM_UNICHARSET);
  const bool has_recoder = mgr != nullptr && mgr->HasComponent(VELLDATA_LSTM_RECODER);
  // One missing component is enough to try the inline layout first, since Serialize leaves both
  // parts out of the stream only when the container holds both.
  const bool charsets_inline = !has_charset || !has_recoder;
  // The rest of the stream, so a second layout can be tried from the same point.
  const std::vector<char>& bytes = fp->data();
  const size_t rest_start = fp->position();
  // Each call parses from rest_start with its own TFile and fresh objects, so a failed first
  // attempt leaves nothing half filled for the second. A false argument is passed only when the
  // container holds that component, so mgr is not null where it is dereferenced.
  auto read_rest = [&](bool charset_in_stream, bool recoder_in_stream) {
    TFile rest;
    rest.OpenBuffer(bytes.data() + rest_start, bytes.size() - rest_start);
    // The byte order belongs to the whole stream, so the second reader has to take it over from
    // fp; otherwise multi-byte fields of a swapped stream would be misread.
    rest.set_swap(fp->swap());
    unicharset_ = std::make_unique<UnicharSet>();
    recoder_ = std::make_unique<UnicharCompress>();
    if (charset_in_stream) {
      if (!unicharset_->load_from_stream(&rest)) return false;
    } else {
      TFile charset_fp;
      if (!mgr->GetComponent(VELLDATA_LSTM_UNICHARSET, &charset_fp) ||
          !unicharset_->load_from_stream(&charset_fp)) {
        return false;
      }
    }
    // The order is the one Serialize writes. training_flags_ must be in place before LoadRecoder,
    // which decides by it whether a stored recoder follows.
    if (!rest.DeSerialize(&network_spec_) || !rest.DeSerialize(&training_flags_) ||
        !rest.DeSerialize(&training_iteration_) || !rest.DeSerialize(&sample_iteration_) ||
        !rest.DeSerialize(&null_char_) || !rest.DeSerialize(&adam_beta_) ||
        !rest.DeSerialize(&learning_rate_) || !rest.DeSerialize(&momentum_)) {
      return false;
    }
    if (recoder_in_stream) return LoadRecoder(&rest);
    TFile recoder_fp;
    if (!mgr->GetComponent(VELLDATA_LSTM_RECODER, &recoder_fp)) return false;
    return LoadRecoder(&recoder_fp);
  };
  bool ok = read_rest(charsets_inline, charsets_inline);
  // In this layout network_spec_ starts at rest_start, where the first attempt expected a
  // character set. The second attempt takes the set from the container and still looks for the
  // recoder at the end of the stream.
  if (!ok && has_charset && !has_recoder) ok = read_rest(false, true);
  if (!ok) {
    tprintf("Failed to read the character set, header or recoder of the lstm model\n");
    network_.reset();
    return false;
  }
  // null_char_ is compared with output class indices later on, so it has to be one of them: with
  // 111 outputs, 0 to 110 are accepted.
  if (null_char_ < 0 || null_char_ >= network_->NumOutputs()) {
    tprintf("The lstm model's null class %d is outside its %d outputs\n", null_char_,
            network_->NumOutputs());
    network_.reset();
    return false;
  }
  if (!CheckLoadedShapes(charsets_inline ? "lstm" : "lstm-recoder")) {
    network_.reset();
    return false;
  }
  FinishLoad();
  return true;
}

bool LineRecogniser::LoadRecoder(TFile* fp) {
  if (training_flags_ & RECODED_OUTPUTS) {
    if (!recoder_->DeSerialize(fp)) return false;
    RecodedCharID code;
    // The character set's id 0 is the space, and it must encode to a sequence that begins with
    // code 0. A recoder that breaks this is refused at load, before it can mislabel text.
    recoder_->EncodeCharacter(0, &code);
    if (code.length() < 1 || code(0) != 0) {
      tprintf("Space was garbled in recoding!!\n");
      return false;
    }
  } else {
    // A model without recoding gets a recoder built from the character set, so later code can use
    // recoder_ in both cases. Setting the flag makes Serialize store this recoder when the parts
    // go inline.
    recoder_->MakePassThrough(*unicharset_);
    training_flags_ |= RECODED_OUTPUTS;
  }
  return true;
}

bool LineRecogniser::CheckLoadedShapes(const char* recoder_component) const {
  const TensorShape input = network_->ExpectedInputShape();
  if (input.depth < 1) {
    tprintf("The lstm model's network does not begin with an input layer\n");
    return false;
  }
  // Each reduction divides the height (and width); a network that reduces its own input to
  // nothing could only ever give empty lines. A variable height is tried at the tallest a line
  // is scaled to, a variable width at the horizontal scale factor (the narrowest line taken).
  TensorShape trial = input;
  if (trial.height == 0) trial.height = kMaxPrescaledHeight;
  if (trial.width == 0) trial.width = network_->HorizontalScaleFactor();
  TensorShape output = trial;
  const auto* series =
      network_->type() == NT_SERIES ? static_cast<const Plumbing*>(network_.get()) : nullptr;
  // The walk starts at layer 1 so that the concrete trial sizes reach the reducing layers directly
  // and are not passed through the input layer. For example, a trial width of 3 that is divided by
  // 3 ends at 1 and passes.
  if (series != nullptr && series->LayerCount() > 0 && series->LayerAt(0)->type() == NT_INPUT) {
    for (int i = 1; i < series->LayerCount(); ++i) {
      output = series->LayerAt(i)->ComputeOutputShape(output);
    }
  } else {
    output = network_->ComputeOutputShape(input);
  }
  if (output.height < 1 || output.width < 1) {
    tprintf("The lstm model's network reduces a %dx%d line to nothing\n", trial.width,
            trial.height);
    return false;
  }
  // code_limit() is one past the highest code, so equality is allowed: a limit of 111 means codes
  // up to 110, which fit 111 outputs.
  if (recoder_->code_limit() > network_->NumOutputs()) {
    tprintf("The %s component uses code %d, beyond the %d outputs of the lstm network\n",
            recoder_component, recoder_->code_limit() - 1, network_->NumOutputs());
    return false;
  }
  return true;
}

// Needs network_ to be set, and runs after a load as well as after SetNetwork. The network
// receives a pointer to the member generator, which is one reason the recogniser cannot be copied.
void LineRecogniser::FinishLoad() {
  network_->AttachRandomizer(&randomizer_);
  network_->StoreHorizontalScale(network_->HorizontalScaleFactor());
}

// Mirrors the order in which DeSerialize reads. The same mgr test decides the layout on both
// sides, so the container that is read later must hold the same two components as the one given
// here. False may leave a partly written stream.
bool LineRecogniser::Serialize(const VelldataManager* mgr, TFile* fp) const {
  if (network_ == nullptr) return false;
  const bool charsets_inline = mgr == nullptr || !mgr->HasComponent(VELLDATA_LSTM_UNICHARSET) ||
                               !mgr->HasComponent(VELLDATA_LSTM_RECODER);
  if (!network_->WriteTo(fp)) return false;
  if (charsets_inline && !unicharset_->save_to_stream(fp)) return false;
  if (!fp->Serialize(network_spec_) || !fp->Serialize(&training_flags_) ||
      !fp->Serialize(&training_iteration_) || !fp->Serialize(&sample_iteration_) ||
      !fp->Serialize(&null_char_) || !fp->Serialize(&adam_beta_) ||
      !fp->Serialize(&learning_rate_) || !fp->Serialize(&momentum_)) {
    return false;
  }
  // Without RECODED_OUTPUTS no recoder is written, and LoadRecoder then builds a pass-through one
  // instead of reading.
  if (charsets_inline && (training_flags_ & RECODED_OUTPUTS)) return recoder_->Serialize(fp);
  return true;
}

bool LineRecogniser::LoadDictionary(const DictConfig& config, const std::string& lang,
                                    VelldataManager* mgr) {
  // The dictionary is given a pointer to the character set held at this moment, so the model has
  // to be loaded first.
  auto dict = std::make_shared<Dict>(unicharset_.get());
  dict->config() = config;
  if (dict->LoadLSTM(lang, mgr)) {
    dict_ = std::move(dict);
    return true;
  }
  if (log_level <= 0) {
    tprintf("Failed to load any lstm-specific dictionaries for lang %s!!\n", lang.c_str());
  }
  // A failed load also drops a dictionary set earlier, so words of another language cannot stay in
  // use.
  dict_.reset();
  return false;
}

// INT8_MODEL is what IsIntMode() reports, and the image run sizes its input buffer by it. Weights
// and flag therefore have to change together, or inputs would arrive in the wrong mode.
void LineRecogniser::ConvertToInt() {
  if (network_ == nullptr) return;
  network_->ChangeTrainingState(TRAINING_OFF);
  network_->QuantizeToInt8();
  training_flags_ |= INT8_MODEL;
}

// Only the network and its spec are set here. The null class, the flags and the character sets
// have their own setters and keep their old values until those are called.
void LineRecogniser::SetNetwork(std::unique_ptr<Network> network, const std::string& spec) {
  network_ = std::move(network);
  network_spec_ = spec;
  if (network_ != nullptr) FinishLoad();
}

void LineRecogniser::SetCharsets(std::unique_ptr<UnicharSet> unicharset,
                                 std::unique_ptr<UnicharCompress> recoder) {
  unicharset_ = std::move(unicharset);
  recoder_ = std::move(recoder);
}

LossKind LineRecogniser::OutputLossKind() const {
  if (network_ == nullptr) return LOSS_NONE;
  // The loss kind is not stored in the recogniser; it is found by passing the expected input shape
  // through the network and reading it from the resulting shape.
  return static_cast<LossKind>(
      network_->ComputeOutputShape(network_->ExpectedInputShape()).loss_kind);
}

bool LineRecogniser::LoadLineInput(Pix* image, const TensorShape& shape,
                                   NetworkRandomizer* randomizer, NetworkIO* inputs) {
  // Depth 3 asks for colour and any other depth for grey. The conversion returns a Pix that the
  // holder owns, so the caller's image is left as it was.
  PixHolder converted(shape.depth == 3 ? pixConvertTo32(image) : pixConvertTo8(image, false));
  if (converted.pix == nullptr) {
    tprintf("Line image cannot be converted for the network\n");
    return false;
  }
  const int target = TargetHeight(shape);
  const int height = pixGetHeight(converted.pix);
  // An image that already has the target height is not scaled again, which is the usual case after
  // ScaleLineImage. A target of 0 accepts any height.
  if (target != 0 && target != height) {
    float factor = static_cast<float>(target) / height;
    converted.reset(pixScale(converted.pix, factor, factor));
    if (converted.pix == nullptr) return false;
  }
  return inputs->LoadImages(shape, {converted.pix}, randomizer);
}

bool LineRecogniser::PrepareInput(Pix* image, NetworkIO* inputs) {
  return LoadLineInput(image, network_->ExpectedInputShape(), &randomizer_, inputs);
}

Pix* LineRecogniser::ScaleLineImage(Pix* image, const TensorShape& shape, int min_width,
                                    float* image_scale) {
  // A null image takes the same path as a failed conversion, so one test covers both.
  PixHolder grey(image == nullptr   ? nullptr
                 : shape.depth == 3 ? pixConvertTo32(image)
                                    : pixConvertTo8(image, false));
  if (grey.pix == nullptr) {
    tprintf("Bad pix from ImageData!\n");
    return nullptr;
  }
  const int width = pixGetWidth(grey.pix), height = pixGetHeight(grey.pix);
  int target = TargetHeight(shape);
  // For a network that takes any height, lines are only ever shrunk: a 96-row line goes to 48 with
  // factor 0.5, while a 30-row line keeps its height with factor 1.
  if (target == 0) target = std::min(height, kMaxPrescaledHeight);
  *image_scale = static_cast<float>(target) / height;
  Pix* scaled = pixScale(grey.pix, *image_scale, *image_scale);
  if (scaled == nullptr) {
    tprintf("Scaling pix of size %d, %d by factor %g made null pix!!\n", width, height,
            *image_scale);
    tprintf("Bad pix from ImageData!\n");
    return nullptr;
  }
  // The same minimum applies to width and height. On success the caller owns the returned Pix and
  // must destroy it.
  if (pixGetWidth(scaled) < min_width || pixGetHeight(scaled) < min_width) {
    tprintf("Image too small to scale!! (%dx%d vs min width of %d)\n", pixGetWidth(scaled),
            pixGetHeight(scaled), min_width);
    pixDestroy(&scaled);
    return nullptr;
  }
  return scaled;
}

bool LineRecogniser::PrepareLineImage(Pix* image, const TensorShape& shape, bool int_mode,
                                      int min_width, NetworkRandomizer* randomizer,
                                      NetworkIO* inputs, float* image_scale) {
  // Seeding is left to the caller: randomizer is used in whatever state it arrives, so
  // reproducible border noise needs a seed set before this call.
  PixHolder scaled(ScaleLineImage(image, shape, min_width, image_scale));
  if (scaled.pix == nullptr) return false;
  inputs->SizeFlat(int_mode, 0, 0);  // sets the mode LoadImages keeps
  return LoadLineInput(scaled.pix, shape, randomizer, inputs);
}

void LineRecogniser::RunNetwork(const NetworkIO& inputs, NetworkIO* outputs) {
  RunWith(inputs, outputs, &scratch_, &int_output_);
}

void LineRecogniser::RunWith(const NetworkIO& inputs, NetworkIO* outputs, NetworkScratch* scratch,
                             NetworkIO* int_output) const {
  // The network's result lands in int_output in either mode, despite the name, and is then turned
  // into float outputs. Two runs sharing that buffer or scratch must not overlap.
  network_->RunForward(false, inputs, nullptr, scratch, int_output);
  if (!int_output->int_mode()) {
    outputs->CopyAll(*int_output);
    return;
  }
  // The decoder always reads probabilities.
  outputs->SizeFloatLike(*int_output, int_output->NumFeatures());
  // Converts one time step at a time, writing the values straight into the float row of the same
  // position.
  for (int t = 0; t < int_output->Width(); ++t) int_output->ReadPosition(t, outputs->f(t));
}

// Collects the best class's probability at each position where that class is not the null, in 128
// buckets. Best values 0.5 and 1.0 fall in buckets 63 and 127, giving min 0.496, mean 0.748 and sd
// 0.252.
LineRecogniser::OutputStats LineRecogniser::OutputConfidenceStats(const NetworkIO& outputs) const {
  OutputStats stats;
  int counts[128] = {0};
  int total = 0;
  const int classes = outputs.NumFeatures();
  for (int t = 0; t < outputs.Width() && classes > 0; ++t) {
    const float* row = outputs.f(t);
    int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best == null_char_) continue;
    int bucket = static_cast<int>(std::floor(127.0f * row[best]));
    ++counts[std::min(127, std::max(0, bucket))];
    ++total;
  }
  // With nulls alone the defaults stand. Their mean of 0 lies below any positive invert_threshold,
  // so a line that reads as blank is also tried inverted.
  if (total == 0) return stats;
  double sum = 0.0, sum_squares = 0.0;
  int lowest = -1;
  for (int i = 0; i < 128; ++i) {
    if (counts[i] > 0 && lowest < 0) lowest = i;
    sum += static_cast<double>(i) * counts[i];
    sum_squares += static_cast<double>(i) * i * counts[i];
  }
  double mean = sum / total;
  // Rounding can push the variance of equal values slightly below zero, hence the test before the
  // square root.
  double variance = sum_squares / total - mean * mean;
  stats.min = lowest / 127.0f;
  stats.mean = static_cast<float>(mean / 127.0);
  stats.sd = static_cast<float>((variance > 0.0 ? std::sqrt(variance) : 0.0) / 127.0);
  return stats;
}

bool LineRecogniser::RunNetworkOnImage(Pix* image, float invert_threshold, bool debug,
                                       bool re_invert, bool upside_down, float* scale_factor,
                                       NetworkIO* inputs, NetworkIO* outputs) {
  // Uses the member generator, pool and buffer, so calls to this overload must not overlap on one
  // recogniser.
  return RunOnImage(image, invert_threshold, debug, re_invert, upside_down, scale_factor, inputs,
                    outputs, &randomizer_, &scratch_, &int_output_);
}

bool LineRecogniser::RunNetworkOnImage(Pix* image, float invert_threshold, bool debug,
                                       bool re_invert, bool upside_down, float* scale_factor,
                                       NetworkIO* inputs, NetworkIO* outputs,
                                       RunState* state) const {
  return RunOnImage(image, invert_threshold, debug, re_invert, upside_down, scale_factor, inputs,
                    outputs, &state->randomizer, &state->scratch, &state->int_output);
}

bool LineRecogniser::RunOnImage(Pix* image, float invert_threshold, bool debug, bool re_invert,
                                bool upside_down, float* scale_factor, NetworkIO* inputs,
                                NetworkIO* outputs, NetworkRandomizer* randomizer,
                                NetworkScratch* scratch, NetworkIO* int_output) const {
  if (network_ == nullptr) return false;
  randomizer->SeedFromIteration(sample_iteration_);
  // The network's horizontal reduction is both the smallest line size accepted and the base of
  // scale_factor. With a reduction of 3 and an image halved in size, scale_factor is 3 / 0.5 = 6
  // original pixels per output position.
  const int min_width = network_->HorizontalScaleFactor();
  const TensorShape shape = network_->ExpectedInputShape();
  float image_scale = 1.0f;
  PixHolder scaled(ScaleLineImage(image, shape, min_width, &image_scale));
  if (scaled.pix == nullptr) {
    tprintf("Line cannot be recognized!!\n");
    return false;
  }
  // The limit applies only while training is on: at 36 rows, a line wider than 4608 pixels is
  // refused.
  if (network_->training() == TRAINING_ON &&
      pixGetWidth(scaled.pix) > 128 * pixGetHeight(scaled.pix)) {
    tprintf("Image too large to learn!! Size = %dx%d\n", pixGetWidth(scaled.pix),
            pixGetHeight(scaled.pix));
    return false;
  }
  if (upside_down) scaled.reset(pixRotate180(nullptr, scaled.pix));
  if (scaled.pix == nullptr) return false;
  *scale_factor = min_width / image_scale;
  NetworkIO& input = *inputs;
  input.SizeFlat(IsIntMode(), 0, 0);  // sets the mode LoadImages keeps
  // The generator is set to the same seed before each image load, so the noise depends on
  // sample_iteration_ and not on earlier lines.
  randomizer->SeedFromIteration(sample_iteration_);
  if (!LoadLineInput(scaled.pix, shape, randomizer, &input)) {
    tprintf("Line cannot be recognized!!\n");
    return false;
  }
  RunWith(input, outputs, scratch, int_output);
  if (invert_threshold > 0.0f) {
    OutputStats first = OutputConfidenceStats(*outputs);
    if (first.mean < invert_threshold) {
      PixHolder inverted(pixInvert(nullptr, scaled.pix));
      // The trial uses its own input and output buffers, so the first result survives if the
      // inverted image turns out no better. int_output and scratch are shared and get overwritten.
      NetworkIO inverted_input, inverted_output;
      inverted_input.SizeFlat(IsIntMode(), 0, 0);
      randomizer->SeedFromIteration(sample_iteration_);
      if (inverted.pix != nullptr &&
          LoadLineInput(inverted.pix, shape, randomizer, &inverted_input)) {
        RunWith(inverted_input, &inverted_output, scratch, int_output);
        OutputStats second = OutputConfidenceStats(inverted_output);
        // Inversion has to be strictly better; a tie keeps the original. For a winner, inputs are
        // replaced along with outputs, so that both describe the same image for the caller.
        if (second.mean > first.mean) {
          if (debug) {
            tprintf("Inverting image: old min=%g, mean=%g, sd=%g, inv %g,%g,%g\n", first.min,
                    first.mean, first.sd, second.min, second.mean, second.sd);
          }
          input.CopyAll(inverted_input);
          outputs->CopyAll(inverted_output);
        } else if (re_invert) {
          // outputs still holds the first result here, but int_output and the network's working
          // state come from the inverted image. The extra run brings them back to the original
          // input.
          randomizer->SeedFromIteration(sample_iteration_);
          RunWith(input, outputs, scratch, int_output);
        }
      }
    }
  }
  if (debug) PrintOutputLabels(*outputs);
  return true;
}

void LineRecogniser::PrintOutputLabels(const NetworkIO& outputs) const {
  const bool direct = OutputLossKind() == LOSS_SOFTMAX;
  const int classes = outputs.NumFeatures();
  std::string labels;
  int previous = -1;
  for (int t = 0; t < outputs.Width() && classes > 0; ++t) {
    const float* row = outputs.f(t);
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    // Only a change of best class prints a label, and a null in between allows the same one again:
    // best classes 5, 5, null, 5 print two labels.
    if (best != previous && best != null_char_) {
      int id = best;
      if (!direct) {
        RecodedCharID code;
        code.Set(0, best);
        // Outputs that are not plain softmax are treated as recoder codes, so a single code is
        // looked up to find its character id.
        id = recoder_->DecodeCode(code);
      }
      if (unicharset_->contains_unichar_id(id)) {
        labels += unicharset_->text_of(id);
      } else {
        labels += "<" + std::to_string(best) + ">";  // a code that starts a longer sequence
      }
    }
    previous = best;
  }
  tprintf("Output labels: %s\n", labels.c_str());
}

}  // namespace vellacore
