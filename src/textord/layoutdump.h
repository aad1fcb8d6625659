// A plain-text listing of a page layout, for tests and debugging.
//
// Defines:
//   DumpLayout  one line per block, row and word with boxes in image coordinates.
//
// Notes:
//   (1) Image coordinates: x right, y down, origin top-left (y = image height - layout y).
//   (2) Format, one record per line, indented by level:
//         block <left> <top> <right> <bottom> text=<0|1> prop=<0|1> pitch=<n> xheight=<n>
//           row <left> <top> <right> <bottom> baseline=<y at left> <y at right> xheight=<x>
//             word <left> <top> <right> <bottom> blanks=<n> blobs=<n> flags=<bits>
#ifndef VELLACORE_TEXTORD_LAYOUTDUMP_H
#define VELLACORE_TEXTORD_LAYOUTDUMP_H

#include <string>

#include "ccstruct/ocrblock.h"

namespace vellacore {

std::string DumpLayout(BLOCK_LIST* blocks, int image_height);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_LAYOUTDUMP_H
