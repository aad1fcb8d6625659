// Classification results: choices for blobs and readings of words.
//
// Defines:
//   ChoiceOrigin (permuter codes, PERMUTER_*), ScriptPos (SP_*), ClassifierKind (BCC_*).
//   BLOB_CHOICE, BLOB_CHOICE_LIST   one class for a blob or a run of blobs, with scores.
//   WERD_CHOICE, WERD_CHOICE_LIST   one reading of a word: ids, positions, states,
//                                   certainties, summed rating and worst certainty.
//
// Notes:
//   (1) A rating is a cost (0 best); a certainty a log score (0 best, more negative worse).
//       Word rating = sum of character ratings, word certainty = minimum.
//   (2) A WERD_CHOICE does not own its character set. Its text is cached and rebuilt on
//       request from the ids with the set's display text (ligatures expanded).
#ifndef VELLACORE_CCSTRUCT_RATNGS_H
#define VELLACORE_CCSTRUCT_RATNGS_H

#include <cfloat>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ccutil/elst.h"
#include "ccutil/unicharset.h"

namespace vellacore {

class MATRIX;
class PolygonWord;

enum ChoiceOrigin : uint8_t {
  PERMUTER_NONE = 0,
  PERMUTER_PUNCTUATION = 1,
  PERMUTER_TOP_CHOICE = 2,
  PERMUTER_TOP_LOWER_CASE = 3,
  PERMUTER_TOP_UPPER_CASE = 4,
  PERMUTER_NGRAM = 5,
  PERMUTER_NUMBER = 6,
  PERMUTER_USER_PATTERN = 7,
  PERMUTER_SYSTEM_DICTIONARY = 8,
  PERMUTER_DOCUMENT_DICTIONARY = 9,
  PERMUTER_USER_DICTIONARY = 10,
  PERMUTER_FREQUENT_WORDS_DICTIONARY = 11,
  PERMUTER_COMPOUND = 12,
  PERMUTER_COUNT = 13,
};
// The display name of a code ("None" ... "Compound"); "Unknown" for other values.
const char* PermuterName(int permuter);

enum ScriptPos { SP_NORM = 0, SP_SUB = 1, SP_SUPER = 2, SP_DROPC = 3 };
// "NORM", "SUB", "SUPER", "DROPC", or "SP_UNKNOWN".
const char* ScriptPosName(ScriptPos position);

enum ClassifierKind {
  BCC_STATIC_CLASSIFIER = 0,
  BCC_ADAPTED_CLASSIFIER = 1,
  BCC_SPECKLE_CLASSIFIER = 2,
  BCC_AMBIG = 3,
  BCC_FAKE = 4,
};

// Rating of a bad choice.
constexpr float kBadRating = 100000.0f;

// A font score of a blob choice.
struct ScoredFont {
  ScoredFont() = default;
  ScoredFont(int32_t id, float font_score) : fontinfo_id(id), score(font_score) {}
  int32_t fontinfo_id = 0;
  float score = 0.0f;
};

class BLOB_CHOICE : public ELIST_LINK {
 public:
  BLOB_CHOICE() = default;
  BLOB_CHOICE(UnicharId unichar_id, float rating, float certainty, int script_id, float min_xheight,
              float max_xheight, float yshift, ClassifierKind classifier);
  BLOB_CHOICE(const BLOB_CHOICE& other);
  BLOB_CHOICE& operator=(const BLOB_CHOICE& other);

  static BLOB_CHOICE* deep_copy(const BLOB_CHOICE* src) { return new BLOB_CHOICE(*src); }

  UnicharId unichar_id() const { return unichar_id_; }
  void set_unichar_id(UnicharId id) { unichar_id_ = id; }
  float rating() const { return rating_; }
  void set_rating(float rating) { rating_ = rating; }
  float certainty() const { return certainty_; }
  void set_certainty(float certainty) { certainty_ = certainty; }
  int16_t fontinfo_id() const { return fontinfo_id_; }
  int16_t fontinfo_id2() const { return fontinfo_id2_; }
  void set_fontinfo_id(int16_t id) { fontinfo_id_ = id; }
  void set_fontinfo_id2(int16_t id) { fontinfo_id2_ = id; }
  const std::vector<ScoredFont>& fonts() const { return fonts_; }
  // Stores the font scores and sets the best and second-best font ids from them.
  void set_fonts(const std::vector<ScoredFont>& fonts);
  int script_id() const { return script_id_; }
  void set_script(int id) { script_id_ = id; }
  int col() const { return matrix_col_; }
  int row() const { return matrix_row_; }
  void set_matrix_cell(int col, int row) {
    matrix_col_ = col;
    matrix_row_ = row;
  }
  float min_xheight() const { return min_xheight_; }
  float max_xheight() const { return max_xheight_; }
  void set_xheight_range(float min_xheight, float max_xheight) {
    min_xheight_ = min_xheight;
    max_xheight_ = max_xheight;
  }
  float yshift() const { return yshift_; }
  void set_yshift(float yshift) { yshift_ = yshift; }
  ClassifierKind classifier() const { return classifier_; }
  void set_classifier(ClassifierKind kind) { classifier_ = kind; }
  bool IsAdapted() const { return classifier_ == BCC_ADAPTED_CLASSIFIER; }
  // True when the x-height ranges of the two choices overlap.
  bool PosAndSizeAgree(const BLOB_CHOICE& other, float x_height, bool debug) const;

  void print(const UnicharSet* unicharset) const;

 private:
  UnicharId unichar_id_ = 0;
  std::vector<ScoredFont> fonts_;
  int16_t fontinfo_id_ = -1;
  int16_t fontinfo_id2_ = -1;
  float rating_ = 10.0f;
  float certainty_ = -1.0f;
  int script_id_ = -1;
  int matrix_col_ = 0;
  int matrix_row_ = 0;
  float min_xheight_ = 0.0f;
  float max_xheight_ = 0.0f;
  float yshift_ = 0.0f;
  ClassifierKind classifier_ = BCC_FAKE;
};
using BLOB_CHOICE_LIST = ELIST<BLOB_CHOICE>;
using BLOB_CHOICE_IT = ELIST_ITERATOR<BLOB_CHOICE>;

// Deep copy of a choice list.
void CopyBlobChoiceList(const BLOB_CHOICE_LIST* source, BLOB_CHOICE_LIST* target);
// The first choice of list with the given id, or null.
BLOB_CHOICE* FindMatchingChoice(UnicharId id, BLOB_CHOICE_LIST* list);

class WERD_CHOICE : public ELIST_LINK {
 public:
  explicit WERD_CHOICE(const UnicharSet* unicharset);
  WERD_CHOICE(const UnicharSet* unicharset, int reserved);
  // A choice made from the UTF-8 text (encoded with the set; characters the set lacks are
  // skipped); rating 0, certainty 0 per character.
  WERD_CHOICE(const char* text, const UnicharSet& unicharset);
  WERD_CHOICE(const WERD_CHOICE& other);
  WERD_CHOICE& operator=(const WERD_CHOICE& other);
  ~WERD_CHOICE() = default;

  static WERD_CHOICE* deep_copy(const WERD_CHOICE* src) { return new WERD_CHOICE(*src); }

  const UnicharSet* unicharset() const { return unicharset_; }
  bool empty() const { return length_ == 0; }
  unsigned length() const { return length_; }
  float adjust_factor() const { return adjust_factor_; }
  void set_adjust_factor(float factor) { adjust_factor_ = factor; }
  const std::vector<UnicharId>& unichar_ids() const { return unichar_ids_; }
  UnicharId unichar_id(unsigned index) const;
  unsigned state(unsigned index) const;
  ScriptPos BlobPosition(unsigned index) const;
  float rating() const { return rating_; }
  float certainty() const { return certainty_; }
  float certainty(unsigned index) const;
  float min_x_height() const { return min_x_height_; }
  float max_x_height() const { return max_x_height_; }
  void set_x_heights(float min_height, float max_height) {
    min_x_height_ = min_height;
    max_x_height_ = max_height;
  }
  uint8_t permuter() const { return permuter_; }
  const char* permuter_name() const { return PermuterName(permuter_); }
  bool dangerous_ambig_found() const { return dangerous_ambig_found_; }
  void set_dangerous_ambig_found(bool value) { dangerous_ambig_found_ = value; }
  bool in_script_order() const { return in_script_order_; }
  void set_in_script_order(bool value) { in_script_order_ = value; }

  void set_unichar_id(UnicharId id, unsigned index);
  void set_rating(float rating) { rating_ = rating; }
  void set_certainty(float certainty) { certainty_ = certainty; }
  void set_permuter(uint8_t permuter) { permuter_ = permuter; }
  void set_blob_choice(unsigned index, int blob_count, const BLOB_CHOICE* choice);
  void set_position(unsigned index, ScriptPos position);
  void set_state(unsigned index, unsigned state);

  // Empties the choice and makes it bad (rating kBadRating, certainty -FLT_MAX).
  void make_bad();
  // Appends a character: id, SP_NORM, blob_count, certainty; rating adds, certainty is the min.
  void append_unichar_id(UnicharId id, int blob_count, float rating, float certainty);
  // The same without touching rating or certainty.
  void append_unichar_id_space_allocated(UnicharId id, int blob_count, float rating,
                                         float certainty);
  // The characters start..end-1 as a new choice (rating and certainty kept, state and
  // certainties copied); asserts "start <= length_" and "end <= length_".
  WERD_CHOICE shallow_copy(unsigned start, unsigned end) const;
  // Removes num characters from start (the rating and certainty are left unchanged).
  void remove_unichar_ids(unsigned start, int num);
  void remove_last_unichar_id() { remove_unichar_ids(length_ - 1, 1); }
  void remove_unichar_id(unsigned index) { remove_unichar_ids(index, 1); }
  // Merges characters start..start+num-1 into one with id: states add, certainty min.
  void merge_unichars(unsigned start, int num, UnicharId id);
  // Appends the characters of other; rating adds, certainty min, permuter becomes
  // PERMUTER_COMPOUND when they differ.
  WERD_CHOICE& operator+=(const WERD_CHOICE& other);
  void reverse_and_mirror_unichar_ids();
  bool contains_unichar_id(UnicharId id) const;
  bool has_rtl_unichar_id() const;
  // Limits [start, end) of the characters at index and how many blobs before it.
  void GetNonSuperscriptSpan(int* start, int* end) const;
  // Total of the states.
  int TotalOfStates() const;

  // Sets every position to SP_NORM, then (when word has blobs and the states add up to its
  // blob count) from the normalised boxes of the blobs each character covers.
  void SetScriptPositions(bool small_caps, const PolygonWord* word, int debug = 0);
  void AssignScriptPositions(bool small_caps, const PolygonWord* word, int debug = 0) {
    SetScriptPositions(small_caps, word, debug);
  }
  void SetAllScriptPositions(ScriptPos position);

  // Text and lengths caches, rebuilt when asked.
  const std::string& unichar_string() const;
  const std::string& unichar_lengths() const;
  std::string debug_string() const;

  // The debug print of a choice with the caller's label.
  void print(const char* label = "") const;
  void print_state(const char* label) const;

  // Adjusts the rating by factor (rating *= factor, adjust_factor = factor).
  void SetAdjustedRating(float factor);

 private:
  void double_the_size();
  void invalidate_caches() { cache_valid_ = false; }
  void rebuild_caches() const;

  const UnicharSet* unicharset_;
  std::vector<UnicharId> unichar_ids_;
  std::vector<ScriptPos> script_pos_;
  std::vector<int> state_;
  std::vector<float> certainties_;
  unsigned reserved_ = 0;
  unsigned length_ = 0;
  float adjust_factor_ = 1.0f;
  float rating_ = 0.0f;
  float certainty_ = FLT_MAX;
  float min_x_height_ = 0.0f;
  float max_x_height_ = FLT_MAX;
  uint8_t permuter_ = PERMUTER_NONE;
  bool in_script_order_ = false;
  bool dangerous_ambig_found_ = false;
  mutable bool cache_valid_ = false;
  mutable std::string text_cache_;
  mutable std::string lengths_cache_;
};
using WERD_CHOICE_LIST = ELIST<WERD_CHOICE>;
using WERD_CHOICE_IT = ELIST_ITERATOR<WERD_CHOICE>;

// True when the two choices read the same, ignoring spaces and letter case.
bool EqualIgnoringCaseAndSpaces(const WERD_CHOICE& a, const WERD_CHOICE& b);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_RATNGS_H
