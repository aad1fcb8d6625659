// The layout engine: from blobs in working blocks to finished blocks of rows and words.
//
// Defines:
//   LayoutEngine   one per recognition engine; LayoutTextPage runs rows, baselines, pitch,
//                  words, tidying and diacritic grouping for a page; the word-spacing stage
//                  (BuildWords and its statistics) is in wordseg.cpp.
//   GroupDiacritics, OneWordPerRow, IsNarrowBlob, IsWideBlob, LooksLikePunctuation,
//   RefineRowThreshold.
//
// Notes:
//   (1) The engine reads its parameters from the EngineParams it is given (not owned; it
//       must outlive the engine). Global textord_* parameters are read directly.
//   (2) Blocks own rows, rows own words, words own blobs; working blocks are owned by the
//       caller's TO_BLOCK_LIST and refer to their BLOCK without owning it.
//   (3) Coordinates: pixels, origin bottom-left, y up.
#ifndef VELLACORE_TEXTORD_TEXTORD_H
#define VELLACORE_TEXTORD_TEXTORD_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <vellacore/publictypes.h>
#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/points.h"
#include "ccstruct/statistc.h"
#include "ccutil/engineparams.h"
#include "textord/baselinedetect.h"
#include "textord/edgblob.h"

struct Pix;

namespace vellacore {

class WideGapMap;

// A gap between two characters of a row: plain and x-height-box measures.
struct RowCharacter {
  TBOX box;      // plain box of the character (joined blobs included)
  TBOX xht_box;  // box ignoring ink below the baseline (left) and above x-height (right)
  std::vector<BLOBNBOX*> blobs;  // the blob and those joined to it (not owned)
};

class LayoutEngine {
 public:
  explicit LayoutEngine(const EngineParams& params);

  void set_use_cjk_fp_model(bool value) { use_cjk_fp_model_ = value; }
  bool use_cjk_fp_model() const { return use_cjk_fp_model_; }
  const EngineParams& params() const { return params_; }

  // Rows, baselines, words, tidying and diacritics for one page (see the implementation for
  // the steps). to_blocks may already hold the working blocks of automatic layout; when
  // empty the blobs are found here. Returns false when no working block could be made.
  bool LayoutTextPage(PageSegMode mode, const FPOINT& reskew, int width, int height, Pix* binary,
                      Pix* thresholds, Pix* grey, bool use_box_bottoms,
                      BLOBNBOX_LIST* diacritic_blobs, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks,
                      float* gradient);
  // Every non-text block holds a row with a word with a blob; text blocks lose noise.
  void TidyBlocks(BLOCK_LIST* blocks, bool clean_noise);

  // Pitch, spacing and word making of a page.
  void BuildWords(const IPOINT& page_top_right, float gradient, BLOCK_LIST* blocks,
                  TO_BLOCK_LIST* to_blocks);
  void MeasureSpacing(const IPOINT& page_top_right, TO_BLOCK_LIST* to_blocks);
  void SplitRowsIntoWords(const IPOINT& page_top_right, TO_BLOCK* block);

  // Word break decision for the gap after characters[index] (exposed for tests).
  struct BreakResult {
    bool is_break = false;
    uint8_t blanks = 0;
    bool fuzzy_space = false;
    bool fuzzy_non = false;
  };
  BreakResult IsWordBreak(const TO_ROW* row, const std::vector<RowCharacter>& chars, size_t index,
                          bool prev_gap_was_space, bool* force_next_break) const;

  // Blob shape tests on a row.
  bool IsNarrowBlob(const TO_ROW* row, const TBOX& box) const;
  bool IsWideBlob(const TO_ROW* row, const TBOX& box) const;
  bool LooksLikePunctuation(const TO_ROW* row, const TBOX& box) const;

  // The characters of a row (joined blobs grouped) with their boxes; cached per row while
  // the words of a page are made (the x-height boxes cost a walk over the outlines).
  const std::vector<RowCharacter>& RowCharacters(TO_ROW* row) const;

 private:
  void MeasureBlockGaps(TO_BLOCK* block, WideGapMap* gap_map, bool* proportional, int* space_width,
                        int* nonspace_width);
  void MeasureRowGaps(TO_BLOCK* block, TO_ROW* row, WideGapMap* gap_map, int block_index,
                      int row_index, int space_width, int nonspace_width);
  bool IsIgnoredGap(const TO_ROW* row, int row_length, const WideGapMap* map, int left,
                    int right) const;
  const TBOX& StatsBox(const RowCharacter& c) const;
  ROW* ProportionalWords(TO_ROW* row, const TBOX& block_box);
  ROW* ChopFixedPitchRow(TO_ROW* row, const TBOX& block_box);
  ROW* OneBlobPerWord(TO_ROW* row);

  std::vector<RowCharacter> ComputeRowCharacters(TO_ROW* row) const;

  const EngineParams& params_;
  bool use_cjk_fp_model_ = false;
  mutable std::unordered_map<const TO_ROW*, std::vector<RowCharacter>> row_characters_;
};

// The space threshold of a row moved into the widest run of empty buckets of its gap
// histogram between the kern and space sizes, when that run is wider than the one holding
// the threshold. Sets the two run lengths (0 when the threshold's bucket is not empty).
int RefineRowThreshold(const IntHistogram& gaps, double kern, double space, int threshold,
                       int* zeros_before, int* zeros_after);

// Diacritic blobs (owned by the list) handed to the nearest words as rejected outlines.
void GroupDiacritics(BLOBNBOX_LIST* diacritic_blobs, BLOCK_LIST* blocks);
// One word per working row (single word and single character modes); one_blob puts all
// outlines into one blob. Rows are appended to out_rows.
void OneWordPerRow(bool one_blob, TO_ROW_LIST* rows, ROW_LIST* out_rows);
// Outlines of the row's blobs (joined ones merged into their predecessor) as a list of
// C_BLOBs taken out of the BLOBNBOXes.
void TakeRowBlobs(TO_ROW* row, C_BLOB_LIST* out);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TEXTORD_H
