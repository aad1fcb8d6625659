// dotproductavx2.cpp: 8-lane fused multiply-add float dot product ("fma"; built with AVX2+FMA).
#include "kernels/dotproduct.h"

#if defined(__FMA__) && defined(__AVX__)
#include <immintrin.h>
#endif

namespace vellacore {

// Runs two fused multiply-add accumulators over 16 elements per step, then folds them into one
// total; without FMA and AVX at compile time it forwards to DotProductGeneric.
float DotProductFMA(const float* u, const float* v, int n) {
#if defined(__FMA__) && defined(__AVX__)
  __m256 sum0 = _mm256_setzero_ps();
  __m256 sum1 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(u + k), _mm256_loadu_ps(v + k), sum0);
    sum1 = _mm256_fmadd_ps(_mm256_loadu_ps(u + k + 8), _mm256_loadu_ps(v + k + 8), sum1);
  }
  // Runs at most once: n = 29 takes 16 above, 8 here and leaves 5 for the scalar loop.
  for (; k + 8 <= n; k += 8) {
    sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(u + k), _mm256_loadu_ps(v + k), sum0);
  }
  sum0 = _mm256_add_ps(sum0, sum1);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, sum0);
  float total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
#else
  return DotProductGeneric(u, v, n);
#endif
}

}  // namespace vellacore
