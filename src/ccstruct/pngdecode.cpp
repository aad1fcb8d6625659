// pngdecode.cpp: chunk walk, whole-stream decompression, row unfiltering and packing into Pix
// words.
#include "ccstruct/pngdecode.h"

#include <allheaders.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernels/imageops.h"

namespace vellacore {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Larger images are left to the library, whose own limits and messages then apply.
constexpr uint32_t kMaxSide = 1u << 16;
constexpr size_t kMaxDeflateRatio = 1032;

uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool ChunkIs(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// Chunks the library's reader does not turn into anything in the Pix.
bool IgnoredChunk(const uint8_t* type) {
  static const char* const kIgnored[] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "tIME"};
  for (const char* name : kIgnored) {
    if (ChunkIs(type, name)) return true;
  }
  return false;
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

inline int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the row's filter in place; prior is the previous row already unfiltered (null for the
// first row, which behaves as a row of zeros). False for an unknown filter type.
bool Unfilter(int type, int bpp, size_t length, const uint8_t* prior, uint8_t* row) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (prior != nullptr) {
        for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      }
      return true;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
        const int up = prior != nullptr ? prior[i] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      if (prior == nullptr) {
        // Up and upper-left are zero: the predictor is the left byte.
        for (size_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        return true;
      }
      for (size_t i = 0; i < static_cast<size_t>(bpp) && i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      }
      for (size_t i = bpp; i < length; ++i) {
        row[i] =
            static_cast<uint8_t>(row[i] + PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
      }
      return true;
    default:
      return false;
  }
}

// Pixels per metre to the library's pixels per inch.
int ToPixelsPerInch(uint32_t per_metre) {
  return static_cast<int>(static_cast<float>(per_metre) / 39.37 + 0.5);
}

}  // namespace

Pix* DecodePlainPng(const uint8_t* data, size_t size, uint8_t colour_alpha) {
  if (data == nullptr || size < sizeof(kSignature) + 25 ||
      memcmp(data, kSignature, sizeof(kSignature)) != 0) {
    return nullptr;
  }
  uint32_t width = 0, height = 0;
  int channels = 0;
  uint32_t x_per_metre = 0, y_per_metre = 0;
  bool have_header = false, have_end = false;
  std::vector<uint8_t> compressed;
  size_t pos = sizeof(kSignature);
  while (pos < size && !have_end) {
    if (size - pos < 12) return nullptr;
    const uint32_t length = BigEndian32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (length > size - pos - 12) return nullptr;
    const uint8_t* body = data + pos + 8;
    const uint32_t crc = BigEndian32(body + length);
    if (libdeflate_crc32(0, type, length + 4) != crc) return nullptr;
    pos += 12 + static_cast<size_t>(length);
    if (!have_header) {
      if (!ChunkIs(type, "IHDR") || length != 13) return nullptr;
      width = BigEndian32(body);
      height = BigEndian32(body + 4);
      const int depth = body[8], colour_type = body[9];
      const int compression = body[10], filter = body[11], interlace = body[12];
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || depth != 8 ||
          compression != 0 || filter != 0 || interlace != 0) {
        return nullptr;
      }
      if (colour_type == 0) {
        channels = 1;
      } else if (colour_type == 2) {
        channels = 3;
      } else {
        return nullptr;
      }
      have_header = true;
    } else if (ChunkIs(type, "IDAT")) {
      compressed.insert(compressed.end(), body, body + length);
    } else if (ChunkIs(type, "IEND")) {
      have_end = true;
    } else if (ChunkIs(type, "pHYs")) {
      if (length != 9) return nullptr;
      const uint32_t x = BigEndian32(body), y = BigEndian32(body + 4);
      if (x > 0x7fffffffu || y > 0x7fffffffu) return nullptr;
      if (body[8] == 1) {  // unit: the metre; otherwise only an aspect ratio
        x_per_metre = x;
        y_per_metre = y;
      }
    } else if (!IgnoredChunk(type)) {
      return nullptr;
    }
  }
  if (!have_end || compressed.empty()) return nullptr;

  const size_t stride = 1 + static_cast<size_t>(width) * channels;
  const size_t expected = stride * height;
  // Deflate expands at most 1032 times (258 bytes from a 2-bit code): a header claiming more
  // than the data can hold is refused before any image memory is taken.
  if (expected / kMaxDeflateRatio > compressed.size()) return nullptr;
  Pix* pix =
      pixCreateNoInit(static_cast<int>(width), static_cast<int>(height), channels == 1 ? 8 : 32);
  if (pix == nullptr) return nullptr;
  const int wpl = pixGetWpl(pix);
  l_uint32* words = pixGetData(pix);
  const size_t pix_bytes = static_cast<size_t>(wpl) * 4 * height;
  // A colour image's filtered rows (3 bytes a pixel and a filter byte each) are inflated into
  // the end of its own pixel memory (4 bytes a pixel) and spread forwards row by row. Filtered
  // row y + 1 starts at h(w - 1) + (y + 1)(3w + 1) bytes and pixel row y ends at 4w(y + 1), which
  // is never beyond it because (y + 1)(w - 1) <= h(w - 1); row y itself is copied out before its
  // pixels are written. Grey rows (1 byte a pixel plus the filter byte) need a buffer of their own.
  std::unique_ptr<uint8_t[]> own;
  uint8_t* raw = nullptr;
  if (channels == 3 && expected <= pix_bytes) {
    raw = reinterpret_cast<uint8_t*>(words) + (pix_bytes - expected);
  } else {
    own.reset(new (std::nothrow) uint8_t[expected]);
    raw = own.get();
  }
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  size_t produced = 0;
  if (raw == nullptr || decompressor == nullptr ||
      libdeflate_zlib_decompress(decompressor.get(), compressed.data(), compressed.size(), raw,
                                 expected, &produced) != LIBDEFLATE_SUCCESS ||
      produced != expected) {
    pixDestroy(&pix);
    return nullptr;
  }
  compressed = std::vector<uint8_t>();

  // Rows are unfiltered in a copy (the previous row stays there as the prediction).
  const size_t row_bytes = stride - 1;
  std::vector<uint8_t> current(row_bytes), previous(row_bytes);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* filtered = raw + y * stride;
    memcpy(current.data(), filtered + 1, row_bytes);
    if (!Unfilter(filtered[0], channels, row_bytes, y > 0 ? previous.data() : nullptr,
                  current.data())) {
      pixDestroy(&pix);
      return nullptr;
    }
    const uint8_t* row = current.data();
    l_uint32* line = words + static_cast<size_t>(y) * wpl;
    if (channels == 3) {
      RgbBytesToWords(row, static_cast<int>(width), colour_alpha, line);
    } else {
      const uint32_t full = width / 4;
      for (uint32_t w = 0; w < full; ++w) line[w] = BigEndian32(row + 4 * w);
      if (full < static_cast<uint32_t>(wpl)) {
        l_uint32 last = 0;
        for (uint32_t k = 0; k < 4; ++k) {
          last <<= 8;
          if (4 * full + k < width) last |= row[4 * full + k];
        }
        line[full] = last;
        for (int w = static_cast<int>(full) + 1; w < wpl; ++w) line[w] = 0;
      }
    }
    current.swap(previous);
  }
  pixSetSpp(pix, channels == 1 ? 1 : 3);
  pixSetResolution(pix, ToPixelsPerInch(x_per_metre), ToPixelsPerInch(y_per_metre));
  pixSetInputFormat(pix, IFF_PNG);
  return pix;
}

}  // namespace vellacore
