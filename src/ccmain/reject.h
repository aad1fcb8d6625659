// reject.h: which characters of a legacy word the engine does not trust — the word's reject
// map — and the word tests the later page passes share.
//
// Defines:
//   WordType              the shapes WordTypeOf tells apart (lower case, capitals, ...)
//   WordTypeOf            the shape of a word's text, or WORD_UNACCEPTABLE
//   IsNumberString        whether a text reads as a number ("(12.5%)", "$3,000")
//   RejectThreshold       the certainty below which a character is a poor match
//   WordRejecter          make_reject_map and its steps (0/O flips, 1/I/l conflicts, edge
//                         characters, dot/hyphen shapes), the done decision, and the
//                         dictionary's whole-word test
//
// Notes:
//   (1) Character tests use the character set's properties; tests against fixed characters
//       ("l", "I", "0", "-") apply to one-byte characters.
//   (2) The rebuilt word's blobs are in the baseline-normalised frame: baseline at y = 64,
//       x-height 128. Box-word boxes are page pixels.
//   (3) An unknown velledit_reject_mode is reported once per rejecter and handled as mode 0.
#pragma once

#include <string>

namespace vellacore {

class Dict;
class UnicharSet;
class WERD_CHOICE;
class WERD_RES;
struct EngineParams;

enum WordType {
  WORD_UNACCEPTABLE = 0,
  WORD_LOWER_CASE = 1,
  WORD_UPPER_CASE = 2,
  WORD_INITIAL_CAP = 3,
  WORD_LOWER_ABBREV = 4,
  WORD_UPPER_ABBREV = 5,
};

// text and lengths as WERD_CHOICE::unichar_string / unichar_lengths (lengths may be empty
// for one byte per character).
WordType WordTypeOf(const EngineParams& params, const UnicharSet& unicharset,
                    const std::string& text, const std::string& lengths);
bool IsNumberString(const UnicharSet& unicharset, const std::string& text,
                    const std::string& lengths);
// Below the returned value a character is a poor match: the middle of the widest gap between
// sorted certainties (words of 3 or more characters), else one below the lowest.
float RejectThreshold(const WERD_CHOICE& choice);

class WordRejecter {
 public:
  // dict may be null (no dictionary: nothing is a dictionary word). The image size is the
  // page's, for the edge-character test.
  WordRejecter(const EngineParams& params, const Dict* dict, int image_width, int image_height);

  // Builds the word's reject map from its best choice and sets its done flag.
  void MakeRejectMap(WERD_RES* word, int pass);
  // done = accepted without a space, undone again for 1/I/l conflicts (pass 1) and for
  // non-dictionary or ambiguous words.
  void SetDone(WERD_RES* word, int pass) const;
  // Whether the word's 1, I, l characters (conflict_set_I_l_1) are doubtful; with update_map
  // they get R_1IL_CONFLICT. May flip a leading l/I when that makes a dictionary word.
  bool OneEllConflict(WERD_RES* word, bool update_map) const;
  // Contextual 0/O flips in capitals and numbers.
  void FixZeroOhConfusion(WERD_RES* word) const;
  // Wide dots become hyphens; squashed hyphens and stretched dots are marked.
  void CheckHyphenShapes(WERD_RES* word) const;
  // R_EDGE_CHAR for characters within velledit_image_border of the image edge.
  void RejectEdgeBlobs(WERD_RES* word) const;
  void RejectPoorMatches(WERD_RES* word) const;

  // The dictionaries' whole-word permuter (numbers excluded; a document-dictionary word
  // counts as 0), 0 when none.
  int WholeWordInDictionary(const WERD_CHOICE& choice) const;

  const EngineParams& params() const { return params_; }
  const Dict* dict() const { return dict_; }

 private:
  // The raw whole-word permuter; document-dictionary results kept only with trust_doc.
  int DictionaryPermuter(const WERD_CHOICE& choice, bool trust_doc) const;

  const EngineParams& params_;
  const Dict* dict_;
  int image_width_;
  int image_height_;
  bool reported_bad_mode_ = false;
};

// A permuter from the system, user or frequent-words dictionary.
bool IsDictionaryPermuter(int permuter);

}  // namespace vellacore
