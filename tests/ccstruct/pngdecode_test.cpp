// The fast PNG reader: images equal to the image library's reading of the same bytes for every
// row filter, grey and colour, odd widths and resolutions; files it does not take (other kinds,
// damage) give null so that the library reads them.
#include "ccstruct/pngdecode.h"
#include "common/test_helpers.h"

#include <allheaders.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vellacore {
namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& body) {
  Put32(out, static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out->insert(out->end(), typed.begin(), typed.end());
  Put32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

struct PngRecipe {
  int width = 13, height = 11;
  int colour_type = 2;  // 0 grey, 2 RGB
  int depth = 8;
  int interlace = 0;
  bool physical = true;                   // a pHYs chunk in pixels per metre
  std::vector<std::string> extra_chunks;  // empty chunks of these types after IHDR
  int idat_pieces = 3;
};

// A PNG whose rows cycle through the five filters (row y uses filter y % 5, the first row's
// prediction reading zeros), over pixels that vary in every channel.
std::vector<uint8_t> MakePng(const PngRecipe& recipe) {
  const int channels = recipe.colour_type == 2 ? 3 : 1;
  const int row_bytes = recipe.width * channels;
  std::vector<uint8_t> pixels(static_cast<size_t>(row_bytes) * recipe.height);
  uint32_t state = 99;
  for (uint8_t& v : pixels) {
    state = state * 1103515245u + 12345u;
    v = static_cast<uint8_t>((state >> 16) & 0xff);
  }
  std::vector<uint8_t> filtered;
  for (int y = 0; y < recipe.height; ++y) {
    const int type = y % 5;
    filtered.push_back(static_cast<uint8_t>(type));
    const uint8_t* row = &pixels[static_cast<size_t>(y) * row_bytes];
    const uint8_t* up = y > 0 ? row - row_bytes : nullptr;
    for (int i = 0; i < row_bytes; ++i) {
      const int a = i >= channels ? row[i - channels] : 0;
      const int b = up != nullptr ? up[i] : 0;
      const int c = up != nullptr && i >= channels ? up[i - channels] : 0;
      const int predictor = type == 0   ? 0
                            : type == 1 ? a
                            : type == 2 ? b
                            : type == 3 ? (a + b) / 2
                                        : Paeth(a, b, c);
      filtered.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<uint8_t> compressed(size);
  compress2(compressed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6);
  compressed.resize(size);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Put32(&header, static_cast<uint32_t>(recipe.width));
  Put32(&header, static_cast<uint32_t>(recipe.height));
  header.insert(header.end(),
                {static_cast<uint8_t>(recipe.depth), static_cast<uint8_t>(recipe.colour_type), 0, 0,
                 static_cast<uint8_t>(recipe.interlace)});
  Chunk(&png, "IHDR", header);
  for (const std::string& type : recipe.extra_chunks) {
    // Valid bodies for the chunks the reader skips (gamma 1/2.2, perceptual intent).
    const std::vector<uint8_t> body = type == "gAMA"   ? std::vector<uint8_t>{0, 0, 0xb1, 0x8f}
                                      : type == "sRGB" ? std::vector<uint8_t>{0}
                                                       : std::vector<uint8_t>{0, 0, 0, 1};
    Chunk(&png, type.c_str(), body);
  }
  if (recipe.physical) {
    std::vector<uint8_t> phys;
    Put32(&phys, 11811);  // 300 dpi
    Put32(&phys, 5906);   // 150 dpi
    phys.push_back(1);
    Chunk(&png, "pHYs", phys);
  }
  const size_t piece = (compressed.size() + recipe.idat_pieces - 1) / recipe.idat_pieces;
  for (size_t start = 0; start < compressed.size(); start += piece) {
    const size_t end = std::min(compressed.size(), start + piece);
    Chunk(&png, "IDAT", std::vector<uint8_t>(compressed.begin() + start, compressed.begin() + end));
  }
  Chunk(&png, "IEND", {});
  return png;
}

void ExpectSame(Pix* fast, Pix* library, const std::string& label) {
  ASSERT_NE(fast, nullptr) << label;
  ASSERT_NE(library, nullptr) << label;
  EXPECT_EQ(pixGetDepth(fast), pixGetDepth(library)) << label;
  EXPECT_EQ(pixGetSpp(fast), pixGetSpp(library)) << label;
  EXPECT_EQ(pixGetXRes(fast), pixGetXRes(library)) << label;
  EXPECT_EQ(pixGetYRes(fast), pixGetYRes(library)) << label;
  EXPECT_EQ(pixGetInputFormat(fast), IFF_PNG) << label;
  EXPECT_EQ(pixGetColormap(fast), nullptr) << label;
  // Every word of the raster, the padding of the last word of a row included.
  const size_t words = static_cast<size_t>(pixGetWpl(library)) * pixGetHeight(library);
  ASSERT_EQ(pixGetWpl(fast), pixGetWpl(library)) << label;
  EXPECT_TRUE(std::equal(pixGetData(fast), pixGetData(fast) + words, pixGetData(library))) << label;
}

// Against both of the library's readers: of memory, and of a stream (as files are read).
void ExpectSameAsLibrary(const std::vector<uint8_t>& png, const std::string& label) {
  std::vector<uint8_t> bytes = png;
  PixPtr memory(pixReadMem(bytes.data(), bytes.size()));
  FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(stream, nullptr);
  PixPtr file(pixReadStream(stream, 0));
  fclose(stream);
  ExpectSame(PixPtr(DecodePlainPng(png.data(), png.size(), kMemoryAlpha)).get(), memory.get(),
             label + " (memory)");
  ExpectSame(PixPtr(DecodePlainPng(png.data(), png.size(), kFileAlpha)).get(), file.get(),
             label + " (file)");
}

TEST(PngDecodeTest, ImagesEqualTheLibrarysForEveryFilterKindAndWidth) {
  for (int colour_type : {0, 2}) {
    for (int width : {1, 2, 5, 13, 64, 301}) {
      for (bool physical : {true, false}) {
        PngRecipe recipe;
        recipe.colour_type = colour_type;
        recipe.width = width;
        recipe.height = 12;
        recipe.physical = physical;
        ExpectSameAsLibrary(MakePng(recipe), "type " + std::to_string(colour_type) + " width " +
                                                 std::to_string(width) + (physical ? " pHYs" : ""));
      }
    }
  }
  PngRecipe ignored;
  ignored.extra_chunks = {"gAMA", "sRGB"};
  ignored.idat_pieces = 1;
  ExpectSameAsLibrary(MakePng(ignored), "ignored chunks, one IDAT");
}

TEST(PngDecodeTest, FilesOfOtherKindsOrDamagedAreLeftToTheLibrary) {
  struct Case {
    const char* label;
    PngRecipe recipe;
  };
  std::vector<Case> cases;
  PngRecipe recipe;
  recipe.interlace = 1;
  cases.push_back({"interlaced", recipe});
  recipe = PngRecipe();
  recipe.colour_type = 6;
  cases.push_back({"RGBA", recipe});
  recipe = PngRecipe();
  recipe.depth = 16;
  cases.push_back({"16 bits", recipe});
  recipe = PngRecipe();
  recipe.extra_chunks = {"tEXt"};
  cases.push_back({"text chunk", recipe});
  recipe = PngRecipe();
  recipe.extra_chunks = {"tRNS"};
  cases.push_back({"transparency", recipe});
  for (const Case& c : cases) {
    const std::vector<uint8_t> png = MakePng(c.recipe);
    EXPECT_EQ(PixPtr(DecodePlainPng(png.data(), png.size(), kMemoryAlpha)), nullptr) << c.label;
  }

  const std::vector<uint8_t> good = MakePng(PngRecipe());
  ASSERT_NE(PixPtr(DecodePlainPng(good.data(), good.size(), kMemoryAlpha)), nullptr);
  // Damage: a flipped bit in the compressed data (its chunk checksum no longer matches), the
  // same with the checksum made to match (the stream no longer inflates to the image), a cut
  // file, a filter type out of range, a wrong signature; and no data at all.
  const size_t idat = std::string(good.begin(), good.end()).find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::vector<std::vector<uint8_t>> damaged;
  std::vector<uint8_t> bad = good;
  bad[idat + 8] ^= 0x10;
  damaged.push_back(bad);
  const uint32_t length = (static_cast<uint32_t>(bad[idat - 4]) << 24) |
                          (static_cast<uint32_t>(bad[idat - 3]) << 16) |
                          (static_cast<uint32_t>(bad[idat - 2]) << 8) | bad[idat - 1];
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &bad[idat], length + 4));
  for (int k = 0; k < 4; ++k)
    bad[idat + 4 + length + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  damaged.push_back(bad);
  damaged.emplace_back(good.begin(), good.begin() + good.size() / 2);
  damaged.emplace_back(good.begin(), good.end() - 12);  // no IEND
  bad = good;
  bad[0] = 0x88;
  damaged.push_back(bad);
  // A header claiming far more pixels than the compressed data can hold (checksum made to
  // match): refused without taking the image's memory.
  bad = good;
  for (int k = 0; k < 2; ++k) {
    bad[16 + 4 * k] = 0;
    bad[17 + 4 * k] = 0;
    bad[18 + 4 * k] = 0xea;  // 60000
    bad[19 + 4 * k] = 0x60;
  }
  const uint32_t header_crc = static_cast<uint32_t>(crc32(0, &bad[12], 17));
  for (int k = 0; k < 4; ++k) bad[29 + k] = static_cast<uint8_t>(header_crc >> (24 - 8 * k));
  damaged.push_back(bad);
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(PixPtr(DecodePlainPng(damaged[i].data(), damaged[i].size(), kMemoryAlpha)), nullptr)
        << i;
  }
  EXPECT_EQ(PixPtr(DecodePlainPng(nullptr, 0, kMemoryAlpha)), nullptr);

  // A filter type of 5 in the first row, stored uncompressed so that it can be placed.
  PngRecipe tiny;
  tiny.width = 2;
  tiny.height = 1;
  tiny.colour_type = 0;
  tiny.physical = false;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Put32(&header, 2);
  Put32(&header, 1);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  Chunk(&png, "IHDR", header);
  const uint8_t raw[3] = {5, 10, 20};
  uLongf size = compressBound(3);
  std::vector<uint8_t> compressed(size);
  compress2(compressed.data(), &size, raw, 3, 6);
  compressed.resize(size);
  Chunk(&png, "IDAT", compressed);
  Chunk(&png, "IEND", {});
  EXPECT_EQ(PixPtr(DecodePlainPng(png.data(), png.size(), kMemoryAlpha)), nullptr);
}

}  // namespace
}  // namespace vellacore
