// tableactivationavx2.cpp: 8-lane table non-linearity and quantisation (-mavx2).
//
// Multiplies and adds stay separate instructions (no contraction into fused multiply-adds), so
// every lane rounds exactly as the scalar formula does.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "kernels/tableactivation.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace vellacore {

#if defined(__AVX2__)
namespace {

// Both interpolation terms of lane l as one 8-byte load.
inline __m128 TwoPairs(const float* pairs, int first, int second) {
  const __m128d low = _mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * first));
  return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(pairs + 2 * second)));
}

template <TableSymmetry symmetry>
inline __m256 Lookup8(__m256 x, const float* pairs) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 sign_mask = _mm256_set1_ps(-0.0f);
  const __m256 negative = _mm256_cmp_ps(x, zero, _CMP_LT_OQ);
  const __m256 ax = _mm256_andnot_ps(sign_mask, x);
  const __m256 s = _mm256_mul_ps(_mm256_set1_ps(kActivationTableScale), ax);
  // !(s < 4095): beyond the table, or NaN.
  const __m256 inside = _mm256_cmp_ps(s, _mm256_set1_ps(kActivationTableSize - 1), _CMP_LT_OQ);
  const __m256i index = _mm256_cvttps_epi32(_mm256_and_ps(s, inside));
  // Eight 8-byte loads instead of gathers: on processors with the gather microcode mitigation
  // a gather costs more than the loads and shuffles.
  // The indices go through memory: eight scalar loads are cheaper than eight lane extractions,
  // which compete with the shuffles below for one port (the empty asm keeps the compiler from
  // turning the reloads back into extractions).
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  __asm__ volatile("" : : "r"(at) : "memory");
  // a = (v0 d0 v1 d1 | v4 d4 v5 d5), b = (v2 d2 v3 d3 | v6 d6 v7 d7)
  const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(TwoPairs(pairs, at[0], at[1])),
                                        TwoPairs(pairs, at[4], at[5]), 1);
  const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(TwoPairs(pairs, at[2], at[3])),
                                        TwoPairs(pairs, at[6], at[7]), 1);
  const __m256 value = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 difference = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m256 fraction = _mm256_sub_ps(s, _mm256_cvtepi32_ps(index));
  __m256 y = _mm256_add_ps(value, _mm256_mul_ps(fraction, difference));
  y = _mm256_blendv_ps(_mm256_set1_ps(1.0f), y, inside);
  const __m256 mirrored =
      symmetry == TABLE_ODD ? _mm256_xor_ps(y, sign_mask) : _mm256_sub_ps(_mm256_set1_ps(1.0f), y);
  return _mm256_blendv_ps(y, mirrored, negative);
}

void TableActivateAVX2(const float* x, int n, const float* pairs, TableSymmetry symmetry,
                       float* out) {
  int k = 0;
  if (symmetry == TABLE_ODD) {
    for (; k + 8 <= n; k += 8) {
      _mm256_storeu_ps(out + k, Lookup8<TABLE_ODD>(_mm256_loadu_ps(x + k), pairs));
    }
  } else {
    for (; k + 8 <= n; k += 8) {
      _mm256_storeu_ps(out + k, Lookup8<TABLE_ONE_MINUS>(_mm256_loadu_ps(x + k), pairs));
    }
  }
  if (k < n) TableActivateGeneric(x + k, n - k, pairs, symmetry, out + k);
}

void QuantizeActivationsAVX2(const float* v, int n, int8_t* out) {
  const __m256 scale = _mm256_set1_ps(127.0f);
  const __m256 low_limit = _mm256_set1_ps(-127.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 minus_half = _mm256_set1_ps(-0.5f);
  const __m256i low_value = _mm256_set1_epi32(-127);
  const __m256i high_value = _mm256_set1_epi32(127);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 scaled = _mm256_mul_ps(scale, _mm256_loadu_ps(v + k));
    const __m256 non_negative = _mm256_cmp_ps(scaled, _mm256_setzero_ps(), _CMP_GE_OQ);
    const __m256 rounded = _mm256_add_ps(scaled, _mm256_blendv_ps(minus_half, half, non_negative));
    const __m256 above_low = _mm256_cmp_ps(scaled, low_limit, _CMP_GT_OQ);  // false for NaN
    const __m256 at_high = _mm256_cmp_ps(scaled, scale, _CMP_GE_OQ);
    // Out-of-range lanes are replaced below, so their conversion result does not matter.
    __m256i value = _mm256_cvttps_epi32(_mm256_and_ps(rounded, above_low));
    value = _mm256_blendv_epi8(value, high_value, _mm256_castps_si256(at_high));
    value = _mm256_blendv_epi8(low_value, value, _mm256_castps_si256(above_low));
    // 8 int32 -> 8 int8 (all within +-127, so the saturating packs are exact).
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
    const __m128i bytes = _mm_packs_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), bytes);
  }
  if (k < n) QuantizeActivationsGeneric(v + k, n - k, out + k);
}

}  // namespace

const TableActivateFunction kTableActivateAVX2 = TableActivateAVX2;
const QuantizeActivationsFunction kQuantizeActivationsAVX2 = QuantizeActivationsAVX2;
#else
const TableActivateFunction kTableActivateAVX2 = nullptr;
const QuantizeActivationsFunction kQuantizeActivationsAVX2 = nullptr;
#endif

}  // namespace vellacore
