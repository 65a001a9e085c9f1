#pragma once

// The metadata that makes an experiment folder self-describing: what was run (the grid
// and its run list), how (program, source commit, command line, host, times), and what
// every column of every table means.
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/maps.h"
#include "batch/run_list.h"
#include "output/result_tables.h"

namespace vellorin::batch {

// The parameters and the run list: equal for every shard of one experiment.
QJsonObject GridJson(const BatchOptions& options, const RunInputs& inputs, const std::vector<RunSpec>& runs);

// Each table's columns: name, meaning, unit.
QJsonObject FilesJson();

// One process's part: program, version, source commit, command line, host, shard, runs
// done and skipped, start and end (empty while it runs).
QJsonObject ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                        std::size_t runsDone, std::size_t runsSkipped, const QString& started, const QString& finished);

QString NowIso();

// A whole file's bytes; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Reads a JSON object from a file; nullopt when it is missing or not an object.
std::optional<QJsonObject> ReadJsonObject(const std::string& path);

// Writes a JSON object whole; the reason on failure.
std::string WriteJsonObject(const std::string& path, const QJsonObject& object);

}  // namespace vellorin::batch
