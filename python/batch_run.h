// SPDX-License-Identifier: Apache-2.0
#pragma once

// Grids of runs from Python in the shape Mesa's users know: a dict of parameters (a list is
// an axis, a single value fixed) and the seeds, run on threads with the GIL released, the
// summary back as a DataFrame with the columns and numbers of vellorin-batch's summary.csv.
#include <pybind11/pybind11.h>

#include <atomic>
#include <thread>

#include "analysis/model_measures.h"
#include "core/run_options.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "core/settings_table.h"
#include "core/usable_cores.h"
#include "experiments/batch_options.h"
#include "experiments/grid.h"
#include "experiments/experiment.h"
#include "experiments/interrupt.h"
#include "experiments/metadata.h"
#include "experiments/maps.h"
#include "experiments/run_into_folder.h"
#include "output/result_tables.h"
#include "python/conversions.h"

namespace vellorin::python {

namespace py = pybind11;

// A setting of the grid: fixed (one value) or an axis (several), as the settings table reads them.
struct GridSetting {
  // Spelled with hyphens, as in "move-rule", not with Python's underscores.
  std::string name;  // the settings table's
  std::vector<std::string> values;
  // Not the same as having several values: a list of one is still an axis, so it goes out as
  // --vary and is named in error messages.
  bool axis = false;
};

// The runner's words for this grid (the command that makes the same folder): each axis a
// --vary (--thresholds for the threshold), each fixed value its own option.
inline std::vector<std::string> RunnerWords(const std::vector<GridSetting>& settings, const std::vector<std::uint32_t>& seeds,
                                            int frames, const py::object& stopWhen, int jobs, int blockSide,
                                            const std::string& clusterNeighbourhood,
                                            const output::MeasureChoice& measures, const std::string& out) {
  std::vector<std::string> words;
  for (const GridSetting& setting : settings) {
    const bool listValued = FindSetting(setting.name)->PerGroup();
    if (!setting.axis) {
      words.push_back(std::string("--").append(setting.name));
      words.push_back(setting.values.front());
      continue;
    }
    std::string values;
    for (const std::string& value : setting.values) {
      if (!values.empty()) values += listValued ? ';' : ',';
      values += value;
    }
    if (setting.name == "threshold") words.insert(words.end(), {"--thresholds", values});
    else words.insert(words.end(), {"--vary", std::string(setting.name).append("=").append(values)});
  }
  std::string seedList;
  for (const std::uint32_t seed : seeds) {
    if (!seedList.empty()) seedList += ',';
    seedList += std::to_string(seed);
  }
  words.insert(words.end(), {"--seeds", seedList, "--frames", std::to_string(frames), "--jobs", std::to_string(jobs),
                             "--block-side", std::to_string(blockSide), "--cluster-neighbourhood", clusterNeighbourhood});
  if (!stopWhen.is_none()) words.insert(words.end(), {"--stop-when", SettingText(stopWhen, "stop_when")});
  if (!measures.names.empty()) {
    std::string list;
    for (const std::string& name : measures.names) list += (list.empty() ? "" : ",") + name;
    words.insert(words.end(), {"--measures", list});
  }
  words.insert(words.end(), {"--out", out});
  return words;
}

// A study's options beyond the grid, as the runner's words: seeds_until ("like_share:0.01"
// or (measure, half width)), equilibrium_window, block_sides and checkpoint_every.
inline std::vector<std::string> StudyWords(const py::object& seedsUntil, const py::object& window, const py::object& blockSides,
                                           const py::object& checkpointEvery) {
  std::vector<std::string> words;
  if (!seedsUntil.is_none()) {
    std::string text;
    if (py::isinstance<py::tuple>(seedsUntil) && py::len(seedsUntil) == 2)
      text = py::str(seedsUntil.cast<py::tuple>()[0]).cast<std::string>() + ":" +
             py::repr(py::float_(seedsUntil.cast<py::tuple>()[1])).cast<std::string>();
    else
      text = py::str(seedsUntil).cast<std::string>();
    words.insert(words.end(), {"--seeds-until", text});
  }
  if (!window.is_none()) words.insert(words.end(), {"--equilibrium-window", std::to_string(WholeNumber(window, "equilibrium_window", 1, MaxRunFrames))});
  if (!blockSides.is_none()) {
    std::string list;
    for (const py::handle side : blockSides) list += (list.empty() ? "" : ",") + std::to_string(WholeNumber(py::reinterpret_borrow<py::object>(side), "block_sides", 1, MaxSide));
    words.insert(words.end(), {"--block-sides", list});
  }
  if (!checkpointEvery.is_none())
    words.insert(words.end(), {"--checkpoint-every", std::to_string(WholeNumber(checkpointEvery, "checkpoint_every", 1, MaxRunFrames))});
  return words;
}

// The grid's options from the runner's words with a study's own added, as the runner reads them.
inline experiments::BatchOptions WithStudyWords(std::vector<std::string> words, const std::vector<std::string>& study) {
  words.insert(words.end() - 2, study.begin(), study.end());  // before --out DIR
  const experiments::ParseResult parsed = experiments::ParseBatchOptions(words);
  if (!parsed.options) throw py::value_error(parsed.error);
  return *parsed.options;
}

// The runner's summary as a DataFrame of values as they mean (vellorin._typed).
inline py::object SummaryFrame(const py::object& csvSource) {
  return py::module_::import("vellorin").attr("_typed")(py::module_::import("pandas").attr("read_csv")(
      csvSource, py::arg("keep_default_na") = false, py::arg("na_values") = py::make_tuple("")));
}

// The grid as the runner's parser would make it of the runner's words for it: the same
// experiment, built from the keywords directly (their checks are batch_run's own, in its
// words), with those words kept as the folder's record of the command.
inline experiments::BatchOptions GridOptions(const std::vector<GridSetting>& settings, const std::vector<std::uint32_t>& seeds,
                                             int frames, const py::object& stopWhen, int jobs, int threads, int blockSide,
                                             const std::string& clusterNeighbourhood,
                                             const output::MeasureChoice& measures, const std::string& out) {
  experiments::BatchOptions options;
  options.seeds = seeds;
  options.frames = frames;
  options.thresholds.clear();
  for (const GridSetting& setting : settings) {
    if (setting.name == "threshold") {
      for (const std::string& value : setting.values) {
        Demand demand;
        ReadDemand(value, demand);  // checked with every run's settings
        options.thresholds.push_back(WriteDemand(demand));
      }
    } else if (setting.axis) {
      options.vary.push_back({setting.name, setting.values});
    } else {
      options.model.emplace_back(setting.name, setting.values.front());
    }
  }
  if (!stopWhen.is_none()) options.model.emplace_back("stop-when", SettingText(stopWhen, "stop_when"));
  options.jobs = jobs;
  options.threads = threads;
  options.blockSide = blockSide;
  options.clusterNeighbourhood = clusterNeighbourhood == "moore" ? Neighbourhood::Moore : Neighbourhood::VonNeumann;
  options.outDir = out;
  options.measures = measures;
  options.arguments = RunnerWords(settings, seeds, frames, stopWhen, jobs, blockSide, clusterNeighbourhood, measures, out);
  return options;
}

// The grid into an experiment folder by the runner's own code: the folder is the one
// `vellorin-batch WORDS` writes, resumed the same way, and its summary.csv is returned.
// A study's own measures, reporters={"name": function}: each function takes the world (a
// read-only array [y, x]) and returns a number, on the frames the tables keep. Their names
// and source texts go into the grid; they run in this process, the GIL taken for each call.
inline void AttachReporters(experiments::BatchOptions& options, const py::object& reporters) {
  if (reporters.is_none()) return;
  if (!py::isinstance<py::dict>(reporters))
    throw py::type_error("reporters: give a dict of names to functions, such as {\"mine\": my_measure}");
  // The functions die with the last copy of the options, perhaps on a thread without the GIL.
  std::shared_ptr<std::vector<py::object>> functions(new std::vector<py::object>, [](std::vector<py::object>* held) {
    py::gil_scoped_acquire python;
    delete held;
  });
  const py::module_ inspect = py::module_::import("inspect");
  for (const auto& [key, function] : reporters.cast<py::dict>()) {
    const std::string name = py::str(key).cast<std::string>();
    if (std::string why = experiments::ReporterNameProblem(name); !why.empty()) throw py::value_error("reporters: " + why);
    if (!PyCallable_Check(function.ptr()))
      throw py::type_error("reporters: " + name + " must be a function of the world, not " + py::repr(function).cast<std::string>());
    std::string source;
    try {
      source = inspect.attr("getsource")(function).cast<std::string>();
    } catch (const py::error_already_set&) {
      source = py::repr(function).cast<std::string>();  // a built-in, or made where no file holds it
    }
    options.reporters.emplace_back(name, source);
    functions->push_back(py::reinterpret_borrow<py::object>(function));
  }
  const std::vector<std::pair<std::string, std::string>> named = options.reporters;
  options.report = [functions, named](const Model& world, std::vector<double>& values) -> std::string {
    const int width = world.Settings().width, height = world.Settings().height;
    std::vector<std::uint8_t> columns(std::size_t(width) * std::size_t(height));
    world.CopyColumns(columns.data());
    py::gil_scoped_acquire python;
    py::array_t<std::uint8_t> array({py::ssize_t(height), py::ssize_t(width)});
    auto cells = array.mutable_unchecked<2>();
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) cells(y, x) = columns[std::size_t(x) * std::size_t(height) + std::size_t(y)];
    array.attr("setflags")(py::arg("write") = false);
    for (std::size_t r = 0; r < functions->size(); ++r) {
      try {
        const py::object value = (*functions)[r](array);
        values.push_back(py::float_(value).cast<double>());
      } catch (py::error_already_set& error) {
        return "reporter " + named[r].first + " failed: " + error.what();
      }
    }
    return {};
  };
}

inline py::object BatchRunIntoFolder(experiments::BatchOptions options, const py::object& reporters = py::none()) {
  AttachReporters(options, reporters);
  if (std::string why = experiments::CheckModels(options); !why.empty()) throw py::value_error(why);
  experiments::RunInputs inputs;
  if (std::string error = experiments::LoadInputs(options, inputs); !error.empty()) throw py::value_error(error);
  experiments::FolderRunEnd end;
  {
    py::gil_scoped_release released;
    experiments::InterruptsNoted noted;  // Ctrl-C ends it as it ends the runner: resumable
    end = experiments::RunIntoFolder(options, inputs, "vellorin.batch_run", false);
  }
  if (end.signal != 0) {
    PyErr_SetString(PyExc_KeyboardInterrupt, end.interrupted.c_str());
    throw py::error_already_set();
  }
  if (!end.error.empty()) throw py::value_error(end.error);
  return SummaryFrame(py::module_::import("os").attr("path").attr("join")(options.outDir, "summary.csv"));
}

// Shard `index` of `count` of the grid the runner's `words` name, into its folder, one run at
// a time (the executor runs the shards side by side): empty, or why it failed.
inline std::string RunShard(const std::vector<std::string>& words, int index, int count) {
  const experiments::ParseResult parsed = experiments::ParseBatchOptions(words);
  if (!parsed.options) return parsed.error;
  experiments::BatchOptions options = *parsed.options;
  options.shard = experiments::Shard{index, count};
  options.jobs = 1;
  if (options.threads == 0) options.threads = 1;  // the shards run side by side
  experiments::RunInputs inputs;
  if (std::string error = experiments::LoadInputs(options, inputs); !error.empty()) return error;
  // The signals stay the host's (a worker's, or Python's own when the executor's threads are
  // this process's): Ctrl-C there stops the grid between shards, and a resume redoes the rest.
  py::gil_scoped_release released;
  return experiments::RunIntoFolder(options, inputs, "vellorin.batch_run", false).error;
}

// The folder's shards joined into its summary.csv and frames.csv, as `vellorin-batch merge`
// joins them: empty, or why not.
inline std::string MergeFolder(const std::string& folder, const std::vector<std::string>& words) {
  py::gil_scoped_release released;
  return experiments::MergeExperiment({folder}, folder,
                                      experiments::ClaimantJson(experiments::RunnerCommand(words), experiments::NowIso()));
}

// A sampling design's runs (vellorin-batch --design) by the runner's own words: a range is a
// pair (low, high), a list gives choices, a single value is fixed; listed points come as a
// DataFrame, written as the CSV file the folder's command names (OUT-points.csv beside it).
inline py::object DesignRun(const py::dict& parameters, const std::vector<std::uint32_t>& seeds, int frames,
                            const py::object& stopWhen, int jobs, int threads, int blockSide,
                            const std::string& clusterNeighbourhood, const output::MeasureChoice& measures,
                            const py::object& out, const py::object& executor, const py::object& design,
                            const py::object& samples, const py::object& designSeed, const py::object& points,
                            const py::object& reporters, const std::vector<std::string>& study) {
  const py::module_ os = py::module_::import("os");
  const bool scratch = out.is_none();
  const std::string folder = scratch ? py::module_::import("tempfile").attr("mkdtemp")(py::arg("prefix") = "vellorin-design-")
                                           .cast<std::string>() + "/study"
                                     : py::str(os.attr("fspath")(out)).cast<std::string>();
  std::vector<std::string> words;
  for (const auto& [key, value] : parameters) {
    std::string name = key.cast<std::string>();
    std::replace(name.begin(), name.end(), '_', '-');
    if (!FindSetting(name) || name == "stop-when")
      throw py::type_error("batch_run() has no parameter '" + key.cast<std::string>() + "'");
    const std::string keyName = key.cast<std::string>();
    const char* what = keyName.c_str();
    if (py::isinstance<py::tuple>(value) && py::len(value) == 2) {  // a range to sample
      const py::tuple range = value.cast<py::tuple>();
      words.insert(words.end(), {"--vary", name + "=" + SettingText(range[0], what) + "-" + SettingText(range[1], what)});
    } else if (IsListOfValues(value) && !FindSetting(name)->PerGroup()) {  // choices
      std::string list = name + "=";
      for (const py::handle item : value) {
        if (list.back() != '=') list += ',';
        list += SettingText(item, what);
      }
      words.insert(words.end(), {"--vary", list});
    } else {
      words.insert(words.end(), {"--" + name, SettingText(value, what)});
    }
  }
  if (!points.is_none()) {
    if (!design.is_none()) throw py::value_error("give design= or points=, not both");
    if (py::len(parameters) > 0 &&
        std::any_of(words.begin(), words.end(), [](const std::string& word) { return word == "--vary"; }))
      throw py::value_error("points= gives the designed settings: give the others as single values");
    const std::string file = folder + "-points.csv";
    points.attr("to_csv")(file, py::arg("index") = false);
    words.insert(words.end(), {"--design", "points:" + file});
  } else {
    const std::string kind = py::str(design).cast<std::string>();
    if (kind != "lhs") throw py::value_error("design must be 'lhs', not '" + kind + "'");
    if (samples.is_none()) throw py::value_error("design='lhs' needs samples=N, the points to draw");
    words.insert(words.end(), {"--design", "lhs:" + std::to_string(WholeNumber(samples, "samples", 1, 100'000)),
                               "--design-seed", std::to_string(WholeNumber(designSeed, "design_seed", 0, 4'294'967'295LL))});
  }
  // The grid's own words after the design's, as batch_run's grids have them.
  std::vector<std::string> rest = RunnerWords({}, seeds, frames, stopWhen, jobs, blockSide, clusterNeighbourhood, measures, folder);
  if (threads > 0) rest.insert(rest.end() - 2, {"--threads", std::to_string(threads)});
  rest.insert(rest.end() - 2, study.begin(), study.end());
  words.insert(words.end(), rest.begin(), rest.end());
  const experiments::ParseResult parsed = experiments::ParseBatchOptions(words);
  if (!parsed.options) throw py::value_error(parsed.error);
  if (!executor.is_none())
    return py::module_::import("vellorin").attr("_batch_run_on")(executor, words, folder, parsed.options->RunCount(), scratch);
  const py::object summary = BatchRunIntoFolder(*parsed.options, reporters);
  if (scratch) py::module_::import("shutil").attr("rmtree")(os.attr("path").attr("dirname")(folder));
  return summary;
}

inline py::object BatchRun(const py::dict& parameters, const py::object& seedsGiven, const py::object& framesGiven,
                           const py::object& stopWhen, const py::object& jobsGiven, int blockSide,
                           const std::string& clusterNeighbourhood,
                           const py::object& out, const py::object& measuresGiven, const py::object& executor,
                           const py::object& threadsGiven, const py::object& design, const py::object& samples,
                           const py::object& designSeed, const py::object& points, const py::object& reporters,
                           const py::object& seedsUntil, const py::object& window, const py::object& blockSides,
                           const py::object& checkpointEvery) {
  const int frames = int(WholeNumber(framesGiven, "frames", 1, MaxRunFrames));
  const std::vector<std::string> study = StudyWords(seedsUntil, window, blockSides, checkpointEvery);
  if (!reporters.is_none() && !executor.is_none())
    throw py::value_error("reporters run in this process, with its threads: give them without executor=");
  output::MeasureChoice measures;
  if (py::isinstance<py::str>(measuresGiven)) {
    measures.names.push_back(measuresGiven.cast<std::string>());
  } else if (!measuresGiven.is_none()) {
    for (const py::handle name : measuresGiven) {
      if (!py::isinstance<py::str>(name)) throw py::type_error("measures: give measures' names, as strings");
      measures.names.push_back(name.cast<std::string>());
    }
    if (measures.names.empty()) throw py::value_error("measures: give at least one measure, or None for all");
  }
  if (std::string why = output::MeasureChoiceProblem(measures.names); !why.empty())
    throw py::value_error("measures: " + why);
  std::vector<std::uint32_t> seeds;
  const RunOption& seedRow = RunOptionNamed("seed");
  for (const py::handle seed : seedsGiven)
    seeds.push_back(std::uint32_t(WholeNumber(seed, "a seed", seedRow.lowest, seedRow.highest)));
  if (seeds.empty()) throw py::value_error("seeds: give at least one seed");
  for (std::size_t i = 0; i < seeds.size(); ++i)
    if (std::find(seeds.begin(), seeds.begin() + std::ptrdiff_t(i), seeds[i]) != seeds.begin() + std::ptrdiff_t(i))
      throw py::value_error("seeds lists " + std::to_string(seeds[i]) + " more than once");
  // None: the cores this process may use, as the runner's default (at the call, not at import).
  const int jobs = jobsGiven.is_none() ? int(UsableCores()) : jobsGiven.cast<int>();
  if (const RunOption& jobsRow = RunOptionNamed("jobs"); !jobsRow.Holds(jobs))
    throw py::value_error(jobsRow.Refusal("jobs", std::to_string(jobs)));
  int threads = 0;  // None: the cores left over, once the runs are known
  if (!threadsGiven.is_none()) {
    const RunOption& threadsRow = RunOptionNamed("threads");
    threads = int(WholeNumber(threadsGiven, "threads", threadsRow.lowest, threadsRow.highest));
  }
  if (!design.is_none() || !points.is_none())
    return DesignRun(parameters, seeds, frames, stopWhen, jobs, threads, blockSide, clusterNeighbourhood, measures, out,
                     executor, design, samples, designSeed, points, reporters, study);

  // The runner's order: the seeds outermost, then the varied settings in the order given,
  // then the threshold.
  std::vector<GridSetting> settings;
  std::optional<GridSetting> threshold;
  for (const auto& [key, value] : parameters) {
    std::string name = key.cast<std::string>();
    std::replace(name.begin(), name.end(), '_', '-');
    if (!FindSetting(name) || name == "stop-when")
      throw py::type_error("batch_run() has no parameter '" + key.cast<std::string>() + "'" +
                           (name == "stop-when" ? ": give stop_when=" : ""));
    const bool listValued = FindSetting(name)->PerGroup();
    // Any iterable of values is an axis (a list, a range, a numpy array), as Mesa takes them.
    const bool isList = IsListOfValues(value);
    bool axis = isList;
    if (listValued && isList) {  // a list of lists is an axis; one list, a fixed value
      axis = false;
      for (const py::handle item : value) axis = axis || IsListOfValues(item);
    }
    GridSetting setting{name, {}, axis};
    if (axis)
      for (const py::handle item : value) setting.values.push_back(SettingText(item, key.cast<std::string>().c_str()));
    else
      setting.values.push_back(SettingText(value, key.cast<std::string>().c_str()));
    if (setting.values.empty()) throw py::value_error(key.cast<std::string>() + ": an axis needs at least one value");
    // Each point of an axis once (the same value twice is the same runs twice), compared as
    // the settings table reads them (0.5 and "0.50" are one value).
    std::vector<std::string> seen;
    for (const std::string& text : setting.values) {
      ModelSettings read;
      const SettingInfo& row = *FindSetting(name);
      const std::string value = !listValued && row.read(text, read).empty() ? row.write(read) : text;
      if (std::find(seen.begin(), seen.end(), value) != seen.end())
        throw py::value_error(key.cast<std::string>() + " lists " + text + " more than once");
      seen.push_back(value);
    }
    if (name == "threshold") threshold = std::move(setting);
    else settings.push_back(std::move(setting));
  }
  const bool perGroup = std::any_of(settings.begin(), settings.end(), [](const GridSetting& s) { return s.name == "group-thresholds"; });
  if (perGroup && threshold) throw py::value_error("give threshold or group_thresholds, not both");
  if (!threshold && !perGroup) threshold = GridSetting{"threshold", {"0"}, false};
  if (threshold) settings.push_back(*threshold);
  const StopRule stop = StopRuleOf(stopWhen);

  // Every run's settings, checked before any runs.
  std::size_t combinations = 1;
  for (const GridSetting& s : settings) combinations *= s.values.size();
  if (combinations * seeds.size() > 1'000'000) throw py::value_error("more than 1000000 runs in one grid");
  std::vector<output::RunSpec> combination;  // each combination's settings, the first seed's runs
  std::vector<std::size_t> at(settings.size(), 0);
  for (std::size_t c = 0; c < combinations; ++c) {
    std::vector<std::pair<std::string, std::string>> given;
    std::string demand;
    for (std::size_t i = 0; i < settings.size(); ++i) {
      given.emplace_back(settings[i].name, settings[i].values[at[i]]);
      if (settings[i].name == "threshold") demand = settings[i].values[at[i]];
    }
    ModelSettings model;
    if (std::string why = ReadSettings(given, model); !why.empty()) {
      std::string named;
      for (std::size_t i = 0; i < settings.size(); ++i)
        if (settings[i].axis) named += (named.empty() ? " (with " : ", ") + settings[i].name + "=" + settings[i].values[at[i]];
      throw py::value_error(why + (named.empty() ? "" : named + ")"));
    }
    model.stopWhen = stop;
    if (!demand.empty()) {
      Demand read;
      ReadDemand(demand, read);
      demand = WriteDemand(read);
    }
    output::RunSpec spec;
    spec.threshold = demand;
    spec.settings = model;
    combination.push_back(spec);
    for (std::size_t i = settings.size(); i-- > 0;) {  // the last setting varies fastest
      if (++at[i] < settings[i].values.size()) break;
      at[i] = 0;
    }
  }
  std::vector<output::RunSpec> runs;
  for (const std::uint32_t seed : seeds)
    for (output::RunSpec spec : combination) {
      spec.run = int(runs.size() + 1);
      spec.seed = spec.runSeed = seed;
      runs.push_back(spec);
    }
  analysis::ModelMeasureSettings measuring =
      MeasuringOf(blockSide, clusterNeighbourhood, runs.front().settings.width, runs.front().settings.height);
  measuring.clusters = measures.NeedsClusters();
  for (const output::RunSpec& spec : runs)
    if (std::string why = analysis::BlockSideProblem(blockSide, spec.settings.width, spec.settings.height); !why.empty())
      throw py::value_error("block_side: " + why);
  if (!executor.is_none()) {
    // On the executor's workers, a shard each, into the folder (a scratch one without out=),
    // merged here: the folder the runner's shards and merge would make.
    const py::module_ os = py::module_::import("os");
    const bool scratch = out.is_none();
    const std::string folder = scratch ? py::module_::import("tempfile").attr("mkdtemp")(py::arg("prefix") = "vellorin-grid-")
                                             .cast<std::string>()
                                       : py::str(os.attr("fspath")(out)).cast<std::string>();
    const experiments::BatchOptions options =
        GridOptions(settings, seeds, frames, stopWhen, jobs, threads, blockSide, clusterNeighbourhood, measures, folder);
    std::vector<std::string> words = options.arguments;
    words.insert(words.end() - 2, study.begin(), study.end());
    if (threads > 0) words.insert(words.end(), {"--threads", std::to_string(threads)});
    return py::module_::import("vellorin").attr("_batch_run_on")(executor, words, folder, runs.size(), scratch);
  }
  // The grid's options, with the study's own when it has any (read as the runner reads them).
  auto optionsFor = [&](const std::string& folder) {
    experiments::BatchOptions options =
        GridOptions(settings, seeds, frames, stopWhen, jobs, threads, blockSide, clusterNeighbourhood, measures, folder);
    if (study.empty()) return options;
    experiments::BatchOptions read = WithStudyWords(options.arguments, study);
    read.threads = threads;
    return read;
  };
  if (!out.is_none()) return BatchRunIntoFolder(optionsFor(py::str(py::module_::import("os").attr("fspath")(out)).cast<std::string>()), reporters);
  if (!reporters.is_none() || !study.empty()) {
    // A study's own measures and options go through a scratch folder, whose summary is returned.
    const std::string folder =
        py::module_::import("tempfile").attr("mkdtemp")(py::arg("prefix") = "vellorin-grid-").cast<std::string>() + "/grid";
    const py::object summary = BatchRunIntoFolder(optionsFor(folder), reporters);
    py::module_::import("shutil").attr("rmtree")(py::module_::import("os").attr("path").attr("dirname")(folder));
    return summary;
  }

  if (threads == 0) threads = experiments::ThreadsLeftOver(jobs, runs.size());
  std::vector<std::string> rows(runs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopAll{false};
  auto runOne = [&](std::size_t i) {
    const output::RunSpec& spec = runs[i];
    Model model(spec.settings);
    model.UseThreads(threads);
    model.Fill(spec.seed);
    model.Seed(spec.runSeed);
    std::uint64_t totalMoves = 0;
    int framesRun = 0;
    AfterEachFrame observer([&](const FrameDone& done, const Model&) {
      totalMoves += done.moves;
      return !stopAll;
    });
    const RunEnd end = RunToEnd(model, {frames, {}}, observer, &framesRun);
    const analysis::Measures final = analysis::MeasureModel(model, measuring);
    rows[i] = output::SummaryRow(output::ParameterFields(spec, nullptr), frames, framesRun, totalMoves, final,
                                 output::EndReasonName(end, model.Settings().stopWhen), measures);
  };
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min<int>(jobs, int(runs.size())); ++t)
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < runs.size() && !stopAll; i = next++) runOne(i);
      });
    // This thread runs too, and looks for Ctrl-C after each of its runs.
    for (std::size_t i = next++; i < runs.size() && !stopAll; i = next++) {
      runOne(i);
      py::gil_scoped_acquire python;
      if (PyErr_CheckSignals() != 0) interrupted = stopAll = true;
    }
    for (std::thread& thread : pool) thread.join();
  }
  if (interrupted) throw py::error_already_set();
  std::string table = output::SummaryHeader();
  for (const std::string& row : rows) table += row;
  return SummaryFrame(py::module_::import("io").attr("StringIO")(table));
}

}  // namespace vellorin::python
