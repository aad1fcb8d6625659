// vell_eval_lines: character error rate of a model on line images, through the recogniser's
// own path (line cut with padding, RunNetworkOnImage, best-path decoding; no layout analysis,
// no dictionary). The model is a language data container (as the engine runs it) or a training
// checkpoint (float weights).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <allheaders.h>

#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/networkio.h"
#include "training/ctc.h"
#include "training/linedocs.h"
#include "training/linetrainer.h"
#include "training/toolflags.h"

using namespace vellacore;

namespace {

// Error tallies of one group of lines.
struct Tally {
  // Raw sums, so a font's rate weighs its lines by length. Lines the network fails on are not
  // entered here, though they do count in the overall rate.
  int64_t lines = 0, chars = 0, errors = 0;
};

// The edit operations of one optimal alignment of decoded against truth, as
// (truth text, decoded text) pairs; an empty side is an insertion or deletion.
std::vector<std::pair<std::string, std::string>> AlignErrors(const std::vector<int>& decoded,
                                                             const std::vector<int>& truth,
                                                             const UnicharSet& charset) {
  const size_t n = decoded.size(), m = truth.size();
  // cost[at(i, j)] is the fewest edits between the first i decoded and the first j truth labels.
  // The whole table is kept, not just two rows, because the walk back below needs it.
  std::vector<int> cost((n + 1) * (m + 1));
  auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t i = 0; i <= n; ++i) cost[at(i, 0)] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) cost[at(0, j)] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int substitute = cost[at(i - 1, j - 1)] + (decoded[i - 1] == truth[j - 1] ? 0 : 1);
      // The step from i - 1 is a surplus decoded label, the step from j - 1 a truth label that was
      // missed.
      cost[at(i, j)] = std::min({substitute, cost[at(i - 1, j)] + 1, cost[at(i, j - 1)] + 1});
    }
  }
  auto name = [&charset](int id) {
    const char* text = charset.text_of(id);
    return std::string(text != nullptr ? text : "?");
  };
  std::vector<std::pair<std::string, std::string>> errors;
  // The walk starts at the full-length corner, so the pairs come out last edit first; the caller
  // only counts them, so order does not matter.
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    // The diagonal is tried first, so ties become substitutions: truth "ab" read as "ba" costs 2
    // either way and yields b -> a and a -> b, not an insertion with a deletion. Matching labels
    // move on without an entry.
    if (i > 0 && j > 0 &&
        cost[at(i, j)] == cost[at(i - 1, j - 1)] + (decoded[i - 1] == truth[j - 1] ? 0 : 1)) {
      if (decoded[i - 1] != truth[j - 1])
        errors.emplace_back(name(truth[j - 1]), name(decoded[i - 1]));
      --i;
      --j;
    } else if (i > 0 && cost[at(i, j)] == cost[at(i - 1, j)] + 1) {
      errors.emplace_back("", name(decoded[i - 1]));
      --i;
    } else {
      // j is above 0 here: in column 0 the cost is i, which the insertion branch has already
      // taken. With i at 0, the truth labels left over all become deletions.
      errors.emplace_back(name(truth[j - 1]), "");
      --j;
    }
  }
  return errors;
}

const char kUsage[] =
    "Usage: vell_eval_lines [--by-font] [--font TEXT] [--confusions N] "
    "MODEL(.traineddata|.checkpoint) SET [MAX_LINES]\n"
    "  SET: a line cache, a folder of PNG + .gt.txt line images, a .lstmf training\n"
    "       document or a text file listing documents\n"
    "  --by-font: error rate per font face (line caches record the face)\n"
    "  --font TEXT: only lines whose font face contains TEXT\n"
    "  --confusions N: the N most frequent edit operations (truth -> decoded)\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool by_font = false;
  int top_confusions = 0;
  std::string font_filter;
  ToolFlags flags(kUsage);
  flags.AddSwitch("--by-font", &by_font);
  flags.AddString("--font", &font_filter);
  flags.AddInt("--confusions", &top_confusions);
  flags.SetPositional(&positional, 2, 3);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  // 0 means off, and the value is later cast to size_t, where a negative one would turn huge.
  top_confusions = std::max(0, top_confusions);
  const std::string model_path = positional[0], set = positional[1];
  uint64_t max_lines = UINT64_MAX;
  if (positional.size() > 2) {
    char* end = nullptr;
    max_lines = strtoull(positional[2].c_str(), &end, 10);
    // strtoull takes an empty text as 0 and wraps "-1" to a huge number, so both are refused by
    // hand; the test on end rejects a tail, as in "10x".
    if (positional[2].empty() || positional[2][0] == '-' || *end != '\0') {
      fprintf(stderr, "MAX_LINES needs a whole number, not \"%s\"\n%s", positional[2].c_str(),
              kUsage);
      return 1;
    }
  }
  // Labels are encoded with a trainer over the model's own character set.
  LineTrainer trainer;
  std::unique_ptr<LineRecogniser> model;
  VelldataManager manager;
  // The length test keeps size() - 11 from wrapping below zero on short names. Any other ending is
  // loaded as a container.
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
  // Only the checkpoint branch can leave this null, when no float model could be made.
  if (model == nullptr) return 1;
  std::unique_ptr<LineSource> source = OpenLineSources({set});
  if (source == nullptr) return 1;
  source->Prepare(1);
  const UnicharSet& charset = model->unicharset();
  int64_t lines = 0, skipped = 0, chars = 0, errors = 0;
  std::map<std::string, Tally> fonts;
  std::map<std::pair<std::string, std::string>, int64_t> confusions;
  const auto start = std::chrono::steady_clock::now();
  LineRecord record;
  // MAX_LINES limits the records visited, not those scored: with 100 and a --font that matches 10
  // of the first 100, 10 lines are measured.
  for (uint64_t index = 0; index < source->size() && index < max_lines; ++index) {
    std::vector<UnicharId> ids;
    if (!source->Read(0, index, &record)) {
      // Without a record there is no truth to charge, so this raises only the failed count,
      // whatever --font says.
      ++skipped;
      continue;
    }
    if (!font_filter.empty() && record.font.find(font_filter) == std::string::npos) continue;
    // The reference: whitespace folded, characters outside the set count as errors.
    std::vector<int> labels;
    std::string text;
    bool space = false;
    for (char c : record.text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // A space is only noted here and written before the next visible character, so runs shrink
        // to one and both ends are trimmed: " a \t b\n" becomes "a b".
        space = !text.empty();
        continue;
      }
      if (space) text += ' ';
      space = false;
      text += c;
    }
    charset.encode_string(text, false, &ids);
    for (UnicharId id : ids) labels.push_back(id);
    // The cut belongs to this loop, and both ways out below must destroy it.
    Pix* cut = record.CutRegion(4);
    NetworkIO inputs, outputs;
    float scale = 0.0f;
    if (cut == nullptr ||
        !model->RunNetworkOnImage(cut, 0.0f, false, false, false, &scale, &inputs, &outputs)) {
      if (cut != nullptr) pixDestroy(&cut);
      ++skipped;
      // A failed line is charged as if nothing had been decoded: 40 labels add 40 errors and 40
      // characters, so failures cannot improve the rate.
      errors += static_cast<int64_t>(labels.size());
      chars += static_cast<int64_t>(labels.size());
      continue;
    }
    pixDestroy(&cut);
    const std::vector<int> decoded =
        BestPathDecode(outputs.f(0), outputs.Width(), outputs.NumFeatures(), model->null_char());
    ++lines;
    const int64_t line_errors = EditDistance(decoded, labels);
    // Only truth labels are counted, while surplus decoded ones are errors too, so a rate can pass
    // 100%: 5 labels decoded for a truth of 2 make at least 3 errors.
    chars += static_cast<int64_t>(labels.size());
    errors += line_errors;
    if (by_font) {
      Tally& tally = fonts[record.font.empty() ? "(unknown)" : record.font];
      ++tally.lines;
      tally.chars += static_cast<int64_t>(labels.size());
      tally.errors += line_errors;
    }
    // The alignment fills its own table for the line, so it is run only when asked for and when
    // there is an error to explain.
    if (top_confusions > 0 && line_errors > 0) {
      for (const auto& edit : AlignErrors(decoded, labels, charset)) ++confusions[edit];
    }
  }
  // The time spans reading, cutting and scoring as well as the network, and failed lines too, but
  // is divided by the successful lines alone.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf(
      "%s on %s: CER %.3f%% (%lld errors / %lld chars, %lld lines, %lld failed), %.1f ms/line,"
      " %s\n",
      model_path.c_str(), set.c_str(), chars > 0 ? 100.0 * errors / chars : 0.0,
      static_cast<long long>(errors), static_cast<long long>(chars), static_cast<long long>(lines),
      static_cast<long long>(skipped), lines > 0 ? 1000.0 * seconds / lines : 0.0,
      model->IsIntMode() ? "int8" : "float");
  if (by_font) {
    std::vector<std::pair<std::string, Tally>> rows(fonts.begin(), fonts.end());
    // Highest rate first, compared by cross-multiplying instead of dividing: 2 errors in 50 go
    // before 3 in 100, as 2 * 100 > 3 * 50.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.second.errors * b.second.chars > b.second.errors * a.second.chars;
    });
    for (const auto& [font, tally] : rows) {
      printf("  %6.3f%%  %6lld chars %5lld lines  %s\n",
             tally.chars > 0 ? 100.0 * tally.errors / tally.chars : 0.0,
             static_cast<long long>(tally.chars), static_cast<long long>(tally.lines),
             font.c_str());
    }
  }
  if (top_confusions > 0) {
    std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> rows(confusions.begin(),
                                                                              confusions.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only ever shortened: resizing upwards would add empty edits with a count of 0.
    if (rows.size() > static_cast<size_t>(top_confusions)) rows.resize(top_confusions);
    for (const auto& [edit, count] : rows) {
      printf("  %6lld  '%s' -> '%s'\n", static_cast<long long>(count), edit.first.c_str(),
             edit.second.c_str());
    }
  }
  return 0;
}
