// The first partitions of a page: text lines, vertical text, typing from the projection,
// smoothing, diacritics, dot leaders, line residue and image partitions.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "common/test_helpers.h"
#include "textord/colpartition.h"
#include "textord/colpartitiongrid.h"
#include "textord/edgblob.h"
#include "textord/imagefind.h"
#include "textord/strokewidth.h"
#include "textord/textlineprojection.h"

namespace vellacore {
namespace {

std::string FixturePath(const std::string& name) {
  return std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/textord/" + name;
}

Pix* ReadBinary(const std::string& name) {
  Pix* pix = pixRead(FixturePath(name).c_str());
  if (pix == nullptr || pixGetDepth(pix) == 1) return pix;
  Pix* binary = pixConvertTo1(pix, 128);
  pixDestroy(&pix);
  return binary;
}

// Blobs of a binary page, size-filtered, in one working block; and the partition grid.
class PageParts {
 public:
  // Takes pix (owned).
  explicit PageParts(Pix* pix) : pix_(pix) {
    if (pix_ == nullptr) return;
    width_ = pixGetWidth(pix_.get());
    height_ = pixGetHeight(pix_.get());
    BLOCK_IT(&blocks_).add_to_end(new BLOCK("", true, 0, 0, 0, 0, width_, height_));
    if (!FindBlobsInBlocks(pix_.get(), &blocks_, &to_blocks_)) return;
    SizeFilterBlobs(IPOINT(width_, height_), &to_blocks_, false, BlobFilterParams());
    block_ = to_blocks_.first();
    gridsize_ = std::max(1, static_cast<int>(block_->line_size));
    strokes_.reset(new StrokeWidth(gridsize_, IPOINT(0, 0), IPOINT(width_, height_)));
    grid_.reset(new ColPartitionGrid(gridsize_, IPOINT(0, 0), IPOINT(width_, height_)));
  }
  ~PageParts() {
    if (grid_ != nullptr) grid_->DeleteParts();
    for (ColPartition* part : big_parts_) {
      part->DeleteBoxes();
      delete part;
    }
  }

  bool ok() const { return block_ != nullptr; }
  TO_BLOCK* block() { return block_; }
  StrokeWidth* strokes() { return strokes_.get(); }
  ColPartitionGrid* grid() { return grid_.get(); }
  BLOBNBOX_LIST* diacritics() { return &diacritics_; }
  std::vector<ColPartition*>* big_parts() { return &big_parts_; }
  int height() const { return height_; }

  // Grades with the non-text mask (an empty page-sized one when null).
  void Grade(int mode, Pix* nontext = nullptr) {
    PixPtr empty;
    if (nontext == nullptr) {
      empty.reset(pixCreate(width_, height_, 1));
      nontext = empty.get();
    }
    TextlineProjection projection(300);
    strokes_->GradeBlobsIntoPartitions(mode, FPOINT(1.0f, 0.0f), block_, nontext, false,
                                       &projection, &diacritics_, grid_.get(), &big_parts_);
  }

 private:
  PixPtr pix_;
  int width_ = 0, height_ = 0, gridsize_ = 1;
  BLOCK_LIST blocks_;
  TO_BLOCK_LIST to_blocks_;
  TO_BLOCK* block_ = nullptr;
  std::unique_ptr<StrokeWidth> strokes_;
  std::unique_ptr<ColPartitionGrid> grid_;
  BLOBNBOX_LIST diacritics_;
  std::vector<ColPartition*> big_parts_;
};

// Rows of a truth file as page boxes (origin bottom-left).
std::vector<TBOX> TruthRows(const std::string& name, int page_height) {
  std::vector<TBOX> rows;
  std::ifstream in(FixturePath(name));
  std::string kind;
  while (in >> kind) {
    if (kind == "page") {
      std::string rest;
      std::getline(in, rest);
    } else if (kind == "row") {
      int baseline;
      in >> baseline;
      rows.emplace_back();
    } else if (kind == "word") {
      int left, top, right, bottom;
      in >> left >> top >> right >> bottom;
      rows.back() += TBOX(left, page_height - bottom, right, page_height - top);
    }
  }
  return rows;
}

TEST(InitialPartitions, EachTextLineIsAFewStrongHorizontalTextPartitions) {
  for (const char* font : {"serif", "sans", "mono"}) {
    SCOPED_TRACE(font);
    PageParts page(ReadBinary(std::string("page_") + font + ".png"));
    ASSERT_TRUE(page.ok());
    page.Grade(3);
    std::vector<TBOX> rows = TruthRows(std::string("page_") + font + ".truth", page.height());
    ASSERT_EQ(rows.size(), 8u);
    std::vector<ColPartition*> parts = page.grid()->AllPartitions();
    for (const TBOX& row : rows) {
      int pieces = 0;
      TBOX covered;
      for (ColPartition* part : parts) {
        const TBOX& box = part->bounding_box();
        if (2 * box.y_overlap_length(row) < std::min(box.height(), row.height())) continue;
        if (box.width() < row.height()) continue;  // Stray punctuation and the like.
        ++pieces;
        EXPECT_EQ(part->region_type(), REGION_TEXT) << box.print_to_str();
        EXPECT_GE(part->flow(), FLOW_CHAIN) << box.print_to_str();
        // A partition never reaches into the next line.
        EXPECT_LT(box.height(), 2 * row.height()) << box.print_to_str();
        covered += box;
      }
      EXPECT_GE(pieces, 1) << row.print_to_str();
      EXPECT_LE(pieces, 3) << row.print_to_str();
      EXPECT_GE(covered.x_overlap_length(row), row.width() * 9 / 10) << row.print_to_str();
    }
    // Every partition lies in the grid once and its blobs point back at it.
    for (ColPartition* part : parts) {
      for (BLOBNBOX* blob : part->boxes()) EXPECT_EQ(blob->owner(), part);
    }
  }
}

TEST(InitialPartitions, ABlobTouchingTheNextLineLosesNoBlobsOfItsLine) {
  // Three lines of an old-book scan (2000 x 170); in the middle one the descender of "spring"
  // runs into the ascenders of "Cardiff" below, so one blob spans two lines and stretches its
  // partition over both. The rest of the middle line lies inside that partition's box and
  // must stay in a partition, not drop out as loose blobs.
  PageParts page(ReadBinary("touching_lines.png"));
  ASSERT_TRUE(page.ok());
  page.Grade(3);
  // The middle line's x-height band, bottom-up: image rows 72-100 of 170.
  const int band_bottom = page.height() - 100;
  const int band_top = page.height() - 72;
  int in_band = 0;
  int loose = 0;
  BLOBNBOX_IT it(&page.block()->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    if (box.height() < 10 || box.y_middle() < band_bottom || box.y_middle() > band_top) continue;
    ++in_band;
    if (it.data()->owner() == nullptr) {
      ++loose;
      ADD_FAILURE() << "loose blob " << box.print_to_str();
    }
  }
  EXPECT_GT(in_band, 60);
  EXPECT_EQ(loose, 0);
}

BLOBNBOX* AddBox(BLOBNBOX_LIST* list, int left, int bottom, int right, int top,
                 float stroke = 3.0f) {
  BLOBNBOX* blob = new BLOBNBOX(TBOX(left, bottom, right, top));
  blob->set_horz_stroke_width(stroke);
  blob->set_vert_stroke_width(stroke);
  BLOBNBOX_IT(list).add_to_end(blob);
  return blob;
}

// A block of hand-made blobs on a page, graded in the test.
struct BlobPage {
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 800;
  static constexpr int kGrid = 30;
  BlobPage()
      : strokes(kGrid, IPOINT(0, 0), IPOINT(kWidth, kHeight)),
        grid(kGrid, IPOINT(0, 0), IPOINT(kWidth, kHeight)),
        nontext(pixCreate(kWidth, kHeight, 1)) {
    block.line_size = kGrid;
  }
  ~BlobPage() {
    grid.DeleteParts();
    for (ColPartition* part : big_parts) {
      part->DeleteBoxes();
      delete part;
    }
  }
  void Grade(int mode) {
    TextlineProjection projection(300);
    strokes.GradeBlobsIntoPartitions(mode, FPOINT(1.0f, 0.0f), &block, nontext.get(), false,
                                     &projection, &diacritics, &grid, &big_parts);
  }
  TO_BLOCK block;
  StrokeWidth strokes;
  ColPartitionGrid grid;
  PixPtr nontext;
  BLOBNBOX_LIST diacritics;
  std::vector<ColPartition*> big_parts;
};

TEST(InitialPartitions, AColumnOfBlobsIsVerticalTextUnlessTheModeForbids) {
  // Mode 3 takes directions from the neighbourhood; mode 6 (one block of horizontal text)
  // forces horizontal-only on an upright page.
  for (int mode : {3, 6}) {
    SCOPED_TRACE(mode);
    BlobPage page;
    std::vector<BLOBNBOX*> column;
    for (int i = 0; i < 12; ++i) {
      column.push_back(AddBox(&page.block.blobs, 500, 700 - 36 * i, 530, 730 - 36 * i));
    }
    page.Grade(mode);
    std::vector<ColPartition*> parts = page.grid.AllPartitions();
    ASSERT_FALSE(parts.empty());
    if (mode == 3) {
      ASSERT_LE(parts.size(), 2u);
      for (ColPartition* part : parts) {
        EXPECT_EQ(part->region_type(), REGION_VERT_TEXT);
        EXPECT_GE(part->flow(), FLOW_CHAIN);
      }
      EXPECT_EQ(column.front()->region_type(), REGION_VERT_TEXT);
      EXPECT_NE(column.back()->owner(), nullptr);
    } else {
      for (ColPartition* part : parts) EXPECT_NE(part->region_type(), REGION_VERT_TEXT);
    }
  }
}

TEST(InitialPartitions, BrokenCJKCharactersAreRepairedWithTheFlag) {
  // A row of 30 x 30 characters; one of them in two 12 x 30 halves 4 apart (which join into
  // a 28 x 30 cell), another in two 30 x 12 halves side by side (a 64 x 12 union: too long).
  struct Case {
    bool cjk;
    bool merged;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cjk);
    TO_BLOCK block;
    for (int i = 0; i < 10; ++i) AddBox(&block.blobs, 100 + 40 * i, 400, 130 + 40 * i, 430);
    BLOBNBOX* left_half = AddBox(&block.blobs, 500, 400, 512, 430);
    BLOBNBOX* right_half = AddBox(&block.blobs, 516, 400, 528, 430);
    BLOBNBOX* flat_left = AddBox(&block.blobs, 600, 400, 630, 412);
    BLOBNBOX* flat_right = AddBox(&block.blobs, 634, 400, 664, 412);
    StrokeWidth strokes(30, IPOINT(0, 0), IPOINT(1000, 800));
    strokes.ClassifyBlobDirections(3, c.cjk, &block, false);
    EXPECT_EQ(right_half->joined_to_prev() || left_half->joined_to_prev(), c.merged);
    if (c.merged) {
      BLOBNBOX* kept = left_half->joined_to_prev() ? right_half : left_half;
      EXPECT_EQ(kept->bounding_box(), TBOX(500, 400, 528, 430));
    }
    EXPECT_FALSE(flat_left->joined_to_prev() || flat_right->joined_to_prev());
    // Whole characters are never joined.
    EXPECT_FALSE(block.blobs.first()->joined_to_prev());
  }
}

TEST(InitialPartitions, TurnedPagesAreRatedOnThePage) {
  // Grid coordinates of a page turned a quarter turn: the rerotation (0, 1) takes grid
  // (x, y) to page (-y, x), so a row in the grid is a column on the 1000 x 800 page.
  const IPOINT bleft(0, -1000), tright(800, 0);
  StrokeWidth strokes(30, bleft, tright);
  ColPartitionGrid grid(30, bleft, tright);
  TO_BLOCK block;
  block.line_size = 30;
  std::vector<BLOBNBOX*> row;
  for (int i = 0; i < 12; ++i)
    row.push_back(AddBox(&block.blobs, 100 + 36 * i, -500, 130 + 36 * i, -470));
  PixPtr nontext(pixCreate(1000, 800, 1));
  TextlineProjection projection(300);
  strokes.GradeBlobsIntoPartitions(3, FPOINT(0.0f, 1.0f), &block, nontext.get(), false, &projection,
                                   nullptr, &grid, nullptr);
  std::vector<ColPartition*> parts = grid.AllPartitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->region_type(), REGION_TEXT);
  // Only a projection read on the page gives this line its strong flow.
  EXPECT_EQ(parts[0]->flow(), FLOW_STRONG_CHAIN);
  EXPECT_EQ(parts[0]->boxes().size(), row.size());
  grid.DeleteParts();
}

TEST(InitialPartitions, DiacriticsAreMarkedAndOrdinaryOnesHeldBack) {
  // Accents over the letters of a line: an undersize one just above its letter, or ordinary
  // ones sitting on the letters' tops.
  struct Case {
    const char* name;
    int accents;
    bool small;
    bool held;    // In the diacritic list.
    bool marked;  // Knows its base letter.
  } cases[] = {
      {"one small", 1, true, false, true},
      {"one ordinary", 1, false, true, true},
      {"ordinary over every letter", 14, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobPage page;
    std::vector<BLOBNBOX*> letters;
    for (int i = 0; i < 14; ++i) {
      letters.push_back(AddBox(&page.block.blobs, 100 + 26 * i, 400, 120 + 26 * i, 430));
    }
    std::vector<BLOBNBOX*> accents;
    for (int i = 0; i < c.accents; ++i) {
      int x = 106 + 26 * i;
      accents.push_back(c.small ? AddBox(&page.block.small_blobs, x, 433, x + 8, 439)
                                : AddBox(&page.block.blobs, x, 426, x + 8, 434));
    }
    page.Grade(3);
    BLOBNBOX* accent = accents[0];
    EXPECT_EQ(page.diacritics.length(), c.held ? 1 : 0);
    if (c.held) {
      EXPECT_EQ(page.diacritics.first(), accent);
    }
    EXPECT_EQ(accent->base_char_blob(), c.marked ? letters[0] : nullptr);
    EXPECT_EQ(accent->IsDiacritic(), c.marked);
    if (c.marked) {
      EXPECT_EQ(accent->base_char_top(), 430);
    }
    if (c.small) {
      EXPECT_EQ(page.block.small_blobs.length() + page.block.noise_blobs.length(), 1);
    }
    if (c.accents > 1) {
      // The second attempt, without the test, puts every blob into some partition.
      for (BLOBNBOX* blob : accents) EXPECT_NE(blob->owner(), nullptr);
      for (BLOBNBOX* blob : letters) EXPECT_NE(blob->owner(), nullptr);
      continue;
    }
    // The letters are one text line.
    ASSERT_NE(letters[0]->owner(), nullptr);
    EXPECT_EQ(letters[0]->owner(), letters.back()->owner());
    EXPECT_EQ(letters[0]->owner()->region_type(), REGION_TEXT);
  }
}

// A partition of n blobs of 20 x 20 in a row, 25 apart, with optional region types.
ColPartition* RowPartition(BLOBNBOX_LIST* list, int n, BlobRegion blob_region = REGION_UNKNOWN) {
  ColPartition* part = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
  for (int i = 0; i < n; ++i) {
    BLOBNBOX* blob = AddBox(list, 25 * i, 0, 25 * i + 20, 20);
    blob->set_region_type(blob_region);
    part->AddBox(blob);
  }
  return part;
}

TEST(InitialPartitions, TypesFollowTheProjectionValue) {
  struct Case {
    int value, blobs;
    BlobRegion blob_region;
    bool noisy;
    BlobRegion region;
    BlobFlow flow;
  } cases[] = {
      {0, 3, REGION_UNKNOWN, false, REGION_UNKNOWN, FLOW_NEIGHBOURS},
      {1, 3, REGION_UNKNOWN, true, REGION_NOISE, FLOW_NONTEXT},
      {2, 3, REGION_UNKNOWN, false, REGION_TEXT, FLOW_NEIGHBOURS},
      {-2, 3, REGION_UNKNOWN, true, REGION_NOISE, FLOW_NONTEXT},
      {4, 3, REGION_UNKNOWN, false, REGION_TEXT, FLOW_CHAIN},          // strength 1
      {4, 10, REGION_UNKNOWN, false, REGION_TEXT, FLOW_STRONG_CHAIN},  // strength 3
      {7, 3, REGION_UNKNOWN, false, REGION_TEXT, FLOW_STRONG_CHAIN},
      {-7, 3, REGION_UNKNOWN, false, REGION_VERT_TEXT, FLOW_CHAIN},  // strength 1
      {-7, 10, REGION_UNKNOWN, false, REGION_VERT_TEXT, FLOW_STRONG_CHAIN},
      {9, 3, REGION_HLINE, false, REGION_HLINE, FLOW_NONE},
      {-9, 3, REGION_VLINE, false, REGION_VLINE, FLOW_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.blobs);
    BLOBNBOX_LIST blobs, noise;
    std::unique_ptr<ColPartition> part(RowPartition(&blobs, c.blobs, c.blob_region));
    BLOBNBOX* noise_blob = AddBox(&noise, 0, 100, 5, 105);
    noise_blob->set_region_type(REGION_NOISE);
    if (c.noisy) {
      for (BLOBNBOX* blob : part->boxes()) blob->set_neighbour(BND_ABOVE, noise_blob, false);
    }
    // A leader dot keeps its flow whatever the partition gets.
    part->boxes()[0]->set_flow(FLOW_LEADER);
    StrokeWidth::RegionFlowTypesFromProjectionValue(c.value, part.get());
    EXPECT_EQ(part->region_type(), c.region);
    EXPECT_EQ(part->flow(), c.flow);
    EXPECT_EQ(part->boxes()[1]->region_type(), c.region);
    EXPECT_EQ(part->boxes()[1]->flow(), c.flow);
    EXPECT_EQ(part->boxes()[0]->flow(), FLOW_LEADER);
  }
}

TEST(InitialPartitions, SmoothingTakesTheTypeOfTheNeighbourhood) {
  struct Case {
    BlobRegion around_region;
    BlobFlow around_flow;
    bool fenced;  // Non-text between the weak partition and all the others.
    BlobRegion region;
    BlobFlow flow;
  } cases[] = {
      {REGION_TEXT, FLOW_STRONG_CHAIN, false, REGION_TEXT, FLOW_STRONG_CHAIN},
      {REGION_VERT_TEXT, FLOW_STRONG_CHAIN, false, REGION_VERT_TEXT, FLOW_STRONG_CHAIN},
      {REGION_UNKNOWN, FLOW_NONTEXT, false, REGION_UNKNOWN, FLOW_NONTEXT},
      {REGION_TEXT, FLOW_STRONG_CHAIN, true, REGION_UNKNOWN, FLOW_NEIGHBOURS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.around_region << (c.fenced ? " fenced" : ""));
    BlobPage page;
    if (c.fenced) {
      // A ring of non-text round (400, 400)-(420, 420): page x 396-446, y 374-446.
      Pix* mask = page.nontext.get();
      pixRasterop(mask, 396, BlobPage::kHeight - 446, 50, 72, PIX_SET, nullptr, 0, 0);
      pixRasterop(mask, 398, BlobPage::kHeight - 422, 24, 24, PIX_CLR, nullptr, 0, 0);
      page.strokes.set_nontext_map(mask);
    }
    // Four partitions of six blobs around a one-blob weak partition at (400, 400).
    const int corners[4][2] = {{400, 450}, {400, 350}, {250, 400}, {450, 400}};
    for (const auto& corner : corners) {
      ColPartition* part = new ColPartition(c.around_region, IPOINT(0, 1));
      for (int i = 0; i < 6; ++i) {
        int x = corner[0] + (c.around_region == REGION_VERT_TEXT ? 0 : 25 * i);
        int y = corner[1] + (c.around_region == REGION_VERT_TEXT ? 25 * i : 0);
        part->AddBox(AddBox(&page.block.blobs, x, y, x + 20, y + 20));
      }
      part->set_flow(c.around_flow);
      page.grid.InsertPartition(part);
    }
    ColPartition* weak = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
    weak->AddBox(AddBox(&page.block.blobs, 400, 400, 420, 420));
    weak->set_flow(FLOW_NEIGHBOURS);
    page.grid.InsertPartition(weak);
    EXPECT_EQ(page.strokes.SmoothPartitionTypes(FLOW_NEIGHBOURS, &page.grid), !c.fenced);
    EXPECT_EQ(weak->region_type(), c.region);
    EXPECT_EQ(weak->flow(), c.flow);
    EXPECT_EQ(weak->boxes()[0]->region_type(), c.region);
    // Settled: another pass changes nothing.
    EXPECT_FALSE(page.strokes.SmoothPartitionTypes(FLOW_NEIGHBOURS, &page.grid));
  }
}

TEST(LeaderPartitions, DotLeaderBecomesALeaderPartition) {
  PageParts page(ReadBinary("leader.png"));
  ASSERT_TRUE(page.ok());
  page.strokes()->FindLeaderPartitions(page.block(), page.grid());
  EXPECT_TRUE(page.grid()->AllPartitions().empty());
  std::vector<ColPartition*> leaders = page.strokes()->TakeLeaderPartitions();
  ASSERT_EQ(leaders.size(), 1u);
  ColPartition* leader = leaders[0];
  EXPECT_EQ(leader->flow(), FLOW_LEADER);
  EXPECT_GE(leader->boxes().size(), 20u);
  // The run lies between "one" (ends near x 330) and "17" (starts near x 800).
  const TBOX& box = leader->bounding_box();
  EXPECT_GT(box.left(), 330);
  EXPECT_LT(box.right(), 800);
  for (BLOBNBOX* dot : leader->boxes()) {
    EXPECT_EQ(dot->flow(), FLOW_LEADER);
    EXPECT_EQ(dot->owner(), nullptr);
  }
  // The blobs on either side know of the leader.
  int left_flags = 0, right_flags = 0;
  BLOBNBOX_IT it(&page.block()->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    if (blob->flow() == FLOW_LEADER) continue;
    if (blob->leader_on_right()) {
      ++right_flags;
      EXPECT_LT(blob->bounding_box().right(), box.left());
    }
    if (blob->leader_on_left()) {
      ++left_flags;
      EXPECT_GT(blob->bounding_box().left(), box.right());
    }
  }
  EXPECT_EQ(left_flags, 1);
  EXPECT_EQ(right_flags, 1);
  delete leader;
  // A line of words has no leader.
  PageParts words(ReadBinary("word.png"));
  ASSERT_TRUE(words.ok());
  words.strokes()->FindLeaderPartitions(words.block(), words.grid());
  EXPECT_TRUE(words.strokes()->leader_partitions().empty());
}

TEST(LeaderPartitions, OnlyLongEvenRunsOfDotsAreLeaders) {
  struct Case {
    const char* name;
    std::vector<int> gaps;  // Between successive 5 x 5 dots.
    size_t leader_dots;     // 0: no leader.
  } cases[] = {
      {"even", {10, 10, 10, 10, 10, 10, 10}, 8},
      {"too short", {10, 10, 10}, 0},
      {"close pair before an even run", {3, 10, 10, 10, 10, 10, 10, 10}, 8},
      {"uneven", {3, 15, 3, 15, 3, 15, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobPage page;
    int x = 100;
    AddBox(&page.block.small_blobs, x, 400, x + 5, 405);
    for (int gap : c.gaps) {
      x += 5 + gap;
      AddBox(&page.block.small_blobs, x, 400, x + 5, 405);
    }
    page.strokes.FindLeaderPartitions(&page.block, &page.grid);
    std::vector<ColPartition*> leaders = page.strokes.TakeLeaderPartitions();
    if (c.leader_dots == 0) {
      EXPECT_TRUE(leaders.empty());
    } else {
      ASSERT_EQ(leaders.size(), 1u);
      EXPECT_EQ(leaders[0]->boxes().size(), c.leader_dots);
      EXPECT_EQ(leaders[0]->bounding_box().right(), x + 5);
    }
    for (ColPartition* leader : leaders) delete leader;
  }
}

TEST(LeaderPartitions, PiecesOfErasedRulesAreLineResidue) {
  struct Case {
    TBOX residue;
    BlobRegion region;
  } cases[] = {{TBOX(600, 300, 604, 520), REGION_VLINE}, {TBOX(100, 300, 420, 303), REGION_HLINE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    BlobPage page;
    std::vector<BLOBNBOX*> letters;
    for (int i = 0; i < 10; ++i) {
      letters.push_back(AddBox(&page.block.blobs, 100 + 26 * i, 400, 120 + 26 * i, 430));
    }
    BLOBNBOX* residue = AddBox(&page.block.large_blobs, c.residue.left(), c.residue.bottom(),
                               c.residue.right(), c.residue.top());
    page.strokes.FindLeaderPartitions(&page.block, &page.grid);
    page.strokes.RemoveLineResidue(&page.big_parts);
    ASSERT_EQ(page.big_parts.size(), 1u);
    EXPECT_EQ(page.big_parts[0]->region_type(), c.region);
    ASSERT_EQ(page.big_parts[0]->boxes().size(), 1u);
    EXPECT_EQ(page.big_parts[0]->boxes()[0], residue);
    EXPECT_EQ(residue->owner(), page.big_parts[0]);
    for (BLOBNBOX* letter : letters) EXPECT_EQ(letter->owner(), nullptr);
    // Residue is never taken into a text line.
    page.Grade(3);
    EXPECT_EQ(residue->owner(), page.big_parts[0]);
  }
}

// Text on top (the sans page), a picture region below with big blobs in it.
Pix* TextAndPicturePage() {
  Pix* text = ReadBinary("page_sans.png");
  if (text == nullptr) return nullptr;
  Pix* page = pixCreate(1500, 1100, 1);
  pixRasterop(page, 0, 0, 1500, 680, PIX_SRC, text, 0, 0);
  pixDestroy(&text);
  // Image rows 760-1060, x 300-900: solid shapes of a picture.
  pixRasterop(page, 320, 780, 150, 120, PIX_SET, nullptr, 0, 0);
  pixRasterop(page, 520, 800, 200, 240, PIX_SET, nullptr, 0, 0);
  pixRasterop(page, 760, 900, 120, 140, PIX_SET, nullptr, 0, 0);
  return page;
}

TEST(ImagePartitions, APhotoRegionBecomesAnImagePartitionAndTakesItsBlobs) {
  struct Case {
    bool l_shape;
    BlobRegion region;
  } cases[] = {{false, REGION_RECT_IMAGE}, {true, REGION_POLY_IMAGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    PageParts page(TextAndPicturePage());
    ASSERT_TRUE(page.ok());
    PixPtr mask(pixCreate(1500, 1100, 1));
    pixRasterop(mask.get(), 300, 760, 600, 300, PIX_SET, nullptr, 0, 0);
    // The L leaves out the top-right corner, which holds no shape.
    if (c.l_shape) pixRasterop(mask.get(), 740, 760, 160, 120, PIX_CLR, nullptr, 0, 0);
    page.Grade(3, mask.get());
    ImageFind::FindImagePartitions(mask.get(), FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f), page.block(),
                                   page.grid(), page.big_parts());
    TBOX picture(300, 1100 - 1060, 900, 1100 - 760);
    int images = 0, text_lines = 0;
    for (ColPartition* part : page.grid()->AllPartitions()) {
      const TBOX& box = part->bounding_box();
      if (part->IsPictureType()) {
        ++images;
        EXPECT_EQ(part->region_type(), c.region);
        EXPECT_EQ(box, picture);
        EXPECT_TRUE(part->owns_blobs());
        // The region box and the three shapes.
        EXPECT_EQ(part->boxes().size(), 4u);
        for (BLOBNBOX* blob : part->boxes()) EXPECT_EQ(blob->owner(), part);
      } else {
        EXPECT_FALSE(box.overlap(picture)) << box.print_to_str();
        if (part->region_type() == REGION_TEXT && part->flow() >= FLOW_CHAIN) ++text_lines;
      }
    }
    EXPECT_EQ(images, 1);
    EXPECT_GE(text_lines, 8);
    for (BLOBNBOX_LIST* list : {&page.block()->blobs, &page.block()->large_blobs}) {
      BLOBNBOX_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        EXPECT_FALSE(picture.contains(it.data()->bounding_box().center()));
        // Nothing left in the block names a taken blob as its neighbour.
        for (int d = 0; d < BND_COUNT; ++d) {
          const BLOBNBOX* n = it.data()->neighbour(static_cast<BlobNeighbourDir>(d));
          if (n != nullptr) {
            EXPECT_FALSE(picture.contains(n->bounding_box().center()));
          }
        }
      }
    }
    // Into the mask and out of the grid.
    PixPtr drawn(pixCreate(1500, 1100, 1));
    ImageFind::TransferImagePartsToImageMask(FPOINT(1.0f, 0.0f), page.grid(), drawn.get());
    for (ColPartition* part : page.grid()->AllPartitions()) EXPECT_FALSE(part->IsPictureType());
    l_int32 pixels = 0;
    pixCountPixels(drawn.get(), &pixels, nullptr);
    EXPECT_EQ(pixels, 600 * 300);
  }
}

TEST(ImagePartitions, TurnedPagesFindRegionsInGridCoordinates) {
  // The grid is the 1000 x 800 page turned by (0, -1): page (x, y) is grid (y, -x), and the
  // rerotation (0, 1) turns it back.
  const FPOINT rotation(0.0f, -1.0f), rerotation(0.0f, 1.0f);
  ColPartitionGrid grid(30, IPOINT(0, -1000), IPOINT(800, 0));
  TO_BLOCK block;
  block.line_size = 30;
  BLOBNBOX* inside = AddBox(&block.large_blobs, 250, -250, 300, -200);
  BLOBNBOX* outside = AddBox(&block.blobs, 500, -250, 530, -220);
  // A blob inside but held by a partition outside the grid (line residue) stays with it.
  BLOBNBOX* held = AddBox(&block.blobs, 320, -260, 324, -140);
  ColPartition residue(REGION_VLINE, IPOINT(0, 1));
  residue.AddBox(held);
  // Page rectangle x 100-300, y 200-400 (image rows 400-600).
  PixPtr mask(pixCreate(1000, 800, 1));
  pixRasterop(mask.get(), 100, 400, 200, 200, PIX_SET, nullptr, 0, 0);
  ImageFind::FindImagePartitions(mask.get(), rotation, rerotation, &block, &grid, nullptr);
  std::vector<ColPartition*> parts = grid.AllPartitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->bounding_box(), TBOX(200, -300, 400, -100));
  EXPECT_EQ(inside->owner(), parts[0]);
  EXPECT_EQ(block.large_blobs.length(), 0);
  EXPECT_EQ(outside->owner(), nullptr);
  EXPECT_EQ(held->owner(), &residue);
  EXPECT_EQ(block.blobs.length(), 2);
  // Back on the page, the mask gets the same rectangle.
  PixPtr drawn(pixCreate(1000, 800, 1));
  ImageFind::TransferImagePartsToImageMask(rerotation, &grid, drawn.get());
  pixXor(drawn.get(), drawn.get(), mask.get());
  l_int32 empty = 0;
  pixZero(drawn.get(), &empty);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(grid.AllPartitions().empty());
}

TEST(InitialPartitions, EmptyInputsMakeNothing) {
  BlobPage page;
  page.Grade(3);
  EXPECT_TRUE(page.grid.AllPartitions().empty());
  // No projection and no non-text mask.
  page.strokes.GradeBlobsIntoPartitions(3, FPOINT(1.0f, 0.0f), &page.block, nullptr, false, nullptr,
                                        nullptr, &page.grid, &page.big_parts);
  page.strokes.FindLeaderPartitions(&page.block, &page.grid);
  page.strokes.RemoveLineResidue(&page.big_parts);
  EXPECT_TRUE(page.grid.AllPartitions().empty());
  EXPECT_TRUE(page.big_parts.empty());
  // Image finding with no mask, an empty mask, and no block.
  ImageFind::FindImagePartitions(nullptr, FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f), &page.block,
                                 &page.grid, &page.big_parts);
  ImageFind::FindImagePartitions(page.nontext.get(), FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f),
                                 &page.block, &page.grid, &page.big_parts);
  PixPtr spot(pixCreate(BlobPage::kWidth, BlobPage::kHeight, 1));
  pixRasterop(spot.get(), 10, 10, 100, 100, PIX_SET, nullptr, 0, 0);
  ImageFind::FindImagePartitions(spot.get(), FPOINT(1.0f, 0.0f), FPOINT(1.0f, 0.0f), nullptr,
                                 &page.grid, nullptr);
  std::vector<ColPartition*> parts = page.grid.AllPartitions();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->region_type(), REGION_RECT_IMAGE);
  ImageFind::TransferImagePartsToImageMask(FPOINT(1.0f, 0.0f), &page.grid, nullptr);
  EXPECT_TRUE(page.grid.AllPartitions().empty());
}

}  // namespace
}  // namespace vellacore
