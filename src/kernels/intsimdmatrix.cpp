// intsimdmatrix.cpp: weight shaping for the integer kernels and the portable product loop.
//
// Shaped order (what every kernel reads): outputs in groups of max_output_registers *
// num_outputs_per_register, halving the group while less than a whole group remains; within a
// group, for each block of num_inputs_per_group inputs, each output's weights of that block;
// after the last block the group's biases. Missing outputs and inputs are 0.
#include "kernels/intsimdmatrix.h"

namespace vellacore {

void IntSimdMatrix::ShapeWeights(const int8_t* w, int rows, int cols,
                                 std::vector<int8_t>* shaped) const {
  const int num_in = cols - 1;
  const int rounded_out = RoundOutputs(rows);
  const int rounded_in = Round(num_in, num_inputs_per_group);
  shaped->clear();
  shaped->reserve(static_cast<size_t>(rounded_out) * (rounded_in + 1));
  int registers = max_output_registers;
  int output = 0;
  while (output < rounded_out) {
    const int group = registers * num_outputs_per_register;
    while (output + group <= rounded_out) {
      for (int k = 0; k < num_in; k += num_inputs_per_group) {
        for (int o = output; o < output + group; ++o) {
          for (int j = k; j < k + num_inputs_per_group; ++j) {
            shaped->push_back(o < rows && j < num_in ? w[static_cast<size_t>(o) * cols + j] : 0);
          }
        }
      }
      for (int o = output; o < output + group; ++o) {
        shaped->push_back(o < rows ? w[static_cast<size_t>(o) * cols + num_in] : 0);
      }
      output += group;
    }
    if (registers == 1) break;
    registers /= 2;
  }
}

void IntSimdMatrix::MatrixDotVectorPlain(int rows, int cols, const int8_t* w, const float* scales,
                                         const int8_t* u, float* v) {
  const int num_in = cols - 1;
  for (int i = 0; i < rows; ++i) {
    const int8_t* row = w + static_cast<size_t>(i) * cols;
    int32_t total = 0;
    for (int j = 0; j < num_in; ++j) total += row[j] * u[j];
    total += row[num_in] * 127;
    v[i] = static_cast<float>(total) * scales[i];
  }
}

}  // namespace vellacore
