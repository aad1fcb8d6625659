// dotproductavx512.cpp: 16-lane fused multiply-add float dot product (compiled with AVX-512F).
#include "kernels/dotproduct.h"

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace vellacore {

// Accumulates sixteen fused products per step, adds the lanes in order and finishes the last n %
// 16 elements in scalar code; without AVX-512F it forwards to DotProductGeneric.
float DotProductAVX512F(const float* u, const float* v, int n) {
#if defined(__AVX512F__)
  __m512 sum = _mm512_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    sum = _mm512_fmadd_ps(_mm512_loadu_ps(u + k), _mm512_loadu_ps(v + k), sum);
  }
  // The aligned store below needs this 64-byte alignment.
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, sum);
  float total = 0.0f;
  for (float lane : lanes) total += lane;
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
#else
  return DotProductGeneric(u, v, n);
#endif
}

}  // namespace vellacore
