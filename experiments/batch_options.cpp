// SPDX-License-Identifier: Apache-2.0
#include "experiments/batch_options.h"

#include "core/run_options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <thread>
#include <tuple>

#include "analysis/measures.h"
#include "experiments/grid.h"
#include "experiments/completion.h"
#include "experiments/design.h"
#include "experiments/runner_options.h"
#include "experiments/value_ranges.h"
#include "core/settings_table.h"
#include "core/usable_cores.h"
#include "source_commit.h"

namespace vellorin::experiments {

namespace {

// Turns the batch command line into one ParseResult: a message, an error, a merge, report or
// verify request, or the options of a grid of runs. ParseBatchOptions first lets OtherForms claim
// the words, then passes one BatchOptions through a chain of readers. TakeModelOptions takes out
// --at, --vary and the model's settings, ReadPairs sorts the rest by option, and later readers
// check those values and fill the options. They return an empty string or a reason, and the first
// reason ends the chain. Their order matters, as later readers use what earlier ones left.
std::optional<long long> ParseWhole(std::string_view text, long long low, long long high) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  long long value = 0;
  // from_chars stops at the first character that cannot belong to the number, so the test of end
  // refuses 12x, and a number too large for long long comes back as an error. low and high
  // themselves are allowed.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// The options read as --name VALUE pairs.
const std::map<std::string, Option, std::less<>> Options = [] {
  // Keyed by the name with its dashes, as ReadPairs looks it up. Options that take no value are
  // left out, so ReadPairs does not know them.
  std::map<std::string, Option, std::less<>> options;
  for (const RunnerOption& option : RunnerOptions)
    if (option.takesValue) options.emplace(option.name, option.option);
  return options;
}();

// Reads --name VALUE and --name=VALUE pairs; the positional arguments go to `positional`.
std::string ReadPairs(const std::vector<std::string>& arguments, std::size_t from,
                      const std::map<std::string, Option, std::less<>>& known, std::map<Option, std::string>& values,
                      std::vector<std::string>* positional) {
  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A word is an option only when it starts with two dashes and has more after them; -x, - and
    // -- itself count as positional.
    if (argument.rfind("--", 0) != 0 || argument == "--") {
      if (positional == nullptr) return "unexpected argument: " + argument;
      positional->push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without an equals sign, equals is npos and substr gives the whole argument.
    const std::string name = argument.substr(0, equals);
    const auto option = known.find(name);
    if (option == known.end()) return "unknown option: " + name;
    // Looked up by option, not by name, so two names for one option would count as a repeat.
    if (values.count(option->second)) return name + " is given more than once";
    if (equals != std::string::npos) {
      values[option->second] = argument.substr(equals + 1);
    } else {
      if (i + 1 >= arguments.size()) return name + " needs a value";
      // The next word is taken whatever it looks like, so a value may itself begin with dashes.
      values[option->second] = arguments[++i];
    }
  }
  return {};
}

// Takes the model's options out of the arguments: --SETTING VALUE for each setting of the
// settings table (the threshold aside, which is a grid axis), --no-red-quadrant,
// --no-free-zone, and --vary SETTING=V1,V2,... (repeatable; values that are lists, such
// as group shares, are separated by ';'). Returns the reason when one is wrong.
std::string TakeModelOptions(std::vector<std::string>& arguments, BatchOptions& options) {
  std::vector<std::string> rest;
  // Under a design, --vary gives the ranges it samples (and may name the threshold).
  const bool designed = std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    // Looked for ahead of the main loop, since --design may stand after the --vary whose reading
    // it changes.
    return argument == "--design" || argument.rfind("--design=", 0) == 0;
  });
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Taken out before ReadPairs, which accepts an option once only. Each --at adds one change, in
    // the order given.
    if (argument == "--at" || argument.rfind("--at=", 0) == 0) {
      if (argument == "--at" && i + 1 >= arguments.size()) return "--at needs a value";
      SettingChange change;
      if (std::string why = ReadSettingChange(argument == "--at" ? arguments[++i] : argument.substr(5), change); !why.empty())
        return "--at: " + why;
      options.changes.push_back(std::move(change));
      continue;
    }
    if (argument != "--vary" && argument.rfind("--vary=", 0) != 0) {
      rest.push_back(argument);
      continue;
    }
    std::string value;
    if (argument != "--vary") {
      value = argument.substr(7);
    } else {
      if (i + 1 >= arguments.size()) return "--vary needs a value";
      value = arguments[++i];
    }
    // Split at the first equals sign, so that later ones stay in the values.
    const std::size_t split = value.find('=');
    const std::string varied = value.substr(0, split);
    // The lines below use FindSetting's result directly, so a name that is no setting has to be
    // turned away here.
    if (split == std::string::npos || !FindSetting(varied))
      return "--vary takes SETTING=V1,V2,... with a model setting, not '" + value + "'";
    // Under a design the threshold may be an axis; ReadDesign then clears the list of thresholds.
    if (!FindSetting(varied)->mayVary && !designed) return "the threshold is varied with --thresholds";
    VaryAxis axis{varied, {}};
    const std::string list = value.substr(split + 1);
    // A setting with a value per group, or a list with a semicolon in it, is split on semicolons,
    // as its commas belong to the values: 50,50;70,30 gives two items, 50,50 and 70,30, while
    // 50,50 for a per-group setting gives one.
    const bool listValued = FindSetting(varied)->PerGroup() || list.find(';') != std::string::npos;
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(listValued ? ';' : ',', start)) != std::string::npos; start = end + 1)
      items.push_back(list.substr(start, end - start));
    // What follows the last separator, or the whole list when there is none. An empty item is kept
    // as well.
    items.push_back(list.substr(start));
    for (const std::string& item : items) {
      // Under a design a range stays as written, for MakeDesign to work on. Items of a list-valued
      // axis are not expanded either; in a plain grid a range becomes its values here.
      if (listValued || !IsRange(item) || designed) axis.values.push_back(item);
      else if (std::string why = ExpandRange(item, axis.values); !why.empty()) return "--vary " + varied + ": " + why;
    }
    // Compared as text and after the ranges are expanded, so that a value a range has already
    // given is caught too.
    for (std::size_t a = 0; a < axis.values.size(); ++a)
      for (std::size_t b = 0; b < a; ++b)
        if (axis.values[a] == axis.values[b]) return "--vary " + varied + " names " + axis.values[a] + " more than once";
    options.vary.push_back(std::move(axis));
  }
  // Moves the settings it knows out of rest into options.model as pairs of name and text; what
  // stays in rest is for ReadPairs.
  if (std::string why = TakeSettingArguments(rest, options.model, false); !why.empty()) return why;
  // A setting may have one source, a fixed option or a single axis. Axes are told apart by
  // address, so that an axis does not clash with itself.
  for (const VaryAxis& axis : options.vary) {
    for (const auto& [name, value] : options.model)
      if (name == axis.setting) return name + " is given both as an option and in --vary";
    for (const VaryAxis& other : options.vary)
      if (&other != &axis && other.setting == axis.setting) return "--vary names " + axis.setting + " more than once";
  }
  // Done only on success: after an error the caller's arguments are as they were.
  arguments = std::move(rest);
  return {};
}

// --thresholds: demands (counts or shares), ranges of counts such as 0-7, and stepped
// ranges such as 0-8/2 or 0%-100%/10%. The reason when one is wrong.
std::string ParseThresholds(const std::string& text, std::vector<std::string>& thresholds) {
  const std::string bad = "--thresholds must be counts, ranges of counts (A-B), shares (30%) or ranges with a step "
                          "(0-8/2, 0%-100%/10%), separated by commas, not '" + text + "'";
  std::size_t start = 0;
  for (bool more = true; more;) {
    const std::size_t comma = text.find(',', start);
    more = comma != std::string::npos;
    const std::string item = text.substr(start, more ? comma - start : std::string::npos);
    // After the last item comma is npos and start becomes 0, which is not used again because more
    // is false.
    start = comma + 1;
    Demand demand;
    // The ranges IsRange knows go to ExpandRange. A range of counts it does not know is read by
    // the next branch, and what is left must be a single demand.
    if (IsRange(item)) {
      std::vector<std::string> values;
      if (std::string why = ExpandRange(item, values); !why.empty()) return "--thresholds: " + why;
      for (const std::string& value : values) {
        if (std::string why = ReadDemand(value, demand); !why.empty()) return "--thresholds: " + value + ": " + why;
        // Stored as WriteDemand puts it, not as typed, because RepeatedOrTooMany finds repeats by
        // comparing these texts.
        thresholds.push_back(WriteDemand(demand));
      }
    } else if (item.find('-') != std::string::npos && item.find('%') == std::string::npos) {
      // The limit of 1001 lets the widest range, 0-1000, through whole. An item 0-7 read here
      // gives eight thresholds.
      const auto range = ParseNumberList(item, 0, 1000, 1001);
      if (!range) return bad;
      for (long long count : *range) thresholds.push_back(std::to_string(count));
    } else if (ReadDemand(item, demand).empty()) {
      thresholds.push_back(WriteDemand(demand));
    } else {
      return bad;
    }
  }
  return {};
}

// Reads the merge form. Reading starts at index 1, past the word merge itself, and the positional
// words become the folders.
ParseResult ParseMerge(const std::vector<std::string>& arguments) {
  ParseResult result;
  std::map<Option, std::string> values;
  MergeOptions merge;
  if (std::string error = ReadPairs(arguments, 1, {{"--out", Option::Out}}, values, &merge.folders); !error.empty()) {
    result.error = error;
    return result;
  }
  if (merge.folders.empty()) {
    result.error = "merge needs at least one folder of results";
    return result;
  }
  // Without --out the output folder is the first folder named.
  merge.outDir = values.count(Option::Out) ? values[Option::Out] : merge.folders.front();
  if (merge.outDir.empty()) {
    result.error = "--out needs a folder name, not an empty one";
    return result;
  }
  result.merge = merge;
  return result;
}

// There is one part more than there are commas, empty ones included: a,,b gives a, an empty part
// and b, and an empty text gives one empty part. The callers refuse empty parts themselves.
std::vector<std::string> SplitOnCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

// Reads numbers and ranges separated by commas, such as 1-3,7 for 1, 2, 3 and 7. Order and repeats
// are kept as written. The result is nullopt for a malformed item, a range that runs backwards, a
// number outside low..high or more than limit numbers in all.
std::optional<std::vector<long long>> ParseNumberList(const std::string& text, long long low, long long high,
                                                      std::size_t limit) {
  std::vector<long long> numbers;
  for (const std::string& item : SplitOnCommas(text)) {
    // A second dash makes the item malformed, and a leading one leaves the first number empty, so
    // negative numbers are refused by their form.
    const std::size_t dash = item.find('-');
    if (dash != std::string::npos && item.find('-', dash + 1) != std::string::npos) return std::nullopt;
    const auto first = ParseWhole(std::string_view(item).substr(0, dash), low, high);
    const auto last = dash == std::string::npos ? first : ParseWhole(std::string_view(item).substr(dash + 1), low, high);
    if (!first || !last || *last < *first) return std::nullopt;
    // Tested before the range is expanded, so that a huge range costs no memory. With limit 16 and
    // 10 numbers held, 1-6 passes (5 is less than 6) and 1-7 does not. The count never goes over
    // limit, so the subtraction cannot wrap.
    if (std::size_t(*last - *first) >= limit - numbers.size()) return std::nullopt;
    for (long long n = *first; n <= *last; ++n) numbers.push_back(n);
  }
  return numbers;
}

// Puts a tag between the stem and the ending of the file's name to tell the runs of a sweep apart.
// The tag names what varies, and the seed in any case: with several thresholds world.csv becomes
// world-t3-seed7.csv.
std::string PathForRun(const std::string& path, const BatchOptions& options, const RunSpec& run) {
  if (!options.IsSweep()) return path;
  std::string tag;
  // Runs are numbered from 1 and the runs of one point follow one another. With 12 runs over 4
  // points each point has 3, so run 7 gives (7 - 1) / 3 + 1, point 3.
  if (!options.design.kind.empty())
    tag += "-point" + std::to_string((std::size_t(run.run) - 1) / (options.RunCount() / options.vary.front().values.size()) + 1);
  // Under a design the point's number stands for all its axes. In a plain grid an axis with a
  // single value is left out, as it tells no runs apart.
  for (const VaryAxis& axis : options.vary)
    if (axis.values.size() > 1 && options.design.kind.empty())
      tag += "-" + axis.setting + FindSetting(axis.setting)->write(run.settings);
  if (run.map && options.mapPaths.size() > 1) tag += "-map" + std::to_string(*run.map + 1);
  if (!run.map && options.thresholds.size() > 1) tag += "-t" + run.threshold;
  tag += "-seed" + std::to_string(run.seed);
  // The dot is looked for after the last slash only, so that a dot in a folder's name is not taken
  // for the start of an ending.
  const std::size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  const std::size_t dot = path.find('.', nameStart);
  // The first dot counts, so a double ending stays together: world.part.csv becomes
  // world-seed3.part.csv. A name that has no dot, or starts with one, gets the tag at its very
  // end.
  const std::size_t stemEnd = (dot == std::string::npos || dot == nameStart) ? path.size() : dot;
  return path.substr(0, stemEnd) + tag + path.substr(stemEnd);
}

// Names are compared with their dashes on. The model's settings come from the settings table,
// where only a switch also has a --no- form.
bool IsRunnerOption(std::string_view name) {
  for (const RunnerOption& row : RunnerOptions)
    if (!row.name.empty() && row.name == name) return true;
  for (const SettingInfo& setting : SettingsTable())
    if (name == "--" + setting.name || (setting.kind == SettingKind::Switch && name == "--no-" + setting.name)) return true;
  return false;
}

namespace {

// The runner's own options as given, by option.
struct GivenOptions {
  // Filled by ReadPairs. ReadSeeds may move --run-seed to --seed in it, so readers after it see
  // the changed map.
  std::map<Option, std::string> values;
  bool Has(Option o) const { return values.count(o) > 0; }
  // The fallback stands in only for an option that was not given. One given with an empty value
  // returns that empty text, which lets the readers refuse it.
  std::string Of(Option o, const std::string& fallback = {}) const {
    const auto found = values.find(o);
    return found == values.end() ? fallback : found->second;
  }
};

// --seed, --seeds, or --fill-seed with --run-seed (Run's alone with --world).
std::string ReadSeeds(GivenOptions& given, BatchOptions& options) {
  if (given.Has(Option::World)) {
    // A saved world takes Fill World's place: the seeds are Run's alone.
    options.worldPath = given.Of(Option::World);
    if (options.worldPath.empty()) return "--world needs a file name, not an empty one";
    if (given.Has(Option::FillSeed)) return "--world takes Fill World's place: --fill-seed has nothing to seed";
    if (given.Has(Option::RunSeed)) {
      if (given.Has(Option::Seed) || given.Has(Option::Seeds)) return "give one of --seed S, --seeds LIST or --run-seed B";
      // From here on the number is read just as --seed is: it becomes the single entry of
      // options.seeds, and options.runSeed is not set.
      given.values[Option::Seed] = given.Of(Option::RunSeed);
      given.values.erase(Option::RunSeed);
    }
  }
  const bool separateSeeds = given.Has(Option::FillSeed) || given.Has(Option::RunSeed);
  // Exactly one of the three ways must be used. The pair counts as one way, and no seed at all is
  // refused as well.
  if (int(given.Has(Option::Seed)) + int(given.Has(Option::Seeds)) + int(separateSeeds) != 1)
    return "give one of --seed S, --seeds LIST, or --fill-seed A with --run-seed B";
  // Half of the pair alone passes the count above and is caught here.
  if (separateSeeds && !(given.Has(Option::FillSeed) && given.Has(Option::RunSeed)))
    return "--fill-seed and --run-seed go together";
  const RunOption& seedRow = RunOptionNamed("seed");
  std::string error;
  // On a bad seed it writes the refusal to error and returns nullopt; the code below then returns
  // error.
  auto seedOf = [&](Option option, const char* name) -> std::optional<std::uint32_t> {
    const auto seed = ParseWhole(given.Of(option), seedRow.lowest, seedRow.highest);
    if (!seed) error = seedRow.Refusal(name, given.Of(option));
    return seed ? std::optional<std::uint32_t>(std::uint32_t(*seed)) : std::nullopt;
  };
  if (given.Has(Option::Seed) || separateSeeds) {
    const auto fillSeed = given.Has(Option::Seed) ? seedOf(Option::Seed, "--seed") : seedOf(Option::FillSeed, "--fill-seed");
    if (!fillSeed) return error;
    // The fill seed is the only entry of the list; a separate run seed goes beside it in
    // options.runSeed.
    options.seeds = {*fillSeed};
    if (separateSeeds) {
      options.runSeed = seedOf(Option::RunSeed, "--run-seed");
      if (!options.runSeed) return error;
    }
    return {};
  }
  // With MaxSeeds as the limit an overlong range is refused before its seeds are made. Repeated
  // seeds pass here and are found by RepeatedOrTooMany.
  const auto list = ParseNumberList(given.Of(Option::Seeds), seedRow.lowest, seedRow.highest, MaxSeeds);
  if (!list)
    return "--seeds must be seeds " + std::to_string(seedRow.lowest) + ".." + std::to_string(seedRow.highest) +
           " or ranges A-B, separated by commas, at most " + std::to_string(MaxSeeds) + " in all, not '" +
           given.Of(Option::Seeds) + "'";
  options.seeds.assign(list->begin(), list->end());
  return {};
}

// --threshold or --thresholds, or the demands per group, or --map(s): what sets each run's demands.
std::string ReadDemandsAndMaps(const GivenOptions& given, BatchOptions& options) {
  if (given.Has(Option::Threshold) && given.Has(Option::Thresholds)) return "give --threshold or --thresholds, not both";
  if (given.Has(Option::Thresholds)) {
    std::vector<std::string> list;
    if (std::string why = ParseThresholds(given.Of(Option::Thresholds), list); !why.empty()) return why;
    options.thresholds = list;
  } else {
    Demand demand;
    // Without a threshold option the demand is 0. This default is set even when group thresholds,
    // a map or a design give the demands, and is then cleared further on.
    if (std::string why = ReadDemand(given.Of(Option::Threshold, "0"), demand); !why.empty()) return "--threshold: " + why;
    options.thresholds = {WriteDemand(demand)};
  }
  // Asked of the given options, because options.thresholds holds the default by now and cannot
  // tell.
  const bool anyThreshold = given.Has(Option::Threshold) || given.Has(Option::Thresholds);
  // Group thresholds may come as a fixed setting or as an axis, and both count.
  const bool perGroup = std::any_of(options.model.begin(), options.model.end(), [](const auto& given) {
    return given.first == "group-thresholds";
  }) || std::any_of(options.vary.begin(), options.vary.end(), [](const VaryAxis& axis) {
    return axis.setting == "group-thresholds";
  });
  if (perGroup && anyThreshold) return "give --threshold(s) or --group-thresholds, not both";
  // An empty list means that the demands come from elsewhere: from the settings here, from a map
  // below, or from the design in ReadDesign.
  if (perGroup) options.thresholds.clear();

  if (given.Has(Option::Map) && given.Has(Option::Maps)) return "give --map or --maps, not both";
  if (given.Has(Option::Map)) options.mapPaths = {given.Of(Option::Map)};
  // SplitOnCommas keeps an empty part between two commas, and the loop below refuses it.
  if (given.Has(Option::Maps)) options.mapPaths = SplitOnCommas(given.Of(Option::Maps));
  for (const std::string& map : options.mapPaths) {
    if (map.empty()) return "--map and --maps need file names, not empty ones";
    if (map == "-") return "pictures are files: '-' (standard input) cannot be a map";
  }
  // What follows holds only for runs with a map.
  if (options.mapPaths.empty()) return {};
  if (anyThreshold || perGroup) return "a map sets every cell's threshold: give --threshold(s) or --map(s), not both";
  options.thresholds.clear();
  for (const auto& [name, text] : options.model)
    if (name == "threshold-spread") {
      // A scratch ModelSettings carries just this spread to ThresholdMapProblem, so that a clash
      // with the map is reported here.
      ModelSettings spread;
      FindSetting(name)->read(text, spread);  // a bad value is refused with the models, with its reason
      if (std::string why = ThresholdMapProblem(spread); !why.empty()) return why;
    }
  // A varied spread is judged by a spread of one neighbour in its place, without reading the
  // axis's own values.
  for (const VaryAxis& axis : options.vary)
    if (axis.setting == "threshold-spread") return ThresholdMapProblem(ModelSettings{.thresholdSpread = Demand::Count(1)});
  return {};
}

// --design and --design-seed: the --vary axes become the design's points.
std::string ReadDesign(const GivenOptions& given, BatchOptions& options) {
  // An empty design.kind marks a plain grid for PathForRun and RepeatedOrTooMany; without --design
  // the axes stay as --vary gave them.
  if (!given.Has(Option::DesignOption)) {
    if (given.Has(Option::DesignSeed)) return "--design-seed seeds a design: give --design lhs:N, sobol:N or morris:R";
    return {};
  }
  if (std::string why = ParseDesign(given.Of(Option::DesignOption), options.design); !why.empty()) return why;
  if (given.Has(Option::DesignSeed)) {
    if (options.design.kind == "points") return "--design-seed seeds a drawn design (lhs:N, sobol:N, morris:R), not a list of points";
    // The upper bound is the largest number that fits the seed's 32 bits.
    const auto seed = ParseWhole(given.Of(Option::DesignSeed), 0, 4'294'967'295LL);
    if (!seed) return "--design-seed must be 0..4294967295, not '" + given.Of(Option::DesignSeed) + "'";
    options.design.seed = std::uint32_t(*seed);
  }
  // Rewrites the axes. Afterwards an axis holds one value per point, which is why the length of
  // the first axis serves elsewhere as the number of points.
  if (std::string why = MakeDesign(options.design, options.vary); !why.empty()) return why;
  const bool designsThreshold = std::any_of(options.vary.begin(), options.vary.end(), [](const VaryAxis& axis) {
    return axis.setting == "threshold" || axis.setting == "group-thresholds";
  });
  if (designsThreshold) {
    // Group thresholds have already been checked against thresholds and maps in
    // ReadDemandsAndMaps; this catches the plain threshold as a designed axis.
    if (given.Has(Option::Threshold) || given.Has(Option::Thresholds) || !options.mapPaths.empty())
      return "the design gives the threshold: leave out --threshold(s) and --map(s)";
    // Drops the default demand of 0 that ReadDemandsAndMaps put there, so that the design's values
    // are the only ones.
    options.thresholds.clear();
  }
  return {};
}

// Each threshold, map and seed once (twice would be the same runs twice), and not too many runs.
std::string RepeatedOrTooMany(const BatchOptions& options) {
  // Takes its list by value because it sorts it: equal values come to stand side by side, and the
  // options keep their order. Returns one repeated value, or nothing.
  const auto twice = [](auto values) {
    std::sort(values.begin(), values.end());
    const auto at = std::adjacent_find(values.begin(), values.end());
    return at == values.end() ? std::nullopt : std::optional(*at);
  };
  if (const auto threshold = twice(options.thresholds)) return "--thresholds names " + *threshold + " more than once";
  if (const auto map = twice(options.mapPaths)) return "--maps names " + *map + " more than once";
  if (const auto seed = twice(options.seeds)) return "--seeds names seed " + std::to_string(*seed) + " more than once";
  // Counted in double, so that a large product cannot wrap round and pass the test. Maps and
  // thresholds are never both filled, so their sum is the length of the one in use; 1 stands in
  // when the settings or a design give the demands. 10 seeds with 8 thresholds start at 80.
  double runs = double(options.seeds.size()) * double(std::max<std::size_t>(1, options.mapPaths.size() + options.thresholds.size()));
  // A design's axes move together, so its points count once, while in a plain grid the axes
  // multiply. Two axes of 50 values with 10 seeds and one threshold make 500 runs under a design
  // and 25000 without.
  if (!options.design.kind.empty()) runs *= double(options.vary.front().values.size());
  for (const VaryAxis& axis : options.vary)
    if (options.design.kind.empty()) runs *= double(axis.values.size());
  if (runs > double(MaxRuns)) return "more than " + std::to_string(MaxRuns) + " runs in one grid";
  return {};
}

// --block-side, --cluster-neighbourhood and --jobs.
std::string ReadMeasuringAndJobs(const GivenOptions& given, BatchOptions& options) {
  if (given.Has(Option::BlockSide)) {
    // The limits and the words of the refusal come from the same row, so they cannot disagree.
    const RunOption& row = RunOptionNamed("block-side");
    const auto side = ParseWhole(given.Of(Option::BlockSide), row.lowest, row.highest);
    if (!side) return row.Refusal("--block-side", given.Of(Option::BlockSide));
    options.blockSide = int(*side);
  }
  if (given.Has(Option::BlockSides)) {
    const RunOption& row = RunOptionNamed("block-side");
    // At most 16 sides in all, counted with ranges expanded, each within the limits of
    // --block-side.
    const auto sides = ParseNumberList(given.Of(Option::BlockSides), row.lowest, row.highest, 16);
    if (!sides || sides->empty())
      return "--block-sides must be a list of up to 16 block sides from " + std::to_string(row.lowest) + " to " +
             std::to_string(row.highest) + " such as 5,25,50, not '" + given.Of(Option::BlockSides) + "'";
    // Each side is looked for among those before it, which finds repeats without disturbing the
    // order given.
    for (std::size_t i = 0; i < sides->size(); ++i)
      if (std::find(sides->begin(), sides->begin() + std::ptrdiff_t(i), (*sides)[i]) != sides->begin() + std::ptrdiff_t(i))
        return "--block-sides names the side " + std::to_string((*sides)[i]) + " twice";
    options.blockSides.assign(sides->begin(), sides->end());
  }
  if (given.Has(Option::ClusterNeighbourhood)) {
    const std::string joining = given.Of(Option::ClusterNeighbourhood);
    if (joining != "moore" && joining != "von-neumann")
      return "--cluster-neighbourhood must be moore or von-neumann, not '" + joining + "'";
    // Only the two names get past the test above, so what is not moore here is von-neumann.
    options.clusterNeighbourhood = joining == "moore" ? Neighbourhood::Moore : Neighbourhood::VonNeumann;
  }
  if (given.Has(Option::Measures)) {
    std::vector<std::string> names;
    const std::string list = given.Of(Option::Measures);
    // Going on while start equals the size keeps an empty last name, so that a trailing comma
    // reaches the check below instead of being dropped. min turns npos into the end of the list.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      names.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
    if (std::string why = output::MeasureChoiceProblem(names); !why.empty()) return "--measures: " + why;
    options.measures.names = names;
  }
  // The default follows the cores this process can use; --jobs replaces it.
  options.jobs = int(UsableCores());
  if (given.Has(Option::Jobs)) {
    const RunOption& jobsRow = RunOptionNamed("jobs");
    const auto jobs = ParseWhole(given.Of(Option::Jobs), jobsRow.lowest, jobsRow.highest);
    if (!jobs) return jobsRow.Refusal("--jobs", given.Of(Option::Jobs));
    options.jobs = int(*jobs);
  }
  // Without --threads, options.threads keeps the value it came with.
  if (given.Has(Option::Threads)) {
    const RunOption& threadsRow = RunOptionNamed("threads");
    const auto threads = ParseWhole(given.Of(Option::Threads), threadsRow.lowest, threadsRow.highest);
    if (!threads) return threadsRow.Refusal("--threads", given.Of(Option::Threads));
    options.threads = int(*threads);
  }
  return {};
}

// The files and folder written, the cadence of pictures and measures, and the shard.
std::string ReadOutputs(const GivenOptions& given, BatchOptions& options) {
  // Each row holds the name for messages, the option and the place its path goes to. The tests
  // below take an empty path to mean that the output was not asked for.
  const std::tuple<const char*, Option, std::string*> paths[] = {{"--image", Option::Image, &options.imagePath},
                                                                  {"--stats", Option::Stats, &options.statsPath},
                                                                  {"--plot", Option::Plot, &options.plotPath},
                                                                  {"--cluster-sizes", Option::ClusterSizes, &options.clusterSizesPath},
                                                                  {"--summary", Option::Summary, &options.summaryPath},
                                                                  {"--out", Option::Out, &options.outDir},
                                                                  {"--animation", Option::Animation, &options.animationPath}};
  for (const auto& [name, option, path] : paths) {
    if (!given.Has(option)) continue;
    *path = given.Of(option);
    if (path->empty()) return std::string(name) + " needs a file name, not an empty one";
  }
  for (const std::string* picture :
       {&options.imagePath, &options.plotPath, &options.outDir, &options.animationPath, &options.clusterSizesPath})
    if (*picture == "-") return "'-' (standard output) is only for --stats and --summary";
  if (options.IsSweep() && options.statsPath == "-") return "--stats - cannot hold one file per run: give a file name";

  // Each row ties an option to the number it fills. Limits come from its RunOption row, and an
  // option that is not given leaves its number alone.
  for (const auto& [name, option, every] : {std::tuple{"snapshot-every", Option::SnapshotEvery, &options.snapshotEvery},
                                            std::tuple{"measure-every", Option::MeasureEvery, &options.measureEvery},
                                            std::tuple{"equilibrium-window", Option::EquilibriumWindow,
                                                       &options.equilibriumWindow},
                                            std::tuple{"checkpoint-every", Option::CheckpointEvery, &options.checkpointEvery}}) {
    if (!given.Has(option)) continue;
    const RunOption& row = RunOptionNamed(name);
    const auto n = ParseWhole(given.Of(option), row.lowest, row.highest);
    if (!n) return row.Refusal(std::string("--") + name, given.Of(option));
    *every = int(*n);
  }
  auto endsWith = [](const std::string& name, std::string_view ending) {
    // The size is tested first, because for a name shorter than the ending the subtraction would
    // wrap. Case counts, so a name ending in .GIF is refused.
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  };
  if (!options.animationPath.empty() && !endsWith(options.animationPath, ".gif"))
    return "--animation writes a GIF: give a name ending in .gif, not '" + options.animationPath + "'";
  // Charts are drawn as SVG here, with no toolkit; the window's File > Save Chart... also makes PNG.
  if (!options.plotPath.empty() && !endsWith(options.plotPath, ".svg"))
    return "--plot draws the chart as SVG: give a name ending in .svg, not '" + options.plotPath +
           "' (for a PNG, open the SVG in any browser or use the window's Save Chart)";
  if (options.snapshotEvery > 0 && options.imagePath.empty() && options.animationPath.empty() && options.outDir.empty())
    return "--snapshot-every writes beside --image or --animation, or into --out: give one of them";

  // Files named one by one, as against the folder of --out. Used at the end, to see whether a
  // single run writes anything.
  const bool namedFiles = !options.imagePath.empty() || !options.statsPath.empty() || !options.plotPath.empty() ||
                          !options.summaryPath.empty() || !options.animationPath.empty() ||
                          !options.clusterSizesPath.empty();
  // With --out, pictures go into the folder by run number; --image and --animation only ask for them.
  if (!options.outDir.empty() && (!options.statsPath.empty() || !options.plotPath.empty() || !options.summaryPath.empty() ||
                                  !options.clusterSizesPath.empty()))
    return "with --out every table goes into the folder: leave out --stats, --plot, --cluster-sizes and --summary";
  if (given.Has(Option::ShardOption)) {
    if (options.outDir.empty()) return "--shard needs --out: the shards' folders are merged afterwards";
    // ParseShard gives nothing for a malformed I/N, so past this point a shard that is set is a
    // valid one, as the --seeds-until test below expects.
    options.shard = ParseShard(given.Of(Option::ShardOption));
    if (!options.shard) return "--shard must be I/N with 1 <= I <= N, not '" + given.Of(Option::ShardOption) + "'";
  }
  // Placed after the paths and cadences are read, since it depends on outDir, animationPath and
  // snapshotEvery.
  if (options.checkpointEvery > 0) {
    if (options.outDir.empty()) return "--checkpoint-every keeps checkpoints in an experiment folder: give --out DIR";
    if (!options.animationPath.empty() || options.snapshotEvery > 0)
      return "--checkpoint-every does not go with --animation or --snapshot-every: a checkpoint does not hold their pictures";
  }
  if (given.Has(Option::SeedsUntil)) {
    Precision precision;
    if (std::string why = ParsePrecision(given.Of(Option::SeedsUntil), precision); !why.empty()) return why;
    if (options.outDir.empty()) return "--seeds-until runs into a folder: give --out DIR";
    if (options.shard)
      return "--seeds-until runs each combination's seeds in turn in one process: it cannot be split with --shard";
    // The seeds are counted with ranges already expanded: 1-1000 stands for 1000 of them.
    if (options.seeds.size() < PrecisionMinimumSeeds)
      return "--seeds-until needs at least " + std::to_string(PrecisionMinimumSeeds) +
             " seeds in --seeds, which caps them (such as --seeds 1-1000)";
    // The measure aimed at must also be recorded. This needs --measures to have been read, as a
    // narrower choice there may leave the measure out.
    const auto& columns = analysis::MeasureColumns();
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const analysis::MeasureColumn& c) { return c.name == precision.measure; });
    if (!options.measures.Records(*column))
      return "--seeds-until: " + precision.measure + " is not among the measures --measures records";
    // Set only once the tests of this block have passed.
    options.seedsUntil = precision;
  }
  // Asked of a single run only; a sweep gets past this test without an output being named.
  if (!namedFiles && options.outDir.empty() && !options.IsSweep() && options.snapshotEvery == 0)
    return "nothing to write: give --image, --stats, --plot, --summary or --out";
  return {};
}

// `report DIR [--x SETTING] [--series MEASURE]`.
ParseResult ParseReport(const std::vector<std::string>& arguments) {
  ParseResult result;
  ReportRequest request;
  const std::string usage = " (vellorin-batch report DIR [--x SETTING] [--series MEASURE])";
  // Starts at 1 because index 0 is the word report.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Only the form with the value as a word of its own is known here: --x=width begins with two
    // dashes and falls to the refusal further down.
    const bool named = word == "--x" || word == "--series";
    if (named) {
      // Makes sure the next word exists and is not empty before it is taken as the value.
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        result.error = word + " needs a value" + usage;
        return result;
      }
      (word == "--x" ? request.x : request.series) = arguments[++i];
    } else if (word.rfind("--", 0) == 0 || word.empty() || !request.folder.empty()) {
      result.error = "report takes one experiment folder and --x or --series: '" + word + "' is neither" + usage;
      return result;
    } else {
      request.folder = word;
    }
  }
  if (request.folder.empty()) {
    result.error = "report takes one experiment folder" + usage;
    return result;
  }
  // The series is checked whether it was given or is the request's default. The setting for --x is
  // not checked here.
  const auto& columns = analysis::MeasureColumns();
  if (std::none_of(columns.begin(), columns.end(), [&](const analysis::MeasureColumn& c) { return c.name == request.series; })) {
    result.error = "report --series: '" + request.series + "' is no measure of the frames table (like_share, "
                   "unhappy_share, segregation_coefficient, ...)";
    return result;
  }
  result.report = request;
  return result;
}

// `verify DIR [--sample N | --all]`.
ParseResult ParseVerify(const std::vector<std::string>& arguments) {
  ParseResult result;
  VerifyRequest request;
  const char* const usage = " (vellorin-batch verify DIR [--sample N | --all])";
  // Remembers that --sample was given, since 0 is a valid sample and the number alone would not
  // tell.
  bool sampled = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--all") {
      request.all = true;
    } else if (word == "--sample" || word.rfind("--sample=", 0) == 0) {
      // A missing value becomes an empty text, which ParseWhole refuses, so a missing and a
      // malformed number share one message. The 9 is the length of --sample= with its equals sign.
      const std::string value = word == "--sample" ? (i + 1 < arguments.size() ? arguments[++i] : "") : word.substr(9);
      const auto sample = ParseWhole(value, 0, 1'000'000'000);
      if (!sample) {
        result.error = "--sample must be a whole number of runs, 0 or more, not '" + value + "'" + usage;
        return result;
      }
      request.sample = std::size_t(*sample);
      sampled = true;
    } else if (word.rfind("--", 0) == 0 || word.empty() || !request.folder.empty()) {
      result.error = "verify takes one experiment folder and --sample N or --all, not '" + word + "'" + usage;
      return result;
    } else {
      request.folder = word;
    }
  }
  // The two options are weighed against each other only after the loop, so their order on the
  // command line does not matter. The request is handed over only when both tests pass.
  if (request.folder.empty()) result.error = std::string("verify takes one experiment folder") + usage;
  else if (sampled && request.all) result.error = std::string("give --sample N or --all, not both") + usage;
  else result.verify = request;
  return result;
}

// The run's own words: help, the settings table, the version; or the merge and report forms.
std::optional<ParseResult> OtherForms(const std::vector<std::string>& arguments) {
  ParseResult result;
  // Only the first word can choose a form; merge further along the line does not.
  const bool otherForm = !arguments.empty() && (arguments.front() == "merge" || arguments.front() == "report" ||
                                                arguments.front() == "verify");
  // The words are searched before a form is read, so merge --help gives the help for merge instead
  // of a complaint about folders. The first of these words on the line decides.
  for (const std::string& argument : arguments)
    if (argument == "-h" || argument == "--help") {
      result.message = otherForm ? FormHelpText(arguments.front()) : HelpText();
      return result;
    } else if (argument == "--settings-table") {
      result.message = SettingsTableJson() + "\n";
      return result;
    } else if (argument == "--bash-completion") {  // for packagers: the script bash sources
      result.message = BashCompletion();
      return result;
    } else if (argument == "--version") {
      result.message = std::string("vellorin-batch ") + VELLORIN_VERSION + " (source commit " + VELLORIN_SOURCE_COMMIT + ")\n";
      return result;
    }
  if (!arguments.empty() && arguments.front() == "merge") return ParseMerge(arguments);
  if (!arguments.empty() && arguments.front() == "report") return ParseReport(arguments);
  if (!arguments.empty() && arguments.front() == "verify") return ParseVerify(arguments);
  // No form has claimed the words, so ParseBatchOptions reads them as a grid of runs.
  return std::nullopt;
}

}  // namespace

// Expects the arguments without the program's name, since reading begins at index 0. The steps
// after the first run only while error is empty, so the caller gets the first reason found.
ParseResult ParseBatchOptions(const std::vector<std::string>& arguments) {
  if (std::optional<ParseResult> other = OtherForms(arguments)) return *other;
  ParseResult result;
  BatchOptions options;
  // Kept as given; the copy in remaining is what TakeModelOptions cuts down.
  options.arguments = arguments;
  std::vector<std::string> remaining = arguments;
  GivenOptions given;
  std::string error = TakeModelOptions(remaining, options);
  // With no list for positional words, a stray word is an error here.
  if (error.empty()) error = ReadPairs(remaining, 0, Options, given.values, nullptr);
  if (error.empty()) error = ReadSeeds(given, options);
  if (error.empty()) {
    const RunOption& row = RunOptionNamed("frames");
    // The default of 999 goes through the same limits as a number that was given.
    const auto frames = ParseWhole(given.Of(Option::Frames, "999"), row.lowest, row.highest);
    if (frames) options.frames = int(*frames);
    else error = row.Refusal("--frames", given.Of(Option::Frames));
  }
  // Needs TakeModelOptions to have run, as it searches the model settings and axes for group
  // thresholds and spreads.
  if (error.empty()) error = ReadDemandsAndMaps(given, options);
  // Follows the demands, because a designed threshold clears their default, and comes before the
  // count of runs, which needs the axes as the design leaves them.
  if (error.empty()) error = ReadDesign(given, options);
  if (error.empty()) error = RepeatedOrTooMany(options);
  if (error.empty()) error = ReadMeasuringAndJobs(given, options);
  // Every model of the grid must be one: each combination of varied values and thresholds.
  if (error.empty()) error = CheckModels(options);
  // Comes last because its tests use the seeds, the measures and the shape of the grid read above.
  if (error.empty()) error = ReadOutputs(given, options);
  // The result holds either the error or the options; options half filled before an error are not
  // handed out.
  if (!error.empty()) result.error = error;
  else result.options = options;
  return result;
}

}  // namespace vellorin::experiments
