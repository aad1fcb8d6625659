// The page result model: the recognition result of one page.
//
// Defines:
//   PAGE_RES, BLOCK_RES, ROW_RES, WERD_RES  results wrapping the layout blocks, rows, words.
//   PAGE_RES_IT                            walks the words (skipping parts of combinations)
//                                          and edits the page (replace, delete, clone, fuzzy).
//   CrunchMode, BlamerRecord, MakePseudoWord.
//
// Notes:
//   (1) The model never owns the layout objects it wraps, except the copied layout word of a
//       combination WERD_RES (combination == true), which it owns.
//   (2) A run of words joined by W_FUZZY_NON is held as the combination word followed by its
//       parts (part_of_combo); iteration shows only the combination.
//   (3) best_choice always points into alternatives (its first element) or is null.
#ifndef VELLACORE_CCSTRUCT_PAGERES_H
#define VELLACORE_CCSTRUCT_PAGERES_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/boxword.h"
#include "ccstruct/fontinfo.h"
#include "ccstruct/matrix.h"
#include "ccstruct/normalis.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/rejctmap.h"
#include "ccstruct/seam.h"
#include "ccstruct/werd.h"
#include "ccutil/elst.h"
#include "ccutil/unicharset.h"

struct Pix;

namespace vellacore {

class Vellacore;

enum CrunchMode {
  CRUNCH_NONE = 0,
  CRUNCH_KEEP_SPACE = 1,
  CRUNCH_LOOSE_SPACE = 2,
  CRUNCH_DELETE = 3,
};

// Number of counters of the optional result-blaming diagnostics.
constexpr int kBlameReasonCount = 12;

// Truth and blame of the optional blaming facility.
struct BlamerRecord {
  int incorrect_result_reason = 0;
  std::vector<std::string> truth_text;
  std::vector<TBOX> truth_boxes;
  std::string debug;
};

// Text with a score (alternatives of the neural recogniser).
using ScoredText = std::pair<std::string, float>;

class WERD_RES;
using WERD_RES_LIST = ELIST<WERD_RES>;
using WERD_RES_IT = ELIST_ITERATOR<WERD_RES>;

class WERD_RES : public ELIST_LINK {
 public:
  WERD_RES() = default;
  // A result for the layout word (not owned).
  explicit WERD_RES(WERD* the_word) : word(the_word) {}
  // Copies settings and results (deep copies of every owned part); the layout word is
  // shared unless source is a combination, whose copied word is copied again.
  WERD_RES(const WERD_RES& source);
  WERD_RES& operator=(const WERD_RES& source);
  ~WERD_RES();

  // ---- Fields, in declaration order ----
  WERD* word = nullptr;                 // not owned (owned for a combination)
  BoxWord* normalised_boxes = nullptr;  // owned
  ROW* norm_row = nullptr;              // not owned
  NormalisationRecord denorm;
  const UnicharSet* uch_set = nullptr;  // not owned
  PolygonWord* chopped_word = nullptr;  // owned
  std::vector<Seam*> seams;             // owned
  std::vector<int> chunk_widths;
  std::vector<int> chunk_gaps;
  std::vector<std::vector<ScoredText>> step_alternatives;
  std::vector<std::vector<std::vector<ScoredText>>> step_alternatives_by_char;
  std::vector<std::vector<ScoredText>> symbol_alternatives;
  bool space_before = false;
  int end = 0;
  MATRIX* ratings = nullptr;             // owned
  WERD_CHOICE* best_choice = nullptr;    // points into alternatives
  WERD_CHOICE* raw_choice = nullptr;     // owned
  WERD_CHOICE_LIST alternatives;         // owned, ascending rating
  BlamerRecord* blame_record = nullptr;  // owned
  PolygonWord* rebuilt_word = nullptr;   // owned
  BoxWord* box_word = nullptr;           // owned
  Vellacore* engine = nullptr;           // not owned
  std::vector<int> best_segmentation;
  std::vector<std::string> truth_text;
  WERD_CHOICE* equation_choice = nullptr;  // owned
  RejectMap reject_map;
  bool vell_failed = false;
  bool vell_accepted = false;
  bool vell_would_adapt = false;
  bool done = false;
  bool small_capitals = false;
  bool oversized = false;
  const FontInfo* fontinfo = nullptr;   // not owned
  const FontInfo* fontinfo2 = nullptr;  // not owned
  int8_t fontinfo_votes = 0;
  int8_t fontinfo2_votes = 0;
  bool x_height_guessed = false;
  bool cap_height_guessed = false;
  CrunchMode crunch_mode = CRUNCH_NONE;
  float x_height = 0.0f;
  float cap_height = 0.0f;
  float baseline_shift = 0.0f;
  float space_cert = 0.0f;
  bool combination = false;
  bool part_of_combo = false;
  bool reject_spaces = false;

  // ---- Set-up ----
  // Prepares the word for recognition; false (after a fake result) for words without blobs
  // (unless engine_mode is neural-only) or in a block whose polygon is not text.
  bool SetUpWord(const UnicharSet& charset, Vellacore* engine, Pix* image, int engine_mode,
                 const TBOX* norm_box, bool numeric_mode, bool use_body_size,
                 bool allow_detailed_fx, ROW* row, const BLOCK* block);
  // Sets uch_set and engine and clears results only (used before neural recognition).
  void SetUpForNeural(const UnicharSet& charset, Vellacore* engine);
  // A result with one default choice per blob (or a bad choice without blobs); vell_failed
  // and done are set.
  // block (may be null: the image frame) holds the word; box_word is in image coordinates.
  void MakeFakeResult(const UnicharSet& charset, const BLOCK* block = nullptr);
  // Classifies the word with the given choices, one per box of box_word.
  void FakeClassify(int blob_count, const std::vector<BLOB_CHOICE*>& choices);
  // A choice from the first choice of each diagonal cell, logged as raw and cooked choice.
  void ChoiceFromDiagonal(ChoiceOrigin permuter);
  // Computes chunk_widths and chunk_gaps from chopped_word's boxes.
  void SetupChunkWidthsAndGaps();
  // Fills seams with boundary seams between the blobs of chopped_word.
  void SetupBoundarySeams();
  // Makes box_word from rebuilt_word (through each blob's transform) and clips it to the
  // layout word.
  void SetupBoxWord();
  // rebuilt_word becomes a copy of chopped_word with blobs merged per best_segmentation.
  void RebuildBestState();
  // rebuilt_word becomes a copy of chopped_word; best_segmentation all ones.
  void CloneChoppedToRebuild();
  // Box of character index in the baseline-normalised frame (the union of its blobs).
  TBOX NormalisedCharBox(int index) const;

  // ---- Choices ----
  bool OfferRawChoice(WERD_CHOICE* choice);
  bool OfferChoice(int max_num_choices, bool debug, WERD_CHOICE* choice);
  // Ownership-taking forms: the choice is deleted unless kept.
  bool LogNewRawChoice(WERD_CHOICE* choice) { return OfferRawChoice(choice); }
  bool LogNewCookedChoice(int max_num_choices, bool debug, WERD_CHOICE* choice) {
    return OfferChoice(max_num_choices, debug, choice);
  }
  // The first choice of the ratings cell of best_choice's character index, or null.
  BLOB_CHOICE* GetBlobChoice(int index) const;
  BLOB_CHOICE_LIST* GetBlobChoices(int index) const;
  // True when the states of best_choice add up to the ratings dimension.
  bool StatesAllValid() const;
  void SetScriptPositions();
  void SetAllScriptPositions(ScriptPos position);

  // For each adjacent pair of characters of best_choice: class_merge returns the merged id
  // (or -1), box_merge (optional) accepts the two boxes. Returns whether anything merged.
  bool MergeCharactersIf(const std::function<UnicharId(UnicharId, UnicharId)>& class_merge,
                         const std::function<bool(const TBOX&, const TBOX&)>& box_merge);
  void BestChoiceToTruth();

  // ---- Clearing ----
  void ResetResults();
  void DropChoices();
  void ClearRatings();
  // Deep copy of the settings that survive a retry (flags, sizes, fonts) from source.
  void CopySimpleFields(const WERD_RES& source);
  // Moves the results of source into this word (source keeps none).
  void ConsumeWordResults(WERD_RES* source);

  // The text of best_choice ("" without one).
  std::string BestText() const;
  void DebugWordChoices(bool debug, const char* word_to_debug) const;
  void DebugTopChoice(const char* message) const;

 private:
  void FreeOwned();
  void CopyFrom(const WERD_RES& source);
};

class ROW_RES;
using ROW_RES_LIST = ELIST<ROW_RES>;
using ROW_RES_IT = ELIST_ITERATOR<ROW_RES>;

class ROW_RES : public ELIST_LINK {
 public:
  ROW_RES() = default;
  // Builds the words of the row, with combination words (see note 2).
  ROW_RES(bool merge_close_words, ROW* the_row);
  ROW_RES(const ROW_RES&) = delete;
  ROW_RES& operator=(const ROW_RES&) = delete;

  ROW* row = nullptr;  // not owned
  int32_t character_count = 0;
  int32_t reject_count = 0;
  int32_t whole_word_rejects = 0;
  WERD_RES_LIST word_results;
};

class BLOCK_RES;
using BLOCK_RES_LIST = ELIST<BLOCK_RES>;
using BLOCK_RES_IT = ELIST_ITERATOR<BLOCK_RES>;

class BLOCK_RES : public ELIST_LINK {
 public:
  BLOCK_RES() = default;
  BLOCK_RES(bool merge_close_words, BLOCK* the_block);
  BLOCK_RES(const BLOCK_RES&) = delete;
  BLOCK_RES& operator=(const BLOCK_RES&) = delete;

  BLOCK* block = nullptr;  // not owned
  int32_t character_count = 0;
  int32_t reject_count = 0;
  int16_t font_class_id = -1;
  int16_t row_count = 0;
  float x_height = -1.0f;
  bool fonts_assigned = false;
  ROW_RES_LIST row_results;
};

class PAGE_RES {
 public:
  PAGE_RES() = default;
  // One BLOCK_RES per block of the list, in order; prev_word_best_choice (may be null) is
  // updated by PAGE_RES_IT at each new word.
  PAGE_RES(bool merge_close_words, BLOCK_LIST* blocks, WERD_CHOICE** prev_word_best_choice);
  PAGE_RES(const PAGE_RES&) = delete;
  PAGE_RES& operator=(const PAGE_RES&) = delete;

  int32_t character_count = 0;
  int32_t reject_count = 0;
  BLOCK_RES_LIST block_res_list;
  bool rejected = false;
  WERD_CHOICE** previous_best_choice = nullptr;  // not owned
  std::vector<int> blame_counts = std::vector<int>(kBlameReasonCount, 0);
  std::vector<std::string> misadaption_records;
};

class PAGE_RES_IT {
 public:
  PAGE_RES_IT() = default;
  // Starts at the first word of the page.
  explicit PAGE_RES_IT(PAGE_RES* the_page_res);

  // Comparison of positions; both iterators must be on the same page ("Error: Incomparable
  // PAGE_RES_ITs" otherwise, and the result is 0).
  bool operator==(const PAGE_RES_IT& other) const;
  bool operator!=(const PAGE_RES_IT& other) const { return !(*this == other); }
  // -1, 0, 1 as this lies before, at or after other.
  int cmp(const PAGE_RES_IT& other) const;

  // Iteration. The with-empties forms also stop at blocks and rows without words (word()
  // is then null).
  WERD_RES* restart_page() { return start_page(false); }
  WERD_RES* restart_page_with_empties() { return start_page(true); }
  WERD_RES* start_page(bool empty_ok);
  WERD_RES* restart_row();
  WERD_RES* forward() { return internal_forward(false, false); }
  WERD_RES* forward_with_empties() { return internal_forward(false, true); }
  WERD_RES* forward_paragraph();
  WERD_RES* forward_block();
  WERD_RES* Restart() { return restart_page(); }
  WERD_RES* RestartWithEmpties() { return restart_page_with_empties(); }
  WERD_RES* Forward() { return forward(); }
  WERD_RES* ForwardParagraph() { return forward_paragraph(); }
  WERD_RES* ForwardBlock() { return forward_block(); }

  WERD_RES* prev_word() const { return prev_word_res; }
  ROW_RES* prev_row() const { return prev_row_res; }
  BLOCK_RES* prev_block() const { return prev_block_res; }
  WERD_RES* word() const { return word_res; }
  ROW_RES* row() const { return row_res; }
  BLOCK_RES* block() const { return block_res; }
  WERD_RES* next_word() const { return next_word_res; }
  ROW_RES* next_row() const { return next_row_res; }
  BLOCK_RES* next_block() const { return next_block_res; }
  PAGE_RES* page_res() const { return page_res_; }

  // Adds the current word's characters and rejects to its row, block and page counts.
  void CountWordRejects();
  void rej_stat_word() { CountWordRejects(); }

  // ---- Editing ----
  // Inserts new_word into the row before the current word, and a WERD_RES copying
  // clone_res's settings (no results) before the current WERD_RES. Returns it.
  WERD_RES* InsertCloneWord(const WERD_RES& clone_res, WERD* new_word);
  // Replaces the current word by the words of words (the WERD_RESs and their layout words
  // are taken over; the vector is emptied). Each new word's layout word holds provisional
  // blobs, one group per character of its best_segmentation (one blob per character when
  // empty); they are replaced by the current word's blobs whose centres fall in each
  // character's span, and box_word gets one box per character (a character left without a
  // blob because it touches a neighbour gets its columns of the neighbour's blob, and the
  // neighbour keeps the rest). Empty: deletes the word.
  // Afterwards word() is the first new word and forward() continues with the word that
  // followed the replaced one.
  void ReplaceWord(std::vector<WERD_RES*>* words);
  // Deletes the current word (not allowed on a part_of_combo word). Afterwards word() is
  // null and forward() continues with the word that followed it.
  void DeleteWord();
  // Sets W_FUZZY_SP on the current word unless it is already fuzzy.
  void MakeWordFuzzy();
  // Re-synchronises the internal iterators after an edit.
  void ResyncWord();
  // Classic names.
  void ReplaceCurrentWord(std::vector<WERD_RES*>* words) { ReplaceWord(words); }
  void DeleteCurrentWord() { DeleteWord(); }
  void MakeCurrentWordFuzzy() { MakeWordFuzzy(); }
  void ResetWordIterator() { ResyncWord(); }

 private:
  struct Position {
    BLOCK_RES* block = nullptr;
    ROW_RES* row = nullptr;
    WERD_RES* word = nullptr;
  };
  WERD_RES* internal_forward(bool new_block, bool empty_ok);
  // The position after from (skipping parts of combinations; stopping at empty rows and
  // blocks when empty_ok). Honours a pending resume point after an edit.
  Position Advance(const Position& from, bool new_block, bool empty_ok) const;
  void SetCurrent(const Position& position);
  // The next word after word in its row that is not part of a combination (null at the end).
  static WERD_RES* NextWordInRow(ROW_RES* row, const WERD_RES* word);
  // Removes the part_of_combo words following combination, with their layout words.
  void DeleteCombinationParts(WERD_RES* combination);

  PAGE_RES* page_res_ = nullptr;
  WERD_RES* prev_word_res = nullptr;
  ROW_RES* prev_row_res = nullptr;
  BLOCK_RES* prev_block_res = nullptr;
  WERD_RES* word_res = nullptr;
  ROW_RES* row_res = nullptr;
  BLOCK_RES* block_res = nullptr;
  WERD_RES* next_word_res = nullptr;
  ROW_RES* next_row_res = nullptr;
  BLOCK_RES* next_block_res = nullptr;
  // After an edit removed or replaced the current word, iteration resumes at resume_word_
  // in the current row (or at the next row when it is null).
  bool resume_pending_ = false;
  WERD_RES* resume_word_ = nullptr;
};

// A pseudo word for the selection rectangle: copies of all blobs of the page whose boxes
// overlap it, inserted (InsertCloneWord) before the first overlapping word. Returns an
// iterator (owned by the caller) at the new word, or null when no blob overlaps.
PAGE_RES_IT* MakePseudoWord(PAGE_RES* page_res, const TBOX& selection_box);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_PAGERES_H
