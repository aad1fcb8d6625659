// functions.h: activation functions of the network layers, with their derivatives.
//
// Defines:
//   tanh_table, logistic_table                  the 4096-entry tables (i/256 steps)
//   tanh_pairs, logistic_pairs                  the same as interleaved (value, step) pairs
//   Tanh, Logistic                              table lookups with linear interpolation
//   ApplyActivation / ActivationDerivative      per layer type, over a vector
//   Softmax                                     max-shifted, exponent floored at -86
//   kStateClip, kSoftmaxFloor, kInt8Scale, kPixelScale   constants
//
// Notes:
//   (1) Derivatives are expressed in terms of the activation's output y (what Backward keeps).
#ifndef VELLACORE_LSTM_FUNCTIONS_H_
#define VELLACORE_LSTM_FUNCTIONS_H_

#include <cmath>

namespace vellacore {

constexpr int kTableSize = 4096;
constexpr float kTableScale = 256.0f;
constexpr float kStateClip = 100.0f;
constexpr float kSoftmaxFloor = -86.0f;
constexpr float kInt8Scale = 127.0f;
constexpr float kPixelScale = 128.0f;

// Entry i is tanh(i / 256), resp. 1 / (1 + exp(-i / 256)); filled at static initialisation.
extern float tanh_table[kTableSize];
extern float logistic_table[kTableSize];
// The same tables as (value, difference to the next value) pairs, for TableActivate.
extern float tanh_pairs[2 * kTableSize];
extern float logistic_pairs[2 * kTableSize];

inline float TableLookup(const float* table, float x) {
  float s = kTableScale * x;
  if (!(s < kTableSize - 1)) return 1.0f;  // i > 4094
  int i = static_cast<int>(s);             // x >= 0 here, so truncation is the floor
  return table[i] + (s - i) * (table[i + 1] - table[i]);
}

inline float Tanh(float x) {
  if (x < 0.0f) return -TableLookup(tanh_table, -x);
  return TableLookup(tanh_table, x);
}

inline float Logistic(float x) {
  if (x < 0.0f) return 1.0f - TableLookup(logistic_table, -x);
  return TableLookup(logistic_table, x);
}

// Kinds of per-element non-linearity (softmax is handled separately).
enum ActivationKind {
  ACT_LINEAR,
  ACT_TANH,
  ACT_LOGISTIC,
  ACT_LIN_LOGISTIC,
  ACT_LIN_TANH,
  ACT_RELU
};

inline float Activate(ActivationKind kind, float x) {
  switch (kind) {
    case ACT_TANH:
      return Tanh(x);
    case ACT_LOGISTIC:
      return Logistic(x);
    case ACT_LIN_LOGISTIC:
      return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    case ACT_LIN_TANH:
      return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    case ACT_RELU:
      return x <= 0.0f ? 0.0f : x;
    case ACT_LINEAR:
      break;
  }
  return x;
}

// dy/dx at output y.
inline float ActivationDerivative(ActivationKind kind, float y) {
  switch (kind) {
    case ACT_TANH:
      return 1.0f - y * y;
    case ACT_LOGISTIC:
      return y * (1.0f - y);
    case ACT_LIN_LOGISTIC:
      return (y > 0.0f && y < 1.0f) ? 1.0f : 0.0f;
    case ACT_LIN_TANH:
      return (y > -1.0f && y < 1.0f) ? 1.0f : 0.0f;
    case ACT_RELU:
      return y > 0.0f ? 1.0f : 0.0f;
    case ACT_LINEAR:
      break;
  }
  return 1.0f;
}

// In-place softmax of n values.
void Softmax(float* values, int n);

}  // namespace vellacore

#endif  // VELLACORE_LSTM_FUNCTIONS_H_
