/*
 * Converts a grid of runs between its axes, single runs and JSON, without ever listing the runs.
 * AxesOf fills the axes from the options and loaded inputs, and RunAt and ParameterFieldsOf derive
 * one run from them on demand. GridJson writes the axes, and GridFromJson reads them back,
 * refusing a record at the first value that breaks a rule. Maps, when present, replace thresholds
 * as the outer axis, so one of the two is written as null.
 */
#include "batch/grid.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <set>

#include "analysis/measures.h"
#include "batch/batch_options.h"
#include "batch/maps.h"
#include "core/simulation.h"

namespace vellorin::batch {

namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QJsonValue IdentityJson(const output::MapIdentity& file) {
  return QJsonObject{{"file", Text(file.name)}, {"sha256", Text(file.sha256)}};
}

// A JSON number that is a whole number within [low, high].
std::optional<long long> WholeIn(const QJsonValue& value, long long low, long long high) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // NaN fails the first test because it differs from itself, and an infinity fails one of the
  // bounds. 8.0 passes as 8, while 2.5 does not, since its floor is 2.
  if (std::floor(number) != number || number < double(low) || number > double(high)) return std::nullopt;
  return static_cast<long long>(number);
}

std::optional<output::MapIdentity> IdentityFromJson(const QJsonValue& value) {
  // toObject gives an empty object for any other type, so the lookups can come before the isObject
  // test.
  const QJsonObject object = value.toObject();
  const QJsonValue file = object["file"], sha = object["sha256"];
  if (!value.isObject() || !file.isString() || !sha.isString()) return std::nullopt;
  const std::string digest = sha.toString().toStdString();
  // Exactly 64 lowercase hex digits: capitals are refused, so a hash has one spelling when grids
  // are compared.
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return output::MapIdentity{file.toString().toStdString(), digest};
}

}  // namespace

// Runs count from 1, and seeds must not be empty because its size is the divisor. With seeds 4, 5,
// 6 and thresholds 2, 3, run 5 has position 4, outer 1 and seed index 1: threshold 3 with seed 5.
output::RunSpec GridAxes::RunAt(std::size_t run) const {
  const std::size_t position = run - 1, outer = position / seeds.size();
  const std::uint32_t seed = seeds[position % seeds.size()];
  output::RunSpec spec{int(run), seed, runSeed.value_or(seed), 0, std::nullopt, world.has_value()};
  // With maps, the threshold keeps its 0 and the spec carries an index into maps, which
  // ParameterFieldsOf turns back into a file.
  if (maps.empty())
    spec.threshold = thresholds[outer];
  else
    spec.map = int(outer);
  return spec;
}

std::string GridAxes::ParameterFieldsOf(const output::RunSpec& run) const {
  return output::ParameterFields(run, run.map ? &maps[std::size_t(*run.map)] : nullptr);
}

GridAxes AxesOf(const BatchOptions& options, const RunInputs& inputs) {
  GridAxes grid;
  grid.frames = options.frames;
  grid.seeds = options.seeds;
  grid.runSeed = options.runSeed;
  // Only one outer axis is ever filled, as in GridFromJson; thresholds kept beside maps would make
  // equal grids compare as different.
  if (inputs.maps.empty()) grid.thresholds = options.thresholds;
  // The elements are MapIdentity, so the axes keep what identifies each map and not its loaded
  // cells.
  for (const output::LoadedMap& map : inputs.maps) grid.maps.push_back(map);
  if (inputs.world) grid.world = output::MapIdentity{inputs.worldName, inputs.worldSha256};
  grid.blockSide = options.blockSide;
  return grid;
}

std::string SeedListText(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  for (std::size_t i = 0; i < seeds.size();) {
    // last moves to the end of a stretch that rises by 1: seeds 1, 2, 3, 8 give "1-3,8", while 5,
    // 4 stay "5,4". Without the UINT32_MAX test the sum would wrap to 0 and join a seed 0 that
    // follows.
    std::size_t last = i;
    while (last + 1 < seeds.size() && seeds[last] != UINT32_MAX && seeds[last + 1] == seeds[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(seeds[i]);
    if (last > i) text += '-' + std::to_string(seeds[last]);
    i = last + 1;
  }
  return text;
}

QJsonObject GridJson(const GridAxes& grid) {
  QJsonArray thresholds, maps;
  for (int threshold : grid.thresholds) thresholds.append(threshold);
  for (const output::MapIdentity& map : grid.maps) maps.append(IdentityJson(map));
  // Settings that do not apply are written as null, not left out, because GridFromJson tests them
  // with isNull, which is false for a missing key.
  return {{"frames", grid.frames},
          {"seeds", Text(SeedListText(grid.seeds))},
          {"run_seed", grid.runSeed ? QJsonValue(qint64(*grid.runSeed)) : QJsonValue()},
          {"thresholds", grid.maps.empty() ? QJsonValue(thresholds) : QJsonValue()},
          {"maps", grid.maps.empty() ? QJsonValue() : QJsonValue(maps)},
          {"block_side", grid.blockSide},
          {"world", grid.world ? IdentityJson(*grid.world) : QJsonValue()},
          {"order", "maps (or thresholds) outermost, then seeds, each in the order given; runs numbered from 1"},
          {"run_count", qint64(grid.RunCount())}};
}

std::optional<GridAxes> GridFromJson(const QJsonValue& json, std::string& why) {
  auto fail = [&why](const std::string& reason) -> std::optional<GridAxes> {
    why = reason;
    return std::nullopt;
  };
  if (!json.isObject()) return fail("the grid is not a JSON object");
  const QJsonObject object = json.toObject();
  GridAxes grid;

  const auto frames = WholeIn(object["frames"], 1, MaxFrames);
  if (!frames) return fail("frames is not a whole number from 1 to 999");
  grid.frames = int(*frames);

  const QJsonValue seedText = object["seeds"];
  const auto seeds = seedText.isString()
                         ? ParseNumberList(seedText.toString().toStdString(), 0, UINT32_MAX, MaxSeeds)
                         : std::nullopt;
  if (!seeds || seeds->empty()) return fail("seeds is not a list of seeds such as \"1-8\" or \"3,7,20-25\"");
  grid.seeds.assign(seeds->begin(), seeds->end());
  // The set drops repeats, so a smaller size means a duplicate, as in "3,1-5".
  if (std::set<std::uint32_t>(grid.seeds.begin(), grid.seeds.end()).size() != grid.seeds.size())
    return fail("seeds names a seed more than once");

  if (!object["run_seed"].isNull()) {
    const auto runSeed = WholeIn(object["run_seed"], 0, UINT32_MAX);
    // RunAt gives the same runSeed to every run, so it is accepted only beside a single seed.
    if (!runSeed || grid.seeds.size() != 1) return fail("run_seed is not a seed that goes with a single seed");
    grid.runSeed = std::uint32_t(*runSeed);
  }

  const QJsonValue thresholds = object["thresholds"], maps = object["maps"];
  // Equal answers mean that both axes were given or both are null; a record must have exactly one.
  if (thresholds.isNull() == maps.isNull()) return fail("the grid needs either thresholds or maps");
  if (thresholds.isArray()) {
    for (const QJsonValue& value : thresholds.toArray()) {
      const auto threshold = WholeIn(value, 0, 7);
      if (!threshold) return fail("thresholds holds something that is not a threshold 0..7");
      grid.thresholds.push_back(int(*threshold));
    }
    if (grid.thresholds.empty() ||
        std::set<int>(grid.thresholds.begin(), grid.thresholds.end()).size() != grid.thresholds.size())
      return fail("thresholds is empty or names a threshold more than once");
  } else if (maps.isArray()) {
    for (const QJsonValue& value : maps.toArray()) {
      const auto map = IdentityFromJson(value);
      if (!map) return fail("maps holds something that is not a file with its SHA-256");
      grid.maps.push_back(*map);
    }
    if (grid.maps.empty()) return fail("maps is empty");
  } else {
    return fail("thresholds or maps is not a list");
  }

  const auto blockSide = WholeIn(object["block_side"], 1, WorldSize);
  if (!blockSide || !analysis::IsBlockSide(int(*blockSide))) return fail("block_side is not a side that divides 500");
  grid.blockSide = int(*blockSide);

  if (!object["world"].isNull()) {
    // A malformed world also comes back as nullopt, which elsewhere means no world, so it has to
    // be caught here.
    grid.world = IdentityFromJson(object["world"]);
    if (!grid.world) return fail("world is not a file with its SHA-256");
  }

  if (grid.RunCount() > MaxRuns) return fail("the grid has more than " + std::to_string(MaxRuns) + " runs");
  // The count follows from the axes and serves as a cross-check: 2 seeds and 3 thresholds must
  // come with run_count 6.
  const auto runCount = WholeIn(object["run_count"], 0, MaxRuns);
  if (!runCount || std::size_t(*runCount) != grid.RunCount())
    return fail("run_count does not agree with the grid's axes, which make " + std::to_string(grid.RunCount()) +
                " runs");
  return grid;
}

}  // namespace vellorin::batch
