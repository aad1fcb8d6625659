// The partition grid: every column partition of the page, and the refinement steps of block
// finding that work on them.
//
// Defines:
//   ColPartitionGrid  a BBGrid of ColPartitions with the steps run between column finding and
//                     block making: tab attachment, margins, splitting across column gaps,
//                     merging within columns, speck adoption, rule partitions, typing,
//                     underline and untyped removal, partner links, captions, link
//                     simplification, kind smoothing, blob retyping and mirroring.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. best_columns has one entry per grid
//       row (null where a row has no layout); a partition's layout is the one of the grid row
//       of its box's bottom-left corner.
//   (2) The grid does not own its partitions, but the steps that drop partitions delete
//       them (with their owned blobs), and DeleteParts deletes all of them: whoever fills the
//       grid hands the partitions over to it.
#ifndef VELLACORE_TEXTORD_COLPARTITIONGRID_H
#define VELLACORE_TEXTORD_COLPARTITIONGRID_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "textord/bbgrid.h"
#include "textord/colpartition.h"
#include "textord/colpartitionset.h"
#include "textord/tabfind.h"
#include "textord/tabvector.h"

namespace vellacore {

class ColPartitionGrid : public BBGrid<ColPartition> {
 public:
  ColPartitionGrid() = default;
  ColPartitionGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright);
  ~ColPartitionGrid() override = default;

  // ---- Contents ----
  // Inserts the partition into every cell its box covers.
  void InsertPartition(ColPartition* part) { InsertBBox(true, true, part); }
  // Takes the partition out of the grid (not deleted).
  void RemovePartition(ColPartition* part) { RemoveBBox(part); }
  // Every partition once, in grid order: top row first, left to right.
  std::vector<ColPartition*> AllPartitions() const;
  // Deletes every partition (with the blobs it owns) and empties the grid.
  void DeleteParts();
  // The layout of the partition's grid row, or null.
  const ColPartitionSet* ColumnsFor(const std::vector<ColPartitionSet*>& best_columns,
                                    const ColPartition& part) const;

  // ---- Steps ----
  // Left and right keys from the nearest tab vectors, then the column goodness.
  void AttachTabs(const TabFind& tabs);
  // Left and right margins of every partition from its neighbours, bounded by its columns.
  void MeasureMargins(const std::vector<ColPartitionSet*>& best_columns);
  // The nearest facing edge of another partition overlapping [bottom, top] when searching
  // from x in the given direction, or limit when none lies before it.
  int MarginSearch(int x, bool leftwards, int limit, int bottom, int top, const ColPartition* part);
  // Splits text partitions that span columns at each empty column gap (blobs: the page's
  // blob grid, searched for blobs in the gap).
  void SplitAcrossGaps(const std::vector<ColPartitionSet*>& best_columns,
                       const BBGrid<BLOBNBOX>& blobs);
  // Merges text partitions of one line within one column.
  void MergeWithinColumns(const std::vector<ColPartitionSet*>& best_columns);
  // A short piece that starts a line on its own, set apart before the line's text (a
  // chapter number in a table of contents, a list number), joins that text, also across a
  // column edge, so that it is read in its line and not as a column of its own.
  void JoinLineStarts();
  // Two text partitions of one line with a small blob between them (a hyphen, a quote, a
  // period, too small to chain the line's blobs, or a speck) at most one and a half line
  // heights from each: the blob and the right partition join the left one, also across a
  // column edge. Before column finding (typed false) any text partitions join, so that the
  // pieces of one line never make a column layout; once the kinds are known (typed true) only
  // running text does, table cells never.
  void JoinAcrossSmallBlobs(TO_BLOCK* block, bool typed);
  // Each dot leader (a partition of free leader dots) joins the text partitions on its
  // line: the text before it, its dots and the text after it (a page number in a table of
  // contents) become one text partition, so the line stays whole and in reading order.
  void JoinLeaderLines(const std::vector<ColPartition*>& leaders);
  // Gives unowned specks of the block to the nearest text partition, or makes them noise; a
  // run of evenly spaced dash-shaped specks or small blobs left over becomes a text partition of its own;
  // unowned specks are then deleted from the block.
  void AdoptSpecks(TO_BLOCK* block);
  // Rule-line partitions from the lines (horizontal ones are stored x/y exchanged); a line
  // over an image partition, or lying within a longer line of the list, makes none.
  void AddRuleLines(TabStopLine_LIST* lines, bool horizontal);
  // Every partition gets its kind from the layout of its grid row.
  void AssignKinds(int resolution, const std::vector<ColPartitionSet*>& best_columns);
  // Deletes the rule partitions of horizontal lines that underline text.
  void DropUnderlines(TabStopLine_LIST* hlines);
  // Deletes partitions still of unknown region type, except those whose blobs have the size
  // of text, which become text; then deletes the block's unowned specks.
  void DropUntyped(TO_BLOCK* block);
  // Partner links to the partitions of the lines above and below.
  void LinkLines();
  // Text lines right under or over an image are typed caption text.
  void MarkCaptions();
  // Reduces partners to single mutual links, kind by kind (partners of the same kind
  // preferred, then the most horizontal overlap, then the nearest), and drops links
  // between kinds that cannot share a block (running text is one family: flowing,
  // heading, pull-out, inline equation and caption; every other kind is its own).
  void SimplifyLinks();
  // Makes kinds consistent along chains of single partners: a running-text or image line
  // between two partners of one kind of its family takes that kind. Links that still join
  // unequal kinds (other than flowing text and inline equations) are then dropped, since
  // they are block boundaries.
  void SmoothKinds();
  // Blobs of image partitions move to image_blobs (the partition keeps pointing at them but
  // no longer owns them); blobs of the other partitions take their partition's types.
  void ReTypeBlobs(BLOBNBOX_LIST* image_blobs);
  // Mirrors every partition about the y axis (blobs already mirrored) and rebuilds the grid.
  void ReflectInYAxis();

 private:
  // Removes part from the grid and deletes it (with its owned blobs).
  void DeletePartition(ColPartition* part);
  // Unowned dash-shaped small blobs and specks of the block in evenly spaced runs on one line
  // become text partitions.
  void MakeDashRuns(TO_BLOCK* block);
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_COLPARTITIONGRID_H
