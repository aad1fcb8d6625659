// vell_wordgraph: writes the stored word graph of a word list (one word a line) over a
// character set, or lists the built-in punctuation patterns or a text's number patterns.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ccutil/unicharset.h"
#include "dict/dawgwriter.h"
#include "training/langdata.h"
#include "training/toolflags.h"

using namespace vellacore;

namespace {
const char kUsage[] =
    "Usage: vell_wordgraph --charset FILE --words FILE --out FILE   (word list -> graph)\n"
    "       vell_wordgraph --punctuation-patterns                    (print the patterns)\n"
    "       vell_wordgraph --number-patterns TEXT-FILE [--min-count N] (print the patterns)\n";
}

// The three modes are tried in a fixed order: punctuation patterns, number patterns, then the word
// graph. If flags of several modes are given, the earlier mode runs and the others are ignored.
int main(int argc, char** argv) {
  std::string charset_path, words_path, out, number_text;
  int64_t min_count = 3;
  bool punctuation_patterns = false;
  ToolFlags flags(kUsage);
  flags.AddSwitch("--punctuation-patterns", &punctuation_patterns);
  flags.AddString("--charset", &charset_path);
  flags.AddString("--words", &words_path);
  flags.AddString("--out", &out);
  flags.AddString("--number-patterns", &number_text);
  flags.AddInt64("--min-count", &min_count);
  int status = 0;
  // When Parse returns false the run ends here, with the exit code it left in status.
  if (!flags.Parse(argc, argv, &status)) return status;
  if (punctuation_patterns) {
    for (const std::string& pattern : PunctuationPatterns()) printf("%s\n", pattern.c_str());
    return 0;
  }
  if (!number_text.empty()) {
    std::ifstream in(number_text, std::ios::binary);
    if (!in) {
      fprintf(stderr, "Cannot read %s\n", number_text.c_str());
      return 1;
    }
    // Counts build up over the whole text before min_count is applied, so a pattern spread thinly
    // over many lines is still counted in full.
    std::map<std::string, int64_t> counts;
    std::string line;
    while (std::getline(in, line)) CountNumberPatterns(line, &counts);
    for (const std::string& pattern : NumberPatterns(counts, min_count)) {
      printf("%s\n", pattern.c_str());
    }
    return 0;
  }
  // Only the graph mode needs these three paths, so they are checked after the pattern modes have
  // returned.
  if (charset_path.empty() || words_path.empty() || out.empty()) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  UnicharSet charset;
  if (!charset.load_from_file(charset_path)) {
    fprintf(stderr, "Cannot read character set %s\n", charset_path.c_str());
    return 1;
  }
  std::ifstream in(words_path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "Cannot read %s\n", words_path.c_str());
    return 1;
  }
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary, so a CRLF line end leaves its '\r' behind: "cat\r" becomes
    // "cat", and a line holding only '\r' becomes empty and is skipped below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(line);
  }
  return WriteWordGraph(words, charset, out) ? 0 : 1;
}
