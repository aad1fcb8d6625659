// line_cache_info: summary of a line cache, and extraction of its lines as
// PNG + .gt.txt pairs (cut as the engine cuts a line: region plus 4 pixels),
// e.g. to evaluate on held-out fonts with bench/eval/eval.py --lines DIR.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <cerrno>

#include "training/linecache.h"
#include "training/toolflags.h"

namespace {

const char kUsage[] =
    "Usage: line_cache_info CACHE [--extract DIR] [--count N] [--padding P]\n"
    "  prints the number of lines, resolutions, sizes, faces and characters;\n"
    "  --extract writes the first N lines (default 100) as DIR/line-NNNNNN.png\n"
    "  with .gt.txt, cut to the line's region plus P pixels (default 4).\n";

// A single pass over the cache gathers the statistics and writes the extracted lines as it goes;
// the summary is printed after the last record, so a failed extraction ends the run without one.
int Main(int argc, char** argv) {
  std::string extract;
  int64_t count = 100;
  int padding = 4;
  std::vector<std::string> caches;
  vellacore::ToolFlags flags(kUsage, 2);
  flags.AddString("--extract", &extract);
  flags.AddInt64("--count", &count);
  flags.AddInt("--padding", &padding);
  flags.SetPositional(&caches, 1, 1);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  // An existing folder is fine. mkdir makes only the last level, so the parent must exist.
  if (!extract.empty() && mkdir(extract.c_str(), 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "Cannot create folder %s\n", extract.c_str());
    return 1;
  }
  vellacore::LineCacheReader reader;
  if (!reader.Open(caches[0])) return 1;
  std::map<int, long> dpis;
  std::set<std::string> faces;
  std::map<std::string, long> characters;
  long damaged = 0;
  double height_sum = 0, width_sum = 0, region_height_sum = 0;
  int max_width = 0;
  long extracted = 0;
  vellacore::LineRecord record;
  for (uint64_t i = 0; i < reader.size(); ++i) {
    // Unreadable records are counted and left out of every sum, and the pass goes on.
    if (!reader.Read(i, &record)) {
      ++damaged;
      continue;
    }
    // Integer division groups resolutions in bands of 50: 249 / 50 * 50 gives 200, printed later
    // as "200-249".
    ++dpis[record.dpi / 50 * 50];
    faces.insert(record.font);
    height_sum += record.height;
    width_sum += record.width;
    region_height_sum += record.region.bottom - record.region.top;
    max_width = std::max(max_width, record.width);
    for (size_t at = 0; at < record.text.size();) {
      size_t length = 1;
      // Held as unsigned because a signed char would make bytes from 0x80 up negative and fail the
      // comparisons below. In UTF-8 the lead byte tells the length: 0xC3 starts a character of 2
      // bytes, 0xE2 one of 3.
      const unsigned char lead = record.text[at];
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      // substr stops at the end of the text, so a character cut short there is counted with the
      // bytes it has.
      ++characters[record.text.substr(at, length)];
      at += length;
    }
    // Only written lines count towards the limit, so damaged records do not use it up. A count of
    // zero or less extracts nothing.
    if (!extract.empty() && extracted < count) {
      char name[64];
      // The number is the record's index in the cache, so a damaged record leaves a gap in the
      // file names.
      snprintf(name, sizeof(name), "/line-%06llu", static_cast<unsigned long long>(i));
      Pix* cut = record.CutRegion(padding);
      const bool ok =
          cut != nullptr && pixWrite((extract + name + ".png").c_str(), cut, IFF_PNG) == 0;
      // Also reached when CutRegion gave null, which pixDestroy accepts.
      pixDestroy(&cut);
      std::ofstream gt(extract + name + ".gt.txt", std::ios::binary);
      gt << record.text << "\n";
      if (!ok || !gt) {
        fprintf(stderr, "Cannot write %s%s.png\n", extract.c_str(), name);
        return 1;
      }
      ++extracted;
    }
  }
  // At least 1, so an empty or wholly damaged cache prints means of 0 instead of dividing by zero.
  const double n = std::max<double>(1.0, reader.size() - damaged);
  printf("lines %llu (damaged %ld)\n", static_cast<unsigned long long>(reader.size()), damaged);
  printf("mean size %.0f x %.1f px, mean region height %.1f px, widest %d px\n", width_sum / n,
         height_sum / n, region_height_sum / n, max_width);
  printf("faces %zu, distinct characters %zu\n", faces.size(), characters.size());
  printf("resolution:");
  for (const auto& [dpi, lines] : dpis) printf(" %d-%d:%ld", dpi, dpi + 49, lines);
  printf("\ncharacters:");
  for (const auto& [text, lines] : characters) printf(" %s", text.c_str());
  printf("\n");
  if (!extract.empty()) printf("extracted %ld lines to %s\n", extracted, extract.c_str());
  // Damaged records make the exit status 1 even though the summary and the extraction were
  // completed.
  return damaged == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
