// Tests of the line renderer: ink where the text is, determinism, resolution,
// letter spacing, horizontal scale, underlines, script marks, code spans, and refusal of text a face cannot show.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>

#include "training/linerenderer.h"

// Font libraries keep process-wide caches that are never freed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libcairo\n"
         "leak:libharfbuzz\nleak:libfreetype\nleak:libpixman\n";
}

namespace vellacore {
namespace {

FontFace DejaVuSans() {
  FontFace face;
  face.family = "DejaVu Sans";
  face.split = "train";
  return face;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!renderer_.FaceAvailable(DejaVuSans())) GTEST_SKIP() << "DejaVu Sans is not installed";
  }
  RenderedLine Render(const std::string& text, const LineRenderOptions& options) {
    RenderedLine line;
    EXPECT_EQ(renderer_.Render(text, DejaVuSans(), options, &line), LineRenderStatus::kOk);
    return line;
  }
  LineRenderer renderer_;
};

int DarkPixels(Pix* pix, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, pixGetHeight(pix)); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, pixGetWidth(pix)); ++x) {
      l_uint32 value;
      pixGetPixel(pix, x, y, &value);
      count += value < 128;
    }
  }
  return count;
}

TEST_F(RendererTest, InkLiesInsideTheCharacterBoxes) {
  LineRenderOptions options;
  options.margin_x = 10;
  options.margin_y = 6;
  RenderedLine line = Render("Hamburg 1234", options);
  ASSERT_NE(line.image, nullptr);
  ASSERT_EQ(pixGetDepth(line.image), 8);
  EXPECT_EQ(line.text, "Hamburg 1234");
  // Eleven visible characters, the space has no box.
  ASSERT_EQ(line.boxes.size(), 11u);
  EXPECT_EQ(line.boxes.front().text, "H");
  EXPECT_EQ(line.boxes.back().text, "4");
  const int total = DarkPixels(line.image, 0, 0, pixGetWidth(line.image), pixGetHeight(line.image));
  ASSERT_GT(total, 100);
  int inside = 0;
  for (const CharBox& box : line.boxes) {
    const int dark = DarkPixels(line.image, box.left, box.top, box.right, box.bottom);
    EXPECT_GT(dark, 0) << box.text;
    inside += dark;
    EXPECT_LT(box.left, box.right);
  }
  // Boxes may overlap by a pixel; every dark pixel is in some box.
  EXPECT_GE(inside, total);
  // The margins stay paper.
  EXPECT_EQ(DarkPixels(line.image, 0, 0, 8, pixGetHeight(line.image)), 0);
  EXPECT_EQ(DarkPixels(line.image, 0, 0, pixGetWidth(line.image), 4), 0);
  // Boxes run left to right, and the baseline lies under the bottom of "H".
  for (size_t i = 1; i < line.boxes.size(); ++i) {
    EXPECT_GT(line.boxes[i].left, line.boxes[i - 1].left);
  }
  EXPECT_NEAR(line.baseline, line.boxes.front().bottom, 2);
  // The line's region holds all the ink, sits inside the margins and reaches
  // from the first to the last character.
  const PixelBox& region = line.region;
  EXPECT_EQ(DarkPixels(line.image, region.left, region.top, region.right, region.bottom), total);
  EXPECT_GE(region.left, 10);
  EXPECT_GE(region.top, 6);
  EXPECT_LE(region.right, pixGetWidth(line.image) - 10);
  EXPECT_LE(region.bottom, pixGetHeight(line.image) - 6);
  EXPECT_LE(region.left, line.boxes.front().left);
  EXPECT_GE(region.right, line.boxes.back().right);
  EXPECT_LT(region.top, line.boxes.front().top);  // the font's ascent is above the "H"
}

TEST_F(RendererTest, SameInputGivesTheSameImage) {
  LineRenderOptions options;
  options.letter_spacing = 0.05;
  RenderedLine first = Render("Deterministic (1997) — ok", options);
  RenderedLine second = Render("Deterministic (1997) — ok", options);
  l_int32 same = 0;
  ASSERT_EQ(pixEqual(first.image, second.image, &same), 0);
  EXPECT_TRUE(same);
}

TEST_F(RendererTest, ResolutionAndSpacingScaleTheImage) {
  LineRenderOptions low;
  low.dpi = 150;
  LineRenderOptions high = low;
  high.dpi = 300;
  RenderedLine small = Render("Resolution", low);
  RenderedLine large = Render("Resolution", high);
  EXPECT_NEAR(pixGetHeight(large.image), 2.0 * pixGetHeight(small.image), 3);
  EXPECT_NEAR(pixGetWidth(large.image), 2.0 * pixGetWidth(small.image), 6);

  LineRenderOptions spaced = high;
  spaced.letter_spacing = 0.2;
  RenderedLine wide = Render("Resolution", spaced);
  // Ten letters gain 0.2 em each (12 pt at 300 dpi is 50 px to the em).
  const double expected = pixGetWidth(large.image) + 10 * 0.2 * 50;
  EXPECT_NEAR(pixGetWidth(wide.image), expected, 12);
}

TEST_F(RendererTest, HorizontalScaleNarrowsTheTextAndItsBoxes) {
  LineRenderOptions options;
  options.margin_x = 10;
  options.margin_y = 6;
  RenderedLine plain = Render("Hamburg 1234", options);
  options.horizontal_scale = 0.7;
  RenderedLine narrow = Render("Hamburg 1234", options);
  ASSERT_NE(narrow.image, nullptr);
  EXPECT_EQ(pixGetHeight(narrow.image), pixGetHeight(plain.image));
  const int plain_ink = plain.region.right - plain.region.left;
  const int narrow_ink = narrow.region.right - narrow.region.left;
  EXPECT_NEAR(narrow_ink, 0.7 * plain_ink, 3);
  EXPECT_NEAR(pixGetWidth(narrow.image) - 20, 0.7 * (pixGetWidth(plain.image) - 20), 3);
  // The boxes and the region still hold all the ink, and the margins stay paper.
  const int total =
      DarkPixels(narrow.image, 0, 0, pixGetWidth(narrow.image), pixGetHeight(narrow.image));
  ASSERT_GT(total, 100);
  int inside = 0;
  ASSERT_EQ(narrow.boxes.size(), plain.boxes.size());
  for (const CharBox& box : narrow.boxes) {
    inside += DarkPixels(narrow.image, box.left, box.top, box.right, box.bottom);
  }
  EXPECT_GE(inside, total);
  const PixelBox& region = narrow.region;
  EXPECT_EQ(DarkPixels(narrow.image, region.left, region.top, region.right, region.bottom), total);
  EXPECT_EQ(DarkPixels(narrow.image, 0, 0, 8, pixGetHeight(narrow.image)), 0);
  const int width = pixGetWidth(narrow.image);
  EXPECT_EQ(DarkPixels(narrow.image, width - 8, 0, width, pixGetHeight(narrow.image)), 0);
}

TEST_F(RendererTest, UnderlineDarkensARowBelowTheBaseline) {
  LineRenderOptions options;
  options.margin_x = 20;
  options.margin_y = 30;
  RenderedLine plain = Render("acre oven", options);
  options.underline = true;
  options.underline_offset = 0.15;
  options.underline_thickness = 3;
  RenderedLine ruled = Render("acre oven", options);
  const int row = ruled.baseline + 8;  // 0.15 em of 50 px, inside the 3-px rule
  const int width = pixGetWidth(ruled.image);
  EXPECT_EQ(DarkPixels(plain.image, 0, row, width, row + 1), 0);
  EXPECT_GT(DarkPixels(ruled.image, 0, row, width, row + 1), width / 2);
}

// "x2 x2 x2" with the second 2 raised and the third lowered: the marks leave the text, the
// script digits are smaller than the plain one and sit above or below it.
TEST_F(RendererTest, ScriptMarksRaiseAndLowerSmallerText) {
  LineRenderOptions options;
  options.margin_y = 30;
  const std::string marked = std::string("x2 x") + kSuperscriptMark + "2" + kScriptEndMark + " x" +
                             kSubscriptMark + "2";
  RenderedLine line = Render(marked, options);
  EXPECT_EQ(line.text, "x2 x2 x2");
  ASSERT_EQ(line.boxes.size(), 6u);
  const CharBox& plain = line.boxes[1];
  const CharBox& super = line.boxes[3];
  const CharBox& sub = line.boxes[5];
  for (const CharBox* box : {&plain, &super, &sub}) EXPECT_EQ(box->text, "2");
  EXPECT_LT(super.bottom - super.top, plain.bottom - plain.top);
  EXPECT_LT(sub.bottom - sub.top, plain.bottom - plain.top);
  EXPECT_LT(super.top, plain.top);
  EXPECT_LT(super.bottom, plain.bottom - 5);
  EXPECT_GT(sub.bottom, plain.bottom);
}

// "iiii iiii" with the second word marked as code: in the monospaced family its narrow letters
// take full cells, so it is wider than the first; without a code family both are alike.
// A code family that is not installed is refused rather than substituted.
TEST_F(RendererTest, CodeSpansAreDrawnInTheCodeFamily) {
  FontFace mono;
  mono.family = "DejaVu Sans Mono";
  if (!renderer_.FaceAvailable(mono)) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  const std::string marked = std::string("iiii ") + kCodeMark + "iiii" + kScriptEndMark;
  auto word_widths = [](const RenderedLine& line) {
    EXPECT_EQ(line.boxes.size(), 8u);
    if (line.boxes.size() != 8u) return std::pair<int, int>(0, 0);
    return std::pair<int, int>(line.boxes[3].right - line.boxes[0].left,
                               line.boxes[7].right - line.boxes[4].left);
  };
  LineRenderOptions options;
  const RenderedLine plain = Render(marked, options);
  EXPECT_EQ(plain.text, "iiii iiii");
  const auto [plain_first, plain_second] = word_widths(plain);
  EXPECT_NEAR(plain_first, plain_second, 2);
  options.code_family = mono.family;
  const RenderedLine code = Render(marked, options);
  EXPECT_EQ(code.text, "iiii iiii");
  const auto [first, second] = word_widths(code);
  EXPECT_NEAR(first, plain_first, 2);
  EXPECT_GT(second, first * 3 / 2);

  options.code_family = "No Such Family Anywhere";
  RenderedLine refused;
  EXPECT_EQ(renderer_.Render(marked, DejaVuSans(), options, &refused),
            LineRenderStatus::kFontMissing);
}

// An italic span leans: its upright strokes ("l") take wider boxes than the plain ones.
TEST_F(RendererTest, ItalicSpansLean) {
  LineRenderOptions options;
  const RenderedLine line =
      Render(std::string("ll ") + kItalicMark + "ll" + kScriptEndMark + " ll", options);
  EXPECT_EQ(line.text, "ll ll ll");
  ASSERT_EQ(line.boxes.size(), 6u);
  const int plain = line.boxes[0].right - line.boxes[0].left;
  EXPECT_GT(line.boxes[2].right - line.boxes[2].left, plain + 2);
  EXPECT_NEAR(line.boxes[4].right - line.boxes[4].left, plain, 1);
}

// Folding works on the drawn text: marks neither keep a space at an end nor double one.
TEST(FoldLineSpacesTest, FoldsSpacesAcrossSpanMarks) {
  const std::string code = kCodeMark, end = kScriptEndMark, super = kSuperscriptMark;
  const struct {
    std::string text, folded;
  } cases[] = {
      {"  two   words\t ", "two words"},
      {code + "   fun:x  " + end, code + "fun:x" + end},
      {"a " + code + " b " + end + " c", "a " + code + "b " + end + "c"},
      {"x" + super + "2" + end + " = 4  ", "x" + super + "2" + end + " = 4"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldLineSpaces(c.text), c.folded) << c.text;
}

TEST_F(RendererTest, RefusesTextTheFaceCannotShow) {
  RenderedLine line;
  const LineRenderOptions options;
  // Characters outside the face (Pango would borrow them from another font).
  EXPECT_EQ(renderer_.Render("price \xE6\xBC\xA2\xE5\xAD\x97", DejaVuSans(), options, &line),
            LineRenderStatus::kFallback);
  EXPECT_EQ(line.image, nullptr);
  EXPECT_EQ(renderer_.Render("two\nlines", DejaVuSans(), options, &line),
            LineRenderStatus::kFallback);
  EXPECT_EQ(renderer_.Render("   ", DejaVuSans(), options, &line), LineRenderStatus::kEmpty);
  FontFace missing;
  missing.family = "No Such Family Anywhere";
  EXPECT_FALSE(renderer_.FaceAvailable(missing));
  EXPECT_EQ(renderer_.Render("text", missing, options, &line), LineRenderStatus::kFontMissing);
}

}  // namespace
}  // namespace vellacore
