// Ambiguity tables: known confusions of the character classifier ("rn" read for "m"), read
// from the built-in universal table and from a language's unicharambigs component.
//
// Defines:
//   AmbigType        replaceable, definite, case or dangerous
//   AmbigEntry        one table line: wrong n-gram, correct text and its characters, type
//   UnicharAmbigs    the dangerous and replaceable tables indexed by the first wrong
//                    character, the one-to-one definite table and the adaptation lists
//   kUniversalAmbigs the built-in table read before every language's own
//
// Notes:
//   (1) File form: an optional first line "vN" (version N, else 0). From version 2 a line is
//       "wrong correct type" with single spaces; before that tab- or space-separated tokens:
//       the wrong count, the wrong characters, the correct count, the correct characters and
//       (version 1) the type. Bad lines are skipped, reported only with a debug level.
//   (2) The correct text is kept as its characters' ids: a correct text of several characters
//       (an n-gram) needs no entry of its own in the character set.
//   (3) A single-character pair whose two sides differ only in case is a case ambiguity,
//       whatever type the line gives; the type as written still decides which table it
//       enters.
#pragma once

#include <string>
#include <vector>

#include "ccutil/unicharset.h"

namespace vellacore {

class TFile;
class UnicharSet;

enum AmbigType {
  DANGEROUS_AMBIG = 0,
  REPLACE_AMBIG = 1,
  DEFINITE_AMBIG = 2,
  CASE_AMBIG = 4,
};

// At most this many characters on either side of an ambiguity.
constexpr int kMaxAmbigSize = 10;
// Longest line of an ambiguity file, without its line end.
constexpr int kMaxAmbigLineLength = 669;

struct AmbigEntry {
  std::vector<UnicharId> wrong_ngram;
  std::string correct_text;
  std::vector<UnicharId> correct_ids;  // the characters of correct_text
  int type = DANGEROUS_AMBIG;

  // Whether the correct text is several characters standing for one wrong blob's reading.
  bool CorrectIsNgram() const { return correct_ids.size() > 1; }
  bool operator<(const AmbigEntry& other) const;
  bool operator==(const AmbigEntry& other) const;
};

class UnicharAmbigs {
 public:
  // Empty tables sized to the character set.
  void InitForCharset(const UnicharSet& charset);
  // Reads a table in the file form; returns the number of lines stored. With adaption, the
  // adaptation lists are filled too. Lines longer than kMaxAmbigLineLength are read in pieces.
  int Load(TFile* fp, const UnicharSet& charset, int debug_level, bool adaption);
  int LoadText(const std::string& text, const UnicharSet& charset, int debug_level, bool adaption);
  // The built-in table (debug level 0, no adaptation lists).
  int LoadUniversal(const UnicharSet& charset);

  // Entries whose wrong n-gram starts with id (empty for an unknown id).
  const std::vector<AmbigEntry>& Dangerous(UnicharId id) const;
  const std::vector<AmbigEntry>& Replaceable(UnicharId id) const;
  // Correct characters of the one-to-one definite ambiguities of a wrong character.
  const std::vector<UnicharId>& OneToOneDefinite(UnicharId id) const;
  // Adaptation lists: correct characters of a wrong one (descending, no duplicates), and the
  // reverse.
  const std::vector<UnicharId>& AmbigsForAdaption(UnicharId id) const;
  const std::vector<UnicharId>& ReverseAmbigsForAdaption(UnicharId id) const;

  int size() const { return stored_; }
  bool empty() const { return stored_ == 0; }

 private:
  bool ParseLine(const std::string& line, int version, int line_number, const UnicharSet& charset,
                 int debug_level, AmbigEntry* entry) const;
  void Store(AmbigEntry entry, int written_type, bool adaption);

  std::vector<std::vector<AmbigEntry>> dangerous_;
  std::vector<std::vector<AmbigEntry>> replaceable_;
  std::vector<std::vector<UnicharId>> one_to_one_;
  std::vector<std::vector<UnicharId>> adaption_;
  std::vector<std::vector<UnicharId>> reverse_adaption_;
  int stored_ = 0;
};

extern const char kUniversalAmbigs[];

}  // namespace vellacore
