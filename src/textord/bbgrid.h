// Spatial grids of boxes used throughout layout analysis.
//
// Defines:
//   GridBase        the geometry: cell size, covered rectangle, point to cell.
//   IntGrid         one int per cell, with 3 x 3 neighbourhood sums and thresholding.
//   BBGrid<T>       each cell holds a sorted, duplicate-free, non-owning list of elements
//                   (T needs `const TBOX& bounding_box() const`).
//   GridSearch<T>   the cell walker: full, radius, side, vertical and rectangle searches.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up; cell row 0 is at the bottom.
//   (2) Grids never own their elements. Removing an element while a search walks the grid
//       must go through GridSearch::RemoveBBox so the walk stays valid.
#ifndef VELLACORE_TEXTORD_BBGRID_H
#define VELLACORE_TEXTORD_BBGRID_H

#include <algorithm>
#include <set>
#include <vector>

#include "ccstruct/points.h"
#include "ccstruct/rect.h"

struct Pix;

namespace vellacore {

class GridBase {
 public:
  GridBase() = default;
  GridBase(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
    Init(gridsize, bleft, tright);
  }
  virtual ~GridBase() = default;

  // A cell size below 1 is taken as 1, so degenerate pages still get a grid.
  void Init(int gridsize, const IPOINT& bleft, const IPOINT& tright);

  int gridsize() const { return gridsize_; }
  int gridwidth() const { return gridwidth_; }
  int gridheight() const { return gridheight_; }
  const IPOINT& bleft() const { return bleft_; }
  const IPOINT& tright() const { return tright_; }

  // Cell of a pixel, clipped into the grid (points outside go to the border cells).
  void GridCoords(int x, int y, int* grid_x, int* grid_y) const;
  void ClipGridCoords(int* x, int* y) const;

 protected:
  int gridsize_ = 1;
  int gridwidth_ = 0;
  int gridheight_ = 0;
  int gridbuckets_ = 0;
  IPOINT bleft_;
  IPOINT tright_;
};

class IntGrid : public GridBase {
 public:
  IntGrid() = default;
  IntGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
    Init(gridsize, bleft, tright);
  }
  void Init(int gridsize, const IPOINT& bleft, const IPOINT& tright);
  void Clear();

  int GridCellValue(int x, int y) const {
    ClipGridCoords(&x, &y);
    return cells_[y * gridwidth_ + x];
  }
  void SetGridCell(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= gridwidth_ || y >= gridheight_) return;
    cells_[y * gridwidth_ + x] = value;
  }
  // Sum of the 3 x 3 cells around (x, y); cells outside the grid count 0.
  int NeighbourhoodSum(int x, int y) const;
  // True when any cell overlapped by the box (pixel coordinates) holds 0.
  bool AnyZeroInRect(const TBOX& box) const;
  // A 1-bpp image with one pixel per cell, set where the value exceeds threshold (image row
  // 0 is the top grid row). Owned by the caller.
  Pix* ThresholdToPix(int threshold) const;

 private:
  std::vector<int> cells_;
};

template <class T>
class GridSearch;

template <class T>
class BBGrid : public GridBase {
 public:
  BBGrid() = default;
  BBGrid(int gridsize, const IPOINT& bleft, const IPOINT& tright) { Init(gridsize, bleft, tright); }
  void Init(int gridsize, const IPOINT& bleft, const IPOINT& tright) {
    GridBase::Init(gridsize, bleft, tright);
    grid_.assign(gridbuckets_, std::vector<T*>());
  }
  void Clear() {
    for (auto& cell : grid_) cell.clear();
  }

  // Enters the element into the cells from its box's bottom-left cell to its top-right
  // cell; without h_spread only the leftmost column, without v_spread only the bottom row.
  void InsertBBox(bool h_spread, bool v_spread, T* element) {
    int start_x, start_y, end_x, end_y;
    CellRange(element->bounding_box(), &start_x, &start_y, &end_x, &end_y);
    if (!h_spread) end_x = start_x;
    if (!v_spread) end_y = start_y;
    for (int y = start_y; y <= end_y; ++y) {
      for (int x = start_x; x <= end_x; ++x) AddToCell(&grid_[y * gridwidth_ + x], element);
    }
  }
  // Removes the element from every cell its box covers.
  void RemoveBBox(T* element) {
    int start_x, start_y, end_x, end_y;
    CellRange(element->bounding_box(), &start_x, &start_y, &end_x, &end_y);
    for (int y = start_y; y <= end_y; ++y) {
      for (int x = start_x; x <= end_x; ++x) {
        auto& cell = grid_[y * gridwidth_ + x];
        cell.erase(std::remove(cell.begin(), cell.end(), element), cell.end());
      }
    }
  }
  const std::vector<T*>& Cell(int x, int y) const { return grid_[y * gridwidth_ + x]; }
  // Every element once, in full-search order (top row first, left to right): a snapshot
  // that stays valid while the caller moves or removes elements.
  std::vector<T*> AllElements();
  // Element count per cell.
  IntGrid* CountCellElements() const {
    IntGrid* counts = new IntGrid(gridsize_, bleft_, tright_);
    for (int y = 0; y < gridheight_; ++y) {
      for (int x = 0; x < gridwidth_; ++x) {
        counts->SetGridCell(x, y, static_cast<int>(grid_[y * gridwidth_ + x].size()));
      }
    }
    return counts;
  }

 private:
  friend class GridSearch<T>;

  void CellRange(const TBOX& box, int* sx, int* sy, int* ex, int* ey) const {
    GridCoords(box.left(), box.bottom(), sx, sy);
    GridCoords(box.right(), box.top(), ex, ey);
  }
  static bool Before(const T* a, const T* b) {
    const TBOX& ba = a->bounding_box();
    const TBOX& bb = b->bounding_box();
    if (ba.left() != bb.left()) return ba.left() < bb.left();
    if (ba.right() != bb.right()) return ba.right() < bb.right();
    if (ba.bottom() != bb.bottom()) return ba.bottom() < bb.bottom();
    return ba.top() < bb.top();
  }
  static void AddToCell(std::vector<T*>* cell, T* element) {
    if (std::find(cell->begin(), cell->end(), element) != cell->end()) return;
    cell->insert(std::upper_bound(cell->begin(), cell->end(), element, Before), element);
  }

  std::vector<std::vector<T*>> grid_;
};

// Walks the cells of one grid. Each Start call fixes the cells; each Next call returns the
// next element, or null at the end.
template <class T>
class GridSearch {
 public:
  explicit GridSearch(BBGrid<T>* grid) : grid_(grid) {}

  // In unique mode an element is returned at most once per search.
  void SetUniqueMode(bool unique) { unique_mode_ = unique; }
  int GridX() const { return x_; }
  int GridY() const { return y_; }

  // Rows from the top down, columns left to right; each element once (from the cell of its
  // box's bottom-left corner).
  void StartFullSearch() {
    mode_ = kFull;
    x_ = 0;
    y_ = grid_->gridheight() - 1;
    BeginCell();
  }
  T* NextFullSearch() {
    for (;;) {
      T* element = NextInCell();
      if (element != nullptr) {
        int cx, cy;
        const TBOX& box = element->bounding_box();
        grid_->GridCoords(box.left(), box.bottom(), &cx, &cy);
        if (cx == x_ && cy == y_) return Returned(element);
        continue;
      }
      if (++x_ >= grid_->gridwidth()) {
        x_ = 0;
        if (--y_ < 0) return nullptr;
      }
      BeginCell();
    }
  }

  // The cell of (x, y) first, then rings of Manhattan radius 1..max_radius.
  void StartRadSearch(int x, int y, int max_radius) {
    mode_ = kRadius;
    max_radius_ = max_radius;
    grid_->GridCoords(x, y, &x_origin_, &y_origin_);
    radius_ = 0;
    rad_index_ = 0;
    x_ = x_origin_;
    y_ = y_origin_;
    returns_.clear();
    BeginCell();
  }
  T* NextRadSearch() {
    for (;;) {
      T* element = NextInCell();
      if (element != nullptr) {
        if (unique_mode_ && !returns_.insert(element).second) continue;
        return Returned(element);
      }
      if (!NextRingCell()) return nullptr;
    }
  }

  // Columns from the one of x towards the edge; in each, rows from the one of ymax down.
  void StartSideSearch(int x, int ymin, int ymax) {
    mode_ = kSide;
    grid_->GridCoords(x, ymax, &x_origin_, &y_origin_);
    int gs = grid_->gridsize();
    int span = ymax - ymin;
    if (span < 0) span = 0;
    rows_ = (2 * span + gs - 1) / gs + 1;
    radius_ = 0;
    x_ = x_origin_;
    y_ = y_origin_;
    returns_.clear();
    BeginCell();
  }
  T* NextSideSearch(bool right_to_left) {
    for (;;) {
      T* element = NextInCell();
      if (element != nullptr) {
        if (unique_mode_ && !returns_.insert(element).second) continue;
        return Returned(element);
      }
      ++radius_;
      if (radius_ < rows_ && y_origin_ - radius_ >= 0) {
        y_ = y_origin_ - radius_;
      } else {
        radius_ = 0;
        y_ = y_origin_;
        x_ += right_to_left ? -1 : 1;
        if (x_ < 0 || x_ >= grid_->gridwidth()) return nullptr;
      }
      BeginCell();
    }
  }

  // Rows from the one of y towards the edge; in each, columns from the one of xmin right.
  void StartVerticalSearch(int xmin, int xmax, int y) {
    mode_ = kVertical;
    grid_->GridCoords(xmin, y, &x_origin_, &y_origin_);
    int gs = grid_->gridsize();
    int span = xmax - xmin;
    if (span < 0) span = 0;
    rows_ = (span + gs - 1) / gs + 1;
    radius_ = 0;
    x_ = x_origin_;
    y_ = y_origin_;
    returns_.clear();
    BeginCell();
  }
  T* NextVerticalSearch(bool top_to_bottom) {
    for (;;) {
      T* element = NextInCell();
      if (element != nullptr) {
        if (unique_mode_ && !returns_.insert(element).second) continue;
        return Returned(element);
      }
      ++radius_;
      if (radius_ < rows_ && x_origin_ + radius_ < grid_->gridwidth()) {
        x_ = x_origin_ + radius_;
      } else {
        radius_ = 0;
        x_ = x_origin_;
        y_ += top_to_bottom ? -1 : 1;
        if (y_ < 0 || y_ >= grid_->gridheight()) return nullptr;
      }
      BeginCell();
    }
  }

  // Every cell overlapping the box, rows from the top.
  void StartRectSearch(const TBOX& box) {
    mode_ = kRect;
    grid_->GridCoords(box.left(), box.bottom(), &min_x_, &min_y_);
    grid_->GridCoords(box.right(), box.top(), &max_x_, &max_y_);
    x_ = min_x_;
    y_ = max_y_;
    returns_.clear();
    BeginCell();
  }
  T* NextRectSearch() {
    for (;;) {
      T* element = NextInCell();
      if (element != nullptr) {
        if (unique_mode_ && !returns_.insert(element).second) continue;
        return Returned(element);
      }
      if (++x_ > max_x_) {
        x_ = min_x_;
        if (--y_ < min_y_) return nullptr;
      }
      BeginCell();
    }
  }

  // Removes the element last returned from the grid, keeping the walk valid.
  void RemoveBBox() {
    if (previous_ == nullptr) return;
    const std::vector<T*>* cell = CurrentCell();
    if (cell != nullptr && index_ > 0 && index_ <= cell->size() &&
        (*cell)[index_ - 1] == previous_) {
      --index_;
    }
    grid_->RemoveBBox(previous_);
    previous_ = nullptr;
  }

 private:
  enum Mode { kFull, kRadius, kSide, kVertical, kRect };

  const std::vector<T*>* CurrentCell() const {
    if (x_ < 0 || y_ < 0 || x_ >= grid_->gridwidth() || y_ >= grid_->gridheight()) return nullptr;
    return &grid_->grid_[y_ * grid_->gridwidth() + x_];
  }
  void BeginCell() { index_ = 0; }
  T* NextInCell() {
    const std::vector<T*>* cell = CurrentCell();
    if (cell == nullptr || index_ >= cell->size()) return nullptr;
    return (*cell)[index_++];
  }
  T* Returned(T* element) {
    previous_ = element;
    return element;
  }
  // Advances to the next cell of the rings around the origin that lies in the grid.
  bool NextRingCell() {
    for (;;) {
      if (radius_ == 0 || rad_index_ >= 4 * radius_) {
        ++radius_;
        rad_index_ = 0;
        if (radius_ > max_radius_) return false;
        // Give up once the whole grid is inside the ring.
        if (radius_ > grid_->gridwidth() + grid_->gridheight()) return false;
      }
      // Start r cells left, go round through below, right and above.
      int r = radius_;
      int i = rad_index_++;
      int dx, dy;
      if (i < r) {
        dx = -r + i;
        dy = -i;
      } else if (i < 2 * r) {
        dx = i - r;
        dy = -(2 * r - i);
      } else if (i < 3 * r) {
        dx = 3 * r - i;
        dy = i - 2 * r;
      } else {
        dx = -(i - 3 * r);
        dy = 4 * r - i;
      }
      x_ = x_origin_ + dx;
      y_ = y_origin_ + dy;
      if (CurrentCell() != nullptr) {
        BeginCell();
        return true;
      }
    }
  }

  BBGrid<T>* grid_;
  Mode mode_ = kFull;
  bool unique_mode_ = false;
  int x_ = 0, y_ = 0;
  int x_origin_ = 0, y_origin_ = 0;
  int max_radius_ = 0, radius_ = 0, rad_index_ = 0, rows_ = 0;
  int min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
  size_t index_ = 0;
  T* previous_ = nullptr;
  std::set<T*> returns_;
};

template <class T>
std::vector<T*> BBGrid<T>::AllElements() {
  std::vector<T*> elements;
  GridSearch<T> search(this);
  search.StartFullSearch();
  for (T* element = search.NextFullSearch(); element != nullptr; element = search.NextFullSearch()) {
    elements.push_back(element);
  }
  return elements;
}

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_BBGRID_H
