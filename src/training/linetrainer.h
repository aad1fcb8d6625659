// linetrainer.h: the data-parallel CTC trainer of the line recogniser.
//
// Defines:
//   LineSource         training or evaluation lines by index (a line cache or records in memory)
//   TrainerOptions     schedule, batch, threads, clipping, checkpoints, evaluation
//   TrainStats         running figures of the last reporting window
//   LineTrainer        builds or resumes a model, trains it batch by batch, evaluates CER,
//                      writes checkpoints (float, training form) and the int8 model
//
// Notes:
//   (1) Each thread owns a replica of the network (its own saved activations, scratch and
//       buffers). Every line of a batch leaves its gradient in its own slot; the slots are
//       summed in line order, so a run depends only on the seed and the data, not on the number
//       of threads or their timing. One Adam update (the layers' ApplyUpdate) per batch.
//   (2) Lines are prepared exactly as recognition prepares them: the line's region cut with
//       padding, then LineRecogniser::PrepareLineImage (scaling to the input height,
//       normalisation, border noise from a generator seeded per line).
//   (3) Lines whose labels cannot be encoded, or cannot fit the output positions, are skipped
//       and counted.
//   (4) The checkpoint holds the trainer's counters (Adam's step count among them) and the
//       complete `lstm` stream in training form (Adam moments included), character set and
//       recoder inline. The network's own matrices restart their step count whenever they are
//       read, so resuming brings them back to the stored step: a resumed run continues exactly
//       like an uninterrupted one.
#ifndef VELLACORE_TRAINING_LINETRAINER_H_
#define VELLACORE_TRAINING_LINETRAINER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lstm/lstmrecognizer.h"
#include "training/linecache.h"
#include "training/netbuild.h"

namespace vellacore {

class UnicharSet;

class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual uint64_t size() const = 0;
  // Reads line index for the calling worker (worker < the count given to Prepare).
  virtual bool Read(int worker, uint64_t index, LineRecord* record) = 0;
  // Called before workers start; sources with per-worker state size it here.
  virtual bool Prepare(int workers) { return true; }
};

// Lines held in memory (tests, small sets).
class MemoryLineSource : public LineSource {
 public:
  explicit MemoryLineSource(std::vector<LineRecord> records) : records_(std::move(records)) {}
  void Add(LineRecord record) { records_.push_back(std::move(record)); }
  uint64_t size() const override { return records_.size(); }
  bool Read(int worker, uint64_t index, LineRecord* record) override;

 private:
  std::vector<LineRecord> records_;
};

// Line images in a folder: NAME.png (or .tif) with NAME.gt.txt beside it, the whole image being
// the line. Loaded into memory by Open.
class FolderLineSource : public MemoryLineSource {
 public:
  FolderLineSource() : MemoryLineSource({}) {}
  // Reads every image with a ground-truth file; false (with a message) when there is none.
  bool Open(const std::string& folder);
};

// Lines of one or more line caches, one reader per worker and file.
class CacheLineSource : public LineSource {
 public:
  // Opens the caches (checking them); false with a message.
  bool Open(const std::vector<std::string>& paths);
  uint64_t size() const override { return total_; }
  bool Read(int worker, uint64_t index, LineRecord* record) override;
  bool Prepare(int workers) override;

 private:
  std::vector<std::string> paths_;
  std::vector<uint64_t> starts_;  // first global index of each file
  uint64_t total_ = 0;
  std::vector<std::vector<std::unique_ptr<LineCacheReader>>> readers_;  // [worker][file]
};

struct TrainerOptions {
  int threads = 1;
  int batch_lines = 16;
  double learning_rate = 1e-3;
  double min_learning_rate = 5e-5;
  int warmup_iterations = 200;
  // Iteration at which warm-up begins (a resumed run may start a fresh schedule).
  int64_t schedule_start = 0;
  // The rate halves every this many iterations after warm-up (0: constant).
  int64_t half_life_iterations = 0;
  double adam_beta1 = 0.9;
  double adam_beta2 = 0.999;
  // Largest norm of the batch's mean gradient; larger ones are scaled down to it (0: off).
  double clip_norm = 5.0;
  int padding = 4;  // pixels around the line region, as the engine cuts lines
  // Share of training lines cut to their ink with no more than a pixel of padding, as line
  // images cropped to their ink reach the engine (which cannot pad beyond the image edge).
  double tight_crop_share = 0.0;
  uint32_t seed = 1;
};

struct TrainStats {
  int64_t lines = 0;
  int64_t rejected = 0;     // all skipped lines, of which:
  int64_t unencodable = 0;  //   text with a character outside the set
  int64_t bad_images = 0;   //   unusable image
  int64_t too_long = 0;     //   label longer than the output positions allow
  double loss_sum = 0.0;
  int64_t label_chars = 0;
  int64_t char_errors = 0;  // best-path edit distance
  double gradient_norm_sum = 0.0;
  int64_t batches = 0;
  int64_t clipped = 0;
};

// Character error figures of an evaluation.
struct EvalResult {
  int64_t lines = 0;
  int64_t skipped = 0;
  int64_t label_chars = 0;
  int64_t errors = 0;
  double cer() const { return label_chars > 0 ? static_cast<double>(errors) / label_chars : 1.0; }
};

class LineTrainer {
 public:
  LineTrainer();
  ~LineTrainer();
  LineTrainer(const LineTrainer&) = delete;
  LineTrainer& operator=(const LineTrainer&) = delete;

  // A fresh model over charset (copied) with the given network.
  bool InitNew(const UnicharSet& charset, const LineNetworkOptions& network,
               const TrainerOptions& options);
  // Resumes from a checkpoint written by SaveCheckpoint (options replace the stored ones).
  bool LoadCheckpoint(const std::string& path, const TrainerOptions& options);
  bool SaveCheckpoint(const std::string& path) const;
  // Moves the loaded model to another character set (a new language fine-tuned from this one):
  // the network is rebuilt with an output row per entry of charset; every other layer keeps its
  // weights, and so does the output row of each character both sets hold. A new character starts
  // from the row of its base letter when the old set has one (ü from u, so the model already finds
  // the letter and only has to learn the accent), else from small random weights. Adam's moments
  // and step count, the schedule and the best CER start afresh. Returns false (model unchanged)
  // for a network the trainer did not build.
  struct CharsetChange {
    int kept = 0;     // entries whose learned row was kept
    int derived = 0;  // new entries started from their base letter's row
    int fresh = 0;    // new entries started from random weights
  };
  bool ChangeCharset(const UnicharSet& charset, CharsetChange* change);
  // The checkpoint bytes (SaveCheckpoint writes them to a file).
  bool SerializeCheckpoint(std::vector<char>* bytes) const;
  bool DeSerializeCheckpoint(const std::vector<char>& bytes, const TrainerOptions& options);

  // One batch from source: forward, CTC, backward on every line, one update. Returns false
  // when nothing of the batch could be trained (all lines rejected or unreadable).
  bool TrainBatch(LineSource* source);
  // Best-path CER of the current float weights on up to max_lines lines of source.
  EvalResult Evaluate(LineSource* source, uint64_t max_lines);

  // The learning rate the schedule gives iteration.
  double LearningRateAt(int64_t iteration) const;

  // The model in its int8 engine form (training state off), character set and recoder set.
  std::unique_ptr<LineRecogniser> MakeIntModel() const;
  // A float copy of the model with training off (for measuring the float form).
  std::unique_ptr<LineRecogniser> MakeFloatModel() const;

  const LineRecogniser& model() const { return *model_; }
  int64_t iteration() const { return iteration_; }
  // Adam updates applied to the model over its whole training.
  int64_t adam_step() const { return adam_step_; }
  // Starts a fresh warm-up and decay at the current iteration.
  void RestartSchedule() { options_.schedule_start = iteration_; }
  int64_t lines_seen() const { return lines_seen_; }
  double best_cer() const { return best_cer_; }
  int64_t best_iteration() const { return best_iteration_; }
  void set_best(double cer, int64_t iteration) {
    best_cer_ = cer;
    best_iteration_ = iteration;
  }
  double elapsed_seconds() const { return elapsed_seconds_; }
  void add_elapsed_seconds(double seconds) { elapsed_seconds_ += seconds; }
  // Figures since the last call (then cleared).
  TrainStats TakeStats();
  const TrainerOptions& options() const { return options_; }

  // Labels (network codes) of a text, or false when a character is not in the set.
  bool EncodeLabels(const std::string& text, std::vector<int>* labels) const;
  // Text of a decoded code sequence.
  std::string DecodeLabels(const std::vector<int>& labels) const;

 private:
  struct Worker;

  bool SetUpWorkers();
  // Gives every freshly read weight matrix the run's Adam step count, adam_step_.
  void RestoreAdamSteps();
  // Runs fn(worker index) on every worker thread and waits.
  void RunOnWorkers(const std::function<void(int)>& fn);
  // Prepares the network input of a record; false for an unusable image.
  // augment: training (the cut may be tight), not evaluation.
  bool PrepareLine(Worker* worker, const LineRecord& record, uint64_t noise_seed, bool augment);

  std::unique_ptr<LineRecogniser> model_;  // the master network, character set and recoder
  TrainerOptions options_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<WeightMatrix*> master_weights_;
  size_t total_weights_ = 0;
  std::vector<std::vector<float>> slots_;  // per batch line: the line's flattened gradient
  std::vector<char> slot_used_;
  int64_t iteration_ = 0;
  int64_t adam_step_ = 0;
  int64_t lines_seen_ = 0;
  double best_cer_ = 2.0;
  int64_t best_iteration_ = -1;
  double elapsed_seconds_ = 0.0;
  TrainStats stats_;
  std::vector<uint64_t> order_;  // shuffled line order of the current epoch
  int64_t order_epoch_ = -1;
  uint64_t order_size_ = 0;
};

// Edit distance between two sequences.
int64_t EditDistance(const std::vector<int>& a, const std::vector<int>& b);

// The padding a training line is cut with: `padding`, or for a share `tight_share` of the
// lines (chosen by `seed`, deterministically) 0 or 1 pixel.
int TrainingPadding(int padding, double tight_share, uint64_t seed);

// A new image of grey (8 bpp) cut to its ink (pixels darker than halfway between its darkest
// and lightest values) plus padding, clipped to the image; nullptr when there is no ink.
Pix* CropToInk(Pix* grey, int padding);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_LINETRAINER_H_
