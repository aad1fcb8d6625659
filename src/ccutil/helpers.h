// helpers.h: small numeric and text helpers used across the engine.
//
// Defines:
//   ClipToRange, UpdateRange, IntCastRounded, DivRounded, Modulo   arithmetic
//   ReverseN, ReverseBytes                                          byte order
//   FormatClassic, ToStringClassic, ParseDoubleClassic,
//   ParseIntClassic                                                 numbers as text
//   SplitText                                                       text splitting
//
// Notes:
//   (1) Every number written to or read from text goes through the *Classic
//       helpers, which use the classic "C" locale whatever the process locale
//       is, so files and outputs do not change with the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace vellacore {

// x clipped into [lower, upper]; lower wins if the range is inverted.
template <typename T>
inline T ClipToRange(const T& x, const T& lower, const T& upper) {
  if (x < lower) return lower;
  if (x > upper) return upper;
  return x;
}

// Widens [*lower, *upper] to include x.
template <typename T1, typename T2>
inline void UpdateRange(const T1& x, T2* lower, T2* upper) {
  if (x < *lower) *lower = x;
  if (x > *upper) *upper = x;
}

// Widens [*lower, *upper] to include [x_lo, x_hi].
template <typename T1, typename T2>
inline void UpdateRange(const T1& x_lo, const T1& x_hi, T2* lower, T2* upper) {
  if (x_lo < *lower) *lower = x_lo;
  if (x_hi > *upper) *upper = x_hi;
}

// Rounds half away from zero. Values outside int saturate instead of being
// undefined behaviour; NaN gives 0.
inline int IntCastRounded(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return x >= 0.0 ? static_cast<int>(x + 0.5) : -static_cast<int>(-x + 0.5);
}
inline int IntCastRounded(float x) { return IntCastRounded(static_cast<double>(x)); }

// a / b rounded to the nearest integer, halves away from zero. b must not be 0.
inline int DivRounded(int a, int b) {
  if (b < 0) return -DivRounded(a, -b);
  return a >= 0 ? (a + b / 2) / b : (a - b / 2) / b;
}

// Mathematical modulus: the result has the sign of b (0 <= result < b for b > 0).
inline int Modulo(int a, int b) { return (a % b + b) % b; }

// Reverses num_bytes bytes in place (byte-order swap of one item).
inline void ReverseN(void* ptr, int num_bytes) {
  auto* bytes = static_cast<unsigned char*>(ptr);
  for (int i = 0, j = num_bytes - 1; i < j; ++i, --j) {
    unsigned char tmp = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = tmp;
  }
}

// The value with its bytes in the opposite order.
template <typename T>
inline T ReverseBytes(T value) {
  static_assert(std::is_trivially_copyable<T>::value, "byte reversal of a plain value");
  ReverseN(&value, sizeof(value));
  return value;
}

// printf-style formatting in the classic locale (decimal point '.', no
// grouping), whatever locale the process has set.
std::string FormatClassic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shortest round-trip-safe text of a double ("%.17g" trimmed) or, with
// precision >= 0, "%.*g" with that precision; classic locale.
std::string ToStringClassic(double value, int precision = -1);

// Parses the whole text (leading/trailing blanks allowed) as a number in the
// classic locale. Returns false, leaving *value unchanged, on any junk or range
// error.
bool ParseDoubleClassic(const std::string& text, double* value);
bool ParseIntClassic(const std::string& text, int64_t* value);

// Splits text at each separator character; empty pieces are kept.
std::vector<std::string> SplitText(const std::string& text, char separator);

}  // namespace vellacore
