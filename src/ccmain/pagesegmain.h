// Page segmentation driver: from the engine's binary page to blocks of rows and words.
//
// Defines (besides the Vellacore members PrepareForLayout, SegmentPageLayout and
// PrepareForRecognition, declared in vellacoreclass.h):
//   AutomaticLayout    automatic layout (modes 0-4, 11, 12): lines and images removed, blobs
//                      found, the column finder's blocks replace the page block.
//   PrepareColumnFinding  everything before the column finder's block finding.
//   (an override of AutomaticLayout is set per engine: Vellacore::set_automatic_layout)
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

// The built-in automatic layout: blocks (one page block on entry) are replaced by the found
// blocks in reading order, to_blocks receives their working blocks, the engine's deskew and
// reskew are set. Mode 0 (orientation only) stops after orientation detection.
int AutomaticLayout(Vellacore* engine, int mode, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks,
                    BLOBNBOX_LIST* diacritic_blobs, Vellacore* osd_engine, OsdResult* osd_result);

// How a page found turned is read. With a PageTurn, PrepareColumnFinding does not turn the
// blobs of a page whose text lines are merely turned: it records the quarter turns and returns
// no finder, so that the caller can turn the page images themselves and lay the page out
// upright, exactly as an upright copy of the page would be laid out.
struct PageTurn {
  // Orientation to read the page in (1..3, as for ColumnFinder::OrientPage); 0 for none.
  int orientation = 0;
  // True once orientation detection has run: a second pass over the upright page skips it
  // and takes cjk from here.
  bool decided = false;
  bool cjk = false;
};

// Line removal (the engine's binary image changes), the photo mask, blobs of the single page
// block (into to_blocks), and a column finder with its noise filtering and orientation done.
// Null when the page has no text-sized blobs, and (page_turn given) when the page is to be
// turned first. photo_mask receives the caller's image (may stay null); music_mask, when
// given, the music staves.
std::unique_ptr<ColumnFinder> PrepareColumnFinding(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                                   Vellacore* osd_engine, OsdResult* osd_result,
                                                   TO_BLOCK_LIST* to_blocks, Pix** photo_mask,
                                                   Pix** music_mask, PageTurn* page_turn = nullptr);

// Turns the page images of the engine (binary, grey, thresholds) so that text of the given
// orientation (1..3) stands upright, or (back = true) turns upright images back. False, with
// the images unchanged, when an image cannot be turned.
bool TurnPageImages(Vellacore* engine, int orientation, bool back);

// Blocks laid out on the page turned upright from orientation (1..3) are expressed in the
// frame of the page as it came (width x height): each block is moved and its re_rotation
// carries it back to the image, as if its blobs had been turned instead of the image.
void TurnBlocksToPage(int orientation, int width, int height, BLOCK_LIST* blocks);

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
// quiet leaves the message out (a page laid out a second time).
int EstimateLayoutResolution(int page_resolution, float text_size, bool quiet = false);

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
// when given, receives the number of boxes), else null. mask, when given, receives a page-size
// 1-bit image of the flipped areas (null when none), so that the line images cut for
// recognition can be flipped there too.
Pix* InvertDarkTextBoxes(Pix* binary, int* count, Pix** mask = nullptr);

// False, with "Input image too large! (%d, %d)\n", for pages beyond 16-bit coordinates.
bool IsPageSizeAcceptable(int width, int height);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_PAGESEGMAIN_H
