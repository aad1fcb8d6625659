// network.h: the base class of every network layer, the layer type table and the model reader.
//
// Defines:
//   NetworkType     the 27 layer types (NT_*), stored in files by name
//   TrainingMode    TRAINING_OFF / ON / PAUSED / RESUME
//   NETFLAG_*       network-wide option bits
//   Network         abstract layer: shape arithmetic, description text, stream form, forward
//                   and backward passes
//   Network::ReadNetwork  the factory: header, layer of the stated type, its body
//
// Notes:
//   (1) Containers own their children; ReadNetwork returns an owned layer or nullptr after a
//       message. Malformed data never aborts: bad names, short reads, inconsistent sizes and
//       absurd child counts or nesting depths fail the read.
//   (2) Forward passes keep no per-call state in the layer unless training is on, so one network
//       can run lines one after another with any NetworkScratch; training state (saved
//       activations for Backward) lives in the layer and belongs to one thread.
#ifndef VELLACORE_LSTM_NETWORK_H_
#define VELLACORE_LSTM_NETWORK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lstm/static_shape.h"

namespace vellacore {

class TFile;
class NetworkIO;
class NetworkScratch;
class TransposedArray;
class WeightMatrix;

enum NetworkType {
  NT_NONE = 0,
  NT_INPUT,
  NT_CONVOLVE,
  NT_MAXPOOL,
  NT_PARALLEL,
  NT_REPLICATED,
  NT_PAR_BIDI_LSTM,
  NT_DEP_PAR_UD_LSTM,
  NT_PAR_2D_LSTM,
  NT_SERIES,
  NT_RECONFIG,
  NT_RTL_REVERSED,
  NT_TTB_REVERSED,
  NT_XY_TRANSPOSE,
  NT_LSTM,
  NT_SUMM_LSTM,
  NT_LOGISTIC,
  NT_LIN_LOGISTIC,
  NT_LIN_TANH,
  NT_TANH,
  NT_RELU,
  NT_LINEAR,
  NT_SOFTMAX,
  NT_SOFTMAX_NO_CTC,
  NT_LSTM_SOFTMAX,
  NT_LSTM_BINARY_SOFTMAX,
  NT_TENSORFLOW,
  NT_COUNT
};

enum TrainingMode {
  TRAINING_OFF = 0,
  TRAINING_ON = 1,
  TRAINING_PAUSED = 2,
  TRAINING_RESUME = 3,
};

enum NetworkFlags {
  NETFLAG_LAYER_RATES = 0x40,
  NETFLAG_ADAM = 0x80,
};

class Network {
 public:
  // Limits applied when reading untrusted models.
  static constexpr int kMaxNestingDepth = 64;
  static constexpr uint32_t kMaxChildren = 4096;
  static constexpr uint32_t kMaxLearningRates = 50000000;

  Network();
  Network(NetworkType type, const std::string& name, int ni, int no);
  virtual ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  NetworkType type() const { return type_; }
  TrainingMode training() const { return training_; }
  bool IsTraining() const { return training_ == TRAINING_ON; }
  bool needs_to_backprop() const { return needs_to_backprop_; }
  int network_flags() const { return network_flags_; }
  int NumInputs() const { return ni_; }
  int NumOutputs() const { return no_; }
  int num_weights() const { return num_weights_; }
  const std::string& name() const { return name_; }
  NetworkRandomizer* randomizer() const { return randomizer_; }

  // Stored type name, or nullptr for an out-of-range code.
  static const char* TypeName(NetworkType type);
  // The type whose stored name is exactly name.
  static bool TypeFromName(const std::string& name, NetworkType* type);

  virtual TensorShape ExpectedInputShape() const { return TensorShape(); }
  virtual TensorShape ComputeOutputShape(const TensorShape& input) const;
  virtual std::string SpecString() const = 0;
  virtual bool IsContainer() const { return false; }
  virtual void ChangeTrainingState(TrainingMode state);
  virtual void ApplyNetworkFlags(int flags) { network_flags_ = flags; }
  // Initialises the weights uniformly in [-range, range); returns the number of weights.
  virtual int InitializeWeights(float range, NetworkRandomizer* randomizer);
  // Keeps only the outputs named by code_map (new index -> old index, -1 for new codes).
  virtual int RemapOutputCodes(int old_no, const std::vector<int>& code_map) { return 0; }
  virtual void QuantizeToInt8() {}
  // Alias used by training code.
  void ConvertToInt() { QuantizeToInt8(); }
  virtual void AttachRandomizer(NetworkRandomizer* randomizer) { randomizer_ = randomizer; }
  virtual bool PrepareBackprop(bool needed);
  virtual int HorizontalScaleFactor() const { return 1; }
  virtual void StoreHorizontalScale(int factor) {}
  virtual void DebugWeights() = 0;
  // Writes the layer header; classes with a body append it.
  virtual bool WriteTo(TFile* fp) const;
  // Reads the body (the header has been read by ReadNetwork).
  virtual bool ReadFrom(TFile* fp) = 0;
  virtual void ApplyUpdate(float learning_rate, float momentum, float adam_beta, int num_samples) {}
  virtual void CompareUpdateSigns(const Network& other, double* same, double* changed) const {}
  // Appends every weight matrix below this layer, in a fixed order (for summing the gradients
  // of per-thread replicas and copying weights back to them).
  virtual void CollectWeights(std::vector<WeightMatrix*>* matrices) {}
  virtual void RunForward(bool debug, const NetworkIO& input,
                          const TransposedArray* input_transpose, NetworkScratch* scratch,
                          NetworkIO* output) = 0;
  // Given d(loss)/d(output) of the last forward pass, accumulates weight gradients and
  // writes d(loss)/d(input) to back_deltas. Returns false when nothing needs back-propagating.
  virtual bool Backward(bool debug, const NetworkIO& fwd_deltas, NetworkScratch* scratch,
                        NetworkIO* back_deltas) = 0;

  // Reads one complete layer (header and body); nullptr on failure (with a message).
  static std::unique_ptr<Network> ReadNetwork(TFile* fp) { return ReadNetwork(fp, 0); }
  static std::unique_ptr<Network> ReadNetwork(TFile* fp, int depth);

  // Set by containers when a child is added (for nested reads).
  void set_nesting_depth(int depth) { nesting_depth_ = depth; }
  int nesting_depth() const { return nesting_depth_; }
  void set_name(const std::string& name) { name_ = name; }

 protected:
  // Uniform value in [-range, range) from the attached generator (which must exist).
  double Random(double range);

  NetworkType type_;
  TrainingMode training_;
  bool needs_to_backprop_;
  int32_t network_flags_;
  int32_t ni_;
  int32_t no_;
  int32_t num_weights_;
  std::string name_;
  NetworkRandomizer* randomizer_;  // not owned
  int nesting_depth_ = 0;          // depth below the outermost layer, limits nested reads
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_NETWORK_H_
