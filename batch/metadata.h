#pragma once

// The metadata that makes an experiment folder self-describing: what was run (the grid,
// in grid.h), how (program, source commit, command line, host, times), and what
// every column of every table means.
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/run_list.h"
#include "output/result_tables.h"

namespace vellorin::batch {

// Each table's columns: name, meaning, unit.
QJsonObject FilesJson();

// One process's part: program, version, source commit, command line, host, shard, runs
// done and skipped, start and end (empty while it runs).
QJsonObject ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                        std::size_t runsDone, std::size_t runsSkipped, const QString& started, const QString& finished);

QString NowIso();

// Who claims a folder: the command line (the program's name first), host and start.
QJsonObject ClaimantJson(const std::vector<std::string>& commandLine, const QString& started);

}  // namespace vellorin::batch
