// The column finder: automatic layout of one page, from typed blobs to blocks in reading order.
//
// Defines:
//   ColumnFinder  a TabFind over the page that turns the page upright (OrientPage), cleans it
//                 of noise (SetupAndFilterNoise), chooses the column layout of every grid row
//                 (ChooseColumns) and runs the whole block-finding sequence (LayoutBlocks),
//                 ending in BLOCKs with their working blocks, rotated back to the page.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. While LayoutBlocks runs, blobs and
//       partitions live in the upright, deskewed frame; the blocks it returns are reskewed
//       (and mirrored back for right-to-left pages) and carry re_rotation to the image.
//   (2) The finder owns its partition grid and the partitions in it, the column candidates,
//       the horizontal rule lines, the stroke-width grid and the non-text mask; best_columns
//       point into the candidates. Blocks and working blocks go to the caller's lists.
//   (3) One finder serves one page: OrientPage may be called once, LayoutBlocks once.
#ifndef VELLACORE_TEXTORD_COLFIND_H
#define VELLACORE_TEXTORD_COLFIND_H

#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/normalis.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/points.h"
#include "textord/colpartitiongrid.h"
#include "textord/colpartitionset.h"
#include "textord/columnlayout.h"
#include "textord/tabfind.h"
#include "textord/tabvector.h"

struct Pix;
struct Pixa;

namespace vellacore {

class StrokeWidth;

class ColumnFinder : public TabFind {
 public:
  // vlines and hlines (either may be null) are taken over: the vertical ones become the
  // tab finder's separators, the horizontal ones (stored x/y exchanged) are kept for the
  // rule partitions and the underline test.
  ColumnFinder(int gridsize, const IPOINT& bleft, const IPOINT& tright, int resolution, bool cjk,
               double aligned_gap_fraction, TabStopLine_LIST* vlines, TabStopLine_LIST* hlines,
               int vertical_x, int vertical_y);
  ~ColumnFinder() override;
  ColumnFinder(const ColumnFinder&) = delete;
  ColumnFinder& operator=(const ColumnFinder&) = delete;

  // Stroke-width neighbours and directions of the block's blobs, then the non-text mask
  // (the photo mask with noisy areas added; noise blobs are deleted from the block).
  // photo_mask may be null.
  void SetupAndFilterNoise(int mode, Pix* photo_mask, TO_BLOCK* block);

  // True when at least ratio of the direction-decided blobs run vertically; the blobs usable
  // for orientation detection go to osd_blobs (not owned; may be null).
  bool IsVerticallyAlignedText(double ratio, TO_BLOCK* block, std::vector<BLOBNBOX*>* osd_blobs);

  // Turns the page so that its text lines run horizontally: recognition_rotation counts
  // quarter turns anticlockwise (0..3) found by orientation detection; vertical text adds a
  // quarter turn. Sets the normalisation transform (a second call is a programming error).
  void OrientPage(TO_BLOCK* block, bool vertical_text_lines, int recognition_rotation);

  // The block-finding sequence. Blocks (with their working blocks, one per block, in the same
  // order) are appended to blocks and to_blocks in reading order; held-back diacritics go to
  // diacritic_blobs when it is given. Returns 0 (also for an empty page).
  int LayoutBlocks(int mode, Pix* scaled_color, int scaled_factor, TO_BLOCK* block,
                   Pix* photo_mask, Pix* thresholds, Pix* grey, Pixa* pixa_debug,
                   BLOCK_LIST* blocks, BLOBNBOX_LIST* diacritic_blobs, TO_BLOCK_LIST* to_blocks);

  // Column candidates from the partition grid and a layout for every grid row. With
  // single_column only the whole-page column is offered. False when no candidate exists.
  bool ChooseColumns(bool single_column);

  // Undersize blobs no partition took (punctuation, dots) join the text line they sit on:
  // the nearest text partition whose height band holds the blob's centre and which ends no
  // more than a line height from it.
  void AdoptSmallBlobs(TO_BLOCK* block);

  void set_cjk_script(bool cjk) { cjk_script_ = cjk; }
  bool cjk_script() const { return cjk_script_; }
  void set_right_to_left(bool rtl) { right_to_left_ = rtl; }
  const FPOINT& deskew() const { return deskew_; }
  const FPOINT& reskew() const { return reskew_; }
  const FPOINT& rotation() const { return rotation_; }
  const FPOINT& rerotation() const { return rerotate_; }
  const FPOINT& text_rotation() const { return text_rotation_; }
  int min_gutter_width() const { return min_gutter_width_; }
  int mean_column_gap() const { return mean_column_gap_; }
  const std::vector<ColPartitionSet*>& best_columns() const { return best_columns_; }
  ColPartitionGrid* part_grid() { return &part_grid_; }
  // Null until OrientPage has run.
  const NormalisationRecord* denorm() const { return denorm_.get(); }
  Pix* nontext_map() const { return nontext_map_; }

 private:
  WidthTest MakeWidthTest() const;
  // Partitions of the grid get the page's deskew: boxes from their (rotated) blobs, and the
  // grid rebuilt over the deskewed page.
  void DeskewPartitions();
  // Refills the tab finder's grid: image blobs unspread, ordinary blobs spread both ways.
  void RefillBlobGrid(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block);
  // Blobs without an owning partition are deleted from the block's lists; owned ones are
  // taken out of them (their partition hands them to the block made from it).
  void ReleaseBlobsAndCleanupUnused(TO_BLOCK* block);
  // Rule pieces found inside a picture (halftone rows, frame edges) belong to the picture:
  // rule partitions lying mostly in an image partition or on the image mask are deleted.
  void DropLinesInsideImages(Pix* image_mask);
  void FindTables(TO_BLOCK* block);
  void MirrorForRightToLeft(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block);

  int min_gutter_width_;
  int mean_column_gap_;
  double tabfind_aligned_gap_fraction_;
  bool cjk_script_;
  bool right_to_left_ = false;
  ColPartitionGrid part_grid_;
  TabStopLine_LIST horizontal_lines_;
  std::unique_ptr<ColumnLayout> layout_;
  std::vector<ColPartitionSet*> best_columns_;
  FPOINT deskew_{1.0f, 0.0f};
  FPOINT reskew_{1.0f, 0.0f};
  FPOINT rotation_{1.0f, 0.0f};
  FPOINT rerotate_{1.0f, 0.0f};
  FPOINT text_rotation_{1.0f, 0.0f};
  std::unique_ptr<NormalisationRecord> denorm_;
  std::unique_ptr<StrokeWidth> stroke_width_;
  Pix* nontext_map_ = nullptr;
  BLOBNBOX_LIST image_blobs_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLFIND_H
