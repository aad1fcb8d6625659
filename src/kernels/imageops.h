// imageops.h: pixel conversions of whole page images, written for the speed of a 300-dpi page.
//
// Defines:
//   RgbToGreyWords         colour words (R, G, B in the three high bytes) to packed 8-bit grey
//   RgbToGreyWordsGeneric  the plain loop; ...AVX2 the vector form (null where not built)
//   RgbBytesToWords        packed R, G, B bytes to colour words with a given alpha byte
//
// Notes:
//   (1) Every variant gives the bytes of the image library's luminance conversion: in floats
//       0.3 * r + 0.5 * g, plus 0.2 * b (each product and sum rounded separately), then in double
//       plus 0.5, truncated.
//   (2) Output rows use the image library's packing: four pixels per 32-bit word, the first in
//       the most significant byte; the bytes of a last partial word beyond width are zero.
#ifndef VELLACORE_KERNELS_IMAGEOPS_H_
#define VELLACORE_KERNELS_IMAGEOPS_H_

#include <cstdint>

namespace vellacore {

// One row: width pixels from src into (width + 3) / 4 words of dst.
using RgbToGreyFunction = void (*)(const uint32_t* src, int width, uint32_t* dst);

// The active variant (the vector one where the processor has AVX2).
void RgbToGreyWords(const uint32_t* src, int width, uint32_t* dst);

void RgbToGreyWordsGeneric(const uint32_t* src, int width, uint32_t* dst);
extern const RgbToGreyFunction kRgbToGreyWordsAVX2;

// One row: width pixels of 3 bytes (R, G, B) into width words (R << 24 | G << 16 | B << 8 |
// alpha).
using RgbBytesToWordsFunction = void (*)(const uint8_t* rgb, int width, uint8_t alpha,
                                         uint32_t* dst);
void RgbBytesToWords(const uint8_t* rgb, int width, uint8_t alpha, uint32_t* dst);
void RgbBytesToWordsGeneric(const uint8_t* rgb, int width, uint8_t alpha, uint32_t* dst);
extern const RgbBytesToWordsFunction kRgbBytesToWordsAVX2;

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_IMAGEOPS_H_
