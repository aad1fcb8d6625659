// vell_eval_lines: character error rate of a model on line images, through the recogniser's
// own path (line cut with padding, RunNetworkOnImage, best-path decoding; no layout analysis,
// no dictionary). The model is a language data container (as the engine runs it) or a training
// checkpoint (float weights).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <allheaders.h>
#include <sys/stat.h>

#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/networkio.h"
#include "training/ctc.h"
#include "training/linetrainer.h"

using namespace vellacore;

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) == "--help") {
    fprintf(stderr,
            "Usage: vell_eval_lines MODEL(.traineddata|.checkpoint) SET [MAX_LINES]\n"
            "  SET: a line cache or a folder of PNG + .gt.txt line images\n");
    return argc < 3 ? 1 : 0;
  }
  const std::string model_path = argv[1], set = argv[2];
  const uint64_t max_lines = argc > 3 ? std::stoull(argv[3]) : UINT64_MAX;
  // Labels are encoded with a trainer over the model's own character set.
  LineTrainer trainer;
  std::unique_ptr<LineRecogniser> model;
  VelldataManager manager;
  const bool is_checkpoint =
      model_path.size() > 11 && model_path.compare(model_path.size() - 11, 11, ".checkpoint") == 0;
  if (is_checkpoint) {
    if (!trainer.LoadCheckpoint(model_path, TrainerOptions())) return 1;
    model = trainer.MakeFloatModel();
  } else {
    model = std::make_unique<LineRecogniser>();
    if (!manager.LoadFile(model_path) || !model->Load(&manager)) {
      fprintf(stderr, "Cannot load %s\n", model_path.c_str());
      return 1;
    }
  }
  if (model == nullptr) return 1;
  std::unique_ptr<LineSource> source;
  struct stat info;
  if (stat(set.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    auto folder = std::make_unique<FolderLineSource>();
    if (!folder->Open(set)) return 1;
    source = std::move(folder);
  } else {
    auto cache = std::make_unique<CacheLineSource>();
    if (!cache->Open({set})) return 1;
    source = std::move(cache);
  }
  source->Prepare(1);
  const UnicharSet& charset = model->unicharset();
  int64_t lines = 0, skipped = 0, chars = 0, errors = 0;
  const auto start = std::chrono::steady_clock::now();
  LineRecord record;
  for (uint64_t index = 0; index < source->size() && index < max_lines; ++index) {
    std::vector<UnicharId> ids;
    if (!source->Read(0, index, &record)) {
      ++skipped;
      continue;
    }
    // The reference: whitespace folded, characters outside the set count as errors.
    std::vector<int> labels;
    std::string text;
    bool space = false;
    for (char c : record.text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        space = !text.empty();
        continue;
      }
      if (space) text += ' ';
      space = false;
      text += c;
    }
    charset.encode_string(text, false, &ids);
    for (UnicharId id : ids) labels.push_back(id);
    Pix* cut = record.CutRegion(4);
    NetworkIO inputs, outputs;
    float scale = 0.0f;
    if (cut == nullptr ||
        !model->RunNetworkOnImage(cut, 0.0f, false, false, false, &scale, &inputs, &outputs)) {
      if (cut != nullptr) pixDestroy(&cut);
      ++skipped;
      errors += static_cast<int64_t>(labels.size());
      chars += static_cast<int64_t>(labels.size());
      continue;
    }
    pixDestroy(&cut);
    const std::vector<int> decoded =
        BestPathDecode(outputs.f(0), outputs.Width(), outputs.NumFeatures(), model->null_char());
    ++lines;
    chars += static_cast<int64_t>(labels.size());
    errors += EditDistance(decoded, labels);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf(
      "%s on %s: CER %.3f%% (%lld errors / %lld chars, %lld lines, %lld failed), %.1f ms/line,"
      " %s\n",
      model_path.c_str(), set.c_str(), chars > 0 ? 100.0 * errors / chars : 0.0,
      static_cast<long long>(errors), static_cast<long long>(chars), static_cast<long long>(lines),
      static_cast<long long>(skipped), lines > 0 ? 1000.0 * seconds / lines : 0.0,
      model->IsIntMode() ? "int8" : "float");
  return 0;
}
