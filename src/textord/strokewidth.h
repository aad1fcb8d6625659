// Blob neighbours and text direction from stroke widths and spacing.
//
// Defines:
//   StrokeWidth  a BlobGrid that gives every blob its best neighbour in the four directions,
//                whether it can belong to a horizontal and/or vertical text line, and
//                smooths those decisions over the neighbourhood; it also decides whether
//                the page is mostly vertical text.
//                It also makes the first column partitions of the page from the typed
//                blobs (text chains, projection typing, splitting, merging, smoothing,
//                diacritics), finds dot leaders and removes pieces of erased rule lines.
//   StrokeWidthsMatch  the stroke-width similarity test of two blobs.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up (the grid's, possibly turned page;
//       rerotation turns them back to the image). Neighbour pointers are not owned.
//   (2) The grid is filled and cleared by each ClassifyBlobDirections call.
//   (3) Partitions made here are owned by the partition grid; leader partitions by this
//       object until taken with TakeLeaderPartitions; line residue and large unused blobs go
//       to the caller's big_parts list, which the caller deletes.
#ifndef VELLACORE_TEXTORD_STROKEWIDTH_H
#define VELLACORE_TEXTORD_STROKEWIDTH_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/normalis.h"
#include "ccstruct/points.h"
#include "textord/blobgrid.h"

struct Pix;

namespace vellacore {

class ColPartition;
class ColPartitionGrid;
class TextlineProjection;

bool StrokeWidthsMatch(const BLOBNBOX& a, const BLOBNBOX& b, double fraction, double constant);

class StrokeWidth : public BlobGrid {
 public:
  StrokeWidth(int gridsize, const IPOINT& bleft, const IPOINT& tright)
      : BlobGrid(gridsize, bleft, tright) {}
  ~StrokeWidth() override;
  StrokeWidth(const StrokeWidth&) = delete;
  StrokeWidth& operator=(const StrokeWidth&) = delete;

  // The rotation that turns the grid back to the image (y != 0 on a turned page).
  void set_rerotation(const FPOINT& rerotation) { rerotation_ = rerotation; }

  // Neighbours, obvious cases, flows for the page segmentation mode and smoothing over the
  // block's ordinary and oversize blobs. With line_trap, blobs beside many thin neighbours
  // become rule lines. With cjk, broken characters are repaired first (FixBrokenCJK).
  void ClassifyBlobDirections(int mode, bool cjk, TO_BLOCK* block, bool line_trap);
  // Merges pieces of characters in the grid whose union stays within the typical character
  // size (upper quartile of the blobs' larger sides) and nearly square, repeatedly while
  // anything changes. Merged-away blobs stay in the block, marked joined to their previous.
  void FixBrokenCJK();

  // True when at least ratio of the direction-decided blobs are vertical only. The listed
  // blobs (compact ones of the winning direction) go to osd_blobs when given (not owned).
  bool IsVerticalPage(double ratio, TO_BLOCK* block, std::vector<BLOBNBOX*>* osd_blobs);

  // One direction; returns the number of thin neighbours seen.
  int FindBestNeighbour(BlobNeighbourDir dir, bool leaders, BLOBNBOX* blob);
  // Gaps to the current neighbours, clipped as the direction tests want.
  static void ClippedGaps(const BLOBNBOX* blob, int* h_min, int* h_max, int* v_min, int* v_max);
  void DropObviousNeighbours(BLOBNBOX* blob);
  void SetNeighbourFlows(BLOBNBOX* blob);
  void SmoothDirections(int mode);

  // Runs of at least five evenly spaced small dots on a line (ordinary, undersize and speck
  // blobs of the block) become leader partitions of flow FLOW_LEADER, kept here and not put
  // into part_grid; the dots get flow FLOW_LEADER and the blobs beside a run its leader flag.
  // The grid is left holding the block's ordinary and oversize blobs for RemoveLineResidue.
  void FindLeaderPartitions(TO_BLOCK* block, ColPartitionGrid* part_grid);
  // The leader partitions found so far (the caller owns them afterwards).
  std::vector<ColPartition*> TakeLeaderPartitions();
  const std::vector<ColPartition*>& leader_partitions() const { return leader_parts_; }
  // Long thin blobs of the grid much longer than anything near them (pieces left by erased
  // rule lines) become one-blob rule partitions in big_parts (blobs stay in the block,
  // owned by those partitions, so no text partition takes them).
  void RemoveLineResidue(std::vector<ColPartition*>* big_parts);

  // Makes the first partitions of the page into part_grid (see the source for the steps).
  // rerotation turns the grid's coordinates into the image's, nontext_pix is the page-sized
  // non-text mask (may be null), projection is built here. Diacritics are marked with
  // their base; the ordinary blobs among them are held back at the end of diacritic_blobs
  // (the undersize list when it is null). Big unused blobs become partitions in big_parts.
  void GradeBlobsIntoPartitions(int mode, const FPOINT& rerotation, TO_BLOCK* block,
                                Pix* nontext_pix, bool cjk, TextlineProjection* projection,
                                BLOBNBOX_LIST* diacritic_blobs, ColPartitionGrid* part_grid,
                                std::vector<ColPartition*>* big_parts);

  // Region type and flow of a partition from its projection value (and the blobs' types),
  // copied to its blobs.
  static void RegionFlowTypesFromProjectionValue(int value, ColPartition* part);
  // The page's non-text mask for the smoothing passes (not owned; grading sets its own).
  void set_nontext_map(Pix* nontext_map) { nontext_map_ = nontext_map; }
  // One smoothing pass over the partitions of the flow; true when any changed.
  bool SmoothPartitionTypes(BlobFlow flow, ColPartitionGrid* part_grid);
  // The region type the neighbourhood in direction 0 (right), 1 (up), 2 (left), 3 (down)
  // suggests for part, and its distance.
  BlobRegion SmoothOneDirection(int direction, const ColPartition& part,
                                ColPartitionGrid* part_grid, int* best_distance);

 private:
  // One attempt at the partitions; true when the diacritic test found too many diacritics
  // (nothing was then held back).
  bool FindInitialPartitions(int mode, TO_BLOCK* block, bool test_diacritics,
                             BLOBNBOX_LIST* diacritic_blobs, ColPartitionGrid* part_grid,
                             std::vector<ColPartition*>* big_parts);
  void FindTextChains(bool vertical, ColPartitionGrid* part_grid);
  // Limits, projection value (clamped to the chain's direction) and types, then into the grid.
  void CompletePartition(bool vertical_chain, ColPartition* part, ColPartitionGrid* part_grid);
  int ProjectionValue(const ColPartition& part) const;
  bool SplitOverlappingPartitions(ColPartitionGrid* part_grid);
  bool MergePartitionsOnce(ColPartitionGrid* part_grid);
  void MergePartitionsUntilStable(ColPartitionGrid* part_grid);
  void SmoothUntilStable(BlobFlow flow, ColPartitionGrid* part_grid);
  void MakeOversizePartitions(TO_BLOCK* block, ColPartitionGrid* part_grid);
  void RemoveLargeUnusedBlobs(TO_BLOCK* block, std::vector<ColPartition*>* big_parts);
  void PartitionRemainingBlobs(TO_BLOCK* block, ColPartitionGrid* part_grid);
  // Marks small and ordinary unowned blobs that are diacritics with their base; the
  // ordinary ones are held back in diacritic_blobs (or, without it, moved to the undersize
  // list). Too many ordinary ones gives true, and nothing is marked or moved.
  bool TestDiacritics(TO_BLOCK* block, BLOBNBOX_LIST* diacritic_blobs);
  BLOBNBOX* DiacriticBase(BLOBNBOX* blob, bool debug);
  // Non-text mask pixels in a grid box (turned into the image by the rerotation).
  int NontextPixelsIn(const TBOX& box) const;
  TBOX BoxInImage(const TBOX& box) const;

  void ForcedDirections(int mode, bool* vertical_only, bool* horizontal_only) const;
  static void SecondLevelNeighbours(BLOBNBOX* blob, std::vector<BLOBNBOX*>* out);

  FPOINT rerotation_ = FPOINT(1.0f, 0.0f);
  // The page transform for the projection (set while grading, null when upright).
  DENORM denorm_;
  const DENORM* page_denorm_ = nullptr;
  Pix* nontext_map_ = nullptr;                // not owned
  TextlineProjection* projection_ = nullptr;  // not owned
  std::vector<ColPartition*> leader_parts_;   // owned until taken
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_STROKEWIDTH_H
