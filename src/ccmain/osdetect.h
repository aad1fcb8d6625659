// Orientation and script detection: which quarter turn a page's text is in and which script
// it is written in, from a sample of its connected components.
//
// Defines:
//   OsdResult               accumulated orientation and script votes and the best of each
//   DetectPageOrientation   the whole page of an engine (zone file or one page block)
//   DetectBlockOrientation  the qualifying blobs of working blocks
//   DetectBlobsOrientation  a list of blobs (page segmentation passes its own)
//   BestScript, PrintScores, Accumulate
//
// Every sampled blob is classified four times, once in each orientation, by the engine's
// legacy classifier (the "osd" language data); the certainties of the top choices vote for
// an orientation and the scripts of unambiguous top choices vote for a script.
#ifndef VELLACORE_CCMAIN_OSDETECT_H
#define VELLACORE_CCMAIN_OSDETECT_H

#include <vector>

#include "ccstruct/blobbox.h"

namespace vellacore {

class UnicharSet;
class Vellacore;

// Script ids a result can record: a character set used for detection must have fewer.
constexpr int kMaxNumberOfScripts = 120;

struct OsdBest {
  int orientation = 0;  // quarter turns the text is rotated by (0..3)
  int script = 0;       // best script id for that orientation
  float script_confidence = 0.0f;
  float orientation_confidence = 0.0f;
};

struct OsdResult {
  float orientations[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float script_scores[4][kMaxNumberOfScripts] = {};
  const UnicharSet* unicharset = nullptr;  // not owned; names the script ids
  OsdBest best;

  // The best orientation (a later id must be strictly larger) and its margin over the next.
  void UpdateBestOrientation();
  // The best script of orientation (ids 1 .. kMaxNumberOfScripts - 1) and its confidence.
  void UpdateBestScript(int orientation);
};

// The rotation (degrees) that makes text of orientation id o upright: 0, 270, 180, 90.
int OrientationIdToRotation(int orientation_id);

// Orientation and script of the engine's binary page. The file name (extension stripped)
// names a zone file that, when present, gives the blocks. Returns the number of blobs
// sampled, 0 when too few qualify.
int DetectPageOrientation(const char* filename, OsdResult* result, Vellacore* engine);

// The blobs of text blocks whose shape can show the orientation (aspect ratio at most 2,
// at least 10 pixels high).
int DetectBlockOrientation(TO_BLOCK_LIST* blocks, OsdResult* result, Vellacore* engine);

// Votes of the blobs (not owned); allowed_scripts (ids of the engine's character set) may be
// null for all scripts; result may be null. Returns the number of blobs sampled, or 0 with
// "Too few characters. Skipping this page" when fewer than min_characters_to_try / 2.
int DetectBlobsOrientation(const std::vector<int>* allowed_scripts,
                           const std::vector<BLOBNBOX*>& blobs, OsdResult* result,
                           Vellacore* engine);

// Among named scripts (neither "Common" nor "NULL"), the id with the largest score for the
// orientation; -1 when none.
int BestScript(const OsdResult& result, int orientation);
void PrintScores(const OsdResult& result);
void Accumulate(OsdResult* result, const OsdResult& other);

// The index order that spreads count samples over n items: bit reversals of 0, 1, 2, ...
// over ceil(log2 n) bits, skipping values >= n.
std::vector<int> SpreadSampleOrder(int n, int count);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_OSDETECT_H
