// charset.h: building a character set (UnicharSet) from training text.
//
// Defines:
//   CharsetOptions       minimum count, and whether to keep characters of every script
//   CountCharacters      grapheme (code point) counts of UTF-8 text, NFC, whitespace dropped
//   BuildCharset         a UnicharSet of the counted characters with their properties
//   SetCharacterProperties  alpha/lower/upper/digit/punctuation, script, case pair, direction and
//                        mirror of every entry (from ICU when built with it, else ASCII rules)
//
// Notes:
//   (1) Entries are single code points: Latin text needs no combining sequences, and a
//       pass-through recoder then gives one network output per character.
//   (2) The space (id 0) stands for every run of whitespace in labels.
#ifndef VELLACORE_TRAINING_CHARSET_H_
#define VELLACORE_TRAINING_CHARSET_H_

#include <cstdint>
#include <map>
#include <string>

namespace vellacore {

class UnicharSet;

// Adds the code points of text (UTF-8) to counts; invalid bytes and whitespace are skipped.
void CountCharacters(const std::string& text, std::map<std::string, int64_t>* counts);

// Resets charset to the characters counted at least min_count times, sorted by code point, then
// sets their properties.
void BuildCharset(const std::map<std::string, int64_t>& counts, int64_t min_count,
                  UnicharSet* charset);

// Sets properties, scripts, other case, direction and mirror of every entry of charset and calls
// its finish_load.
void SetCharacterProperties(UnicharSet* charset);

// Text normalised as labels use it: whitespace runs become one space, ends trimmed.
std::string NormaliseLabelText(const std::string& text);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_CHARSET_H_
