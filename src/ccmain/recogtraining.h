// recogtraining.h: the training modes that write training data from a page and its box file.
//
// Defines:
//   TrainingFontName        the font name box training uses (classify_font_name, or the part
//                           of the output base between its first and last dots)
//   LinesFromBoxes          text lines of a box file: runs of boxes up to each tab box
//   MakeLineImage           one text line cut from the page as a line-training page
//   WriteLineTrainingData   the line-training document (output base + ".lstmf") of a page
//
// Notes:
//   (1) Boxes are page pixels with the origin at the bottom left; the boxes stored with a line
//       image are relative to that image, turned upright by the block's re-rotation.
//   (2) With applybox_page > 0 the existing document is loaded first and the page's lines are
//       added to it, so one document can collect the pages of a multi-page image.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/imagedata.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/rect.h"

namespace vellacore {

class Vellacore;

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

}  // namespace vellacore
