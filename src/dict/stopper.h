// The stopper: whether a word choice is trusted enough to end the search for better
// segmentations, and the ambiguity check that keeps a word whose known confusions would
// spell another dictionary word from being trusted.
//
// Defines:
//   CertaintiesAreUniform  no character is far less certain than the others
//   AcceptableChoice       the certainty threshold of dictionary and other words, the x-height
//                          decision and the uniformity test together
//   DangerRecord           a stretch of blobs an ambiguity covers (the search's fix points)
//   AmbigCandidate         one candidate character of a position, or one piece of one
//   DictionaryWord         the best dictionary word found from candidate lists
//   BestDictionaryWord     the dictionary permutation over candidate lists
//   NoDangerousAmbig       replaces replaceable confusions, then checks the dangerous ones
//
// Notes:
//   (1) An ambiguity candidate costs -1, a position's own character 0: only a word that uses
//       an ambiguity can come out of the permutation with a negative rating, and such a word
//       makes the choice ambiguous.
//   (2) The permutation is bounded by the dictionary's max_permuter_attempts and by 128
//       positions; its recursion depth is the number of positions.
#pragma once

#include <vector>

#include "ccutil/unicharset.h"

namespace vellacore {

class Dict;
class MATRIX;
class WERD_CHOICE;

// x-height decisions of a word.
enum XHeightConsistency { XH_GOOD, XH_SUBNORMAL, XH_INCONSISTENT };

// allowable_badness: the spread allowed, in standard deviations of the other characters.
bool CertaintiesAreUniform(const Dict& dict, const WERD_CHOICE& choice, double allowable_badness);
// dangerous_ambig: an ambiguity test found a dangerous alternative spelling.
bool AcceptableChoice(const Dict& dict, const WERD_CHOICE& choice, XHeightConsistency xheight,
                      bool dangerous_ambig, double allowable_badness);

struct DangerRecord {
  int begin = 0;  // first blob
  int end = 0;    // one past the last blob
  bool dangerous = false;
  bool correct_is_ngram = false;
};

struct AmbigCandidate {
  std::vector<UnicharId> ids;  // the character (several for an n-gram)
  int piece = 0;               // which piece of ids this position holds
  int pieces = 1;              // over how many positions ids is spread
  float rating = 0.0f;
  float certainty = 0.0f;
  bool ambiguity = false;  // comes from an ambiguity table
};

struct DictionaryWord {
  // One entry per character of the word: its ids and its first and last position.
  struct Char {
    std::vector<UnicharId> ids;
    int first = 0;
    int last = 0;
  };
  std::vector<Char> chars;
  float rating = 0.0f;
  float certainty = 0.0f;
  int permuter = 0;
};

// Positions above this are not searched.
constexpr int kMaxPermutePositions = 128;

// The best-rated dictionary word spelled by one candidate (or a run of pieces) per position,
// with a rating below rating_limit; an empty word with that rating when there is none.
DictionaryWord BestDictionaryWord(const Dict& dict,
                                  const std::vector<std::vector<AmbigCandidate>>& lists,
                                  float rating_limit);

// False when a dangerous ambiguity makes another dictionary word of the choice. With
// fix_replaceable, replaceable confusions are first replaced in the choice (and their cell in
// ratings, which may be null). fixpt (may be null) receives every match, and the blobs of the
// ambiguous word's joined or n-gram characters as dangerous records.
bool NoDangerousAmbig(const Dict& dict, WERD_CHOICE* choice, std::vector<DangerRecord>* fixpt,
                      bool fix_replaceable, MATRIX* ratings);

}  // namespace vellacore
