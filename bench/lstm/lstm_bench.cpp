// One LSTM step (all gates of one position) for typical sizes, int8 and float weights.
#include <benchmark/benchmark.h>

#include "lstm/lstm.h"
#include "lstm/networkio.h"
#include "lstm/networkscratch.h"

namespace vellacore {
namespace {

// Times an LSTM layer over a sequence of 200 random positions, first for inference with float or
// int8 weights, then for a training pass. Weights and input are prepared outside the loops from a
// randomizer with a fixed seed, and the scratch space and outputs are kept between iterations. The
// training loop runs forward, derives deltas from that output and runs backward, in that order.
// Rates are given per position, so different layer sizes can be compared.
constexpr int kPositions = 200;

// range(0): cells; range(1): 1 for int8 weights and input.
void BM_LstmStep(benchmark::State& state) {
  const int ns = static_cast<int>(state.range(0));
  const bool int_mode = state.range(1) != 0;
  const int ni = ns;
  NetworkRandomizer randomizer(1);
  LSTM lstm("lstm", ni, ns, ns, false, NT_LSTM);
  lstm.InitializeWeights(0.1f, &randomizer);
  lstm.ChangeTrainingState(TRAINING_OFF);
  // Quantizing needs the weights to be initialized already. The input below is sized with the same
  // int_mode, because weights and input have to be of the same kind.
  if (int_mode) lstm.QuantizeToInt8();
  NetworkIO input;
  input.SizeFlat(int_mode, kPositions, ni);
  std::vector<float> row(ni);
  for (int t = 0; t < kPositions; ++t) {
    for (int k = 0; k < ni; ++k) row[k] = static_cast<float>(randomizer.SignedRand(1.0));
    // The row is float in both modes; WritePosition puts it into the form input was sized for.
    input.WritePosition(t, row.data());
  }
  NetworkScratch scratch;
  NetworkIO output;
  for (auto _ : state) {
    lstm.RunForward(false, input, nullptr, &scratch, &output);
    benchmark::DoNotOptimize(output.Width());
  }
  state.SetLabel(int_mode ? "int8" : "float");
  state.counters["steps/s"] =
      benchmark::Counter(kPositions, benchmark::Counter::kIsIterationInvariantRate);
  // Counts four weight matrices of ns rows and na() + 1 columns for each position.
  state.counters["MAC/s"] = benchmark::Counter(4.0 * kPositions * ns * (lstm.na() + 1),
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LstmStep)->ArgsProduct({{64, 128, 192, 256}, {0, 1}});

// Training step of one layer: forward with saved activations, then backward (float weights).
void BM_LstmTrainingStep(benchmark::State& state) {
  const int ns = static_cast<int>(state.range(0));
  const int ni = ns;
  NetworkRandomizer randomizer(1);
  LSTM lstm("lstm", ni, ns, ns, false, NT_LSTM);
  lstm.InitializeWeights(0.1f, &randomizer);
  // Training is not switched off for this layer, unlike in the inference benchmark, since Backward
  // needs what the forward pass saved.
  NetworkIO input;
  input.SizeFlat(false, kPositions, ni);
  for (int t = 0; t < kPositions; ++t) {
    for (int k = 0; k < ni; ++k) input.f(t)[k] = static_cast<float>(randomizer.SignedRand(1.0));
  }
  NetworkScratch scratch;
  NetworkIO output, deltas, back;
  for (auto _ : state) {
    lstm.RunForward(false, input, nullptr, &scratch, &output);
    // Sized after the forward pass because the shape is taken from output. The fill below is
    // inside the timed loop: 200 * 256 = 51200 values for the largest layer.
    deltas.SizeFloatLike(output, ns);
    for (int t = 0; t < kPositions; ++t) {
      for (int k = 0; k < ns; ++k) deltas.f(t)[k] = 0.01f * output.f(t)[k];
    }
    lstm.Backward(false, deltas, &scratch, &back);
    benchmark::DoNotOptimize(back.Width());
  }
  state.counters["positions/s"] =
      benchmark::Counter(kPositions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LstmTrainingStep)->Arg(64)->Arg(128)->Arg(256);

}  // namespace
}  // namespace vellacore

// Weak, so that another benchmark file of this folder may provide the executable's main.
__attribute__((weak)) int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so anything left is a mistyped option and ends the
  // run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
