// Underlines: separated from the letters they touch while rows are measured, then restored
// into the characters above them.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <iterator>
#include <string>
#include <utility>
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

// Blob boxes (left, bottom, width, height) of a line of prose with a formula in it, "If
// CRC_u(M(x),v(x)) for some initial value v(x) is known, it is possible to": the brackets are
// twice the height of the x-height letters.
struct BlobSpec {
  int left, bottom, width, height;
};
const BlobSpec kFormulaLine[] = {
      {158, 16, 13, 28}, {174, 16, 13, 29}, {208, 15, 25, 30}, {237, 15, 29, 29},
      {267, 15, 26, 30}, {296, 9, 17, 13}, {322, 1, 11, 50}, {338, 16, 41, 28}, {385, 6, 9, 41},
      {398, 16, 20, 18}, {423, 6, 9, 41}, {440, 8, 5, 12}, {456, 16, 18, 18}, {481, 6, 9, 41},
      {494, 16, 21, 18}, {519, 6, 10, 41}, {534, 1, 11, 50}, {574, 16, 13, 29}, {586, 15, 19, 20},
      {607, 16, 14, 18}, {644, 15, 13, 20}, {660, 15, 19, 20}, {681, 16, 33, 18},
      {715, 15, 17, 20}, {755, 16, 9, 18}, {766, 16, 21, 18}, {789, 16, 9, 18}, {801, 16, 12, 25},
      {817, 16, 9, 18}, {829, 15, 19, 20}, {849, 16, 10, 29}, {881, 16, 20, 18},
      {901, 16, 19, 19}, {922, 16, 9, 29}, {933, 15, 21, 19}, {956, 15, 17, 20},
      {996, 15, 18, 19}, {1020, 6, 9, 41}, {1033, 16, 21, 18}, {1058, 6, 10, 41},
      {1094, 16, 9, 18}, {1105, 15, 14, 20}, {1142, 16, 20, 29}, {1164, 16, 21, 18},
      {1187, 15, 19, 20}, {1206, 16, 29, 18}, {1237, 16, 21, 18}, {1262, 8, 5, 12},
      {1294, 16, 9, 18}, {1305, 16, 13, 25}, {1342, 16, 9, 18}, {1354, 15, 13, 20},
      {1391, 8, 20, 26}, {1415, 16, 18, 19}, {1436, 15, 13, 20}, {1452, 15, 14, 20},
      {1469, 16, 9, 18}, {1480, 16, 20, 29}, {1503, 16, 9, 29}, {1514, 15, 17, 20},
      {1554, 16, 12, 25}, {1570, 16, 18, 19},
};

// A repeated set is one small character many times over: neither letters of a word that are
// small only beside tall brackets, nor a run of like letters beside the row's other text.
TEST(LeaderDotsTest, LettersBesideTallCharactersAreNoRepeatedSet) {
  struct Case {
    const char* what;
    std::vector<BlobSpec> blobs;
    int sets;
    int in_sets;  // blobs carrying a set id
  };
  const std::vector<BlobSpec> formula(std::begin(kFormulaLine), std::end(kFormulaLine));
  std::vector<BlobSpec> formula_leader = formula;
  for (int i = 0; i < 10; ++i) formula_leader.push_back({1600 + i * 16, 16, 5, 5});
  formula_leader.push_back({1780, 16, 20, 29});  // a page number
  // "(uuuuu) letter": five identical x-height blobs between brackets, then a word.
  std::vector<BlobSpec> alike = {{0, -10, 10, 60}};
  for (int i = 0; i < 5; ++i) alike.push_back({13 + i * 23, 0, 20, 20});
  alike.push_back({128, -10, 10, 60});
  int x = 160;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{
           {9, 30}, {17, 20}, {9, 28}, {9, 28}, {17, 20}, {12, 20}}) {
    alike.push_back({x, 0, w, h});
    x += w + 3;
  }
  std::vector<BlobSpec> rule = alike;  // the same row after a rule of dashes
  for (int i = 0; i < 8; ++i) rule.push_back({320 + i * 19, 8, 15, 4});
  const Case cases[] = {
      {"formula line", formula, 0, 0},
      {"formula line with a dot leader", formula_leader, 1, 10},
      {"like letters between brackets", alike, 0, 0},
      {"like letters between brackets, then a rule of dashes", rule, 1, 8},
  };
  for (const Case& c : cases) {
    TO_BLOCK to_block;
    TO_ROW* row = nullptr;
    for (const BlobSpec& b : c.blobs) {
      const TBOX box(b.left, b.bottom, b.left + b.width, b.bottom + b.height);
      BLOBNBOX* blob = new BLOBNBOX(C_BLOB::FakeBlob(box));
      if (row == nullptr) {
        row = new TO_ROW(blob, box.top(), box.bottom(), 36);
      } else {
        row->add_blob(blob, box.top(), box.bottom(), 36);
      }
    }
    TO_ROW_IT(to_block.get_rows()).add_to_end(row);
    EXPECT_EQ(MarkRepeatedSets(row, 36), c.sets) << c.what;
    int in_sets = 0;
    BLOBNBOX_IT it(row->blob_list());
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      if (it.data()->repeated_set() == 0) continue;
      ++in_sets;
      EXPECT_LE(it.data()->bounding_box().height(), 5) << c.what;
    }
    EXPECT_EQ(in_sets, c.in_sets) << c.what;
  }
}

}  // namespace
}  // namespace vellacore
