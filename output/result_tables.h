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
#include "core/model_settings.h"
#include "core/world_grid.h"

namespace vellorin::output {

// One run's parameters.
struct RunSpec {
  int run = 0;                 // 1-based place in the full run list: the run's id
  std::uint32_t seed = 0;      // the clock's reading for Fill World
  std::uint32_t runSeed = 0;   // and for Run
  std::string threshold;       // every group's demand as given (the track bar's "3", or "30%"); empty
                               // with a map or a demand per group
  std::optional<int> map;      // index into the maps; the bitmap rule on
  bool fromWorld = false;      // started from a saved world, not Fill World: no fill seed
  bool unnamedMap = false;     // the bitmap rule on, with a map that no one file made
  ModelSettings settings;      // the run's model, its demands included
};

// What names a map (or a saved world) in the results.
struct MapIdentity {
  std::string name;    // the file's name, without its folder, as text (NameAsText)
  std::string sha256;  // of the file's bytes, lower-case hex
  bool operator==(const MapIdentity&) const = default;
};

// A threshold map from a bitmap, with what identifies it: red / 35 of the picture's
// top-left width x height pixels, indexed [x * height + y], enough for every run's world.
struct LoadedMap : MapIdentity {
  std::string path;  // as given
  int width = 0, height = 0;
  std::vector<std::uint8_t> thresholds;

  // The map of a smaller world: its top-left corner.
  std::vector<std::uint8_t> For(int worldWidth, int worldHeight) const {
    std::vector<std::uint8_t> map(std::size_t(worldWidth) * std::size_t(worldHeight));
    for (int x = 0; x < worldWidth; ++x)
      for (int y = 0; y < worldHeight; ++y)
        map[std::size_t(x) * std::size_t(worldHeight) + std::size_t(y)] =
            thresholds[std::size_t(x) * std::size_t(height) + std::size_t(y)];
    return map;
  }
};

struct FrameRecord {
  int frame = 0;
  std::uint64_t moves = 0;  // moves made during this frame
  analysis::Measures measures;
  bool clustersMeasured = true;  // otherwise the cluster columns stay empty
};

// The parameters' columns, and one run's values for them: the run's identity, then every
// model setting.
std::string ParameterHeader();
// `map`: the run's map, when it has one.
std::string ParameterFields(const RunSpec& run, const MapIdentity* map);

// Per-frame table: parameters, frame, moves, the measures.
std::string FramesHeader();
std::string FrameRows(const std::string& parameters, const std::vector<FrameRecord>& frames);

// Summary table: parameters, frames (asked for), frames_run (before a stop rule ended the
// run, or all), final_like_share, total_moves, then final_<measure>, then ended_by.
// Why a run ended, as its summary row says: the stop rule in force at its last frame when
// that frame came before the frames asked for, or was the last of them and its row shows
// the rule held (no move in it for still, when every frame is kept; no unhappy agent for
// content); otherwise "frames". The run's rows tell no more, so the runner and a merge
// say the same: settled on the very last frame reads as frames.
std::string EndedBy(StopRule ruleAtEnd, int frames, int framesRun, int measureEvery, std::uint64_t lastRowMoves,
                    std::string_view lastRowUnhappyShare);

// The same for a run just ended, from its final measures.
std::string EndedBy(StopRule ruleAtEnd, int frames, int framesRun, int measureEvery, std::uint64_t lastRowMoves,
                    const analysis::Measures& final);

std::string SummaryHeader();
std::string SummaryRow(const std::string& parameters, int frames, int framesRun, std::uint64_t totalMoves,
                       const analysis::Measures& final, std::string_view endedBy);
// The same row from a run's last per-frame row as written (its fields), the frames asked
// for and run, and its moves added up: the measures as they stand.
std::string SummaryRowFromLastFrame(const std::vector<std::string>& lastRow, int frames, int framesRun,
                                    std::uint64_t totalMoves, std::string_view endedBy);

// Where the columns stand in a per-frame row.
std::size_t ParameterColumnCount();
inline std::size_t FrameColumn() { return ParameterColumnCount(); }
inline std::size_t MovesColumn() { return ParameterColumnCount() + 1; }
std::size_t FrameColumnCount();
// Where a measure's column stands in a per-frame row, by name.
std::size_t FrameColumnOf(std::string_view measure);

// CSV: a field quoted when it must be.
std::string CsvField(std::string_view text);
// The record that starts at `offset`, read as CsvField writes (a quoted field may hold
// commas, quotes and line ends); `offset` moves past its line end. nullopt, with `offset`
// unmoved, when the text ends before the record does.
std::optional<std::vector<std::string>> NextCsvRecord(std::string_view text, std::size_t& offset);

// A file's name as text for the tables and the metadata alike: valid UTF-8 stays as it
// is, and each byte that is not part of a UTF-8 character becomes \xHH.
std::string NameAsText(std::string_view bytes);

}  // namespace vellorin::output
