// Tests of the UTF-8 helpers and Utf8Char.
#include "ccutil/unichar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellacore {
namespace {

// Checks UTF-8 handling at two levels of strictness, mostly with tables of inputs at the edges of
// the encoding. The length lookup judges a character by its first byte alone, so it accepts 0xC0
// and 0xF7, which can never start a legal character; Utf8InvalidOffset is the check that refuses
// overlong forms, surrogates and values above U+10FFFF. The ways of failing differ too: Utf8Char
// keeps the characters before a fault, the vector conversion returns nothing, and the iterator
// reports the fault and goes on.
TEST(Utf8Test, CharBytesFromFirstByte) {
  struct Case {
    unsigned char byte;
    int bytes;
  };
  const Case cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
                        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_char_bytes(c.byte), c.bytes) << std::hex << int{c.byte};
  }
}

TEST(Utf8Test, CodePointEncodingAndDecoding) {
  struct Case {
    char32_t code_point;
    std::string utf8;
  };
  // The values sit where the encoded length changes: 0x7FF is the last of two bytes, 0x800 the
  // first of three, 0xFFFF the last of three. As an example, 0x20AC splits into the bits 0010,
  // 000010 and 101100, giving E2 82 AC. The last value lies past the Unicode range and encodes to
  // nothing.
  const Case cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    Utf8Char character = Utf8Char::FromCodePoint(c.code_point);
    EXPECT_EQ(character.utf8_str(), c.utf8);
    EXPECT_EQ(character.utf8_len(), static_cast<int>(c.utf8.size()));
    // An empty result has no first character to decode.
    if (!c.utf8.empty()) {
      EXPECT_EQ(character.first_code_point(), c.code_point);
      EXPECT_EQ(first_code_point(c.utf8.c_str()), c.code_point);
    }
  }
  EXPECT_TRUE(Utf8Char::FromCodePoint(0x110000) == Utf8Char());
}

TEST(Utf8Test, Utf8CharFromTextCopiesWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    int length;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";
  std::string eleven_euros;
  for (int i = 0; i < 11; ++i) eleven_euros += euro;  // 33 bytes
  // A length of -1 takes the text up to its null. Where "a" plus a euro sign is cut at 3 bytes,
  // the euro needs 4, so its two bytes are dropped. Ten euros fill the 30 bytes exactly. Some
  // literals are split because a hex escape would otherwise swallow the letters after it.
  const Case cases[] = {
      {"plain", "abc", -1, "abc"},
      {"length limits", "abcdef", 2, "ab"},
      {"stops at an illegal byte",
       "ab\xFF"
       "cd",
       -1, "ab"},
      {"stops at a bad continuation",
       "a\xC3"
       "b",
       4, "a"},
      {"character cut by the length", "a" + euro, 3, "a"},
      {"at most 30 bytes of whole characters", eleven_euros, 33, eleven_euros.substr(0, 30)},
      {"a 31st byte is dropped", std::string(31, 'x'), 31, std::string(30, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Char character(c.text.c_str(), c.length);
    EXPECT_EQ(character.utf8_str(), c.expected);
  }
}

TEST(Utf8Test, FullLengthTextEndingInASmallByteKeepsItsLength) {
  // Byte 29 of a 30-byte text may look like a stored length.
  std::string text(29, 'a');
  text += '\x05';
  Utf8Char character(text.c_str(), 30);
  // Reading the last byte as a length would give 5 here instead of 30.
  EXPECT_EQ(character.utf8_len(), 30);
  EXPECT_EQ(character.utf8_str(), text);
}

TEST(Utf8Test, CodePointVectors) {
  // One character of each length from one to four bytes, so 10 bytes become 4 code points.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::vector<char32_t> expected = {0x61, 0xE9, 0x20AC, 0x1F600};
  EXPECT_EQ(utf8_to_code_points(text), expected);
  EXPECT_EQ(code_points_to_utf8(expected), text);
  // One illegal byte discards the whole result, including the "ab" before it. An empty vector
  // therefore means either empty text or illegal text, and a caller must tell them apart.
  EXPECT_TRUE(utf8_to_code_points("ab\xFF"
                                  "c")
                  .empty());
  EXPECT_TRUE(utf8_to_code_points("ab\xE2\x82").empty());  // truncated at the end
  EXPECT_TRUE(utf8_to_code_points("").empty());
}

TEST(Utf8Test, StrictValidation) {
  struct Case {
    std::string text;
    int offset;
  };
  // The offset is where the faulty character starts, not where the fault shows: in "a\xC3(" the
  // wrong byte is at 2 but the answer is 1. The value -1 means valid text.
  const Case cases[] = {
      {"plain \xC3\xA9", -1},  {"ab\x80", 2},  // stray continuation
      {"a\xC3(", 1},                           // bad continuation
      {"\xC0\xAF", 0},                         // overlong
      {"x\xED\xA0\x80", 1},                    // surrogate
      {"\xF4\x90\x80\x80", 0},                 // above U+10FFFF
      {"ok\xE2\x82", 2},                       // truncated
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8InvalidOffset(c.text), c.offset) << c.text;
  }
}

TEST(Utf8Test, IteratorWalksAndSurvivesIllegalBytes) {
  const std::string text =
      "a\xC3\xA9\xFF"
      "b\xE2\x82";
  std::vector<char32_t> seen;
  std::vector<int> steps;
  // Capture has to begin before the walk, since the iterator writes its messages as it meets the
  // illegal bytes.
  testing::internal::CaptureStderr();
  Utf8Iterator end = Utf8End(text.data(), static_cast<int>(text.size()));
  for (Utf8Iterator it = Utf8Begin(text.data(), static_cast<int>(text.size())); it != end; ++it) {
    seen.push_back(*it);
    steps.push_back(it.char_byte_count());
    // Ends the loop if the iterator ever fails to advance or steps over the end.
    if (seen.size() > 10) break;
  }
  std::string messages = testing::internal::GetCapturedStderr();
  // The illegal 0xFF and the truncated euro sign (two bytes) read as spaces.
  const std::vector<char32_t> expected = {0x61, 0xE9, ' ', 0x62, ' ', ' '};
  EXPECT_EQ(seen, expected);
  // Illegal bytes are passed one at a time, so the steps add up to the 7 bytes of the text and the
  // walk lands exactly on the end.
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 1, 1, 1, 1}));
  EXPECT_NE(messages.find("WARNING: Illegal UTF8 encountered\n"), std::string::npos);
  EXPECT_NE(messages.find("ERROR: Illegal UTF8 encountered.\nIndex 0 char = 0xff\n"),
            std::string::npos);

  char buffer[4];
  Utf8Iterator second(text.data() + 1, text.data() + text.size());
  EXPECT_EQ(second.copy_utf8(buffer), 2);
  // The string is built with the returned count, so nothing here depends on a closing null in the
  // buffer.
  EXPECT_EQ(std::string(buffer, 2), "\xC3\xA9");
}

}  // namespace
}  // namespace vellacore
