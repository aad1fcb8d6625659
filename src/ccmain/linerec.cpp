// linerec.cpp: neural recognition of a word region: region box, image cut, recognition and the
// finalisation of the recognised words. See linerec.h.
#include "ccmain/linerec.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>

#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"
#include "dict/dict.h"
#include "lstm/lstmrecognizer.h"

namespace vellacore {

namespace {

// Turns one word region of a page into finished recognised words. A region is first tried as a dot
// leader, which needs no network; otherwise its box is grown to the row's lines, cut from the best
// page image, turned upright and passed to the line recogniser. Both routes end in the same
// finalising step, which scales certainties and decides acceptance, so it must run once on each
// new word. Boxes move between the block's frame and the image's frame on the way, and results
// come back in the block's frame. New words reach the output list only after they are finalised.
constexpr int kSingleWordMode = 8;
constexpr int kRawLineMode = 13;

// Whether a and b overlap by at least half the smaller extent in both directions.
bool MajorOverlap(const TBOX& a, const TBOX& b) {
  // A null box has no usable extent, so it never counts as overlapping.
  if (a.null_box() || b.null_box()) return false;
  const int x_overlap = a.x_overlap_length(b);
  const int y_overlap = a.y_overlap_length(b);
  // Doubling the overlap avoids a rounded half: widths 30 and 11 need an x overlap of at least 6,
  // since 2 * 5 is less than 11. The separate checks for non-negative overlap keep disjoint boxes
  // out.
  return 2 * x_overlap >= std::min(a.width(), b.width()) &&
         2 * y_overlap >= std::min(a.height(), b.height()) && x_overlap >= 0 && y_overlap >= 0;
}

// The image regions are cut from (not owned).
Pix* BestPix(const Vellacore& engine) {
  Pix* binary = engine.pix_binary();
  Pix* original = engine.pix_original();
  // The original is used only when its width matches the binary page, because region boxes are in
  // the binary page's pixels. With no binary page there is nothing to compare, and the original is
  // taken as it is.
  if (original != nullptr && (binary == nullptr || pixGetWidth(original) == pixGetWidth(binary))) {
    return original;
  }
  // Reached when the original is absent or has another width. The result is null only when the
  // engine holds no page image, which CutRegionImage checks for.
  if (engine.pix_grey() != nullptr) return engine.pix_grey();
  return binary != nullptr ? binary : original;
}

}  // namespace

TBOX NeuralRegionBox(const WERD_RES& word, const ROW* row, int pageseg_mode, int image_width,
                     int image_height) {
  // These modes ignore layout, so the word and row are not read and may hold anything.
  if (pageseg_mode == kSingleWordMode || pageseg_mode == kRawLineMode) {
    return TBOX(0, 0, image_width, image_height);
  }
  TBOX box = word.word != nullptr ? word.word->bounding_box() : TBOX();
  // Without a row there are no lines to grow to, and a null box has no middle at which to read the
  // baseline.
  if (row == nullptr || box.null_box()) return box;
  const float baseline = row->base_line(box.x_middle());
  // Descenders are a signed offset from the baseline, negative below it, hence the addition.
  const float bottom = baseline + row->descenders();
  const float top = baseline + row->x_height() + row->ascenders();
  // Rounded down, so that a block frame below or left of the origin (a turned page) cuts the
  // same pixels as an upright one.
  if (bottom < box.bottom()) box.set_bottom(static_cast<int>(std::floor(bottom)));
  if (top > box.top()) box.set_top(static_cast<int>(std::floor(top)));
  return box;
}

ImageData CutRegionImage(const Vellacore& page_engine, const TBOX& box, const BLOCK& block,
                         int padding, TBOX* revised_box, bool grey_input) {
  TBOX region = box;
  region.pad(padding, padding);
  const FPOINT rotation = block.re_rotation();
  // Counts the clockwise quarter turns that undo the block's re-rotation. A re-rotation of (0, 1)
  // is a quarter turn anticlockwise, so one clockwise turn makes the text upright.
  int rotations = 0;
  if (rotation.y() > 0.0f) {
    rotations = 1;
  } else if (rotation.x() < 0.0f) {
    rotations = 2;
  } else if (rotation.y() < 0.0f) {
    rotations = 3;
  }
  // A box from the block is in block coordinates; one that does not meet the block (a box file
  // box) already refers to the image.
  if (MajorOverlap(block.bounding_box(), region)) region.rotate(rotation);
  Pix* source = BestPix(page_engine);
  // The grey page may replace the original only if it is a plain 8-bit image of exactly the same
  // size, so that the clip box picks the same pixels in both.
  Pix* grey = page_engine.pix_grey();
  if (grey_input && source != nullptr && source == page_engine.pix_original() &&
      pixGetDepth(source) == 32 && pixGetColormap(source) == nullptr && grey != nullptr &&
      pixGetDepth(grey) == 8 && pixGetColormap(grey) == nullptr &&
      pixGetWidth(grey) == pixGetWidth(source) && pixGetHeight(grey) == pixGetHeight(source)) {
    source = grey;
  }
  *revised_box = region;
  // The revised box is already set here, so the caller gets the padded box even when there is no
  // image.
  if (source == nullptr) return ImageData();
  const int width = pixGetWidth(source);
  const int height = pixGetHeight(source);
  // Padding or row growth can push the box past the page edge; clipping must come before the cut
  // so that the box and the pixels cover the same area.
  region &= TBOX(0, 0, width, height);
  *revised_box = region;
  if (region.null_box() || region.width() <= 0 || region.height() <= 0) return ImageData();
  // Leptonica counts y downwards from the top. On a page 1000 high, a region from 260 to 300
  // starts at y = 1000 - 300 = 700 and is 40 high.
  Box* clip = boxCreate(region.left(), height - region.top(), region.width(), region.height());
  Pix* cut = clip != nullptr ? pixClipRectangle(source, clip, nullptr) : nullptr;
  // Light text on a dark box was flipped on the binary page for layout; the image read is
  // flipped there too (the binary page itself already is).
  Pix* flipped = page_engine.pix_flipped();
  // The mask has to match the source in size, because the same clip box is used on both.
  if (cut != nullptr && flipped != nullptr && source != page_engine.pix_binary() &&
      pixGetWidth(flipped) == width && pixGetHeight(flipped) == height) {
    Pix* mask = pixClipRectangle(flipped, clip, nullptr);
    // Starts as 1 so that a failed mask clip counts as nothing to flip.
    l_int32 empty = 1;
    if (mask != nullptr) pixZero(mask, &empty);
    if (!empty) {
      // Inverting the pixels of a colour-mapped image would change palette indices, not colours,
      // so the map is removed first.
      if (pixGetColormap(cut) != nullptr) {
        Pix* plain = pixRemoveColormap(cut, REMOVE_CMAP_BASED_ON_SRC);
        pixDestroy(&cut);
        cut = plain;
      }
      Pix* inverse = cut != nullptr ? pixInvert(nullptr, cut) : nullptr;
      // Only pixels set in the mask take the inverted value; the rest of the cut stays as it was.
      if (inverse != nullptr) pixCombineMasked(cut, inverse, mask);
      pixDestroy(&inverse);
    }
    pixDestroy(&mask);
  }
  boxDestroy(&clip);
  if (cut == nullptr) return ImageData();
  // Turning comes after clipping, so only the region's pixels are rotated and not the whole page.
  if (rotations > 0) {
    Pix* turned = pixRotateOrth(cut, rotations);
    pixDestroy(&cut);
    if (turned == nullptr) return ImageData();
    cut = turned;
  }
  // On a 1-bit cut this gives black (0) for set pixels and white (255) for the others.
  if (pixGetDepth(cut) < 8) {
    Pix* grey = pixConvertTo8(cut, false);
    pixDestroy(&cut);
    if (grey == nullptr) return ImageData();
    cut = grey;
  }
  bool vertical = false;
  if (rotations > 0) {
    // Negating y gives the inverse rotation, which brings the image box back to the block's frame.
    region.rotate(FPOINT(rotation.x(), -rotation.y()));
    *revised_box = region;
    // Only a quarter turn either way marks the line as vertical; a half turn leaves it horizontal.
    vertical = rotations != 2;
  }
  ImageData data(vertical, cut);
  pixDestroy(&cut);
  return data;
}

void PageImageSize(const Vellacore& page_engine, int* width, int* height) {
  Pix* binary = page_engine.pix_binary();
  *width = binary != nullptr ? pixGetWidth(binary) : 0;
  *height = binary != nullptr ? pixGetHeight(binary) : 0;
}

// Every blob must pass the dot test before anything is allocated, so each false return leaves no
// object behind.
bool LeaderDotsResult(const WERD_RES& word, const ROW* row, const UnicharSet& charset,
                      std::vector<WERD_RES*>* output) {
  if (word.word == nullptr || !word.word->flag(W_REP_CHAR) || row == nullptr) return false;
  const UnicharId dot = charset.id_of(".");
  if (dot == INVALID_UNICHAR_ID) return false;
  // A dot is at most half the x-height tall, nearly square, and sits below the x-height's middle.
  const float x_height = row->x_height();
  C_BLOB_IT it(word.word->cblob_list());
  std::vector<TBOX> boxes;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX box = it.data()->bounding_box();
    const int small = std::max<int>(1, std::min(box.width(), box.height()));
    const int large = std::max(box.width(), box.height());
    const float baseline = row->base_line(box.x_middle());
    // With an x-height of 20, a 4 by 9 blob passes (9 is at most 10, and 18 is at most 20), while
    // a 3 by 9 blob fails because 18 exceeds 15.
    if (large > 0.5f * x_height || 2 * large > 5 * small ||
        box.y_middle() > baseline + 0.5f * x_height) {
      return false;
    }
    boxes.push_back(box);
  }
  if (boxes.empty()) return false;
  C_BLOB_LIST blobs;
  C_BLOB_IT blob_it(&blobs);
  for (const TBOX& box : boxes) blob_it.add_after_then_move(C_BLOB::FakeBlob(box));
  auto* result = new WERD_RES(new WERD(&blobs, word.word->space()));
  result->combination = true;  // the result owns its word
  // Only the address is kept, so the character set must outlive the word.
  result->uch_set = &charset;
  result->space_cert = 0.0f;
  const int length = static_cast<int>(boxes.size());
  // One blob per character means only the diagonal is filled, so a band of width 1 is enough.
  // ChoiceFromDiagonal then builds the word from these cells, which must all be in place first.
  result->ratings = new MATRIX(length, 1);
  for (int i = 0; i < length; ++i) {
    auto* choices = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT choice_it(choices);
    auto* choice =
        new BLOB_CHOICE(dot, 0.0f, 0.0f, -1, 1.0f, 32767.0f, 0.0f, BCC_STATIC_CLASSIFIER);
    choice->set_matrix_cell(i, i);
    choice_it.add_after_then_move(choice);
    result->ratings->put(i, i, choices);
  }
  result->ChoiceFromDiagonal(PERMUTER_TOP_CHOICE);
  result->word->set_flag(W_REP_CHAR, true);
  output->push_back(result);
  return true;
}

void NeuralRecognizeRegion(Vellacore* language_engine, const Vellacore& page_engine,
                           LineWordRecogniser* recogniser, int pageseg_mode, const BLOCK& block,
                           const ROW* row, const WERD_RES& word, std::vector<WERD_RES*>* output) {
  {
    std::vector<WERD_RES*> leader;
    if (LeaderDotsResult(word, row, recogniser->recogniser()->unicharset(), &leader)) {
      // Leader words have certainty 0 and space certainty 0, so scaling leaves them at 0.
      FinaliseNeuralWords(language_engine, recogniser->recogniser(), leader);
      output->insert(output->end(), leader.begin(), leader.end());
      return;
    }
  }
  int image_width = 0, image_height = 0;
  PageImageSize(page_engine, &image_width, &image_height);
  const TBOX region = NeuralRegionBox(word, row, pageseg_mode, image_width, image_height);
  NeuralRecognizeBox(language_engine, page_engine, recogniser, block, region, output);
}

void NeuralRecognizeBox(Vellacore* language_engine, const Vellacore& page_engine,
                        LineWordRecogniser* recogniser, const BLOCK& block, const TBOX& region,
                        std::vector<WERD_RES*>* output) {
  TBOX line_box;
  const Network* network = recogniser->recogniser()->network();
  // Depth 3 means the network wants colour. If the network is missing, the flag stays false and
  // the original is kept.
  const bool grey_input = network != nullptr && network->ExpectedInputShape().depth != 3;
  ImageData image =
      CutRegionImage(page_engine, region, block, kRegionImagePadding, &line_box, grey_input);
  if (image.empty()) return;
  const EngineParams& params = language_engine->engine_params();
  // Switching inversion off is passed on as a threshold of 0.
  const float invert_threshold =
      params.velledit_do_invert ? static_cast<float>(params.invert_threshold) : 0.0f;
  std::vector<WERD_RES*> words;
  recogniser->LineToWords(image, invert_threshold, params.classify_debug_level > 0,
                          LineWordRecogniser::kWorstDictCertainty, line_box, &words,
                          params.lstm_choice_mode, params.lstm_choice_iterations);
  // Drops the line image as soon as decoding is done; finalising needs only the words.
  image.Clear();
  FinaliseNeuralWords(language_engine, recogniser->recogniser(), words);
  output->insert(output->end(), words.begin(), words.end());
}

void FinaliseNeuralWords(Vellacore* engine, LineRecogniser* recogniser,
                         const std::vector<WERD_RES*>& words) {
  // The recogniser's own dictionary wins over the engine's. If both are null, WordIsAcceptable
  // falls back to the plain threshold.
  const Dict* stopper =
      recogniser->dict() != nullptr ? recogniser->dict() : engine->GetDictionary();
  const EngineParams& params = engine->engine_params();
  for (WERD_RES* word : words) {
    if (word->best_choice == nullptr) {
      // The loop moves on at once, because the steps below all read best_choice.
      word->MakeFakeResult(recogniser->unicharset());
      continue;
    }
    WERD_CHOICE* choice = word->best_choice;
    word->best_segmentation.clear();
    for (unsigned i = 0; i < choice->length(); ++i) {
      // The segmentation is rebuilt from the choice's state, one entry per character.
      word->best_segmentation.push_back(static_cast<int>(choice->state(i)));
    }
    word->reject_map.initialise(static_cast<int16_t>(choice->length()));
    word->vell_failed = false;
    word->vell_accepted = true;
    word->vell_would_adapt = false;
    word->done = true;
    word->engine = engine;
    // The weaker of the space and word certainties decides. A space at -0.5 and a word at -1.2
    // give -1.2 * 7 = -8.4. A second pass over the same word would scale the value again.
    const float certainty = std::min(word->space_cert, choice->certainty()) * kCertaintyScale;
    if (params.stopper_debug_level >= 1) {
      tprintf("Best choice certainty=%g, space=%g, scaled=%g, final=%g\n", choice->certainty(),
              word->space_cert, std::min(word->space_cert, choice->certainty()) * kCertaintyScale,
              certainty);
      choice->print();
    }
    choice->set_certainty(certainty);
    // Must follow set_certainty, since the acceptance test compares the scaled value with its
    // threshold.
    word->vell_accepted = WordIsAcceptable(stopper, params, *word);
  }
}

bool WordIsAcceptable(const Dict* dict, const EngineParams& params, const WERD_RES& word) {
  if (dict != nullptr) return dict->WordIsAcceptable(word);
  const WERD_CHOICE* choice = word.best_choice;
  // More than one alternative makes the word ambiguous, so it is refused whatever its certainty.
  if (choice == nullptr || choice->empty() || word.alternatives.length() > 1) return false;
  // The comparison is strict: a certainty equal to the threshold is refused.
  const bool accepted = choice->certainty() > params.stopper_nondict_certainty_base &&
                        !params.stopper_no_acceptable_choices;
  if (params.stopper_debug_level >= 1) {
    tprintf("Rejecter: Certainty = %4.1f, Threshold = %4.1f   ", choice->certainty(),
            static_cast<double>(params.stopper_nondict_certainty_base));
    tprintf(accepted ? "ACCEPTED\n" : "REJECTED\n");
  }
  return accepted;
}

}  // namespace vellacore
