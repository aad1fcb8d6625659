// imageops.cpp: the plain pixel conversions and the choice of variant.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "kernels/imageops.h"

#include "kernels/simddetect.h"

namespace vellacore {

namespace {

// For pure red, 0.3 * 255 gives 76.5, the added 0.5 makes 77.0 and truncation keeps 77. The low
// byte of the pixel, where alpha sits, has no influence.
inline uint32_t GreyOf(uint32_t pixel) {
  const float sum = 0.3f * static_cast<float>((pixel >> 24) & 0xff) +
                    0.5f * static_cast<float>((pixel >> 16) & 0xff) +
                    0.2f * static_cast<float>((pixel >> 8) & 0xff);
  return static_cast<uint32_t>(static_cast<int>(static_cast<double>(sum) + 0.5));
}

}  // namespace

void RgbToGreyWordsGeneric(const uint32_t* src, int width, uint32_t* dst) {
  for (int x = 0; x < width; x += 4) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      // The shift also runs for positions past width, which pushes the real pixels of a short last
      // word up into the high bytes. With width 5, the second word is the fifth pixel's grey
      // shifted left by 24.
      word <<= 8;
      if (x + k < width) word |= GreyOf(src[x + k]);
    }
    dst[x / 4] = word;
  }
}

void RgbToGreyWords(const uint32_t* src, int width, uint32_t* dst) {
  // The pointer tells whether the build contains the vector form, the second test whether the
  // processor can run it; both must hold before the call.
  if (kRgbToGreyWordsAVX2 != nullptr && SIMDDetect::IsAVX2Available()) {
    kRgbToGreyWordsAVX2(src, width, dst);
  } else {
    RgbToGreyWordsGeneric(src, width, dst);
  }
}

void RgbBytesToWordsGeneric(const uint8_t* rgb, int width, uint8_t alpha, uint32_t* dst) {
  for (int x = 0; x < width; ++x, rgb += 3) {
    // Widening before the shift matters: a byte would promote to signed int, and 255 << 24 does
    // not fit there.
    dst[x] = (static_cast<uint32_t>(rgb[0]) << 24) | (static_cast<uint32_t>(rgb[1]) << 16) |
             (static_cast<uint32_t>(rgb[2]) << 8) | alpha;
  }
}

void RgbBytesToWords(const uint8_t* rgb, int width, uint8_t alpha, uint32_t* dst) {
  if (kRgbBytesToWordsAVX2 != nullptr && SIMDDetect::IsAVX2Available()) {
    kRgbBytesToWordsAVX2(rgb, width, alpha, dst);
  } else {
    RgbBytesToWordsGeneric(rgb, width, alpha, dst);
  }
}

}  // namespace vellacore
