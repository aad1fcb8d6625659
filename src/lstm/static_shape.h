// static_shape.h: the shape of a network input or output, and the network's random generator.
//
// Defines:
//   LossKind           how the outputs of a network are trained (LOSS_*)
//   TensorShape        batch, height, width, depth, loss kind (0 in height or width = "any")
//   NetworkRandomizer  minimal-standard multiplicative congruential generator (48271, 2^31-1)
//
// Notes:
//   (1) The generator is deliberately tiny and deterministic: recognition reseeds it before
//       every line so results do not depend on the order in which lines are recognised.
#ifndef VELLACORE_LSTM_STATIC_SHAPE_H_
#define VELLACORE_LSTM_STATIC_SHAPE_H_

#include <cstdint>

namespace vellacore {

class TFile;

enum LossKind { LOSS_NONE = 0, LOSS_CTC = 1, LOSS_SOFTMAX = 2, LOSS_LOGISTIC = 3 };

struct TensorShape {
  int32_t batch = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t depth = 0;
  int32_t loss_kind = LOSS_NONE;

  TensorShape() = default;
  TensorShape(int b, int h, int w, int d, LossKind loss = LOSS_NONE)
      : batch(b), height(h), width(w), depth(d), loss_kind(loss) {}

  bool operator==(const TensorShape& o) const {
    return batch == o.batch && height == o.height && width == o.width && depth == o.depth &&
           loss_kind == o.loss_kind;
  }

  // Five int32 in the order above.
  bool Serialize(TFile* fp) const;
  bool DeSerialize(TFile* fp);
};

class NetworkRandomizer {
 public:
  static constexpr int32_t kModulus = 2147483647;

  NetworkRandomizer() = default;
  explicit NetworkRandomizer(int32_t seed) { set_seed(seed); }

  // Seeds the state directly (0 and multiples of the modulus become 1).
  void set_seed(int64_t seed) {
    int64_t s = seed % kModulus;
    if (s < 0) s += kModulus;
    state_ = s == 0 ? 1 : static_cast<int32_t>(s);
  }
  // Seed from a sample iteration: (iteration * 0x10000001) as uint32, mod 2^31-1, 0 -> 1,
  // then advanced once.
  void SeedFromIteration(int iteration) {
    uint32_t product = static_cast<uint32_t>(iteration) * 0x10000001u;
    set_seed(static_cast<int64_t>(product % static_cast<uint32_t>(kModulus)));
    Next();
  }
  // Advances and returns the new state, in [1, 2^31-2].
  int32_t Next() {
    // 48271 * state mod (2^31 - 1) in 64 bits, reduced with 2^31 = 1 (mod 2^31 - 1): the
    // same values as Schrage's method with a shorter dependency chain (noise at every line
    // border draws millions of values per page).
    const uint64_t product = static_cast<uint64_t>(state_) * 48271u;
    uint64_t folded = (product & static_cast<uint64_t>(kModulus)) + (product >> 31);
    if (folded >= static_cast<uint64_t>(kModulus)) folded -= kModulus;
    state_ = static_cast<int32_t>(folded);
    return state_;
  }
  // The next count states, as count calls of Next() would return them (and leaves the generator
  // where they would): eight at a time, each from the last state of the previous eight by its
  // own power of the multiplier, so the eight products do not wait for one another.
  void NextStates(int count, int32_t* out) {
    int k = 0;
    for (; k + kBatch <= count; k += kBatch) {
      const uint64_t state = static_cast<uint64_t>(state_);
      for (int j = 0; j < kBatch; ++j) out[k + j] = MulMod(state, kPowers[j]);
      state_ = out[k + kBatch - 1];
    }
    for (; k < count; ++k) out[k] = Next();
  }
  // A value in [-range, range).
  double SignedRand(double range) { return Next() * 2.0 * range / kModulus - range; }
  int32_t state() const { return state_; }

 private:
  static constexpr int kBatch = 8;
  static constexpr uint64_t kMultiplier = 48271;
  // a * b mod (2^31 - 1) for a, b in [1, 2^31 - 2]: the product folded once with 2^31 = 1;
  // the sum is below 2^32 and never a multiple of the modulus (a prime dividing neither factor).
  static constexpr int32_t MulMod(uint64_t a, uint64_t b) {
    const uint64_t product = a * b;
    uint64_t folded = (product & static_cast<uint64_t>(kModulus)) + (product >> 31);
    if (folded >= static_cast<uint64_t>(kModulus)) folded -= kModulus;
    return static_cast<int32_t>(folded);
  }
  // 48271^(j + 1) mod (2^31 - 1), j = 0 .. 7.
  static constexpr uint64_t kPowers[kBatch] = {48271,      182605794, 1291394886, 1914720637,
                                               2078669041, 407355683, 1105902161, 854716505};

  int32_t state_ = 1;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_STATIC_SHAPE_H_
