// reject.cpp: the per-word reject map of the legacy engine and the shared word tests.
#include "ccmain/reject.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"
#include "dict/dict.h"

namespace vellacore {

namespace {

// One character of a text: its bytes and its id in the character set (INVALID_UNICHAR_ID
// when unknown).
struct TextChar {
  std::string text;
  UnicharId id = INVALID_UNICHAR_ID;
};

// Offsets advance by the byte counts in lengths, so a multi-byte character stays one entry. With
// an empty lengths string every byte becomes a character: "a-b" gives three entries. An id is
// looked up from the bytes alone, so it need not be the id that the word's choice holds at that
// place.
std::vector<TextChar> SplitText(const UnicharSet& unicharset, const std::string& text,
                                const std::string& lengths) {
  std::vector<TextChar> chars;
  size_t offset = 0;
  for (size_t i = 0; offset < text.size(); ++i) {
    size_t length = i < lengths.size() ? static_cast<unsigned char>(lengths[i]) : 1;
    // A zero length would leave offset where it is and the loop would never end, so it counts as
    // one byte. The clamp on the next line keeps a too-long last entry inside the text.
    if (length == 0) length = 1;
    length = std::min(length, text.size() - offset);
    TextChar c;
    c.text = text.substr(offset, length);
    c.id = unicharset.id_of(c.text.c_str(), static_cast<int>(length));
    chars.push_back(c);
    offset += length;
  }
  return chars;
}

// These tests ask for membership first, so a character with INVALID_UNICHAR_ID simply fails every
// class test and its properties are never read.
bool IsUpper(const UnicharSet& set, const TextChar& c) {
  return set.contains_unichar_id(c.id) && set.get_isupper(c.id);
}
bool IsLower(const UnicharSet& set, const TextChar& c) {
  return set.contains_unichar_id(c.id) && set.get_islower(c.id);
}
bool IsDigit(const UnicharSet& set, const TextChar& c) {
  return set.contains_unichar_id(c.id) && set.get_isdigit(c.id);
}
bool IsAlpha(const UnicharSet& set, UnicharId id) {
  return set.contains_unichar_id(id) && set.get_isalpha(id);
}
bool IsDigitId(const UnicharSet& set, UnicharId id) {
  return set.contains_unichar_id(id) && set.get_isdigit(id);
}
// A one-byte character that is one of chars.
bool OneOf(const std::string& text, const std::string& chars) {
  return text.size() == 1 && chars.find(text[0]) != std::string::npos;
}

// The character set a word's choice reads with.
const UnicharSet* CharsetOf(const WERD_RES& word) {
  // Ids have meaning only within the set they were made from, so the choice's own set goes before
  // the word's. The result can still be null, and the callers test for that.
  if (word.best_choice != nullptr && word.best_choice->unicharset() != nullptr) {
    return word.best_choice->unicharset();
  }
  return word.uch_set;
}

}  // namespace

// Document-dictionary and number permuters do not count here. Callers that want to honour them
// test for them separately.
bool IsDictionaryPermuter(int permuter) {
  return permuter == PERMUTER_SYSTEM_DICTIONARY || permuter == PERMUTER_USER_DICTIONARY ||
         permuter == PERMUTER_FREQUENT_WORDS_DICTIONARY;
}

// Matches the characters from left to right against one word pattern: optional leading mark,
// capitals or an initial, lower-case letters, an optional hyphenated or 's ending, then up to two
// trailing marks. The shape counts only if the match uses up the whole text. Otherwise a second
// match from the start tries the abbreviation pattern.
WordType WordTypeOf(const EngineParams& params, const UnicharSet& unicharset,
                    const std::string& text, const std::string& lengths) {
  const std::vector<TextChar> chars = SplitText(unicharset, text, lengths);
  const size_t n = chars.size();
  if (n > 20) return WORD_UNACCEPTABLE;
  const std::string leading = params.chs_leading_punct.value();
  const std::string trailing1 = params.chs_trailing_punct1.value();
  const std::string trailing2 = params.chs_trailing_punct2.value();
  size_t i = 0;
  if (i < n && OneOf(chars[i].text, leading)) ++i;
  const size_t leading_punct_count = i;
  int upper_count = 0;
  while (i < n && IsUpper(unicharset, chars[i])) {
    ++upper_count;
    ++i;
  }
  WordType type = WORD_UNACCEPTABLE;
  bool word_ok = true;
  // Two or more capitals take the whole stem, and lower-case letters are not skipped after them.
  // "NASA" can therefore match to its end, while "NASa" stops at the "a" and fails the i == n test
  // below.
  if (upper_count > 1) {
    type = WORD_UPPER_CASE;
  } else {
    while (i < n && IsLower(unicharset, chars[i])) ++i;
    // The count covers the initial capital as well as the lower-case run, but not a leading
    // punctuation mark. For "(The" it is 4 - 1 = 3 if "(" is a leading mark.
    if (static_cast<int>(i - leading_punct_count) <
        static_cast<int>(params.quality_min_initial_alphas_reqd)) {
      word_ok = false;
    } else {
      if (i < n && chars[i].text == "-") {
        const size_t hyphen = i;
        ++i;
        if (i < n) {
          while (i < n && IsLower(unicharset, chars[i])) ++i;
          // A second part must have at least two lower-case letters. In "co-op" the hyphen is at 2
          // and i ends at 5, which passes; in "co-o" i ends at 4, below 2 + 3. A hyphen that ends
          // the text is accepted, as at a line break.
          if (i < hyphen + 3) word_ok = false;
        }
      } else if (i + 1 < n && chars[i].text == "'" && chars[i + 1].text == "s") {
        i += 2;
      }
      type = upper_count > 0 ? WORD_INITIAL_CAP : WORD_LOWER_CASE;
    }
  }
  if (word_ok) {
    if (i < n && OneOf(chars[i].text, trailing1)) ++i;
    // The second mark must differ from the character before it, so a doubled mark is not swallowed
    // and the word then fails to reach its end.
    if (i < n && i > 0 && OneOf(chars[i].text, trailing2) && chars[i].text != chars[i - 1].text) {
      ++i;
    }
    if (i == n) return type;
  }
  // Abbreviations: pairs of one letter and a full stop.
  i = 0;
  if (n > 0 && IsUpper(unicharset, chars[0])) {
    while (i + 1 < n && IsUpper(unicharset, chars[i]) && chars[i + 1].text == ".") i += 2;
    type = WORD_UPPER_ABBREV;
  } else if (n > 0 && IsLower(unicharset, chars[0])) {
    while (i + 1 < n && IsLower(unicharset, chars[i]) && chars[i + 1].text == ".") i += 2;
    type = WORD_LOWER_ABBREV;
  } else {
    return WORD_UNACCEPTABLE;
  }
  // "U.S." is used up as two pairs, i = 4 = n, and is accepted. "U.S" stops at i = 2 of 3 because
  // its last letter has no full stop.
  return i == n && n > 0 ? type : WORD_UNACCEPTABLE;
}

// Alternates digit runs with single separators after an optional "(" and one optional sign.
// "$3,000" skips "$", reads 3, steps over the comma, reads 000 and ends. "(12.5%)" reaches the
// closing test with "%)" left over. Two separators in a row fail, since a digit must follow each
// one unless the text ends there.
bool IsNumberString(const UnicharSet& unicharset, const std::string& text,
                    const std::string& lengths) {
  const std::vector<TextChar> chars = SplitText(unicharset, text, lengths);
  const size_t n = chars.size();
  size_t i = 0;
  if (i < n && chars[i].text == "(") ++i;
  if (i < n && OneOf(chars[i].text, "$.+-")) ++i;
  while (i < n) {
    if (!IsDigit(unicharset, chars[i])) return false;
    while (i < n && IsDigit(unicharset, chars[i])) ++i;
    if (i == n) return true;
    if (OneOf(chars[i].text, ".,-")) {
      ++i;
      continue;
    }
    // A closing "%", ")" or "%)" right after a digit ends the number.
    std::string rest;
    for (size_t j = i; j < n; ++j) rest += chars[j].text;
    return rest == "%" || rest == ")" || rest == "%)";
  }
  return true;
}

// Sorts the certainties from worst to best and places the limit in the widest step between
// neighbours. For -1, -1.5 and -6 the widest step is the 4.5 above -6, so the limit is -6 + 2.25 =
// -3.75 and only the -6 character falls below it.
float RejectThreshold(const WERD_CHOICE& choice) {
  const unsigned n = choice.length();
  if (n == 0) return 0.0f;
  std::vector<float> certainties;
  for (unsigned i = 0; i < n; ++i) certainties.push_back(choice.certainty(i));
  std::sort(certainties.begin(), certainties.end());
  // This start value serves words of one or two characters and longer ones whose certainties are
  // all equal. The limit is then one below the lowest, so no character counts as a poor match.
  float gap_start = certainties[0] - 1.0f;
  float best_gap = 0.0f;
  if (n >= 3) {
    for (unsigned i = 1; i < n; ++i) {
      const float gap = certainties[i] - certainties[i - 1];
      // The strict comparison keeps the first of equally wide gaps, which is the one nearest the
      // worst certainty and so rejects the fewest characters.
      if (gap > best_gap) {
        best_gap = gap;
        gap_start = certainties[i - 1];
      }
    }
  }
  return gap_start + best_gap / 2.0f;
}

WordRejecter::WordRejecter(const EngineParams& params, const Dict* dict, int image_width,
                           int image_height)
    : params_(params), dict_(dict), image_width_(image_width), image_height_(image_height) {}

// Returns 0 for "no dictionary word" as well as for a missing dictionary or an empty choice, so
// callers can simply compare the result with 0.
int WordRejecter::DictionaryPermuter(const WERD_CHOICE& choice, bool trust_doc) const {
  if (dict_ == nullptr || choice.empty()) return 0;
  const int permuter = dict_->IsValidWord(choice, false);
  if (permuter == PERMUTER_DOCUMENT_DICTIONARY && !trust_doc) return 0;
  return permuter;
}

int WordRejecter::WholeWordInDictionary(const WERD_CHOICE& choice) const {
  return DictionaryPermuter(choice, false);
}

// The order matters. The 0/O flips come first so that the done decision and the marks apply to the
// corrected text, and the map is sized before anything is marked in it. The word must have a best
// choice, or neither its map nor its done flag is touched.
void WordRejecter::MakeRejectMap(WERD_RES* word, int pass) {
  WERD_CHOICE* choice = word->best_choice;
  if (choice == nullptr) return;
  FixZeroOhConfusion(word);
  SetDone(word, pass);
  word->reject_map.initialise(static_cast<int16_t>(choice->length()));
  for (unsigned i = 0; i < choice->length(); ++i) {
    // A space inside a word is a character the classifier could not read.
    if (choice->unichar_id(i) == 0) word->reject_map[static_cast<int16_t>(i)].setrej_vell_failure();
  }
  int mode = params_.velledit_reject_mode;
  if (mode != 0 && mode != 5) {
    if (!reported_bad_mode_) {
      tprintf("BAD velledit_reject_mode\n");
      tprintf("Using rejection mode 0 instead of %d\n", mode);
      reported_bad_mode_ = true;
    }
    mode = 0;
  }
  if (mode == 0) {
    // In mode 0 a word already marked done keeps its characters whatever their certainties. The
    // edge and hyphen steps further down still apply to it.
    if (!word->done) RejectPoorMatches(word);
  } else {
    const float y_scale = word->denorm.y_scale();
    // The normalised x-height is 128, so dividing by the scale gives the x-height in image pixels:
    // a scale of 16 means 8 pixels. A word at or below the limit is rejected as a whole and the
    // other mode 5 tests are skipped. The check on y_scale avoids a division by zero.
    if (y_scale > 0.0f && 128.0f / y_scale <= params_.min_sane_x_ht_pixels) {
      word->reject_map.rej_word_small_xht();
    } else {
      OneEllConflict(word, true);
      const bool accepted = dict_ != nullptr ? dict_->WordIsAcceptable(*word) : word->vell_accepted;
      if (params_.rej_use_vell_accepted && !accepted) {
        word->reject_map.rej_word_not_vell_accepted();
      }
      if (params_.rej_use_vell_blanks && choice->unichar_string().find(' ') != std::string::npos) {
        word->reject_map.rej_word_contains_blanks();
      }
      if (params_.rej_use_good_perm) {
        const UnicharSet* set = CharsetOf(*word);
        const int permuter = choice->permuter();
        if (IsDictionaryPermuter(permuter) &&
            (!params_.rej_use_sensible_wd || set == nullptr ||
             WordTypeOf(params_, *set, choice->unichar_string(), choice->unichar_lengths()) !=
                 WORD_UNACCEPTABLE)) {
          // A sensible dictionary word keeps its characters.
        } else if (permuter == PERMUTER_NUMBER) {
          // A number may still hold misread letters. Only those letters are marked, and only if no
          // earlier step has rejected them, so an earlier reason is not replaced.
          if (params_.rej_alphas_in_number_perm && set != nullptr) {
            for (unsigned i = 0; i < choice->length(); ++i) {
              REJ& rej = word->reject_map[static_cast<int16_t>(i)];
              if (rej.accepted() && IsAlpha(*set, choice->unichar_id(i))) rej.setrej_bad_permuter();
            }
          }
        } else {
          word->reject_map.rej_word_bad_permuter();
        }
      }
    }
  }
  // A border of -1 turns the edge test off, while 0 keeps it for boxes that reach past the image.
  if (params_.velledit_image_border > -1) RejectEdgeBlobs(word);
  if (params_.velledit_rejection_debug) {
    tprintf("Permuter Type = %d\n", choice->permuter());
    tprintf("Certainty: %f     Rating: %f\n", choice->certainty(), choice->rating());
    tprintf("Dict word: %d\n", WholeWordInDictionary(*choice));
  }
  // This comes last because it reads the marks made so far: a wide hyphen that an earlier step
  // rejected can be accepted again here.
  CheckHyphenShapes(word);
}

void WordRejecter::SetDone(WERD_RES* word, int pass) const {
  const WERD_CHOICE* choice = word->best_choice;
  word->done = word->vell_accepted && choice != nullptr &&
               choice->unichar_string().find(' ') == std::string::npos;
  if (choice == nullptr) return;
  const bool dictionary = IsDictionaryPermuter(choice->permuter());
  const bool ambiguous = choice->dangerous_ambig_found();
  // OneEllConflict stands last in the condition because it can change the choice, so it runs only
  // for accepted words in pass 1 that are outside the dictionaries or ambiguous. The next test
  // clears done for most of these anyway; the conflict result alone decides only for unambiguous
  // words with the number permuter.
  if (word->done && pass == 1 && (!dictionary || ambiguous) && OneEllConflict(word, false)) {
    if (params_.velledit_rejection_debug) tprintf("one_ell_conflict detected\n");
    word->done = false;
  }
  if (word->done && ((!dictionary && choice->permuter() != PERMUTER_NUMBER) || ambiguous)) {
    if (params_.velledit_rejection_debug) tprintf("non-dict or ambig word detected\n");
    word->done = false;
  }
  if (params_.velledit_rejection_debug) {
    tprintf("set_done(): done=%d\n", word->done);
    choice->print("");
  }
}

// Works through the cases from strongest evidence to weakest: no doubtful character, nothing but
// doubtful ones, a dictionary word, a word that a flip turns into one, a string with other digits,
// and last the shape of the word. The first case that applies decides the result.
bool WordRejecter::OneEllConflict(WERD_RES* word, bool update_map) const {
  WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = CharsetOf(*word);
  if (choice == nullptr || set == nullptr) return false;
  const std::string conflicts = params_.conflict_set_I_l_1.value();
  const std::vector<TextChar> chars =
      SplitText(*set, choice->unichar_string(), choice->unichar_lengths());
  // The text and the choice are walked side by side, so the shorter of the two counts bounds each
  // index.
  const int n = std::min(static_cast<int>(chars.size()), static_cast<int>(choice->length()));
  // Marks are dropped when the map is shorter than the word, so the result can still be computed
  // before a map has been set up.
  const bool update = update_map && word->reject_map.length() >= n;
  auto is_conflict = [&](int i) { return OneOf(chars[i].text, conflicts); };
  auto mark = [&](int i) {
    if (update) word->reject_map[static_cast<int16_t>(i)].setrej_1Il_conflict();
  };
  auto mark_all = [&]() {
    for (int i = 0; i < n; ++i) {
      if (is_conflict(i)) mark(i);
    }
  };
  bool any_conflict = false;
  bool other_alphanum = false;
  int first_alphanum = -1;
  for (int i = 0; i < n; ++i) {
    const UnicharId id = choice->unichar_id(i);
    const bool alphanum = IsAlpha(*set, id) || IsDigitId(*set, id);
    if (is_conflict(i)) {
      any_conflict = true;
    } else if (alphanum) {
      other_alphanum = true;
    }
    if (alphanum && first_alphanum < 0) first_alphanum = i;
  }
  if (!any_conflict) return false;
  // With only doubtful characters, as in "11" or "Il", nothing else in the word hints at the right
  // reading, so all of them are marked.
  if (!other_alphanum) {
    mark_all();
    return true;
  }
  const int permuter = choice->permuter();
  const bool dict_perm = IsDictionaryPermuter(permuter) ||
                         (params_.rej_trust_doc_dawg && permuter == PERMUTER_DOCUMENT_DICTIONARY);
  const bool dict_ok = DictionaryPermuter(*choice, params_.rej_trust_doc_dawg) > 0;
  const UnicharId ell = set->id_of("l");
  const UnicharId eye = set->id_of("I");
  // Tries the first alphanumeric as its partner letter; whether that is a dictionary word.
  // keep leaves the partner in place when it is.
  auto try_flip = [&](bool keep) {
    if (first_alphanum < 0 || ell == INVALID_UNICHAR_ID || eye == INVALID_UNICHAR_ID) return false;
    const UnicharId original = choice->unichar_id(first_alphanum);
    if (original != ell && original != eye) return false;
    // The choice itself is changed for the lookup, because the dictionary test reads a whole
    // choice. The original letter is put back unless the flip was found and is to be kept.
    choice->set_unichar_id(original == ell ? eye : ell, first_alphanum);
    const bool found = WholeWordInDictionary(*choice) > 0;
    if (!found || !keep) choice->set_unichar_id(original, first_alphanum);
    return found;
  };
  if ((params_.rej_1Il_use_dict_word && dict_ok) ||
      (params_.rej_1Il_trust_permuter_type && dict_perm) || (dict_perm && dict_ok)) {
    if (first_alphanum < 0) return false;
    const std::string& first = chars[first_alphanum].text;
    if (first != "I" && first != "l") return false;
    // For a dictionary word only the first letter can be in doubt. It is a conflict if the other
    // letter gives a dictionary word too, as then the dictionary cannot tell the two apart. The
    // trial flip is undone in either case.
    if (try_flip(false)) {
      mark(first_alphanum);
      return true;
    }
    return false;
  }
  // Here the word is not trusted as it stands, so a flip that makes it a dictionary word is kept
  // and settles the doubt: "lt" becomes "It" if the dictionary has it.
  if (first_alphanum >= 0 &&
      (chars[first_alphanum].text == "l" || chars[first_alphanum].text == "I") && try_flip(true)) {
    return false;
  }
  bool other_digit = false;
  bool any_alpha = false;
  for (int i = 0; i < n; ++i) {
    const UnicharId id = choice->unichar_id(i);
    if (IsDigitId(*set, id) && chars[i].text != "1") other_digit = true;
    if (IsAlpha(*set, id)) any_alpha = true;
  }
  if (other_digit) {
    // A "1" is believed when the word has no letters or was read as a number. "315" has no
    // conflict, but in "3l5" the l counts as a letter, so without the number permuter the l is
    // marked, and so would any "1" beside it.
    const bool ones_allowed = !any_alpha || permuter == PERMUTER_NUMBER;
    bool found = false;
    for (int i = 0; i < n; ++i) {
      if (!is_conflict(i) || (ones_allowed && chars[i].text == "1")) continue;
      found = true;
      mark(i);
    }
    return found;
  }
  const WordType type =
      WordTypeOf(params_, *set, choice->unichar_string(), choice->unichar_lengths());
  // Inside a lower-case or capitalised word an l is what one expects, so only the first letter is
  // doubtful: "hello" has no conflict, while "lorem" is marked at its l if no earlier case settled
  // it.
  if (type == WORD_LOWER_CASE || type == WORD_INITIAL_CAP) {
    if (first_alphanum >= 0 && is_conflict(first_alphanum)) {
      mark(first_alphanum);
      return true;
    }
    return false;
  }
  if (type == WORD_UPPER_CASE) return false;
  mark_all();
  return true;
}

void WordRejecter::FixZeroOhConfusion(WERD_RES* word) const {
  if (!params_.velledit_flip_0O) return;
  WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = CharsetOf(*word);
  if (choice == nullptr || set == nullptr) return;
  const int n = static_cast<int>(choice->length());
  const int with_blobs =
      word->rebuilt_word != nullptr ? std::min(n, word->rebuilt_word->NumBlobs()) : 0;
  for (int i = 0; i < with_blobs; ++i) {
    const UnicharId id = choice->unichar_id(i);
    if (!set->contains_unichar_id(id) || !(set->get_isupper(id) || set->get_isdigit(id))) continue;
    const TBOX box = word->rebuilt_word->blobs[i]->bounding_box();
    // The x-height line lies at 64 + 128 = 192, and 96 is a quarter of the x-height above the
    // baseline. A capital or digit that stays below the first or starts above the second may be a
    // raised or lowered character, and one such blob leaves the whole word unchanged.
    if (box.top() < 192 || box.bottom() > 96) return;  // sub/superscript risk
  }
  const UnicharId zero = set->id_of("0");
  const UnicharId oh = set->id_of("O");
  if (zero == INVALID_UNICHAR_ID || oh == INVALID_UNICHAR_ID || !set->get_enabled(zero) ||
      !set->get_enabled(oh)) {
    return;
  }
  // Places outside the word give INVALID_UNICHAR_ID, so the patterns below can look at neighbours
  // without bounds checks of their own. The ids are read from the choice each time, so a flip made
  // at one place is seen when the next is tested.
  auto at = [&](int i) { return i >= 0 && i < n ? choice->unichar_id(i) : INVALID_UNICHAR_ID; };
  auto zero_or_oh = [&](int i) { return at(i) == zero || at(i) == oh; };
  auto non_o_upper = [&](int i) {
    const UnicharId id = at(i);
    return id != INVALID_UNICHAR_ID && id != oh && set->contains_unichar_id(id) &&
           set->get_isupper(id);
  };
  auto non_0_digit = [&](int i) {
    const UnicharId id = at(i);
    return id != INVALID_UNICHAR_ID && id != zero && set->contains_unichar_id(id) &&
           set->get_isdigit(id);
  };
  auto is_upper = [&](int i) {
    const UnicharId id = at(i);
    return set->contains_unichar_id(id) && set->get_isupper(id);
  };
  auto is_text = [&](int i, const char* text) {
    return set->contains_unichar_id(at(i)) && std::strcmp(set->text_of(at(i)), text) == 0;
  };
  // Starts at 1 because each pattern needs a character to the left. The first character can change
  // only through the decimal pattern at the end, which looks two places back.
  for (int i = 1; i < n; ++i) {
    if (!zero_or_oh(i)) continue;
    if (non_o_upper(i - 1) && non_o_upper(i + 1)) {  // A0A
      choice->set_unichar_id(oh, i);
    } else if (non_o_upper(i - 1) && zero_or_oh(i + 1) && non_o_upper(i + 2)) {  // A00A
      choice->set_unichar_id(oh, i);
      ++i;
    } else if (i >= 2 && non_o_upper(i - 1) && non_o_upper(i - 2) &&
               (i + 1 >= n || !(IsDigitId(*set, at(i + 1)) || is_text(i + 1, "l") ||
                                is_text(i + 1, "I")))) {  // AA0<non digit or end>
      choice->set_unichar_id(oh, i);
    } else if (non_0_digit(i - 1) && non_0_digit(i + 1)) {  // 9O9
      // A single O between two other digits becomes a zero, so "12O5" turns into "1205".
      choice->set_unichar_id(zero, i);
    } else if (non_0_digit(i - 1) && zero_or_oh(i + 1) && zero_or_oh(i + 2)) {  // 9OOO
      choice->set_unichar_id(zero, i);
      choice->set_unichar_id(zero, i + 1);
      choice->set_unichar_id(zero, i + 2);
      i += 2;
    } else if (non_0_digit(i - 1) && zero_or_oh(i + 1) && i + 2 < n && !is_upper(i + 2)) {  // 9OO
      choice->set_unichar_id(zero, i);
      choice->set_unichar_id(zero, i + 1);
      ++i;
    } else if (non_0_digit(i - 1) && i + 1 < n && !is_upper(i + 1)) {  // 9O
      choice->set_unichar_id(zero, i);
    } else if (i > 1 && (is_text(i - 1, ".") || is_text(i - 1, ",")) &&
               (IsDigitId(*set, at(i - 2)) || at(i - 2) == oh)) {  // 9[.,]OOO
      // An O before the point is corrected together with the run after it: "O.O5" becomes "0.05",
      // with places 0 and 2 changed.
      if (at(i - 2) == oh) choice->set_unichar_id(zero, i - 2);
      while (i < n && zero_or_oh(i)) {
        choice->set_unichar_id(zero, i);
        ++i;
      }
    }
  }
}

void WordRejecter::CheckHyphenShapes(WERD_RES* word) const {
  const double lower = params_.velledit_lower_flip_hyphen;
  const double upper = params_.velledit_upper_flip_hyphen;
  // A lower limit of 1 or less turns the whole check off, since a shape no wider than it is high
  // says nothing about a hyphen.
  if (lower <= 1.0) return;
  WERD_CHOICE* choice = word->best_choice;
  const UnicharSet* set = CharsetOf(*word);
  if (choice == nullptr || set == nullptr || word->rebuilt_word == nullptr) return;
  const UnicharId dot = set->id_of(".");
  const UnicharId hyphen = set->id_of("-");
  const bool hyphen_usable = hyphen != INVALID_UNICHAR_ID && set->get_enabled(hyphen);
  const int n = std::min({static_cast<int>(choice->length()), word->rebuilt_word->NumBlobs(),
                          static_cast<int>(word->reject_map.length())});
  // The values -9999 here and 9999 below stand in for the missing neighbours, so the first and
  // last blobs pass the overlap test on their open side.
  int prev_right = -9999;
  for (int i = 0; i < n; ++i) {
    const TBOX box = word->rebuilt_word->blobs[i]->bounding_box();
    const int next_left = i + 1 < word->rebuilt_word->NumBlobs()
                              ? word->rebuilt_word->blobs[i + 1]->bounding_box().left()
                              : 9999;
    REJ& rej = word->reject_map[static_cast<int16_t>(i)];
    // Only a blob with clear space on both sides is judged, since the box of a touching or
    // overlapping one may not show its own shape. The height test keeps the division below from
    // failing on a flat box.
    if (box.width() > 8 * word->denorm.x_scale() && box.left() > prev_right &&
        box.right() < next_left && box.height() > 0) {
      const double aspect = static_cast<double>(box.width()) / box.height();
      const UnicharId id = choice->unichar_id(i);
      if (id == dot && dot != INVALID_UNICHAR_ID) {
        if (aspect >= upper && hyphen_usable) {
          choice->set_unichar_id(hyphen, i);
          if (rej.rejected()) rej.setrej_hyphen_accept();
        }
        if (aspect > lower && rej.accepted()) rej.setrej_hyphen();
      } else if (id == hyphen && hyphen != INVALID_UNICHAR_ID) {
        // With limits of, say, 1.5 and 2.0, a rejected hyphen of 30 by 10 has aspect 3 and is
        // accepted again, an accepted one of 12 by 10 has 1.2 and is marked, and one at 1.8 keeps
        // its state.
        if (rej.rejected() && aspect >= upper) rej.setrej_hyphen_accept();
        if (rej.accepted() && aspect <= lower) rej.setrej_hyphen();
      }
    }
    prev_right = box.right();
  }
}

void WordRejecter::RejectEdgeBlobs(WERD_RES* word) const {
  if (word->word == nullptr || word->box_word == nullptr) return;
  if (image_width_ <= 0 || image_height_ <= 0) return;  // no page image to be near the edge of
  const int border = params_.velledit_image_border;
  auto near_edge = [&](const TBOX& box) {
    // With a border of 2 and a width of 1000, a left edge of 0 or 1 is too close, and so is a
    // right edge of 998 or more, as 998 + 2 exceeds 999.
    return box.left() < border || box.bottom() < border ||
           box.right() + border > image_width_ - 1 || box.top() + border > image_height_ - 1;
  };
  // The box of the whole word is tested first, so a word well inside the page is done without a
  // look at its characters.
  if (!near_edge(word->word->bounding_box())) return;
  const int count = word->box_word->length();
  // Boxes and characters disagree only for a word the search left unfinished: no edge marks.
  if (count != word->reject_map.length()) return;
  for (int i = 0; i < count; ++i) {
    if (near_edge(word->box_word->BlobBox(i))) {
      word->reject_map[static_cast<int16_t>(i)].setrej_edge_char();
    }
  }
}

void WordRejecter::RejectPoorMatches(WERD_RES* word) const {
  const WERD_CHOICE* choice = word->best_choice;
  if (choice == nullptr) return;
  const float threshold = RejectThreshold(*choice);
  const int n =
      std::min(static_cast<int>(choice->length()), static_cast<int>(word->reject_map.length()));
  for (int i = 0; i < n; ++i) {
    REJ& rej = word->reject_map[static_cast<int16_t>(i)];
    // A space is marked as a classifier failure whatever its certainty. The certainties of such
    // spaces still take part in the threshold, which is worked out over the whole choice.
    if (choice->unichar_id(i) == 0) {
      rej.setrej_vell_failure();
    } else if (choice->certainty(i) < threshold) {
      rej.setrej_poor_match();
    }
  }
}

}  // namespace vellacore
