// matrixopsavx2.cpp: AVX2 + FMA float kernels (compiled with -mavx2 -mfma).
//
// TransposedProduct keeps a 16-output x 4-position tile of sums in eight registers: per input,
// two weight loads feed eight fused multiply-adds.
#include "kernels/matrixops.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace vellacore {

#if defined(__AVX2__) && defined(__FMA__)

// Implements the two float kernels with 8-lane fused multiply-adds, or forwards to the portable
// loops when the build lacks AVX2 or FMA, so both names exist either way. The product works
// through blocks of 16 outputs, taking positions four at a time and then singly. Loads and stores
// are unaligned, so callers need no special alignment.
void AxpyAVX2(float a, const float* x, float* y, int n) {
  const __m256 scale = _mm256_set1_ps(a);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(y + i, _mm256_fmadd_ps(scale, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
  }
  // Finishes the last n % 8 elements: for n = 19 the vector loop covers 0 to 15 and this one 16 to
  // 18.
  for (; i < n; ++i) y[i] += a * x[i];
}

void TransposedProductAVX2(const float* wt, int rows, int count, const float* bias, const float* x,
                           int x_stride, int positions, float* out, int out_stride) {
  for (int i0 = 0; i0 < rows; i0 += kTransposedRowBlock) {
    const __m256 b0 = _mm256_loadu_ps(bias + i0);
    const __m256 b1 = _mm256_loadu_ps(bias + i0 + 8);
    int p = 0;
    for (; p + 4 <= positions; p += 4) {
      const float* x0 = x + static_cast<long>(p) * x_stride;
      const float* x1 = x0 + x_stride;
      const float* x2 = x1 + x_stride;
      const float* x3 = x2 + x_stride;
      // In each name the first digit is the position within the tile and the second the half of
      // the output block. Sums start from the bias, so count = 0 writes the bias alone.
      __m256 a00 = b0, a01 = b1, a10 = b0, a11 = b1, a20 = b0, a21 = b1, a30 = b0, a31 = b1;
      const float* w = wt + i0;
      // Weights are input-major, so adding rows moves to the same 16 outputs of the next input.
      // With rows = 32 and i0 = 16, input 2 is read from wt + 80.
      for (int k = 0; k < count; ++k, w += rows) {
        const __m256 w0 = _mm256_loadu_ps(w);
        const __m256 w1 = _mm256_loadu_ps(w + 8);
        __m256 v = _mm256_broadcast_ss(x0 + k);
        a00 = _mm256_fmadd_ps(v, w0, a00);
        a01 = _mm256_fmadd_ps(v, w1, a01);
        v = _mm256_broadcast_ss(x1 + k);
        a10 = _mm256_fmadd_ps(v, w0, a10);
        a11 = _mm256_fmadd_ps(v, w1, a11);
        v = _mm256_broadcast_ss(x2 + k);
        a20 = _mm256_fmadd_ps(v, w0, a20);
        a21 = _mm256_fmadd_ps(v, w1, a21);
        v = _mm256_broadcast_ss(x3 + k);
        a30 = _mm256_fmadd_ps(v, w0, a30);
        a31 = _mm256_fmadd_ps(v, w1, a31);
      }
      // Only 16 floats per position are written, so any gap between rows and out_stride stays
      // untouched.
      float* o = out + static_cast<long>(p) * out_stride + i0;
      _mm256_storeu_ps(o, a00);
      _mm256_storeu_ps(o + 8, a01);
      o += out_stride;
      _mm256_storeu_ps(o, a10);
      _mm256_storeu_ps(o + 8, a11);
      o += out_stride;
      _mm256_storeu_ps(o, a20);
      _mm256_storeu_ps(o + 8, a21);
      o += out_stride;
      _mm256_storeu_ps(o, a30);
      _mm256_storeu_ps(o + 8, a31);
    }
    // Handles the up to three positions left over: with positions = 7, the tile takes 0 to 3 and
    // this loop 4 to 6. Inputs are added in the same order with the same fused operations as in
    // the tile.
    for (; p < positions; ++p) {
      const float* xp = x + static_cast<long>(p) * x_stride;
      __m256 a0 = b0, a1 = b1;
      const float* w = wt + i0;
      for (int k = 0; k < count; ++k, w += rows) {
        const __m256 v = _mm256_broadcast_ss(xp + k);
        a0 = _mm256_fmadd_ps(v, _mm256_loadu_ps(w), a0);
        a1 = _mm256_fmadd_ps(v, _mm256_loadu_ps(w + 8), a1);
      }
      float* o = out + static_cast<long>(p) * out_stride + i0;
      _mm256_storeu_ps(o, a0);
      _mm256_storeu_ps(o + 8, a1);
    }
  }
}

#else

void AxpyAVX2(float a, const float* x, float* y, int n) { AxpyGeneric(a, x, y, n); }
void TransposedProductAVX2(const float* wt, int rows, int count, const float* bias, const float* x,
                           int x_stride, int positions, float* out, int out_stride) {
  TransposedProductGeneric(wt, rows, count, bias, x, x_stride, positions, out, out_stride);
}

#endif

}  // namespace vellacore
