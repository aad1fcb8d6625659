// recogtraining.h: the training modes that write training data from a page and its box file.
//
// Defines:
//   TrainingFontName        the font name box training uses (classify_font_name, or the part
//                           of the output base between its first and last dots)
//   LinesFromBoxes          text lines of a box file: runs of boxes up to each tab box
//   MakeLineImage           one text line cut from the page as a line-training page
//   WriteLineTrainingData   the line-training document (output base + ".lstmf") of a page
//   LearnFromBoxes          the training samples of every boxed character of a page, for a font
//   WriteBoxTrainingSamples the samples gathered over a document -> output base + ".tr"
//   OpenAmbigsOutput        the ambiguity-training text file of an image, opened for appending
//   recog_training_segmented  the classifier's readings of every word matching a box, written
//                           to that file
//
// Notes:
//   (1) Boxes are page pixels with the origin at the bottom left; the boxes stored with a line
//       image are relative to that image, turned upright by the block's re-rotation.
//   (2) With applybox_page > 0 the existing document is loaded first and the page's lines are
//       added to it, so one document can collect the pages of a multi-page image.
//   (3) Box training keeps its samples in the engine over the pages of a document; they are
//       written once the document is done and then dropped.
//   (4) Ambiguity training writes one line per path through a word's ratings matrix: the
//       path's characters, a tab, the box text, a tab, the summed rating and the worst
//       certainty (at most 0). Paths are counted and the walk stops after
//       kMaxAmbigPathsPerWord of them, so a long word cannot make the output explode.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/imagedata.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/rect.h"

namespace vellacore {

class PAGE_RES;
class ProgressMonitor;
class Vellacore;
class WERD_RES;

std::string TrainingFontName(const std::string& configured_font, const std::string& output_base);

struct BoxTextLine {
  TBOX box;       // union of the line's boxes
  int start = 0;  // first box of the line
  int end = 0;    // one past its last box
};

// Maximal runs of boxes between tab boxes (tab boxes themselves belong to no line).
std::vector<BoxTextLine> LinesFromBoxes(const std::vector<std::string>& texts,
                                        const std::vector<TBOX>& boxes);

// The block of blocks that a line box overlaps most among the text blocks whose image-frame box
// mostly overlaps it; null when there is none.
BLOCK* BlockForLine(const TBOX& line_box, BLOCK_LIST* blocks);

// The line's image with boxes start..end-1 relative to it, or null when the line cannot be cut.
std::unique_ptr<LineImagePage> MakeLineImage(const Vellacore& engine, const TBOX& line_box,
                                             const std::vector<TBOX>& boxes,
                                             const std::vector<std::string>& texts, int start,
                                             int end, const BLOCK& block);

// Writes the page's lines to output_base + ".lstmf"; false with a message.
bool WriteLineTrainingData(Vellacore* engine, const std::string& image_path,
                           const std::string& output_base, BLOCK_LIST* blocks);

// Learns every labelled character of page_res for font into the engine's box-training
// samples; prints the number of words learned.
void LearnFromBoxes(Vellacore* engine, const std::string& font, PAGE_RES* page_res);
// Writes the engine's box-training samples to TrainingSamplePath(output_base) and drops them;
// false when the file cannot be written.
bool WriteBoxTrainingSamples(Vellacore* engine, const std::string& output_base);
void ClearBoxTrainingSamples(Vellacore* engine);

constexpr int kMaxAmbigPathsPerWord = 10000;

// image_path without its extension plus ".txt", opened for appending; null (with
// "Error: Could not open file %s") when it cannot be opened. Only a dot in the file name
// starts an extension, so the file stays in the image's folder.
FILE* OpenAmbigsOutput(const std::string& image_path);
// Classifies each word of page_res whose box agrees with a box of the image's box file and
// writes its paths to output. False when the box file cannot be opened or the monitor stops
// the recognition.
bool recog_training_segmented(Vellacore* engine, const std::string& image_path, PAGE_RES* page_res,
                              ProgressMonitor* monitor, FILE* output);
// The lines of word's ratings-matrix paths for text (see note 4); false when text does not
// encode in the word's character set or the word has no ratings.
bool WriteAmbigPaths(const WERD_RES& word, const std::string& text, FILE* output);

}  // namespace vellacore
