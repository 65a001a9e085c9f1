#pragma once

// An experiment folder:
//   DIR/runs/run-NNNNNN.csv   one run's per-frame rows, written whole when the run ends
//   DIR/shards/NAME.json      each process's record (NAME: all, or shard-I-of-N)
//   DIR/summary.csv           one row per run      } written once every run of the
//   DIR/frames.csv            every run's frames   } grid is there (by the runner
//   DIR/metadata.json         grid, files, records } itself, or by merge)
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/run_list.h"
#include "output/result_tables.h"

namespace vellorin::batch {

std::string RunFilePath(const std::string& folder, int run);

// True when the file holds the run's whole per-frame table, `frames` rows.
bool IsCompleteRunFile(const std::string& path, int frames);

// Makes the folder ready for these runs: creates it, and refuses one that holds another
// grid's results. Returns the reason, or empty.
std::string PrepareExperimentFolder(const std::string& folder, const QJsonObject& grid);

// This process's record, at its start and again at its end.
std::string ProcessRecordPath(const std::string& folder, const std::optional<Shard>& shard);

// Joins the folders' run files into `outFolder`'s summary.csv, frames.csv and
// metadata.json, when every run of the grid is there exactly once. Otherwise the reason
// (the missing runs, a run found twice, folders of different grids), and nothing written.
std::string MergeExperiment(const std::vector<std::string>& folders, const std::string& outFolder);

}  // namespace vellorin::batch
