// Throughput of a sweep of 8 seeds x 100 frames, one run at a time against all cores.
//   build/bin/sweep_bench
#include <benchmark/benchmark.h>

#include "batch/sweep.h"

namespace {

void Sweep(benchmark::State& state) {
  vellorin::batch::BatchOptions options;
  options.seeds = {1, 2, 3, 4, 5, 6, 7, 8};
  options.frames = 100;
  options.threshold = 3;
  options.jobs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto outcome = vellorin::batch::RunSweep(options, nullptr);
    benchmark::DoNotOptimize(outcome.summaries.data());
  }
  state.counters["runs_per_s"] = benchmark::Counter(8.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Sweep)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
