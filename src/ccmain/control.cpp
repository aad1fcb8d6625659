// control.cpp: the recognition passes (Vellacore::RecognizeAllWords and RecognitionPasses).
//
// Notes:
//   (1) Languages compete per word: the language chosen last is tried first, and the others are
//       tried once each, in order (main engine first), only while the best words are not all
//       acceptable.
//   (2) Word boxes handed to the progress callback are page coordinates (bottom-left origin).
#include "ccmain/control.h"

#include <allheaders.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <vellacore/ocrclass.h>
#include "ccmain/docqual.h"
#include "ccmain/fixspace.h"
#include "ccmain/linerec.h"
#include "ccmain/output.h"
#include "ccmain/reject.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/engineparams.h"
#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"
#include "classify/classify.h"
#include "dict/dict.h"
#include "lstm/lstmrecognizer.h"
#include "wordrec/corrections.h"
#include "wordrec/diacritics.h"
#include "wordrec/perblobword.h"
#include "wordrec/segsearch.h"
#include "wordrec/superscript.h"

namespace vellacore {

namespace {

// These three values are ordered: EngineMode takes anything below the first or above the last as
// unset.
constexpr int kLegacyOnly = 0;
constexpr int kNeuralOnly = 1;
constexpr int kCombined = 2;

// Relies on the enum order: every value from PERMUTER_USER_PATTERN to PERMUTER_COMPOUND, both ends
// included, counts as a dictionary reading.
bool IsDictionaryPermuter(int permuter) {
  return permuter >= PERMUTER_USER_PATTERN && permuter <= PERMUTER_COMPOUND;
}

// Whether a reading is a run of one character: one character makes more than half of it. A
// word layout took for a repeated character (a leader, a rule of dashes) whose reading is not
// such a run is a word of different letters that only looked alike (x-height letters in a line
// of tall formula characters); forcing one character on all of it would lose the word.
bool ReadsAsRun(const WERD_CHOICE* choice) {
  if (choice == nullptr || choice->empty()) return false;
  std::map<UnicharId, unsigned> counts;
  unsigned most = 0;
  for (unsigned i = 0; i < choice->length(); ++i) {
    most = std::max(most, ++counts[choice->unichar_id(i)]);
  }
  return 2 * most > choice->length();
}

// An empty choice also gives true, so a caller that cares must test for emptiness itself, as
// RecognizeAllWords does.
bool AllSpaces(const WERD_CHOICE& choice) {
  for (unsigned i = 0; i < choice.length(); ++i) {
    if (choice.unichar_id(i) != UNICHAR_SPACE) return false;
  }
  return true;
}

// The shared length must reach half of the smaller box in both directions. With widths 10 and 40
// and a shared width of 5, 2 * 5 >= 10 holds; with 4 it fails. Measuring against the smaller box
// lets a small word inside a large target pass.
bool MainlyOverlaps(const TBOX& a, const TBOX& b) {
  if (a.null_box() || b.null_box() || !a.overlap(b)) return false;
  return 2 * a.x_overlap_length(b) >= std::min(a.width(), b.width()) &&
         2 * a.y_overlap_length(b) >= std::min(a.height(), b.height());
}

// Right edge of words[index] and left edge of the word after it.
void WordEdges(const WordList& words, size_t index, int* right, int* next_left) {
  *right = -INT_MAX;
  *next_left = INT_MAX;
  // Past the end the extreme values stay, so an exhausted list sets no limit in the gap test and
  // the other list alone decides where a span ends.
  if (index < words.size()) {
    *right = words[index]->word->bounding_box().right();
    if (index + 1 < words.size()) *next_left = words[index + 1]->word->bounding_box().left();
  }
}

// Summary of a run of words: the rating is a sum, the certainty is the lowest one met and is
// capped at 0 by its start value. `bad` means that the run is empty or has a word without a
// choice, `valid` that no choice seen came from outside the dictionaries.
struct SpanScore {
  float rating = 0.0f;
  float certainty = 0.0f;
  bool bad = false;
  bool valid = true;
};

SpanScore ScoreWordSpan(const WordList& words, size_t first, size_t end) {
  SpanScore score;
  // An empty span is bad, so it loses to any span that is not; this is how the first language
  // fills an empty best list.
  if (end <= first) {
    score.bad = true;
    score.valid = false;
    return score;
  }
  for (size_t i = first; i < end && i < words.size(); ++i) {
    const WERD_CHOICE* choice = words[i]->best_choice;
    if (choice == nullptr) {
      // `valid` stays untouched here, which does no harm because ChooseBetterWords looks at `bad`
      // before it looks at `valid`.
      score.bad = true;
      continue;
    }
    score.rating += choice->rating();
    score.certainty = std::min(score.certainty, choice->certainty());
    if (!IsDictionaryPermuter(choice->permuter())) score.valid = false;
  }
  return score;
}

// The word's box word, made from what the word holds when recognition left none.
void EnsureBoxWord(WERD_RES* word, const BLOCK* block) {
  if (word->box_word != nullptr) return;
  if (word->rebuilt_word != nullptr || word->chopped_word != nullptr) word->SetupBoxWord();
  if (word->box_word != nullptr) return;
  word->box_word = new BoxWord;
  if (word->word == nullptr) return;
  C_BLOB_IT it(word->word->cblob_list());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    word->box_word->AppendBox(BoxWord::ImageBox(block, it.data()->bounding_box()));
  }
}

// Stand-in for layout analysis' clean-up of single-row modes: in the modes that read one line
// or less (7 to 10 and 13), only the row with the best mean word certainty is kept.
void CleanupSingleRowResult(int pageseg_mode, PAGE_RES* page_res) {
  // Every other mode leaves the page as it is.
  const bool single_row = (pageseg_mode >= 7 && pageseg_mode <= 10) || pageseg_mode == 13;
  if (!single_row) return;
  PAGE_RES_IT it(page_res);
  ROW_RES* best_row = nullptr;
  float best_mean = 0.0f;
  float total = 0.0f;
  int count = 0;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    // A word without a choice gets a huge negative certainty, which sinks the mean of its whole
    // row below that of rows that were read throughout.
    total += word->best_choice != nullptr ? word->best_choice->certainty() : -FLT_MAX / 2;
    ++count;
    // The row's last word is recognised by the row after it being a different one; only then is
    // the mean taken and the sums restarted.
    if (it.next_row() != it.row()) {
      const float mean = total / count;
      // The strict comparison keeps the earlier row on a tie, and the null test lets the first row
      // in however low its mean is.
      if (best_row == nullptr || mean > best_mean) {
        best_row = it.row();
        best_mean = mean;
      }
      total = 0.0f;
      count = 0;
    }
  }
  // Deleting needs a second walk, because the best row is not known until all rows have been
  // scored.
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (it.row() != best_row) it.DeleteWord();
  }
}

}  // namespace

// The main language's line regions of pass 1, recognised on worker threads while the word loop
// runs; the loop takes each task's words in page order, waiting when a line is not done yet.
// Regions are chosen on the calling thread before the workers start, so workers read only the
// blocks, the page images and the shared recogniser, never the page result being edited.
class LinesAhead {
 public:
  LinesAhead(RecognitionPasses* passes, const std::vector<WordTask>& tasks, int threads)
      : passes_(passes), job_of_task_(tasks.size(), -1) {
    const int language = passes->main_index();
    Vellacore* main = passes->main_;
    const int pageseg_mode = main->engine_params().velledit_pageseg_mode;
    int image_width = 0, image_height = 0;
    PageImageSize(*main, &image_width, &image_height);
    for (size_t i = 0; i < tasks.size(); ++i) {
      const WordTask& task = tasks[i];
      if (!passes->NeuralEligible(language, task)) continue;
      // Repeated-character words may be dot leaders, which take no network run: the word loop
      // reads them itself.
      const WERD* layout_word = task.language_words[language]->word;
      if (layout_word == nullptr || layout_word->flag(W_REP_CHAR)) continue;
      job_of_task_[i] = static_cast<int>(jobs_.size());
      jobs_.emplace_back();
      Job& job = jobs_.back();
      job.block = task.block;
      job.region = NeuralRegionBox(*task.language_words[language], task.row, pageseg_mode,
                                   image_width, image_height);
    }
    threads = std::min(threads, static_cast<int>(jobs_.size()));
    for (int worker = 0; worker < threads; ++worker) {
      recognisers_.push_back(
          std::make_unique<LineWordRecogniser>(passes->languages_[language].recogniser));
    }
    for (int worker = 0; worker < threads; ++worker) {
      workers_.emplace_back(&LinesAhead::Work, this, worker);
    }
  }

  ~LinesAhead() {
    stop_ = true;
    for (std::thread& worker : workers_) worker.join();
    for (Job& job : jobs_) {
      for (WERD_RES* word : job.words) delete word;
    }
  }

  LinesAhead(const LinesAhead&) = delete;
  LinesAhead& operator=(const LinesAhead&) = delete;

  // Appends the words recognised for task index to output and returns true; false when that
  // task is not recognised here.
  bool Take(int index, std::vector<WERD_RES*>* output) {
    if (index < 0 || index >= static_cast<int>(job_of_task_.size()) || job_of_task_[index] < 0) {
      return false;
    }
    Job& job = jobs_[job_of_task_[index]];
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&job] { return job.done; });
    output->insert(output->end(), job.words.begin(), job.words.end());
    job.words.clear();
    return true;
  }

 private:
  struct Job {
    const BLOCK* block = nullptr;
    TBOX region;
    bool done = false;  // guarded by mutex_
    std::vector<WERD_RES*> words;
  };

  void Work(int worker) {
    const int language = passes_->main_index();
    Vellacore* engine = passes_->languages_[language].engine;
    const Vellacore& page = *passes_->main_;
    LayoutParamsScope layout_scope(&passes_->main_->layout_params());
    const int count = static_cast<int>(jobs_.size());
    for (int j = next_.fetch_add(1); j < count && !stop_; j = next_.fetch_add(1)) {
      std::vector<WERD_RES*> words;
      NeuralRecognizeBox(engine, page, recognisers_[worker].get(), *jobs_[j].block, jobs_[j].region,
                         &words);
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_[j].words = std::move(words);
      jobs_[j].done = true;
      done_.notify_all();
    }
    recognisers_[worker].reset();  // its buffers are freed here, in parallel with the others
  }

  RecognitionPasses* passes_;
  std::vector<int> job_of_task_;  // task index -> job index, -1 when not recognised ahead
  std::vector<Job> jobs_;
  std::vector<std::unique_ptr<LineWordRecogniser>> recognisers_;  // one per worker
  std::vector<std::thread> workers_;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
};

// The special members are defined here, where WERD_RES is a complete type, because the task owns
// its per-language copies through unique_ptr.
WordTask::WordTask() = default;
WordTask::~WordTask() = default;
WordTask::WordTask(WordTask&&) noexcept = default;
WordTask& WordTask::operator=(WordTask&&) noexcept = default;

void LegacyRecognition::ClassifyWordPass1(Vellacore* engine, WordTask* task, WERD_RES* word) {
  word->MakeFakeResult(engine->unicharset(), task != nullptr ? task->block : nullptr);
}

bool WordsAcceptable(const WordList& words) {
  // No words at all is not acceptable, so the search through the languages goes on after one that
  // gave nothing.
  if (words.empty()) return false;
  for (const auto& word : words) {
    if (word->vell_failed || !word->vell_accepted) return false;
  }
  return true;
}

// Walks both lists from left to right, cuts them into spans that cover the same stretch of the
// line, and keeps the better side of each span. The result replaces *best_words, *new_words ends
// up empty, and the return value is the number of new words taken, which callers use to see
// whether a language contributed.
int ChooseBetterWords(double rating_ratio, double certainty_margin, bool debug, WordList* new_words,
                      WordList* best_words) {
  WordList output;
  int taken_new = 0;
  size_t b = 0, n = 0;
  const size_t best_size = best_words->size(), new_size = new_words->size();
  while (b < best_size || n < new_size) {
    const size_t start_b = b, start_n = n;
    // Grow the span until the gaps after both sides' last words line up.
    while (b < best_size || n < new_size) {
      int b_right, b_next_left, n_right, n_next_left;
      WordEdges(*best_words, b, &b_right, &b_next_left);
      WordEdges(*new_words, n, &n_right, &n_next_left);
      // A common gap exists when both current words end before either next word begins. Old words
      // at 0-10 and 20-30 against one new word at 0-30: first 30 < 20 fails, so b moves on; then
      // 30 < INT_MAX holds, and two old words are compared with one new word.
      if (std::max(b_right, n_right) < std::min(b_next_left, n_next_left)) break;
      // The side whose word ends further left advances, on a tie the new side. An exhausted side
      // cannot advance, so the indexes stay within their lists.
      if ((b_right < n_right && b < best_size) || n == new_size) {
        ++b;
      } else {
        ++n;
      }
    }
    // The current word belongs to the span, hence the + 1; an exhausted list gives an empty span,
    // which scores as bad.
    const size_t end_b = b < best_size ? b + 1 : b;
    const size_t end_n = n < new_size ? n + 1 : n;
    const SpanScore best = ScoreWordSpan(*best_words, start_b, end_b);
    const SpanScore fresh = ScoreWordSpan(*new_words, start_n, end_n);
    // Higher certainty and lower rating are better. New words win over a bad span, or when better
    // on both counts, or as dictionary words against non-dictionary ones within some slack. With
    // ratio 1.5 and margin 5.5, old 10 / -4 loses to new 14 / -8, since 14 < 15 and -8 > -9.5.
    const bool new_better =
        !fresh.bad &&
        (best.bad || (fresh.certainty > best.certainty && fresh.rating < best.rating) ||
         (!best.valid && fresh.valid && fresh.rating < best.rating * rating_ratio &&
          fresh.certainty > best.certainty - certainty_margin));
    // When both spans are bad neither branch runs and their words are dropped, so the merged list
    // can end up empty.
    if (new_better) {
      for (size_t i = start_n; i < end_n; ++i) output.push_back(std::move((*new_words)[i]));
      taken_new += static_cast<int>(end_n - start_n);
    } else if (!best.bad) {
      for (size_t i = start_b; i < end_b; ++i) output.push_back(std::move((*best_words)[i]));
    }
    if (debug) {
      tprintf("%d new words %s than %d old words: r: %g v %g c: %g v %g valid dict: %d v %d\n",
              static_cast<int>(end_n - start_n), new_better ? "better" : "worse",
              static_cast<int>(end_b - start_b), fresh.rating, best.rating, fresh.certainty,
              best.certainty, fresh.valid, best.valid);
    }
    b = end_b;
    n = end_n;
  }
  *best_words = std::move(output);
  // Destroys the new words that lost; those that won were moved out before.
  new_words->clear();
  return taken_new;
}

// Without a legacy recogniser the object's own default one is used, so legacy_ is not null and the
// passes call it without a check.
RecognitionPasses::RecognitionPasses(Vellacore* main, std::vector<LanguageEngine> languages,
                                     LegacyRecognition* legacy)
    : main_(main),
      languages_(std::move(languages)),
      legacy_(legacy != nullptr ? legacy : &default_legacy_) {
  // The main engine has to be the last entry: loops up to main_index() cover all languages, and
  // loops below it cover just the others.
  ASSERT_HOST(!languages_.empty() && languages_.back().engine == main_);
  word_recognisers_.resize(languages_.size());
  last_good_ = main_index();
}

RecognitionPasses::~RecognitionPasses() = default;

// The mode comes from the language's own engine, not from the main one, so languages of one run
// may differ in mode. The result is within 0 to 2.
int RecognitionPasses::EngineMode(int language) const {
  const LanguageEngine& lang = languages_[language];
  int mode = lang.engine->engine_params().velledit_ocr_engine_mode;
  if (mode < kLegacyOnly || mode > kCombined) {
    // Not resolved at initialisation: the neural engine when there is one.
    mode = lang.recogniser != nullptr ? kNeuralOnly : kLegacyOnly;
  }
  return mode;
}

bool RecognitionPasses::AnyLegacy() const {
  for (int i = 0; i <= main_index(); ++i) {
    if (IsLegacy(i)) return true;
  }
  return false;
}

bool RecognitionPasses::AnyNeural() const {
  for (int i = 0; i <= main_index(); ++i) {
    if (IsNeural(i)) return true;
  }
  return false;
}

// Built at first use and kept for the later words; this object owns it. Null means that the
// language has no neural network to run, and callers must check for that.
LineWordRecogniser* RecognitionPasses::WordRecogniser(int language) {
  if (languages_[language].recogniser == nullptr ||
      languages_[language].recogniser->network() == nullptr) {
    return nullptr;
  }
  if (word_recognisers_[language] == nullptr) {
    word_recognisers_[language] =
        std::make_unique<LineWordRecogniser>(languages_[language].recogniser);
  }
  return word_recognisers_[language].get();
}

bool RecognitionPasses::SetUpWord(int language, WERD_RES* word, int mode, const WordTask& task) {
  // The character set and engine come from the language being tried, while the binary image and
  // the layout settings come from the main engine, so all languages work on the same page data.
  Vellacore* engine = languages_[language].engine;
  const EngineParams& params = main_->engine_params();
  return word->SetUpWord(engine->unicharset(), engine, main_->pix_binary(), mode, nullptr,
                         params.classify_bln_numeric_mode, params.textord_use_cjk_fp_model,
                         params.poly_allow_detailed_fx, task.row, task.block);
}

void RecognitionPasses::PrepareWordsForPass(int pass, PAGE_RES* page_res, const TBOX* target_box,
                                            std::vector<WordTask>* tasks) {
  tasks->clear();
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    if (target_box != nullptr && !MainlyOverlaps(word->word->bounding_box(), *target_box)) {
      continue;
    }
    WordTask task;
    task.word = word;
    task.row = it.row()->row;
    task.block = it.block()->block;
    tasks->push_back(std::move(task));
  }
  for (size_t i = 0; i < tasks->size(); ++i) {
    (*tasks)[i].previous = i > 0 ? &(*tasks)[i - 1] : nullptr;
    (*tasks)[i].index = static_cast<int>(i);
  }
  // Each task sets up only its own word and copies (the layout and images are only read), so
  // the words of pass 1 are set up on the recognition threads too.
  const int threads =
      pass == 1 ? RecognitionThreads(main_->engine_params().velledit_parallelize) : 1;
  ParallelFor(threads, static_cast<int>(tasks->size()),
              [this, pass, tasks](int, int i) { PrepareWordForPass(pass, &(*tasks)[i]); });
}

LoneCharacterFrame LoneCharacterNormalisation(double point_size, int resolution, int image_height,
                                              int glyph_height, float row_baseline) {
  // A line of text, from the top of its ascenders to the bottom of its descenders.
  constexpr double kLineEms = 1.2;
  constexpr double kLineMiddleEms = 0.34;
  LoneCharacterFrame frame;
  if (point_size <= 0.0 || resolution <= kMinCredibleResolution) return frame;
  const double em = point_size * resolution / 72.0;
  if (glyph_height > kLineEms * em) return frame;
  frame.x_height = static_cast<float>(0.5 * em);
  if (image_height >= kLineEms * em) {
    frame.baseline_shift =
        static_cast<float>(image_height / 2.0 - kLineMiddleEms * em - row_baseline);
  }
  return frame;
}

void RecognitionPasses::PrepareWordForPass(int pass, WordTask* task) {
  WERD_RES* word = task->word;
  if (pass == 1) {
    // A lone character is its own row, whose x-height layout could only take from the
    // character itself.
    const EngineParams& params = main_->engine_params();
    if (params.velledit_pageseg_mode == PSM_SINGLE_CHAR && AnyLegacy() && word->word != nullptr &&
        task->row != nullptr && main_->pix_binary() != nullptr) {
      const TBOX box = word->word->bounding_box();
      const LoneCharacterFrame frame = LoneCharacterNormalisation(
          params.velledit_single_char_point_size, main_->source_resolution(),
          pixGetHeight(main_->pix_binary()), box.height(),
          task->row->base_line((box.left() + box.right()) / 2.0f));
      if (frame.x_height > 0.0f) {
        word->x_height = frame.x_height;
        word->baseline_shift = frame.baseline_shift;
        task->lone_frame = true;
      }
    }
    SetUpWord(main_index(), word, EngineMode(main_index()), *task);
  } else if (!word->done) {
    word->cap_height = 0.0f;
    if (word->x_height == 0.0f && task->row != nullptr) word->x_height = task->row->x_height();
  }
  task->language_words.clear();
  if (word->done) return;
  // When every language is neural-only, pass 1 reads only the copies' layout words (a copy the
  // line recogniser cannot read becomes a fake word, which drops any set-up), so the copies keep
  // the main word's set-up instead of repeating it: the same result for half the set-up time.
  bool all_neural_only = pass == 1;
  for (int i = 0; i <= main_index() && all_neural_only; ++i) {
    all_neural_only = EngineMode(i) == kNeuralOnly;
  }
  for (int i = 0; i <= main_index(); ++i) {
    auto copy = std::make_unique<WERD_RES>(*word);
    if (all_neural_only) {
      copy->engine = languages_[i].engine;
      copy->uch_set = &languages_[i].engine->unicharset();
    } else if (pass == 1 || EngineMode(i) != kNeuralOnly) {
      SetUpWord(i, copy.get(), EngineMode(i), *task);
    }
    task->language_words.push_back(std::move(copy));
  }
}

bool RecognitionPasses::RunWordPass(int pass, ProgressMonitor* monitor, PAGE_RES_IT* page_it,
                                    std::vector<WordTask>* tasks) {
  page_it->restart_page();
  const int count = static_cast<int>(tasks->size());
  const EngineParams& params = main_->engine_params();
  bool noise_placement = !AnyNeural();
  for (int w = 0; w < count; ++w) {
    WordTask* task = &(*tasks)[w];
    if (monitor != nullptr) {
      monitor->ocr_alive = 1;
      monitor->progress = static_cast<int16_t>(pass == 1 ? 70 * w / count : 70 + 30 * w / count);
      const TBOX box = task->word->word->bounding_box();
      if (monitor->progress_callback2 != nullptr) {
        monitor->progress_callback2(monitor, box.left(), box.right(), box.top(), box.bottom());
      } else if (monitor->progress_callback != nullptr) {
        monitor->progress_callback(monitor->progress, box.left(), box.right(), box.top(),
                                   box.bottom());
      }
      if (monitor->ShouldStop(w)) {
        for (int rest = w; rest < count; ++rest) {
          (*tasks)[rest].word->MakeFakeResult(main_->unicharset(), (*tasks)[rest].block);
        }
        return false;
      }
    }
    while (page_it->word() != task->word) {
      ASSERT_HOST(page_it->word() != nullptr);
      page_it->forward();
    }
    bool make_next_fuzzy = false;
    if (noise_placement && legacy_->PlaceNoiseOutlines(pass, page_it, &make_next_fuzzy)) {
      PrepareWordForPass(pass, task);
    }
    ClassifyWordInLanguages(pass, page_it, task);
    if (params.velledit_dump_choices || params.debug_noise_removal) {
      const WERD_RES* word = task->word;
      tprintf("Pass%d: %s [%s]\n", pass, word->BestText().c_str(),
              word->best_choice != nullptr ? word->best_choice->debug_string().c_str() : "");
    }
    page_it->forward();
    if (make_next_fuzzy && page_it->word() != nullptr) page_it->MakeWordFuzzy();
  }
  return true;
}

bool RecognitionPasses::NeuralEligible(int language, const WordTask& task) const {
  const int mode = EngineMode(language);
  if (mode != kNeuralOnly && mode != kCombined) return false;
  if (language >= static_cast<int>(task.language_words.size())) return false;
  const WERD_RES* word = task.language_words[language].get();
  if (word == nullptr || (mode == kCombined && word->oversized)) return false;
  const LineRecogniser* recogniser = languages_[language].recogniser;
  return recogniser != nullptr && recogniser->network() != nullptr && task.block != nullptr;
}

// The previous word is the one of the task before, which with a target box need not be the
// neighbour on the page. The first task sets null, so no choice from an earlier word lingers.
void RecognitionPasses::RememberPreviousWord(const WordTask& task) {
  *main_->mutable_prev_word_best_choice() =
      task.previous != nullptr && task.previous->word != nullptr ? task.previous->word->best_choice
                                                                 : nullptr;
}

void RecognitionPasses::ClassifyWordPass1(int language, WordTask* task, WERD_RES* word,
                                          std::vector<WERD_RES*>* output) {
  RememberPreviousWord(*task);
  Vellacore* engine = languages_[language].engine;
  const int mode = EngineMode(language);
  if (mode == kNeuralOnly || mode == kCombined) {
    if (!(mode == kCombined && word->oversized)) {
      LineWordRecogniser* recogniser = WordRecogniser(language);
      if (recogniser != nullptr && task->block != nullptr &&
          !(ahead_ != nullptr && language == main_index() && ahead_->Take(task->index, output))) {
        const int pageseg_mode = main_->engine_params().velledit_pageseg_mode;
        NeuralRecognizeRegion(engine, *main_, recogniser, pageseg_mode, *task->block, task->row,
                              *word, output);
      }
      if (!output->empty()) return;
    }
    if (mode == kNeuralOnly) {
      const LineRecogniser* recogniser = languages_[language].recogniser;
      word->MakeFakeResult(recogniser != nullptr ? recogniser->unicharset() : engine->unicharset(),
                           task->block);
      return;
    }
    SetUpWord(language, word, kLegacyOnly, *task);
  }
  legacy_->ClassifyWordPass1(engine, task, word);
  // A repeated-character word is never merged with its neighbours, so it counts as oversized
  // without being tall; when the legacy reading is no run of one character, the line
  // recogniser reads it as it would in the neural-only mode.
  if (mode == kCombined && word->oversized && word->word != nullptr &&
      word->word->flag(W_REP_CHAR) && !ReadsAsRun(word->best_choice)) {
    LineWordRecogniser* recogniser = WordRecogniser(language);
    if (recogniser != nullptr && task->block != nullptr) {
      const int pageseg_mode = main_->engine_params().velledit_pageseg_mode;
      NeuralRecognizeRegion(engine, *main_, recogniser, pageseg_mode, *task->block, task->row,
                            *word, output);
    }
  }
}

void RecognitionPasses::ClassifyWordPass2(int language, WordTask* task, WERD_RES* word) {
  // Neural-only languages have no second pass; their copy keeps what it held.
  if (EngineMode(language) == kNeuralOnly) return;
  RememberPreviousWord(*task);
  if (!word->done) {
    word->cap_height = 0.0f;
    if (word->x_height == 0.0f && task->row != nullptr) word->x_height = task->row->x_height();
  }
  legacy_->ClassifyWordPass2(languages_[language].engine, task, word);
}

// Classifies the word in one language and merges the result into *best. Returns how many of its
// words were taken, 0 meaning that the language changed nothing for the better.
int RecognitionPasses::TryLanguage(int language, int pass, WordTask* task, bool debug,
                                   WordList* best) {
  std::unique_ptr<WERD_RES>& language_word = task->language_words[language];
  // The copy may have been moved out by an earlier try; then there is nothing left to classify.
  if (language_word == nullptr) return 0;
  Vellacore* engine = languages_[language].engine;
  if (debug)
    tprintf("Trying word using lang %s, oem %d\n", engine->lang().c_str(), EngineMode(language));
  std::vector<WERD_RES*> output;
  if (pass == 1) {
    ClassifyWordPass1(language, task, language_word.get(), &output);
  } else {
    ClassifyWordPass2(language, task, language_word.get());
  }
  WordList fresh;
  // Takes ownership of the raw pointers at once, so words that lose the comparison are freed with
  // the list.
  for (WERD_RES* word : output) fresh.emplace_back(word);
  // No separate words came back, so the copy itself carries the result and competes.
  if (fresh.empty()) fresh.push_back(std::move(language_word));
  if (debug) {
    for (const auto& word : fresh) word->DebugTopChoice("Lang result");
  }
  const EngineParams& params = main_->engine_params();
  return ChooseBetterWords(params.classify_max_rating_ratio, params.classify_max_certainty_margin,
                           debug, &fresh, best);
}

void RecognitionPasses::ClassifyWordInLanguages(int pass, PAGE_RES_IT* page_it, WordTask* task) {
  const EngineParams& params = main_->engine_params();
  const bool debug = params.classify_debug_level > 0 || params.multilang_debug_level > 0;
  WERD_RES* word = task->word;
  if (debug) {
    tprintf("%s word with lang %s at:", word->done ? "Already done" : "Processing",
            last_good_language()->lang().c_str());
    word->word->bounding_box().print();
  }
  if (word->done) {
    if (!word->vell_failed) {
      for (int i = 0; i <= main_index(); ++i) {
        if (languages_[i].engine == word->engine) last_good_ = i;
      }
    }
    return;
  }
  const clock_t start = clock();
  WordList best;
  int winner = last_good_;
  TryLanguage(winner, pass, task, debug, &best);
  // One round over the other languages, main engine first; each is tried at most once.
  if (!WordsAcceptable(best)) {
    const int first = winner;
    if (first != main_index() && TryLanguage(main_index(), pass, task, debug, &best) > 0) {
      winner = main_index();
    }
    for (int i = 0; i < main_index() && !WordsAcceptable(best); ++i) {
      if (i != first && TryLanguage(i, pass, task, debug, &best) > 0) winner = i;
    }
  }
  last_good_ = winner;
  task->language_words.clear();
  if (best.empty()) {
    tprintf("no best words!!\n");
  } else if (best.size() == 1 && !best[0]->combination) {
    word->ConsumeWordResults(best[0].get());
    EnsureBoxWord(word, task->block);
  } else if (page_it == nullptr) {
    // Nowhere to put several words: keep the first one's reading.
    word->ConsumeWordResults(best[0].get());
    EnsureBoxWord(word, task->block);
  } else {
    std::vector<WERD_RES*> words;
    for (auto& result : best) {
      if (!result->combination && result->word != nullptr) {
        // A copy still sharing the page's layout word gets a word of its own to insert.
        result->word = new WERD(*result->word);
        result->combination = true;
      }
      words.push_back(result.release());
    }
    task->word = words.back();
    page_it->ReplaceWord(&words);
    EnsureBoxWord(task->word, task->block);
  }
  if (params.velledit_timing_debug) {
    tprintf("%s (ocr took %.2f sec)\n", task->word->BestText().c_str(),
            static_cast<double>(clock() - start) / CLOCKS_PER_SEC);
  }
}

bool RecognitionPasses::RecognizeAllWords(PAGE_RES* page_res, ProgressMonitor* monitor,
                                          const TBOX* target_box, const char* /*word_config*/,
                                          int passes) {
  EngineParams& params = main_->engine_params();
  if (params.velledit_minimal_rej_pass1) {
    params.velledit_test_adaption = true;
    params.velledit_minimal_rejection = true;
  }
  if (AnyLegacy() && !legacy_->Available()) {
    tprintf("Legacy recognition is not available: legacy words are left unrecognised\n");
  }
  PAGE_RES_IT page_it(page_res);
  std::vector<WordTask> tasks;
  if (passes == 0 || passes == 1) {
    for (const LanguageEngine& language : languages_) legacy_->PreparePage(language.engine);
    PrepareWordsForPass(1, page_res, target_box, &tasks);
    // Lone characters in their known frame are also classified by their size and proportions
    // (for both passes of the page).
    bool lone_frames = !tasks.empty();
    for (const WordTask& task : tasks) lone_frames &= task.lone_frame;
    for (const LanguageEngine& language : languages_) {
      if (language.engine->classifier() != nullptr) {
        language.engine->classifier()->set_lone_character_frame(lone_frames);
      }
    }
    if (params.velledit_parallelize) legacy_->PreClassify(1, page_res);
    word_count_ = static_cast<int>(tasks.size());
    dict_words_ = 0;
    last_good_ = main_index();
    const int threads = RecognitionThreads(params.velledit_parallelize);
    std::unique_ptr<LinesAhead> ahead;
    if (threads > 1 && IsNeural(main_index())) {
      ahead = std::make_unique<LinesAhead>(this, tasks, threads);
      ahead_ = ahead.get();
    }
    const bool completed = RunWordPass(1, monitor, &page_it, &tasks);
    ahead_ = nullptr;
    ahead.reset();  // stops the workers; words of lines never taken are deleted
    if (!completed) return false;
    for (WERD_RES* word = page_it.restart_page(); word != nullptr; word = page_it.forward()) {
      if (word->word->flag(W_REP_CHAR)) {
        legacy_->FixRepeatedCharWord(main_, word);
      } else if (word->best_choice != nullptr &&
                 word->best_choice->permuter() == PERMUTER_USER_DICTIONARY) {
        ++dict_words_;
      }
    }
    if (passes == 1) return true;
  }
  if (params.velledit_vell_adaption_mode != 0 && !params.velledit_test_adaption && AnyLegacy()) {
    PrepareWordsForPass(2, page_res, target_box, &tasks);
    if (params.velledit_parallelize) legacy_->PreClassify(2, page_res);
    last_good_ = main_index();
    if (!RunWordPass(2, monitor, &page_it, &tasks)) return false;
  }
  tasks.clear();
  bool all_legacy_only = true;
  for (int i = 0; i <= main_index(); ++i) all_legacy_only &= EngineMode(i) == kLegacyOnly;
  if (all_legacy_only) legacy_->LegacyPagePasses(this, page_res, monitor, target_box, word_count_);
  if ((passes == 0 || passes == 2) && (monitor != nullptr || params.velledit_write_unlv)) {
    legacy_->OutputPass(page_res, target_box);
  }
  CleanupSingleRowResult(params.velledit_pageseg_mode, page_res);
  for (WERD_RES* word = page_it.restart_page(); word != nullptr; word = page_it.forward()) {
    const BLOCK* block = page_it.block()->block;
    const POLY_BLOCK* polygon = block != nullptr ? block->poly_block() : nullptr;
    const WERD_CHOICE* choice = word->best_choice;
    if (choice == nullptr || choice->empty() ||
        (AllSpaces(*choice) && (polygon == nullptr || BlockKindIsText(polygon->isA())))) {
      page_it.DeleteWord();
    }
  }
  if (monitor != nullptr) monitor->progress = 100;
  return true;
}

namespace {

// A single character is read blob by blob; a word by the segmentation search over joins of
// its blobs.
// The chop limit of the first legacy pass (the second uses the configured one).
constexpr double kPass1ChopOkSplit = 70.0;

// pass is 1 or 2: the first pass chops more strictly and learns, the second reads with what
// was learned and accepts words more readily.
bool RecognizeLegacyWord(Vellacore* engine, Classify* classify, bool single_character, int pass,
                         WERD_RES* word) {
  const EngineParams& params = engine->engine_params();
  Dict* dict = engine->GetDictionary();
  bool found = false;
  if (single_character) {
    found = RecognizeWordPerBlob(classify, true, word);
  } else {
    SegSearchSettings settings = SegSearchSettings::FromParams(params);
    if (pass == 1) settings.chop.ok_split = static_cast<float>(kPass1ChopOkSplit);
    if (word->word != nullptr && word->word->flag(W_DONT_CHOP)) {
      settings.enable_assoc = false;
      settings.chop_enable = false;
    }
    const PieceClassifier classifier = [classify, word](int first, int last) {
      return ClassifyJoinedBlobs(classify, *word, first, last + 1);
    };
    if (dict != nullptr) {
      dict->set_reject_offset(
          pass == 1 ? 0.0f : static_cast<float>(params.stopper_phase2_certainty_rejection_offset));
    }
    found = SearchWord(settings, classifier, dict, word);
  }
  if (!found) return false;
  if (dict != nullptr && params.velledit_override_permuter && word->best_choice != nullptr) {
    OverridePermuter(*dict, params.velledit_rejection_debug, word->best_choice);
  }
  if (word->word == nullptr || !word->word->flag(W_REP_CHAR)) {
    FixQuotesAndHyphens(params.velledit_fix_hyphens, word);
  }
  word->vell_accepted = dict != nullptr && dict->WordIsAcceptable(*word);
  if (dict != nullptr) dict->set_reject_offset(0.0f);
  word->vell_would_adapt =
      AdaptableWord(*word, static_cast<float>(params.segment_penalty_dict_case_ok));
  return true;
}

// Whether the recognition passes run their second pass over legacy words.
bool SecondPassRuns(const EngineParams& params) {
  return params.velledit_vell_adaption_mode != 0 && !params.velledit_test_adaption;
}

// The legacy engine: words are read by the segmentation search with the character
// classifier.
class PerBlobLegacyRecognition : public LegacyRecognition {
 public:
  explicit PerBlobLegacyRecognition(Vellacore* main) : main_(main) {}
  // Any language may bring the classifier (with -l deu+eng only English may have one).
  bool Available() const override {
    if (main_->classifier() != nullptr) return true;
    for (int i = 0; i < main_->num_sub_langs(); ++i) {
      if (main_->get_sub_lang(i)->classifier() != nullptr) return true;
    }
    return false;
  }
  void ClassifyWordPass1(Vellacore* engine, WordTask* task, WERD_RES* word) override {
    EnterWord(engine, task);
    ReadWordPass1(engine, task, word);
    LeaveWord(engine);
  }
  void ReadWordPass1(Vellacore* engine, WordTask* task, WERD_RES* word) {
    Classify* classify = engine->classifier();
    const bool single_character = main_->engine_params().velledit_pageseg_mode == PSM_SINGLE_CHAR;
    if (classify == nullptr || !RecognizeLegacyWord(engine, classify, single_character, 1, word)) {
      LegacyRecognition::ClassifyWordPass1(engine, task, word);
      return;
    }
    Rejecter(engine)->MakeRejectMap(word, 1);
    const EngineParams& params = engine->engine_params();
    AssignWordFonts(*classify, params.velledit_font_id, params.velledit_debug_fonts, word);
    // A repeated-character word (a leader, a rule) teaches neither the classifier nor the
    // document dictionary: its blobs are one shape many times over, and its reading is fixed
    // to one character after the pass.
    const bool repeated = word->word != nullptr && word->word->flag(W_REP_CHAR);
    if (!repeated && !word->vell_failed) {
      if (WordAdaptable(*word, params.velledit_vell_adaption_mode,
                        params.velledit_adaption_debug)) {
        classify->LearnFromWord(word);
      }
      Dict* dict = engine->GetDictionary();
      if (params.velledit_enable_doc_dict && dict != nullptr && word->best_choice != nullptr &&
          !word->best_choice->dangerous_ambig_found()) {
        dict->LearnDocumentWord(*word->best_choice, engine->imagebasename() + ".doc");
      }
    }
    // The second pass reads the word again with what the page taught the classifier.
    word->done = !SecondPassRuns(params);
  }
  void ClassifyWordPass2(Vellacore* engine, WordTask* task, WERD_RES* word) override {
    if (word->done) return;
    EnterWord(engine, task);
    ReadWordPass2(engine, task, word);
    LeaveWord(engine);
  }
  void ReadWordPass2(Vellacore* engine, WordTask* task, WERD_RES* word) {
    Classify* classify = engine->classifier();
    if (classify == nullptr) return;
    const EngineParams& params = engine->engine_params();
    const bool single_character = main_->engine_params().velledit_pageseg_mode == PSM_SINGLE_CHAR;
    Dict* dict = engine->GetDictionary();
    if (dict != nullptr && task != nullptr && task->previous == nullptr) {
      // The page's last word of the first pass does not continue into its first word.
      dict->ResetHyphenVars(true);
      dict->ResetHyphenVars(false);
    }
    classify->set_learning(false);
    const bool found = RecognizeLegacyWord(engine, classify, single_character, 2, word);
    classify->set_learning(params.classify_enable_learning);
    if (!found) {
      LegacyRecognition::ClassifyWordPass1(engine, task, word);
      return;
    }
    AssignWordFonts(*classify, params.velledit_font_id, params.velledit_debug_fonts, word);
    word->done = true;
    FixWordPositions(engine, classify, single_character, task, word);
    // The reject map decides whether the reading is final (done) for the page passes.
    Rejecter(engine)->MakeRejectMap(word, 2);
  }
  // The sub/superscript fix re-reads leading and trailing pieces that sit off the line
  // without the classifier's vertical-position penalties; the x-height refit re-reads a word
  // whose characters' tops do not fit their trained ranges, under the x-height (and
  // baseline) that makes them fit.
  void FixWordPositions(Vellacore* engine, Classify* classify, bool single_character,
                        WordTask* task, WERD_RES* word) {
    // The pieces are classified afresh (and without penalties): no pre-classified results.
    LeaveWord(engine);
    const UnicharSet& charset = engine->unicharset();
    EngineParams& engine_params = engine->engine_params();
    const PositionFixSettings settings = PositionFixSettings::FromParams(engine_params);
    const ReadChoppedRange read_range = [&](const WERD_RES& source, int first, int end,
                                            bool no_position_penalty) -> std::unique_ptr<WERD_RES> {
      if (source.chopped_word == nullptr || first < 0 || end > source.chopped_word->NumBlobs() ||
          first >= end) {
        return nullptr;
      }
      auto piece = std::make_unique<WERD_RES>(source);
      piece->DropChoices();
      piece->ClearRatings();
      auto* chopped = new PolygonWord(*source.chopped_word);
      for (int b = 0; b < chopped->NumBlobs(); ++b) {
        if (b < first || b >= end) delete chopped->blobs[b];
      }
      chopped->blobs.erase(chopped->blobs.begin() + end, chopped->blobs.end());
      chopped->blobs.erase(chopped->blobs.begin(), chopped->blobs.begin() + first);
      piece->ResetResults();
      piece->chopped_word = chopped;
      piece->normalised_boxes = new BoxWord;
      for (const PolygonBlob* blob : chopped->blobs) {
        piece->normalised_boxes->AppendBox(blob->bounding_box());
      }
      piece->SetupChunkWidthsAndGaps();
      piece->SetupBoundarySeams();
      piece->ratings = new MATRIX(chopped->NumBlobs(), source.ratings != nullptr
                                                           ? source.ratings->bandwidth()
                                                           : chopped->NumBlobs());
      piece->vell_failed = false;
      const int pruner = engine_params.classify_class_pruner_multiplier;
      const int matcher = engine_params.classify_integer_matcher_multiplier;
      if (no_position_penalty) {
        engine_params.classify_class_pruner_multiplier = 0;
        engine_params.classify_integer_matcher_multiplier = 0;
      }
      const bool found = RecognizeLegacyWord(engine, classify, single_character, 2, piece.get());
      engine_params.classify_class_pruner_multiplier = pruner;
      engine_params.classify_integer_matcher_multiplier = matcher;
      return found ? std::move(piece) : nullptr;
    };
    classify->set_learning(false);
    FixScriptPieces(settings, read_range, word);
    classify->set_learning(engine_params.classify_enable_learning);
    if (word->vell_failed || word->word == nullptr || word->word->flag(W_REP_CHAR) ||
        !charset.top_bottom_useful() || !charset.has_x_height() || task == nullptr ||
        (task->block != nullptr && task->block->classify_rotation().y() != 0.0f)) {
      return;
    }
    const EngineParams& params = main_->engine_params();
    const ReadWithNormalisation read = [&](float x_height,
                                           float baseline_shift) -> std::unique_ptr<WERD_RES> {
      auto trial = std::make_unique<WERD_RES>(word->word);
      trial->x_height = x_height;
      trial->baseline_shift = baseline_shift;
      trial->cap_height = 0.0f;
      if (!trial->SetUpWord(charset, engine, main_->pix_binary(), 0, nullptr,
                            params.classify_bln_numeric_mode, params.textord_use_cjk_fp_model,
                            params.poly_allow_detailed_fx, task->row, task->block) ||
          !RecognizeLegacyWord(engine, classify, single_character, 2, trial.get())) {
        return nullptr;
      }
      AssignWordFonts(*classify, params.velledit_font_id, params.velledit_debug_fonts,
                      trial.get());
      trial->done = true;
      return trial;
    };
    classify->set_learning(false);
    RefitXHeight(settings, read, word);
    classify->set_learning(params.classify_enable_learning);
  }
  // The word's held-back outlines go where the main language's classifier reads them best;
  // each trial classifies one blob, in the word's row, with the outlines added.
  bool PlaceNoiseOutlines(int /*pass*/, PAGE_RES_IT* it, bool* make_next_word_fuzzy) override {
    WERD_RES* word_res = it->word();
    Classify* classify = main_->classifier();
    if (word_res == nullptr || word_res->word == nullptr || classify == nullptr ||
        it->row() == nullptr || it->block() == nullptr) {
      return false;
    }
    WERD* word = word_res->word;
    if (word->rej_cblob_list()->empty()) return false;
    const EngineParams& params = main_->engine_params();
    ROW* row = it->row()->row;
    const BLOCK* block = it->block()->block;
    const NoiseScorer scorer = [&](const C_BLOB* blob,
                                   const std::vector<const C_OUTLINE*>& outlines) -> float {
      auto* trial = new C_BLOB;
      C_OUTLINE_IT out(trial->out_list());
      for (const C_OUTLINE* outline : outlines) out.add_to_end(new C_OUTLINE(*outline));
      if (blob != nullptr) {
        C_OUTLINE_IT own(const_cast<C_OUTLINE_LIST*>(blob->out_list()));
        for (own.mark_cycle_pt(); !own.cycled_list(); own.forward()) {
          out.add_to_end(new C_OUTLINE(*own.data()));
        }
      }
      std::unique_ptr<WERD> one(
          word->ConstructFromSingleBlob(word->flag(W_BOL), word->flag(W_EOL), trial));
      WERD_RES res(one.get());
      const float worst = blob != nullptr ? -20.0f : 0.0f;
      if (!res.SetUpWord(main_->unicharset(), main_, main_->pix_binary(), 0, nullptr,
                         params.classify_bln_numeric_mode, params.textord_use_cjk_fp_model,
                         params.poly_allow_detailed_fx, row, block) ||
          res.chopped_word == nullptr || res.chopped_word->NumBlobs() == 0) {
        return worst;
      }
      std::unique_ptr<BLOB_CHOICE_LIST> choices(
          ClassifyJoinedBlobs(classify, res, 0, res.chopped_word->NumBlobs()));
      if (choices == nullptr || choices->empty()) return worst;
      const float c = choices->first()->certainty(), r = choices->first()->rating();
      if (blob != nullptr) return c;
      return r > 0.0f ? -c * c / r : 0.0f;
    };
    bool fuzzy_word = false;
    const bool added = vellacore::PlaceNoiseOutlines(NoiseSettings::FromParams(params), scorer,
                                                     word, &fuzzy_word, make_next_word_fuzzy);
    if (fuzzy_word) it->MakeWordFuzzy();
    return added;
  }
  void FixRepeatedCharWord(Vellacore* /*engine*/, WERD_RES* word) override {
    vellacore::FixRepeatedCharWord(word);
  }
  void PreparePage(Vellacore* engine) override {
    Classify* classify = engine->classifier();
    if (classify == nullptr) return;
    classify->ClearPreClassified();
    classify->PrepareAdaptationForPage();
    classify->set_learning(engine->engine_params().classify_enable_learning);
  }
  // The static stage of the main classifier for every piece the word search starts from (each
  // chopped blob of the words the pass's legacy engine will read), on the recognition threads.
  // In pass 1 the adaptive stage, which learns between words, stays in the word loop in page
  // order, so the words come out as with one thread; nothing learns in pass 2, so there the
  // whole classification is made ahead (each entry carries the adapted templates' generation and
  // goes stale if they change after all). Pass 1 pre-classifies only in the legacy-only mode
  // (combined words mostly go to the line recogniser); a single thread gains nothing from it.
  // Here the words are only listed: their pieces are made kAheadWords words at a time when the
  // word loop reaches a word not made yet (the loop waits meanwhile, so nothing it changes is
  // read concurrently), and each word's entries are held by the classifier while it is read.
  void PreClassify(int pass, PAGE_RES* page_res) override {
    ahead_classify_ = nullptr;
    ahead_words_.clear();
    ahead_index_.clear();
    Classify* classify = main_->classifier();
    const EngineParams& params = main_->engine_params();
    const int threads = RecognitionThreads(params.velledit_parallelize);
    if (classify == nullptr || threads <= 1 || !classify->CanPreClassify()) return;
    const int mode = params.velledit_ocr_engine_mode;
    if (mode == kNeuralOnly || (pass == 1 && mode != kLegacyOnly)) return;
    classify->ClearPreClassified();
    PAGE_RES_IT it(page_res);
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
      if (word->done || word->chopped_word == nullptr) continue;
      ahead_index_[word] = ahead_words_.size();
      ahead_words_.emplace_back();
      ahead_words_.back().word = word;
    }
    ahead_classify_ = classify;
    ahead_threads_ = threads;
    ahead_whole_ = pass == 2 && classify->CanPreClassifyWhole();
  }
  void LegacyPagePasses(RecognitionPasses* passes, PAGE_RES* page_res, ProgressMonitor* monitor,
                        const TBOX* target_box, int word_count) override {
    const EngineParams& params = main_->engine_params();
    if (!params.velledit_test_adaption && params.velledit_fix_fuzzy_spaces &&
        !params.velledit_word_for_word && !main_->right_to_left()) {
      SpaceFixer(main_, passes, *Rejecter(main_)).FixFuzzySpaces(monitor, word_count, page_res);
    }
    Dict* dict = main_->GetDictionary();
    if (dict != nullptr && params.velledit_enable_dict_correction) {
      CorrectWordsByDictionary(*dict, params.velledit_bigram_debug, page_res);
    }
    if (dict != nullptr && params.velledit_enable_bigram_correction) {
      CorrectWordPairsByBigrams(*dict, params.velledit_bigram_debug, page_res);
    }
    QualityPasses(params, *Rejecter(main_)).RejectionPass(page_res, monitor, target_box);
    if (main_->classifier() != nullptr) FontPass(*main_->classifier(), page_res);
    AssignPageScriptPositions(page_res);
  }
  void OutputPass(PAGE_RES* page_res, const TBOX* target_box) override {
    UnlvOutputPass(*Rejecter(main_)).OutputPass(page_res, target_box);
  }

 private:
  // One rejecter per engine and page (it reports a bad rejection mode once).
  WordRejecter* Rejecter(Vellacore* engine) {
    std::unique_ptr<WordRejecter>& rejecter = rejecters_[engine];
    if (rejecter == nullptr) {
      Pix* image = main_->pix_binary();
      rejecter = std::make_unique<WordRejecter>(engine->engine_params(), engine->GetDictionary(),
                                                image != nullptr ? pixGetWidth(image) : 0,
                                                image != nullptr ? pixGetHeight(image) : 0);
    }
    return rejecter.get();
  }

  Vellacore* main_;
  std::map<Vellacore*, std::unique_ptr<WordRejecter>> rejecters_;
  static constexpr size_t kAheadWords = 64;
  struct Piece {
    const PolygonBlob* blob = nullptr;
    std::string key;
    PreClassified result;
  };
  struct AheadWord {
    WERD_RES* word = nullptr;
    bool made = false;
    std::vector<Piece> pieces;
  };

  // Before engine reads task's word: makes the pieces of this word and of the next words not
  // made yet (kAheadWords words in all), from their blobs as they are now, and gives this word's
  // to the classifier.
  void EnterWord(Vellacore* engine, const WordTask* task) {
    if (ahead_classify_ == nullptr || engine != main_ || task == nullptr) return;
    const auto found = ahead_index_.find(task->word);
    if (found == ahead_index_.end()) return;
    AheadWord& entered = ahead_words_[found->second];
    if (!entered.made) {
      std::vector<Piece*> batch;
      for (size_t v = found->second; v < ahead_words_.size() && v < found->second + kAheadWords;
           ++v) {
        AheadWord& ahead = ahead_words_[v];
        if (ahead.made) continue;
        ahead.made = true;
        const PolygonWord* chopped = ahead.word->chopped_word;
        if (ahead.word->done || chopped == nullptr) continue;
        ahead.pieces.resize(chopped->blobs.size());
        for (size_t b = 0; b < chopped->blobs.size(); ++b) {
          ahead.pieces[b].blob = chopped->blobs[b];
          batch.push_back(&ahead.pieces[b]);
        }
      }
      Classify* classify = ahead_classify_;
      const bool whole = ahead_whole_;
      ParallelFor(ahead_threads_, static_cast<int>(batch.size()), [&](int, int index) {
        Piece& piece = *batch[index];
        // The piece as the word search hands it to the classifier.
        PolygonBlob copy(*piece.blob);
        std::unique_ptr<PolygonBlob> rotated(RotatedCopyForClassifier(&copy));
        const PolygonBlob& shown = rotated != nullptr ? *rotated : copy;
        piece.key = ShapeKey(shown);
        classify->StaticClassification(shown, whole, &piece.result);
      });
    }
    for (Piece& piece : entered.pieces) {
      ahead_classify_->AddPreClassified(std::move(piece.key), std::move(piece.result));
    }
    entered.pieces = std::vector<Piece>();
  }
  // After the word: its entries are dropped.
  void LeaveWord(Vellacore* engine) {
    if (ahead_classify_ != nullptr && engine == main_) ahead_classify_->ClearPreClassified();
  }

  // The pass's pre-classification (none when ahead_classify_ is null).
  Classify* ahead_classify_ = nullptr;
  int ahead_threads_ = 1;
  bool ahead_whole_ = false;
  std::vector<AheadWord> ahead_words_;
  std::unordered_map<const WERD_RES*, size_t> ahead_index_;  // page word -> ahead_words_ index
};

}  // namespace

bool Vellacore::RecognizeAllWords(PAGE_RES* page_res, ProgressMonitor* monitor,
                                  const TBOX* target_box, const char* word_config, int dopasses) {
  if (page_res == nullptr) return true;
  LayoutParamsScope layout_scope(&layout_params());
  std::vector<LanguageEngine> languages;
  for (int i = 0; i < num_sub_langs(); ++i) {
    Vellacore* sub = get_sub_lang(i);
    languages.push_back({sub, sub->lstm_recogniser()});
  }
  languages.push_back({this, lstm_recogniser()});
  PerBlobLegacyRecognition legacy(this);
  RecognitionPasses passes(this, std::move(languages), &legacy);
  return passes.RecognizeAllWords(page_res, monitor, target_box, word_config, dopasses);
}

}  // namespace vellacore
