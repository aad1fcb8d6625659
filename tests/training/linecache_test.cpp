// Tests of the line cache: records survive the round trip exactly, raw
// appending keeps them, and damaged or unfinished files are refused.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "training/linecache.h"

namespace vellacore {
namespace {

// Writes generated line records to cache files and reads them back, checking order, access by
// index, image conversion, region cutting and the refusal of bad data. Each test gets its own
// directory from SetUp, and TearDown deletes it with everything inside. Record builds a record
// from a seed alone, so a test can rebuild the expected value at any time and hand both to
// ExpectSame instead of keeping copies. A writer has to be closed before its file can be opened
// for reading.
class LineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart when several processes run at once in the
    // shared temporary directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("vellacore-linecache-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static LineRecord Record(int seed) {
    LineRecord record;
    record.text = "Line “" + std::to_string(seed) + "” — 12.5%";
    record.font = seed % 2 ? "DejaVu Serif Bold" : "FreeMono";
    record.dpi = 150 + seed;
    record.width = 17 + seed;
    record.height = 9;
    record.region.left = seed + 1;
    record.region.top = 2;
    record.region.right = seed + 12;
    record.region.bottom = 7;
    record.baseline = 6;
    for (int i = 0; i < record.width * record.height; ++i) {
      // 37 is odd, so the values repeat only after 256 pixels. The records used here have 153 (17
      // x 9) to 234 (26 x 9) pixels, all different within a record, so a shifted or swapped pixel
      // cannot go unnoticed.
      record.pixels.push_back(static_cast<uint8_t>((i * 37 + seed) % 256));
    }
    CharBox box;
    box.text = "L";
    box.left = seed;
    box.top = 1;
    box.right = seed + 5;
    box.bottom = 8;
    record.boxes.push_back(box);
    return record;
  }

  static void ExpectSame(const LineRecord& a, const LineRecord& b) {
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.font, b.font);
    EXPECT_EQ(a.dpi, b.dpi);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.region.left, b.region.left);
    EXPECT_EQ(a.region.top, b.region.top);
    EXPECT_EQ(a.region.right, b.region.right);
    EXPECT_EQ(a.region.bottom, b.region.bottom);
    EXPECT_EQ(a.baseline, b.baseline);
    EXPECT_EQ(a.pixels, b.pixels);
    // A fatal check, because the loop below indexes both vectors by the size of the first. It
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.boxes.size(), b.boxes.size());
    for (size_t i = 0; i < a.boxes.size(); ++i) {
      EXPECT_EQ(a.boxes[i].text, b.boxes[i].text);
      EXPECT_EQ(a.boxes[i].left, b.boxes[i].left);
      EXPECT_EQ(a.boxes[i].right, b.boxes[i].right);
      EXPECT_EQ(a.boxes[i].top, b.boxes[i].top);
      EXPECT_EQ(a.boxes[i].bottom, b.boxes[i].bottom);
    }
  }

  std::filesystem::path dir_;
};

TEST_F(LineCacheTest, RecordsRoundTripInOrderAndByIndex) {
  LineCacheWriter writer;
  ASSERT_TRUE(writer.Open(Path("a.vlc")));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(writer.Write(Record(i)));
  ASSERT_TRUE(writer.Close());

  LineCacheReader reader;
  ASSERT_TRUE(reader.Open(Path("a.vlc")));
  ASSERT_EQ(reader.size(), 5u);
  LineRecord record;
  // Out of order on purpose: each read has to find its record through the index, not by following
  // the previous one.
  for (int i : {4, 0, 2, 1, 3}) {
    ASSERT_TRUE(reader.Read(i, &record));
    ExpectSame(record, Record(i));
  }
  EXPECT_FALSE(reader.Read(5, &record));

  // Appending copies records unchanged after the writer's own.
  LineCacheWriter joined;
  ASSERT_TRUE(joined.Open(Path("b.vlc")));
  ASSERT_TRUE(joined.Write(Record(9)));
  // The reader has already been used for scattered reads, yet all five of its records must be
  // copied. Behind the writer's own record, index i of the source becomes i + 1, so Record(4) is
  // found at 5.
  ASSERT_TRUE(joined.Append(&reader));
  ASSERT_TRUE(joined.Close());
  LineCacheReader both;
  ASSERT_TRUE(both.Open(Path("b.vlc")));
  ASSERT_EQ(both.size(), 6u);
  ASSERT_TRUE(both.Read(0, &record));
  ExpectSame(record, Record(9));
  ASSERT_TRUE(both.Read(5, &record));
  ExpectSame(record, Record(4));
}

TEST_F(LineCacheTest, ImagesConvertBothWays) {
  Pix* pix = pixCreate(5, 3, 8);
  pixSetPixel(pix, 4, 2, 17);
  pixSetPixel(pix, 0, 0, 255);
  LineRecord record;
  ASSERT_TRUE(record.SetImage(pix));
  EXPECT_EQ(record.pixels[0], 255);
  // Pixels are stored row by row without gaps: x 4, y 2 in a width of 5 is index 14. Leptonica
  // pads each row to whole 32-bit words, 8 bytes here, so a plain copy of its buffer would put
  // this pixel at 20.
  EXPECT_EQ(record.pixels[2 * 5 + 4], 17);
  Pix* back = record.ToPix();
  l_int32 same = 0;
  pixEqual(pix, back, &same);
  EXPECT_TRUE(same);
  pixDestroy(&back);
  pixDestroy(&pix);
  Pix* binary = pixCreate(5, 3, 1);
  EXPECT_FALSE(record.SetImage(binary));
  pixDestroy(&binary);
  LineRecord empty;
  EXPECT_EQ(empty.ToPix(), nullptr);
}

TEST_F(LineCacheTest, CutsThePaddedRegionClippedToTheImage) {
  LineRecord record = Record(3);  // 20 x 9, region x 4..15, y 2..7
  const struct {
    int padding, width, height, first_pixel_index;
  } cases[] = {
      {0, 11, 5, 2 * 20 + 4},  // exactly the region
      {1, 13, 7, 1 * 20 + 3},
      {6, 20, 9, 0},  // clipped on every side
  };
  // Padding 1 widens x 4..15 to 3..16 and y 2..7 to 1..8, giving 13 x 7. Padding 6 would reach x
  // -2..21 and y -4..13 and is cut back to the full 20 x 9.
  for (const auto& c : cases) {
    Pix* cut = record.CutRegion(c.padding);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(pixGetWidth(cut), c.width) << c.padding;
    EXPECT_EQ(pixGetHeight(cut), c.height) << c.padding;
    l_uint32 value = 0;
    pixGetPixel(cut, 0, 0, &value);
    EXPECT_EQ(value, record.pixels[c.first_pixel_index]) << c.padding;
    pixDestroy(&cut);
  }
  // Even with padding 4 the region starts at x 26, beyond the width of 20, so nothing is left to
  // cut.
  record.region.left = 30;  // off the image
  record.region.right = 40;
  EXPECT_EQ(record.CutRegion(4), nullptr);
}

TEST_F(LineCacheTest, RefusesMalformedRecords) {
  LineCacheWriter writer;
  ASSERT_TRUE(writer.Open(Path("c.vlc")));
  LineRecord wrong = Record(1);
  wrong.pixels.pop_back();  // one pixel short of width x height
  EXPECT_FALSE(writer.Write(wrong));
  wrong = Record(1);
  // With no pixels the count does agree with 0 x 9, so comparing sizes alone would not catch this
  // record.
  wrong.width = 0;
  wrong.pixels.clear();
  EXPECT_FALSE(writer.Write(wrong));
  EXPECT_EQ(writer.count(), 0u);
  EXPECT_TRUE(writer.Close());
}

TEST_F(LineCacheTest, RejectsDamagedAndUnfinishedFiles) {
  {
    LineCacheWriter writer;
    ASSERT_TRUE(writer.Open(Path("good.vlc")));
    ASSERT_TRUE(writer.Write(Record(1)));
    ASSERT_TRUE(writer.Write(Record(2)));
    ASSERT_TRUE(writer.Close());
  }
  std::ifstream in(Path("good.vlc"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, so the content is on disk
    // before the path is returned and opened.
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  };
  LineCacheReader reader;
  // Cut short: the index is gone.
  EXPECT_FALSE(reader.Open(write("cut.vlc", bytes.substr(0, bytes.size() - 5))));
  // Never closed: no index at all.
  {
    LineCacheWriter unfinished;
    ASSERT_TRUE(unfinished.Open(Path("open.vlc")));
    ASSERT_TRUE(unfinished.Write(Record(1)));
    // Flushes all open C output streams, so that record data buffered there reaches the file while
    // the writer is still open.
    std::fflush(nullptr);
    EXPECT_FALSE(reader.Open(Path("open.vlc")));
  }
  // Wrong magic.
  std::string other = bytes;
  other[0] = 'X';
  EXPECT_FALSE(reader.Open(write("magic.vlc", other)));
  // Damaged pixel data: the index is fine, the record is not.
  std::string damaged = bytes;
  // Counted back from the end of the file: the last 32 bytes stay as they are, so Open still
  // succeeds, and the 12 bytes before them are changed. XOR with a nonzero value alters every one
  // of those bytes.
  const size_t second_record_end = bytes.size() - 16 - 16;
  for (size_t i = second_record_end - 12; i < second_record_end; ++i) damaged[i] ^= 0x5A;
  ASSERT_TRUE(reader.Open(write("damaged.vlc", damaged)));
  LineRecord record;
  EXPECT_TRUE(reader.Read(0, &record));
  EXPECT_FALSE(reader.Read(1, &record));
  EXPECT_FALSE(reader.Open(Path("missing.vlc")));
}

}  // namespace
}  // namespace vellacore
