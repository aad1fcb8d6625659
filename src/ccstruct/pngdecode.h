// pngdecode.h: a fast reader for the plain kinds of PNG file that page scans and rasterised PDF
// pages come as, giving exactly the image the image library's own PNG reader gives.
//
// Defines:
//   DecodePlainPng   8-bit grey or RGB, not interlaced, into a Pix; null for anything else
//
// Notes:
//   (1) Only files whose every chunk the reader understands are taken: IHDR, IDAT, IEND, pHYs and
//       the colour-space chunks the library ignores as well (gAMA, cHRM, sRGB, iCCP, sBIT, bKGD,
//       tIME). A palette, transparency, text or any other chunk, any other depth or colour type,
//       interlacing, a checksum that does not match, a compressed stream that does not give
//       exactly the image's bytes or a filter type out of range all give null, and the caller
//       reads the file with the library (which then reports what it finds wrong).
//   (2) The result is the library's: 8 bpp grey, or 32 bpp with R, G, B in the high bytes and 3
//       samples per pixel, whose alpha byte is the caller's: the library's reader of files gives
//       255 there, its reader of memory 0 (kFileAlpha, kMemoryAlpha); the resolution from pHYs in
//       pixels per metre converted to pixels per inch as the library rounds it; input format PNG.
#ifndef VELLACORE_CCSTRUCT_PNGDECODE_H_
#define VELLACORE_CCSTRUCT_PNGDECODE_H_

#include <cstddef>
#include <cstdint>

struct Pix;

namespace vellacore {

constexpr uint8_t kFileAlpha = 255;
constexpr uint8_t kMemoryAlpha = 0;

// The image of a PNG file in memory (see the notes), or null when the file is not of the kinds
// read here or is damaged. colour_alpha fills the alpha byte of colour pixels.
Pix* DecodePlainPng(const uint8_t* data, size_t size, uint8_t colour_alpha);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_PNGDECODE_H_
