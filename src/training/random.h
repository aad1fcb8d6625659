// Deterministic random numbers for the training data tools.
//
// Defines `TrainingRandom`, a small xoshiro256** generator seeded through
// splitmix64, with its own uniform and Gaussian draws so that the same seed
// gives the same sequence with every compiler and standard library (the
// standard distributions are not specified bit for bit).
#ifndef VELLACORE_TRAINING_RANDOM_H_
#define VELLACORE_TRAINING_RANDOM_H_

#include <cmath>
#include <cstdint>

namespace vellacore {

class TrainingRandom {
 public:
  explicit TrainingRandom(uint64_t seed) { Seed(seed); }

  // Seeds from several values at once, e.g. (global seed, line index, font).
  TrainingRandom(uint64_t a, uint64_t b, uint64_t c = 0) {
    Seed(Mix(a) ^ Mix(b + 0x9e3779b97f4a7c15ULL) ^ Mix(c + 0x632be59bd9b4e019ULL));
  }

  void Seed(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9e3779b97f4a7c15ULL;
      word = Mix(seed);
    }
    has_spare_ = false;
  }

  uint64_t Next() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Uniform(double low, double high) { return low + (high - low) * Unit(); }
  // Uniform integer in [low, high], both inclusive.
  int Int(int low, int high) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<int64_t>(Next() % span));
  }
  bool Chance(double probability) { return Unit() < probability; }

  // Standard normal deviate (Box-Muller, the second value kept for the next call).
  double Gaussian() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u = Unit();
    while (u <= 1e-300) u = Unit();
    const double v = Unit();
    const double radius = std::sqrt(-2.0 * std::log(u));
    spare_ = radius * std::sin(2.0 * M_PI * v);
    has_spare_ = true;
    return radius * std::cos(2.0 * M_PI * v);
  }

  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t state_[4];
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_RANDOM_H_
