// Tab stops and skew from pages of word boxes, and rule lines from drawn pages.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ccstruct/blobbox.h"
#include "textord/linefind.h"
#include "textord/tabfind.h"

namespace vellacore {
namespace {

const int kResolution = 300;
const int kPageWidth = 1700;
const int kPageHeight = 2200;
const int kGridSize = 20;

// Word boxes of a page with columns starting at the given x positions, each column
// `width` wide with ragged right ends, lines 40 pixels apart; boxes rotated by angle.
void MakeColumns(const std::vector<int>& lefts, int width, int lines, double angle,
                 TO_BLOCK* block) {
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % range);
  };
  FPOINT rotation(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  BLOBNBOX_IT it(&block->blobs);
  for (int left : lefts) {
    for (int line = 0; line < lines; ++line) {
      int y = 200 + 40 * line;
      int limit = left + width - next(120);
      for (int x = left; x < limit;) {
        int w = 30 + next(70);
        if (x + w > limit) break;
        BLOBNBOX* blob = new BLOBNBOX(TBOX(x, y, x + w, y + 20));
        if (angle != 0.0) blob->rotate_box(rotation);
        it.add_to_end(blob);
        x += w + 12;
      }
    }
  }
}

// Left tab vectors (not separators), as their x at mid-page.
std::vector<int> LeftTabXs(TabFind* finder, int y) {
  std::vector<int> xs;
  TabStopLine_IT it(finder->vectors());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->IsLeftTab()) xs.push_back(it.data()->XAtHeight(y));
  }
  return xs;
}

bool HasNear(const std::vector<int>& xs, int target, int tolerance) {
  for (int x : xs) {
    if (std::abs(x - target) <= tolerance) return true;
  }
  return false;
}

TEST(TabFinding, TwoColumnsGiveLeftTabsAtBothColumnEdges) {
  TO_BLOCK block;
  MakeColumns({100, 900}, 700, 30, 0.0, &block);
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                 kResolution);
  finder.InitialTabSearch(nullptr, kGridSize / 2, 0.75, &block);
  std::vector<int> xs = LeftTabXs(&finder, 800);
  EXPECT_TRUE(HasNear(xs, 100, 3));
  EXPECT_TRUE(HasNear(xs, 900, 3));
  for (int x : xs) EXPECT_TRUE(std::abs(x - 100) <= 3 || std::abs(x - 900) <= 3) << x;
  // Every blob now knows the tabs around it: a second-column word is bounded by 900.
  finder.SetRuleEdges(&block);
  BLOBNBOX_IT it(&block.blobs);
  int checked = 0;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    if (box.left() > 1000 && box.y_middle() > 400 && box.y_middle() < 1200) {
      EXPECT_NEAR(it.data()->left_rule(), 900, 3);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(finder.vertical_skew().x(), 0);
}

TEST(TabFinding, ColumnWidthsAndPartnersComeFromLinePartitions) {
  TO_BLOCK block;
  MakeColumns({100, 900}, 700, 30, 0.0, &block);
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                 kResolution);
  finder.InitialTabSearch(nullptr, kGridSize / 2, 0.75, &block);
  // One partition per line and column: blobs of one y and one side of the gutter.
  std::vector<std::unique_ptr<ColPartition>> parts;
  std::map<std::pair<int, int>, ColPartition*> by_line;
  BLOBNBOX_IT it(&block.blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    auto key = std::make_pair(box.bottom(), box.left() < 850 ? 0 : 1);
    if (by_line.count(key) == 0) {
      parts.push_back(std::make_unique<ColPartition>(REGION_TEXT, IPOINT(0, 1)));
      by_line[key] = parts.back().get();
    }
    by_line[key]->AddBox(it.data());
  }
  std::vector<ColPartition*> list;
  for (auto& part : parts) list.push_back(part.get());
  finder.LearnColumnWidths(list);
  ASSERT_FALSE(finder.column_widths().empty());
  // Lines fill 580 to 700 pixels of their 700-pixel columns.
  EXPECT_TRUE(finder.IsCommonWidth(680));
  EXPECT_FALSE(finder.IsCommonWidth(300));
  EXPECT_FALSE(finder.IsCommonWidth(1500));
  // The left tab of the first column is partnered with a right tab.
  bool partnered = false;
  TabStopLine_IT vit(finder.vectors());
  for (vit.mark_cycle_pt(); !vit.cycled_list(); vit.forward()) {
    TabStopLine* v = vit.data();
    if (v->IsLeftTab() && std::abs(v->XAtHeight(800) - 100) <= 3) {
      for (TabStopLine* partner : v->partners()) partnered = partnered || partner->IsRightTab();
    }
  }
  EXPECT_TRUE(partnered);
}

// One partition per line and column of the block's blobs (split at x = split).
std::vector<std::unique_ptr<ColPartition>> LinePartitions(TO_BLOCK* block, int split) {
  std::vector<std::unique_ptr<ColPartition>> parts;
  std::map<std::pair<int, int>, ColPartition*> by_line;
  BLOBNBOX_IT it(&block->blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const TBOX& box = it.data()->bounding_box();
    auto key = std::make_pair(box.bottom() / 20, box.left() < split ? 0 : 1);
    if (by_line.count(key) == 0) {
      parts.push_back(std::make_unique<ColPartition>(REGION_TEXT, IPOINT(0, 1)));
      by_line[key] = parts.back().get();
    }
    by_line[key]->AddBox(it.data());
  }
  return parts;
}

TEST(TabFinding, FullSearchPartnersVectorsAndDeskewsTheTurnedPage) {
  double angle = 1.0 * M_PI / 180.0;
  TO_BLOCK block;
  MakeColumns({300, 1000}, 600, 30, angle, &block);
  // Partitions are made upright-ish: the turn is small against the line spacing.
  std::vector<std::unique_ptr<ColPartition>> parts = LinePartitions(&block, 950);
  std::vector<ColPartition*> list;
  for (auto& part : parts) list.push_back(part.get());
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                 kResolution);
  // A horizontal rule turned with the page, stored with x and y exchanged.
  FPOINT turn(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  IPOINT rule_start(300, 1500), rule_end(1300, 1500);
  rule_start.rotate(turn);
  rule_end.rotate(turn);
  TabStopLine_LIST hlines;
  TabStopLine_IT(&hlines).add_to_end(new TabStopLine(IPOINT(rule_start.y(), rule_start.x()),
                                                     IPOINT(rule_end.y(), rule_end.x()),
                                                     TAB_SEPARATOR, 0));
  FPOINT deskew, reskew;
  ASSERT_TRUE(
      finder.TabSearch(&hlines, nullptr, &block, kGridSize / 2, 0.75, list, &deskew, &reskew));
  EXPECT_NEAR(std::atan2(deskew.y(), deskew.x()), -angle, 0.006);
  // Deskewed, the rule is level again: its stored ends share their "x" (page y).
  TabStopLine* rule = hlines.first();
  EXPECT_LE(std::abs(rule->startpt().x() - rule->endpt().x()), 2);
  EXPECT_FALSE(finder.vectors()->empty());
  TabStopLine_IT it(finder.vectors());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    EXPECT_FALSE(it.data()->partners().empty());
    EXPECT_FALSE(it.data()->IsSeparator());
  }
  EXPECT_EQ(finder.vertical_skew(), IPOINT(0, 1));
}

TEST(TabFinding, TurningThePageSwapsRuleKinds) {
  TabStopLine_LIST vlines, hlines;
  TabStopLine_IT(&vlines).add_to_end(
      new TabStopLine(IPOINT(100, 50), IPOINT(100, 450), TAB_SEPARATOR, 100));
  TabStopLine_IT(&hlines).add_to_end(
      new TabStopLine(IPOINT(300, 20), IPOINT(300, 220), TAB_SEPARATOR, 300));
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(500, 600), &vlines, 0, 1, kResolution);
  int min_gutter = 10;
  finder.ResetForVerticalText(FPOINT(0.0f, 1.0f), &hlines, &min_gutter);
  EXPECT_EQ(min_gutter, 10);
  ASSERT_EQ(finder.vectors()->length(), 1);
  ASSERT_EQ(hlines.length(), 1);
  // A quarter turn anticlockwise takes (x, y) to (-y, x). The horizontal rule, stored
  // exchanged, runs from (20, 300) to (220, 300) on the page and becomes vertical at -300.
  TabStopLine* former_h = finder.vectors()->first();
  EXPECT_EQ(former_h->startpt(), IPOINT(-300, 20));
  EXPECT_EQ(former_h->endpt(), IPOINT(-300, 220));
  // The vertical rule turns horizontal at y = 100 and is stored exchanged.
  TabStopLine* former_v = hlines.first();
  EXPECT_EQ(former_v->startpt(), IPOINT(100, -450));
  EXPECT_EQ(former_v->endpt(), IPOINT(100, -50));
  EXPECT_EQ(finder.bleft(), IPOINT(-600, 0));
}

TEST(TabFinding, SkewOfARotatedPageIsEstimatedAndRemoved) {
  for (double degrees : {2.0, -3.0}) {
    double angle = degrees * M_PI / 180.0;
    TO_BLOCK block;
    MakeColumns({300, 1000}, 600, 30, angle, &block);
    TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                   kResolution);
    finder.InitialTabSearch(nullptr, kGridSize / 2, 0.75, &block);
    const IPOINT& skew = finder.vertical_skew();
    ASSERT_GT(skew.y(), 0);
    // Turning the page anticlockwise leans "up" to the left.
    double found = std::atan2(-static_cast<double>(skew.x()), skew.y());
    EXPECT_NEAR(found, angle, 0.006) << degrees;
    FPOINT deskew, reskew;
    ASSERT_TRUE(finder.DeskewPage(nullptr, &block, nullptr, &deskew, &reskew));
    EXPECT_NEAR(std::atan2(deskew.y(), deskew.x()), -angle, 0.006);
    EXPECT_NEAR(reskew.y(), -deskew.y(), 1e-6);
    EXPECT_EQ(finder.vertical_skew().x(), 0);
  }
}

TEST(TabFinding, AVerticalWithoutHeightIsSearchedAsUpright) {
  TO_BLOCK block;
  MakeColumns({100}, 700, 12, 0.0, &block);
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                 kResolution);
  finder.FillGrid(true, true, &block.blobs);
  BLOBNBOX* start = nullptr;
  BLOBNBOX_IT it(&block.blobs);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOBNBOX* blob = it.data();
    blob->set_left_tab_type(blob->bounding_box().left() == 100 ? MARK_MAYBE_ALIGNED : MARK_NONE);
    if (start == nullptr && blob->bounding_box().left() == 100) start = blob;
  }
  ASSERT_NE(start, nullptr);
  for (int vx : {0, 7}) {
    AlignmentParams params(vx, 0, kGridSize, 12, kGridSize / 2, kResolution, TAB_LEFT_ALIGNED);
    int sum_x = 0, sum_y = 0;
    TabStopLine* v = finder.BuildTabStopLine(params, start, &sum_x, &sum_y);
    ASSERT_NE(v, nullptr) << vx;
    EXPECT_EQ(v->boxes().size(), 12u);
    EXPECT_EQ(v->XAtHeight(400), 100);
    delete v;
    BLOBNBOX_IT reset(&block.blobs);
    for (reset.mark_cycle_pt(); !reset.cycled_list(); reset.forward()) {
      if (reset.data()->left_tab_type() == MARK_CONFIRMED)
        reset.data()->set_left_tab_type(MARK_MAYBE_ALIGNED);
    }
  }
}

// Lines of two words at x = 100 with the given gap between the words, and optional blobs
// left of the tab at distance `outer_gap` for the lines listed.
struct GutterPage {
  GutterPage(int lines, int word_gap, int outer_gap, std::vector<int> intruded_lines)
      : finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
               kResolution) {
    BLOBNBOX_IT it(&block.blobs);
    for (int line = 0; line < lines; ++line) {
      int y = 200 + 40 * line;
      auto* first = new BLOBNBOX(TBOX(100, y, 160, y + 20));
      it.add_to_end(first);
      column.push_back(first);
      it.add_to_end(new BLOBNBOX(TBOX(160 + word_gap, y, 220 + word_gap, y + 20)));
      for (int intruded : intruded_lines) {
        if (intruded == line)
          it.add_to_end(new BLOBNBOX(TBOX(70 - outer_gap, y, 100 - outer_gap, y + 20)));
      }
    }
    finder.FillGrid(true, true, &block.blobs);
  }
  TO_BLOCK block;
  TabFind finder;
  std::vector<BLOBNBOX*> column;
};

TEST(TabFinding, EvaluationDropsBoxesWithoutGutterAndNarrowVectors) {
  // Blobs 20 pixels out beside two lines: too close for those boxes (3 x word gap), wide
  // enough for the whole vector of ten boxes (h x (4/10 + 0.25) = 13).
  GutterPage page(12, 12, 20, {5, 6});
  TabStopLine* v = TabStopLine::FitVector(TAB_LEFT_ALIGNED, IPOINT(0, 1), 200, 680, page.column,
                                          nullptr, nullptr);
  ASSERT_NE(v, nullptr);
  page.finder.EvaluateTabStopLine(v);
  EXPECT_EQ(v->boxes().size(), 10u);
  for (BLOBNBOX* box : v->boxes()) {
    EXPECT_NE(box, page.column[5]);
    EXPECT_NE(box, page.column[6]);
  }
  EXPECT_GT(v->percent_score(), 80);
  delete v;
  // Three boxes need a whole-vector gutter of h x (4/3 + 0.25) = 31.7 pixels.
  struct Case {
    int outer_gap;
    bool kept;
  } cases[] = {{25, false}, {40, true}};
  for (const Case& c : cases) {
    GutterPage small(3, 5, c.outer_gap, {0, 1, 2});
    v = TabStopLine::FitVector(TAB_LEFT_ALIGNED, IPOINT(0, 1), 200, 300, small.column, nullptr,
                               nullptr);
    ASSERT_NE(v, nullptr);
    small.finder.EvaluateTabStopLine(v);
    EXPECT_EQ(v->boxes().size(), c.kept ? 3u : 0u) << c.outer_gap;
    delete v;
  }
}

TEST(TabFinding, SteepSkewIsRefusedAndLeavesNoRotation) {
  TO_BLOCK block;
  MakeColumns({100}, 700, 10, 0.0, &block);
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(kPageWidth, kPageHeight), nullptr, 0, 1,
                 kResolution);
  for (IPOINT skew : {IPOINT(-100, 100), IPOINT(0, 0)}) {
    finder.SetSkewAndRefit(skew.x(), skew.y());
    FPOINT deskew(0.5f, 0.5f), reskew(0.5f, 0.5f);
    bool rotated = finder.DeskewPage(nullptr, &block, nullptr, &deskew, &reskew);
    if (skew.y() == 0) {
      // The zero vector is taken as upright: nothing to turn, nothing refused.
      EXPECT_TRUE(rotated);
      EXPECT_FLOAT_EQ(deskew.x(), 1.0f);
    } else {
      EXPECT_FALSE(rotated);
      EXPECT_EQ(deskew, FPOINT(1.0f, 0.0f));
      EXPECT_EQ(reskew, FPOINT(1.0f, 0.0f));
    }
  }
}

TEST(TabFinding, HugeSkewSumsAreScaledIntoSixteenBits) {
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(100, 100), nullptr, 0, 1, kResolution);
  finder.SetSkewAndRefit(-3000, 400000);
  EXPECT_EQ(finder.vertical_skew().y(), 400000 / 13);
  EXPECT_EQ(finder.vertical_skew().x(), -3000 / 13);
}

TEST(TabFinding, CommonWidthsAllowOneUnitEitherSide) {
  TabFind finder(kGridSize, IPOINT(0, 0), IPOINT(100, 100), nullptr, 0, 1, kResolution);
  EXPECT_FALSE(finder.IsCommonWidth(600));
  finder.AddColumnWidth(30, 35);
  struct Case {
    int width;
    bool common;
  } cases[] = {{579, false}, {580, true}, {600, true}, {739, true}, {740, false}};
  for (const Case& c : cases) EXPECT_EQ(finder.IsCommonWidth(c.width), c.common) << c.width;
}

// A white page with black rectangles (image coordinates: x, y from the top, w, h).
Pix* DrawPage(int width, int height, const std::vector<std::vector<int>>& rects) {
  Pix* pix = pixCreate(width, height, 1);
  for (const auto& r : rects) pixRasterop(pix, r[0], r[1], r[2], r[3], PIX_SET, nullptr, 0, 0);
  return pix;
}

l_int32 InkIn(Pix* pix, int x, int y, int w, int h) {
  Box* box = boxCreate(x, y, w, h);
  Pix* clip = pixClipRectangle(pix, box, nullptr);
  boxDestroy(&box);
  l_int32 count = 0;
  pixCountPixels(clip, &count, nullptr);
  pixDestroy(&clip);
  return count;
}

TEST(LineFinding, RulesAreFoundAndErasedWhileTextAndBarsStay) {
  // A ruled box: vertical rules 2 px wide, horizontal 1 px high; "letters" between them,
  // and a thick 20 x 200 bar that is not a line.
  std::vector<std::vector<int>> rects = {
      {200, 200, 2, 600},   {700, 200, 2, 600},  // vertical rules
      {200, 200, 502, 1},   {200, 799, 502, 1},  // horizontal rules
      {1000, 300, 20, 200},                      // thick bar
  };
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 12; ++col) rects.push_back({240 + col * 35, 250 + row * 50, 20, 28});
  }
  Pix* pix = DrawPage(1300, 1000, rects);
  l_int32 letters_before = InkIn(pix, 230, 240, 440, 520);
  int vx = -5, vy = -5;
  TabStopLine_LIST vlines, hlines;
  LineFinder::FindAndRemoveLines(kResolution, false, pix, &vx, &vy, nullptr, &vlines, &hlines);
  EXPECT_EQ(vlines.length(), 2);
  EXPECT_EQ(hlines.length(), 2);
  // Vertical rules run from y=200 to 800 of the bottom-up page.
  TabStopLine_IT it(&vlines);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    TabStopLine* line = it.data();
    EXPECT_TRUE(std::abs(line->XAtHeight(500) - 200) <= 2 ||
                std::abs(line->XAtHeight(500) - 700) <= 2);
    EXPECT_NEAR(line->startpt().y(), 200, 2);
    EXPECT_NEAR(line->endpt().y(), 800, 2);
    EXPECT_TRUE(line->IsSeparator());
  }
  // Horizontal rules have x and y exchanged: their "x" is a height on the page.
  TabStopLine_IT hit(&hlines);
  for (hit.mark_cycle_pt(); !hit.cycled_list(); hit.forward()) {
    int page_y = hit.data()->XAtHeight(450);
    EXPECT_TRUE(std::abs(page_y - 800) <= 2 || std::abs(page_y - 200) <= 2) << page_y;
  }
  EXPECT_EQ(vx, 0);
  EXPECT_GT(vy, 0);
  EXPECT_EQ(InkIn(pix, 199, 205, 4, 590), 0);
  EXPECT_EQ(InkIn(pix, 205, 199, 490, 3), 0);
  EXPECT_EQ(InkIn(pix, 230, 240, 440, 520), letters_before);
  EXPECT_EQ(InkIn(pix, 1000, 300, 20, 200), 20 * 200);
  pixDestroy(&pix);
}

TEST(LineFinding, MusicStavesAreMaskedAndKeptOutOfTheRules) {
  std::vector<std::vector<int>> rects = {{850, 100, 2, 250}};  // an ordinary rule
  for (int line = 0; line < 5; ++line) rects.push_back({100, 100 + 20 * line, 600, 1});
  for (int x : {100, 300, 500, 698}) rects.push_back({x, 100, 2, 81});
  for (bool want_mask : {false, true}) {
    Pix* pix = DrawPage(900, 400, rects);
    Pix* music = nullptr;
    TabStopLine_LIST vlines, hlines;
    int vx = 0, vy = 0;
    LineFinder::FindAndRemoveLines(kResolution, false, pix, &vx, &vy, want_mask ? &music : nullptr,
                                   &vlines, &hlines);
    if (want_mask) {
      ASSERT_NE(music, nullptr);
      // Exactly the staff ink: five lines and four bars, less their crossings.
      EXPECT_EQ(InkIn(music, 0, 0, 900, 400), 5 * 600 + 4 * 2 * 81 - 4 * 2 * 5);
      // Only the ordinary rule is a vertical line; the staves are erased.
      ASSERT_EQ(vlines.length(), 1);
      EXPECT_NEAR(vlines.first()->XAtHeight(200), 850, 2);
      EXPECT_TRUE(hlines.empty());
      pixDestroy(&music);
    } else {
      EXPECT_GE(vlines.length(), 1);
    }
    EXPECT_EQ(InkIn(pix, 90, 90, 620, 100), 0);
    pixDestroy(&pix);
  }
}

// A ruler of text dashes in a code listing (pieces 14 pixels long, 4 apart, which the closing
// bridges) stays on the page as text; a solid rule of the same length beside it is erased.
TEST(LineFinding, ARunOfDashesIsNoRule) {
  std::vector<std::vector<int>> rects = {{100, 400, 400, 3}};
  for (int x = 100; x < 460; x += 18) rects.push_back({x, 200, 14, 3});
  Pix* pix = DrawPage(700, 600, rects);
  TabStopLine_LIST vlines, hlines;
  int vx = 0, vy = 0;
  LineFinder::FindAndRemoveLines(kResolution, false, pix, &vx, &vy, nullptr, &vlines, &hlines);
  EXPECT_EQ(hlines.length(), 1);
  EXPECT_EQ(InkIn(pix, 95, 395, 410, 13), 0);
  EXPECT_EQ(InkIn(pix, 95, 195, 380, 13), 20 * 14 * 3);
  pixDestroy(&pix);
}

TEST(LineFinding, LowResolutionAndBadArgumentsAreHarmless) {
  Pix* pix = DrawPage(60, 60, {{10, 5, 1, 50}, {30, 30, 5, 5}});
  TabStopLine_LIST vlines, hlines;
  int vx = 0, vy = 0;
  for (int resolution : {1, 10, 0}) {
    LineFinder::FindAndRemoveLines(resolution, false, pix, &vx, &vy, nullptr, &vlines, &hlines);
  }
  int w, l, c;
  LineFinder::LineSizes(10, &w, &l, &c);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(InkIn(pix, 30, 30, 5, 5), 25);
  // Missing outputs: nothing happens to the image.
  Pix* copy = pixCopy(nullptr, pix);
  LineFinder::FindAndRemoveLines(kResolution, false, pix, nullptr, &vy, nullptr, &vlines, &hlines);
  l_int32 same = 0;
  pixEqual(pix, copy, &same);
  EXPECT_TRUE(same);
  pixDestroy(&copy);
  pixDestroy(&pix);
}

}  // namespace
}  // namespace vellacore
