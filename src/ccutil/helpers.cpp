// helpers.cpp: classic-locale number formatting and parsing. See helpers.h.
//
// Notes:
//   (1) Formatting switches the calling thread to the "C" locale for the one
//       call (uselocale), so other threads and the process locale are left
//       alone.
#include "ccutil/helpers.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <locale.h>

namespace vellacore {

namespace {

// The "C" locale object, made once.
locale_t ClassicLocale() {
  static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

// Switches this thread to the classic locale for the lifetime of the object.
class ScopedClassicLocale {
 public:
  ScopedClassicLocale()
      : previous_(ClassicLocale() != nullptr ? uselocale(ClassicLocale()) : nullptr) {}
  ~ScopedClassicLocale() {
    if (previous_ != nullptr) uselocale(previous_);
  }

 private:
  locale_t previous_;
};

std::string VFormat(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof(small)) return std::string(small, needed);
  std::string result(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(&result[0], result.size(), format, args);
  result.resize(needed);
  return result;
}

}  // namespace

std::string FormatClassic(const char* format, ...) {
  ScopedClassicLocale classic;
  va_list args;
  va_start(args, format);
  std::string result = VFormat(format, args);
  va_end(args);
  return result;
}

std::string ToStringClassic(double value, int precision) {
  if (precision >= 0) return FormatClassic("%.*g", precision, value);
  // The shortest precision that reads back to the same value.
  for (int digits = 1; digits <= 17; ++digits) {
    std::string text = FormatClassic("%.*g", digits, value);
    double back;
    if (ParseDoubleClassic(text, &back) && back == value) return text;
  }
  return FormatClassic("%.17g", value);
}

bool ParseDoubleClassic(const std::string& text, double* value) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  double result;
  stream >> result;
  if (stream.fail()) return false;
  stream >> std::ws;
  if (!stream.eof()) return false;
  *value = result;
  return true;
}

bool ParseIntClassic(const std::string& text, int64_t* value) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  long long result;
  stream >> result;
  if (stream.fail()) return false;
  stream >> std::ws;
  if (!stream.eof()) return false;
  *value = static_cast<int64_t>(result);
  return true;
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace vellacore
