// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_into_folder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core/memory_budget.h"
#include "core/usable_cores.h"
#include "experiments/experiment.h"
#include "experiments/grid.h"
#include "experiments/interrupt.h"
#include "experiments/manifest.h"
#include "experiments/metadata.h"
#include "experiments/precision.h"
#include "experiments/run_file.h"
#include "experiments/run_checkpoint.h"
#include "experiments/run_one.h"
#include "experiments/run_pictures.h"
#include "experiments/sweep.h"

namespace vellorin::experiments {

using namespace output;

// Runs a grid into one folder so that a repeated command goes on where the last one stopped.
// RunIntoFolder settles the shard, claims the folder, learns from stored files and manifests which
// runs are complete, and gathers the rest into a Batch. FitJobsToMemory and then ResolveThreads
// share out memory and cores before RunSweep hands the runs to RunOne. A finished run's table is
// written first and its digest goes to the manifest after it, which is flushed once the batch
// ends. Precision grids repeat the batch step seed by seed; other grids pass through it once.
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
  // With no figure for the need or for the memory there is nothing to compare, and options.jobs
  // stays as asked.
  if (perRun == 0 || !available) return {};
  if (std::string shortfall = MemoryShortfall(perRun, available); !shortfall.empty())
    return "a run " + shortfall + " (a smaller world, fewer frames kept with --measure-every, or no recording needs less)";
  const std::size_t jobs = std::min<std::size_t>(std::size_t(options.jobs), runCount);
  // With 10 GB available, 3 GB a run and 8 jobs, fit is 3. The smaller value is picked in 64 bits
  // before the cast, so a huge quotient cannot be cut short.
  const std::size_t fit = std::size_t(std::min<std::uint64_t>(*available / perRun, jobs));
  if (fit < jobs) {
    std::fprintf(stderr, "%s: %zu runs at once would need %s, %s available: running %zu at once\n", program.c_str(), jobs,
                 MemoryText(perRun * jobs).c_str(), MemoryText(*available).c_str(), fit);
    options.jobs = int(fit);
  }
  return {};
}

int ThreadsLeftOver(int jobs, std::size_t runCount) {
  // At least 1 even for no runs, as the next line divides by it. On 16 cores with 4 jobs but only
  // 2 runs, atOnce is 2 and each run gets 8 threads.
  const std::size_t atOnce = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(jobs, 1)), runCount));
  // More runs at once than cores divide to 0, which is raised to 1; the upper bound is 256.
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
  // A shard given in the options wins: the environment is then not read at all. shardSource
  // follows the choice, for messages and the process record.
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

  // Whether a combination needs another seed depends on the rows of its earlier seeds, and the
  // tracker gathers those within this one process.
  if (grid.seedsUntil && shard)
    return Fail("--seeds-until runs each combination's seeds in turn in one process: it cannot be split (" + shardSource +
                " gives a slice)");

  // Shard I of N takes runs I, I+N, I+2N, ...
  const std::size_t first = shard ? std::size_t(shard->index) : 1, step = shard ? std::size_t(shard->count) : 1;
  const Digest gridDigest = GridDigestOf(folder->root);
  std::vector<std::size_t> changed;
  std::unordered_map<std::size_t, std::string> completeRows;  // a precision grid's complete runs, by run
  // Indexed by run number, 0 for a run that is not complete. The filter tests run >= first before
  // subtracting because the unsigned difference would wrap: for shard 2 of 3, run 1 would give
  // 2^64 - 1 with a 64-bit size_t, a multiple of 3, and be taken for this shard's.
  const std::vector<int> framesRun = CompleteRuns(
      folder->runs, grid, [&](std::size_t run) { return run >= first && (run - first) % step == 0; },
      ReadManifests(folder->root, grid.RunCount(), gridDigest), &changed,
      [&](std::size_t run, const std::string& row) {
        // Only the tracker reads these rows, so other grids do not hold one in memory for each
        // complete run.
        if (grid.seedsUntil) completeRows.emplace(run, row);
      });
  if (!changed.empty()) {
    std::string names;
    for (std::size_t i = 0; i < changed.size() && i < 3; ++i) names += (i ? ", " : "") + folder->runs.PathOf(RunFileName(changed[i]));
    std::fprintf(stderr, "%s: %zu run files were changed since they were written (their SHA-256 is not their "
                 "manifest's), run again: %s%s\n", program.c_str(), changed.size(), names.c_str(),
                 changed.size() > 3 ? ", ..." : "");
  }

  // The runs to do among `runs`: the incomplete ones, and the complete ones whose pictures
  // are asked for but not all there, run again for them (their table must come out as the
  // one stored, or the pictures would not be of that run).
  struct Batch {
    std::vector<std::uint32_t> toDo;
    std::vector<bool> remake;
    std::size_t mine = 0, remakes = 0;
    std::vector<std::string> missingPictures;
  };
  auto batchOf = [&](const std::vector<std::size_t>& runs) {
    Batch batch;
    for (const std::size_t run : runs) {
      ++batch.mine;
      // An incomplete run makes its pictures as it goes, so they are not looked for here.
      if (framesRun[run] == 0) {
        batch.toDo.push_back(std::uint32_t(run));
        batch.remake.push_back(false);
        continue;
      }
      const std::vector<std::string> missing = MissingPictures(folder->root, options, run, framesRun[run]);
      if (missing.empty()) continue;
      batch.toDo.push_back(std::uint32_t(run));
      batch.remake.push_back(true);
      ++batch.remakes;
      for (const std::string& path : missing)
        if (batch.missingPictures.size() < 3) batch.missingPictures.push_back(path);
    }
    return batch;
  };
  auto sayComplete = [&](const Batch& batch) {
    const std::size_t skipped = batch.mine - (batch.toDo.size() - batch.remakes);
    if (skipped == 0) return;
    std::string pictures;
    for (const std::string& path : batch.missingPictures) pictures += (pictures.empty() ? "" : ", ") + path;
    if (batch.remakes > 0)
      std::fprintf(stderr, "%s: %zu of %zu runs already complete in %s; %zu of them run again for the "
                   "pictures asked for (%s%s)\n", program.c_str(), skipped, batch.mine, options.outDir.c_str(),
                   batch.remakes, pictures.c_str(), batch.remakes > batch.missingPictures.size() ? ", ..." : "");
    else
      std::fprintf(stderr, "%s: %zu of %zu runs already complete in %s, skipped\n", program.c_str(), skipped, batch.mine,
                   options.outDir.c_str());
  };

  // A precision grid goes seed by seed: a combination's next seed runs only while its
  // interval is still too wide, so its runs are known one seed at a time.
  std::optional<PrecisionTracker> tracker;
  // From here on, whether tracker holds a value tells a precision grid from a plain one;
  // runsOfSeed may be called only when it does.
  if (grid.seedsUntil) tracker.emplace(grid);
  auto runsOfSeed = [&](std::size_t seedIndex) {
    std::vector<std::size_t> runs;
    for (std::size_t c = 0; c < grid.Combinations(); ++c)
      if (const std::size_t run = grid.RunOf(seedIndex, c); tracker->Needs(run)) runs.push_back(run);
    return runs;
  };
  std::vector<std::size_t> firstRuns;
  if (tracker) firstRuns = runsOfSeed(0);
  else
    for (std::size_t run = first; run <= grid.RunCount(); run += step) firstRuns.push_back(run);
  Batch batch = batchOf(firstRuns);
  // A precision grid knows only its first seed's runs at this point, so a count of complete runs
  // would mislead.
  if (!tracker) sayComplete(batch);

  const std::string recordName = ProcessRecordName(shard, started, getpid());
  // Totals over all batches: runs finished here, runs found complete, and runs looked at.
  std::size_t written = 0, skipped = 0, mine = 0;
  // Used at the start, on an interrupt and at the end, under the same name each time. It reads
  // skipped by reference, so each record has the count of that moment.
  auto writeRecord = [&](std::size_t done, const std::string& finished) {
    const Json record{{"grid", GridJson(grid)},
                      {"process", ProcessJson(options, shard, shardSource, done, skipped, started, finished)}};
    return folder->records.WriteWhole(recordName, JsonText(record));
  };
  // Jobs are settled once for all batches, so a precision grid is sized by its combinations, the
  // most runs one seed can have. With nothing to do the count is 0 and memory is no reason to
  // refuse.
  if (error = FitJobsToMemory(options, tracker ? grid.Combinations() : batch.toDo.size(), true, grid, program);
      !error.empty())
    return Fail(error);
  // Must follow FitJobsToMemory: if jobs drop from 8 to 4 on 16 cores, each run gets 4 threads
  // instead of 2.
  ResolveThreads(options, tracker ? grid.Combinations() : batch.toDo.size());
  ManifestWriter manifest;
  // Runs' checkpoints: kept there with --checkpoint-every, taken up whenever one is there.
  const std::optional<output::Folder> checkpointFolder =
      folder->root.Inside(CheckpointsFolder, options.checkpointEvery > 0, error);
  // A folder that cannot be opened is a failure only when checkpoints are to be written; otherwise
  // there are none to take up and the reason is dropped.
  if (!checkpointFolder && options.checkpointEvery > 0) return Fail(error);
  error.clear();
  // Both files are made at the first batch that needs them and then serve the later ones.
  bool recorded = false, manifestOpen = false;

  for (std::size_t seedIndex = 0;; ) {
    mine += batch.mine;
    skipped += batch.mine - (batch.toDo.size() - batch.remakes);
    // A process with nothing left to do contributed nothing, and leaves no record.
    if (!batch.toDo.empty() && !recorded) {
      if (error = writeRecord(0, {}); !error.empty()) return Fail(error);
      recorded = true;
    }
    // Remade runs add nothing to the manifest, so a batch of them alone does not open one.
    if (batch.toDo.size() > batch.remakes && !manifestOpen) {
      std::string name = recordName;
      // The manifest shares the record's name except for its last five characters; a record ending
      // of another length would need a change here.
      name.replace(name.size() - 5, 5, ".sha256");
      if (error = manifest.Open(folder->root, name, gridDigest, folder->runs); !error.empty()) return Fail(error);
      manifestOpen = true;
    }
    // Each run fills only its own slot, so the rows need no lock; the shared counter is atomic
    // instead.
    std::vector<std::string> rows(batch.toDo.size());
    std::atomic<std::size_t> wrote{0};
    error = RunSweep(batch.toDo.size(), options.jobs, options.frames, [&](std::size_t i, const auto& frameDone) {
      const RunSpec run = grid.RunAt(batch.toDo[i]);
      RunRecord record;
      std::string stored;
      // RunOne compares the new table with this stored one before it puts any picture in place.
      if (batch.remake[i] && folder->runs.ReadFile(RunFileName(batch.toDo[i]), stored) != output::Folder::Read::Done)
        return "cannot read " + folder->runs.PathOf(RunFileName(batch.toDo[i]));
      // A run cut short goes on from its checkpoint, when it left one of this grid.
      const std::string checkpointName = CheckpointFileName(batch.toDo[i]);
      std::optional<RunState> resume;
      std::string bytes, why;
      // A remade run starts from the beginning: it is run for its pictures, and one taken up
      // midway would draw only the later ones.
      if (!batch.remake[i] && checkpointFolder && checkpointFolder->ReadFile(checkpointName, bytes) == output::Folder::Read::Done) {
        resume = CheckpointOf(bytes, gridDigest, batch.toDo[i], why);
        if (resume)
          std::fprintf(stderr, "%s: run %zu goes on from its checkpoint after frame %d\n", program.c_str(),
                       std::size_t(batch.toDo[i]), resume->frame);
        else
          std::fprintf(stderr, "%s: %s is not taken up (%s): run %zu starts again\n", program.c_str(),
                       checkpointFolder->PathOf(checkpointName).c_str(), why.c_str(), std::size_t(batch.toDo[i]));
      }
      // RunOne saves only when checkpointEvery is above 0, and then checkpointFolder is known to
      // be open. resume outlives the call, so a pointer to it will do.
      const RunCheckpoints checkpoints{options.checkpointEvery, [&](const RunState& state) {
        return checkpointFolder->WriteWhole(checkpointName, CheckpointBytes(state, gridDigest, batch.toDo[i]));
      }, resume ? &*resume : nullptr};
      RunOne(run, options, inputs, true, frameDone, record, &folder->root, batch.remake[i] ? &stored : nullptr, &checkpoints);
      // Not an error for the sweep. A checkpoint already saved stays, for the next start to go on
      // from.
      if (record.interrupted) return std::string();  // nothing of it is kept
      // The pictures first: a run file says the run is complete.
      if (!record.recordingError.empty()) return record.recordingError;
      // RunOne has found the table equal to the stored one, so the run file and its manifest entry
      // stand. The run is not added to wrote, as skipped already has it.
      if (batch.remake[i]) return std::string();
      const std::string table = record.Table();
      // Synced with its batch, then recorded in the manifest: only then is it complete.
      if (std::string wroteFile = folder->runs.WriteWhole(RunFileName(batch.toDo[i]), table, Durability::Later);
          !wroteFile.empty())
        return wroteFile;
      ++wrote;
      rows[i] = record.summaryRow;
      if (checkpointFolder) checkpointFolder->RemoveFile(checkpointName);  // the run file says it all now
      // The digest is taken from the very string that was written, as a later start checks the
      // file against it.
      return manifest.Written(batch.toDo[i], DigestOf(table));
    }, tracker ? program + ": seed " + std::to_string(grid.seeds[seedIndex]) + " (" + std::to_string(seedIndex + 1) + " of " +
                     std::to_string(grid.seeds.size()) + ")" : program);
    written += wrote;
    // Flushed even when the sweep failed, so that runs finished before the failure are recorded;
    // the sweep's own error is the one kept.
    if (std::string flushed = manifest.Flush(); error.empty()) error = flushed;
    if (!error.empty()) return Fail(error);
    // The record gets the count so far but no finish time, and the returned error stays empty: the
    // signal tells the caller what happened.
    if (InterruptSignal() != 0) {
      if (error = writeRecord(written, {}); !error.empty()) return Fail(error);
      return {{}, InterruptSignal(), InterruptedLine(skipped + written, mine, " in " + options.outDir, "run the same command to resume")};
    }
    if (!tracker) break;
    // What this seed's runs gave, in the grid's order, decides the next seed's.
    for (std::size_t i = 0; i < batch.toDo.size(); ++i)
      if (!batch.remake[i]) completeRows[batch.toDo[i]] = std::move(rows[i]);
    // The loop's list is made in full before the first Add, so Needs still answers as it did when
    // the batch was chosen. Rows of runs found complete or remade come from the CompleteRuns
    // callback, the others from this batch.
    for (const std::size_t run : runsOfSeed(seedIndex)) tracker->Add(run, completeRows.at(run));
    // The seeds may run out while some interval is still too wide; the loop ends all the same.
    if (++seedIndex == grid.seeds.size()) break;
    batch = batchOf(runsOfSeed(seedIndex));
  }
  if (tracker)
    std::fprintf(stderr, "%s: %zu runs needed of at most %zu: %s\n", program.c_str(), mine, grid.RunCount(),
                 tracker->Text().c_str());
  if (recorded)
    if (error = writeRecord(written, NowIso()); !error.empty()) return Fail(error);
  // A whole grid in one folder is joined at once; shards wait for `merge`.
  if (!shard)
    if (error = MergeExperiment({options.outDir}, options.outDir, ClaimantJson(RunnerCommand(options.arguments), started));
        !error.empty())
      return Fail(error);
  // Without a shard the join has been done by now even if no run was left to do, so a repeated
  // command also completes a folder whose earlier process stopped just before joining.
  return {};
}

// `where` brings its own leading space, as in " in DIR", and may be empty.
std::string InterruptedLine(std::size_t complete, std::size_t runs, const std::string& where, const std::string& next) {
  return "Interrupted: " + std::to_string(complete) + " of " + std::to_string(runs) + " runs complete" + where + "; " + next;
}

}  // namespace vellorin::experiments
