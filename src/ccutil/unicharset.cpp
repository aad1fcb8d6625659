// unicharset.cpp: UnicharSet and CharFragment. See unicharset.h.
//
// Notes:
//   (1) The text-to-id map is a byte trie whose nodes keep sorted child
//       lists, so large sets (tens of thousands of ideographs) stay small.
//   (2) encode_string explores shortest matches first with backtracking; a
//       position from which the end proved unreachable is never explored
//       again, which keeps the search linear-ish on hostile text without
//       changing its result.
#include "ccutil/unicharset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

#include "ccutil/errcode.h"
#include "ccutil/fileio.h"
#include "ccutil/helpers.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// Gives UTF-8 text units integer ids and keeps each one's properties, script and, for a piece of a
// character, its CharFragment. A Slot in unichars_ answers from id to text and properties, the
// trie in ids_ from text to id, and insert_unichar fills both. Reset puts in three special entries
// first, and both load_from_lines and copy_from start from it. Those two then add entries one by
// one and end with finish_load, which derives flags, script ids and normed ids from the whole set.
// The sticky flag raw_entries_present_ decides whether insertion and lookup clean up their text.
const char kInvalidUnicharText[] = "__INVALID_UNICHAR__";

namespace {

constexpr char kNullScript[] = "NULL";
constexpr char kSpecialJoined[] = "Joined";
// Written in fragment form, piece 0 of 1, so insert_unichar gives this entry a CharFragment. As
// its total is 1, to_string prints it as plain "Broken".
constexpr char kSpecialBroken[] = "|Broken|0|1";
constexpr int kLineBufferSize = 256;
constexpr int kMaxScriptNameLen = 63;
constexpr int kMaxNormedLen = 63;

// Private-use ligatures shown as their letters.
struct CustomLigature {
  char32_t code_point;
  const char* text;
};
const CustomLigature kCustomLigatures[] = {
    {0xE003, "ct"},        {0xE006, "\xC5\xBFh"},        {0xE007, "\xC5\xBFi"},
    {0xE008, "\xC5\xBFl"}, {0xE009, "\xC5\xBF\xC5\xBF"},
};

// Fails the id check with the message getters and setters use.
#define VELLACORE_CHECK_UNICHAR_ID(unichar_id)                                          \
  do {                                                                                  \
    if (!contains_unichar_id(unichar_id))                                               \
      ::vellacore::AssertFailed("contains_unichar_id(unichar_id)", __FILE__, __LINE__); \
  } while (false)

// Moves *text past the digits only on success, so a caller that gets false still has its old
// position. A sign or a blank is refused because the first byte must be a digit.
bool ParseDecimal(const char** text, int* value) {
  const char* p = *text;
  if (*p < '0' || *p > '9') return false;
  int64_t result = 0;
  while (*p >= '0' && *p <= '9') {
    result = result * 10 + (*p - '0');
    // Checked after each digit, so result never exceeds ten times INT32_MAX plus 9 and the int64_t
    // cannot overflow, however many digits follow.
    if (result > INT32_MAX) return false;
    ++p;
  }
  *value = static_cast<int>(result);
  *text = p;
  return true;
}

}  // namespace

// ---- CharFragment ----

std::unique_ptr<CharFragment> CharFragment::parse(const std::string& text) {
  // The shortest valid form has six bytes, such as "|a|0|2": a bar, the unichar, a bar, the
  // position, a separator and the total.
  if (text.size() <= 5 || text[0] != '|') return nullptr;
  const char* p = text.c_str() + 1;
  const char* end = text.c_str() + text.size();
  const char* unichar_start = p;
  // Steps by whole UTF-8 characters, so a malformed lead byte or a character cut off by the end
  // makes the parse fail instead of landing inside a sequence. The unichar ends at the first bar.
  while (p < end && *p != '|') {
    int step = utf8_char_bytes(static_cast<unsigned char>(*p));
    if (step == 0 || end - p < step) return nullptr;
    p += step;
  }
  int unichar_length = static_cast<int>(p - unichar_start);
  if (p >= end || unichar_length < 1 || unichar_length > kMaxUnicharLen) return nullptr;
  ++p;  // the '|' after the unichar
  int position, total;
  if (!ParseDecimal(&p, &position)) return nullptr;
  // The separator after the position carries the natural flag: "|a|0|2" is not natural, "|a|0n2"
  // is.
  if (p >= end || (*p != '|' && *p != 'n')) return nullptr;
  bool natural = *p == 'n';
  ++p;
  // Requiring p to be at the end refuses trailing text, so "|a|0|2x" is an ordinary text and not a
  // fragment.
  if (!ParseDecimal(&p, &total) || p != end) return nullptr;
  // A piece outside its whole would index past the pieces elsewhere.
  if (total < 1 || position >= total) return nullptr;
  return std::make_unique<CharFragment>(std::string(unichar_start, unichar_length), position, total,
                                        natural);
}

std::string CharFragment::to_string(const std::string& unichar, int position, int total,
                                    bool natural) {
  // A single piece is the whole, so it prints without bars. Otherwise the result is the form parse
  // reads: "a", 0, 2 and natural give "|a|0n2".
  if (total == 1) return unichar;
  return "|" + unichar + "|" + std::to_string(position) + (natural ? "n" : "|") +
         std::to_string(total);
}

std::string CharFragment::to_string() const {
  return to_string(unichar_, position_, total_, natural_);
}

// ---- The text-to-id trie ----

class UnicharSet::TrieMap {
 public:
  // Node 0 is the root and exists from construction on, also after clear(), so the walks can start
  // at index 0 without a check.
  TrieMap() { nodes_.emplace_back(); }

  void clear() {
    nodes_.clear();
    nodes_.emplace_back();
  }

  // Id of the first length bytes of text (a zero byte ends it early), or -1.
  UnicharId lookup(const char* text, int length) const {
    // Longer texts are never entries: insert_unichar gives them a Slot but leaves them out of the
    // trie.
    if (length < 1 || length > kMaxUnicharLen) return INVALID_UNICHAR_ID;
    int node = 0;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
      node = Child(node, static_cast<unsigned char>(text[i]));
      if (node < 0) return INVALID_UNICHAR_ID;
    }
    // Node 0 here means no byte was consumed, as when text starts with a zero byte. A node that is
    // only on the way to longer entries still holds INVALID_UNICHAR_ID, so a mere prefix is not
    // found.
    return node == 0 ? INVALID_UNICHAR_ID : nodes_[node].id;
  }
  bool contains(const char* text, int length) const { return lookup(text, length) >= 0; }

  void insert(const char* text, int length, UnicharId id) {
    int node = 0;
    for (int i = 0; i < length; ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      int child = Child(node, byte);
      if (child < 0) {
        child = static_cast<int>(nodes_.size());
        // The node is added before the reference to the children is taken, because growing nodes_
        // can move every Node and would leave an earlier reference dangling.
        nodes_.emplace_back();
        auto& children = nodes_[node].children;
        auto where = std::lower_bound(children.begin(), children.end(), std::make_pair(byte, 0));
        children.insert(where, std::make_pair(byte, child));
      }
      node = child;
    }
    // Inserting a text again would overwrite its id here; insert_unichar prevents that by looking
    // the text up first.
    nodes_[node].id = id;
  }

  // Length of the shortest prefix of text that is an entry; 0 when none.
  int shortest_match(const char* text) const {
    int node = 0;
    for (int i = 0; i < kMaxUnicharLen && text[i] != '\0'; ++i) {
      node = Child(node, static_cast<unsigned char>(text[i]));
      if (node < 0) return 0;
      // Stops at the first node with an id, so with entries "a" and "ab" the text "abc" gives 1.
      // EncodeStep tries the longer matches itself.
      if (nodes_[node].id >= 0) return i + 1;
    }
    return 0;
  }

 private:
  struct Node {
    UnicharId id = INVALID_UNICHAR_ID;
    std::vector<std::pair<unsigned char, int>> children;  // sorted by byte
  };

  int Child(int node, unsigned char byte) const {
    const auto& children = nodes_[node].children;
    // A child index is at least 1, since 0 is the root, so the pair (byte, 0) sorts just before a
    // real child for that byte. insert uses the same key and so keeps the list sorted, which this
    // search depends on.
    auto where = std::lower_bound(children.begin(), children.end(), std::make_pair(byte, 0));
    if (where == children.end() || where->first != byte) return -1;
    return where->second;
  }

  std::vector<Node> nodes_;
};

// ---- Per-id records ----

struct UnicharSet::Properties {
  bool isalpha = false;
  bool islower = false;
  bool isupper = false;
  bool isdigit = false;
  bool ispunctuation = false;
  bool isngram = false;
  bool enabled = false;
  // The default ranges are the widest possible and so say nothing about the glyph. finish_load
  // takes a min_top above 0 as the sign that real positions are known.
  uint8_t min_bottom = 0;
  uint8_t max_bottom = 255;
  uint8_t min_top = 0;
  uint8_t max_top = 255;
  float width = 0.0f;
  float width_sd = 0.0f;
  float bearing = 0.0f;
  float bearing_sd = 0.0f;
  float advance = 0.0f;
  float advance_sd = 0.0f;
  int script_id = 0;
  // The zeros here and in mirror do not last: insert_unichar points both at the entry's own id.
  UnicharId other_case = 0;
  int direction = 0;
  UnicharId mirror = 0;
  std::string normed;
  std::vector<UnicharId> normed_ids;
};

// Each Slot is its own heap object held by pointer in unichars_, so references to it and pointers
// from text_of stay valid while the set grows, until Reset destroys it.
struct UnicharSet::Slot {
  char representation[kMaxUnicharLen + 1] = {0};
  Properties properties;
  std::unique_ptr<CharFragment> fragment;
};

// ---- Construction ----

UnicharSet::UnicharSet() : ids_(std::make_unique<TrieMap>()) { Reset(); }

// Defined here because destroying the owned trie and slots needs the complete TrieMap and Slot
// types, which this source file defines.
UnicharSet::~UnicharSet() = default;

// The raw flag must be cleared and both tables emptied before InsertSpecials runs, so that the
// specials are inserted as new entries with ids from 0. The null script is interned into an empty
// table and so gets script id 0, which finish_load asserts.
void UnicharSet::Reset() {
  unichars_.clear();
  ids_->clear();
  script_table_.clear();
  script_table_.reserve(8);
  top_bottom_known_ = has_case_ = has_x_height_ = false;
  raw_entries_present_ = false;
  null_sid_ = common_sid_ = latin_sid_ = cyrillic_sid_ = greek_sid_ = han_sid_ = 0;
  hiragana_sid_ = katakana_sid_ = thai_sid_ = hangul_sid_ = default_sid_ = 0;
  intern_script(kNullScript);
  InsertSpecials();
}

// The order fixes the ids: space gets 0, "Joined" 1 and the broken marker 2. A loaded file has to
// list them in the same order, or the step check in load_from_lines fails.
void UnicharSet::InsertSpecials() {
  insert_unichar(" ");
  insert_unichar(kSpecialJoined);
  set_isngram(UNICHAR_JOINED, true);
  insert_unichar(kSpecialBroken);
}

// The id must be in the set: INVALID_UNICHAR_ID is not handled here, so getters that accept it
// test for it before they call this.
UnicharSet::Slot& UnicharSet::slot(UnicharId id) {
  VELLACORE_CHECK_UNICHAR_ID(id);
  return *unichars_[id];
}

const UnicharSet::Slot& UnicharSet::slot(UnicharId id) const {
  VELLACORE_CHECK_UNICHAR_ID(id);
  return *unichars_[id];
}

// ---- Lookup ----

std::string UnicharSet::clean_up_text(const char* text, int length) {
  std::string result;
  int left = length;
  const char* p = text;
  // Ends at length bytes or at a zero byte, whichever comes first. left is tested before the
  // following bytes are read, so a pattern cut off by the length is copied as it stands.
  while (left > 0 && *p != '\0') {
    auto byte = static_cast<unsigned char>(*p);
    if (byte == 0xD9 && left >= 2 && static_cast<unsigned char>(p[1]) == 0x80) {
      p += 2;  // U+0640 tatweel: dropped
      left -= 2;
      continue;
    }
    if (byte == 0xEF && left >= 3 && static_cast<unsigned char>(p[1]) == 0xAC) {
      auto last = static_cast<unsigned char>(p[2]);
      // The two ligatures differ in their last byte alone. The bytes EF AC 81 followed by "n" come
      // out as "fin"; other characters that start with EF AC are copied unchanged.
      if (last == 0x81 || last == 0x82) {
        result += last == 0x81 ? "fi" : "fl";  // U+FB01, U+FB02 ligatures
        p += 3;
        left -= 3;
        continue;
      }
    }
    result += *p++;
    --left;
  }
  return result;
}

namespace {

// True when clean_up_text could change the text (it has a lead byte of one
// of the patterns), so plain texts skip the copy.
bool MayNeedCleanUp(const char* text, int length) {
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xD9 || byte == 0xEF) return true;
  }
  return false;
}

// Trims a length that runs past the terminator. Without it, "a" passed with the size of a large
// buffer would be refused by lookup as longer than kMaxUnicharLen.
int BoundedLength(const char* text, int length) {
  int n = 0;
  while (n < length && text[n] != '\0') ++n;
  return n;
}

}  // namespace

UnicharId UnicharSet::id_of(const char* text) const {
  // text must not be null here, because strlen runs before the null test of the other overload.
  return id_of(text, static_cast<int>(std::strlen(text)));
}

UnicharId UnicharSet::id_of(const char* text, int length) const {
  if (text == nullptr || length <= 0) return INVALID_UNICHAR_ID;
  // Once raw entries are present the bytes are looked up as given: an entry may itself hold a
  // tatweel or ligature, and cleaning the query would make it unreachable.
  if (raw_entries_present_ || !MayNeedCleanUp(text, length)) {
    return ids_->lookup(text, BoundedLength(text, length));
  }
  std::string cleaned = clean_up_text(text, length);
  return ids_->lookup(cleaned.c_str(), static_cast<int>(cleaned.size()));
}

bool UnicharSet::contains_text(const char* text) const { return id_of(text) >= 0; }

bool UnicharSet::contains_text(const char* text, int length) const {
  return id_of(text, length) >= 0;
}

const char* UnicharSet::text_of(UnicharId id) const {
  if (id == INVALID_UNICHAR_ID) return kInvalidUnicharText;
  // As unsigned, a negative id becomes a very large number, so one comparison refuses ids below
  // and above the range. INVALID_UNICHAR_ID has already returned its placeholder text.
  if (!(static_cast<unsigned>(id) < static_cast<unsigned>(size()))) {
    AssertFailed("static_cast<unsigned>(id) < this->size()", __FILE__, __LINE__);
  }
  return unichars_[id]->representation;
}

const char* UnicharSet::display_text_of(UnicharId id) const {
  const char* text = text_of(id);
  if (id == INVALID_UNICHAR_ID) return text;
  char32_t first = first_code_point(text);
  // Only private-use code points are searched for in the table. One that is not listed there falls
  // through and shows its stored text.
  if (first >= 0xE000 && first <= 0xF8FF) {
    for (const CustomLigature& ligature : kCustomLigatures) {
      if (ligature.code_point == first) return ligature.text;
    }
  }
  return text;
}

std::string UnicharSet::debug_text(UnicharId id) const {
  if (id == INVALID_UNICHAR_ID) return kInvalidUnicharText;
  const Slot& entry = slot(id);
  // A fragment prints in its own form, without code points or property letters.
  if (entry.fragment != nullptr) return entry.fragment->to_string();
  std::string result = entry.representation;
  result += " [";
  for (char32_t cp : utf8_to_code_points(entry.representation)) {
    result += FormatClassic("%x ", static_cast<unsigned>(cp));
  }
  result += "]";
  const Properties& p = entry.properties;
  // The letter shows the case: "a" lower, "A" upper, "x" a letter with neither. A lower-case "a"
  // thus prints as "a [61 ]a".
  if (p.isalpha) result += p.islower ? "a" : (p.isupper ? "A" : "x");
  if (p.isdigit) result += "0";
  if (p.ispunctuation) result += "p";
  return result;
}

std::string UnicharSet::debug_str(const std::vector<UnicharId>& ids) const {
  std::string result;
  for (UnicharId id : ids) result += text_of(id);
  return result;
}

bool UnicharSet::eq(UnicharId id, const char* text) const {
  // An invalid id is compared through its placeholder, so it equals just that text.
  return std::strcmp(text_of(id), text) == 0;
}

// ---- Insertion ----

void UnicharSet::insert_unichar(const char* text, bool old_style) {
  // The flag stays on until Reset and changes later insertions and lookups for the whole set, not
  // just this entry.
  if (old_style) raw_entries_present_ = true;
  std::string working = raw_entries_present_
                            ? std::string(text)
                            : clean_up_text(text, static_cast<int>(std::strlen(text)));
  // Outside raw mode a text made up only of tatweels cleans to nothing and adds no entry. Callers
  // that need to know compare size() before and after.
  if (working.empty()) return;
  int length = static_cast<int>(working.size());
  if (length <= kMaxUnicharLen && ids_->contains(working.c_str(), length)) return;
  // Outside raw mode a text that existing entries can already spell gets no id of its own: with
  // "a" and "b" present, "ab" is not added.
  if (!raw_entries_present_) {
    std::vector<UnicharId> encoding;
    if (encode_string(working.c_str(), true, &encoding, nullptr, nullptr)) return;
  }
  UnicharId id = size();
  auto entry = std::make_unique<Slot>();
  int stored = std::min(length, kMaxUnicharLen);
  std::memcpy(entry->representation, working.data(), stored);
  entry->representation[stored] = '\0';
  // Until told otherwise, an entry is its own other case, its own mirror and its own normed form.
  entry->properties.other_case = id;
  entry->properties.mirror = id;
  entry->properties.normed = entry->representation;
  entry->properties.normed_ids = {id};
  // An over-long text still takes an id, which keeps the ids of the following lines in step when
  // loading. Its text is cut to kMaxUnicharLen bytes, it stays disabled, and it is not put in the
  // trie, so id_of does not lead to it.
  if (length > kMaxUnicharLen) {
    std::fprintf(stderr, "Utf8 buffer too big, size>%d for %s\n", kMaxUnicharLen, text);
    unichars_.push_back(std::move(entry));
    return;
  }
  entry->properties.script_id = intern_script(kNullScript);
  entry->fragment = CharFragment::parse(working);
  if (entry->fragment != nullptr) {
    const std::string& whole = entry->fragment->unichar();
    UnicharId whole_id = ids_->lookup(whole.c_str(), static_cast<int>(whole.size()));
    // A fragment takes the script its whole character has at this moment, so the whole has to be
    // inserted, and its script set, beforehand. Otherwise the fragment keeps the null script.
    if (whole_id >= 0) entry->properties.script_id = unichars_[whole_id]->properties.script_id;
  }
  entry->properties.enabled = true;
  unichars_.push_back(std::move(entry));
  ids_->insert(working.c_str(), length, id);
}

void UnicharSet::insert_unichar_tolerant(const char* text) {
  std::string cleaned = clean_up_text(text, static_cast<int>(std::strlen(text)));
  // Cleaning would change this text, so it goes in raw to keep its exact bytes.
  if (cleaned != text) {
    insert_unichar(text, true);
    return;
  }
  int old_size = size();
  insert_unichar(text, false);
  // An unchanged size means the text was spelled by other entries or was already there. In the
  // second case nothing is added now either, but raw mode is switched on. Loading "Joined", which
  // Reset has already inserted, does this, so a loaded set that gets past its second entry is in
  // raw mode.
  if (size() == old_size) insert_unichar(text, true);
}

// ---- Encoding ----

void UnicharSet::EncodeStep(const char* text, int text_length, int position,
                            std::vector<UnicharId>* ids, std::vector<char>* lengths,
                            int* best_total, std::vector<UnicharId>* best_ids,
                            std::vector<char>* best_lengths, std::vector<bool>* dead_ends) const {
  // Records the furthest position reached so far, also on paths that fail later, so the caller
  // gets the longest prefix that could be encoded.
  if (position > *best_total) {
    *best_total = position;
    *best_ids = *ids;
    *best_lengths = *lengths;
  }
  if (position == text_length) return;
  if ((*dead_ends)[position]) return;
  size_t depth = ids->size();
  // With entries "a", "ab" and "c", the text "abc" first tries "a" and is stuck at "b", so
  // position 1 becomes a dead end. The length then grows to 2, "ab" matches, and "c" completes the
  // result with lengths 2 and 1.
  int length = ids_->shortest_match(text + position);
  if (length == 0 || position + length > text_length) {
    (*dead_ends)[position] = true;
    return;
  }
  do {
    // Only the first length is known to be an entry; the longer ones may have no id and are passed
    // over.
    UnicharId id = ids_->lookup(text + position, length);
    if (id >= 0) {
      ids->push_back(id);
      lengths->push_back(static_cast<char>(length));
      EncodeStep(text, text_length, position + length, ids, lengths, best_total, best_ids,
                 best_lengths, dead_ends);
      // Once the end is reached, the whole recursion unwinds without trying more, so the first
      // full encoding found wins. Otherwise both lists are cut back to this depth before the next
      // length is tried.
      if (*best_total == text_length) return;
      ids->resize(depth);
      lengths->resize(depth);
    }
    int step = utf8_char_bytes(static_cast<unsigned char>(text[position + length]));
    // An invalid lead byte counts as one byte, so the length grows on every round and the loop
    // ends.
    if (step == 0) step = 1;
    length += step;
  } while (length <= kMaxUnicharLen && position + length <= text_length);
  (*dead_ends)[position] = true;
}

bool UnicharSet::encode_string(const char* text, bool give_up_on_failure,
                               std::vector<UnicharId>* encoding, std::vector<char>* lengths,
                               unsigned* encoded_length) const {
  // encoding doubles as the best result of the search, and so still holds the longest prefix found
  // when the method gives up. An empty text gives an empty encoding and true.
  encoding->clear();
  std::vector<char> best_lengths;
  std::vector<UnicharId> working_ids;
  std::vector<char> working_lengths;
  int text_length = static_cast<int>(std::strlen(text));
  // The marks stay valid over restarts, since whether the end can be reached from a position does
  // not depend on how it was reached. A restart is always beyond the furthest visited position, so
  // it never begins on a dead end.
  std::vector<bool> dead_ends(static_cast<size_t>(text_length) + 1, false);
  int position = 0;
  bool perfect = true;
  while (position < text_length) {
    // position goes in by value as the start and by pointer as best_total, so after the call it is
    // the furthest point reached.
    EncodeStep(text, text_length, position, &working_ids, &working_lengths, &position, encoding,
               &best_lengths, &dead_ends);
    if (position < text_length) {
      // With entries "a" and "b", the text "a?b" stops at 1, gets an INVALID_UNICHAR_ID for "?",
      // resumes at 2 and ends as a, invalid, b with lengths 1, 1, 1. The result is still false.
      perfect = false;
      if (give_up_on_failure) break;
      int step = utf8_char_bytes(static_cast<unsigned char>(text[position]));
      if (step == 0) step = 1;
      // Keeps a character cut off by the end of the text from moving position past text_length.
      step = std::min(step, text_length - position);
      encoding->push_back(INVALID_UNICHAR_ID);
      best_lengths.push_back(static_cast<char>(step));
      position += step;
      // The working lists must contain everything encoded so far, because EncodeStep replaces the
      // best lists with them as a whole.
      working_ids = *encoding;
      working_lengths = best_lengths;
    }
  }
  if (lengths != nullptr) *lengths = best_lengths;
  if (encoded_length != nullptr) *encoded_length = static_cast<unsigned>(position);
  return perfect;
}

// ---- Scripts ----

int UnicharSet::intern_script(const char* name) {
  // The index in the table is the script id. Names are not removed or reordered before Reset, so
  // ids stored in entries remain valid.
  for (size_t i = 0; i < script_table_.size(); ++i) {
    if (script_table_[i] == name) return static_cast<int>(i);
  }
  // Growing the table can move its strings, so a pointer from script_name_of should not be kept
  // across a call that may add a script.
  if (script_table_.size() == script_table_.capacity()) {
    script_table_.reserve(std::max<size_t>(8, script_table_.capacity() * 2));
  }
  script_table_.emplace_back(name);
  return static_cast<int>(script_table_.size()) - 1;
}

int UnicharSet::script_index_of(const char* name) const {
  for (size_t i = 0; i < script_table_.size(); ++i) {
    if (script_table_[i] == name) return static_cast<int>(i);
  }
  // An unknown name gives the same 0 as the null script, so a zero script id from finish_load can
  // mean that the set lacks that script.
  return 0;
}

const char* UnicharSet::script_name_of(int script_id) const {
  ASSERT_HOST(script_id >= 0 && script_id < script_table_size());
  return script_table_[script_id].c_str();
}

// ---- Properties ----

bool UnicharSet::get_isalpha(UnicharId id) const {
  // These getters answer for INVALID_UNICHAR_ID without touching a slot; any other id outside the
  // set fails the check in slot().
  return id != INVALID_UNICHAR_ID && slot(id).properties.isalpha;
}
bool UnicharSet::get_islower(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.islower;
}
bool UnicharSet::get_isupper(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.isupper;
}
bool UnicharSet::get_isdigit(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.isdigit;
}
bool UnicharSet::get_ispunctuation(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.ispunctuation;
}
bool UnicharSet::get_isngram(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.isngram;
}
bool UnicharSet::get_enabled(UnicharId id) const {
  return id != INVALID_UNICHAR_ID && slot(id).properties.enabled;
}

unsigned UnicharSet::property_bits(UnicharId id) const {
  if (id == INVALID_UNICHAR_ID) return 0;
  const Properties& p = slot(id).properties;
  // The same bits are the hexadecimal field of the text format. A lower-case letter is 1 + 2 = 3,
  // an upper-case letter 1 + 4 = 5, and punctuation alone is 16, written as 10.
  return (p.isalpha ? 1u : 0u) | (p.islower ? 2u : 0u) | (p.isupper ? 4u : 0u) |
         (p.isdigit ? 8u : 0u) | (p.ispunctuation ? 16u : 0u);
}

int UnicharSet::get_script(UnicharId id) const {
  return id == INVALID_UNICHAR_ID ? null_sid_ : slot(id).properties.script_id;
}
UnicharId UnicharSet::get_other_case(UnicharId id) const {
  return id == INVALID_UNICHAR_ID ? INVALID_UNICHAR_ID : slot(id).properties.other_case;
}
int UnicharSet::get_direction(UnicharId id) const {
  return id == INVALID_UNICHAR_ID ? U_OTHER_NEUTRAL : slot(id).properties.direction;
}
UnicharId UnicharSet::get_mirror(UnicharId id) const {
  return id == INVALID_UNICHAR_ID ? INVALID_UNICHAR_ID : slot(id).properties.mirror;
}
const std::string& UnicharSet::get_normed_unichar(UnicharId id) const {
  static const std::string kInvalid(kInvalidUnicharText);
  return id == INVALID_UNICHAR_ID ? kInvalid : slot(id).properties.normed;
}
const std::vector<UnicharId>& UnicharSet::normed_ids(UnicharId id) const {
  // Unlike most getters, this one and the width, bearing and advance getters have no answer for
  // INVALID_UNICHAR_ID, so the id must be in the set.
  return slot(id).properties.normed_ids;
}
const CharFragment* UnicharSet::get_fragment(UnicharId id) const {
  // The Slot keeps ownership of the fragment. The result is null for an entry that is not a
  // fragment.
  return id == INVALID_UNICHAR_ID ? nullptr : slot(id).fragment.get();
}

void UnicharSet::get_top_bottom(UnicharId id, int* min_bottom, int* max_bottom, int* min_top,
                                int* max_top) const {
  // An invalid id gets the widest ranges, the same as an entry whose positions were never set.
  if (id == INVALID_UNICHAR_ID) {
    *min_bottom = *min_top = 0;
    *max_bottom = *max_top = 255;
    return;
  }
  const Properties& p = slot(id).properties;
  *min_bottom = p.min_bottom;
  *max_bottom = p.max_bottom;
  *min_top = p.min_top;
  *max_top = p.max_top;
}

void UnicharSet::get_width_stats(UnicharId id, float* width, float* width_sd) const {
  const Properties& p = slot(id).properties;
  *width = p.width;
  *width_sd = p.width_sd;
}
void UnicharSet::get_bearing_stats(UnicharId id, float* bearing, float* bearing_sd) const {
  const Properties& p = slot(id).properties;
  *bearing = p.bearing;
  *bearing_sd = p.bearing_sd;
}
void UnicharSet::get_advance_stats(UnicharId id, float* advance, float* advance_sd) const {
  const Properties& p = slot(id).properties;
  *advance = p.advance;
  *advance_sd = p.advance_sd;
}

void UnicharSet::set_isalpha(UnicharId id, bool value) { slot(id).properties.isalpha = value; }
void UnicharSet::set_islower(UnicharId id, bool value) { slot(id).properties.islower = value; }
void UnicharSet::set_isupper(UnicharId id, bool value) { slot(id).properties.isupper = value; }
void UnicharSet::set_isdigit(UnicharId id, bool value) { slot(id).properties.isdigit = value; }
void UnicharSet::set_ispunctuation(UnicharId id, bool value) {
  slot(id).properties.ispunctuation = value;
}
void UnicharSet::set_isngram(UnicharId id, bool value) { slot(id).properties.isngram = value; }
void UnicharSet::set_enabled(UnicharId id, bool value) { slot(id).properties.enabled = value; }

void UnicharSet::set_property_bits(UnicharId id, unsigned bits) {
  // Overwrites all five flags, so a missing bit clears its flag. Bits above 16 are ignored, and
  // isngram and enabled are left alone.
  Properties& p = slot(id).properties;
  p.isalpha = (bits & 1u) != 0;
  p.islower = (bits & 2u) != 0;
  p.isupper = (bits & 4u) != 0;
  p.isdigit = (bits & 8u) != 0;
  p.ispunctuation = (bits & 16u) != 0;
}

void UnicharSet::set_script(UnicharId id, const char* script_name) {
  // Adds the name to the table when it is new, whereas set_script_id accepts only an id that
  // already exists.
  slot(id).properties.script_id = intern_script(script_name);
}
void UnicharSet::set_script_id(UnicharId id, int script_id) {
  ASSERT_HOST(script_id >= 0 && script_id < script_table_size());
  slot(id).properties.script_id = script_id;
}
void UnicharSet::set_other_case(UnicharId id, UnicharId other_case) {
  // The partner must already be in the set. load_from_lines writes the field directly instead,
  // since its lines may refer to entries that come later.
  ASSERT_HOST(contains_unichar_id(other_case));
  slot(id).properties.other_case = other_case;
}
void UnicharSet::set_direction(UnicharId id, int direction) {
  ASSERT_HOST(direction >= 0 && direction < U_CHAR_DIRECTION_COUNT);
  slot(id).properties.direction = direction;
}
void UnicharSet::set_mirror(UnicharId id, UnicharId mirror) {
  ASSERT_HOST(contains_unichar_id(mirror));
  slot(id).properties.mirror = mirror;
}
void UnicharSet::set_normed(UnicharId id, const char* normed) {
  slot(id).properties.normed = normed;
  // The ids reflect the entries present now. Entries added later are taken into account when
  // finish_load computes the ids again.
  compute_normed_ids(id);
}

void UnicharSet::set_top_bottom(UnicharId id, int min_bottom, int max_bottom, int min_top,
                                int max_top) {
  Properties& p = slot(id).properties;
  // Clipping before the cast keeps values from wrapping in eight bits: 300 is stored as 255, where
  // a bare cast would give 44.
  p.min_bottom = static_cast<uint8_t>(ClipToRange(min_bottom, 0, 255));
  p.max_bottom = static_cast<uint8_t>(ClipToRange(max_bottom, 0, 255));
  p.min_top = static_cast<uint8_t>(ClipToRange(min_top, 0, 255));
  p.max_top = static_cast<uint8_t>(ClipToRange(max_top, 0, 255));
}

void UnicharSet::set_width_stats(UnicharId id, float width, float width_sd) {
  Properties& p = slot(id).properties;
  p.width = width;
  p.width_sd = width_sd;
}
void UnicharSet::set_bearing_stats(UnicharId id, float bearing, float bearing_sd) {
  Properties& p = slot(id).properties;
  p.bearing = bearing;
  p.bearing_sd = bearing_sd;
}
void UnicharSet::set_advance_stats(UnicharId id, float advance, float advance_sd) {
  Properties& p = slot(id).properties;
  p.advance = advance;
  p.advance_sd = advance_sd;
}

void UnicharSet::set_black_and_whitelist(const char* blacklist, const char* whitelist,
                                         const char* unblacklist) {
  bool has_whitelist = whitelist != nullptr && whitelist[0] != '\0';
  // Every entry is set anew, so an earlier call has no lasting effect. With a whitelist everything
  // starts disabled, the special entries included.
  for (auto& entry : unichars_) entry->properties.enabled = !has_whitelist;
  std::vector<UnicharId> encoding;
  auto apply = [&](const char* list, bool enable) {
    if (list == nullptr || list[0] == '\0') return;
    encode_string(list, false, &encoding, nullptr, nullptr);
    for (UnicharId id : encoding) {
      // Characters of the list that the set does not know come back as INVALID_UNICHAR_ID and are
      // skipped.
      if (id >= 0) unichars_[id]->properties.enabled = enable;
    }
  };
  // The later lists override the earlier ones. With single-letter entries, whitelist "abc",
  // blacklist "bc" and unblacklist "c" leave "a" and "c" enabled.
  apply(whitelist, true);
  apply(blacklist, false);
  apply(unblacklist, true);
}

bool UnicharSet::mostly_right_to_left() const {
  int right_to_left = 0, left_to_right = 0;
  for (const auto& entry : unichars_) {
    int direction = entry->properties.direction;
    if (direction == U_RIGHT_TO_LEFT || direction == U_ARABIC_NUMBER ||
        direction == U_RIGHT_TO_LEFT_ARABIC) {
      ++right_to_left;
    } else if (direction == U_LEFT_TO_RIGHT) {
      ++left_to_right;
    }
  }
  // Counts entries, whether enabled or not, and leaves other directions out. A tie, including an
  // empty count, gives false.
  return right_to_left > left_to_right;
}

// ---- Derived set-up ----

void UnicharSet::compute_normed_ids(UnicharId id) {
  Properties& p = slot(id).properties;
  // The space maps to itself whatever its normed text says.
  if (id == UNICHAR_SPACE && std::strcmp(unichars_[id]->representation, " ") == 0) {
    p.normed_ids = {UNICHAR_SPACE};
    return;
  }
  std::vector<UnicharId> encoding;
  // A normed text that cannot be encoded completely falls back to the entry's own id. An empty one
  // encodes successfully to nothing and so leaves an empty list.
  if (encode_string(p.normed.c_str(), true, &encoding, nullptr, nullptr)) {
    p.normed_ids = encoding;
  } else {
    p.normed_ids = {id};
  }
}

void UnicharSet::finish_load() {
  // Needs all entries and their properties in place, since it counts over the whole set and
  // encodes each normed text with it.
  int net_case = 0, x_height_letters = 0, cap_height_letters = 0;
  top_bottom_known_ = false;
  for (UnicharId id = 0; id < size(); ++id) {
    const Properties& p = unichars_[id]->properties;
    if (p.min_top > 0) top_bottom_known_ = true;
    if (p.isalpha) {
      // Letters with a case count for and letters without count against, so 52 cased and 10
      // caseless letters give 42 and has_case_ becomes true.
      net_case += (p.islower || p.isupper) ? 1 : -1;
      // Both ends of the top range must lie on the same side of 220. A letter whose range spans or
      // touches 220 is counted in neither group.
      if (p.min_top < 220 && p.max_top < 220) {
        ++x_height_letters;
      } else if (p.min_top > 220 && p.max_top > 220) {
        ++cap_height_letters;
      }
    }
    compute_normed_ids(id);
  }
  has_case_ = net_case > 0;
  // A set without case can still qualify when both height groups are well represented: 10 low and
  // 30 high letters pass, as 10 > 7.5 and 30 > 0.5. If either group is empty, the test fails.
  has_x_height_ = has_case_ || (x_height_letters > 0.25 * cap_height_letters &&
                                cap_height_letters > 0.05 * x_height_letters);
  null_sid_ = script_index_of(kNullScript);
  // Zero is also the script id a new entry starts with and the answer for an unknown name, so the
  // null script must stay first.
  ASSERT_HOST(null_sid_ == 0);
  common_sid_ = script_index_of("Common");
  latin_sid_ = script_index_of("Latin");
  cyrillic_sid_ = script_index_of("Cyrillic");
  greek_sid_ = script_index_of("Greek");
  han_sid_ = script_index_of("Han");
  hiragana_sid_ = script_index_of("Hiragana");
  katakana_sid_ = script_index_of("Katakana");
  thai_sid_ = script_index_of("Thai");
  hangul_sid_ = script_index_of("Hangul");
  std::vector<int> alpha_counts(script_table_.size(), 0);
  for (const auto& entry : unichars_) {
    if (entry->properties.isalpha) ++alpha_counts[entry->properties.script_id];
  }
  default_sid_ = 0;
  // The null script is the starting candidate and a script must have strictly more letters to
  // replace the current one. Counts of 2, 5, 5 give script 1. Common is passed over even with the
  // highest count.
  for (int sid = 1; sid < script_table_size(); ++sid) {
    if (sid == common_sid_ && common_sid_ != 0) continue;
    if (alpha_counts[sid] > alpha_counts[default_sid_]) default_sid_ = sid;
  }
}

// ---- The text file format ----

namespace {

// One entry line's fields, all starting from their defaults.
struct EntryFields {
  int min_bottom = 0, max_bottom = 255, min_top = 0, max_top = 255;
  float width = 0, width_sd = 0, bearing = 0, bearing_sd = 0, advance = 0, advance_sd = 0;
  std::string script = kNullScript;
  // Wider than an id, so that a large number in the file can be read and compared with the entry
  // count before it is narrowed.
  long long other_case = -2, mirror = -2;  // -2: not given
  int direction = 0;
  std::string normed;
};

// Reads count values separated by commas; false when one is missing or a
// separator is not ','.
template <typename T>
bool ReadCommaSeparated(std::istringstream& stream, T* const* values, int count, bool lead_comma) {
  for (int i = 0; i < count; ++i) {
    // lead_comma is for a list that continues an earlier one: the six statistics follow the four
    // positions after a comma, so their first value needs one too.
    if (i > 0 || lead_comma) {
      char separator = 0;
      stream >> separator;
      if (stream.fail() || separator != ',') return false;
    }
    stream >> *values[i];
    if (stream.fail()) return false;
  }
  return true;
}

// Tries the entry forms from the longest to the shortest.
void ParseEntryTail(const std::string& tail, EntryFields* fields) {
  // Each form reads the tail again from its start, since a failed attempt leaves its stream in the
  // middle. The classic locale keeps number parsing independent of the global locale.
  auto open = [&tail]() {
    auto stream = std::make_unique<std::istringstream>(tail);
    stream->imbue(std::locale::classic());
    return stream;
  };
  int* positions[4] = {&fields->min_bottom, &fields->max_bottom, &fields->min_top,
                       &fields->max_top};
  float* stats[6] = {&fields->width,      &fields->width_sd, &fields->bearing,
                     &fields->bearing_sd, &fields->advance,  &fields->advance_sd};
  // (a) and (b): the ten numbers, script, other_case, direction, mirror[, normed].
  for (int with_normed = 1; with_normed >= 0; --with_normed) {
    // Longest first, because a shorter form would also accept a longer line and silently drop its
    // end. For "0,255,0,255 Latin 5" this loop fails at the missing comma after the fourth number,
    // the next one fails for want of a direction, and its second round gives script Latin and
    // other_case 5.
    auto stream = open();
    if (!ReadCommaSeparated(*stream, positions, 4, false)) continue;
    if (!ReadCommaSeparated(*stream, stats, 6, true)) continue;
    *stream >> std::setw(kMaxScriptNameLen) >> fields->script >> fields->other_case >>
        fields->direction >> fields->mirror;
    // A line that merely lacks the normed text fails here and succeeds in the second round.
    if (with_normed) *stream >> std::setw(kMaxNormedLen) >> fields->normed;
    if (!stream->fail()) return;
  }
  // (c) and (d): the four integers, script, other_case[, direction, mirror].
  for (int with_direction = 1; with_direction >= 0; --with_direction) {
    auto stream = open();
    if (!ReadCommaSeparated(*stream, positions, 4, false)) continue;
    *stream >> std::setw(kMaxScriptNameLen) >> fields->script >> fields->other_case;
    if (with_direction) *stream >> fields->direction >> fields->mirror;
    if (!stream->fail()) return;
  }
  // (e) script and other_case; (f) script alone.
  auto stream = open();
  *stream >> std::setw(kMaxScriptNameLen) >> fields->script >> fields->other_case;
  if (!stream->fail()) return;
  auto last = open();
  // Read into a local, so an empty tail leaves the default script name in place.
  std::string script;
  *last >> std::setw(kMaxScriptNameLen) >> script;
  if (!last->fail()) fields->script = script;
}

}  // namespace

bool UnicharSet::load_from_lines(const std::function<char*(char*, int)>& reader,
                                 const std::string& source_name) {
  // The old content is gone even if loading fails. After a false return the set holds the specials
  // and the entries read up to the bad line, and finish_load has not run.
  Reset();
  char buffer[kLineBufferSize];
  if (reader(buffer, sizeof(buffer)) == nullptr) return false;
  long long count;
  {
    std::istringstream stream(buffer);
    stream.imbue(std::locale::classic());
    stream >> count;
    if (stream.fail() || count < 0 || count > INT32_MAX) {
      tprintf("%s: bad character set size line\n", source_name.c_str());
      return false;
    }
  }
  const char* name = source_name.c_str();
  for (UnicharId id = 0; id < count; ++id) {
    unsigned line = static_cast<unsigned>(id) + 2;
    if (reader(buffer, sizeof(buffer)) == nullptr) {
      std::fprintf(stderr, "%s:%u failed\n", name, line);
      return false;
    }
    std::istringstream stream(buffer);
    stream.imbue(std::locale::classic());
    std::string unichar;
    unsigned properties;
    // Only the property bits are hexadecimal; std::dec puts the stream back to decimal. The
    // unichar ends at the first blank, and what remains of the line goes to ParseEntryTail.
    stream >> std::setw(kLineBufferSize - 1) >> unichar >> std::hex >> properties >> std::dec;
    if (stream.fail()) {
      std::fprintf(stderr, "%s:%u failed\n", name, line);
      return false;
    }
    std::string tail;
    std::getline(stream, tail);
    EntryFields fields;
    ParseEntryTail(tail, &fields);

    int old_size = size();
    // The fields are separated by blanks, so the space entry cannot be written as itself and
    // stands in the file as NULL.
    bool is_space = unichar == "NULL";
    if (is_space) {
      insert_unichar(" ");
    } else {
      insert_unichar_tolerant(unichar.c_str());
    }
    // Each line must define exactly the entry with its own id; otherwise
    // the ids of the file (other case, mirror) would point at wrong entries.
    bool in_step =
        size() == old_size + 1 ? old_size == id : id_of(is_space ? " " : unichar.c_str()) == id;
    // The specials already exist from Reset, so their lines add nothing and must find the expected
    // id. If the second line were "a", it would get id 3 where 1 is expected, and loading stops.
    if (!in_step) {
      std::fprintf(stderr, "%s:%u failed\n", name, line);
      tprintf("Character set %s: line %u does not define entry %d (%s)\n", name, line, id,
              unichar.c_str());
      return false;
    }
    // Of the negative values only -2, the mark for a field that was not given, may pass. The
    // others end the load.
    if ((fields.other_case < 0 && fields.other_case != -2) ||
        (fields.mirror < 0 && fields.mirror != -2)) {
      tprintf("Character set %s: line %u has a negative other case or mirror id\n", name, line);
      return false;
    }
    if (fields.direction < 0 || fields.direction >= U_CHAR_DIRECTION_COUNT) {
      tprintf("Character set %s: line %u has bad direction %d\n", name, line, fields.direction);
      return false;
    }
    // This reference stays valid through the setters below, which go to the same Slot.
    Properties& p = unichars_[id]->properties;
    set_property_bits(id, properties);
    p.isngram = false;
    p.script_id = intern_script(fields.script.c_str());
    p.enabled = true;
    set_top_bottom(id, fields.min_bottom, fields.max_bottom, fields.min_top, fields.max_top);
    set_width_stats(id, fields.width, fields.width_sd);
    set_bearing_stats(id, fields.bearing, fields.bearing_sd);
    set_advance_stats(id, fields.advance, fields.advance_sd);
    p.direction = fields.direction;
    // Compared with count and not size(), because the partner may be on a later line. A missing or
    // too large id falls back to the entry itself, as it does for mirror.
    p.other_case = fields.other_case >= 0 && fields.other_case < count
                       ? static_cast<UnicharId>(fields.other_case)
                       : id;
    p.mirror =
        fields.mirror >= 0 && fields.mirror < count ? static_cast<UnicharId>(fields.mirror) : id;
    // Without a normed text the entry is its own normed form. For the space, NULL means the same,
    // which is how save_to_string writes it.
    if (fields.normed.empty() || (is_space && fields.normed == "NULL")) {
      p.normed = unichars_[id]->representation;
    } else {
      p.normed = fields.normed;
    }
  }
  // Has to wait until the last line, since a normed text may be spelled with entries that come
  // after its own.
  finish_load();
  return true;
}

bool UnicharSet::load_from_stream(TFile* stream, const std::string& source_name) {
  return load_from_lines(
      [stream](char* buffer, int size) { return stream->ReadLine(buffer, size); }, source_name);
}

bool UnicharSet::load_from_file(const std::string& path) {
  TFile stream;
  if (!stream.OpenFile(path)) {
    tprintf("Can't open character set file %s\n", path.c_str());
    return false;
  }
  return load_from_stream(&stream, path);
}

// Writes the longest form ParseEntryTail knows. A lower-case "a" with id 3 in Latin and otherwise
// default values becomes "a 3 0,255,0,255,0,0,0,0,0,0 Latin 3 0 3 a", then a tab and a "#" remark
// that loading does not read.
std::string UnicharSet::save_to_string() const {
  std::string text = FormatClassic("%d\n", size());
  for (UnicharId id = 0; id < size(); ++id) {
    const Slot& entry = *unichars_[id];
    const Properties& p = entry.properties;
    const char* representation = id == UNICHAR_SPACE ? "NULL" : entry.representation;
    // An empty normed text is replaced by the entry's own text, so the field is not left blank on
    // the line.
    std::string normed = p.normed.empty() ? std::string(entry.representation) : p.normed;
    if (id == UNICHAR_SPACE && normed == " ") normed = "NULL";
    text +=
        FormatClassic("%s %x %d,%d,%d,%d,%g,%g,%g,%g,%g,%g %s %d %d %d %s\t# %s\n", representation,
                      property_bits(id), p.min_bottom, p.max_bottom, p.min_top, p.max_top, p.width,
                      p.width_sd, p.bearing, p.bearing_sd, p.advance, p.advance_sd,
                      script_name_of(p.script_id), p.other_case, p.direction, p.mirror,
                      normed.c_str(), id == UNICHAR_SPACE ? "space" : debug_text(id).c_str());
  }
  return text;
}

bool UnicharSet::save_to_stream(TFile* stream) const {
  std::string text = save_to_string();
  return stream->WriteItems(text.data(), 1, text.size()) == static_cast<int>(text.size());
}

bool UnicharSet::save_to_file(const std::string& path) const {
  return WriteWholeFile(save_to_string(), path);
}

// ---- Copying ----

void UnicharSet::CopyProperties(const UnicharSet& other, UnicharId from, UnicharId to) {
  const Properties& source = other.unichars_[from]->properties;
  Properties& target = unichars_[to]->properties;
  // The ids in the source's list belong to the other set, so the target keeps its own until
  // MergeFrom computes them again.
  std::vector<UnicharId> kept_normed_ids = target.normed_ids;
  target = source;
  target.normed_ids = kept_normed_ids;
  // Script ids are positions in each set's own table and may differ, so the script is carried over
  // by name.
  target.script_id = intern_script(other.script_name_of(source.script_id));
  // Ids differ between the sets as well, so the partner is found through its text. If this set
  // lacks it, the entry becomes its own partner.
  UnicharId other_case = id_of(other.text_of(source.other_case));
  target.other_case = other_case >= 0 ? other_case : to;
  UnicharId mirror = id_of(other.text_of(source.mirror));
  target.mirror = mirror >= 0 ? mirror : to;
}

void UnicharSet::copy_from(const UnicharSet& other) {
  // Must come before Reset, which would otherwise empty the source too.
  if (this == &other) return;
  Reset();
  MergeFrom(other, true);
  finish_load();
}

void UnicharSet::AppendOtherUnicharset(const UnicharSet& other) {
  if (this == &other) return;
  // finish_load is not called here, so the case and height flags, the named script ids and the
  // default script keep their earlier values. Entries that were already present also keep their
  // normed ids.
  MergeFrom(other, false);
}

void UnicharSet::MergeFrom(const UnicharSet& other, bool copy_existing) {
  // First insert everything, so that other_case and mirror texts resolve.
  std::vector<std::pair<UnicharId, UnicharId>> copies;
  for (UnicharId id = 0; id < other.size(); ++id) {
    const char* text = other.text_of(id);
    UnicharId existing = id_of(text);
    // When appending, an entry that this set already has keeps its own properties. A full copy
    // goes on, so that the specials put in by Reset receive the source's properties too.
    if (existing >= 0 && !copy_existing) continue;
    // A full copy inserts every entry the tolerant way, as loading does, so
    // the copy ends up in the same clean-up mode as a loaded set.
    insert_unichar_tolerant(text);
    UnicharId target = id_of(text);
    if (target >= 0) copies.emplace_back(id, target);  // over-long entries are never mapped
  }
  for (const auto& copy : copies) CopyProperties(other, copy.first, copy.second);
  // Runs after CopyProperties because it encodes the normed text which that call has just brought
  // over.
  for (const auto& copy : copies) compute_normed_ids(copy.second);
}

}  // namespace vellacore
