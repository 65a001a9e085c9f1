#pragma once

// The text of the result tables. Every row starts with its run's parameters, so that
// rows from any number of runs, shards and machines can be stacked and still say what
// they are: run, seed, run_seed, threshold (empty with a map), map, map_sha256.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "analysis/measures.h"
#include "core/world_grid.h"

namespace vellorin::output {

// One run's parameters.
struct RunSpec {
  int run = 0;                 // 1-based place in the full run list: the run's id
  std::uint32_t seed = 0;      // the clock's reading for Fill World
  std::uint32_t runSeed = 0;   // and for Run
  int threshold = 0;           // the track bar (meaningless with a map)
  std::optional<int> map;      // index into the maps; the bitmap rule on
  bool fromWorld = false;      // started from a saved world, not Fill World: no fill seed
  bool unnamedMap = false;     // the bitmap rule on, with a map that no one file made
};

// A threshold map from a bitmap, with what identifies it.
struct LoadedMap {
  std::string path;    // as given
  std::string name;    // the file's name, without its folder
  std::string sha256;  // of the file's bytes, lower-case hex
  ThresholdGrid grid;
};

struct FrameRecord {
  int frame = 0;
  std::uint64_t moves = 0;  // moves made during this frame
  analysis::Measures measures;
  bool clustersMeasured = true;  // otherwise the cluster columns stay empty
};

// The parameters' columns, and one run's values for them.
std::string ParameterHeader();
std::string ParameterFields(const RunSpec& run, const std::vector<LoadedMap>& maps);

// Per-frame table: parameters, frame, moves, the measures.
std::string FramesHeader();
std::string FrameRows(const std::string& parameters, const std::vector<FrameRecord>& frames);

// Summary table: parameters, frames, final_like_share, total_moves, then final_<measure>.
std::string SummaryHeader();
std::string SummaryRow(const std::string& parameters, int frames, std::uint64_t totalMoves,
                       const analysis::Measures& final);
// The same row from a run's per-frame rows as written: the last row's measures as they
// stand, the moves added up. Empty when the rows are not a run's frame rows.
std::string SummaryRowFromFrameRows(const std::vector<std::string_view>& rows);

// CSV: a field quoted when it must be; a line split into its fields.
std::string CsvField(std::string_view text);
std::vector<std::string> SplitCsvLine(std::string_view line);

}  // namespace vellorin::output
