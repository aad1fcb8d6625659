// Grid geometry and the integer grid (the box grid is a template in bbgrid.h).
#include "textord/bbgrid.h"

#include <allheaders.h>

namespace vellacore {

// Lays square cells over a rectangle, maps pixels to cells, and answers queries on a grid with one
// integer per cell. Init fixes the geometry that the other methods index by, so it has to come
// first. Cell counts round up: 95 pixels at cell size 10 give 10 cells. The integers lie in one
// array, row by row from the bottom, at y * gridwidth_ + x.
void GridBase::Init(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
  gridsize_ = gridsize < 1 ? 1 : gridsize;
  bleft_ = bleft;
  tright_ = tright;
  int width = tright.x() - bleft.x();
  int height = tright.y() - bleft.y();
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  gridwidth_ = (width + gridsize_ - 1) / gridsize_;
  gridheight_ = (height + gridsize_ - 1) / gridsize_;
  // Always at least one cell, so every point has a cell.
  if (gridwidth_ < 1) gridwidth_ = 1;
  if (gridheight_ < 1) gridheight_ = 1;
  gridbuckets_ = gridwidth_ * gridheight_;
}

void GridBase::GridCoords(int x, int y, int* grid_x, int* grid_y) const {
  *grid_x = (x - bleft_.x()) / gridsize_;
  *grid_y = (y - bleft_.y()) / gridsize_;
  // With a width of 100 and cell size 10, a point on the right edge divides to 10, one past the
  // last cell; clipping brings it back to 9.
  ClipGridCoords(grid_x, grid_y);
}

void GridBase::ClipGridCoords(int* x, int* y) const {
  if (*x < 0) *x = 0;
  if (*x > gridwidth_ - 1) *x = gridwidth_ - 1;
  if (*y < 0) *y = 0;
  if (*y > gridheight_ - 1) *y = gridheight_ - 1;
}

void IntGrid::Init(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
  GridBase::Init(gridsize, bleft, tright);
  cells_.assign(gridbuckets_, 0);
}

void IntGrid::Clear() { std::fill(cells_.begin(), cells_.end(), 0); }

int IntGrid::NeighbourhoodSum(int x, int y) const {
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      int cx = x + dx, cy = y + dy;
      if (cx < 0 || cy < 0 || cx >= gridwidth_ || cy >= gridheight_) continue;
      sum += cells_[cy * gridwidth_ + cx];
    }
  }
  return sum;
}

bool IntGrid::AnyZeroInRect(const TBOX& box) const {
  int sx, sy, ex, ey;
  // Both corners are clipped, so a box lying outside the grid is tested against border cells.
  GridCoords(box.left(), box.bottom(), &sx, &sy);
  GridCoords(box.right(), box.top(), &ex, &ey);
  for (int y = sy; y <= ey; ++y) {
    for (int x = sx; x <= ex; ++x) {
      if (cells_[y * gridwidth_ + x] == 0) return true;
    }
  }
  return false;
}

Pix* IntGrid::ThresholdToPix(int threshold) const {
  Pix* pix = pixCreate(gridwidth_, gridheight_, 1);
  if (pix == nullptr) return nullptr;
  for (int y = 0; y < gridheight_; ++y) {
    for (int x = 0; x < gridwidth_; ++x) {
      // Image rows count downwards: with 5 grid rows, y = 0 lands in image row 4.
      if (cells_[y * gridwidth_ + x] > threshold) pixSetPixel(pix, x, gridheight_ - 1 - y, 1);
    }
  }
  return pix;
}

}  // namespace vellacore
