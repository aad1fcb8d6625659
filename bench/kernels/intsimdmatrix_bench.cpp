// int8 matrix x vector products per kernel and size; reports multiply-adds per second (MAC/s).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernels/intsimdmatrix.h"
#include "kernels/simddetect.h"

namespace vellacore {
namespace {

// Compares matrix by vector products of a plain loop and two SIMD kernels on the same random data,
// and separately times the float dot product. The constructor creates the weights and lets a
// kernel rearrange them into its own layout before timing starts. The timed loop then passes the
// original weights to the plain loop and the rearranged ones to a kernel; the two layouts must not
// be exchanged.
struct Problem {
  int rows, cols;
  std::vector<int8_t> weights, shaped, input;
  std::vector<float> scales, output;
  Problem(int r, int inputs, const IntSimdMatrix* kernel) : rows(r), cols(inputs + 1) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> value(-127, 127);
    weights.resize(rows * cols);
    for (auto& w : weights) w = static_cast<int8_t>(value(rng));
    // The 64 spare entries here and in the two arrays below leave room for kernels that work in
    // whole registers beyond the last element.
    input.resize(inputs + 64);
    for (auto& u : input) u = static_cast<int8_t>(value(rng));
    scales.assign(rows + 64, 0.001f);
    output.resize(rows + 64);
    if (kernel != nullptr) kernel->ShapeWeights(weights.data(), rows, cols, &shaped);
  }
};

// kernel_index: 0 plain loop, 1 "sse", 2 "avx2".
void BM_IntMatrixDotVector(benchmark::State& state) {
  const int kernel_index = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const IntSimdMatrix* kernel = kernel_index == 1   ? &kIntSimdMatrixSSE
                                : kernel_index == 2 ? &kIntSimdMatrixAVX2
                                                    : nullptr;
  // Checked before Problem is built, because its constructor already calls into the kernel. Taking
  // the kernel's address above runs none of its code.
  if ((kernel_index == 1 && !SIMDDetect::IsSSEAvailable()) ||
      (kernel_index == 2 && !SIMDDetect::IsAVX2Available())) {
    state.SkipWithError("processor lacks this kernel");
    return;
  }
  Problem p(rows, rows, kernel);
  for (auto _ : state) {
    if (kernel == nullptr) {
      IntSimdMatrix::MatrixDotVectorPlain(p.rows, p.cols, p.weights.data(), p.scales.data(),
                                          p.input.data(), p.output.data());
    } else {
      kernel->MatrixDotVector(p.rows, p.cols, p.shaped.data(), p.scales.data(), p.input.data(),
                              p.output.data());
    }
    benchmark::DoNotOptimize(p.output.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kernel == nullptr ? "plain" : kernel->name);
  // Here the extra column is counted: 100 rows give 100 * 101 = 10100 multiply-adds per product.
  state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(rows) * (rows + 1),
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IntMatrixDotVector)->ArgsProduct({{0, 1, 2}, {100, 200, 300, 400, 500}});

void BM_FloatDotProduct(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Both constants and their product 0.125 are exact in binary, so the sum for 100 elements is
  // 12.5 without rounding.
  std::vector<float> u(n, 0.5f), v(n, 0.25f);
  for (auto _ : state) benchmark::DoNotOptimize(DotProduct(u.data(), v.data(), n));
  // The label records which implementation is in use, as the benchmark itself does not choose one.
  state.SetLabel(SIMDDetect::DotProductName());
  state.counters["MAC/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloatDotProduct)->Arg(100)->Arg(500);

}  // namespace
}  // namespace vellacore

BENCHMARK_MAIN();
