// Path scoring and pruning over a word's ratings matrix.
#include "wordrec/language_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"

namespace vellacore {

namespace {

// Penalty of n inconsistencies: p for the first, increment for each further one.
float Penalty(int count, float penalty, float increment) {
  // With a penalty of 0.2 and an increment of 0.01, a count of 3 gives 0.2 + 0.01 * 2 = 0.22, and
  // a count of 0 costs nothing.
  return count <= 0 ? 0.0f : penalty + increment * (count - 1);
}

}  // namespace

namespace {

// A character shifted by more than this (in x-heights) is a sub- or superscript.
constexpr float kXHeightShiftThreshold = 1.0f;
// At most this share of the sub- or superscripts may be punctuation.
constexpr float kMaxScriptPuncRatio = 0.4f;
// Sub- and superscripts are at least this size of the normal characters.
constexpr float kMinScriptSizeRatio = 0.4f;

// The class that stands for a run of letters and digits in the punctuation graph.
constexpr UnicharId kPatternClass = 0;

// Certainties closer to 0 than this are scored as this (the score divides by the certainty).
constexpr float kMinCertaintyMagnitude = 1e-3f;

// Length in bytes of the UTF-8 character starting with byte c (1 for a stray byte).
int Utf8Length(unsigned char c) {
  // The tests run from the largest lead byte down, so 0xE2 fails the first and gives 3. ASCII and
  // continuation bytes fall through to 1, which means a caller stepping by this length always
  // moves forward.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

int Utf8Count(const std::string& text) {
  int count = 0;
  // A character cut off at the end of the text still counts as one: the step may carry i past the
  // end, which simply stops the loop.
  for (size_t i = 0; i < text.size(); i += Utf8Length(static_cast<unsigned char>(text[i]))) {
    ++count;
  }
  return count;
}

}  // namespace

// Takes the characters of a path one at a time in reading order. Each call narrows the running
// x-height ranges and then judges the whole path so far, so the statistics must already hold the
// earlier characters.
void XHeightStats::Update(float yshift, float min_height, float max_height, bool punctuation) {
  // Inconsistency is final. Entries copy these statistics from their parent, so every extension of
  // an inconsistent path stays inconsistent.
  if (decision == XH_INCONSISTENT) return;
  // A shift of 1.5 gives position 2 and -1.5 gives 0, while a shift of exactly 1.0 still counts as
  // normal.
  const int position = yshift > kXHeightShiftThreshold    ? 2
                       : yshift < -kXHeightShiftThreshold ? 0
                                                          : 1;
  ++count[position];
  if (punctuation) ++punc_count[position];
  const bool first = previous_position < 0;
  // Changes are counted by distance, so a jump from subscript straight to superscript adds 2. The
  // first character has no predecessor (previous_position is -1) and adds nothing.
  if (!first)
    position_changes =
        static_cast<int16_t>(position_changes + std::abs(previous_position - position));
  previous_position = static_cast<int16_t>(position);
  // The range for a position is the intersection of its characters' ranges: the lower bound only
  // rises and the upper bound only falls. It is empty once the minimum exceeds the maximum.
  min_xheight[position] = std::max(min_xheight[position], min_height);
  max_xheight[position] = std::min(max_xheight[position], max_height);
  // A single character has nothing to be compared with, so it is never inconsistent here, not even
  // as a raised punctuation mark.
  if (first) {
    decision = count[1] == 1 ? XH_GOOD : XH_SUBNORMAL;
    return;
  }
  // One change of position is allowed, as in a word ending in a superscript, but going up and back
  // down makes 2 and fails. One punctuation mark among two superscripts also fails (1 > 0.4 * 2),
  // while a position without characters passes because 0 > 0 is false.
  bool inconsistent = position_changes > 1 || punc_count[0] > kMaxScriptPuncRatio * count[0] ||
                      punc_count[2] > kMaxScriptPuncRatio * count[2];
  for (int p = 0; p < 3; ++p) inconsistent |= min_xheight[p] > max_xheight[p];
  // The first test keeps the division valid while no normal character has set a lower bound. With
  // a normal minimum of 20 and a superscript maximum of 7 the ratio is 0.35, below 0.4, so the
  // superscript is too small to belong to the word.
  if (min_xheight[1] > 0.0f && (max_xheight[0] / min_xheight[1] < kMinScriptSizeRatio ||
                                max_xheight[2] / min_xheight[1] < kMinScriptSizeRatio)) {
    inconsistent = true;
  }
  if (inconsistent) {
    decision = XH_INCONSISTENT;
  } else {
    decision = count[0] == 0 && count[2] == 0 ? XH_GOOD : XH_SUBNORMAL;
  }
}

float LanguageModel::CertaintyScore(float certainty) const {
  if (settings_.use_sigmoidal_certainty) {
    // A scale of 0 is replaced by 1 to avoid dividing by it. With a scale of 20, a certainty of -2
    // gives 1 / (1 + e), about 0.27, and a certainty of 0 gives 0.5.
    const double scale = settings_.certainty_scale != 0.0 ? settings_.certainty_scale : 1.0;
    return static_cast<float>(1.0 / (1.0 + std::exp(-10.0 * certainty / scale)));
  }
  // A certainty of -4 scores 0.25. Zero and positive certainties are both held to the smallest
  // magnitude and score 1000.
  return 1.0f / std::max(-certainty, kMinCertaintyMagnitude);
}

// Averages the model's probability over the UTF-8 characters of ch, turns it into bits, and adds
// the bits of the classifier's normalised score. An empty ch has no steps and a probability of 0,
// so it is charged through the same floor as an unlikely one.
NgramStep LanguageModel::NgramCost(const std::string& ch, float certainty, float denom,
                                   const std::string& context) const {
  NgramStep step;
  std::string working = context;
  double prob = 0.0;
  for (size_t i = 0; i < ch.size();) {
    // The length is cut to the bytes that remain, so a truncated last character does not run past
    // the end of ch.
    const int length = std::min<int>(Utf8Length(static_cast<unsigned char>(ch[i])),
                                     static_cast<int>(ch.size() - i));
    const std::string one = ch.substr(i, length);
    prob += probability_ != nullptr ? probability_(working, one) : 0.0;
    ++step.steps;
    // Later characters of the same choice are predicted with the earlier ones already in the
    // context.
    working += one;
    i += length;
    if (settings_.ngram_use_only_first_utf8_step) break;
  }
  // This is the mean and not the product: probabilities of 0.2 and 0.4 give 0.3, so a choice of
  // several characters is not costlier merely for being longer.
  if (step.steps > 0) prob /= step.steps;
  // The floor comes before the logarithm: log2(0) would make every path infinitely costly.
  if (!(prob >= settings_.ngram_small_prob)) {
    if (settings_.debug_level > 1) tprintf("Found small prob %g\n", prob);
    step.small_prob = true;
    prob = settings_.ngram_small_prob > 0.0 ? settings_.ngram_small_prob : DBL_MIN;
  }
  // At the default floor of 1e-6 this is about 19.9 bits.
  step.ngram_cost = static_cast<float>(-std::log2(prob));
  // Dividing by denom makes the score a share of the whole cell. A score of 0.25 with a denom of
  // 0.5 costs 1 bit; 10 bits from the n-gram model at the default scale of 0.03 add 0.3, for a
  // cost of 1.3.
  const double score = CertaintyScore(certainty) / (denom > 0.0f ? denom : 1.0f);
  step.cost = static_cast<float>(-std::log2(std::max(score, DBL_MIN)) +
                                 step.ngram_cost * settings_.ngram_scale_factor);
  return step;
}

float LanguageModel::Denominator(BLOB_CHOICE_LIST* choices, int charset_size) const {
  // The result is used as a divisor, so an empty cell gives the neutral 1.
  if (choices == nullptr || choices->empty()) return 1.0f;
  float denom = 0.0f;
  int count = 0;
  BLOB_CHOICE_IT it(choices);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    denom += CertaintyScore(it.data()->certainty());
    ++count;
  }
  // Each class the cell does not list counts as if it had the nonmatch certainty. At the default
  // -40 that is 0.025 each without the sigmoid, so 4 listed choices in a set of 100 add 96 * 0.025
  // = 2.4. The maximum with 0 covers a cell with more choices than the set has classes.
  denom += std::max(0, charset_size - count) *
           CertaintyScore(static_cast<float>(settings_.ngram_nonmatch_score));
  return denom > 0.0f ? denom : 1.0f;
}

// Penalties add up in one factor that multiplies the total once. With the defaults, a plain path
// of 5 characters outside the dictionary gets 1 + 0.1 + 0.15 + 2 * 0.01 = 1.27, so a ratings sum
// of 10 costs 12.7.
float LanguageModel::PathCost(const ViterbiStateEntry& entry) const {
  float adjustment = 1.0f;
  if (!entry.has_dict || entry.permuter != PERMUTER_FREQUENT_WORDS_DICTIONARY) {
    adjustment += settings_.penalty_non_freq_dict_word;
  }
  if (!entry.has_dict) {
    adjustment += settings_.penalty_non_dict_word;
    if (entry.length > settings_.min_compound_length) {
      adjustment += (entry.length - settings_.min_compound_length) * settings_.penalty_increment;
    }
  }
  // Extend sums shape_cost along the path, so dividing by the length gives the mean per character
  // and long words are not punished for their length.
  if (entry.shape.shape_cost > 0.0f && entry.length > 0) {
    adjustment += entry.shape.shape_cost / entry.length;
  }
  // The case, punctuation, character type, script and font penalties below do not apply to a path
  // with n-gram data.
  if (entry.ngram != nullptr) return entry.ngram->ngram_cl_cost * adjustment;
  adjustment +=
      Penalty(entry.InconsistentCase(), settings_.penalty_case, settings_.penalty_increment);
  // InconsistentCharType also contains the out-of-pattern punctuation, so one such mark adds 0.2
  // here and another 0.3 below with the default settings.
  if (!entry.has_dict) {
    adjustment +=
        Penalty(entry.InconsistentPunc(), settings_.penalty_punc, settings_.penalty_increment);
    adjustment += Penalty(entry.InconsistentCharType(), settings_.penalty_chartype,
                          settings_.penalty_increment);
  }
  // A script mismatch is charged even inside the dictionary, whereas a font mismatch counts only
  // outside it.
  if (entry.script_mismatch) adjustment += settings_.penalty_script;
  if (!entry.has_dict && entry.font_mismatch) adjustment += settings_.penalty_font;
  return entry.ratings_sum * adjustment;
}

// Dictionary and n-gram state come first because they decide whether the path survives. Only then
// are the parent's totals carried over and updated with this character, and the cost is computed
// last. The new entry keeps plain pointers to choice and parent, so both must outlive it.
std::unique_ptr<ViterbiStateEntry> LanguageModel::Extend(const WERD_RES& word, int col, int row,
                                                         bool word_end, const BLOB_CHOICE* choice,
                                                         bool first_choice, float denom,
                                                         const ViterbiStateEntry* parent) const {
  auto entry = std::make_unique<ViterbiStateEntry>();
  entry->choice = choice;
  entry->parent = parent;
  // One choice that is not a cell's top ends this status for the path and all its extensions.
  entry->top_choice = first_choice && (parent == nullptr || parent->top_choice);
  const UnicharId id = choice->unichar_id();
  const UnicharSet* charset = word.uch_set;
  // Dictionary: a path leaves the dictionary at its first character no graph continues and
  // never comes back.
  if (dict_ != nullptr && dict_->NumDawgs() > 0 && charset != nullptr &&
      (parent == nullptr || parent->has_dict)) {
    DictPositionList active;
    if (parent == nullptr) {
      dict_->DefaultInitialPositions(&active, false);
    } else {
      // The positions are copied because the same parent is extended by many choices and must stay
      // unchanged.
      active = parent->positions;
    }
    const bool known = charset->contains_unichar_id(id);
    const std::vector<UnicharId> hyphen = {dict_->hyphen_unichar_id()};
    const std::vector<UnicharId> slash = {dict_->slash_unichar_id()};
    // Comparing the normalised ids lets any character that normalises to exactly a hyphen act as
    // one. The test for a non-negative id keeps a dictionary without a hyphen from matching.
    const bool is_hyphen = known && hyphen[0] >= 0 && charset->normed_ids(id) == hyphen;
    const bool is_slash = known && slash[0] >= 0 && charset->normed_ids(id) == slash;
    if (word_end && col > 0 && parent != nullptr && is_hyphen && dict_->last_word_on_line()) {
      // A word broken at the end of its line: the rest follows on the next line.
      if (settings_.debug_level > 0) tprintf("Hyphenated word found\n");
      entry->has_dict = true;
      entry->permuter = PERMUTER_COMPOUND;
      // The hyphen does not advance the positions: they still describe the word part before it.
      // The parent need not be a whole word here, only a dictionary prefix.
      entry->positions = parent->positions;
    } else if ((is_hyphen || is_slash) &&
               (parent == nullptr || parent->permuter != PERMUTER_NUMBER)) {
      // A compound marker after a whole dictionary word starts the next word afresh.
      if (parent != nullptr && !word_end && parent->permuter != PERMUTER_COMPOUND &&
          parent->length >= settings_.min_compound_length &&
          dict_->EndsWordInWordGraph(parent->positions)) {
        // With the default minimum of 3, a marker after a four-letter word passes, but one after
        // two letters does not. A marker that fails, including one directly after another marker,
        // is not looked up as a letter either, so the path leaves the dictionary.
        if (settings_.debug_level > 0) tprintf("Compound word found\n");
        entry->has_dict = true;
        entry->permuter = PERMUTER_COMPOUND;
        dict_->InitialPositions(&entry->positions, false, false);
      }
    } else {
      DictPositionList updated;
      LetterTestArgs args(&active, &updated,
                          parent == nullptr ? static_cast<int>(PERMUTER_NONE) : parent->permuter);
      const int permuter = dict_->def_letter_is_okay(&args, *charset, id, word_end);
      // Inside the word it is enough that some graph continues with this letter. At the word's end
      // the letter must also complete an entry, so a mere prefix is rejected there.
      if (permuter != PERMUTER_NONE && (!word_end || args.valid_end)) {
        entry->has_dict = true;
        entry->permuter = permuter;
        entry->positions = std::move(updated);
      }
    }
  }
  const float outline =
      OutlineSize(settings_.rating_cert_scale, choice->rating(), choice->certainty());
  if (settings_.ngram_on && charset != nullptr && charset->contains_unichar_id(id)) {
    auto info = std::make_unique<NgramPathInfo>();
    const NgramPathInfo* parent_info = parent != nullptr ? parent->ngram.get() : nullptr;
    // A new path starts with a single space as its context, so the first character is predicted as
    // the start of a word.
    info->context = parent_info != nullptr ? parent_info->context : std::string(" ");
    info->context_length = parent_info != nullptr ? parent_info->context_length : 1;
    const std::string text = charset->text_of(id);
    const NgramStep step = NgramCost(text, choice->certainty(), denom, info->context);
    const double rating_factor =
        settings_.ngram_rating_factor != 0.0 ? settings_.ngram_rating_factor : 1.0;
    // The cost is weighted by the character's outline size before the parent's total is added, so
    // each character contributes in proportion to its own outline.
    info->ngram_cl_cost = static_cast<float>(step.cost * outline / rating_factor);
    info->ngram_cost = step.ngram_cost;
    if (parent_info != nullptr) {
      info->ngram_cl_cost += parent_info->ngram_cl_cost;
      info->ngram_cost += parent_info->ngram_cost;
      info->pruned = parent_info->pruned;
    }
    // Keep at most ngram_order - 1 characters of context before the new ones.
    int drop = step.steps + info->context_length - settings_.ngram_order;
    // With an order of 8, a context of 8 characters and one new character, drop is 1: 7 characters
    // remain and the new one makes 8 again. The cut moves by whole UTF-8 characters so that none
    // is split.
    size_t cut = 0;
    for (; drop > 0 && cut < info->context.size(); --drop) {
      cut += Utf8Length(static_cast<unsigned char>(info->context[cut]));
    }
    // A truncated character can push cut past the end, where substr would throw; the minimum
    // prevents that.
    info->context = info->context.substr(std::min(cut, info->context.size())) + text;
    // The characters are recounted because step.steps can be less than the characters of text when
    // only the first one is scored.
    info->context_length = Utf8Count(info->context);
    entry->ngram = std::move(info);
  }
  // With the n-gram model off, a path survives only inside the dictionary or as a top-choice path.
  // With the model on, paths outside the dictionary stay too, unless marked as pruned.
  const bool liked = entry->has_dict || (entry->ngram != nullptr && !entry->ngram->pruned);
  if (!liked && !entry->top_choice) return nullptr;
  entry->ratings_sum = choice->rating();
  entry->min_certainty = choice->certainty();
  entry->outline_size = outline;
  entry->length = 1;
  if (parent != nullptr) {
    entry->ratings_sum += parent->ratings_sum;
    entry->min_certainty = std::min(entry->min_certainty, parent->min_certainty);
    entry->outline_size += parent->outline_size;
    entry->length += parent->length;
    entry->lower_count = parent->lower_count;
    entry->non_first_upper_count = parent->non_first_upper_count;
    entry->alpha_count = parent->alpha_count;
    entry->digit_count = parent->digit_count;
    entry->other_count = parent->other_count;
  }
  // Without a parent the defaults stand: no position in the punctuation graph, no script yet and
  // no mismatches. Mismatch flags are copied, so once set they hold for the rest of the path.
  if (parent != nullptr) {
    entry->punc_count = parent->punc_count;
    entry->punc_ref = parent->punc_ref;
    entry->bad_punc = parent->bad_punc;
    entry->script_id = parent->script_id;
    entry->script_mismatch = parent->script_mismatch;
    entry->font_mismatch = parent->font_mismatch;
    entry->xheight = parent->xheight;
  }
  // This must follow the copy of the parent's statistics, since it adds to them.
  entry->xheight.Update(
      choice->yshift(), choice->min_xheight(), choice->max_xheight(),
      charset != nullptr && charset->contains_unichar_id(id) && charset->get_ispunctuation(id));
  // Font: the character shares one of its two best fonts with the previous character.
  if (parent != nullptr && choice->fontinfo_id() >= 0 && parent->choice->fontinfo_id() >= 0) {
    const int16_t f1 = choice->fontinfo_id(), f2 = choice->fontinfo_id2();
    const int16_t p1 = parent->choice->fontinfo_id(), p2 = parent->choice->fontinfo_id2();
    // The second fonts are compared only if f2 is non-negative; otherwise two characters without a
    // second font would seem to share one.
    const bool common = f1 == p1 || f1 == p2 || (f2 >= 0 && (f2 == p1 || f2 == p2));
    if (!common) entry->font_mismatch = true;
  }
  const bool known = charset != nullptr && id >= 0 && id < charset->size();
  const UnicharId parent_id = parent != nullptr ? parent->choice->unichar_id() : INVALID_UNICHAR_ID;
  const bool parent_known = charset != nullptr && parent_id >= 0 && parent_id < charset->size();
  const bool parent_alnum =
      parent_known && (charset->get_isalpha(parent_id) || charset->get_isdigit(parent_id));
  const bool alnum = known && (charset->get_isalpha(id) || charset->get_isdigit(id));
  const bool punctuation = known && charset->get_ispunctuation(id);
  bool compound_marker = false;
  if (dict_ != nullptr && known) {
    // This test compares the id itself, unlike the dictionary step above, which compares
    // normalised ids.
    compound_marker = id == dict_->hyphen_unichar_id() || id == dict_->slash_unichar_id();
  }
  // Punctuation: the path's pattern of punctuation and letter runs must be one the
  // punctuation graph holds.
  if (punctuation) ++entry->punc_count;
  const Dawg* punc = dict_ != nullptr ? dict_->GetPuncDawg() : nullptr;
  if (punc != nullptr && !entry->bad_punc && known) {
    if (compound_marker && parent_alnum) {
      // A hyphen or slash after a letter or digit restarts the pattern, so the part after it is
      // matched from the graph's root like a new word.
      entry->punc_ref = NO_EDGE;
    } else {
      // An apostrophe after a letter or digit counts as part of the run, so contractions need no
      // punctuation pattern of their own.
      const bool apostrophe = dict_->apostrophe_unichar_id() == id && parent_alnum;
      const UnicharId pattern_id = alnum || apostrophe ? kPatternClass : id;
      // A run of letters and digits uses a single edge. For "(ab)" the graph is followed along
      // "(", the pattern class and ")", while "b" stays on the edge that "a" took.
      const bool same_run = entry->punc_ref != NO_EDGE && pattern_id == kPatternClass &&
                            punc->LetterOf(entry->punc_ref) == kPatternClass;
      if (!same_run) {
        const NODE_REF node = entry->punc_ref == NO_EDGE ? 0 : punc->TargetNode(entry->punc_ref);
        EDGE_REF edge = NO_EDGE;
        // Node 0 is the root, where a fresh pattern starts. As the target of an edge already taken
        // it means that nothing follows, so no edge is sought and the path is marked as bad
        // punctuation.
        if (entry->punc_ref == NO_EDGE || (node != 0 && node != NO_EDGE)) {
          edge = punc->FindEdge(node, pattern_id, word_end);
        }
        entry->punc_ref = edge;
        if (edge == NO_EDGE) entry->bad_punc = true;
      }
    }
  }
  // A dictionary match outranks the punctuation graph.
  if (entry->has_dict) entry->bad_punc = false;
  // Script: common characters take the path's script; another script is a mismatch.
  if (known) {
    int script = charset->get_script(id);
    if (script == charset->common_sid()) script = -1;
    if (script >= 0) {
      // The first script that is not common is kept for the whole path, and later characters are
      // compared with it, not with their neighbour.
      if (entry->script_id >= 0 && entry->script_id != script) entry->script_mismatch = true;
      if (entry->script_id < 0) entry->script_id = script;
    }
  }
  if (known) {
    if (charset->get_isalpha(id)) {
      ++entry->alpha_count;
    } else if (charset->get_isdigit(id)) {
      ++entry->digit_count;
    } else if (!punctuation) {
      ++entry->other_count;
    }
    // Restarting the case counts lets each part of a compound have its own capital. In "Jean-Paul"
    // the "P" finds no lower-case letters before it and is not counted; without the reset it would
    // make the case inconsistent.
    if (parent != nullptr && !word_end && compound_marker) {
      entry->lower_count = 0;
      entry->non_first_upper_count = 0;
    } else if (charset->get_islower(id)) {
      ++entry->lower_count;
    } else if (charset->get_isupper(id) && parent != nullptr) {
      const bool parent_upper = parent_known && charset->get_isupper(parent_id);
      // The first capital is free if no cased letter came before it. "iPhone" counts 1 such
      // capital against 5 lower-case letters and is inconsistent by 1, while "USA" counts 2
      // against 0 and is not inconsistent.
      if (parent_upper || entry->lower_count > 0 || entry->non_first_upper_count > 0) {
        ++entry->non_first_upper_count;
      }
    }
  }
  AssociateUtils::ComputeStats(col, row, parent != nullptr ? &parent->shape : nullptr,
                               parent != nullptr ? parent->length : 0, settings_.fixed_pitch,
                               settings_.max_char_wh_ratio, &word, settings_.debug_level > 2,
                               &entry->shape);
  if (parent != nullptr) {
    // shape_cost becomes the path's total, which PathCost divides by the length, and a bad shape
    // anywhere marks the whole path.
    entry->shape.shape_cost += parent->shape.shape_cost;
    entry->shape.bad_shape |= parent->shape.bad_shape;
  }
  // PathCost reads the counts, flags and shape set above, so this has to come last.
  entry->cost = PathCost(*entry);
  return entry;
}

// Works from left to right, since the paths ending at a row extend those that end just before one
// of its cells. Columns before from are reused as they are, and states must reach at least to the
// end of the range.
void LanguageModel::UpdateStates(const WERD_RES& word, int range_start, int range_end, int from,
                                 std::vector<ColumnState>* states) const {
  const MATRIX* ratings = word.ratings;
  if (ratings == nullptr) return;
  from = std::max(from, range_start);
  range_end = std::min(range_end, ratings->dimension());
  // All affected columns are emptied before the first is rebuilt, because later entries point to
  // parents in earlier columns that are about to be replaced.
  for (int row = from; row < range_end; ++row) (*states)[row].entries.clear();
  const UnicharSet* charset = word.uch_set;
  for (int row = from; row < range_end; ++row) {
    // The word ends at the last row of the matrix and not at range_end, so paths in a shorter
    // range are still treated as unfinished words.
    const bool word_end = row + 1 >= ratings->dimension();
    std::vector<std::unique_ptr<ViterbiStateEntry>> candidates;
    // The band limits how many pieces one character may join: for row 5 and a bandwidth of 3 the
    // cells start at columns 3, 4 and 5.
    for (int col = std::max(range_start, row - ratings->bandwidth() + 1); col <= row; ++col) {
      BLOB_CHOICE_LIST* cell = ratings->get(col, row);
      if (cell == nullptr || cell->empty()) continue;
      const float denom =
          settings_.ngram_on && charset != nullptr ? Denominator(cell, charset->size()) : 1.0f;
      std::vector<const ViterbiStateEntry*> parents;
      if (col == range_start) {
        // A null parent stands for the start of a path.
        parents.push_back(nullptr);
      } else {
        for (const auto& parent : (*states)[col - 1].entries) parents.push_back(parent.get());
        // No path reaches the column before this cell, so nothing can be extended through it.
        if (parents.empty()) continue;
      }
      // The first choice, and the first of each case and of digits, are the cell's tops.
      bool seen_lower = false, seen_upper = false, seen_digit = false, first = true;
      BLOB_CHOICE_IT it(cell);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        const BLOB_CHOICE* choice = it.data();
        const UnicharId id = choice->unichar_id();
        // Classes of joined or broken pieces are no characters of a word.
        if (id == UNICHAR_JOINED || id == UNICHAR_BROKEN ||
            (charset != nullptr && charset->contains_unichar_id(id) &&
             charset->get_fragment(id) != nullptr)) {
          continue;
        }
        // For the choices "l", "i", "1", "I" in this order, "l", "1" and "I" are tops and "i" is
        // not. Skipped classes do not use up the place of the first choice.
        bool top = first;
        first = false;
        if (charset != nullptr && id >= 0 && id < charset->size()) {
          if (charset->get_islower(id) && !seen_lower) top = seen_lower = true;
          if (charset->get_isupper(id) && !seen_upper) top = seen_upper = true;
          if (charset->get_isdigit(id) && !seen_digit) top = seen_digit = true;
        }
        int prunable_parents = 0;
        for (const ViterbiStateEntry* parent : parents) {
          // Parents are in ascending cost, so the limit keeps the cheapest prunable ones. The loop
          // goes on past the limit because parents that are not prunable must still be extended.
          if (parent != nullptr && parent->Prunable() &&
              ++prunable_parents > settings_.viterbi_list_max_num_prunable) {
            continue;
          }
          auto entry = Extend(word, col, row, word_end, choice, top, denom, parent);
          if (entry != nullptr) candidates.push_back(std::move(entry));
        }
      }
    }
    // Candidates of equal cost keep the order in which they were made: cells with more pieces
    // first, then the order of the choices.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->cost < b->cost; });
    std::vector<std::unique_ptr<ViterbiStateEntry>>& kept = (*states)[row].entries;
    int prunable = 0;
    for (auto& entry : candidates) {
      // The size limit holds for every path, while the next limit counts only prunable ones. With
      // the defaults at most 10 prunable paths stay in a column, and the others may fill it up to
      // 500.
      if (static_cast<int>(kept.size()) >= settings_.viterbi_list_max_size) break;
      if (entry->Prunable() && ++prunable > settings_.viterbi_list_max_num_prunable) continue;
      // Moving the pointer leaves the entry at its address, which later columns store as their
      // parent.
      kept.push_back(std::move(entry));
    }
    if (settings_.debug_level > 2) {
      tprintf("Column %d: %d paths of %d candidates\n", row, static_cast<int>(kept.size()),
              static_cast<int>(candidates.size()));
    }
  }
}

// The path is read through its parent pointers, so call this before the columns it runs through
// are rebuilt. The word is allocated with new and handed to the caller.
WERD_CHOICE* LanguageModel::ConstructWord(const ViterbiStateEntry& entry,
                                          const UnicharSet* charset) const {
  std::vector<const ViterbiStateEntry*> path;
  for (const ViterbiStateEntry* e = &entry; e != nullptr; e = e->parent) path.push_back(e);
  auto* word = new WERD_CHOICE(charset, static_cast<int>(path.size()));
  // The path was collected from its last character back, so reading it in reverse restores the
  // reading order.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const BLOB_CHOICE* choice = (*it)->choice;
    // The number of pieces comes from the cell: a choice at column 2, row 4 covers 3.
    word->append_unichar_id(choice->unichar_id(), choice->row() - choice->col() + 1,
                            choice->rating(), choice->certainty());
  }
  // The rating is the path's cost with its penalties included, not the plain sum of the ratings.
  word->set_rating(entry.cost);
  word->set_certainty(entry.min_certainty);
  // The word's kind as a rating factor: frequent word, dictionary word of good or bad case,
  // other word.
  float factor = settings_.segment_penalty_dict_nonword;
  // A path accepted only as a punctuation pattern keeps the non-word factor even though has_dict
  // is set.
  if (entry.has_dict && entry.permuter != PERMUTER_PUNCTUATION) {
    if (entry.permuter == PERMUTER_FREQUENT_WORDS_DICTIONARY) {
      factor = settings_.segment_penalty_dict_frequent_word;
    } else if (dict_ == nullptr || dict_->CaseIsOk(*word)) {
      factor = settings_.segment_penalty_dict_case_ok;
    } else {
      factor = settings_.segment_penalty_dict_case_bad;
    }
  }
  // A single character gives no evidence of mixed sizes, so it gets no x-height penalty. For
  // longer words it is added to the factor: 1.1 for good case plus 0.125 for subscripts gives
  // 1.225.
  if (entry.length > 1) {
    if (entry.xheight.decision == XH_INCONSISTENT) {
      factor += settings_.xheight_penalty_inconsistent;
    } else if (entry.xheight.decision == XH_SUBNORMAL) {
      factor += settings_.xheight_penalty_subscripts;
    }
  }
  word->set_adjust_factor(factor);
  if (entry.xheight.decision == XH_INCONSISTENT) {
    // Inconsistent characters agree on no x-height, so the word gets a range that excludes
    // practically nothing.
    word->set_x_heights(0.0f, 32767.0f);
  } else {
    // Only characters in the normal position define the word's x-height. If there are none, the
    // initial range of 0 to 256 remains.
    word->set_x_heights(entry.xheight.min_xheight[1], entry.xheight.max_xheight[1]);
  }
  // The dictionary takes precedence over the n-gram model, so the top-choice label is given only
  // to a path that neither of them supports.
  if (entry.has_dict) {
    word->set_permuter(static_cast<uint8_t>(entry.permuter));
  } else if (entry.ngram != nullptr && !entry.ngram->pruned) {
    word->set_permuter(PERMUTER_NGRAM);
  } else {
    word->set_permuter(entry.top_choice ? PERMUTER_TOP_CHOICE : PERMUTER_NONE);
  }
  return word;
}

}  // namespace vellacore
