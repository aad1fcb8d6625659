// degrade_page: turns a clean rendered page into an old-book scan in colour
// (yellowed paper, stains, show-through of a back page, uneven light, fading
// ink, curl near the binding), drawn from a seed; writes a PNG.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "training/toolflags.h"

#include "training/pagedegrade.h"

namespace {

const char kUsage[] =
    "Usage: degrade_page FRONT.png OUT.png [--back BACK.png] [--seed N] [--bleed S]\n"
    "                    [--fade F]\n"
    "  degrades the page FRONT with an old-book mix drawn from seed N (default 1);\n"
    "  BACK (another page) shows through mirrored. --bleed and --fade set the strength of\n"
    "  the show-through and of the ink fading (0..1) instead of drawing them. Prints the mix\n"
    "  on one line.\n";

// Exit status 2 stands for bad arguments, 1 for a refused output path or a failed image step, and
// 0 for a written page or --help.
int Main(int argc, char** argv) {
  std::string back_path;
  uint64_t seed = 1;
  // -1 means "not given" for both strengths and leaves the drawn value in place.
  double bleed = -1.0;
  double fade = -1.0;
  std::vector<std::string> paths;
  vellacore::ToolFlags flags(kUsage, 2);
  flags.AddString("--back", &back_path);
  flags.AddUint64("--seed", &seed);
  flags.AddDouble("--bleed", &bleed);
  flags.AddDouble("--fade", &fade);
  // Exactly two are required, so paths[0] and paths[1] exist once Parse succeeds.
  flags.SetPositional(&paths, 2, 2);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  for (const auto& [name, value] : {std::pair{"--bleed", bleed}, std::pair{"--fade", fade}}) {
    // The untouched default passes; -0.5 or 1.2 ends the run before any image is read.
    if (value != -1.0 && !(value >= 0.0 && value <= 1.0)) {
      fprintf(stderr, "degrade_page: %s needs a value from 0 to 1, got %g\n", name, value);
      return 2;
    }
  }
  const std::string front_path = paths[0];
  const std::string out_path = paths[1];
  // Without --back, back_path is empty and this compares the output with the front page alone.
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
  // One generator serves both the option draw and DegradePage, so the order of these calls is part
  // of what a seed means. The overrides come after the draw: giving --bleed replaces one value
  // without shifting the other drawn options.
  vellacore::TrainingRandom random(seed, 1830);
  vellacore::PageDegradeOptions options = vellacore::RandomPageDegradeOptions(random);
  if (bleed >= 0) options.bleed_through = bleed;
  if (fade >= 0) options.ink_fade = fade;
  Pix* page = vellacore::DegradePage(front, back, options, random);
  pixDestroy(&front);
  // pixDestroy accepts a null image, which is what back is without --back.
  pixDestroy(&back);
  if (page == nullptr) {
    fprintf(stderr, "degrade_page: empty image %s\n", front_path.c_str());
    return 1;
  }
  // pixWrite returns 0 on success, so status is reused here as its result.
  status = pixWrite(out_path.c_str(), page, IFF_PNG);
  pixDestroy(&page);
  if (status != 0) {
    fprintf(stderr, "degrade_page: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // Describe runs on the options after the overrides, so the line shows the strengths really used.
  printf("%s\n", options.Describe().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
