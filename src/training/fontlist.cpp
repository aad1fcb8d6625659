// Parsing of the training font list (see fontlist.h).
#include "training/fontlist.h"

#include <fstream>
#include <sstream>

namespace vellacore {

namespace {

// Turns tab-separated text into one face per family and style. Reading a file loads it whole,
// parses it into a local list and then copies over the faces of the wanted split; parsing cuts a
// line into four fields and the styles field at its commas. The caller's list is appended to after
// the whole text has parsed, so a failure leaves it as it was. Parse errors carry the line number,
// counted from 1.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  // getline yields no part after a final separator: "bold," gives one part and empty text gives
  // none, while "bold,,italic" gives an empty middle part, which the parser rejects as an unknown
  // style.
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string FontFace::Name() const {
  switch (style) {
    case FontStyle::kBold:
      return family + " Bold";
    case FontStyle::kItalic:
      return family + " Italic";
    case FontStyle::kBoldItalic:
      return family + " Bold Italic";
    case FontStyle::kRegular:
      break;
  }
  return family;
}

bool ParseFontList(const std::string& text, std::vector<FontFace>* faces, std::string* error) {
  std::vector<FontFace> parsed;
  int line_number = 0;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    ++line_number;
    // Trimming also removes the carriage return of CRLF line ends, which stays in the text because
    // the file is opened in binary mode.
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::vector<std::string> fields = Split(trimmed, '\t');
    if (fields.size() != 4 || Trim(fields[0]).empty()) {
      *error = "font list line " + std::to_string(line_number) +
               ": expected family, styles, class and split separated by tabs";
      return false;
    }
    const std::string split = Trim(fields[3]);
    if (split != "train" && split != "heldout") {
      *error =
          "font list line " + std::to_string(line_number) + ": unknown split \"" + split + "\"";
      return false;
    }
    for (const std::string& raw_style : Split(fields[1], ',')) {
      const std::string style = Trim(raw_style);
      // A fresh face per style: "regular,bold" on one line gives two faces that share family,
      // class and split.
      FontFace face;
      face.family = Trim(fields[0]);
      face.font_class = Trim(fields[2]);
      face.split = split;
      if (style == "regular") {
        face.style = FontStyle::kRegular;
      } else if (style == "bold") {
        face.style = FontStyle::kBold;
      } else if (style == "italic") {
        face.style = FontStyle::kItalic;
      } else if (style == "bolditalic") {
        face.style = FontStyle::kBoldItalic;
      } else {
        *error =
            "font list line " + std::to_string(line_number) + ": unknown style \"" + style + "\"";
        return false;
      }
      parsed.push_back(face);
    }
  }
  faces->insert(faces->end(), parsed.begin(), parsed.end());
  return true;
}

bool ReadFontList(const std::string& path, const std::string& split, std::vector<FontFace>* faces,
                  std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read font list " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::vector<FontFace> all;
  if (!ParseFontList(buffer.str(), &all, error)) return false;
  for (const FontFace& face : all) {
    // An empty split matches every face, so the whole list is kept.
    if (split.empty() || face.split == split) faces->push_back(face);
  }
  return true;
}

}  // namespace vellacore
