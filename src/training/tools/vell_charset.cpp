// vell_charset: builds the character set (text form) of corpus text, with the properties,
// scripts, case pairs, directions and mirrors of its characters.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ccutil/unicharset.h"
#include "training/charset.h"

using namespace vellacore;

// Adds up character counts from the corpus files in one shared map, then builds the set from the
// totals and saves it. The threshold therefore applies to the corpus as a whole: 12 occurrences in
// one file and 9 in another make 21, which meets the default of 20. A file that cannot be opened
// ends the run before anything is written.
int main(int argc, char** argv) {
  std::vector<std::string> texts;
  std::string out;
  long long min_count = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option needs a value, so a trailing argument prints the usage with status 1, while a
    // request for help gives status 0.
    if (arg == "--help" || arg == "-h" || i + 1 >= argc) {
      fprintf(arg == "--help" || arg == "-h" ? stdout : stderr,
              "Usage: vell_charset --text FILE [--text FILE...] [--min-count N] --out FILE\n"
              "  Characters seen fewer than N times (default 20) are left out.\n");
      return arg == "--help" || arg == "-h" ? 0 : 1;
    }
    const std::string value = argv[++i];
    if (arg == "--text")
      texts.push_back(value);
    else if (arg == "--out")
      out = value;
    else if (arg == "--min-count")
      min_count = std::stoll(value);
    else {
      fprintf(stderr, "Unknown option %s\n", arg.c_str());
      return 1;
    }
  }
  if (texts.empty() || out.empty()) {
    fprintf(stderr, "Usage: vell_charset --text FILE [--min-count N] --out FILE\n");
    return 1;
  }
  std::map<std::string, int64_t> counts;
  for (const std::string& path : texts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      fprintf(stderr, "Cannot read %s\n", path.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) CountCharacters(line, &counts);
  }
  UnicharSet charset;
  BuildCharset(counts, min_count, &charset);
  if (!charset.save_to_file(out)) {
    fprintf(stderr, "Cannot write %s\n", out.c_str());
    return 1;
  }
  // The two numbers differ because the map also holds the characters below the threshold.
  printf("Wrote %s: %d entries (%zu distinct characters seen)\n", out.c_str(), charset.size(),
         counts.size());
  return 0;
}
