#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/experiment.h"
#include "batch/grid.h"
#include "batch/run_file.h"
#include "batch/maps.h"
#include "batch/metadata.h"
#include "batch/run_one.h"
#include "batch/run_pictures.h"
#include "batch/sweep.h"
#include "batch/interrupt.h"
#include "batch/report.h"
#include "core/memory_budget.h"
#include "output/whole_file.h"

using namespace vellorin;
using namespace vellorin::batch;
using namespace vellorin::output;

namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "vellorin-batch: %s\n", line.c_str());
  return 2;
}

// After Ctrl-C or SIGTERM: what is complete, and how to go on; the shell's status for the signal.
int Interrupted(std::size_t complete, std::size_t runs, const std::string& where, const std::string& next) {
  std::fprintf(stderr, "Interrupted: %zu of %zu runs complete%s; %s\n", complete, runs, where.c_str(), next.c_str());
  return 128 + InterruptSignal();
}

// Runs at once that fit in memory: fewer than asked, with a line that says so, or none
// (the reason) when not even one does.
std::string FitJobsToMemory(BatchOptions& options, std::size_t runCount, bool measureFrames,
                            const std::function<ModelSettings(std::size_t)>& settingsOf) {
  std::uint64_t perRun = 0;
  for (std::size_t i = 0; i < runCount; ++i) perRun = std::max(perRun, RunMemoryBytes(options, settingsOf(i), measureFrames));
  if (perRun > 0) perRun += AddressSpacePerThread();
  const std::optional<std::uint64_t> available = AvailableMemoryBytes();
  if (perRun == 0 || !available) return {};
  if (std::string shortfall = MemoryShortfall(perRun, available); !shortfall.empty())
    return "a run " + shortfall + " (a smaller world, fewer frames kept with --measure-every, or no recording needs less)";
  const std::size_t jobs = std::min<std::size_t>(std::size_t(options.jobs), runCount);
  const std::size_t fit = std::size_t(std::min<std::uint64_t>(*available / perRun, jobs));
  if (fit < jobs) {
    std::fprintf(stderr, "vellorin-batch: %zu runs at once would need %s, %s available: running %zu at once\n", jobs,
                 MemoryText(perRun * jobs).c_str(), MemoryText(*available).c_str(), fit);
    options.jobs = int(fit);
  }
  return {};
}

// Every named output, of every run, must be writable and distinct: find out before frame 1.
std::string CheckNamedOutputs(const BatchOptions& options, const std::vector<RunSpec>& runs) {
  std::vector<std::string> paths;
  for (const RunSpec& run : runs)
    for (const std::string& path : NamedOutputPaths(options, run)) paths.push_back(path);
  if (!options.summaryPath.empty())
    paths.push_back(options.summaryPath);
  else if (options.IsSweep())
    paths.push_back(std::string(output::StandardOutputPath));

  std::map<std::string, std::string> byIdentity;
  for (const std::string& path : paths) {
    if (std::string error = output::CheckWritable(path); !error.empty()) return error;
    const auto [first, added] = byIdentity.emplace(output::FileIdentity(path), path);
    if (!added) return "two outputs would go to the same file: " + first->second + " and " + path;
  }
  return {};
}

// Results in files the user named: one per output and run, and the summary.
int RunWithNamedFiles(BatchOptions options, const RunInputs& inputs) {
  const std::vector<RunSpec> runs = BuildRunList(options);
  if (const std::string error = CheckNamedOutputs(options, runs); !error.empty()) return Fail(error);
  const bool measureFrames = !options.statsPath.empty() || !options.plotPath.empty();
  if (const std::string error =
          FitJobsToMemory(options, runs.size(), measureFrames, [&](std::size_t i) { return runs[i].settings; });
      !error.empty())
    return Fail(error);
  std::vector<std::string> summaryRows(runs.size());
  std::atomic<std::size_t> complete{0};
  const std::string error = RunSweep(runs.size(), options.jobs, options.frames, [&](std::size_t i, const auto& frameDone) {
    RunRecord record;
    RunOne(runs[i], options, inputs, measureFrames, frameDone, record);
    if (record.interrupted) return std::string();
    summaryRows[i] = record.summaryRow;
    std::string written = WriteNamedOutputs(options, record);
    if (written.empty()) ++complete;
    return written;
  });
  if (!error.empty()) return Fail(error);
  // Named files cannot be resumed: the summary of a part would pass for the whole.
  if (InterruptSignal() != 0) return Interrupted(complete, runs.size(), "", "the summary is not written");
  const std::string summaryPath =
      !options.summaryPath.empty() ? options.summaryPath : options.IsSweep() ? "-" : std::string();
  if (summaryPath.empty()) return 0;
  std::string summary = SummaryHeader();
  for (const std::string& row : summaryRows) summary += row;
  if (const std::string writeError = output::WriteWhole(summaryPath, summary); !writeError.empty()) return Fail(writeError);
  return 0;
}

std::vector<std::string> CommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"vellorin-batch"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// Results in an experiment folder: resumable, shardable, self-describing. The grid is
// never listed run by run: runs are numbers, and their parameters come from the axes.
int RunIntoFolder(BatchOptions options, const RunInputs& inputs) {
  std::optional<Shard> shard = options.shard;
  std::string shardSource = "--shard";
  if (!shard) {
    const ShardFromEnvironment fromEnvironment = ShardFromVariables([](const char* name) { return std::getenv(name); });
    if (!fromEnvironment.error.empty()) return Fail(fromEnvironment.error);
    shard = fromEnvironment.shard;
    shardSource = fromEnvironment.source;
  }
  const GridAxes grid = AxesOf(options, inputs);
  const std::string started = NowIso();
  std::string error;
  const std::optional<ExperimentFolder> folder =
      ClaimExperimentFolder(options.outDir, grid, ClaimantJson(CommandLine(options.arguments), started), error);
  if (!folder) return Fail(error);

  // Shard I of N takes runs I, I+N, I+2N, ...
  const std::size_t first = shard ? std::size_t(shard->index) : 1, step = shard ? std::size_t(shard->count) : 1;
  const std::vector<int> framesRun =
      CompleteRuns(folder->runs, grid, [&](std::size_t run) { return run >= first && (run - first) % step == 0; });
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
      std::fprintf(stderr, "vellorin-batch: %zu of %zu runs already complete in %s; %zu of them run again for the "
                   "pictures asked for (%s%s)\n", skipped, mine, options.outDir.c_str(), remakes, pictures.c_str(),
                   remakes > missingPictures.size() ? ", ..." : "");
    else
      std::fprintf(stderr, "vellorin-batch: %zu of %zu runs already complete in %s, skipped\n", skipped, mine,
                   options.outDir.c_str());
  }

  const std::string recordName = ProcessRecordName(shard, started, getpid());
  auto writeRecord = [&](std::size_t done, const std::string& finished) {
    const Json record{{"grid", GridJson(grid)},
                      {"process", ProcessJson(options, shard, shardSource, done, skipped, started, finished)}};
    return folder->records.WriteWhole(recordName, JsonText(record));
  };
  if (error = FitJobsToMemory(options, toDo.size(), true, [&](std::size_t i) { return grid.RunAt(toDo[i]).settings; });
      !error.empty())
    return Fail(error);
  // A process with nothing left to do contributed nothing, and leaves no record.
  if (!toDo.empty())
    if (error = writeRecord(0, {}); !error.empty()) return Fail(error);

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
    const std::string table = FramesHeader() + FrameRows(record.parameters, record.frames);
    std::string wrote = folder->runs.WriteWhole(RunFileName(toDo[i]), table);
    if (wrote.empty()) ++written;
    return wrote;
  });
  if (!error.empty()) return Fail(error);
  if (InterruptSignal() != 0) {
    if (error = writeRecord(written, {}); !error.empty()) return Fail(error);
    return Interrupted(skipped + written, mine, " in " + options.outDir, "run the same command to resume");
  }
  if (!toDo.empty())
    if (error = writeRecord(toDo.size() - remakes, NowIso()); !error.empty()) return Fail(error);
  // A whole grid in one folder is joined at once; shards wait for `merge`.
  if (!shard)
    if (error = MergeExperiment({options.outDir}, options.outDir, ClaimantJson(CommandLine(options.arguments), started));
        !error.empty())
      return Fail(error);
  return 0;
}

int Merge(const MergeOptions& merge, const std::vector<std::string>& arguments) {
  const std::string error = MergeExperiment(merge.folders, merge.outDir, ClaimantJson(CommandLine(arguments), NowIso()));
  return error.empty() ? 0 : Fail(error);
}

int Run(int argc, char** argv) {
  CatchInterrupts();
  output::FailWritesInsteadOfSignals();
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const ParseResult parsed = ParseBatchOptions(arguments);
  if (!parsed.message.empty()) {
    const std::string error = output::WriteWhole("-", parsed.message);
    return error.empty() ? 0 : Fail(error);
  }
  if (parsed.merge) return Merge(*parsed.merge, arguments);
  if (parsed.report) {
    const ReportResult report = WriteReport(*parsed.report);
    if (!report.error.empty()) return Fail(report.error);
    std::fprintf(stderr, "vellorin-batch: %s\n", report.message.c_str());
    return 0;
  }
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const BatchOptions& options = *parsed.options;

  RunInputs inputs;
  if (const std::string error = LoadInputs(options, inputs); !error.empty()) return Fail(error);
  return options.outDir.empty() ? RunWithNamedFiles(options, inputs) : RunIntoFolder(options, inputs);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}
