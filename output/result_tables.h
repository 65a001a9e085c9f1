// SPDX-License-Identifier: Apache-2.0
#pragma once

// The text of the result tables. Every row starts with its run's parameters, so that
// rows from any number of runs, shards and machines can be stacked and still say what
// they are: run, seed, run_seed, threshold (empty with a map), map, map_sha256.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "analysis/measure_columns.h"
#include "analysis/measures.h"
#include "core/model_settings.h"
#include "core/run_loop.h"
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

// The measures a study's runs record, chosen by name: a column's own ("theil_h"), or a
// family's ("like_share" and its groups', "isolation", "exposure", "agents", and "clusters"
// for every column the cluster search makes). None chosen: every measure. unhappy_share is
// always recorded (the content stop rule and the check of a run's file read it); the
// clusters, the costly search, are made only when chosen. The others stay empty.
struct MeasureChoice {
  std::vector<std::string> names;  // as chosen, in the order given

  bool Records(const analysis::MeasureColumn& column) const;
  bool NeedsClusters() const;
  bool operator==(const MeasureChoice&) const = default;
};
// Why these names choose no measures ("'x' is no measure: ..."), or empty.
std::string MeasureChoiceProblem(const std::vector<std::string>& names);

// The block measures at another block side than the measures' own.
struct SideMeasures {
  double theilH = 0, dissimilarity = 0, blockEntropy = 0;
};
// What a grid adds to the tables: the block measures at more block sides (theil_h_b25, ...,
// in the frames and, as final_, in the summary), and an equilibrium window (the summary's
// window_ means over the last K kept frames).
struct TableShape {
  std::vector<int> blockSides;
  int window = 0;
  std::vector<std::string> reporters;  // a study's own measures' columns, after the block sides'
  bool operator==(const TableShape&) const = default;
};
// The block measures of `model` at each side.
std::vector<SideMeasures> SideMeasuresOf(const Model& model, const std::vector<int>& sides);

struct FrameRecord {
  int frame = 0;
  std::uint64_t moves = 0;  // moves made during this frame
  analysis::Measures measures;
  bool clustersMeasured = true;  // otherwise the cluster columns stay empty
  std::string parameters;        // the run's parameter fields, its settings as in force during the frame
  std::string endedBy;           // on the run's last frame, why the run ended (EndReasonName); else empty
  std::vector<SideMeasures> sides;  // at the table shape's block sides
  std::vector<double> reported;     // the shape's reporters' values (NaN: none)
};

// The parameters' columns, and one run's values for them: the run's identity, then every
// model setting.
std::string ParameterHeader();
// `map`: the run's map, when it has one.
std::string ParameterFields(const RunSpec& run, const MapIdentity* map);

// One run of these settings from Fill World at `fillSeed` and Run at `runSeed` (an
// interactive front end's run): its threshold the one demand every group has, empty when
// the groups' differ.
RunSpec SingleRun(const ModelSettings& settings, std::uint32_t fillSeed, std::uint32_t runSeed);

// The run as its rows name it during a frame: `start` with the settings in force then. The
// threshold stays as given while the demands are the starting ones; changed, it is the one
// demand every group then has (empty when they differ).
RunSpec InForce(const RunSpec& start, const ModelSettings& inForce);

// A run's parameter fields frame by frame, made again only when the settings change.
class RowParameters {
 public:
  RowParameters(RunSpec start, std::optional<MapIdentity> map) : start_(std::move(start)), map_(std::move(map)) {}
  const std::string& During(const ModelSettings& inForce);

 private:
  RunSpec start_;
  std::optional<MapIdentity> map_;
  std::optional<ModelSettings> last_;
  std::string fields_;
};

// Why a run ended, as the tables say it: "frames" (all it was asked for), the stop rule's
// name (still, content, settled), or "stopped" (by its user, between frames).
std::string EndReasonName(RunEnd end, StopRule inForce);

// Per-frame table: parameters (the settings in force during the frame), frame, moves, the
// measures, and ended_by, given on the run's last row only.
std::string FramesHeader(const TableShape& shape = {});
std::string FrameRows(const std::vector<FrameRecord>& frames, const MeasureChoice& choice = {},
                      const TableShape& shape = {});

// Summary table: parameters (the settings the run started with), frames (asked for),
// frames_run (before a stop rule ended the run, or all), final_like_share, total_moves,
// then final_<measure>, then (with an equilibrium window of K frames) window_<measure>, the
// mean over the last K measured frames, then ended_by.
std::string SummaryHeader(const TableShape& shape = {});
// `sides`: the final block measures at the shape's sides; `window`: WindowFields of the
// run's last kept rows, with a window.
std::string SummaryRow(const std::string& parameters, int frames, int framesRun, std::uint64_t totalMoves,
                       const analysis::Measures& final, std::string_view endedBy, const MeasureChoice& choice = {},
                       const std::vector<SideMeasures>& sides = {}, const TableShape& shape = {},
                       const std::string& window = {}, const std::vector<double>& reported = {});
// The same row from the run's starting parameters and its last per-frame row as written
// (its fields), the frames asked for and run, and its moves added up.
std::string SummaryRowFromLastFrame(const std::string& parameters, const std::vector<std::string>& lastRow, int frames,
                                    int framesRun, std::uint64_t totalMoves, std::string_view endedBy,
                                    const TableShape& shape = {}, const std::string& window = {});
// The window_ fields (",v1,v2,..."): each measure's mean over these per-frame rows as written
// (their fields), the frames run of an equilibrium window; empty where no row has a value.
// Means of the written values, so that a run file gives its summary row to the last digit.
std::string WindowFields(const std::vector<std::vector<std::string>>& rows, const TableShape& shape = {});

// Where the columns stand in a per-frame row.
std::size_t ParameterColumnCount();
inline std::size_t FrameColumn() { return ParameterColumnCount(); }
inline std::size_t MovesColumn() { return ParameterColumnCount() + 1; }
std::size_t FrameColumnCount(const TableShape& shape = {});
inline std::size_t EndedByColumn(const TableShape& shape = {}) { return FrameColumnCount(shape) - 1; }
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
