// vell_export: turns a training checkpoint into a complete language data container: the int8
// network (training off), character set, recoder, word/punctuation/number graphs built from
// corpus text, configuration and version. With --base, a fine-tuned model keeps the graphs and
// configuration of the container it was fine-tuned from.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "lstm/lstmrecognizer.h"
#include "training/langdata.h"
#include "training/linetrainer.h"
#include "training/toolflags.h"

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
    "  --float              keep the float weights (default: int8)\n"
    "  --base FILE          the container the checkpoint was fine-tuned from: its word,\n"
    "                       punctuation and number graphs and configuration are kept unless\n"
    "                       --text/--words or --config give new ones (the character set must\n"
    "                       extend the base's)\n";

// Passes each line to fn without its newline, including a last line that has none. False means
// only that the file could not be opened; an empty file succeeds without calling fn.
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

// Whether every character of base keeps its id in charset (graphs store character ids).
bool ExtendsCharset(const UnicharSet& base, const UnicharSet& charset) {
  // Checked first so that each id of base also exists in charset in the loop below. New characters
  // may only follow the old ones: a base of a, b is extended by a, b, c but not by a, c, b, where
  // id 1 changes its meaning.
  if (charset.size() < base.size()) return false;
  for (int id = 0; id < base.size(); ++id) {
    if (strcmp(base.text_of(id), charset.text_of(id)) != 0) return false;
  }
  return true;
}

// Copies the graphs (unless new ones were built) and the configuration (unless one was given)
// of the base container into manager.
bool KeepBaseComponents(const std::string& base_path, const LineRecogniser& model,
                        bool new_graphs, bool new_config, VelldataManager* manager) {
  VelldataManager base;
  if (!base.LoadFile(base_path)) {
    fprintf(stderr, "Cannot read %s\n", base_path.c_str());
    return false;
  }
  // The character sets matter only for graphs that are carried over. When new ones were built, the
  // base may have quite different characters and still supply its configuration.
  if (!new_graphs) {
    TFile stream;
    UnicharSet base_charset;
    if (!base.GetComponent(VELLDATA_LSTM_UNICHARSET, &stream) ||
        !base_charset.load_from_stream(&stream, base_path)) {
      fprintf(stderr, "%s has no character set for its graphs\n", base_path.c_str());
      return false;
    }
    if (!ExtendsCharset(base_charset, model.unicharset())) {
      fprintf(stderr,
              "The model's character set does not extend that of %s, so its graphs cannot be "
              "kept; give --text or --words\n",
              base_path.c_str());
      return false;
    }
    for (VelldataType type :
         {VELLDATA_LSTM_PUNC_DAWG, VELLDATA_LSTM_WORD_DAWG, VELLDATA_LSTM_NUMBER_DAWG}) {
      // A graph the base lacks is passed over, which leaves manager's own entry for that type, if
      // it has one, as it was.
      if (base.HasComponent(type)) manager->OverwriteEntry(type, base.Component(type));
    }
  }
  if (!new_config && base.HasComponent(VELLDATA_CONFIG)) {
    manager->OverwriteEntry(VELLDATA_CONFIG, base.Component(VELLDATA_CONFIG));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string checkpoint, out, config_path, version, punctuation_path, base_path;
  std::vector<std::string> texts, word_files;
  WordListOptions word_options;
  bool keep_float = false;
  // Starts from the default in WordListOptions, so leaving out --max-words keeps that limit. The
  // flag needs a 64-bit target, hence the detour through this variable and the cast back once
  // Parse has run.
  uint64_t max_words = word_options.max_words;
  ToolFlags flags(kUsage);
  flags.AddSwitch("--float", &keep_float);
  flags.AddString("--checkpoint", &checkpoint);
  flags.AddString("--out", &out);
  flags.AddStrings("--text", &texts);
  flags.AddStrings("--words", &word_files);
  flags.AddInt64("--min-word-count", &word_options.min_count);
  flags.AddUint64("--max-words", &max_words);
  flags.AddString("--config", &config_path);
  flags.AddString("--punctuation", &punctuation_path);
  flags.AddString("--version", &version);
  flags.AddString("--base", &base_path);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  word_options.max_words = static_cast<size_t>(max_words);
  if (checkpoint.empty() || out.empty()) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  // Only a warning: the export goes on and still writes a container.
  if (base_path.empty() && texts.empty() && word_files.empty()) {
    fprintf(stderr,
            "Warning: no --text, --words or --base: the model gets no word graph (a fine-tuned "
            "model keeps its graphs with --base FILE.traineddata)\n");
  }
  LineTrainer trainer;
  TrainerOptions options;
  if (!trainer.LoadCheckpoint(checkpoint, options)) return 1;
  // Either kind is made from the loaded trainer, which is also asked for the iteration number in
  // the closing message.
  std::unique_ptr<LineRecogniser> model =
      keep_float ? trainer.MakeFloatModel() : trainer.MakeIntModel();
  if (model == nullptr) {
    fprintf(stderr, "Failed to convert the model\n");
    return 1;
  }
  LanguageComponents components;
  // Both maps gather over all --text files before any threshold is applied, so a word found once
  // in each of two files reaches the default minimum of 2.
  std::map<std::string, int64_t> word_counts, number_counts;
  for (const std::string& text : texts) {
    if (!ReadLines(text, [&](const std::string& line) {
          CountWords(line, &word_counts);
          CountNumberPatterns(line, &number_counts);
        })) {
      return 1;
    }
  }
  // Must come before the --words files are read: this assignment replaces the whole list, while
  // they append to it.
  components.words = FrequentWords(word_counts, word_options);
  for (const std::string& file : word_files) {
    if (!ReadLines(file, [&](const std::string& line) {
          // Listed words skip the count and max_words limits; only empty and overlong lines are
          // dropped. The length is in bytes, so a UTF-8 letter such as "é" uses up two. Words
          // already taken from the corpus are not filtered out here.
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
        // Splitting on white space also drops a carriage return at the line's end. The line
        // "leading ( [" adds "(" and "[" to leading.
        std::istringstream fields(line);
        std::string kind, mark;
        fields >> kind;
        std::vector<std::string>* marks =
            kind == "leading" ? &leading : kind == "trailing" ? &trailing : nullptr;
        // Blank lines and lines starting with any other word are ignored without a message.
        if (marks == nullptr) return;
        while (fields >> mark) marks->push_back(mark);
      })) {
    return 1;
  }
  // Also called without --punctuation, then with two empty lists.
  components.punctuation = PunctuationPatterns(leading, trailing);
  components.numbers = NumberPatterns(number_counts, 3);
  if (!config_path.empty()) {
    std::ifstream in(config_path, std::ios::binary);
    if (!in) {
      fprintf(stderr, "Cannot read %s\n", config_path.c_str());
      return 1;
    }
    // Taken byte for byte, line ends included.
    components.config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  components.version = version;
  VelldataManager manager;
  // Packing has to come before KeepBaseComponents, which overwrites entries in the same manager;
  // in the opposite order the packed components could replace those kept from the base.
  if (!PackLanguageData(*model, components, &manager)) return 1;
  // Either --text or --words counts as new graphs and turns off the copying of all three, so a
  // word list alone also gives up the base's number graph.
  if (!base_path.empty() &&
      !KeepBaseComponents(base_path, *model, !texts.empty() || !word_files.empty(),
                          !config_path.empty(), &manager)) {
    return 1;
  }
  // The output is first touched here, so a failure in any earlier step leaves an existing file at
  // that path unchanged.
  if (!manager.SaveContainer(out)) {
    fprintf(stderr, "Cannot write %s\n", out.c_str());
    return 1;
  }
  // With the base's graphs kept, the sizes in components do not describe what was stored, so this
  // message names the base instead of giving counts.
  if (!base_path.empty() && texts.empty() && word_files.empty()) {
    printf("Wrote %s (%s, iteration %lld, the graphs of %s)\n", out.c_str(),
           keep_float ? "float" : "int8", static_cast<long long>(trainer.iteration()),
           base_path.c_str());
  } else {
    printf("Wrote %s (%s, iteration %lld, %zu words, %zu punctuation and %zu number patterns)\n",
           out.c_str(), keep_float ? "float" : "int8", static_cast<long long>(trainer.iteration()),
           components.words.size(), components.punctuation.size(), components.numbers.size());
  }
  manager.PrintComponents();
  return 0;
}
