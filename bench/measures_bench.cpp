// SPDX-License-Identifier: Apache-2.0
// Cost of measuring one settled world (after 100 frames at threshold 3) beside the cost of
// one frame of trials on the same world.
//   build/bin/measures_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "analysis/clusters.h"
#include "analysis/measures.h"
#include "analysis/model_measures.h"
#include "core/simulation.h"

namespace {

using namespace vellorin;

const Simulation& SettledWorld() {
  static const Simulation settled = [] {
    Simulation sim([] { return 20261215; });
    sim.FillWorld();
    sim.DesiredNeighbors = 3;
    for (int frame = 0; frame < 100; ++frame) sim.RunTrials(TrialsPerFrame, {}, {});
    return sim;
  }();
  return settled;
}

void AllMeasures(benchmark::State& state) {
  const Simulation& sim = SettledWorld();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::Measure(sim.World, {3}));
}
BENCHMARK(AllMeasures)->Unit(benchmark::kMillisecond);

// Everything but the clusters: one pass over the grid.
void CheapMeasures(benchmark::State& state) {
  const Simulation& sim = SettledWorld();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::Measure(sim.World, {3, nullptr, 10, false}));
}
BENCHMARK(CheapMeasures)->Unit(benchmark::kMillisecond);

void OneFrameOfTrials(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Simulation sim = SettledWorld();
    state.ResumeTiming();
    sim.RunTrials(TrialsPerFrame, {}, {});
    benchmark::DoNotOptimize(sim.World.Cells().Data());
  }
}
BENCHMARK(OneFrameOfTrials)->Unit(benchmark::kMillisecond);

// A world of the same size and density on the general path (a share demand), measured the
// general way, as the window does each frame for such a model.
void GeneralMeasures(benchmark::State& state) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Share(375'000));
  static const GeneralModel settled = [&] {
    GeneralModel model(settings);
    model.Fill(20261215);
    model.Random.Seed(1);
    for (int frame = 0; frame < 100; ++frame) model.RunTrials(settings.TrialsInFrame());
    return model;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::MeasureGeneral(settled, {analysis::DefaultBlockSide, state.range(0) != 0}));
}
BENCHMARK(GeneralMeasures)->ArgName("clusters")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The clusters alone: the costliest measure.
void ClustersOnly(benchmark::State& state) {
  const Simulation& sim = SettledWorld();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::FindClusters(sim.World));
}
BENCHMARK(ClustersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
