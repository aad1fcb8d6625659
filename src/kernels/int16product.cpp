// int16product.cpp: packing for the 16-bit pair products, the portable loop and the choice.
#include "kernels/int16product.h"

namespace vellacore {

// Int16Product is callable from the start, while the two 8-bit pointers may be null, before and
// after SelectInt16Product, so test them before a call.
Int16ProductFunction Int16Product = Int16ProductGeneric;
Int8VectorProductFunction Int8VectorProduct = nullptr;
Int8ProductFunction Int8Product = nullptr;

// Stores the same weights in two forms: magnitudes with sign bits for Int8VectorProductGeneric,
// and signed weights with row offsets for Int8ProductGeneric. Rows are cut into blocks of
// kInt16BlockRows lanes and inputs into groups of four, so a cell holds four weights for each
// lane. Five inputs need two groups; the unused places stay zero and add nothing to a sum.
void PackInt8Matrix(const int8_t* w, int rows, int row_stride, int first_col, int inputs,
                    Int8Matrix* packed) {
  packed->rows = rows;
  packed->inputs = inputs;
  packed->groups = (inputs + 3) / 4;
  packed->blocks = (rows + kInt16BlockRows - 1) / kInt16BlockRows;
  const size_t cells = static_cast<size_t>(packed->blocks) * packed->groups;
  packed->magnitudes.assign(cells * kInt16BlockRows * 4, 0);
  packed->negative.assign(cells, 0);
  packed->weights.assign(cells * kInt16BlockRows * 4, 0);
  packed->offsets.assign(static_cast<size_t>(packed->blocks) * kInt16BlockRows, 0);
  for (int i = 0; i < rows; ++i) {
    const int8_t* row = w + static_cast<size_t>(i) * row_stride + first_col;
    const int block = i / kInt16BlockRows, lane = i % kInt16BlockRows;
    for (int j = 0; j < inputs; ++j) {
      const size_t cell = static_cast<size_t>(block) * packed->groups + j / 4;
      // Lane 2 and input 5 give bit 2 * 4 + 1 = 9 in the cell of group 1. One 64-bit mask covers a
      // cell, so kInt16BlockRows must not exceed 16.
      const int bit = lane * 4 + j % 4;
      const int value = row[j];
      // The negation happens in int, so -128 becomes 128, which fits the unsigned byte but would
      // not fit int8_t.
      packed->magnitudes[cell * kInt16BlockRows * 4 + bit] =
          static_cast<uint8_t>(value < 0 ? -value : value);
      if (value < 0) packed->negative[cell] |= uint64_t{1} << bit;
      packed->weights[cell * kInt16BlockRows * 4 + bit] = row[j];
      // Collects 128 times the row's weight sum, the surplus that arises when each input is stored
      // as x + 128.
      packed->offsets[i] += 128 * value;
    }
  }
}

// Takes inputs shifted by 128 into unsigned bytes and removes the shift through the offsets. With
// weight 3 and input -5, the stored byte is 123, and 3 * 123 - 384 = -15. Each position must have
// 4 * groups readable bytes, though those past the inputs meet zero weights. Both init and out
// need room for whole blocks; a padding row just passes its init value through.
void Int8ProductGeneric(const Int8Matrix& m, const uint8_t* xu, int x_stride, int positions,
                        const int32_t* init, int init_stride, int32_t* out, int out_stride) {
  for (int p = 0; p < positions; ++p) {
    const uint8_t* x = xu + static_cast<size_t>(p) * x_stride;
    for (int block = 0; block < m.blocks; ++block) {
      for (int lane = 0; lane < kInt16BlockRows; ++lane) {
        const int i = block * kInt16BlockRows + lane;
        int32_t total = init[static_cast<size_t>(p) * init_stride + i] - m.offsets[i];
        for (int group = 0; group < m.groups; ++group) {
          const size_t cell = static_cast<size_t>(block) * m.groups + group;
          for (int k = 0; k < 4; ++k) {
            total += x[4 * group + k] * m.weights[(cell * kInt16BlockRows + lane) * 4 + k];
          }
        }
        out[static_cast<size_t>(p) * out_stride + i] = total;
      }
    }
  }
}

// Takes signed inputs as they are, so the offsets play no part. The init and out arrays must cover
// whole blocks, padding rows included.
void Int8VectorProductGeneric(const Int8Matrix& m, const int8_t* x, const int32_t* init,
                              int32_t* out) {
  for (int block = 0; block < m.blocks; ++block) {
    int32_t acc[kInt16BlockRows];
    for (int lane = 0; lane < kInt16BlockRows; ++lane) {
      acc[lane] = init[block * kInt16BlockRows + lane];
    }
    for (int group = 0; group < m.groups; ++group) {
      const size_t cell = static_cast<size_t>(block) * m.groups + group;
      const uint8_t* magnitudes = m.magnitudes.data() + cell * kInt16BlockRows * 4;
      for (int bit = 0; bit < kInt16BlockRows * 4; ++bit) {
        const int j = group * 4 + bit % 4;
        // Skipping the padded places means x needs only m.inputs entries here.
        if (j >= m.inputs) continue;
        // Rebuilds the signed weight in int, so a magnitude of 128 with its bit set gives -128
        // again.
        const int weight = (m.negative[cell] >> bit) & 1 ? -magnitudes[bit] : magnitudes[bit];
        acc[bit / 4] += weight * x[j];
      }
    }
    for (int lane = 0; lane < kInt16BlockRows; ++lane) {
      out[block * kInt16BlockRows + lane] = acc[lane];
    }
  }
}

// Treats the last of the cols columns as the bias and packs the others in pairs, so cols must be
// at least 1. Five inputs make three pairs, the last one with a zero second weight.
void PackInt16Matrix(const int8_t* w, int rows, int cols, Int16Matrix* packed) {
  const int inputs = cols - 1;
  packed->rows = rows;
  packed->inputs = inputs;
  packed->pairs = (inputs + 1) / 2;
  packed->blocks = (rows + kInt16BlockRows - 1) / kInt16BlockRows;
  packed->data.assign(static_cast<size_t>(packed->blocks) * packed->pairs * kInt16BlockRows * 2, 0);
  packed->bias.assign(static_cast<size_t>(packed->blocks) * kInt16BlockRows, 0);
  for (int i = 0; i < rows; ++i) {
    const int8_t* row = w + static_cast<size_t>(i) * cols;
    const int block = i / kInt16BlockRows, lane = i % kInt16BlockRows;
    for (int j = 0; j < inputs; ++j) {
      // A pair's two weights lie side by side, lane after lane, before the next pair begins. Input
      // 5 goes to the second slot of pair 2.
      const size_t at =
          ((static_cast<size_t>(block) * packed->pairs + j / 2) * kInt16BlockRows + lane) * 2 +
          (j & 1);
      packed->data[at] = row[j];
    }
    // Scales the bias as if its column had a constant input of 127: a weight of -2 is stored as
    // -254.
    packed->bias[i] = 127 * row[inputs];
  }
}

// Sums only the pairs from first_pair on, so a product can be split by passing one call's out as
// the next call's init. The x rows still start at input 0, whatever first_pair is. m.bias is not
// read here; a caller that wants it must put it into init.
void Int16ProductGeneric(const Int16Matrix& m, int first_pair, int num_pairs, const int16_t* x,
                         int x_stride, int positions, const int32_t* init, int init_stride,
                         int32_t* out, int out_stride) {
  for (int block = 0; block < m.blocks; ++block) {
    const int16_t* weights =
        m.data.data() + (static_cast<size_t>(block) * m.pairs + first_pair) * kInt16BlockRows * 2;
    for (int p = 0; p < positions; ++p) {
      const int16_t* xp = x + static_cast<size_t>(p) * x_stride + 2 * first_pair;
      const int32_t* start = init + static_cast<size_t>(p) * init_stride + block * kInt16BlockRows;
      int32_t acc[kInt16BlockRows];
      for (int lane = 0; lane < kInt16BlockRows; ++lane) acc[lane] = start[lane];
      const int16_t* w = weights;
      for (int k = 0; k < num_pairs; ++k, w += 2 * kInt16BlockRows) {
        // With an odd number of inputs, the last pair reads one value past them, so x needs that
        // extra element; its weight is zero.
        const int32_t x0 = xp[2 * k], x1 = xp[2 * k + 1];
        for (int lane = 0; lane < kInt16BlockRows; ++lane) {
          acc[lane] += w[2 * lane] * x0 + w[2 * lane + 1] * x1;
        }
      }
      int32_t* o = out + static_cast<size_t>(p) * out_stride + block * kInt16BlockRows;
      for (int lane = 0; lane < kInt16BlockRows; ++lane) o[lane] = acc[lane];
    }
  }
}

void SelectInt16Product(bool avx2, bool avx512bw, bool vnni) {
  // Resetting first keeps a repeated call with fewer features from leaving an earlier choice in
  // place.
  Int16Product = Int16ProductGeneric;
  Int8VectorProduct = nullptr;
  // Chosen apart from the 16-bit kernel, and still null when the build has no such variant.
  Int8Product = avx512bw && vnni ? kInt8ProductVNNI : nullptr;
  if (avx512bw && kInt16ProductAVX512 != nullptr) {
    Int16Product = kInt16ProductAVX512;
    Int8VectorProduct = kInt8VectorProductAVX512;
  } else if (avx2 && kInt16ProductAVX2 != nullptr) {
    Int16Product = kInt16ProductAVX2;
  }
}

}  // namespace vellacore
