// The page result model: construction, word results, choices and the page iterator with its
// editing operations. See pageres.h.
#include "ccstruct/pageres.h"

#include <algorithm>
#include <cfloat>
#include <climits>

#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Engine mode value of the neural recogniser alone.
constexpr int kNeuralOnlyMode = 1;
// Words up to this multiple of the line height may be merged with their neighbours.
constexpr double kMaxMergeHeightFactor = 1.25;
// Words further apart than this multiple of the line height are never merged.
constexpr double kMaxMergeGapFactor = 2.0;
// Bandwidth of the ratings matrix of a word set up for recognition.
constexpr int kRatingsBandwidth = 4;
// Certainty gain and offset of the choice acceptance threshold.
constexpr double kAmbigThresholdGain = 8.0;
constexpr double kAmbigThresholdOffset = 1.5;

// Half of v rounded down, also below zero (blocks of a turned page lie there).
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Clearing the pointer along with the delete lets the owning members be freed repeatedly: deleting
// null does nothing, and the null checks elsewhere read the member as absent.
template <typename T>
void DeleteAndNull(T** pointer) {
  delete *pointer;
  *pointer = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- WERD_RES

WERD_RES::WERD_RES(const WERD_RES& source) : ELIST_LINK() { CopyFrom(source); }

// The old contents go before CopyFrom, which overwrites pointers without deleting them and appends
// to seams. The combination test must also come first, because CopyFrom replaces the flag that
// says whether the old word is owned.
WERD_RES& WERD_RES::operator=(const WERD_RES& source) {
  // On self-assignment, FreeOwned would destroy the very data CopyFrom is about to read.
  if (this == &source) return *this;
  FreeOwned();
  if (combination) delete word;
  word = nullptr;
  CopyFrom(source);
  return *this;
}

WERD_RES::~WERD_RES() {
  FreeOwned();
  if (combination) delete word;
}

// Frees the results but leaves word alone. Whether word is owned depends on combination, so the
// destructor and the assignment decide that themselves.
void WERD_RES::FreeOwned() {
  DeleteAndNull(&normalised_boxes);
  DeleteAndNull(&chopped_word);
  for (Seam* seam : seams) delete seam;
  seams.clear();
  DeleteAndNull(&ratings);
  DropChoices();
  DeleteAndNull(&blame_record);
  DeleteAndNull(&rebuilt_word);
  DeleteAndNull(&box_word);
}

// Copies settings, flags and fonts, but neither word nor the recognition results. The combination
// flag is copied too, and it makes the destructor delete word, so a caller that installs a word
// owned by a row must clear it, as InsertCloneWord does.
void WERD_RES::CopySimpleFields(const WERD_RES& source) {
  norm_row = source.norm_row;
  denorm = source.denorm;
  uch_set = source.uch_set;
  engine = source.engine;
  space_before = source.space_before;
  end = source.end;
  vell_failed = source.vell_failed;
  vell_accepted = source.vell_accepted;
  vell_would_adapt = source.vell_would_adapt;
  done = source.done;
  small_capitals = source.small_capitals;
  oversized = source.oversized;
  fontinfo = source.fontinfo;
  fontinfo2 = source.fontinfo2;
  fontinfo_votes = source.fontinfo_votes;
  fontinfo2_votes = source.fontinfo2_votes;
  x_height_guessed = source.x_height_guessed;
  cap_height_guessed = source.cap_height_guessed;
  crunch_mode = source.crunch_mode;
  x_height = source.x_height;
  cap_height = source.cap_height;
  baseline_shift = source.baseline_shift;
  space_cert = source.space_cert;
  combination = source.combination;
  part_of_combo = source.part_of_combo;
  reject_spaces = source.reject_spaces;
}

// Expects the target to hold no owned data: pointers are assigned over and seams are appended.
// Results are duplicated deeply, so the two objects can be destroyed independently.
void WERD_RES::CopyFrom(const WERD_RES& source) {
  CopySimpleFields(source);
  // A combination deletes its word on destruction, so each copy needs its own WERD. An ordinary
  // result only refers to the layout word, and the copy refers to the same one.
  word = source.combination ? new WERD(*source.word) : source.word;
  if (source.normalised_boxes) normalised_boxes = new BoxWord(*source.normalised_boxes);
  if (source.chopped_word) chopped_word = new PolygonWord(*source.chopped_word);
  for (const Seam* seam : source.seams) seams.push_back(new Seam(*seam));
  chunk_widths = source.chunk_widths;
  chunk_gaps = source.chunk_gaps;
  step_alternatives = source.step_alternatives;
  step_alternatives_by_char = source.step_alternatives_by_char;
  symbol_alternatives = source.symbol_alternatives;
  if (source.ratings) ratings = source.ratings->DeepCopy();
  if (source.raw_choice) raw_choice = new WERD_CHOICE(*source.raw_choice);
  alternatives.deep_copy(&source.alternatives, &WERD_CHOICE::deep_copy);
  // best_choice is an alias for the head of alternatives, not a separate object, so it must point
  // into the copied list and not at the source's entry.
  best_choice = alternatives.empty() ? nullptr : alternatives.first();
  if (source.blame_record) blame_record = new BlamerRecord(*source.blame_record);
  if (source.rebuilt_word) rebuilt_word = new PolygonWord(*source.rebuilt_word);
  if (source.box_word) box_word = new BoxWord(*source.box_word);
  best_segmentation = source.best_segmentation;
  truth_text = source.truth_text;
  if (source.equation_choice) equation_choice = new WERD_CHOICE(*source.equation_choice);
  reject_map = source.reject_map;
}

// Returns the word to its state before recognition. The layout word, the sizes, denorm, the
// character set and reject_map are left as they are, so the word can be set up again.
void WERD_RES::ResetResults() {
  done = false;
  fontinfo = nullptr;
  fontinfo2 = nullptr;
  fontinfo_votes = 0;
  fontinfo2_votes = 0;
  DeleteAndNull(&normalised_boxes);
  DeleteAndNull(&chopped_word);
  DeleteAndNull(&rebuilt_word);
  DeleteAndNull(&box_word);
  best_segmentation.clear();
  truth_text.clear();
  for (Seam* seam : seams) delete seam;
  seams.clear();
  chunk_widths.clear();
  chunk_gaps.clear();
  ClearRatings();
  DropChoices();
  step_alternatives.clear();
  step_alternatives_by_char.clear();
  symbol_alternatives.clear();
  // The record stays allocated and only its contents return to the defaults; a word that had no
  // record does not gain one.
  if (blame_record != nullptr) *blame_record = BlamerRecord();
}

// best_choice is nulled without a delete because it points into alternatives, whose clear() has
// already disposed of it.
void WERD_RES::DropChoices() {
  DeleteAndNull(&raw_choice);
  alternatives.clear();
  best_choice = nullptr;
  DeleteAndNull(&equation_choice);
}

void WERD_RES::ClearRatings() { DeleteAndNull(&ratings); }

// Prepares a word without chopping it: no blobs, seams or ratings matrix are built, so unlike
// SetUpWord it does not need a word with outlines.
void WERD_RES::SetUpForNeural(const UnicharSet& charset, Vellacore* the_engine) {
  engine = the_engine;
  ResetResults();
  uch_set = &charset;
  vell_failed = false;
}

// Builds the chopped, normalised blobs and everything measured from them. Returns false when the
// word is not to be recognised; it then already holds a finished fake result, so the caller can go
// on to the next word.
bool WERD_RES::SetUpWord(const UnicharSet& charset, Vellacore* the_engine, Pix* image,
                         int engine_mode, const TBOX* norm_box, bool numeric_mode,
                         bool use_body_size, bool allow_detailed_fx, ROW* row, const BLOCK* block) {
  engine = the_engine;
  bool no_blobs = word == nullptr || word->cblob_list()->empty();
  bool non_text =
      block != nullptr && block->poly_block() != nullptr && !block->poly_block()->IsText();
  // Missing blobs are tolerated only in the neural-only mode. A non-text block or a missing layout
  // word leads to the fake result in every mode.
  if ((engine_mode != kNeuralOnlyMode && no_blobs) || non_text || word == nullptr) {
    MakeFakeResult(charset, block);
    if (word != nullptr) word->set_flag(W_REP_CHAR, false);
    return false;
  }
  ResetResults();
  uch_set = &charset;
  word->set_flag(W_SCRIPT_HAS_XHEIGHT, charset.has_x_height());
  word->set_flag(W_SCRIPT_IS_LATIN, charset.default_sid() == charset.latin_sid());
  chopped_word = MakePolygonWord(allow_detailed_fx, word);
  // The x-height is picked in order: the row's body size if asked for and known, else the word's
  // own value, else the row's, else the box height but at least 1. With x_height 20 and body size
  // 24, the result is 24 under use_body_size and 20 without it.
  float word_x_height = x_height;
  if (use_body_size && row != nullptr && row->body_size() > 0.0f) word_x_height = row->body_size();
  if (word_x_height <= 0.0f && row != nullptr) word_x_height = row->x_height();
  if (word_x_height <= 0.0f) word_x_height = std::max(1, word->bounding_box().height());
  // The boxes, chunk widths, gaps and seams below are all read from chopped_word, so normalisation
  // has to come before them or they would be in another frame than the blobs.
  NormaliseWord(chopped_word, block, row, image, word->flag(W_INVERSE), word_x_height,
                baseline_shift, numeric_mode, norm_box, &denorm);
  norm_row = row;
  normalised_boxes = new BoxWord;
  for (const PolygonBlob* blob : chopped_word->blobs)
    normalised_boxes->AppendBox(blob->bounding_box());
  SetupChunkWidthsAndGaps();
  SetupBoundarySeams();
  // With a bandwidth of 4 a cell joins at most four neighbouring blobs: for col 2 the valid rows
  // are 2 to 5, as far as the dimension allows.
  ratings = new MATRIX(chopped_word->NumBlobs(), kRatingsBandwidth);
  vell_failed = false;
  return true;
}

// Gives one width per blob and one gap per neighbouring pair, so n blobs yield n - 1 gaps. A gap
// runs from one box's right to the next box's left: 10 and 13 give 3, while overlapping boxes give
// a negative value.
void WERD_RES::SetupChunkWidthsAndGaps() {
  chunk_widths.clear();
  chunk_gaps.clear();
  if (chopped_word == nullptr) return;
  int count = chopped_word->NumBlobs();
  for (int i = 0; i < count; ++i) {
    TBOX box = chopped_word->blobs[i]->bounding_box();
    chunk_widths.push_back(box.width());
    if (i + 1 < count) {
      chunk_gaps.push_back(chopped_word->blobs[i + 1]->bounding_box().left() - box.right());
    }
  }
}

// Seam i separates blobs i and i + 1, so there is one seam fewer than blobs. The vector holds
// owning raw pointers, hence the deletes before it is cleared.
void WERD_RES::SetupBoundarySeams() {
  for (Seam* seam : seams) delete seam;
  seams.clear();
  if (chopped_word == nullptr) return;
  for (int i = 1; i < chopped_word->NumBlobs(); ++i) {
    seams.push_back(Seam::BoundarySeam(chopped_word->blobs[i - 1]->bounding_box(),
                                       chopped_word->blobs[i]->bounding_box()));
  }
}

// Gives an unrecognised word a complete set of results, so that later code finds choices and boxes
// as usual. With blobs it makes one blank choice per blob; without any it makes a single bad word
// choice.
void WERD_RES::MakeFakeResult(const UnicharSet& charset, const BLOCK* block) {
  ResetResults();
  uch_set = &charset;
  chopped_word = new PolygonWord;
  rebuilt_word = new PolygonWord;
  normalised_boxes = new BoxWord;
  box_word = new BoxWord;
  int blob_count = word != nullptr ? word->cblob_list()->length() : 0;
  if (blob_count > 0) {
    std::vector<BLOB_CHOICE*> choices;
    C_BLOB_IT it(word->cblob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // Box and choice are added in pairs, because FakeClassify asserts that box_word, the choices
      // and the blob count all agree.
      box_word->AppendBox(BoxWord::ImageBox(block, it.data()->bounding_box()));
      choices.push_back(new BLOB_CHOICE);
    }
    FakeClassify(blob_count, choices);
  } else {
    WERD_CHOICE* bad = new WERD_CHOICE(&charset);
    bad->make_bad();
    // The raw choice is offered first because OfferRawChoice only copies, whereas OfferChoice
    // takes the object over and may delete it.
    OfferRawChoice(bad);
    OfferChoice(1, false, bad);
  }
  vell_failed = true;
  done = true;
}

// Takes ownership of the choices by placing each in a list of its own on the diagonal of a new
// matrix. A bandwidth of 1 is enough since every blob counts as one character.
void WERD_RES::FakeClassify(int blob_count, const std::vector<BLOB_CHOICE*>& choices) {
  ASSERT_HOST(box_word != nullptr);
  ASSERT_HOST(blob_count == box_word->length());
  ASSERT_HOST(static_cast<int>(choices.size()) == blob_count);
  // Old choices must go first: a better rated one left behind would win in OfferRawChoice and
  // OfferChoice, and the word would keep a reading that does not fit the new matrix.
  DropChoices();
  ClearRatings();
  ratings = new MATRIX(blob_count, 1);
  for (int c = 0; c < blob_count; ++c) {
    BLOB_CHOICE_LIST* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    choices[c]->set_matrix_cell(c, c);
    it.add_after_then_move(choices[c]);
    ratings->put(c, c, list);
  }
  ChoiceFromDiagonal(PERMUTER_TOP_CHOICE);
  reject_map.initialise(static_cast<int16_t>(blob_count));
  best_segmentation.assign(blob_count, 1);
  done = true;
}

// Forms a word from the first choice of every diagonal cell, that is, with each blob read on its
// own. A matrix that does not exist counts as dimension 0 and gives an empty word.
void WERD_RES::ChoiceFromDiagonal(ChoiceOrigin permuter) {
  int dimension = ratings != nullptr ? ratings->dimension() : 0;
  WERD_CHOICE* choice = new WERD_CHOICE(uch_set, dimension);
  for (int i = 0; i < dimension; ++i) {
    BLOB_CHOICE_LIST* list = ratings->get(i, i);
    if (list != nullptr && !list->empty()) {
      const BLOB_CHOICE* first = list->first();
      choice->append_unichar_id(first->unichar_id(), 1, first->rating(), first->certainty());
    } else {
      // A cell without choices still contributes a character, so the word keeps one character per
      // blob; the worst possible values stop it from looking like a good reading.
      choice->append_unichar_id(0, 1, kBadRating, -FLT_MAX);
    }
  }
  choice->set_permuter(permuter);
  OfferRawChoice(choice);
  OfferChoice(1, false, choice);
}

// Keeps the choice with the lowest rating, an equal one not displacing the holder. The argument is
// copied and stays with the caller, whatever the result.
bool WERD_RES::OfferRawChoice(WERD_CHOICE* choice) {
  if (raw_choice != nullptr && raw_choice->rating() <= choice->rating()) return false;
  delete raw_choice;
  raw_choice = new WERD_CHOICE(*choice);
  raw_choice->set_permuter(PERMUTER_TOP_CHOICE);
  return true;
}

// Takes ownership of choice in every case: it ends up in alternatives or is deleted, so after
// false the caller must not touch it. The list is kept in ascending order of rating, without two
// entries of the same text, and best_choice is its head.
bool WERD_RES::OfferChoice(int max_num_choices, bool debug, WERD_CHOICE* choice) {
  if (best_choice != nullptr) {
    // The threshold is the permitted drop in certainty below the best choice. Equal adjust factors
    // give 0 * 8 - 1.5 = -1.5. A candidate at 1.0 against a best of 1.25 gives -0.25 * 8 - 1.5 =
    // -3.5, a wider margin. The min keeps a candidate with the larger factor at -1.5.
    double threshold =
        std::min((choice->adjust_factor() - best_choice->adjust_factor()) * kAmbigThresholdGain -
                     kAmbigThresholdOffset,
                 -kAmbigThresholdOffset);
    if (threshold > choice->certainty() - best_choice->certainty()) {
      if (debug) {
        tprintf(
            "Discarding choice \"%s\" with an overly low certainty %.3f vs best choice "
            "certainty %.3f (Threshold: %.3f)\n",
            choice->unichar_string().c_str(), choice->certainty(), best_choice->certainty(),
            threshold + best_choice->certainty());
      }
      delete choice;
      return false;
    }
  }
  WERD_CHOICE_IT it(&alternatives);
  bool inserted = false;
  int count = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    WERD_CHOICE* existing = it.data();
    if (existing == choice) continue;  // the walk wraps round to the inserted choice
    // The strict comparison places a candidate after existing entries of equal rating, so of two
    // equally rated choices the earlier one stays ahead.
    if (!inserted && choice->rating() < existing->rating()) {
      it.add_before_stay_put(choice);
      inserted = true;
      ++count;
    }
    if (existing->unichar_string() == choice->unichar_string()) {
      // The ascending order decides which duplicate survives. If the candidate is not yet placed,
      // the existing entry is at least as good and the candidate goes; otherwise the existing
      // entry is the worse one and is removed.
      if (!inserted) {
        if (debug) {
          tprintf("Discarding duplicate choice \"%s\", rating %g vs %g\n",
                  choice->unichar_string().c_str(), choice->rating(), existing->rating());
        }
        delete choice;
        return false;
      }
      // count is the number of entries kept, the new one included. With a limit of 2, ratings 10
      // and 20 and a candidate of 15: 10 counts as 1, the candidate as 2, and 20 would be the
      // third, so it is deleted.
      delete it.extract();
    } else if (++count > max_num_choices) {
      delete it.extract();
    }
  }
  // The candidate is rated no better than any entry in the list, so it is appended only if there
  // is room.
  if (!inserted && count < max_num_choices) {
    it.add_to_end(choice);
    inserted = true;
  }
  if (!inserted) {
    delete choice;
    return false;
  }
  // Read the head again: the candidate may now lead, and the former best entry may have been
  // deleted during the walk.
  best_choice = alternatives.first();
  return true;
}

// Finds the matrix cell of a character by adding up the chunk counts before it. For states 1, 2, 1
// and index 1, col is 1 and row is 1 + 2 - 1 = 2. The list still belongs to ratings, and a cell
// outside the band yields null.
BLOB_CHOICE_LIST* WERD_RES::GetBlobChoices(int index) const {
  if (best_choice == nullptr || ratings == nullptr || index < 0 ||
      index >= static_cast<int>(best_choice->length())) {
    return nullptr;
  }
  int col = 0;
  for (int i = 0; i < index; ++i) col += best_choice->state(i);
  int row = col + best_choice->state(index) - 1;
  return ratings->get(col, row);
}

// Returns the head of the cell's list, which need not be the character in best_choice:
// MergeCharactersIf, for instance, appends its merged class at the end.
BLOB_CHOICE* WERD_RES::GetBlobChoice(int index) const {
  BLOB_CHOICE_LIST* list = GetBlobChoices(index);
  if (list == nullptr || list->empty()) return nullptr;
  return list->first();
}

// The chunk counts of the best choice must cover the matrix exactly: states 1, 2, 1 fit a
// dimension of 4 and no other. Cell lookups from states rely on this.
bool WERD_RES::StatesAllValid() const {
  if (best_choice == nullptr || ratings == nullptr) return false;
  return best_choice->TotalOfStates() == ratings->dimension();
}

void WERD_RES::SetScriptPositions() {
  if (best_choice != nullptr) best_choice->SetScriptPositions(small_capitals, chopped_word);
}

void WERD_RES::SetAllScriptPositions(ScriptPos position) {
  if (raw_choice != nullptr) raw_choice->SetAllScriptPositions(position);
  // best_choice needs no call of its own, being one of the alternatives.
  WERD_CHOICE_IT it(&alternatives);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward())
    it.data()->SetAllScriptPositions(position);
}

// Unites the boxes of the chopped blobs that make up one character, in the normalised frame. For
// states 1, 2, 1, index 1 covers blobs 1 and 2. index must be a position in best_choice; the blob
// range is cut at the end of chopped_word.
TBOX WERD_RES::NormalisedCharBox(int index) const {
  TBOX box;
  if (best_choice == nullptr || chopped_word == nullptr) return box;
  int first = 0;
  for (int i = 0; i < index; ++i) first += best_choice->state(i);
  int last = first + best_choice->state(index);
  for (int b = first; b < last && b < chopped_word->NumBlobs(); ++b) {
    box += chopped_word->blobs[b]->bounding_box();
  }
  return box;
}

// Walks over neighbouring characters and joins a pair when class_merge returns a valid id and
// box_merge, if given, agrees. box_word, reject_map, best_segmentation and ratings are indexed by
// character or by chunk, so each is adjusted along with best_choice.
bool WERD_RES::MergeCharactersIf(const std::function<UnicharId(UnicharId, UnicharId)>& class_merge,
                                 const std::function<bool(const TBOX&, const TBOX&)>& box_merge) {
  if (best_choice == nullptr || !class_merge) return false;
  bool modified = false;
  unsigned i = 0;
  while (i + 1 < best_choice->length()) {
    UnicharId merged = class_merge(best_choice->unichar_id(i), best_choice->unichar_id(i + 1));
    bool boxes_ok = true;
    // The boxes are consulted only when there is a test and both characters have a box; otherwise
    // the class decision stands alone.
    if (merged != INVALID_UNICHAR_ID && box_merge && box_word != nullptr &&
        static_cast<int>(i + 1) < box_word->length()) {
      boxes_ok = box_merge(box_word->BlobBox(i), box_word->BlobBox(i + 1));
    }
    if (merged == INVALID_UNICHAR_ID || !boxes_ok) {
      ++i;
      continue;
    }
    // i is not advanced after a merge, so the joined character is compared with its new right
    // neighbour and a run of several can collapse into one.
    modified = true;
    best_choice->merge_unichars(i, 2, merged);
    if (box_word != nullptr && static_cast<int>(i + 1) < box_word->length()) {
      box_word->MergeBoxes(i, i + 2);
    }
    if (static_cast<int>(i + 1) < reject_map.length())
      reject_map.remove_pos(static_cast<int16_t>(i + 1));
    if (i + 1 < best_segmentation.size()) {
      // The joined character takes the chunks of both: merging at position 1 turns 1, 2, 1 into 1,
      // 3, and the sum stays 4.
      best_segmentation[i] += best_segmentation[i + 1];
      best_segmentation.erase(best_segmentation.begin() + i + 1);
    }
    if (ratings != nullptr) {
      // The cell is computed from the states after the merge. Two single-chunk characters at the
      // start become col 0, row 1, which a matrix of bandwidth 1 does not hold, so the band first
      // grows to 1 - 0 + 1 = 2.
      int col = 0;
      for (unsigned k = 0; k < i; ++k) col += best_choice->state(k);
      int row = col + best_choice->state(i) - 1;
      // The merged character needs a cell even when the band was only the diagonal.
      if (!ratings->valid(col, row) && row < ratings->dimension() && row >= col) {
        ratings->IncreaseBandSize(row - col + 1);
      }
      if (ratings->valid(col, row)) {
        BLOB_CHOICE_LIST* list = ratings->get(col, row);
        if (list == nullptr) {
          list = new BLOB_CHOICE_LIST;
          ratings->put(col, row, list);
        }
        // The merged class goes at the end of the list, and only if it is not there yet, so
        // existing classifications keep their order.
        if (FindMatchingChoice(merged, list) == nullptr) {
          BLOB_CHOICE* choice = new BLOB_CHOICE;
          choice->set_unichar_id(merged);
          choice->set_matrix_cell(col, row);
          BLOB_CHOICE_IT it(list);
          it.add_to_end(choice);
        }
      }
    }
  }
  return modified;
}

// Stores one text per character. Without a character set the numeric ids are written instead, so
// the number of entries still matches the best choice.
void WERD_RES::BestChoiceToTruth() {
  ASSERT_HOST(best_choice != nullptr);
  truth_text.clear();
  for (unsigned i = 0; i < best_choice->length(); ++i) {
    UnicharId id = best_choice->unichar_id(i);
    truth_text.push_back(uch_set != nullptr ? uch_set->text_of(id) : std::to_string(id));
  }
}

// Makes every chopped blob a character by itself. When there is no chopped word, an empty one is
// created, so rebuilt_word is not null afterwards.
void WERD_RES::CloneChoppedToRebuild() {
  DeleteAndNull(&rebuilt_word);
  rebuilt_word = chopped_word != nullptr ? new PolygonWord(*chopped_word) : new PolygonWord;
  best_segmentation.assign(rebuilt_word->NumBlobs(), 1);
}

void WERD_RES::RebuildBestState() {
  DeleteAndNull(&rebuilt_word);
  rebuilt_word = chopped_word != nullptr ? new PolygonWord(*chopped_word) : new PolygonWord;
  // A segmentation that is already present takes precedence; the states of the best choice are
  // used only to fill an empty one.
  if (best_segmentation.empty() && best_choice != nullptr) {
    for (unsigned i = 0; i < best_choice->length(); ++i)
      best_segmentation.push_back(best_choice->state(i));
  }
  // start counts finished characters, not chunks, since each merge leaves one blob in place of
  // several. For 1, 2, 1 over four blobs the ranges are [0, 1), [1, 3) and [2, 3): after the
  // second merge the old blob 3 sits at index 2.
  int start = 0;
  for (int count : best_segmentation) {
    if (start >= rebuilt_word->NumBlobs()) break;
    rebuilt_word->MergeBlobs(start, start + count);
    ++start;
  }
}

// Derives the character boxes from the rebuilt word. If that is missing it is cloned from the
// chopped word, which also resets best_segmentation to one blob per character, so a multi-blob
// reading needs RebuildBestState first.
void WERD_RES::SetupBoxWord() {
  if (rebuilt_word == nullptr) CloneChoppedToRebuild();
  DeleteAndNull(&box_word);
  rebuilt_word->ComputeBoundingBoxes();
  box_word = BoxWord::CopyFromNormalised(rebuilt_word);
  if (word != nullptr) box_word->ClipToOriginalWord(denorm.block(), word);
}

// Moves the recognition results over without copying them. word, combination and the word's sizes
// stay with this object, so it keeps its place in the page. Freeing first leaves the owned
// pointers null, and the swaps then hand those nulls to source.
void WERD_RES::ConsumeWordResults(WERD_RES* source) {
  FreeOwned();
  std::swap(normalised_boxes, source->normalised_boxes);
  std::swap(chopped_word, source->chopped_word);
  seams.swap(source->seams);
  chunk_widths.swap(source->chunk_widths);
  chunk_gaps.swap(source->chunk_gaps);
  step_alternatives.swap(source->step_alternatives);
  step_alternatives_by_char.swap(source->step_alternatives_by_char);
  symbol_alternatives.swap(source->symbol_alternatives);
  std::swap(ratings, source->ratings);
  std::swap(raw_choice, source->raw_choice);
  alternatives = std::move(source->alternatives);
  // best_choice cannot simply be swapped, as it has to name the head of the list that now lives
  // here. The source's alias is cleared because its list has been given away.
  best_choice = alternatives.empty() ? nullptr : alternatives.first();
  source->best_choice = nullptr;
  std::swap(blame_record, source->blame_record);
  std::swap(rebuilt_word, source->rebuilt_word);
  std::swap(box_word, source->box_word);
  best_segmentation.swap(source->best_segmentation);
  truth_text.swap(source->truth_text);
  std::swap(equation_choice, source->equation_choice);
  reject_map = source->reject_map;
  denorm = source->denorm;
  uch_set = source->uch_set;
  engine = source->engine;
  vell_failed = source->vell_failed;
  vell_accepted = source->vell_accepted;
  vell_would_adapt = source->vell_would_adapt;
  done = source->done;
  space_before = source->space_before;
  end = source->end;
  // The fonts found for the reading go with it.
  fontinfo = source->fontinfo;
  fontinfo2 = source->fontinfo2;
  fontinfo_votes = source->fontinfo_votes;
  fontinfo2_votes = source->fontinfo2_votes;
  source->FreeOwned();
}

std::string WERD_RES::BestText() const {
  return best_choice != nullptr ? best_choice->unichar_string() : std::string();
}

void WERD_RES::DebugWordChoices(bool debug, const char* word_to_debug) const {
  // Printing is triggered by debug or by an exact match between the best text and word_to_debug; a
  // null or empty name matches no word.
  bool wanted = debug || (word_to_debug != nullptr && *word_to_debug != '\0' &&
                          best_choice != nullptr && best_choice->unichar_string() == word_to_debug);
  if (!wanted) return;
  if (raw_choice != nullptr) raw_choice->print("\nBest Raw Choice");
  WERD_CHOICE_IT it(const_cast<WERD_CHOICE_LIST*>(&alternatives));
  int index = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
    std::string label = "Cooked Choice #" + std::to_string(index);
    it.data()->print(label.c_str());
  }
}

void WERD_RES::DebugTopChoice(const char* message) const {
  tprintf("Best choice: accepted=%d, adaptable=%d, done=%d : ", vell_accepted, vell_would_adapt,
          done);
  if (best_choice == nullptr) {
    tprintf("<Null choice>\n");
  } else {
    best_choice->print(message);
  }
}

// ---------------------------------------------------------------- ROW_RES, BLOCK_RES, PAGE_RES

ROW_RES::ROW_RES(bool merge_close_words, ROW* the_row) : row(the_row) {
  // The descender drop is negative, so subtracting it adds the depth below the baseline. With
  // x-height 20, ascenders 8 and descenders -6 the line height is 34, which allows merged boxes up
  // to 42.5 high and gaps up to 68.
  float line_height = row->x_height() + row->ascenders() - row->descenders();
  double max_height = kMaxMergeHeightFactor * line_height;
  WERD_IT word_it(row->word_list());
  WERD_RES_IT result_it(&word_results);
  // combo is the open combination, or null. join_next carries the decision of one step into the
  // next: when it is set, the word now visited belongs to combo.
  WERD_RES* combo = nullptr;
  bool join_next = false;
  TBOX union_box;
  for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
    WERD* word = word_it.data();
    WERD_RES* word_res = new WERD_RES(word);
    word_res->x_height = row->x_height();
    if (join_next) {
      // This word was joined onto the open combination by the previous step.
      word_res->part_of_combo = true;
      combo->word->copy_on(word);
      combo->word->set_flag(W_BOL, combo->word->flag(W_BOL) || word->flag(W_BOL));
      combo->word->set_flag(W_EOL, combo->word->flag(W_EOL) || word->flag(W_EOL));
    } else if (merge_close_words) {
      // A word that is not joined starts a new run, so the running box restarts from it. Joined
      // words skip this and keep the box extended in the previous step.
      union_box = word->bounding_box();
      join_next = !word->flag(W_REP_CHAR) && union_box.height() <= max_height;
      word_res->oversized = !join_next;
    }
    // The last word of a row has nothing to join: the list is circular, but the first word
    // of the row is not its neighbour.
    if (word_it.at_last()) {
      join_next = false;
    } else {
      WERD* next_word = word_it.data_relative(1);
      if (merge_close_words) {
        if (join_next) {
          if (next_word->flag(W_REP_CHAR)) {
            join_next = false;
          } else {
            TBOX next_box = next_word->bounding_box();
            TBOX extended = union_box;
            extended += next_box;
            // The height is tested for the neighbour alone and for the united box, so a word that
            // sits much higher or lower ends the run even if it is small itself.
            if (next_box.height() > max_height || extended.height() > max_height ||
                next_box.left() > union_box.right() + kMaxMergeGapFactor * line_height) {
              join_next = false;
            }
            union_box = extended;
          }
        }
        // The decision is stored on the layout word. A later construction with merge_close_words
        // off reads this flag back in the branch below and so forms the same groups.
        next_word->set_flag(W_FUZZY_NON, join_next);
      } else {
        join_next = next_word->flag(W_FUZZY_NON);
      }
    }
    if (join_next) {
      // The combination is added before its first part. For words A, B and C with A and B joined,
      // the list becomes combination, A, B, C; the editing methods below rely on the parts
      // following directly.
      if (combo == nullptr) {
        // The combination works on its own copy of the layout word, because copy_on extends it and
        // the row's word must stay as it was. The combination flag set below makes the result
        // delete that copy.
        combo = new WERD_RES(new WERD(*word));
        combo->x_height = row->x_height();
        combo->combination = true;
        result_it.add_to_end(combo);
      }
      word_res->part_of_combo = true;
    } else {
      combo = nullptr;
    }
    result_it.add_to_end(word_res);
  }
}

BLOCK_RES::BLOCK_RES(bool merge_close_words, BLOCK* the_block) : block(the_block) {
  ROW_IT row_it(block->row_list());
  ROW_RES_IT result_it(&row_results);
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    result_it.add_to_end(new ROW_RES(merge_close_words, row_it.data()));
    ++row_count;
  }
}

PAGE_RES::PAGE_RES(bool merge_close_words, BLOCK_LIST* blocks, WERD_CHOICE** prev_word_best_choice)
    : previous_best_choice(prev_word_best_choice) {
  BLOCK_IT block_it(blocks);
  BLOCK_RES_IT result_it(&block_res_list);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    result_it.add_to_end(new BLOCK_RES(merge_close_words, block_it.data()));
  }
}

// ---------------------------------------------------------------- PAGE_RES_IT

namespace {

template <typename List>
auto ElementAfter(List* list, const void* element) -> decltype(list->first()) {
  // The element after element, or the first one when element is null; null at the end.
  if (list->empty()) return nullptr;
  if (element == nullptr) return list->first();
  auto it = ELIST_ITERATOR<std::remove_pointer_t<decltype(list->first())>>(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // The lists are circular, so the end has to be tested explicitly; otherwise the last element
    // would be followed by the first and the callers' loops would not end.
    if (it.data() == element) return it.at_last() ? nullptr : it.data_relative(1);
  }
  return nullptr;
}

// Parts are skipped because the combination stands for them. Null means that the row holds no word
// to visit.
WERD_RES* FirstWordOfRow(ROW_RES* row) {
  if (row == nullptr) return nullptr;
  WERD_RES_IT it(&row->word_results);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!it.data()->part_of_combo) return it.data();
  }
  return nullptr;
}

// Box of the outline points of blobs whose x lies in [left, right] (the ink of columns left to
// right - 1); null when there is none.
TBOX InkInColumns(const std::vector<const C_BLOB*>& blobs, int left, int right) {
  TBOX box;
  for (const C_BLOB* blob : blobs) {
    C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(blob->out_list()));
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      const C_OUTLINE* outline = it.data();
      for (int i = 0; i < outline->pathlength(); ++i) {
        const IPOINT p = outline->position_at_index(i);
        // Both limits are inclusive, so an outline point lying exactly on a cut counts for the
        // characters on either side of it.
        if (p.x() >= left && p.x() <= right) box += TBOX(p.x(), p.y(), p.x(), p.y());
      }
    }
  }
  return box;
}

// Boxes of the characters first..last sharing the ink of blobs, cut at the given columns (one
// fewer than characters); false, with ink unchanged, when some share holds no ink.
bool CutSharedInk(const std::vector<const C_BLOB*>& blobs, const TBOX& shared, size_t first,
                  size_t last, const std::vector<int>& cuts, std::vector<TBOX>* ink) {
  // Pieces are collected separately and written back only once all have ink, so a cut that fails
  // halfway leaves the boxes as they were.
  std::vector<TBOX> pieces;
  int left = shared.left();
  for (size_t c = first; c <= last; ++c) {
    // Each piece starts where the one before ended. A shared box from 10 to 40 with a cut at 22
    // gives 10 to 22 and 22 to 40; a cut at or left of the current start leaves no columns, and
    // the whole cut fails.
    const int right = c == last ? shared.right() : std::min<int>(cuts[c - first], shared.right());
    const TBOX piece = right > left ? InkInColumns(blobs, left, right) : TBOX();
    if (piece.null_box() || piece.width() == 0) return false;
    pieces.push_back(piece);
    left = right;
  }
  for (size_t c = first; c <= last; ++c) (*ink)[c] = pieces[c - first];
  return true;
}

// Characters that received no blob because they touch a neighbour (one blob holds both) take
// their share of the neighbour's blob: it is cut where their provisional boxes meet, and each
// character's box is the ink of its columns.
void ShareTouchingInk(const std::vector<TBOX>& provisional,
                      const std::vector<std::vector<const C_BLOB*>>& blobs,
                      std::vector<TBOX>* ink) {
  const size_t count = provisional.size();
  // Characters before the one that holds the blob.
  for (size_t first = 0; first < count; ++first) {
    if (!(*ink)[first].null_box()) continue;
    // owner is the next character with ink, after a run without any. Example: provisional boxes 0
    // to 10 and 10 to 20 and one blob from 0 to 20. Its centre 10 reaches the boundary 10, so the
    // second character gets it; the first then takes columns 0 to 10.
    size_t owner = first;
    while (owner < count && (*ink)[owner].null_box()) ++owner;
    if (owner == count) break;
    // The blob is shared only if the run reaches into it. Characters clear of the ink stay without
    // a box here, and ReplaceWord then uses their provisional one.
    if (provisional[first].right() > (*ink)[owner].left()) {
      std::vector<int> cuts;
      for (size_t c = first; c < owner; ++c) cuts.push_back(provisional[c].right());
      CutSharedInk(blobs[owner], (*ink)[owner], first, owner, cuts, ink);
    }
    // The run and its owner are dealt with; the loop's increment goes on behind the owner.
    first = owner;
  }
  // Characters after it.
  for (size_t owner = 0; owner + 1 < count; ++owner) {
    if ((*ink)[owner].null_box() || !(*ink)[owner + 1].null_box()) continue;
    size_t last = owner + 1;
    while (last + 1 < count && (*ink)[last + 1].null_box()) ++last;
    // The mirror case, with the cuts at the left edges of the following characters. The limits
    // come from the owner's present box, which the first pass may already have narrowed.
    if (provisional[last].left() < (*ink)[owner].right()) {
      std::vector<int> cuts;
      for (size_t c = owner + 1; c <= last; ++c) cuts.push_back(provisional[c].left());
      CutSharedInk(blobs[owner], (*ink)[owner], owner, last, cuts, ink);
    }
    owner = last;
  }
}

// Gives cmp a sortable position: -1 for null, which comes before every element, and INT_MAX for an
// element that is not in the list, which comes after them.
template <typename List, typename T>
int IndexOf(List* list, const T* element) {
  if (element == nullptr) return -1;
  ELIST_ITERATOR<T> it(list);
  int index = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
    if (it.data() == element) return index;
  }
  return INT_MAX;
}

}  // namespace

PAGE_RES_IT::PAGE_RES_IT(PAGE_RES* the_page_res) : page_res_(the_page_res) { restart_page(); }

// Returns the word after the given one, passing over combination parts; a null word asks for the
// first. Null comes back at the end of the row and also when word is not in it.
WERD_RES* PAGE_RES_IT::NextWordInRow(ROW_RES* row, const WERD_RES* word) {
  if (row == nullptr) return nullptr;
  WERD_RES_IT it(&row->word_results);
  bool found = word == nullptr;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (!found) {
      found = it.data() == word;
      continue;
    }
    if (!it.data()->part_of_combo) return it.data();
  }
  return nullptr;
}

// Computes the following position without moving the iterator: first the rest of the row, then
// later rows of the block, then later blocks. Rows and blocks without words are passed over unless
// empty_ok is set, and an all-null position means the page is exhausted.
PAGE_RES_IT::Position PAGE_RES_IT::Advance(const Position& from, bool new_block,
                                           bool empty_ok) const {
  Position pos;
  if (page_res_ == nullptr) return pos;
  if (!new_block && from.row != nullptr) {
    WERD_RES* next = nullptr;
    // After DeleteWord or ReplaceWord the current word cannot serve as the starting point, so the
    // successor noted at that time is used. A null successor falls through to the following row.
    if (resume_pending_) {
      next = resume_word_;
    } else if (from.word != nullptr) {
      next = NextWordInRow(from.row, from.word);
    }
    if (next != nullptr) return Position{from.block, from.row, next};
  }
  if (!new_block && from.block != nullptr) {
    for (ROW_RES* row = ElementAfter(&from.block->row_results, from.row); row != nullptr;
         row = ElementAfter(&from.block->row_results, row)) {
      WERD_RES* word = FirstWordOfRow(row);
      if (word != nullptr || empty_ok) return Position{from.block, row, word};
    }
  }
  for (BLOCK_RES* block = ElementAfter(&page_res_->block_res_list, from.block); block != nullptr;
       block = ElementAfter(&page_res_->block_res_list, block)) {
    if (block->row_results.empty()) {
      if (empty_ok) return Position{block, nullptr, nullptr};
      continue;
    }
    for (ROW_RES* row = block->row_results.first(); row != nullptr;
         row = ElementAfter(&block->row_results, row)) {
      WERD_RES* word = FirstWordOfRow(row);
      if (word != nullptr || empty_ok) return Position{block, row, word};
    }
  }
  return pos;
}

// Sets the position and its look-ahead together. The resume state must be dropped before Advance
// runs, since Advance would otherwise return the old successor. The look-ahead ignores empty rows,
// so it names a real word even during a walk that stops at them.
void PAGE_RES_IT::SetCurrent(const Position& position) {
  block_res = position.block;
  row_res = position.row;
  word_res = position.word;
  resume_pending_ = false;
  resume_word_ = nullptr;
  Position next = Advance(position, false, false);
  next_block_res = next.block;
  next_row_res = next.row;
  next_word_res = next.word;
}

WERD_RES* PAGE_RES_IT::start_page(bool empty_ok) {
  prev_word_res = nullptr;
  prev_row_res = nullptr;
  prev_block_res = nullptr;
  resume_pending_ = false;
  resume_word_ = nullptr;
  SetCurrent(Advance(Position(), true, empty_ok));
  // The word context kept for the recogniser is cleared, because at the start of a page there is
  // no preceding word.
  if (page_res_ != nullptr && page_res_->previous_best_choice != nullptr) {
    *page_res_->previous_best_choice = nullptr;
  }
  return word_res;
}

WERD_RES* PAGE_RES_IT::restart_row() {
  if (row_res == nullptr) return nullptr;
  SetCurrent(Position{block_res, row_res, FirstWordOfRow(row_res)});
  return word_res;
}

// Advance is called before anything is overwritten, as it needs the old position and the resume
// state. The old position then becomes prev_*.
WERD_RES* PAGE_RES_IT::internal_forward(bool new_block, bool empty_ok) {
  Position current{block_res, row_res, word_res};
  Position next = Advance(current, new_block, empty_ok);
  prev_word_res = word_res;
  prev_row_res = row_res;
  prev_block_res = block_res;
  bool changed_block = next.block != block_res;
  SetCurrent(next);
  // The best choice of the word just left becomes the context for the next one. It is dropped at a
  // change of block, and after a deletion, when there is no word to take it from.
  if (page_res_ != nullptr && page_res_->previous_best_choice != nullptr) {
    *page_res_->previous_best_choice =
        (changed_block || prev_word_res == nullptr) ? nullptr : prev_word_res->best_choice;
  }
  return word_res;
}

WERD_RES* PAGE_RES_IT::forward_paragraph() {
  // Walk (stopping at empty rows too) while the next position is in the same block and in a
  // row of the same paragraph.
  for (;;) {
    // Looks ahead with the same arguments as the step below, so the position examined is the one
    // the iterator then moves to. Rows are compared by paragraph pointer, which makes neighbouring
    // rows without a paragraph count as one.
    Position next = Advance(Position{block_res, row_res, word_res}, false, true);
    if (block_res == nullptr || next.block != block_res || next.row == nullptr ||
        row_res == nullptr || next.row->row == nullptr ||
        row_res->row->paragraph() != next.row->row->paragraph()) {
      break;
    }
    internal_forward(false, true);
  }
  return internal_forward(false, true);
}

WERD_RES* PAGE_RES_IT::forward_block() { return internal_forward(true, true); }

bool PAGE_RES_IT::operator==(const PAGE_RES_IT& other) const {
  return word_res == other.word_res && row_res == other.row_res && block_res == other.block_res;
}

// Orders two iterators by block, then row, then word, each by its index in its list. Every
// comparison walks these lists from the start, so it is costly on long pages. Iterators over
// different page results are reported and count as equal.
int PAGE_RES_IT::cmp(const PAGE_RES_IT& other) const {
  if (page_res_ != other.page_res_) {
    tprintf("Error: Incomparable PAGE_RES_ITs\n");
    return 0;
  }
  auto compare = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
  int result = compare(IndexOf(&page_res_->block_res_list, block_res),
                       IndexOf(&page_res_->block_res_list, other.block_res));
  if (result != 0 || block_res == nullptr) return result;
  result = compare(IndexOf(&block_res->row_results, row_res),
                   IndexOf(&block_res->row_results, other.row_res));
  if (result != 0 || row_res == nullptr) return result;
  return compare(IndexOf(&row_res->word_results, word_res),
                 IndexOf(&row_res->word_results, other.word_res));
}

void PAGE_RES_IT::CountWordRejects() {
  if (word_res == nullptr) return;
  int chars = word_res->reject_map.length();
  int rejects = chars - word_res->reject_map.accept_count();
  page_res_->character_count += chars;
  block_res->character_count += chars;
  row_res->character_count += chars;
  page_res_->reject_count += rejects;
  block_res->reject_count += rejects;
  row_res->reject_count += rejects;
  // A word that is wholly rejected adds its number of characters, not 1: four out of four rejected
  // adds 4, while two out of five adds nothing here.
  if (chars == rejects) row_res->whole_word_rejects += rejects;
}

// Inserts new_word before the current word, in the layout row and in the results, and gives it to
// the row. The iterator stays on the old word; a caller that wants the new one has to move there
// itself.
WERD_RES* PAGE_RES_IT::InsertCloneWord(const WERD_RES& clone_res, WERD* new_word) {
  ASSERT_HOST(word_res != nullptr && row_res != nullptr);
  // A combination's layout word is not in the row: insert before its first part's word.
  WERD* anchor = word_res->word;
  WERD_RES_IT wr_it(&row_res->word_results);
  for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
    if (wr_it.data() == word_res) break;
  }
  ASSERT_HOST(!wr_it.cycled_list());
  if (word_res->combination && !wr_it.at_last()) anchor = wr_it.data_relative(1)->word;
  WERD_IT w_it(row_res->row->word_list());
  for (w_it.mark_cycle_pt(); !w_it.cycled_list(); w_it.forward()) {
    if (w_it.data() == anchor) break;
  }
  if (w_it.cycled_list()) {
    w_it.add_to_end(new_word);
  } else {
    w_it.add_before_stay_put(new_word);
  }
  WERD_RES* new_res = new WERD_RES(new_word);
  new_res->CopySimpleFields(clone_res);
  // The flags may have been copied from a combination or a part. With combination still set, the
  // new result would delete a word that belongs to the row.
  new_res->combination = false;
  new_res->part_of_combo = false;
  wr_it.add_before_stay_put(new_res);
  ResyncWord();
  return new_res;
}

// Removes the results and layout words of the parts but not the combination itself. The parts form
// an unbroken run behind it, so the first entry without the flag ends the loop.
void PAGE_RES_IT::DeleteCombinationParts(WERD_RES* combination) {
  WERD_RES_IT wr_it(&row_res->word_results);
  for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
    if (wr_it.data() == combination) break;
  }
  if (wr_it.cycled_list()) return;
  wr_it.forward();
  WERD_IT w_it(row_res->row->word_list());
  // The at_first test stops the walk when the run reaches the end of the row, where the circular
  // list leads back to its first entry.
  while (!wr_it.at_first() && wr_it.data()->part_of_combo) {
    WERD_RES* part = wr_it.extract();
    for (w_it.mark_cycle_pt(); !w_it.cycled_list(); w_it.forward()) {
      if (w_it.data() == part->word) {
        delete w_it.extract();
        break;
      }
    }
    delete part;
    wr_it.forward();
  }
}

void PAGE_RES_IT::DeleteWord() {
  ASSERT_HOST(word_res != nullptr);
  ASSERT_HOST(!word_res->part_of_combo);
  // The successor must be looked up while the word is still in the list, as NextWordInRow finds
  // its place by searching for it.
  WERD_RES* successor = NextWordInRow(row_res, word_res);
  // A combination's own layout word is not in the row; it goes with the result below. Only an
  // ordinary word has to be taken out of the row's list here.
  if (word_res->combination) {
    DeleteCombinationParts(word_res);
  } else {
    WERD_IT w_it(row_res->row->word_list());
    for (w_it.mark_cycle_pt(); !w_it.cycled_list(); w_it.forward()) {
      if (w_it.data() == word_res->word) {
        delete w_it.extract();
        break;
      }
    }
  }
  WERD_RES_IT wr_it(&row_res->word_results);
  for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
    if (wr_it.data() == word_res) {
      delete wr_it.extract();
      break;
    }
  }
  // The iterator now stands between words: there is no current one, and the next forward()
  // continues at successor. If the row has no more words, ResyncWord looks for the next one in
  // later rows.
  word_res = nullptr;
  resume_pending_ = true;
  resume_word_ = successor;
  next_word_res = successor;
  next_row_res = row_res;
  next_block_res = block_res;
  if (successor == nullptr) ResyncWord();
}

// Puts the new words in the place of the current one and distributes its blobs among their
// characters. The blobs in the new words serve only to estimate where each character lies; the ink
// itself comes from the input word.
void PAGE_RES_IT::ReplaceWord(std::vector<WERD_RES*>* words) {
  if (words->empty()) {
    DeleteWord();
    return;
  }
  ASSERT_HOST(word_res != nullptr && !word_res->part_of_combo);
  WERD_RES* input = word_res;
  WERD* input_word = input->word;
  WERD_RES* successor = NextWordInRow(row_res, input);
  // The first new word takes over the input's place in the line: either it begins the line, or it
  // keeps the number of blanks in front.
  if (input_word->flag(W_BOL)) {
    words->front()->word->set_flag(W_BOL, true);
  } else {
    words->front()->word->set_blanks(input_word->space());
  }
  words->back()->word->set_flag(W_EOL, input_word->flag(W_EOL));

  // The input's ink, in x order of blob centres.
  C_BLOB_LIST source_blobs, source_rejects;
  C_BLOB_IT src_it(&source_blobs);
  // The blobs are moved out of the input word, so its later deletion does not take them along.
  // Sorting by centre lets the loop below hand them out from the front, left to right.
  src_it.add_list_after(input_word->cblob_list());
  source_blobs.sort(&C_BLOB::SortByXMiddle);
  C_BLOB_IT rej_src_it(&source_rejects);
  rej_src_it.add_list_after(input_word->rej_cblob_list());
  source_rejects.sort(&C_BLOB::SortByXMiddle);
  src_it.move_to_first();
  rej_src_it.move_to_first();

  // Provisional boxes of every character of every new word.
  size_t word_count = words->size();
  std::vector<std::vector<TBOX>> char_boxes(word_count);
  for (size_t w = 0; w < word_count; ++w) {
    WERD_RES* new_res = (*words)[w];
    std::vector<TBOX> blob_boxes;
    C_BLOB_IT it(new_res->word->cblob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      blob_boxes.push_back(it.data()->bounding_box());
    }
    // best_segmentation says how many blobs make up each character. With 1, 2, 1 and four blobs,
    // the boxes cover blob 0, blobs 1 and 2, and blob 3; without a segmentation each blob is a
    // character.
    std::vector<int> groups = new_res->best_segmentation;
    if (groups.empty()) groups.assign(blob_boxes.size(), 1);
    size_t b = 0;
    for (int group : groups) {
      TBOX box;
      for (int k = 0; k < group && b < blob_boxes.size(); ++k, ++b) box += blob_boxes[b];
      char_boxes[w].push_back(box);
    }
    // A word without blobs still counts as one character, spanning the word's box, so that it can
    // receive ink.
    if (char_boxes[w].empty()) char_boxes[w].push_back(new_res->word->bounding_box());
  }
  auto first_left = [&](size_t w) {
    for (const TBOX& box : char_boxes[w]) {
      if (!box.null_box()) return static_cast<int>(box.left());
    }
    return static_cast<int>(INT16_MAX);
  };
  // Each word's horizontal range reaches from its own start to the next word's start.
  std::vector<int> word_limits(word_count);
  // The last word has no limit and takes whatever ink remains on the right, so no source blob is
  // left over.
  for (size_t w = 0; w < word_count; ++w) {
    word_limits[w] = w + 1 < word_count ? first_left(w + 1) : INT_MAX;
  }

  // Remove a combination's parts; new words go where the input word (or its first part) was.
  WERD* anchor = input->combination ? nullptr : input_word;
  if (input->combination) {
    WERD_RES_IT scan(&row_res->word_results);
    for (scan.mark_cycle_pt(); !scan.cycled_list(); scan.forward()) {
      if (scan.data() == input) break;
    }
    if (!scan.cycled_list() && !scan.at_last() && scan.data_relative(1)->part_of_combo) {
      // The first part's layout word stays as the insertion point until the end.
      anchor = scan.data_relative(1)->word;
    }
  }
  WERD_IT w_it(row_res->row->word_list());
  for (w_it.mark_cycle_pt(); !w_it.cycled_list(); w_it.forward()) {
    if (w_it.data() == anchor) break;
  }
  // Without an anchor in the row the new layout words are appended at the end instead.
  bool anchor_found = anchor != nullptr && !w_it.cycled_list();
  WERD_RES_IT wr_it(&row_res->word_results);
  for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
    if (wr_it.data() == input) break;
  }
  ASSERT_HOST(!wr_it.cycled_list());

  WERD_RES* first_new = nullptr;
  for (size_t w = 0; w < word_count; ++w) {
    WERD_RES* new_res = (*words)[w];
    WERD* new_word = new_res->word;
    new_word->cblob_list()->clear();  // provisional blobs are dropped
    C_BLOB_IT dest_it(new_word->cblob_list());
    BoxWord* box_word = new BoxWord;
    const std::vector<TBOX>& boxes = char_boxes[w];
    std::vector<TBOX> char_ink(boxes.size());
    std::vector<std::vector<const C_BLOB*>> char_blobs(boxes.size());
    for (size_t c = 0; c < boxes.size(); ++c) {
      // Boundary: midway between this character's right and the next character's left.
      int boundary;
      bool last_char = c + 1 == boxes.size();
      if (last_char) {
        // The gap to the next word is split in half: a right edge of 30 and a next start of 40
        // give 35, so a blob centred at 34 stays and one at 35 moves on.
        boundary = w + 1 < word_count ? FloorHalf(boxes[c].right() + word_limits[w]) : INT_MAX;
      } else {
        boundary = FloorHalf(boxes[c].right() + boxes[c + 1].left());
      }
      // If the provisional box reaches past the next word's start, the midpoint does too: 44 and
      // 40 give 42, which is cut back to 40.
      boundary = std::min(boundary, word_limits[w]);
      TBOX ink;
      while (!source_blobs.empty()) {
        src_it.move_to_first();
        TBOX box = src_it.data()->bounding_box();
        // The centres are sorted, so the first blob at or beyond the boundary ends the search, and
        // it remains at the front for the next character.
        if (FloorHalf(box.left() + box.right()) >= boundary) break;
        ink += box;
        char_blobs[c].push_back(src_it.data());
        dest_it.add_to_end(src_it.extract());
      }
      while (!source_rejects.empty()) {
        rej_src_it.move_to_first();
        TBOX box = rej_src_it.data()->bounding_box();
        if (FloorHalf(box.left() + box.right()) >= boundary) break;
        ink += box;
        // Rejected blobs join the ordinary ones in the new word and widen the character's box.
        // They are not entered in char_blobs, so ShareTouchingInk does not cut them.
        dest_it.add_to_end(rej_src_it.extract());
      }
      char_ink[c] = ink;
    }
    ShareTouchingInk(boxes, char_blobs, &char_ink);
    for (size_t c = 0; c < boxes.size(); ++c) {
      // Character boxes are found along the block's text lines, and kept in the image frame.
      box_word->AppendBox(BoxWord::ImageBox(block_res != nullptr ? block_res->block : nullptr,
                                            char_ink[c].null_box() ? boxes[c] : char_ink[c]));
    }
    delete new_res->box_word;
    new_res->box_word = box_word;
    // The layout word is about to belong to the row, so the result must not be marked as the owner
    // of it.
    new_res->combination = false;
    new_res->part_of_combo = false;
    if (anchor_found) {
      // The iterator stays on the anchor, so successive words line up in front of it in their
      // given order.
      w_it.add_before_stay_put(new_word);
    } else {
      w_it.add_to_end(new_word);
    }
    wr_it.add_before_stay_put(new_res);
    if (first_new == nullptr) first_new = new_res;
  }
  // The row's lists own the new words now; emptying the vector keeps the caller from deleting
  // them.
  words->clear();
  if (input->combination) {
    // The input goes only after its replacements are in, since its layout word or its first part
    // marked the place. A combination's own copy is deleted with the result further down.
    DeleteCombinationParts(input);
  } else if (anchor_found) {
    delete w_it.extract();
  }
  // The parts' removal invalidated wr_it: search afresh.
  WERD_RES_IT input_it(&row_res->word_results);
  for (input_it.mark_cycle_pt(); !input_it.cycled_list(); input_it.forward()) {
    if (input_it.data() == input) {
      delete input_it.extract();
      break;
    }
  }
  word_res = first_new;
  // The first replacement is current, but the next step goes to the old successor, so a running
  // pass does not visit the other new words.
  resume_pending_ = true;
  resume_word_ = successor;
  next_word_res = successor;
  next_row_res = row_res;
  next_block_res = block_res;
  if (successor == nullptr) {
    Position next = Advance(Position{block_res, row_res, nullptr}, false, false);
    next_block_res = next.block;
    next_row_res = next.row;
    next_word_res = next.word;
  }
}

void PAGE_RES_IT::MakeWordFuzzy() {
  ASSERT_HOST(word_res != nullptr);
  WERD* real_word = word_res->word;
  // A word already marked in either way keeps its marking.
  if (real_word->flag(W_FUZZY_SP) || real_word->flag(W_FUZZY_NON)) return;
  real_word->set_flag(W_FUZZY_SP, true);
  if (!word_res->combination) return;
  WERD_RES_IT wr_it(&row_res->word_results);
  for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
    if (wr_it.data() == word_res) break;
  }
  ASSERT_HOST(!wr_it.cycled_list() && !wr_it.at_last());
  // The combination has its own copy of the layout word, so the mark must also be set on the first
  // part, whose word is the one in the row.
  WERD_RES* part = wr_it.data_relative(1);
  ASSERT_HOST(part->part_of_combo);
  ASSERT_HOST(!part->word->flag(W_FUZZY_SP) && !part->word->flag(W_FUZZY_NON));
  part->word->set_flag(W_FUZZY_SP, true);
}

// Renews the look-ahead after an edit of the row. After a deletion it searches from the noted
// successor. Otherwise it asserts that the current word is still in the row.
void PAGE_RES_IT::ResyncWord() {
  if (resume_pending_ && word_res == nullptr) {
    Position next = Advance(Position{block_res, row_res, nullptr}, false, false);
    next_block_res = next.block;
    next_row_res = next.row;
    next_word_res = next.word;
    return;
  }
  if (word_res != nullptr && row_res != nullptr) {
    WERD_RES_IT wr_it(&row_res->word_results);
    for (wr_it.mark_cycle_pt(); !wr_it.cycled_list(); wr_it.forward()) {
      if (wr_it.data() == word_res) break;
    }
    ASSERT_HOST(!wr_it.cycled_list());
  }
  // With a resume pending, as after ReplaceWord, the look-ahead already names the successor, and
  // SetCurrent would discard it.
  if (!resume_pending_) SetCurrent(Position{block_res, row_res, word_res});
}

// ---------------------------------------------------------------- Pseudo word

PAGE_RES_IT* MakePseudoWord(PAGE_RES* page_res, const TBOX& selection_box) {
  // The iterator returned belongs to the caller. It stands on a new word made of copies of the
  // blobs that overlap selection_box; null is returned when there are none.
  PAGE_RES_IT* it = new PAGE_RES_IT(page_res);
  C_BLOB_LIST new_blobs;
  C_BLOB_IT new_blob_it(&new_blobs);
  PAGE_RES_IT first_it;
  WERD_RES* first_word = nullptr;
  for (WERD_RES* current = it->word(); current != nullptr; current = it->forward()) {
    WERD* word = current->word;
    if (!word->bounding_box().overlap(selection_box)) continue;
    C_BLOB_IT blob_it(word->cblob_list());
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      if (blob_it.data()->bounding_box().overlap(selection_box)) {
        new_blob_it.add_to_end(C_BLOB::deep_copy(blob_it.data()));
      }
    }
    // Remembers the first word that actually gave a blob, since a word's box can overlap the
    // selection without any of its blobs doing so.
    if (first_word == nullptr && !new_blobs.empty()) {
      first_word = current;
      first_it = *it;
    }
  }
  if (new_blobs.empty()) {
    delete it;
    return nullptr;
  }
  WERD* pseudo_word = new WERD(&new_blobs, 1, nullptr);
  *it = first_it;
  // The new word goes before that first word and takes over its settings, such as denorm and
  // x_height.
  WERD_RES* word_res = it->InsertCloneWord(*first_word, pseudo_word);
  // InsertCloneWord leaves the iterator on the old word, so the page is walked from the start
  // until the new result is current.
  for (it->restart_page(); it->word() != nullptr && it->word() != word_res; it->forward()) {
  }
  ASSERT_HOST(it->word() == word_res);
  return it;
}

}  // namespace vellacore
