// Tab finding: candidate tab blobs, tab vectors, page skew and deskewing.
//
// Defines:
//   TabFind   an AlignedBlob grid holding the page's tab vectors (rule lines first, as
//             separators), the skew vector, rule edges of blobs and the common column widths.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. The skew vector is the direction of
//       "up" on the page as found from aligned vectors ((0, 1) when upright).
//   (2) The finder owns its vector lists; the grid refers to the block's blobs only.
#ifndef VELLACORE_TEXTORD_TABFIND_H
#define VELLACORE_TEXTORD_TABFIND_H

#include <utility>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "textord/alignedblob.h"
#include "textord/colpartition.h"
#include "textord/tabvector.h"

namespace vellacore {

class TabFind : public AlignedBlob {
 public:
  // vlines (may be null) are taken over as separators.
  TabFind(int gridsize, const IPOINT& bleft, const IPOINT& tright, TabStopLine_LIST* vlines,
          int vertical_x, int vertical_y, int resolution);
  ~TabFind() override = default;

  // Inserts the blobs with their rule edges set; joined blobs are skipped.
  void FillGrid(bool h_spread, bool v_spread, BLOBNBOX_LIST* blobs);
  // Rule edges of every blob of the block's ordinary, undersize, speck and oversize lists.
  void SetRuleEdges(TO_BLOCK* block);
  void SetBlobRuleEdges(BLOBNBOX_LIST* blobs);

  // The first search: candidates, skew passes, real passes, merging, evaluation and
  // vertical text marking. image_blobs may be null.
  void InitialTabSearch(BLOBNBOX_LIST* image_blobs, int min_gutter_width,
                        double aligned_gap_fraction, TO_BLOCK* block);
  // The full search after the partitions exist: initial search (with image blobs), partners
  // and column widths, merging, dead vectors for separators and partnerless vectors,
  // re-evaluation, then deskewing. False when deskewing was refused. The partitions' own
  // deskew and the tab end constraints belong to the partition grid and are not made here.
  bool TabSearch(TabStopLine_LIST* hlines, BLOBNBOX_LIST* image_blobs, TO_BLOCK* block,
                 int min_gutter_width, double aligned_gap_fraction,
                 const std::vector<ColPartition*>& partitions, FPOINT* deskew, FPOINT* reskew);
  // For a page turned by rotation: gutter statistics from partnered left tabs raise
  // min_gutter_width, separators become the horizontal lines and the horizontal lines the
  // vectors, all rotated; the grid is rebuilt over the rotated page (blobs are not inserted).
  void ResetForVerticalText(const FPOINT& rotation, TabStopLine_LIST* hlines,
                            int* min_gutter_width);
  // Deletes every vector but the separators.
  void Reset();
  // Rotates the blobs and lines by the deskew found from the skew vector and rebuilds the
  // grid. False (nothing rotated) when the skew is over 30 degrees or unknown; deskew and
  // reskew are then set to no rotation.
  bool DeskewPage(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block, TabStopLine_LIST* hlines,
                  FPOINT* deskew, FPOINT* reskew);

  TabStopLine* NearestLeftTab(const TBOX& box, bool crossing, bool extended) const;
  TabStopLine* NearestRightTab(const TBOX& box, bool crossing, bool extended) const;

  // Pairs the tab vectors on both sides of each partition as partners and learns the common
  // column widths from their distances (widths under 200 pixels are not counted).
  void LearnColumnWidths(const std::vector<ColPartition*>& partitions);
  // Column widths in units of 20 pixels: (lower, upper) entries.
  bool IsCommonWidth(int width) const;
  const std::vector<std::pair<int, int>>& column_widths() const { return column_widths_; }
  void AddColumnWidth(int lower, int upper) { column_widths_.emplace_back(lower, upper); }

  // Refits every vector parallel to (x, y), scaled into 16 bits, and sorts by key.
  void SetSkewAndRefit(int x, int y);
  const IPOINT& vertical_skew() const { return vertical_skew_; }
  int resolution() const { return resolution_; }
  TabStopLine_LIST* vectors() { return &vectors_; }
  TabStopLine_LIST* dead_vectors() { return &dead_vectors_; }

  // Candidate finding and the passes (exposed for the column finder and tests).
  void FindTabCandidates(std::vector<BLOBNBOX*>* left_candidates,
                         std::vector<BLOBNBOX*>* right_candidates);
  void TestBoxForTabs(BLOBNBOX* bbox);
  // Builds vectors from the candidates; returns the number made.
  int FindTabVectors(int gap_multiple, TabKind alignment, std::vector<BLOBNBOX*>* candidates,
                     TabStopLine_LIST* vectors, int* vertical_x, int* vertical_y);
  void TabPasses(std::vector<BLOBNBOX*>* left, std::vector<BLOBNBOX*>* right);
  void MergeCloseTabs();
  void EvaluateAllTabs();
  // Drops boxes without a clear gutter, sets the score and ends, and empties a vector whose
  // whole gutter is too narrow.
  void EvaluateTabStopLine(TabStopLine* vector);
  // Gutter (capped at max_gutter) outside the box at tab_x, and the gap to the next blob or
  // tab inside the column.
  void MeasureBoxGutter(int tab_x, int height, int max_gutter, bool left_tab, BLOBNBOX* box,
                        int* gutter, int* neighbour_gap) const;
  // Nearest blob beside box on one side overlapping [ymin, ymax], or null.
  BLOBNBOX* NearestSideBlob(const BLOBNBOX* box, bool leftwards, bool ignore_images, int gap_limit,
                            int ymin, int ymax) const;
  // Free width outside the vector over [bottom_y, top_y] plus the shift needed to clear
  // blobs crossing it.
  int MeasureVectorGutter(int bottom_y, int top_y, const TabStopLine& vector, bool text_on_image,
                          int max_gutter, int* required_shift) const;
  void MarkVerticalText(TO_BLOCK* block);

 protected:
  void SortVectors();

  int resolution_;
  int min_gutter_width_ = 0;
  double aligned_gap_fraction_ = 0.75;
  IPOINT vertical_skew_;
  TabStopLine_LIST vectors_;
  TabStopLine_LIST dead_vectors_;
  std::vector<std::pair<int, int>> column_widths_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_TABFIND_H
