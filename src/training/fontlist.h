// The list of font faces used to render training lines.
//
// Defines `FontFace` (family, weight/slant style, class, split) and
// `ReadFontList`, which parses the tab-separated list in
// scripts/training/fonts.txt into one face per (family, style).
#ifndef VELLACORE_TRAINING_FONTLIST_H_
#define VELLACORE_TRAINING_FONTLIST_H_

#include <string>
#include <vector>

namespace vellacore {

enum class FontStyle { kRegular, kBold, kItalic, kBoldItalic };

struct FontFace {
  std::string family;
  FontStyle style = FontStyle::kRegular;
  std::string font_class;  // serif, sans, mono, ... (informative)
  std::string split;       // "train" or "heldout"

  bool bold() const { return style == FontStyle::kBold || style == FontStyle::kBoldItalic; }
  bool italic() const { return style == FontStyle::kItalic || style == FontStyle::kBoldItalic; }
  // "Family" plus " Bold", " Italic" or " Bold Italic", used as the label of a line.
  std::string Name() const;
};

// Parses the font list text. Lines starting with '#' and blank lines are
// ignored. Returns false (with a message in *error) on a malformed line or an
// unknown style; faces are appended to *faces only when the whole text parses.
bool ParseFontList(const std::string& text, std::vector<FontFace>* faces, std::string* error);

// Reads and parses a font list file; split, when not empty, keeps only the
// faces of that split.
bool ReadFontList(const std::string& path, const std::string& split, std::vector<FontFace>* faces,
                  std::string* error);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_FONTLIST_H_
