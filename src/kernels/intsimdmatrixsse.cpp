// intsimdmatrixsse.cpp: the "sse" integer kernel (one output at a time, 8 inputs per step).
//
// Its shaping is the plain row-major matrix: one output per register, one input per group.
#include "kernels/intsimdmatrix.h"

#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include <cstring>

namespace vellacore {

#if defined(__SSE4_1__)
namespace {

// Computes integer matrix-vector products for 8-bit weights and inputs, then scales each row's
// 32-bit total to a float. MatrixDotVectorSSE walks the rows and hands each to DotRowSSE, which
// sums in steps of 8, then 4, then single elements, so nothing beyond n is read; n = 15 takes one
// step of 8, one of 4 and three singles.
int32_t DotRowSSE(const int8_t* w, const int8_t* u, int n) {
  __m128i sum = _mm_setzero_si128();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128i w16 = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k)));
    __m128i u16 = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + k)));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(w16, u16));
  }
  for (; k + 4 <= n; k += 4) {
    int32_t w4, u4;
    std::memcpy(&w4, w + k, 4);
    std::memcpy(&u4, u + k, 4);
    __m128i w32 = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(w4));
    __m128i u32 = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(u4));
    sum = _mm_add_epi32(sum, _mm_mullo_epi32(w32, u32));
  }
  sum = _mm_hadd_epi32(sum, sum);
  sum = _mm_hadd_epi32(sum, sum);
  int32_t total = _mm_cvtsi128_si32(sum);
  for (; k < n; ++k) total += w[k] * u[k];
  return total;
}

void MatrixDotVectorSSE(int rows, int cols, const int8_t* shaped, const float* scales,
                        const int8_t* u, float* v) {
  const int num_in = cols - 1;
  for (int i = 0; i < rows; ++i) {
    const int8_t* row = shaped + static_cast<size_t>(i) * cols;
    // The last column has no matching entry in u: its weight is multiplied by a constant 127, so u
    // needs only cols - 1 values.
    int32_t total = DotRowSSE(row, u, num_in) + row[num_in] * 127;
    v[i] = static_cast<float>(total) * scales[i];
  }
}

}  // namespace

const IntSimdMatrix kIntSimdMatrixSSE = {"sse", MatrixDotVectorSSE, 1, 1, 1, 1};
#else
// With a null function, Usable in simddetect.cpp treats this kernel as absent.
const IntSimdMatrix kIntSimdMatrixSSE = {"sse", nullptr, 1, 1, 1, 1};
#endif

}  // namespace vellacore
