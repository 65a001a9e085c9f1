// SPDX-License-Identifier: Apache-2.0
#include "experiments/grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "analysis/measures.h"
#include "experiments/design.h"
#include "experiments/batch_options.h"
#include "experiments/maps.h"
#include "core/settings_table.h"
#include "core/simulation.h"

namespace vellorin::experiments {

namespace {

// How grid.json says runs are numbered. Folders made before seeds went outermost say the
// first; they are still read, reported and verified in their own order.
constexpr const char* SeedsInnermostOrder =
    "varied settings outermost, then maps (or thresholds), then seeds, each in the order given; runs numbered from 1";
// Both order texts are written to grid.json and compared word for word when it is read back.
// Changing a word in either would make folders that carry the present wording fail to check out.
constexpr const char* SeedsOutermostOrder =
    "seeds outermost, then varied settings, then maps (or thresholds), each in the order given; runs numbered from 1";

// No reporters is written as null and not as an empty list, because GridFromJson takes null as
// none and refuses an empty list.
Json ReportersJson(const std::vector<std::pair<std::string, std::string>>& reporters) {
  if (reporters.empty()) return Json();
  Json list = Json::array();
  for (const auto& [name, source] : reporters) list.push_back({{"name", name}, {"source", source}});
  return list;
}

Json IdentityJson(const output::MapIdentity& file) { return {{"file", file.name}, {"sha256", file.sha256}}; }

// A JSON number that is a whole number within [low, high].
std::optional<long long> WholeIn(const Json& value, long long low, long long high) {
  // Works on the value as a double, so 3.0 passes as 3 while 3.5 is refused. The range is tested
  // before the cast, since casting a double that does not fit the integer type is undefined.
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (std::floor(number) != number || number < double(low) || number > double(high)) return std::nullopt;
  return static_cast<long long>(number);
}

std::optional<output::MapIdentity> IdentityFromJson(const Json& value) {
  const Json &file = Field(value, "file"), &sha = Field(value, "sha256");
  if (!file.is_string() || !sha.is_string()) return std::nullopt;
  const std::string digest = sha.get<std::string>();
  // Just 64 lowercase hex digits pass. Digests are compared as text, so one digest must not have
  // two spellings.
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return output::MapIdentity{file.get<std::string>(), digest};
}

}  // namespace

std::size_t GridAxes::RunCount() const {
  // Maps and thresholds exclude each other, and a grid with neither still has one case per seed,
  // hence the 1. With 8 seeds, 3 thresholds and axes of 2 and 5 values this makes 8 x 3 x 2 x 5 =
  // 240 runs.
  std::size_t count = seeds.size() * std::max<std::size_t>(1, maps.empty() ? thresholds.size() : maps.size());
  // A design's axes are read side by side, so their common length counts once: 8 seeds, 3
  // thresholds and two axes of 5 values make 120 runs, not 600.
  if (!design.kind.empty()) return count * (vary.empty() ? 1 : vary.front().values.size());
  for (const VaryAxis& axis : vary) count *= axis.values.size();
  return count;
}

namespace {

// The settings of one combination of varied values (`choice`, one index per axis) and
// threshold (empty: none), read as every front end reads them.
std::string SettingsFor(const GridAxes& grid, const std::vector<std::size_t>& choice, const std::string& threshold,
                        ModelSettings& settings) {
  // Starts from the settings that hold for the whole grid and adds the varied ones. A threshold
  // axis is left out of the loop because its value arrives through `threshold`, and adding it here
  // would give it twice.
  std::vector<std::pair<std::string, std::string>> given = grid.model;
  for (std::size_t k = 0; k < grid.vary.size(); ++k)
    if (grid.vary[k].setting != "threshold") given.emplace_back(grid.vary[k].setting, grid.vary[k].values[choice[k]]);
  if (!threshold.empty()) given.emplace_back("threshold", threshold);
  // Reset first, so that nothing from the caller's earlier use of the object carries over into
  // this combination.
  settings = ModelSettings{};
  return ReadSettings(given, settings);
}

}  // namespace

// Runs count from 1, hence the run - 1. With 3 seeds and 4 combinations, run 6 has seed index 5 /
// 4 = 1 with seeds outermost and 5 % 3 = 2 with seeds innermost.
std::size_t GridAxes::SeedIndexOf(std::size_t run) const {
  return seedsInnermost ? (run - 1) % seeds.size() : (run - 1) / Combinations();
}

// The other half of the split. For run 6 of the same 3 seeds and 4 combinations it gives 5 % 4 = 1
// with seeds outermost and 5 / 3 = 1 with seeds innermost.
std::size_t GridAxes::CombinationOf(std::size_t run) const {
  return seedsInnermost ? (run - 1) / seeds.size() : (run - 1) % Combinations();
}

// The inverse of the two methods above, and it must change with them. Seed index 1 and combination
// 1 of 4 give 1 + 1 x 4 + 1 = 6; with seeds innermost, seed index 2 of 3 and combination 1 give 1
// + 1 x 3 + 2 = 6.
std::size_t GridAxes::RunOf(std::size_t seedIndex, std::size_t combination) const {
  return 1 + (seedsInnermost ? combination * seeds.size() + seedIndex : seedIndex * Combinations() + combination);
}

// Takes the combination number apart like a number of mixed base: the map or threshold is the
// fastest digit, then the last axis, up to the first axis as the slowest. `run` must lie in
// 1..RunCount, as the seed is looked up without a range check.
output::RunSpec GridAxes::RunAt(std::size_t run) const {
  const std::uint32_t seed = seeds[SeedIndexOf(run)];
  std::size_t position = CombinationOf(run);
  output::RunSpec spec;
  spec.run = int(run);
  spec.seed = seed;
  // A run seed given separately takes the place of the grid's seed for the run itself, while
  // `seed` still records the grid's own.
  spec.runSeed = runSeed.value_or(seed);
  spec.fromWorld = world.has_value();
  const std::size_t outer = maps.empty() ? thresholds.size() : maps.size();
  // Without maps or thresholds there is no such digit to take off, and the division below would be
  // by zero.
  if (outer > 0) {
    if (maps.empty())
      spec.threshold = thresholds[position % outer];
    else
      spec.map = int(position % outer);
    // Drops the map or threshold digit; what is left numbers the axes' values alone.
    position /= outer;
  }
  std::vector<std::size_t> choice(vary.size());
  // Goes from the last axis to the first, as the last one changes fastest. With axes of 2 and 3
  // values, position 4 gives the last axis 4 % 3 = 1, leaves 4 / 3 = 1, and so gives the first
  // axis 1 % 2 = 1.
  for (std::size_t k = vary.size(); k-- > 0;) {
    // A design's point i is the i-th value of every axis.
    choice[k] = design.kind.empty() ? position % vary[k].values.size() : position;
    // In a design the position stays whole, because the axes share one index.
    if (design.kind.empty()) position /= vary[k].values.size();
    if (vary[k].setting == "threshold") spec.threshold = vary[k].values[choice[k]];  // a designed threshold
  }
  SettingsFor(*this, choice, spec.threshold, spec.settings);  // checked when the grid was made
  return spec;
}

// Builds the settings of each combination of thresholds and axis values once and stops at the
// first reason, whether it comes from reading the settings or from `visit`. Seeds and maps are
// left out, so the cost does not grow with their number.
std::string GridAxes::ForEachModel(const std::function<std::string(const ModelSettings&)>& visit) const {
  std::vector<std::size_t> choice(vary.size(), 0);
  // With no thresholds a single empty text keeps the loop below running once per combination;
  // SettingsFor takes empty as none given.
  const std::vector<std::string> demands = thresholds.empty() ? std::vector<std::string>{""} : thresholds;
  for (;;) {
    for (const std::string& given : demands) {
      std::string threshold = given;
      for (std::size_t k = 0; k < vary.size(); ++k)
        if (vary[k].setting == "threshold") threshold = vary[k].values[choice[k]];
      ModelSettings settings;
      std::string why = SettingsFor(*this, choice, threshold, settings);
      if (why.empty()) why = visit(settings);
      if (!why.empty()) {
        // Names the values that led to the reason, leaving out axes with a single value, as those
        // cannot tell combinations apart. The result reads like "reason (with groups=3
        // threshold=4)".
        std::string which;
        for (std::size_t k = 0; k < vary.size(); ++k)
          if (vary[k].values.size() > 1) which += " " + vary[k].setting + "=" + vary[k].values[choice[k]];
        if (demands.size() > 1) which += " threshold=" + threshold;
        return which.empty() ? why : why + " (with" + which + ")";
      }
    }
    if (!design.kind.empty()) {  // the next point: every axis's next value
      // The first axis serves as the counter and the others copy its index, so the axes need equal
      // lengths; GridFromJson checks this for a grid read from a file.
      if (vary.empty() || ++choice[0] == vary[0].values.size()) return {};
      for (std::size_t& c : choice) c = choice[0];
      continue;
    }
    // Steps the last axis and carries to the left like an odometer. With axes of 2 and 3 values,
    // indexes 0,2 turn into 1,0. After 1,2 the carry runs past the first axis, k reaches 0 and the
    // walk ends; with no axes it ends after one round.
    std::size_t k = vary.size();
    while (k > 0 && ++choice[k - 1] == vary[k - 1].values.size()) choice[--k] = 0;
    if (k == 0) return {};
  }
}

std::string GridAxes::CheckModels() const {
  return ForEachModel([this](const ModelSettings& settings) {
    // A block side depends on the width and height, which may themselves be varied, so it is
    // tested against each combination and not once for the grid.
    if (std::string why = analysis::BlockSideProblem(blockSide, settings.width, settings.height); !why.empty()) return why;
    for (const int side : blockSides)
      if (std::string why = analysis::BlockSideProblem(side, settings.width, settings.height); !why.empty())
        return "--block-sides: " + why;
    return CheckSettingChanges(settings, changes, frames);
  });
}

std::string CheckModels(const BatchOptions& options) {
  // Maps and the world play no part in these checks, so empty inputs will do. When map paths are
  // given the grid then has neither thresholds nor maps, and the settings are read without a
  // threshold.
  GridAxes grid = AxesOf(options, RunInputs{});  // its block sides checked against each model
  return grid.CheckModels();
}

std::string GridAxes::ParameterFieldsOf(const output::RunSpec& run) const {
  // A run without a map passes a null pointer; otherwise the index that RunAt chose picks the
  // map's identity.
  return output::ParameterFields(run, run.map ? &maps[std::size_t(*run.map)] : nullptr);
}

bool GridAxes::operator==(const GridAxes& other) const {
  auto settingsOf = [](const std::vector<std::pair<std::string, std::string>>& given) {
    ModelSettings settings;
    // A model that cannot be read gives nullopt, and then the comparison below falls back to the
    // names and values as text.
    return ReadSettings(given, settings).empty() ? std::optional(settings) : std::nullopt;
  };
  const auto mine = settingsOf(model), theirs = settingsOf(other.model);
  const bool sameModel = mine && theirs ? *mine == *theirs : model == other.model;
  // This decides whether two processes may share a folder. A new member that affects the results
  // has to be added here, or grids that differ in it would be taken for the same one.
  return sameModel && frames == other.frames && seeds == other.seeds && seedsInnermost == other.seedsInnermost && frameZero == other.frameZero && equilibriumWindow == other.equilibriumWindow && blockSides == other.blockSides &&
         reporters == other.reporters &&
         runSeed == other.runSeed &&
         thresholds == other.thresholds && maps == other.maps && world == other.world && blockSide == other.blockSide &&
         clusterNeighbourhood == other.clusterNeighbourhood && measureEvery == other.measureEvery &&
         measures == other.measures && vary == other.vary && design == other.design && seedsUntil == other.seedsUntil &&
         changes == other.changes;
}

std::string GridAxes::ParameterFieldsDuring(const output::RunSpec& run, int frame) const {
  // Uses the settings in force during `frame`, after the grid's changes, where ParameterFieldsOf
  // on the run itself would give those it starts with.
  return ParameterFieldsOf(output::InForce(run, SettingsDuring(run.settings, changes, frame)));
}

GridAxes AxesOf(const BatchOptions& options, const RunInputs& inputs) {
  GridAxes grid;
  grid.frames = options.frames;
  grid.seeds = options.seeds;
  grid.runSeed = options.runSeed;
  // Thresholds are dropped when maps are given, because a grid has one or the other: RunAt numbers
  // the runs over just one of them, and GridFromJson refuses a grid with both.
  if (options.mapPaths.empty()) grid.thresholds = options.thresholds;
  // The settings in the table's order, so that the same options in another order are the same grid.
  for (const SettingInfo& setting : SettingsTable())
    for (const auto& [name, value] : options.model)
      if (name == setting.name) grid.model.emplace_back(name, value);
  grid.vary = options.vary;
  grid.design = options.design;
  grid.seedsUntil = options.seedsUntil;
  grid.frameZero = options.frameZero;
  grid.equilibriumWindow = options.equilibriumWindow;
  grid.blockSides = options.blockSides;
  grid.reporters = options.reporters;
  grid.changes = options.changes;
  // The grid keeps the file name and digest that identify a map, which is what GridJson writes and
  // the comparison of grids uses.
  for (const output::LoadedMap& map : inputs.maps) grid.maps.push_back(map);
  if (inputs.world) grid.world = output::MapIdentity{inputs.worldName, inputs.worldSha256};
  grid.blockSide = options.blockSide;
  grid.clusterNeighbourhood = options.clusterNeighbourhood;
  grid.measureEvery = options.measureEvery;
  grid.measures = options.measures;
  return grid;
}

std::string ReporterNameProblem(const std::string& name) {
  // Limits the name to 64 characters from a set with no comma, quote or space, so that it can
  // stand in a CSV header as it is.
  const bool word = !name.empty() && name.size() <= 64 && (name[0] >= 'a' && name[0] <= 'z') &&
                    name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
  if (!word) return "a reporter's name is a column's: lowercase letters, digits and _, from a letter, not '" + name + "'";
  const std::string frames = output::FramesHeader() + output::SummaryHeader();
  // The name is tried bare and with each prefix. The comma before and the comma or line end after
  // make it match whole columns, so a name that is merely part of a longer column passes. The test
  // at position 0 covers the first column of the text, which has no comma before it.
  for (const std::string& taken : {name, "final_" + name, "window_" + name})
    if (frames.find("," + taken + ",") != std::string::npos || frames.find("," + taken + "\n") != std::string::npos ||
        frames.rfind(taken + ",", 0) == 0)
      return "a reporter may not be called '" + name + "': the tables have that column already";
  // Columns for block sides depend on the grid, so the headers built above without a shape cannot
  // be relied on to show them. The test is broad: theil_h_b5 is refused, and so is any other name
  // with one of these beginnings and "_b" somewhere in it.
  if (name.find("_b") != std::string::npos && (name.rfind("theil_h", 0) == 0 || name.rfind("dissimilarity", 0) == 0 ||
                                                 name.rfind("block_entropy", 0) == 0))
    return "a reporter may not be called '" + name + "': a block side's column is";
  return {};
}

// Folds runs of consecutive seeds into ranges and keeps the given order: 1,2,3,7 becomes 1-3,7
// while 3,2,1 stays as it is. GridFromJson reads the text back with ParseNumberList.
std::string SeedListText(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  for (std::size_t i = 0; i < seeds.size();) {
    // `last` moves on while the next seed is one higher. The UINT32_MAX test keeps the + 1 from
    // wrapping to 0, which would join the largest seed and a following 0 into a range.
    std::size_t last = i;
    while (last + 1 < seeds.size() && seeds[last] != UINT32_MAX && seeds[last + 1] == seeds[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(seeds[i]);
    if (last > i) text += '-' + std::to_string(seeds[last]);
    i = last + 1;
  }
  return text;
}

// Writes the form that GridFromJson reads back, so the two must change together. "settings" is
// there for people and is not read back, and "run_count" is read just to cross-check the axes.
Json GridJson(const GridAxes& grid) {
  Json maps = Json::array(), vary = Json::array(), model = Json::object(), changes = Json::array();
  for (const SettingChange& change : grid.changes) changes.push_back(WriteSettingChange(change));
  for (const output::MapIdentity& map : grid.maps) maps.push_back(IdentityJson(map));
  for (const auto& [name, value] : grid.model) model[name] = value;
  for (const VaryAxis& axis : grid.vary) vary.push_back({{"setting", axis.setting}, {"values", axis.values}});
  // Every setting spelled out, so that no value of a run is left to this program's defaults;
  // the lists as long as the groups given.
  Json inForce = Json::object();
  ModelSettings given;
  ReadSettings(grid.model, given);  // checked when the grid was made
  // When the number of groups varies there is no single list of shares to write, so a phrase
  // stands in for it below.
  const bool groupsVary = std::any_of(grid.vary.begin(), grid.vary.end(), [](const VaryAxis& axis) { return axis.setting == "groups"; });
  for (const SettingInfo& setting : SettingsTable()) {
    // Left out because the threshold has its own entry, or is an axis or part of a map.
    if (setting.name == "threshold") continue;
    // Later steps override earlier ones: the value as read, then a phrase where the value depends
    // on the run, then the text given in the model, and last "varied" for an axis. Another order
    // would show a fixed value for a setting that changes between runs.
    std::string value = setting.write(given);
    if (setting.name == "group-shares" && groupsVary) value = "1 for each group";
    if (setting.name == "group-thresholds") value = grid.maps.empty() ? "each run's threshold" : "the map's";
    if (setting.name == "trials-per-frame") value = "width x height";
    for (const auto& [name, given] : grid.model)
      if (name == setting.name) value = given;
    for (const VaryAxis& axis : grid.vary)
      if (axis.setting == setting.name) value = "varied";
    inForce[setting.name] = value;
  }
  // An option that is not in use is mostly written as null instead of being left out, and the
  // reader takes null as not given.
  return {{"frames", grid.frames},
          {"settings", inForce},
          {"seeds", SeedListText(grid.seeds)},
          {"run_seed", grid.runSeed ? Json(*grid.runSeed) : Json()},
          {"thresholds", grid.thresholds.empty() ? Json() : Json(grid.thresholds)},
          {"maps", grid.maps.empty() ? Json() : maps},
          {"block_side", grid.blockSide},
          {"cluster_neighbourhood", grid.clusterNeighbourhood == Neighbourhood::Moore ? "moore" : "von-neumann"},
          {"measure_every", grid.measureEvery},
          {"measures", grid.measures.names.empty() ? Json("all") : Json(grid.measures.names)},
          {"world", grid.world ? IdentityJson(*grid.world) : Json()},
          {"model", model},
          {"vary", vary},
          {"design", grid.design.kind.empty() ? Json() : Json(grid.design.Text())},
          {"seeds_until", grid.seedsUntil ? Json(grid.seedsUntil->Text()) : Json()},
          {"frame_zero", grid.frameZero},
          {"equilibrium_window", grid.equilibriumWindow > 0 ? Json(grid.equilibriumWindow) : Json()},
          {"block_sides", grid.blockSides.empty() ? Json() : Json(grid.blockSides)},
          {"reporters", ReportersJson(grid.reporters)},
          {"changes", changes},
          {"order", grid.seedsInnermost ? SeedsInnermostOrder : SeedsOutermostOrder},
          {"run_count", grid.RunCount()}};
}

// Reads the fields one by one and stops at the first that does not hold, leaving the reason in
// `why`. The grid goes back to the caller after the checks across fields at the end have passed as
// well, so a half-read grid is not returned.
std::optional<GridAxes> GridFromJson(const Json& object, std::string& why) {
  auto fail = [&why](const std::string& reason) -> std::optional<GridAxes> {
    why = reason;
    return std::nullopt;
  };
  if (!object.is_object()) return fail("the grid is not a JSON object");
  GridAxes grid;

  const auto frames = WholeIn(Field(object, "frames"), 1, MaxRunnerFrames);
  if (!frames) return fail("frames is not a whole number from 1 to 1000000");
  grid.frames = int(*frames);

  const Json& seedText = Field(object, "seeds");
  // Seeds that are not text take the same path as a list that does not parse. The bounds keep each
  // value within 32 bits, so the assignment below loses nothing.
  const auto seeds = seedText.is_string()
                         ? ParseNumberList(seedText.get<std::string>(), 0, UINT32_MAX, MaxSeeds)
                         : std::nullopt;
  if (!seeds || seeds->empty()) return fail("seeds is not a list of seeds such as \"1-8\" or \"3,7,20-25\"");
  grid.seeds.assign(seeds->begin(), seeds->end());
  // A seed named twice would give two run numbers to the same run.
  if (std::set<std::uint32_t>(grid.seeds.begin(), grid.seeds.end()).size() != grid.seeds.size())
    return fail("seeds names a seed more than once");

  if (!Field(object, "run_seed").is_null()) {
    const auto runSeed = WholeIn(Field(object, "run_seed"), 0, UINT32_MAX);
    // RunAt uses the run seed in place of the grid's seed, so with several seeds their runs would
    // all start from the same one.
    if (!runSeed || grid.seeds.size() != 1) return fail("run_seed is not a seed that goes with a single seed");
    grid.runSeed = std::uint32_t(*runSeed);
  }

  const Json &thresholds = Field(object, "thresholds"), &maps = Field(object, "maps");
  if (!thresholds.is_null() && !maps.is_null()) return fail("the grid has both thresholds and maps");
  if (thresholds.is_array()) {
    for (const Json& value : thresholds) {
      // Read to test the text and then dropped. The grid keeps the text itself, so 30% goes back
      // into grid.json as it was written.
      Demand demand;
      if (!value.is_string() || !ReadDemand(value.get<std::string>(), demand).empty())
        return fail("thresholds holds something that is not a demand such as 3 or 30%");
      grid.thresholds.push_back(value.get<std::string>());
    }
    if (grid.thresholds.empty() || std::set<std::string>(grid.thresholds.begin(), grid.thresholds.end()).size() !=
                                       grid.thresholds.size())
      return fail("thresholds is empty or names a threshold more than once");
  } else if (maps.is_array()) {
    for (const Json& value : maps) {
      const auto map = IdentityFromJson(value);
      if (!map) return fail("maps holds something that is not a file with its SHA-256");
      grid.maps.push_back(*map);
    }
    if (grid.maps.empty()) return fail("maps is empty");
  } else if (!thresholds.is_null() || !maps.is_null()) {
    // Reached when one of the two is there but is not a list. Both being null is allowed and means
    // the grid has neither.
    return fail("thresholds or maps is not a list");
  }

  const Json& model = Field(object, "model");
  if (!model.is_object()) return fail("model is not an object of settings");
  // Goes through the table and not the object, so the settings come out in the table's order, as
  // AxesOf puts them.
  for (const SettingInfo& setting : SettingsTable()) {
    const auto value = model.find(setting.name);
    if (value == model.end()) continue;
    if (!value->is_string()) return fail("model: " + setting.name + " is not text");
    grid.model.emplace_back(setting.name, value->get<std::string>());
  }
  // The loop picked up the names the table knows, so a larger object holds an unknown one: 3 names
  // in the file with 2 picked up is refused.
  if (model.size() != grid.model.size()) return fail("model names a setting there is not");
  const Json& varied = Field(object, "vary");
  if (!varied.is_array()) return fail("vary is not a list");
  for (const Json& axis : varied) {
    const Json &setting = Field(axis, "setting"), &values = Field(axis, "values");
    VaryAxis vary{setting.is_string() ? setting.get<std::string>() : std::string(), {}};
    // An axis without values is refused, as it would make the number of runs 0.
    if (!FindSetting(vary.setting) || !values.is_array() || values.empty())
      return fail("vary holds something that is not a setting with its values");
    for (const Json& value : values) {
      if (!value.is_string()) return fail("vary: the values of " + vary.setting + " are not text");
      vary.values.push_back(value.get<std::string>());
    }
    grid.vary.push_back(std::move(vary));
  }
  // A design's points are its axes read side by side (folders made before designs have none).
  if (object.contains("design") && !Field(object, "design").is_null()) {
    const Json& design = Field(object, "design");
    const std::string text = design.is_string() ? design.get<std::string>() : std::string();
    // The text reads like "lhs:20 seed 7": what comes before " seed " is the kind and size, and
    // the 6 characters of " seed " are skipped to reach the number. Without a seed the whole text
    // is taken as the kind.
    const std::size_t space = text.find(" seed ");
    const std::string kind = text.substr(0, space);
    if (!ParseDesign(kind, grid.design).empty()) return fail("design is not lhs:N seed S, sobol:N seed S, morris:R seed S or points:FILE");
    if (grid.design.kind != "points") {
      const auto seed = space == std::string::npos ? std::nullopt : std::optional(text.substr(space + 6));
      std::uint32_t value = 0;
      // The number has to use up the whole text, so "7x" is refused, and a value too large for 32
      // bits comes back as an error.
      const auto [end, error] = seed ? std::from_chars(seed->data(), seed->data() + seed->size(), value)
                                     : std::from_chars_result{nullptr, std::errc::invalid_argument};
      if (!seed || error != std::errc() || end != seed->data() + seed->size()) return fail("design has no seed");
      grid.design.seed = value;
    }
    // RunAt uses one index for the axes of a design, so a shorter axis would be read past its end.
    for (const VaryAxis& axis : grid.vary)
      if (axis.values.size() != grid.vary.front().values.size())
        return fail("design: the axes of its points are not of one length");
  }

  // Folders made before the tables kept frame 0 say nothing of it.
  if (object.contains("frame_zero")) {
    const Json& zero = Field(object, "frame_zero");
    if (!zero.is_boolean()) return fail("frame_zero is not true or false");
    grid.frameZero = zero.get<bool>();
  } else {
    // Set outright, so that the meaning of an older folder does not hang on the member's default.
    grid.frameZero = false;
  }

  // Folders made before a study's own measures have none.
  if (object.contains("reporters") && !Field(object, "reporters").is_null()) {
    const Json& reporters = Field(object, "reporters");
    if (!reporters.is_array() || reporters.empty()) return fail("reporters is not a list of measures");
    for (const Json& reporter : reporters) {
      const Json &name = Field(reporter, "name"), &source = Field(reporter, "source");
      // Holds a name from the file to the same rule as a new one, since it becomes a column of the
      // tables either way.
      if (!name.is_string() || !source.is_string() || !ReporterNameProblem(name.get<std::string>()).empty())
        return fail("reporters is not a list of measures, each a name and its source");
      grid.reporters.emplace_back(name.get<std::string>(), source.get<std::string>());
    }
  }

  // Folders made before several block sides have none.
  if (object.contains("block_sides") && !Field(object, "block_sides").is_null()) {
    const Json& sides = Field(object, "block_sides");
    if (!sides.is_array() || sides.empty()) return fail("block_sides is not a list of block sides");
    for (const Json& side : sides) {
      // Tests the side against the general limit; whether it suits the width and height is left to
      // CheckModels further down.
      const auto value = WholeIn(side, 1, MaxSide);
      if (!value) return fail("block_sides is not a list of block sides");
      grid.blockSides.push_back(int(*value));
    }
  }

  // Folders made before equilibrium windows have none.
  if (object.contains("equilibrium_window") && !Field(object, "equilibrium_window").is_null()) {
    const auto window = WholeIn(Field(object, "equilibrium_window"), 1, MaxRunnerFrames);
    if (!window) return fail("equilibrium_window is not a whole number of frames");
    grid.equilibriumWindow = int(*window);
  }

  // Folders made before replication by precision have none.
  if (object.contains("seeds_until") && !Field(object, "seeds_until").is_null()) {
    const Json& until = Field(object, "seeds_until");
    Precision precision;
    if (!until.is_string() || !ParsePrecision(until.get<std::string>(), precision).empty())
      return fail("seeds_until is not MEASURE:HALF_WIDTH");
    grid.seedsUntil = precision;
  }

  // Folders made before runs could change settings have none.
  if (object.contains("changes")) {
    const Json& changes = Field(object, "changes");
    // An empty list is fine here, unlike for reporters and block sides, because GridJson writes a
    // list even when there are no changes.
    if (!changes.is_array()) return fail("changes is not a list");
    for (const Json& text : changes) {
      SettingChange change;
      if (!text.is_string() || !ReadSettingChange(text.get<std::string>(), change).empty())
        return fail("changes holds something that is not a change such as \"100:threshold=4\"");
      grid.changes.push_back(std::move(change));
    }
  }

  const auto blockSide = WholeIn(Field(object, "block_side"), 1, MaxSide);
  if (!blockSide) return fail("block_side is not a whole number of cells");  // checked against each model below
  grid.blockSide = int(*blockSide);
  // Folders made before clusters could join four neighbours joined eight.
  if (object.contains("cluster_neighbourhood")) {
    const Json& joining = Field(object, "cluster_neighbourhood");
    if (joining != "moore" && joining != "von-neumann") return fail("cluster_neighbourhood is not moore or von-neumann");
    grid.clusterNeighbourhood = joining == "moore" ? Neighbourhood::Moore : Neighbourhood::VonNeumann;
  }

  // Folders made before the tables could be thinned keep every frame.
  if (object.contains("measure_every")) {
    const auto every = WholeIn(Field(object, "measure_every"), 1, MaxRunnerFrames);
    if (!every) return fail("measure_every is not a whole number from 1 to 1000000");
    grid.measureEvery = int(*every);
  }

  // Folders made before measures could be chosen record every one.
  if (const Json& measures = Field(object, "measures"); !measures.is_null() && measures != "all") {
    if (!measures.is_array() || measures.empty()) return fail("measures is not \"all\" or a list of measures");
    for (const Json& name : measures) {
      if (!name.is_string()) return fail("measures is not \"all\" or a list of measures");
      grid.measures.names.push_back(name.get<std::string>());
    }
    // The list has the right form by now; this asks whether the names can be chosen as measures.
    if (std::string problem = output::MeasureChoiceProblem(grid.measures.names); !problem.empty())
      return fail("measures: " + problem);
  }

  if (!Field(object, "world").is_null()) {
    grid.world = IdentityFromJson(Field(object, "world"));
    if (!grid.world) return fail("world is not a file with its SHA-256");
  }

  // Counted in double because the product may not fit an integer: ten axes of 100 values make
  // 10^20, more than 64 bits hold, and a wrapped count could slip under the limit. One of the two
  // lists is empty, so their sum is the length of the one in use.
  double runs = double(grid.seeds.size()) * double(std::max<std::size_t>(1, grid.thresholds.size() + grid.maps.size()));
  if (!grid.design.kind.empty()) runs *= double(grid.vary.empty() ? 1 : grid.vary.front().values.size());
  for (const VaryAxis& axis : grid.vary)
    if (grid.design.kind.empty()) runs *= double(axis.values.size());
  // Tested before CheckModels, which visits each combination and could take very long on an
  // oversized grid.
  if (runs > double(MaxRuns)) return fail("the grid has more than " + std::to_string(MaxRuns) + " runs");
  // RunAt and GridJson ignore the result of reading the settings and rely on this check having
  // passed.
  if (std::string why = grid.CheckModels(); !why.empty()) return fail(why);
  if (const Json& order = Field(object, "order"); order.is_null() || order == SeedsInnermostOrder)
    grid.seedsInnermost = true;
  else if (order != SeedsOutermostOrder)
    return fail("order is not an order of runs this version knows");
  // Whether a later seed is needed follows from the results of earlier ones, and the merge walks
  // the runs by number. With seeds innermost, run numbers would not put whole seeds one after
  // another.
  if (grid.seedsUntil && grid.seedsInnermost) return fail("seeds_until goes with seeds outermost");
  const auto runCount = WholeIn(Field(object, "run_count"), 0, MaxRuns);
  // Cross-checks the file against itself: if an axis was altered and the count was not, the run
  // numbers would point at other combinations, so the grid is refused.
  if (!runCount || std::size_t(*runCount) != grid.RunCount())
    return fail("run_count does not agree with the grid's axes, which make " + std::to_string(grid.RunCount()) +
                " runs");
  return grid;
}

}  // namespace vellorin::experiments
