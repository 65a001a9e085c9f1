// SPDX-License-Identifier: Apache-2.0
// Throughput of a sweep of 8 seeds x 100 frames, one run at a time against all cores.
//   build/bin/sweep_bench
#include <benchmark/benchmark.h>

#include "experiments/run_one.h"
#include "experiments/sweep.h"

namespace {

void Sweep(benchmark::State& state) {
  using namespace vellorin::experiments;
  BatchOptions options;
  options.seeds = {1, 2, 3, 4, 5, 6, 7, 8};
  options.frames = 100;
  options.thresholds = {"3"};
  const std::vector<RunSpec> runs = BuildRunList(options);
  for (auto _ : state) {
    const std::string error = RunSweep(runs.size(), int(state.range(0)), options.frames, [&](std::size_t i, const auto& frameDone) {
      // Each call fills a record of its own, so runs that overlap in time never write to the same
      // one.
      RunRecord record;
      RunOne(runs[i], options, RunInputs{}, false, frameDone, record);
      benchmark::DoNotOptimize(record.summaryRow.data());
      return std::string();
    }, "sweep_bench");
    benchmark::DoNotOptimize(error.data());
  }
  // The rate multiplies the 8 by the iterations and divides by elapsed time, so a sweep taking 4 s
  // shows 2 runs per second. The 8 must match the eight seeds at one threshold above.
  state.counters["runs_per_s"] = benchmark::Counter(8.0, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time, since the main thread's CPU time would miss work done on other threads.
BENCHMARK(Sweep)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
