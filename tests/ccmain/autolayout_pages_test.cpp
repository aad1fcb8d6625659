// Automatic layout end to end: test pages with known truth through the engine's page
// segmentation in the automatic modes.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vellacore/publictypes.h>
#include "ccmain/pagesegmain.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/polyblk.h"

namespace vellacore {
namespace {

// VELLACORE_TEST_SOURCE_DIR must be a string literal supplied by the build; without it the page
// and truth paths do not compile.
std::string LayoutPage(const std::string& name) {
  return std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/" + name + ".png";
}

// A zone of a truth file ("box": [left, top, right, bottom] in image coordinates).
struct TruthBlock {
  std::string kind;
  TBOX box;  // page coordinates (y up)
};

// The blocks of NAME.columns.json (kind and box, in reading order).
std::vector<TruthBlock> ReadColumns(const std::string& name, int page_height) {
  // A file that cannot be opened leaves the text empty, so the loop finds no "kind" and the caller
  // gets an empty vector rather than an error.
  std::ifstream in(std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/" + name +
                   ".columns.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::vector<TruthBlock> blocks;
  size_t pos = 0;
  // A plain text scan, not a JSON parser: within each object "kind" must come before its box,
  // because the next '[' after the kind's value is taken as the start of the box.
  while ((pos = s.find("\"kind\"", pos)) != std::string::npos) {
    const size_t q1 = s.find('"', s.find(':', pos) + 1);
    const size_t q2 = s.find('"', q1 + 1);
    TruthBlock block;
    block.kind = s.substr(q1 + 1, q2 - q1 - 1);
    const size_t open = s.find('[', q2);
    int v[4] = {0, 0, 0, 0};
    size_t p = open + 1;
    for (int i = 0; i < 4; ++i) {
      // stoi skips leading blanks and stops at the comma or bracket, so the rest of the file can
      // follow the number; it throws if no number is there.
      v[i] = std::stoi(s.substr(p));
      p = s.find_first_of(",]", p) + 1;
    }
    // Image y runs down and page y runs up, so top and bottom swap roles: on a page 1000 high,
    // [100, 50, 400, 90] becomes left 100, bottom 910, right 400, top 950.
    block.box = TBOX(v[0], page_height - v[3], v[2], page_height - v[1]);
    blocks.push_back(block);
    pos = q2;
  }
  return blocks;
}

// Holds one engine together with the blocks it made. Run comes first, since the accessors only
// report what it left behind, and the object must outlive the BLOCK pointers it hands out, which
// point into its own list.
class AutoLayoutPage {
 public:
  // Reads the page and runs the page segmentation in mode; false when the page is missing.
  bool Run(const std::string& name, int mode) {
    // The image goes to the engine at the depth it was read with; nothing here thresholds it.
    Pix* pix = pixRead(LayoutPage(name).c_str());
    if (pix == nullptr) return false;
    width_ = pixGetWidth(pix);
    height_ = pixGetHeight(pix);
    // An image without a stored resolution is treated as 300 ppi. Resolution, image and mode all
    // have to be set before the segmentation call below, which reads them from the engine.
    engine_.set_source_resolution(pixGetXRes(pix) > 0 ? pixGetXRes(pix) : 300);
    engine_.set_pix_binary(pix);
    engine_.engine_params().velledit_pageseg_mode = mode;
    result_ = engine_.SegmentPageLayout(nullptr, &blocks_, nullptr, nullptr);
    // True means only that the page was read; whether segmentation succeeded is in result(), which
    // tests check separately.
    return true;
  }
  std::vector<BLOCK*> Blocks() {
    std::vector<BLOCK*> list;
    BLOCK_IT it(&blocks_);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) list.push_back(it.data());
    return list;
  }
  std::vector<BLOCK*> TextBlocks() {
    std::vector<BLOCK*> list;
    for (BLOCK* block : Blocks()) {
      if (block->pdblk.IsText()) list.push_back(block);
    }
    return list;
  }
  int result() const { return result_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Vellacore& engine() { return engine_; }
  BLOCK_LIST& blocks() { return blocks_; }

 private:
  Vellacore engine_;
  BLOCK_LIST blocks_;
  // Negative until Run has segmented a page, so a check for result() >= 0 cannot pass by default.
  int result_ = -1;
  int width_ = 0, height_ = 0;
};

// The blocks of NAME.truth.json of one kind (image, rule, table, ...).
std::vector<TBOX> TruthBoxes(const std::string& name, int page_height, const std::string& kind) {
  std::ifstream in(std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/layout/" + name +
                   ".truth.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::vector<TBOX> boxes;
  // The key is matched literally, with exactly one space after the colon, so the truth files must
  // keep that spacing.
  const std::string key = "\"kind\": \"" + kind + "\"";
  for (size_t pos = s.find(key); pos != std::string::npos; pos = s.find(key, pos + 1)) {
    // Searching for "box" first skips any other array that stands between the kind and its box.
    size_t p = s.find('[', s.find("\"box\"", pos)) + 1;
    int v[4];
    for (int& value : v) {
      value = std::stoi(s.substr(p));
      p = s.find_first_of(",]", p) + 1;
    }
    boxes.push_back(TBOX(v[0], page_height - v[3], v[2], page_height - v[1]));
  }
  return boxes;
}

// Boxes that do not meet give 0 explicitly, so the area of a null box is never used. For example,
// (0,0)-(10,10) and (5,0)-(15,10) share 50.
int64_t OverlapArea(const TBOX& a, const TBOX& b) {
  const TBOX overlap = a.intersection(b);
  return overlap.null_box() ? 0 : overlap.area();
}

IPOINT Centre(const TBOX& box) {
  return IPOINT((box.left() + box.right()) / 2, (box.bottom() + box.top()) / 2);
}

// The edges count as inside, so a point on a border shared by two boxes is in both.
bool Contains(const TBOX& box, const IPOINT& point) {
  return box.left() <= point.x() && point.x() <= box.right() && box.bottom() <= point.y() &&
         point.y() <= box.top();
}

TEST(AutoLayoutPages, ColumnsAreReadInOrderAfterTheSpanningHeading) {
  AutoLayoutPage page;
  ASSERT_TRUE(page.Run("three_column", PSM_AUTO));
  ASSERT_GE(page.result(), 0);
  const std::vector<TruthBlock> truth = ReadColumns("three_column", page.height());
  ASSERT_EQ(truth.size(), 4u);
  ASSERT_EQ(truth[0].kind, "heading");
  const std::vector<BLOCK*> blocks = page.TextBlocks();
  ASSERT_FALSE(blocks.empty());
  // Each text block lies in one truth zone, and the zones come in reading order.
  int previous_zone = -1;
  std::vector<int> blocks_per_zone(truth.size(), 0);
  for (BLOCK* block : blocks) {
    const IPOINT centre = Centre(block->bounding_box());
    int zone = -1;
    // The centre decides the zone, so a block may stick out slightly from its truth box; if zones
    // touch, the first match wins.
    for (size_t z = 0; z < truth.size() && zone < 0; ++z) {
      if (Contains(truth[z].box, centre)) zone = static_cast<int>(z);
    }
    // Has to be an ASSERT: going on with zone -1 would index blocks_per_zone out of range.
    ASSERT_GE(zone, 0) << "block outside every zone";
    // Equal zones are allowed because a column may be split into several blocks; only going back
    // to an earlier zone is an error.
    EXPECT_GE(zone, previous_zone) << "block read out of order";
    previous_zone = zone;
    ++blocks_per_zone[zone];
  }
  EXPECT_EQ(blocks_per_zone[0], 1) << "the heading is one block, read first";
  for (size_t z = 1; z < truth.size(); ++z) EXPECT_GT(blocks_per_zone[z], 0) << "column " << z;
  // The rows were found in every block.
  for (BLOCK* block : blocks) EXPECT_GT(block->row_list()->length(), 0);
}

TEST(AutoLayoutPages, PicturesAndRulesGiveNoTextBlock) {
  struct Case {
    const char* page;
    const char* kind;
  };
  for (const Case& c : {Case{"picture", "image"}, Case{"rules", "rule"}}) {
    SCOPED_TRACE(c.page);
    AutoLayoutPage page;
    ASSERT_TRUE(page.Run(c.page, PSM_AUTO));
    ASSERT_GE(page.result(), 0);
    const std::vector<TBOX> non_text = TruthBoxes(c.page, page.height(), c.kind);
    ASSERT_FALSE(non_text.empty());
    const std::vector<BLOCK*> blocks = page.TextBlocks();
    ASSERT_FALSE(blocks.empty());
    for (BLOCK* block : blocks) {
      const TBOX& box = block->bounding_box();
      for (const TBOX& region : non_text) {
        // At most half of the text block may lie on the region. Doubling the overlap keeps this in
        // integers: for a block of area 2000, an overlap of 1000 passes and 1001 fails.
        EXPECT_LE(2 * OverlapArea(box, region), box.area())
            << "text block (" << box.left() << "," << box.bottom() << ")-(" << box.right() << ","
            << box.top() << ") lies on a " << c.kind;
      }
    }
    if (std::string(c.kind) == "image") {
      // Halftone rows and frame edges are part of the picture, not rule lines.
      for (BLOCK* block : page.Blocks()) {
        // A block without a polygon has no kind to ask for, so the null test must come before
        // isA().
        if (block->poly_block() == nullptr || !BlockKindIsLine(block->poly_block()->isA())) {
          continue;
        }
        for (const TBOX& region : non_text) {
          EXPECT_LT(2 * OverlapArea(block->bounding_box(), region), block->bounding_box().area())
              << "rule block inside the picture";
        }
      }
    }
    // The text around them is found.
    for (const TruthBlock& zone : ReadColumns(c.page, page.height())) {
      bool found = false;
      // One text block centred in the zone is enough; further blocks in it are not counted.
      for (BLOCK* block : blocks) found = found || Contains(zone.box, Centre(block->bounding_box()));
      EXPECT_TRUE(found) << zone.kind << " zone without a block";
    }
  }
}

TEST(AutoLayoutPages, TheRuledTableIsFound) {
  AutoLayoutPage page;
  ASSERT_TRUE(page.Run("table", PSM_AUTO));
  ASSERT_GE(page.result(), 0);
  const std::vector<TBOX> tables = TruthBoxes("table", page.height(), "table");
  ASSERT_EQ(tables.size(), 1u);
  // The cells make one table block; no other text block lies in the table.
  int table_blocks = 0;
  for (BLOCK* block : page.TextBlocks()) {
    // A block without a polygon counts as ordinary text and must therefore lie outside the table.
    const bool table = block->poly_block() != nullptr && block->poly_block()->isA() == PT_TABLE;
    const bool inside = Contains(tables[0], Centre(block->bounding_box()));
    if (table) {
      ++table_blocks;
      EXPECT_TRUE(inside) << "table block outside the table";
      // Measured against the truth table's area, not the block's, so a block covering just a few
      // cells fails even though it lies inside.
      EXPECT_GT(2 * OverlapArea(block->bounding_box(), tables[0]), tables[0].area());
    } else {
      EXPECT_FALSE(inside) << "text block inside the table";
    }
  }
  EXPECT_EQ(table_blocks, 1);
}

TEST(AutoLayoutPages, TheSkewOfTheTurnedPageIsMeasured) {
  AutoLayoutPage page;
  ASSERT_TRUE(page.Run("skew_2", PSM_AUTO));
  ASSERT_GE(page.result(), 0);
  // Turned 2 degrees anticlockwise: the page is turned back clockwise for layout.
  const FPOINT& deskew = page.engine().deskew();
  const FPOINT& reskew = page.engine().reskew();
  // The vector holds the cosine and sine of the rotation, so atan2 recovers its signed angle; -2
  // degrees is about (0.9994, -0.0349).
  const double degrees = std::atan2(deskew.y(), deskew.x()) * 180.0 / M_PI;
  EXPECT_NEAR(degrees, -2.0, 0.3);
  // The reverse rotation has the same cosine and the opposite sine, so the two together cancel
  // out.
  EXPECT_NEAR(reskew.x(), deskew.x(), 1e-6);
  EXPECT_NEAR(reskew.y(), -deskew.y(), 1e-6);
}

TEST(AutoLayoutPages, SparsePageGivesEachFieldItsBlock) {
  AutoLayoutPage page;
  ASSERT_TRUE(page.Run("form", PSM_SPARSE_TEXT));
  ASSERT_GE(page.result(), 0);
  const std::vector<TruthBlock> fields = ReadColumns("form", page.height());
  const std::vector<BLOCK*> blocks = page.TextBlocks();
  // Equal counts, along with exactly one match per field below, leave no room for merged fields or
  // stray extra blocks.
  ASSERT_EQ(blocks.size(), fields.size());
  for (const TruthBlock& field : fields) {
    int matches = 0;
    for (BLOCK* block : blocks) matches += Contains(field.box, Centre(block->bounding_box()));
    EXPECT_EQ(matches, 1) << field.kind << " field at (" << field.box.left() << ","
                          << field.box.bottom() << ")";
  }
  for (BLOCK* block : blocks) EXPECT_EQ(block->row_list()->length(), 1);
}

TEST(AutoLayoutPages, EmptyPageGivesNoBlocks) {
  AutoLayoutPage page;
  // Run is bypassed because there is no image file, so the engine is set up by hand with the same
  // three settings and fills a local list.
  Vellacore& engine = page.engine();
  engine.set_source_resolution(300);
  engine.set_pix_binary(pixCreate(600, 400, 1));
  engine.engine_params().velledit_pageseg_mode = PSM_AUTO;
  BLOCK_LIST blocks;
  // Zero is a normal result here, not a failure: a blank page is segmented into nothing.
  EXPECT_EQ(engine.SegmentPageLayout(nullptr, &blocks, nullptr, nullptr), 0);
  EXPECT_TRUE(blocks.empty());
}

TEST(AutoLayoutResolution, OnlyTheFallbackResolutionIsEstimated) {
  struct Case {
    int page_resolution;
    float text_size;
    int expected;
  };
  // The estimates are ten times the text size: 30 gives 300 and 239.9 gives 2399, while 7 gives 70
  // and 240 gives 2400, which sit exactly on the excluded limits and leave the fallback in place.
  const Case cases[] = {
      {70, 30.0f, 300},   // 30-pixel text at the fallback: 300 ppi
      {300, 12.0f, 300},  // a known resolution stays
      {70, 7.0f, 70},     // the estimate must exceed 70
      {70, 240.0f, 70},   // and stay below 2400
      {70, 239.9f, 2399},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateLayoutResolution(c.page_resolution, c.text_size), c.expected)
        << c.page_resolution << " " << c.text_size;
  }
}

TEST(AutoLayoutModes, OrientationOnlyModeStopsBeforeMakingBlocks) {
  AutoLayoutPage page;
  // The sparse text test finds blocks on this same page, so an empty list here comes from the mode
  // and not from the image.
  ASSERT_TRUE(page.Run("form", PSM_OSD_ONLY));
  EXPECT_EQ(page.result(), 0);
  EXPECT_TRUE(page.blocks().empty());
}

}  // namespace
}  // namespace vellacore
