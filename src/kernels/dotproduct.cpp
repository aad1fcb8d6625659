// dotproduct.cpp: the portable float dot products ("generic", "native", "std::inner_product").
//
// The vector variants live in dotproduct{sse,avx,avx2,avx512}.cpp, compiled with their
// instruction sets; they are called only when the processor reports them.
#include "kernels/dotproduct.h"

#include <numeric>

namespace vellacore {

// One accumulator, four products per step, in element order.
float DotProductGeneric(const float* u, const float* v, int n) {
  float total = 0.0f;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    total += u[k] * v[k] + u[k + 1] * v[k + 1] + u[k + 2] * v[k + 2] + u[k + 3] * v[k + 3];
  }
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
}

// Eight elements per step into two 4-lane accumulators, then a horizontal sum and the rest.
float DotProductNative(const float* u, const float* v, int n) {
  float lanes0[4] = {0, 0, 0, 0};
  float lanes1[4] = {0, 0, 0, 0};
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    for (int j = 0; j < 4; ++j) {
      lanes0[j] += u[k + j] * v[k + j];
      lanes1[j] += u[k + 4 + j] * v[k + 4 + j];
    }
  }
  float total = (lanes0[0] + lanes1[0]) + (lanes0[1] + lanes1[1]) + (lanes0[2] + lanes1[2]) +
                (lanes0[3] + lanes1[3]);
  for (; k < n; ++k) total += u[k] * v[k];
  return total;
}

float DotProductStdInnerProduct(const float* u, const float* v, int n) {
  return std::inner_product(u, u + n, v, 0.0f);
}

}  // namespace vellacore
