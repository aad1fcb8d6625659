// Shared pieces of the fuzz targets: quiet diagnostics, inputs handed over as files, and the
// checks that turn a wrong output into a finding.
//
//   QuietDiagnostics   sends tprintf to the null device and silences the image library (set
//                      once, in LLVMFuzzerInitialize)
//   ScratchFile        a private file holding the input, for parsers that read by path
//   Check              aborts (a finding) with a message when a condition fails
//   IsValidUtf8        strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF
//   StripedLine        a grey line image of vertical strokes, a stand-in for a line of text
#pragma once

#include <allheaders.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ccutil/params.h"

namespace vellacore {
namespace fuzz {

inline void QuietDiagnostics() {
  SetParameter("debug_file", "/dev/null", CONSTRAINT_NONE, nullptr);
  setMsgSeverity(L_SEVERITY_NONE);
}

// One private folder per process, made on first use and removed at exit; files in it are
// rewritten for every input.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* dir = getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/vellacore-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    static std::string to_remove = pattern;
    atexit([] {
      const std::string command = "rm -rf '" + to_remove + "'";
      if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", to_remove.c_str());
    });
    return pattern;
  }();
  return folder;
}

inline std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  FILE* fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, fp) != size) abort();
  fclose(fp);
  return path;
}

inline void Check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "Fuzz check failed: %s\n", what);
  abort();
}

inline bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int length;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// White, with strokes every `step` pixels across the middle (an eighth of the width in from
// each side, a quarter of the height from top and bottom). The caller owns the image.
inline Pix* StripedLine(int width, int height, int step) {
  Pix* pix = pixCreate(width, height, 8);
  pixSetAllArbitrary(pix, 255);
  for (int x = width / 8; x < width - width / 8; x += step) {
    for (int y = height / 4; y < height - height / 4; ++y) pixSetPixel(pix, x, y, 0);
  }
  return pix;
}

}  // namespace fuzz
}  // namespace vellacore
