// Line fitting, dropout and pitch machinery on hand-made inputs, including the degenerate
// cases that once divided by zero or read outside their data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "textord/baselinedetect.h"
#include "textord/linefit.h"
#include "textord/makerow.h"
#include "textord/textord.h"
#include "textord/topitch.h"

namespace vellacore {
namespace {

TEST(RobustLineFitTest, FitsTheMajorityAndIgnoresOutliers) {
  // The loop adds 21 points. At x = 50 the line passes through 35 but the point is at 26, and x =
  // 120 is lowered by 9 in the same way.
  RobustLineFit fit;
  // y = 0.5 x + 10 with two descender-like outliers.
  for (int x = 0; x <= 200; x += 10)
    fit.Add(IPOINT::Clamped(x, x / 2 + 10 - ((x == 50 || x == 120) ? 9 : 0)));
  double m, c;
  const double error = fit.FitThroughEnds(0, 0, &m, &c);
  EXPECT_NEAR(m, 0.5, 1e-6);
  EXPECT_NEAR(c, 10.0, 1e-6);
  // The plain mean of the vertical misses would be 18 / 21, about 0.86, so this bound holds only
  // if the two outliers do not weigh in fully.
  EXPECT_LT(error, 0.5);
  double c2;
  // Here the slope is given and only the intercept is fitted, with a looser tolerance of half a
  // pixel.
  fit.FitWithSlope(0.5, &c2);
  EXPECT_NEAR(c2, 10.0, 0.5);
}

TEST(RobustLineFitTest, DegeneratePointSetsGiveFiniteLines) {
  struct Case {
    std::vector<IPOINT> points;
  };
  // None of these sets determines a slope: they have no point, one distinct point, or no
  // horizontal spread. The fit must still return some usable line.
  const std::vector<Case> cases = {
      {{}},
      {{IPOINT(5, 7)}},
      {{IPOINT(5, 7), IPOINT(5, 7)}},                 // two equal points
      {{IPOINT(5, 7), IPOINT(5, 7), IPOINT(5, 7)}},   // all equal
      {{IPOINT(5, 1), IPOINT(5, 9), IPOINT(5, 20)}},  // equal x
  };
  for (const Case& c : cases) {
    RobustLineFit fit;
    for (const IPOINT& p : c.points) fit.Add(p, 3);
    double m = 1, intercept = 1;
    const double e1 = fit.FitThroughEnds(0, 0, &m, &intercept);
    double c2 = 1;
    const double e2 = fit.FitWithSlope(0.0, &c2);
    // The finiteness check catches both NaN from 0 / 0 and infinity from x / 0; the actual values
    // are left open.
    EXPECT_TRUE(std::isfinite(m) && std::isfinite(intercept) && std::isfinite(e1))
        << c.points.size();
    EXPECT_TRUE(std::isfinite(c2) && std::isfinite(e2)) << c.points.size();
  }
}

TEST(DropoutTest, DistancesCountFromTheNearestRisingEdge) {
  // Two text bands: occupation rises at lines 3 and 10.
  const std::vector<int> occupation = {0, 0, 0, 9, 9, 9, 0, 0, 0, 0, 9, 9, 9, 0};
  // The threshold of 5 lies between the empty lines (0) and the text lines (9), so only the band
  // edges are crossings.
  const std::vector<int> thresholds(occupation.size(), 5);
  const std::vector<int> d = DropoutDistances(occupation, thresholds);
  EXPECT_EQ(d[3], 0);
  EXPECT_EQ(d[10], 0);
  EXPECT_EQ(d[4], -1);
  EXPECT_EQ(d[5], -2);
  EXPECT_EQ(d[9], 1);
  EXPECT_EQ(d[8], 2);
  EXPECT_EQ(d[1], 2);  // below the first band: counted down from it
}

TEST(DropoutTest, ThresholdsFollowTheSlidingWindow) {
  std::vector<int> occupation(40, 0);
  // The values differ from line to line, so a window that is off by one line changes the sum.
  for (int i = 10; i < 20; ++i) occupation[i] = 100 + i;
  const int low = 4, high = 6, divisor = 25;
  const std::vector<int> thresholds = OccupationThresholds(occupation, low, high, divisor);
  ASSERT_EQ(thresholds.size(), occupation.size());
  // Line i uses the window starting low lines below it, kept inside the data.
  for (int i = 0; i < 40; ++i) {
    const int start = std::clamp(i - low, 0, 40 - (low + high));
    int sum = 0, min_occ = occupation[start];
    for (int j = start; j < start + low + high; ++j) {
      sum += occupation[j];
      min_occ = std::min(min_occ, occupation[j]);
    }
    EXPECT_EQ(thresholds[i], (sum - min_occ) / divisor + min_occ) << i;
  }
  // Windows longer than the data use one threshold for every line.
  const std::vector<int> flat = OccupationThresholds({3, 1, 4}, 4, 6, 2);
  // The sum is 8 and the minimum 1, so with integer division each line gets 7 / 2 + 1 = 4.
  EXPECT_EQ(flat, std::vector<int>(3, (8 - 1) / 2 + 1));
}

TEST(LineSpacingTest, FewOrCoincidentRowsLeaveTheSizesFinite) {
  BLOCK block("", true, 0, 0, 0, 0, 100, 100);
  TO_BLOCK to_block(&block);
  to_block.line_spacing = 0.0f;  // an empty spacing estimate
  to_block.line_size = 10.0f;
  for (int i = 0; i < 2; ++i) {
    TO_ROW* row = new TO_ROW(new BLOBNBOX(TBOX(10, 20, 20, 30)), 30, 20, 10);
    // Coincident rows have a distance of zero, which together with the zero spacing leaves no
    // usable divisor.
    row->set_parallel_line(0.0f, 20.0f, 0.0f);  // both rows at the same height
    to_block.get_rows()->push_back(row);
  }
  LineSpacingStats(&to_block);
  EXPECT_TRUE(std::isfinite(to_block.baseline_offset));
  EXPECT_TRUE(std::isfinite(to_block.line_size));
  // The empty estimate must stay exactly zero, not be replaced by an invented spacing.
  EXPECT_EQ(to_block.line_spacing, 0.0f);
}

TEST(XheightTest, TinyTextDoesNotInvertTheHeightRange) {
  BLOCK block("", true, 0, 0, 0, 0, 100, 100);
  TO_BLOCK to_block(&block);
  TO_ROW* row = new TO_ROW(new BLOBNBOX(TBOX(10, 20, 13, 23)), 23, 20, 1);
  // The two boxes are only 3 and 4 pixels tall.
  row->add_blob(new BLOBNBOX(TBOX(15, 20, 18, 24)), 24, 20, 1);
  row->set_baseline(QUAD_SPLINE::Line(0, 100, 0.0, 20.0));
  to_block.get_rows()->push_back(row);
  to_block.line_size = 1.0f;  // three times the size is below the minimum x-height
  // The row is measured on its own first, then once more within its block, so both entry points
  // meet the tiny text.
  RowXheight(row, FPOINT(1, 0), 0.0f, 1, false);
  EXPECT_TRUE(std::isfinite(row->xheight));
  BlockXheight(&to_block, 0.0f, false);
  EXPECT_GE(to_block.xheight, 10.0f);  // raised to the minimum credible x-height
  EXPECT_TRUE(std::isfinite(row->ascrise) && std::isfinite(row->descdrop));
}

TEST(RefinementTest, BlobsSharingOneCentreGiveAFiniteBaseline) {
  BLOCK block("", true, 0, 0, 0, 0, 200, 100);
  TO_BLOCK to_block(&block);
  to_block.line_size = 20.0f;
  to_block.line_spacing = 50.0f;
  TO_ROW* row = new TO_ROW(new BLOBNBOX(TBOX(50, 20, 60, 40)), 40, 20, 20);
  row->add_blob(new BLOBNBOX(TBOX(50, 45, 60, 60)), 60, 45, 20);
  // All three boxes span x = 50 to 60, so every centre is at 55 and the points alone cannot fix a
  // slope.
  row->add_blob(new BLOBNBOX(TBOX(50, 10, 60, 18)), 18, 10, 20);
  row->set_line(0.0f, 20.0f, 0.0f);
  row->set_baseline(QUAD_SPLINE::Line(50, 60, 0.0, 20.0));
  to_block.get_rows()->push_back(row);
  RefineRowBaselines(&to_block, 0.0f, false);
  // Samples the block's left edge, the shared centre and the last column. The outer two lie far
  // from the ink, where a bad slope or curve would show most.
  for (int x : {0, 55, 199}) EXPECT_TRUE(std::isfinite(row->baseline().y(x))) << x;
  EXPECT_TRUE(std::isfinite(to_block.xheight));
}

TEST(WordBreakTest, BlankCountsStayInRangeWhateverTheSpaceSize) {
  ParamRegistry registry;
  EngineParams params(&registry);
  LayoutEngine engine(params);
  TO_ROW row;
  row.xheight = 20.0f;
  row.set_baseline(QUAD_SPLINE::Line(0, 30000, 0.0, 0.0));
  // Gaps up to 4 are kerning and gaps from 8 are spaces. The gaps tested, 10 and more against 2,
  // stay clear of the doubtful range between.
  row.max_nonspace = 4;
  row.space_threshold = 6;
  row.min_space = 8;
  row.kern_size = 2.0f;
  std::vector<RowCharacter> chars(2);
  // Both boxes of a character are kept equal, so the gap is the same whichever one is measured.
  chars[0].box = chars[0].xht_box = TBOX(0, 0, 20, 20);
  // The quotient of gap and space size ranges from 10 / 20, below one blank, over 600 / 0.5 = 1200
  // to a division by zero. The count must still land in 1..255.
  for (float space : {0.0f, 0.5f, 1.0f, 20.0f}) {
    for (int gap : {10, 100, 600}) {
      chars[1].box = chars[1].xht_box = TBOX(20 + gap, 0, 40 + gap, 20);
      row.space_size = space;
      const LayoutEngine::BreakResult r = engine.IsWordBreak(&row, chars, 0, true, nullptr);
      EXPECT_TRUE(r.is_break) << space << " " << gap;
      EXPECT_GE(r.blanks, 1);
      EXPECT_LE(r.blanks, 255);
    }
  }
  // A kerning gap is no break.
  chars[1].box = chars[1].xht_box = TBOX(22, 0, 42, 20);
  row.space_size = 10.0f;
  // The gap is 22 - 20 = 2, the kerning size itself.
  EXPECT_FALSE(engine.IsWordBreak(&row, chars, 0, false, nullptr).is_break);
}

TEST(SegmentAtPitchTest, ProjectionIsReadOnlyInsideItsRange) {
  // Five 20-column characters at pitch 30; ink reaches both ends of the histogram.
  IntHistogram projection(100, 239);
  for (int c = 0; c < 5; ++c) {
    for (int x = 100 + c * 30; x < 120 + c * 30; ++x) projection.add(x, 10);
  }
  projection.add(239, 10);
  const PitchSegmentation inside = SegmentAtPitch(projection, 100, 239, 30, 2, 4.0f);
  // This range runs 100 columns past the left end and 161 past the right one. Equal cuts and
  // rating show that columns outside the histogram add nothing.
  const PitchSegmentation wider = SegmentAtPitch(projection, 0, 400, 30, 2, 4.0f);
  // Two empty results would also compare equal, so this has to be checked first.
  ASSERT_FALSE(inside.cuts.empty());
  EXPECT_EQ(inside.cuts, wider.cuts);
  EXPECT_EQ(inside.sync_rating, wider.sync_rating);
  // Cuts fall in the white columns between the characters.
  for (size_t i = 1; i + 1 < inside.cuts.size(); ++i) {
    EXPECT_EQ(projection.pile_count(inside.cuts[i]), 0) << inside.cuts[i];
  }
}

TEST(ClusterTest, SeparatesKerningFromSpaces) {
  IntHistogram gaps(0, 79);
  gaps.add(3, 20);
  gaps.add(4, 25);
  gaps.add(5, 10);
  gaps.add(22, 6);
  gaps.add(24, 4);
  std::vector<IntHistogram> clusters;
  int count = 0, prev = -1;
  // Each call gets the clusters of the one before, and the loop ends once a call adds none or at
  // 10 clusters. Starting prev at -1 lets the first pass run with a count of 0.
  while (count > prev && count < 10) {
    prev = count;
    count = ClusterHistogram(gaps, 10.0f, 3.0f, 2.0f, 10, &clusters);
  }
  ASSERT_EQ(count, 2);
  // The clusters found are at index 1 and up, so entry 0 is passed over. Sorting the medians keeps
  // the test independent of the order in which they were found.
  std::vector<double> medians = {clusters[1].median(), clusters[2].median()};
  std::sort(medians.begin(), medians.end());
  EXPECT_NEAR(medians[0], 4.0, 1.0);
  EXPECT_NEAR(medians[1], 23.0, 1.5);
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(SplineSegmentationTest, TurnsCutAVAndNotAStraightLine) {
  std::vector<int> x, v, flat;
  for (int i = 0; i < 30; ++i) {
    x.push_back(i * 10);
    // Falls from 100 to 72 at i = 14, reaches 70 at i = 15 and climbs back to 98.
    v.push_back(i < 15 ? 100 - 2 * i : 70 + 2 * (i - 15));
    flat.push_back(100 + (i % 2));  // one-pixel jitter is no turn
  }
  const std::vector<int32_t> vb = SegmentAtTurns(x, v, 2);
  EXPECT_GE(vb.size(), 3u);
  EXPECT_EQ(vb.front(), -1);
  // The outer bounds lie one beyond the data: the first x, 0, minus 1 and the last x, 290, plus 1.
  EXPECT_EQ(vb.back(), 291);
  for (size_t i = 1; i < vb.size(); ++i) EXPECT_LT(vb[i - 1], vb[i]);
  EXPECT_EQ(SegmentAtTurns(x, flat, 2), (std::vector<int32_t>{-1, 291}));
  // With 1 as the last argument even the V stays a single segment.
  EXPECT_EQ(SegmentAtTurns(x, v, 1), (std::vector<int32_t>{-1, 291}));
}

TEST(SplineSegmentationTest, StepsAreSplitOnlyWithEnoughPointsAround) {
  struct Case {
    int spacing;  // x distance between points
    bool split;
  };
  // With spacing 5 there are 20 points on each side of the step between the neighbouring bounds.
  // With spacing 40 there are three before it (0, 40, 80) and two after it (120, 160).
  for (const Case& c : {Case{5, true}, Case{40, false}}) {
    std::vector<int> xs;
    std::vector<IPOINT> points;
    for (int xv = 0; xv < 400; xv += c.spacing) {
      xs.push_back(xv);
      points.push_back(IPOINT::Clamped(xv, xv < 100 ? 100 : 110));
    }
    // The bound at 100 falls exactly on the step from 100 to 110; the one at 200 lies on level
    // ground.
    std::vector<int32_t> bounds = {-1, 100, 200, 401};
    const QUAD_SPLINE spline(bounds, points, 1);
    const bool inserted = SplitAtSteps(spline, 2.0, xs, &bounds);
    EXPECT_EQ(inserted, c.split) << c.spacing;
    if (c.split) {
      // The bound on the step gives way to one on each side of it, so four bounds become five and
      // the jump gets a segment of its own.
      ASSERT_EQ(bounds.size(), 5u);
      EXPECT_LT(bounds[1], 100);
      EXPECT_GT(bounds[2], 100);
      EXPECT_LT(bounds[2], 200);
    } else {
      // A refused split must leave the caller's bounds untouched, as they are edited in place.
      EXPECT_EQ(bounds, (std::vector<int32_t>{-1, 100, 200, 401}));
    }
  }
}

}  // namespace
}  // namespace vellacore
