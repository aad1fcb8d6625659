// CityHash64 of a byte string (the unseeded 64-bit hash of the CityHash 1.0 releases).
//
// The PAGE renderer derives its reading-order group id from the hash of the input name, so
// the value must stay bit-for-bit stable: the tests hold reference values for every length
// path (0..16, 17..32, 33..64 and the 64-byte block loop).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellacore {

// Bytes are read little-endian, whatever the host.
uint64_t CityHash64(const char* data, size_t length);

}  // namespace vellacore
