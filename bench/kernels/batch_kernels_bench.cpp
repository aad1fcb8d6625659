// The kernels of the int8 recognition path over blocks of positions: 16-bit pair products
// (one matrix by many vectors, and one vector as in a recurrent step), table activations and
// quantisation. Reports multiply-adds or values per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernels/int16product.h"
#include "kernels/simddetect.h"
#include "kernels/tableactivation.h"

namespace vellacore {
namespace {

// variant: 0 generic, 1 AVX2, 2 AVX-512.
Int16ProductFunction ProductVariant(int variant) {
  // A null result means the processor lacks the instructions; the caller must test for it, since
  // running them anyway would stop the program with an illegal instruction.
  if (variant == 1) return SIMDDetect::IsAVX2Available() ? kInt16ProductAVX2 : nullptr;
  if (variant == 2) {
    return SIMDDetect::IsAVX512BWAvailable() ? kInt16ProductAVX512 : nullptr;
  }
  return Int16ProductGeneric;
}

// (variant, rows, inputs, positions): the shipped model's layers are 384 x 192 (LSTM input
// side, 64 positions), 384 x 96 (recurrent step, 1 position), 32 x 144 and 16 x 9.
void BM_Int16Product(benchmark::State& state) {
  const Int16ProductFunction product = ProductVariant(static_cast<int>(state.range(0)));
  if (product == nullptr) {
    state.SkipWithError("processor lacks this variant");
    return;
  }
  const int rows = static_cast<int>(state.range(1));
  const int inputs = static_cast<int>(state.range(2));
  const int positions = static_cast<int>(state.range(3));
  std::mt19937 rng(1);
  // Drawn as int and then narrowed, because the standard distribution is not defined for 8-bit
  // types. The fixed seed gives all variants of a shape the same data.
  std::uniform_int_distribution<int> value(-127, 127);
  // There is one more column than inputs. The packed matrix supplies a separate bias array, which
  // is passed to the product on its own.
  std::vector<int8_t> w(static_cast<size_t>(rows) * (inputs + 1));
  for (auto& v : w) v = static_cast<int8_t>(value(rng));
  Int16Matrix m;
  PackInt16Matrix(w.data(), rows, inputs + 1, &m);
  // A position takes two 16-bit values per pair, so the stride follows the packed matrix and not
  // the input count, which may be odd, as with 9.
  const int stride = 2 * m.pairs;
  std::vector<int16_t> x(static_cast<size_t>(positions) * stride);
  for (auto& v : x) v = static_cast<int16_t>(value(rng));
  // The row count is the rounded one, and the same value is passed below as the output stride; the
  // two must agree or the kernel writes past the end.
  std::vector<int32_t> out(static_cast<size_t>(positions) * m.RoundedRows());
  for (auto _ : state) {
    product(m, 0, m.pairs, x.data(), stride, positions, m.bias.data(), 0, out.data(),
            m.RoundedRows());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The extra column is left out of the count: 384 x 192 with 64 positions gives 4718592
  // multiply-adds per call.
  state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(rows) * inputs * positions,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
// Ten combinations in all. The generic variant runs for the two large shapes and is left out for
// the two small ones.
BENCHMARK(BM_Int16Product)
    ->ArgsProduct({{0, 1, 2}, {384}, {192}, {64}})
    ->ArgsProduct({{0, 1, 2}, {384}, {96}, {1}})
    ->ArgsProduct({{1, 2}, {32}, {144}, {64}})
    ->ArgsProduct({{1, 2}, {16}, {9}, {64}});

// variant: 0 generic, 1 AVX2; 1024 values in [-4, 4).
void BM_TableActivate(benchmark::State& state) {
  const bool avx2 = state.range(0) == 1;
  if (avx2 && !SIMDDetect::IsAVX2Available()) {
    state.SkipWithError("processor lacks AVX2");
    return;
  }
  const TableActivateFunction activate = avx2 ? kTableActivateAVX2 : TableActivateGeneric;
  std::vector<float> table(kActivationTableSize), pairs(2 * kActivationTableSize);
  // Entry i holds tanh(i / 256), so an argument of 1 corresponds to entry 256. The table covers
  // arguments from zero upwards.
  for (int i = 0; i < kActivationTableSize; ++i) table[i] = std::tanh(i / 256.0f);
  MakeTablePairs(table.data(), pairs.data());
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  std::vector<float> x(1024), out(1024);
  for (auto& v : x) v = value(rng);
  for (auto _ : state) {
    // TABLE_ODD matches tanh(-x) = -tanh(x), which lets the negative half of the inputs use a
    // table without negative arguments.
    activate(x.data(), 1024, pairs.data(), TABLE_ODD, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["values/s"] =
      benchmark::Counter(1024, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TableActivate)->Arg(0)->Arg(1);

void BM_QuantizeActivations(benchmark::State& state) {
  const bool avx2 = state.range(0) == 1;
  if (avx2 && !SIMDDetect::IsAVX2Available()) {
    state.SkipWithError("processor lacks AVX2");
    return;
  }
  const QuantizeActivationsFunction quantize =
      avx2 ? kQuantizeActivationsAVX2 : QuantizeActivationsGeneric;
  std::mt19937 rng(3);
  // About one value in six (0.4 of a width of 2.4) lies outside [-1, 1], so the input is not
  // confined to the unit range.
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> v(1024);
  std::vector<int8_t> out(1024);
  for (auto& f : v) f = value(rng);
  for (auto _ : state) {
    quantize(v.data(), 1024, out.data());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the output as read, so the stores of an iteration cannot be dropped
    // as overwritten by the next.
    benchmark::ClobberMemory();
  }
  state.counters["values/s"] =
      benchmark::Counter(1024, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QuantizeActivations)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vellacore
