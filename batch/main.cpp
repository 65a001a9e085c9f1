// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <unistd.h>

#include "experiments/batch_options.h"
#include "experiments/experiment.h"
#include "experiments/interrupt.h"
#include "experiments/maps.h"
#include "experiments/metadata.h"
#include "experiments/report.h"
#include "experiments/run_into_folder.h"
#include "experiments/run_one.h"
#include "experiments/run_pictures.h"
#include "experiments/sweep.h"
#include "batch/summary_in_order.h"
#include "output/whole_file.h"

using namespace vellorin;
using namespace vellorin::experiments;
using namespace vellorin::output;

namespace {

const std::string Program = "vellorin-batch";

// Prints one line on standard error and hands back status 2, so callers can write return
// Fail(...).
int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", Program.c_str(), line.c_str());
  return 2;
}

// After Ctrl-C or SIGTERM: what is complete, and how to go on; the shell's status for the signal.
int Interrupted(const std::string& line, int signal) {
  std::fprintf(stderr, "%s\n", line.c_str());
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
  return 128 + signal;
}

// Every named output, of every run, must be writable and distinct: find out before frame 1.
std::string CheckNamedOutputs(const BatchOptions& options, const GridAxes& grid) {
  std::vector<std::string> paths;
  // False when only a summary is wanted, which spares the loop below a walk over a grid that may
  // be very large.
  const bool perRun = !options.imagePath.empty() || !options.statsPath.empty() || !options.plotPath.empty() ||
                      !options.animationPath.empty();
  for (std::size_t run = 1; perRun && run <= grid.RunCount(); ++run)
    for (const std::string& path : NamedOutputPaths(options, grid.RunAt(run))) paths.push_back(path);
  // The same default as summaryPath in RunWithNamedFiles: a sweep without a named summary writes
  // it to standard output. The two must stay in step, or the path checked here is not the one
  // written.
  if (!options.summaryPath.empty())
    paths.push_back(options.summaryPath);
  else if (options.IsSweep())
    paths.push_back(std::string(output::StandardOutputPath));

  // An output never replaces what the run reads: the world it starts from or a map.
  std::map<std::string, std::string> inputs;
  // Keyed by file identity rather than by the text of the path. emplace keeps the first entry, so
  // a file given both as world and as map is reported as the world.
  if (!options.worldPath.empty()) inputs.emplace(output::FileIdentity(options.worldPath), "the world it starts from, " + options.worldPath);
  for (const std::string& map : options.mapPaths) inputs.emplace(output::FileIdentity(map), "the map " + map);
  std::map<std::string, std::string> byIdentity;
  for (const std::string& path : paths) {
    // Comes before CheckWritable, so a path that is also an input is refused before that check
    // touches it.
    if (const auto input = inputs.find(output::FileIdentity(path)); input != inputs.end())
      return "an output would go to " + path + ", which the run reads (" + input->second + "): name another file";
    if (std::string error = output::CheckWritable(path); !error.empty()) return error;
    // When the identity is already present, emplace leaves the map alone and returns the earlier
    // entry, which lets the message name both paths as they were given.
    const auto [first, added] = byIdentity.emplace(output::FileIdentity(path), path);
    if (!added) return "two outputs would go to the same file: " + first->second + " and " + path;
  }
  return {};
}

// Results in files the user named: one per output and run, and the summary.
int RunWithNamedFiles(BatchOptions options, const RunInputs& inputs) {
  const GridAxes grid = RunGridOf(options);
  const std::size_t runCount = grid.RunCount();
  if (const std::string error = CheckNamedOutputs(options, grid); !error.empty()) return Fail(error);
  // Per-frame measures are asked for only when a table or a chart will show them; a final image or
  // a summary alone does not turn them on.
  const bool measureFrames = !options.statsPath.empty() || !options.plotPath.empty();
  if (const std::string error = FitJobsToMemory(options, runCount, measureFrames, grid, Program); !error.empty())
    return Fail(error);
  // Must come before RunSweep, which is given options.jobs.
  ResolveThreads(options, runCount);
  const std::string summaryPath =
      !options.summaryPath.empty() ? options.summaryPath : options.IsSweep() ? "-" : std::string();
  SummaryInOrder summary;
  // Opened before the sweep, so a failure here costs no finished runs.
  if (!summaryPath.empty())
    if (const std::string error = summary.Open(options.Shape()); !error.empty()) return Fail(error);
  // Atomic because the callback below may run for several runs at once.
  std::atomic<std::size_t> complete{0};
  // The callback gets a run's index from 0, while RunAt counts from 1: index 0 is run 1. It
  // returns an empty string for success or the reason for failure.
  const std::string error = RunSweep(runCount, options.jobs, options.frames, [&](std::size_t i, const auto& frameDone) {
    RunRecord record;
    RunOne(grid.RunAt(i + 1), options, inputs, measureFrames, frameDone, record);
    // A run cut short is not an error: it returns empty, but writes no outputs, adds no summary
    // row and is not counted as complete.
    if (record.interrupted) return std::string();
    std::string written = WriteNamedOutputs(options, record);
    // Counted only once its named outputs are written, since the interrupt message reports this
    // number.
    if (written.empty()) ++complete;
    // Runs may finish out of order, so the row is passed with its index i.
    if (written.empty() && !summaryPath.empty()) written = summary.Add(i, record.summaryRow);
    return written;
  }, Program);
  // A failure outranks a signal: if both happened, the error is reported and the status is 2.
  if (!error.empty()) return Fail(error);
  // Named files cannot be resumed: the summary of a part would pass for the whole.
  if (InterruptSignal() != 0)
    return Interrupted(InterruptedLine(complete, runCount, "", "the summary is not written"), InterruptSignal());
  if (summaryPath.empty()) return 0;
  // Reached only with no error and no signal, so the summary is written after the whole sweep has
  // ended.
  if (const std::string writeError = summary.WriteTo(summaryPath); !writeError.empty()) return Fail(writeError);
  return 0;
}

// Here the command line is kept only as part of the claimant record passed to the merge; the
// folders to join come from the parsed options.
int Merge(const MergeOptions& merge, const std::vector<std::string>& arguments) {
  const std::string error = MergeExperiment(merge.folders, merge.outDir, ClaimantJson(RunnerCommand(arguments), NowIso()));
  return error.empty() ? 0 : Fail(error);
}

// Each problem on a line of its own as it is found, then the count (or why it could not check).
int Verify(const VerifyRequest& request) {
  // Problems go to standard output, flushed one by one so that a reader on a pipe sees them during
  // a long check. The reason a check was impossible goes to standard error, and the result itself
  // picks the exit status.
  const VerifyResult result = VerifyFolder(request, [](const VerifyProblem& problem) {
    std::printf("%s\n", problem.Line().c_str());
    std::fflush(stdout);
  });
  if (!result.summary.empty()) std::printf("verify: %s\n", result.summary.c_str());
  std::fflush(stdout);
  if (!result.cannotCheck.empty()) std::fprintf(stderr, "%s: %s\n", Program.c_str(), result.cannotCheck.c_str());
  return result.ExitStatus();
}

int Run(int argc, char** argv) {
  // Installed before anything is parsed or loaded, so a signal during loading is noted as well and
  // found later through InterruptSignal.
  CatchInterrupts();
  output::FailWritesInsteadOfSignals();
  // Skips the program's name. With argc 0 the min gives an empty range instead of a start past the
  // end.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const ParseResult parsed = ParseBatchOptions(arguments);
  // Text to print, such as help, is handled before the other results and ends with status 0, or 2
  // when it cannot be written.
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
  if (parsed.verify) return Verify(*parsed.verify);
  // Reached when no other command matched; without options the parser's reason is printed with a
  // pointer to the help.
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const BatchOptions& options = *parsed.options;

  RunInputs inputs;
  // Loaded once and shared by the two ways of running: named files when there is no output folder,
  // otherwise the experiment folder.
  if (const std::string error = LoadInputs(options, inputs); !error.empty()) return Fail(error);
  if (options.outDir.empty()) return RunWithNamedFiles(options, inputs);
  const FolderRunEnd end = RunIntoFolder(options, inputs, Program, true);
  // The error is tested before the signal, the same precedence as with named files.
  if (!end.error.empty()) return Fail(end.error);
  return end.signal != 0 ? Interrupted(end.interrupted, end.signal) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory running out in this call chain ends with the usual one-line message and status 2.
    return Fail("out of memory");
  }
}
