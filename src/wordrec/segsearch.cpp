// Segmentation search over a word's ratings matrix.
#include "wordrec/segsearch.h"

#include <algorithm>
#include <cfloat>
#include <memory>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/werd.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"
#include "dict/stopper.h"

namespace vellacore {

namespace {

// Improvements of the best cost smaller than this do not count against futility.
constexpr float kMinImprovement = 1e-4f;
// Widest join (width over height) an ambiguity pain point may ask for.
constexpr float kAmbigMaxCharWhRatio = 2.5f;
// An alternative is dropped when, at a blob where it reads another character than the best
// choice, its certainty is below the best's by more than 1.5 plus 8 times its worse factor.
constexpr float kFilterFactorScale = 8.0f;
constexpr float kFilterCertaintyMargin = 1.5f;
// Rounds of chopping the blobs that ambiguities point at, per word.
constexpr int kMaxAmbigChopRounds = 16;

// Stores the choices of a new classification in cell (col, row), in front of what the cell
// already holds; returns whether the cell was empty before.
bool StoreChoices(int col, int row, BLOB_CHOICE_LIST* choices, MATRIX* ratings) {
  // Ownership of choices passes to the matrix in both cases: the list becomes the cell, or its
  // elements move into the cell's list and the emptied list is deleted. The cell numbers are set
  // before the splice, while the list holds only the new choices. A cell with an empty list is not
  // null, so it counts as filled.
  BLOB_CHOICE_IT it(choices);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->set_matrix_cell(col, row);
  BLOB_CHOICE_LIST* cell = ratings->get(col, row);
  if (cell == nullptr) {
    ratings->put(col, row, choices);
    return true;
  }
  // Older choices stay: paths may point to them.
  BLOB_CHOICE_IT cell_it(cell);
  cell_it.move_to_first();
  cell_it.add_list_before(choices);
  delete choices;
  return false;
}

// Best-first search over blobs start to end - 1 of one word. Paths are built from the cells
// already classified; then the most promising join is classified and the paths are updated, until
// the best path is trusted, the queue runs dry or too many classifications bring no gain. Columns
// are numbered as in the whole word, so states_ has an entry for each blob though only the range
// is used. After a cut changes the blob count, the object must be built anew.
class RangeSearch {
 public:
  RangeSearch(const SegSearchSettings& settings, const PieceClassifier& classifier,
              const Dict* dict, WERD_RES* word, int start, int end)
      : settings_(settings),
        classifier_(classifier),
        dict_(dict),
        model_(settings.language_model, dict),
        word_(word),
        start_(start),
        end_(end),
        states_(word->ratings->dimension()),
        queue_(settings.max_pain_points, settings.language_model.fixed_pitch,
               settings.language_model.max_char_wh_ratio, settings.debug_level) {}

  void Run() {
    MATRIX* ratings = word_->ratings;
    model_.UpdateStates(*word_, start_, end_, start_, &states_);
    best_cost_ = BestCost();
    for (int col = start_; col < end_; ++col) {
      // last reaches one row past the band: with bandwidth 4 and col 0, rows 1 to 4 are visited
      // though the band ends at row 3. That is why valid() is asked before get().
      const int last = std::min(end_, col + ratings->bandwidth() + 1);
      for (int row = col + 1; row < last; ++row) {
        if (ratings->valid(col, row) && ratings->get(col, row) != nullptr) continue;
        // A join is queued once a piece one blob shorter, at its right or left end, has been
        // classified: (2, 4) needs (2, 3) or (3, 4).
        if (ratings->Classified(col, row - 1, kNoWildcard) ||
            (col + 1 < end_ && ratings->Classified(col + 1, row, kNoWildcard))) {
          GeneratePainPoint(col, row, LM_PPTYPE_SHAPE, 0.0f);
        }
      }
    }
    GeneratePathPainPoints();
    if (!settings_.enable_assoc) return;
    int futile = 0;
    // An improvement does not reset futile, so it limits the fruitless classifications of the
    // whole search. BestIsAcceptable also queues ambiguity pain points, so it has to run before
    // the next Dequeue.
    while (futile < settings_.max_futile_classifications && !BestIsAcceptable()) {
      MATRIX_COORD cell;
      float priority = 0.0f;
      PainPointType type = LM_PPTYPE_NUM;
      bool found = false;
      while (!found) {
        type = queue_.Dequeue(&cell, &priority);
        if (type == LM_PPTYPE_NUM) break;
        if (cell.col < start_ || cell.row >= end_ || cell.row < cell.col) continue;
        // A queued join may be wider than the band, which then grows to reach it: cell (3, 7)
        // needs a band of 5. The cell may also have been classified since it was queued; it is
        // then passed over for the next point.
        if (!ratings->valid(cell.col, cell.row)) {
          ratings->IncreaseBandSize(cell.row - cell.col + 1);
        }
        found = ratings->valid(cell.col, cell.row) &&
                !ratings->Classified(cell.col, cell.row, kNoWildcard);
      }
      if (!found) {
        if (settings_.debug_level > 0) tprintf("Pain points queue is empty\n");
        break;
      }
      ClassifyPainPoint(cell, priority, type);
      const float cost = BestCost();
      // best_cost_ moves only on a counted gain, so tiny gains are measured against the same old
      // value and can add up: from 1.0, a step to 0.99995 is futile, but a further one to 0.9998
      // counts.
      if (cost < best_cost_ - kMinImprovement) {
        best_cost_ = cost;
        GeneratePathPainPoints();
      } else {
        ++futile;
      }
      if (settings_.debug_level > 0) tprintf("num_futile_classifications %d\n", futile);
    }
  }

  // The complete paths of the range, best first.
  const std::vector<std::unique_ptr<ViterbiStateEntry>>& Paths() const {
    // A path's last character ends at the last column of the range, so the entries there cover all
    // of it.
    return states_[end_ - 1].entries;
  }
  const LanguageModel& model() const { return model_; }
  // Whether the best path was trusted, and the ambiguities found in it.
  bool acceptable() { return BestIsAcceptable(); }
  const std::vector<DangerRecord>& fixpt() const { return fixpt_; }
  bool NoDangerousAmbigFound() {
    BestIsAcceptable();
    return no_dangerous_ambig_;
  }

 private:
  static constexpr int kNoWildcard = INVALID_UNICHAR_ID;

  float BestCost() const { return Paths().empty() ? FLT_MAX : Paths().front()->cost; }

  // Whether the stopper trusts the best path enough to end the search. A best path whose
  // known confusions would spell another dictionary word is not trusted, and the blobs of
  // that other spelling become ambiguity pain points.
  bool BestIsAcceptable() {
    if (dict_ == nullptr || Paths().empty()) return false;
    std::unique_ptr<WERD_CHOICE> best(model_.ConstructWord(*Paths().front(), word_->uch_set));
    // The verdict is cached by the spelling and rating of the best path. Without this, each turn
    // of Run would repeat the dictionary checks and queue the same ambiguity joins again.
    if (best->unichar_ids() != checked_ids_ || best->rating() != checked_cost_) {
      checked_ids_ = best->unichar_ids();
      checked_cost_ = best->rating();
      fixpt_.clear();
      no_dangerous_ambig_ = NoDangerousAmbig(*dict_, best.get(), &fixpt_, false, nullptr);
      for (DangerRecord& record : fixpt_) {
        // Records count blobs from the start of the range, while the queue and SearchWord count
        // from the start of the word. With start_ 12, a record 1..3 becomes 13..15 and asks for
        // cell (13, 14), as end is exclusive. A record of one blob has nothing to join; SearchWord
        // may cut that blob instead.
        record.begin += start_;
        record.end += start_;
        if (record.dangerous && record.end - record.begin > 1) {
          queue_.Generate(record.begin, record.end - 1, LM_PPTYPE_AMBIGS, best->rating(), true,
                          kAmbigMaxCharWhRatio, kNoWildcard, *word_);
        }
      }
      acceptable_ = AcceptableChoice(*dict_, *best, Paths().front()->xheight.decision,
                                     !no_dangerous_ambig_, settings_.allowable_badness);
    }
    return acceptable_;
  }

  void GeneratePainPoint(int col, int row, PainPointType type, float priority) {
    // Joins across a range border are dropped here, which keeps the ranges of a word independent
    // of each other.
    if (col < start_ || row >= end_) return;
    queue_.Generate(col, row, type, priority, true, queue_.max_char_wh_ratio(), kNoWildcard,
                    *word_);
  }

  void ClassifyPainPoint(const MATRIX_COORD& cell, float priority, PainPointType type) {
    if (settings_.debug_level > 0) {
      tprintf("Classifying pain point %s priority=%.4f, col=%d, row=%d\n", PainPointTypeName(type),
              priority, cell.col, cell.row);
    }
    BLOB_CHOICE_LIST* choices = classifier_(cell.col, cell.row);
    if (choices == nullptr) choices = new BLOB_CHOICE_LIST;
    const bool non_empty = !choices->empty();
    const bool new_cell = StoreChoices(cell.col, cell.row, choices, word_->ratings);
    // Wider joins are tried only from a cell filled for the first time and with something in it:
    // after (2, 3) come (1, 3) and (2, 4), as far as the range allows.
    if (new_cell && non_empty) {
      if (cell.col > start_) GeneratePainPoint(cell.col - 1, cell.row, LM_PPTYPE_SHAPE, 0.0f);
      if (cell.row + 1 < end_) GeneratePainPoint(cell.col, cell.row + 1, LM_PPTYPE_SHAPE, 0.0f);
    }
    // The new piece ends at column cell.row, so paths that end earlier are unaffected and the
    // update can begin there.
    model_.UpdateStates(*word_, start_, end_, cell.row, &states_);
  }

  // Joins of neighbouring characters of the best path, most promising first: the priority
  // is the rating the path would save per unit of the outline left outside the join.
  void GeneratePathPainPoints() {
    if (Paths().empty()) return;
    const ViterbiStateEntry* last = Paths().front().get();
    const float scale = settings_.language_model.rating_cert_scale;
    const MATRIX* ratings = word_->ratings;
    // Each step pairs a character with the one before it; the first has no parent and ends the
    // walk. The join runs from the first blob of the earlier to the last of the later: (2, 2) and
    // (3, 4) ask for (2, 4).
    for (const ViterbiStateEntry* curr = last; curr->parent != nullptr; curr = curr->parent) {
      const BLOB_CHOICE* c = curr->choice;
      const BLOB_CHOICE* p = curr->parent->choice;
      const int col = p->col(), row = c->row();
      if (ratings->valid(col, row) && ratings->Classified(col, row, kNoWildcard)) continue;
      const float rating = c->rating() + p->rating();
      const float outline = OutlineSize(scale, c->rating(), c->certainty()) +
                            OutlineSize(scale, p->rating(), p->certainty());
      const float d = last->outline_size - outline;
      // With a ratings sum of 30 and an outline of 12, a pair rated 20 with outline 7 gives (30 -
      // 20) / (12 - 7) = 2. When the pair is the whole path nothing is left outside it, and the
      // test on d avoids a division by zero.
      const float priority = d > 0.0f ? (last->ratings_sum - rating) / d : 0.0f;
      GeneratePainPoint(col, row, LM_PPTYPE_PATH, priority);
    }
  }

  // The settings and the classifier are held by reference, so both must outlive the search.
  const SegSearchSettings& settings_;
  const PieceClassifier& classifier_;
  const Dict* dict_;
  LanguageModel model_;
  WERD_RES* word_;
  int start_, end_;
  std::vector<ColumnState> states_;
  PainPointQueue queue_;
  float best_cost_ = FLT_MAX;
  // The last best path checked for ambiguities, and what was found.
  std::vector<UnicharId> checked_ids_;
  float checked_cost_ = 0.0f;
  bool no_dangerous_ambig_ = true;
  bool acceptable_ = false;
  std::vector<DangerRecord> fixpt_;
};

// Whether a choice names a character that may stand in a word (not the class of joined or
// broken pieces, nor a fragment).
bool UsableChoice(const BLOB_CHOICE& choice, const UnicharSet* charset) {
  const UnicharId id = choice.unichar_id();
  if (id == UNICHAR_JOINED || id == UNICHAR_BROKEN) return false;
  // An id the charset does not contain passes as usable; testing this first means get_fragment is
  // asked only about ids the charset has.
  return charset == nullptr || !charset->contains_unichar_id(id) ||
         charset->get_fragment(id) == nullptr;
}

// The first usable choice of each diagonal cell; a blob without one joins the character
// before it (or after it, at the start). Null when no cell has a usable choice.
WERD_CHOICE* ChoiceFromUsableDiagonal(const WERD_RES& word) {
  const MATRIX* ratings = word.ratings;
  // The states add up to the number of blobs whenever a choice is returned. If blobs 0 and 2 of
  // four have no usable choice, blob 1 starts with state 2 to take in the pending blob 0, blob 2
  // raises that to 3, and blob 3 gets 1. The absorbed blobs add nothing to rating or certainty.
  auto choice = std::make_unique<WERD_CHOICE>(word.uch_set, ratings->dimension());
  int pending = 0;  // blobs without a character, at the start of the word
  for (int b = 0; b < ratings->dimension(); ++b) {
    const BLOB_CHOICE* usable = nullptr;
    if (BLOB_CHOICE_LIST* list = ratings->get(b, b)) {
      BLOB_CHOICE_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list() && usable == nullptr; it.forward()) {
        if (UsableChoice(*it.data(), word.uch_set)) usable = it.data();
      }
    }
    if (usable != nullptr) {
      choice->append_unichar_id(usable->unichar_id(), 1 + pending, usable->rating(),
                                usable->certainty());
      pending = 0;
    } else if (choice->length() > 0) {
      const unsigned last = choice->length() - 1;
      choice->set_state(last, choice->state(last) + 1);
    } else {
      ++pending;
    }
  }
  if (choice->length() == 0) return nullptr;
  choice->set_permuter(PERMUTER_TOP_CHOICE);
  return choice.release();
}

}  // namespace

// Walks both readings blob by blob and compares the characters that cover the same blob. A higher
// factor is a worse one and narrows the certainty gap allowed: with equal factors the gap may
// reach 1.5, while a factor 0.1 higher gives a threshold of 0.8 - 1.5 = -0.7, so a gap of 1 drops
// the choice.
bool ChoiceIsFarWorse(const WERD_CHOICE& best, const WERD_CHOICE& choice) {
  const float threshold =
      (choice.adjust_factor() - best.adjust_factor()) * kFilterFactorScale - kFilterCertaintyMargin;
  unsigned i = 0, j = 0;
  if (choice.empty() || best.empty()) return false;
  int choice_end = static_cast<int>(choice.state(0)), best_end = static_cast<int>(best.state(0));
  for (int chunk = 0; i < choice.length() && j < best.length(); ++chunk) {
    if (choice.unichar_id(i) != best.unichar_id(j) &&
        choice.certainty(i) - best.certainty(j) < threshold) {
      return true;
    }
    // state() is the number of blobs in a character, and choice_end is the blob count up to the
    // end of the current one. The short circuit advances the index only there. With states {1, 2}
    // against {2, 1}, blob 0 compares characters 0 and 0, blob 1 compares 1 and 0, and blob 2
    // compares 1 and 1.
    if (chunk + 1 >= choice_end && ++i < choice.length()) {
      choice_end += static_cast<int>(choice.state(i));
    }
    if (chunk + 1 >= best_end && ++j < best.length()) best_end += static_cast<int>(best.state(j));
  }
  return false;
}

void FilterWordChoices(int debug_level, WERD_RES* word) {
  if (word->best_choice == nullptr || word->alternatives.length() < 2) return;
  WERD_CHOICE_IT it(&word->alternatives);
  int index = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward(), ++index) {
    // best_choice may point at an element of this list, and deleting that element would leave the
    // pointer dangling.
    if (it.data() == word->best_choice) continue;
    if (ChoiceIsFarWorse(*word->best_choice, *it.data())) {
      if (debug_level >= 2) tprintf("Discarding bad choice #%d\n", index);
      delete it.extract();
    }
  }
}

SegSearchSettings SegSearchSettings::FromParams(const EngineParams& params) {
  SegSearchSettings s;
  // At least 1, because the diagonal itself needs a band of one. max_blobs_per_search is not taken
  // from the parameters here and keeps its default.
  s.max_join_chunks = std::max(1, static_cast<int>(params.wordrec_max_join_chunks));
  s.enable_assoc = params.wordrec_enable_assoc;
  s.max_pain_points = params.segsearch_max_pain_points;
  s.max_futile_classifications = params.segsearch_max_futile_classifications;
  s.max_choices = params.velledit_truncate_wordchoice_log;
  s.debug_level = params.segsearch_debug_level;
  s.chop_enable = params.chop_enable;
  s.allowable_badness = params.stopper_allowable_character_badness;
  s.chop = ChopSettings::FromParams(params);
  LanguageModelSettings& lm = s.language_model;
  lm.penalty_non_freq_dict_word = params.language_model_penalty_non_freq_dict_word;
  lm.penalty_non_dict_word = params.language_model_penalty_non_dict_word;
  lm.penalty_case = params.language_model_penalty_case;
  lm.penalty_punc = params.language_model_penalty_punc;
  lm.penalty_script = params.language_model_penalty_script;
  lm.penalty_font = static_cast<float>(params.language_model_penalty_font);
  lm.xheight_penalty_subscripts = static_cast<float>(params.xheight_penalty_subscripts);
  lm.xheight_penalty_inconsistent = static_cast<float>(params.xheight_penalty_inconsistent);
  lm.penalty_chartype = params.language_model_penalty_chartype;
  lm.penalty_increment = params.language_model_penalty_increment;
  lm.min_compound_length = params.language_model_min_compound_length;
  lm.viterbi_list_max_num_prunable = params.language_model_viterbi_list_max_num_prunable;
  lm.viterbi_list_max_size = params.language_model_viterbi_list_max_size;
  lm.max_char_wh_ratio = params.segsearch_max_char_wh_ratio;
  lm.fixed_pitch = params.assume_fixed_pitch_char_segment;
  const double rating_scale = params.rating_scale;
  // A zero rating_scale yields 0 in place of a division by zero. With certainty_scale 20 and
  // rating_scale 1.5 the result is about -13.3.
  lm.rating_cert_scale =
      rating_scale != 0.0 ? static_cast<float>(-params.certainty_scale / rating_scale) : 0.0f;
  lm.debug_level = params.language_model_debug_level;
  lm.ngram_on = params.language_model_ngram_on;
  lm.ngram_order = params.language_model_ngram_order;
  lm.ngram_small_prob = params.language_model_ngram_small_prob;
  lm.ngram_nonmatch_score = params.language_model_ngram_nonmatch_score;
  lm.ngram_scale_factor = params.language_model_ngram_scale_factor;
  lm.ngram_rating_factor = params.language_model_ngram_rating_factor;
  lm.ngram_use_only_first_utf8_step = params.language_model_ngram_use_only_first_uft8_step;
  lm.use_sigmoidal_certainty = params.language_model_use_sigmoidal_certainty;
  lm.certainty_scale = params.certainty_scale;
  lm.segment_penalty_dict_frequent_word =
      static_cast<float>(params.segment_penalty_dict_frequent_word);
  lm.segment_penalty_dict_case_ok = static_cast<float>(params.segment_penalty_dict_case_ok);
  lm.segment_penalty_dict_case_bad = static_cast<float>(params.segment_penalty_dict_case_bad);
  lm.segment_penalty_dict_nonword = static_cast<float>(params.segment_penalty_dict_nonword);
  return s;
}

// gaps[i - 1] lies before blob i, so n gaps mean n + 1 blobs. A range over the limit is cut at its
// widest gap, the leftmost on a tie: {2, 9, 3, 9} with limit 3 gives (0, 2) and (2, 5). The ranges
// come out in order and without holes, which SearchWord relies on when it joins their readings.
std::vector<std::pair<int, int>> SplitSearchRanges(const std::vector<int>& gaps, int max_blobs) {
  // With a limit of 0, a range of one blob would be cut into an empty range and itself, without
  // end.
  max_blobs = std::max(1, max_blobs);
  std::vector<std::pair<int, int>> ranges;
  // Explicit stack of ranges still to cut, so a word of any length needs no recursion.
  std::vector<std::pair<int, int>> todo = {{0, static_cast<int>(gaps.size()) + 1}};
  while (!todo.empty()) {
    const auto [start, end] = todo.back();
    todo.pop_back();
    if (end - start <= max_blobs) {
      ranges.emplace_back(start, end);
      continue;
    }
    int split = start + 1;
    for (int i = start + 1; i < end; ++i) {
      if (gaps[i - 1] > gaps[split - 1]) split = i;
    }
    // Right half first on the stack so the left half comes out first.
    todo.emplace_back(split, end);
    todo.emplace_back(start, split);
  }
  return ranges;
}

// Prepares the matrix, cuts poor blobs, searches each range, and may cut and search again before
// the paths become the word's choices. If a single range has no path, the whole word falls back to
// its diagonal. On true the word has a best choice with its segmentation, box word and reject map
// brought into line.
bool SearchWord(const SegSearchSettings& settings, const PieceClassifier& classifier, Dict* dict,
                WERD_RES* word) {
  if (word->chopped_word == nullptr || word->chopped_word->NumBlobs() == 0) return false;
  const bool end_of_line = word->word != nullptr && word->word->flag(W_EOL);
  // The last word of a line may end in a hyphen; the first of the next continues a pending
  // hyphenated word.
  if (dict != nullptr) dict->ResetHyphenVars(end_of_line);
  const int blobs = word->chopped_word->NumBlobs();
  if (word->ratings == nullptr || word->ratings->dimension() != blobs) {
    word->ClearRatings();
    word->ratings = new MATRIX(blobs, settings.max_join_chunks);
  }
  word->ratings->IncreaseBandSize(settings.max_join_chunks);
  if (static_cast<int>(word->chunk_widths.size()) != blobs) word->SetupChunkWidthsAndGaps();
  MATRIX* ratings = word->ratings;
  // Cell (0, 0) stands for the whole diagonal: a caller that fills it must fill the others too,
  // because they are not classified here then.
  if (ratings->get(0, 0) == nullptr) {
    for (int b = 0; b < blobs; ++b) {
      BLOB_CHOICE_LIST* choices = classifier(b, b);
      StoreChoices(b, b, choices != nullptr ? choices : new BLOB_CHOICE_LIST, ratings);
    }
  }
  // This has to come before the ranges are made, as it can change the blob count; blobs keeps the
  // old count from here on.
  if (settings.chop_enable) ChopWorstBlobs(settings.chop, classifier, word);
  word->DropChoices();
  // Search; while a best path is untrusted because a known confusion reads one blob as what
  // would be several characters of a dictionary word, cut that blob and search again.
  std::vector<std::unique_ptr<RangeSearch>> searches;
  std::vector<int> failed;  // blobs whose cut was refused
  for (int round = 0;; ++round) {
    searches.clear();
    for (const auto& [start, end] :
         SplitSearchRanges(word->chunk_gaps, settings.max_blobs_per_search)) {
      searches.push_back(
          std::make_unique<RangeSearch>(settings, classifier, dict, word, start, end));
      searches.back()->Run();
    }
    // Rounds 0 to 15 may cut, so a word gets at most 16 of these cuts. The test follows the search
    // so that the blobs of the last cut are searched too.
    if (!settings.chop_enable || dict == nullptr || round >= kMaxAmbigChopRounds ||
        word->ratings->dimension() >= settings.chop.max_columns) {
      break;
    }
    std::vector<int> candidates;
    for (auto& search : searches) {
      if (search->Paths().empty() || search->acceptable()) continue;
      for (const DangerRecord& record : search->fixpt()) {
        if (record.dangerous && record.correct_is_ngram && record.begin + 1 == record.end &&
            std::find(failed.begin(), failed.end(), record.begin) == failed.end()) {
          candidates.push_back(record.begin);
        }
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    bool chopped = false;
    // The first cut that succeeds ends the loop, because the remaining candidates and the paths
    // behind them use the old blob numbers.
    for (int b : candidates) {
      if (settings.debug_level > 0) {
        tprintf("blob_number from fixpt = %d of %d\n", b, word->chopped_word->NumBlobs());
      }
      if (!ChopBlob(settings.chop, b, word)) {
        failed.push_back(b);
        continue;
      }
      // Blob b is now b and b + 1, so refused blobs to its right move up: {2, 7} becomes {2, 8}
      // after a cut at 4. Without this a refused blob would be tried again and another one
      // skipped.
      for (int& f : failed) {
        if (f > b) ++f;
      }
      ClassifyChoppedHalves(classifier, b, word);
      chopped = true;
      break;
    }
    if (!chopped) break;
  }
  std::unique_ptr<WERD_CHOICE> joined;
  std::vector<WERD_CHOICE*> single_range_choices;
  bool complete = true;
  for (auto& search : searches) {
    const auto& paths = search->Paths();
    if (paths.empty()) {
      complete = false;
      break;
    }
    if (searches.size() == 1) {
      // With one range, several complete paths can become choices, best first, and at least one is
      // taken even if max_choices is 0. The ambiguity flag is set on the front choice alone, as
      // the check looks at the best path.
      const int count = std::min(static_cast<int>(paths.size()), std::max(1, settings.max_choices));
      for (int i = 0; i < count; ++i) {
        single_range_choices.push_back(search->model().ConstructWord(*paths[i], word->uch_set));
      }
      if (!single_range_choices.empty()) {
        single_range_choices.front()->set_dangerous_ambig_found(!search->NoDangerousAmbigFound());
      }
      break;
    }
    std::unique_ptr<WERD_CHOICE> part(search->model().ConstructWord(*paths.front(), word->uch_set));
    const bool dangerous = !search->NoDangerousAmbigFound();
    if (joined == nullptr) {
      joined = std::move(part);
      joined->set_dangerous_ambig_found(dangerous);
      continue;
    }
    // Several ranges yield one reading, made of each range's best path. Ratings add up and the
    // lowest certainty holds: 12 and 8 with -3 and -5 give 20 and -5. Both are worked out before
    // the characters are appended with a rating of zero, and set afterwards.
    const float rating = joined->rating() + part->rating();
    const float certainty = std::min(joined->certainty(), part->certainty());
    for (unsigned i = 0; i < part->length(); ++i) {
      joined->append_unichar_id(part->unichar_id(i), static_cast<int>(part->state(i)), 0.0f,
                                part->certainty(i));
    }
    joined->set_rating(rating);
    joined->set_certainty(certainty);
    // A part's permuter speaks only for that part, so the joined reading is marked as a plain top
    // choice.
    joined->set_permuter(PERMUTER_TOP_CHOICE);
    joined->set_dangerous_ambig_found(joined->dangerous_ambig_found() || dangerous);
  }
  if (complete && joined != nullptr) single_range_choices.push_back(joined.release());
  if (!complete || single_range_choices.empty()) {
    for (WERD_CHOICE* choice : single_range_choices) delete choice;
    WERD_CHOICE* fallback = ChoiceFromUsableDiagonal(*word);
    if (fallback != nullptr) {
      word->OfferRawChoice(fallback);
      word->OfferChoice(1, false, fallback);
    } else {
      word->ChoiceFromDiagonal(PERMUTER_TOP_CHOICE);
    }
  } else {
    if (dict != nullptr && end_of_line) {
      // Keep a word broken at the line end for the next line, or clear what was pending.
      const auto& paths = searches.back()->Paths();
      const ViterbiStateEntry* last = paths.empty() ? nullptr : paths.front().get();
      const WERD_CHOICE* best = single_range_choices.front();
      // The word is carried over when its last character is a hyphen that follows at least one
      // other and the best path still has dictionary support. The parent entry is the state before
      // the hyphen, so its positions are where the next line picks up. A word searched in several
      // ranges has no single path to continue, and clears what was pending.
      const bool continues = last != nullptr && last->parent != nullptr && last->has_dict &&
                             searches.size() == 1 && best->length() > 1 &&
                             dict->hyphen_unichar_id() >= 0 &&
                             word->uch_set->normed_ids(best->unichar_id(best->length() - 1)) ==
                                 std::vector<UnicharId>{dict->hyphen_unichar_id()};
      if (continues) {
        dict->SetHyphenWord(best->unichar_ids(), best->rating(), last->parent->positions);
      } else {
        dict->ResetHyphenVars(true);
      }
    }
    // The hyphen step has to read the choices before they are handed to the word here.
    for (WERD_CHOICE* choice : single_range_choices) {
      word->OfferRawChoice(choice);
      word->OfferChoice(std::max(1, settings.max_choices), settings.debug_level > 0, choice);
    }
  }
  if (word->best_choice == nullptr) return false;
  // Filtering waits until all choices have been offered, since each is measured against the final
  // best one.
  FilterWordChoices(settings.debug_level, word);
  if (settings.debug_level > 0) {
    WERD_CHOICE_IT it(&word->alternatives);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      const WERD_CHOICE* choice = it.data();
      std::string text;
      for (unsigned i = 0; i < choice->length(); ++i) {
        text += word->uch_set->text_of(choice->unichar_id(i));
      }
      tprintf("Choice \"%s\" rating %.2f certainty %.2f permuter %s\n", text.c_str(),
              choice->rating(), choice->certainty(), choice->permuter_name());
    }
  }
  word->best_segmentation.clear();
  word->RebuildBestState();
  word->SetupBoxWord();
  // The map has one entry per character, not per blob, because a character may span several blobs.
  word->reject_map.initialise(static_cast<int16_t>(word->best_choice->length()));
  return true;
}

}  // namespace vellacore

namespace vellacore {

bool AdaptableWord(const WERD_RES& word, float case_ok_factor) {
  const WERD_CHOICE* best = word.best_choice;
  if (best == nullptr || best->length() < 1 || best->length() > kMaxAdaptableWordLength) {
    return false;
  }
  // Learning needs one rebuilt blob for each character, so a word with any other count is refused.
  if (word.rebuilt_word == nullptr ||
      word.rebuilt_word->NumBlobs() != static_cast<int>(best->length())) {
    return false;
  }
  // A lower factor is better. The best choice must lie at or below the threshold and every
  // alternative strictly above it, so a single rival of comparable quality is enough to refuse the
  // word.
  const float threshold = case_ok_factor + kAdaptableFactorMargin;
  if (best->adjust_factor() > threshold) return false;
  // Learning needs the reading to stand out: every other choice must be a worse kind of word.
  WERD_CHOICE_IT it(const_cast<WERD_CHOICE_LIST*>(&word.alternatives));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data() != best && it.data()->adjust_factor() <= threshold) return false;
  }
  return true;
}

}  // namespace vellacore
