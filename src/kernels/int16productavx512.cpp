// int16productavx512.cpp: the AVX-512 (F + BW) 16-bit pair product (compiled with -mavx512bw).
//
// A tile of up to 4 row blocks (one 16-lane register each) by up to 6 positions keeps 24 sums
// in registers; each loaded weight register serves every position of the tile.
#include "kernels/int16product.h"

#include <cstring>

#if defined(__AVX512F__) && defined(__AVX512BW__)
#include <immintrin.h>
#endif

namespace vellacore {

#if defined(__AVX512F__) && defined(__AVX512BW__)
namespace {

// One pair of a block is 32 int16 values, 64 bytes, so it fills exactly one 512-bit register and
// pair k starts 32 * k elements into its block.
constexpr int kPairElements = 2 * kInt16BlockRows;  // int16 weights per pair of a block

// Multiplies B blocks by P positions, both compile-time constants so that the sums can stay in
// registers across the pair loop. The pointers arrive already moved to the first block, pair,
// input column and position of the tile. Every start value is loaded before the first store, which
// is what lets out be the same buffer as init when the two strides match.
template <int B, int P>
void Tile(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x, int x_stride,
          const int32_t* init, int init_stride, int32_t* out, int out_stride) {
  __m512i acc[P][B];
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      // With init_stride 0 every position loads the same 16 start values per block, for example
      // the biases. The load is the unaligned form, so callers owe no 64-byte alignment.
      acc[p][b] = _mm512_loadu_si512(init + static_cast<size_t>(p) * init_stride + b * 16);
    }
  }
  for (int k = 0; k < num_pairs; ++k) {
    __m512i weights[B];
    for (int b = 0; b < B; ++b) {
      // block_step leads to the same pair of the next block, since each block stores all its pairs
      // contiguously.
      weights[b] = _mm512_loadu_si512(w + b * block_step + static_cast<size_t>(k) * kPairElements);
    }
    for (int p = 0; p < P; ++p) {
      int32_t pair;
      // Copies inputs 2k and 2k+1 as one 32-bit unit; memcpy avoids an int32 read through an int16
      // pointer. Broadcasting that unit puts both inputs opposite the two weights of every row.
      std::memcpy(&pair, x + static_cast<size_t>(p) * x_stride + 2 * k, sizeof(pair));
      const __m512i inputs = _mm512_set1_epi32(pair);
      for (int b = 0; b < B; ++b) {
        // Each 32-bit lane gains w[2k] * x[2k] + w[2k+1] * x[2k+1] for its row: weights 3 and -2
        // with inputs 10 and 5 add 30 - 10 = 20.
        acc[p][b] = _mm512_add_epi32(acc[p][b], _mm512_madd_epi16(weights[b], inputs));
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      // Whole registers are written, so each position of out needs room for the rounded row count,
      // not just the real rows.
      _mm512_storeu_si512(out + static_cast<size_t>(p) * out_stride + b * 16, acc[p][b]);
    }
  }
}

// Splits the positions into tiles of six and one smaller tile for the rest. For 14 positions, two
// tiles of six run and then Tile<B, 2>.
template <int B>
void PositionTiles(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x,
                   int x_stride, int positions, const int32_t* init, int init_stride, int32_t* out,
                   int out_stride) {
  // At four blocks, six positions take 24 sums, 4 weight registers and 1 broadcast input: 29 of
  // the 32 vector registers. A larger tile would push sums out to memory.
  constexpr int kTile = 6;
  int p = 0;
  for (; p + kTile <= positions; p += kTile) {
    Tile<B, kTile>(w, block_step, num_pairs, x + static_cast<size_t>(p) * x_stride, x_stride,
                   init + static_cast<size_t>(p) * init_stride, init_stride,
                   out + static_cast<size_t>(p) * out_stride, out_stride);
  }
  const int16_t* xp = x + static_cast<size_t>(p) * x_stride;
  const int32_t* ip = init + static_cast<size_t>(p) * init_stride;
  int32_t* op = out + static_cast<size_t>(p) * out_stride;
  // The remainder is 0 to 5. It is turned into a template argument here because Tile needs its
  // position count at compile time; 0 falls to the default and does nothing.
  switch (positions - p) {
    case 5:
      Tile<B, 5>(w, block_step, num_pairs, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 4:
      Tile<B, 4>(w, block_step, num_pairs, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 3:
      Tile<B, 3>(w, block_step, num_pairs, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 2:
      Tile<B, 2>(w, block_step, num_pairs, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 1:
      Tile<B, 1>(w, block_step, num_pairs, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    default:
      break;
  }
}

void Int16ProductAVX512(const Int16Matrix& m, int first_pair, int num_pairs, const int16_t* x,
                        int x_stride, int positions, const int32_t* init, int init_stride,
                        int32_t* out, int out_stride) {
  // The step uses m.pairs, not num_pairs: a block occupies its full width in data even when only
  // part of its columns is multiplied. With 10 pairs the step is 320 elements, whatever the range.
  const size_t block_step = static_cast<size_t>(m.pairs) * kPairElements;
  const int16_t* w0 = m.data.data() + static_cast<size_t>(first_pair) * kPairElements;
  // x starts at column 0 of the matrix, so it skips two inputs per skipped pair, in step with w0.
  const int16_t* xs = x + 2 * first_pair;
  int block = 0;
  for (; block < m.blocks; block += 4) {
    // Takes four blocks while they last, then the remaining 1 to 3: six blocks run as 4 and 2.
    const int count = m.blocks - block < 4 ? m.blocks - block : 4;
    const int16_t* w = w0 + block * block_step;
    const int32_t* ib = init + block * kInt16BlockRows;
    int32_t* ob = out + block * kInt16BlockRows;
    switch (count) {
      case 4:
        PositionTiles<4>(w, block_step, num_pairs, xs, x_stride, positions, ib, init_stride, ob,
                         out_stride);
        break;
      case 3:
        PositionTiles<3>(w, block_step, num_pairs, xs, x_stride, positions, ib, init_stride, ob,
                         out_stride);
        break;
      case 2:
        PositionTiles<2>(w, block_step, num_pairs, xs, x_stride, positions, ib, init_stride, ob,
                         out_stride);
        break;
      default:
        PositionTiles<1>(w, block_step, num_pairs, xs, x_stride, positions, ib, init_stride, ob,
                         out_stride);
        break;
    }
  }
}

// Up to four blocks of 16 rows against one int8 vector: per group of 4 inputs the inputs are
// broadcast, negated where the weight is negative, multiplied with the magnitudes (pairs summed
// into 16 bits) and the pairs summed into the 32-bit accumulators.
template <int B>
void VectorTile(const Int8Matrix& m, int block, const int8_t* x, const int32_t* init,
                int32_t* out) {
  // Multiplying by ones makes the 16-bit multiply-add a plain widening sum of neighbouring 16-bit
  // values.
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i zero = _mm512_setzero_si512();
  __m512i acc[B];
  for (int b = 0; b < B; ++b) acc[b] = _mm512_loadu_si512(init + (block + b) * kInt16BlockRows);
  const size_t cell_bytes = kInt16BlockRows * 4;
  for (int group = 0; group < m.groups; ++group) {
    int32_t four;
    // Reads four bytes even for the last, partly filled group, which is why x must be readable up
    // to 4 * groups entries.
    std::memcpy(&four, x + 4 * group, sizeof(four));
    const __m512i inputs = _mm512_set1_epi32(four);
    for (int b = 0; b < B; ++b) {
      // The same cell index selects 64 magnitude bytes and one 64-bit sign mask, one bit per byte.
      const size_t cell = static_cast<size_t>(block + b) * m.groups + group;
      const __m512i magnitudes = _mm512_loadu_si512(m.magnitudes.data() + cell * cell_bytes);
      const __mmask64 negative = m.negative[cell];
      // Computes 0 - input where the mask bit is set and keeps the input elsewhere, moving the
      // weight's sign to the input: weight -5 with input 7 becomes 5 * -7 = -35. An input of -128
      // has no positive counterpart in a byte and would stay -128, so the [-127, 127] range
      // matters here.
      const __m512i signed_inputs = _mm512_mask_sub_epi8(inputs, negative, zero, inputs);
      const __m512i pairs = _mm512_maddubs_epi16(magnitudes, signed_inputs);
      acc[b] = _mm512_add_epi32(acc[b], _mm512_madd_epi16(pairs, ones));
    }
  }
  for (int b = 0; b < B; ++b) _mm512_storeu_si512(out + (block + b) * kInt16BlockRows, acc[b]);
}

void Int8VectorProductAVX512(const Int8Matrix& m, const int8_t* x, const int32_t* init,
                             int32_t* out) {
  int block = 0;
  for (; block + 4 <= m.blocks; block += 4) VectorTile<4>(m, block, x, init, out);
  switch (m.blocks - block) {
    case 3:
      VectorTile<3>(m, block, x, init, out);
      break;
    case 2:
      VectorTile<2>(m, block, x, init, out);
      break;
    case 1:
      VectorTile<1>(m, block, x, init, out);
      break;
    default:
      break;
  }
}

// B blocks of 16 rows by P positions with the byte dot product: each weight register serves
// every position of the tile; each position's four biased input bytes are broadcast once per
// group.
#define VELLACORE_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

// Here block is an absolute index and the tile applies it to the weights, offsets, init and out
// itself, so callers move these pointers by position only. The target attribute lets this code use
// the VNNI instruction without a file-wide compiler flag; it may run only on a processor that has
// it.
template <int B, int P>
VELLACORE_VNNI void ByteTile(const Int8Matrix& m, int block, const uint8_t* xu, int x_stride,
                             const int32_t* init, int init_stride, int32_t* out, int out_stride) {
  __m512i acc[P][B];
  for (int b = 0; b < B; ++b) {
    const __m512i offsets = _mm512_loadu_si512(m.offsets.data() + (block + b) * kInt16BlockRows);
    for (int p = 0; p < P; ++p) {
      // Removes in advance the surplus that biased inputs add. For weight 3 and input -2 the
      // biased byte is 126, giving 378; the offset 128 * 3 = 384 brings it back to -6.
      acc[p][b] = _mm512_sub_epi32(_mm512_loadu_si512(init + static_cast<size_t>(p) * init_stride +
                                                      (block + b) * kInt16BlockRows),
                                   offsets);
    }
  }
  const size_t cell_bytes = kInt16BlockRows * 4;
  for (int group = 0; group < m.groups; ++group) {
    __m512i weights[B];
    for (int b = 0; b < B; ++b) {
      const size_t cell = static_cast<size_t>(block + b) * m.groups + group;
      weights[b] = _mm512_loadu_si512(m.weights.data() + cell * cell_bytes);
    }
    for (int p = 0; p < P; ++p) {
      int32_t four;
      std::memcpy(&four, xu + static_cast<size_t>(p) * x_stride + 4 * group, sizeof(four));
      const __m512i inputs = _mm512_set1_epi32(four);
      // Operand order matters: the instruction takes the inputs as unsigned bytes and the weights
      // as signed ones.
      for (int b = 0; b < B; ++b) acc[p][b] = _mm512_dpbusd_epi32(acc[p][b], inputs, weights[b]);
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      _mm512_storeu_si512(out + static_cast<size_t>(p) * out_stride + (block + b) * kInt16BlockRows,
                          acc[p][b]);
    }
  }
}

// Splits positions as PositionTiles does, but passes block through unchanged because ByteTile adds
// the row offset.
template <int B>
VELLACORE_VNNI void BytePositions(const Int8Matrix& m, int block, const uint8_t* xu, int x_stride,
                                  int positions, const int32_t* init, int init_stride, int32_t* out,
                                  int out_stride) {
  constexpr int kTile = 6;
  int p = 0;
  for (; p + kTile <= positions; p += kTile) {
    ByteTile<B, kTile>(m, block, xu + static_cast<size_t>(p) * x_stride, x_stride,
                       init + static_cast<size_t>(p) * init_stride, init_stride,
                       out + static_cast<size_t>(p) * out_stride, out_stride);
  }
  const uint8_t* xp = xu + static_cast<size_t>(p) * x_stride;
  const int32_t* ip = init + static_cast<size_t>(p) * init_stride;
  int32_t* op = out + static_cast<size_t>(p) * out_stride;
  switch (positions - p) {
    case 5:
      ByteTile<B, 5>(m, block, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 4:
      ByteTile<B, 4>(m, block, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 3:
      ByteTile<B, 3>(m, block, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 2:
      ByteTile<B, 2>(m, block, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    case 1:
      ByteTile<B, 1>(m, block, xp, x_stride, ip, init_stride, op, out_stride);
      break;
    default:
      break;
  }
}

VELLACORE_VNNI void Int8ProductVNNI(const Int8Matrix& m, const uint8_t* xu, int x_stride,
                                    int positions, const int32_t* init, int init_stride,
                                    int32_t* out, int out_stride) {
  // Stays 0 when there are several positions, so the loop below then covers all the blocks.
  int first = 0;
  if (positions == 1) {
    // One vector (a recurrent step): eight blocks at a time, so that eight independent sums
    // hide the latency of the dot product instruction.
    for (; first + 8 <= m.blocks; first += 8) {
      // With a single position both strides are multiplied by 0 and have no effect.
      ByteTile<8, 1>(m, first, xu, x_stride, init, init_stride, out, out_stride);
    }
  }
  // Continues after the groups of eight: 11 blocks with one position run as 8 and then 3.
  for (int block = first; block < m.blocks; block += 4) {
    switch (m.blocks - block < 4 ? m.blocks - block : 4) {
      case 4:
        BytePositions<4>(m, block, xu, x_stride, positions, init, init_stride, out, out_stride);
        break;
      case 3:
        BytePositions<3>(m, block, xu, x_stride, positions, init, init_stride, out, out_stride);
        break;
      case 2:
        BytePositions<2>(m, block, xu, x_stride, positions, init, init_stride, out, out_stride);
        break;
      default:
        BytePositions<1>(m, block, xu, x_stride, positions, init, init_stride, out, out_stride);
        break;
    }
  }
}

}  // namespace

// The functions have internal linkage and are reached from other files through these pointers.
// Function addresses are constant initialisers, so the pointers are set before any start-up
// constructor that selects kernels can read them.
const Int16ProductFunction kInt16ProductAVX512 = Int16ProductAVX512;
const Int8VectorProductFunction kInt8VectorProductAVX512 = Int8VectorProductAVX512;
const Int8ProductFunction kInt8ProductVNNI = Int8ProductVNNI;
#else
// Without the AVX-512 compiler flags the symbols still exist for the linker, and null marks the
// variants as absent.
const Int16ProductFunction kInt16ProductAVX512 = nullptr;
const Int8VectorProductFunction kInt8VectorProductAVX512 = nullptr;
const Int8ProductFunction kInt8ProductVNNI = nullptr;
#endif

}  // namespace vellacore
