// SPDX-License-Identifier: Apache-2.0
// The `vellorin` Python module: the exact core, the measures and the bitmap loader, with
// worlds and maps as numpy arrays indexed [y, x] and runs as pandas data frames.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <ctime>
#include <unistd.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "analysis/statistics.h"
#include "bitmap/bitmap_operations.h"
#include "core/run_options.h"
#include "core/memory_budget.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "core/settings_table.h"
#include "core/usable_cores.h"
#include "output/gif_animation.h"
#include "python/conversions.h"
#include "experiments/verify.h"
#include "python/batch_run.h"
#include "python/simulation.h"

namespace py = pybind11;
using namespace vellorin;

namespace {

using namespace vellorin::python;

// Turns a picture file into a per-cell demand map of width x height that Python can assign to
// threshold_map or pass to measure(). The sides are checked first, then the picture is loaded and
// its values read out. Nothing is caught here: a BitmapError thrown by the loader passes straight
// through to pybind11, which raises the Python class registered for it in the module below.
GridArray ThresholdMapFromBmp(const std::string& path, int width, int height) {
  // Both limits are inclusive, so MinSide and MaxSide themselves pass. The test comes before the
  // bitmap is touched, so a bad size is reported as a ValueError about the size even when the path
  // is wrong too.
  if (width < MinSide || width > MaxSide || height < MinSide || height > MaxSide)
    throw py::value_error("width and height must be " + std::to_string(MinSide) + ".." + std::to_string(MaxSide));
  LoadedBitmap bitmap;
  // The limit has to be set before the load it applies to. It never drops below WorldSize on
  // either side: a map narrower than WorldSize still asks for WorldSize columns, while a wider one
  // asks for exactly its own width.
  bitmap.KeepUpTo(std::max(width, WorldSize), std::max(height, WorldSize));
  bitmap.LoadFromNativePath(path);
  // The core keeps grids column after column, numpy callers index [y, x]; ArrayOfColumns makes
  // that change of order. Passing the sides the wrong way round would go unnoticed on a square
  // world and scramble any other.
  return ArrayOfColumns(ThresholdsFromBitmap(bitmap, width, height), width, height);
}

// The measures of any world from Python, [y, x], as the runner's rows give them for a
// model of the world's shape and these settings. The groups, unless given, are as many as
// the highest state the world holds.
py::dict MeasureWorld(const py::array& world, const py::object& threshold, const std::optional<py::array>& thresholdMap,
                      int blockSide, const std::string& clusterNeighbourhood, const py::kwargs& keywords) {
  // The number of axes is tested before any shape is read, because shape(1) needs a second axis to
  // exist.
  if (world.ndim() != 2) throw py::value_error("the world must be a 2-D array (height, width), indexed [y, x]");
  // numpy gives rows first, so axis 0 is the height. An array of shape (40, 60) is a world 60 wide
  // and 40 high.
  const int height = int(world.shape(0)), width = int(world.shape(1));
  // Settings are collected as pairs of name and text, so that one reader, ReadSettings, judges
  // them all together further down. The shape supplies the first two: an array of shape (40, 60)
  // gives width "60" and height "40".
  std::vector<std::pair<std::string, std::string>> given = {{"width", std::to_string(width)},
                                                            {"height", std::to_string(height)}};
  // Records whether the caller fixed the number of groups. It stays false for groups=None, and the
  // default is then worked out from the world's contents.
  bool groupsGiven = false;
  // Each extra keyword goes through the same steps: spelled as a setting, refused if it may not be
  // given here, skipped if None, and otherwise added as text. The parameters the binding names
  // itself (threshold, threshold_map, block_side, cluster_neighbourhood) are bound by pybind11 and
  // do not turn up in this loop.
  for (const auto& [key, value] : keywords) {
    std::string name = key.cast<std::string>();
    // Python keywords cannot hold a dash while setting names do, so free_zone is looked up as
    // free-zone. The error messages below go back to the key, so callers see the spelling they
    // typed.
    std::replace(name.begin(), name.end(), '_', '-');
    // These two are settings as well, so the general test below would let them through and a
    // second width could contradict the array. They get their own refusal, with a message that
    // says where the sides come from.
    if (name == "width" || name == "height")
      throw py::type_error("measure() takes the width and height from the world's shape, not from '" +
                           key.cast<std::string>() + "'");
    // Demands have their own parameter, threshold, and a stop rule has no meaning when no frame is
    // run, so both are turned away like an unknown name. The exception is a TypeError, which is
    // what Python itself raises for an unexpected keyword.
    if (SpellsDemands(name) || name == "stop-when" || !FindSetting(name))
      throw py::type_error("measure() got an unexpected keyword argument '" + key.cast<std::string>() + "'");
    // None counts as not given, so the setting's default applies. The skip comes after the name
    // tests, so a misspelled keyword is reported even when its value is None.
    if (value.is_none()) continue;
    given.emplace_back(name, SettingText(value, key.cast<std::string>().c_str()));
    groupsGiven = groupsGiven || name == "groups";
  }
  // The sides are tested before the cells are read or copied. The message gives them as (height,
  // width), the order numpy shows a shape in, so that it can be compared with world.shape
  // directly.
  if (width < MinSide || width > MaxSide || height < MinSide || height > MaxSide)
    throw py::value_error("the world must be " + std::to_string(MinSide) + ".." + std::to_string(MaxSide) +
                          " cells each way, not (" + std::to_string(height) + ", " + std::to_string(width) + ")");
  // The world is checked twice. The group count may depend on the highest state present, and that
  // can only be read from a checked uint8 grid, so this first pass uses the widest bound,
  // MaxGroups. The second pass, once the settings are read, uses the real count: with groups=2, a
  // world holding a 3 passes here and is refused there.
  const GridArray cells = CheckedGrid(world, width, height, MaxGroups, "the world");
  // The default is the highest state, not the number of different states: a world holding 0, 1 and
  // 3 gets groups "3", although no cell holds 2. A world of empty cells has a highest state of 0
  // and is raised to one group.
  if (!groupsGiven) {
    const std::uint8_t* data = cells.data();
    const int highest = *std::max_element(data, data + std::size_t(width) * std::size_t(height));
    given.emplace_back("groups", std::to_string(std::max(highest, 1)));
  }
  // The same argument feeds one of two settings: 3 or '30%' goes in as threshold, a list such as
  // ['30%', 3] as group-thresholds, one demand per group. It is added after the groups, and
  // exactly one of the two names is ever present, since the keyword loop refuses both.
  given.emplace_back(IsListOfValues(threshold) ? "group-thresholds" : "threshold", SettingText(threshold, "threshold"));
  ModelSettings settings;
  // ReadSettings answers with an empty string when all is well and otherwise with the reason,
  // which becomes the ValueError's text. The settings may be used only after this test has passed;
  // everything below depends on them.
  if (std::string why = ReadSettings(given, settings); !why.empty()) throw py::value_error(why);
  const analysis::ModelMeasureSettings measuring = MeasuringOf(blockSide, clusterNeighbourhood, width, height);
  // Checked against the groups now known; the checked copy lives while it is read.
  const GridArray checked = CheckedGrid(world, width, height, settings.groups, "the world");
  // The unchecked view does no bounds tests of its own. The loops below stay inside it because
  // CheckedGrid was given the same width and height that they run to.
  const auto in = checked.unchecked<2>();
  Model model(settings);
  // The axes swap here: the array is read as (y, x) and the model written as (x, y), so the value
  // in row 2, column 5 becomes the cell at x 5, y 2. Every cell is written, empty ones included,
  // so nothing of the model's starting contents is left.
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) model.SetCell(x, y, in(y, x));
  // With a map each cell's demand comes from it; without one the threshold read into the settings
  // stands. The threshold is read and checked in both cases, so a bad one is refused even when a
  // map is given.
  if (thresholdMap) {
    // The largest count a map may hold follows from the settings, so this has to wait until they
    // are read. It is the number of neighbours, except that 8 neighbours allow 7 at most: 4
    // neighbours allow up to 4, and 24 allow up to 24.
    const int highest = settings.NeighbourCount();
    model.SetThresholdMap(ColumnsOfArray(
        CheckedGrid(*thresholdMap, width, height, highest == 8 ? 7 : highest, "the threshold map"), width, height));
  }
  // No frame is run on the model, so the figures describe the world exactly as it was passed in.
  // The model and the settings end with this call; only the dict goes back to Python.
  return MeasuresDict(analysis::MeasureModel(model, measuring));
}

}  // namespace

// The order of this body matters. The constants, the exception, the Simulation class and the
// compiled functions are registered first, and the Python text at the end then runs with the
// module's own dict as its globals. That text reads SETTINGS, extends Simulation and calls the
// underscore functions, so anything it uses at import must already be there. An exception raised
// in it makes the import fail.
PYBIND11_MODULE(vellorin, m) {
  m.doc() = "The Vellorin segregation model: the exact simulation core and its measures.";
  m.attr("WORLD_SIZE") = WorldSize;
  m.attr("TRIALS_PER_FRAME") = TrialsPerFrame;
  m.attr("MAX_FRAMES") = MaxRunFrames;
  // Built once, at import, by a lambda called on the spot. It leaves out the settings that spell
  // demands and stop-when, which are given as arguments of run() instead. The Python text below
  // builds Simulation's signature and its parameter documentation from this tuple, so a setting
  // added to the table appears in both without further work.
  m.attr("SETTINGS") = [] {
    py::list names;
    for (const SettingInfo& setting : SettingsTable())
      if (!setting.spellsDemands && setting.name != "stop-when") {
        // The table is read-only, so the name is copied before its dashes become underscores:
        // move-rule is listed as move_rule. MeasureWorld makes the opposite change when such a
        // keyword comes in.
        std::string keyword = setting.name;
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        names.append(keyword);
      }
    return py::tuple(names);
  }();
  // The names keep the order of the column table. A tuple is handed out rather than a list, so a
  // caller cannot change the module's own copy in place.
  m.attr("MEASURES") = [] {
    py::list names;
    for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) names.append(column.name);
    return py::tuple(names);
  }();
  m.attr("__version__") = VELLORIN_VERSION;
  m.attr("_default_block_side") = analysis::DefaultBlockSide;
  // The Python text parses this JSON in two places. _typed needs each row's column and kind to
  // turn table text into booleans and fractions, and _simulation_parameters needs name, meaning,
  // range, default and defaultInWords to write the documentation. Renaming one of those keys
  // breaks that code; for the documentation it would break the import itself, because it is
  // written at import.
  m.def("_settings_table", [] { return SettingsTableJson(); },
        "The settings table as JSON (vellorin-batch --settings-table): the keywords' types and meanings.");

  // A picture the loader refuses, with the loader's own message; a kind of ValueError.
  py::register_exception<BitmapError>(m, "BitmapError", PyExc_ValueError);

  // Binds PySimulation, the object that holds a world together with its seeds and its current run.
  // The two seed setters test the value against the limits of the runner's seed option before
  // narrowing it to 32 bits, so a number outside them raises instead of wrapping round. The Python
  // text later replaces run, step, measure and several other methods by wrappers with readable
  // signatures, and adds animate and cluster_sizes; a method renamed here must be renamed in the
  // list there too.
  py::class_<PySimulation>(m, "Simulation", R"(One world with its threshold map and random source.

Seeds stand for the clock's reading, in whole seconds, when Fill World and Run are pressed:
the same seeds give the same world as the window and vellorin-batch, bit for bit.
Without seeds the clock's current reading is used, as the window does.)")
      .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&, const py::kwargs&>(),
           py::kw_only(), py::arg("seed") = py::none(), py::arg("fill_seed") = py::none(),
           py::arg("run_seed") = py::none(), py::arg("threads") = py::none(),
           "Model settings as keywords (width, height, groups, density, group_shares, neighbourhood, radius, "
           "move_rule, red_quadrant, free_zone, trials_per_frame; see SETTINGS); today's model without them.")
      .def("__repr__", &PySimulation::Repr)
      .def("_repr_png_", &PySimulation::Png, "The world as the window paints it, as PNG bytes (a notebook shows it).")
      .def(py::pickle([](PySimulation& sim) { return sim.State(); },
                      [](const py::tuple& state) { return PySimulation::FromState(state); }),
           "Pickle, copy and deepcopy carry the settings given, the seeds, the world (each agent's demand offset "
           "included), the threshold map, the random source's state and the run in progress (its plan, changes, "
           "frames so far and the world it started from): a checkpoint whose step() goes on frame for frame as "
           "the original's would.")
      .def_property(
          "random_state", [](PySimulation& sim) { return sim.RandomState(); },
          [](PySimulation& sim, std::uint64_t state) { sim.SetRandomState(state); },
          "The random source's state. Read it, and set it back, to repeat what the next frames draw "
          "(a run begun by run() seeds it from run_seed first).")
      .def_property(
          "threads", [](const PySimulation& sim) { return sim.Threads(); },
          [](PySimulation& sim, const py::object& threads) { sim.UseThreads(threads); },
          "Threads for each frame's trials, from the next frame on; None sets every core this process may "
          "use. No result depends on it.")
      .def_property_readonly("width", &PySimulation::Width)
      .def_property_readonly("height", &PySimulation::Height)
      .def_property(
          "fill_seed", [](const PySimulation& sim) { return sim.fillSeed_; },
          [](PySimulation& sim, const py::object& seed) { sim.fillSeed_ = std::uint32_t(WholeNumber(seed, "fill_seed", RunOptionNamed("seed").lowest, RunOptionNamed("seed").highest)); })
      .def_property(
          "run_seed", [](const PySimulation& sim) { return sim.runSeed_; },
          [](PySimulation& sim, const py::object& seed) { sim.runSeed_ = std::uint32_t(WholeNumber(seed, "run_seed", RunOptionNamed("seed").lowest, RunOptionNamed("seed").highest)); })
      .def("fill", &PySimulation::Fill, "Fill World: every cell empty or one of the groups, by the density and "
                                        "group shares, from fill_seed.")
      .def("empty", &PySimulation::Empty, "Empty World.")
      .def_property("world", &PySimulation::World, &PySimulation::SetWorld,
                    "The world as a read-only uint8 array (height, width) indexed [y, x]. 0 is empty, 1.. the groups. "
                    "Assign an integer array of that shape to replace it.")
      .def_property("threshold_map", &PySimulation::ThresholdMap, &PySimulation::SetThresholdMap,
                    "The per-cell demands (height, width), counts indexed [y, x], used with use_map=True.")
      .def("run", &PySimulation::Run, py::arg("frames") = MaxFrames, py::arg("threshold") = 0,
           py::arg("use_map") = false, py::arg("measure") = true, py::arg("block_side") = analysis::DefaultBlockSide,
           py::arg("cluster_neighbourhood") = "moore", py::arg("stop_when") = py::none(),
           py::arg("record_every") = py::none(), py::arg("on_frame") = py::none(), py::arg("at") = py::none(),
           R"(Run pressed at run_seed: a new run from the world as it is.

Parameters
----------
frames : int
    Frames to run, unless stop_when ends the run first.
threshold : int, str or list
    Every group's demand: a count of like neighbours (3), a share ('30%'), or a list with one
    per group.
use_map : bool
    Each cell's demand from threshold_map instead.
measure : bool
    Measure the world after every frame (every column of MEASURES); else frame and moves only.
block_side, cluster_neighbourhood : int, {'moore', 'von-neumann'}
    As vellorin-batch's --block-side and --cluster-neighbourhood.
stop_when : {'still', 'content', 'settled'}, optional
    End the run after a frame with no move, once every agent is content, or once no trial
    could move anyone.
record_every : int, optional
    Also keep the world every N frames and at the last.
on_frame : callable, optional
    ``on_frame(sim, frame)`` after each frame (it may read sim.world or sim.measure()); the
    run stops after a frame whose on_frame returns False, and what it raises reaches the caller.
at : list, optional
    Changes during the run, as vellorin-batch's --at: ``["300:threshold=5", (500, "move_rule",
    "unhappy")]``; after frame F the setting takes the value, from frame F+1 on.

Returns
-------
pandas.DataFrame or (pandas.DataFrame, numpy.ndarray)
    One row per frame: frame, moves and the measures, a run begun here starting with the world
    it starts from (frame 0, moves 0), as vellorin-batch's tables do; a step that goes on with
    a run has its frames only. With record_every, also the worlds, an
    array (k, height, width), the table marking those frames in its snapshot_frame column.

Raises
------
ValueError
    A setting or demand out of its range (the reason names it).
KeyboardInterrupt
    Ctrl-C, after the current frame; the world stays as that frame left it (see frames_run).

Notes
-----
The GIL is released while it runs.

Examples
--------
>>> sim = Simulation(seed=7, width=60, height=40, groups=2, red_quadrant=False)
>>> sim.fill()
>>> table = sim.run(50, threshold="40%", stop_when="settled")
)")
      .def("step", &PySimulation::Step, py::arg("frames") = 1, py::arg("threshold") = py::none(), py::arg("use_map") = false,
           py::arg("measure") = true, py::arg("block_side") = analysis::DefaultBlockSide,
           py::arg("cluster_neighbourhood") = "moore", py::arg("stop_when") = py::none(),
           py::arg("record_every") = py::none(), py::arg("on_frame") = py::none(), py::arg("at") = py::none(),
           R"(More frames of the same run: its random sequence, frame numbers and changes go on where
the last run or step left them, so run(100) then step(100) is run(200).

Parameters
----------
frames : int
    Frames more.
threshold, stop_when : optional
    Stay the run's unless given; the other keywords (as run's) change from the step's first
    frame, as at= would. at= counts from the frames run so far; use_map stays as the run began.

Returns
-------
pandas.DataFrame or (pandas.DataFrame, numpy.ndarray)
    The step's frames, as run() returns them.

Notes
-----
With no run yet, step is run. A run its stop rule ended does not go on: run() begins a new one.
)")
      .def("change", &PySimulation::Change, py::arg("setting"), py::arg("value"),
           R"(A setting changed now, during the run: from its next frame on, as the page's fields and the
window's Model dialog change it, and written into the run's command as --at.

Parameters
----------
setting : str
    A keyword of Simulation's, or threshold.
value
    Its new value, as the keyword takes it.

Raises
------
ValueError
    A setting that may not change during a run (a setting that shapes the world), or a value out
    of its range: the reason names them.
)")
      .def("command", &PySimulation::Command,
           R"(The vellorin-batch command that repeats the last run, changes made during it included.

Returns
-------
str
    The command, writing world.png and measures.csv: the one the window and the page give for
    the same run.

Raises
------
ValueError
    When no command repeats it (a world set by hand, a threshold map from an array).
)")
      .def("measures_csv", &PySimulation::MeasuresCsv, py::arg("block_side") = analysis::DefaultBlockSide,
           py::arg("cluster_neighbourhood") = "moore",
           R"(The last run's frames so far, as vellorin-batch's --stats file holds them.

Parameters
----------
block_side, cluster_neighbourhood : int, {'moore', 'von-neumann'}
    As vellorin-batch's.

Returns
-------
str
    The CSV text, byte for byte the runner's (made again from the world the run started from).
)")
      .def("chart_svg", &PySimulation::ChartSvg,
           R"(The last run's chart.

Returns
-------
str
    The SVG text vellorin-batch's --plot draws for the run, byte for byte.
)")
      .def("start_over", &PySimulation::StartOver,
           R"(Back to the world as fill() made it, before the run on it; the next run() starts there.
)")
      .def_property_readonly("ended_by", &PySimulation::EndedBy,
                             "How the last run or step ended, as the runner's tables say it. 'frames' (all asked "
                             "for ran), the stop rule that ended it ('still', 'content', 'settled'), or 'stopped' "
                             "(Ctrl-C, or on_frame answered False); None before any.")
      .def_property_readonly("frames_run", &PySimulation::FramesRun,
                             "Frames the last run or step completed (all it was asked for, or fewer when its stop rule "
                             "or Ctrl-C ended it).")
      .def("_cluster_sizes", &PySimulation::ClusterSizes, py::arg("cluster_neighbourhood") = "moore")
      .def("measure", &PySimulation::Measure, py::arg("threshold") = 0, py::arg("use_map") = false,
           py::arg("block_side") = analysis::DefaultBlockSide, py::arg("cluster_neighbourhood") = "moore",
           R"(The measures of the current world.

Parameters
----------
threshold : int, str or list
    The demand to judge who is unhappy by, as run's (the simulation's own stays as it is).
use_map : bool
    Each cell's demand from threshold_map instead.
block_side, cluster_neighbourhood : int, {'moore', 'von-neumann'}
    As vellorin-batch's.

Returns
-------
dict
    Every measure by its column name.
)");

  // None for threshold_map arrives as an empty optional. Keywords without a parameter of their own
  // are gathered into the kwargs that MeasureWorld checks. The Python text later puts a wrapper in
  // this function's place, with a signature parsed from the first line of the docstring pybind11
  // generates. For that, each default shown there must read as a Python literal, as 0, None and
  // 'moore' do; otherwise the compiled function stays as it is.
  m.def("measure", &MeasureWorld, py::arg("world"), py::arg("threshold") = 0, py::arg("threshold_map") = py::none(),
        py::arg("block_side") = analysis::DefaultBlockSide, py::arg("cluster_neighbourhood") = "moore",
        R"(The measures of any world: the numbers vellorin-batch writes for a run of that world.

Parameters
----------
world : numpy.ndarray
    Integers (height, width) indexed [y, x]: 0 empty, 1.. the groups.
threshold : int, str or list
    The demand, as Simulation.run's.
threshold_map : numpy.ndarray, optional
    Per-cell counts in place of the threshold.
block_side, cluster_neighbourhood : int, {'moore', 'von-neumann'}
    As vellorin-batch's.
**settings
    Model settings as Simulation's keywords (groups, neighbourhood, radius, free_zone, ...);
    the groups default to the highest group the world holds.

Returns
-------
dict
    Every measure by its column name.
)");
  // Both sides default to WorldSize, so a map for the standard world needs the path only. For a
  // world of another size they must be given, because threshold_map takes an array of the world's
  // own shape.
  m.def("threshold_map_from_bmp", &ThresholdMapFromBmp, py::arg("path"), py::arg("width") = WorldSize,
        py::arg("height") = WorldSize,
        R"(A threshold map from a Windows bitmap, as the window's BMP to array makes it.

Parameters
----------
path : str
    The bitmap.
width, height : int
    Of the world the map is for: the picture's top-left width x height pixels.

Returns
-------
numpy.ndarray
    uint8 (height, width) indexed [y, x]: each pixel's red / 35.

Raises
------
BitmapError
    A picture the loader refuses, with the loader's own message.
)");

  // Optional features are passed as None when unused. With an executor the work is laid out as
  // _batch_run_on in the Python text does it: one shard per worker but no more than there are
  // runs, so 5 runs on 8 workers make 5 shards, and 100 runs make 8. All shards must finish
  // without a problem before the folder is merged, and a scratch folder is removed whether that
  // succeeds or fails.
  m.def("batch_run", &BatchRun, py::arg("parameters"), py::arg("seeds"), py::arg("frames") = MaxFrames,
        py::arg("stop_when") = py::none(), py::arg("jobs") = py::none(),
        py::arg("block_side") = analysis::DefaultBlockSide, py::arg("cluster_neighbourhood") = "moore", py::arg("out") = py::none(),
        py::arg("measures") = py::none(), py::arg("executor") = py::none(), py::arg("threads") = py::none(),
        py::arg("design") = py::none(), py::arg("samples") = py::none(), py::arg("design_seed") = 1,
        py::arg("points") = py::none(), py::arg("reporters") = py::none(), py::arg("seeds_until") = py::none(),
        py::arg("equilibrium_window") = py::none(), py::arg("block_sides") = py::none(),
        py::arg("checkpoint_every") = py::none(),
        R"(Runs a grid of runs: every combination of the lists in parameters, each with every seed.

Parameters
----------
parameters : dict
    Model settings (Simulation's keywords, and threshold) to a value or a list of values; each
    list is an axis: the seeds outermost, then the axes in the order given, then the threshold,
    as vellorin-batch numbers its runs.
seeds : iterable of int
    Fill World's and Run's clock readings alike, one run each.
frames : int
    Frames per run, unless stop_when ends it first.
stop_when : {'still', 'content', 'settled'}, optional
    As Simulation.run's.
jobs : int, optional
    Runs at once, on threads with the GIL released; None: one per core this process may use.
block_side, cluster_neighbourhood : int, {'moore', 'von-neumann'}
    As vellorin-batch's --block-side and --cluster-neighbourhood.
out : str or os.PathLike, optional
    An experiment folder, as vellorin-batch --out DIR writes it: each run's file as it
    finishes, then summary.csv, frames.csv and metadata.json. The same call again skips the
    runs already there, so a grid cut short by Ctrl-C goes on where it stopped.
measures : str or list of str, optional
    The measures recorded (vellorin-batch's --measures: a column or a family such as
    'like_share', 'exposure' or 'clusters'; unhappy_share always); None: all.
executor : concurrent.futures.Executor or distributed.Client, optional
    Runs the grid in shards on its workers (each writing its runs' files into the folder, out=
    or a scratch one removed after), merged here: the folder --shard and merge would make.
threads : int, optional
    Threads for each run's trials (vellorin-batch's --threads); None: the cores the runs at
    once leave over. No result depends on it.
design : {'lhs'}, optional
    A Latin hypercube of samples points (vellorin-batch's --design lhs:N) in place of every
    combination: a pair (low, high) in parameters is a range to sample, a list its choices,
    a single value fixed.
samples : int, optional
    The design's points.
design_seed : int
    The design's own seed (--design-seed).
points : pandas.DataFrame, optional
    A design of your own: a row per point, a column per setting (--design points:FILE, the
    file written beside out as OUT-points.csv).
reporters : dict of str to callable, optional
    A study's own measures: each function takes the world (a read-only uint8 array [y, x] of
    0 for empty and 1..groups) and returns a number, called on every frame the tables keep.
    Each becomes a column of the run files and frames.csv (its name), of summary.csv
    (final_NAME) and of the report; its source text goes into grid.json, so a folder resumed
    with other reporters is another grid. They run in this process (not with executor=).
seeds_until : str or (str, float), optional
    Replication by precision (vellorin-batch's --seeds-until): each combination runs the seeds
    in order, three at least, until the 95% interval of the measure's final value is at most
    +-half width, e.g. ("like_share", 0.005); seeds is the cap.
equilibrium_window : int, optional
    The summary's ``window_`` columns: each measure's mean over the last K kept frames.
block_sides : list of int, optional
    Theil's H, dissimilarity and block entropy at these block sides too (theil_h_b5, ...).
checkpoint_every : int, optional
    With out=, each run's checkpoint every N frames, so that a resumed run goes on from it.

Returns
-------
pandas.DataFrame
    The summary, a row per run: vellorin-batch's summary.csv for the same grid, its settings
    as their values mean (switches as booleans, shares as fractions).

Raises
------
ValueError
    A setting out of its range, a folder of another grid.
KeyboardInterrupt
    Ctrl-C, after the runs in progress (a folder keeps every complete run).

Examples
--------
>>> summary = batch_run({"groups": 2, "density": [0.8, 0.9], "threshold": ["30%", "40%"]},
...                     seeds=range(1, 11), frames=2000, stop_when="settled")
)");
  // _shard_task calls this on a worker, after importing the module there. The index counts from 1
  // to count, not from 0. A failure comes back as text instead of an exception; _batch_run_on
  // collects the texts from all shards and raises the first that is not empty as a ValueError.
  m.def("_run_shard", &RunShard, py::arg("words"), py::arg("index"), py::arg("count"),
        "One shard of a grid into its folder, as vellorin-batch WORDS --shard INDEX/COUNT --jobs 1: empty, or why not.");
  // Called once every shard has reported back without a problem, since merging needs all their
  // files in the folder. The arguments come in the other order from _run_shard: the folder first,
  // then the words. As there, an empty string means success.
  m.def("_merge_folder", &MergeFolder, py::arg("folder"), py::arg("words"),
        "The folder's shards merged, as vellorin-batch merge: empty, or why not.");
  // Gives aggregate() the statistics the report uses, so that the two cannot drift apart.
  // aggregate() unpacks the tuple by position as n, mean, sd, low, high, so the order is part of
  // the contract. It drops missing values before the call, and writes NaN for the mean when n is
  // 0.
  m.def(
      "_spread",
      [](const std::vector<double>& values) {
        // Worked through for the values 1, 2 and 3: n is 3, the mean 2 and the sample sd 1.
        // Student's t for 2 degrees of freedom is about 4.303, so the half-width is 4.303 x 1 /
        // sqrt(3), about 2.48, and the interval runs from about -0.48 to 4.48.
        const analysis::Spread s = analysis::SpreadOf(values);
        return py::make_tuple(s.n, s.mean, s.sd, s.ci95Low, s.ci95High);
      },
      py::arg("values"),
      "The report's spread of values: (n, mean, sample sd, 95% interval's low and high ends); "
      "the sd and interval are NaN for fewer than two values.");
  // The Python verify() decides by the last two parts of the tuple. An empty summary means that
  // nothing could be checked, and the third text is raised as a ValueError. A summary together
  // with a third text means that only part of the check was impossible, and the text becomes a
  // warning.
  m.def(
      "_verify",
      [](const std::string& folder, std::size_t sample, bool all) {
        // These hold plain C++ values and are declared outside the block that gives up the GIL.
        // They can therefore be filled while it is released and turned into Python objects
        // afterwards.
        std::vector<std::tuple<std::string, std::size_t, std::string>> problems;
        experiments::VerifyResult result;
        {
          // Verifying may run simulations again, which takes time, so other Python threads are let
          // on meanwhile. Until this object goes out of scope no Python object may be touched, in
          // the callback either. The inner braces end the release before make_tuple, which needs
          // the GIL, and the GIL is also taken back if the check throws.
          py::gil_scoped_release released;
          result = experiments::VerifyFolder({folder, sample, all}, [&](const experiments::VerifyProblem& problem) {
            // The three fields are stored as a tuple of their own, so nothing refers to the
            // problem once the callback returns. Their order matches the columns file, run and
            // problem that verify() gives its DataFrame.
            problems.emplace_back(problem.file, problem.run, problem.what);
          });
        }
        return py::make_tuple(problems, result.summary, result.cannotCheck);
      },
      py::arg("folder"), py::arg("sample"), py::arg("all"),
      "vellorin-batch verify's checks: (problems as (file, run, what), the summary line, why it could not check).");
  // Turns a stack of worlds into the bytes of one GIF. The animation writer works on a path, so
  // the pictures go through a scratch file that is read back and then deleted. The array flags
  // make pybind11 convert other number types to uint8 in row order before the body runs. The delay
  // is in hundredths of a second: animate() passes 4, which is 25 pictures a second.
  m.def(
      "_gif",
      [](const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>& worlds, int delayCentiseconds) {
        // At least one world is required, and the axes are picture, row, column. The number of
        // axes is tested first, since shape(0) means nothing for an array without any.
        if (worlds.ndim() != 3 || worlds.shape(0) < 1) throw py::value_error("worlds: an array (k, height, width)");
        const int height = int(worlds.shape(1)), width = int(worlds.shape(2));
        // This must be a writable array and not a pointer to a literal, because mkstemp replaces
        // the six X characters in place with the name it chose.
        char pattern[] = "/tmp/vellorin-gif-XXXXXX";
        // mkstemp creates the file as well as naming it, so two calls running at once, in this
        // process or another, get different files. Only the name is wanted: the descriptor is
        // closed straight away and the animation opens the path itself.
        const int fd = mkstemp(pattern);
        if (fd < 0) throw py::value_error("cannot make a scratch file for the animation");
        ::close(fd);
        // Copied only now, after mkstemp has filled in the real name; taken any earlier, it would
        // still hold the X characters.
        const std::string path = pattern;
        // An empty error means success all the way through. Failures are carried in this string
        // rather than thrown at once, so that the scratch file is removed before the exception
        // leaves the function.
        std::string bytes, error;
        {
          // The braces end the animation's life before the file is read back or removed, so it no
          // longer has any hold on the file by then.
          output::GifAnimation animation;
          error = animation.Open(path, width, height, delayCentiseconds);
          const auto in = worlds.unchecked<3>();
          // If the file could not be opened, the error is already set: no picture is added, Finish
          // is skipped as well, and the first reason is the one reported.
          for (py::ssize_t k = 0; error.empty() && k < worlds.shape(0); ++k) {
            // A new buffer for each picture, since Add takes it over by move and the old one
            // cannot be filled again.
            std::vector<std::uint8_t> columns(std::size_t(width) * std::size_t(height));
            // Rewrites a picture from numpy's row order into the column order the animation is
            // given: all of column 0 from top to bottom, then column 1, and so on. With a height
            // of 40, the cell at x 2, y 5 lands at 2 x 40 + 5 = 85.
            for (int x = 0; x < width; ++x)
              for (int y = 0; y < height; ++y) columns[std::size_t(x) * std::size_t(height) + std::size_t(y)] = in(k, y, x);
            animation.Add(std::move(columns));
          }
          // The animation has to be finished before the file is complete, and finishing can fail
          // in its own right. Its answer becomes the error, so a GIF that was not completed is
          // never read back as a result.
          if (error.empty()) error = animation.Finish();
        }
        if (error.empty()) {
          // Binary mode matters, since GIF data holds arbitrary bytes that must not be translated.
          // The whole file is taken into memory, because the caller receives the animation as one
          // object.
          std::ifstream file(path, std::ios::binary);
          bytes.assign(std::istreambuf_iterator<char>(file), {});
        }
        // Runs for a reported error and for success alike, and before the throw below, so neither
        // outcome leaves the scratch file behind.
        std::remove(path.c_str());
        if (!error.empty()) throw py::value_error(error);
        // Wrapped as bytes explicitly. A plain std::string would be turned into a Python str by
        // decoding it as UTF-8, which GIF data generally is not.
        return py::bytes(bytes);
      },
      py::arg("worlds"), py::arg("delay_centiseconds"),
      "Worlds (k, height, width) as an animated GIF, looping, as vellorin-batch --animation writes it.");
  // The degrees are one fewer than the number of values, so 3 values call for degrees 2 and a
  // quantile of about 4.303. The quantile is 0.975 because a two-sided 95% interval leaves 2.5%
  // beyond each end. As the degrees grow it falls towards the normal distribution's 1.96.
  m.def("_student_t975", &analysis::StudentT975, py::arg("degrees"),
        "The 0.975 quantile of Student's t: the 95% interval's half-width is this x sd / sqrt(n).");
  // The experiment folders' tables as pandas sees them, summed up as vellorin-batch report does.
  py::exec(R"PY(
def read_experiment(folder, frames=False):
    """An experiment folder's tables as DataFrames.

    Parameters
    ----------
    folder : str or os.PathLike
        A folder that holds a whole grid (complete, or merged).
    frames : bool
        Also its frames.csv.

    Returns
    -------
    pandas.DataFrame or (pandas.DataFrame, pandas.DataFrame)
        summary.csv (and frames.csv), settings as their values mean.

    Raises
    ------
    ValueError
        The folder has no summary.csv yet.
    """
    import os
    import pandas
    path = os.path.join(os.fspath(folder), "summary.csv")
    if not os.path.exists(path):
        raise ValueError(f"{folder} has no summary.csv: its grid is not complete yet (run the same command "
                         f"again, or merge its shards; vellorin-batch report {folder} reports the runs there)")
    summary = _typed(pandas.read_csv(path, keep_default_na=False, na_values=[""]))
    if not frames:
        return summary
    return summary, _typed(pandas.read_csv(os.path.join(os.fspath(folder), "frames.csv"), keep_default_na=False,
                                           na_values=[""]))


def _share_value(text):
    """A share as the tables write it ('30%', or '2/3' as given) as its fraction."""
    if not isinstance(text, str):
        return text
    if text.endswith("%"):
        return float(text[:-1]) / 100
    k, n = text.split("/")
    return int(k) / int(n)


def _typed(frame):
    """A table of the runner's with its settings as their values mean, not as the CSV writes
    them: switches ('on', 'off') as booleans, shares ('30%', '2/3') as fractions (0.3); a column that
    mixes counts and shares (a threshold axis of 3 and '30%') keeps its text."""
    import json
    kinds = {row["column"]: row["kind"] for row in json.loads(_settings_table())}
    kinds["threshold"] = "demand"
    for column in frame.columns:
        kind = kinds.get(column)
        values = frame[column].dropna()
        if kind is None or frame[column].dtype != object or values.empty:
            continue
        if kind == "switch" and values.isin(["on", "off"]).all() and len(values) == len(frame):
            frame[column] = frame[column] == "on"
        elif kind in ("demand", "fraction") and values.astype(str).str.fullmatch(r"-?[0-9.]+%|[0-9]+/[0-9]+").all():
            frame[column] = frame[column].map(_share_value)
    return frame


def verify(folder, sample=3, all=False):
    """Checks an experiment folder as ``vellorin-batch verify`` does: every run file against its
    run and the SHA-256 its manifest recorded, summary.csv and frames.csv against the run files,
    and ``sample`` runs (every run with all=True) made again, their files and pictures compared.

    Parameters
    ----------
    folder : str or os.PathLike
        The experiment folder (``--out DIR``, ``batch_run(out=DIR)``).
    sample : int
        How many runs to make again, spread over the grid.
    all : bool
        Make every complete run again instead.

    Returns
    -------
    pandas.DataFrame
        One row per problem, columns ``file``, ``run`` (0 when the problem is of no one run) and
        ``problem``; empty when everything holds. ``attrs["summary"]`` says what was checked.

    Raises
    ------
    ValueError
        When the folder cannot be checked at all (no grid.json, say). When only the runs could
        not be made again (a map moved), a warning says why.
    """
    import os
    import warnings
    import pandas
    problems, summary, cannot = _verify(os.fspath(folder), int(sample), bool(all))
    if not summary:
        raise ValueError(cannot)
    if cannot:
        warnings.warn(cannot, stacklevel=2)
    frame = pandas.DataFrame(problems, columns=["file", "run", "problem"])
    frame.attrs["summary"] = summary
    return frame


def _shard_task(words, index, count):
    # Run on a worker: the module imported there, a shard of the grid into the shared folder.
    import vellorin
    return vellorin._run_shard(words, index, count)


def _batch_run_on(executor, words, folder, runs, scratch):
    """batch_run's grid as shards on `executor`'s workers, then merged into `folder`."""
    import os
    import shutil
    import pandas
    if hasattr(executor, "nthreads"):  # a Dask Client: its workers' threads
        workers = sum(executor.nthreads().values())
    else:
        workers = getattr(executor, "_max_workers", None) or os.cpu_count() or 1
    count = max(1, min(runs, workers))
    futures = [executor.submit(_shard_task, words, index, count) for index in range(1, count + 1)]
    try:
        problems = [problem for problem in (future.result() for future in futures) if problem]
        if problems:
            raise ValueError(problems[0])
        problem = _merge_folder(folder, words)
        if problem:
            raise ValueError(problem)
        return _typed(pandas.read_csv(os.path.join(folder, "summary.csv"), keep_default_na=False, na_values=[""]))
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    finally:
        if scratch:
            shutil.rmtree(folder, ignore_errors=True)


def _simulation_signature():
    # Simulation's keywords as inspect (and an IDE that asks it) sees them: the settings table's.
    import inspect
    keyword = inspect.Parameter.KEYWORD_ONLY
    return inspect.Signature([inspect.Parameter(name, keyword, default=None)
                              for name in ("seed", "fill_seed", "run_seed", "threads", *SETTINGS)])


Simulation.__signature__ = _simulation_signature()


def _simulation_parameters():
    # The keywords' section of Simulation's docstring, from the settings table.
    import json
    rows = {row["name"].replace("-", "_"): row for row in json.loads(_settings_table())}
    lines = ["", "", "Parameters", "----------", "seed : int, optional", "    Fill World's and Run's clock reading alike.",
             "fill_seed, run_seed : int, optional", "    The two readings apart; without seeds, the clock's.",
             "threads : int, optional",
             "    Threads for each frame's trials (also the threads property); None: every core this",
             "    process may use. Large worlds without the red quadrant run faster; no result depends on it."]
    for name in SETTINGS:
        row = rows[name]
        default = row["defaultInWords"] or row["default"]
        lines += [f"{name} : optional", f"    {row['meaning'][0].upper()}{row['meaning'][1:]}: {row['range']} (default {default})."]
    return "\n".join(lines)


Simulation.__doc__ = Simulation.__doc__ + _simulation_parameters()


def _with_signature(native):
    """A Python function around a compiled one, with the signature its first docstring line
    gives (so inspect.signature and help() show the parameters and their defaults), and that
    docstring without the line; the compiled one itself when the line will not read."""
    import ast
    import functools
    import inspect
    import re
    lines = (native.__doc__ or "").splitlines()
    match = re.match(r"^\w+\((.*)\) -> .*$", lines[0] if lines else "")
    if not match:
        return native
    parts, depth, current = [], 0, ""
    for c in match.group(1):
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    parameters, kind = [], inspect.Parameter.POSITIONAL_OR_KEYWORD
    try:
        for part in parts:
            if part.startswith("**"):
                parameters.append(inspect.Parameter(part[2:].split(":")[0], inspect.Parameter.VAR_KEYWORD))
                continue
            if part == "*":
                kind = inspect.Parameter.KEYWORD_ONLY
                continue
            name, _, default = part.partition("=")
            name = name.split(":")[0].strip()
            if default:
                parameters.append(inspect.Parameter(name, kind, default=ast.literal_eval(default.strip())))
            else:
                parameters.append(inspect.Parameter(name, kind))
        signature = inspect.Signature(parameters)
    except (ValueError, SyntaxError):
        return native

    @functools.wraps(native)
    def wrapper(*args, **kwargs):
        return native(*args, **kwargs)

    wrapper.__signature__ = signature
    wrapper.__doc__ = "\n".join(lines[1:]).strip()
    del wrapper.__wrapped__  # inspect is to read __signature__, not the compiled function's
    return wrapper


for _name in ("batch_run", "measure", "threshold_map_from_bmp"):
    globals()[_name] = _with_signature(globals()[_name])
for _name in ("run", "step", "change", "measure", "measures_csv", "chart_svg", "command", "fill", "empty",
              "start_over"):
    setattr(Simulation, _name, _with_signature(getattr(Simulation, _name)))
del _name


class Animation:
    """A run's worlds as an animated GIF, as vellorin-batch --animation writes it: a notebook
    shows it; ``save(path)`` writes it; ``gif`` holds its bytes."""

    def __init__(self, gif):
        self.gif = gif

    def _repr_html_(self):
        import base64
        return f'<img alt="the run, frame by frame" src="data:image/gif;base64,{base64.b64encode(self.gif).decode()}">'

    def save(self, path):
        """Writes the GIF to ``path``."""
        with open(path, "wb") as file:
            file.write(self.gif)


def _animate(self, frames=100, threshold=0, every=1, **options):
    """Runs ``frames`` frames (as run() does, with its keywords) and returns the world every
    ``every`` frames and at the last as an Animation, 25 pictures a second: the GIF
    vellorin-batch --snapshot-every EVERY --animation writes for the same run."""
    table, worlds = self.run(frames, threshold, record_every=every, **options)
    return Animation(_gif(worlds, 4))


Simulation.animate = _animate


def _cluster_sizes(self, cluster_neighbourhood="moore"):
    """The cluster-size distribution of the current world: a DataFrame with a row per group
    and size, ``group``, ``agents`` (a cluster's size) and ``clusters`` (how many clusters of
    the group have that many agents), by group and size. Clusters join as the measures' do: 8 neighbours
    (``'moore'``) or the 4 that share a side (``'von-neumann'``), across the edges of a
    torus, not of a bounded board."""
    import pandas

    return pandas.DataFrame(self._cluster_sizes(cluster_neighbourhood), columns=["group", "agents", "clusters"])


Simulation.cluster_sizes = _cluster_sizes


def aggregate(frame, by):
    """The numbers of vellorin-batch report's aggregate.csv.

    Parameters
    ----------
    frame : pandas.DataFrame
        A summary (read_experiment's, batch_run's).
    by : iterable of str
        The columns whose combinations make the rows, in the order they come.

    Returns
    -------
    pandas.DataFrame
        A row per combination: runs, then for ``frames_run`` and every ``final_*`` measure its
        ``*_mean``, ``*_sd`` (sample), ``*_ci95_low`` and ``*_ci95_high`` (Student's t), then
        the share of runs ended by each reason.
    """
    import math
    import pandas
    by = list(by)
    measures = [c for c in frame.columns if (c == "frames_run" or c.startswith("final_")) and frame[c].notna().any()]
    rows = []
    for key, group in frame.groupby(by if len(by) > 1 else by[0], sort=False, dropna=False):
        key = key if isinstance(key, tuple) else (key,)
        row = dict(zip(by, key))
        row["runs"] = len(group)
        for column in measures:
            # The report's own statistics (one run has no spread: its sd and interval are NaN).
            n, mean, sd, low, high = _spread(group[column].dropna().astype(float).tolist())
            row[column + "_mean"] = mean if n else math.nan
            row[column + "_sd"], row[column + "_ci95_low"], row[column + "_ci95_high"] = sd, low, high
        for reason in ("frames", "still", "content", "settled"):
            ended = (group["ended_by"] == reason).sum() if "ended_by" in group else 0
            row["ended_by_" + reason] = ended / len(group)
        rows.append(row)
    return pandas.DataFrame(rows)
)PY",
           m.attr("__dict__"));
}
