// tableactivation.cpp: the scalar table non-linearity and quantisation, and the choice.
#include "kernels/tableactivation.h"

namespace vellacore {

// Evaluates a tabulated function by linear interpolation and rounds activations to 8-bit integers,
// both through switchable function pointers. MakeTablePairs must first interleave the table, since
// Lookup reads value and slope side by side.
TableActivateFunction TableActivate = TableActivateGeneric;
QuantizeActivationsFunction QuantizeActivations = QuantizeActivationsGeneric;

namespace {

inline float Lookup(const float* pairs, float x) {
  const float s = kActivationTableScale * x;
  // The negated test also catches NaN, and it keeps i at 4094 or below before the cast. For s =
  // 256.5, i is 256 and the result lies halfway between entries 256 and 257.
  if (!(s < kActivationTableSize - 1)) return 1.0f;
  const int i = static_cast<int>(s);
  return pairs[2 * i] + (s - i) * pairs[2 * i + 1];
}

}  // namespace

void MakeTablePairs(const float* table, float* pairs) {
  for (int i = 0; i < kActivationTableSize; ++i) {
    pairs[2 * i] = table[i];
    pairs[2 * i + 1] = i + 1 < kActivationTableSize ? table[i + 1] - table[i] : 0.0f;
  }
}

void TableActivateGeneric(const float* x, int n, const float* pairs, TableSymmetry symmetry,
                          float* out) {
  for (int k = 0; k < n; ++k) {
    const float v = x[k];
    if (v < 0.0f) {
      const float y = Lookup(pairs, -v);
      out[k] = symmetry == TABLE_ODD ? -y : 1.0f - y;
    } else {
      out[k] = Lookup(pairs, v);
    }
  }
}

void QuantizeActivationsGeneric(const float* v, int n, int8_t* out) {
  for (int k = 0; k < n; ++k) {
    const float scaled = 127.0f * v[k];
    if (!(scaled > -127.0f)) {
      out[k] = -127;
    } else if (scaled >= 127.0f) {
      out[k] = 127;
    } else {
      // The cast truncates toward zero, so the signed half rounds ties outward: 0.5 gives 63.5,
      // then 64, and -0.5 gives -64.
      out[k] = static_cast<int8_t>(static_cast<int>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
    }
  }
}

void SelectTableActivation(bool avx2) {
  TableActivate = TableActivateGeneric;
  QuantizeActivations = QuantizeActivationsGeneric;
  if (avx2 && kTableActivateAVX2 != nullptr) {
    TableActivate = kTableActivateAVX2;
    QuantizeActivations = kQuantizeActivationsAVX2;
  }
}

}  // namespace vellacore
