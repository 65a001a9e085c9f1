// SPDX-License-Identifier: Apache-2.0
// What recording costs a run: a 999-frame run of today's model (threshold 3) with a
// picture of every frame (or every 10th) going into an animated GIF, beside the same run
// without, all through the runner's own RunOne. The GIF is encoded on a thread of its own; the figure
// that matters is the ratio of the two times (aim: 1.2 at most), and the GIF's size.
//   build/bin/recording_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>

#include "experiments/batch_options.h"
#include "experiments/maps.h"
#include "experiments/run_list.h"
#include "experiments/run_one.h"

namespace {

using namespace vellorin;

void FullRun(benchmark::State& state) {
  const int every = int(state.range(0));  // 0: no animation
  const bool animate = every > 0;
  const std::string gif = (std::filesystem::temp_directory_path() / "vellorin-recording-bench.gif").string();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "snapshots");
  experiments::BatchOptions options;
  options.seeds = {20261215};
  options.thresholds = {"3"};
  options.frames = 999;
  if (animate) {
    options.animationPath = gif;
    options.snapshotEvery = every > 1 ? every : 0;
  }
  // Every 10th: as --snapshot-every 10 --animation, PNG pictures of those frames beside the GIF.
  const experiments::RunInputs inputs;
  const output::RunSpec spec = experiments::BuildRunList(options).front();
  for (auto _ : state) {
    experiments::RunRecord record;
    experiments::RunOne(spec, options, inputs, false, {}, record);
    if (!record.recordingError.empty()) state.SkipWithError(record.recordingError.c_str());
    benchmark::DoNotOptimize(record.framesRun);
  }
  if (animate) {
    state.counters["gif_megabytes"] = double(std::filesystem::file_size(gif)) / 1e6;
    std::filesystem::remove(gif);
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "snapshots");
  }
}
BENCHMARK(FullRun)->ArgName("gif_every")->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
