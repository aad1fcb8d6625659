// Photograph finding: the halftone mask of the page and page-sized masks of rectangles.
//
// Defines:
//   ImageFind::PhotoMask       1-bpp page-sized mask of halftone regions (all zero when none).
//   ImageFind::AddRectToMask   sets a page rectangle in a mask, clipped to the image.
//   CCNonTextDetect            a blob grid that finds noisy, pictorial areas from blob
//                              density and deletes the blobs in them (BuildNonTextMask).
//
// Notes:
//   (1) Masks are Leptonica images (row 0 at the top); rectangles given to AddRectToMask are
//       page boxes (origin bottom-left, y up) and are converted here.
//   (2) Returned images are owned by the caller.
#ifndef VELLACORE_TEXTORD_IMAGEFIND_H
#define VELLACORE_TEXTORD_IMAGEFIND_H

#include "ccstruct/blobbox.h"
#include "ccstruct/rect.h"
#include "textord/blobgrid.h"

struct Pix;
struct Pixa;

namespace vellacore {

class ImageFind {
 public:
  // Pages smaller than 200 pixels either way, or without halftone, give an all-zero mask of
  // the page size; null only when pix is null or not 1 bpp.
  static Pix* PhotoMask(Pix* pix, Pixa* pixa_debug);
  // Sets the pixels of box (page coordinates) in mask; parts outside the image are dropped.
  // False when nothing of the box lies in the image.
  static bool AddRectToMask(const TBOX& box, Pix* mask);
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
