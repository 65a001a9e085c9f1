// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_into_folder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/memory_budget.h"
#include "core/usable_cores.h"
#include "experiments/experiment.h"
#include "experiments/grid.h"
#include "experiments/interrupt.h"
#include "experiments/manifest.h"
#include "experiments/metadata.h"
#include "experiments/run_file.h"
#include "experiments/run_one.h"
#include "experiments/run_pictures.h"
#include "experiments/sweep.h"

namespace vellorin::experiments {

using namespace output;

std::string FitJobsToMemory(BatchOptions& options, std::size_t runCount, bool measureFrames, const GridAxes& grid,
                            const std::string& program) {
  std::uint64_t perRun = 0;
  if (runCount == 0) return {};
  // A run's memory follows from its model: each model of the grid once, not each run.
  grid.ForEachModel([&](const ModelSettings& settings) {
    perRun = std::max(perRun, RunMemoryBytes(options, settings, measureFrames));
    return std::string();
  });
  if (perRun > 0) perRun += AddressSpacePerThread();
  const std::optional<std::uint64_t> available = AvailableMemoryBytes();
  if (perRun == 0 || !available) return {};
  if (std::string shortfall = MemoryShortfall(perRun, available); !shortfall.empty())
    return "a run " + shortfall + " (a smaller world, fewer frames kept with --measure-every, or no recording needs less)";
  const std::size_t jobs = std::min<std::size_t>(std::size_t(options.jobs), runCount);
  const std::size_t fit = std::size_t(std::min<std::uint64_t>(*available / perRun, jobs));
  if (fit < jobs) {
    std::fprintf(stderr, "%s: %zu runs at once would need %s, %s available: running %zu at once\n", program.c_str(), jobs,
                 MemoryText(perRun * jobs).c_str(), MemoryText(*available).c_str(), fit);
    options.jobs = int(fit);
  }
  return {};
}

int ThreadsLeftOver(int jobs, std::size_t runCount) {
  const std::size_t atOnce = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(jobs, 1)), runCount));
  return int(std::max<std::size_t>(1, std::min<std::size_t>(UsableCores() / atOnce, 256)));
}

void ResolveThreads(BatchOptions& options, std::size_t runCount) {
  if (options.threads == 0) options.threads = ThreadsLeftOver(options.jobs, runCount);
}

std::vector<std::string> RunnerCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"vellorin-batch"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// Results in an experiment folder: resumable, shardable, self-describing. The grid is
// never listed run by run: runs are numbers, and their parameters come from the axes.
FolderRunEnd RunIntoFolder(BatchOptions options, const RunInputs& inputs, const std::string& program,
                           bool shardFromEnvironment) {
  const auto Fail = [](std::string error) { return FolderRunEnd{std::move(error), 0, {}}; };
  std::optional<Shard> shard = options.shard;
  std::string shardSource = "--shard";
  if (!shard && shardFromEnvironment) {
    const ShardFromEnvironment fromEnvironment = ShardFromVariables([](const char* name) { return std::getenv(name); });
    if (!fromEnvironment.error.empty()) return Fail(fromEnvironment.error);
    shard = fromEnvironment.shard;
    shardSource = fromEnvironment.source;
  }
  const GridAxes grid = AxesOf(options, inputs);
  const std::string started = NowIso();
  std::string error;
  const std::optional<ExperimentFolder> folder =
      ClaimExperimentFolder(options.outDir, grid, ClaimantJson(RunnerCommand(options.arguments), started), error);
  if (!folder) return Fail(error);

  // Shard I of N takes runs I, I+N, I+2N, ...
  const std::size_t first = shard ? std::size_t(shard->index) : 1, step = shard ? std::size_t(shard->count) : 1;
  const Digest gridDigest = GridDigestOf(folder->root);
  std::vector<std::size_t> changed;
  const std::vector<int> framesRun =
      CompleteRuns(folder->runs, grid, [&](std::size_t run) { return run >= first && (run - first) % step == 0; },
                   ReadManifests(folder->root, grid.RunCount(), gridDigest), &changed);
  if (!changed.empty()) {
    std::string names;
    for (std::size_t i = 0; i < changed.size() && i < 3; ++i) names += (i ? ", " : "") + folder->runs.PathOf(RunFileName(changed[i]));
    std::fprintf(stderr, "%s: %zu run files were changed since they were written (their SHA-256 is not their "
                 "manifest's), run again: %s%s\n", program.c_str(), changed.size(), names.c_str(),
                 changed.size() > 3 ? ", ..." : "");
  }
  // A complete run whose pictures are asked for but not all there is run again for them;
  // its table must come out as the one stored, or the pictures would not be of that run.
  std::vector<std::uint32_t> toDo;
  std::vector<bool> remake;
  std::vector<std::string> missingPictures;
  std::size_t mine = 0, remakes = 0;
  for (std::size_t run = first; run <= grid.RunCount(); run += step, ++mine) {
    if (framesRun[run] == 0) {
      toDo.push_back(std::uint32_t(run));
      remake.push_back(false);
      continue;
    }
    const std::vector<std::string> missing = MissingPictures(folder->root, options, run, framesRun[run]);
    if (missing.empty()) continue;
    toDo.push_back(std::uint32_t(run));
    remake.push_back(true);
    ++remakes;
    for (const std::string& path : missing)
      if (missingPictures.size() < 3) missingPictures.push_back(path);
  }
  const std::size_t skipped = mine - (toDo.size() - remakes);
  if (skipped > 0) {
    std::string pictures;
    for (const std::string& path : missingPictures) pictures += (pictures.empty() ? "" : ", ") + path;
    if (remakes > 0)
      std::fprintf(stderr, "%s: %zu of %zu runs already complete in %s; %zu of them run again for the "
                   "pictures asked for (%s%s)\n", program.c_str(), skipped, mine, options.outDir.c_str(), remakes, pictures.c_str(),
                   remakes > missingPictures.size() ? ", ..." : "");
    else
      std::fprintf(stderr, "%s: %zu of %zu runs already complete in %s, skipped\n", program.c_str(), skipped, mine,
                   options.outDir.c_str());
  }

  const std::string recordName = ProcessRecordName(shard, started, getpid());
  auto writeRecord = [&](std::size_t done, const std::string& finished) {
    const Json record{{"grid", GridJson(grid)},
                      {"process", ProcessJson(options, shard, shardSource, done, skipped, started, finished)}};
    return folder->records.WriteWhole(recordName, JsonText(record));
  };
  if (error = FitJobsToMemory(options, toDo.size(), true, grid, program);
      !error.empty())
    return Fail(error);
  ResolveThreads(options, toDo.size());
  // A process with nothing left to do contributed nothing, and leaves no record.
  if (!toDo.empty())
    if (error = writeRecord(0, {}); !error.empty()) return Fail(error);
  ManifestWriter manifest;
  if (toDo.size() > remakes) {
    std::string name = recordName;
    name.replace(name.size() - 5, 5, ".sha256");
    if (error = manifest.Open(folder->root, name, gridDigest, folder->runs); !error.empty()) return Fail(error);
  }

  std::atomic<std::size_t> written{0};
  error = RunSweep(toDo.size(), options.jobs, options.frames, [&](std::size_t i, const auto& frameDone) {
    const RunSpec run = grid.RunAt(toDo[i]);
    RunRecord record;
    std::string stored;
    if (remake[i] && folder->runs.ReadFile(RunFileName(toDo[i]), stored) != output::Folder::Read::Done)
      return "cannot read " + folder->runs.PathOf(RunFileName(toDo[i]));
    RunOne(run, options, inputs, true, frameDone, record, &folder->root, remake[i] ? &stored : nullptr);
    if (record.interrupted) return std::string();  // nothing of it is kept
    // The pictures first: a run file says the run is complete.
    if (!record.recordingError.empty()) return record.recordingError;
    if (remake[i]) return std::string();
    const std::string table = record.Table();
    // Synced with its batch, then recorded in the manifest: only then is it complete.
    if (std::string wrote = folder->runs.WriteWhole(RunFileName(toDo[i]), table, Durability::Later); !wrote.empty())
      return wrote;
    ++written;
    return manifest.Written(toDo[i], DigestOf(table));
  }, program);
  if (std::string flushed = manifest.Flush(); error.empty()) error = flushed;
  if (!error.empty()) return Fail(error);
  if (InterruptSignal() != 0) {
    if (error = writeRecord(written, {}); !error.empty()) return Fail(error);
    return {{}, InterruptSignal(), InterruptedLine(skipped + written, mine, " in " + options.outDir, "run the same command to resume")};
  }
  if (!toDo.empty())
    if (error = writeRecord(toDo.size() - remakes, NowIso()); !error.empty()) return Fail(error);
  // A whole grid in one folder is joined at once; shards wait for `merge`.
  if (!shard)
    if (error = MergeExperiment({options.outDir}, options.outDir, ClaimantJson(RunnerCommand(options.arguments), started));
        !error.empty())
      return Fail(error);
  return {};
}

std::string InterruptedLine(std::size_t complete, std::size_t runs, const std::string& where, const std::string& next) {
  return "Interrupted: " + std::to_string(complete) + " of " + std::to_string(runs) + " runs complete" + where + "; " + next;
}

}  // namespace vellorin::experiments
