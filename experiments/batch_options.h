// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "experiments/precision.h"
#include "experiments/report.h"
#include "experiments/run_list.h"
#include "experiments/verify.h"
#include "core/model.h"
#include "core/model_settings.h"
#include "core/run_loop.h"

namespace vellorin::experiments {

inline constexpr std::size_t MaxSeeds = 100'000;   // in one --seeds list
inline constexpr std::size_t MaxRuns = 1'000'000;  // in one grid
inline constexpr int MaxRunnerFrames = MaxRunFrames;

// A model setting that is an axis of the grid: one set of runs per value.
struct VaryAxis {
  std::string setting;              // its name in the settings table
  std::vector<std::string> values;  // as given
  bool operator==(const VaryAxis&) const = default;
};

// A sampling design in place of a grid's product of --vary axes (experiments/design.h).
struct Design {
  std::string kind;          // "lhs", "sobol" or "points"; empty: no design
  std::size_t samples = 0;   // lhs: the points drawn; sobol: N, of N (settings + 2) points
  std::string file;          // points: the CSV file that lists them
  std::uint32_t seed = 1;    // lhs, sobol: the sample's own random sequence
  bool operator==(const Design&) const = default;
  // As grid.json and the help write it: "lhs:20 seed 1", "points:design.csv".
  std::string Text() const {
    if (kind.empty()) return {};
    if (kind == "points") return "points:" + file;
    return kind + ":" + std::to_string(samples) + " seed " + std::to_string(seed);
  }
};

// The columns a grid's block sides, window and reporters (name, source) add to the tables.
inline output::TableShape TableShapeOf(const std::vector<int>& blockSides, int window,
                                       const std::vector<std::pair<std::string, std::string>>& reporters) {
  output::TableShape shape{blockSides, window, {}};
  for (const auto& reporter : reporters) shape.reporters.push_back(reporter.first);
  return shape;
}

// Paths are kept as the command line gave them, byte for byte, whatever their encoding.
struct BatchOptions {
  std::vector<std::uint32_t> seeds;      // the clock's reading for Fill World (and Run), one per run set
  std::optional<std::uint32_t> runSeed;  // Run's reading, when it differs (one seed only)
  int frames = 999;
  std::vector<std::string> thresholds = {"0"};  // every group's demand (the track bar's, or a share):
                                         // one set of runs per threshold; none with --group-thresholds
  std::vector<std::pair<std::string, std::string>> model;  // the model settings given, by name
  std::vector<VaryAxis> vary;            // model settings as axes, outermost first
  std::vector<SettingChange> changes;    // --at F:SETTING=VALUE: settings that change during each run
  std::vector<std::string> mapPaths;     // or one set per map, with the bitmap rule on
  std::string worldPath;                 // a saved world to start from instead of Fill World
  int jobs = 1;                          // runs at once
  int threads = 0;                       // threads for each run's trials; 0: the cores left over (ResolveThreads)
  int blockSide = 10;                    // block side for Theil's H and dissimilarity
  Neighbourhood clusterNeighbourhood = Neighbourhood::Moore;  // which neighbours join a cluster
  std::string imagePath;                 // final world, PNG
  std::string statsPath;                 // one CSV row per frame; "-" is standard output
  Design design;                         // the --vary axes read point by point, when given
  std::optional<Precision> seedsUntil;   // each combination's seeds run until this precision
  bool frameZero = true;                 // the tables begin with the starting world's row (folders of
                                         // earlier versions, made again by verify, do not)
  std::string plotPath;                  // chart of the per-frame measures, SVG
  std::string clusterSizesPath;          // the final world's clusters counted by group and size, CSV
  std::string summaryPath;               // one CSV row per run; "-" is standard output, a sweep's default
  std::string outDir;                    // an experiment folder: results, metadata, resumable
  std::string animationPath;             // an animated GIF of the snapshots, GIF
  int snapshotEvery = 0;                 // a world picture every N frames (and the last); 0: none
  int measureEvery = 1;                  // the tables keep every Nth frame's measures (and the last)
  int equilibriumWindow = 0;             // the summary's window_ means over the last K measured frames; 0: none
  std::vector<int> blockSides;           // more block sides for Theil's H, dissimilarity and block entropy
  int checkpointEvery = 0;               // with --out, each run's checkpoint every N frames; 0: none
  // A study's own measures (Python's reporters): their names and source texts, and what
  // gives their values for a world (empty, or why it could not).
  std::vector<std::pair<std::string, std::string>> reporters;
  std::function<std::string(const Model& world, std::vector<double>& values)> report;

  output::TableShape Shape() const { return TableShapeOf(blockSides, equilibriumWindow, reporters); }
  output::MeasureChoice measures;        // the measures the tables record; none chosen: all
  std::optional<Shard> shard;            // only this slice of the runs (with outDir)
  std::vector<std::string> arguments;    // the command line, for the record

  std::size_t RunCount() const {
    std::size_t count = seeds.size() * std::max<std::size_t>(1, mapPaths.empty() ? thresholds.size() : mapPaths.size());
    if (!design.kind.empty()) return count * (vary.empty() ? 1 : vary.front().values.size());  // a point each
    for (const VaryAxis& axis : vary) count *= axis.values.size();
    return count;
  }
  bool IsSweep() const { return RunCount() > 1; }
  // The frames the animation and the snapshots show: every snapshotEvery-th (every frame
  // for an animation alone), and the run's last.
  int RecordEvery() const { return snapshotEvery > 0 ? snapshotEvery : animationPath.empty() ? 0 : 1; }
};

// `vellorin-batch merge DIR... [--out DIR]`.
struct MergeOptions {
  std::vector<std::string> folders;
  std::string outDir;  // the first folder when not given
};

// Either options to run with (or to merge with), or a one-line reason they are wrong
// (exit status 2), or a text to print before exiting 0 (help).
struct ParseResult {
  std::optional<BatchOptions> options;
  std::optional<MergeOptions> merge;
  std::optional<ReportRequest> report;  // `vellorin-batch report DIR`: the folder and the figures' choices
  std::optional<VerifyRequest> verify;  // `vellorin-batch verify DIR [--sample N | --all]`
  std::string error;
  std::string message;
};

// The arguments after the program's name.
ParseResult ParseBatchOptions(const std::vector<std::string>& arguments);

// Whether vellorin-batch takes an option of this name as typed ("--jobs"): its own
// options' table and the model's settings table.
bool IsRunnerOption(std::string_view name);

// "1,4,10-20" -> the whole numbers in order, each within [low, high]; nullopt when
// malformed, out of range, or over `limit` numbers.
std::optional<std::vector<long long>> ParseNumberList(const std::string& text, long long low, long long high,
                                                      std::size_t limit);

// The path one run of several writes: world.png -> world-seed42.png, or with several
// thresholds or maps world-t3-seed42.png and world-map2-seed42.png, and with settings
// varied world-density0.5-t3-seed42.png.
std::string PathForRun(const std::string& path, const BatchOptions& options, const RunSpec& run);

}  // namespace vellorin::experiments
