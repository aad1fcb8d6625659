// Tests of the page degradations: colours, light, stains, show-through and curl each doing what
// they say on a small synthetic page, and determinism from a seed.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/test_helpers.h"
#include "training/pagedegrade.h"

namespace vellacore {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

// White page with a black block at [x0, x0 + 20) x [40, 60).
PixPtr PageWithBlock(int x0) {
  Pix* pix = pixCreate(kWidth, kHeight, 8);
  pixSetAllArbitrary(pix, 255);
  for (int y = 40; y < 60; ++y) {
    for (int x = x0; x < x0 + 20; ++x) pixSetPixel(pix, x, y, 0);
  }
  pixSetResolution(pix, 300, 300);
  return PixPtr(pix);
}

struct Rgb {
  int r, g, b;
};
Rgb At(Pix* pix, int x, int y) {
  l_int32 r = 0, g = 0, b = 0;
  pixGetRGBPixel(pix, x, y, &r, &g, &b);
  return {r, g, b};
}

PixPtr Degrade(Pix* front, Pix* back, const PageDegradeOptions& options, uint64_t seed = 1) {
  TrainingRandom random(seed);
  return PixPtr(DegradePage(front, back, options, random));
}

TEST(PageDegradeTest, PlainOptionsKeepThePageAndColourIt) {
  PixPtr front = PageWithBlock(50);
  PageDegradeOptions options;
  PixPtr out = Degrade(front.get(), nullptr, options);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pixGetDepth(out.get()), 32);
  EXPECT_EQ(pixGetWidth(out.get()), kWidth);
  EXPECT_EQ(pixGetHeight(out.get()), kHeight);
  EXPECT_EQ(pixGetXRes(out.get()), 300);
  EXPECT_EQ(At(out.get(), 10, 10).r, 255);
  EXPECT_EQ(At(out.get(), 60, 50).g, 0);
  // Yellowed paper and brown ink take their colours.
  options.paper[0] = 0.9, options.paper[1] = 0.8, options.paper[2] = 0.6;
  options.ink[0] = 0.2, options.ink[1] = 0.1, options.ink[2] = 0.0;
  out = Degrade(front.get(), nullptr, options);
  const Rgb paper = At(out.get(), 10, 10);
  EXPECT_EQ(paper.r, 230);
  EXPECT_EQ(paper.g, 204);
  EXPECT_EQ(paper.b, 153);
  const Rgb ink = At(out.get(), 60, 50);
  EXPECT_EQ(ink.r, 51);
  EXPECT_EQ(ink.b, 0);
  EXPECT_EQ(Degrade(nullptr, nullptr, options), nullptr);
}

TEST(PageDegradeTest, LightFallsOffTowardsTheSideItsSignNames) {
  PixPtr front = PageWithBlock(50);
  for (double amount : {0.4, -0.4}) {
    SCOPED_TRACE(amount);
    PageDegradeOptions options;
    options.light_x = amount;
    PixPtr out = Degrade(front.get(), nullptr, options);
    const int left = At(out.get(), 0, 10).r;
    const int right = At(out.get(), kWidth - 1, 10).r;
    // The lit side stays white and the far side loses the amount.
    EXPECT_EQ(amount > 0 ? left : right, 255);
    EXPECT_NEAR(amount > 0 ? right : left, 255 * 0.6, 2);
  }
}

TEST(PageDegradeTest, StainDarkensPaperInsideItMostInBlue) {
  PixPtr front = PageWithBlock(150);
  PageDegradeOptions options;
  PageStain stain;
  stain.x = 0.25, stain.y = 0.5, stain.radius_x = 0.15, stain.radius_y = 0.3;
  stain.strength = 0.5, stain.raggedness = 0.0;
  options.stains.push_back(stain);
  PixPtr out = Degrade(front.get(), nullptr, options);
  const Rgb centre = At(out.get(), 50, 50);
  EXPECT_LT(centre.b, centre.g);
  EXPECT_LT(centre.g, centre.r);
  EXPECT_NEAR(centre.b, 128, 2);  // the full strength in blue
  const Rgb outside = At(out.get(), 120, 10);
  EXPECT_EQ(outside.r, 255);
  EXPECT_EQ(outside.b, 255);
}

TEST(PageDegradeTest, BackPageShowsThroughMirrored) {
  PixPtr front = PageWithBlock(10);  // front ink at x 10-29
  PixPtr back = PageWithBlock(20);   // back ink at x 20-39, mirrored to x 160-179
  PageDegradeOptions options;
  options.bleed_through = 0.2;
  options.bleed_blur = 0.5;
  PixPtr out = Degrade(front.get(), back.get(), options);
  EXPECT_NEAR(At(out.get(), 170, 50).g, 255 * 0.8, 3);
  EXPECT_EQ(At(out.get(), 30, 50).g, 255);  // where the back ink was drawn: paper
  EXPECT_EQ(At(out.get(), 15, 50).g, 0);
  // Without a back page the option does nothing.
  out = Degrade(front.get(), nullptr, options);
  EXPECT_EQ(At(out.get(), 170, 50).g, 255);
}

TEST(PageDegradeTest, CurlBendsTextOnlyNearTheBinding) {
  PageDegradeOptions options;
  options.curl = 0.1;
  options.curl_width = 0.25;  // 50 pixels
  for (bool left : {true, false}) {
    SCOPED_TRACE(left);
    options.binding_left = left;
    const double edge = left ? 0 : kWidth - 1;
    const double inside = left ? 100 : 99;
    double dx = 0, dy = 0;
    CurlDisplacement(options, kWidth, kHeight, inside, 10, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    CurlDisplacement(options, kWidth, kHeight, edge, 10, &dx, &dy);
    EXPECT_LT(dy, -5);        // above the middle row the text bends up
    EXPECT_EQ(dx < 0, left);  // and is drawn in towards the bound edge
    CurlDisplacement(options, kWidth, kHeight, edge, 90, &dx, &dy);
    EXPECT_GT(dy, 5);
  }
  // A block near the left binding stretches away from the middle row (its bottom at row 59
  // moves below row 60); a block far from it stays where it was.
  options.binding_left = true;
  PixPtr near = PageWithBlock(0);
  PixPtr out = Degrade(near.get(), nullptr, options);
  EXPECT_LT(At(out.get(), 5, 60).r, 64);
  PixPtr far = PageWithBlock(120);
  out = Degrade(far.get(), nullptr, options);
  EXPECT_EQ(At(out.get(), 125, 60).r, 255);
  EXPECT_EQ(At(out.get(), 125, 59).r, 0);
}

TEST(PageDegradeTest, SameSeedSameScanOtherSeedOtherScan) {
  PixPtr front = PageWithBlock(50);
  PixPtr back = PageWithBlock(100);
  auto make = [&](uint64_t seed) {
    TrainingRandom random(seed);
    const PageDegradeOptions options = RandomPageDegradeOptions(random);
    EXPECT_FALSE(options.Describe().empty());
    return PixPtr(DegradePage(front.get(), back.get(), options, random));
  };
  PixPtr a = make(3), b = make(3), c = make(4);
  l_int32 same = 0;
  pixEqual(a.get(), b.get(), &same);
  EXPECT_TRUE(same);
  pixEqual(a.get(), c.get(), &same);
  EXPECT_FALSE(same);
}

TEST(PageDegradeTest, RandomMixesAlwaysYellowThePaperAndUnevenIt) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    TrainingRandom random(seed);
    const PageDegradeOptions o = RandomPageDegradeOptions(random);
    SCOPED_TRACE(o.Describe());
    EXPECT_GT(o.paper[0], o.paper[2]);
    EXPECT_LT(o.ink[1], 0.3);
    // A stain or strong fall-off of the light is always there.
    double strongest = std::abs(o.light_x);
    for (const PageStain& stain : o.stains) strongest = std::max(strongest, stain.strength);
    EXPECT_GE(strongest, 0.3);
  }
}

}  // namespace
}  // namespace vellacore
