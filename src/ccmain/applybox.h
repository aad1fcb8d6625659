// applybox.h: applying a box file to the page's blobs, so that page results carry the true
// text of every character (the resegmentation modes and boxes-from-boxes).
//
// Defines:
//   BoxesMostlyOverlap    x and y overlaps each at least half of the smaller extent
//   BoxMissRatio          how badly two boxes miss each other (both must have an area)
//   BoxPieceClassifier    classification of joined blob runs, for the word mode's segmentation
//   ApplyBoxFile          page results whose words hold the box texts as correct texts
//   PrepareBoxedPage, ResegmentCharBox, ResegmentWordBox, ResegmentByClassifier,
//   FindTextSegmentation, FinishBoxedPage   its steps
//   WordsFromBoxText      best choices spelling the correct texts (for the box renderers)
//
// Notes:
//   (1) Character mode matches each box to a run of the word's blobs and merges the run;
//       word mode moves the blobs under each word or line box into a new word carrying the
//       box text, then finds how the word's blobs spell that text.
//   (2) The word mode's segmentation classifies joined blob runs with a BoxPieceClassifier.
//       Without one no run has choices, and a word keeps its own blob segmentation when it has
//       as many parts as its text has characters (otherwise it is deleted, with a message).
//   (3) Boxes without an area cannot be matched and are reported and skipped.
//   (4) Before the boxes are applied every blob is cut at its best seams as far as it can be
//       cut, so a blob of touching characters falls into pieces that the boxes gather again.
//       A cut is a seam with one split without points (its halves are separate rings), which
//       tells it from the boundary between two blobs.
#pragma once

#include <string>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/rect.h"

namespace vellacore {

class Vellacore;

bool BoxesMostlyOverlap(const TBOX& a, const TBOX& b);
// (area(a) - overlap) * (area(b) - overlap) / area(a) / area(b); both areas must be non-zero.
double BoxMissRatio(const TBOX& a, const TBOX& b);

class BoxPieceClassifier {
 public:
  virtual ~BoxPieceClassifier() = default;
  // Choices for the chopped blobs start..end-1 of word joined (a new list, caller owns it).
  virtual BLOB_CHOICE_LIST* ClassifyPiece(WERD_RES* word, int start, int end) = 0;
  // Whether choice is a one-to-one dangerous ambiguity of correct (counts as a match).
  virtual bool IsDangerousAmbiguity(UnicharId choice, UnicharId correct) const = 0;
};

// Reads the box file of image_path (boxes of applybox_page) and applies it to blocks; null
// when the box file gives no box. classifier may be null (see note 2).
PAGE_RES* ApplyBoxFile(Vellacore* engine, const std::string& image_path, bool word_mode,
                       BLOCK_LIST* blocks, BoxPieceClassifier* classifier = nullptr);

PAGE_RES* PrepareBoxedPage(Vellacore* engine, BLOCK_LIST* blocks);
bool ResegmentCharBox(const Vellacore& engine, PAGE_RES* page_res, const TBOX* previous_box,
                      const TBOX& box, const TBOX* next_box, const std::string& text);
bool ResegmentWordBox(const Vellacore& engine, BLOCK_LIST* blocks, const TBOX& box,
                      const TBOX* next_box, const std::string& text);
void ResegmentByClassifier(const Vellacore& engine, PAGE_RES* page_res,
                           BoxPieceClassifier* classifier);
bool FindTextSegmentation(const Vellacore& engine, const std::vector<UnicharId>& target,
                          WERD_RES* word, BoxPieceClassifier* classifier);
void FinishBoxedPage(const Vellacore& engine, PAGE_RES* page_res);

void WordsFromBoxText(PAGE_RES* page_res);

}  // namespace vellacore
