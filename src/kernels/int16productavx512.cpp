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

// Multiplies a packed matrix with 16-bit input vectors in AVX-512 registers. Int16ProductAVX512
// takes up to four row blocks at a time, PositionTiles splits the positions into tiles of six plus
// a remainder, and Tile computes one tile from start values to stored sums. One register holds a
// whole block's 16 sums, so the grouping does not depend on the number of positions. The pointer
// at the end hands the product to the selector, or null when the build lacks F or BW.
constexpr int kPairElements = 2 * kInt16BlockRows;  // int16 weights per pair of a block

// Start values come from init and results go to out only after the last pair, so the weights are
// read once per tile however many positions share them.
template <int B, int P>
void Tile(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x, int x_stride,
          const int32_t* init, int init_stride, int32_t* out, int out_stride) {
  // The largest tile uses 4 * 6 = 24 sums, 4 weight registers and 1 input register, 29 of the 32
  // available. A larger B or P would make the compiler spill sums to memory.
  __m512i acc[P][B];
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      acc[p][b] = _mm512_loadu_si512(init + static_cast<size_t>(p) * init_stride + b * 16);
    }
  }
  for (int k = 0; k < num_pairs; ++k) {
    __m512i weights[B];
    for (int b = 0; b < B; ++b) {
      // One load takes 32 int16 values, the two weights of this pair for all 16 rows of the block.
      weights[b] = _mm512_loadu_si512(w + b * block_step + static_cast<size_t>(k) * kPairElements);
    }
    for (int p = 0; p < P; ++p) {
      int32_t pair;
      // Both inputs of the pair travel as one 32-bit value, so the broadcast puts them opposite
      // the two weights in each lane. An odd input count still needs a readable element after the
      // last input.
      std::memcpy(&pair, x + static_cast<size_t>(p) * x_stride + 2 * k, sizeof(pair));
      const __m512i inputs = _mm512_set1_epi32(pair);
      for (int b = 0; b < B; ++b) {
        // Weights (-5, 7) and inputs (2, 3) add -10 + 21 = 11 to their lane.
        acc[p][b] = _mm512_add_epi32(acc[p][b], _mm512_madd_epi16(weights[b], inputs));
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      _mm512_storeu_si512(out + static_cast<size_t>(p) * out_stride + b * 16, acc[p][b]);
    }
  }
}

template <int B>
void PositionTiles(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x,
                   int x_stride, int positions, const int32_t* init, int init_stride, int32_t* out,
                   int out_stride) {
  // Six positions fit for each B up to 4, so the tile does not shrink as B grows.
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
  // Between 0 and 5 positions remain here: 9 positions run as one tile of 6 and then case 3.
  // Raising kTile would need further cases, or the extra positions would be left unwritten.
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
  const size_t block_step = static_cast<size_t>(m.pairs) * kPairElements;
  // Weights and inputs must skip the same pairs: first_pair = 3 moves 96 weights into each block
  // and 6 elements into each input vector.
  const int16_t* w0 = m.data.data() + static_cast<size_t>(first_pair) * kPairElements;
  const int16_t* xs = x + 2 * first_pair;
  int block = 0;
  for (; block < m.blocks; block += 4) {
    // Seven blocks run as 4 and then 3. The loop condition keeps the count at 1 or more, so the
    // default case means exactly one block.
    const int count = m.blocks - block < 4 ? m.blocks - block : 4;
    const int16_t* w = w0 + block * block_step;
    // Start values and sums are indexed by row, 16 per block, and cover the padded rows of the
    // last block too, so both buffers need RoundedRows() entries per position.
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

}  // namespace

const Int16ProductFunction kInt16ProductAVX512 = Int16ProductAVX512;
#else
// Null makes SelectInt16Product pass over this variant and try AVX2 next.
const Int16ProductFunction kInt16ProductAVX512 = nullptr;
#endif

}  // namespace vellacore
