// Page segmentation driver: from the engine's binary page to blocks of rows and words.
//
// Defines (besides the Vellacore members PrepareForLayout, SegmentPageLayout and
// PrepareForRecognition, declared in vellacoreclass.h):
//   AutomaticLayoutFunction, SetAutomaticLayoutFunction  the hook through which the column
//       finder provides automatic layout (modes 0-4, 11, 12) when it is built.
//   ReadZoneFile       rectangles of "<name>.uzn" as blocks.
//   RemoveEnclosingRing the inside of a ring around a word (mode 9).
//   IsPageSizeAcceptable the 16-bit coordinate check made before any layout.
//
// Notes:
//   (1) Blocks are owned by the caller's list; working blocks by the driver for one call.
//   (2) Coordinates: pixels, origin bottom-left, y up; zone files measure y from the top.
#ifndef VELLACORE_CCMAIN_PAGESEGMAIN_H
#define VELLACORE_CCMAIN_PAGESEGMAIN_H

#include <string>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"

struct Pix;

namespace vellacore {

class Vellacore;
struct OsdResult;

// Automatic layout: fills blocks (replacing its content) and to_blocks; returns a negative
// value on failure, else the layout's result (mode 0 stops after orientation detection).
using AutomaticLayoutFunction = int (*)(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                        TO_BLOCK_LIST* to_blocks, BLOBNBOX_LIST* diacritic_blobs,
                                        Vellacore* osd_engine, OsdResult* osd_result);
// Installs (or, with null, removes) the automatic layout; returns the previous one.
AutomaticLayoutFunction SetAutomaticLayoutFunction(AutomaticLayoutFunction function);

// Reads name + ".uzn": lines of "x y width height type" (y from the top). Rectangles are
// clipped to the page; those left empty are skipped with a message. False when the file
// does not exist (nothing changes).
bool ReadZoneFile(const std::string& name, int page_width, int page_height, BLOCK_LIST* blocks);

// The ink inside the outermost ring of pix (a binary image), or null when eroding never
// reduced the component count (returned image owned by the caller).
Pix* RemoveEnclosingRing(Pix* pix);

// False, with "Input image too large! (%d, %d)\n", for pages beyond 16-bit coordinates.
bool IsPageSizeAcceptable(int width, int height);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_PAGESEGMAIN_H
