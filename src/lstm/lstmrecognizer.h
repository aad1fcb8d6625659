// lstmrecognizer.h: the neural line recogniser: its stored model and the forward run on a line.
//
// Defines:
//   LineRecogniser   owns the network, the character set, the recoder, an optional dictionary
//                    set, the random generator and the scratch pool; loads from the `lstm`
//                    component of a language data container and runs the network on line images
//   LineRecogniser::OutputStats   confidence statistics of a network output
//
// Notes:
//   (1) The `lstm` stream: network, [character set when it travels inline], network_spec,
//       training_flags, training_iteration, sample_iteration, null_char, adam_beta,
//       learning_rate, momentum, [recoder when inline and RECODED_OUTPUTS].
//   (2) The character set and recoder travel inline unless the container holds both
//       `lstm-unicharset` and `lstm-recoder`. A container with `lstm-unicharset` alone reads the
//       character set from the container and the recoder, if any, from the `lstm` stream.
//   (3) Outputs handed to the decoder are always float probabilities, whatever the model's
//       quantisation and last layer.
//   (4) The member run state (generator, scratch pool) serves one thread; threads sharing one
//       recogniser each bring a RunState of their own and call the const overloads, which touch
//       nothing but that state (the network, character set, recoder and dictionaries are only
//       read).
#ifndef VELLACORE_LSTM_LSTMRECOGNIZER_H_
#define VELLACORE_LSTM_LSTMRECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "lstm/network.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm/static_shape.h"

struct Pix;

namespace vellacore {

class TFile;
class UnicharSet;
class UnicharCompress;
class VelldataManager;
class Dict;
struct DictConfig;

enum TrainingFlags {
  INT8_MODEL = 0x01,
  RECODED_OUTPUTS = 0x40,
};

class LineRecogniser {
 public:
  // Maximum line height fed to a network that does not fix its input height.
  static constexpr int kMaxPrescaledHeight = 48;

  LineRecogniser();
  ~LineRecogniser();
  LineRecogniser(const LineRecogniser&) = delete;
  LineRecogniser& operator=(const LineRecogniser&) = delete;

  // Loads the model from the container's `lstm` component. Dictionaries are loaded separately
  // (LoadDictionary, or SetDictionary with a set built elsewhere). Returns false with a message on
  // any malformed data.
  bool Load(VelldataManager* mgr);
  // Loads the lstm-specific dictionaries (punctuation, word and number graphs, user words and
  // patterns) of lang from mgr with the given dictionary settings. A language without any keeps
  // no dictionary (with a message when log_level <= 0); returns whether one was loaded.
  bool LoadDictionary(const DictConfig& config, const std::string& lang, VelldataManager* mgr);
  // Reads the model from fp; the character set and recoder come from mgr when it holds them
  // (mgr may be null: everything inline).
  bool DeSerialize(VelldataManager* mgr, TFile* fp);
  // Writes the `lstm` stream; the character set and recoder go inline unless mgr holds both.
  bool Serialize(const VelldataManager* mgr, TFile* fp) const;

  // What one thread's forward runs change: the border-noise generator, the scratch pool (which
  // hands the generator to the layers) and the int8 output buffer.
  struct RunState {
    RunState() { scratch.set_randomizer(&randomizer); }
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    NetworkRandomizer randomizer;
    NetworkScratch scratch;
    NetworkIO int_output;
  };

  // Runs the network on an 8-bit grey or 32-bit colour line image already prepared by the
  // caller (any height: it is scaled to the network's input height here). With
  // invert_threshold > 0 and a weak result, the inverted image is tried too. Returns false
  // (after a message) for images that cannot be recognised. outputs are float.
  bool RunNetworkOnImage(Pix* image, float invert_threshold, bool debug, bool re_invert,
                         bool upside_down, float* scale_factor, NetworkIO* inputs,
                         NetworkIO* outputs);
  // The same with the caller's run state: gives the same outputs, and may run on several
  // threads at once, each with its own state.
  bool RunNetworkOnImage(Pix* image, float invert_threshold, bool debug, bool re_invert,
                         bool upside_down, float* scale_factor, NetworkIO* inputs,
                         NetworkIO* outputs, RunState* state) const;
  // Runs the network on a prepared input buffer; outputs are float.
  void RunNetwork(const NetworkIO& inputs, NetworkIO* outputs);

  // Prepares a line image as network input (scaling to the input height, normalisation).
  bool PrepareInput(Pix* image, NetworkIO* inputs);

  // The engine's whole line preparation, for trainers: converts the image to the network's
  // depth, scales it to the input height (at most kMaxPrescaledHeight when the network takes
  // any height), and loads it normalised into inputs (int8 when int_mode) with border noise from
  // randomizer. image_scale gets the scale factor. Touches no recogniser state, so each thread
  // may call it with its own randomizer and buffers.
  static bool PrepareLineImage(Pix* image, const TensorShape& shape, bool int_mode, int min_width,
                               NetworkRandomizer* randomizer, NetworkIO* inputs,
                               float* image_scale);
  // Scales a line image to the height the shape asks for (see PrepareLineImage); nullptr with a
  // message when that fails or the result is narrower than min_width.
  static Pix* ScaleLineImage(Pix* image, const TensorShape& shape, int min_width,
                             float* image_scale);
  // Converts and loads an already scaled image into inputs (keeps the inputs' mode).
  static bool LoadLineInput(Pix* image, const TensorShape& shape, NetworkRandomizer* randomizer,
                            NetworkIO* inputs);

  struct OutputStats {
    float min = 0.0f;
    float mean = 0.0f;
    float sd = 1.0f;
  };
  OutputStats OutputConfidenceStats(const NetworkIO& outputs) const;
  // Prints the best class of every position (repeats and nulls collapsed) as text.
  void PrintOutputLabels(const NetworkIO& outputs) const;

  // Reseeds the generator from sample_iteration.
  void ReseedRandom() { randomizer_.SeedFromIteration(sample_iteration_); }

  // Turns a float (training) model into the int8 form the engine runs: every layer's training
  // state off (so records are stored without training data), weights quantised, INT8_MODEL set.
  void ConvertToInt();

  // Takes ownership of a network (and the matching metadata) built by training code.
  void SetNetwork(std::unique_ptr<Network> network, const std::string& network_spec);
  void SetCharsets(std::unique_ptr<UnicharSet> unicharset,
                   std::unique_ptr<UnicharCompress> recoder);
  void SetDictionary(std::shared_ptr<Dict> dict) { dict_ = std::move(dict); }

  Network* network() const { return network_.get(); }
  const UnicharSet& unicharset() const { return *unicharset_; }
  const UnicharCompress& recoder() const { return *recoder_; }
  Dict* dict() const { return dict_.get(); }
  const std::string& network_spec() const { return network_spec_; }
  int32_t training_flags() const { return training_flags_; }
  void set_training_flags(int32_t flags) { training_flags_ = flags; }
  bool IsIntMode() const { return (training_flags_ & INT8_MODEL) != 0; }
  bool IsRecoding() const { return (training_flags_ & RECODED_OUTPUTS) != 0; }
  int32_t training_iteration() const { return training_iteration_; }
  void set_training_iteration(int32_t value) { training_iteration_ = value; }
  int32_t sample_iteration() const { return sample_iteration_; }
  void set_sample_iteration(int32_t value) { sample_iteration_ = value; }
  int32_t null_char() const { return null_char_; }
  void set_null_char(int32_t value) { null_char_ = value; }
  float adam_beta() const { return adam_beta_; }
  void set_adam_beta(float value) { adam_beta_ = value; }
  float learning_rate() const { return learning_rate_; }
  void set_learning_rate(float value) { learning_rate_ = value; }
  float momentum() const { return momentum_; }
  void set_momentum(float value) { momentum_ = value; }
  // The network's output loss kind (LOSS_SOFTMAX means plain per-class outputs).
  LossKind OutputLossKind() const;
  NetworkRandomizer* randomizer() { return &randomizer_; }
  NetworkScratch* scratch() { return &scratch_; }

 private:
  // Steps 3 and 4 of loading: the recoder, then the scale and generator.
  bool LoadRecoder(TFile* fp);
  // Refuses, with a message, a loaded network whose shapes could not recognise a line and a
  // recoder whose codes lie beyond the network's outputs.
  bool CheckLoadedShapes(const char* recoder_component) const;
  void FinishLoad();
  // The forward run on a line image with the given generator, pool and int8 output buffer.
  bool RunOnImage(Pix* image, float invert_threshold, bool debug, bool re_invert, bool upside_down,
                  float* scale_factor, NetworkIO* inputs, NetworkIO* outputs,
                  NetworkRandomizer* randomizer, NetworkScratch* scratch,
                  NetworkIO* int_output) const;
  void RunWith(const NetworkIO& inputs, NetworkIO* outputs, NetworkScratch* scratch,
               NetworkIO* int_output) const;

  std::unique_ptr<Network> network_;
  std::unique_ptr<UnicharSet> unicharset_;
  std::unique_ptr<UnicharCompress> recoder_;
  std::shared_ptr<Dict> dict_;  // built by the caller (dictionary loading)
  std::string network_spec_;
  int32_t training_flags_ = 0;
  int32_t training_iteration_ = 0;
  int32_t sample_iteration_ = 0;
  int32_t null_char_ = -1;
  float adam_beta_ = 0.0f;
  float learning_rate_ = 0.0f;
  float momentum_ = 0.0f;
  NetworkRandomizer randomizer_;
  NetworkScratch scratch_;
  NetworkIO int_output_;  // int8 network outputs before conversion to float
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_LSTMRECOGNIZER_H_
