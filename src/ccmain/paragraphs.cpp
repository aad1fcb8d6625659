// Paragraph detection. See paragraphs.h and paragraphs_internal.h.
//
// The detector never looks at pixels: each row is reduced to a RowSummary, each pass adds
// hypotheses (this row starts / continues a paragraph of model M) to the rows the earlier passes
// left unresolved, and the last step turns runs of consistent hypotheses into records.
#include "ccmain/paragraphs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vellacore/pageiterator.h>

#include "ccmain/iteratoraccess.h"
#include "ccmain/paragraphs_internal.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/statistc.h"
#include "ccstruct/werd.h"
#include "ccutil/tprintf.h"
#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// Only their addresses matter: they mark crowns where a model reference stands.
const ParagraphModel kCrownLeftMarker;
const ParagraphModel kCrownRightMarker;

// A box that is empty on either axis has width 0, so a box with horizontal extent but no height
// also measures 0. BoxHeight applies the same test, which keeps inverted boxes from giving
// negative sizes.
int BoxWidth(const TBOX& box) {
  return box.left() < box.right() && box.bottom() < box.top() ? box.right() - box.left() : 0;
}
int BoxHeight(const TBOX& box) {
  return box.left() < box.right() && box.bottom() < box.top() ? box.top() - box.bottom() : 0;
}

// Ranges are half-open row indices, and an empty range (start == end) passes. Callers that read
// rows[start] therefore need their own check for emptiness or for a minimum row count.
bool ValidRange(size_t row_count, int start, int end) {
  if (start < 0 || end < start || static_cast<size_t>(end) > row_count) {
    tprintf("Invalid arguments rows[%d, %d) while rows is of size %zu.\n", start, end, row_count);
    return false;
  }
  return true;
}

// This runs before the classifiers call ResetMargins, so a range that is too short keeps the
// hypotheses and margins it already had.
bool EnoughRows(int debug_level, int start, int end, int minimum, const char* step) {
  if (end - start >= minimum) return true;
  if (debug_level > 1) tprintf("# Too few rows[%d, %d) for %s.\n", start, end, step);
  return false;
}

ParagraphJustification ScriptJustification(const RowState& row) {
  return row.summary().left_to_right ? JUSTIFICATION_LEFT : JUSTIFICATION_RIGHT;
}

// The terminator needs its own test because strchr treats the closing '\0' of the set as a match,
// so a zero byte would otherwise belong to every set.
bool InBytes(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

void PrintRowListing(const std::vector<RowState>& rows, int start, int end) {
  tprintf("======================================\n");
  for (int i = start; i < end; ++i) tprintf("%s\n", rows[i].summary().text.c_str());
  tprintf("======================================\n");
}

// Crowns are recognised by address before the catalogue is searched. Other models get their
// 1-based position, the same number DumpRows prints in its model list, and "0" stands for a model
// the catalogue does not hold.
std::string ModelLabel(const ModelCatalog& catalog, const ParagraphModel* model) {
  if (model == nullptr) return "";
  if (model == CROWN_LEFT) return "CrL";
  if (model == CROWN_RIGHT) return "CrR";
  return std::to_string(catalog.IndexOf(model));
}

void DumpRows(const char* phase, const std::vector<RowState>& rows, const ModelCatalog& catalog) {
  tprintf("======================================\n%s\n", phase);
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowState& row = rows[i];
    const RowSummary& s = row.summary();
    std::string hypotheses;
    for (const LineHypothesis& h : row.hypotheses()) {
      if (!hypotheses.empty()) hypotheses += ' ';
      hypotheses += static_cast<char>(h.type);
      hypotheses += ModelLabel(catalog, h.model);
    }
    tprintf("[%2zu] %3d %c %s%s%s%s %s%s%s%s [%4d,%5d;%5d,%4d] %-10s %s\n", i, s.interword_space,
            s.leader_line ? 'L' : ' ', s.left_word_text.c_str(), s.left_word_list_marker ? "*" : "",
            s.left_word_opens ? "<" : "", s.left_word_closes ? ">" : "", s.right_word_text.c_str(),
            s.right_word_list_marker ? "*" : "", s.right_word_opens ? "<" : "",
            s.right_word_closes ? ">" : "", row.left_margin, row.left_indent, row.right_indent,
            row.right_margin, hypotheses.c_str(), s.text.c_str());
  }
  tprintf("Active Paragraph Models:\n");
  int index = 0;
  for (const ParagraphModel* model : catalog.models()) {
    tprintf(" %d: %s\n", ++index, model->ToString().c_str());
  }
}

bool IsLeftToRightDirection(int direction) {
  return direction == UnicharSet::U_LEFT_TO_RIGHT || direction == UnicharSet::U_ARABIC_NUMBER;
}
bool IsRightToLeftDirection(int direction) {
  return direction == UnicharSet::U_RIGHT_TO_LEFT ||
         direction == UnicharSet::U_RIGHT_TO_LEFT_ARABIC;
}

// A word without a best choice yields a static empty string, so the returned reference stays valid
// and callers can test empty() instead of checking the pointer.
const std::string& ChoiceText(const WERD_RES* word) {
  static const std::string kEmpty;
  return word->best_choice != nullptr ? word->best_choice->unichar_string() : kEmpty;
}

}  // namespace

const ParagraphModel* const CROWN_LEFT = &kCrownLeftMarker;
const ParagraphModel* const CROWN_RIGHT = &kCrownRightMarker;

void AddUniqueModel(const ParagraphModel* model, SetOfModels* models) {
  if (!ContainsModel(*models, model)) models->push_back(model);
}

bool ContainsModel(const SetOfModels& models, const ParagraphModel* model) {
  return std::find(models.begin(), models.end(), model) != models.end();
}

// ---- RowState ----

RowState::RowState(const RowSummary* summary)
    : left_indent(summary->left_distance),
      right_indent(summary->right_distance),
      summary_(summary) {}

// The type is judged over the hypotheses of all models together: one start and one body hypothesis
// give LINE_MULTIPLE even when they name different models.
LineType RowState::GetLineType() const {
  if (hypotheses_.empty()) return LINE_UNKNOWN;
  bool has_start = false;
  bool has_body = false;
  for (const LineHypothesis& h : hypotheses_) {
    if (h.type == LINE_START) {
      has_start = true;
    } else if (h.type == LINE_BODY) {
      has_body = true;
    } else {
      tprintf("Encountered bad value in hypothesis list: %c\n", static_cast<char>(h.type));
    }
  }
  if (has_start && has_body) return LINE_MULTIPLE;
  return has_start ? LINE_START : LINE_BODY;
}

// LINE_UNKNOWN means the row has no hypotheses at all. A row that has some, but none for this
// model, falls through to LINE_BODY, so a LINE_BODY answer does not prove that the row names the
// model.
LineType RowState::GetLineType(const ParagraphModel* model) const {
  if (hypotheses_.empty()) return LINE_UNKNOWN;
  bool has_start = false;
  bool has_body = false;
  for (const LineHypothesis& h : hypotheses_) {
    if (h.model != model) continue;
    if (h.type == LINE_START) {
      has_start = true;
    } else if (h.type == LINE_BODY) {
      has_body = true;
    } else {
      tprintf("Encountered bad value in hypothesis list: %c\n", static_cast<char>(h.type));
    }
  }
  if (has_start && has_body) return LINE_MULTIPLE;
  return has_start ? LINE_START : LINE_BODY;
}

// Duplicates are dropped and insertion order is kept. The order matters later:
// ConvertHypothesizeModelRunsToParagraphs takes the first model of a row as the one to build from.
void RowState::AddHypothesis(const LineHypothesis& hypothesis) {
  if (std::find(hypotheses_.begin(), hypotheses_.end(), hypothesis) == hypotheses_.end()) {
    hypotheses_.push_back(hypothesis);
  }
}

void RowState::RemoveHypothesis(const LineHypothesis& hypothesis) {
  auto it = std::find(hypotheses_.begin(), hypotheses_.end(), hypothesis);
  if (it != hypotheses_.end()) hypotheses_.erase(it);
}

// The mark carries a null model: it says the row starts a paragraph without saying of which kind.
// On a row already marked as body the message is printed and the start is still added, making it
// LINE_MULTIPLE; a LINE_MULTIPLE row gets just the message.
void RowState::MarkStart() {
  const LineType type = GetLineType();
  if (type != LINE_UNKNOWN && type != LINE_START) {
    tprintf("Trying to set a line to be START when it's already BODY.\n");
  }
  if (type == LINE_UNKNOWN || type == LINE_BODY) AddHypothesis({LINE_START, nullptr});
}

void RowState::MarkBody() {
  const LineType type = GetLineType();
  if (type != LINE_UNKNOWN && type != LINE_BODY) {
    tprintf("Trying to set a line to be BODY when it's already START.\n");
  }
  if (type == LINE_UNKNOWN || type == LINE_START) AddHypothesis({LINE_BODY, nullptr});
}

// Naming a model replaces the null-model mark left by MarkStart, while hypotheses for other models
// stay, so a row can be a possible start of several models. The model must not be null, or the
// hypothesis just added would be removed again.
void RowState::HypothesizeStart(const ParagraphModel* model) {
  AddHypothesis({LINE_START, model});
  RemoveHypothesis({LINE_START, nullptr});
}

void RowState::HypothesizeBody(const ParagraphModel* model) {
  AddHypothesis({LINE_BODY, model});
  RemoveHypothesis({LINE_BODY, nullptr});
}

void RowState::StrongModels(SetOfModels* models) const {
  for (const LineHypothesis& h : hypotheses_) {
    if (StrongModel(h.model)) AddUniqueModel(h.model, models);
  }
}

// Crowns are included here, unlike in StrongModels. Comparing the two sets is how RowNeedsFixing
// recognises a row explained by a crown alone.
void RowState::NonNullModels(SetOfModels* models) const {
  for (const LineHypothesis& h : hypotheses_) {
    if (h.model != nullptr) AddUniqueModel(h.model, models);
  }
}

void RowState::StartModels(SetOfModels* models) const {
  for (const LineHypothesis& h : hypotheses_) {
    if (h.type == LINE_START && StrongModel(h.model)) AddUniqueModel(h.model, models);
  }
}

// Null has two meanings: the row does not have exactly one hypothesis of type start, or that
// single hypothesis is a bare mark without a model. Callers treat both as "no settled model".
const ParagraphModel* RowState::UniqueStartModel() const {
  if (hypotheses_.size() != 1 || hypotheses_[0].type != LINE_START) return nullptr;
  return hypotheses_[0].model;
}

const ParagraphModel* RowState::UniqueBodyModel() const {
  if (hypotheses_.size() != 1 || hypotheses_[0].type != LINE_BODY) return nullptr;
  return hypotheses_[0].model;
}

// The offside is the edge where lines run out, opposite the aligned one. Any justification other
// than left gets the left indent, centred text included.
int RowState::OffsideIndent(ParagraphJustification justification) const {
  return justification == JUSTIFICATION_LEFT ? right_indent : left_indent;
}

int RowState::AlignsideIndent(ParagraphJustification justification) const {
  return justification == JUSTIFICATION_LEFT ? left_indent : right_indent;
}

// ---- ModelCatalog ----

const ParagraphModel* ModelCatalog::Add(const ParagraphModel& model) {
  // A comparable model already in the list is returned instead of a copy, so paragraphs of the
  // same shape share one pointer. Callers must use the returned pointer, since later code compares
  // models by address.
  for (const ParagraphModel* existing : *models_) {
    if (existing->Comparable(model)) return existing;
  }
  ParagraphModel* copy = new ParagraphModel(model);
  models_->push_back(copy);
  // The copy lives in the caller's vector; added_ just remembers which entries this catalogue
  // created, so that DiscardUnusedModels leaves models from earlier blocks alone.
  added_.push_back(copy);
  return copy;
}

void ModelCatalog::NonCentredModels(SetOfModels* models) const {
  for (const ParagraphModel* model : *models_) {
    if (model->justification() != JUSTIFICATION_CENTER) AddUniqueModel(model, models);
  }
}

// Deletes models added by this catalogue that are not in used. Any row or record still pointing at
// a deleted model would dangle, so used has to be collected from the rows' final hypotheses, as
// SegmentParagraphs does after DowngradeToCrowns.
void ModelCatalog::DiscardUnusedModels(const SetOfModels& used) {
  std::vector<ParagraphModel*> kept;
  std::vector<const ParagraphModel*> still_added;
  for (ParagraphModel* model : *models_) {
    const bool ours = ContainsModel(added_, model);
    if (ours && !ContainsModel(used, model)) {
      delete model;
      continue;
    }
    if (ours) still_added.push_back(model);
    kept.push_back(model);
  }
  models_->swap(kept);
  added_.swap(still_added);
}

int ModelCatalog::IndexOf(const ParagraphModel* model) const {
  for (size_t i = 0; i < models_->size(); ++i) {
    if ((*models_)[i] == model) return static_cast<int>(i) + 1;
  }
  return 0;
}

// ---- Tab clusters ----

std::vector<Cluster> TabClusterer::GetClusters() const {
  // Clusters are cut greedily from the smallest value, with the width measured from the cluster's
  // first value and not from its neighbour. With max_width_ 10, the values 0, 8, 10, 12 give {0,
  // 8, 10} with centre 5 and count 3, then {12}. The result ascends by centre, so index 0 is the
  // smallest indent.
  std::vector<int> values = values_;
  std::sort(values.begin(), values.end());
  std::vector<Cluster> clusters;
  size_t i = 0;
  while (i < values.size()) {
    const int first = values[i];
    size_t j = i;
    while (j < values.size() && values[j] <= first + max_width_) ++j;
    clusters.push_back({(first + values[j - 1]) / 2, static_cast<int>(j - i)});
    i = j;
  }
  return clusters;
}

// Returns -1 for an empty list, which callers that index with the result must rule out first. Of
// two equally near clusters the one with the lower index wins.
int NearestCluster(const std::vector<Cluster>& clusters, int value) {
  int best = -1;
  int best_distance = 0;
  for (size_t i = 0; i < clusters.size(); ++i) {
    const int distance = std::abs(clusters[i].center - value);
    if (best < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

// ---- Word traits ----

bool AsciiListMarker(const std::string& word) {
  // A lone character from this set is a bullet or a numeral. Longer words must be built from up to
  // three numbered segments, and an empty word would pass the final pos == n test, so callers
  // return on empty text before asking.
  if (word.size() == 1 && InBytes(word[0], "0Oo*.,+.")) return true;
  const size_t n = word.size();
  size_t pos = 0;
  for (int segment = 0; segment < 3 && pos < n; ++segment) {
    size_t p = pos;
    for (int skipped = 0; skipped < 2 && p < n && InBytes(word[p], "[{("); ++skipped) ++p;
    const size_t numeral_start = p;
    while (p < n && InBytes(word[p], "ivxlmdIVXLMD")) ++p;
    // The three numeral forms are tried in turn and are not mixed within a segment. The first is a
    // run of these letters, with no check that it makes a proper number, so "mix" is accepted as
    // well as "xi".
    if (p == numeral_start) {
      while (p < n && word[p] >= '0' && word[p] <= '9') ++p;
    }
    if (p == numeral_start) {
      auto latin = [&](size_t at) {
        return at < n &&
               ((word[at] >= 'A' && word[at] <= 'Z') || (word[at] >= 'a' && word[at] <= 'z'));
      };
      // A letter counts as a numeral if no other letter follows it: "a)" qualifies, while "the"
      // breaks off here with nothing consumed and so fails the final test.
      if (!latin(p) || latin(p + 1)) break;
      ++p;
    }
    const size_t numeral_end = p;
    while (p < n && InBytes(word[p], "]})")) ++p;
    while (p < n && InBytes(word[p], ":;-.,")) ++p;
    pos = p;
    // Another segment may follow only after closing brackets or punctuation. "1a" therefore ends
    // after the "1" and is rejected, because the word is not used up.
    if (p == numeral_end) break;
  }
  return pos == n;
}

namespace {

bool SingleByteIn(const char* text, const char* set) {
  return text[0] != '\0' && text[1] == '\0' && InBytes(text[0], set);
}

bool IsBulletCodePoint(char32_t code) {
  static const char32_t kBullets[] = {0x00B0, 0x00B7, 0x2022, 0x25A0, 0x25A1, 0x25AA,
                                      0x25BA, 0x25CB, 0x25CF, 0x25E6, 0x2B1D};
  return std::find(std::begin(kBullets), std::end(kBullets), code) != std::end(kBullets);
}

}  // namespace

bool UnicodeListMarker(const UnicharSet* unicharset, const WERD_CHOICE* word) {
  if (unicharset == nullptr || word == nullptr) return false;
  const int n = static_cast<int>(word->length());
  auto id_at = [&](int i) { return word->unichar_id(i); };
  // Checks both the index and that the charset knows the id, so the scans below can run past the
  // last symbol and simply stop there. An unknown id also ends a scan, which makes the word fail
  // the pos == n test.
  auto valid = [&](int i) { return i < n && unicharset->contains_unichar_id(id_at(i)); };
  if (n == 1 && valid(0)) {
    const char* text = unicharset->text_of(id_at(0));
    if (SingleByteIn(text, "0Oo*.,+.")) return true;
    if (IsBulletCodePoint(first_code_point(text))) return true;
  }
  auto punct = [&](int i) { return valid(i) && unicharset->get_ispunctuation(id_at(i)); };
  int pos = 0;
  // This is the same segment scheme as in AsciiListMarker, but on symbols: punctuation, digits and
  // letters are whatever the charset says they are, so numerals of other scripts match as well.
  for (int segment = 0; segment < 3 && pos < n; ++segment) {
    int p = pos;
    int leading = 0;
    while (punct(p)) {
      ++p;
      ++leading;
    }
    // At most one punctuation symbol may precede the numeral, where the ASCII version accepts two
    // brackets. Breaking here leaves pos short of n, so the word is not a marker.
    if (leading > 1) break;
    const int numeral_start = p;
    while (valid(p) && first_code_point(unicharset->text_of(id_at(p))) < 0xF0 &&
           SingleByteIn(unicharset->text_of(id_at(p)), "ivxlmdIVXLMD")) {
      ++p;
    }
    if (p == numeral_start) {
      while (valid(p) && unicharset->get_isdigit(id_at(p))) ++p;
    }
    if (p == numeral_start) {
      if (!(valid(p) && unicharset->get_isalpha(id_at(p)))) break;
      ++p;
    }
    const int numeral_end = p;
    while (punct(p)) ++p;
    pos = p;
    if (p == numeral_end) break;
  }
  return pos == n;
}

void LeftWordTraits(const UnicharSet* unicharset, const WERD_CHOICE* word, const std::string& text,
                    bool* list_marker, bool* opens, bool* closes) {
  *list_marker = *opens = *closes = false;
  // An empty edge word counts as closing but not opening: it lets a paragraph end at this row
  // without suggesting that one begins. The return also guarantees that symbol 0 exists for the
  // code below.
  if (text.empty() || (word != nullptr && word->length() == 0)) {
    *closes = true;
    return;
  }
  if (unicharset != nullptr && word != nullptr) {
    // On the left a list marker sets all three traits at once, whereas RightWordTraits sets just
    // the marker and opening traits and leaves closing to the last symbol.
    if (UnicodeListMarker(unicharset, word)) *list_marker = *opens = *closes = true;
    const UnicharId first = word->unichar_id(0);
    if (unicharset->contains_unichar_id(first)) {
      // A capital makes a likely sentence start. Leading punctuation is ambiguous, for instance a
      // quote, and so counts both as opening and as closing.
      if (unicharset->get_isupper(first)) *opens = true;
      if (unicharset->get_ispunctuation(first)) *opens = *closes = true;
    }
    return;
  }
  // Without a charset or a recognised word just the bytes of the text are available, so capitals
  // and punctuation are limited to ASCII.
  if (AsciiListMarker(text)) *list_marker = *opens = true;
  const char c = text[0];
  if (InBytes(c, "'\"({[")) *opens = true;
  if (InBytes(c, ":'\".?!]})")) *closes = true;
  if (c >= 'A' && c <= 'Z') *opens = true;
}

void RightWordTraits(const UnicharSet* unicharset, const WERD_CHOICE* word, const std::string& text,
                     bool* list_marker, bool* opens, bool* closes) {
  *list_marker = *opens = *closes = false;
  if (text.empty() || (word != nullptr && word->length() == 0)) {
    *closes = true;
    return;
  }
  if (unicharset != nullptr && word != nullptr) {
    if (UnicodeListMarker(unicharset, word)) *list_marker = *opens = true;
    // The right word is judged by its last symbol, as that is what ends the line in left-to-right
    // text. The early return above keeps length() - 1 from wrapping at zero.
    const UnicharId last = word->unichar_id(word->length() - 1);
    if (unicharset->contains_unichar_id(last) && unicharset->get_ispunctuation(last)) {
      *closes = true;
    }
    return;
  }
  if (AsciiListMarker(text)) *list_marker = *opens = true;
  const char c = text.back();
  if (InBytes(c, "'\"({[") || InBytes(c, ":'\".?!]})")) *closes = true;
}

// ---- Row tests ----

int SpaceTolerance(int space) { return (4 * space) / 5; }

// The result serves as the tolerance for comparing indents and is at least 2 for a non-empty
// range. The two heights are added, not averaged, so height / 6 is a third of their mean: boxes 30
// high give 60 / 6 = 10, which wins over a median gap of 7.
int MedianWordGap(const std::vector<RowState>& rows, int start, int end) {
  if (end <= start) return 1;
  const TBOX& first = rows[start].summary().left_word_box;
  const TBOX& last = rows[end - 1].summary().left_word_box;
  const int height = BoxHeight(first) + BoxHeight(last);
  const int width = (BoxWidth(first) + BoxWidth(last)) / 2;
  IntHistogram gaps(0, width + 4);
  for (int i = start; i < end; ++i) {
    // Rows of a single word have no gap between words and would distort the median, so they are
    // left out.
    if (rows[i].summary().word_count > 1) gaps.add(rows[i].summary().interword_space, 1);
  }
  return std::max({2, static_cast<int>(gaps.median()), height / 6});
}

// Tells whether the first word of after could have been set at the end of before. If it could, the
// line was ended on purpose, which hints at a paragraph break. Rows without words answer true, so
// a blank row is taken as a break.
bool FirstWordWouldHaveFit(const RowState& before, const RowState& after,
                           ParagraphJustification justification) {
  if (before.summary().word_count == 0 || after.summary().word_count == 0) return true;
  int room = 0;
  switch (justification) {
    case JUSTIFICATION_LEFT:
      room = before.right_indent;
      break;
    case JUSTIFICATION_RIGHT:
      room = before.left_indent;
      break;
    case JUSTIFICATION_CENTER:
      // A centred line has its free space split over both sides, so the two indents are added.
      room = before.left_indent + before.right_indent;
      break;
    default:
      tprintf("Don't call FirstWordWouldHaveFit(r, s, JUSTIFICATION_UNKNOWN).\n");
      room = std::max(before.left_indent, before.right_indent);
      break;
  }
  // The word would need a gap before it. With a right indent of 120 and a space of 20 there is
  // room for 100, so a word 80 wide fits; one exactly 100 wide does not, as the comparison is
  // strict.
  room -= before.summary().interword_space;
  const TBOX& word = before.summary().left_to_right ? after.summary().left_word_box
                                                    : after.summary().right_word_box;
  return BoxWidth(word) < room;
}

// For use while the alignment is still unknown: the larger of the two indents is taken as the free
// space.
bool FirstWordWouldHaveFit(const RowState& before, const RowState& after) {
  if (before.summary().word_count == 0 || after.summary().word_count == 0) return true;
  const int room =
      std::max(before.left_indent, before.right_indent) - before.summary().interword_space;
  const TBOX& word = before.summary().left_to_right ? after.summary().left_word_box
                                                    : after.summary().right_word_box;
  return BoxWidth(word) < room;
}

// The reading direction of the upper row decides which ends meet: its last word in reading order
// must be able to end a sentence and the next row's first word must be able to begin one.
bool TextAllowsBreak(const RowState& before, const RowState& after) {
  if (before.summary().left_to_right) {
    return before.summary().right_word_closes && after.summary().left_word_opens;
  }
  return before.summary().left_word_closes && after.summary().right_word_opens;
}

// A row after a blank one is a start whatever its text. Otherwise geometry and text must agree:
// the line above ended early, and the words on both sides permit a break.
bool LooksLikeParagraphStart(const RowState& before, const RowState& after,
                             ParagraphJustification justification) {
  return before.summary().word_count == 0 ||
         (FirstWordWouldHaveFit(before, after, justification) && TextAllowsBreak(before, after));
}

// Crowns carry no indents to test against, so callers have to filter them out first; passing one
// prints a message and gives false.
bool ValidFirstLine(const std::vector<RowState>& rows, int row, const ParagraphModel* model) {
  if (!StrongModel(model)) {
    tprintf("ValidFirstLine() should only be called with strong models!\n");
    return false;
  }
  const RowState& r = rows[row];
  return model->ValidFirstLine(r.left_margin, r.left_indent, r.right_indent, r.right_margin);
}

bool ValidBodyLine(const std::vector<RowState>& rows, int row, const ParagraphModel* model) {
  if (!StrongModel(model)) {
    tprintf("ValidBodyLine() should only be called with strong models!\n");
    return false;
  }
  const RowState& r = rows[row];
  return model->ValidBodyLine(r.left_margin, r.left_indent, r.right_indent, r.right_margin);
}

// Compares the absolute edge, margin plus indent, so rows whose margins were set by different
// ResetMargins calls can still be compared. The tolerance comes from row a alone, so swapping a
// and b may change the answer.
bool CrownCompatible(const std::vector<RowState>& rows, int a, int b, const ParagraphModel* crown) {
  if (crown != CROWN_LEFT && crown != CROWN_RIGHT) {
    tprintf("CrownCompatible() should only be called with crown models!\n");
    return false;
  }
  const RowState& ra = rows[a];
  const RowState& rb = rows[b];
  const int tolerance = SpaceTolerance(ra.summary().interword_space);
  if (crown == CROWN_RIGHT) {
    return std::abs((ra.right_indent + ra.right_margin) - (rb.right_indent + rb.right_margin)) <=
           tolerance;
  }
  return std::abs((ra.left_indent + ra.left_margin) - (rb.left_indent + rb.left_margin)) <=
         tolerance;
}

// Gives the rows of the range one common margin and drops their hypotheses. The margin is a
// percentile of the text edges instead of the minimum, so a few rows sticking out do not shift
// everyone's indent; those rows end up with negative indents.
void ResetMargins(std::vector<RowState>* rows, int start, int end, int percentile) {
  if (!ValidRange(rows->size(), start, end) || start == end) return;
  std::vector<RowState>& r = *rows;
  for (int i = start; i < end; ++i) r[i].Clear();
  int lmin = r[start].left_margin + r[start].left_indent;
  int lmax = lmin;
  int rmin = r[start].right_margin + r[start].right_indent;
  int rmax = rmin;
  // The histograms need their bounds up front, hence one pass for the extremes and a second to
  // fill them. Blank rows take part in neither, beyond the first row seeding the bounds.
  for (int i = start; i < end; ++i) {
    if (r[i].summary().word_count == 0) continue;
    const int left = r[i].left_margin + r[i].left_indent;
    const int right = r[i].right_margin + r[i].right_indent;
    lmin = std::min(lmin, left);
    lmax = std::max(lmax, left);
    rmin = std::min(rmin, right);
    rmax = std::max(rmax, right);
  }
  IntHistogram lefts(lmin, lmax);
  IntHistogram rights(rmin, rmax);
  for (int i = start; i < end; ++i) {
    if (r[i].summary().word_count == 0) continue;
    lefts.add(r[i].left_margin + r[i].left_indent, 1);
    rights.add(r[i].right_margin + r[i].right_indent, 1);
  }
  const double q = std::min(100, std::max(0, percentile)) / 100.0;
  const int left_edge = static_cast<int>(lefts.quantile(q));
  const int right_edge = static_cast<int>(rights.quantile(q));
  for (int i = start; i < end; ++i) {
    // Margin plus indent stays constant, so no text edge moves. A row with margin 0 and indent 50,
    // given an edge of 40, becomes margin 40 and indent 10. The indent must be updated first,
    // since it uses the old margin.
    r[i].left_indent += r[i].left_margin - left_edge;
    r[i].left_margin = left_edge;
    r[i].right_indent += r[i].right_margin - right_edge;
    r[i].right_margin = right_edge;
  }
}

// ---- Unresolved runs ----

namespace {

// A row is stranded when none of its strong models has enough company. For each model the unbroken
// stretch of rows with hypotheses around it is measured: three rows suffice, and two do if the
// neighbour is not purely a start of that model, as a lone pair of starts proves little.
bool RowIsStranded(const std::vector<RowState>& rows, int row) {
  SetOfModels models;
  rows[row].StrongModels(&models);
  const int n = static_cast<int>(rows.size());
  for (const ParagraphModel* model : models) {
    int run = 1;
    bool all_starts = true;
    for (int i = row - 1; i >= 0 && !rows[i].hypotheses().empty(); --i) {
      ++run;
      if (rows[i].GetLineType(model) != LINE_START) all_starts = false;
    }
    for (int i = row + 1; i < n && !rows[i].hypotheses().empty(); ++i) {
      ++run;
      if (rows[i].GetLineType(model) != LINE_START) all_starts = false;
    }
    if (run > 2 || (run == 2 && !all_starts)) return false;
  }
  return true;
}

bool RowNeedsFixing(const std::vector<RowState>& rows, int row) {
  SetOfModels strong;
  SetOfModels non_null;
  rows[row].StrongModels(&strong);
  rows[row].NonNullModels(&non_null);
  if (strong.empty() && !non_null.empty()) {
    // A crown only: resolved when a later row with a model settles it.
    for (size_t i = row + 1; i < rows.size(); ++i) {
      SetOfModels later_strong;
      SetOfModels later_any;
      rows[i].StrongModels(&later_strong);
      rows[i].NonNullModels(&later_any);
      if (later_any.empty()) return true;
      if (!later_strong.empty()) return false;
    }
    return false;
  }
  // A row holding just the bare marks of MarkStart or MarkBody has no model and still needs work.
  // Blank rows are exempt, so they split the unresolved runs.
  if (non_null.empty()) return rows[row].summary().word_count > 0;
  return RowIsStranded(rows, row);
}

}  // namespace

// Returns maximal half-open runs in ascending order. Only rows inside the range are reported, but
// the test for each one may look at rows outside it.
std::vector<RowRun> UnresolvedRuns(const std::vector<RowState>& rows, int start, int end) {
  std::vector<RowRun> runs;
  if (!ValidRange(rows.size(), start, end)) return runs;
  int run_start = -1;
  for (int i = start; i < end; ++i) {
    if (RowNeedsFixing(rows, i)) {
      if (run_start < 0) run_start = i;
    } else if (run_start >= 0) {
      runs.push_back({run_start, i});
      run_start = -1;
    }
  }
  if (run_start >= 0) runs.push_back({run_start, end});
  return runs;
}

// ---- Strong evidence ----

ParagraphModel ModelFromOutline(int debug_level, const std::vector<RowState>& rows, int start,
                                int end, int tolerance, bool* consistent) {
  (void)debug_level;
  *consistent = true;
  // With fewer than two rows there is nothing to compare. The unknown model comes back with
  // consistent still true, meaning "undecided so far" and not "contradictory", so ModelStrongRuns
  // may go on adding rows.
  if (!ValidRange(rows.size(), start, end) || end - start < 2) return ParagraphModel();
  int ltr_rows = 0;
  for (int i = start; i < end; ++i) ltr_rows += rows[i].summary().left_to_right ? 1 : 0;
  const bool ltr = ltr_rows >= (end - start) / 2;
  const int lmargin = rows[start].left_margin;
  const int rmargin = rows[start].right_margin;
  // The spreads cover the body rows alone. The first row is kept out because its indent is
  // expected to differ, and it is compared with the body at the end.
  int lmin = rows[start + 1].left_indent, lmax = lmin;
  int rmin = rows[start + 1].right_indent, rmax = rmin;
  // Starting at 0 instead of at the first row's offset measures the spread from true centring.
  // Body rows that all sit 30 off centre give a spread of 30, not 0, and can fail the centred
  // test.
  int cmin = 0, cmax = 0;
  for (int i = start + 1; i < end; ++i) {
    // Indents can be compared only against equal margins, so ResetMargins must have run over the
    // whole range beforehand.
    if (rows[i].left_margin != lmargin || rows[i].right_margin != rmargin) {
      tprintf("Margins don't match! Software error.\n");
      *consistent = false;
      return ParagraphModel();
    }
    lmin = std::min(lmin, rows[i].left_indent);
    lmax = std::max(lmax, rows[i].left_indent);
    rmin = std::min(rmin, rows[i].right_indent);
    rmax = std::max(rmax, rows[i].right_indent);
    const int centre_offset = rows[i].right_indent - rows[i].left_indent;
    cmin = std::min(cmin, centre_offset);
    cmax = std::max(cmax, centre_offset);
  }
  const int ldiff = lmax - lmin;
  const int rdiff = rmax - rmin;
  const int cdiff = cmax - cmin;
  // When both edges are ragged, only centring can explain the rows: left and right indents that
  // vary together keep their difference small. With tolerance 10, the centre spread must stay
  // below 20.
  if (rdiff > tolerance && ldiff > tolerance) {
    if (cdiff < 2 * tolerance) {
      if (end - start == 2) return ParagraphModel();
      return ParagraphModel(JUSTIFICATION_CENTER, 0, 0, 0, tolerance);
    }
    *consistent = false;
    return ParagraphModel();
  }
  // One body row fixes an indent but cannot show which edge is straight, so the pair stays
  // undecided, with consistent left true.
  if (end - start == 2) return ParagraphModel();
  const ParagraphModel left(JUSTIFICATION_LEFT, lmargin, rows[start].left_indent, (lmin + lmax) / 2,
                            tolerance);
  const ParagraphModel right(JUSTIFICATION_RIGHT, rmargin, rows[start].right_indent,
                             (rmin + rmax) / 2, tolerance);
  const bool body_left = ldiff < tolerance;
  const bool body_right = rdiff < tolerance;
  // Alignment against the reading direction is believed only when first and body indents agree. An
  // indented first line on the far side is more likely chance.
  const bool text_left = ltr || left.is_flush();
  const bool text_right = !ltr || right.is_flush();
  if (rdiff > tolerance) {
    if (body_left && text_left) return left;
    *consistent = false;
    return ParagraphModel();
  }
  if (ldiff > tolerance) {
    if (body_right && text_right) return right;
    *consistent = false;
    return ParagraphModel();
  }
  // Both edges are straight here, as in justified text, so the first row is the one remaining
  // clue. With body indents 0 to 3 and a first indent of 40 the left model is returned; a first
  // indent of 2 shows no difference, and the outline is called inconsistent.
  const int first_left = rows[start].left_indent;
  const int first_right = rows[start].right_indent;
  if (ltr && body_left && (first_left < lmin || first_left > lmax)) return left;
  if (!ltr && body_right && (first_right < rmin || first_right > rmax)) return right;
  *consistent = false;
  return ParagraphModel();
}

namespace {

// Puts model-less start and body marks on rows whose text and fit agree, as seeds for
// ModelStrongRuns. The range must have at least two rows, because the row after start is read
// without a check.
void MarkObviousLines(std::vector<RowState>* rows, int start, int end) {
  std::vector<RowState>& r = *rows;
  for (int i = start + 1; i < end; ++i) {
    const RowSummary& s = r[i].summary();
    if (!s.left_word_opens && !s.right_word_opens &&
        !FirstWordWouldHaveFit(r[i - 1], r[i], ScriptJustification(r[i - 1]))) {
      r[i].MarkBody();
    }
  }
  // The first row has no row above to judge by. It is marked when it is full, so that the next
  // row's first word would not have fitted, and one of its edge words can open a sentence.
  if (r[start].GetLineType() == LINE_UNKNOWN &&
      !FirstWordWouldHaveFit(r[start], r[start + 1], ScriptJustification(r[start])) &&
      (r[start].summary().left_word_opens || r[start].summary().right_word_opens)) {
    r[start].MarkStart();
  }
  for (int i = start + 1; i < end - 1; ++i) {
    const ParagraphJustification j = ScriptJustification(r[i]);
    // A middle row must pass on both sides: the row above ended early, and this one runs on into
    // the next. A short row standing alone, such as a heading, thus gets no start mark here.
    if (r[i].GetLineType() == LINE_UNKNOWN && !FirstWordWouldHaveFit(r[i], r[i + 1], j) &&
        LooksLikeParagraphStart(r[i - 1], r[i], j)) {
      r[i].MarkStart();
    }
  }
  const int last = end - 1;
  const ParagraphJustification j = ScriptJustification(r[last]);
  // There is no next row to test against, so the last row's own first word is measured against its
  // free space to tell whether the row is full.
  if (r[last].GetLineType() == LINE_UNKNOWN && !FirstWordWouldHaveFit(r[last], r[last], j) &&
      LooksLikeParagraphStart(r[last - 1], r[last], j)) {
    r[last].MarkStart();
  }
}

// From each marked start, body rows are added as long as the outline stays consistent, and the
// resulting run yields one model. Rows in unclear runs keep their marks, and the search resumes at
// the row where the run ended.
void ModelStrongRuns(int debug_level, std::vector<RowState>* rows, int rs, int re,
                     ModelCatalog* catalog) {
  std::vector<RowState>& r = *rows;
  int s = rs;
  while (s < re) {
    while (s < re && r[s].GetLineType() != LINE_START) ++s;
    if (s >= re - 1) break;
    const int tolerance = SpaceTolerance(r[s + 1].summary().interword_space);
    int e = s;
    ParagraphModel last;
    bool next = false;
    do {
      ++e;
      next = false;
      // Row re - 1 is not drawn into a run here; ModelSpreader gives it its hypotheses later, from
      // the models found in the rows above.
      if (e < re - 1) {
        const LineType type = r[e].GetLineType();
        next =
            type == LINE_BODY || (type == LINE_UNKNOWN && !FirstWordWouldHaveFit(r[e - 1], r[e]));
      }
      if (next) {
        const ParagraphModel model = ModelFromOutline(debug_level, r, s, e + 1, tolerance, &next);
        const bool ltr = r[s].summary().left_to_right;
        // Once the rows have shown the alignment natural to their reading direction, a new row
        // that would undo it ends the run instead of changing the model.
        if ((ltr && last.justification() == JUSTIFICATION_LEFT &&
             model.justification() != JUSTIFICATION_LEFT) ||
            (!ltr && last.justification() == JUSTIFICATION_RIGHT &&
             model.justification() != JUSTIFICATION_RIGHT)) {
          next = false;
        }
        last = model;
      }
    } while (next);
    if (e > s + 1) {
      bool consistent;
      // The run is fitted again without the row that ended it, and with a tolerance from the
      // median gap of the whole run instead of the second row's gap used while growing.
      const ParagraphModel found = ModelFromOutline(
          debug_level, r, s, e, SpaceTolerance(MedianWordGap(r, s, e)), &consistent);
      const ParagraphModel* model = nullptr;
      if (found.justification() == JUSTIFICATION_UNKNOWN) {
        if (debug_level > 1) {
          tprintf("Could not determine a model for this paragraph:\n");
          PrintRowListing(r, s, e);
        }
      } else if (found.is_flush()) {
        // A flush run proves nothing about first lines, unless it tops the range: a crown.
        if (s == rs) {
          model = found.justification() == JUSTIFICATION_LEFT ? CROWN_LEFT : CROWN_RIGHT;
        }
      } else {
        model = catalog->Add(found);
      }
      if (model != nullptr) {
        r[s].HypothesizeStart(model);
        for (int i = s + 1; i < e; ++i) r[i].HypothesizeBody(model);
      }
    }
    // e is at least s + 1, so the scan advances even when no model came out, and the row that
    // ended this run may start the next.
    s = e;
  }
}

// Spreads the catalogue's models to the rows between the strong runs. It walks down the range and
// keeps, for each row, the models still open: started at some row above and fitted by the rows
// since, with no blank row between. Each row classified may open models for the rows below, so the
// walk must go top to bottom.
class ModelSpreader {
 public:
  ModelSpreader(std::vector<RowState>* rows, int rs, int re, ModelCatalog* catalog)
      : rows_(*rows), rs_(rs), re_(re), catalog_(catalog), open_(re - rs + 2) {}

  void Run() {
    ComputeOpenModels(rs_, re_);
    for (int i = rs_; i < re_; ++i) {
      if (rows_[i].summary().word_count == 0) continue;
      const SetOfModels& open = Open(i);
      bool left_open = false;
      bool right_open = false;
      for (const ParagraphModel* model : open) {
        if (model->justification() == JUSTIFICATION_LEFT) {
          left_open = true;
        } else if (model->justification() == JUSTIFICATION_RIGHT) {
          right_open = true;
        } else {
          // Centred models and those of unknown justification do not favour one side, so they
          // count as both.
          left_open = right_open = true;
        }
      }
      bool likely_start = true;
      if (i > 0) {
        const bool left = LooksLikeParagraphStart(rows_[i - 1], rows_[i], JUSTIFICATION_LEFT);
        const bool right = LooksLikeParagraphStart(rows_[i - 1], rows_[i], JUSTIFICATION_RIGHT);
        // If just one alignment is open, its own fit test decides. With none or both open the side
        // is unknown, and either test passing is enough to treat the row as a likely start.
        if (left_open == right_open) {
          likely_start = left || right;
        } else {
          likely_start = left_open ? left : right;
        }
      }
      if (likely_start) {
        const SetOfModels candidates = open;
        for (const ParagraphModel* model : candidates) {
          if (ValidFirstLine(rows_, i, model)) rows_[i].HypothesizeStart(model);
        }
      } else {
        SetOfModels candidates;
        if (i > 0) {
          // A body row can only continue what the row above belongs to, so that row's models are
          // the candidates, including those given to it a moment ago in this walk.
          rows_[i - 1].StrongModels(&candidates);
        } else {
          catalog_->NonCentredModels(&candidates);
        }
        for (const ParagraphModel* model : candidates) {
          if (ValidBodyLine(rows_, i, model)) rows_[i].HypothesizeBody(model);
        }
      }
      LineType type = rows_[i].GetLineType();
      // Nothing open explains the row, or it is a bare or crown start. Every non-centred model in
      // the catalogue is then tried, which lets a paragraph take up a shape first seen elsewhere,
      // even further down.
      if (type == LINE_UNKNOWN ||
          (type == LINE_START && !StrongModel(rows_[i].UniqueStartModel()))) {
        SetOfModels all;
        catalog_->NonCentredModels(&all);
        for (const ParagraphModel* model : all) {
          if (ValidFirstLine(rows_, i, model)) rows_[i].HypothesizeStart(model);
        }
      }
      // The row may now start a model of its own, so the open sets below it are out of date and
      // are rebuilt before the next row is looked at.
      if (rows_[i].GetLineType() != LINE_UNKNOWN) ComputeOpenModels(i + 1, re_);
    }
  }

 private:
  // Open models of row r, for r in [rs - 1, re].
  SetOfModels& Open(int r) { return open_[r - rs_ + 1]; }

  // Open(r + 1) is built from Open(r) plus the models starting at r, keeping those that row r fits
  // as a first or a body line. The loop begins one row above a, so a row just before the range can
  // hand its models down into it.
  void ComputeOpenModels(int a, int b) {
    a = std::max(a, rs_);
    b = std::min(b, re_);
    for (int r = a > 0 ? a - 1 : a; r < b; ++r) {
      // A blank row closes every model: nothing continues across it.
      if (rows_[r].summary().word_count == 0) {
        Open(r + 1).clear();
        continue;
      }
      SetOfModels candidates = Open(r);
      rows_[r].StartModels(&candidates);
      SetOfModels still_open;
      for (const ParagraphModel* model : candidates) {
        if (ValidFirstLine(rows_, r, model) || ValidBodyLine(rows_, r, model)) {
          still_open.push_back(model);
        }
      }
      Open(r + 1) = still_open;
    }
  }

  std::vector<RowState>& rows_;
  int rs_;
  int re_;
  ModelCatalog* catalog_;
  // Holds re - rs + 2 sets, because Open() covers row rs - 1 at index 0 up to row re at the end;
  // the extra two entries spare the loops their edge checks.
  std::vector<SetOfModels> open_;
};

}  // namespace

void StrongEvidenceClassify(int debug_level, std::vector<RowState>* rows, int start, int end,
                            ModelCatalog* catalog) {
  if (!ValidRange(rows->size(), start, end)) return;
  if (!EnoughRows(debug_level, start, end, 2, "StrongEvidenceClassify")) return;
  if (debug_level > 1) {
    tprintf("#############################################\n");
    tprintf("# StrongEvidenceClassify( rows[%d:%d) )\n", start, end);
    tprintf("#############################################\n");
  }
  // This must come first: it wipes old hypotheses and gives the range the common margins
  // ModelFromOutline insists on. The three steps after it depend on each other in turn: marks seed
  // the strong runs, and those put the models in the catalogue that the spreader hands out.
  ResetMargins(rows, start, end, 10);
  MarkObviousLines(rows, start, end);
  if (debug_level > 2) DumpRows("Initial strong signals.", *rows, *catalog);
  ModelStrongRuns(debug_level, rows, start, end, catalog);
  if (debug_level > 2) DumpRows("Unsmeared hypotheses.s.", *rows, *catalog);
  ModelSpreader(rows, start, end, catalog).Run();
}

// ---- Geometry ----

namespace {

// Rows that fit the model neither as first nor as body line are left without a hypothesis. When a
// row fits both ways, because the two indents lie within the tolerance, the end of the row above
// decides.
void ApplyModelToRows(std::vector<RowState>* rows, int start, int end, const ParagraphModel* model,
                      int eop) {
  std::vector<RowState>& r = *rows;
  for (int i = start; i < end; ++i) {
    const bool first = ValidFirstLine(r, i, model);
    const bool body = ValidBodyLine(r, i, model);
    if (first && !body) {
      r[i].HypothesizeStart(model);
    } else if (body && !first) {
      r[i].HypothesizeBody(model);
    } else if (first && body) {
      bool starts = i == start;
      if (!starts) {
        // eop is an offside indent: with eop 60, a row above ending 90 short of the edge finished
        // its paragraph, and one ending 20 short did not. An eop of 0 means no such threshold, and
        // the fit of the next word is tested instead.
        starts = eop > 0 ? r[i - 1].OffsideIndent(model->justification()) > eop
                         : FirstWordWouldHaveFit(r[i - 1], r[i], model->justification());
      }
      if (starts) {
        r[i].HypothesizeStart(model);
      } else {
        r[i].HypothesizeBody(model);
      }
    }
  }
}

void GeometryFailure(int debug_level, int level, const char* message,
                     const std::vector<RowState>& rows, int start, int end) {
  if (debug_level < level) return;
  tprintf("# %s\n", message);
  PrintRowListing(rows, start, end);
}

struct TabSurvey {
  int tolerance;
  bool ltr;
  std::vector<Cluster> left_tabs;
  std::vector<Cluster> right_tabs;
};

// Clusters the indents on both sides after setting aside odd rows. Either both result lists are
// empty or neither is, since a row contributes to both sides or to none.
TabSurvey SurveyTabStops(int debug_level, const std::vector<RowState>& r, int start, int end) {
  TabSurvey survey;
  survey.tolerance = MedianWordGap(r, start, end);
  survey.ltr = r[start].summary().left_to_right;
  const int count = end - start;
  // Up to this many rows may be written off as outliers: none below 8 rows, one from 8 to 19, two
  // from 20 on.
  const int ignorable = count < 8 ? 0 : (count < 20 ? 1 : 2);
  TabClusterer initial_left(survey.tolerance), initial_right(survey.tolerance);
  for (int i = start; i < end; ++i) {
    initial_left.Add(r[i].left_indent);
    initial_right.Add(r[i].right_indent);
  }
  const std::vector<Cluster> first_left = initial_left.GetClusters();
  const std::vector<Cluster> first_right = initial_right.GetClusters();
  auto left_count = [&](int i) {
    return first_left[NearestCluster(first_left, r[i].left_indent)].count;
  };
  auto right_count = [&](int i) {
    return first_right[NearestCluster(first_right, r[i].right_indent)].count;
  };
  TabClusterer left(survey.tolerance), right(survey.tolerance);
  for (int i = start; i < end; ++i) {
    // A row is set aside only if it is rare on both sides. Among 10 rows, one that stands alone on
    // its left tab but shares its right tab with others is kept, since a single indented first
    // line looks just like that.
    if (left_count(i) > ignorable || right_count(i) > ignorable) {
      left.Add(r[i].left_indent);
      right.Add(r[i].right_indent);
    }
  }
  survey.left_tabs = left.GetClusters();
  survey.right_tabs = right.GetClusters();
  // One side is a single straight edge and the other is ragged. The rows set aside are put back,
  // because a rare indent on the straight side may be the first-line indent that tells paragraphs
  // apart.
  if ((survey.left_tabs.size() == 1 && survey.right_tabs.size() >= 4) ||
      (survey.right_tabs.size() == 1 && survey.left_tabs.size() >= 4)) {
    for (int i = start; i < end; ++i) {
      if (left_count(i) <= ignorable && right_count(i) <= ignorable) {
        left.Add(r[i].left_indent);
        right.Add(r[i].right_indent);
      }
    }
    survey.left_tabs = left.GetClusters();
    survey.right_tabs = right.GetClusters();
  }
  auto prune = [ignorable](std::vector<Cluster>* tabs) {
    size_t smallest = 0;
    for (size_t i = 1; i < tabs->size(); ++i) {
      // With equal counts the later cluster, the one with the deeper indent, is chosen for
      // removal.
      if ((*tabs)[i].count <= (*tabs)[smallest].count) smallest = i;
    }
    if ((*tabs)[smallest].count <= ignorable) tabs->erase(tabs->begin() + smallest);
  };
  // Three tabs against four or more would be turned down as too much variety. Dropping a
  // negligible third tab leaves two, which can still be read as first-line and body indents.
  if (survey.left_tabs.size() == 3 && survey.right_tabs.size() >= 4) prune(&survey.left_tabs);
  if (survey.right_tabs.size() == 3 && survey.left_tabs.size() >= 4) prune(&survey.right_tabs);
  if (debug_level > 2) {
    tprintf("Geometry: TabStop cluster tolerance = %d; %zu left tabs; %zu right tabs\n",
            survey.tolerance, survey.left_tabs.size(), survey.right_tabs.size());
  }
  return survey;
}

// Handles one tab on one side and two on the other. That is too little to tell the alignment from
// the shape, so the script direction decides it, provided most rows are full.
void ClassifyThreeTabStops(int debug_level, std::vector<RowState>* rows, int start, int end,
                           const TabSurvey& survey, ModelCatalog* catalog) {
  std::vector<RowState>& r = *rows;
  int num_full = 0;
  bool last_full = false;
  for (int i = start; i < end; ++i) {
    // Cluster 0 is the smallest indent on each side, so a full row reaches both edges of the
    // block.
    const bool full = NearestCluster(survey.left_tabs, r[i].left_indent) == 0 &&
                      NearestCluster(survey.right_tabs, r[i].right_indent) == 0;
    if (full) ++num_full;
    if (i == end - 1) last_full = full;
  }
  const int count = end - start;
  // With many short rows the ends of paragraphs do not stand out. Of 10 rows, 6 full ones are too
  // few and the rows stay unresolved.
  if (num_full < 0.7 * count) {
    GeometryFailure(debug_level, 1, "Not enough full lines to know which lines start paras.", r,
                    start, end);
    return;
  }
  int eop = 0;
  const ParagraphJustification justification =
      survey.ltr ? JUSTIFICATION_LEFT : JUSTIFICATION_RIGHT;
  const int margin = survey.ltr ? r[start].left_margin : r[start].right_margin;
  if (debug_level > 0) {
    tprintf(
        "# Not enough variety for clear outline classification. Guessing these are %s aligned "
        "based on script.\n",
        survey.ltr ? "left" : "right");
    PrintRowListing(r, start, end);
  }
  const std::vector<Cluster>& align = survey.ltr ? survey.left_tabs : survey.right_tabs;
  const std::vector<Cluster>& offside = survey.ltr ? survey.right_tabs : survey.left_tabs;
  int first_indent;
  int body_indent;
  if (align.size() == 2) {
    // Two tabs on the aligned side: the deeper one is taken for first lines and the shallower one
    // for the body. eop stays 0, so ambiguous rows are settled by the word-fit test.
    first_indent = align[1].center;
    body_indent = align[0].center;
  } else {
    // The last row is taken out of both sides of the comparison, so whether it is full makes no
    // difference. With 6 rows the test holds when the first 5 are full.
    if (count - 1 == num_full - (last_full ? 1 : 0)) {
      // Full lines throughout but for the last: the tail of a paragraph begun elsewhere.
      const ParagraphModel* crown = survey.ltr ? CROWN_LEFT : CROWN_RIGHT;
      r[start].HypothesizeStart(crown);
      for (int i = start + 1; i < end; ++i) r[i].HypothesizeBody(crown);
      return;
    }
    first_indent = body_indent = align[0].center;
    // First and body lines share one indent, so only short rows can separate paragraphs. Offside
    // tabs at 0 and 120 put the threshold at 60. The offside list has two entries here because the
    // tabs of both sides add up to three.
    eop = (offside[0].center + offside[1].center) / 2;
  }
  const ParagraphModel* model = catalog->Add(
      ParagraphModel(justification, margin, first_indent, body_indent, survey.tolerance));
  ApplyModelToRows(rows, start, end, model, eop);
}

}  // namespace

void GeometricClassify(int debug_level, std::vector<RowState>* rows, int start, int end,
                       ModelCatalog* catalog) {
  if (!ValidRange(rows->size(), start, end)) return;
  if (!EnoughRows(debug_level, start, end, 4, "GeometricClassify")) return;
  if (debug_level > 1) {
    tprintf("###############################################\n");
    tprintf("##### GeometricClassify( rows[%d:%d) )   ####\n", start, end);
    tprintf("###############################################\n");
  }
  // Earlier hypotheses in this range are dropped as well, so whenever the code below returns early
  // the rows stay unresolved for the later passes.
  ResetMargins(rows, start, end, 10);
  std::vector<RowState>& r = *rows;
  const TabSurvey survey = SurveyTabStops(debug_level, r, start, end);
  const size_t lefts = survey.left_tabs.size();
  const size_t rights = survey.right_tabs.size();
  if (lefts > 2 && rights > 2) {
    GeometryFailure(debug_level, 2, "Too much variety for simple outline classification.", r, start,
                    end);
    return;
  }
  if (lefts <= 1 && rights <= 1) {
    GeometryFailure(debug_level, 1, "Not enough variety for simple outline classification.", r,
                    start, end);
    return;
  }
  if (lefts + rights == 3) {
    ClassifyThreeTabStops(debug_level, rows, start, end, survey, catalog);
    return;
  }
  ParagraphJustification justification;
  // The side with more than two tabs is the ragged one, so the text is aligned on the other. The
  // checks above leave two tabs on each side as the remaining case, where the script direction
  // decides.
  if (rights > 2) {
    justification = JUSTIFICATION_LEFT;
  } else if (lefts > 2) {
    justification = JUSTIFICATION_RIGHT;
  } else {
    justification = survey.ltr ? JUSTIFICATION_LEFT : JUSTIFICATION_RIGHT;
  }
  const bool left = justification == JUSTIFICATION_LEFT;
  const int margin = left ? r[start].left_margin : r[start].right_margin;
  const std::vector<Cluster>& align = left ? survey.left_tabs : survey.right_tabs;
  const std::vector<Cluster>& offside = left ? survey.right_tabs : survey.left_tabs;
  const int tolerance = survey.tolerance;
  int first_indent;
  int body_indent;
  if (align.size() == 2) {
    // Counts, for each of the two aligned tabs, how many rows look like first lines. The top row
    // is counted without evidence; later rows count when the row above had room for their first
    // word.
    int firsts[2] = {0, 0};
    ++firsts[NearestCluster(align, r[start].AlignsideIndent(justification))];
    bool jam_packed = true;
    for (int i = start + 1; i < end; ++i) {
      if (FirstWordWouldHaveFit(r[i - 1], r[i], justification)) {
        ++firsts[NearestCluster(align, r[i].AlignsideIndent(justification))];
        jam_packed = false;
      }
    }
    // No row left room for the next, so the block looks like one paragraph. If its last row is
    // short, that row is a closing body line, and the other tab gets the credit for first lines.
    if (jam_packed && FirstWordWouldHaveFit(r[end - 1], r[end - 1], justification)) {
      ++firsts[1 - NearestCluster(align, r[end - 1].AlignsideIndent(justification))];
    }
    // The share of each tab's rows that look like first lines. With 2 of 20 rows at tab 0 and 4 of
    // 5 at tab 1 the shares are 10 and 80, so tab 1 becomes the first-line indent. The mirrored
    // case below gives a hanging indent.
    const int p0 = 100 * firsts[0] / align[0].count;
    const int p1 = 100 * firsts[1] / align[1].count;
    if ((p0 < 20 && p1 > 30) || p0 + 30 < p1) {
      first_indent = align[1].center;
      body_indent = align[0].center;
    } else if ((p1 < 20 && p0 > 30) || p1 + 30 < p0) {
      first_indent = align[0].center;
      body_indent = align[1].center;
    } else {
      // Lineated text (verse, addresses): no indent reliably marks first lines.
      if (debug_level > 1) {
        tprintf("# Cannot determine %s indent likely to start paragraphs.\n",
                left ? "left" : "right");
        tprintf("# Indent of %d looks like a first line %d%% of the time.\n", align[0].center, p0);
        tprintf("# Indent of %d looks like a first line %d%% of the time.\n", align[1].center, p1);
        PrintRowListing(r, start, end);
      }
      return;
    }
  } else {
    first_indent = body_indent = align[0].center;
  }
  const ParagraphModel* model =
      catalog->Add(ParagraphModel(justification, margin, first_indent, body_indent, tolerance));
  // offside has at least two entries in every case that gets here: more than two when that side is
  // the ragged one, exactly two otherwise.
  int eop = (offside[0].center + offside[1].center) / 2;
  // Looks for a row clearly short of the full edge at a place where the threshold would be
  // doubtful. One such row is enough to drop the threshold, so that ApplyModelToRows uses the
  // word-fit test for the whole range.
  for (int i = start; i < end - 1; ++i) {
    const bool far_from_full =
        std::abs(offside[0].center - r[i].OffsideIndent(justification)) > tolerance;
    const bool ends_paragraph = align.size() == 2
                                    ? ValidFirstLine(r, i + 1, model)
                                    : !FirstWordWouldHaveFit(r[i], r[i + 1], justification);
    if (ends_paragraph && far_from_full) {
      eop = 0;
      break;
    }
  }
  ApplyModelToRows(rows, start, end, model, eop);
}

// ---- Crowns and paragraphs ----

void DowngradeToCrowns(std::vector<RowState>* rows) {
  // Works upward over runs of rows whose single hypothesis is a body line of one model. A run with
  // no plausible first line above it cannot prove the model's indents, so it keeps the alignment
  // alone, as a crown.
  std::vector<RowState>& r = *rows;
  int end = static_cast<int>(r.size());
  while (end > 0) {
    const ParagraphModel* model = nullptr;
    while (end > 0 && (model = r[end - 1].UniqueBodyModel()) == nullptr) --end;
    if (end == 0) break;
    int start = end - 1;
    while (start >= 0 && r[start].UniqueBodyModel() == model) --start;
    // A start row joins the run only when first and body indents are practically equal; it then
    // proves no more than a body row. A start with a distinct indent stays out and supports the
    // model.
    if (start >= 0 && r[start].UniqueStartModel() == model && StrongModel(model) &&
        std::abs(model->first_indent() - model->body_indent()) <= model->tolerance()) {
      --start;
    }
    // The scan stops one row above the run, so start is moved back onto its first row.
    ++start;
    if (StrongModel(model) && model->justification() == JUSTIFICATION_CENTER) {
      end = start;
      continue;
    }
    // A crown run also takes in rows above it that share its edge, whatever hypotheses they had.
    if (!StrongModel(model)) {
      while (start > 0 && CrownCompatible(r, start - 1, start, model)) --start;
    }
    // A strong model survives if the row above the run could be its first line. Otherwise the run
    // becomes a crown of the same side, with its top row as the start. Strong models can lose
    // their last reference here, which is why unused ones are discarded afterwards.
    if (start == 0 || !StrongModel(model) || !ValidFirstLine(r, start - 1, model)) {
      const ParagraphModel* crown = model;
      if (StrongModel(model)) {
        crown = model->justification() == JUSTIFICATION_LEFT ? CROWN_LEFT : CROWN_RIGHT;
      }
      r[start].Clear();
      r[start].HypothesizeStart(crown);
      for (int i = start + 1; i < end; ++i) {
        r[i].Clear();
        r[i].HypothesizeBody(crown);
      }
    }
    end = start;
  }
}

void ConvertHypothesizeModelRunsToParagraphs(int debug_level, std::vector<RowState>* rows,
                                             std::vector<ParagraphRecord*>* row_paragraphs,
                                             ModelCatalog* catalog) {
  (void)debug_level;
  // Goes from the bottom up so that the paragraphs below are already recorded when a crown looks
  // for a model to adopt. Rows that end up in no record keep a null owner, which
  // BuildParagraphList fills in.
  std::vector<RowState>& r = *rows;
  std::vector<ParagraphRecord*>& owners = *row_paragraphs;
  const int n = static_cast<int>(r.size());
  int end = n;
  while (end > 0) {
    int start = end - 1;
    SetOfModels models;
    r[start].NonNullModels(&models);
    if (models.empty()) {
      end = start;
      continue;
    }
    const ParagraphModel* model = models[0];
    if (r[start].GetLineType(model) == LINE_BODY) {
      do {
        --start;
      } while (start > 0 && r[start].GetLineType(model) == LINE_BODY);
      // Body rows without a start line above them get no record. The row that stopped the climb is
      // looked at again as the possible end of another paragraph; if the climb ran off the top,
      // end becomes negative and the outer loop finishes.
      if (start < 0 || r[start].GetLineType(model) != LINE_START) {
        end = start;
        continue;
      }
    }
    ParagraphRecord* record = new ParagraphRecord;
    if (!StrongModel(model)) {
      record->crown = true;
      const ParagraphModel* adopted = nullptr;
      // Takes the model of the nearest paragraph below that this crown's first row fits as a body
      // line. Below the top of the block the row must also fit as a first line, because only text
      // at the very top can be continuing a paragraph from elsewhere.
      for (int i = end; i < n && adopted == nullptr; ++i) {
        const ParagraphRecord* later = owners[i];
        if (later == nullptr || !StrongModel(later->model)) continue;
        if (ValidBodyLine(r, start, later->model) &&
            (start == 0 || ValidFirstLine(r, start, later->model))) {
          adopted = later->model;
        }
      }
      // With nothing to adopt, a flush model is made: the row's text edge becomes the margin, and
      // both indents are 0.
      if (adopted == nullptr) {
        const RowState& top = r[start];
        const int tolerance = SpaceTolerance(top.summary().interword_space);
        if (model == CROWN_LEFT) {
          adopted = catalog->Add(ParagraphModel(
              JUSTIFICATION_LEFT, top.left_margin + top.left_indent, 0, 0, tolerance));
        } else {
          adopted = catalog->Add(ParagraphModel(
              JUSTIFICATION_RIGHT, top.right_margin + top.right_indent, 0, 0, tolerance));
        }
      }
      model = adopted;
    }
    // Each row of the run is reduced to one hypothesis naming the final model, so the rows agree
    // with the record from here on.
    r[start].Clear();
    r[start].HypothesizeStart(model);
    for (int i = start + 1; i < end; ++i) {
      r[i].Clear();
      r[i].HypothesizeBody(model);
    }
    // The record only points to the model, which belongs to the caller's model vector. That vector
    // has to outlive the records.
    record->model = model;
    record->drop_cap = r[start].summary().drop_cap;
    record->list_item = model->justification() == JUSTIFICATION_RIGHT
                            ? r[start].summary().right_word_list_marker
                            : r[start].summary().left_word_list_marker;
    // An earlier record of these rows may be shared with rows outside the run: free it once
    // and forget it everywhere.
    for (int i = start; i < end; ++i) {
      ParagraphRecord* old = owners[i];
      if (old == nullptr) continue;
      tprintf("Memory leak! ConvertHypothesizeModelRunsToParagraphs() called more than once!\n");
      for (ParagraphRecord*& owner : owners) {
        if (owner == old) owner = nullptr;
      }
      delete old;
    }
    // The rows share one record, so it must be freed once and not per row. BuildParagraphList
    // relies on the shared pointer to list it a single time.
    for (int i = start; i < end; ++i) owners[i] = record;
    end = start;
  }
}

// Lists the records from top to bottom and writes new ones back into row_paragraphs, so that no
// row is left without a record. Neighbouring rows without one share a single empty record.
void BuildParagraphList(std::vector<ParagraphRecord*>* row_paragraphs,
                        std::vector<ParagraphRecord*>* paragraphs) {
  paragraphs->clear();
  std::vector<ParagraphRecord*>& owners = *row_paragraphs;
  ParagraphRecord* made_for_previous = nullptr;
  for (size_t i = 0; i < owners.size(); ++i) {
    if (owners[i] == nullptr) {
      if (made_for_previous != nullptr) {
        owners[i] = made_for_previous;
      } else {
        made_for_previous = new ParagraphRecord;
        owners[i] = made_for_previous;
        paragraphs->push_back(made_for_previous);
      }
      continue;
    }
    // Forgetting the filler record here gives the next gap its own record, so unexplained rows on
    // either side of a paragraph are not joined.
    made_for_previous = nullptr;
    if (i == 0 || owners[i] != owners[i - 1]) paragraphs->push_back(owners[i]);
  }
}

// ---- The detector ----

void SegmentParagraphs(int debug_level, const std::vector<RowSummary>& summaries,
                       std::vector<ParagraphRecord*>* row_paragraphs,
                       std::vector<ParagraphRecord*>* paragraphs,
                       std::vector<ParagraphModel*>* models) {
  const int n = static_cast<int>(summaries.size());
  row_paragraphs->assign(n, nullptr);
  std::vector<RowState> rows;
  rows.reserve(n);
  // Each RowState keeps a pointer to its summary, so summaries must stay alive and unmoved until
  // this function returns.
  for (const RowSummary& summary : summaries) rows.emplace_back(&summary);
  ModelCatalog catalog(models);

  // Pass 1: a table of contents line between two others.
  for (int i = 1; i + 1 < n; ++i) {
    // Both neighbours must be leader lines too, so the first and last line of such a table get no
    // hypothesis here and a single dotted line is not taken for a table.
    if (summaries[i - 1].leader_line && summaries[i].leader_line && summaries[i + 1].leader_line) {
      rows[i].HypothesizeStart(catalog.Add(ParagraphModel(JUSTIFICATION_UNKNOWN, 0, 0, 0, 0)));
    }
  }
  if (debug_level > 1) DumpRows("End of Pass 1", rows, catalog);

  // Pass 2: strong textual and geometric evidence.
  for (const RowRun& run : UnresolvedRuns(rows, 0, n)) {
    StrongEvidenceClassify(debug_level, &rows, run.begin, run.end, &catalog);
    const std::vector<RowRun> leftovers = UnresolvedRuns(rows, run.begin, run.end);
    const RowRun whole{0, n};
    // The first try may have split the run, and each piece then gets margins of its own. A single
    // leftover is tried again as well, unless it spans the whole block, where the same rows would
    // just be classified the same way.
    if (leftovers.size() > 1 || (leftovers.size() == 1 && !(leftovers[0] == whole))) {
      for (const RowRun& leftover : leftovers) {
        StrongEvidenceClassify(debug_level, &rows, leftover.begin, leftover.end, &catalog);
      }
    }
  }
  if (debug_level > 1) DumpRows("End of Pass 2", rows, catalog);

  // Pass 3: tab stops of what is left, then weak runs become crowns.
  for (const RowRun& run : UnresolvedRuns(rows, 0, n)) {
    GeometricClassify(debug_level, &rows, run.begin, run.end, &catalog);
  }
  DowngradeToCrowns(&rows);
  // Collected only after DowngradeToCrowns, which may have removed the last use of a model.
  // Collecting earlier would keep models nobody needs.
  SetOfModels used;
  for (const RowState& row : rows) row.StrongModels(&used);
  catalog.DiscardUnusedModels(used);
  if (debug_level > 1) DumpRows("End of Pass 3", rows, catalog);

  // Pass 4: what no pass could explain loses its hypotheses.
  for (const RowRun& run : UnresolvedRuns(rows, 0, n)) {
    for (int i = run.begin; i < run.end; ++i) rows[i].Clear();
  }
  if (debug_level > 1) DumpRows("End of Pass 4", rows, catalog);

  ConvertHypothesizeModelRunsToParagraphs(debug_level, &rows, row_paragraphs, &catalog);
  if (debug_level > 0) DumpRows("Final Paragraph Segmentation", rows, catalog);
  BuildParagraphList(row_paragraphs, paragraphs);
}

// ---- Row summaries and the block entry ----

std::vector<RowSummary> BuildRowSummaries(bool after_recognition, BLOCK_RES* block) {
  std::vector<RowSummary> summaries;
  ROW_RES_IT row_it(&block->row_results);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    ROW_RES* row_res = row_it.data();
    ROW* row = row_res->row;
    row->set_paragraph(nullptr);
    RowSummary s;
    s.left_distance = row->lmargin();
    s.right_distance = row->rmargin();
    s.xheight = row->x_height();
    // The space is at least 1 because it is used as a divisor further down; rows without a
    // measured space fall back on their x-height.
    s.interword_space =
        row->space() >= 1 ? row->space() : std::max(1, static_cast<int>(row->x_height()));
    WERD_RES_IT word_it(&row_res->word_results);
    if (!after_recognition) {
      // Geometry only: every symbol reads as "x", so no word opens, closes or marks a list.
      std::string text;
      int words = 0;
      TBOX first_box, last_box;
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD_RES* word = word_it.data();
        // The number of symbols comes from the best choice if there is one, else from the count of
        // the word's blobs. Just the lengths matter, since the letters are not read in this mode.
        const int symbols = word->best_choice != nullptr
                                ? static_cast<int>(word->best_choice->length())
                                : (word->word != nullptr ? word->word->cblob_list()->length() : 0);
        const std::string fake(symbols, 'x');
        if (words > 0) text += ' ';
        text += fake;
        if (words == 0) {
          s.left_word_text = fake;
          first_box = word->word != nullptr ? word->word->bounding_box() : TBOX();
        }
        s.right_word_text = fake;
        last_box = word->word != nullptr ? word->word->bounding_box() : TBOX();
        ++words;
      }
      // If no word has a symbol, the row stays a blank one with no word count and no boxes, and so
      // acts as a break between paragraphs.
      if (!text.empty() && text.find('x') != std::string::npos) {
        s.text = text;
        s.word_count = words;
        s.left_word_box = first_box;
        s.right_word_box = last_box;
      } else {
        s.left_word_text.clear();
        s.right_word_text.clear();
      }
    } else {
      std::string line;
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        const std::string& word_text = ChoiceText(word_it.data());
        if (word_text.empty()) continue;
        if (!line.empty()) line += ' ';
        line += word_text;
      }
      while (!line.empty() && std::strchr(" \t\n\r\f\v", line.back()) != nullptr) line.pop_back();
      if (!line.empty()) {
        // The indent is rendered as spaces for the debug listings: a distance of 90 with a space
        // of 20 gives 4. This uses the raw distance, before the block's smallest one is subtracted
        // at the end.
        s.text = std::string(std::max(0, s.left_distance / s.interword_space), ' ') + line;
        int ltr_words = 0, rtl_words = 0, leaders = 0;
        WERD_RES* first = nullptr;
        WERD_RES* last = nullptr;
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          WERD_RES* word = word_it.data();
          if (ChoiceText(word).empty()) continue;
          ++s.word_count;
          if (first == nullptr) first = word;
          last = word;
          const UnicharSet* charset = word->uch_set;
          bool ltr = false, rtl = false;
          // Each word votes at most once per direction, however long it is, and one containing
          // both kinds of symbols votes for both. Words without a charset do not vote.
          for (unsigned c = 0; charset != nullptr && c < word->best_choice->length(); ++c) {
            const UnicharId id = word->best_choice->unichar_id(c);
            if (!charset->contains_unichar_id(id)) continue;
            const int direction = charset->get_direction(id);
            ltr = ltr || IsLeftToRightDirection(direction);
            rtl = rtl || IsRightToLeftDirection(direction);
          }
          ltr_words += ltr ? 1 : 0;
          rtl_words += rtl ? 1 : 0;
          if (word->word != nullptr && word->word->flag(W_REP_CHAR)) ++leaders;
        }
        // A tie, including a row of digits and punctuation with no votes, is read as left to
        // right.
        s.left_to_right = ltr_words >= rtl_words;
        // A table of contents line is recognised by more than three words flagged as repeated
        // characters.
        s.leader_line = leaders > 3;
        if (first != nullptr) {
          s.left_word_text = ChoiceText(first);
          s.right_word_text = ChoiceText(last);
          if (first->word != nullptr) s.left_word_box = first->word->bounding_box();
          if (last->word != nullptr) s.right_word_box = last->word->bounding_box();
          LeftWordTraits(first->uch_set, first->best_choice, s.left_word_text,
                         &s.left_word_list_marker, &s.left_word_opens, &s.left_word_closes);
          RightWordTraits(last->uch_set, last->best_choice, s.right_word_text,
                          &s.right_word_list_marker, &s.right_word_opens, &s.right_word_closes);
        }
      }
    }
    summaries.push_back(s);
  }
  if (summaries.empty()) return summaries;
  // The distances are shifted so that the smallest on each side becomes 0, which makes them
  // indents within the block. Blank rows take part in finding the minimum.
  int min_left = summaries[0].left_distance;
  int min_right = summaries[0].right_distance;
  for (const RowSummary& s : summaries) {
    min_left = std::min(min_left, s.left_distance);
    min_right = std::min(min_right, s.right_distance);
  }
  if (min_left > 0 || min_right > 0) {
    for (RowSummary& s : summaries) {
      s.left_distance -= min_left;
      s.right_distance -= min_right;
    }
  }
  return summaries;
}

// Replaces the paragraphs of one block and links its rows to the new records. New models are
// appended to models, which may already hold those of earlier blocks and has to outlive the
// records pointing into it.
void DetectBlockParagraphs(int debug_level, bool after_recognition, BLOCK_RES* block,
                           std::vector<ParagraphModel*>* models) {
  if (block == nullptr || block->block == nullptr || block->row_results.empty()) return;
  BLOCK* layout = block->block;
  // Rows forget their records before the records go, so none is left dangling.
  ROW_IT rows(layout->row_list());
  for (rows.mark_cycle_pt(); !rows.cycled_list(); rows.forward()) {
    rows.data()->set_paragraph(nullptr);
  }
  layout->ClearParagraphs();
  layout->set_paragraph_deleter(&DeleteParagraphRecord);
  const bool image_block = !layout->pdblk.IsText();

  const std::vector<RowSummary> summaries = BuildRowSummaries(after_recognition, block);
  std::vector<ParagraphRecord*> row_paragraphs;
  if (image_block) {
    // Image blocks are not analysed: with every entry null, BuildParagraphList makes one empty
    // record shared by the block's rows.
    row_paragraphs.assign(summaries.size(), nullptr);
    BuildParagraphList(&row_paragraphs, layout->paragraphs());
  } else {
    SegmentParagraphs(debug_level, summaries, &row_paragraphs, layout->paragraphs(), models);
  }
  // row_paragraphs has one entry per element of row_results, in the same order, so walking both
  // together pairs each row with its record.
  size_t index = 0;
  ROW_RES_IT row_it(&block->row_results);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list() && index < row_paragraphs.size();
       row_it.forward()) {
    row_it.data()->row->set_paragraph(row_paragraphs[index++]);
  }
}

void DetectParagraphs(int debug_level, bool after_recognition, const PageIterator* block_iterator,
                      std::vector<ParagraphModel*>* models) {
  // An iterator that is null or has no word position leaves everything untouched. Otherwise just
  // the block at the current position is processed, so the caller has to advance the iterator from
  // block to block.
  if (block_iterator == nullptr || IteratorAccess::WordPosition(*block_iterator) == nullptr) return;
  DetectBlockParagraphs(debug_level, after_recognition, IteratorAccess::WordPosition(*block_iterator)->block(),
                        models);
}

}  // namespace vellacore
