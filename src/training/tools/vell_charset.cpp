// vell_charset: builds the character set (text form) of corpus text, with the properties,
// scripts, case pairs, directions and mirrors of its characters.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ccutil/unicharset.h"
#include "training/charset.h"
#include "training/toolflags.h"

using namespace vellacore;

namespace {

const char kUsage[] =
    "Usage: vell_charset --text FILE [--text FILE...] [--min-count N] --out FILE\n"
    "  Characters seen fewer than N times (default 20) are left out.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts;
  std::string out;
  // The usage text quotes this default as 20, so change both together.
  int64_t min_count = 20;
  ToolFlags flags(kUsage);
  flags.AddStrings("--text", &texts);
  flags.AddString("--out", &out);
  flags.AddInt64("--min-count", &min_count);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  if (texts.empty() || out.empty()) {
    fprintf(stderr, "vell_charset needs --text and --out\n%s", kUsage);
    return 1;
  }
  // One map takes the counts of all the texts, so the threshold applies to the whole corpus: a
  // character seen 12 times in each of two files reaches 24 and passes the default of 20.
  std::map<std::string, int64_t> counts;
  for (const std::string& path : texts) {
    // Binary mode leaves the bytes as they are; getline takes off only the newline, so a carriage
    // return stays in the line.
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
  // The second number still includes the characters under min_count, so the two normally differ.
  printf("Wrote %s: %d entries (%zu distinct characters seen)\n", out.c_str(), charset.size(),
         counts.size());
  return 0;
}
