// tableactivation.h: vectorised table non-linearities and int8 quantisation of activations.
//
// Defines:
//   TableSymmetry          how the table's function continues below 0 (odd: tanh; 1 - f: logistic)
//   MakeTablePairs         the interleaved form a table is read in: (f(i/256), f((i+1)/256) -
//   f(i/256)) TableActivate          out[k] = f(x[k]) by a 4096-entry table of f(i / 256),
//   interpolated QuantizeActivations    out[k] = round half away from zero of 127 * v[k], clipped
//   to +-127
//   ...Generic / ...AVX2   the variants (the active ones are chosen at start-up)
//
// Notes:
//   (1) Every variant gives the same bits as the scalar formulas of the network layers:
//       s = 256 |x|; 1 when !(s < 4095); else t[i] + (s - i) * (t[i + 1] - t[i]) with i = trunc(s),
//       separately rounded (never fused) multiply and add; x < 0 takes the symmetry; a NaN
//       input gives 1. Quantisation maps NaN and values <= -1 to -127.
//   (2) The table travels as pairs (value, difference to the next value), so one 8-byte load
//       fetches both interpolation terms; the difference is the same float subtraction the
//       scalar formula does, so the result is unchanged.
#ifndef VELLACORE_KERNELS_TABLEACTIVATION_H_
#define VELLACORE_KERNELS_TABLEACTIVATION_H_

#include <cstdint>

namespace vellacore {

constexpr int kActivationTableSize = 4096;
constexpr float kActivationTableScale = 256.0f;

enum TableSymmetry { TABLE_ODD, TABLE_ONE_MINUS };

// pairs[2 * i] = table[i], pairs[2 * i + 1] = table[i + 1] - table[i] (0 for the last entry);
// pairs holds 2 * kActivationTableSize floats.
void MakeTablePairs(const float* table, float* pairs);

using TableActivateFunction = void (*)(const float* x, int n, const float* pairs,
                                       TableSymmetry symmetry, float* out);
using QuantizeActivationsFunction = void (*)(const float* v, int n, int8_t* out);

extern TableActivateFunction TableActivate;
extern QuantizeActivationsFunction QuantizeActivations;

void TableActivateGeneric(const float* x, int n, const float* pairs, TableSymmetry symmetry,
                          float* out);
void QuantizeActivationsGeneric(const float* v, int n, int8_t* out);
// Null when the build has no code for them (non-x86).
extern const TableActivateFunction kTableActivateAVX2;
extern const QuantizeActivationsFunction kQuantizeActivationsAVX2;

// Picks the variants for the processor (called by SIMDDetect).
void SelectTableActivation(bool avx2);

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_TABLEACTIVATION_H_
