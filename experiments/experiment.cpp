// SPDX-License-Identifier: Apache-2.0
#include "experiments/experiment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "experiments/manifest.h"
#include "experiments/precision.h"
#include "experiments/metadata.h"
#include "experiments/run_checkpoint.h"
#include "experiments/run_file.h"
#include "output/sha256.h"
#include "output/whole_file.h"

namespace vellorin::experiments {

using output::Folder;

namespace {

// Ties an experiment folder to a single grid of runs, tells which run files count as finished, and
// joins the run files of several folders into two tables. grid.json is the anchor: a claim creates
// it once, and later claims and merges compare the grid it names with their own. A merge settles
// the grid and reads the process records first, then streams the rows of the run files into the
// table writers, and commits those after the check for missing runs. metadata.json comes last. The
// claiming, joining and merging functions report success as an empty error string and failure as
// the reason.
constexpr const char* GridFile = "grid.json";
constexpr const char* RunsFolder = "runs";
constexpr const char* RecordsFolder = "shards";
// What a runner leaves in a folder besides run files: with no grid.json beside them they
// are an unknown grid's. (Run files alone are each checked against their run.)
constexpr const char* ResultNames[] = {"metadata.json", "summary.csv", "frames.csv", RecordsFolder, ManifestsFolder};

// A command line as one would type it again.
std::string CommandText(const Json& commandLine) {
  // Anything but a list gives a placeholder, as does a list with no words, so callers can put the
  // result straight into a message.
  if (!commandLine.is_array()) return "an unknown command";
  std::string text;
  for (const Json& word : commandLine) {
    // A word that is not text becomes an empty one, shown as '' below, so that the words around it
    // keep their places.
    const std::string w = word.is_string() ? word.get<std::string>() : std::string();
    if (!text.empty()) text += ' ';
    // Words made up of these characters stay bare. The others are put in single quotes, and so is
    // the empty word, which would vanish from the line if left bare.
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./,:=@%+-") ==
                          std::string::npos) {
      text += w;
    } else {
      text += '\'';
      // A single quote cannot be escaped inside single quotes, so it closes the quoted text, adds
      // an escaped quote and opens the text again: it's becomes 'it'\''s'.
      for (char c : w) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
      text += '\'';
    }
  }
  return text.empty() ? "an unknown command" : text;
}

// The grid a folder's grid.json names. Missing: nullopt with no error.
std::optional<GridAxes> GridOfFolder(const Folder& folder, std::string& error, Json* claim = nullptr) {
  std::string bytes;
  // A missing file leaves `error` as it was. Callers tell "no grid yet" from "a grid that cannot
  // be used" by whether `error` is empty, so it has to be empty on the way in.
  switch (folder.ReadFile(GridFile, bytes)) {
    case Folder::Read::Missing:
      return std::nullopt;
    case Folder::Read::NotAFile:
      error = folder.PathOf(GridFile) + " is not a regular file (a link?): refused";
      return std::nullopt;
    case Folder::Read::Failed:
      error = "cannot read " + folder.PathOf(GridFile) + ": " + std::strerror(errno);
      return std::nullopt;
    case Folder::Read::Done:
      break;
  }
  const std::optional<Json> object = ParseJsonObject(bytes);
  // Stands for the case where the bytes do not parse; GridFromJson puts its own reason here when
  // it refuses the object.
  std::string why = "it is not a JSON object";
  std::optional<GridAxes> grid = object ? GridFromJson(Field(*object, "grid"), why) : std::nullopt;
  if (!grid) error = folder.PathOf(GridFile) + " does not check out: " + why;
  // The claim is handed over with a valid grid alone; on failure the caller's value stays as it
  // was.
  if (grid && claim) *claim = Field(*object, "claimed_by");
  return grid;
}

std::string AnotherGrid(const Folder& folder, const Json& claim) {
  return folder.Path() + " holds the results of another grid of runs, started by `" +
         CommandText(Field(claim, "command_line")) + "`: give another --out folder";
}

// Empty when the folder's grid is this one; otherwise why the folder is not this grid's.
std::string HeldAgainst(const Folder& folder, const GridAxes& held, const GridAxes& grid, const Json& claim) {
  // GridAxes compares the model by the settings it reads to, so two spellings of the same value
  // still count as the same grid.
  if (held == grid) return {};
  // The same grid as an earlier version wrote it: its runs in another order, or its tables
  // without the starting world's row.
  GridAxes reordered = held;
  // Copies the two properties that may differ onto the held grid. If the grids are then equal,
  // nothing else sets them apart and the message can name the difference. The folder is refused
  // all the same, since run numbers or table rows would not agree.
  reordered.seedsInnermost = grid.seedsInnermost;
  reordered.frameZero = grid.frameZero;
  if (reordered == grid) {
    std::string how;
    if (held.seedsInnermost != grid.seedsInnermost) how = "numbers its runs with seeds innermost";
    if (held.frameZero != grid.frameZero) how += std::string(how.empty() ? "" : " and ") + "keeps no frame 0 in its tables";
    return folder.Path() + " " + how + ", as an earlier version wrote it: finish it with the version that began it, or "
           "give another --out folder";
  }
  return AnotherGrid(folder, claim);
}

// Makes sure `folder` is this grid's: claims it when no grid has, checks it otherwise.
std::string ClaimFor(const Folder& folder, const GridAxes& grid, const Json& claimant) {
  std::string error;
  Json claim;
  if (const auto held = GridOfFolder(folder, error, &claim)) return HeldAgainst(folder, *held, grid, claim);
  // A grid.json that exists but cannot be read or does not check out ends the claim here, before
  // anything could be created in its place.
  if (!error.empty()) return error;
  const std::vector<std::string> names = folder.Names();
  for (const char* result : ResultNames)
    if (std::find(names.begin(), names.end(), result) != names.end()) {
      // Claimed meanwhile by a process that has begun writing?
      if (const auto held = GridOfFolder(folder, error, &claim))
        return HeldAgainst(folder, *held, grid, claim);
      return folder.Path() + " holds results but no " + GridFile +
             " that says of which grid (an earlier version's folder?): give another --out folder";
    }
  // Creating the file settles a race between processes. The one that gets Done owns the claim; one
  // that finds the file there reads it and is held against it, so two processes of the same grid
  // both go on.
  switch (folder.CreateOnce(GridFile, JsonText({{"grid", GridJson(grid)}, {"claimed_by", claimant}}), error)) {
    case Folder::Create::Done:
      return {};
    case Folder::Create::Failed:
      return error;
    case Folder::Create::Exists:  // another process claimed it a moment ago
      if (const auto held = GridOfFolder(folder, error, &claim))
        return HeldAgainst(folder, *held, grid, claim);
      return error;
  }
  return error;
}

// Device and inode number identify the directory itself, so two spellings of one path give the
// same text. If fstat fails, the path stands in, and then just the same spelling matches.
std::string FolderIdentity(const Folder& folder) {
  struct stat info {};
  if (fstat(folder.Descriptor(), &info) != 0) return folder.Path();
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Lists which folders hold a file for each run, builds both tables in a single pass by run number,
// then claims the output folder and commits. Going by run number makes the order of the rows
// independent of how the runs were spread over the folders.
std::string JoinRuns(const std::vector<Folder>& folders, const GridAxes& grid, const Folder& out,
                     const Json& claimant) {
  std::string error;

  // Where each run's files are: a table of one folder per run, and the few runs that
  // have files in more than one.
  const std::size_t runCount = grid.RunCount();
  // Indexed by run number, which starts at 1, hence the extra slot; -1 means no folder has a file
  // for that run.
  std::vector<std::int32_t> owner(runCount + 1, -1);
  std::vector<std::pair<std::size_t, std::int32_t>> more;
  // Gets one entry per folder, an empty one included, so that the folder numbers kept in `owner`
  // and `more` index this list, `folders` and `manifests` alike.
  std::vector<std::optional<Folder>> runFolders;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    runFolders.push_back(folders[f].Inside(RunsFolder, false, error));
    if (!runFolders.back()) continue;
    for (const std::string& name : runFolders.back()->Names()) {
      const std::optional<std::size_t> run = RunOfFileName(name);
      // Names that are not run files, and run numbers past the end of the grid, are passed over
      // without a complaint.
      if (!run || *run > runCount) continue;
      if (owner[*run] < 0)
        owner[*run] = std::int32_t(f);
      else
        more.emplace_back(*run, std::int32_t(f));
    }
  }
  // Sorted by run, then by folder, so that `extra` below can walk the list once in step with the
  // run loop.
  std::sort(more.begin(), more.end());
  std::vector<Manifests> manifests;
  for (const Folder& folder : folders) manifests.push_back(ReadManifests(folder, runCount, GridDigestOf(folder)));

  // One pass: every run's file checked and its rows streamed into the tables, which only
  // replace what was there once every run has checked out.
  output::WholeFileWriter framesFile, summaryFile;
  if (error = framesFile.OpenIn(out.Descriptor(), "frames.csv", out.PathOf("frames.csv")); !error.empty())
    return (error);
  if (error = summaryFile.OpenIn(out.Descriptor(), "summary.csv", out.PathOf("summary.csv")); !error.empty())
    return (error);
  // The digests are taken while the rows stream by, headers included, so the finished tables need
  // not be read back for their manifest.
  output::Sha256 framesDigest, summaryDigest;
  const auto addFrames = [&](std::string_view bytes) {
    framesFile.Append(bytes);
    framesDigest.Add(bytes);
  };
  const auto addSummary = [&](std::string_view bytes) {
    summaryFile.Append(bytes);
    summaryDigest.Add(bytes);
  };
  addFrames(output::FramesHeader(grid.Shape()));
  addSummary(output::SummaryHeader(grid.Shape()));
  std::string missing, problems, text;
  std::size_t missingCount = 0, problemCount = 0;
  auto extra = more.begin();
  // A precision grid's runs are those its earlier seeds' results call for.
  std::optional<PrecisionTracker> tracker;
  if (grid.seedsUntil) tracker.emplace(grid);
  std::size_t needed = 0;
  for (std::size_t run = 1; run <= runCount; ++run) {
    std::vector<std::int32_t> places;
    if (owner[run] >= 0) places.push_back(owner[run]);
    // This has to come before the skip below. If a skipped run's entries stayed in front, `extra`
    // would never match a later run: with entries for runs 3 and 7, stopping at 3 would hide the
    // second file of run 7.
    for (; extra != more.end() && extra->first == run; ++extra) places.push_back(extra->second);
    // A run the tracker does not call for is neither missing nor put into the tables, even if a
    // file for it exists.
    if (tracker && !tracker->Needs(run)) continue;
    ++needed;
    const output::RunSpec spec = grid.RunAt(run);
    const std::string fileName = RunFileName(run);
    std::optional<std::int32_t> found;
    for (std::int32_t place : places) {
      const Folder& runs = *runFolders[std::size_t(place)];
      std::string problem;
      RunFileCheck check;
      switch (runs.ReadFile(fileName, text)) {
        case Folder::Read::Done:
          check = CheckRunFile(text, grid, spec);
          problem = check.problem;
          // The manifest is consulted once the content has checked out, and just where the folder
          // has manifests; elsewhere the content alone decides.
          if (problem.empty() && manifests[std::size_t(place)].any)
            switch (manifests[std::size_t(place)].Of(run, DigestOf(text))) {
              case Manifests::Says::Same:
                break;
              case Manifests::Says::Other:
                problem = "it was changed since it was written (its SHA-256 is not the one its manifest gives)";
                break;
              case Manifests::Says::Nothing:
                problem = "no manifest records it (its process stopped before it was on the disk): run the grid "
                          "again to redo it";
            }
          break;
        case Folder::Read::NotAFile:
          problem = "it is not a regular file (a link?)";
          break;
        // Covers a failed read and also a file that has gone since the names were listed.
        default:
          problem = std::string("it cannot be read: ") + std::strerror(errno);
      }
      if (!problem.empty()) {
        // The first five problems are spelled out but the count goes on, so that the final message
        // can show there were more.
        if (problemCount++ < 5) problems += (problems.empty() ? "" : "; ") + runs.PathOf(fileName) + ": " + problem;
        // A bad copy does not settle the run. If two folders have run 4 and the first copy is
        // damaged, the second can still supply it, and the problem goes unmentioned unless some
        // run ends up missing.
        continue;
      }
      // Two good copies stop the merge even when they are identical. The test comes before the
      // rows are added, so a run's rows are not appended twice.
      if (found)
        return "run " + std::to_string(run) + " is in both " + folders[std::size_t(*found)].Path() + " and " +
               folders[std::size_t(place)].Path();
      found = place;
      // Leaves out what precedes the rows in the run file, as the table already has its header.
      addFrames(std::string_view(text).substr(check.rowsStart));
      addSummary(check.summaryRow);
      // The tracker decides about later runs from earlier results, so it must be fed in run order,
      // before the next call to Needs.
      if (tracker) tracker->Add(run, check.summaryRow);
    }
    if (!found && tracker) tracker->Missing(run);
    if (!found && missingCount++ < 20) missing += (missing.empty() ? "" : ", ") + std::to_string(run);
  }
  // Leaving here skips both commits, so tables from an earlier merge stay as they were.
  if (missingCount > 0)
    return std::to_string(missingCount) + " of " + std::to_string(needed) + (tracker ? " runs needed so far" : " runs") +
           " are missing or incomplete: " +
           missing + (missingCount > 20 ? ", ..." : "") +
           (problems.empty() ? "" : " (" + problems + (problemCount > 5 ? "; ..." : "") + ")");

  // Claimed after the checks, so that a merge that fails them does not take the folder, and before
  // the commits, so that tables of a grid that took the folder meanwhile are not replaced.
  if (error = ClaimFor(out, grid, claimant); !error.empty()) return error;
  if (error = framesFile.Commit(); !error.empty()) return error;
  if (error = summaryFile.Commit(); !error.empty()) return error;
  // Written after both commits, so that it describes tables that are already in place.
  return WriteTablesManifest(out, *DigestFromHex(summaryDigest.HexDigest()), *DigestFromHex(framesDigest.HexDigest()));
}

}  // namespace

std::string ReadProcessRecords(const Folder& root, const GridAxes& grid, Json& processes) {
  std::string error;
  const std::optional<Folder> records = root.Inside(RecordsFolder, false, error);
  if (!records) return {};  // a folder merged into, with no process of its own
  std::vector<std::string> names = records->Names();
  // Sorted so that the records land in `processes` in an order that does not depend on the
  // directory listing.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Skips hidden names and those without the ending. The length test comes first because size()
    // - 5 is unsigned and would wrap round for a shorter name.
    if (name.empty() || name[0] == '.' || name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::string bytes;
    const std::optional<Json> record =
        records->ReadFile(name, bytes) == Folder::Read::Done ? ParseJsonObject(bytes) : std::nullopt;
    if (!record || !Field(*record, "process").is_object())
      return records->PathOf(name) + " is not a process record (a JSON object with a grid and a process)";
    std::string why;
    const std::optional<GridAxes> recorded = GridFromJson(Field(*record, "grid"), why);
    if (!recorded) return records->PathOf(name) + " does not check out: " + why;
    if (!(*recorded == grid)) return records->PathOf(name) + " is the record of another grid of runs";
    processes.push_back(Field(*record, "process"));
  }
  return {};
}

std::optional<ExperimentFolder> ClaimExperimentFolder(const std::string& path, const GridAxes& grid,
                                                      const Json& claimant, std::string& error) {
  std::optional<Folder> root = Folder::Open(path, true, error);
  if (!root) return std::nullopt;
  root->RemoveStaleTemporaries();
  // The claim comes before the subfolders are made. A folder that has shards but no grid.json is
  // refused as an unknown grid's, so making them first would turn this very claim away.
  if (error = ClaimFor(*root, grid, claimant); !error.empty()) return std::nullopt;
  std::optional<Folder> runs = root->Inside(RunsFolder, true, error);
  if (!runs) return std::nullopt;
  std::optional<Folder> records = root->Inside(RecordsFolder, true, error);
  if (!records) return std::nullopt;
  runs->RemoveStaleTemporaries();
  records->RemoveStaleTemporaries();
  // The pictures' folders too, each run's folder of snapshots, and the manifests' folder.
  for (const char* pictures : {"worlds", "animations", "snapshots", ManifestsFolder, CheckpointsFolder})
    if (std::optional<Folder> held = root->Inside(pictures, false, error)) {
      held->RemoveStaleTemporaries();
      if (std::string_view(pictures) == "snapshots")
        for (const std::string& name : held->Names())
          if (std::optional<Folder> run = held->Inside(name, false, error)) run->RemoveStaleTemporaries();
    }
  // Looking for folders that need not exist may have left a reason in `error`, which must not
  // reach the caller beside a valid result.
  error.clear();
  return ExperimentFolder{std::move(*root), std::move(*runs), std::move(*records)};
}

std::vector<int> CompleteRuns(const Folder& runs, const GridAxes& grid,
                              const std::function<bool(std::size_t run)>& wanted, const Manifests& manifests,
                              std::vector<std::size_t>* changed,
                              const std::function<void(std::size_t run, const std::string& summaryRow)>& summary) {
  std::vector<int> complete(grid.RunCount() + 1, 0);
  std::string text;
  for (const std::string& name : runs.Names()) {
    const std::optional<std::size_t> run = RunOfFileName(name);
    // `wanted` is asked before the file is opened, so a run the caller does not care about costs
    // no read.
    if (!run || *run > grid.RunCount() || !wanted(*run)) continue;
    const output::RunSpec spec = grid.RunAt(*run);
    if (runs.ReadFile(name, text) != Folder::Read::Done) continue;
    const RunFileCheck check = CheckRunFile(text, grid, spec);
    // A damaged or partial file is no error here: its run stays at 0, as if the file did not
    // exist.
    if (!check.problem.empty()) continue;
    if (manifests.any) {
      const Manifests::Says says = manifests.Of(*run, DigestOf(text));
      // A changed file is reported and also left at 0. Without a `changed` list it simply counts
      // as not complete.
      if (says == Manifests::Says::Other && changed) changed->push_back(*run);
      if (says != Manifests::Says::Same) continue;
    }
    complete[*run] = check.framesRun;
    // Called in the order the names are listed, which need not be run order.
    if (summary) summary(*run, check.summaryRow);
  }
  if (changed) std::sort(changed->begin(), changed->end());
  return complete;
}

// Taken over the raw bytes, so a grid.json with the same content but other spacing has another
// digest.
Digest GridDigestOf(const Folder& root) {
  std::string bytes;
  return root.ReadFile(GridFile, bytes) == Folder::Read::Done ? DigestOf(bytes) : Digest{};
}

std::string ProcessRecordName(const std::optional<Shard>& shard, const std::string& started, long long processId) {
  // Each process its own record: a resumed grid keeps the record of the one interrupted.
  std::string when = started;
  // Takes the separators out of the time for use in a file name: 10:20:30 becomes 102030.
  std::erase_if(when, [](char c) { return c == ':' || c == '-'; });
  return (shard ? "shard-" + std::to_string(shard->index) + "-of-" + std::to_string(shard->count) : std::string("all")) +
         "-" + when + "-" + std::to_string(processId) + ".json";
}

std::string MergeExperiment(const std::vector<std::string>& givenFolders, const std::string& outPath,
                            const Json& claimant) {
  // The folders, each once however it is named, and the one grid they all hold.
  std::vector<Folder> folders;
  std::set<std::string> seen;
  std::optional<GridAxes> grid;
  std::string error;
  for (const std::string& path : givenFolders) {
    std::optional<Folder> folder = Folder::Open(path, false, error);
    if (!folder) return error;
    // The same folder given twice is used once; otherwise each of its good runs would be found in
    // two places and the merge refused.
    if (!seen.insert(FolderIdentity(*folder)).second) continue;
    const std::optional<GridAxes> held = GridOfFolder(*folder, error);
    if (!held) return error.empty() ? path + " holds no experiment (no " + GridFile + ")" : error;
    // The first folder sets the grid and the others must match it. `grid` is set together with the
    // first entry of `folders`, so front() exists here.
    if (grid && *held != *grid) return path + " holds the results of another grid of runs than " + folders.front().Path();
    grid = held;
    folders.push_back(std::move(*folder));
  }
  Json processes = Json::array();
  for (const Folder& folder : folders)
    if (error = ReadProcessRecords(folder, *grid, processes); !error.empty()) return error;

  // The output folder: refused before any work when it holds another grid.
  const bool outExisted = ::access(outPath.c_str(), F_OK) == 0;
  std::optional<Folder> out = Folder::Open(outPath, true, error);
  if (!out) return error;
  if (const auto held = GridOfFolder(*out, error); held && *held != *grid) {
    Json claim;
    // Read a second time to fetch the claim, which is needed just for the refusal's message.
    GridOfFolder(*out, error, &claim);
    return AnotherGrid(*out, claim);
  }
  if (!error.empty()) return error;
  // Comes after the refusals, so that nothing is removed from a folder that belongs to another
  // grid.
  out->RemoveStaleTemporaries();
  error = JoinRuns(folders, *grid, *out, claimant);
  if (!error.empty()) {
    // rmdir removes an empty directory and no other, so a folder that has gained files by now
    // stays.
    if (!outExisted) ::rmdir(outPath.c_str());  // made for this merge: leave no trace
    return error;
  }
  Json sources = Json::array();
  for (const Folder& folder : folders) sources.push_back(output::NameAsText(folder.Path()));
  const Json metadata{{"grid", GridJson(*grid)}, {"files", FilesJson(grid->Shape())},   {"processes", processes},
                             {"merged_from", sources},  {"merged", NowIso()}};
  return out->WriteWhole("metadata.json", JsonText(metadata));
}

std::optional<GridAxes> ReadGridOfFolder(const output::Folder& folder, std::string& error, Json* claim) {
  return GridOfFolder(folder, error, claim);
}

std::string CommandOfClaim(const Json& claim) { return CommandText(Field(claim, "command_line")); }

}  // namespace vellorin::experiments
