// unichar.h: UTF-8 helpers and Utf8Char, a small value holding one unichar
// (up to kMaxUnicharLen bytes of UTF-8).
//
// Defines:
//   Utf8Char                       fixed 30-byte UTF-8 text value
//   utf8_char_bytes                byte count from a first byte
//   utf8_to_code_points, code_points_to_utf8
//   Utf8InvalidOffset              strict validation of a whole text
//   Utf8Iterator                   read-only walk over the characters of a text
//
// Notes:
//   (1) Utf8Char keeps its length in byte 29 when shorter than 30 bytes and
//       is not zero-terminated at full length; use utf8_str() for a string.
//   (2) Illegal UTF-8 is never fatal: the iterator reports it via tprintf and
//       substitutes a space or steps one byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellacore {

constexpr int kMaxUnicharLen = 30;

// Bytes in the character started by first_byte: 1, 2, 3 or 4, or 0 when the
// byte cannot start a character (0x80..0xBF, 0xF8..0xFF).
int utf8_char_bytes(unsigned char first_byte);
inline int utf8_char_bytes(char first_byte) {
  return utf8_char_bytes(static_cast<unsigned char>(first_byte));
}

class Utf8Char {
 public:
  Utf8Char();
  // Whole characters of text while each fits within 30 bytes; length < 0
  // means up to the first zero byte. Stops at an illegal first byte or a
  // character with bad continuation bytes.
  Utf8Char(const char* text, int length);
  explicit Utf8Char(const std::string& text) : Utf8Char(text.c_str(), -1) {}
  // Encodes one code point; values above 0x10FFFF give the empty text.
  static Utf8Char FromCodePoint(char32_t code_point);

  int utf8_len() const;
  // The bytes (not zero-terminated when utf8_len() == 30).
  const char* utf8() const { return bytes_; }
  std::string utf8_str() const { return std::string(bytes_, utf8_len()); }
  bool empty() const { return utf8_len() == 0; }
  // Code point of the first character (continuation bytes not validated);
  // 0 for the empty text.
  char32_t first_code_point() const;

  bool operator==(const Utf8Char& other) const;
  bool operator!=(const Utf8Char& other) const { return !(*this == other); }

 private:
  char bytes_[kMaxUnicharLen];
};

// Code point decoded from the character at text (up to 4 bytes; continuation
// bytes not validated); 0 for an illegal first byte.
char32_t first_code_point(const char* text);

// The code points of text; any illegal first byte makes the result empty.
std::vector<char32_t> utf8_to_code_points(const std::string& text);
// Concatenated UTF-8 of the code points (invalid ones contribute nothing).
std::string code_points_to_utf8(const std::vector<char32_t>& code_points);

// Byte offset of the first byte that breaks strict UTF-8 (bad lead byte,
// bad or missing continuation, overlong form, surrogate, above U+10FFFF),
// or -1 when the whole text is valid.
int Utf8InvalidOffset(const char* text, int length);
inline int Utf8InvalidOffset(const std::string& text) {
  return Utf8InvalidOffset(text.data(), static_cast<int>(text.size()));
}

// Read-only iterator over the characters of a UTF-8 text.
class Utf8Iterator {
 public:
  Utf8Iterator() = default;
  // end bounds every step (a truncated character never steps past it); with
  // end == nullptr the text must be zero-terminated.
  Utf8Iterator(const char* position, const char* end) : position_(position), end_(end) {}

  // Current code point, or ' ' (with a warning) on an illegal byte.
  char32_t operator*() const;
  // Steps over the current character, or one byte (with an error report)
  // when it is illegal.
  Utf8Iterator& operator++();
  // Copies the character's bytes to buffer (room for 4) and returns the
  // count; an illegal byte writes ' ' and returns 1.
  int copy_utf8(char* buffer) const;
  std::string utf8_str() const;
  // Step to the next character (1 with a warning when illegal).
  int char_byte_count() const;

  const char* position() const { return position_; }
  bool operator==(const Utf8Iterator& other) const { return position_ == other.position_; }
  bool operator!=(const Utf8Iterator& other) const { return position_ != other.position_; }

 private:
  const char* position_ = nullptr;
  const char* end_ = nullptr;
};

inline Utf8Iterator Utf8Begin(const char* text, int length) {
  return Utf8Iterator(text, text + length);
}
inline Utf8Iterator Utf8End(const char* text, int length) {
  return Utf8Iterator(text + length, text + length);
}

}  // namespace vellacore
