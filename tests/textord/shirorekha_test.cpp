// Head-line splitting: words joined by their head line come apart into characters; text
// without a head line is left alone.
//
// testdata/textord/devanagari.png was rendered once with:
//   pango-view --font="Noto Sans Devanagari 22" --dpi=100 --margin=8 -q -o raw.png
//     --text="भारत समाचार किताब"
//   convert raw.png -colorspace Gray -threshold 50% -define png:bit-depth=1
//     -define png:color-type=0 devanagari.png
// (each command on one line).
#include <gtest/gtest.h>

#include <allheaders.h>

#include <string>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "layout_fixture.h"
#include "textord/shirorekha.h"

namespace vellacore {
namespace {

Pix* ReadFixture(const std::string& name) {
  const std::string path = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/textord/" + name;
  Pix* pix = pixRead(path.c_str());
  if (pix == nullptr || pixGetDepth(pix) == 1) return pix;
  Pix* binary = pixConvertTo1(pix, 128);
  pixDestroy(&pix);
  return binary;
}

int ComponentCount(Pix* pix) {
  Boxa* boxa = pixConnComp(pix, nullptr, 8);
  const int count = boxaGetCount(boxa);
  boxaDestroy(&boxa);
  return count;
}

// Components at least min_height tall (the letters, not the dots and strokes a cut leaves).
int LargeComponentCount(Pix* pix, int min_height) {
  Boxa* boxa = pixConnComp(pix, nullptr, 8);
  int count = 0;
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    count += h >= min_height;
  }
  boxaDestroy(&boxa);
  return count;
}

class ShiroRekhaFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = ReadFixture("devanagari.png");
    ASSERT_NE(page_, nullptr);
    ASSERT_EQ(pixGetDepth(page_), 1);
    l_int32 ink = 0;
    pixCountPixels(page_, &ink, nullptr);
    // Ink is the minority: the polarity was read right.
    ASSERT_GT(ink, 0);
    ASSERT_LT(ink, pixGetWidth(page_) * pixGetHeight(page_) / 2);
  }
  void TearDown() override { pixDestroy(&page_); }
  Pix* page_ = nullptr;
};

TEST_F(ShiroRekhaFixtureTest, StrategiesSplitNothingLessOrMore) {
  const int words = ComponentCount(page_);
  // Three words, each held together by its head line (a dot or vowel sign may float).
  ASSERT_GE(words, 3);
  ASSERT_LE(words, 5);
  ShiroRekhaSplitter none, minimal, maximal;

  EXPECT_FALSE(none.Split(page_, SHIROREKHA_NO_SPLIT));
  EXPECT_EQ(none.split_pix(), nullptr);
  EXPECT_EQ(none.orig_pix(), page_);

  ASSERT_TRUE(maximal.Split(page_, SHIROREKHA_MAXIMAL_SPLIT));
  ASSERT_NE(maximal.split_pix(), nullptr);
  const int maximal_count = ComponentCount(maximal.split_pix());
  // Every word has at least three letters.
  EXPECT_GE(maximal_count, words + 6);
  EXPECT_GE(LargeComponentCount(maximal.split_pix(), 15), 9);

  const bool minimal_split = minimal.Split(page_, SHIROREKHA_MINIMAL_SPLIT);
  const int minimal_count = minimal_split ? ComponentCount(minimal.split_pix()) : words;
  EXPECT_GE(minimal_count, words);
  EXPECT_LE(minimal_count, maximal_count);
  EXPECT_LE(minimal.cut_count(), maximal.cut_count());

  // Splitting only removes ink, and only a little of it (the head line between letters).
  l_int32 before = 0, after = 0;
  pixCountPixels(page_, &before, nullptr);
  pixCountPixels(maximal.split_pix(), &after, nullptr);
  EXPECT_LT(after, before);
  EXPECT_GT(after, before * 9 / 10);
  Pix* added = pixSubtract(nullptr, maximal.split_pix(), page_);
  l_int32 extra = 0;
  pixCountPixels(added, &extra, nullptr);
  pixDestroy(&added);
  EXPECT_EQ(extra, 0);
  // The original stays as it was.
  EXPECT_EQ(ComponentCount(maximal.orig_pix()), words);

  maximal.Clear();
  EXPECT_EQ(maximal.orig_pix(), nullptr);
  EXPECT_EQ(maximal.split_pix(), nullptr);
  EXPECT_EQ(maximal.cut_count(), 0);
}

TEST_F(ShiroRekhaFixtureTest, RecognitionSplitsOnlyInsideTheGivenBlocks) {
  const int width = pixGetWidth(page_), height = pixGetHeight(page_);
  ShiroRekhaSplitter whole;
  ASSERT_TRUE(whole.Split(page_, SHIROREKHA_MAXIMAL_SPLIT));

  struct Case {
    int left, right;  // block columns (page coordinates, the full height)
    bool splits;
  };
  // The left 40 columns hold the first word only; past the right edge there is nothing.
  for (const Case& c :
       {Case{0, width, true}, Case{0, 80, true}, Case{width + 10, width + 50, false}}) {
    BLOCK_LIST blocks;
    BLOCK_IT it(&blocks);
    it.add_to_end(new BLOCK("", true, 0, 0, c.left, 0, c.right, height));
    ShiroRekhaSplitter splitter;
    EXPECT_EQ(splitter.Split(page_, SHIROREKHA_MAXIMAL_SPLIT, &blocks), c.splits)
        << c.left << "-" << c.right;
    if (c.splits) {
      EXPECT_LE(splitter.cut_count(), whole.cut_count());
      EXPECT_EQ(splitter.cut_count() == whole.cut_count(), c.right >= width);
    }
  }
}

// Words found on the unsplit page take the blobs of the split page: more blobs per word,
// the same words, and every new blob inside its word.
TEST_F(ShiroRekhaFixtureTest, WordsTakeTheBlobsOfTheSplitPage) {
  ShiroRekhaSplitter splitter;
  ASSERT_TRUE(splitter.Split(page_, SHIROREKHA_MAXIMAL_SPLIT));
  testing_layout::LayoutRun run;
  ASSERT_TRUE(run.Run(pixClone(page_), PSM_SINGLE_LINE));
  struct WordState {
    TBOX box;
    int blobs;
  };
  auto words_of = [&run]() {
    std::vector<WordState> words;
    BLOCK_IT block_it(run.blocks());
    for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
      ROW_IT row_it(block_it.data()->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        WERD_IT word_it(row_it.data()->word_list());
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          words.push_back({word_it.data()->bounding_box(), word_it.data()->NumBlobs()});
        }
      }
    }
    return words;
  };
  const std::vector<WordState> before = words_of();
  ASSERT_FALSE(before.empty());
  int blobs_before = 0;
  for (const WordState& w : before) blobs_before += w.blobs;

  EXPECT_EQ(RefreshWordBlobs(splitter.split_pix(), run.blocks()), static_cast<int>(before.size()));
  const std::vector<WordState> after = words_of();
  ASSERT_EQ(after.size(), before.size());
  int blobs_after = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_GT(after[i].blobs, before[i].blobs) << "word " << i;
    EXPECT_TRUE(before[i].box.contains(after[i].box)) << "word " << i;
    blobs_after += after[i].blobs;
  }
  // One more blob per cut (a few tiny cut-offs may be too small to trace).
  EXPECT_LE(blobs_after, blobs_before + splitter.cut_count());
  EXPECT_GE(blobs_after, blobs_before + splitter.cut_count() - 2);
  EXPECT_EQ(RefreshWordBlobs(nullptr, run.blocks()), 0);
}

TEST(ShiroRekhaTest, LatinLinesHaveNoHeadLine) {
  // A sans line, and bold monospace whose touching m's make wide arched components.
  for (const char* name : {"line.png", "mono_touch.png"}) {
    Pix* line = ReadFixture(name);
    ASSERT_NE(line, nullptr) << name;
    for (int strategy : {SHIROREKHA_MINIMAL_SPLIT, SHIROREKHA_MAXIMAL_SPLIT}) {
      ShiroRekhaSplitter splitter;
      EXPECT_FALSE(splitter.Split(line, strategy)) << name << " strategy " << strategy;
      EXPECT_EQ(splitter.split_pix(), nullptr) << name;
      EXPECT_EQ(splitter.cut_count(), 0) << name;
    }
    pixDestroy(&line);
  }
}

TEST(ShiroRekhaTest, RejectsWhatItCannotSplit) {
  Pix* grey = pixCreate(40, 20, 8);
  ShiroRekhaSplitter splitter;
  EXPECT_FALSE(splitter.Split(grey, SHIROREKHA_MAXIMAL_SPLIT));
  EXPECT_EQ(splitter.split_pix(), nullptr);
  pixDestroy(&grey);
  Pix* binary = pixCreate(40, 20, 1);
  EXPECT_FALSE(splitter.Split(binary, 7));
  EXPECT_FALSE(splitter.Split(binary, SHIROREKHA_MAXIMAL_SPLIT));  // a blank page
  EXPECT_FALSE(splitter.Split(nullptr, SHIROREKHA_MAXIMAL_SPLIT));
  EXPECT_EQ(splitter.orig_pix(), nullptr);
  pixDestroy(&binary);
}

// Masks drawn as rows of '#' (ink) and '.'.
std::vector<uint8_t> MaskFromArt(const std::vector<std::string>& art) {
  std::vector<uint8_t> mask;
  for (const std::string& row : art) {
    for (char c : row) mask.push_back(c == '#');
  }
  return mask;
}

TEST(ShiroRekhaTest, HeadLineShapes) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    bool found;
    int top, bottom;
  };
  const std::vector<Case> cases = {
      {"flat bar over three letters",
       {"....#.......", "############", "############", ".#...#...#..", ".#...#...#..",
        ".#..##...#..", ".#...#..##..", ".#...#...#..", ".#...#...#..", ".#...#...#.."},
       true,
       1,
       2},
      {"short runs",
       {"..###..###..", ".#####.####.", "##..####..##", "##...##...##", "##...##...##",
        "##...##...##", "##...##...##", "##...##...##", "##...##...##", "##...##...##"},
       false,
       0,
       0},
      {"rounded arches",
       {"..###.####..", ".##########.", "############", "##...##...##", "##...##...##",
        "##...##...##", "##...##...##", "##...##...##", "##...##...##", "##...##...##"},
       false,
       0,
       0},
      {"top bar without letters below",
       {"############", "############", ".....##.....", ".....##.....", ".....##.....",
        ".....##.....", ".....##.....", ".....##.....", ".....##.....", ".....##....."},
       true,
       0,
       1},
      {"separate strokes",
       {"##..##..##..", "##..##..##..", "##..##..##..", "##..##..##..", "##..##..##..",
        "##..##..##..", "##..##..##..", "##..##..##..", "##..##..##..", "##..##..##.."},
       false,
       0,
       0},
      {"solid block",
       {"############", "############", "############", "############", "############",
        "############", "############", "############", "############", "############"},
       false,
       0,
       0},
  };
  for (const Case& c : cases) {
    const int width = static_cast<int>(c.art[0].size()), height = static_cast<int>(c.art.size());
    const HeadLine line = FindHeadLine(MaskFromArt(c.art), width, height);
    EXPECT_EQ(line.found, c.found) << c.name;
    if (c.found && line.found) {
      EXPECT_EQ(line.top, c.top) << c.name;
      EXPECT_EQ(line.bottom, c.bottom) << c.name;
      EXPECT_EQ(line.left, 0) << c.name;
      EXPECT_EQ(line.right, width - 1) << c.name;
    }
  }
}

}  // namespace
}  // namespace vellacore
