// Halftone (photograph) mask through Leptonica's cascade reductions and halftone detector;
// image partitions from the mask.
#include "textord/imagefind.h"

#include <allheaders.h>

#include <algorithm>
#include <set>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"

namespace vellacore {

namespace {

// Separates pictures from text in stages linked by page-sized 1-bpp masks. A halftone mask is
// built from reduced copies of the page; the blob grid then adds cells crowded with small blobs,
// and draws the blobs it deletes as non-text into the mask. Connected regions of a mask become
// image partitions that take blobs over from the block, and these are later painted back as
// rectangles and deleted. Masks count rows from the top and boxes count y from the bottom, so y is
// flipped through the image height wherever the two meet.
const int kMinImageFindSize = 200;

// Copies src into a new page-sized image (top-left aligned, clipped or padded).
Pix* ToPageSize(Pix* src, int width, int height) {
  Pix* page = pixCreate(width, height, 1);
  if (src != nullptr && page != nullptr) {
    pixRasterop(page, 0, 0, std::min<int>(width, pixGetWidth(src)),
                std::min<int>(height, pixGetHeight(src)), PIX_SRC, src, 0, 0);
  }
  return page;
}

void Debug(Pixa* pixa, Pix* pix) {
  if (pixa != nullptr && pix != nullptr && textord_tabfind_show_images > 0) {
    pixaAddPix(pixa, pix, L_COPY);
  }
}

}  // namespace

bool ImageFind::AddRectToMask(const TBOX& box, Pix* mask) {
  if (mask == nullptr || box.null_box()) return false;
  int width = pixGetWidth(mask), height = pixGetHeight(mask);
  int left = std::max<int>(0, box.left());
  int right = std::min<int>(width, box.right());
  // Box edges are half-open, so the flip needs no extra 1: in an image 1000 high, a box from y 100
  // to 300 sets rows 700 to 899.
  int top = std::max(0, height - box.top());
  int bottom = std::min(height, height - box.bottom());
  if (left >= right || top >= bottom) return false;
  pixRasterop(mask, left, top, right - left, bottom - top, PIX_SET, nullptr, 0, 0);
  return true;
}

Pix* ImageFind::PhotoMask(Pix* pix, Pixa* pixa_debug) {
  if (pix == nullptr || pixGetDepth(pix) != 1) return nullptr;
  int width = pixGetWidth(pix), height = pixGetHeight(pix);
  if (width < kMinImageFindSize || height < kMinImageFindSize) {
    return pixCreate(width, height, 1);
  }
  // A reduced pixel is set when at least one of its four source pixels is; the halftone detector
  // expects its input at this 2x reduction.
  Pix* reduced = pixReduceRankBinaryCascade(pix, 1, 0, 0, 0);
  Debug(pixa_debug, reduced);
  l_int32 found = 0;
  Pix* halftone2 = pixGenerateHalftoneMask(reduced, nullptr, &found,
                                           textord_tabfind_show_images > 0 ? pixa_debug : nullptr);
  pixDestroy(&reduced);
  if (halftone2 == nullptr || !found) {
    pixDestroy(&halftone2);
    return pixCreate(width, height, 1);
  }
  Pix* expanded = pixExpandReplicate(halftone2, 2);
  pixDestroy(&halftone2);
  // Expanding by 2 can fall short of an odd page size, for example 1001 to 500 to 1000, so the
  // result is padded before it meets pix.
  Pix* halftone = ToPageSize(expanded, width, height);
  pixDestroy(&expanded);
  Debug(pixa_debug, halftone);
  // The fill floods the 8-connected ink of pix that the seed touches, which extends the mask to
  // the ends of those components. It returns ink only, so the OR is needed to keep the seed pixels
  // that lie on white.
  Pix* grown = pixSeedfillBinary(nullptr, halftone, pix, 8);
  pixOr(halftone, halftone, grown);
  pixDestroy(&grown);
  // Four halvings make a 16x reduction. The last two need 3 of 4 pixels set, which drops sparse
  // ink; the 5x5 dilation then closes gaps in what remains.
  Pix* fine_reduced = pixReduceRankBinaryCascade(pix, 1, 1, 3, 3);
  Pix* fine = pixDilateBrick(nullptr, fine_reduced, 5, 5);
  pixDestroy(&fine_reduced);
  Debug(pixa_debug, fine);
  Pix* coarse1 = pixReduceRankBinaryCascade(pix, 1, 1, 1, 1);
  // Three more halvings at rank 3 bring the scale to 128x, where just widely and densely inked
  // areas survive. Expanding by 8 later returns to the 16x scale of fine.
  Pix* coarse2 = pixReduceRankBinaryCascade(coarse1, 3, 3, 3, 0);
  pixDestroy(&coarse1);
  Pix* coarse3 = pixDilateBrick(nullptr, coarse2, 5, 5);
  pixDestroy(&coarse2);
  Pix* coarse = pixExpandReplicate(coarse3, 8);
  pixDestroy(&coarse3);
  Debug(pixa_debug, coarse);
  // Coarse AND fine over the fine image's extent (the sizes differ by rounding).
  Pix* both = pixCreateTemplate(fine);
  // A page 2000 wide gives fine 125 columns but coarse 15 * 8 = 120. Columns that coarse does not
  // reach keep the zeros of the template, so the AND clears them too.
  pixRasterop(both, 0, 0, pixGetWidth(both), pixGetHeight(both), PIX_SRC, coarse, 0, 0);
  pixRasterop(both, 0, 0, pixGetWidth(both), pixGetHeight(both), PIX_SRC & PIX_DST, fine, 0, 0);
  pixDestroy(&fine);
  pixDestroy(&coarse);
  Pix* dilated = pixDilateBrick(nullptr, both, 3, 3);
  pixDestroy(&both);
  Pix* full = pixExpandReplicate(dilated, 16);
  pixDestroy(&dilated);
  Pix* mask = ToPageSize(full, width, height);
  pixDestroy(&full);
  Debug(pixa_debug, mask);
  // The dilations and 16-pixel steps above overshoot, so the result is cut back to the detected
  // halftone area.
  pixAnd(mask, mask, halftone);
  pixDestroy(&halftone);
  Debug(pixa_debug, mask);
  return mask;
}

}  // namespace vellacore

namespace vellacore {

namespace {

const double kMaxNoiseCellFraction = 0.03125;
const double kPhotoOffsetFraction = 0.375;
const int kOriginalNoiseMultiple = 8;
const double kCompactRatio = 1.5;
// A blob is deleted when its count is strictly greater than the limit, so a large blob over
// exactly 3 small ones passes.
const int kMaxLargeOverlapsWithSmall = 3;
const int kMaxSmallOverlaps = 12;
const int kMaxLargeOverlapsWithMedium = 12;

// Compares the square of equal perimeter with the enclosed area. A solid 20 x 20 square gives 400
// / 400 = 1 and is compact; a 40 x 2 bar gives 21 * 21 / 80 = 5.5 and is not. Blobs without
// outline or area count as compact, which also avoids dividing by zero.
bool IsCompact(const BLOBNBOX* blob) {
  int area = blob->enclosed_area();
  if (blob->cblob() == nullptr || area <= 0) return true;
  double side = blob->cblob()->perimeter() / 4.0;
  return side * side / area < kCompactRatio;
}

bool AnyGoodNeighbour(const BLOBNBOX* blob) {
  for (int d = 0; d < BND_COUNT; ++d) {
    if (blob->good_stroke_neighbour(static_cast<BlobNeighbourDir>(d))) return true;
  }
  return false;
}

// Page rectangle of a cell.
TBOX CellBox(const GridBase& grid, int x, int y) {
  int g = grid.gridsize();
  int left = grid.bleft().x() + x * g, bottom = grid.bleft().y() + y * g;
  return TBOX(left, bottom, left + g, bottom + g);
}

bool MaskHasPixels(Pix* mask, const TBOX& box) {
  if (mask == nullptr) return false;
  int height = pixGetHeight(mask);
  Box* b = boxCreate(box.left(), height - box.top(), box.width(), box.height());
  Pix* clip = pixClipRectangle(mask, b, nullptr);
  boxDestroy(&b);
  l_int32 empty = 1;
  if (clip != nullptr) pixZero(clip, &empty);
  pixDestroy(&clip);
  return !empty;
}

}  // namespace

CCNonTextDetect::CCNonTextDetect(int gridsize, const IPOINT& bleft, const IPOINT& tright)
    : BlobGrid(gridsize, bleft, tright) {
  // Cells of 10 pixels give 100 / 32 = 3 after truncation; cells of 5 pixels give 0.
  max_noise_count_ = static_cast<int>(gridsize_ * gridsize_ * kMaxNoiseCellFraction);
  // Small grids would otherwise call every cell with one blob noise.
  if (max_noise_count_ < 1) max_noise_count_ = 1;
}

// This grid must already hold the suspected noise and good_grid the probable text. A cell is noisy
// when its resulting value is greater than max_noise_count_.
void CCNonTextDetect::ComputeNoiseDensity(bool debug, Pix* photo_map, BlobGrid* good_grid,
                                          IntGrid* density) {
  IntGrid* counts = CountCellElements();
  IntGrid* good_counts = good_grid->CountCellElements();
  int m = max_noise_count_;
  // Rounded to nearest: a threshold of 3 gives 1.125 + 0.5, so 1, while a threshold of 1 gives 0
  // and the photo map then has no effect.
  int offset = static_cast<int>(m * kPhotoOffsetFraction + 0.5);
  for (int y = 0; y < gridheight_; ++y) {
    for (int x = 0; x < gridwidth_; ++x) {
      int value = counts->NeighbourhoodSum(x, y);
      // The photo map can tip just those counts that the offset lifts over the threshold: with m =
      // 3 and offset 1, a count of 3 becomes 4. The mask test comes last because it clips an
      // image.
      if (m < value + offset && value <= m && MaskHasPixels(photo_map, CellBox(*this, x, y))) {
        value += offset;
      }
      int good = good_counts->GridCellValue(x, y);
      if (value > m && good > 0) {
        if (debug) {
          tprintf("At %d, %d, noise = %d, good=%d, orig=%d, thr=%d\n", x * gridsize_, y * gridsize_,
                  value, good, counts->GridCellValue(x, y), m);
        }
        if (good * kOriginalNoiseMultiple <= m) value = 0;
      }
      density->SetGridCell(x, y, value);
    }
  }
  delete counts;
  delete good_counts;
}

int CCNonTextDetect::CountOverlaps(BLOBNBOX* blob) {
  const TBOX& box = blob->bounding_box();
  BlobGridSearch search(this);
  // A spread blob sits in several cells and would otherwise be counted once for each. The search
  // goes by cells, so the exact box test below is still needed.
  search.SetUniqueMode(true);
  search.StartRectSearch(box);
  int count = 0;
  for (BLOBNBOX* n = search.NextRectSearch(); n != nullptr; n = search.NextRectSearch()) {
    if (n != blob && n->bounding_box().overlap(box)) ++count;
  }
  return count;
}

// Weighs each cell by the part of the box it covers and asks for more than half; a tie is not
// enough. A 30 x 10 box with 20 columns in noisy cells is condemned.
bool CCNonTextDetect::MostlyNoisy(const TBOX& box, const IntGrid& density) const {
  int64_t noisy = 0, total = 0;
  int sx, sy, ex, ey;
  GridCoords(box.left(), box.bottom(), &sx, &sy);
  GridCoords(box.right(), box.top(), &ex, &ey);
  for (int y = sy; y <= ey; ++y) {
    for (int x = sx; x <= ex; ++x) {
      TBOX part = CellBox(*this, x, y).intersection(box);
      // The floor of 1 gives weight to cells the box merely touches and to boxes without area.
      int64_t area = std::max<int64_t>(1, part.null_box() ? 0 : part.area());
      total += area;
      if (density.GridCellValue(x, y) > max_noise_count_) noisy += area;
    }
  }
  return 2 * noisy > total;
}

// With density, the cells under a blob decide and max_overlaps is ignored; without it, the blobs
// now in the grid decide, so the caller must load the right ones first. Condemned blobs are freed,
// so no pointer to them may be used afterwards.
int CCNonTextDetect::MarkAndDeleteNonTextBlobs(BLOBNBOX_LIST* blobs, int max_overlaps,
                                               const IntGrid* density, Pix* mask) {
  int deleted = 0;
  int height = pixGetHeight(mask);
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    TBOX box = blob->bounding_box();
    bool condemned =
        density != nullptr ? MostlyNoisy(box, *density) : CountOverlaps(blob) > max_overlaps;
    if (!condemned) continue;
    // Where a cell under the box has zero density, just the ink is drawn, so that the rectangle
    // does not cover clean surroundings. Overlap mode has no density and fills the box.
    bool touches_clean = density != nullptr && density->AnyZeroInRect(box);
    if (touches_clean && blob->cblob() != nullptr) {
      Pix* ink = blob->cblob()->render();
      TBOX ink_box = blob->cblob()->bounding_box();
      pixRasterop(mask, ink_box.left(), height - ink_box.top(), pixGetWidth(ink), pixGetHeight(ink),
                  PIX_SRC | PIX_DST, ink, 0, 0);
      pixDestroy(&ink);
    } else {
      if (density != nullptr && box.width() < gridsize_ && box.height() < gridsize_) {
        // Grow a speck to a cell, in the first direction that stays in noisy cells.
        const TBOX tries[] = {TBOX(box.left(), box.bottom(), box.right() + gridsize_, box.top()),
                              TBOX(box.left() - gridsize_, box.bottom(), box.right(), box.top()),
                              TBOX(box.left(), box.bottom(), box.right(), box.top() + gridsize_),
                              TBOX(box.left(), box.bottom() - gridsize_, box.right(), box.top())};
        // When none of the four fits, the original box is drawn.
        for (const TBOX& grown : tries) {
          if (!density->AnyZeroInRect(grown)) {
            box = grown;
            break;
          }
        }
      }
      ImageFind::AddRectToMask(box, mask);
    }
    blob->set_region_type(REGION_NOISE);
    blob->set_flow(FLOW_NONTEXT);
    // Taken out before the delete, or a later grid search could reach freed memory.
    RemoveBBox(blob);
    delete it.extract();
    ++deleted;
  }
  return deleted;
}

Pix* CCNonTextDetect::BuildNonTextMask(bool debug, Pix* photo_map, int width, int height,
                                       TO_BLOCK* block) {
  Pix* mask = nullptr;
  if (photo_map != nullptr && pixGetWidth(photo_map) == width &&
      pixGetHeight(photo_map) == height && pixGetDepth(photo_map) == 1) {
    // Working on a copy leaves photo_map unchanged. A map of another size or depth is not copied
    // and the mask starts blank.
    mask = pixCopy(nullptr, photo_map);
  } else {
    mask = pixCreate(std::max(1, width), std::max(1, height), 1);
  }
  Clear();
  BlobGrid good_grid(gridsize_, bleft_, tright_);
  // Unspread, a blob enters a single cell; spread, it would add to the density several times.
  InsertBlobList(&block->small_blobs, false, false);
  InsertBlobList(&block->noise_blobs, false, false);
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // Compact shapes such as dots, and blobs without a good stroke neighbour, count as possible
    // noise; the rest are probable text.
    if (IsCompact(blob) || !AnyGoodNeighbour(blob)) {
      InsertBBox(false, false, blob);
    } else {
      good_grid.InsertBBox(false, false, blob);
    }
  }
  IntGrid density(gridsize_, bleft_, tright_);
  ComputeNoiseDensity(debug, photo_map, &good_grid, &density);
  for (int y = 0; y < gridheight_; ++y) {
    for (int x = 0; x < gridwidth_; ++x) {
      if (density.GridCellValue(x, y) > max_noise_count_) {
        ImageFind::AddRectToMask(CellBox(*this, x, y), mask);
      }
    }
  }
  if (debug) pixWrite("junknoisemask.png", mask, IFF_PNG);
  // Spread the small blobs so that overlap counts see every cell they cover.
  Clear();
  InsertBlobList(&block->small_blobs);
  InsertBlobList(&block->noise_blobs);
  // Order matters: large and medium blobs are tested against the small ones, then the grid is
  // refilled with the surviving medium blobs, so that deleted ones no longer count against the
  // large.
  MarkAndDeleteNonTextBlobs(&block->large_blobs, kMaxLargeOverlapsWithSmall, nullptr, mask);
  MarkAndDeleteNonTextBlobs(&block->blobs, kMaxSmallOverlaps, nullptr, mask);
  Clear();
  InsertBlobList(&block->blobs);
  MarkAndDeleteNonTextBlobs(&block->large_blobs, kMaxLargeOverlapsWithMedium, nullptr, mask);
  Clear();
  for (BLOBNBOX_LIST* list : {&block->noise_blobs, &block->small_blobs, &block->blobs}) {
    // The density dates from before the deletions and is not refreshed, and this test needs no
    // blobs in the grid. The limit of 0 is unused here.
    MarkAndDeleteNonTextBlobs(list, 0, &density, mask);
  }
  if (debug) pixWrite("junkccphotomask.png", mask, IFF_PNG);
  return mask;
}

// ---------------------------------------------------------------------------------------
// Image partitions from the photo mask.
// ---------------------------------------------------------------------------------------

namespace {

// A region filling at least this fraction of its box is a rectangle.
const double kMinRectangularFill = 0.9;
// A blob belongs to a region when more than this fraction of its box lies in the region's box
// and its centre lies on a region pixel.
const double kMinBlobInRegion = 0.5;

bool IsUpright(const FPOINT& rotation) { return rotation.x() == 1.0f && rotation.y() == 0.0f; }

TBOX Turned(const TBOX& box, const FPOINT& rotation) {
  TBOX turned = box;
  if (!IsUpright(rotation)) turned.rotate(rotation);
  return turned;
}

bool PixelSet(Pix* pix, int x, int image_y) {
  if (x < 0 || image_y < 0 || x >= static_cast<int>(pixGetWidth(pix)) ||
      image_y >= static_cast<int>(pixGetHeight(pix))) {
    return false;
  }
  l_uint32 value = 0;
  pixGetPixel(pix, x, image_y, &value);
  return value != 0;
}

// Takes the blobs of list lying in the region (grid box region_box; component pixels comp
// at (cx, cy) of the page of height page_height) out of the list and their partitions.
void TakeBlobsInRegion(BLOBNBOX_LIST* list, const TBOX& region_box, Pix* comp, int cx, int cy,
                       int page_height, const FPOINT& rerotation, ColPartitionGrid* part_grid,
                       std::set<const ColPartition*>* grid_parts, ColPartition* image) {
  BLOBNBOX_IT it(list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    const TBOX& box = blob->bounding_box();
    if (!box.overlap(region_box) || box.overlap_fraction(region_box) <= kMinBlobInRegion) continue;
    IPOINT centre = box.center();
    if (!IsUpright(rerotation)) centre.rotate(rerotation);
    // Flips the centre to an image row and shifts it into comp: page height 1000, y 300 and cy 600
    // give row 99. A blob in a hole of the region fails here even though its box lies inside.
    if (!PixelSet(comp, centre.x() - cx, page_height - 1 - centre.y() - cy)) continue;
    ColPartition* holder = blob->owner();
    // Blobs held outside the grid (line residue, big unused blobs) are left to their holder.
    if (holder != nullptr && grid_parts->count(holder) == 0) continue;
    if (holder != nullptr && holder != image) {
      // The holder leaves the grid before its extent changes, because the grid files it by its
      // box, and returns once the blob is gone.
      part_grid->RemovePartition(holder);
      holder->RemoveBox(blob);
      if (holder->boxes().empty()) {
        // Erased before the delete, so the set keeps no pointer to a freed partition.
        grid_parts->erase(holder);
        holder->DeleteBoxes();
        delete holder;
      } else {
        part_grid->InsertPartition(holder);
      }
    }
    // The list gives the blob up without deleting it; the image partition owns it from here on.
    it.extract();
    image->AddBox(blob);
  }
}

// Blobs taken by image partitions leave the block: nothing there may name them.
void ForgetNeighbours(TO_BLOCK* block, const ColPartition& image) {
  // Image blobs are deleted with their partition while the block's remaining blobs live on, so a
  // link to a taken blob would dangle. Links are cut in both directions.
  std::set<const BLOBNBOX*> taken(image.boxes().begin(), image.boxes().end());
  for (BLOBNBOX_LIST* list :
       {&block->blobs, &block->small_blobs, &block->noise_blobs, &block->large_blobs}) {
    BLOBNBOX_IT it(list);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      for (int d = 0; d < BND_COUNT; ++d) {
        BlobNeighbourDir dir = static_cast<BlobNeighbourDir>(d);
        if (taken.count(blob->neighbour(dir)) != 0) blob->set_neighbour(dir, nullptr, false);
      }
    }
  }
  for (BLOBNBOX* blob : image.boxes()) blob->ClearNeighbours();
}

}  // namespace

void ImageFind::FindImagePartitions(Pix* image_pix, const FPOINT& rotation,
                                    const FPOINT& rerotation, TO_BLOCK* block,
                                    ColPartitionGrid* part_grid,
                                    std::vector<ColPartition*>* big_parts) {
  (void)big_parts;
  if (image_pix == nullptr || part_grid == nullptr || pixGetDepth(image_pix) != 1) return;
  l_int32 empty = 1;
  pixZero(image_pix, &empty);
  if (empty) return;
  int page_height = pixGetHeight(image_pix);
  // Without a line size the limit is half a grid cell, at least 1. A region is skipped when both
  // sides are below the limit, so a long thin one stays.
  int min_size = block != nullptr && block->line_size > 0.0f
                     ? static_cast<int>(block->line_size)
                     : std::max(1, part_grid->gridsize() / 2);
  std::vector<ColPartition*> all = part_grid->AllPartitions();
  // Tells partitions in the grid from holders elsewhere; it must be kept in step with partitions
  // added or deleted below.
  std::set<const ColPartition*> grid_parts(all.begin(), all.end());
  Pixa* components = nullptr;
  Boxa* boxes = pixConnComp(image_pix, &components, 8);
  int count = components != nullptr ? pixaGetCount(components) : 0;
  for (int i = 0; i < count; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(components, i, &x, &y, &w, &h);
    if (w < min_size && h < min_size) continue;
    Pix* comp = pixaGetPix(components, i, L_CLONE);
    l_int32 pixels = 0;
    pixCountPixels(comp, &pixels, nullptr);
    // A 100 x 50 region needs 4500 set pixels to count as a rectangle.
    bool rectangular = pixels >= kMinRectangularFill * static_cast<double>(w) * h;
    BlobRegion region = rectangular ? REGION_RECT_IMAGE : REGION_POLY_IMAGE;
    // On a page 1000 high, y 200 and h 300 give bottom 500 and top 800.
    TBOX page_box(x, page_height - (y + h), x + w, page_height - y);
    TBOX grid_box = Turned(page_box, rotation);
    ColPartition* image = new ColPartition(region, IPOINT(0, 1));
    image->set_owns_blobs(true);
    image->set_flow(FLOW_NONTEXT);
    image->set_type(PT_FLOWING_IMAGE);
    // This box keeps the partition as large as the region even when no blob is taken.
    BLOBNBOX* region_blob = new BLOBNBOX(grid_box);
    region_blob->set_region_type(region);
    region_blob->set_flow(FLOW_NONTEXT);
    image->AddBox(region_blob);
    if (block != nullptr) {
      TakeBlobsInRegion(&block->blobs, grid_box, comp, x, y, page_height, rerotation, part_grid,
                        &grid_parts, image);
      TakeBlobsInRegion(&block->large_blobs, grid_box, comp, x, y, page_height, rerotation,
                        part_grid, &grid_parts, image);
      if (image->boxes().size() > 1) ForgetNeighbours(block, *image);
    }
    image->SetBlobTypes();
    // The extent must be current before insertion, since the grid places the partition by its box.
    image->RecomputeExtent();
    part_grid->InsertPartition(image);
    grid_parts.insert(image);
    if (textord_tabfind_show_images > 0) {
      tprintf("Image partition of %d blobs at (%d,%d)->(%d,%d)\n",
              static_cast<int>(image->boxes().size()), grid_box.left(), grid_box.bottom(),
              grid_box.right(), grid_box.top());
    }
    pixDestroy(&comp);
  }
  boxaDestroy(&boxes);
  pixaDestroy(&components);
}

void ImageFind::TransferImagePartsToImageMask(const FPOINT& rerotation, ColPartitionGrid* part_grid,
                                              Pix* image_mask) {
  if (part_grid == nullptr) return;
  for (ColPartition* part : part_grid->AllPartitions()) {
    if (!part->IsPictureType()) continue;
    // The full bounding box is drawn, even for a region that is not rectangular. With a null mask
    // nothing is drawn, but the partitions are still deleted.
    if (image_mask != nullptr) AddRectToMask(Turned(part->bounding_box(), rerotation), image_mask);
    part_grid->RemovePartition(part);
    part->DeleteBoxes();
    delete part;
  }
}

}  // namespace vellacore
