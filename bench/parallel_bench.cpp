// SPDX-License-Identifier: Apache-2.0
// One run on several threads: wall time of frames of the settings researchers use most
// (two groups, density 0.9, 40% alike, no red quadrant or free zone, the destination rule)
// by side and threads, each shared out as the engine chooses (one thread: the serial
// engine itself; on small worlds it keeps to one at any number). Interleave, since the
// machine is shared:
//   build/bin/parallel_bench --benchmark_filter='ParallelRun/side:4000' --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line). VELLORIN_BENCH_FRAMES sets the frames of a run (default 2; the
// figures in notes are of 20).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/general_model.h"

namespace {

using namespace vellorin;

int Frames() {
  const char* text = std::getenv("VELLORIN_BENCH_FRAMES");
  return text ? std::max(1, std::atoi(text)) : 2;
}

ModelSettings Research(int side) {
  ModelSettings settings;
  settings.width = settings.height = side;
  settings.groups = 2;
  settings.density = 900'000;
  settings.redQuadrant = false;
  settings.freeZone = false;
  settings.DemandForAll(Demand::Share(400'000));
  return settings;
}

void ParallelRun(benchmark::State& state) {
  const int side = int(state.range(0)), threads = int(state.range(1)), frames = Frames();
  GeneralModel filled(Research(side));
  filled.Fill(20270103);
  filled.Random.Seed(20270104);
  GeneralModel model = filled;
  std::uint64_t dependent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model = filled;
    model.UseThreads(threads);
    const std::uint64_t dependentBefore = model.ParallelDependent();
    state.ResumeTiming();
    for (int frame = 0; frame < frames; ++frame) benchmark::DoNotOptimize(model.RunFrame());
    dependent += model.ParallelDependent() - dependentBefore;
  }
  const double trials = double(model.Settings().TrialsInFrame()) * frames;
  state.SetItemsProcessed(std::int64_t(trials) * state.iterations());
  state.counters["dependent_per_million"] = 1e6 * double(dependent) / (trials * double(state.iterations()));
}

// A frame of a world of 10^9 cells (31,623 a side), on one thread and on eight:
//   VELLORIN_BENCH_FRAMES=1 build/bin/parallel_bench --benchmark_filter=BillionCells
void BillionCells(benchmark::State& state) { ParallelRun(state); }
BENCHMARK(ParallelRun)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{500, 1000, 2000, 4000, 10000}, {1, 2, 4, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BillionCells)->ArgNames({"side", "threads"})->Args({31623, 1})->Args({31623, 8})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
