// The column finder: set-up and noise filtering, page orientation, the column layout of the
// grid rows and the block-finding sequence of automatic layout.
#include "textord/colfind.h"

#include <allheaders.h>

#include <algorithm>
#include <climits>

#include <vellacore/publictypes.h>
#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/imagefind.h"
#include "textord/strokewidth.h"
#include "textord/tablefind.h"
#include "textord/textlineprojection.h"
#include "textord/workingpartset.h"

namespace vellacore {

namespace {

// Quarter turns anticlockwise for recognition rotations 0..3.
const FPOINT kQuarterTurns[4] = {FPOINT(1.0f, 0.0f), FPOINT(0.0f, 1.0f), FPOINT(-1.0f, 0.0f),
                                 FPOINT(0.0f, -1.0f)};

// Exact comparison is enough here because an unturned page holds exactly (1, 0), either as the
// initial value or as the product of quarter turns whose components are 0, 1 and -1.
bool IsNoRotation(const FPOINT& rotation) { return rotation.x() == 1.0f && rotation.y() == 0.0f; }

void RotateBlobBoxes(const FPOINT& rotation, BLOBNBOX_LIST* blobs) {
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->rotate_box(rotation);
}

void MirrorBlobBoxes(BLOBNBOX_LIST* blobs) {
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    // A copy of the old box, because the edges swap roles below: left 10 and right 30 become left
    // -30 and right -10, which keeps left no greater than right.
    const TBOX box = blob->bounding_box();
    blob->set_bounding_box(TBOX(-box.right(), box.bottom(), -box.left(), box.top()));
  }
}

// Owned blobs leave the list (their partition now holds them alone); the others are deleted.
void ReleaseList(BLOBNBOX_LIST* blobs) {
  BLOBNBOX_IT it(blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.extract();
    if (blob->owner() == nullptr) delete blob;
  }
}

}  // namespace

// The gutter minimum starts at half a grid cell, cut to a whole number (gridsize 15 gives 7). The
// mean column gap starts as the full page width and keeps that value until ChooseColumns finds a
// layout.
ColumnFinder::ColumnFinder(int gridsize, const IPOINT& bleft, const IPOINT& tright, int resolution,
                           bool cjk, double aligned_gap_fraction, TabStopLine_LIST* vlines,
                           TabStopLine_LIST* hlines, int vertical_x, int vertical_y)
    : TabFind(gridsize, bleft, tright, vlines, vertical_x, vertical_y, resolution),
      min_gutter_width_(static_cast<int>(gridsize * 0.5)),
      mean_column_gap_(tright.x() - bleft.x()),
      tabfind_aligned_gap_fraction_(aligned_gap_fraction),
      cjk_script_(cjk),
      part_grid_(gridsize, bleft, tright) {
  if (hlines != nullptr) {
    // The lines are moved one by one, so the caller's list is left empty and this finder deletes
    // them.
    TabStopLine_IT from(hlines);
    TabStopLine_IT to(&horizontal_lines_);
    for (from.mark_cycle_pt(); !from.cycled_list(); from.forward()) to.add_to_end(from.extract());
  }
}

ColumnFinder::~ColumnFinder() {
  // Normally LayoutBlocks has emptied the grid. Left-over image blobs belong to their list,
  // so no partition may delete them.
  for (ColPartition* part : part_grid_.AllPartitions()) part->set_owns_blobs(false);
  part_grid_.DeleteParts();
  // DeleteParts has just destroyed the partitions these blobs may name as owner, so the stale
  // pointers are cleared before the list deletes the blobs.
  BLOBNBOX_IT it(&image_blobs_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->set_owner(nullptr);
  image_blobs_.clear();
  pixDestroy(&nontext_map_);
}

// The returned test captures this and asks for the width when it is called, so it follows the tab
// finder's current column widths and must not outlive the finder. The layout that stores one is a
// member, which satisfies this.
WidthTest ColumnFinder::MakeWidthTest() const {
  return [this](int width) { return IsCommonWidth(width); };
}

void ColumnFinder::SetupAndFilterNoise(int mode, Pix* photo_mask, TO_BLOCK* block) {
  part_grid_.Init(gridsize(), bleft(), tright());
  stroke_width_ = std::make_unique<StrokeWidth>(gridsize(), bleft(), tright());
  min_gutter_width_ = static_cast<int>(gridsize() * 0.5);
  // Neighbours of the ordinary blobs first: the non-text test needs their good-stroke flags
  // (directions are decided once the noise is gone).
  stroke_width_->Clear();
  stroke_width_->InsertBlobList(&block->blobs);
  stroke_width_->InsertBlobList(&block->large_blobs);
  // Only the ordinary blobs look for neighbours, but the large ones are in the grid too and can be
  // found as neighbours. The grid must therefore be filled from both lists before this loop
  // starts.
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    for (BlobNeighbourDir dir : {BND_LEFT, BND_BELOW, BND_RIGHT, BND_ABOVE}) {
      stroke_width_->FindBestNeighbour(dir, false, it.data());
    }
  }
  // The grid refers to the blobs without owning them, and the mask step below may delete some of
  // them, so it is emptied first.
  stroke_width_->Clear();
  CCNonTextDetect nontext(gridsize(), bleft(), tright());
  pixDestroy(&nontext_map_);
  nontext_map_ = nontext.BuildNonTextMask(textord_debug_tabfind > 0, photo_mask,
                                          tright().x() - bleft().x(), tright().y() - bleft().y(),
                                          block);
  // Deleted noise may have been someone's neighbour: the survivors are classified afresh.
  stroke_width_->ClassifyBlobDirections(mode, cjk_script_, block, false);
  stroke_width_->Clear();
}

bool ColumnFinder::IsVerticallyAlignedText(double ratio, TO_BLOCK* block,
                                           std::vector<BLOBNBOX*>* osd_blobs) {
  // Without the stroke-width grid there is nothing to judge by. That is the case before
  // SetupAndFilterNoise and again once LayoutBlocks has dropped the grid; osd_blobs is then left
  // untouched.
  if (stroke_width_ == nullptr) return false;
  return stroke_width_->IsVerticalPage(ratio, block, osd_blobs);
}

// Combines the detected rotation with the extra turn for vertical text. For example, rotation 3
// with horizontal lines starts as (0, -1); the odd turn makes the lines count as vertical, the
// extra quarter turn brings rotation_ back to (1, 0), and text_rotation_ becomes (0, -1). The page
// then stays as it is, and only the text needs turning for recognition.
void ColumnFinder::OrientPage(TO_BLOCK* block, bool vertical_text_lines, int recognition_rotation) {
  // denorm_ doubles as the mark that the page has been oriented. Turning the blobs a second time
  // would put them out of step with the stored rotation.
  ASSERT_HOST(denorm_ == nullptr);
  rotation_ = kQuarterTurns[recognition_rotation & 3];
  text_rotation_ = FPOINT(1.0f, 0.0f);
  // A page read sideways has its vertical text running horizontally, and the reverse.
  if (recognition_rotation % 2 != 0) vertical_text_lines = !vertical_text_lines;
  if (vertical_text_lines) {
    rotation_.rotate(FPOINT(0.0f, 1.0f));
    text_rotation_ = FPOINT(0.0f, -1.0f);
  }
  // For a unit vector, negating y gives the opposite turn: (0, 1) is undone by (0, -1).
  rerotate_ = FPOINT(rotation_.x(), -rotation_.y());
  if (!IsNoRotation(rotation_)) {
    RotateBlobBoxes(rotation_, &block->large_blobs);
    RotateBlobBoxes(rotation_, &block->blobs);
    RotateBlobBoxes(rotation_, &block->small_blobs);
    RotateBlobBoxes(rotation_, &block->noise_blobs);
    // Must come before the Init calls below, which take their bounds from bleft() and tright() and
    // have to cover the turned page. The minimum gutter is passed by pointer because it may change
    // with the turn.
    ResetForVerticalText(rotation_, &horizontal_lines_, &min_gutter_width_);
    part_grid_.Init(gridsize(), bleft(), tright());
    block->ReSetAndReFilterBlobs();
    SetRuleEdges(block);
    if (stroke_width_ != nullptr) {
      stroke_width_->Init(gridsize(), bleft(), tright());
      stroke_width_->set_rerotation(rerotate_);
    }
  }
  if (textord_debug_tabfind > 0) {
    tprintf("Vertical=%d, orientation=%d, final rotation=(%f, %f)+(%f,%f)\n", vertical_text_lines,
            recognition_rotation, rotation_.x(), rotation_.y(), text_rotation_.x(),
            text_rotation_.y());
  }
  denorm_ = std::make_unique<NormalisationRecord>();
  denorm_->Setup(nullptr, &rotation_, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}

// Returns with best_columns_ holding one entry per grid row in either case: usable sets on
// success, nulls on failure. The sets belong to layout_, so replacing layout_ invalidates any
// pointers taken from an earlier call.
bool ColumnFinder::ChooseColumns(bool single_column) {
  std::vector<ColPartition*> parts = part_grid_.AllPartitions();
  layout_ = std::make_unique<ColumnLayout>(MakeWidthTest());
  std::vector<ColPartitionSet*> row_sets;
  if (single_column) {
    // Null row sets offer no columns of their own, which leaves the whole-page column as the
    // candidate.
    row_sets.assign(part_grid_.gridheight(), nullptr);
  } else {
    row_sets = ColumnLayout::MakeRowSets(parts, part_grid_);
  }
  const bool found = layout_->ChooseColumns(row_sets, parts);
  // The row sets were just input for the choice; the chosen columns point into the candidates kept
  // by layout_, so these can go.
  for (ColPartitionSet* set : row_sets) delete set;
  best_columns_ = layout_->best_columns();
  best_columns_.resize(part_grid_.gridheight(), nullptr);
  if (!found) {
    best_columns_.assign(part_grid_.gridheight(), nullptr);
    return false;
  }
  // Rows that no range reached take the layout of the nearest row above (below for the
  // top rows), so that every row knows its columns.
  ColPartitionSet* previous = nullptr;
  // Two passes fill the gaps. With rows (null, A, null, B, null), this one carries values towards
  // higher indices and gives (null, A, A, B, B); the reverse pass then fills the leading null,
  // giving (A, A, A, B, B).
  for (ColPartitionSet*& set : best_columns_) {
    if (set == nullptr) set = previous;
    previous = set;
  }
  ColPartitionSet* next = nullptr;
  for (auto it = best_columns_.rbegin(); it != best_columns_.rend(); ++it) {
    if (*it == nullptr) *it = next;
    next = *it;
  }
  mean_column_gap_ = layout_->mean_column_gap();
  return true;
}

void ColumnFinder::DeskewPartitions() {
  std::vector<ColPartition*> parts = part_grid_.AllPartitions();
  // The partitions leave the grid while their boxes still match the cells they were entered in.
  // RecomputeExtent changes those boxes, so it has to wait until the grid has been rebuilt.
  for (ColPartition* part : parts) part_grid_.RemovePartition(part);
  // The tab finder's grid already covers the deskewed page.
  part_grid_.Init(gridsize(), bleft(), tright());
  for (ColPartition* part : parts) {
    part->RecomputeExtent();
    part_grid_.InsertBBox(true, true, part);
  }
}

void ColumnFinder::RefillBlobGrid(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block) {
  Clear();
  FillGrid(false, false, image_blobs);
  FillGrid(true, true, &block->blobs);
}

// Ends the shared phase in which block lists and partitions both point at the blobs. Anything
// meant to claim a loose blob, such as AdoptSmallBlobs, must run before this. The tab finder's
// blob grid is not refreshed here, so it must not be searched afterwards.
void ColumnFinder::ReleaseBlobsAndCleanupUnused(TO_BLOCK* block) {
  ReleaseList(&block->blobs);
  ReleaseList(&block->small_blobs);
  ReleaseList(&block->noise_blobs);
  ReleaseList(&block->large_blobs);
  ReleaseList(&image_blobs_);
  // Every remaining blob is held by its partition alone now.
  for (ColPartition* part : part_grid_.AllPartitions()) part->set_owns_blobs(true);
}

namespace {

// How far, in line heights, a bullet may stand before its line's first word.
constexpr int kBulletGapLines = 3;

// A mark before a line's first word that sits on the line's middle band (between the
// median baseline and the median top, as a bullet or a dash does) and is no taller than
// the line: a list item's bullet.
bool IsLeadingMark(const TBOX& box, const ColPartition& part) {
  if (box.right() > part.bounding_box().left()) return false;
  const int centre_y = (box.bottom() + box.top()) / 2;
  return centre_y > part.median_bottom() && centre_y < part.median_top() &&
         box.height() <= part.median_height();
}

}  // namespace

void ColumnFinder::AdoptSmallBlobs(TO_BLOCK* block) {
  BLOBNBOX_IT it(&block->small_blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->owner() != nullptr) continue;
    const TBOX& box = blob->bounding_box();
    const int centre_y = (box.bottom() + box.top()) / 2;
    GridSearch<ColPartition> search(&part_grid_);
    search.SetUniqueMode(true);
    // A list bullet stands apart before its line's first word: the search reaches further
    // to the right.
    search.StartRectSearch(TBOX(box.left() - gridsize(), box.bottom() - gridsize(),
                                box.right() + kBulletGapLines * gridsize(),
                                box.top() + gridsize()));
    ColPartition* best = nullptr;
    int best_distance = INT_MAX;
    for (ColPartition* part = search.NextRectSearch(); part != nullptr;
         part = search.NextRectSearch()) {
      if (!part->IsTextType() || part->boxes().empty() || part->type() == PT_NOISE) continue;
      const TBOX& line = part->bounding_box();
      const int height = std::max(1, part->median_height());
      // On the line (a comma below it, an apostrophe above it), and not beyond its ends
      // by more than a line height.
      if (centre_y < line.bottom() - height / 2 || centre_y > line.top() + height / 2) continue;
      const int x_gap = std::max({0, line.left() - box.right(), box.left() - line.right()});
      if (x_gap > (IsLeadingMark(box, *part) ? kBulletGapLines * height : height)) continue;
      const int y_gap = std::max({0, line.bottom() - box.top(), box.bottom() - line.top()});
      const int distance = x_gap + 2 * y_gap;
      if (distance < best_distance) {
        best_distance = distance;
        best = part;
      }
    }
    if (best == nullptr) continue;
    // The partition's box grows: it is re-inserted so that the grid stays consistent.
    part_grid_.RemovePartition(best);
    best->AddBox(blob);
    part_grid_.InsertPartition(best);
  }
}

void ColumnFinder::MirrorForRightToLeft(BLOBNBOX_LIST* image_blobs, TO_BLOCK* block) {
  MirrorBlobBoxes(&block->blobs);
  MirrorBlobBoxes(&block->small_blobs);
  MirrorBlobBoxes(&block->noise_blobs);
  MirrorBlobBoxes(&block->large_blobs);
  MirrorBlobBoxes(image_blobs);
  // Only separators survive Reset: exchanging x and y and a quarter turn maps x to -x.
  TabStopLine_IT it(vectors());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // The point (10, 50) becomes (50, 10) by the exchange and (-10, 50) by the quarter turn, which
    // matches what MirrorBlobBoxes does to the blobs.
    it.data()->ExchangeXY();
    it.data()->Rotate(FPOINT(0.0f, 1.0f));
  }
  // The bounds swap sides as the boxes do: a page from 0 to 1000 becomes one from -1000 to 0.
  const IPOINT mirrored_bleft(-tright().x(), bleft().y());
  const IPOINT mirrored_tright(-bleft().x(), tright().y());
  Init(gridsize(), mirrored_bleft, mirrored_tright);
  part_grid_.ReflectInYAxis();
}

void ColumnFinder::DropLinesInsideImages(Pix* image_mask) {
  const std::vector<ColPartition*> parts = part_grid_.AllPartitions();
  std::vector<TBOX> images;
  for (const ColPartition* part : parts) {
    if (BlockKindIsImage(part->type())) images.push_back(part->bounding_box());
  }
  // A picture often comes as several image partitions with narrow gaps (its smooth parts
  // have no halftone): pieces closer than two grid cells make one picture.
  const int max_gap = 2 * gridsize();
  // The search restarts after each merge, because the enlarged box may now reach pieces that were
  // too far away before. It ends with the first full pass that merges nothing.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < images.size() && !merged; ++i) {
      for (size_t j = i + 1; j < images.size() && !merged; ++j) {
        const TBOX& a = images[i];
        const TBOX& b = images[j];
        const int x_gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right());
        const int y_gap = std::max(a.bottom(), b.bottom()) - std::min(a.top(), b.top());
        // The larger of the two gaps decides, so pieces must be close in both directions; overlap
        // gives a negative gap. With a grid size of 20 the limit is 40: gaps of 30 and -5 merge,
        // gaps of 30 and 50 do not.
        if (std::max(x_gap, y_gap) <= max_gap) {
          images[i] += b;
          // This erase invalidates a and b, so setting merged must end both inner loops before
          // either is read again. Index i stays valid because j is greater.
          images.erase(images.begin() + j);
          merged = true;
        }
      }
    }
  }
  // The mask is in page coordinates: usable while the page is not turned.
  const bool use_mask = image_mask != nullptr && IsNoRotation(rotation_) && !right_to_left_;
  const int mask_height = use_mask ? pixGetHeight(image_mask) : 0;
  for (ColPartition* part : parts) {
    if (!BlockKindIsLine(part->type())) continue;
    const TBOX& box = part->bounding_box();
    bool inside = false;
    for (const TBOX& image : images) {
      const TBOX overlap = box.intersection(image);
      inside = inside || (!overlap.null_box() && 2 * overlap.area() >= box.area());
    }
    if (!inside && use_mask && box.area() > 0) {
      // Image rows count from the top while boxes count from the bottom: in a mask 1000 high, a
      // box with top 900 starts at row 100.
      Box* rect = boxCreate(box.left(), mask_height - box.top(), box.width(), box.height());
      Pix* clip = pixClipRectangle(image_mask, rect, nullptr);
      boxDestroy(&rect);
      l_int32 count = 0;
      // A rectangle wholly outside the mask yields no clip; the count then stays 0 and the line is
      // kept.
      if (clip != nullptr) pixCountPixels(clip, &count, nullptr);
      pixDestroy(&clip);
      inside = 2 * static_cast<int64_t>(count) >= box.area();
    }
    if (!inside) continue;
    // The partition is taken out of the grid and unlinked from its partners first, so that neither
    // is left pointing at deleted memory.
    part_grid_.RemovePartition(part);
    part->ClearPartners();
    part->DeleteBoxes();
    delete part;
  }
}

void ColumnFinder::FindTables(TO_BLOCK* block) {
  std::vector<ColPartition*> parts = part_grid_.AllPartitions();
  TableDetector detector(gridsize(), bleft(), tright());
  detector.SetResolution(resolution());
  detector.SetLeftToRight(!right_to_left_);
  detector.CopyCleanPartitions(parts, block);
  const std::vector<BlockKind> kinds =
      detector.FindTableRegions(best_columns_, MakeWidthTest(), reskew_);
  // The text partitions lying mostly inside a region become table partitions; the rule
  // lines stay what they are.
  const std::vector<TBOX>& regions = detector.table_regions();
  std::vector<std::vector<ColPartition*>> members(regions.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    ColPartition* part = parts[i];
    const BlockKind kind = i < kinds.size() ? kinds[i] : part->type();
    int region_index = -1;
    if (part->IsTextType() || part->region_type() == REGION_UNKNOWN) {
      const TBOX& box = part->bounding_box();
      for (size_t r = 0; r < regions.size() && region_index < 0; ++r) {
        const TBOX overlap = box.intersection(regions[r]);
        if (!overlap.null_box() && 2 * overlap.area() > box.area()) {
          region_index = static_cast<int>(r);
        }
      }
    }
    if (region_index < 0) {
      // Outside every region a table kind is not kept.
      if (kind != PT_TABLE) part->set_type(kind);
      continue;
    }
    members[region_index].push_back(part);
  }
  for (const std::vector<ColPartition*>& table_parts : members) {
    if (table_parts.empty()) continue;
    bool one_column = true;
    for (const ColPartition* part : table_parts) {
      one_column = one_column && part->first_column() == table_parts.front()->first_column() &&
                   part->last_column() == table_parts.front()->last_column();
    }
    if (one_column && HoldsStaggeredCells(table_parts)) {
      // Rows whose cells hold different numbers of lines: the partitions stay lines of their
      // own, so that the blocks read such a row cell by cell.
      for (ColPartition* part : table_parts) {
        part->set_type(PT_TABLE);
        part->set_region_type(REGION_TEXT);
        part->set_flow(FLOW_CHAIN);
        part->SetBlobTypes();
      }
      continue;
    }
    // Otherwise the table becomes one partition, and so one block whose rows run across
    // its columns (also where the column layout took them for page columns).
    ColPartition* table = table_parts.front();
    part_grid_.RemovePartition(table);
    for (size_t k = 1; k < table_parts.size(); ++k) {
      part_grid_.RemovePartition(table_parts[k]);
      table->MergeIn(table_parts[k]);
      delete table_parts[k];
    }
    table->AssignKind(resolution(), part_grid_.ColumnsFor(best_columns_, *table));
    table->set_type(PT_TABLE);
    table->set_region_type(REGION_TEXT);
    table->set_flow(FLOW_CHAIN);
    table->SetBlobTypes();
    part_grid_.InsertPartition(table);
  }
}

int ColumnFinder::LayoutBlocks(int mode, Pix* scaled_color, int scaled_factor, TO_BLOCK* block,
                               Pix* photo_mask, Pix* thresholds, Pix* grey, Pixa* pixa_debug,
                               BLOCK_LIST* blocks, BLOBNBOX_LIST* diacritic_blobs,
                               TO_BLOCK_LIST* to_blocks) {
  (void)scaled_factor;
  (void)pixa_debug;
  if (stroke_width_ == nullptr) SetupAndFilterNoise(mode, photo_mask, block);
  if (denorm_ == nullptr) OrientPage(block, false, 0);
  // 1. Everything found not to be text so far joins the photo mask.
  Pix* image_mask = photo_mask != nullptr ? pixClone(photo_mask) : nullptr;
  if (image_mask != nullptr && nontext_map_ != nullptr &&
      pixGetWidth(image_mask) == pixGetWidth(nontext_map_) &&
      pixGetHeight(image_mask) == pixGetHeight(nontext_map_)) {
    pixOr(image_mask, image_mask, nontext_map_);
  } else if (image_mask == nullptr && nontext_map_ != nullptr) {
    image_mask = pixCopy(nullptr, nontext_map_);
  }
  // 2. Leaders and the remains of rule lines.
  std::vector<ColPartition*> big_parts;
  stroke_width_->FindLeaderPartitions(block, &part_grid_);
  stroke_width_->RemoveLineResidue(&big_parts);
  // 3. A first look at the tab stops, which the partitions' margins need.
  Clear();
  InitialTabSearch(nullptr, min_gutter_width_, tabfind_aligned_gap_fraction_, block);
  SetRuleEdges(block);
  // 4. The first partitions.
  TextlineProjection projection(resolution());
  stroke_width_->GradeBlobsIntoPartitions(mode, rerotate_, block, nontext_map_, cjk_script_,
                                          &projection, diacritic_blobs, &part_grid_, &big_parts);
  // A dot leader keeps the text before it and its page number on one line.
  part_grid_.JoinLeaderLines(stroke_width_->leader_partitions());
  part_grid_.JoinAcrossSmallBlobs(block, false);
  // 5. Pictures.
  if (!PSM_SPARSE(mode) && image_mask != nullptr) {
    ImageFind::FindImagePartitions(image_mask, rotation_, rerotate_, block, &part_grid_,
                                   &big_parts);
    ImageFind::TransferImagePartsToImageMask(rerotate_, &part_grid_, image_mask);
    ImageFind::FindImagePartitions(image_mask, rotation_, rerotate_, block, &part_grid_,
                                   &big_parts);
  }
  // 6. Blobs take their partition's type; large blobs that joined text become ordinary.
  part_grid_.ReTypeBlobs(&image_blobs_);
  {
    int moved = 0;
    BLOBNBOX_IT large_it(&block->large_blobs);
    BLOBNBOX_IT normal_it(&block->blobs);
    normal_it.move_to_last();
    for (large_it.mark_cycle_pt(); !large_it.cycled_list(); large_it.forward()) {
      if (large_it.data()->owner() != nullptr) {
        normal_it.add_after_then_move(large_it.extract());
        ++moved;
      }
    }
    if (textord_debug_tabfind > 0) tprintf("Moved %d large blobs to normal list\n", moved);
  }
  Reset();
  for (ColPartition* part : big_parts) {
    if (part->owns_blobs()) {
      part->DeleteBoxes();
    } else {
      part->ReleaseBoxes();
    }
    delete part;
  }
  big_parts.clear();
  stroke_width_.reset();
  if (scaled_color != nullptr) block->ComputeEdgeOffsets(thresholds, grey);
  // 7. Right-to-left pages are laid out mirrored.
  if (right_to_left_) MirrorForRightToLeft(&image_blobs_, block);
  BlockContext context;
  context.resolution = resolution();
  if (!PSM_SPARSE(mode)) {
    // 8.1 Tab stops and deskewing.
    if (!PSM_COL_FIND_ENABLED(mode)) {
      RefillBlobGrid(&image_blobs_, block);
      deskew_ = reskew_ = FPOINT(1.0f, 0.0f);
    } else {
      SetRuleEdges(block);
      Clear();
      TabSearch(&horizontal_lines_, &image_blobs_, block, min_gutter_width_,
                tabfind_aligned_gap_fraction_, part_grid_.AllPartitions(), &deskew_, &reskew_);
      if (!IsNoRotation(deskew_)) {
        DeskewPartitions();
        FPOINT combined = rotation_;
        combined.rotate(deskew_);
        denorm_->Setup(nullptr, &combined, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
      }
    }
    // 8.2 Partitions learn their tab stops.
    SetRuleEdges(block);
    part_grid_.AttachTabs(*this);
    // 8.3 Columns.
    if (!ChooseColumns(false)) {
      tprintf("Empty page!!\n");
      ReleaseBlobsAndCleanupUnused(block);
      part_grid_.DeleteParts();
      pixDestroy(&image_mask);
      return 0;
    }
    // 8.4 A fresh blob grid for the partition steps.
    RefillBlobGrid(&image_blobs_, block);
    // 8.5 Refinement, typing, tables, links, blocks.
    part_grid_.MeasureMargins(best_columns_);
    part_grid_.SplitAcrossGaps(best_columns_, *this);
    part_grid_.MeasureMargins(best_columns_);
    part_grid_.MergeWithinColumns(best_columns_);
    part_grid_.JoinLineStarts();
    part_grid_.AdoptSpecks(block);
    part_grid_.AddRuleLines(&horizontal_lines_, true);
    {
      // The vertical rules are the separators among the dead vectors.
      TabStopLine_LIST separators;
      TabStopLine_IT dead_it(dead_vectors());
      TabStopLine_IT sep_it(&separators);
      for (dead_it.mark_cycle_pt(); !dead_it.cycled_list(); dead_it.forward()) {
        if (dead_it.data()->IsSeparator()) sep_it.add_to_end(dead_it.extract());
      }
      part_grid_.AddRuleLines(&separators, false);
      dead_it.move_to_last();
      dead_it.add_list_after(&separators);
    }
    part_grid_.MeasureMargins(best_columns_);
    part_grid_.AssignKinds(resolution(), best_columns_);
    DropLinesInsideImages(image_mask);
    if (textord_tabfind_find_tables) FindTables(block);
    part_grid_.DropUnderlines(&horizontal_lines_);
    part_grid_.DropUntyped(block);
    part_grid_.JoinAcrossSmallBlobs(block, true);
    part_grid_.LinkLines();
    part_grid_.MarkCaptions();
    part_grid_.SimplifyLinks();
    part_grid_.SmoothKinds();
    AdoptSmallBlobs(block);
    ReleaseBlobsAndCleanupUnused(block);
    context.bleft = bleft();
    context.tright = tright();
    BuildBlocks(&part_grid_, best_columns_, context, blocks, to_blocks);
  } else {
    AdoptSmallBlobs(block);
    ReleaseBlobsAndCleanupUnused(block);
    context.bleft = bleft();
    context.tright = tright();
    EachPartitionABlock(&part_grid_, context, blocks, to_blocks);
  }
  pixDestroy(&image_mask);
  if (textord_debug_tabfind > 0) {
    tprintf("Found %d blocks, %d to_blocks\n", blocks->length(), to_blocks->length());
  }
  // 10. Back to page coordinates.
  BlockRotations rotations;
  rotations.right_to_left = right_to_left_;
  rotations.rotation = rotation_;
  rotations.rerotate = rerotate_;
  rotations.text_rotation = text_rotation_;
  BlocksToPage(rotations, &deskew_, &reskew_, to_blocks);
  return 0;
}

}  // namespace vellacore
