// unicharset.h: UnicharSet, the character set mapping class ids to unichars
// (UTF-8 texts of up to kMaxUnicharLen bytes) with per-id properties, and
// CharFragment, the text form of a piece of a character.
//
// Defines:
//   UnicharId, INVALID_UNICHAR_ID   class ids (-1 = none)
//   CharFragment                    "|unichar|pos|total" pieces
//   UnicharSet                      ids <-> texts, properties, scripts, the
//                                   text file format, string encoding
//
// Notes:
//   (1) Ids 0, 1, 2 are always the space (written "NULL" in files), "Joined"
//       and "|Broken|0|1".
//   (2) Getters and setters take ids the caller got from this set; an id out
//       of range is a programming error. Loading validates every id read from
//       a file (other_case, mirror) and never asserts on file contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/unichar.h"

namespace vellacore {

class TFile;

using UnicharId = int32_t;
constexpr UnicharId INVALID_UNICHAR_ID = -1;

// The three entries every set starts with.
constexpr UnicharId UNICHAR_SPACE = 0;
constexpr UnicharId UNICHAR_JOINED = 1;
constexpr UnicharId UNICHAR_BROKEN = 2;

// Text returned for INVALID_UNICHAR_ID.
extern const char kInvalidUnicharText[];  // "__INVALID_UNICHAR__"

class CharFragment {
 public:
  CharFragment() = default;
  CharFragment(const std::string& unichar, int position, int total, bool natural)
      : unichar_(unichar), position_(position), total_(total), natural_(natural) {}

  // Parses "|unichar|pos|total" (or 'n' instead of the second '|' for a
  // natural piece); nullptr when the text is not a fragment.
  static std::unique_ptr<CharFragment> parse(const std::string& text);
  // The text form: the unichar alone when total is 1.
  std::string to_string() const;
  static std::string to_string(const std::string& unichar, int position, int total, bool natural);

  const std::string& unichar() const { return unichar_; }
  int position() const { return position_; }
  int total() const { return total_; }
  bool natural() const { return natural_; }
  bool is_beginning() const { return position_ == 0; }
  bool is_ending() const { return position_ == total_ - 1; }
  // Same unichar and total, and this piece directly follows prev.
  bool is_continuation_of(const CharFragment& prev) const {
    return prev.unichar_ == unichar_ && prev.total_ == total_ && prev.position_ + 1 == position_;
  }
  bool equals(const CharFragment& other) const {
    return unichar_ == other.unichar_ && position_ == other.position_ && total_ == other.total_;
  }

 private:
  std::string unichar_;
  int position_ = 0;
  int total_ = 1;
  bool natural_ = false;
};

class UnicharSet {
 public:
  // Bidirectional classes, numbered as the usual character direction classes.
  enum Direction {
    U_LEFT_TO_RIGHT = 0,
    U_RIGHT_TO_LEFT = 1,
    U_EUROPEAN_NUMBER = 2,
    U_EUROPEAN_NUMBER_SEPARATOR = 3,
    U_EUROPEAN_NUMBER_TERMINATOR = 4,
    U_ARABIC_NUMBER = 5,
    U_COMMON_NUMBER_SEPARATOR = 6,
    U_BLOCK_SEPARATOR = 7,
    U_SEGMENT_SEPARATOR = 8,
    U_WHITE_SPACE_NEUTRAL = 9,
    U_OTHER_NEUTRAL = 10,
    U_LEFT_TO_RIGHT_EMBEDDING = 11,
    U_LEFT_TO_RIGHT_OVERRIDE = 12,
    U_RIGHT_TO_LEFT_ARABIC = 13,
    U_RIGHT_TO_LEFT_EMBEDDING = 14,
    U_RIGHT_TO_LEFT_OVERRIDE = 15,
    U_POP_DIRECTIONAL_FORMAT = 16,
    U_DIR_NON_SPACING_MARK = 17,
    U_BOUNDARY_NEUTRAL = 18,
    U_FIRST_STRONG_ISOLATE = 19,
    U_LEFT_TO_RIGHT_ISOLATE = 20,
    U_RIGHT_TO_LEFT_ISOLATE = 21,
    U_POP_DIRECTIONAL_ISOLATE = 22,
    U_CHAR_DIRECTION_COUNT
  };

  UnicharSet();
  ~UnicharSet();
  UnicharSet(const UnicharSet&) = delete;
  UnicharSet& operator=(const UnicharSet&) = delete;

  // Empties the set and re-inserts the three special entries.
  void Reset();
  int size() const { return static_cast<int>(unichars_.size()); }

  // ---- Lookup ----
  // The id of the text, or INVALID_UNICHAR_ID. The text is cleaned up first
  // unless the set holds raw entries.
  UnicharId id_of(const char* text) const;
  UnicharId id_of(const char* text, int length) const;
  UnicharId id_of(const std::string& text) const { return id_of(text.c_str()); }
  bool contains_text(const char* text) const;
  bool contains_text(const std::string& text) const { return contains_text(text.c_str()); }
  bool contains_text(const char* text, int length) const;
  bool contains_unichar_id(UnicharId id) const { return id >= 0 && id < size(); }
  // The representation; kInvalidUnicharText for INVALID_UNICHAR_ID.
  const char* text_of(UnicharId id) const;
  // text_of, with private-use ligatures replaced by their readable letters.
  const char* display_text_of(UnicharId id) const;
  // Representation, code points and property letters, for diagnostics.
  std::string debug_text(UnicharId id) const;
  // The texts of ids joined together.
  std::string debug_str(const std::vector<UnicharId>& ids) const;
  // True when the representation of id equals text.
  bool eq(UnicharId id, const char* text) const;

  // Drops tatweel and splits the fi/fl ligatures, up to length bytes (or the
  // first zero byte).
  static std::string clean_up_text(const char* text, int length);
  static std::string clean_up_text(const std::string& text) {
    return clean_up_text(text.c_str(), static_cast<int>(text.size()));
  }

  // ---- Insertion ----
  // old_style: insert the text exactly as given (marks the set as holding
  // raw entries, which disables clean-up of lookups).
  void insert_unichar(const char* text, bool old_style = false);
  void insert_unichar(const std::string& text, bool old_style = false) {
    insert_unichar(text.c_str(), old_style);
  }
  void insert_unichar_tolerant(const char* text);
  bool raw_entries_present() const { return raw_entries_present_; }

  // Encodes text as ids, preferring the shortest unichar at each position
  // with backtracking. Without give_up_on_failure, each character that cannot
  // be encoded becomes INVALID_UNICHAR_ID and encoding continues. Returns
  // whether the whole text was encoded.
  bool encode_string(const char* text, bool give_up_on_failure, std::vector<UnicharId>* encoding,
                     std::vector<char>* lengths, unsigned* encoded_length) const;
  bool encode_string(const std::string& text, bool give_up_on_failure,
                     std::vector<UnicharId>* encoding, std::vector<char>* lengths = nullptr,
                     unsigned* encoded_length = nullptr) const {
    return encode_string(text.c_str(), give_up_on_failure, encoding, lengths, encoded_length);
  }

  // ---- Scripts ----
  int intern_script(const char* name);
  int intern_script(const std::string& name) { return intern_script(name.c_str()); }
  // Index of name, or 0 (the null script) when absent.
  int script_index_of(const char* name) const;
  const char* script_name_of(int script_id) const;
  int script_table_size() const { return static_cast<int>(script_table_.size()); }
  int null_sid() const { return null_sid_; }
  int common_sid() const { return common_sid_; }
  int latin_sid() const { return latin_sid_; }
  int cyrillic_sid() const { return cyrillic_sid_; }
  int greek_sid() const { return greek_sid_; }
  int han_sid() const { return han_sid_; }
  int hiragana_sid() const { return hiragana_sid_; }
  int katakana_sid() const { return katakana_sid_; }
  int thai_sid() const { return thai_sid_; }
  int hangul_sid() const { return hangul_sid_; }
  int default_sid() const { return default_sid_; }

  // ---- Per-id properties ----
  bool get_isalpha(UnicharId id) const;
  bool get_islower(UnicharId id) const;
  bool get_isupper(UnicharId id) const;
  bool get_isdigit(UnicharId id) const;
  bool get_ispunctuation(UnicharId id) const;
  bool get_isngram(UnicharId id) const;
  bool get_enabled(UnicharId id) const;
  // bit 0 alpha, 1 lower, 2 upper, 3 digit, 4 punctuation.
  unsigned property_bits(UnicharId id) const;
  int get_script(UnicharId id) const;
  UnicharId get_other_case(UnicharId id) const;
  int get_direction(UnicharId id) const;
  UnicharId get_mirror(UnicharId id) const;
  const std::string& get_normed_unichar(UnicharId id) const;
  const std::vector<UnicharId>& normed_ids(UnicharId id) const;
  // The fragment descriptor, or nullptr when id is not a fragment.
  const CharFragment* get_fragment(UnicharId id) const;
  void get_top_bottom(UnicharId id, int* min_bottom, int* max_bottom, int* min_top,
                      int* max_top) const;
  void get_width_stats(UnicharId id, float* width, float* width_sd) const;
  void get_bearing_stats(UnicharId id, float* bearing, float* bearing_sd) const;
  void get_advance_stats(UnicharId id, float* advance, float* advance_sd) const;

  void set_isalpha(UnicharId id, bool value);
  void set_islower(UnicharId id, bool value);
  void set_isupper(UnicharId id, bool value);
  void set_isdigit(UnicharId id, bool value);
  void set_ispunctuation(UnicharId id, bool value);
  void set_isngram(UnicharId id, bool value);
  void set_enabled(UnicharId id, bool value);
  void set_property_bits(UnicharId id, unsigned bits);
  void set_script(UnicharId id, const char* script_name);
  void set_script_id(UnicharId id, int script_id);
  void set_other_case(UnicharId id, UnicharId other_case);
  void set_direction(UnicharId id, int direction);
  void set_mirror(UnicharId id, UnicharId mirror);
  // Sets the normalised text and recomputes its ids.
  void set_normed(UnicharId id, const char* normed);
  // Values are clipped into 0..255.
  void set_top_bottom(UnicharId id, int min_bottom, int max_bottom, int min_top, int max_top);
  void set_width_stats(UnicharId id, float width, float width_sd);
  void set_bearing_stats(UnicharId id, float bearing, float bearing_sd);
  void set_advance_stats(UnicharId id, float advance, float advance_sd);
  // Character filters (UTF-8 texts, each encoded with this set): with a
  // non-empty whitelist only its characters are enabled, else all are; then
  // the blacklist's are disabled and the unblacklist's enabled again.
  void set_black_and_whitelist(const char* blacklist, const char* whitelist,
                               const char* unblacklist);

  // ---- Set-wide facts (valid after a load or finish_load) ----
  bool top_bottom_useful() const { return top_bottom_known_; }
  bool has_case() const { return has_case_; }
  bool has_x_height() const { return has_x_height_; }
  // More entries are right-to-left (1, 5, 13) than left-to-right (0).
  bool mostly_right_to_left() const;

  // ---- The text file format ----
  // Reads lines with reader (buffer, size) -> buffer or nullptr at the end.
  bool load_from_lines(const std::function<char*(char*, int)>& reader,
                       const std::string& source_name = "");
  bool load_from_stream(TFile* stream, const std::string& source_name = "");
  bool load_from_file(const std::string& path);
  // The text form, one line per id.
  std::string save_to_string() const;
  bool save_to_stream(TFile* stream) const;
  bool save_to_file(const std::string& path) const;

  // Property and derived-field set-up after loading or building a set.
  void finish_load();
  void compute_normed_ids(UnicharId id);

  // Replaces this set by a copy of other.
  void copy_from(const UnicharSet& other);
  // Inserts the entries of other that this set lacks, with their properties.
  void AppendOtherUnicharset(const UnicharSet& other);

 private:
  struct Properties;
  struct Slot;
  class TrieMap;

  void InsertSpecials();
  Slot& slot(UnicharId id);
  const Slot& slot(UnicharId id) const;
  void CopyProperties(const UnicharSet& other, UnicharId from, UnicharId to);
  void EncodeStep(const char* text, int text_length, int position, std::vector<UnicharId>* ids,
                  std::vector<char>* lengths, int* best_total, std::vector<UnicharId>* best_ids,
                  std::vector<char>* best_lengths, std::vector<bool>* dead_ends) const;
  // Inserts other's entries that this set lacks; copies properties of the
  // new ones, or of every entry when copy_existing.
  void MergeFrom(const UnicharSet& other, bool copy_existing);

  std::vector<std::unique_ptr<Slot>> unichars_;
  std::unique_ptr<TrieMap> ids_;
  std::vector<std::string> script_table_;
  bool top_bottom_known_ = false;
  bool has_case_ = false;
  bool has_x_height_ = false;
  bool raw_entries_present_ = false;
  int null_sid_ = 0;
  int common_sid_ = 0;
  int latin_sid_ = 0;
  int cyrillic_sid_ = 0;
  int greek_sid_ = 0;
  int han_sid_ = 0;
  int hiragana_sid_ = 0;
  int katakana_sid_ = 0;
  int thai_sid_ = 0;
  int hangul_sid_ = 0;
  int default_sid_ = 0;
};

}  // namespace vellacore
