// boxread.h: reading box files, the text files of character, word or line boxes with their
// true text that the training modes apply to a page image.
//
// Defines:
//   kBoxTextMaxBytes   longest box text accepted
//   BoxPathFor         the box file beside an image (scan.nrm.png -> scan.box)
//   ParseBoxLine       one line of a box file: ordinary form or "WordStr ... #text"
//   ReadBoxText        every box of a box file's text (optionally of one page)
//   ReadBoxFile        the same for the box file of an image
//   read_next_box      line-by-line reading of an open box file
//
// Notes:
//   (1) Coordinates are pixels with the origin at the bottom left of the image, y upward; right
//       and top are exclusive edges as in TBOX.
//   (2) A box whose text is a single tab ends a text line; a single space is a blank box.
//   (3) Malformed lines are reported (naming the line number) and skipped; nothing here aborts.
#ifndef VELLACORE_CCSTRUCT_BOXREAD_H
#define VELLACORE_CCSTRUCT_BOXREAD_H

#include <cstdio>
#include <string>
#include <vector>

#include "ccstruct/rect.h"

namespace vellacore {

constexpr int kBoxTextMaxBytes = 1023;

// The image path without ".nrm.png", ".bin.png" or ".raw.png", else without the extension of
// its file name (a dot in a folder name is not an extension), plus ".box".
std::string BoxPathFor(const std::string& image_path);

// Parses one line (without its line feed; trailing carriage returns are ignored). On failure
// prints the reason and returns false.
bool ParseBoxLine(const std::string& line, std::string* text, TBOX* box, int* page);

// Reads the boxes of box_text whose page is target_page (all pages when negative). With
// skip_blanks, boxes whose text is " " or "\t" are passed over. A failing line is reported and
// passed over, or ends the reading when continue_on_failure is false. Each output may be null;
// line_numbers receives the 1-based line of each box. True when at least one box was taken and
// no failing line stopped the reading.
bool ReadBoxText(int target_page, bool skip_blanks, const std::string& box_text,
                 bool continue_on_failure, std::vector<TBOX>* boxes,
                 std::vector<std::string>* texts, std::vector<int>* pages,
                 std::vector<int>* line_numbers = nullptr);

// ReadBoxText on the whole box file of image_path; false with a message when it cannot be read
// or is empty.
bool ReadBoxFile(int target_page, bool skip_blanks, const std::string& image_path,
                 std::vector<TBOX>* boxes, std::vector<std::string>* texts, std::vector<int>* pages,
                 std::vector<int>* line_numbers = nullptr);

// The next box of the open file whose page is target_page (any for a negative target); empty
// and blank lines are passed over, malformed ones reported. *line_number counts the lines read.
// At the end of the file, the file is closed, *box_file set to null, and the result is false.
bool read_next_box(int target_page, int* line_number, FILE** box_file, std::string* text,
                   TBOX* box);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_BOXREAD_H
