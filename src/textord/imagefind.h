// Photograph finding: the halftone mask of the page and page-sized masks of rectangles.
//
// Defines:
//   ImageFind::PhotoMask       1-bpp page-sized mask of halftone regions (all zero when none).
//   ImageFind::AddRectToMask   sets a page rectangle in a mask, clipped to the image.
//   ImageFind::FindImagePartitions / TransferImagePartsToImageMask
//                              image partitions from the connected regions of the photo
//                              mask, and back into the mask.
//   CCNonTextDetect            a blob grid that finds noisy, pictorial areas from blob
//                              density and deletes the blobs in them (BuildNonTextMask).
//
// Notes:
//   (1) Masks are Leptonica images (row 0 at the top); rectangles given to AddRectToMask are
//       page boxes (origin bottom-left, y up) and are converted here.
//   (2) Returned images are owned by the caller.
//   (3) An image partition owns its blobs (owns_blobs set): one ink-less box of the whole
//       region, plus the ordinary and oversize blobs that lay inside it, taken out of the
//       block's lists. Partitions live in the partition grid (grid coordinates: the page
//       turned by rotation; rerotation turns them back).
#ifndef VELLACORE_TEXTORD_IMAGEFIND_H
#define VELLACORE_TEXTORD_IMAGEFIND_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/rect.h"
#include "textord/blobgrid.h"

struct Pix;
struct Pixa;

namespace vellacore {

class ColPartition;
class ColPartitionGrid;

class ImageFind {
 public:
  // Pages smaller than 200 pixels either way, or without halftone, give an all-zero mask of
  // the page size; null only when pix is null or not 1 bpp.
  static Pix* PhotoMask(Pix* pix, Pixa* pixa_debug);
  // Sets the pixels of box (page coordinates) in mask; parts outside the image are dropped.
  // False when nothing of the box lies in the image.
  static bool AddRectToMask(const TBOX& box, Pix* mask);

  // Every 8-connected region of image_pix (1 bpp, page-sized; null or empty: nothing) big
  // enough to matter becomes an image partition in part_grid: REGION_RECT_IMAGE when the
  // region fills its box, else REGION_POLY_IMAGE. The block's ordinary and oversize blobs
  // lying in the region leave their lists (and any partition holding them) for it.
  // big_parts is not used: no partition made here is too big for the grid.
  static void FindImagePartitions(Pix* image_pix, const FPOINT& rotation, const FPOINT& rerotation,
                                  TO_BLOCK* block, ColPartitionGrid* part_grid,
                                  std::vector<ColPartition*>* big_parts);
  // Draws every image partition of the grid into image_mask (page coordinates through
  // rerotation), then removes them from the grid and deletes them with their blobs.
  static void TransferImagePartsToImageMask(const FPOINT& rerotation, ColPartitionGrid* part_grid,
                                            Pix* image_mask);
};

class CCNonTextDetect : public BlobGrid {
 public:
  // The grid over the page; the noise threshold scales with the cell area and is at least 1.
  CCNonTextDetect(int gridsize, const IPOINT& bleft, const IPOINT& tright);
  ~CCNonTextDetect() override = default;

  int max_noise_count() const { return max_noise_count_; }

  // The photo mask (may be null) with noise areas added, as a new page-sized 1-bpp image of
  // width x height (image rows from the top). Blobs of the block judged non-text are deleted
  // from its lists. Needs the good-stroke-neighbour flags of ClassifyBlobDirections.
  Pix* BuildNonTextMask(bool debug, Pix* photo_map, int width, int height, TO_BLOCK* block);

 private:
  // Per-cell noise density after the photo and good-blob adjustments.
  void ComputeNoiseDensity(bool debug, Pix* photo_map, BlobGrid* good_grid, IntGrid* density);
  // Blobs of the list overlapping more than max_overlaps grid blobs, or lying mostly over
  // noisy cells (when density is given), are drawn into the mask and deleted.
  int MarkAndDeleteNonTextBlobs(BLOBNBOX_LIST* blobs, int max_overlaps, const IntGrid* density,
                                Pix* mask);
  int CountOverlaps(BLOBNBOX* blob);
  bool MostlyNoisy(const TBOX& box, const IntGrid& density) const;

  int max_noise_count_;
};

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_IMAGEFIND_H
