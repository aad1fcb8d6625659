// Reject flags and maps. See rejctmap.h.
#include "ccstruct/rejctmap.h"

#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Works out from a character's flag bits whether it counts as rejected, and applies that verdict
// across a word. Setting an accept flag erases no reject flag; the verdict is derived afresh on
// each call from a fixed precedence of flag groups. The word map holds one flag set per character,
// and most of its whole-word setters consult the current verdict before adding a flag, so their
// call order affects which flags end up set. This table is indexed by flag value and must stay in
// enum order.
const char* const kFlagNames[R_FLAG_COUNT] = {
    "R_VELL_FAILURE",
    "R_SMALL_XHT",
    "R_EDGE_CHAR",
    "R_1IL_CONFLICT",
    "R_POSTNN_1IL",
    "R_REJ_CBLOB",
    "R_MM_REJECT",
    "R_BAD_REPETITION",
    "R_POOR_MATCH",
    "R_NOT_VELL_ACCEPTED",
    "R_CONTAINS_BLANKS",
    "R_BAD_PERMUTER",
    "R_HYPHEN",
    "R_DUBIOUS",
    "R_NO_ALPHANUMS",
    "R_MOSTLY_REJ",
    "R_XHT_FIXUP",
    "R_BAD_QUALITY",
    "R_DOC_REJ",
    "R_BLOCK_REJ",
    "R_ROW_REJ",
    "R_UNLV_REJ",
    "R_NN_ACCEPT",
    "R_HYPHEN_ACCEPT",
    "R_MM_ACCEPT",
    "R_QUALITY_ACCEPT",
    "R_MINIMAL_REJ_ACCEPT",
};

// Both ends are inclusive, so the groups built on this depend on the numeric order of RejectFlag;
// moving or inserting a flag can change a verdict.
bool AnyInRange(const std::bitset<32>& flags, int first, int last) {
  for (int bit = first; bit <= last; ++bit) {
    if (flags.test(bit)) return true;
  }
  return false;
}

}  // namespace

const char* RejectFlagName(RejectFlag flag) {
  if (flag < 0 || flag >= R_FLAG_COUNT) return "R_UNKNOWN";
  return kFlagNames[flag];
}

bool REJ::perm_rejected() const { return AnyInRange(flags_, R_VELL_FAILURE, R_BAD_REPETITION); }

bool REJ::rej_before_nn_accept() const { return AnyInRange(flags_, R_POOR_MATCH, R_BAD_PERMUTER); }

bool REJ::rej_before_mm_accept() const { return AnyInRange(flags_, R_HYPHEN, R_XHT_FIXUP); }

bool REJ::rej_before_quality_accept() const { return flag(R_BAD_QUALITY); }

bool REJ::rej_between_quality_and_minimal_rej_accept() const {
  return AnyInRange(flags_, R_DOC_REJ, R_UNLV_REJ);
}

// Tests run from the strongest group to the weakest, and the first hit decides. For example,
// R_BAD_PERMUTER (11) with R_NN_ACCEPT is accepted; adding R_HYPHEN (12) rejects it again, because
// bits 12-16 yield only to R_MM_ACCEPT or stronger.
bool REJ::rejected() const {
  if (flag(R_MINIMAL_REJ_ACCEPT)) return false;
  if (perm_rejected() || rej_between_quality_and_minimal_rej_accept()) return true;
  if (flag(R_QUALITY_ACCEPT)) return false;
  if (rej_before_quality_accept()) return true;
  if (flag(R_MM_ACCEPT)) return false;
  if (rej_before_mm_accept()) return true;
  if (flag(R_NN_ACCEPT) || flag(R_HYPHEN_ACCEPT)) return false;
  return rej_before_nn_accept();
}

bool REJ::accept_if_good_quality() const {
  // rejected() also rules out characters whose R_BAD_PERMUTER is already outweighed by an accept
  // flag, which the loop below does not look at.
  if (!rejected() || perm_rejected()) return false;
  if (!flag(R_BAD_PERMUTER)) return false;
  for (int bit = R_POOR_MATCH; bit <= R_UNLV_REJ; ++bit) {
    if (bit != R_BAD_PERMUTER && flags_.test(bit)) return false;
  }
  return true;
}

char REJ::display_char() const {
  // Tested ahead of R_MINIMAL_REJ_ACCEPT, so a character with both shows '0' although rejected()
  // is false for it.
  if (perm_rejected()) return '0';
  if (flag(R_MINIMAL_REJ_ACCEPT)) return '1';
  if (rej_between_quality_and_minimal_rej_accept()) return '2';
  if (flag(R_QUALITY_ACCEPT)) return '1';
  if (flag(R_BAD_QUALITY)) return '2';
  if (!flag(R_MM_ACCEPT) && !flag(R_NN_ACCEPT) && !flag(R_HYPHEN_ACCEPT) && flag(R_BAD_PERMUTER)) {
    bool only_permuter = true;
    // Stopping at bit 16 is enough, since bits 17-21 have already returned above; '3' thus marks
    // the characters for which accept_if_good_quality() is true.
    for (int bit = R_POOR_MATCH; bit <= R_XHT_FIXUP; ++bit) {
      if (bit != R_BAD_PERMUTER && flags_.test(bit)) only_permuter = false;
    }
    if (only_permuter) return '3';
  }
  return rejected() ? '2' : '1';
}

std::string REJ::full_print() const {
  std::string text;
  auto line = [&](RejectFlag bit) {
    text += RejectFlagName(bit);
    text += ": ";
    text += flag(bit) ? "T" : "F";
    text += "\n";
  };
  for (int bit = 0; bit < R_FLAG_COUNT; ++bit) {
    // Prints bit 23 before bit 22; the skip below keeps bit 23 from appearing twice.
    if (bit == R_NN_ACCEPT) {
      line(R_HYPHEN_ACCEPT);
      line(R_NN_ACCEPT);
      continue;
    }
    if (bit == R_HYPHEN_ACCEPT) continue;
    line(static_cast<RejectFlag>(bit));
  }
  return text;
}

// Discards any earlier flags; a zero or negative length gives an empty map.
void RejectMap::initialise(int16_t length) { map_.assign(length > 0 ? length : 0, REJ()); }

REJ& RejectMap::operator[](int16_t index) {
  ASSERT_HOST(index >= 0 && index < length());
  return map_[index];
}

const REJ& RejectMap::operator[](int16_t index) const {
  ASSERT_HOST(index >= 0 && index < length());
  return map_[index];
}

int16_t RejectMap::accept_count() const {
  int16_t count = 0;
  for (const REJ& rej : map_) count += rej.accepted() ? 1 : 0;
  return count;
}

bool RejectMap::recoverable_rejects() const {
  for (const REJ& rej : map_) {
    if (rej.recoverable()) return true;
  }
  return false;
}

bool RejectMap::quality_recoverable_rejects() const {
  for (const REJ& rej : map_) {
    if (rej.accept_if_good_quality()) return true;
  }
  return false;
}

// Later entries move down by one, so after removing 2 the old entry 3 is at index 2.
void RejectMap::remove_pos(int16_t pos) {
  int16_t len = length();
  ASSERT_HOST(pos < len);
  ASSERT_HOST(len > 0);
  map_.erase(map_.begin() + pos);
}

std::string RejectMap::print() const {
  std::string text = "\"";
  for (const REJ& rej : map_) text += rej.display_char();
  text += "\"";
  return text;
}

std::string RejectMap::full_print() const {
  std::string text;
  for (const REJ& rej : map_) {
    text += rej.full_print();
    text += "\n";
  }
  return text;
}

void RejectMap::set_flag_on_all(RejectFlag flag, bool only_accepted) {
  for (REJ& rej : map_) {
    // The verdict is taken per entry before its flag is set, so an already rejected character
    // keeps only its earlier reasons.
    if (!only_accepted || rej.accepted()) rej.set_flag(flag);
  }
}

// Marks rejected entries too, which turns a recoverable reject into a permanent one.
void RejectMap::rej_word_small_xht() { set_flag_on_all(R_SMALL_XHT, false); }
void RejectMap::rej_word_vell_failure() { set_flag_on_all(R_VELL_FAILURE, false); }
void RejectMap::rej_word_not_vell_accepted() { set_flag_on_all(R_NOT_VELL_ACCEPTED, true); }
void RejectMap::rej_word_contains_blanks() { set_flag_on_all(R_CONTAINS_BLANKS, true); }
void RejectMap::rej_word_bad_permuter() { set_flag_on_all(R_BAD_PERMUTER, true); }
void RejectMap::rej_word_xht_fixup() { set_flag_on_all(R_XHT_FIXUP, true); }
void RejectMap::rej_word_no_alphanums() { set_flag_on_all(R_NO_ALPHANUMS, true); }
void RejectMap::rej_word_mostly_rej() { set_flag_on_all(R_MOSTLY_REJ, true); }
void RejectMap::rej_word_bad_quality() { set_flag_on_all(R_BAD_QUALITY, true); }
// Outranks R_QUALITY_ACCEPT, so afterwards only entries with R_MINIMAL_REJ_ACCEPT are still
// accepted and can take the block or row flag.
void RejectMap::rej_word_doc_rej() { set_flag_on_all(R_DOC_REJ, true); }
void RejectMap::rej_word_block_rej() { set_flag_on_all(R_BLOCK_REJ, true); }
void RejectMap::rej_word_row_rej() { set_flag_on_all(R_ROW_REJ, true); }

}  // namespace vellacore
