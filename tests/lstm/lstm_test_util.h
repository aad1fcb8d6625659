// Shared helpers for the network tests: seeded random buffers and layers.
#ifndef VELLACORE_TESTS_LSTM_LSTM_TEST_UTIL_H_
#define VELLACORE_TESTS_LSTM_LSTM_TEST_UTIL_H_

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "lstm/networkio.h"
#include "lstm/static_shape.h"

namespace vellacore {
namespace testutil {

// A float buffer over images of the given (height, width) sizes, values uniform in [-1, 1].
inline NetworkIO RandomBuffer(const std::vector<std::pair<int, int>>& sizes, int features,
                              unsigned seed) {
  PositionMap map;
  map.SetSizes(sizes);
  NetworkIO io;
  io.SizeToMap(false, map, features);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int b = 0; b < map.Size(DIM_BATCH); ++b) {
    for (int y = 0; y < map.HeightOf(b); ++y) {
      for (int x = 0; x < map.WidthOf(b); ++x) {
        float* row = io.f(b * map.Stride(DIM_BATCH) + y * map.Stride(DIM_HEIGHT) + x);
        for (int k = 0; k < features; ++k) row[k] = value(rng);
      }
    }
  }
  return io;
}

// The int8 form of a float buffer (same map).
inline NetworkIO ToInt(const NetworkIO& source) {
  NetworkIO io;
  io.SizeToMap(true, source.position_map(), source.NumFeatures());
  for (int t = 0; t < source.Width(); ++t) io.WritePosition(t, source.f(t));
  return io;
}

// Valid position index t of (b, y, x).
inline int PositionOf(const PositionMap& map, int b, int y, int x) {
  return b * map.Stride(DIM_BATCH) + y * map.Stride(DIM_HEIGHT) + x;
}

}  // namespace testutil
}  // namespace vellacore

#endif  // VELLACORE_TESTS_LSTM_LSTM_TEST_UTIL_H_
