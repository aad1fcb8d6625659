// vell_legacy_eval: measures the legacy engine on lone characters, as the command line reads
// them (engine mode 0 by default, page segmentation mode 10).
//
//   vell_legacy_eval --fonts FILE --faces "Family[:style],..." --datadir DIR [--lang eng]
//       [--size 12] [--oem 0] [--chars TEXT] [--show-errors] [--set NAME=VALUE]...
//       [--save-images DIR]
//
// Every character of LANG's neural character set (or of --chars) is rendered alone at 300 dpi
// in each named face (styles regular, bold, italic, bolditalic; default regular) and read
// back; prints the share read exactly, per face and in all, and beside it the share read
// up to the characters that a lone glyph cannot tell apart: once the engine takes a lone
// piece as its own line, size and position are gone, so c/C, o/O/0, s/S, v/V, w/W, x/X,
// z/Z, p/P, l/I/|, ,/’, ./· and the dashes differ only in the fonts that draw them
// differently. --save-images writes every rendered image to DIR (FACE-UTF8HEX.png, the
// folder must exist), so that a misreading can be read again with the command line.
#include <allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include "ccutil/helpers.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "training/fontlist.h"
#include "training/toolflags.h"
#include "training/linerenderer.h"

using namespace vellacore;

namespace {

const char* const kLoneGlyphGroups[] = {"cC", "oO0", "sS",  "vV", "wW", "xX",
                                        "zZ", "pP",  "lI|", ",’", ".·", "-–—−_"};

// True when both texts are single characters of one group.
bool LoneGlyphEquivalent(const std::string& a, const std::string& b) {
  for (const char* group : kLoneGlyphGroups) {
    std::vector<std::string> members;
    for (const char* p = group; *p != '\0';) {
      int length = 1;
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0xf0)
        length = 4;
      else if (c >= 0xe0)
        length = 3;
      else if (c >= 0xc0)
        length = 2;
      members.emplace_back(p, length);
      p += length;
    }
    bool has_a = false, has_b = false;
    for (const std::string& m : members) {
      has_a |= m == a;
      has_b |= m == b;
    }
    if (has_a && has_b) return true;
  }
  return false;
}

}  // namespace

const char kUsage[] =
    "Usage: vell_legacy_eval --fonts FILE --faces \"Family[:style],...\" --datadir DIR\n"
    "         [--lang eng] [--size 12] [--oem 0] [--chars TEXT] [--show-errors]\n"
    "         [--set NAME=VALUE]... [--save-images DIR]\n";

int main(int argc, char** argv) {
  std::string fonts_path, face_names, datadir, lang = "eng", chars, save_dir;
  double size = 12.0;
  int oem = 0;
  bool show_errors = false;
  std::vector<std::string> settings;
  ToolFlags flags(kUsage);
  flags.AddString("--fonts", &fonts_path);
  flags.AddString("--faces", &face_names);
  flags.AddString("--datadir", &datadir);
  flags.AddString("--lang", &lang);
  flags.AddDouble("--size", &size);
  flags.AddInt("--oem", &oem, 0, 3);
  flags.AddString("--chars", &chars);
  flags.AddSwitch("--show-errors", &show_errors);
  flags.AddStrings("--set", &settings);
  flags.AddString("--save-images", &save_dir);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  if (fonts_path.empty() || face_names.empty() || datadir.empty()) {
    std::fprintf(stderr, "vell_legacy_eval needs --fonts, --faces and --datadir\n%s", kUsage);
    return 1;
  }
  std::vector<FontFace> all_faces;
  std::string error;
  if (!ReadFontList(fonts_path, "", &all_faces, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<FontFace> faces;
  for (const std::string& entry : SplitText(face_names, ',')) {
    const size_t colon = entry.find(':');
    const std::string family = entry.substr(0, colon);
    const std::string style = colon == std::string::npos ? "regular" : entry.substr(colon + 1);
    FontFace face;
    face.family = family;
    face.style = style == "bold"         ? FontStyle::kBold
                 : style == "italic"     ? FontStyle::kItalic
                 : style == "bolditalic" ? FontStyle::kBoldItalic
                                         : FontStyle::kRegular;
    faces.push_back(face);
  }
  VelldataManager mgr;
  if (!mgr.LoadFile(datadir + "/" + lang + ".traineddata")) return 1;
  UnicharSet charset;
  TFile stream;
  stream.OpenBuffer(mgr.Component(VELLDATA_LSTM_UNICHARSET));
  if (!charset.load_from_stream(&stream)) return 1;
  std::vector<std::string> targets;
  if (chars.empty()) {
    // The special entries (space, "Joined", "|Broken|0|1") are no characters to render.
    for (int id = UNICHAR_BROKEN + 1; id < charset.size(); ++id) {
      const std::string text = charset.text_of(id);
      if (!text.empty() && text != " " && charset.get_fragment(id) == nullptr) {
        targets.push_back(text);
      }
    }
  } else {
    std::vector<UnicharId> ids;
    charset.encode_string(chars, false, &ids);
    for (UnicharId id : ids) {
      if (id > UNICHAR_BROKEN) targets.push_back(charset.text_of(id));
    }
  }
  VellBaseAPI api;
  if (api.Initialize(datadir.c_str(), lang.c_str(), static_cast<EngineMode>(oem)) != 0) return 1;
  api.SetSegmentationMode(PSM_SINGLE_CHAR);
  for (const std::string& setting : settings) {
    const size_t equals = setting.find('=');
    if (equals == std::string::npos || !api.SetParameterValue(setting.substr(0, equals).c_str(),
                                                              setting.substr(equals + 1).c_str())) {
      std::fprintf(stderr, "Cannot set %s\n", setting.c_str());
      return 1;
    }
  }
  LineRenderer renderer;
  int total = 0, right = 0, equivalent = 0;
  std::map<std::string, int> confusions;
  for (const FontFace& face : faces) {
    if (!renderer.FaceAvailable(face)) {
      std::fprintf(stderr, "Face %s is not installed\n", face.Name().c_str());
      return 1;
    }
    int face_total = 0, face_right = 0, face_equivalent = 0;
    for (const std::string& target : targets) {
      LineRenderOptions render;
      render.point_size = size;
      render.dpi = 300;
      render.margin_x = -1;
      render.margin_y = -1;
      RenderedLine line;
      if (renderer.Render(target, face, render, &line) != LineRenderStatus::kOk) continue;
      if (!save_dir.empty()) {
        std::string name = face.Name();
        for (char& c : name) {
          if (c == ' ' || c == '/') c = '_';
        }
        name += '-';
        for (unsigned char byte : target) {
          char hex[4];
          std::snprintf(hex, sizeof(hex), "%02x", byte);
          name += hex;
        }
        const std::string path = save_dir + "/" + name + ".png";
        if (pixWrite(path.c_str(), line.image, IFF_PNG) != 0) {
          std::fprintf(stderr, "Cannot write %s\n", path.c_str());
          return 1;
        }
      }
      api.SetImage(line.image);
      api.SetSourceResolution(300);
      char* text = api.GetPlainText();
      std::string got = text != nullptr ? text : "";
      delete[] text;
      while (!got.empty() && (got.back() == '\n' || got.back() == ' ')) got.pop_back();
      ++face_total;
      if (got == target) {
        ++face_right;
        ++face_equivalent;
      } else {
        if (LoneGlyphEquivalent(got, target)) ++face_equivalent;
        ++confusions[target + " -> " + got];
        if (show_errors)
          std::printf("%s: %s -> %s\n", face.Name().c_str(), target.c_str(), got.c_str());
      }
    }
    std::printf("%-32s %4d/%4d  %5.1f %%   up to lone-glyph twins %5.1f %%\n", face.Name().c_str(),
                face_right, face_total, face_total > 0 ? 100.0 * face_right / face_total : 0.0,
                face_total > 0 ? 100.0 * face_equivalent / face_total : 0.0);
    total += face_total;
    right += face_right;
    equivalent += face_equivalent;
  }
  std::printf("%-32s %4d/%4d  %5.1f %%   up to lone-glyph twins %5.1f %%\n", "all faces", right,
              total, total > 0 ? 100.0 * right / total : 0.0,
              total > 0 ? 100.0 * equivalent / total : 0.0);
  return 0;
}
