// Page segmentation driver: from the engine's binary page to blocks of rows and words.
//
// Defines (besides the Vellacore members PrepareForLayout, SegmentPageLayout and
// PrepareForRecognition, declared in vellacoreclass.h):
//   AutomaticLayout    automatic layout (modes 0-4, 11, 12): lines and images removed, blobs
//                      found, the column finder's blocks replace the page block.
//   PrepareColumnFinding  everything before the column finder's block finding.
//   AutomaticLayoutFunction, SetAutomaticLayoutFunction  an override of AutomaticLayout for
//       callers that need to observe or replace it (tests).
//   OrientationDetection, DetectOrientation  the orientation detector's answer (a stand-in
//       that reports "not available" and leaves the page upright).
//   EstimateLayoutResolution  the resolution the column finder works at.
//   ReadZoneFile       rectangles of "<name>.uzn" as blocks.
//   RemoveEnclosingRing the inside of a ring around a word (mode 9).
//   IsPageSizeAcceptable the 16-bit coordinate check made before any layout.
//
// Notes:
//   (1) Blocks are owned by the caller's list; working blocks by the driver for one call.
//   (2) Coordinates: pixels, origin bottom-left, y up; zone files measure y from the top.
#ifndef VELLACORE_CCMAIN_PAGESEGMAIN_H
#define VELLACORE_CCMAIN_PAGESEGMAIN_H

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"

struct Pix;

namespace vellacore {

class ColumnFinder;
class Vellacore;
struct OsdResult;

// Automatic layout: fills blocks (replacing its content) and to_blocks; returns a negative
// value on failure, else the layout's result (mode 0 stops after orientation detection).
using AutomaticLayoutFunction = int (*)(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                        TO_BLOCK_LIST* to_blocks, BLOBNBOX_LIST* diacritic_blobs,
                                        Vellacore* osd_engine, OsdResult* osd_result);
// Installs (or, with null, removes) an override of AutomaticLayout; returns the previous one.
AutomaticLayoutFunction SetAutomaticLayoutFunction(AutomaticLayoutFunction function);

// The built-in automatic layout: blocks (one page block on entry) are replaced by the found
// blocks in reading order, to_blocks receives their working blocks, the engine's deskew and
// reskew are set. Mode 0 (orientation only) stops after orientation detection.
int AutomaticLayout(Vellacore* engine, int mode, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks,
                    BLOBNBOX_LIST* diacritic_blobs, Vellacore* osd_engine, OsdResult* osd_result);

// Line removal (the engine's binary image changes), the photo mask, blobs of the single page
// block (into to_blocks), and a column finder with its noise filtering and orientation done.
// Null when the page has no text-sized blobs. photo_mask receives the caller's image (may
// stay null); music_mask, when given, the music staves.
std::unique_ptr<ColumnFinder> PrepareColumnFinding(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                                   Vellacore* osd_engine, OsdResult* osd_result,
                                                   TO_BLOCK_LIST* to_blocks, Pix** photo_mask,
                                                   Pix** music_mask);

// What orientation detection found: quarter turns (0..3) to read the page, the margin of the
// best orientation over the others, and whether the script is CJK.
struct OrientationDetection {
  bool available = false;
  int orientation = 0;
  double margin = 0.0;
  bool cjk = false;
};
// Runs orientation and script detection of osd_engine over blobs into osd_result, limited to
// the scripts of engine and its sub-languages when osd_engine is another engine.
OrientationDetection DetectOrientation(Vellacore* engine, Vellacore* osd_engine,
                                       const std::vector<BLOBNBOX*>& blobs, OsdResult* osd_result);

// page_resolution, unless it is the thresholder's fallback (70): then ten times the text
// size when that lies strictly between 70 and 2400 ("Estimating resolution as %d").
int EstimateLayoutResolution(int page_resolution, float text_size);

// Reads name + ".uzn": lines of "x y width height type" (y from the top). Rectangles are
// clipped to the page; those left empty are skipped with a message. False when the file
// does not exist (nothing changes).
bool ReadZoneFile(const std::string& name, int page_width, int page_height, BLOCK_LIST* blocks);

// The ink inside the outermost ring of pix (a binary image), or null when eroding never
// reduced the component count (returned image owned by the caller).
Pix* RemoveEnclosingRing(Pix* pix);

// Light text printed on dark boxes, made dark on light so that layout finds it: every large,
// nearly rectangular, mostly dark component of the binary page whose holes look like letters
// is flipped together with everything inside it. A new image when any box was flipped (count,
// when given, receives the number of boxes), else null.
Pix* InvertDarkTextBoxes(Pix* binary, int* count);

// False, with "Input image too large! (%d, %d)\n", for pages beyond 16-bit coordinates.
bool IsPageSizeAcceptable(int width, int height);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_PAGESEGMAIN_H
