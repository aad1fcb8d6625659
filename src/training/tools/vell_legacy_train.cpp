// vell_legacy_train: trains the legacy character classifier from characters rendered in the
// training fonts, and writes its language data components.
//
//   vell_legacy_train --fonts FILE --datadir DIR --lang LANG --out PREFIX
//       [--split train] [--sizes 10,14,20] [--variants 3] [--threads 6] [--max-faces N]
//       [--cp-shares 0.05,0.01,0.002] [--cp-config-cap 0] [--unicharset FILE]
//       [--max-protos N] [--lone-clusters 0]
//   (--threads: for the clustering; --cp-shares: shares of a class's samples touching a
//   class-pruner cell for weights 3, 2 and 1; --cp-config-cap: the weight up to which the
//   shares within one configuration, the largest winning, raise a cell; 0 for none;
//   --lone-clusters: norm prototypes of face groups of each character alone, 0 for none)
//       [--chars TEXT] [--tr FILE]...
//   (--tr: box-training samples, written by the boxtrain configuration, added to the
//   rendered ones; their fonts join the font table by name)
//
// Writes PREFIX.inttemp, .shapetable, .pffmtable, .normproto and PREFIX.unicharset (the
// character set whose ids the classes use: LANG's neural model's, or --unicharset FILE, as
// for the orientation data whose classes come from several scripts). Every character of that
// set (or of --chars) is rendered alone and inside a line in every face at every size, clean
// and with mild degradations, and read through LANG's layout and word normalisation.
#include <allheaders.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ccutil/fileio.h"
#include "ccutil/helpers.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "training/degrade.h"
#include "training/fontlist.h"
#include "training/legacytrainer.h"
#include "training/linerenderer.h"
#include "training/toolflags.h"

using namespace vellacore;

namespace {

struct Options {
  std::string fonts;
  std::string split = "train";
  std::string datadir;
  std::string lang = "eng";
  std::string out;
  std::vector<double> sizes = {10.0, 14.0, 20.0};
  int variants = 3;
  int threads = 6;
  int max_faces = 0;
  std::string chars;
  std::string unicharset;
  std::vector<double> cp_shares;
  int max_protos = 0;  // prototypes per class; 0 keeps the trainer's default
  int cp_config_cap = 0;
  int lone_clusters = 0;
  std::vector<std::string> tr_files;
};

const char kUsage[] =
    "Usage: vell_legacy_train --fonts FILE --datadir DIR --lang LANG --out PREFIX\n"
    "       [--split train] [--sizes 10,14,20] [--variants 3] [--threads 6]\n"
    "       [--max-faces N] [--chars TEXT] [--unicharset FILE] [--cp-shares S3,S2,S1]\n"
    "       [--cp-config-cap N] [--max-protos N] [--lone-clusters N] [--tr FILE]...\n";

// Parses the flags; false with *status set when the tool must stop (0 after --help).
bool ParseOptions(int argc, char** argv, Options* options, int* status) {
  std::string sizes, cp_shares;
  ToolFlags flags(kUsage);
  flags.AddString("--fonts", &options->fonts);
  flags.AddString("--split", &options->split);
  flags.AddString("--datadir", &options->datadir);
  flags.AddString("--lang", &options->lang);
  flags.AddString("--out", &options->out);
  flags.AddString("--sizes", &sizes);
  flags.AddInt("--variants", &options->variants, 1, 64);
  flags.AddInt("--threads", &options->threads);
  flags.AddInt("--max-faces", &options->max_faces);
  flags.AddString("--cp-shares", &cp_shares);
  flags.AddInt("--cp-config-cap", &options->cp_config_cap, 0, 3);
  flags.AddInt("--lone-clusters", &options->lone_clusters, 0, 32);
  flags.AddInt("--max-protos", &options->max_protos, 1, 1 << 20);
  flags.AddString("--chars", &options->chars);
  flags.AddString("--unicharset", &options->unicharset);
  flags.AddStrings("--tr", &options->tr_files);
  if (!flags.Parse(argc, argv, status)) return false;
  *status = 1;
  options->threads = std::max(1, options->threads);
  if (!sizes.empty()) {
    options->sizes.clear();
    for (const std::string& size : SplitText(sizes, ',')) {
      double parsed = 0.0;
      if (!ParseDoubleClassic(size, &parsed) || parsed <= 0.0) {
        std::fprintf(stderr, "--sizes needs point sizes above 0, not \"%s\"\n%s", sizes.c_str(),
                     kUsage);
        return false;
      }
      options->sizes.push_back(parsed);
    }
  }
  if (!cp_shares.empty()) {
    bool numbers = true;
    for (const std::string& share : SplitText(cp_shares, ',')) {
      double parsed = 0.0;
      numbers = numbers && ParseDoubleClassic(share, &parsed);
      options->cp_shares.push_back(parsed);
    }
    if (!numbers || options->cp_shares.size() != 3) {
      std::fprintf(stderr, "--cp-shares needs three numbers, not \"%s\"\n%s", cp_shares.c_str(),
                   kUsage);
      return false;
    }
  }
  if (options->fonts.empty() || options->datadir.empty() || options->out.empty() ||
      options->sizes.empty()) {
    std::fprintf(stderr, "vell_legacy_train needs --fonts, --datadir and --out\n%s", kUsage);
    return false;
  }
  return true;
}

// Mild degradations: variant 0 is the clean rendering.
DegradeOptions VariantDegradation(int variant) {
  DegradeOptions degrade;
  switch (variant % 4) {
    case 1:
      degrade.blur_sigma = 0.8;
      degrade.threshold = 0.45;
      break;
    case 2:
      degrade.blur_sigma = 0.9;
      degrade.threshold = 0.62;
      break;
    case 3:
      degrade.blur_sigma = 0.6;
      degrade.noise_sigma = 0.05;
      break;
    default:
      break;
  }
  return degrade;
}

uint32_t FontProperties(const FontFace& face) {
  auto has = [&face](const char* word) { return face.family.find(word) != std::string::npos; };
  const std::string& c = face.font_class;
  uint32_t properties = 0;
  if (face.italic()) properties |= FontInfo::kItalic;
  if (face.bold()) properties |= FontInfo::kBold;
  if (c == "mono" || has("Mono") || has("Typewriter")) properties |= FontInfo::kFixedPitch;
  // Serif by class, or by name for the classes that mix both (condensed, Computer Modern).
  const bool serif_name = has("Serif") && !has("Sans");
  const bool serif_class = c == "serif" || c == "book" || c == "oldstyle";
  const bool sans_name = has("Sans") || has("Mono") || has("Typewriter") || has("Bright");
  if (serif_class || serif_name || (c == "computer-modern" && !sans_name)) {
    properties |= FontInfo::kSerif;
  }
  if (c == "fraktur" || c == "blackletter") properties |= FontInfo::kFraktur;
  return properties;
}

std::string FontName(const FontFace& face) {
  std::string name = face.Name();
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = 0;
  if (!ParseOptions(argc, argv, &options, &status)) return status;
  const auto start = std::chrono::steady_clock::now();
  std::vector<FontFace> faces;
  std::string error;
  if (!ReadFontList(options.fonts, options.split, &faces, &error)) {
    std::fprintf(stderr, "Cannot read the font list %s: %s\n", options.fonts.c_str(),
                 error.c_str());
    return 1;
  }
  VelldataManager mgr;
  const std::string data_path = options.datadir + "/" + options.lang + ".traineddata";
  if (!mgr.LoadFile(data_path)) {
    std::fprintf(stderr, "Cannot read %s\n", data_path.c_str());
    return 1;
  }
  std::vector<char> charset_bytes = mgr.Component(VELLDATA_LSTM_UNICHARSET);
  if (!options.unicharset.empty() && !ReadWholeFile(options.unicharset, &charset_bytes)) {
    std::fprintf(stderr, "Cannot read %s\n", options.unicharset.c_str());
    return 1;
  }
  UnicharSet charset;
  TFile charset_stream;
  charset_stream.OpenBuffer(charset_bytes);
  if (charset_bytes.empty() || !charset.load_from_stream(&charset_stream, data_path)) {
    std::fprintf(stderr, "No character set: %s\n",
                 options.unicharset.empty() ? data_path.c_str() : options.unicharset.c_str());
    return 1;
  }
  std::vector<std::pair<int, std::string>> targets;
  if (options.chars.empty()) {
    // The special entries (space, "Joined", "|Broken|0|1") are no characters to render.
    for (int id = UNICHAR_BROKEN + 1; id < charset.size(); ++id) {
      const std::string text = charset.text_of(id);
      if (text.empty() || text == " " || charset.get_fragment(id) != nullptr) continue;
      targets.emplace_back(id, text);
    }
  } else {
    std::vector<UnicharId> ids;
    charset.encode_string(options.chars, false, &ids);
    for (UnicharId id : ids) {
      if (id > UNICHAR_BROKEN && std::find_if(targets.begin(), targets.end(), [id](const auto& t) {
                                   return t.first == id;
                                 }) == targets.end()) {
        targets.emplace_back(id, charset.text_of(id));
      }
    }
  }
  // Faces that are installed, up to the limit.
  LineRenderer probe;
  std::vector<FontFace> usable;
  // Font 0 stands for an unknown font; the trained faces follow from id 1.
  FontInfoTable fonts;
  fonts.push_back(FontInfo("UnknownFont", 0));
  for (const FontFace& face : faces) {
    if (options.max_faces > 0 && static_cast<int>(usable.size()) >= options.max_faces) break;
    if (!probe.FaceAvailable(face)) continue;
    usable.push_back(face);
    fonts.push_back(FontInfo(FontName(face), FontProperties(face)));
  }
  std::printf("%zu characters, %zu faces, %zu sizes, %d variants\n", targets.size(), usable.size(),
              options.sizes.size(), options.variants);
  std::vector<LegacySample> samples;
  std::mutex samples_mutex;
  std::atomic<size_t> next_face{0};
  std::atomic<int> failures{0};
  // Rendering and reading run on one thread: several renderer and engine pairs on threads of
  // one process crashed, and one thread reads the whole set in about a minute.
  auto worker = [&]() {
    LineRenderer renderer;
    SampleExtractor extractor(options.datadir, options.lang);
    if (!extractor.ok()) {
      failures += 1000000;
      return;
    }
    for (size_t f = next_face++; f < usable.size(); f = next_face++) {
      std::vector<LegacySample> local;
      for (const auto& target : targets) {
        for (double size : options.sizes) {
          LineRenderOptions render;
          render.point_size = size;
          render.dpi = 300;
          render.margin_x = -1;
          render.margin_y = -1;
          // Alone (as the page's one character) and inside a line of three words.
          for (int in_line = 0; in_line < 2; ++in_line) {
            // Words with a capital, an ascender and a descender around the character let
            // layout find the line's baseline and x-height as in running text.
            const std::string text = in_line ? "Hxdp " + target.second + " Hxdp" : target.second;
            RenderedLine line;
            if (renderer.Render(text, usable[f], render, &line) != LineRenderStatus::kOk) {
              continue;
            }
            for (int variant = 0; variant < options.variants; ++variant) {
              Pix* image = line.image;
              Pix* degraded = nullptr;
              if (variant > 0) {
                TrainingRandom random(f * 1000003 + target.first * 31 + variant * 7 + in_line);
                degraded = DegradeLine(line.image, VariantDegradation(variant), random);
                if (degraded != nullptr) image = degraded;
              }
              LegacySample sample;
              const bool extracted = in_line ? extractor.ExtractFromLine(image, render.dpi, &sample)
                                             : extractor.Extract(image, render.dpi, size, &sample);
              if (extracted) {
                sample.class_id = target.first;
                sample.font_id = static_cast<int>(f) + 1;
                local.push_back(std::move(sample));
              } else {
                ++failures;
              }
              if (degraded != nullptr) pixDestroy(&degraded);
            }
          }
        }
      }
      std::lock_guard<std::mutex> lock(samples_mutex);
      for (LegacySample& sample : local) samples.push_back(std::move(sample));
      std::printf("face %zu/%zu %s: %zu samples\n", f + 1, usable.size(), usable[f].Name().c_str(),
                  local.size());
      std::fflush(stdout);
    }
  };
  worker();
  if (failures >= 1000000) {
    std::fprintf(stderr, "Cannot initialise the engine on %s\n", options.datadir.c_str());
    return 1;
  }
  for (const std::string& tr_file : options.tr_files) {
    int skipped = 0;
    const size_t before = samples.size();
    if (!AppendTrainingFileSamples(tr_file, charset, &fonts, &samples, &skipped)) return 1;
    std::printf("%s: %zu samples (%d with a character outside the set passed over)\n",
                tr_file.c_str(), samples.size() - before, skipped);
  }
  // Samples in a fixed order, whatever the threads' timing.
  std::stable_sort(samples.begin(), samples.end(),
                   [](const LegacySample& a, const LegacySample& b) {
                     if (a.font_id != b.font_id) return a.font_id < b.font_id;
                     if (a.class_id != b.class_id) return a.class_id < b.class_id;
                     return a.in_line < b.in_line;
                   });
  const double render_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu samples (%d images without a sample) in %.0f s\n", samples.size(),
              failures.load(), render_seconds);
  LegacyTrainerOptions train;
  train.threads = options.threads;
  if (options.max_protos > 0) train.max_protos = options.max_protos;
  train.cp_config_cap = options.cp_config_cap;
  train.lone_clusters = options.lone_clusters;
  for (size_t i = 0; i < options.cp_shares.size(); ++i) train.cp_shares[i] = options.cp_shares[i];
  LegacyModel model;
  TrainLegacyModel(samples, charset, fonts, train, &model);
  if (!WriteLegacyComponents(model, charset, options.out) ||
      !WriteWholeFile(charset_bytes, options.out + ".unicharset")) {
    std::fprintf(stderr, "Cannot write the components to %s.*\n", options.out.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "classes %d, prototypes %d (%.1f per class), configurations %d, shapes %d, fonts %d; "
      "%.0f s in all\n",
      model.classes_trained, model.total_protos,
      model.classes_trained > 0 ? static_cast<double>(model.total_protos) / model.classes_trained
                                : 0.0,
      model.total_configs, model.shapes.NumShapes(), model.fonts.size(), seconds);
  return 0;
}
