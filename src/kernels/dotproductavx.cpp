// dotproductavx.cpp: 8-lane float dot product, multiply then add (compiled with AVX).
#include "kernels/dotproduct.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace vellacore {

// Sums eight products per step in one register, adds its lanes pairwise and finishes the last n %
// 8 elements one by one; a build without AVX forwards to DotProductGeneric.
float DotProductAVX(const float* u, const float* v, int n) {
#if defined(__AVX__)
  __m256 sum = _mm256_setzero_ps();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    // Unaligned loads, so u and v need no 32-byte alignment.
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(u + k), _mm256_loadu_ps(v + k)));
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, sum);
  float total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
#else
  return DotProductGeneric(u, v, n);
#endif
}

}  // namespace vellacore
