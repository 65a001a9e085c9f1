#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/run_list.h"

namespace vellorin::batch {

inline constexpr std::size_t MaxSeeds = 100'000;   // in one --seeds list
inline constexpr std::size_t MaxRuns = 1'000'000;  // in one grid

// Paths are kept as the command line gave them, byte for byte, whatever their encoding.
struct BatchOptions {
  std::vector<std::uint32_t> seeds;      // the clock's reading for Fill World (and Run), one per run set
  std::optional<std::uint32_t> runSeed;  // Run's reading, when it differs (one seed only)
  int frames = 999;
  std::vector<int> thresholds = {0};     // the track bar: one set of runs per threshold
  std::vector<std::string> mapPaths;     // or one set per map, with the bitmap rule on
  std::string worldPath;                 // a saved world to start from instead of Fill World
  int jobs = 1;                          // runs at once
  int blockSide = 10;                    // block side for Theil's H and dissimilarity
  std::string imagePath;                 // final world, PNG
  std::string statsPath;                 // one CSV row per frame; "-" is standard output
  std::string plotPath;                  // chart of the per-frame measures, PNG
  std::string summaryPath;               // one CSV row per run; "-" is standard output, a sweep's default
  std::string outDir;                    // an experiment folder: results, metadata, resumable
  std::optional<Shard> shard;            // only this slice of the runs (with outDir)
  std::vector<std::string> arguments;    // the command line, for the record

  std::size_t RunCount() const { return seeds.size() * (mapPaths.empty() ? thresholds.size() : mapPaths.size()); }
  bool IsSweep() const { return RunCount() > 1; }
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
  std::string error;
  std::string message;
};

// The arguments after the program's name.
ParseResult ParseBatchOptions(const std::vector<std::string>& arguments);

// "1,4,10-20" -> the whole numbers in order, each within [low, high]; nullopt when
// malformed, out of range, or over `limit` numbers.
std::optional<std::vector<long long>> ParseNumberList(const std::string& text, long long low, long long high,
                                                      std::size_t limit);

// The path one run of several writes: world.png -> world-seed42.png, or with several
// thresholds or maps world-t3-seed42.png and world-map2-seed42.png.
std::string PathForRun(const std::string& path, const BatchOptions& options, const RunSpec& run);

}  // namespace vellorin::batch
