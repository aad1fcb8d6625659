// Character extents: the table's trimmed ranges and widths, their effect on the set-wide
// facts, and real measurements of rendered lines in the word-normalised frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ccutil/unicharset.h"
#include "training/charextents.h"
#include "training/fontlist.h"
#include "training/linerenderer.h"

namespace vellacore {
namespace {

const char kCharset[] =
    "6\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\nx 3 Latin 3\n"
    "H 5 Latin 4\np 3 Latin 5\n";

// Loads a set from its text form, line by line as from a file.
bool LoadSet(const std::string& text, UnicharSet* set) {
  size_t pos = 0;
  return set->load_from_lines([&](char* buffer, int size) -> char* {
    if (pos >= text.size()) return nullptr;
    const size_t end = std::min(text.find('\n', pos), text.size() - 1);
    const std::string line = text.substr(pos, end - pos + 1);
    pos = end + 1;
    snprintf(buffer, size, "%s", line.c_str());
    return buffer;
  });
}

TEST(CharExtentTableTest, TrimmedRangesWidthsAndSetFacts) {
  UnicharSet set;
  ASSERT_TRUE(LoadSet(kCharset, &set));
  ASSERT_FALSE(set.top_bottom_useful());
  CharExtentTable table(set.size(), 0.1);
  // x: tops 186..195 with one wild outlier each way; the 10 % trim drops them.
  for (int i = 0; i < 10; ++i) table.Add(3, {64, 186 + i, 120 + 2 * (i % 2)});
  table.Add(3, {64, 40, 121});
  table.Add(3, {64, 250, 121});
  for (int i = 0; i < 5; ++i) table.Add(4, {64 - i, 240 + i, 170});
  table.Add(5, {10, 190, 130});  // too few measurements: p stays unknown
  table.Add(99, {0, 0, 0});      // outside the set: ignored
  EXPECT_EQ(table.Count(3), 12);
  EXPECT_EQ(table.Count(99), 0);
  EXPECT_EQ(table.Apply(&set, 3), 2);
  int min_bottom, max_bottom, min_top, max_top;
  set.get_top_bottom(3, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(min_bottom, 64);
  EXPECT_EQ(max_bottom, 64);
  EXPECT_EQ(min_top, 186);
  EXPECT_EQ(max_top, 195);
  set.get_top_bottom(4, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(min_bottom, 60);
  EXPECT_EQ(max_top, 244);
  set.get_top_bottom(5, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(min_top, 0);
  EXPECT_EQ(max_top, 255);
  float width, width_sd;
  set.get_width_stats(4, &width, &width_sd);
  EXPECT_FLOAT_EQ(width, 170.0f);
  EXPECT_FLOAT_EQ(width_sd, 0.0f);
  set.get_width_stats(3, &width, &width_sd);
  EXPECT_NEAR(width, 121.0f, 0.01f);
  EXPECT_GT(width_sd, 0.5f);
  // The ranges switch the set-wide facts on, and survive the text form.
  EXPECT_TRUE(set.top_bottom_useful());
  EXPECT_TRUE(set.has_x_height());
  UnicharSet reread;
  ASSERT_TRUE(LoadSet(set.save_to_string(), &reread));
  EXPECT_TRUE(reread.top_bottom_useful());
  reread.get_top_bottom(3, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(max_top, 195);
  // Padding widens both ends, clipped to the frame.
  UnicharSet padded;
  ASSERT_TRUE(LoadSet(kCharset, &padded));
  CharExtentTable pad_table(padded.size(), 0.0, 8);
  for (int i = 0; i < 3; ++i) pad_table.Add(4, {60, 250, 170});
  EXPECT_EQ(pad_table.Apply(&padded), 1);
  padded.get_top_bottom(4, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(min_bottom, 52);
  EXPECT_EQ(max_bottom, 68);
  EXPECT_EQ(min_top, 242);
  EXPECT_EQ(max_top, 255);
}

// Rendered lines read through layout: an x-height letter tops out near 192, a capital well
// above, and a descender reaches far below the baseline at 64.
TEST(CharExtentReaderTest, MeasuresInTheNormalisedFrame) {
  FontFace face;
  face.family = "DejaVu Sans";
  face.split = "train";
  LineRenderer renderer;
  if (!renderer.FaceAvailable(face)) GTEST_SKIP() << "DejaVu Sans is not installed";
  CharExtentReader reader(std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata", "eng");
  ASSERT_TRUE(reader.ok());
  struct Case {
    const char* text;
    int min_bottom, max_bottom, min_top, max_top;
  } cases[] = {
      {"x", 56, 72, 180, 204},
      {"H", 56, 72, 220, 255},
      {"p", 0, 30, 180, 204},
  };
  for (const Case& c : cases) {
    LineRenderOptions options;
    options.point_size = 14;
    options.margin_x = options.margin_y = -1;
    RenderedLine line;
    ASSERT_EQ(renderer.Render(std::string("Hxdp ") + c.text + " Hxdp", face, options, &line),
              LineRenderStatus::kOk);
    CharExtent extent;
    ASSERT_TRUE(reader.ReadLine(line.image, options.dpi, &extent)) << c.text;
    EXPECT_GE(extent.bottom, c.min_bottom) << c.text;
    EXPECT_LE(extent.bottom, c.max_bottom) << c.text;
    EXPECT_GE(extent.top, c.min_top) << c.text;
    EXPECT_LE(extent.top, c.max_top) << c.text;
    EXPECT_GT(extent.width, 0) << c.text;
  }
}

}  // namespace
}  // namespace vellacore
