// Layout words: the blobs of one word with its spacing and flags.
//
// Defines:
//   WerdFlag  bit numbers of the word flag set (W_SEGMENTED ... W_INVERSE).
//   WERD      a layout word owning its blobs and its rejected blobs.
//   WERD_LIST, WERD_IT (doubly linked, so words can be inserted before others).
//
// Notes:
//   (1) A WERD owns its blobs. Coordinates: pixels, origin bottom-left, y up.
//   (2) Making a WERD from a blob list moves blobs of mixed polarity to the rejected blobs
//       and sets W_INVERSE when inverse blobs are strictly more than normal ones.
#ifndef VELLACORE_CCSTRUCT_WERD_H
#define VELLACORE_CCSTRUCT_WERD_H

#include <bitset>
#include <cstdint>
#include <string>

#include "ccstruct/rect.h"
#include "ccstruct/stepblob.h"
#include "ccutil/elst2.h"

namespace vellacore {

enum WerdFlag {
  W_SEGMENTED = 0,           // correctly segmented
  W_ITALIC = 1,              // italic text
  W_BOLD = 2,                // bold text
  W_BOL = 3,                 // start of line
  W_EOL = 4,                 // end of line
  W_NORMALIZED = 5,          // flags have been normalised
  W_SCRIPT_HAS_XHEIGHT = 6,  // the script has an x-height
  W_SCRIPT_IS_LATIN = 7,     // the default script is Latin
  W_DONT_CHOP = 8,           // never chop this word
  W_REP_CHAR = 9,            // repeated character
  W_FUZZY_SP = 10,           // fuzzy space before
  W_FUZZY_NON = 11,          // fuzzy non-space before
  W_INVERSE = 12,            // white on black
};
constexpr int kWerdFlagCount = 13;

class WERD;
using WERD_LIST = ELIST2<WERD>;
using WERD_IT = ELIST2_ITERATOR<WERD>;

class WERD : public ELIST2_LINK {
 public:
  WERD() = default;
  // Takes every blob of blobs (the list is emptied); see note (2).
  WERD(C_BLOB_LIST* blobs, uint8_t blank_count, const char* text = "");
  // Copies blobs, rejected blobs, flags, blanks, script and text.
  WERD(const WERD& other);
  WERD& operator=(const WERD& other);
  ~WERD() = default;

  static WERD* deep_copy(const WERD* src) { return new WERD(*src); }

  // A word holding one blob, with W_BOL / W_EOL as given.
  WERD* ConstructFromSingleBlob(bool bol, bool eol, C_BLOB* blob);
  // A new word with this word's flags and blanks taking the blobs of all_blobs whose
  // horizontal centres lie within this word's box; the others stay in all_blobs (orphan_blobs
  // is not used). Null when no blob is taken.
  WERD* ConstructWerdWithNewBlobs(C_BLOB_LIST* all_blobs, C_BLOB_LIST* orphan_blobs);
  // A word with the same flags, blanks, script and text but no blobs.
  WERD* shallow_copy() const;

  // Box of the blobs (of the rejected blobs when there are none); the restricted box adds
  // rejected blobs above (upper_dots) or below (lower_dots) the blobs; the true box all of them.
  TBOX bounding_box() const;
  TBOX restricted_bounding_box(bool upper_dots, bool lower_dots) const;
  TBOX true_bounding_box() const;

  C_BLOB_LIST* cblob_list() { return &cblobs_; }
  const C_BLOB_LIST* cblob_list() const { return &cblobs_; }
  C_BLOB_LIST* rej_cblob_list() { return &rej_cblobs_; }
  const C_BLOB_LIST* rej_cblob_list() const { return &rej_cblobs_; }

  uint8_t space() const { return blanks_; }
  void set_blanks(uint8_t blanks) { blanks_ = blanks; }
  int script_id() const { return script_id_; }
  void set_script_id(int id) { script_id_ = id; }

  bool flag(WerdFlag mask) const { return flags_.test(mask); }
  void set_flag(WerdFlag mask, bool value) { flags_.set(mask, value); }
  bool display_flag(uint8_t flag) const { return disp_flags_.test(flag); }
  void set_display_flag(uint8_t flag, bool value) { disp_flags_.set(flag, value); }

  const std::string& text() const { return correct_; }
  void set_text(const char* text) { correct_ = text ? text : ""; }

  // Blobs of other appended to this word (moved); W_EOL and the rejected blobs follow.
  void join_on(WERD* other);
  // Copies of other's blobs appended to this word.
  void copy_on(const WERD* other);

  void move(const IPOINT& vec);

  // Moves every outline (at top level) whose larger box side is below size into a new blob
  // on the rejected list; blobs left empty are deleted.
  void CleanNoise(float size);
  // Number of blobs.
  int NumBlobs() const;

  void print() const;

 private:
  uint8_t blanks_ = 0;
  std::bitset<16> flags_;
  std::bitset<16> disp_flags_;
  int script_id_ = 0;
  std::string correct_;
  C_BLOB_LIST cblobs_;
  C_BLOB_LIST rej_cblobs_;
};

// Sort comparator: by box left.
int word_comparator(const WERD* a, const WERD* b);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_WERD_H
