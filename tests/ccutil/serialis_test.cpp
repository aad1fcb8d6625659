// Tests of TFile: typed round trips, byte-order reversal, the line reader,
// and refusal of truncated or hostile data.
#include "ccutil/serialis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ccutil/helpers.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Checks that TFile writes and reads typed values, counted strings and vectors, reverses bytes on
// request, splits text into lines and refuses counts that its data cannot hold. OpenWrite puts a
// TFile in write mode, and OpenBuffer, OpenFile or OpenStdio in read mode; using it the wrong way
// round ends the process. The stream carries no type marks, so values must be read back in the
// order they were written. Tests on hand-made bytes use ResetPosition to read the same buffer in
// several ways.
TEST(TFileTest, TypedValuesRoundTripInMemoryOrder) {
  std::vector<char> buffer;
  TFile writer;
  writer.OpenWrite(&buffer);
  int8_t i8 = -5;
  uint16_t u16 = 0xBEEF;
  int32_t i32 = -123456789;
  // Needs more than 32 bits, so a value cut short on the way would not come back equal.
  int64_t i64 = -(int64_t{1} << 40) - 7;
  float f = 1.25f;
  double d = -2.5e100;
  bool flag = true;
  // The accented letter takes two bytes in UTF-8, which makes the text 6 bytes long, as counted in
  // the size below.
  std::string text("h\xC3\xA9llo");
  std::vector<int32_t> numbers = {1, -2, 3};
  std::vector<std::string> words = {"a", "", "ccc"};
  ASSERT_TRUE(writer.Serialize(&i8));
  ASSERT_TRUE(writer.Serialize(&u16));
  ASSERT_TRUE(writer.Serialize(&i32));
  ASSERT_TRUE(writer.Serialize(&i64));
  ASSERT_TRUE(writer.Serialize(&f));
  ASSERT_TRUE(writer.Serialize(&d));
  ASSERT_TRUE(writer.Serialize(&flag));
  ASSERT_TRUE(writer.Serialize(text));
  ASSERT_TRUE(writer.Serialize(numbers));
  // A vector starts with a 32-bit count, and each string in it has its own length: 4 + (4+1) +
  // (4+0) + (4+3) = 20 bytes. With 28 for the plain values, 10 for the text and 16 for the
  // numbers, the buffer holds 74.
  ASSERT_TRUE(writer.Serialize(words));
  // Text is a 32-bit length then the bytes.
  EXPECT_EQ(buffer.size(),
            1u + 2 + 4 + 8 + 4 + 8 + 1 + (4 + 6) + (4 + 12) + (4 + 4 + 1 + 4 + 4 + 3));

  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(buffer));
  int8_t r8;
  uint16_t r16;
  int32_t r32;
  int64_t r64;
  float rf;
  double rd;
  bool rflag = false;
  std::string rtext;
  std::vector<int32_t> rnumbers;
  std::vector<std::string> rwords;
  ASSERT_TRUE(reader.DeSerialize(&r8));
  ASSERT_TRUE(reader.DeSerialize(&r16));
  ASSERT_TRUE(reader.DeSerialize(&r32));
  ASSERT_TRUE(reader.DeSerialize(&r64));
  ASSERT_TRUE(reader.DeSerialize(&rf));
  ASSERT_TRUE(reader.DeSerialize(&rd));
  ASSERT_TRUE(reader.DeSerialize(&rflag));
  ASSERT_TRUE(reader.DeSerialize(&rtext));
  ASSERT_TRUE(reader.DeSerialize(&rnumbers));
  ASSERT_TRUE(reader.DeSerialize(&rwords));
  EXPECT_EQ(r8, i8);
  EXPECT_EQ(r16, u16);
  EXPECT_EQ(r32, i32);
  EXPECT_EQ(r64, i64);
  EXPECT_EQ(rf, f);
  EXPECT_EQ(rd, d);
  EXPECT_TRUE(rflag);
  EXPECT_EQ(rtext, text);
  EXPECT_EQ(rnumbers, numbers);
  EXPECT_EQ(rwords, words);
  EXPECT_EQ(reader.BytesLeft(), 0u);
  // Reading past the end is an ordinary failure that returns false, unlike the misuse at the end
  // of these tests.
  EXPECT_FALSE(reader.DeSerialize(&r8));
}

TEST(TFileTest, SwapReversesEveryMultiByteItem) {
  // Big-endian bytes of 0x01020304 twice, then 0x0A0B, then one byte.
  const char bytes[] = {1, 2, 3, 4, 1, 2, 3, 4, 0x0A, 0x0B, 0x7F};
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(bytes, sizeof(bytes)));
  // The expected values hold on a little-endian machine, where reversing the bytes 1, 2, 3, 4
  // gives 0x01020304. The single byte has nothing to reverse.
  reader.set_swap(true);
  uint32_t pair[2];
  uint16_t half;
  int8_t single;
  ASSERT_TRUE(reader.DeSerialize(pair, 2));
  ASSERT_TRUE(reader.DeSerialize(&half));
  ASSERT_TRUE(reader.DeSerialize(&single));
  EXPECT_EQ(pair[0], 0x01020304u);
  EXPECT_EQ(pair[1], 0x01020304u);
  EXPECT_EQ(half, 0x0A0Bu);
  EXPECT_EQ(single, 0x7F);
}

TEST(TFileTest, ReadItemsReturnsWholeItemsOnShortData) {
  const char bytes[10] = {0};
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(bytes, sizeof(bytes)));
  int32_t values[4];
  EXPECT_EQ(reader.ReadItems(values, 4, 4), 2);  // 10 bytes hold two whole items
  // The two spare bytes are used up as well: a short read ends at the end of the data, not after
  // the last whole item.
  EXPECT_EQ(reader.BytesLeft(), 0u);
  reader.ResetPosition();
  // The arguments are item size and count, so this passes over 2 items of 3 bytes and leaves 4 of
  // the 10.
  EXPECT_EQ(reader.ReadItems(nullptr, 3, 2), 2);  // skipping only advances
  EXPECT_EQ(reader.BytesLeft(), 4u);
}

// A stream holding a 32-bit count followed by `payload` bytes.
std::vector<char> CountThenBytes(uint32_t count, size_t payload) {
  std::vector<char> bytes(sizeof(count) + payload, 'x');
  // Copies the count in the machine's own byte order, which is what a TFile expects as long as
  // swap is off.
  std::memcpy(bytes.data(), &count, sizeof(count));
  return bytes;
}

TEST(TFileTest, CountsBeyondTheDataAreRefusedWithoutAllocating) {
  // The first pair is one byte short. In the last, 0x40000000 items of 8 bytes make 2^33, which
  // becomes 0 in 32-bit arithmetic, so a size check done in 32 bits would let it through.
  struct Case {
    uint32_t count;
    size_t payload;
  };
  // Hostile counts near 2^32 must fail, not allocate gigabytes.
  for (const Case& c : {Case{5, 4}, Case{0xFFFFFFF0u, 16}, Case{0x40000000u, 8}}) {
    SCOPED_TRACE(c.count);
    std::vector<char> bytes = CountThenBytes(c.count, c.payload);
    TFile reader;
    ASSERT_TRUE(reader.OpenBuffer(bytes));
    std::string text;
    EXPECT_FALSE(reader.DeSerialize(&text));
    // Each kind of read must start at the count again, wherever the refused read left the
    // position.
    reader.ResetPosition();
    std::vector<int64_t> numbers;
    EXPECT_FALSE(reader.DeSerialize(&numbers));
    reader.ResetPosition();
    std::vector<std::string> words;
    EXPECT_FALSE(reader.DeSerialize(&words));
    reader.ResetPosition();
    EXPECT_FALSE(reader.SkipCounted(1));
  }
}

// The accepting side of the limit: 4 bytes announced and exactly 4 present, so a check that is off
// by one fails here.
TEST(TFileTest, CountThatFitsIsRead) {
  std::vector<char> bytes = CountThenBytes(4, 4);
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(bytes));
  std::string text;
  ASSERT_TRUE(reader.DeSerialize(&text));
  EXPECT_EQ(text, "xxxx");
  reader.ResetPosition();
  ASSERT_TRUE(reader.SkipCounted(1));
  EXPECT_EQ(reader.BytesLeft(), 0u);
}

TEST(TFileTest, ReadLineSplitsLongLinesAndKeepsNewlines) {
  std::string text(300, 'a');
  text += "\nb\r\nlast";
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(text.data(), text.size()));
  // Room for 259 characters and the closing zero, so the 300 letters come back as 259 and then 41
  // with the newline.
  char buffer[260];
  ASSERT_NE(reader.ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(std::strlen(buffer), 259u);
  ASSERT_NE(reader.ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(41, 'a') + "\n");
  ASSERT_NE(reader.ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "b\r\n");
  ASSERT_NE(reader.ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "last");
  EXPECT_EQ(reader.ReadLine(buffer, sizeof(buffer)), nullptr);
}

TEST(TFileTest, ReadSizeDetectsTheOtherByteOrder) {
  // Count 2 stored big-endian, then two big-endian int16 values.
  const char bytes[] = {0, 0, 0, 2, 0, 7, 1, 0};
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(bytes, sizeof(bytes)));
  uint32_t count;
  // Read without reversal on a little-endian machine, the first four bytes would be 33554432, far
  // more than the buffer holds. ReadSize returns 2 instead and leaves swap on, so that the values
  // after it are reversed too.
  ASSERT_TRUE(reader.ReadSize(&count));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(reader.swap());
  int16_t values[2];
  ASSERT_TRUE(reader.DeSerialize(values, 2));
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 256);

  const char native[] = {2, 0, 0, 0, 0, 0, 0, 0};
  // The same reader, which still has swap on from above, must end with it off for data in native
  // order.
  ASSERT_TRUE(reader.OpenBuffer(native, sizeof(native)));
  ASSERT_TRUE(reader.ReadSize(&count));
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(reader.swap());
}

TEST(TFileTest, FilesAndStdioRoundTrip) {
  TempDir dir;
  std::string path = dir.File("stream.bin");
  TFile writer;
  // With a null buffer the caller gets no bytes directly; they reach the path given to CloseWrite.
  writer.OpenWrite(nullptr);
  std::string text = "payload";
  ASSERT_TRUE(writer.Serialize(text));
  ASSERT_TRUE(writer.CloseWrite(path));

  TFile reader;
  ASSERT_TRUE(reader.OpenFile(path));
  std::string back;
  ASSERT_TRUE(reader.DeSerialize(&back));
  EXPECT_EQ(back, text);
  EXPECT_FALSE(reader.OpenFile(dir.File("missing.bin")));

  // A reader given to OpenFile replaces plain file access.
  bool called = false;
  // Stands in for file access by returning the name itself as content, so "xyz" gives 3 bytes and
  // no such file has to exist.
  FileReader fake = [&called](const std::string& name, std::vector<char>* data) {
    called = true;
    data->assign(name.begin(), name.end());
    return true;
  };
  ASSERT_TRUE(reader.OpenFile("xyz", fake));
  EXPECT_TRUE(called);
  EXPECT_EQ(reader.size(), 3u);

  FILE* fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(std::fgetc(fp), 7);  // first byte of the length
  // Reading starts where the FILE stands and moves it on. The file has 4 length bytes and 7 of
  // text; after fgetc took one, these 3 finish the length.
  EXPECT_TRUE(reader.OpenStdio(fp, 3));
  EXPECT_EQ(reader.size(), 3u);
  EXPECT_TRUE(reader.OpenStdio(fp, -1));  // to the end: the 7 text bytes
  EXPECT_EQ(reader.size(), 7u);
  EXPECT_FALSE(reader.OpenStdio(fp, 1));  // nothing left
  std::fclose(fp);
}

// EXPECT_DEATH runs each block in a child process and matches its stderr. The patterns contain the
// asserted expressions, so renaming `is_writing_` or `item_size` in TFile means changing them
// here.
TEST(TFileDeathTest, MisuseIsAnInternalError) {
  EXPECT_DEATH(
      {
        TFile reader;
        reader.OpenBuffer("ab", 2);
        int8_t value = 0;
        reader.Serialize(&value);
      },
      "is_writing_:Error:Assert failed:in file ccutil/serialis.cpp, line [0-9]+");
  EXPECT_DEATH(
      {
        TFile writer;
        writer.OpenWrite(nullptr);
        char buffer[4];
        writer.ReadItems(buffer, 1, 1);
      },
      "!is_writing_:Error:Assert failed");
  EXPECT_DEATH(
      {
        TFile reader;
        reader.OpenBuffer("ab", 2);
        reader.ReadItems(nullptr, 0, 1);
      },
      "item_size != 0:Error:Assert failed");
}

}  // namespace
}  // namespace vellacore
