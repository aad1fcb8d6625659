// Underlines: separated from the letters they touch while rows are measured, then restored
// into the characters above them.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <string>
#include <vector>

#include "ccutil/globalparams.h"
#include "layout_fixture.h"
#include "textord/baselinedetect.h"
#include "textord/edgblob.h"
#include "textord/fpchop.h"
#include "textord/underlin.h"

namespace vellacore {
namespace {

using testing_layout::LayoutRun;
using testing_layout::ReadBinary;
using testing_layout::RowRecord;

struct Fixture {
  const char* name;
  // The drawn underline in image coordinates (inclusive).
  int left, top, right, bottom;
  std::vector<int> letters;  // blobs per word
  bool xheight_defined;      // enough letters without descenders to fix the baseline
};

const Fixture kFixtures[] = {
    {"underlined.png", 18, 60, 160, 63, {5}, false},             // "Boggy"
    {"underlined_words.png", 18, 60, 352, 63, {5, 5, 5}, true},  // "Boggy hedge" + "plain"
};

Pix* WithoutUnderline(const Fixture& f) {
  Pix* pix = ReadBinary(f.name);
  if (pix != nullptr) {
    pixRasterop(pix, f.left, f.top, f.right - f.left + 1, f.bottom - f.top + 1, PIX_CLR, nullptr, 0,
                0);
  }
  return pix;
}

struct Layout {
  std::vector<RowRecord> rows;
  float xheight = 0.0f;
  int underlines = 0;
};

Layout RunLayout(Pix* pix, PageSegMode mode) {
  Layout out;
  LayoutRun run;
  if (!run.Run(pix, mode)) return out;
  int blocks = 0;
  out.rows = run.Rows(&blocks);
  TO_BLOCK_IT it(run.to_blocks());
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    out.underlines += it.data()->underlines.length();
    TO_ROW_IT row_it(it.data()->get_rows());
    if (!row_it.empty()) out.xheight = row_it.data()->xheight;
  }
  return out;
}

TEST(UnderlineTest, UnderlinedWordsMeasureAsWithoutTheUnderline) {
  for (const Fixture& f : kFixtures) {
    for (PageSegMode mode : {PSM_BLOCK, PSM_SINGLE_LINE}) {
      const std::string where = std::string(f.name) + " mode " + std::to_string(mode);
      const Layout underlined = RunLayout(ReadBinary(f.name), mode);
      const Layout plain = RunLayout(WithoutUnderline(f), mode);
      ASSERT_EQ(underlined.rows.size(), 1u) << where;
      ASSERT_EQ(plain.rows.size(), 1u) << where;
      EXPECT_EQ(underlined.rows[0].blob_counts, f.letters) << where;
      EXPECT_EQ(plain.rows[0].blob_counts, f.letters) << where;
      if (f.xheight_defined) {
        EXPECT_NEAR(underlined.xheight, plain.xheight, 1.0) << where;
      }
      EXPECT_EQ(underlined.underlines, 0) << where << ": every underline is restored";
      ASSERT_EQ(underlined.rows[0].words.size(), plain.rows[0].words.size()) << where;
      for (size_t w = 0; w < plain.rows[0].words.size(); ++w) {
        const testing_layout::BoxRecord& a = underlined.rows[0].words[w];
        const testing_layout::BoxRecord& b = plain.rows[0].words[w];
        EXPECT_NEAR(a.left, b.left, 1) << where << " word " << w;
        EXPECT_NEAR(a.right, b.right, 1) << where << " word " << w;
        EXPECT_NEAR(a.top, b.top, 1) << where << " word " << w;
      }
    }
  }
}

TEST(UnderlineTest, WithoutRestoringTheUnderlineStaysOutOfTheWords) {
  const Fixture& f = kFixtures[1];
  textord_restore_underlines = false;
  const Layout layout = RunLayout(ReadBinary(f.name), PSM_BLOCK);
  textord_restore_underlines = true;
  ASSERT_EQ(layout.rows.size(), 1u);
  EXPECT_EQ(layout.rows[0].blob_counts, f.letters);
  EXPECT_EQ(layout.underlines, 1);
}

// Masks drawn as rows of '#' and '.', the last row at y = 0.
C_BLOB* BlobFromArt(const std::vector<std::string>& art) {
  const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) mask[static_cast<size_t>(r) * w + c] = art[r][c] == '#';
  }
  C_BLOB_LIST blobs;
  BlobsFromMask(mask, w, h, 0, 0, &blobs);
  return MergeBlobList(&blobs);
}

TEST(UnderlineTest, ProjectionTellsUnderlinesFromText) {
  // Two letters standing on a line 2 px thick; the second has a descender through the line.
  const std::vector<std::string> underlined = {
      "####......####......",  //
      "#..#......#..#......",  //
      "#..#......#..#......",  //
      "####......####......",  //
      "####################",  // y = 3
      "####################",  // y = 2
      "...........#........",  //
      "...........#........",  // y = 0
  };
  const std::vector<std::string> rule = {"####################", "####################"};
  const std::vector<std::string> letters = {
      "####...####.",
      "#..#...#..#.",
      "#..#...#..#.",
      "####...####.",
  };
  struct Case {
    const std::vector<std::string>* art;
    float baseline;
    UnderlineTest::Kind kind;
    int bottom, top;
  };
  const Case cases[] = {
      {&underlined, 4.0f, UnderlineTest::kUnderlinedText, 2, 4},
      {&rule, 2.0f, UnderlineTest::kUnderline, 0, 2},
      {&letters, 0.0f, UnderlineTest::kNone, 0, 0},
      // A bar in the body of the line (a strike-through) is no underline.
      {&rule, -6.0f, UnderlineTest::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    C_BLOB* blob = BlobFromArt(*c.art);
    ASSERT_NE(blob, nullptr);
    const UnderlineTest test = TestUnderline(blob, c.baseline, 6.0f);
    EXPECT_EQ(test.kind, c.kind) << c.art->size() << " rows, baseline " << c.baseline;
    if (c.kind != UnderlineTest::kNone) {
      EXPECT_EQ(test.bottom, c.bottom);
      EXPECT_EQ(test.top, c.top);
    }
    delete blob;
  }
  // Splitting: two letters (the descender keeps its crossing), and the line without them.
  C_BLOB* blob = BlobFromArt(underlined);
  const UnderlineTest test = TestUnderline(blob, 4.0f, 6.0f);
  C_BLOB_LIST pieces;
  C_BLOB* line = SplitUnderlinedText(blob, test, &pieces);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->area(), 2 * 19);
  ASSERT_EQ(pieces.length(), 2);
  C_BLOB_IT it(&pieces);
  EXPECT_EQ(it.data()->bounding_box(), TBOX(0, 4, 4, 8));
  it.forward();
  EXPECT_EQ(it.data()->bounding_box(), TBOX(10, 0, 14, 8));
  delete line;
}

// The size filter moves blobs between its lists while walking them: a page whose first
// blob is oversize and which has a solid blob of text height must keep every list intact.
TEST(UnderlineTest, SizeFilterKeepsItsListsIntactWhenTheFirstBlobIsOversize) {
  auto ring = [](int left, int width, int height) {
    std::vector<std::string> art(height, "#" + std::string(width - 2, '.') + "#");
    art.front() = art.back() = std::string(width, '#');
    C_BLOB* blob = BlobFromArt(art);
    blob->move(IPOINT(left, 0));
    return blob;
  };
  BLOCK block("", true, 0, 0, 0, 0, 2000, 100);
  TO_BLOCK to_block(&block);
  BLOBNBOX_IT it(&to_block.blobs);
  it.add_to_end(new BLOBNBOX(ring(0, 600, 30)));  // wider than 8 text sizes
  for (int i = 0; i < 8; ++i) it.add_to_end(new BLOBNBOX(ring(700 + i * 30, 20, 30)));
  it.add_to_end(new BLOBNBOX(C_BLOB::FakeBlob(TBOX(1000, 0, 1005, 30))));  // solid bar
  const float size = SortBlobsBySize(&to_block, BlobFilterParams());
  EXPECT_NEAR(size, 30.0f, 1.0f);
  EXPECT_EQ(to_block.blobs.length(), 9);
  EXPECT_EQ(to_block.large_blobs.length(), 1);
  EXPECT_EQ(to_block.small_blobs.length(), 0);
}

// Leaders: runs of at least four evenly spaced small blobs of one size in a row of text.
TEST(LeaderDotsTest, EvenRunsOfSmallBlobsBecomeOneRepeatedSet) {
  struct Case {
    const char* what;
    std::vector<int> dot_gaps;  // gaps between consecutive 5 x 5 dots after the letters
    int sets;
    int dots_in_set;
  };
  const Case cases[] = {
      {"leader", {11, 11, 11, 11, 11, 11, 11, 11, 11}, 1, 10},
      {"close pair before a leader", {2, 11, 11, 11, 11, 11, 11}, 1, 7},
      {"ellipsis", {4, 4}, 0, 0},
      {"scattered dots", {5, 14, 30, 9, 22}, 0, 0},
  };
  for (const Case& c : cases) {
    TO_BLOCK to_block;
    TO_ROW* row = nullptr;
    int x = 0;
    auto add = [&](int width, int height) {
      BLOBNBOX* blob = new BLOBNBOX(C_BLOB::FakeBlob(TBOX(x, 0, x + width, height)));
      if (row == nullptr) {
        row = new TO_ROW(blob, height, 0, 40);
      } else {
        row->add_blob(blob, height, 0, 40);
      }
      x += width;
    };
    for (int i = 0; i < 6; ++i) {  // a word of letters
      add(20, 30);
      x += 3;
    }
    x += 20;
    add(5, 5);
    for (int gap : c.dot_gaps) {
      x += gap;
      add(5, 5);
    }
    x += 20;
    add(20, 30);  // a page number
    TO_ROW_IT(to_block.get_rows()).add_to_end(row);
    EXPECT_EQ(MarkRepeatedSets(row, 40), c.sets) << c.what;
    int in_set = 0;
    BLOBNBOX_IT it(row->blob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      if (it.data()->repeated_set() != 0) {
        ++in_set;
        EXPECT_EQ(it.data()->bounding_box().height(), 5) << c.what;
      }
    }
    EXPECT_EQ(in_set, c.dots_in_set) << c.what;
  }
}

}  // namespace
}  // namespace vellacore
