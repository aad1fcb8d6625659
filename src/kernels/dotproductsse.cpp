// dotproductsse.cpp: 4-lane float dot product (compiled with SSE4.1).
#include "kernels/dotproduct.h"

#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

namespace vellacore {

// Adds four products per step and finishes the last n % 4 elements one by one; without SSE4.1 it
// forwards to DotProductGeneric.
float DotProductSSE(const float* u, const float* v, int n) {
#if defined(__SSE4_1__)
  __m128 sum = _mm_setzero_ps();
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(u + k), _mm_loadu_ps(v + k)));
  }
  // {a, b, c, d} becomes {a+b, c+d, a+b, c+d}, and the second add leaves the full sum in each
  // lane.
  sum = _mm_hadd_ps(sum, sum);
  sum = _mm_hadd_ps(sum, sum);
  float total = _mm_cvtss_f32(sum);
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
#else
  return DotProductGeneric(u, v, n);
#endif
}

}  // namespace vellacore
