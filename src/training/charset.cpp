// charset.cpp: character counting and property set-up of training character sets.
#include "training/charset.h"

#include <vector>

#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"

#ifdef VELLACORE_HAVE_ICU
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>
#endif

namespace vellacore {

namespace {

// Decodes the code point at text[*pos], advancing *pos; negative on invalid UTF-8.
int32_t NextCodePoint(const std::string& text, size_t* pos) {
  // Keeps the first byte's position, because the validity check, the length and the decoding all
  // work from it while *pos moves on.
  const size_t start = *pos;
  const int offset = Utf8InvalidOffset(text.data() + start,
                                       std::min<int>(4, static_cast<int>(text.size() - start)));
  const int bytes = utf8_char_bytes(text[start]);
  // Fails on a bad lead byte, a character cut off by the end of text, or a bad byte inside this
  // character. The four-byte window may reach into the next character, so an offset at or past
  // bytes is left for the next call.
  if (bytes <= 0 || start + bytes > text.size() || (offset >= 0 && offset < bytes)) {
    *pos = start + 1;
    // Having moved one byte on, a caller's loop still makes progress and can pick up at the next
    // valid lead byte.
    return -1;
  }
  *pos = start + bytes;
  return static_cast<int32_t>(first_code_point(text.data() + start));
}

bool IsSpace(int32_t c) {
#ifdef VELLACORE_HAVE_ICU
  // U+FEFF lacks the Unicode White_Space property, so it is tested separately.
  return u_isUWhiteSpace(c) || c == 0xfeff;
#else
  // Without ICU, wider Unicode spaces such as U+2003 count as ordinary characters.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xa0;
#endif
}

std::string Utf8Of(int32_t c) { return code_points_to_utf8({static_cast<char32_t>(c)}); }

}  // namespace

void CountCharacters(const std::string& text, std::map<std::string, int64_t>* counts) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const int32_t c = NextCodePoint(text, &pos);
    // The first test drops control characters and also the -1 of invalid bytes; the last drops DEL
    // and the C1 controls.
    if (c < 0x20 || IsSpace(c) || (c >= 0x7f && c < 0xa0)) continue;
    ++(*counts)[text.substr(start, pos - start)];
  }
}

void BuildCharset(const std::map<std::string, int64_t>& counts, int64_t min_count,
                  UnicharSet* charset) {
  charset->Reset();
  // Ordering by code point makes the ids independent of the counts. Keys are expected to be single
  // characters, as CountCharacters makes them: two keys with the same first code point would
  // replace each other.
  std::map<char32_t, std::string> ordered;
  for (const auto& entry : counts) {
    if (entry.second < min_count) continue;
    ordered[first_code_point(entry.first.c_str())] = entry.first;
  }
  for (const auto& entry : ordered) {
    // Skips entries that charset already holds after Reset.
    if (!charset->contains_text(entry.second)) charset->insert_unichar(entry.second);
  }
  // Must follow the insertions, since case and mirror partners are looked up by id.
  SetCharacterProperties(charset);
}

void SetCharacterProperties(UnicharSet* charset) {
  for (UnicharId id = 0; id < charset->size(); ++id) {
    const std::string text = charset->text_of(id);
    const std::vector<char32_t> points = utf8_to_code_points(text);
    if (id < 3 || points.size() != 1) {
      // The specials and multi-character entries keep neutral properties.
      charset->set_script(id, "Common");
      // An entry without a partner refers to itself, so these ids are valid indexes.
      charset->set_other_case(id, id);
      charset->set_mirror(id, id);
      charset->set_direction(id, id == UNICHAR_SPACE ? UnicharSet::U_WHITE_SPACE_NEUTRAL
                                                     : UnicharSet::U_OTHER_NEUTRAL);
      continue;
    }
    const int32_t c = static_cast<int32_t>(points[0]);
#ifdef VELLACORE_HAVE_ICU
    charset->set_isalpha(id, u_isalpha(c));
    charset->set_islower(id, u_islower(c));
    charset->set_isupper(id, u_isupper(c) || u_istitle(c));
    charset->set_isdigit(id, u_isdigit(c));
    charset->set_ispunctuation(id, u_ispunct(c));
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    const char* name = U_SUCCESS(status) ? uscript_getName(script) : nullptr;
    // Combining marks such as U+0301 have the script Inherited and are filed under Common.
    if (name == nullptr || script == USCRIPT_INHERITED) name = "Common";
    charset->set_script(id, name);
    const int32_t other = u_islower(c) ? u_toupper(c) : u_isupper(c) ? u_tolower(c) : c;
    const UnicharId other_id = charset->id_of(Utf8Of(other));
    // If the set holds "q" but not "Q", "q" becomes its own other case.
    charset->set_other_case(id, other_id == INVALID_UNICHAR_ID ? id : other_id);
    const UnicharId mirror_id = charset->id_of(Utf8Of(u_charMirror(c)));
    charset->set_mirror(id, mirror_id == INVALID_UNICHAR_ID ? id : mirror_id);
    charset->set_direction(id, static_cast<int>(u_charDirection(c)));
#else
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    charset->set_isalpha(id, lower || upper);
    charset->set_islower(id, lower);
    charset->set_isupper(id, upper);
    charset->set_isdigit(id, digit);
    charset->set_ispunctuation(id, c < 0x80 && !lower && !upper && !digit && c > ' ');
    charset->set_script(id, lower || upper ? "Latin" : "Common");
    // ASCII cases lie 32 apart: 'a' is 97 and 'A' is 65.
    const UnicharId other_id = lower   ? charset->id_of(Utf8Of(c - 32))
                               : upper ? charset->id_of(Utf8Of(c + 32))
                                       : id;
    charset->set_other_case(id, other_id == INVALID_UNICHAR_ID ? id : other_id);
    charset->set_mirror(id, id);
    charset->set_direction(id, digit            ? UnicharSet::U_EUROPEAN_NUMBER
                               : lower || upper ? UnicharSet::U_LEFT_TO_RIGHT
                                                : UnicharSet::U_OTHER_NEUTRAL);
#endif
  }
  charset->finish_load();
}

std::string NormaliseLabelText(const std::string& text) {
  std::string result;
  size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    const size_t start = pos;
    const int32_t c = NextCodePoint(text, &pos);
    if (c < 0) continue;
    if (IsSpace(c)) {
      // A space is only noted here and written before the next kept character, so trailing
      // whitespace vanishes; the empty result check drops leading whitespace. For example " a \t b
      // " gives "a b".
      pending_space = !result.empty();
      continue;
    }
    if (pending_space) result += ' ';
    pending_space = false;
    result.append(text, start, pos - start);
  }
  return result;
}

}  // namespace vellacore
