// intsimdmatrix.h: int8 matrix x int8 vector kernels and the weight shaping they read.
//
// Defines:
//   IntSimdMatrix          descriptor of one integer kernel (block sizes + product function)
//   IntSimdMatrix::ShapeWeights         rearranges an int8 matrix into the kernel's block order
//   IntSimdMatrix::MatrixDotVectorPlain the portable loop every kernel must agree with
//   kIntSimdMatrixSSE, kIntSimdMatrixAVX2  the two kernels (x86 only; null product elsewhere)
//
// Notes:
//   (1) A matrix has `rows` outputs and `cols` = inputs + 1 columns; the last column is the bias.
//       Each output is (sum_j w[i][j]*u[j] + 127*bias_i) * scales[i] with the sum in int32.
//   (2) Weights and inputs lie in [-127, 127], so 16-bit pair sums cannot saturate.
//   (3) Callers round the output vector (and scales) up to RoundOutputs(rows) entries and pad
//       the input to RoundInputs(inputs) readable bytes; kernels write whole output blocks.
#ifndef VELLACORE_KERNELS_INTSIMDMATRIX_H_
#define VELLACORE_KERNELS_INTSIMDMATRIX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellacore {

struct IntSimdMatrix {
  // (rows, cols incl. bias, shaped weights, scales, int8 input, float output)
  using MatrixDotVectorFunction = void (*)(int rows, int cols, const int8_t* shaped,
                                           const float* scales, const int8_t* u, float* v);

  const char* name;
  MatrixDotVectorFunction matrixDotVectorFunction;
  int num_outputs_per_register;
  int max_output_registers;
  int num_inputs_per_register;
  int num_inputs_per_group;

  static int Round(int size, int multiple) { return (size + multiple - 1) / multiple * multiple; }
  int RoundInputs(int size) const { return Round(size, num_inputs_per_register); }
  int RoundOutputs(int size) const { return Round(size, num_outputs_per_register); }

  // Rearranges the row-major int8 matrix w (rows x cols, last column bias) into `shaped`.
  void ShapeWeights(const int8_t* w, int rows, int cols, std::vector<int8_t>* shaped) const;

  // v[0 .. RoundOutputs(rows)) = shaped product; see note (3).
  void MatrixDotVector(int rows, int cols, const int8_t* shaped, const float* scales,
                       const int8_t* u, float* v) const {
    matrixDotVectorFunction(rows, cols, shaped, scales, u, v);
  }

  // The portable loop over the unshaped row-major matrix; writes v[0 .. rows).
  static void MatrixDotVectorPlain(int rows, int cols, const int8_t* w, const float* scales,
                                   const int8_t* u, float* v);
};

extern const IntSimdMatrix kIntSimdMatrixSSE;
extern const IntSimdMatrix kIntSimdMatrixAVX2;

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_INTSIMDMATRIX_H_
