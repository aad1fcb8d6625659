// Tab stops and skew on a rendered two-column page, from blob extraction onwards.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "textord/edgblob.h"
#include "textord/tabfind.h"

namespace vellacore {
namespace {

const int kResolution = 150;
// Left edges of the two columns of the fixture, in pixels.
const int kColumnLefts[] = {100, 700};

// Returns null when the image cannot be read, which callers must check; otherwise the caller owns
// the result. A positive angle turns the image clockwise, and the corners uncovered by the turn
// are filled with white so that they add no blobs.
Pix* ReadFixture(double rotate_degrees) {
  std::string path =
      std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/autolayout/two_columns.png";
  Pix* pix = pixRead(path.c_str());
  if (pix == nullptr) return nullptr;
  Pix* binary = pixConvertTo1(pix, 128);
  pixDestroy(&pix);
  if (rotate_degrees != 0.0) {
    Pix* rotated = pixRotateShearCenter(binary, static_cast<float>(rotate_degrees * M_PI / 180.0),
                                        L_BRING_IN_WHITE);
    pixDestroy(&binary);
    binary = rotated;
  }
  return binary;
}

// Blobs of the page in one working block, sized and filtered.
struct PageBlobs {
  // Extraction fills to_blocks from the single page-sized block, and the filter then works on that
  // result, so the order is fixed. The image is not needed afterwards and may be destroyed.
  explicit PageBlobs(Pix* pix) {
    width = pixGetWidth(pix);
    height = pixGetHeight(pix);
    BLOCK_IT it(&blocks);
    it.add_to_end(new BLOCK("", true, 0, 0, 0, 0, width, height));
    FindBlobsInBlocks(pix, &blocks, &to_blocks);
    SizeFilterBlobs(IPOINT::Clamped(width, height), &to_blocks, false, BlobFilterParams());
  }
  TO_BLOCK* block() { return to_blocks.first(); }
  int width = 0, height = 0;
  // Members are destroyed in reverse order, so to_blocks goes before the blocks it was built from.
  BLOCK_LIST blocks;
  TO_BLOCK_LIST to_blocks;
};

std::unique_ptr<TabFind> FindTabs(PageBlobs* page) {
  int gridsize = std::max(1, static_cast<int>(page->block()->line_size));
  auto finder =
      std::make_unique<TabFind>(gridsize, IPOINT(0, 0), IPOINT::Clamped(page->width, page->height),
                                nullptr, 0, 1, kResolution);
  finder->InitialTabSearch(nullptr, gridsize / 2, 0.75, page->block());
  return finder;
}

TEST(TwoColumnPage, LeftTabStopsSitAtTheColumnEdges) {
  Pix* pix = ReadFixture(0.0);
  ASSERT_NE(pix, nullptr);
  PageBlobs page(pix);
  pixDestroy(&pix);
  ASSERT_FALSE(page.block()->blobs.empty());
  std::unique_ptr<TabFind> finder = FindTabs(&page);
  int mid_y = page.height - 260;  // middle of the text, bottom-up
  std::vector<int> lefts;
  TabStopLine_IT it(finder->vectors());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* v = it.data();
    // Short chance alignments of 200 pixels or less are ignored. Lines are compared at mid-text
    // height, where a slight lean shifts x least.
    if (v->IsLeftTab() && v->endpt().y() - v->startpt().y() > 200)
      lefts.push_back(v->XAtHeight(mid_y));
  }
  for (int column : kColumnLefts) {
    bool found = false;
    // Each column edge needs one tab stop within 5 pixels; extra tab stops elsewhere do not fail
    // the test.
    for (int x : lefts) found = found || std::abs(x - column) <= 5;
    EXPECT_TRUE(found) << "no left tab stop near " << column;
  }
  EXPECT_EQ(finder->vertical_skew().x(), 0);
}

TEST(TwoColumnPage, SkewOfTheTurnedPageIsMeasured) {
  for (double degrees : {1.5, -2.5}) {
    Pix* pix = ReadFixture(degrees);
    ASSERT_NE(pix, nullptr);
    PageBlobs page(pix);
    pixDestroy(&pix);
    std::unique_ptr<TabFind> finder = FindTabs(&page);
    const IPOINT& skew = finder->vertical_skew();
    ASSERT_GT(skew.y(), 0);
    // A clockwise turn of the image leans the page's up direction to the right.
    double found = std::atan2(static_cast<double>(skew.x()), skew.y()) * 180.0 / M_PI;
    // With x passed first, atan2 measures the angle from the vertical: a skew of (26, 1000) gives
    // about 1.49 degrees. Testing both signs catches a mirrored result.
    EXPECT_NEAR(found, degrees, 0.4);
  }
}

}  // namespace
}  // namespace vellacore
