// output.h: the output pass at the end of recognition — the UNLV suspect levels and the zero
// or minimal rejection overrides applied to every word's reject map.
//
// Defines:
//   MarkUnlvSuspects   accepts rejected characters below the suspect_level in force
//   UnlvOutputPass     OutputPass / WriteWordResult with the per-page UNLV text state
//
// Notes:
//   (1) The pass writes no text: the UNLV renderer writes it later from the same marks. The
//       state (tilde written, last character a tilde or newline) decides whether a word that
//       starts with a failed character right after a crunched word loses it, so that the
//       text never shows two tildes for one gap.
//   (2) A word whose reject map does not match its best choice's length gets a fresh,
//       all-accepted map before it is marked.
#pragma once

namespace vellacore {

class PAGE_RES;
class PAGE_RES_IT;
class TBOX;
class WERD_RES;
class WordRejecter;

// With suspect_level 0 every rejected character is accepted; levels 1 and 2 accept the
// characters of trusted words and the page/block/row rejects; 3 and above change nothing.
void MarkUnlvSuspects(const WordRejecter& rejecter, WERD_RES* word);

class UnlvOutputPass {
 public:
  explicit UnlvOutputPass(const WordRejecter& rejecter) : rejecter_(rejecter) {}

  // Every word (whose box centre lies in target_box when given) through WriteWordResult.
  void OutputPass(PAGE_RES* page_res, const TBOX* target_box);
  // newline_type: 0, '\n' or '\r' for a word ending its line; force_eol at a block or page end.
  void WriteWordResult(PAGE_RES_IT* it, char newline_type, bool force_eol);

  bool tilde_written() const { return tilde_written_; }
  bool last_was_tilde() const { return last_was_tilde_; }
  bool last_was_newline() const { return last_was_newline_; }

 private:
  const WordRejecter& rejecter_;
  bool tilde_written_ = false;
  bool last_was_tilde_ = false;
  bool last_was_newline_ = true;
  bool empty_block_written_ = false;
};

}  // namespace vellacore
