// functions.cpp: the activation tables and the softmax.
#include "lstm/functions.h"

#include <algorithm>

#include "kernels/tableactivation.h"

namespace vellacore {

// Read by Tanh, Logistic and TableActivate. The last entry stands for 4095 / 256, just under 16.
float tanh_table[kTableSize];
float logistic_table[kTableSize];
float tanh_pairs[2 * kTableSize];
float logistic_pairs[2 * kTableSize];

namespace {

struct TableFiller {
  TableFiller() {
    for (int i = 0; i < kTableSize; ++i) {
      double x = i / static_cast<double>(kTableScale);
      tanh_table[i] = static_cast<float>(std::tanh(x));
      logistic_table[i] = static_cast<float>(1.0 / (1.0 + std::exp(-x)));
    }
    // Pairs are built from the finished tables, so this must follow the loop.
    MakeTablePairs(tanh_table, tanh_pairs);
    MakeTablePairs(logistic_table, logistic_pairs);
  }
};
const TableFiller table_filler;

}  // namespace

void Softmax(float* values, int n) {
  if (n <= 0) return;
  float max_value = *std::max_element(values, values + n);
  float total = 0.0f;
  for (int i = 0; i < n; ++i) {
    // Shifting by the maximum makes the largest term exp(0) = 1, so nothing overflows. Values 2
    // and 0 become 1 and 0.135, then 0.881 and 0.119.
    float shifted = std::min(0.0f, std::max(kSoftmaxFloor, values[i] - max_value));
    values[i] = std::exp(shifted);
    total += values[i];
  }
  if (total > 0.0f) {
    for (int i = 0; i < n; ++i) values[i] /= total;
  }
}

}  // namespace vellacore
