// Outlines into blobs, blobs into working blocks, and the noise filters of layout.
//
// Defines:
//   OutlineBuckets         16 x 16 pixel grid of outlines over a block, used to nest them.
//   TraceEdges             outlines of a block grouped into blobs (good and rejected lists).
//   OutlinesToBlobs        the grouping step alone, for outlines made elsewhere.
//   PageSizeIsAcceptable   the 16-bit coordinate limit check (refuses > 32767 pixels).
//   FindBlobsInBlocks      TraceEdges on every text block and one TO_BLOCK per block.
//   BlobFilterParams       the layout engine's noise and size parameters, with defaults.
//   SizeFilterBlobs, SortBlobsBySize, RemoveSpecksFromWords, RowIsNoise,
//   RejectNoisyWordParts, RemoveNoiseVigorously
//                         size classes, text size estimate and noise clean-up.
//
// Notes:
//   (1) Blobs are owned by the block lists until moved into BLOBNBOXes, which own them.
//   (2) Coordinates: pixels, origin bottom-left, y up (image row r is y = height - 1 - r).
#ifndef VELLACORE_TEXTORD_EDGBLOB_H
#define VELLACORE_TEXTORD_EDGBLOB_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/coutln.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "ccstruct/stepblob.h"

struct Pix;

namespace vellacore {

struct EngineParams;

class OutlineBuckets {
 public:
  static constexpr int kBucketSize = 16;

  OutlineBuckets(const IPOINT& bottom_left, const IPOINT& top_right);

  // The list of the cell holding point (clipped into the grid).
  C_OUTLINE_LIST* operator()(int x, int y);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  C_OUTLINE_LIST* cell(int index) { return &buckets_[index]; }

  // Adds outline (owned) by the bottom-left corner of its box.
  void Add(C_OUTLINE* outline);
  // Outermost outline of the cell list (see the implementation) or null when empty.
  C_OUTLINE* ExtractOutermost(C_OUTLINE_LIST* cell);
  // Moves every outline lying inside outline from the cells its box covers onto group.
  void ExtractChildren(const C_OUTLINE* outline, C_OUTLINE_IT* group);
  // Nesting counts deciding whether outline makes a good blob (CaptureChildren).
  bool CaptureChildren(const C_OUTLINE* outline);
  int CountNestedOutlines(const C_OUTLINE* outline, int max_count);
  int NestingComplexity(const C_OUTLINE* outline, int max_count, int depth);

 private:
  // The cells covered by box, as a range of grid indices.
  void CellRange(const TBOX& box, int* x0, int* y0, int* x1, int* y1) const;

  std::vector<C_OUTLINE_LIST> buckets_;
  IPOINT bottom_left_;
  IPOINT top_right_;
  int columns_;
  int rows_;
};

// Prints "Input image too large! (%d, %d)\n" and returns false when the image is wider or
// taller than 32767 pixels (boxes are 16-bit); also false for a null or non-1 bpp image.
bool PageSizeIsAcceptable(Pix* binary);

// Outlines of the block grouped into blobs: good ones to block->blob_list(), rejected ones
// to block->reject_blobs(). False (and nothing added) when the page is refused.
bool TraceEdges(Pix* binary, BLOCK* block);
// Groups outlines (taken from the list) over the box bottom_left..top_right into blobs.
void OutlinesToBlobs(BLOCK* block, const IPOINT& bottom_left, const IPOINT& top_right,
                     C_OUTLINE_LIST* outlines);

// Layout engine parameters used by the size and noise filters.
struct BlobFilterParams {
  int textord_max_noise_size = 7;
  double textord_noise_area_ratio = 0.7;
  double textord_initialx_ile = 0.75;
  double textord_initialasc_ile = 0.9;
  int textord_noise_sizefraction = 10;
  double textord_noise_sizelimit = 0.5;
  int textord_noise_translimit = 16;
  double textord_noise_normratio = 2.0;
  bool textord_noise_rejwords = true;
  bool textord_noise_rejrows = true;
  double textord_noise_syfract = 0.2;
  double textord_noise_sxfract = 0.4;
  double textord_noise_hfract = 0.015625;
  int textord_noise_sncount = 1;
  double textord_noise_rowratio = 6.0;
  bool textord_noise_debug = false;
  bool textord_no_rejects = false;

  // The values of the engine's parameters of the same names.
  static BlobFilterParams FromEngineParams(const EngineParams& params);
};

// TraceEdges for every text block (a block without polygon counts as text), then one
// TO_BLOCK per block: blobs to its blobs list and rejected blobs to its noise_blobs list,
// each with stroke widths measured (on `threads` threads; the blobs and lists are the same with
// any number). False when the page is refused (no blobs are made).
bool FindBlobsInBlocks(Pix* binary, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks, int threads = 1);

// Size classes and text size of every working block (line_size, line_spacing, max_blob_size).
void SizeFilterBlobs(const IPOINT& page_top_right, TO_BLOCK_LIST* to_blocks, bool testing,
                     const BlobFilterParams& params);
// Sorts the block's blobs into size classes; returns the text size estimate (0 when there
// are no ordinary blobs).
float SortBlobsBySize(TO_BLOCK* block, const BlobFilterParams& params);

// Deletes tiny outlines (relative to each word's height) and blobs left empty; deletes
// words left without blobs (returns how many).
int RemoveSpecksFromWords(ROW* row, const BlobFilterParams& params);
// The row-noise test.
bool RowIsNoise(ROW* row, const BlobFilterParams& params);
// Moves small outlines of noisy words to their rejected blobs.
void RejectNoisyWordParts(ROW* row, const BlobFilterParams& params);
// Vigorous noise removal on the rows of a working block: a blob whose larger side is below
// size_limit times the row's character height and that lies far from every character (specks
// of dirt) moves to the block's noise list, unless it belongs to a run of similar small
// blobs (leader dots). Returns the number of blobs moved.
int RemoveNoiseVigorously(TO_BLOCK* block, double size_limit);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_EDGBLOB_H
