// matrixops.h: float vector kernels for training and batched products.
//
// Defines:
//   Axpy                 y[i] += a * x[i]
//   TransposedProduct    out[p][i] = bias[i] + sum_k wt[k][i] * x[p][k] for a block of positions
//   SelectMatrixOps      picks the variants for the detected processor (called by SIMDDetect)
//
// Notes:
//   (1) TransposedProduct takes the weights transposed (input-major, `rows` floats per input) so
//       it vectorises over outputs; rows must be a multiple of kTransposedRowBlock and
//       out_stride >= rows. Accumulation order differs between variants (last-bit rounding).
#ifndef VELLACORE_KERNELS_MATRIXOPS_H_
#define VELLACORE_KERNELS_MATRIXOPS_H_

namespace vellacore {

constexpr int kTransposedRowBlock = 16;

using AxpyFunction = void (*)(float a, const float* x, float* y, int n);
using TransposedProductFunction = void (*)(const float* wt, int rows, int count, const float* bias,
                                           const float* x, int x_stride, int positions, float* out,
                                           int out_stride);

extern AxpyFunction Axpy;
extern TransposedProductFunction TransposedProduct;

void AxpyGeneric(float a, const float* x, float* y, int n);
void AxpyAVX2(float a, const float* x, float* y, int n);
void TransposedProductGeneric(const float* wt, int rows, int count, const float* bias,
                              const float* x, int x_stride, int positions, float* out,
                              int out_stride);
void TransposedProductAVX2(const float* wt, int rows, int count, const float* bias, const float* x,
                           int x_stride, int positions, float* out, int out_stride);

// use_avx2 requires AVX2 and FMA.
void SelectMatrixOps(bool use_avx2);

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_MATRIXOPS_H_
