// render_lines: renders corpus lines in the training fonts, degrades them like
// real scans and stores them in a line cache for the trainer (or as PNG files
// with .gt.txt transcriptions for inspection and evaluation).
//
// Every output depends only on the seed, the options, the text and the
// installed fonts: item (line i, variant v) draws all its random choices from
// a generator seeded with (seed, i, v), whatever the number of threads.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "training/degrade.h"
#include "training/fontlist.h"
#include "training/linecache.h"
#include "training/linerenderer.h"
#include "training/random.h"
#include "training/toolflags.h"

namespace vellacore {
namespace {

const char kUsage[] =
    "Usage: render_lines --fonts FILE (--text FILE | --line TEXT) [options]\n"
    "  --out FILE         line cache to write\n"
    "  --png-dir DIR      also write PNG + .gt.txt files (the first --png-count items)\n"
    "  --png-count N      how many items to write as PNG (default 100)\n"
    "  --split NAME       font split to use: train (default) or heldout\n"
    "  --family NAME      use only this font family\n"
    "  --start N          first text line to use (default 0)\n"
    "  --count N          number of text lines to use (default all)\n"
    "  --variants N       renderings per text line, in different faces (default 1)\n"
    "  --seed N           random seed (default 1)\n"
    "  --threads N        worker processes (default: all cores)\n"
    "  --clean            no degradations (still varies size, resolution, spacing and width)\n"
    "  --boxes            store character boxes in the cache\n"
    "  --min-dpi N        lowest resolution (default 150)\n"
    "  --max-dpi N        highest resolution (default 400)\n"
    "  --label-fold D=L   label drawn text D as L (repeatable), for glyphs a document's\n"
    "                     text layer names otherwise, e.g. a printed minus named '-'\n";

struct Options {
  std::string fonts;
  std::string text_file;
  std::string line;
  std::string out;
  std::string png_dir;
  int png_count = 100;
  std::string split = "train";
  std::string family;
  int64_t start = 0;
  int64_t count = -1;
  int variants = 1;
  uint64_t seed = 1;
  int threads = 0;
  bool clean = false;
  bool boxes = false;
  int min_dpi = 150;
  int max_dpi = 400;
  std::vector<std::pair<std::string, std::string>> label_folds;
};

// Replaces every drawn form by its label, left to right.
std::string FoldLabel(const std::string& text,
                      const std::vector<std::pair<std::string, std::string>>& folds) {
  if (folds.empty()) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool folded = false;
    for (const auto& fold : folds) {
      if (text.compare(i, fold.first.size(), fold.first) == 0) {
        out += fold.second;
        i += fold.first.size();
        folded = true;
        break;
      }
    }
    if (!folded) out += text[i++];
  }
  return out;
}

// The record is meant for use only when status is kOk, since RenderItem can return early with it
// partly filled.
struct Item {
  LineRecord record;
  LineRenderStatus status = LineRenderStatus::kFailed;
  std::string degradations;
};

bool ParseArguments(int argc, char** argv, Options* options, int* status) {
  ToolFlags flags(kUsage, 2);
  flags.AddString("--fonts", &options->fonts);
  flags.AddString("--text", &options->text_file);
  flags.AddString("--line", &options->line);
  flags.AddString("--out", &options->out);
  flags.AddString("--png-dir", &options->png_dir);
  flags.AddString("--split", &options->split);
  flags.AddString("--family", &options->family);
  flags.AddInt("--png-count", &options->png_count, 0, 100000000);
  flags.AddInt64("--start", &options->start, 0, INT64_MAX);
  flags.AddInt64("--count", &options->count, 0, INT64_MAX);
  flags.AddInt("--variants", &options->variants, 1, 64);
  flags.AddUint64("--seed", &options->seed);
  flags.AddInt("--threads", &options->threads, 0, 1024);
  flags.AddInt("--min-dpi", &options->min_dpi, 50, 1200);
  flags.AddInt("--max-dpi", &options->max_dpi, 50, 1200);
  flags.AddSwitch("--clean", &options->clean);
  flags.AddSwitch("--boxes", &options->boxes);
  std::vector<std::string> folds;
  flags.AddStrings("--label-fold", &folds);
  if (!flags.Parse(argc, argv, status)) return false;
  *status = 2;
  for (const std::string& fold : folds) {
    const size_t equals = fold.find('=', 1);
    if (equals == std::string::npos || equals + 1 >= fold.size()) {
      fprintf(stderr, "Bad --label-fold %s: expected DRAWN=LABEL\n", fold.c_str());
      return false;
    }
    options->label_folds.emplace_back(fold.substr(0, equals), fold.substr(equals + 1));
  }
  if (options->fonts.empty() || (options->text_file.empty() == options->line.empty()) ||
      (options->out.empty() && options->png_dir.empty()) || options->min_dpi > options->max_dpi) {
    fputs(kUsage, stderr);
    return false;
  }
  return true;
}

// True for text without capitals, digits or ascenders (letters that at most descend or carry a
// dot): "none", "processors.", "summary", "using".
bool WithoutAscenders(const std::string& text) {
  int letters = 0;
  for (unsigned char c : text) {
    if (c != 0 && std::strchr("acemnorsuvwxzgpqyijt", c) != nullptr) {
      ++letters;
    } else if (c == 0 || std::strchr(" .,:;-=~", c) == nullptr) {
      return false;
    }
  }
  return letters >= 2;
}

// Resolution: mostly the common scanning resolutions, sometimes in between.
int DrawDpi(TrainingRandom& random, const Options& options) {
  // The value 300 fills three of the seven places, so it comes up in 3/7 of the draws from this
  // table.
  static const int kCommon[] = {150, 200, 240, 300, 300, 300, 400};
  int dpi =
      random.Chance(0.6) ? kCommon[random.Int(0, 6)] : random.Int(options.min_dpi, options.max_dpi);
  // Table values ignore the user's limits until here. With a minimum of 200, a drawn 150 becomes
  // 200, so a narrow range piles up at its ends.
  return std::clamp(dpi, options.min_dpi, options.max_dpi);
}

// True for lines set in capitals: at least three letters, nearly all of them upper case.
bool MostlyCapitals(const std::string& text) {
  int upper = 0, lower = 0;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') ++upper;
    if (c >= 'a' && c <= 'z') ++lower;
  }
  return upper >= 3 && lower * 10 <= upper;
}

LineRenderOptions DrawRenderOptions(TrainingRandom& random, const Options& options,
                                    const std::string& text) {
  LineRenderOptions render;
  render.dpi = DrawDpi(random, options);
  render.point_size = random.Chance(0.7) ? random.Uniform(9.0, 12.5) : random.Uniform(7.0, 16.0);
  const double pixel_size = render.point_size * render.dpi / 72.0;
  if (random.Chance(0.25)) render.letter_spacing = random.Uniform(-0.04, 0.15);
  // At least 6 pixels, so the engine's 4-pixel padding around the region
  // finds paper (with the same noise) rather than the image edge.
  render.margin_x = std::max(6, static_cast<int>(pixel_size * random.Uniform(0.1, 0.6)));
  render.margin_y = std::max(6, static_cast<int>(pixel_size * random.Uniform(0.05, 0.35)));
  render.hinting = random.Chance(0.3);
  if (random.Chance(0.06)) {
    render.underline = true;
    render.underline_offset = random.Uniform(0.02, 0.22);
    render.underline_thickness =
        std::max(1, static_cast<int>(std::lround(random.Uniform(0.5, 1.6) * render.dpi / 150.0)));
  }
  // Narrowed (and now and then widened) text: condensed faces and scans of
  // anamorphic copies have narrower strokes and glyphs than any face in the list.
  const double width_draw = random.Unit();
  if (width_draw < 0.2) {
    render.horizontal_scale = random.Uniform(0.68, 0.95);
  } else if (width_draw < 0.25) {
    render.horizontal_scale = random.Uniform(1.05, 1.2);
  }
  // Names, headings and title pages set in spaced capitals; now and then any line is tracked.
  if (MostlyCapitals(text) ? random.Chance(0.5) : random.Chance(0.02)) {
    render.letter_spacing = random.Uniform(0.08, 0.3);
  }
  return render;
}

// Face order for one item: a family drawn uniformly, its style drawn with the
// frequencies of ordinary documents (mostly regular), then the other families
// as fallbacks in a fixed stride so that the order stays deterministic.
std::vector<int> FaceOrder(TrainingRandom& random, const std::vector<FontFace>& faces) {
  // Families are kept in order of first appearance, so reordering the font list changes which
  // family a given seed picks.
  std::vector<std::string> families;
  for (const FontFace& face : faces) {
    if (std::find(families.begin(), families.end(), face.family) == families.end()) {
      families.push_back(face.family);
    }
  }
  const int family_count = static_cast<int>(families.size());
  // Needs at least one face: with none, Int(0, -1) would take a remainder by zero. RenderRange
  // returns before this when its list is empty.
  const int first = random.Int(0, family_count - 1);
  const double style_draw = random.Unit();
  // The thresholds are cumulative: 55% regular, 20% italic, 17% bold and 8% bold italic.
  const FontStyle wanted = style_draw < 0.55   ? FontStyle::kRegular
                           : style_draw < 0.75 ? FontStyle::kItalic
                           : style_draw < 0.92 ? FontStyle::kBold
                                               : FontStyle::kBoldItalic;
  std::vector<int> order;
  // Tries at most six entries. With 10 families and first at 3, the stride visits 3, 0, 7, 4, 1
  // and 8.
  for (int a = 0; a < std::min(family_count, 6); ++a) {
    const std::string& family = families[(first + a * 7) % family_count];
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
      if (faces[i].family != family) continue;
      // The family's first face is held until one in the wanted style turns up, so a family
      // lacking that style still yields a face and chosen is a valid index when pushed.
      if (chosen < 0 || faces[i].style == wanted) chosen = i;
      if (faces[i].style == wanted) break;
    }
    order.push_back(chosen);
  }
  return order;
}

void RenderItem(const std::string& text, uint64_t line_index, int variant, const Options& options,
                const std::vector<FontFace>& faces, LineRenderer* renderer, Item* item) {
  TrainingRandom random(options.seed, line_index, static_cast<uint64_t>(variant));
  const std::vector<int> order = FaceOrder(random, faces);
  LineRenderOptions render = DrawRenderOptions(random, options, text);
  if (text.find(kCodeMark) != std::string::npos) {
    // Code spans are drawn in one of the monospaced families of the list.
    std::vector<std::string> mono;
    for (const FontFace& face : faces) {
      if (face.font_class == "mono" &&
          std::find(mono.begin(), mono.end(), face.family) == mono.end()) {
        mono.push_back(face.family);
      }
    }
    if (!mono.empty()) {
      render.code_family = mono[random.Int(0, static_cast<int>(mono.size()) - 1)];
    }
  }
  RenderedLine line;
  item->status = LineRenderStatus::kFallback;
  // A face that lacks a character gives way to the next; the line is skipped
  // when none of them has it.
  for (int index : order) {
    const FontFace& face = faces[index];
    item->status = renderer->Render(text, face, render, &line);
    if (item->status == LineRenderStatus::kOk) {
      item->record.font = face.Name();
      break;
    }
    if (item->status != LineRenderStatus::kFallback) return;
  }
  if (item->status != LineRenderStatus::kOk) return;
  Pix* image = line.image;
  Pix* degraded = nullptr;
  if (WithoutAscenders(line.text) && !line.boxes.empty() && random.Chance(0.5)) {
    // Layout finds such a line (a word of a table cell, a short last line) as its ink alone:
    // no ascender or descender tells the line's height.
    int top = line.boxes.front().top, bottom = line.boxes.front().bottom;
    for (const CharBox& box : line.boxes) {
      top = std::min(top, box.top);
      bottom = std::max(bottom, box.bottom);
    }
    line.region.top = top;
    line.region.bottom = bottom;
  }
  item->record.region = line.region;
  if (!options.clean) {
    const int width = pixGetWidth(image);
    const int height = pixGetHeight(image);
    const DegradeOptions degrade = RandomDegradeOptions(random, width, height);
    item->record.region = DegradedBox(degrade, width, height, line.region);
    degraded = DegradeLine(image, degrade, random);
    item->degradations = degrade.Describe();
    if (render.horizontal_scale != 1.0) {
      char scale[32];
      snprintf(scale, sizeof(scale), " hscale=%.2f", render.horizontal_scale);
      item->degradations += scale;
    }
    if (degraded == nullptr) {
      item->status = LineRenderStatus::kFailed;
      return;
    }
    image = degraded;
  } else {
    item->degradations = "clean";
  }
  item->record.text = FoldLabel(line.text, options.label_folds);
  item->record.dpi = render.dpi;
  item->record.baseline = line.baseline;
  item->record.SetImage(image);
  if (options.boxes) {
    item->record.boxes = line.boxes;
    for (CharBox& box : item->record.boxes) box.text = FoldLabel(box.text, options.label_folds);
  }
  pixDestroy(&degraded);
}

// Renders items [begin, end) into the cache part (when part is not empty) and
// the PNG folder, and writes counts per status and face to stats_path.
// Pango starts a helper thread when it first loads fonts, so it must not be
// touched before the fork; each worker therefore checks the faces itself (all
// reach the same verdict) and only the first one reports.
int RenderRange(const Options& options, const std::vector<FontFace>& listed,
                const std::vector<std::string>& texts, uint64_t begin, uint64_t end,
                const std::string& part, const std::string& stats_path, bool progress) {
  LineRenderer renderer;
  std::vector<FontFace> faces;
  for (const FontFace& face : listed) {
    if (renderer.FaceAvailable(face)) {
      faces.push_back(face);
    } else if (progress) {
      fprintf(stderr, "Excluded font face (not installed): %s\n", face.Name().c_str());
    }
  }
  if (faces.empty()) {
    fprintf(stderr, "No usable font face\n");
    return 1;
  }
  LineCacheWriter writer;
  // An empty part name means PNG output only; the writer is then never opened, and the later calls
  // on it are guarded by the same test.
  if (!part.empty() && !writer.Open(part)) return 1;
  std::map<std::string, long> by_status;
  std::map<std::string, long> by_face;
  for (uint64_t k = begin; k < end; ++k) {
    const uint64_t line_index = options.start + k / options.variants;
    const int variant = static_cast<int>(k % options.variants);
    const std::string& text = texts[k / options.variants];
    Item item;
    if (text.empty()) {
      item.status = LineRenderStatus::kEmpty;
    } else {
      RenderItem(text, line_index, variant, options, faces, &renderer, &item);
    }
    // Counted before failures are skipped, so the status table covers all items handled, while the
    // face table holds only rendered ones.
    ++by_status[LineRenderStatusName(item.status)];
    if (progress && (k - begin) % 256 == 0) {
      fprintf(stderr, "\r%llu/%llu", static_cast<unsigned long long>(k - begin),
              static_cast<unsigned long long>(end - begin));
    }
    if (item.status != LineRenderStatus::kOk) continue;
    ++by_face[item.record.font];
    if (!part.empty() && !writer.Write(item.record)) return 1;
    // The item number is global, so the limit holds across workers. Skipped items use up their
    // numbers, and fewer files than png_count may appear.
    if (!options.png_dir.empty() && k < static_cast<uint64_t>(options.png_count)) {
      char name[64];
      snprintf(name, sizeof(name), "line-%06llu", static_cast<unsigned long long>(k));
      const std::string base = options.png_dir + "/" + name;
      Pix* pix = item.record.ToPix();
      const bool ok = pix != nullptr && pixWrite((base + ".png").c_str(), pix, IFF_PNG) == 0;
      pixDestroy(&pix);
      std::ofstream gt(base + ".gt.txt", std::ios::binary);
      gt << item.record.text << "\n";
      std::ofstream info(base + ".info.txt", std::ios::binary);
      info << item.record.font << "\t" << item.record.dpi << "\t" << item.degradations << "\n";
      if (!ok || !gt || !info) {
        fprintf(stderr, "Cannot write %s.png\n", base.c_str());
        return 1;
      }
    }
  }
  if (progress)
    fprintf(stderr, "\r%llu/%llu\n", static_cast<unsigned long long>(end - begin),
            static_cast<unsigned long long>(end - begin));
  // Closed before the counts are written, so a failed close is reported through the return value
  // and leaves no new counts file.
  if (!part.empty() && !writer.Close()) return 1;
  std::ofstream stats(stats_path);
  for (const auto& [name, n] : by_status) stats << "status\t" << name << "\t" << n << "\n";
  for (const auto& [name, n] : by_face) stats << "face\t" << name << "\t" << n << "\n";
  return stats ? 0 : 1;
}

int Run(const Options& options) {
  std::vector<FontFace> faces;
  std::string error;
  if (!ReadFontList(options.fonts, options.split, &faces, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!options.family.empty()) {
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [&](const FontFace& f) { return f.family != options.family; }),
                faces.end());
  }
  if (faces.empty()) {
    fprintf(stderr, "No font face in the list\n");
    return 1;
  }
  std::vector<std::string> texts;
  if (!options.line.empty()) {
    texts.push_back(FoldLineSpaces(options.line));
  } else {
    std::ifstream input(options.text_file, std::ios::binary);
    if (!input) {
      fprintf(stderr, "Cannot read %s\n", options.text_file.c_str());
      return 1;
    }
    std::string text;
    long number = 0;
    while (std::getline(input, text)) {
      if (number++ < options.start) continue;
      if (options.count >= 0 && static_cast<long>(texts.size()) >= options.count) break;
      texts.push_back(FoldLineSpaces(text));
    }
  }

  const int jobs =
      options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  if (!options.png_dir.empty() && mkdir(options.png_dir.c_str(), 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "Cannot create folder %s\n", options.png_dir.c_str());
    return 1;
  }
  const uint64_t total = texts.size() * static_cast<uint64_t>(options.variants);
  const int workers = static_cast<int>(std::min<uint64_t>(jobs, std::max<uint64_t>(total, 1)));
  // The drawing library is not safe to use from several threads at once, so
  // the work is shared among processes, each writing a part of the cache for a
  // contiguous range of items; the parts are joined in order.
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const uint64_t begin = total * w / workers;
    const uint64_t end = total * (w + 1) / workers;
    const std::string part = options.out.empty() ? "" : options.out + ".part" + std::to_string(w);
    const std::string stats = (options.out.empty() ? options.png_dir + "/render" : options.out) +
                              ".stats" + std::to_string(w);
    if (workers == 1) {
      if (RenderRange(options, faces, texts, begin, end, part, stats, true) != 0) return 1;
      break;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      fprintf(stderr, "Cannot start a worker process\n");
      return 1;
    }
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // do not outlive an interrupted run
      _exit(RenderRange(options, faces, texts, begin, end, part, stats, w == 0));
    }
    children.push_back(pid);
  }
  bool failed = false;
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed = true;
    }
  }
  if (failed) {
    fprintf(stderr, "A worker process failed\n");
    return 1;
  }

  std::map<std::string, long> by_status;
  std::map<std::string, long> by_face;
  LineCacheWriter writer;
  if (!options.out.empty() && !writer.Open(options.out)) return 1;
  for (int w = 0; w < workers; ++w) {
    const std::string part = options.out + ".part" + std::to_string(w);
    const std::string stats = (options.out.empty() ? options.png_dir + "/render" : options.out) +
                              ".stats" + std::to_string(w);
    if (!options.out.empty()) {
      LineCacheReader reader;
      if (!reader.Open(part) || !writer.Append(&reader)) return 1;
      remove(part.c_str());
    }
    std::ifstream counts(stats);
    std::string kind, name;
    long n;
    while (std::getline(counts, kind, '\t') && std::getline(counts, name, '\t') && counts >> n) {
      counts.ignore(1);
      (kind == "status" ? by_status : by_face)[name] += n;
    }
    remove(stats.c_str());
  }
  if (!options.out.empty() && !writer.Close()) return 1;
  for (const auto& [status, n] : by_status) fprintf(stderr, "%-24s %ld\n", status.c_str(), n);
  fprintf(stderr, "%zu faces used; fewest lines %ld\n", by_face.size(),
          by_face.empty()
              ? 0L
              : std::min_element(by_face.begin(), by_face.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->second);
  if (!options.out.empty()) {
    fprintf(stderr, "%llu lines in %s\n", static_cast<unsigned long long>(writer.count()),
            options.out.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace vellacore

int main(int argc, char** argv) {
  vellacore::Options options;
  int status = 0;
  if (!vellacore::ParseArguments(argc, argv, &options, &status)) return status;
  return vellacore::Run(options);
}
