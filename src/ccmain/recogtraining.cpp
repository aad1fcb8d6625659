// recogtraining.cpp: line-recogniser training data from a page and its box file (see
// recogtraining.h).
#include "ccmain/recogtraining.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ccmain/linerec.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/boxread.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/werd.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "classify/trainsample.h"

namespace vellacore {

namespace {

// Builds three kinds of training data from a page whose text is known. LearnFromBoxes turns the
// blobs of words with truth text into samples, which gather in a set held by the engine until
// WriteBoxTrainingSamples saves and empties it. recog_training_segmented pairs page words with box
// file entries, recognises each pair's word, and has WriteAmbigPaths list the competing readings
// in an already open text file. WriteLineTrainingData splits the boxes into text lines, finds the
// block under each, and stores the cut image with its boxes in a document. The page number comes
// from applybox_page throughout.
const char kUnknownFont[] = "UnknownFont";

// Overlap of the x ranges (doubled) at least the smaller width, and likewise in y.
bool MostlyOverlaps(const TBOX& a, const TBOX& b) {
  return 2 * a.x_overlap_length(b) >= std::min(a.width(), b.width()) &&
         2 * a.y_overlap_length(b) >= std::min(a.height(), b.height());
}

// Box edges within this many pixels agree (ambiguity training).
constexpr int kMaxBoxEdgeDiff = 2;

bool NearlyEqual(int a, int b) { return std::abs(a - b) <= kMaxBoxEdgeDiff; }

// path without the extension of its last component (a dot in a folder name is kept).
std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // With "a.b/page" the last dot precedes the last slash, so the path comes back whole;
  // "a.b/page.tif" gives "a.b/page".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The box a word is matched by: its bounding box, turned upright when it lies left of the
// page (a word of a rotated block).
TBOX AmbigWordBox(const WERD_RES& word) {
  TBOX box = word.word->bounding_box();
  if (box.left() < 0) box.rotate(FPOINT(0.0f, -1.0f));
  return box;
}

// Depth-first walk of the ratings matrix from column col; writes a line per complete path.
void WritePathsFrom(const MATRIX& ratings, const UnicharSet& charset, const std::string& text,
                    int col, std::vector<const BLOB_CHOICE*>* path, int* paths, FILE* output) {
  const int dimension = ratings.dimension();
  // A cell (col, row) holds the choices for pieces col to row joined together, so the next step
  // starts at row + 1 and a path covers each piece once. With dimension 3, cells (0,0) and (1,2)
  // form one complete path. The bandwidth test keeps the lookup inside the stored band.
  for (int row = col; row < dimension && row - col < ratings.bandwidth(); ++row) {
    BLOB_CHOICE_LIST* choices = ratings.get(col, row);
    if (choices == nullptr) continue;
    BLOB_CHOICE_IT it(choices);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // The limit is tested before the push, so returning here leaves path as the caller had it.
      // The counter is shared by all levels of the recursion, which makes the limit apply to the
      // whole word.
      if (*paths >= kMaxAmbigPathsPerWord) return;
      path->push_back(it.data());
      if (row + 1 < dimension) {
        WritePathsFrom(ratings, charset, text, row + 1, path, paths, output);
      } else {
        // The last piece is reached: ratings add up, while the certainty is that of the worst
        // step. Steps rated 1.5 and 2.0 with certainties -1 and -3 give 3.5 and -3. A choice
        // without text adds no characters, but its rating still counts.
        std::string unichars;
        float rating = 0.0f;
        float certainty = 0.0f;
        for (const BLOB_CHOICE* step : *path) {
          const char* piece = charset.text_of(step->unichar_id());
          if (piece != nullptr) unichars += piece;
          rating += step->rating();
          certainty = std::min(certainty, step->certainty());
        }
        std::fprintf(output, "%s\t%s\t%.4f\t%.4f\n", unichars.c_str(), text.c_str(), rating,
                     certainty);
        ++*paths;
      }
      // Undoes the push so that the next choice extends the same prefix.
      path->pop_back();
    }
  }
}

}  // namespace

// Creates the set on first use and returns the same one afterwards. The engine keeps ownership, so
// callers must not delete the pointer.
TrainingSampleSet* Vellacore::box_training_samples() {
  if (box_training_samples_ == nullptr)
    box_training_samples_ = std::make_shared<TrainingSampleSet>();
  return box_training_samples_.get();
}

// Pairs blob i of each rebuilt word with truth_text[i] and adds a sample for each pair that yields
// one. Samples pile up over successive calls, so several pages can be learned before the set is
// written or cleared.
void LearnFromBoxes(Vellacore* engine, const std::string& font, PAGE_RES* page_res) {
  LayoutParamsScope layout_scope(&engine->layout_params());
  TrainingSampleSet* samples = engine->box_training_samples();
  const int page = engine->engine_params().applybox_page;
  int words = 0;
  PAGE_RES_IT it(page_res);
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) {
    const PolygonWord* pieces = word->rebuilt_word;
    if (pieces == nullptr) continue;
    // The shorter list sets the limit: 5 blobs with 4 texts give 4 pairs, and the fifth blob is
    // ignored.
    const int count = std::min(pieces->NumBlobs(), static_cast<int>(word->truth_text.size()));
    bool learned = false;
    for (int i = 0; i < count; ++i) {
      const std::string& text = word->truth_text[i];
      if (text.empty()) continue;
      // The pointer owns the turned copy when there is one and must outlive piece, which may refer
      // to it; otherwise piece refers to the word's own blob.
      std::unique_ptr<PolygonBlob> rotated(RotatedCopyForClassifier(pieces->blobs[i]));
      const PolygonBlob& piece = rotated != nullptr ? *rotated : *pieces->blobs[i];
      TrainingSample sample;
      if (!MakeTrainingSample(piece, text, font, page, &sample)) continue;
      samples->Add(std::move(sample));
      learned = true;
    }
    if (learned) ++words;
  }
  tprintf("Generated training data for %d words\n", words);
}

bool WriteBoxTrainingSamples(Vellacore* engine, const std::string& output_base) {
  TrainingSampleSet* samples = engine->box_training_samples();
  const bool ok = samples->SaveToFile(TrainingSamplePath(output_base));
  // The set is emptied even when saving failed, so a caller cannot retry with the same samples.
  samples->Clear();
  return ok;
}

void ClearBoxTrainingSamples(Vellacore* engine) { engine->box_training_samples()->Clear(); }

// Opens in append mode, so paths from several runs on an image collect in one file. The caller
// closes the file; null means it could not be opened.
FILE* OpenAmbigsOutput(const std::string& image_path) {
  const std::string path = WithoutExtension(image_path) + ".txt";
  FILE* output = std::fopen(path.c_str(), "a");
  if (output == nullptr) tprintf("Error: Could not open file %s\n", path.c_str());
  return output;
}

// Returns false, writing nothing, when the word has no ratings or its character set cannot encode
// the text. True means that the walk ran, not that it found a complete path.
bool WriteAmbigPaths(const WERD_RES& word, const std::string& text, FILE* output) {
  if (word.ratings == nullptr || word.uch_set == nullptr || word.ratings->dimension() == 0) {
    return false;
  }
  std::vector<UnicharId> encoding;
  // Only the success of the encoding matters here; the ids themselves are not used.
  if (!word.uch_set->encode_string(text, true, &encoding)) {
    tprintf("Not outputting illegal unichar %s\n", text.c_str());
    return false;
  }
  std::vector<const BLOB_CHOICE*> path;
  int paths = 0;
  WritePathsFrom(*word.ratings, *word.uch_set, text, 0, &path, &paths, output);
  return true;
}

// Works in two phases: all matches are collected before any recognition, because recognition may
// replace the words being walked. The output file stays open for the caller. A poor match rate
// only causes a warning; false means the box file did not open or recognition stopped early.
bool recog_training_segmented(Vellacore* engine, const std::string& image_path, PAGE_RES* page_res,
                              ProgressMonitor* monitor, FILE* output) {
  const std::string box_path = WithoutExtension(image_path) + ".box";
  FILE* box_file = std::fopen(box_path.c_str(), "rb");
  if (box_file == nullptr) {
    tprintf("Error: Could not open file %s\n", box_path.c_str());
    return false;
  }
  const int target_page = engine->engine_params().applybox_page;
  // Pair the page's words with the file's boxes, both in reading order.
  struct Match {
    TBOX box;
    std::string text;
  };
  std::vector<Match> matches;
  int line_number = 0;
  std::string text;
  TBOX file_box;
  PAGE_RES_IT it(page_res);
  WERD_RES* word = it.restart_page();
  bool have_box =
      word != nullptr && read_next_box(target_page, &line_number, &box_file, &text, &file_box);
  while (word != nullptr && have_box) {
    TBOX word_box = AmbigWordBox(*word);
    while (word != nullptr && have_box && !NearlyEqual(word_box.bottom(), file_box.bottom())) {
      // Whichever side lies higher on the page has no partner and moves on. With y growing
      // upwards, a word bottom of 500 against a box bottom of 460 skips the word; a box bottom of
      // 540 skips the box.
      if (file_box.bottom() < word_box.bottom()) {
        word = it.forward();
        if (word != nullptr) word_box = AmbigWordBox(*word);
      } else {
        have_box = read_next_box(target_page, &line_number, &box_file, &text, &file_box);
      }
    }
    while (word != nullptr && have_box && !NearlyEqual(word_box.left(), file_box.left())) {
      // The same merge along the line: the side further left moves on, so a word at 100 is skipped
      // when the box starts at 140.
      if (word_box.left() < file_box.left()) {
        word = it.forward();
        if (word != nullptr) word_box = AmbigWordBox(*word);
      } else {
        have_box = read_next_box(target_page, &line_number, &box_file, &text, &file_box);
      }
    }
    if (word == nullptr || !have_box) break;
    if (NearlyEqual(word_box.right(), file_box.right()) &&
        NearlyEqual(word_box.top(), file_box.top())) {
      // Keeps the word's own box, not the turned one used for matching, because the second phase
      // compares it with bounding_box() directly.
      matches.push_back({word->word->bounding_box(), text});
      // The box is used up: left for the next word, a box below the line's baseline would
      // pass over the following words of the line.
      have_box = read_next_box(target_page, &line_number, &box_file, &text, &file_box);
    }
    word = it.forward();
  }
  // The reader gets the address of box_file, so the pointer may have become null by now.
  if (box_file != nullptr) std::fclose(box_file);

  // Each matched word is read by the first pass alone, then found again by its box (the pass
  // may replace the page's word).
  int examined = 0;
  for (const Match& match : matches) {
    // Stopping here leaves the lines already written for earlier words in the output.
    if (!engine->RecognizeAllWords(page_res, monitor, &match.box, nullptr, 1)) {
      tprintf("recog_training_segmented: stopped after %d words\n", examined);
      return false;
    }
    for (WERD_RES* w = it.restart_page(); w != nullptr; w = it.forward()) {
      if (w->word->bounding_box() == match.box) {
        WriteAmbigPaths(*w, match.text, output);
        // Counts a word that was found again, even if WriteAmbigPaths wrote nothing for it.
        ++examined;
        break;
      }
    }
  }
  int total = 0;
  for (WERD_RES* w = it.restart_page(); w != nullptr; w = it.forward()) ++total;
  if (examined < 0.85 * total) {
    tprintf(
        "Warning: only a small fraction of the words (%d of %d) matched a box; is the box "
        "file for this image?\n",
        examined, total);
  }
  tprintf("recog_training_segmented: examined %d / %d words.\n", examined, total);
  return true;
}

// Only the unknown-font placeholder is replaced, by the part of the file name between its first
// and last dots: "out/eng.Arial.exp0" gives "Arial", and "eng.Arial.Bold.exp0" gives "Arial.Bold".
// With fewer than two dots in the name the placeholder is returned.
std::string TrainingFontName(const std::string& configured_font, const std::string& output_base) {
  if (configured_font != kUnknownFont) return configured_font;
  const size_t slash = output_base.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t first_dot = output_base.find('.', name_start);
  const size_t last_dot = output_base.find_last_of('.');
  if (first_dot == std::string::npos || last_dot == first_dot || last_dot < name_start) {
    return configured_font;
  }
  return output_base.substr(first_dot + 1, last_dot - first_dot - 1);
}

// A tab entry ends a line and belongs to none. Texts a, b, tab, c give the ranges [0, 2) and [3,
// 4), which index both vectors. Repeated tabs produce no empty lines, and the last line needs no
// closing tab.
std::vector<BoxTextLine> LinesFromBoxes(const std::vector<std::string>& texts,
                                        const std::vector<TBOX>& boxes) {
  std::vector<BoxTextLine> lines;
  const int count = static_cast<int>(std::min(texts.size(), boxes.size()));
  int start = 0;
  while (start < count) {
    if (texts[start] == "\t") {
      ++start;
      continue;
    }
    BoxTextLine line;
    line.start = start;
    int end = start;
    while (end < count && texts[end] != "\t") line.box += boxes[end++];
    line.end = end;
    lines.push_back(line);
    start = end;
  }
  return lines;
}

// Picks the text block sharing the largest area with the line, or null when none overlaps enough.
// Each block's box is first turned by its re_rotation so that it can be compared with the line's
// box. On equal areas the earlier block stays.
BLOCK* BlockForLine(const TBOX& line_box, BLOCK_LIST* blocks) {
  BLOCK* best = nullptr;
  int64_t best_area = -1;
  BLOCK_IT it(blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOCK* block = it.data();
    if (!block->pdblk.IsText()) continue;
    TBOX block_box = block->bounding_box();
    block_box.rotate(block->re_rotation());
    if (!MostlyOverlaps(block_box, line_box)) continue;
    const int64_t area = block_box.intersection(line_box).area();
    if (area > best_area) {
      best_area = area;
      best = block;
    }
  }
  return best;
}

// Returns null when the cut region or its encoded image is empty, which the caller treats as a
// line to leave out. Only boxes in [start, end) are attached.
std::unique_ptr<LineImagePage> MakeLineImage(const Vellacore& engine, const TBOX& line_box,
                                             const std::vector<TBOX>& boxes,
                                             const std::vector<std::string>& texts, int start,
                                             int end, const BLOCK& block) {
  TBOX revised_box;
  ImageData image = CutRegionImage(engine, line_box, block, kRegionImagePadding, &revised_box);
  if (image.empty()) return nullptr;
  auto page = std::make_unique<LineImagePage>(image.vertical_text(), image.image());
  if (page->image_bytes.empty()) return nullptr;
  page->page_number = engine.engine_params().applybox_page;
  const FPOINT rotation = block.re_rotation();
  // Negating the y part of a rotation vector gives the opposite turn, so (0, 1) becomes (0, -1).
  const FPOINT inverse(rotation.x(), -rotation.y());
  const IPOINT shift(-revised_box.left(), -revised_box.bottom());
  for (int b = start; b < end; ++b) {
    TBOX box = boxes[b];
    // Turn first, then shift: the shift is measured in the turned frame. With revised_box at left
    // 120 and bottom 300, a turned box at (150, 310) lands at (30, 10) in the line image.
    box.rotate(inverse);
    box.move(shift);
    page->AddBox(box, texts[b]);
  }
  return page;
}

bool WriteLineTrainingData(Vellacore* engine, const std::string& image_path,
                           const std::string& output_base, BLOCK_LIST* blocks) {
  LayoutParamsScope layout_scope(&engine->layout_params());
  LineImageDocument document;
  const std::string document_name = output_base + ".lstmf";
  document.set_name(document_name);
  const int page_number = engine->engine_params().applybox_page;
  // Page 0 starts a new document, while later pages extend the one already saved. Pages must
  // therefore be run from 0 upwards with the same output_base.
  if (page_number > 0 && !document.LoadDocument(document_name)) {
    tprintf("Failed to read training data from %s!\n", document_name.c_str());
    return false;
  }
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  std::vector<int> line_numbers;
  if (!ReadBoxFile(page_number, false, image_path, &boxes, &texts, nullptr, &line_numbers) ||
      boxes.empty()) {
    tprintf("Failed to read boxes from %s\n", image_path.c_str());
    return false;
  }
  for (const BoxTextLine& line : LinesFromBoxes(texts, boxes)) {
    std::string text;
    for (int b = line.start; b < line.end; ++b) text += texts[b];
    BLOCK* block = BlockForLine(line.box, blocks);
    // A line without a block is reported and passed over, so one bad line does not lose the rest
    // of the page.
    if (block == nullptr) {
      tprintf("No block overlapping textline: %s\n", text.c_str());
      continue;
    }
    std::unique_ptr<LineImagePage> page =
        MakeLineImage(*engine, line.box, boxes, texts, line.start, line.end, *block);
    if (page == nullptr) {
      tprintf("Box file line %d: the text line %s lies off the image; left out\n",
              line_numbers[line.start], text.c_str());
      continue;
    }
    document.AddPage(std::move(page));
  }
  if (document.size() == 0) {
    tprintf("Failed to read pages from %s\n", image_path.c_str());
    return false;
  }
  document.Shuffle();
  if (!document.SaveDocument()) {
    tprintf("Failed to write training data to %s!\n", document_name.c_str());
    return false;
  }
  return true;
}

}  // namespace vellacore
