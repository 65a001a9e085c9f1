// SPDX-License-Identifier: Apache-2.0
#pragma once

// The metadata that makes an experiment folder self-describing: what was run (the grid,
// in grid.h), how (program, source commit, command line, host, times), and what
// every column of every table means.
#include <optional>
#include <string>
#include <vector>

#include "experiments/batch_options.h"
#include "experiments/json.h"
#include "experiments/run_list.h"
#include "output/result_tables.h"

namespace vellorin::experiments {

// Each table's columns: name, meaning, unit.
// `shape`: the columns the grid adds (more block sides, an equilibrium window).
Json FilesJson(const output::TableShape& shape = {});

// One process's part: program, version, source commit, command line, host, shard, runs
// done and skipped, start and end (empty while it runs).
Json ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                 std::size_t runsDone, std::size_t runsSkipped, const std::string& started, const std::string& finished);

// Now, in UTC, as 2026-12-15T21:04:14Z.
std::string NowIso();

// Who claims a folder: the command line (the program's name first), host and start.
Json ClaimantJson(const std::vector<std::string>& commandLine, const std::string& started);

}  // namespace vellorin::experiments
