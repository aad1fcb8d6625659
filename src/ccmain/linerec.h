// linerec.h: neural recognition of one word region of the page (a word or a run of words of a
// text line) into new recognised words.
//
// Defines:
//   kRegionImagePadding     pixels added on every side of a region before cutting it
//   NeuralRegionBox         the page region recognised for a word in a page segmentation mode
//   CutRegionImage          the region's image, upright, as an ImageData
//   NeuralRecognizeRegion   cut, recognise, decode and finalise one region
//   NeuralRecognizeBox      the same for a region box already chosen (NeuralRegionBox); reads
//                           only the block and the page images, so it may run on a worker
//                           thread while the page result is being edited
//   FinaliseNeuralWords     best state, reject map, flags, scaled certainty and acceptance
//   WordIsAcceptable        the stopping dictionary's acceptance test (a plain threshold
//                           without a dictionary)
//
// Notes:
//   (1) Boxes are page coordinates with the origin at the bottom left; the block's re-rotation
//       takes block coordinates to the image, and CutRegionImage rotates the revised box back,
//       so recognised words are in the block's frame like the layout words.
//   (2) Output words are new objects owned by the caller.
#pragma once

#include <vector>

#include "ccstruct/rect.h"
#include "lstm/linerec_words.h"

namespace vellacore {

class BLOCK;
class Dict;
class UnicharSet;
class LineRecogniser;
class ROW;
class Vellacore;
class WERD_RES;
struct EngineParams;

constexpr int kRegionImagePadding = 4;
// Neural certainties are scaled by this to sit on the legacy engine's scale.
constexpr float kCertaintyScale = 7.0f;

// The word's box, grown to the row's descender and ascender lines at the box's middle; the
// whole image (image_width x image_height) in single-word (8) and raw-line (13) modes.
TBOX NeuralRegionBox(const WERD_RES& word, const ROW* row, int pageseg_mode, int image_width,
                     int image_height);

// Cuts box (padded by padding) out of the page image of page_engine: the original image when it
// has the binary image's width, else the grey image, else the binary one; turned upright by the
// block's re-rotation and converted to 8 bits below that depth. revised_box receives the padded,
// clipped box in the block's frame. Empty result for an empty or off-image region.
// With grey_input (the recogniser converts lines to grey anyway), a 32-bit original is cut from
// the page's grey image instead when that has the same size: the grey image is the original's
// pixels converted one by one, so the line's pixels are the same, converted once per page.
ImageData CutRegionImage(const Vellacore& page_engine, const TBOX& box, const BLOCK& block,
                         int padding, TBOX* revised_box, bool grey_input = false);

// A dot leader found by layout analysis (a repeated-character word whose blobs are all small
// dots on the row's baseline) reads as one "." per dot; the network never sees it. Appends the
// word to output and returns true, else returns false and leaves output alone.
bool LeaderDotsResult(const WERD_RES& word, const ROW* row, const UnicharSet& charset,
                      std::vector<WERD_RES*>* output);

// Recognises the region of word with recogniser (the language engine's), using the parameters
// of language_engine and the images of page_engine. On success the new words are appended to
// output; on failure output is unchanged.
void NeuralRecognizeRegion(Vellacore* language_engine, const Vellacore& page_engine,
                           LineWordRecogniser* recogniser, int pageseg_mode, const BLOCK& block,
                           const ROW* row, const WERD_RES& word, std::vector<WERD_RES*>* output);

// Recognises region (a box from NeuralRegionBox) of block. Safe to call from several threads at
// once with distinct recognisers: the engines, block and images are only read.
void NeuralRecognizeBox(Vellacore* language_engine, const Vellacore& page_engine,
                        LineWordRecogniser* recogniser, const BLOCK& block, const TBOX& region,
                        std::vector<WERD_RES*>* output);

// The page-image size region boxes are clipped to in the modes that take the whole image.
void PageImageSize(const Vellacore& page_engine, int* width, int* height);

// Finalises freshly decoded words: see the header comment. The stopping dictionary is the
// recogniser's own, else the engine's.
void FinaliseNeuralWords(Vellacore* engine, LineRecogniser* recogniser,
                         const std::vector<WERD_RES*>& words);

// Whether the word's only best choice beats the stopper threshold of dict (dict may be null:
// the non-dictionary threshold of params applies).
bool WordIsAcceptable(const Dict* dict, const EngineParams& params, const WERD_RES& word);

}  // namespace vellacore
