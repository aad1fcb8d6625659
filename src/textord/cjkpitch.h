// Fixed-pitch analysis of CJK text, where characters sit in square cells of one pitch and
// many are made of several separate strokes.
//
// Defines:
//   FPAnalyzer   the rows of a page as sequences of character candidates: pitch estimates
//                per row and for the page, merging of fragments that share a cell, and the
//                final pitch decisions and spacing of every row.
//   (ComputeFixedPitchCjk, declared in topitch.h, runs it over a page.)
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Rows refer to their blobs without
//       owning them; merged fragments are marked joined to the previous blob and the row's
//       blob list is reordered so that each character's blobs are consecutive.
//   (2) With textord_space_size_is_variable the rows' min_space marks word breaks by gap
//       width instead of by whole empty cells.
#ifndef VELLACORE_TEXTORD_CJKPITCH_H
#define VELLACORE_TEXTORD_CJKPITCH_H

#include <vector>

#include "ccstruct/blobbox.h"

namespace vellacore {

class FPAnalyzer {
 public:
  explicit FPAnalyzer(TO_BLOCK_LIST* blocks);

  // Per-row pitches, then again with the page pitch as the size reference. Returns the
  // number of rows that look fixed pitch.
  int EstimatePitches();
  // One pass merging the fragments of each row that fit one cell of the page pitch; true
  // when anything was merged.
  bool MergeFragments();
  // Decisions, pitches, spacing and cells of every row; joined flags of merged fragments.
  void OutputResults(bool debug);

  float page_pitch() const { return page_pitch_; }
  // The largest number of character candidates of a row (bounds the merge passes).
  int max_chars() const;

 private:
  struct Char {
    TBOX box;
    std::vector<BLOBNBOX*> blobs;
  };
  struct Row {
    TO_ROW* row = nullptr;
    std::vector<Char> chars;
    float height = 0.0f;  // the height of its full-size characters
    float pitch = 0.0f;
    float pitch_spread = 0.0f;
    float gap = 0.0f;  // median gap between full-size neighbours
    int samples = 0;
    bool LooksFixed() const;
  };
  void EstimateRowPitch(Row* row, float reference);

  std::vector<Row> rows_;
  float page_pitch_ = 0.0f;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_CJKPITCH_H
