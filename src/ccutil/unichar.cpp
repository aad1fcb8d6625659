// unichar.cpp: Utf8Char and the UTF-8 helpers. See unichar.h.
#include "ccutil/unichar.h"

#include <cstring>

#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Offsets subtracted after accumulating a character's bytes 6 bits at a
// time; they remove the length-marker bits of each byte in one step.
constexpr uint32_t kUtf8Offsets[4] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u};

// These are the bytes of the form 10xxxxxx, which carry six payload bits each.
bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Decodes n bytes by the table method; bytes are not validated.
char32_t DecodeTable(const unsigned char* bytes, int n) {
  // For C3 A9, 0xC3 shifted by 6 is 0x30C0, adding 0xA9 gives 0x3169, and subtracting 0x3080
  // leaves 0xE9. n must be 1 to 4, as it selects the offset.
  uint32_t code = 0;
  for (int i = 0; i < n; ++i) {
    code += bytes[i];
    if (i + 1 < n) code <<= 6;
  }
  return static_cast<char32_t>(code - kUtf8Offsets[n - 1]);
}

// Step of the character at position, or 0 when it is illegal or runs past
// end (end == nullptr: zero-terminated text; a zero byte is never a
// continuation byte, so such texts cannot be overrun either).
int LegalStep(const char* position, const char* end) {
  // Only the byte structure is tested: overlong forms and surrogates pass here, unlike in
  // Utf8InvalidOffset(). A zero byte is a legal one-byte character, so a walk without an end has
  // to test for the terminator itself.
  if (end != nullptr && position >= end) return 0;
  auto first = static_cast<unsigned char>(*position);
  int step = utf8_char_bytes(first);
  if (step == 0) return 0;
  // The remaining room is compared before the continuation bytes are read, so a character cut off
  // by end is rejected without touching bytes beyond it.
  if (end != nullptr && end - position < step) return 0;
  for (int i = 1; i < step; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(position[i]))) return 0;
  }
  return step;
}

}  // namespace

// The result is a claim made by the first byte alone. Callers still have to check that the
// following bytes exist and, where it matters, that they are continuation bytes.
int utf8_char_bytes(unsigned char first_byte) {
  if (first_byte < 0x80) return 1;
  if (first_byte < 0xC0) return 0;
  if (first_byte < 0xE0) return 2;
  if (first_byte < 0xF0) return 3;
  if (first_byte < 0xF8) return 4;
  return 0;
}

// Zero padding is part of the representation: utf8_len() looks for it and operator== compares it.
Utf8Char::Utf8Char() { std::memset(bytes_, 0, sizeof(bytes_)); }

Utf8Char::Utf8Char(const char* text, int length) : Utf8Char() {
  if (text == nullptr) return;
  if (length < 0) {
    // Counting stops at 30 because no more can be stored. If that cuts a character in half, the
    // loop below drops it whole.
    length = 0;
    while (length < kMaxUnicharLen && text[length] != '\0') ++length;
  }
  int used = 0;
  while (used < length) {
    auto first = static_cast<unsigned char>(text[used]);
    int step = utf8_char_bytes(first);
    // After 29 ASCII bytes a two-byte character would end at 31, so copying stops at 29.
    // Characters are never split; everything from the first one that does not fit is dropped.
    if (step == 0 || used + step > length || used + step > kMaxUnicharLen) break;
    bool whole = true;
    for (int i = 1; i < step; ++i) {
      if (!IsContinuation(static_cast<unsigned char>(text[used + i]))) whole = false;
    }
    if (!whole) break;
    std::memcpy(bytes_ + used, text + used, step);
    used += step;
  }
  // At 30 bytes the last place holds text, so no length is stored and utf8_len() has to infer it.
  if (used < kMaxUnicharLen) bytes_[kMaxUnicharLen - 1] = static_cast<char>(used);
}

// The first byte takes the length marker and the top bits, and each later byte takes six more.
// U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC. Surrogates are encoded like
// other three-byte values.
Utf8Char Utf8Char::FromCodePoint(char32_t code_point) {
  Utf8Char result;
  uint32_t cp = static_cast<uint32_t>(code_point);
  unsigned char* out = reinterpret_cast<unsigned char*>(result.bytes_);
  int length;
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    length = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 2;
  } else if (cp <= 0xFFFF) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 3;
  } else if (cp <= 0x10FFFF) {
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 4;
  } else {
    length = 0;
  }
  // At most four bytes are used, so byte 29 is free for the length. It also separates U+0000, a
  // text of length 1, from the empty text.
  result.bytes_[kMaxUnicharLen - 1] = static_cast<char>(length);
  return result;
}

int Utf8Char::utf8_len() const {
  // Byte 29 holds the length only when everything from there to byte 28 is
  // padding; otherwise it is the last byte of a full-length text.
  int candidate = static_cast<unsigned char>(bytes_[kMaxUnicharLen - 1]);
  // A full text ending in 'A' has 65 here, and one ending in a continuation byte has at least 128,
  // so both give 30. A last byte below 30, such as a newline (10), needs the padding test that
  // follows.
  if (candidate >= kMaxUnicharLen) return kMaxUnicharLen;
  for (int i = candidate; i < kMaxUnicharLen - 1; ++i) {
    if (bytes_[i] != 0) return kMaxUnicharLen;
  }
  return candidate;
}

char32_t Utf8Char::first_code_point() const {
  int length = utf8_len();
  if (length == 0) return 0;
  int step = utf8_char_bytes(static_cast<unsigned char>(bytes_[0]));
  if (step == 0 || step > length) return 0;
  return DecodeTable(reinterpret_cast<const unsigned char*>(bytes_), step);
}

bool Utf8Char::operator==(const Utf8Char& other) const {
  // Comparing all 30 bytes works because unused places are zero and the length byte takes part.
  return std::memcmp(bytes_, other.bytes_, sizeof(bytes_)) == 0;
}

char32_t first_code_point(const char* text) {
  int step = utf8_char_bytes(static_cast<unsigned char>(text[0]));
  if (step == 0) return 0;
  for (int i = 1; i < step; ++i) {
    if (text[i] == '\0') return 0;  // truncated: never read past the end
  }
  return DecodeTable(reinterpret_cast<const unsigned char*>(text), step);
}

std::vector<char32_t> utf8_to_code_points(const std::string& text) {
  std::vector<char32_t> code_points;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  for (size_t i = 0; i < size;) {
    int step = utf8_char_bytes(bytes[i]);
    // The result is all or nothing: characters already decoded are discarded when a later one has
    // an illegal first byte or is cut off. An empty result therefore does not distinguish bad text
    // from empty text.
    if (step == 0 || i + step > size) return {};
    code_points.push_back(DecodeTable(bytes + i, step));
    i += step;
  }
  return code_points;
}

std::string code_points_to_utf8(const std::vector<char32_t>& code_points) {
  std::string text;
  // utf8_str() goes by the stored length, so U+0000 adds a zero byte instead of vanishing.
  for (char32_t cp : code_points) text += Utf8Char::FromCodePoint(cp).utf8_str();
  return text;
}

int Utf8InvalidOffset(const char* text, int length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < length;) {
    int step = utf8_char_bytes(bytes[i]);
    // The offset returned is where the faulty character starts, even if a later byte of it is
    // wrong: 'a' followed by a lone C3 gives 1.
    if (step == 0 || i + step > length) return i;
    for (int k = 1; k < step; ++k) {
      if (!IsContinuation(bytes[i + k])) return i;
    }
    // Decoding waits until the continuation bytes are checked, since the table offsets assume
    // their marker bits. One-byte characters need no range test.
    if (step > 1) {
      uint32_t cp = DecodeTable(bytes + i, step);
      static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
      // The minimum for the step catches overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80
      // decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000, above the Unicode range.
      if (cp < kMinimum[step] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    }
    i += step;
  }
  return -1;
}

char32_t Utf8Iterator::operator*() const {
  // At end_ the step is also 0, so reading there warns and yields a space. The position does not
  // move.
  int step = LegalStep(position_, end_);
  if (step == 0) {
    tprintf("WARNING: Illegal UTF8 encountered\n");
    return ' ';
  }
  return DecodeTable(reinterpret_cast<const unsigned char*>(position_), step);
}

Utf8Iterator& Utf8Iterator::operator++() {
  int step = LegalStep(position_, end_);
  if (step == 0) {
    tprintf("ERROR: Illegal UTF8 encountered.\n");
    for (int i = 0; i < 5 && position_[i] != '\0' && (end_ == nullptr || position_ + i < end_);
         ++i) {
      tprintf("Index %d char = 0x%x\n", i, static_cast<unsigned char>(position_[i]));
    }
    // One byte guarantees progress and lets the walk find the next first byte. For E2 82 41, E2
    // and 82 are each reported and passed, then 'A' is read normally.
    step = 1;
  }
  position_ += step;
  return *this;
}

int Utf8Iterator::copy_utf8(char* buffer) const {
  int step = LegalStep(position_, end_);
  if (step == 0) {
    tprintf("WARNING: Illegal UTF8 encountered\n");
    buffer[0] = ' ';
    return 1;
  }
  // No terminator is written, so the caller must use the returned count.
  std::memcpy(buffer, position_, step);
  return step;
}

std::string Utf8Iterator::utf8_str() const {
  // Four bytes are enough because a legal step is never longer and the substitute is a single
  // space.
  char buffer[4];
  int length = copy_utf8(buffer);
  return std::string(buffer, length);
}

int Utf8Iterator::char_byte_count() const {
  int step = LegalStep(position_, end_);
  if (step == 0) {
    tprintf("WARNING: Illegal UTF8 encountered\n");
    // This matches the one-byte step of operator++, so byte offsets summed from these counts stay
    // in line with the iterator on illegal text.
    return 1;
  }
  return step;
}

}  // namespace vellacore
