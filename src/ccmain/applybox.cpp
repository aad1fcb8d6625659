// applybox.cpp: applying box files to the page's blobs (see applybox.h).
#include "ccmain/applybox.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "ccmain/vellacoreclass.h"
#include "ccstruct/boxread.h"
#include "ccstruct/statistc.h"
#include "ccutil/tprintf.h"
#include "wordrec/chop.h"

namespace vellacore {

namespace {

// Ratings of the placeholder choices given to every blob before boxes are applied.
constexpr float kFakeBlobRating = 127.0f;
// Makes the ratings fall from left to right, 127, 126.875, 126.75 and so on, so that blobs which
// are otherwise equal are cut in reading order.
constexpr float kFakeBlobRatingStep = 0.125f;
// Boxes overlapping their neighbour by more than this must fit the blobs this closely.
constexpr int kMaxBoxOverlap = 3;
// Longest blob run classified as one character in the word mode's segmentation.
constexpr int kMaxPieceBlobs = 4;
// Steps of the segmentation search before it settles for the best match found so far (a word
// of many blobs with ambiguous choices would otherwise take exponential time).
constexpr int64_t kMaxSegmentationSteps = 100000;
// A word is cut into at most this many pieces per blob (a bound for pathological shapes; the
// ratings stop real blobs after a few levels of cuts).
constexpr int kMaxPiecesPerBlob = 32;

int ApplyboxDebug(const Vellacore& engine) { return engine.engine_params().applybox_debug; }

// Brings every row's x-height within 1/8 of the page's median x-height.
void EvenOutXHeights(const Vellacore& engine, BLOCK_LIST* blocks) {
  BLOCK_IT block_it(blocks);
  if (block_it.empty()) return;
  const int range = std::max(1, static_cast<int>(block_it.data()->bounding_box().height()));
  // The first block's height sets the histogram's range, with at least one bucket even for a flat
  // block.
  IntHistogram heights(0, range - 1);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_IT row_it(block_it.data()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      heights.add(static_cast<int32_t>(std::lround(row_it.data()->x_height())));
    }
  }
  // Without rows there is no median to compare with.
  if (heights.get_total() == 0) return;
  const double median = heights.median();
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_IT row_it(block_it.data()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW* row = row_it.data();
      // With a median of 40 the limit is 5: rows from 35 to 45 keep their own x-height, while 46
      // is replaced by 40 itself, not by the nearest limit.
      if (std::fabs(row->x_height() - median) > median / 8) {
        if (ApplyboxDebug(engine) > 0) {
          tprintf("row xheight=%g, but median xheight = %g\n", row->x_height(), median);
        }
        row->set_x_height(static_cast<float>(median));
      }
    }
  }
}

// Sets the word up for recognition and cuts its blobs at their best seams, as far as they
// can be cut, so that touching characters fall into separate pieces for the boxes to gather.
// Every piece gets a placeholder choice; the correct texts start empty.
void ChopWordFully(Vellacore* engine, WERD_RES* word, ROW* row, BLOCK* block) {
  const EngineParams& params = engine->engine_params();
  // When the set-up fails, no box word or correct texts are made here. ResegmentCharBox passes
  // over a word without a box word, and FinishBoxedPage deletes one without labels.
  if (!word->SetUpWord(engine->unicharset(), engine, engine->pix_binary(),
                       engine->ocr_engine_mode(), nullptr, params.classify_bln_numeric_mode,
                       params.textord_use_cjk_fp_model, params.poly_allow_detailed_fx, row,
                       block)) {
    word->CloneChoppedToRebuild();
    return;
  }
  if (params.chop_debug) {
    tprintf("Maximally chopping word at:");
    word->word->bounding_box().print();
  }
  // Placeholder ratings: the piece to cut next is the worst rated one that is still
  // uncertain, so every blob is cut before any of its pieces, and a piece stops being cut
  // once its rating (divided by e per cut) is no longer uncertain.
  std::vector<float> ratings;
  // Ratings, certainties and ids run parallel to the chopped blobs. Each cut must insert into all
  // three at the same place, because the index found here is also the one handed to ChopBlob.
  std::vector<float> certainties;
  std::vector<UnicharId> ids;  // 0 for the blobs, counting up from 1 for the pieces cut off
  for (int b = 0; b < word->chopped_word->NumBlobs(); ++b) {
    ratings.push_back(kFakeBlobRating - kFakeBlobRatingStep * b);
    certainties.push_back(-ratings.back());
    ids.push_back(0);
  }
  // With fixed pitch segmentation assumed, the blobs stay whole and each gets one placeholder
  // choice.
  if (!params.assume_fixed_pitch_char_segment) {
    const ChopSettings settings = ChopSettings::FromParams(params);
    const int max_pieces = kMaxPiecesPerBlob * static_cast<int>(ratings.size());
    // Lowered to the rating of a piece that could not be cut. The strict comparison below then
    // leaves that piece out, while the halves of later cuts, rated lower still, remain candidates.
    // This is what ends the loop when nothing more can be cut.
    float ceiling = FLT_MAX;
    UnicharId next_id = 1;
    while (static_cast<int>(ratings.size()) < max_pieces) {
      int worst = -1;
      for (int b = 0; b < static_cast<int>(ratings.size()); ++b) {
        // A blob rated 127 falls to about 46.7 after one cut, 17.2 after two and 6.3 after three.
        // Its certainty is the negated value, so cutting stops once that is no longer below the
        // threshold.
        if (ratings[b] < ceiling && certainties[b] < settings.certainty_threshold &&
            (worst < 0 || ratings[b] > ratings[worst])) {
          worst = b;
        }
      }
      if (worst < 0) break;
      if (!ChopBlob(settings, worst, word)) {
        ceiling = ratings[worst];
        continue;
      }
      // The halves are separate rings; a split without points marks the seam as a cut
      // inside a blob rather than a boundary between blobs.
      Seam* seam = word->seams[worst];
      // FindTextSegmentation depends on this mark: its fallback counts pieces joined by a seam
      // with splits as one part.
      if (!seam->HasAnySplits()) seam->AddSplit(Split());
      const float rating = ratings[worst] / static_cast<float>(M_E);
      ratings[worst] = rating;
      certainties[worst] = -rating;
      // The right half is rated one step below the left, so the left half is the next of the two
      // to be cut.
      ratings.insert(ratings.begin() + worst + 1, rating - kFakeBlobRatingStep);
      certainties.insert(certainties.begin() + worst + 1, -rating);
      ids.insert(ids.begin() + worst + 1, next_id++);
    }
  }
  std::vector<BLOB_CHOICE*> choices;
  for (size_t b = 0; b < ratings.size(); ++b) {
    choices.push_back(
        new BLOB_CHOICE(ids[b], ratings[b], certainties[b], -1, 0.0f, 0.0f, 0.0f, BCC_FAKE));
  }
  word->CloneChoppedToRebuild();
  word->SetupBoxWord();
  word->FakeClassify(static_cast<int>(ratings.size()), choices);
  // One text per piece, matching the box word's length. An empty text means that no box has
  // claimed the piece yet.
  word->truth_text.assign(ratings.size(), std::string());
}

// The character of a correct text (its first space-separated piece); a text the character set
// lacks is reported (when asked) and stands as the placeholder id 0.
UnicharId BoxTextId(const UnicharSet& charset, const std::string& text, bool report) {
  // Without a space, find gives npos and substr keeps the whole text; "ab c" gives "ab".
  const std::string piece = text.substr(0, text.find(' '));
  const UnicharId id = charset.id_of(piece);
  if (id != INVALID_UNICHAR_ID) return id;
  if (report) tprintf("APPLY_BOXES: '%s' is not in the character set\n", piece.c_str());
  return 0;
}

void PrintBox(const char* label, const TBOX& box) {
  tprintf("%s", label);
  box.print();
}

}  // namespace

// The overlap must reach half of the smaller extent in both directions. Widths of 10 and 40 need 5
// shared columns. Measuring against the smaller box lets a small blob match a large box, and a
// small box match the whole block or row around it.
bool BoxesMostlyOverlap(const TBOX& a, const TBOX& b) {
  return 2 * a.x_overlap_length(b) >= std::min(a.width(), b.width()) &&
         2 * a.y_overlap_length(b) >= std::min(a.height(), b.height());
}

// Multiplies the shares of the two boxes that lie outside their overlap, so lower is better. Areas
// 100 and 200 sharing 50 give 0.5 * 0.75 = 0.375. The result is 0 as soon as one box covers the
// other, and 1 when the shared area is 0. Both areas must be positive: callers test the blob's
// area first, and ApplyBoxFile drops boxes without one.
double BoxMissRatio(const TBOX& a, const TBOX& b) {
  const double area_a = static_cast<double>(a.area());
  const double area_b = static_cast<double>(b.area());
  ASSERT_HOST(area_a > 0 && area_b > 0);
  const double overlap = static_cast<double>(a.intersection(b).area());
  return (area_a - overlap) * (area_b - overlap) / area_a / area_b;
}

// Works on the layout first and builds the results afterwards, since the results refer to the
// layout's words. In word mode it must run after the boxes have moved blobs between words. The
// page result is allocated here and handed to the caller.
PAGE_RES* PrepareBoxedPage(Vellacore* engine, BLOCK_LIST* blocks) {
  EvenOutXHeights(*engine, blocks);
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_IT row_it(block_it.data()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      WERD_IT word_it(row_it.data()->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD* word = word_it.data();
        if (word->cblob_list()->empty()) {
          // Unlinked from the row before it is deleted, and before PAGE_RES is built, so no result
          // can point at the removed word. ResegmentWordBox can leave such words behind when it
          // takes all their blobs.
          delete word_it.extract();
        } else {
          word->set_flag(W_FUZZY_SP, false);
          word->set_flag(W_FUZZY_NON, false);
        }
      }
    }
  }
  auto* page_res = new PAGE_RES(false, blocks, engine->mutable_prev_word_best_choice());
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    ChopWordFully(engine, word, it.row()->row, it.block()->block);
  }
  return page_res;
}

// Looks for the first run of unclaimed pieces in one word that fits the box, merges it into one
// character and gives it the text. Boxes are expected one after another, since each success
// shortens the word's lists and marks pieces as taken. Returns false, with the word unchanged,
// when no run fits.
bool ResegmentCharBox(const Vellacore& engine, PAGE_RES* page_res, const TBOX* previous_box,
                      const TBOX& box, const TBOX* next_box, const std::string& text) {
  const int debug = ApplyboxDebug(engine);
  if (debug > 1) tprintf("\nAPPLY_BOX: in ResegmentCharBox() for %s\n", text.c_str());
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    BoxWord* box_word = word->box_word;
    if (box_word == nullptr || !BoxesMostlyOverlap(box_word->bounding_box(), box)) continue;
    if (debug > 1) PrintBox("Checking word box:", box_word->bounding_box());
    const int length = box_word->length();
    // The box word, the correct texts and the segmentation are indexed alike below, so a word
    // where their lengths differ is passed over.
    if (static_cast<int>(word->truth_text.size()) != length ||
        static_cast<int>(word->best_segmentation.size()) != length) {
      continue;
    }
    for (int start = 0; start < length; ++start) {
      int end = start;
      while (end < length) {
        const TBOX& blob_box = box_word->BlobBox(end);
        // A piece with a text already belongs to an earlier box and ends the run.
        if (!BoxesMostlyOverlap(blob_box, box) || !word->truth_text[end].empty()) break;
        if (next_box != nullptr && blob_box.area() > 0) {
          const double current_miss = BoxMissRatio(blob_box, box);
          const double next_miss = BoxMissRatio(blob_box, *next_box);
          if (debug > 2) {
            PrintBox("Checking blob:", blob_box);
            tprintf("Current miss metric = %g, next = %g\n", current_miss, next_miss);
          }
          // The piece suits the next box better and is left for it. A tie stays with the current
          // box, as does a piece lying wholly inside it, whose miss is 0.
          if (current_miss > next_miss) break;
        }
        ++end;
      }
      if (end == start) continue;
      if (debug > 1) tprintf("Index [%d, %d) seem good.\n", start, end);
      TBOX run_box;
      for (int b = start; b < end; ++b) run_box += box_word->BlobBox(b);
      // A loose fit is accepted as long as the box is clear of its neighbours. If it overlaps one
      // by more than 3, the pieces could belong to either, so the box fails at once without trying
      // other runs or words. A gap of -3 still passes; -4 does not.
      if (!run_box.almost_equal(box, kMaxBoxOverlap)) {
        if (next_box != nullptr && box.x_gap(*next_box) < -kMaxBoxOverlap) return false;
        if (previous_box != nullptr && previous_box->x_gap(box) < -kMaxBoxOverlap) return false;
      }
      if (debug > 2) {
        tprintf("%d ", end - start);
        PrintBox("Blobs match: blob box:", run_box);
        PrintBox("Matches box:", box);
        if (next_box != nullptr) PrintBox("With next box:", *next_box);
      }
      // The merged character covers the sum of the run's piece counts. With counts {1,1,1,1} and
      // the run [1, 3), the lists become {1,2,1} and {"", text, ""}. The box word, the counts and
      // the texts shrink together, which keeps them equal in length for the next box.
      int state = 0;
      for (int b = start; b < end; ++b) state += word->best_segmentation[b];
      box_word->MergeBoxes(start, end);
      word->best_segmentation[start] = state;
      word->truth_text[start] = text;
      word->best_segmentation.erase(word->best_segmentation.begin() + start + 1,
                                    word->best_segmentation.begin() + end);
      word->truth_text.erase(word->truth_text.begin() + start + 1, word->truth_text.begin() + end);
      if (debug > 1) {
        tprintf("Best state = ");
        for (int count : word->best_segmentation) tprintf("%d ", count);
        tprintf("\nCorrect text = [[ ");
        for (const std::string& piece : word->truth_text) tprintf("%s ", piece.c_str());
        tprintf("]]\n");
      }
      return true;
    }
  }
  if (debug > 0) tprintf("FAIL!\n");
  return false;
}

// Works on the layout itself, before any page result exists: blobs that fit the box are taken out
// of their words and collected in one new word that carries the text. They may come from several
// words, and even from several rows.
bool ResegmentWordBox(const Vellacore& engine, BLOCK_LIST* blocks, const TBOX& box,
                      const TBOX* next_box, const std::string& text) {
  const int debug = ApplyboxDebug(engine);
  if (debug > 1) tprintf("\nAPPLY_BOX: in ResegmentWordBox() for %s\n", text.c_str());
  WERD* new_word = nullptr;
  ROW* new_word_row = nullptr;  // the row of its first blob
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    // Blocks, rows and words are filtered by the same overlap test, so a blob is only considered
    // if everything around it overlaps the box too.
    if (!BoxesMostlyOverlap(block->bounding_box(), box)) continue;
    ROW_IT row_it(block->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW* row = row_it.data();
      if (!BoxesMostlyOverlap(row->bounding_box(), box)) continue;
      WERD_IT word_it(row->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD* word = word_it.data();
        // A word with a text was made for an earlier box, so its blobs are not taken again. This
        // relies on ApplyBoxFile clearing all texts beforehand.
        if (!word->text().empty() || !BoxesMostlyOverlap(word->bounding_box(), box)) continue;
        if (debug > 2) PrintBox("Checking word:", word->bounding_box());
        C_BLOB_IT blob_it(word->cblob_list());
        for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
          const TBOX blob_box = blob_it.data()->bounding_box();
          if (!BoxesMostlyOverlap(blob_box, box)) continue;
          if (next_box != nullptr && blob_box.area() > 0) {
            const double current_miss = BoxMissRatio(blob_box, box);
            const double next_miss = BoxMissRatio(blob_box, *next_box);
            if (debug > 2) {
              PrintBox("Checking blob:", blob_box);
              tprintf("Current miss metric = %g, next = %g\n", current_miss, next_miss);
            }
            // Unlike the run in ResegmentCharBox, the blobs need not be neighbours, so one that
            // suits the next box better is skipped and the walk goes on.
            if (current_miss > next_miss) continue;
          }
          if (debug > 2) {
            PrintBox("Blob match: blob:", blob_box);
            PrintBox("Matches box:", box);
            if (next_box != nullptr) PrintBox("With next box:", *next_box);
          }
          if (new_word == nullptr) {
            // Made only when the first blob fits, so a failing box leaves the layout as it was.
            new_word = word->shallow_copy();
            new_word->set_text(text.c_str());
            new_word_row = row;
          }
          C_BLOB_IT new_blob_it(new_word->cblob_list());
          // The blob is moved, not copied. Its old word may end up empty and is removed later by
          // PrepareBoxedPage.
          new_blob_it.add_to_end(blob_it.extract());
        }
      }
    }
  }
  // Added after the walk, so the walk never meets the word it is filling.
  if (new_word != nullptr) {
    // The word goes to the end of the row its first blob came from, so the new words of a row
    // stand in the order of their boxes.
    WERD_IT end_it(new_word_row->word_list());
    end_it.add_to_end(new_word);
  }
  if (new_word == nullptr && debug > 0) tprintf("FAIL!\n");
  return new_word != nullptr;
}

namespace {

// Depth-first search for the segmentation of a word's blobs that spells target with the lowest
// rating sum, over the choices of blob runs (choices[start][length - 1]).
class TextSegmentationSearch {
 public:
  TextSegmentationSearch(const std::vector<std::vector<BLOB_CHOICE_LIST*>>& choices,
                         const std::vector<UnicharId>& target, const UnicharSet& charset,
                         const BoxPieceClassifier* classifier, int debug)
      : choices_(choices),
        target_(target),
        charset_(charset),
        classifier_(classifier),
        debug_(debug) {}

  // True when a segmentation was found; it is in *best.
  bool Run(std::vector<int>* best) {
    // Match reads the first target character without a check, so the target must not be empty;
    // FindTextSegmentation sees to that.
    std::vector<int> segmentation;
    Match(0, 0, 0.0f, &segmentation);
    // Stopping early is not a failure by itself: a match found before the limit is still returned.
    if (steps_ > kMaxSegmentationSteps && debug_ > 0) {
      tprintf("APPLY_BOX: segmentation search stopped after %lld steps\n",
              static_cast<long long>(kMaxSegmentationSteps));
    }
    if (best_.empty()) return false;
    *best = best_;
    return true;
  }

 private:
  // The rating of the first choice of list matching target (directly or as a dangerous
  // ambiguity), or a negative value when none does.
  float MatchRating(BLOB_CHOICE_LIST* list, UnicharId target, bool* ambiguous) const {
    // No list means that the run was not classified or got no result, so it cannot match.
    if (list == nullptr) return -1.0f;
    BLOB_CHOICE_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      const UnicharId id = it.data()->unichar_id();
      if (id == target) {
        *ambiguous = false;
        // Raised to at least 0 because the caller takes a negative value to mean no match.
        return std::max(0.0f, it.data()->rating());
      }
      // An ambiguous choice counts with its own rating, without a penalty; the flag only serves
      // the debug output.
      if (classifier_ != nullptr && classifier_->IsDangerousAmbiguity(id, target)) {
        *ambiguous = true;
        return std::max(0.0f, it.data()->rating());
      }
    }
    return -1.0f;
  }

  // Whether the blobs from blob_index can still spell the target from target_index.
  bool Feasible(int blob_index, int target_index) const {
    // Each remaining character needs between 1 and 4 blobs. Five blobs can hold two characters (2
    // <= 5 <= 8), but not one (5 > 4) and not six (6 > 5). Checking this before recursing cuts off
    // branches that could not come out even.
    const int blobs_left = static_cast<int>(choices_.size()) - blob_index;
    const int targets_left = static_cast<int>(target_.size()) - target_index;
    return targets_left <= blobs_left && blobs_left <= kMaxPieceBlobs * targets_left;
  }

  // Tries runs of 1 to 4 blobs as the current character and recurses for the rest. The
  // segmentation is shared by all levels: each pushes its length and pops it again, so the caller
  // gets it back unchanged.
  void Match(int blob_index, int target_index, float rating, std::vector<int>* segmentation) {
    const int blob_count = static_cast<int>(choices_.size());
    const int target_count = static_cast<int>(target_.size());
    for (int length = 1; length <= kMaxPieceBlobs && blob_index + length <= blob_count; ++length) {
      // The counter is shared by all levels, so once it passes the limit every level returns at
      // its next run. Returning before the push keeps the shared segmentation balanced.
      if (++steps_ > kMaxSegmentationSteps) return;
      bool ambiguous = false;
      const float piece_rating =
          MatchRating(choices_[blob_index][length - 1], target_[target_index], &ambiguous);
      if (piece_rating < 0.0f) continue;
      segmentation->push_back(length);
      const float total = rating + piece_rating;
      const bool blobs_done = blob_index + length == blob_count;
      const bool target_done = target_index + 1 == target_count;
      if (blobs_done && target_done) {
        if (debug_ > 2) {
          tprintf("Complete match, rating = %g, best=%g, seglength=%zu, best=%zu\n", total,
                  best_rating_, segmentation->size(), best_.size());
        }
        // The first complete match is taken whatever its rating. Later ones must be strictly
        // better, so on a tie the one with the shorter leading runs stays: {1,2} is tried before
        // {2,1}.
        if (best_.empty() || total < best_rating_) {
          best_ = *segmentation;
          best_rating_ = total;
        }
      } else if (!blobs_done && !target_done && Feasible(blob_index + length, target_index + 1)) {
        if (debug_ > 3) {
          tprintf("Match found for %d=%s:%s, at %d+%d, recursing...\n", target_[target_index],
                  charset_.text_of(target_[target_index]), ambiguous ? "Ambig" : "Match",
                  blob_index, length);
        }
        Match(blob_index + length, target_index + 1, total, segmentation);
        if (debug_ > 3) {
          tprintf("End recursion for %d=%s\n", target_[target_index],
                  charset_.text_of(target_[target_index]));
        }
      }
      segmentation->pop_back();
    }
  }

  // The references and the classifier pointer are borrowed, so the lists in choices may only be
  // deleted after Run has returned.
  const std::vector<std::vector<BLOB_CHOICE_LIST*>>& choices_;
  const std::vector<UnicharId>& target_;
  const UnicharSet& charset_;
  const BoxPieceClassifier* classifier_;
  int debug_;
  int64_t steps_ = 0;
  std::vector<int> best_;
  // Only meaningful once best_ is filled.
  float best_rating_ = 0.0f;
};

}  // namespace

// Searches the classifier's choices first and falls back to the word's own blobs. The word is
// changed only on success, when its segmentation and correct texts are replaced together.
bool FindTextSegmentation(const Vellacore& engine, const std::vector<UnicharId>& target,
                          WERD_RES* word, BoxPieceClassifier* classifier) {
  if (word->chopped_word == nullptr || target.empty()) return false;
  const int debug = ApplyboxDebug(engine);
  const int blob_count = word->chopped_word->NumBlobs();
  // Indexed by first blob and run length minus one. Runs that would pass the word's end stay null,
  // as does the whole table without a classifier; the search then finds nothing and the fallback
  // decides.
  std::vector<std::vector<BLOB_CHOICE_LIST*>> choices(
      blob_count, std::vector<BLOB_CHOICE_LIST*>(kMaxPieceBlobs, nullptr));
  if (classifier != nullptr) {
    for (int start = 0; start < blob_count; ++start) {
      for (int length = 1; length <= kMaxPieceBlobs && start + length <= blob_count; ++length) {
        // The end index is exclusive. The returned list belongs to this function, which deletes it
        // after the search.
        choices[start][length - 1] = classifier->ClassifyPiece(word, start, start + length);
        if (debug > 2 && choices[start][length - 1] != nullptr) {
          tprintf("%d+%d:", start, length);
          tprintf("Segment:");
          BLOB_CHOICE_IT it(choices[start][length - 1]);
          for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
            tprintf(" %s/%g", engine.unicharset().text_of(it.data()->unichar_id()),
                    it.data()->rating());
          }
          tprintf("\n");
        }
      }
    }
  }
  std::vector<int> segmentation;
  TextSegmentationSearch search(choices, target, engine.unicharset(), classifier, debug);
  const bool found = search.Run(&segmentation);
  for (auto& row : choices) {
    for (BLOB_CHOICE_LIST* list : row) delete list;
  }
  if (!found) {
    // The word's own parts: a part ends at every seam that is not a chop.
    segmentation.assign(1, 1);
    // Three pieces whose first seam is a cut and whose second is a blob boundary give {2,1}. This
    // is accepted for exactly two target characters. The limit of 4 blobs per character does not
    // apply here.
    for (const Seam* seam : word->seams) {
      if (seam != nullptr && seam->HasAnySplits()) {
        ++segmentation.back();
      } else {
        segmentation.push_back(1);
      }
    }
    if (segmentation.size() != target.size()) return false;
  }
  word->best_segmentation = segmentation;
  word->truth_text.clear();
  for (UnicharId id : target) word->truth_text.push_back(engine.unicharset().text_of(id));
  return true;
}

// Each space-separated piece of a word's text is looked up as one character: "a b" gives two
// targets, while "ab" is a single lookup. One unknown piece or a failed segmentation removes the
// whole word from the results.
void ResegmentByClassifier(const Vellacore& engine, PAGE_RES* page_res,
                           BoxPieceClassifier* classifier) {
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    const std::string text = word->word->text();
    // Words that no box claimed are left for FinishBoxedPage, which deletes them for having no
    // labels.
    if (text.empty()) continue;
    std::vector<UnicharId> target;
    bool known = true;
    size_t position = 0;
    while (position < text.size()) {
      if (text[position] == ' ') {
        ++position;
        continue;
      }
      size_t end = text.find(' ', position);
      if (end == std::string::npos) end = text.size();
      const std::string piece = text.substr(position, end - position);
      const UnicharId id = engine.unicharset().id_of(piece);
      if (id == INVALID_UNICHAR_ID) {
        tprintf("APPLY_BOX: FAILURE: can't find class_id for '%s'\n", piece.c_str());
        known = false;
        break;
      }
      target.push_back(id);
      position = end;
    }
    if (!known) {
      it.DeleteWord();
      continue;
    }
    if (!FindTextSegmentation(engine, target, word, classifier)) {
      tprintf("APPLY_BOX: FAILURE: can't find segmentation for '%s'\n", text.c_str());
      it.DeleteWord();
    }
  }
}

// Makes two passes: the first deletes words without labels and records the correct texts as each
// word's choice, the second rebuilds the words that remain. The line flags come last because they
// depend on which words were kept.
void FinishBoxedPage(const Vellacore& engine, PAGE_RES* page_res) {
  const int debug = ApplyboxDebug(engine);
  int good_blobs = 0;
  int unlabelled_blobs = 0;
  int words_with_unlabelled = 0;
  int deleted_words = 0;
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    int labelled = 0;
    int unlabelled = 0;
    for (const std::string& text : word->truth_text) (text.empty() ? unlabelled : labelled)++;
    // A word with at least one label is kept, and its unlabelled characters get the id 0. Lists of
    // different length are rejected because they are indexed together below.
    if (labelled == 0 || word->best_segmentation.size() != word->truth_text.size()) {
      if (debug > 0) {
        tprintf("APPLY_BOXES: Unlabelled word at :");
        word->word->bounding_box().print();
      }
      it.DeleteWord();
      ++deleted_words;
      continue;
    }
    good_blobs += labelled;
    if (unlabelled > 0) {
      unlabelled_blobs += unlabelled;
      ++words_with_unlabelled;
    }
    auto* choice = new WERD_CHOICE(word->uch_set, static_cast<int>(word->best_segmentation.size()));
    for (size_t i = 0; i < word->best_segmentation.size(); ++i) {
      const UnicharId id = word->uch_set != nullptr && !word->truth_text[i].empty()
                               ? BoxTextId(*word->uch_set, word->truth_text[i], false)
                               : 0;
      // The piece count tells the rebuild how many chopped blobs belong to this character. All
      // characters get the same rating and certainty, whatever the shape.
      choice->append_unichar_id(id, word->best_segmentation[i], 1.0f, -1.0f);
    }
    choice->set_permuter(PERMUTER_TOP_CHOICE);
    word->LogNewRawChoice(choice);
    word->LogNewCookedChoice(1, false, choice);
  }
  // Rebuild the kept words and mark the ends of their rows.
  std::vector<std::pair<WERD_RES*, ROW_RES*>> words;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    word->RebuildBestState();
    // A character gathered from cut pieces is one shape again: its features (box training)
    // must not see the cuts.
    for (PolygonBlob* blob : word->rebuilt_word->blobs) HideCutEdges(blob);
    word->SetupBoxWord();
    words.emplace_back(word, it.row());
  }
  for (size_t w = 0; w < words.size(); ++w) {
    WERD* layout_word = words[w].first->word;
    // Compares the rows of neighbouring kept words. For rows A, A, B the first and third begin a
    // line, and the second and third end one; a word alone in its row gets both flags.
    layout_word->set_flag(W_BOL, w == 0 || words[w - 1].second != words[w].second);
    layout_word->set_flag(W_EOL, w + 1 == words.size() || words[w + 1].second != words[w].second);
  }
  if (debug > 0) {
    tprintf("   Found %d good blobs.\n", good_blobs);
    if (unlabelled_blobs > 0) {
      tprintf("   Leaving %d unlabelled blobs in %d words.\n", unlabelled_blobs,
              words_with_unlabelled);
    }
    if (deleted_words > 0) tprintf("   %d remaining unlabelled words deleted.\n", deleted_words);
  }
}

// In character mode the page is chopped first and the boxes then gather the pieces. In word mode
// the boxes first regroup the layout's blobs into words, and only then is the page prepared and
// segmented by the classifier. Returns null, with the blocks untouched, when the box file cannot
// be read; otherwise the caller receives the page result.
PAGE_RES* ApplyBoxFile(Vellacore* engine, const std::string& image_path, bool word_mode,
                       BLOCK_LIST* blocks, BoxPieceClassifier* classifier) {
  LayoutParamsScope layout_scope(&engine->layout_params());
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  std::vector<int> line_numbers;
  if (!ReadBoxFile(engine->engine_params().applybox_page, true, image_path, &boxes, &texts, nullptr,
                   &line_numbers)) {
    return nullptr;
  }
  // Left null in word mode because the boxes are about to move blobs and add words, which a result
  // built now would not reflect.
  PAGE_RES* page_res = word_mode ? nullptr : PrepareBoxedPage(engine, blocks);
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_IT row_it(block_it.data()->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      WERD_IT word_it(row_it.data()->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        // Word texts mark words as claimed by a box in word mode, so texts left from before must
        // go.
        word_it.data()->set_text("");
      }
    }
  }
  // Boxes without an area can match nothing (and have no miss ratio): report and drop them.
  std::vector<size_t> usable;
  for (size_t b = 0; b < boxes.size(); ++b) {
    if (boxes[b].area() > 0) {
      usable.push_back(b);
    } else {
      tprintf("APPLY_BOXES: boxfile line %d/%s ((%d,%d),(%d,%d)): %s\n", line_numbers[b],
              texts[b].c_str(), boxes[b].left(), boxes[b].bottom(), boxes[b].right(),
              boxes[b].top(), "Box has no area; skipped");
    }
  }
  int failures = 0;
  for (size_t u = 0; u < usable.size(); ++u) {
    const size_t b = usable[u];
    const TBOX* previous = u > 0 ? &boxes[usable[u - 1]] : nullptr;
    const TBOX* next = u + 1 < usable.size() ? &boxes[usable[u + 1]] : nullptr;
    const bool ok = word_mode
                        ? ResegmentWordBox(*engine, blocks, boxes[b], next, texts[b])
                        : ResegmentCharBox(*engine, page_res, previous, boxes[b], next, texts[b]);
    // A failed box is counted and reported, and the remaining boxes are still applied.
    if (!ok) {
      ++failures;
      tprintf("APPLY_BOXES: boxfile line %d/%s ((%d,%d),(%d,%d)): %s\n", line_numbers[b],
              texts[b].c_str(), boxes[b].left(), boxes[b].bottom(), boxes[b].right(),
              boxes[b].top(), "FAILURE! Couldn't find a matching blob");
    }
  }
  if (word_mode) {
    page_res = PrepareBoxedPage(engine, blocks);
    ResegmentByClassifier(*engine, page_res, classifier);
  }
  if (ApplyboxDebug(*engine) > 0) {
    tprintf("APPLY_BOXES:\n");
    tprintf("   Boxes read from boxfile:  %6d\n", static_cast<int>(boxes.size()));
    // Boxes skipped for having no area are included in the number read, but not in the failures.
    if (failures > 0) tprintf("   Boxes failed resegmentation:  %6d\n", failures);
  }
  FinishBoxedPage(*engine, page_res);
  return page_res;
}

// Replaces each word's choices by one built from its correct texts. Unlike in FinishBoxedPage,
// texts the character set lacks are reported, and rating and certainty are 0. Words without a
// character set keep their choices.
void WordsFromBoxText(PAGE_RES* page_res) {
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (word->uch_set == nullptr) continue;
    // The shorter list sets the count, so a mismatch cannot read past either end.
    const size_t count = std::min(word->truth_text.size(), word->best_segmentation.size());
    auto* choice = new WERD_CHOICE(word->uch_set);
    for (size_t i = 0; i < count; ++i) {
      choice->append_unichar_id(BoxTextId(*word->uch_set, word->truth_text[i], true),
                                word->best_segmentation[i], 0.0f, 0.0f);
    }
    // The old choices must go before the new one is logged; the other way round, the new choice
    // would be dropped with them.
    word->DropChoices();
    word->LogNewRawChoice(choice);
    word->LogNewCookedChoice(1, false, choice);
  }
}

}  // namespace vellacore
