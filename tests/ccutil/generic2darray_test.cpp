// Tests of GENERIC_2D_ARRAY: layout, resizing and its stream form.
#include "ccutil/generic2darray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ccutil/serialis.h"

namespace vellacore {
namespace {

// Checks the array through three views of the same cells: the flat data() block, row indexing and
// the (row, column) operator. Resizing and transposing come first, then the byte form, where an
// array goes out through a writing TFile and back through a reading one. The last test feeds
// hand-built headers to DeSerialize to find the sizes it must refuse.
TEST(Generic2dArrayTest, RowMajorLayoutAndResizing) {
  GENERIC_2D_ARRAY<int> array(2, 3, -1);
  EXPECT_EQ(array.dim1(), 2);
  EXPECT_EQ(array.dim2(), 3);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) array.put(i, j, 10 * i + j);
  }
  // Row 1, column 2 of a three-column array is flat index 5, holding 10 * 1 + 2 = 12.
  EXPECT_EQ(array.data()[1 * 3 + 2], 12);
  EXPECT_EQ(array[1][0], 10);
  EXPECT_EQ(array(0, 2), 2);
  // Cells keep their coordinates, not their flat index: 11 at (1, 1) moves from index 4 to index
  // 3.
  array.ResizeWithCopy(3, 2);
  EXPECT_EQ(array(1, 1), 11);
  EXPECT_EQ(array(2, 0), -1);  // new cells get the fill value
  EXPECT_EQ(array(2, 1), -1);
  GENERIC_2D_ARRAY<int> transposed;
  array.Transpose(&transposed);
  EXPECT_EQ(transposed.dim1(), 2);
  EXPECT_EQ(transposed(1, 0), array(0, 1));
  array.Resize(1, 1, 7);
  EXPECT_EQ(array(0, 0), 7);
}

TEST(Generic2dArrayTest, StreamRoundTripKeepsTheFillValue) {
  GENERIC_2D_ARRAY<float> array(2, 2, 0.5f);
  array(1, 0) = -3.25f;
  std::vector<char> bytes;
  TFile writer;
  writer.OpenWrite(&bytes);
  ASSERT_TRUE(array.Serialize(&writer));
  // Two dimensions, the fill value and four floats, each four bytes: 28 in total.
  EXPECT_EQ(bytes.size(), 4u + 4u + 4u + 4u * 4u);

  // Size and fill differ from the stored ones, so leftovers would show.
  GENERIC_2D_ARRAY<float> back(1, 1, 9.0f);
  TFile reader;
  reader.OpenBuffer(bytes);
  ASSERT_TRUE(back.DeSerialize(&reader));
  EXPECT_EQ(back.dim1(), 2);
  EXPECT_EQ(back.dim2(), 2);
  EXPECT_EQ(back(1, 0), -3.25f);
  EXPECT_EQ(back(0, 1), 0.5f);
  EXPECT_EQ(back.get_empty(), 0.5f);  // the stored fill value
}

std::vector<char> Header(int32_t rows, int32_t columns, size_t payload) {
  std::vector<char> bytes(8 + payload, 0);
  std::memcpy(bytes.data(), &rows, 4);
  std::memcpy(bytes.data() + 4, &columns, 4);
  return bytes;
}

TEST(Generic2dArrayTest, RefusesBadDimensionsAndShortData) {
  struct Case {
    const char* name;
    int32_t rows, columns;
    size_t payload;
  };
  // A 2 x 2 array of int16_t needs the fill value plus four cells, 10 bytes, so 9 must fail; even
  // 0 x 0 needs 2 bytes for the fill value.
  const Case cases[] = {
      {"rows above 65535", 65536, 1, 64},
      {"negative columns", 2, -1, 64},
      {"huge but in range", 65535, 65535, 64},
      {"one element short", 2, 2, 2 * 5 - 1},
      {"no fill value", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes = Header(c.rows, c.columns, c.payload);
    GENERIC_2D_ARRAY<int16_t> array;
    TFile reader;
    reader.OpenBuffer(bytes);
    EXPECT_FALSE(array.DeSerialize(&reader));
  }
  std::vector<char> exact = Header(2, 2, 2 * 5);
  GENERIC_2D_ARRAY<int16_t> array;
  TFile reader;
  reader.OpenBuffer(exact);
  EXPECT_TRUE(array.DeSerialize(&reader));
}

}  // namespace
}  // namespace vellacore
