// SPDX-License-Identifier: Apache-2.0
#pragma once

// An experiment folder:
//   DIR/grid.json             the grid this folder holds, claimed by the first process
//   DIR/runs/run-NNNNNN.csv   one run's per-frame rows, written whole when the run ends
//   DIR/shards/NAME.json      each process's record (NAME: all, or shard-I-of-N)
//   DIR/manifests/NAME.sha256 the digest of each run file it wrote (and merge's tables.sha256)
//   DIR/summary.csv           one row per run      } written once every run of the
//   DIR/frames.csv            every run's frames   } grid is there (by the runner
//   DIR/metadata.json         grid, files, records } itself, or by merge)
// One folder holds one grid: a second grid is refused, the same grid again (a resumed
// sweep, another shard) shares it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "experiments/grid.h"
#include "experiments/json.h"
#include "experiments/run_list.h"
#include "output/folder.h"

namespace vellorin::experiments {

struct ExperimentFolder {
  output::Folder root, runs, records;
};

// Makes the folder ready for this grid and claims it, atomically: of two processes with
// different grids starting at once, exactly one gets the folder and the other is refused
// with the first one's command. `claimant` (command line, host, start) goes into the claim.
std::optional<ExperimentFolder> ClaimExperimentFolder(const std::string& path, const GridAxes& grid,
                                                      const Json& claimant, std::string& error);

struct Manifests;

// Which runs, of those `wanted` (1..RunCount), have a file that holds their whole result:
// the frames each of those ran, indexed by run, 0 for the others. Only the files that
// exist are read. Where the folder has manifests, a file counts only as the one its
// manifest records: one no manifest names was in flight when its process stopped, and one
// of another digest was changed since (those runs go into `changed`).
std::vector<int> CompleteRuns(const output::Folder& runs, const GridAxes& grid,
                               const std::function<bool(std::size_t run)>& wanted, const Manifests& manifests,
                               std::vector<std::size_t>* changed = nullptr,
                               const std::function<void(std::size_t run, const std::string& summaryRow)>& summary = {});

// The digest of the folder's grid.json as it stands (all zeros when it cannot be read).
std::array<std::uint8_t, 32> GridDigestOf(const output::Folder& root);

// This process's record's file name inside shards/: its slice, its start and its id, so
// that every process that wrote runs keeps its own record.
std::string ProcessRecordName(const std::optional<Shard>& shard, const std::string& started, long long processId);

// Joins the folders' run files into `outFolder`'s summary.csv, frames.csv and
// metadata.json, when every run of the grid is there exactly once. Otherwise the reason
// (the missing runs and the files that do not hold their run, a run found twice, folders
// of different grids, a record that does not check out), and nothing written.
// `claimant` describes this merge, for an output folder it claims.
std::string MergeExperiment(const std::vector<std::string>& folders, const std::string& outFolder,
                            const Json& claimant);

// The grid a folder's grid.json names, and the claim that made it (the command, the
// host); nullopt with `error` empty when there is no grid.json.
std::optional<GridAxes> ReadGridOfFolder(const output::Folder& folder, std::string& error, Json* claim = nullptr);
// The records of the processes that wrote into `root` (shards/), each checked against the
// grid, into `processes`. Empty, or the first that does not check out.
std::string ReadProcessRecords(const output::Folder& root, const GridAxes& grid, Json& processes);

// The command line a claim or record names, as a shell would take it.
std::string CommandOfClaim(const Json& claim);

}  // namespace vellorin::experiments
