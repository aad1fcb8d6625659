// degrade_page: turns a clean rendered page into an old-book scan in colour
// (yellowed paper, stains, show-through of a back page, uneven light, fading
// ink, curl near the binding), drawn from a seed; writes a PNG.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "training/pagedegrade.h"

namespace {

const char kUsage[] =
    "Usage: degrade_page FRONT.png OUT.png [--back BACK.png] [--seed N] [--bleed S]\n"
    "                    [--fade F]\n"
    "  degrades the page FRONT with an old-book mix drawn from seed N (default 1);\n"
    "  BACK (another page) shows through mirrored. --bleed and --fade set the strength of\n"
    "  the show-through and of the ink fading (0..1) instead of drawing them. Prints the mix\n"
    "  on one line.\n";

int Main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string front_path = argv[1];
  const std::string out_path = argv[2];
  std::string back_path;
  unsigned long long seed = 1;
  double bleed = -1.0;
  double fade = -1.0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      fputs(kUsage, stderr);
      return 2;
    }
    if (arg == "--back") {
      back_path = argv[++i];
    } else if (arg == "--seed") {
      char* end = nullptr;
      seed = strtoull(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0') {
        fprintf(stderr, "degrade_page: bad seed %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--bleed" || arg == "--fade") {
      char* end = nullptr;
      const double value = strtod(argv[++i], &end);
      if (end == nullptr || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        fprintf(stderr, "degrade_page: %s needs a value from 0 to 1, got %s\n", arg.c_str(),
                argv[i]);
        return 2;
      }
      (arg == "--bleed" ? bleed : fade) = value;
    } else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (out_path == front_path || out_path == back_path) {
    fprintf(stderr, "degrade_page: refusing to write over the input %s\n", out_path.c_str());
    return 1;
  }
  Pix* front = pixRead(front_path.c_str());
  if (front == nullptr) {
    fprintf(stderr, "degrade_page: cannot read image %s\n", front_path.c_str());
    return 1;
  }
  Pix* back = nullptr;
  if (!back_path.empty()) {
    back = pixRead(back_path.c_str());
    if (back == nullptr) {
      fprintf(stderr, "degrade_page: cannot read image %s\n", back_path.c_str());
      pixDestroy(&front);
      return 1;
    }
  }
  vellacore::TrainingRandom random(seed, 1830);
  vellacore::PageDegradeOptions options = vellacore::RandomPageDegradeOptions(random);
  if (bleed >= 0) options.bleed_through = bleed;
  if (fade >= 0) options.ink_fade = fade;
  Pix* page = vellacore::DegradePage(front, back, options, random);
  pixDestroy(&front);
  pixDestroy(&back);
  if (page == nullptr) {
    fprintf(stderr, "degrade_page: empty image %s\n", front_path.c_str());
    return 1;
  }
  const int status = pixWrite(out_path.c_str(), page, IFF_PNG);
  pixDestroy(&page);
  if (status != 0) {
    fprintf(stderr, "degrade_page: cannot write %s\n", out_path.c_str());
    return 1;
  }
  printf("%s\n", options.Describe().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
