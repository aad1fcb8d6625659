// imageopsavx2.cpp: the AVX2 pixel conversions (8 pixels per step, -mavx2).
//
// Multiplies and adds stay separate instructions (no contraction into fused multiply-adds), so
// every lane rounds as the plain loop does.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "kernels/imageops.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace vellacore {

namespace {

void RgbToGreyWordsAVX2(const uint32_t* src, int width, uint32_t* dst) {
  const __m256i mask = _mm256_set1_epi32(0xff);
  const __m256 red_weight = _mm256_set1_ps(0.3f);
  const __m256 green_weight = _mm256_set1_ps(0.5f);
  const __m256 blue_weight = _mm256_set1_ps(0.2f);
  const __m256d half = _mm256_set1_pd(0.5);
  // Bytes 12, 8, 4, 0 of four 32-bit values into one word, the first value most significant.
  const __m128i pack = _mm_setr_epi8(12, 8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 24), mask));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), mask));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), mask));
    // Separate multiplies and adds in the scalar order (no fused form).
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red_weight, r), _mm256_mul_ps(green_weight, g)),
                      _mm256_mul_ps(blue_weight, b));
    const __m128i low =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sum)), half));
    const __m128i high =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1)), half));
    dst[x / 4] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(low, pack)));
    dst[x / 4 + 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(high, pack)));
  }
  if (x < width) RgbToGreyWordsGeneric(src + x, width - x, dst + x / 4);
}

// Eight pixels a step: two 16-byte loads of four pixels each (twelve bytes used), one byte
// shuffle per lane into R G B in the three high bytes, the alpha byte or'ed in.
void RgbBytesToWordsAVX2(const uint8_t* rgb, int width, uint8_t alpha, uint32_t* dst) {
  const __m256i order =
      _mm256_setr_epi8(-128, 2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9,  //
                       -128, 2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9);
  const __m256i alphas = _mm256_set1_epi32(alpha);
  int x = 0;
  // The second load reads 16 bytes from pixel x + 4: they must lie inside the row.
  for (; x + 10 <= width; x += 8) {
    const uint8_t* p = rgb + 3 * x;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i words = _mm256_or_si256(_mm256_shuffle_epi8(both, order), alphas);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), words);
  }
  if (x < width) RgbBytesToWordsGeneric(rgb + 3 * x, width - x, alpha, dst + x);
}

}  // namespace

const RgbToGreyFunction kRgbToGreyWordsAVX2 = RgbToGreyWordsAVX2;
const RgbBytesToWordsFunction kRgbBytesToWordsAVX2 = RgbBytesToWordsAVX2;

}  // namespace vellacore

#else

namespace vellacore {
const RgbToGreyFunction kRgbToGreyWordsAVX2 = nullptr;
const RgbBytesToWordsFunction kRgbBytesToWordsAVX2 = nullptr;
}  // namespace vellacore

#endif
