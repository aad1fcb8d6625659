// int16product.h: exact integer products of an int8 matrix with many int8 vectors, widened to
// 16 bits so one multiply-add instruction sums two products per 32-bit lane.
//
// Defines:
//   Int16Matrix          an int8 matrix repacked as 16-bit pairs in blocks of 16 rows
//   PackInt16Matrix      builds it from a row-major int8 matrix whose last column is the bias
//   Int16Product         the active product (generic, AVX2 or AVX-512, chosen at start-up)
//   Int16ProductGeneric / Int16ProductAVX2 / Int16ProductAVX512   the variants
//   WidenToInt16         int8 -> int16 copy with a zeroed tail up to an even count
//   Int8Matrix           an int8 matrix as magnitudes and sign masks in blocks of 16 rows by
//                        groups of 4 columns, for the product with one vector (recurrent steps)
//   PackInt8Matrix       builds it from a column range of a row-major int8 matrix
//   Int8VectorProduct    the active one-vector product, or null when only the 16-bit pair
//                        products are vectorised here (callers then use Int16Product)
//   Int8Product          the byte product of many vectors on processors with the byte dot
//                        product instruction (AVX-512 VNNI), or null
//
// Notes:
//   (1) Every variant returns the same int32 sums as the plain loop: values lie in [-127, 127],
//       so a pair of products never exceeds 32258 and nothing saturates. The float result of a
//       layer is float(sum + 127 * bias) * scale, as with the per-vector integer kernels.
//   (2) Layout: data[((block * pairs + pair) * 16 + lane) * 2 + h] is w[block*16+lane][2*pair+h];
//       missing rows and columns are 0. A product reads a range of pairs, so a caller may split
//       the columns (input side once per line, recurrent side per step) at an even column.
//   (3) x is int16, x_stride >= 2 * (first_pair + num_pairs) elements readable per position,
//       starting at column 0 of the matrix (entries outside the range are not read).
//   (4) The one-vector product reads half the bytes of the pair form, so the recurrent weights of
//       a step stay in the first-level cache: an unsigned-by-signed byte multiply-add of the
//       magnitudes with the inputs negated where the weight is negative, then pairs of 16-bit sums
//       added into 32 bits. With |w| <= 128 and |x| <= 127 a 16-bit sum of two products is at
//       most 32512, so nothing saturates and the sums are those of the plain loop.
//   (5) The byte dot product multiplies unsigned by signed bytes, four products per 32-bit lane,
//       without saturation. Inputs enter as x + 128 (x ^ 0x80, in [0, 255]) against the signed
//       weights, and 128 times each row's weight sum is taken off the start value: the exact
//       integer sums again, with one instruction per 64 products.
#ifndef VELLACORE_KERNELS_INT16PRODUCT_H_
#define VELLACORE_KERNELS_INT16PRODUCT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellacore {

constexpr int kInt16BlockRows = 16;

struct Int16Matrix {
  int rows = 0;    // outputs
  int inputs = 0;  // columns without the bias
  int pairs = 0;   // (inputs + 1) / 2
  int blocks = 0;  // rounded rows / 16
  std::vector<int16_t> data;
  std::vector<int32_t> bias;  // 127 * bias per row, blocks * 16 entries (0 beyond rows)

  bool empty() const { return rows == 0; }
  int RoundedRows() const { return blocks * kInt16BlockRows; }
};

// w is rows x cols, row-major, last column the bias.
void PackInt16Matrix(const int8_t* w, int rows, int cols, Int16Matrix* packed);

// For each position p < positions and row i < RoundedRows():
//   out[p * out_stride + i] = init[p * init_stride + i]
//                             + sum over pairs [first_pair, first_pair + num_pairs) of
//                               w[i][2k] * x[p][2k] + w[i][2k+1] * x[p][2k+1]
// init_stride may be 0 (the same start, e.g. the biases, for every position). out may alias
// init only when out_stride == init_stride.
using Int16ProductFunction = void (*)(const Int16Matrix& m, int first_pair, int num_pairs,
                                      const int16_t* x, int x_stride, int positions,
                                      const int32_t* init, int init_stride, int32_t* out,
                                      int out_stride);

extern Int16ProductFunction Int16Product;

void Int16ProductGeneric(const Int16Matrix& m, int first_pair, int num_pairs, const int16_t* x,
                         int x_stride, int positions, const int32_t* init, int init_stride,
                         int32_t* out, int out_stride);
// Null when the build has no code for them (non-x86).
extern const Int16ProductFunction kInt16ProductAVX2;
extern const Int16ProductFunction kInt16ProductAVX512;

// Picks the fastest variant the processor supports (called by SIMDDetect).
void SelectInt16Product(bool avx2, bool avx512bw, bool vnni = false);
// Whether the active variant is a vector one. The portable loop is slower than the shaped
// per-vector kernels, so layers use the block products only when this holds.
inline bool Int16ProductIsVectorised() { return Int16Product != Int16ProductGeneric; }

struct Int8Matrix {
  int rows = 0;
  int inputs = 0;
  int groups = 0;  // (inputs + 3) / 4
  int blocks = 0;  // rounded rows / 16
  // magnitudes[((block * groups + group) * 16 + lane) * 4 + k] = |w[block*16+lane][4*group+k]|;
  // bit (lane * 4 + k) of negative[block * groups + group] is set when that weight is negative.
  std::vector<uint8_t> magnitudes;
  std::vector<uint64_t> negative;
  // The signed weights in the same order, and 128 * the sum of each row's weights (RoundedRows()
  // entries), for the byte dot product.
  std::vector<int8_t> weights;
  std::vector<int32_t> offsets;

  bool empty() const { return rows == 0; }
  int RoundedRows() const { return blocks * kInt16BlockRows; }
};

// Columns [first_col, first_col + inputs) of the rows x row_stride matrix w.
void PackInt8Matrix(const int8_t* w, int rows, int row_stride, int first_col, int inputs,
                    Int8Matrix* packed);

// out[i] = init[i] + sum over j < inputs of w[i][j] * x[j], for i < RoundedRows(); x holds
// 4 * groups readable entries in [-127, 127] (those beyond inputs are ignored).
using Int8VectorProductFunction = void (*)(const Int8Matrix& m, const int8_t* x,
                                           const int32_t* init, int32_t* out);
extern Int8VectorProductFunction Int8VectorProduct;
void Int8VectorProductGeneric(const Int8Matrix& m, const int8_t* x, const int32_t* init,
                              int32_t* out);
extern const Int8VectorProductFunction kInt8VectorProductAVX512;  // null without AVX-512 code

// For each position p < positions and row i < RoundedRows():
//   out[p * out_stride + i] = init[p * init_stride + i] + sum over j < inputs of w[i][j] * x[p][j]
// where the inputs come biased: xu[p * x_stride + j] = x[p][j] ^ 0x80, with 4 * groups readable
// bytes per position. init_stride may be 0.
using Int8ProductFunction = void (*)(const Int8Matrix& m, const uint8_t* xu, int x_stride,
                                     int positions, const int32_t* init, int init_stride,
                                     int32_t* out, int out_stride);
extern Int8ProductFunction Int8Product;
void Int8ProductGeneric(const Int8Matrix& m, const uint8_t* xu, int x_stride, int positions,
                        const int32_t* init, int init_stride, int32_t* out, int out_stride);
extern const Int8ProductFunction kInt8ProductVNNI;  // null without the code for it

// dst[0 .. n) = src; dst[n] = 0 when n is odd.
inline void WidenToInt16(const int8_t* src, int n, int16_t* dst) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
  if (n & 1) dst[n] = 0;
}

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_INT16PRODUCT_H_
