// CityHash64: short inputs by length class, longer ones in 64-byte blocks after the tail.
#include "api/cityhash.h"

#include <utility>

namespace vellacore {

namespace {

// Turns a byte string into a 64-bit value by choosing a routine on length, so that reads stay
// inside the input. Words are loaded through Fetch, mixed by multiplying, rotating and shifting,
// and in most paths folded to one value by HashLen16. Long inputs carry seven words of state (x,
// y, z and the pairs v and w) from block to block. Nothing is kept between calls. The constants,
// shift counts and order of steps all shape the result, so altering one changes the hashes.
constexpr uint64_t kK0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t kK1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t kK2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t kK3 = 0xc949d7c7509e6557ULL;

// Going from the highest index down leaves p[0] in the low byte: bytes 01 02 00 00 give 0x0201.
// Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the bits above
// it.
uint64_t Fetch(const char* p, int bytes) {
  uint64_t result = 0;
  for (int i = bytes - 1; i >= 0; --i) result = (result << 8) | static_cast<unsigned char>(p[i]);
  return result;
}

uint64_t Fetch64(const char* p) { return Fetch(p, 8); }
uint64_t Fetch32(const char* p) { return Fetch(p, 4); }

// Zero is handled apart because shifting a 64-bit value left by 64 is undefined.
uint64_t Rotate(uint64_t value, int shift) {
  return shift == 0 ? value : ((value >> shift) | (value << (64 - shift)));
}

// Only for 0 < shift < 64.
uint64_t RotateByAtLeast1(uint64_t value, int shift) {
  return (value >> shift) | (value << (64 - shift));
}

uint64_t ShiftMix(uint64_t value) { return value ^ (value >> 47); }

// Argument order matters: u and v meet symmetrically in the first step, but v alone enters the
// second.
uint64_t HashLen16(uint64_t u, uint64_t v) {
  constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;
  uint64_t a = (u ^ v) * kMul;
  a ^= (a >> 47);
  uint64_t b = (v ^ a) * kMul;
  b ^= (b >> 47);
  b *= kMul;
  return b;
}

uint64_t HashLen0to16(const char* s, size_t len) {
  if (len > 8) {
    const uint64_t a = Fetch64(s);
    // The two reads overlap below 16 bytes: length 9 loads bytes 0-7 and 1-8.
    const uint64_t b = Fetch64(s + len - 8);
    return HashLen16(a, RotateByAtLeast1(b + len, static_cast<int>(len))) ^ b;
  }
  if (len >= 4) {
    const uint64_t a = Fetch32(s);
    return HashLen16(len + (a << 3), Fetch32(s + len - 4));
  }
  if (len > 0) {
    // One byte serves as all three samples at length 1; length 2 gives s[0], s[1], s[1], and
    // length 3 one each.
    const uint8_t a = static_cast<uint8_t>(s[0]);
    const uint8_t b = static_cast<uint8_t>(s[len >> 1]);
    const uint8_t c = static_cast<uint8_t>(s[len - 1]);
    const uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
    const uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(c) << 2);
    return ShiftMix(y * kK2 ^ z * kK3) * kK2;
  }
  // Empty input returns a constant without touching s.
  return kK2;
}

uint64_t HashLen17to32(const char* s, size_t len) {
  const uint64_t a = Fetch64(s) * kK1;
  const uint64_t b = Fetch64(s + 8);
  const uint64_t c = Fetch64(s + len - 8) * kK2;
  // The tail reads overlap the head reads below 32 bytes; at length 17 they start at offsets 1 and
  // 9.
  const uint64_t d = Fetch64(s + len - 16) * kK0;
  return HashLen16(Rotate(a - b, 43) + Rotate(c, 30) + d, a + Rotate(b ^ kK3, 20) - c + len);
}

std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z,
                                                     uint64_t a, uint64_t b) {
  a += w;
  b = Rotate(b + a + z, 21);
  // Holds a with only w added, before x and y go in; the second result needs this earlier value.
  const uint64_t c = a;
  a += x;
  a += y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}

std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

uint64_t HashLen33to64(const char* s, size_t len) {
  uint64_t z = Fetch64(s + 24);
  uint64_t a = Fetch64(s) + (len + Fetch64(s + len - 16)) * kK0;
  uint64_t b = Rotate(a + z, 52);
  uint64_t c = Rotate(a, 37);
  a += Fetch64(s + 8);
  c += Rotate(a, 7);
  a += Fetch64(s + 16);
  // The first pair covers the first 32 bytes, the second the last 32, overlapping below length 64.
  // They are then combined crosswise.
  const uint64_t vf = a + z;
  const uint64_t vs = b + Rotate(a, 31) + c;
  a = Fetch64(s + 16) + Fetch64(s + len - 32);
  z = Fetch64(s + len - 8);
  b = Rotate(a + z, 52);
  c = Rotate(a, 37);
  a += Fetch64(s + len - 24);
  c += Rotate(a, 7);
  a += Fetch64(s + len - 16);
  const uint64_t wf = a + z;
  const uint64_t ws = b + Rotate(a, 31) + c;
  const uint64_t r = ShiftMix((vf + ws) * kK2 + (wf + vs) * kK0);
  return ShiftMix(r * kK0 + vs) * kK2;
}

}  // namespace

uint64_t CityHash64(const char* s, size_t len) {
  if (len <= 32) return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
  if (len <= 64) return HashLen33to64(s, len);
  // Longer inputs: the last 64 bytes seed the state, then every 64-byte block from the start
  // (the final, possibly partial, block is covered by the tail).
  uint64_t x = Fetch64(s);
  uint64_t y = Fetch64(s + len - 16) ^ kK1;
  uint64_t z = Fetch64(s + len - 56) ^ kK0;
  std::pair<uint64_t, uint64_t> v = WeakHashLen32WithSeeds(s + len - 64, len, y);
  std::pair<uint64_t, uint64_t> w = WeakHashLen32WithSeeds(s + len - 32, len * kK1, kK0);
  z += ShiftMix(v.second) * kK1;
  x = Rotate(z + x, 39) * kK1;
  y = Rotate(y, 33) * kK1;
  // Rounds down to whole blocks, leaving out a final full block: 65 and 128 both give 64, 129
  // gives 128. The tail reads above need the original length, so they come first.
  len = (len - 1) & ~static_cast<size_t>(63);
  do {
    x = Rotate(x + y + v.first + Fetch64(s + 16), 37) * kK1;
    y = Rotate(y + v.second + Fetch64(s + 48), 42) * kK1;
    x ^= w.second;
    y ^= v.first;
    z = Rotate(z ^ w.first, 33);
    // v must be replaced before w and the swap, since it takes this round's x and the old w.first.
    v = WeakHashLen32WithSeeds(s, v.second * kK1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y);
    std::swap(z, x);
    s += 64;
    len -= 64;
  } while (len != 0);
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * kK1 + z,
                   HashLen16(v.second, w.second) + x);
}

}  // namespace vellacore
