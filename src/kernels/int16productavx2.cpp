// int16productavx2.cpp: the AVX2 16-bit pair product (compiled with -mavx2).
//
// One position: tiles of 4 row blocks (8 registers of sums). Many positions: one row block (two
// 8-lane registers) by up to 6 positions, 12 registers of sums; each weight load serves every
// position of the tile.
#include "kernels/int16product.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace vellacore {

#if defined(__AVX2__)
namespace {

// Multiplies a packed matrix with 16-bit input vectors in AVX2 registers. Int16ProductAVX2 walks
// the row blocks in groups, PositionTiles cuts the positions of a group into tiles, and Tile keeps
// the sums of one tile in registers from the first pair to the last. Group and tile sizes are
// template arguments, so each switch only maps a run-time count to a compiled size. The pointer at
// the end is how the selector reaches this code.
constexpr int kPairElements = 2 * kInt16BlockRows;  // int16 weights per pair of a block

// Handles B row blocks by P positions. w and x already point at the first pair of the range, so k
// counts from 0. All start values are loaded before anything is stored.
template <int B, int P>
void Tile(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x, int x_stride,
          const int32_t* init, int init_stride, int32_t* out, int out_stride) {
  __m256i acc[P][2 * B];
  for (int p = 0; p < P; ++p) {
    for (int r = 0; r < 2 * B; ++r) {
      acc[p][r] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(init + static_cast<size_t>(p) * init_stride + r * 8));
    }
  }
  for (int k = 0; k < num_pairs; ++k) {
    __m256i weights[2 * B];
    for (int r = 0; r < 2 * B; ++r) {
      // r / 2 picks the block and r % 2 its half: r = 3 reads block 1 from lane 8 on, which lies
      // 16 weights into the pair.
      weights[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
          w + (r / 2) * block_step + static_cast<size_t>(k) * kPairElements + (r % 2) * 16));
    }
    for (int p = 0; p < P; ++p) {
      int32_t pair;
      // Copies two neighbouring int16 inputs as one 32-bit value without an alignment or aliasing
      // problem. For an odd input count the last pair also reads the element after the last input,
      // so it must be readable; its weight is 0.
      std::memcpy(&pair, x + static_cast<size_t>(p) * x_stride + 2 * k, sizeof(pair));
      const __m256i inputs = _mm256_set1_epi32(pair);
      for (int r = 0; r < 2 * B; ++r) {
        // Each 32-bit lane gets the sum of its two products: weights (3, -2) and inputs (10, 4)
        // add 30 - 8 = 22.
        acc[p][r] = _mm256_add_epi32(acc[p][r], _mm256_madd_epi16(weights[r], inputs));
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int r = 0; r < 2 * B; ++r) {
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out + static_cast<size_t>(p) * out_stride + r * 8), acc[p][r]);
    }
  }
}

template <int B>
void PositionTiles(const int16_t* w, size_t block_step, int num_pairs, const int16_t* x,
                   int x_stride, int positions, const int32_t* init, int init_stride, int32_t* out,
                   int out_stride) {
  // Keeps the sums within 12 of the 16 AVX2 registers, leaving room for weights and inputs: B = 1
  // gives 6 positions, 2 gives 3, 3 gives 2 and 4 gives 1.
  constexpr int kTile = 12 / (2 * B) < 6 ? 12 / (2 * B) : 6;
  int p = 0;
  for (; p + kTile <= positions; p += kTile) {
    Tile<B, kTile>(w, block_step, num_pairs, x + static_cast<size_t>(p) * x_stride, x_stride,
                   init + static_cast<size_t>(p) * init_stride, init_stride,
                   out + static_cast<size_t>(p) * out_stride, out_stride);
  }
  const int16_t* xp = x + static_cast<size_t>(p) * x_stride;
  const int32_t* ip = init + static_cast<size_t>(p) * init_stride;
  int32_t* op = out + static_cast<size_t>(p) * out_stride;
  // Fewer than kTile positions remain, so 5 is the largest case. With B = 1, 14 positions run as
  // two tiles of 6 and then case 2; a remainder of 0 does nothing.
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

void Int16ProductAVX2(const Int16Matrix& m, int first_pair, int num_pairs, const int16_t* x,
                      int x_stride, int positions, const int32_t* init, int init_stride,
                      int32_t* out, int out_stride) {
  // The step spans all pairs of a block, even when the product reads only some of them, because
  // the next block starts after the full set.
  const size_t block_step = static_cast<size_t>(m.pairs) * kPairElements;
  const int16_t* w0 = m.data.data() + static_cast<size_t>(first_pair) * kPairElements;
  const int16_t* xs = x + 2 * first_pair;
  // One position (a recurrent step) has no weight reuse: wide row groups keep more sums in
  // flight. Many positions: one block (two registers) by up to 6 positions per tile.
  const int group = positions == 1 ? 4 : 1;
  int block = 0;
  for (; block < m.blocks; block += group) {
    // The last group may be short: 6 blocks with one position run as 4 and then 2. With several
    // positions the count is 1 each time and takes the default case.
    const int count = m.blocks - block < group ? m.blocks - block : group;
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

}  // namespace

// A namespace-scope const is local to its file by default; the extern declaration in the included
// header gives it the external linkage other files need.
const Int16ProductFunction kInt16ProductAVX2 = Int16ProductAVX2;
#else
const Int16ProductFunction kInt16ProductAVX2 = nullptr;
#endif

}  // namespace vellacore
