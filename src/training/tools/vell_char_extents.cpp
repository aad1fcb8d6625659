// vell_char_extents: measures every character's bottom and top range and width in the
// word-normalised frame (baseline 64, x-height 128 above it) on lines rendered in the
// training fonts, and writes them into a character set.
//
//   vell_char_extents --fonts FILE --datadir DIR --unicharset IN --out OUT
//       [--lang eng] [--split train] [--sizes 10,14,20] [--trim 0.02] [--pad 0]
//       [--max-faces N]
//
// Each character c is rendered as "Hxdp c Hxdp" in every face at every size (300 dpi) and
// the middle word is read through LANG's layout analysis and word normalisation, as at
// recognition. IN is the character set to complete (its ids are the classes); OUT receives
// it with the ranges of every character measured at least three times, each end widened by
// --pad.
#include <allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ccutil/helpers.h"
#include "ccutil/unicharset.h"
#include "training/charextents.h"
#include "training/fontlist.h"
#include "training/linerenderer.h"

using namespace vellacore;

namespace {

struct Options {
  std::string fonts, split = "train", datadir, lang = "eng", unicharset, out;
  std::vector<double> sizes = {10.0, 14.0, 20.0};
  double trim = 0.02;
  int pad = 0;
  int max_faces = 0;
};

int Usage() {
  std::fprintf(stderr,
               "Usage: vell_char_extents --fonts FILE --datadir DIR --unicharset IN --out OUT\n"
               "       [--lang eng] [--split train] [--sizes 10,14,20] [--trim 0.02]\n"
               "       [--pad 0] [--max-faces N]\n");
  return 1;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--fonts") {
      options->fonts = value;
    } else if (arg == "--split") {
      options->split = value;
    } else if (arg == "--datadir") {
      options->datadir = value;
    } else if (arg == "--lang") {
      options->lang = value;
    } else if (arg == "--unicharset") {
      options->unicharset = value;
    } else if (arg == "--out") {
      options->out = value;
    } else if (arg == "--sizes") {
      options->sizes.clear();
      for (const std::string& size : SplitText(value, ',')) {
        double parsed = 0.0;
        if (!ParseDoubleClassic(size, &parsed) || parsed <= 0.0) return false;
        options->sizes.push_back(parsed);
      }
    } else if (arg == "--trim") {
      if (!ParseDoubleClassic(value, &options->trim) || options->trim < 0.0 ||
          options->trim > 0.25) {
        return false;
      }
    } else if (arg == "--pad") {
      options->pad = std::atoi(value.c_str());
      if (options->pad < 0 || options->pad > 64) return false;
    } else if (arg == "--max-faces") {
      options->max_faces = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return !options->fonts.empty() && !options->datadir.empty() && !options->unicharset.empty() &&
         !options->out.empty() && !options->sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  std::vector<FontFace> faces;
  std::string error;
  if (!ReadFontList(options.fonts, options.split, &faces, &error)) {
    std::fprintf(stderr, "Cannot read the font list %s: %s\n", options.fonts.c_str(),
                 error.c_str());
    return 1;
  }
  UnicharSet charset;
  if (!charset.load_from_file(options.unicharset)) {
    std::fprintf(stderr, "Cannot read the character set %s\n", options.unicharset.c_str());
    return 1;
  }
  CharExtentReader reader(options.datadir, options.lang);
  if (!reader.ok()) {
    std::fprintf(stderr, "Cannot initialise the engine on %s\n", options.datadir.c_str());
    return 1;
  }
  LineRenderer renderer;
  CharExtentTable table(charset.size(), options.trim, options.pad);
  int faces_used = 0, lines = 0, failures = 0;
  for (const FontFace& face : faces) {
    if (options.max_faces > 0 && faces_used >= options.max_faces) break;
    if (!renderer.FaceAvailable(face)) continue;
    ++faces_used;
    // The special entries (space, "Joined", "|Broken|0|1") are no characters to render.
    for (UnicharId id = UNICHAR_BROKEN + 1; id < charset.size(); ++id) {
      const std::string text = charset.text_of(id);
      if (text.empty() || text == " " || charset.get_fragment(id) != nullptr) continue;
      for (double size : options.sizes) {
        LineRenderOptions render;
        render.point_size = size;
        render.dpi = 300;
        render.margin_x = -1;
        render.margin_y = -1;
        RenderedLine line;
        if (renderer.Render("Hxdp " + text + " Hxdp", face, render, &line) !=
            LineRenderStatus::kOk) {
          continue;
        }
        ++lines;
        CharExtent extent;
        if (reader.ReadLine(line.image, render.dpi, &extent)) {
          table.Add(id, extent);
        } else {
          ++failures;
        }
      }
    }
    std::printf("face %d %s\n", faces_used, face.Name().c_str());
    std::fflush(stdout);
  }
  const int written = table.Apply(&charset);
  if (!charset.save_to_file(options.out)) {
    std::fprintf(stderr, "Cannot write %s\n", options.out.c_str());
    return 1;
  }
  std::printf("%d faces, %d lines (%d not read as three words), %d of %d classes measured; "
              "top/bottom known: %d, x-height: %d\n",
              faces_used, lines, failures, written, charset.size(), charset.top_bottom_useful(),
              charset.has_x_height());
  return 0;
}
