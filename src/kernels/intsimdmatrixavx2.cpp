// intsimdmatrixavx2.cpp: the "avx2" integer kernel: 8 outputs per register, up to 8 registers,
// 4-input groups, inputs padded to 32 bytes.
//
// Per 4-input group the inputs are broadcast to all lanes, take the signs of the weights, and
// an unsigned x signed byte multiply-add (|w| * sign(w)u) forms 16-bit pair sums, widened and
// summed into 32-bit lanes with a multiply by 16-bit ones. |w|, |u| <= 127 keeps the pair sums
// below 32767, so nothing saturates and the result equals the plain loop exactly.
#include "kernels/intsimdmatrix.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace vellacore {

#if defined(__AVX2__)
namespace {

constexpr int kOutputsPerRegister = 8;
constexpr int kMaxOutputRegisters = 8;
constexpr int kInputsPerRegister = 32;
constexpr int kInputsPerGroup = 4;

// One group of kRegisters * 8 outputs. Advances shaped past the group's weights and biases.
template <int kRegisters>
void MultiplyGroup(int rounded_in, const int8_t*& shaped, const float* scales, const int8_t* u,
                   float* v) {
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i acc[kRegisters];
  for (int r = 0; r < kRegisters; ++r) acc[r] = _mm256_setzero_si256();
  for (int k = 0; k < rounded_in; k += kInputsPerGroup) {
    int32_t group_inputs;
    std::memcpy(&group_inputs, u + k, sizeof(group_inputs));
    const __m256i inputs = _mm256_set1_epi32(group_inputs);
    for (int r = 0; r < kRegisters; ++r) {
      __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shaped));
      shaped += 32;
      __m256i signed_inputs = _mm256_sign_epi8(inputs, weights);
      __m256i abs_weights = _mm256_sign_epi8(weights, weights);
      __m256i pairs = _mm256_maddubs_epi16(abs_weights, signed_inputs);
      acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(pairs, ones));
    }
  }
  const __m256i bias_scale = _mm256_set1_epi32(127);
  for (int r = 0; r < kRegisters; ++r) {
    __m256i bias = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(shaped)));
    shaped += kOutputsPerRegister;
    __m256i total = _mm256_add_epi32(acc[r], _mm256_mullo_epi32(bias, bias_scale));
    __m256 result =
        _mm256_mul_ps(_mm256_cvtepi32_ps(total), _mm256_loadu_ps(scales + r * kOutputsPerRegister));
    _mm256_storeu_ps(v + r * kOutputsPerRegister, result);
  }
}

void MatrixDotVectorAVX2(int rows, int cols, const int8_t* shaped, const float* scales,
                         const int8_t* u, float* v) {
  const int num_in = cols - 1;
  const int rounded_in = IntSimdMatrix::Round(num_in, kInputsPerGroup);
  const int rounded_out = IntSimdMatrix::Round(rows, kOutputsPerRegister);
  int output = 0;
  for (; output + 64 <= rounded_out; output += 64) {
    MultiplyGroup<8>(rounded_in, shaped, scales + output, u, v + output);
  }
  for (; output + 32 <= rounded_out; output += 32) {
    MultiplyGroup<4>(rounded_in, shaped, scales + output, u, v + output);
  }
  for (; output + 16 <= rounded_out; output += 16) {
    MultiplyGroup<2>(rounded_in, shaped, scales + output, u, v + output);
  }
  for (; output + 8 <= rounded_out; output += 8) {
    MultiplyGroup<1>(rounded_in, shaped, scales + output, u, v + output);
  }
}

}  // namespace

const IntSimdMatrix kIntSimdMatrixAVX2 = {"avx2",
                                          MatrixDotVectorAVX2,
                                          kOutputsPerRegister,
                                          kMaxOutputRegisters,
                                          kInputsPerRegister,
                                          kInputsPerGroup};
#else
const IntSimdMatrix kIntSimdMatrixAVX2 = {"avx2", nullptr, 8, 8, 32, 4};
#endif

}  // namespace vellacore
