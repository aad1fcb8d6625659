// vell_export: turns a training checkpoint into a complete language data container: the int8
// network (training off), character set, recoder, word/punctuation/number graphs built from
// corpus text, configuration and version.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ccutil/velldatamanager.h"
#include "lstm/lstmrecognizer.h"
#include "training/langdata.h"
#include "training/linetrainer.h"

using namespace vellacore;

namespace {

const char kUsage[] =
    "Usage: vell_export --checkpoint FILE --out FILE.traineddata [options]\n"
    "  --text FILE          corpus text for the word and number graphs (repeatable)\n"
    "  --words FILE         extra word list, one word a line (repeatable)\n"
    "  --min-word-count N   corpus words seen fewer times are left out (default 2)\n"
    "  --max-words N        most frequent corpus words kept (default 200000)\n"
    "  --config FILE        configuration text to store\n"
    "  --punctuation FILE   a language's own marks around words: lines \"leading MARK...\"\n"
    "                       and \"trailing MARK...\" (marks separated by spaces)\n"
    "  --version TEXT       version text (default: the build's)\n"
    "  --float              keep the float weights (default: int8)\n";

bool ReadLines(const std::string& path, const std::function<void(const std::string&)>& fn) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "Cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  while (std::getline(in, line)) fn(line);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string checkpoint, out, config_path, version, punctuation_path;
  std::vector<std::string> texts, word_files;
  WordListOptions word_options;
  bool keep_float = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printf("%s", kUsage);
      return 0;
    }
    if (arg == "--float") {
      keep_float = true;
      continue;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "Missing value after %s\n%s", arg.c_str(), kUsage);
      return 1;
    }
    const std::string value = argv[++i];
    if (arg == "--checkpoint")
      checkpoint = value;
    else if (arg == "--out")
      out = value;
    else if (arg == "--text")
      texts.push_back(value);
    else if (arg == "--words")
      word_files.push_back(value);
    else if (arg == "--min-word-count")
      word_options.min_count = std::stoll(value);
    else if (arg == "--max-words")
      word_options.max_words = std::stoull(value);
    else if (arg == "--config")
      config_path = value;
    else if (arg == "--punctuation")
      punctuation_path = value;
    else if (arg == "--version")
      version = value;
    else {
      fprintf(stderr, "Unknown option %s\n%s", arg.c_str(), kUsage);
      return 1;
    }
  }
  if (checkpoint.empty() || out.empty()) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  LineTrainer trainer;
  TrainerOptions options;
  if (!trainer.LoadCheckpoint(checkpoint, options)) return 1;
  std::unique_ptr<LineRecogniser> model =
      keep_float ? trainer.MakeFloatModel() : trainer.MakeIntModel();
  if (model == nullptr) {
    fprintf(stderr, "Failed to convert the model\n");
    return 1;
  }
  LanguageComponents components;
  std::map<std::string, int64_t> word_counts, number_counts;
  for (const std::string& text : texts) {
    if (!ReadLines(text, [&](const std::string& line) {
          CountWords(line, &word_counts);
          CountNumberPatterns(line, &number_counts);
        })) {
      return 1;
    }
  }
  components.words = FrequentWords(word_counts, word_options);
  for (const std::string& file : word_files) {
    if (!ReadLines(file, [&](const std::string& line) {
          if (!line.empty() && line.size() <= word_options.max_length) {
            components.words.push_back(line);
          }
        })) {
      return 1;
    }
  }
  std::vector<std::string> leading, trailing;
  if (!punctuation_path.empty() &&
      !ReadLines(punctuation_path, [&](const std::string& line) {
        std::istringstream fields(line);
        std::string kind, mark;
        fields >> kind;
        std::vector<std::string>* marks =
            kind == "leading" ? &leading : kind == "trailing" ? &trailing : nullptr;
        if (marks == nullptr) return;
        while (fields >> mark) marks->push_back(mark);
      })) {
    return 1;
  }
  components.punctuation = PunctuationPatterns(leading, trailing);
  components.numbers = NumberPatterns(number_counts, 3);
  if (!config_path.empty()) {
    std::ifstream in(config_path, std::ios::binary);
    if (!in) {
      fprintf(stderr, "Cannot read %s\n", config_path.c_str());
      return 1;
    }
    components.config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  components.version = version;
  VelldataManager manager;
  if (!PackLanguageData(*model, components, &manager)) return 1;
  if (!manager.SaveContainer(out)) {
    fprintf(stderr, "Cannot write %s\n", out.c_str());
    return 1;
  }
  printf("Wrote %s (%s, iteration %lld, %zu words, %zu punctuation and %zu number patterns)\n",
         out.c_str(), keep_float ? "float" : "int8", static_cast<long long>(trainer.iteration()),
         components.words.size(), components.punctuation.size(), components.numbers.size());
  manager.PrintComponents();
  return 0;
}
