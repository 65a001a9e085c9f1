// SPDX-License-Identifier: Apache-2.0
// What the session costs a run, and what its answers cost: a 200-frame run of today's model
// (500 x 500, threshold 3) stepped through the session, beside the same run through the
// runner's RunOne measuring every frame (--stats); then the session's measures table of it,
// made again from the fill (what the page's Save measures waits for).
//   build/bin/session_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "experiments/batch_options.h"
#include "experiments/run_list.h"
#include "experiments/run_one.h"
#include "session/run_session.h"

namespace {

using namespace vellorin;

constexpr int Frames = 200;

ModelSettings Today() {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(3));
  return settings;
}

// Fill, Run, every frame to the end.
void RunThrough(RunSession& session) {
  session.Configure(Today());
  session.Fill(20261215);
  session.Begin(Today(), 20261215, Frames, {});
  RunObserver quiet;
  while (session.NextFrame(quiet)) {
  }
}

void SessionRun(benchmark::State& state) {
  for (auto _ : state) {
    RunSession session;
    RunThrough(session);
    benchmark::DoNotOptimize(session.FramesRun());
  }
}
BENCHMARK(SessionRun)->Unit(benchmark::kMillisecond);

void RunnersRunMeasuringEveryFrame(benchmark::State& state) {
  experiments::BatchOptions options;
  options.seeds = {20261215};
  options.thresholds = {"3"};
  options.frames = Frames;
  const experiments::RunInputs inputs;
  const output::RunSpec spec = experiments::BuildRunList(options).front();
  for (auto _ : state) {
    experiments::RunRecord record;
    experiments::RunOne(spec, options, inputs, true, {}, record);
    benchmark::DoNotOptimize(record.frames.size());
  }
}
BENCHMARK(RunnersRunMeasuringEveryFrame)->Unit(benchmark::kMillisecond);

void SessionMeasuresTable(benchmark::State& state) {
  RunSession session;
  RunThrough(session);
  for (auto _ : state) {
    const std::string table = session.MeasuresTable({analysis::DefaultBlockSide, true, Neighbourhood::Moore});
    benchmark::DoNotOptimize(table.size());
  }
}
BENCHMARK(SessionMeasuresTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
