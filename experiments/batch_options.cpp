#include "experiments/batch_options.h"

#include "core/run_options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <thread>
#include <tuple>

#include "analysis/measures.h"
#include "experiments/grid.h"
#include "experiments/value_ranges.h"
#include "core/settings_table.h"
#include "source_commit.h"

namespace vellorin::experiments {

namespace {

std::optional<long long> ParseWhole(std::string_view text, long long low, long long high) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

enum class Option {
  Seed, Seeds, FillSeed, RunSeed, World, Frames, Threshold, Thresholds, Map, Maps, Jobs, BlockSide, ClusterNeighbourhood,
  Switches, At, Vary,  // read with the model's settings
  Image, SnapshotEvery, Animation, MeasureEvery, Stats, Plot, Summary, Out, ShardOption, Merge, Report
};

// Where an option's help stands.
enum class Section { Runs, Model, Files, Folder };

// One of the runner's options: how the help shows it and what it says. The model's
// settings are rows of the settings table, shown with the model's section.
struct RunnerOption {
  std::string_view name;   // as typed; empty when the row is another's (shown with it)
  Option option;
  Section section;
  std::string_view shown;  // the option with its value, as the help shows it
  std::string_view help;   // its lines, '\n' between them
  bool takesValue = true;  // read as --name VALUE or --name=VALUE with the others
};

constexpr RunnerOption RunnerOptions[] = {
    {"--seed", Option::Seed, Section::Runs, "--seed S", "Clock reading S (0..4294967295) that seeds both the fill and the run."},
    {"--seeds", Option::Seeds, Section::Runs, "--seeds LIST", "One run per seed: a list such as 1-8 or 3,7,20-25."},
    {"--fill-seed", Option::FillSeed, Section::Runs, "--fill-seed A --run-seed B",
     "Clock readings for Fill World and for Run apart, as when the\n"
     "two buttons were pressed at different times."},
    {"--run-seed", Option::RunSeed, Section::Runs, "", ""},
    {"--world", Option::World, Section::Runs, "--world WORLD.png",
     "Start from a world saved by the window's Save World instead of\n"
     "Fill World; --seed, --seeds or --run-seed then seed Run alone."},
    {"--frames", Option::Frames, Section::Runs, "--frames N",
     "Frames to run, 1..1000000 (default 999); a frame is one trial per\n"
     "cell (250,000 for today's model) unless --trials-per-frame says."},
    {"--threshold", Option::Threshold, Section::Runs, "--threshold T",
     "What every group demands: like neighbours (0 by default, as the\n"
     "track bar) or their share of the occupied ones, such as 30%."},
    {"--thresholds", Option::Thresholds, Section::Runs, "--thresholds LIST",
     "One set of runs per threshold, such as 0-7, 2,3,5, 10%,20% or\n"
     "0%-100%/10% (FROM-TO/STEP, both ends included)."},
    {"--map", Option::Map, Section::Runs, "--map FILE.bmp",
     "Turn this bitmap's red channel into the threshold map and run\n"
     "with the bitmap rule on."},
    {"--maps", Option::Maps, Section::Runs, "--maps A.bmp,B.bmp", "One set of runs per map."},
    {"--jobs", Option::Jobs, Section::Runs, "--jobs N", "Runs at once (default: one per processor)."},
    {"--block-side", Option::BlockSide, Section::Runs, "--block-side N",
     "Side of the square blocks over which theil_h and dissimilarity\n"
     "are measured, 1 up to the world's longer side (default 10). Blocks\n"
     "are tiled from the top-left corner; where N does not divide the\n"
     "world's side, the last column and row of blocks are smaller."},
    {"--cluster-neighbourhood", Option::ClusterNeighbourhood, Section::Runs, "--cluster-neighbourhood N",
     "Which neighbours join a cluster of one group: moore (the 8 around,\n"
     "the default) or von-neumann (the 4 that share a side)."},

    {"--no-red-quadrant", Option::Switches, Section::Model, "--no-red-quadrant, --no-free-zone",
     "The same as --red-quadrant off, --free-zone off.", false},
    {"--no-free-zone", Option::Switches, Section::Model, "", "", false},
    {"--at", Option::At, Section::Model, "--at F:SETTING=VALUE",
     "After frame F the setting takes the value, from frame F+1 on; the\n"
     "random sequence goes on (repeatable, in the order of the frames).\n"
     "For the demands, move-rule, red-quadrant, free-zone,\n"
     "trials-per-frame and stop-when: --at 300:threshold=5.", false},
    {"--vary", Option::Vary, Section::Model, "--vary SETTING=V1,V2,...",
     "One set of runs per value of a setting (repeatable; outermost\n"
     "first); a range FROM-TO/STEP gives its values, both ends included:\n"
     "--vary density=0.5-0.9/0.1. Values that are lists are separated by ';':\n"
     "--vary group-shares='1,1;3,1'. --thresholds varies the threshold.", false},

    {"--image", Option::Image, Section::Files, "--image OUT.png", "Write the final world as a PNG, one pixel a cell."},
    {"--snapshot-every", Option::SnapshotEvery, Section::Files, "--snapshot-every N",
     "Also the world every N frames and at the last, as\n"
     "snapshots/run-NNNNNN/frame-NNNNNN.png beside --image (or --animation,\n"
     "or inside --out)."},
    {"--animation", Option::Animation, Section::Files, "--animation A.gif",
     "An animated GIF of the run: a picture every --snapshot-every frames\n"
     "(every frame without it) and the last, looping."},
    {"--measure-every", Option::MeasureEvery, Section::Files, "--measure-every N",
     "The tables (--stats, --plot, --out) keep every Nth frame's measures,\n"
     "and the last's; a row's moves are those since the row before."},
    {"--stats", Option::Stats, Section::Files, "--stats OUT.csv",
     "Write one CSV row of measures per frame (- for standard output)."},
    {"--plot", Option::Plot, Section::Files, "--plot OUT.svg", "Draw the per-frame measures as a chart (SVG)."},
    {"--summary", Option::Summary, Section::Files, "--summary OUT.csv",
     "Write one CSV row per run (- for standard output; a grid of runs\n"
     "prints it there when this is not given)."},

    {"--out", Option::Out, Section::Folder, "--out DIR",
     "Write each run's per-frame measures to DIR/runs/ as it finishes\n"
     "and, once every run is there, DIR/summary.csv, DIR/frames.csv and\n"
     "DIR/metadata.json describing the experiment. The same command\n"
     "again skips the runs already complete. With it, --image puts each\n"
     "run's final world in DIR/worlds/run-NNNNNN.png, --animation its GIF in\n"
     "DIR/animations/run-NNNNNN.gif, and snapshots go in DIR/snapshots/."},
    {"--shard", Option::ShardOption, Section::Folder, "--shard I/N",
     "Do only the I-th of N slices of the runs (1 <= I <= N). Without\n"
     "it, a Slurm array task or an MPI rank takes its slice itself."},
    {"merge", Option::Merge, Section::Folder, "merge DIR...",
     "Join the shards' folders into one summary.csv and frames.csv\n"
     "(in the first folder, or --out DIR), checking that every run of\n"
     "the grid is there exactly once.", false},
    {"report", Option::Report, Section::Folder, "report DIR",
     "Sum up the folder's runs in DIR/report/: aggregate.csv (mean, sd and\n"
     "95% interval of every final measure over the seeds, for each\n"
     "combination of the varied settings), SVG figures and index.html.\n"
     "A grid not yet complete is reported with the runs it has.", false},
};

// What the help says before, between and after the options.
const char* const HelpHead =
    "Usage: vellorin-batch (--seed S | --seeds LIST | --fill-seed A --run-seed B) [options]\n"
    "       vellorin-batch merge DIR... [--out DIR]\n"
    "       vellorin-batch report DIR\n"
    "\n"
    "Runs the Vellorin segregation model without a window: Fill World, then Run, with the\n"
    "clock reading the seed, Render Each Change off, for the given number of frames. Several\n"
    "seeds, thresholds or maps make a grid of runs: maps (or thresholds) outermost, seeds\n"
    "innermost, numbered from 1 in that order.\n";
struct SectionText {
  Section section;
  const char* title;
  const char* after;
};
const SectionText Sections[] = {
    {Section::Runs, "Runs:", ""},
    {Section::Model, "Model settings (today's model by default):", ""},
    {Section::Files, "Results in files of your naming:",
     "  With several runs every output but the summary gets one file per run: world.png\n"
     "  becomes world-seed7.png (world-t3-seed7.png, world-map2-seed7.png).\n"},
    {Section::Folder, "Results in an experiment folder:", ""},
};
const char* const HelpTail =
    "Every CSV row starts with its run's parameters: run, seed, run_seed, threshold (empty\n"
    "with a map), map, map_sha256. Every file is written whole or not at all; an existing\n"
    "device or FIFO is written into, never replaced. Errors give one line and exit status 2.\n"
    "--help prints this, --version the version and the source commit, --settings-table every\n"
    "model setting as JSON (name, kind, label, bounds, default, choices), for other front ends.\n"
    "\n"
    "Examples:\n"
    "  vellorin-batch --seed 42 --frames 200 --threshold 3 --image world.png --plot chart.svg\n"
    "  vellorin-batch --seeds 1-100 --thresholds 0-7 --out sweep\n"
    "  vellorin-batch --seed 42 --frames 300 --threshold 3 --animation run.gif --snapshot-every 10\n"
    "  vellorin-batch merge sweep\n";

constexpr std::size_t HelpColumn = 23;  // where an option's help starts

// "  --option VALUE       help", the help's further lines under its first; an option too
// long for the column has its help on the lines below.
std::string HelpRow(std::string_view shown, std::string_view help) {
  std::string row = "  " + std::string(shown);
  const std::string indent(HelpColumn, ' ');
  if (row.size() < HelpColumn) row.resize(HelpColumn, ' ');
  else row += "\n" + indent;
  for (std::size_t start = 0;;) {
    const std::size_t end = help.find('\n', start);
    row += std::string(help.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) return row;
    row += indent;
    start = end + 1;
  }
}

// A setting of the settings table, as the help shows it.
std::string SettingRow(const SettingInfo& setting) {
  std::string option = "  --" + setting.name + " V";
  option.resize(std::max<std::size_t>(option.size() + 1, HelpColumn), ' ');
  const std::string values = setting.range + " (default " + DefaultText(setting) + ").";
  const std::string line = option + setting.meaning + ": " + values;
  return line.size() <= 90 ? line + "\n" : option + setting.meaning + ":\n" + std::string(HelpColumn, ' ') + values + "\n";
}

// The help, made from the options' table and the settings table.
std::string HelpText() {
  std::string text = HelpHead;
  for (const SectionText& section : Sections) {
    text += "\n" + std::string(section.title) + "\n";
    if (section.section == Section::Model)
      for (const SettingInfo& setting : SettingsTable())
        if (setting.name != "threshold") text += SettingRow(setting);  // a grid axis, with the runs
    for (const RunnerOption& option : RunnerOptions)
      if (option.section == section.section && !option.shown.empty()) text += HelpRow(option.shown, option.help);
    text += section.after;
  }
  return text + "\n" + HelpTail;
}

// The options read as --name VALUE pairs.
const std::map<std::string, Option, std::less<>> Options = [] {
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
    if (argument.rfind("--", 0) != 0 || argument == "--") {
      if (positional == nullptr) return "unexpected argument: " + argument;
      positional->push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto option = known.find(name);
    if (option == known.end()) return "unknown option: " + name;
    if (values.count(option->second)) return name + " is given more than once";
    if (equals != std::string::npos) {
      values[option->second] = argument.substr(equals + 1);
    } else {
      if (i + 1 >= arguments.size()) return name + " needs a value";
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
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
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
    const std::size_t split = value.find('=');
    const std::string varied = value.substr(0, split);
    if (split == std::string::npos || !FindSetting(varied))
      return "--vary takes SETTING=V1,V2,... with a model setting, not '" + value + "'";
    if (!FindSetting(varied)->mayVary) return "the threshold is varied with --thresholds";
    VaryAxis axis{varied, {}};
    const std::string list = value.substr(split + 1);
    const bool listValued = FindSetting(varied)->PerGroup() || list.find(';') != std::string::npos;
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(listValued ? ';' : ',', start)) != std::string::npos; start = end + 1)
      items.push_back(list.substr(start, end - start));
    items.push_back(list.substr(start));
    for (const std::string& item : items) {
      if (listValued || !IsRange(item)) axis.values.push_back(item);
      else if (std::string why = ExpandRange(item, axis.values); !why.empty()) return "--vary " + varied + ": " + why;
    }
    for (std::size_t a = 0; a < axis.values.size(); ++a)
      for (std::size_t b = 0; b < a; ++b)
        if (axis.values[a] == axis.values[b]) return "--vary " + varied + " names " + axis.values[a] + " more than once";
    options.vary.push_back(std::move(axis));
  }
  if (std::string why = TakeSettingArguments(rest, options.model, false); !why.empty()) return why;
  for (const VaryAxis& axis : options.vary) {
    for (const auto& [name, value] : options.model)
      if (name == axis.setting) return name + " is given both as an option and in --vary";
    for (const VaryAxis& other : options.vary)
      if (&other != &axis && other.setting == axis.setting) return "--vary names " + axis.setting + " more than once";
  }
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
    start = comma + 1;
    Demand demand;
    if (IsRange(item)) {
      std::vector<std::string> values;
      if (std::string why = ExpandRange(item, values); !why.empty()) return "--thresholds: " + why;
      for (const std::string& value : values) {
        if (std::string why = ReadDemand(value, demand); !why.empty()) return "--thresholds: " + value + ": " + why;
        thresholds.push_back(WriteDemand(demand));
      }
    } else if (item.find('-') != std::string::npos && item.find('%') == std::string::npos) {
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
  merge.outDir = values.count(Option::Out) ? values[Option::Out] : merge.folders.front();
  if (merge.outDir.empty()) {
    result.error = "--out needs a folder name, not an empty one";
    return result;
  }
  result.merge = merge;
  return result;
}

std::vector<std::string> SplitOnCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::optional<std::vector<long long>> ParseNumberList(const std::string& text, long long low, long long high,
                                                      std::size_t limit) {
  std::vector<long long> numbers;
  for (const std::string& item : SplitOnCommas(text)) {
    const std::size_t dash = item.find('-');
    if (dash != std::string::npos && item.find('-', dash + 1) != std::string::npos) return std::nullopt;
    const auto first = ParseWhole(std::string_view(item).substr(0, dash), low, high);
    const auto last = dash == std::string::npos ? first : ParseWhole(std::string_view(item).substr(dash + 1), low, high);
    if (!first || !last || *last < *first) return std::nullopt;
    if (std::size_t(*last - *first) >= limit - numbers.size()) return std::nullopt;
    for (long long n = *first; n <= *last; ++n) numbers.push_back(n);
  }
  return numbers;
}

std::string PathForRun(const std::string& path, const BatchOptions& options, const RunSpec& run) {
  if (!options.IsSweep()) return path;
  std::string tag;
  for (const VaryAxis& axis : options.vary)
    if (axis.values.size() > 1) tag += "-" + axis.setting + FindSetting(axis.setting)->write(run.settings);
  if (run.map && options.mapPaths.size() > 1) tag += "-map" + std::to_string(*run.map + 1);
  if (!run.map && options.thresholds.size() > 1) tag += "-t" + run.threshold;
  tag += "-seed" + std::to_string(run.seed);
  const std::size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  const std::size_t dot = path.find('.', nameStart);
  const std::size_t stemEnd = (dot == std::string::npos || dot == nameStart) ? path.size() : dot;
  return path.substr(0, stemEnd) + tag + path.substr(stemEnd);
}

bool IsRunnerOption(std::string_view name) {
  for (const RunnerOption& row : RunnerOptions)
    if (!row.name.empty() && row.name == name) return true;
  for (const SettingInfo& setting : SettingsTable())
    if (name == "--" + setting.name || (setting.kind == SettingKind::Switch && name == "--no-" + setting.name)) return true;
  return false;
}

ParseResult ParseBatchOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  auto fail = [&result](const std::string& why) {
    result.error = why;
    return result;
  };
  for (const std::string& argument : arguments)
    if (argument == "-h" || argument == "--help") {
      result.message = HelpText();
      return result;
    } else if (argument == "--settings-table") {
      result.message = SettingsTableJson() + "\n";
      return result;
    } else if (argument == "--version") {
      result.message = std::string("vellorin-batch ") + VELLORIN_VERSION + " (source commit " + VELLORIN_SOURCE_COMMIT + ")\n";
      return result;
    }
  if (!arguments.empty() && arguments.front() == "merge") return ParseMerge(arguments);
  if (!arguments.empty() && arguments.front() == "report") {
    if (arguments.size() != 2 || arguments[1].empty() || arguments[1].rfind("--", 0) == 0)
      return fail("report takes one experiment folder: vellorin-batch report DIR");
    result.report = arguments[1];
    return result;
  }

  BatchOptions options;
  std::vector<std::string> remaining = arguments;
  if (std::string error = TakeModelOptions(remaining, options); !error.empty()) return fail(error);
  std::map<Option, std::string> values;
  if (std::string error = ReadPairs(remaining, 0, Options, values, nullptr); !error.empty()) return fail(error);
  auto given = [&](Option o) { return values.count(o) > 0; };
  auto value = [&](Option o, const std::string& fallback = {}) { return given(o) ? values[o] : fallback; };

  options.arguments = arguments;
  if (given(Option::World)) {
    // A saved world takes Fill World's place: the seeds are Run's alone.
    options.worldPath = value(Option::World);
    if (options.worldPath.empty()) return fail("--world needs a file name, not an empty one");
    if (given(Option::FillSeed)) return fail("--world takes Fill World's place: --fill-seed has nothing to seed");
    if (given(Option::RunSeed)) {
      if (given(Option::Seed) || given(Option::Seeds)) return fail("give one of --seed S, --seeds LIST or --run-seed B");
      values[Option::Seed] = value(Option::RunSeed);
      values.erase(Option::RunSeed);
    }
  }
  const bool separateSeeds = given(Option::FillSeed) || given(Option::RunSeed);
  if (int(given(Option::Seed)) + int(given(Option::Seeds)) + int(separateSeeds) != 1)
    return fail("give one of --seed S, --seeds LIST, or --fill-seed A with --run-seed B");
  if (separateSeeds && !(given(Option::FillSeed) && given(Option::RunSeed)))
    return fail("--fill-seed and --run-seed go together");
  const RunOption& seedRow = RunOptionNamed("seed");
  auto seedOf = [&](Option option, const char* name) -> std::optional<std::uint32_t> {
    const auto seed = ParseWhole(value(option), seedRow.lowest, seedRow.highest);
    if (!seed) result.error = seedRow.Refusal(name, value(option));
    return seed ? std::optional<std::uint32_t>(std::uint32_t(*seed)) : std::nullopt;
  };
  if (given(Option::Seed) || separateSeeds) {
    const auto fillSeed = given(Option::Seed) ? seedOf(Option::Seed, "--seed") : seedOf(Option::FillSeed, "--fill-seed");
    if (!fillSeed) return result;
    options.seeds = {*fillSeed};
    if (separateSeeds) {
      options.runSeed = seedOf(Option::RunSeed, "--run-seed");
      if (!options.runSeed) return result;
    }
  } else {
    const auto list = ParseNumberList(value(Option::Seeds), seedRow.lowest, seedRow.highest, MaxSeeds);
    if (!list)
      return fail("--seeds must be seeds " + std::to_string(seedRow.lowest) + ".." + std::to_string(seedRow.highest) +
                  " or ranges A-B, separated by commas, at most " +
                  std::to_string(MaxSeeds) + " in all, not '" + value(Option::Seeds) + "'");
    options.seeds.assign(list->begin(), list->end());
  }

  const auto frames = ParseWhole(value(Option::Frames, "999"), 1, MaxRunnerFrames);
  if (!frames) return fail("--frames must be a whole number from 1 to 1000000, not '" + value(Option::Frames) + "'");
  options.frames = int(*frames);

  if (given(Option::Threshold) && given(Option::Thresholds)) return fail("give --threshold or --thresholds, not both");
  if (given(Option::Thresholds)) {
    std::vector<std::string> list;
    if (std::string why = ParseThresholds(value(Option::Thresholds), list); !why.empty()) return fail(why);
    options.thresholds = list;
  } else {
    Demand demand;
    if (std::string why = ReadDemand(value(Option::Threshold, "0"), demand); !why.empty())
      return fail("--threshold: " + why);
    options.thresholds = {WriteDemand(demand)};
  }
  const bool perGroup = std::any_of(options.model.begin(), options.model.end(), [](const auto& given) {
    return given.first == "group-thresholds";
  }) || std::any_of(options.vary.begin(), options.vary.end(), [](const VaryAxis& axis) {
    return axis.setting == "group-thresholds";
  });
  if (perGroup && (given(Option::Threshold) || given(Option::Thresholds)))
    return fail("give --threshold(s) or --group-thresholds, not both");
  if (perGroup) options.thresholds.clear();

  if (given(Option::Map) && given(Option::Maps)) return fail("give --map or --maps, not both");
  if (given(Option::Map)) options.mapPaths = {value(Option::Map)};
  if (given(Option::Maps)) options.mapPaths = SplitOnCommas(value(Option::Maps));
  for (const std::string& map : options.mapPaths) {
    if (map.empty()) return fail("--map and --maps need file names, not empty ones");
    if (map == "-") return fail("pictures are files: '-' (standard input) cannot be a map");
  }
  if (!options.mapPaths.empty() && (given(Option::Threshold) || given(Option::Thresholds) || perGroup))
    return fail("a map sets every cell's threshold: give --threshold(s) or --map(s), not both");
  if (!options.mapPaths.empty()) {
    options.thresholds.clear();
    for (const auto& [name, text] : options.model)
      if (name == "threshold-spread") {
        ModelSettings spread;
        FindSetting(name)->read(text, spread);  // a bad value is refused below with its reason
        if (std::string why = ThresholdMapProblem(spread); !why.empty()) return fail(why);
      }
    for (const VaryAxis& axis : options.vary)
      if (axis.setting == "threshold-spread") return fail(ThresholdMapProblem(ModelSettings{.thresholdSpread = Demand::Count(1)}));
  }

  {
    std::vector<std::string> sorted = options.thresholds;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      return fail("--thresholds names " + *twice + " more than once");
  }
  {
    std::vector<std::string> sorted = options.mapPaths;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      return fail("--maps names " + *twice + " more than once");
  }
  {
    std::vector<std::uint32_t> sorted = options.seeds;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      return fail("--seeds names seed " + std::to_string(*twice) + " more than once");
  }
  {
    double runs = double(options.seeds.size()) * double(std::max<std::size_t>(1, options.mapPaths.size() + options.thresholds.size()));
    for (const VaryAxis& axis : options.vary) runs *= double(axis.values.size());
    if (runs > double(MaxRuns)) return fail("more than " + std::to_string(MaxRuns) + " runs in one grid");
  }
  if (given(Option::BlockSide)) {
    const auto side = ParseWhole(value(Option::BlockSide), 1, MaxSide);
    if (!side) return fail("--block-side must be a whole number of cells, not '" + value(Option::BlockSide) + "'");
    options.blockSide = int(*side);
  }
  if (given(Option::ClusterNeighbourhood)) {
    const std::string joining = value(Option::ClusterNeighbourhood);
    if (joining != "moore" && joining != "von-neumann")
      return fail("--cluster-neighbourhood must be moore or von-neumann, not '" + joining + "'");
    options.clusterNeighbourhood = joining == "moore" ? Neighbourhood::Moore : Neighbourhood::VonNeumann;
  }
  // Every model of the grid must be one: each combination of varied values and thresholds.
  if (std::string why = CheckModels(options); !why.empty()) return fail(why);

  options.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  if (given(Option::Jobs)) {
    const RunOption& jobsRow = RunOptionNamed("jobs");
    const auto jobs = ParseWhole(value(Option::Jobs), jobsRow.lowest, jobsRow.highest);
    if (!jobs) return fail(jobsRow.Refusal("--jobs", value(Option::Jobs)));
    options.jobs = int(*jobs);
  }



  const std::tuple<const char*, Option, std::string*> paths[] = {{"--image", Option::Image, &options.imagePath},
                                                                  {"--stats", Option::Stats, &options.statsPath},
                                                                  {"--plot", Option::Plot, &options.plotPath},
                                                                  {"--summary", Option::Summary, &options.summaryPath},
                                                                  {"--out", Option::Out, &options.outDir},
                                                                  {"--animation", Option::Animation, &options.animationPath}};
  for (const auto& [name, option, path] : paths) {
    if (!given(option)) continue;
    *path = value(option);
    if (path->empty()) return fail(std::string(name) + " needs a file name, not an empty one");
  }
  for (const std::string* picture : {&options.imagePath, &options.plotPath, &options.outDir, &options.animationPath})
    if (*picture == "-") return fail("'-' (standard output) is only for --stats and --summary");
  if (options.IsSweep() && options.statsPath == "-")
    return fail("--stats - cannot hold one file per run: give a file name");

  for (const auto& [name, option, every] : {std::tuple{"--snapshot-every", Option::SnapshotEvery, &options.snapshotEvery},
                                            std::tuple{"--measure-every", Option::MeasureEvery, &options.measureEvery}}) {
    if (!given(option)) continue;
    const auto n = ParseWhole(value(option), 1, MaxRunFrames);
    if (!n) return fail(std::string(name) + " must be a whole number of frames from 1 to 1000000, not '" + value(option) + "'");
    *every = int(*n);
  }
  auto endsWith = [](const std::string& name, std::string_view ending) {
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  };
  if (!options.animationPath.empty() && !endsWith(options.animationPath, ".gif"))
    return fail("--animation writes a GIF: give a name ending in .gif, not '" + options.animationPath + "'");
  // Charts are drawn as SVG here, with no toolkit; the window's File > Save Chart... also makes PNG.
  if (!options.plotPath.empty() && !endsWith(options.plotPath, ".svg"))
    return fail("--plot draws the chart as SVG: give a name ending in .svg, not '" + options.plotPath +
                "' (for a PNG, open the SVG in any browser or use the window's Save Chart)");
  if (options.snapshotEvery > 0 && options.imagePath.empty() && options.animationPath.empty() && options.outDir.empty())
    return fail("--snapshot-every writes beside --image or --animation, or into --out: give one of them");

  const bool namedFiles = !options.imagePath.empty() || !options.statsPath.empty() || !options.plotPath.empty() ||
                          !options.summaryPath.empty() || !options.animationPath.empty();
  // With --out, pictures go into the folder by run number; --image and --animation only ask for them.
  if (!options.outDir.empty() && (!options.statsPath.empty() || !options.plotPath.empty() || !options.summaryPath.empty()))
    return fail("with --out every table goes into the folder: leave out --stats, --plot and --summary");
  if (given(Option::ShardOption)) {
    if (options.outDir.empty()) return fail("--shard needs --out: the shards' folders are merged afterwards");
    options.shard = ParseShard(value(Option::ShardOption));
    if (!options.shard) return fail("--shard must be I/N with 1 <= I <= N, not '" + value(Option::ShardOption) + "'");
  }
  if (!namedFiles && options.outDir.empty() && !options.IsSweep() && options.snapshotEvery == 0)
    return fail("nothing to write: give --image, --stats, --plot, --summary or --out");
  result.options = options;
  return result;
}

}  // namespace vellorin::experiments
