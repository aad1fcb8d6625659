// Blob choices and word choices. See ratngs.h.
#include "ccstruct/ratngs.h"

#include <algorithm>
#include <cstring>

#include "ccstruct/blobs.h"
#include "ccstruct/normalis.h"
#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Implements the scored guess for one character and the word guess built from many of them. A word
// is held as four parallel arrays (id, script position, blob count, certainty) that grow, shrink
// and reverse together, beside a word rating and certainty kept separately. Changes to the ids
// drop the cached text, which is rebuilt when next asked for. Script positions are worked out
// afterwards from blob boxes, and this needs the blob counts to add up to the blobs of the word.
const char* const kPermuterNames[PERMUTER_COUNT] = {
    "None",
    "Punctuation",
    "Top Choice",
    "Top Lower Case",
    "Top Upper Case",
    "Ngram",
    "Number",
    "User Pattern",
    "System Dictionary",
    "Document Dictionary",
    "User Dictionary",
    "Frequent Words Dictionary",
    "Compound",
};

// Script-position thresholds in the baseline-normalised frame.
constexpr int kMinSubscriptOffset = 20;
// A bottom must be more than this far above the character's usual highest bottom to count as
// superscript.
constexpr int kMinSuperscriptOffset = 20;
// This test comes first in PositionOfBox(), so a bottom at or below this value is a drop cap
// whatever the top is.
constexpr int kMaxDropCapBottom = -128;

// Classifies one character by comparing its box with the range of tops and bottoms expected for
// its id. A box is subscript only when its bottom is well below the baseline and its top also
// falls short of the lowest expected top; either test alone is not enough.
ScriptPos PositionOfBox(int debug, const UnicharSet* unicharset, const TBOX& box, UnicharId id) {
  // These wide ranges apply when the id is unknown. Superscript then needs a bottom above 256 + 20
  // = 276.
  int min_bottom = 0, max_bottom = 256, min_top = 0, max_top = 256;
  if (unicharset != nullptr && unicharset->contains_unichar_id(id)) {
    unicharset->get_top_bottom(id, &min_bottom, &max_bottom, &min_top, &max_top);
  }
  int top = box.top();
  int bottom = box.bottom();
  ScriptPos position;
  if (bottom <= kMaxDropCapBottom) {
    position = SP_DROPC;
  } else if (bottom >= kBlnBaselineOffset - kMinSubscriptOffset ||
             top >= min_top - kMinSubscriptOffset) {
    // With max_bottom = 100, a bottom of 121 is superscript and 120 is still normal.
    position = bottom > max_bottom + kMinSuperscriptOffset ? SP_SUPER : SP_NORM;
  } else {
    position = SP_SUB;
  }
  if (debug >= 2) {
    tprintf(
        "%s Character %s[bot:%d top: %d]  bot_range[%d,%d]  top_range[%d, %d] "
        "sub_thresh[bot:%d top:%d]  sup_thresh_bot %d\n",
        ScriptPosName(position), unicharset ? unicharset->text_of(id) : "?", bottom, top,
        min_bottom, max_bottom, min_top, max_top, kBlnBaselineOffset - kMinSubscriptOffset,
        min_top - kMinSubscriptOffset, max_bottom + kMinSuperscriptOffset);
  }
  return position;
}

}  // namespace

const char* PermuterName(int permuter) {
  // The bounds check protects the table lookup. The table is indexed by permuter value, so its
  // order must follow the enum.
  if (permuter < 0 || permuter >= PERMUTER_COUNT) return "Unknown";
  return kPermuterNames[permuter];
}

const char* ScriptPosName(ScriptPos position) {
  switch (position) {
    case SP_NORM:
      return "NORM";
    case SP_SUB:
      return "SUB";
    case SP_SUPER:
      return "SUPER";
    case SP_DROPC:
      return "DROPC";
  }
  // Reached only for a value that the switch does not list.
  return "SP_UNKNOWN";
}

// ---------------------------------------------------------------- BLOB_CHOICE

BLOB_CHOICE::BLOB_CHOICE(UnicharId unichar_id, float rating, float certainty, int script_id,
                         float min_xheight, float max_xheight, float yshift,
                         ClassifierKind classifier)
    : unichar_id_(unichar_id),
      rating_(rating),
      certainty_(certainty),
      script_id_(script_id),
      min_xheight_(min_xheight),
      max_xheight_(max_xheight),
      yshift_(yshift),
      classifier_(classifier) {}

// The link base is built fresh and the assignment does not touch it, so a copy does not inherit
// the original's place in a list.
BLOB_CHOICE::BLOB_CHOICE(const BLOB_CHOICE& other) : ELIST_LINK() { *this = other; }

// Copies field by field and leaves the list link alone, so an element can be assigned to while it
// sits in a list. A new field must be added here too, or copies will miss it.
BLOB_CHOICE& BLOB_CHOICE::operator=(const BLOB_CHOICE& other) {
  if (this == &other) return *this;
  unichar_id_ = other.unichar_id_;
  fonts_ = other.fonts_;
  fontinfo_id_ = other.fontinfo_id_;
  fontinfo_id2_ = other.fontinfo_id2_;
  rating_ = other.rating_;
  certainty_ = other.certainty_;
  script_id_ = other.script_id_;
  matrix_col_ = other.matrix_col_;
  matrix_row_ = other.matrix_row_;
  min_xheight_ = other.min_xheight_;
  max_xheight_ = other.max_xheight_;
  yshift_ = other.yshift_;
  classifier_ = other.classifier_;
  return *this;
}

// Finds the two best fonts in one pass. For scores 5, 9, 7 the best moves from index 0 to 1,
// pushing 0 down to second, and then 7 beats 5, so second becomes index 2. On a tie the earlier
// font stays ahead.
void BLOB_CHOICE::set_fonts(const std::vector<ScoredFont>& fonts) {
  fonts_ = fonts;
  int best = -1, second = -1;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (best < 0 || fonts_[i].score > fonts_[best].score) {
      second = best;
      best = static_cast<int>(i);
    } else if (second < 0 || fonts_[i].score > fonts_[second].score) {
      second = static_cast<int>(i);
    }
  }
  // An id of -1 means there is no such font, as when the list is empty or has a single entry.
  fontinfo_id_ = best >= 0 ? static_cast<int16_t>(fonts_[best].fontinfo_id) : -1;
  fontinfo_id2_ = second >= 0 ? static_cast<int16_t>(fonts_[second].fontinfo_id) : -1;
}

bool BLOB_CHOICE::PosAndSizeAgree(const BLOB_CHOICE& other, float x_height, bool debug) const {
  // Two closed ranges overlap when each starts no later than the other ends, so [10,20] and
  // [20,30] agree. x_height plays no part in the result and appears only in the message.
  bool agree = min_xheight_ <= other.max_xheight_ && other.min_xheight_ <= max_xheight_;
  if (debug && !agree) {
    tprintf("X-height ranges [%g,%g] and [%g,%g] disagree at x-height %g\n", min_xheight_,
            max_xheight_, other.min_xheight_, other.max_xheight_, x_height);
  }
  return agree;
}

void BLOB_CHOICE::print(const UnicharSet* unicharset) const {
  tprintf("r%.2f c%.2f x[%g,%g]: %d %s", rating_, certainty_, min_xheight_, max_xheight_,
          unichar_id_, unicharset ? unicharset->debug_text(unichar_id_).c_str() : "");
  tprintf(" script=%d, font1=%d, font2=%d, yshift=%g, classifier=%d\n", script_id_, fontinfo_id_,
          fontinfo_id2_, yshift_, classifier_);
}

void CopyBlobChoiceList(const BLOB_CHOICE_LIST* source, BLOB_CHOICE_LIST* target) {
  target->deep_copy(source, &BLOB_CHOICE::deep_copy);
}

// Returns the first match in list order. The element stays in the list, so the caller must not
// delete it through this pointer.
BLOB_CHOICE* FindMatchingChoice(UnicharId id, BLOB_CHOICE_LIST* list) {
  if (list == nullptr) return nullptr;
  BLOB_CHOICE_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->unichar_id() == id) return it.data();
  }
  return nullptr;
}

// ---------------------------------------------------------------- WERD_CHOICE

WERD_CHOICE::WERD_CHOICE(const UnicharSet* unicharset) : unicharset_(unicharset) {}

// Reserves room only: the word is still empty and length_ is unchanged. A count of zero or less
// reserves nothing.
WERD_CHOICE::WERD_CHOICE(const UnicharSet* unicharset, int reserved) : unicharset_(unicharset) {
  if (reserved > 0) {
    unichar_ids_.reserve(reserved);
    script_pos_.reserve(reserved);
    state_.reserve(reserved);
    certainties_.reserve(reserved);
    reserved_ = static_cast<unsigned>(reserved);
  }
}

WERD_CHOICE::WERD_CHOICE(const char* text, const UnicharSet& unicharset)
    : unicharset_(&unicharset) {
  std::vector<UnicharId> ids;
  unicharset.encode_string(text, false, &ids);
  for (UnicharId id : ids) {
    // Invalid ids are dropped, so the word can be shorter than the encoded text. Each id kept
    // stands for one blob with zero rating and certainty.
    if (id == INVALID_UNICHAR_ID) continue;
    append_unichar_id(id, 1, 0.0f, 0.0f);
  }
  // Without any ids, append_unichar_id() never ran to bring a certainty of 0 into the word, so it
  // is set here.
  if (length_ == 0) certainty_ = 0.0f;
}

WERD_CHOICE::WERD_CHOICE(const WERD_CHOICE& other) : ELIST_LINK() { *this = other; }

WERD_CHOICE& WERD_CHOICE::operator=(const WERD_CHOICE& other) {
  if (this == &other) return *this;
  unicharset_ = other.unicharset_;
  unichar_ids_ = other.unichar_ids_;
  script_pos_ = other.script_pos_;
  state_ = other.state_;
  certainties_ = other.certainties_;
  reserved_ = other.reserved_;
  length_ = other.length_;
  adjust_factor_ = other.adjust_factor_;
  rating_ = other.rating_;
  certainty_ = other.certainty_;
  min_x_height_ = other.min_x_height_;
  max_x_height_ = other.max_x_height_;
  permuter_ = other.permuter_;
  in_script_order_ = other.in_script_order_;
  dangerous_ambig_found_ = other.dangerous_ambig_found_;
  // The cached text is not copied; the copy rebuilds it from the ids on first use.
  cache_valid_ = false;
  return *this;
}

UnicharId WERD_CHOICE::unichar_id(unsigned index) const {
  ASSERT_HOST(index < length_);
  return unichar_ids_[index];
}

unsigned WERD_CHOICE::state(unsigned index) const {
  ASSERT_HOST(index < length_);
  return static_cast<unsigned>(state_[index]);
}

// Unlike the other indexed getters, an index past the end is accepted here and reads as SP_NORM.
ScriptPos WERD_CHOICE::BlobPosition(unsigned index) const {
  if (index >= length_) return SP_NORM;
  return script_pos_[index];
}

float WERD_CHOICE::certainty(unsigned index) const {
  ASSERT_HOST(index < length_);
  return certainties_[index];
}

// Asserts that the id belongs to the unicharset, when there is one, because later lookups use the
// id with that set. Only the id changes; blob count, certainty and position stay as they were.
void WERD_CHOICE::set_unichar_id(UnicharId unichar_id, unsigned index) {
  ASSERT_HOST(index < length_);
  if (unicharset_ != nullptr) {
    auto contains_unichar_id = [this](UnicharId id) {
      return unicharset_->contains_unichar_id(id);
    };
    ASSERT_HOST(contains_unichar_id(unichar_id));
  }
  unichar_ids_[index] = unichar_id;
  invalidate_caches();
}

// set_unichar_id() goes first because its assertion also guards the three writes after it. The
// position returns to SP_NORM since the old one described the replaced character. The rating and
// certainty of the whole word are not recomputed.
void WERD_CHOICE::set_blob_choice(unsigned index, int blob_count, const BLOB_CHOICE* choice) {
  set_unichar_id(choice->unichar_id(), index);
  script_pos_[index] = SP_NORM;
  state_[index] = blob_count;
  certainties_[index] = choice->certainty();
}

// The cached text depends only on the ids, so neither this nor set_state() has to drop it.
void WERD_CHOICE::set_position(unsigned index, ScriptPos position) {
  ASSERT_HOST(index < length_);
  script_pos_[index] = position;
}

void WERD_CHOICE::set_state(unsigned index, unsigned state) {
  ASSERT_HOST(index < length_);
  state_[index] = static_cast<int>(state);
}

// Empties the word and gives it the lowest finite certainty. Appending afterwards cannot raise
// that certainty, because append_unichar_id() only ever lowers it.
void WERD_CHOICE::make_bad() {
  unichar_ids_.clear();
  script_pos_.clear();
  state_.clear();
  certainties_.clear();
  length_ = 0;
  rating_ = kBadRating;
  certainty_ = -FLT_MAX;
  invalidate_caches();
}

void WERD_CHOICE::double_the_size() {
  // Capacity runs 0, 1, 2, 4, 8 and so on, which keeps repeated appends cheap. reserved_ is the
  // word's own record and must be kept in step with the four reserve calls.
  reserved_ = reserved_ == 0 ? 1 : reserved_ * 2;
  unichar_ids_.reserve(reserved_);
  script_pos_.reserve(reserved_);
  state_.reserve(reserved_);
  certainties_.reserve(reserved_);
}

// Adds one entry to each of the four arrays but leaves the word's rating and certainty alone.
// append_unichar_id() updates them per character, while shallow_copy() and operator+= set them
// from whole words.
void WERD_CHOICE::append_unichar_id_space_allocated(UnicharId unichar_id, int blob_count,
                                                    float rating, float certainty) {
  if (unicharset_ != nullptr) {
    auto contains_unichar_id = [this](UnicharId id) {
      return unicharset_->contains_unichar_id(id);
    };
    ASSERT_HOST(contains_unichar_id(unichar_id));
  }
  if (length_ >= reserved_) double_the_size();
  unichar_ids_.push_back(unichar_id);
  script_pos_.push_back(SP_NORM);
  state_.push_back(blob_count);
  certainties_.push_back(certainty);
  ++length_;
  invalidate_caches();
}

void WERD_CHOICE::append_unichar_id(UnicharId unichar_id, int blob_count, float rating,
                                    float certainty) {
  append_unichar_id_space_allocated(unichar_id, blob_count, rating, certainty);
  // The word's rating is the sum over its characters and its certainty is that of the worst one.
  // Appending ratings 1.5 and 2 adds 3.5, and certainties -1 and -4 bring the word to -4 unless it
  // was already lower.
  rating_ += rating;
  if (certainty < certainty_) certainty_ = certainty;
}

// Erases the same span from all four arrays so that an index still means one character. The word's
// rating and certainty still include the removed characters.
void WERD_CHOICE::remove_unichar_ids(unsigned start, int num) {
  ASSERT_HOST(start + num <= length_);
  unichar_ids_.erase(unichar_ids_.begin() + start, unichar_ids_.begin() + start + num);
  script_pos_.erase(script_pos_.begin() + start, script_pos_.begin() + start + num);
  state_.erase(state_.begin() + start, state_.begin() + start + num);
  certainties_.erase(certainties_.begin() + start, certainties_.begin() + start + num);
  length_ -= num;
  invalidate_caches();
}

// Copies the characters from start up to but not including end. An end before start gives an empty
// word rather than an error.
WERD_CHOICE WERD_CHOICE::shallow_copy(unsigned start, unsigned end) const {
  ASSERT_HOST(start <= length_);
  ASSERT_HOST(end <= length_);
  if (end < start) end = start;
  WERD_CHOICE result(unicharset_, static_cast<int>(end - start));
  for (unsigned i = start; i < end; ++i) {
    result.append_unichar_id_space_allocated(unichar_ids_[i], state_[i], 0.0f, certainties_[i]);
    // Appending always writes SP_NORM, so the real position has to be put in afterwards.
    result.script_pos_.back() = script_pos_[i];
  }
  // These values describe the whole source word and are not recalculated for the part copied.
  result.rating_ = rating_;
  result.certainty_ = certainty_;
  result.permuter_ = permuter_;
  result.adjust_factor_ = adjust_factor_;
  result.min_x_height_ = min_x_height_;
  result.max_x_height_ = max_x_height_;
  result.in_script_order_ = in_script_order_;
  result.dangerous_ambig_found_ = dangerous_ambig_found_;
  return result;
}

void WERD_CHOICE::merge_unichars(unsigned start, int num, UnicharId id) {
  ASSERT_HOST(start + num <= length_);
  // Merging one character only replaces its id, and merging none does nothing.
  if (num <= 1) {
    if (num == 1) set_unichar_id(id, start);
    return;
  }
  // The merged character takes over all the blobs and the worst certainty of its parts. Blob
  // counts 1, 2, 1 become a single 4, so TotalOfStates() does not change and the word still
  // matches its blobs.
  int total_state = 0;
  float min_certainty = certainties_[start];
  for (unsigned i = start; i < start + num; ++i) {
    total_state += state_[i];
    min_certainty = std::min(min_certainty, certainties_[i]);
  }
  set_unichar_id(id, start);
  state_[start] = total_state;
  certainties_[start] = min_certainty;
  // This must come last, since the loop above reads the entries it erases. The position of the
  // first character is the one that remains.
  remove_unichar_ids(start + 1, num - 1);
}

WERD_CHOICE& WERD_CHOICE::operator+=(const WERD_CHOICE& other) {
  for (unsigned i = 0; i < other.length_; ++i) {
    append_unichar_id_space_allocated(other.unichar_ids_[i], other.state_[i], 0.0f,
                                      other.certainties_[i]);
    // The append has already raised length_, so the new entry is at length_ - 1.
    script_pos_[length_ - 1] = other.script_pos_[i];
  }
  // The other word's rating is added once as a whole, which is why the appends above pass 0.
  rating_ += other.rating_;
  if (other.certainty_ < certainty_) certainty_ = other.certainty_;
  if (other.dangerous_ambig_found_) dangerous_ambig_found_ = true;
  // A word without a permuter takes the other's, and an other without one changes nothing. Two
  // different real permuters give PERMUTER_COMPOUND.
  if (permuter_ == PERMUTER_NONE) {
    permuter_ = other.permuter_;
  } else if (other.permuter_ != permuter_ && other.permuter_ != PERMUTER_NONE) {
    permuter_ = PERMUTER_COMPOUND;
  }
  return *this;
}

// All four arrays are reversed so that each character keeps its own position, blob count and
// certainty. An id without a mirror form stays as it is.
void WERD_CHOICE::reverse_and_mirror_unichar_ids() {
  std::reverse(unichar_ids_.begin(), unichar_ids_.end());
  std::reverse(script_pos_.begin(), script_pos_.end());
  std::reverse(state_.begin(), state_.end());
  std::reverse(certainties_.begin(), certainties_.end());
  if (unicharset_ != nullptr) {
    for (UnicharId& id : unichar_ids_) {
      UnicharId mirror = unicharset_->get_mirror(id);
      if (mirror != INVALID_UNICHAR_ID) id = mirror;
    }
  }
  invalidate_caches();
}

bool WERD_CHOICE::contains_unichar_id(UnicharId id) const {
  return std::find(unichar_ids_.begin(), unichar_ids_.end(), id) != unichar_ids_.end();
}

bool WERD_CHOICE::has_rtl_unichar_id() const {
  // Direction is a property held by the unicharset, so without one the answer is false. Otherwise
  // a single right-to-left character is enough.
  if (unicharset_ == nullptr) return false;
  for (UnicharId id : unichar_ids_) {
    int direction = unicharset_->get_direction(id);
    if (direction == UnicharSet::U_RIGHT_TO_LEFT ||
        direction == UnicharSet::U_RIGHT_TO_LEFT_ARABIC) {
      return true;
    }
  }
  return false;
}

// Trims superscripts and subscripts from both ends but keeps those in the middle. For SUPER, NORM,
// SUB, NORM, SUB the result is start 1 and end 4, with end exclusive. If every character is raised
// or lowered, start and end both equal the length and the span is empty.
void WERD_CHOICE::GetNonSuperscriptSpan(int* start, int* end) const {
  int first = 0;
  int last = static_cast<int>(length_);
  while (first < last && (script_pos_[first] == SP_SUPER || script_pos_[first] == SP_SUB)) ++first;
  while (last > first && (script_pos_[last - 1] == SP_SUPER || script_pos_[last - 1] == SP_SUB)) {
    --last;
  }
  *start = first;
  *end = last;
}

int WERD_CHOICE::TotalOfStates() const {
  int total = 0;
  for (unsigned i = 0; i < length_; ++i) total += state_[i];
  return total;
}

void WERD_CHOICE::SetAllScriptPositions(ScriptPos position) {
  for (unsigned i = 0; i < length_; ++i) script_pos_[i] = position;
}

// Gives each character the position of the joint box of its blobs, then undoes the result if it
// looks implausible for the word as a whole.
void WERD_CHOICE::SetScriptPositions(bool small_caps, const PolygonWord* word, int debug) {
  // Runs before the early returns, so a word that cannot be measured ends up all normal instead of
  // keeping old positions.
  SetAllScriptPositions(SP_NORM);
  if (word == nullptr || word->NumBlobs() == 0) return;
  // The loop below uses the blob counts to step through word->blobs, so a different total would
  // pair characters with the wrong blobs or run past the end.
  if (TotalOfStates() != word->NumBlobs()) return;
  // Indexed by ScriptPos value, so those values must stay within 0 to 3.
  int counts[4] = {0, 0, 0, 0};
  int chunk = 0;
  for (unsigned i = 0; i < length_; ++i) {
    TBOX box;
    // chunk is the first blob of this character. With blob counts 1 and 2, character 0 uses blob 0
    // and character 1 joins the boxes of blobs 1 and 2.
    for (int k = 0; k < state_[i]; ++k) box += word->blobs[chunk + k]->bounding_box();
    chunk += state_[i];
    ScriptPos position =
        small_caps ? SP_NORM : PositionOfBox(debug, unicharset_, box, unichar_ids_[i]);
    script_pos_[i] = position;
    ++counts[position];
  }
  // The share must be above three quarters, and subscripts and superscripts are counted
  // separately. In a word of 4, three subscripts stay and four are reset; in a word of 5, four are
  // enough. Drop caps are kept in either case.
  if (counts[SP_SUB] > 0.75 * length_ || counts[SP_SUPER] > 0.75 * length_) {
    if (debug >= 2) {
      tprintf(
          "Most characters of %s are subscript or superscript.\n"
          "That seems wrong, so I'll assume we got the baseline wrong\n",
          unichar_string().c_str());
    }
    for (unsigned i = 0; i < length_; ++i) {
      if (script_pos_[i] == SP_SUB || script_pos_[i] == SP_SUPER) script_pos_[i] = SP_NORM;
    }
  }
  bool any_unusual = false;
  for (unsigned i = 0; i < length_; ++i) any_unusual |= script_pos_[i] != SP_NORM;
  if ((debug >= 1 && any_unusual) || debug >= 2) {
    tprintf("SetScriptPosition on %s\n", unichar_string().c_str());
  }
}

// Joins the text of each character and records its byte length as one char, so the lengths string
// has exactly one entry per character. An invalid id, or a word without a unicharset, adds no text
// and a length of 0, so that string can hold zero bytes and must be measured with size().
void WERD_CHOICE::rebuild_caches() const {
  text_cache_.clear();
  lengths_cache_.clear();
  for (unsigned i = 0; i < length_; ++i) {
    const char* text = "";
    if (unicharset_ != nullptr) {
      text = unichar_ids_[i] == INVALID_UNICHAR_ID ? ""
                                                   : unicharset_->display_text_of(unichar_ids_[i]);
    }
    size_t len = std::strlen(text);
    text_cache_ += text;
    lengths_cache_ += static_cast<char>(len);
  }
  cache_valid_ = true;
}

// The returned reference points at the cache, so its contents change when the text is rebuilt
// after an id change. Copy the string to keep it longer.
const std::string& WERD_CHOICE::unichar_string() const {
  if (!cache_valid_) rebuild_caches();
  return text_cache_;
}

const std::string& WERD_CHOICE::unichar_lengths() const {
  if (!cache_valid_) rebuild_caches();
  return lengths_cache_;
}

std::string WERD_CHOICE::debug_string() const {
  std::string result;
  for (unsigned i = 0; i < length_; ++i) {
    // Without a unicharset the raw id numbers are shown instead. Each entry is followed by a
    // space, including the last.
    result +=
        unicharset_ ? unicharset_->debug_text(unichar_ids_[i]) : std::to_string(unichar_ids_[i]);
    result += ' ';
  }
  return result;
}

void WERD_CHOICE::print(const char* label) const {
  tprintf("%s : ", label ? label : "");
  tprintf("%s", unichar_string().c_str());
  tprintf(" : R=%g, C=%g, F=%g, Perm=%d, xht=[%g,%g], ambig=%d\n", rating_, certainty_,
          adjust_factor_, permuter_, min_x_height_, max_x_height_, dangerous_ambig_found_);
  tprintf("pos");
  // Each row starts with a short label and has one tab-separated column per character, so the
  // columns of the rows correspond.
  for (unsigned i = 0; i < length_; ++i) tprintf("\t%s", ScriptPosName(script_pos_[i]));
  tprintf("\nstr");
  for (unsigned i = 0; i < length_; ++i) {
    tprintf("\t%s", unicharset_ ? unicharset_->text_of(unichar_ids_[i]) : "?");
  }
  tprintf("\nstate:");
  for (unsigned i = 0; i < length_; ++i) tprintf("\t%d ", state_[i]);
  tprintf("\nC");
  for (unsigned i = 0; i < length_; ++i) tprintf("\t%.3f", certainties_[i]);
  tprintf("\n");
}

void WERD_CHOICE::print_state(const char* label) const {
  tprintf("%s", label ? label : "");
  for (unsigned i = 0; i < length_; ++i) tprintf("\t%d", state_[i]);
  tprintf("\n");
}

void WERD_CHOICE::SetAdjustedRating(float factor) {
  // The factor applies to the current rating, so repeated calls multiply up while adjust_factor_
  // remembers only the last one. A rating of 10 adjusted by 1.5 and then by 2 ends at 30 with a
  // factor of 2.
  rating_ *= factor;
  adjust_factor_ = factor;
}

// Removes the spaces from both words and compares what is left pair by pair, so "New York" matches
// "newyork". The unicharset of a serves both words, so their ids must come from the same set. If a
// has none, the ids must match exactly, spaces included.
bool EqualIgnoringCaseAndSpaces(const WERD_CHOICE& a, const WERD_CHOICE& b) {
  const UnicharSet* set = a.unicharset();
  auto significant = [set](const WERD_CHOICE& choice) {
    std::vector<UnicharId> ids;
    for (unsigned i = 0; i < choice.length(); ++i) {
      UnicharId id = choice.unichar_id(i);
      if (set != nullptr && set->contains_unichar_id(id) && set->eq(id, " ")) continue;
      ids.push_back(id);
    }
    return ids;
  };
  std::vector<UnicharId> ids_a = significant(a), ids_b = significant(b);
  if (ids_a.size() != ids_b.size()) return false;
  for (size_t i = 0; i < ids_a.size(); ++i) {
    if (ids_a[i] == ids_b[i]) continue;
    // The id is checked against the set before its other case is looked up.
    if (set != nullptr && set->contains_unichar_id(ids_a[i]) &&
        set->get_other_case(ids_a[i]) == ids_b[i]) {
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace vellacore
