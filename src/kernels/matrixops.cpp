// matrixops.cpp: portable float kernels and the variant choice.
#include "kernels/matrixops.h"

namespace vellacore {

// Provides the portable float loops and the two function pointers through which callers reach the
// active variant. Both pointers start at the portable loops by constant initialisation, so a
// selection made during another file's dynamic initialisation is not overwritten. SelectMatrixOps
// switches them as a pair.
AxpyFunction Axpy = AxpyGeneric;
TransposedProductFunction TransposedProduct = TransposedProductGeneric;

void AxpyGeneric(float a, const float* x, float* y, int n) {
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

void TransposedProductGeneric(const float* wt, int rows, int count, const float* bias,
                              const float* x, int x_stride, int positions, float* out,
                              int out_stride) {
  // Blocks of outputs outermost, so a block's weights stay in cache for every position.
  for (int i0 = 0; i0 < rows; i0 += kTransposedRowBlock) {
    for (int p = 0; p < positions; ++p) {
      const float* xp = x + static_cast<long>(p) * x_stride;
      float* op = out + static_cast<long>(p) * out_stride + i0;
      float acc[kTransposedRowBlock];
      // A full block is read even at the end: rows = 20 would touch bias[16] to bias[31], hence
      // the multiple-of-16 rule.
      for (int i = 0; i < kTransposedRowBlock; ++i) acc[i] = bias[i0 + i];
      for (int k = 0; k < count; ++k) {
        const float* w = wt + static_cast<long>(k) * rows + i0;
        const float xk = xp[k];
        for (int i = 0; i < kTransposedRowBlock; ++i) acc[i] += xk * w[i];
      }
      for (int i = 0; i < kTransposedRowBlock; ++i) op[i] = acc[i];
    }
  }
}

void SelectMatrixOps(bool use_avx2) {
#if defined(__x86_64__) || defined(__i386__)
  if (use_avx2) {
    Axpy = AxpyAVX2;
    TransposedProduct = TransposedProductAVX2;
    return;
  }
#endif
  // Resetting here lets a later call undo an earlier AVX2 choice.
  Axpy = AxpyGeneric;
  TransposedProduct = TransposedProductGeneric;
}

}  // namespace vellacore
