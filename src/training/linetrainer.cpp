// linetrainer.cpp: batches, replicas, gradient slots, the schedule, checkpoints and evaluation.
#include "training/linetrainer.h"

#include <allheaders.h>

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <thread>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"
#include "lstm/unicharcompress.h"
#include "lstm/weightmatrix.h"
#include "training/charset.h"
#include "training/ctc.h"
#include "training/random.h"

#ifdef VELLACORE_HAVE_ICU
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#endif

namespace vellacore {

namespace {

// Trains a line recogniser on several threads and saves, restores and evaluates it. A model must
// be created or loaded first, which also builds the workers, each with its own copy of the
// network. For a batch, workers read lines from a source, encode the text as labels, run forward
// and backward, and store each line's gradient in a slot of its own. The slots are then summed
// into the master network, which takes one Adam step and hands its weights back to the copies. A
// source must be prepared for the number of workers before they read from it.
constexpr char kCheckpointMagic[8] = {'V', 'C', 'T', 'R', 'A', 'I', 'N', '1'};
// Version 2 adds Adam's step count; version 1 checkpoints took one step per iteration.
constexpr uint32_t kCheckpointVersion = 3;

// A network copied through its stream form (training form when the source is training).
std::unique_ptr<Network> CopyNetwork(const Network& network) {
  // Passing the network through memory gives a copy that shares no buffers with the source, so
  // each thread can run its own. The result is null when writing or reading fails.
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  if (!network.WriteTo(&out)) return nullptr;
  TFile in;
  in.OpenBuffer(bytes.data(), bytes.size());
  return Network::ReadNetwork(&in);
}

// Copies a recogniser through its stream form.
std::unique_ptr<LineRecogniser> CopyModel(const LineRecogniser& model) {
  // The same detour through memory as for a bare network, here with the character set, recoder and
  // training counters that the recogniser stores beside it.
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  if (!model.Serialize(nullptr, &out)) return nullptr;
  TFile in;
  in.OpenBuffer(bytes.data(), bytes.size());
  auto copy = std::make_unique<LineRecogniser>();
  if (!copy->DeSerialize(nullptr, &in)) return nullptr;
  return copy;
}

// pixDestroy wants the address of a pointer and sets it to null; here that is the by-value
// parameter, so the smart pointer's own state is not disturbed.
struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The base letter of a single accented character (u for ü, n for ñ, c for ç), or empty text.
std::string BaseLetter(const std::string& text) {
#ifdef VELLACORE_HAVE_ICU
  // Canonical decomposition splits ü into u and a combining mark, two units long, and the first
  // character is the base. A result shorter than two units had nothing to split off.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return "";
  const icu::UnicodeString decomposed =
      nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status) || decomposed.length() < 2) return "";
  const UChar32 first = decomposed.char32At(0);
  std::string base;
  icu::UnicodeString(first).toUTF8String(base);
  // A character outside the 16-bit range takes two units even when it does not decompose; it then
  // equals the text and is no base letter.
  return base == text ? "" : base;
#else
  (void)text;
  // Without ICU no base is found, so a new accented character starts from fresh weights.
  return "";
#endif
}

// The network output of a character of a pass-through recoder, or -1.
int OutputOf(const UnicharCompress& recoder, int id) {
  // Only a character coded as exactly one output has a single row of weights that can be copied;
  // other lengths give -1.
  RecodedCharID code;
  return recoder.EncodeCharacter(id, &code) == 1 ? code(0) : -1;
}

}  // namespace

bool MemoryLineSource::Read(int, uint64_t index, LineRecord* record) {
  // The record is copied out, so a worker can go on using it without holding on to the source's
  // own storage.
  if (index >= records_.size()) return false;
  *record = records_[index];
  return true;
}

// Pairs each transcription with the first readable image of the same stem, in the order .png,
// .tif, .tiff, .jpg. A transcription without a usable image is passed over; the call fails when no
// line results.
bool FolderLineSource::Open(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    tprintf("Cannot open folder %s\n", folder.c_str());
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string suffix = ".gt.txt";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name.substr(0, name.size() - suffix.size()));
    }
  }
  closedir(dir);
  // readdir returns names in no fixed order. Sorting ties each index to the same line on every
  // run, which the seeded shuffle needs to be repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& stem : names) {
    const std::string base = folder + "/" + stem;
    std::ifstream text_file(base + ".gt.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(text_file)), std::istreambuf_iterator<char>());
    Pix* image = nullptr;
    for (const char* extension : {".png", ".tif", ".tiff", ".jpg"}) {
      const std::string path = base + extension;
      // An image that is present but cannot be decoded leaves the pointer null, so the next
      // extension is still tried.
      if (access(path.c_str(), R_OK) == 0 && (image = pixRead(path.c_str())) != nullptr) break;
    }
    if (image == nullptr) continue;
    PixPtr grey(pixConvertTo8(image, false));
    pixDestroy(&image);
    LineRecord record;
    if (grey == nullptr || !record.SetImage(grey.get())) continue;
    record.text = text;
    record.font = stem;
    // The file is taken as an already cut line: the whole image is the region, and the baseline is
    // set to its bottom edge, as nothing here measures it.
    record.region.left = 0;
    record.region.top = 0;
    record.region.right = record.width;
    record.region.bottom = record.height;
    record.baseline = record.height;
    Add(std::move(record));
  }
  if (size() == 0) {
    tprintf("No line images with ground truth in %s\n", folder.c_str());
    return false;
  }
  return true;
}

// Opens each file once just to learn its size and builds the running starts: caches of 100 and 50
// lines give starts 0 and 100 and a total of 150. The readers used for training are opened later,
// one set per worker.
bool CacheLineSource::Open(const std::vector<std::string>& paths) {
  paths_.clear();
  starts_.clear();
  total_ = 0;
  for (const std::string& path : paths) {
    LineCacheReader reader;
    if (!reader.Open(path)) return false;
    paths_.push_back(path);
    starts_.push_back(total_);
    total_ += reader.size();
  }
  return !paths_.empty();
}

// Gives each worker its own reader for each file, so no reader is shared between threads. The set
// only grows, so preparing again for the same or a smaller number costs nothing. Read refuses a
// worker number that has not been prepared.
bool CacheLineSource::Prepare(int workers) {
  if (static_cast<int>(readers_.size()) >= workers) return true;
  while (static_cast<int>(readers_.size()) < workers) {
    std::vector<std::unique_ptr<LineCacheReader>> files;
    for (const std::string& path : paths_) {
      auto reader = std::make_unique<LineCacheReader>();
      if (!reader->Open(path)) return false;
      files.push_back(std::move(reader));
    }
    readers_.push_back(std::move(files));
  }
  return true;
}

bool CacheLineSource::Read(int worker, uint64_t index, LineRecord* record) {
  if (index >= total_ || worker < 0 || worker >= static_cast<int>(readers_.size())) return false;
  const size_t file = std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1;
  return readers_[worker][file]->Read(index - starts_[file], record);
}

// Counts the fewest insertions, deletions and substitutions, keeping just one row of the usual
// table. Going from {1, 2, 3} to {1, 3} gives 1; when one side is empty the result is the length
// of the other.
int64_t EditDistance(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int64_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old value is the cell above for this column and becomes the diagonal for the next, so
      // it must be saved before being overwritten.
      const int64_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What one thread needs to process lines without locks: a network copy, pointers to its weight
// matrices in collection order, scratch buffers and private counters. The pointers lead into the
// network, so they hold only as long as it does.
struct LineTrainer::Worker {
  std::unique_ptr<Network> network;
  std::vector<WeightMatrix*> weights;
  NetworkScratch scratch;
  NetworkRandomizer randomizer;
  NetworkIO inputs, outputs, deltas, back_deltas;
  CtcWorkspace ctc;
  std::vector<float> ctc_deltas;
  std::vector<int> labels;
  LineRecord record;
  TrainStats stats;
  EvalResult eval;
};

LineTrainer::LineTrainer() = default;
LineTrainer::~LineTrainer() = default;

// Builds a fresh network with one output per code of the recoder and resets all counters. The
// recoder has to come before the network, because its code limit sets the number of outputs.
bool LineTrainer::InitNew(const UnicharSet& charset, const LineNetworkOptions& network,
                          const TrainerOptions& options) {
  options_ = options;
  auto unicharset = std::make_unique<UnicharSet>();
  unicharset->copy_from(charset);
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*unicharset);
  const int classes = recoder->code_limit();
  std::unique_ptr<Network> net =
      BuildLineNetwork(network, classes, 0.1f, static_cast<int>(options.seed));
  if (net == nullptr) return false;
  model_ = std::make_unique<LineRecogniser>();
  // Taken while the network is still held here; the pointer is moved into the model two steps
  // later.
  const std::string spec = net->SpecString();
  model_->SetCharsets(std::move(unicharset), std::move(recoder));
  model_->SetNetwork(std::move(net), spec);
  model_->set_training_flags(RECODED_OUTPUTS);
  // With the special entries present the blank is the "broken" entry, else the extra code.
  model_->set_null_char(charset.size() > UNICHAR_BROKEN ? UNICHAR_BROKEN : charset.size());
  model_->set_adam_beta(static_cast<float>(options.adam_beta2));
  // Adam's first beta travels in the model's momentum field.
  model_->set_momentum(static_cast<float>(options.adam_beta1));
  model_->set_learning_rate(static_cast<float>(options.learning_rate));
  iteration_ = 0;
  adam_step_ = 0;
  lines_seen_ = 0;
  best_cer_ = 2.0;
  best_iteration_ = -1;
  elapsed_seconds_ = 0.0;
  return SetUpWorkers();
}

// Builds a network of the same shape for the new set and carries over what was learnt: the inner
// layers whole, the output layer row by row. The checks come before the model is touched, so a
// failure up to that point leaves it as it was. Optimiser state starts again.
bool LineTrainer::ChangeCharset(const UnicharSet& charset, CharsetChange* change) {
  *change = CharsetChange();
  if (model_ == nullptr) return false;
  Network* old_network = model_->network();
  LineNetworkOptions shape;
  if (!InferLineNetworkOptions(old_network, &shape)) {
    tprintf("The model's network is not one the trainer builds; cannot change its character set\n");
    return false;
  }
  auto unicharset = std::make_unique<UnicharSet>();
  unicharset->copy_from(charset);
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*unicharset);
  std::unique_ptr<Network> net =
      BuildLineNetwork(shape, recoder->code_limit(), 0.1f, static_cast<int>(options_.seed));
  if (net == nullptr) return false;
  std::vector<WeightMatrix*> from, to;
  old_network->CollectWeights(&from);
  net->CollectWeights(&to);
  if (from.size() != to.size()) return false;
  // The last matrix is left out because its number of rows depends on the character set. The
  // others must agree in both dimensions, or their values would land in the wrong places.
  for (size_t m = 0; m + 1 < from.size(); ++m) {
    Array2D<float>& source = from[m]->float_weights();
    Array2D<float>& target = to[m]->float_weights();
    if (source.dim1() != target.dim1() || source.dim2() != target.dim2()) return false;
    std::copy(source.data(), source.data() + source.size(), target.data());
  }
  const Array2D<float>& old_rows = from.back()->float_weights();
  Array2D<float>& new_rows = to.back()->float_weights();
  if (old_rows.dim2() != new_rows.dim2()) return false;
  // Copies the weights of one output. When either index is out of range it returns false and the
  // new row keeps its initial values.
  auto copy_row = [&](int old_output, int new_output) {
    if (old_output < 0 || old_output >= old_rows.dim1() || new_output < 0 ||
        new_output >= new_rows.dim1()) {
      return false;
    }
    std::copy(old_rows[old_output], old_rows[old_output] + old_rows.dim2(), new_rows[new_output]);
    return true;
  };
  const UnicharSet& old_set = model_->unicharset();
  const UnicharCompress& old_recoder = model_->recoder();
  // The same rule as for a new model. In a set of n characters without the special entry the blank
  // is code n, one past the last character.
  const int null_char = charset.size() > UNICHAR_BROKEN ? UNICHAR_BROKEN : charset.size();
  // The blank keeps its row whatever its index.
  const int old_null = model_->null_char();
  // The extra code belongs to no character, so the loop below would not reach it, and the blank
  // would lose its training.
  if (null_char >= charset.size()) copy_row(old_null, recoder->code_limit() - 1);
  for (int id = 0; id < unicharset->size(); ++id) {
    const int output = OutputOf(*recoder, id);
    if (id == null_char) {
      if (copy_row(old_null, output)) ++change->kept;
      continue;
    }
    const char* text = unicharset->text_of(id);
    // Rows are matched by text, not by id, since adding or removing characters shifts the ids. A
    // letter that moves from id 5 to id 7 still keeps its weights.
    const int old_id = old_set.id_of(text);
    if (old_id != INVALID_UNICHAR_ID && copy_row(OutputOf(old_recoder, old_id), output)) {
      ++change->kept;
      continue;
    }
    // A new ü begins with the weights of u when the old set has u, which gives it a better start
    // than random values.
    const std::string base = BaseLetter(text);
    const int base_id = base.empty() ? INVALID_UNICHAR_ID : old_set.id_of(base);
    if (base_id != INVALID_UNICHAR_ID && copy_row(OutputOf(old_recoder, base_id), output)) {
      ++change->derived;
    } else {
      ++change->fresh;
    }
  }
  const std::string description = net->SpecString();
  // The old character set and recoder were read by reference through the model until here, so they
  // can be replaced only after the rows are copied.
  model_->SetCharsets(std::move(unicharset), std::move(recoder));
  model_->SetNetwork(std::move(net), description);
  model_->set_null_char(null_char);
  // The new network holds no Adam averages yet, so its bias correction has to count from zero. The
  // schedule also starts again here, with its warm-up, while iteration_ runs on.
  adam_step_ = 0;
  options_.schedule_start = iteration_;
  best_cer_ = 2.0;
  best_iteration_ = -1;
  order_epoch_ = -1;
  // The slots have the length of the old weights, and the batch code compares only their number,
  // so they must be dropped for new ones to be allocated.
  slots_.clear();
  if (!SetUpWorkers()) return false;
  RestoreAdamSteps();
  return true;
}

// Switches the master to training, then gives each thread a copy of it. It must run whenever the
// model is replaced, because master_weights_ and the workers point into or mirror the old network.
// A false result leaves the workers incomplete.
bool LineTrainer::SetUpWorkers() {
  Network* master = model_->network();
  master->ChangeTrainingState(TRAINING_ON);
  master_weights_.clear();
  master->CollectWeights(&master_weights_);
  total_weights_ = 0;
  for (WeightMatrix* m : master_weights_) {
    // Without a gradient as large as the weights there is nowhere to gather the sum for the
    // update.
    if (m->gradient().size() != m->float_weights().size()) {
      tprintf("The model has weights without training buffers (an int8 model?)\n");
      return false;
    }
    m->gradient().Fill(0.0f);
    total_weights_ += m->float_weights().size();
  }
  workers_.clear();
  const int threads = std::max(1, options_.threads);
  for (int t = 0; t < threads; ++t) {
    auto worker = std::make_unique<Worker>();
    // Copied after the master was switched to training, so that the copies are written in training
    // form too.
    worker->network = CopyNetwork(*master);
    if (worker->network == nullptr) {
      tprintf("Failed to copy the network for a training thread\n");
      return false;
    }
    worker->network->ChangeTrainingState(TRAINING_ON);
    worker->network->AttachRandomizer(&worker->randomizer);
    worker->network->StoreHorizontalScale(worker->network->HorizontalScaleFactor());
    worker->network->CollectWeights(&worker->weights);
    // Weights and gradients are exchanged by position in these lists, so both networks must list
    // the same number of matrices.
    if (worker->weights.size() != master_weights_.size()) return false;
    for (WeightMatrix* m : worker->weights) m->gradient().Fill(0.0f);
    workers_.push_back(std::move(worker));
  }
  return true;
}

// The calling thread acts as worker 0 and the rest get threads of their own. All are joined before
// returning, so callers can merge the workers' results without locks.
void LineTrainer::RunOnWorkers(const std::function<void(int)>& fn) {
  if (workers_.size() == 1) {
    fn(0);
    return;
  }
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers_.size(); ++w) threads.emplace_back(fn, static_cast<int>(w));
  fn(0);
  for (std::thread& thread : threads) thread.join();
}

// A line is refused as a whole when its normalised text is empty or one character is not in the
// set; dropping just that character would teach the network a wrong transcription. On failure the
// labels may be partly filled.
bool LineTrainer::EncodeLabels(const std::string& text, std::vector<int>* labels) const {
  labels->clear();
  const std::string normalised = NormaliseLabelText(text);
  if (normalised.empty()) return false;
  std::vector<UnicharId> ids;
  if (!model_->unicharset().encode_string(normalised, true, &ids)) return false;
  RecodedCharID code;
  for (UnicharId id : ids) {
    const int length = model_->recoder().EncodeCharacter(id, &code);
    if (length <= 0) return false;
    for (int i = 0; i < length; ++i) labels->push_back(code(i));
  }
  return true;
}

// Treats each code directly as a character id, which holds for the pass-through recoder used here.
// A blank beyond the character set is no valid id and adds nothing.
std::string LineTrainer::DecodeLabels(const std::vector<int>& labels) const {
  std::string text;
  const UnicharSet& charset = model_->unicharset();
  for (int code : labels) {
    if (code == UNICHAR_SPACE) {
      text += ' ';
    } else if (charset.contains_unichar_id(code)) {
      text += charset.text_of(code);
    }
  }
  return text;
}

// Chooses between the usual padding and a tight crop by hashing the seed, so a line gets the same
// choice on whichever thread it runs. With a share of 0.25, remainders below 250000 of a million
// give a tight crop.
int TrainingPadding(int padding, double tight_share, uint64_t seed) {
  if (tight_share <= 0.0) return padding;
  const uint64_t draw = TrainingRandom::Mix(seed ^ 0x7469676874ull);
  if (static_cast<double>(draw % 1000000) >= tight_share * 1000000.0) return padding;
  // A separate bit of the draw picks 0 or 1 pixel, and min keeps it from exceeding a smaller
  // configured padding.
  return std::min(padding, static_cast<int>((draw >> 32) & 1));
}

// Finds the rectangle of pixels darker than midway between the darkest and lightest values and
// cuts it out with some padding. With values from 20 to 240 the threshold is 130, and a pixel of
// exactly 130 is paper. The caller owns the result; null means wrong depth or too little contrast.
Pix* CropToInk(Pix* grey, int padding) {
  if (grey == nullptr || pixGetDepth(grey) != 8) return nullptr;
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  int darkest = 255, lightest = 0;
  for (int y = 0; y < height; ++y) {
    const l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      const int value = GET_DATA_BYTE(row, x);
      darkest = std::min(darkest, value);
      lightest = std::max(lightest, value);
    }
  }
  if (lightest - darkest < 32) return nullptr;  // no ink to speak of
  const int threshold = (darkest + lightest) / 2;
  // The limits start inside out, so the first ink pixel sets all four.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      if (GET_DATA_BYTE(row, x) >= threshold) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left || bottom < top) return nullptr;
  // Padding stops at the image edge. Right and bottom are inclusive, hence the + 1 in the box
  // size: columns 3 to 7 are 5 wide.
  left = std::max(0, left - padding);
  top = std::max(0, top - padding);
  right = std::min(width - 1, right + padding);
  bottom = std::min(height - 1, bottom + padding);
  Box* box = boxCreate(left, top, right - left + 1, bottom - top + 1);
  Pix* cut = pixClipRectangle(grey, box, nullptr);
  boxDestroy(&box);
  return cut;
}

// Cuts the line's region, sometimes tighter when augmenting, and turns it into network input. All
// randomness comes from noise_seed, so the same seed gives the same choices on any worker.
bool LineTrainer::PrepareLine(Worker* worker, const LineRecord& record, uint64_t noise_seed,
                              bool augment) {
  const int padding = augment
                          ? TrainingPadding(options_.padding, options_.tight_crop_share, noise_seed)
                          : options_.padding;
  PixPtr cut(record.CutRegion(padding));
  if (cut == nullptr) return false;
  if (padding < options_.padding) {
    // A tight crop: the line cut to its ink, as cropped line images arrive.
    PixPtr inked(CropToInk(cut.get(), padding));
    // When no ink can be found the plain cut is kept, so a faint line is still used.
    if (inked != nullptr) cut = std::move(inked);
  }
  Network* network = worker->network.get();
  // Maps the seed into 1 to 2147483646, so the randomiser never receives zero.
  worker->randomizer.set_seed(static_cast<int64_t>(noise_seed % 2147483646u) + 1);
  float scale = 1.0f;
  const int min_width = network->HorizontalScaleFactor();
  const TensorShape shape = network->ExpectedInputShape();
  if (!LineRecogniser::PrepareLineImage(cut.get(), shape, false, min_width, &worker->randomizer,
                                        &worker->inputs, &scale)) {
    return false;
  }
  // As the recogniser refuses to learn absurdly long lines.
  const PositionMap& map = worker->inputs.position_map();
  // The limit follows the height: an input 48 rows high may be at most 128 * 48 = 6144 columns
  // wide.
  return map.Size(DIM_WIDTH) <= 128 * std::max(1, map.Size(DIM_HEIGHT));
}

double LineTrainer::LearningRateAt(int64_t iteration) const {
  // Counts from where the schedule began, so a run on a changed character set warms up again.
  iteration = std::max<int64_t>(0, iteration - options_.schedule_start);
  double rate = options_.learning_rate;
  if (options_.warmup_iterations > 0 && iteration < options_.warmup_iterations) {
    // The + 1 keeps the first rate above zero. With 100 warm-up iterations, iteration 0 uses a
    // hundredth of the full rate and iteration 99 all of it. The floor does not apply during
    // warm-up.
    rate *= static_cast<double>(iteration + 1) / options_.warmup_iterations;
    return rate;
  }
  if (options_.half_life_iterations > 0) {
    const double after = static_cast<double>(iteration - options_.warmup_iterations);
    // Halves smoothly after the warm-up: with rate 0.001, warm-up 100 and half-life 1000,
    // iteration 1100 gives 0.0005.
    rate *= std::pow(0.5, after / options_.half_life_iterations);
  }
  // The inner min stops a floor set above the base rate from raising it.
  return std::max(rate, std::min(options_.min_learning_rate, options_.learning_rate));
}

// Makes one optimiser step from the next batch_lines lines. False means that the source is empty
// or unprepared, or that no line of the batch was usable; in the last case the iteration still
// counts.
bool LineTrainer::TrainBatch(LineSource* source) {
  const uint64_t count = source->size();
  if (count == 0 || !source->Prepare(static_cast<int>(workers_.size()))) return false;
  const int batch = std::max(1, options_.batch_lines);
  // One full-size gradient per line of the batch, kept between calls. Memory therefore grows with
  // batch size times number of weights, not with the number of threads.
  if (slots_.size() != static_cast<size_t>(batch)) {
    slots_.assign(batch, std::vector<float>(total_weights_, 0.0f));
  }
  slot_used_.assign(batch, 0);
  // Line j of the batch: position iteration * batch + j of the shuffled epoch order.
  std::vector<uint64_t> indices(batch);
  for (int j = 0; j < batch; ++j) {
    const uint64_t position = static_cast<uint64_t>(iteration_) * batch + j;
    const int64_t epoch = static_cast<int64_t>(position / count);
    if (epoch != order_epoch_ || order_size_ != count) {
      order_.resize(count);
      std::iota(order_.begin(), order_.end(), 0);
      // The order depends only on the seed, the epoch and the number of lines, and starts from the
      // identity each time. A resumed run can thus rebuild it from the iteration number alone.
      std::mt19937_64 rng(options_.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(epoch));
      std::shuffle(order_.begin(), order_.end(), rng);
      order_epoch_ = epoch;
      order_size_ = count;
    }
    indices[j] = order_[position % count];
  }
  std::atomic<int> next(0);
  const int null_char = model_->null_char();
  RunOnWorkers([&](int w) {
    Worker* worker = workers_[w].get();
    // Workers take the next free line from a shared counter, so long lines do not hold up the
    // rest. Which worker handles a line can vary; its slot j cannot.
    for (int j = next++; j < batch; j = next++) {
      const uint64_t index = indices[j];
      if (!source->Read(w, index, &worker->record)) {
        ++worker->stats.rejected;
        continue;
      }
      if (!EncodeLabels(worker->record.text, &worker->labels)) {
        ++worker->stats.rejected;
        ++worker->stats.unencodable;
        continue;
      }
      // Mixing in the iteration varies a line's noise each time it returns, while leaving out the
      // worker number keeps it independent of the threads.
      if (!PrepareLine(worker, worker->record,
                       index * 1000003ull + static_cast<uint64_t>(iteration_) * 7919ull, true)) {
        ++worker->stats.rejected;
        ++worker->stats.bad_images;
        continue;
      }
      Network* network = worker->network.get();
      network->RunForward(false, worker->inputs, nullptr, &worker->scratch, &worker->outputs);
      const int width = worker->outputs.Width();
      const int classes = worker->outputs.NumFeatures();
      const double loss = CtcLoss(worker->outputs.f(0), width, classes, worker->labels, null_char,
                                  &worker->ctc, &worker->ctc_deltas);
      // A negative or non-finite loss yields no usable gradient and would spoil the weights, so
      // the line is counted as too long and its slot stays unused.
      if (loss < 0.0 || !std::isfinite(loss)) {
        ++worker->stats.rejected;
        ++worker->stats.too_long;
        continue;
      }
      worker->deltas.SizeFloatLike(worker->outputs, classes);
      std::copy(worker->ctc_deltas.begin(), worker->ctc_deltas.end(), worker->deltas.f(0));
      network->Backward(false, worker->deltas, &worker->scratch, &worker->back_deltas);
      // Move the line's gradient into its slot.
      float* slot = slots_[j].data();
      for (WeightMatrix* m : worker->weights) {
        Array2D<float>& gradient = m->gradient();
        std::copy(gradient.data(), gradient.data() + gradient.size(), slot);
        slot += gradient.size();
        // Cleared at once, so that the next line this worker takes starts from zero and no
        // gradient is counted twice.
        gradient.Fill(0.0f);
      }
      slot_used_[j] = 1;
      // Decodes the output already computed for the loss, which gives a running error count
      // without a second forward pass. It reflects the weights before this update.
      const std::vector<int> decoded =
          BestPathDecode(worker->outputs.f(0), width, classes, null_char);
      ++worker->stats.lines;
      worker->stats.loss_sum += loss;
      worker->stats.label_chars += static_cast<int64_t>(worker->labels.size());
      worker->stats.char_errors += EditDistance(decoded, worker->labels);
    }
  });
  int used = 0;
  for (int j = 0; j < batch; ++j) used += slot_used_[j];
  // Advances even when no line was usable, so the next call moves on to other lines instead of
  // meeting the same batch again.
  ++iteration_;
  for (auto& worker : workers_) {
    stats_.lines += worker->stats.lines;
    stats_.rejected += worker->stats.rejected;
    stats_.unencodable += worker->stats.unencodable;
    stats_.bad_images += worker->stats.bad_images;
    stats_.too_long += worker->stats.too_long;
    stats_.loss_sum += worker->stats.loss_sum;
    stats_.label_chars += worker->stats.label_chars;
    stats_.char_errors += worker->stats.char_errors;
    worker->stats = TrainStats();
  }
  lines_seen_ += batch;
  if (used == 0) return false;
  // Sum the slots in line order, each worker a contiguous range of the weights.
  std::vector<double> norm_parts(workers_.size(), 0.0);
  // Rounded up so that the ranges cover all weights. For 5 weights and 4 workers the chunk is 2,
  // giving [0, 2), [2, 4), [4, 5) and an empty range; the min calls below stop the last ones at
  // the end.
  const size_t chunk = (total_weights_ + workers_.size() - 1) / workers_.size();
  std::vector<float> summed(total_weights_);
  RunOnWorkers([&](int w) {
    const size_t begin = std::min(total_weights_, chunk * w);
    const size_t end = std::min(total_weights_, begin + chunk);
    std::fill(summed.begin() + begin, summed.begin() + end, 0.0f);
    // Floating-point sums depend on the order of addition. Adding the slots by line number gives
    // the same sum however many threads there are and whichever finished first.
    for (int j = 0; j < batch; ++j) {
      if (!slot_used_[j]) continue;
      const float* slot = slots_[j].data();
      for (size_t k = begin; k < end; ++k) summed[k] += slot[k];
    }
    double norm = 0.0;
    for (size_t k = begin; k < end; ++k) norm += static_cast<double>(summed[k]) * summed[k];
    norm_parts[w] = norm;
  });
  double norm = 0.0;
  for (double part : norm_parts) norm += part;
  norm = std::sqrt(norm) / used;  // norm of the mean gradient
  float factor = 1.0f;
  if (options_.clip_norm > 0.0 && norm > options_.clip_norm) {
    // Scales the whole gradient down without changing its direction: a limit of 1 and a norm of 4
    // give a factor of 0.25. The statistics below record the norm before clipping.
    factor = static_cast<float>(options_.clip_norm / norm);
    ++stats_.clipped;
  }
  stats_.gradient_norm_sum += norm;
  ++stats_.batches;
  size_t offset = 0;
  for (WeightMatrix* m : master_weights_) {
    Array2D<float>& gradient = m->gradient();
    // The matrices receive the sum over the lines, not the mean; the number of lines used goes to
    // ApplyUpdate with it. The offsets rely on the slots having been filled in the same matrix
    // order.
    for (size_t k = 0; k < gradient.size(); ++k) gradient.data()[k] = summed[offset + k] * factor;
    offset += gradient.size();
  }
  // iteration_ was already advanced above, so the batch just computed is one less.
  const float rate = static_cast<float>(LearningRateAt(iteration_ - 1));
  const float beta1 = static_cast<float>(options_.adam_beta1);
  const float beta2 = static_cast<float>(options_.adam_beta2);
  // Counts only batches that led to an update, so it falls behind iteration_ when a batch had no
  // usable line.
  ++adam_step_;
  model_->network()->ApplyUpdate(rate, beta1, beta2, used);
  // Without this the workers would compute the next gradients from old weights. Each writes only
  // to its own network and reads the master, so they can run together.
  RunOnWorkers([&](int w) {
    Worker* worker = workers_[w].get();
    for (size_t m = 0; m < master_weights_.size(); ++m) {
      worker->weights[m]->CopyWeightsFrom(*master_weights_[m]);
    }
  });
  model_->set_training_iteration(static_cast<int32_t>(iteration_));
  model_->set_sample_iteration(static_cast<int32_t>(lines_seen_));
  model_->set_learning_rate(rate);
  return true;
}

// Measures the first max_lines lines in source order, without tight crops and with a seed that
// depends only on the index, so repeated evaluations are comparable. It runs on the workers'
// networks and changes no weights. Lines that cannot be read, encoded or prepared count as
// skipped, not as errors.
EvalResult LineTrainer::Evaluate(LineSource* source, uint64_t max_lines) {
  EvalResult total;
  const uint64_t count = std::min<uint64_t>(source->size(), max_lines);
  if (count == 0 || !source->Prepare(static_cast<int>(workers_.size()))) return total;
  std::atomic<uint64_t> next(0);
  const int null_char = model_->null_char();
  RunOnWorkers([&](int w) {
    Worker* worker = workers_[w].get();
    worker->eval = EvalResult();
    for (uint64_t index = next++; index < count; index = next++) {
      if (!source->Read(w, index, &worker->record) ||
          !EncodeLabels(worker->record.text, &worker->labels) ||
          !PrepareLine(worker, worker->record, index * 7919ull + 17, false)) {
        ++worker->eval.skipped;
        continue;
      }
      worker->network->RunForward(false, worker->inputs, nullptr, &worker->scratch,
                                  &worker->outputs);
      const std::vector<int> decoded = BestPathDecode(worker->outputs.f(0), worker->outputs.Width(),
                                                      worker->outputs.NumFeatures(), null_char);
      ++worker->eval.lines;
      worker->eval.label_chars += static_cast<int64_t>(worker->labels.size());
      worker->eval.errors += EditDistance(decoded, worker->labels);
    }
  });
  for (auto& worker : workers_) {
    total.lines += worker->eval.lines;
    total.skipped += worker->eval.skipped;
    total.label_chars += worker->eval.label_chars;
    total.errors += worker->eval.errors;
  }
  return total;
}

// Returns what has gathered since the last call and starts again from zero, so each report covers
// its own stretch of batches.
TrainStats LineTrainer::TakeStats() {
  TrainStats stats = stats_;
  stats_ = TrainStats();
  return stats;
}

// The order of these fields is the file format and must match the reader. Fields added by later
// versions stand after the older ones and before the model, so the reader can leave them out for
// an older version.
bool LineTrainer::SerializeCheckpoint(std::vector<char>* bytes) const {
  if (model_ == nullptr) return false;
  bytes->clear();
  TFile fp;
  fp.OpenWrite(bytes);
  const uint32_t version = kCheckpointVersion;
  if (fp.WriteItems(kCheckpointMagic, 1, sizeof(kCheckpointMagic)) !=
          static_cast<int>(sizeof(kCheckpointMagic)) ||
      !fp.Serialize(&version) || !fp.Serialize(&iteration_) || !fp.Serialize(&lines_seen_) ||
      !fp.Serialize(&best_cer_) || !fp.Serialize(&best_iteration_) ||
      !fp.Serialize(&elapsed_seconds_) || !fp.Serialize(&adam_step_) ||
      !fp.Serialize(&options_.schedule_start)) {
    return false;
  }
  return model_->Serialize(nullptr, &fp);
}

bool LineTrainer::SaveCheckpoint(const std::string& path) const {
  std::vector<char> bytes;
  if (!SerializeCheckpoint(&bytes)) return false;
  // Written beside the target and renamed, so an interrupted write never spoils a checkpoint.
  const std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    tprintf("Cannot write checkpoint %s\n", temporary.c_str());
    return false;
  }
  const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered data may reach the disk only on closing, so a full disk can show up here even after
  // fwrite succeeded.
  const bool closed = fclose(file) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    tprintf("Failed to write checkpoint %s\n", path.c_str());
    remove(temporary.c_str());
    return false;
  }
  return true;
}

// Reads everything into local variables first and replaces the trainer's state only once the model
// has loaded as well. A damaged or unsuitable checkpoint therefore leaves the current model in
// place.
bool LineTrainer::DeSerializeCheckpoint(const std::vector<char>& bytes,
                                        const TrainerOptions& options) {
  TFile fp;
  fp.OpenBuffer(bytes.data(), bytes.size());
  char magic[sizeof(kCheckpointMagic)];
  uint32_t version = 0;
  if (fp.ReadItems(magic, 1, sizeof(magic)) != static_cast<int>(sizeof(magic)) ||
      memcmp(magic, kCheckpointMagic, sizeof(magic)) != 0 || !fp.DeSerialize(&version) ||
      version < 1 || version > kCheckpointVersion) {
    tprintf("Not a training checkpoint (or of another version)\n");
    return false;
  }
  int64_t iteration = 0, lines = 0, best_iteration = 0;
  double best = 0.0, elapsed = 0.0;
  if (!fp.DeSerialize(&iteration) || !fp.DeSerialize(&lines) || !fp.DeSerialize(&best) ||
      !fp.DeSerialize(&best_iteration) || !fp.DeSerialize(&elapsed) || iteration < 0 || lines < 0) {
    tprintf("Truncated training checkpoint\n");
    return false;
  }
  // Version 1 stored no step count; its trainer took one Adam step per iteration.
  int64_t adam_step = iteration;
  if (version >= 2 && (!fp.DeSerialize(&adam_step) || adam_step < 0)) {
    tprintf("Truncated training checkpoint\n");
    return false;
  }
  // Version 3 keeps where the learning-rate schedule began (a fine-tuning run restarts it), so
  // an interrupted run resumes on its own schedule; older ones began at iteration 0.
  int64_t schedule_start = 0;
  if (version >= 3 &&
      (!fp.DeSerialize(&schedule_start) || schedule_start < 0 || schedule_start > iteration)) {
    tprintf("Truncated training checkpoint\n");
    return false;
  }
  auto model = std::make_unique<LineRecogniser>();
  if (!model->DeSerialize(nullptr, &fp)) return false;
  if (model->IsIntMode()) {
    tprintf("The checkpoint holds an int8 model, which cannot be trained\n");
    return false;
  }
  model_ = std::move(model);
  options_ = options;
  // The caller's options win except for the start of the schedule, which belongs to the saved run.
  options_.schedule_start = schedule_start;
  iteration_ = iteration;
  adam_step_ = adam_step;
  lines_seen_ = lines;
  best_cer_ = best;
  best_iteration_ = best_iteration;
  elapsed_seconds_ = elapsed;
  // Marks the shuffled order as stale, so the next batch rebuilds it for the restored iteration.
  order_epoch_ = -1;
  if (!SetUpWorkers()) return false;
  // Needs the list of master matrices, which SetUpWorkers has just collected.
  RestoreAdamSteps();
  return true;
}

void LineTrainer::RestoreAdamSteps() {
  // The matrices count their Adam steps for the bias correction, but their stream form does not
  // hold the count; the checkpoint does.
  const int steps = static_cast<int>(std::min<int64_t>(adam_step_, INT_MAX));
  for (WeightMatrix* matrix : master_weights_) {
    if (matrix->use_adam()) matrix->set_adam_steps(steps);
  }
}

// Reads the whole file into memory in pieces of 65536 bytes, as the parser works on a buffer. An
// empty file fails there on its missing magic bytes.
bool LineTrainer::LoadCheckpoint(const std::string& path, const TrainerOptions& options) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    tprintf("Cannot open checkpoint %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(file);
  return DeSerializeCheckpoint(bytes, options);
}

// Works on a copy, so the model being trained keeps its training state and buffers. A model must
// be present; null means that a copy failed.
std::unique_ptr<LineRecogniser> LineTrainer::MakeFloatModel() const {
  std::unique_ptr<LineRecogniser> copy = CopyModel(*model_);
  if (copy == nullptr) return nullptr;
  copy->network()->ChangeTrainingState(TRAINING_OFF);
  // Re-read with training off, so the stored form carries no training data.
  return CopyModel(*copy);
}

std::unique_ptr<LineRecogniser> LineTrainer::MakeIntModel() const {
  std::unique_ptr<LineRecogniser> copy = CopyModel(*model_);
  if (copy == nullptr) return nullptr;
  // Conversion to int8 cannot be trained further, so it is done on a copy and training can go on
  // with the float weights.
  copy->ConvertToInt();
  return CopyModel(*copy);
}

}  // namespace vellacore
