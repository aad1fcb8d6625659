// Reject flags per character of a word's best choice.
//
// Defines:
//   RejectFlag  the 27 flag bits (R_VELL_FAILURE ... R_MINIMAL_REJ_ACCEPT).
//   REJ         one character's flag set with the rejection rules.
//   RejectMap   one REJ per character (16-bit length) with counts and displays.
//
// Notes:
//   (1) Bits 0-7 are permanent rejects; 8-21 rejects of successive stages; 22-26 accepts.
#ifndef VELLACORE_CCSTRUCT_REJCTMAP_H
#define VELLACORE_CCSTRUCT_REJCTMAP_H

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace vellacore {

enum RejectFlag {
  R_VELL_FAILURE = 0,
  R_SMALL_XHT = 1,
  R_EDGE_CHAR = 2,
  R_1IL_CONFLICT = 3,
  R_POSTNN_1IL = 4,
  R_REJ_CBLOB = 5,
  R_MM_REJECT = 6,
  R_BAD_REPETITION = 7,
  R_POOR_MATCH = 8,
  R_NOT_VELL_ACCEPTED = 9,
  R_CONTAINS_BLANKS = 10,
  R_BAD_PERMUTER = 11,
  R_HYPHEN = 12,
  R_DUBIOUS = 13,
  R_NO_ALPHANUMS = 14,
  R_MOSTLY_REJ = 15,
  R_XHT_FIXUP = 16,
  R_BAD_QUALITY = 17,
  R_DOC_REJ = 18,
  R_BLOCK_REJ = 19,
  R_ROW_REJ = 20,
  R_UNLV_REJ = 21,
  R_NN_ACCEPT = 22,
  R_HYPHEN_ACCEPT = 23,
  R_MM_ACCEPT = 24,
  R_QUALITY_ACCEPT = 25,
  R_MINIMAL_REJ_ACCEPT = 26,
  R_FLAG_COUNT = 27,
};
// "R_VELL_FAILURE" ... "R_MINIMAL_REJ_ACCEPT".
const char* RejectFlagName(RejectFlag flag);

class REJ {
 public:
  bool flag(RejectFlag flag) const { return flags_.test(flag); }
  void set_flag(RejectFlag flag, bool value = true) { flags_.set(flag, value); }

  bool perm_rejected() const;
  bool rejected() const;
  bool accepted() const { return !rejected(); }
  // Rejected, not permanently, and the only flag among bits 8-21 is R_BAD_PERMUTER.
  bool accept_if_good_quality() const;
  bool recoverable() const { return rejected() && !perm_rejected(); }
  // One display character ('0' ... '3').
  char display_char() const;
  // One line per flag, "R_NAME: T" / "F".
  std::string full_print() const;

  // The rejection stage setters used by the rejection passes.
  void setrej_vell_failure() { set_flag(R_VELL_FAILURE); }
  void setrej_small_xht() { set_flag(R_SMALL_XHT); }
  void setrej_edge_char() { set_flag(R_EDGE_CHAR); }
  void setrej_1Il_conflict() { set_flag(R_1IL_CONFLICT); }
  void setrej_postNN_1Il() { set_flag(R_POSTNN_1IL); }
  void setrej_rej_cblob() { set_flag(R_REJ_CBLOB); }
  void setrej_mm_reject() { set_flag(R_MM_REJECT); }
  void setrej_bad_repetition() { set_flag(R_BAD_REPETITION); }
  void setrej_poor_match() { set_flag(R_POOR_MATCH); }
  void setrej_not_vell_accepted() { set_flag(R_NOT_VELL_ACCEPTED); }
  void setrej_contains_blanks() { set_flag(R_CONTAINS_BLANKS); }
  void setrej_bad_permuter() { set_flag(R_BAD_PERMUTER); }
  void setrej_hyphen() { set_flag(R_HYPHEN); }
  void setrej_dubious() { set_flag(R_DUBIOUS); }
  void setrej_no_alphanums() { set_flag(R_NO_ALPHANUMS); }
  void setrej_mostly_rej() { set_flag(R_MOSTLY_REJ); }
  void setrej_xht_fixup() { set_flag(R_XHT_FIXUP); }
  void setrej_bad_quality() { set_flag(R_BAD_QUALITY); }
  void setrej_doc_rej() { set_flag(R_DOC_REJ); }
  void setrej_block_rej() { set_flag(R_BLOCK_REJ); }
  void setrej_row_rej() { set_flag(R_ROW_REJ); }
  void setrej_unlv_rej() { set_flag(R_UNLV_REJ); }
  void setrej_nn_accept() { set_flag(R_NN_ACCEPT); }
  void setrej_hyphen_accept() { set_flag(R_HYPHEN_ACCEPT); }
  void setrej_mm_accept() { set_flag(R_MM_ACCEPT); }
  void setrej_quality_accept() { set_flag(R_QUALITY_ACCEPT); }
  void setrej_minimal_rej_accept() { set_flag(R_MINIMAL_REJ_ACCEPT); }

 private:
  bool rej_before_nn_accept() const;
  bool rej_before_mm_accept() const;
  bool rej_before_quality_accept() const;
  bool rej_between_quality_and_minimal_rej_accept() const;

  std::bitset<32> flags_;
};

class RejectMap {
 public:
  RejectMap() = default;

  // n accepted entries.
  void initialise(int16_t length);
  int16_t length() const { return static_cast<int16_t>(map_.size()); }
  REJ& operator[](int16_t index);
  const REJ& operator[](int16_t index) const;

  int16_t accept_count() const;
  bool recoverable_rejects() const;
  bool quality_recoverable_rejects() const;
  // Removes entry pos (asserting "pos < len" and "len > 0").
  void remove_pos(int16_t pos);
  // The one-line display between double quotes.
  std::string print() const;
  std::string full_print() const;

  // Whole-word setters: small x-height and failure mark every entry, the others only the
  // entries that are accepted at the time.
  void rej_word_small_xht();
  void rej_word_vell_failure();
  void rej_word_not_vell_accepted();
  void rej_word_contains_blanks();
  void rej_word_bad_permuter();
  void rej_word_xht_fixup();
  void rej_word_no_alphanums();
  void rej_word_mostly_rej();
  void rej_word_bad_quality();
  void rej_word_doc_rej();
  void rej_word_block_rej();
  void rej_word_row_rej();
  // The flag on every entry that is not already rejected (for the stage setters that only
  // touch accepted characters) or on every entry when all is true.
  void set_flag_on_all(RejectFlag flag, bool only_accepted);

 private:
  std::vector<REJ> map_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_REJCTMAP_H
