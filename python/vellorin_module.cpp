// The `vellorin` Python module: the exact core, the measures and the bitmap loader, with
// worlds and maps as numpy arrays indexed [y, x] and runs as pandas data frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "bitmap/bitmap_operations.h"
#include "core/memory_budget.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "core/settings_table.h"

namespace py = pybind11;
using namespace vellorin;

namespace {

using GridArray = py::array_t<std::uint8_t, py::array::c_style>;

std::uint32_t ClockNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

template <typename Wide>
GridArray CheckedValues(const py::array& array, int width, int height, int highest, const char* what) {
  const py::array_t<Wide, py::array::c_style | py::array::forcecast> values(array);
  const Wide* data = values.data();
  const std::size_t cells = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < cells; ++i)
    if (data[i] < 0 || data[i] > Wide(highest))
      throw py::value_error(std::string(what) + " values must be 0.." + std::to_string(highest) + "; found " +
                            std::to_string(data[i]) + " at [" + std::to_string(i / std::size_t(width)) + ", " +
                            std::to_string(i % std::size_t(width)) + "]");
  GridArray grid({height, width});
  std::copy(data, data + cells, grid.mutable_data());
  return grid;
}

// A world or map handed in from Python: any integer array of shape (height, width),
// values within [0, highest]; returns it as uint8, [y, x].
GridArray CheckedGrid(const py::array& array, int width, int height, int highest, const char* what) {
  if (array.ndim() != 2 || array.shape(0) != height || array.shape(1) != width)
    throw py::value_error(std::string(what) + " must have shape (" + std::to_string(height) + ", " +
                          std::to_string(width) + "), indexed [y, x]");
  if (array.dtype().kind() != 'i' && array.dtype().kind() != 'u')
    throw py::type_error(std::string(what) + " must hold integers, not " + std::string(py::str(array.dtype())));
  // Read in the array's own signedness, so that a value is reported as it stands.
  return array.dtype().kind() == 'u' ? CheckedValues<std::uint64_t>(array, width, height, highest, what)
                                     : CheckedValues<std::int64_t>(array, width, height, highest, what);
}

GridArray ReadOnly(GridArray array) {
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

// [x * height + y] cells as an array [y, x].
GridArray ArrayOfColumns(const std::vector<std::uint8_t>& cells, int width, int height) {
  GridArray array({height, width});
  auto out = array.mutable_unchecked<2>();
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) out(y, x) = cells[std::size_t(x) * std::size_t(height) + std::size_t(y)];
  return ReadOnly(array);
}

std::vector<std::uint8_t> ColumnsOfArray(const GridArray& array, int width, int height) {
  const auto in = array.unchecked<2>();
  std::vector<std::uint8_t> cells(std::size_t(width) * std::size_t(height));
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) cells[std::size_t(x) * std::size_t(height) + std::size_t(y)] = in(y, x);
  return cells;
}

void CheckThreshold(int threshold) {
  if (threshold < 0 || threshold > 7) throw py::value_error("threshold must be 0..7, not " + std::to_string(threshold));
}

void CheckBlockSide(int blockSide) {
  if (!analysis::IsBlockSide(blockSide))
    throw py::value_error("block_side must divide 500 (10, 20, 25, 50 ...), not " + std::to_string(blockSide));
}

py::dict MeasuresDict(const analysis::Measures& m) {
  py::dict result;
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    if (!column.AppliesTo(m.groups)) continue;
    const double value = column.value(m);
    if (column.whole)
      result[column.name.c_str()] = static_cast<long long>(value);
    else
      result[column.name.c_str()] = value;
  }
  return result;
}

// A one-dimensional array of `count` values, value(i) each.
template <typename T, typename Value>
py::array_t<T> ColumnOf(std::size_t count, const Value& value) {
  py::array_t<T> column{py::ssize_t(count)};
  auto out = column.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < count; ++i) out(py::ssize_t(i)) = T(value(i));
  return column;
}

// A setting's value from Python as the settings table reads it: text as it stands, whole
// numbers, fractions with at most 6 decimals, booleans as on/off, lists joined by commas.
std::string SettingText(const py::handle& value, const char* name) {
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "on" : "off";
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
  if (py::isinstance<py::float_>(value)) {
    const double number = value.cast<double>();
    const double millionths = number * 1e6;
    if (!(std::fabs(millionths - std::round(millionths)) < 1e-6))
      throw py::value_error(std::string(name) + " must have at most 6 decimals, not " + py::repr(value).cast<std::string>());
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::round(millionths) / 1e6);
    return text;
  }
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    std::string text;
    for (const py::handle item : value) text += (text.empty() ? "" : ",") + SettingText(item, name);
    return text;
  }
  throw py::type_error(std::string(name) + " cannot be " + py::repr(value).cast<std::string>());
}

// A whole number from Python within [lowest, highest], or the reason in the runner's words
// ("seed must be a whole number from 0 to 4294967295, not 4294967296"): a bool is no
// number here, and a number too large for any C++ type is just out of range.
long long WholeNumber(const py::handle& value, const char* name, long long lowest, long long highest,
                      const char* unit = "") {
  // Anything that stands for a whole number (numpy's integers too) is one.
  if (!py::isinstance<py::bool_>(value) && PyIndex_Check(value.ptr())) {
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow == 0 && number >= lowest && number <= highest) return number;
  }
  throw py::value_error(std::string(name) + " must be a whole number " + unit + "from " + std::to_string(lowest) +
                        " to " + std::to_string(highest) + ", not " + py::repr(value).cast<std::string>());
}

std::optional<std::uint32_t> SeedOf(const py::object& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return std::uint32_t(WholeNumber(value, name, 0, 4294967295LL));
}

StopRule StopRuleOf(const py::object& stopWhen) {
  if (stopWhen.is_none()) return StopRule::Never;
  ModelSettings settings;
  if (std::string why = FindSetting("stop-when")->read(SettingText(stopWhen, "stop_when"), settings); !why.empty())
    throw py::value_error("stop_when: " + why);
  return settings.stopWhen;
}

// Changes during a run: "F:SETTING=VALUE" texts as the runner's --at takes them, or
// (frame, setting, value) tuples with Python's names and values ((100, "move_rule", "unhappy")).
std::vector<SettingChange> ChangesOf(const py::object& at) {
  std::vector<SettingChange> changes;
  if (at.is_none()) return changes;
  if (py::isinstance<py::str>(at)) throw py::type_error("at must be a list of changes, such as [\"100:threshold=4\"]");
  for (const py::handle item : at) {
    SettingChange change;
    if (py::isinstance<py::str>(item)) {
      if (std::string why = ReadSettingChange(item.cast<std::string>(), change); !why.empty()) throw py::value_error("at: " + why);
    } else if (py::isinstance<py::tuple>(item) && py::len(item) == 3) {
      const py::tuple parts = py::reinterpret_borrow<py::tuple>(item);
      std::string name = py::str(parts[1]).cast<std::string>();
      std::replace(name.begin(), name.end(), '_', '-');
      const std::string text = std::to_string(WholeNumber(parts[0], "at: a change's frame", 1, MaxRunFrames)) + ":" + name +
                               "=" + SettingText(parts[2], name.c_str());
      if (std::string why = ReadSettingChange(text, change); !why.empty()) throw py::value_error("at: " + why);
    } else {
      throw py::type_error("at: a change is \"F:SETTING=VALUE\" or (frame, setting, value), not " +
                           py::repr(item).cast<std::string>());
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

class PySimulation {
 public:
  PySimulation(const py::object& seedGiven, const py::object& fillSeedGiven, const py::object& runSeedGiven,
               const py::kwargs& settings)
      : model_(ModelSettings{}) {
    const std::optional<std::uint32_t> seed = SeedOf(seedGiven, "seed"), fillSeed = SeedOf(fillSeedGiven, "fill_seed"),
                                       runSeed = SeedOf(runSeedGiven, "run_seed");
    if (seed && (fillSeed || runSeed)) throw py::value_error("give seed, or fill_seed and run_seed, not both");
    const std::uint32_t now = ClockNow();
    fillSeed_ = seed ? *seed : fillSeed.value_or(now);
    runSeed_ = seed ? *seed : runSeed.value_or(fillSeed_);
    for (const auto& [key, value] : settings) {
      std::string name = key.cast<std::string>();
      std::replace(name.begin(), name.end(), '_', '-');
      if (name == "threshold" || name == "group-thresholds" || name == "stop-when" || !FindSetting(name))
        throw py::type_error("Simulation() got an unexpected keyword argument '" + key.cast<std::string>() + "'");
      if (!value.is_none()) given_.emplace_back(name, SettingText(value, key.cast<std::string>().c_str()));
    }
    ModelSettings model;
    given_.emplace_back("threshold", "0");
    if (std::string why = ReadSettings(given_, model); !why.empty()) throw py::value_error(why);
    given_.pop_back();
    model_ = Model(model);
  }

  int Width() const { return model_.Width(); }
  int Height() const { return model_.Height(); }

  void Fill() {
    const auto lock = Hold();
    model_.Fill(fillSeed_);
  }

  void Empty() {
    const auto lock = Hold();
    model_.Clear();
  }

  GridArray World() {
    const auto lock = Hold();
    std::vector<std::uint8_t> cells(std::size_t(Width()) * std::size_t(Height()));
    for (int x = 0; x < Width(); ++x)
      for (int y = 0; y < Height(); ++y) cells[std::size_t(x) * std::size_t(Height()) + std::size_t(y)] = std::uint8_t(model_.Cell(x, y));
    return ArrayOfColumns(cells, Width(), Height());
  }
  void SetWorld(const py::array& array) {
    const GridArray checked = CheckedGrid(array, Width(), Height(), model_.Settings().groups, "the world");
    const auto in = checked.unchecked<2>();
    const auto lock = Hold();
    for (int x = 0; x < Width(); ++x)
      for (int y = 0; y < Height(); ++y) model_.SetCell(x, y, in(y, x));
  }

  GridArray ThresholdMap() {
    const auto lock = Hold();
    return ArrayOfColumns(map_.value_or(std::vector<std::uint8_t>(std::size_t(Width()) * std::size_t(Height()), 0)),
                          Width(), Height());
  }
  void SetThresholdMap(const py::array& array) {
    const int highest = model_.Settings().NeighbourCount();
    const GridArray checked = CheckedGrid(array, Width(), Height(), highest == 8 ? 7 : highest, "the threshold map");
    const auto lock = Hold();
    map_ = ColumnsOfArray(checked, Width(), Height());
  }

  // Run pressed: the random sequence starts again from run_seed.
  py::object Run(const py::object& frames, const py::object& threshold, bool useMap, bool measure, int blockSide,
                 const py::object& stopWhen, const py::object& recordEvery, const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, blockSide, stopWhen, recordEvery, onFrame, at, true);
  }

  // More frames of the same run: the random sequence goes on where it stopped.
  py::object Step(const py::object& frames, const py::object& threshold, bool useMap, bool measure, int blockSide,
                  const py::object& stopWhen, const py::object& recordEvery, const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, blockSide, stopWhen, recordEvery, onFrame, at, false);
  }

  py::dict Measure(const py::object& threshold, bool useMap, int blockSide) {
    CheckBlockSide(blockSide);
    const auto lock = Hold();
    UseDemand(threshold, useMap);
    return MeasuresDict(analysis::MeasureModel(model_, {blockSide}));
  }

  // busy_, waited for without the GIL: the thread holding it may need the GIL to finish a
  // frame (Ctrl-C, the callback).
  std::unique_lock<std::recursive_mutex> Hold() {
    std::unique_lock lock(busy_, std::try_to_lock);
    if (!lock.owns_lock()) {
      py::gil_scoped_release released;
      lock.lock();
    }
    return lock;
  }

  int FramesRun() {
    const auto lock = Hold();
    return framesRun_;
  }

  std::uint32_t fillSeed_ = 0, runSeed_ = 0;

 private:
  // Makes the model's demand (and map) the one asked for, keeping the world and the random
  // sequence where they are. The caller holds busy_.
  void UseDemand(const py::object& threshold, bool useMap) {
    std::vector<std::pair<std::string, std::string>> given = given_;
    if (py::isinstance<py::list>(threshold) || py::isinstance<py::tuple>(threshold)) {
      given.emplace_back("group-thresholds", SettingText(threshold, "threshold"));
    } else {
      if (py::isinstance<py::int_>(threshold)) CheckThreshold(threshold.cast<int>());
      given.emplace_back("threshold", SettingText(threshold, "threshold"));
    }
    ModelSettings settings;
    if (std::string why = ReadSettings(given, settings); !why.empty()) throw py::value_error(why);
    if (useMap && !map_) map_.emplace(std::size_t(Width()) * std::size_t(Height()), 0);
    if (!(settings == model_.Settings())) model_.ChangeSettings(settings);
    model_.SetThresholdMap(useMap ? map_ : std::nullopt);
  }

  py::object Frames(const py::object& framesGiven, const py::object& threshold, bool useMap, bool measure,
                    int blockSide, const py::object& stopWhen, const py::object& recordEvery, const py::object& onFrame,
                    const py::object& at, bool reseed) {
    const int frames = int(WholeNumber(framesGiven, "frames", 1, MaxRunFrames));
    CheckBlockSide(blockSide);
    const StopRule stop = StopRuleOf(stopWhen);
    const std::vector<SettingChange> changes = ChangesOf(at);
    const int every =
        recordEvery.is_none() ? 0 : int(WholeNumber(recordEvery, "record_every", 1, MaxRunFrames, "of frames "));
    CheckMemoryFor(frames, every, measure);
    if (!onFrame.is_none() && !PyCallable_Check(onFrame.ptr()))
      throw py::type_error("on_frame must be callable as on_frame(sim, frame), not " + py::repr(onFrame).cast<std::string>());
    const py::object self = py::cast(this, py::return_value_policy::reference);
    std::vector<std::uint64_t> moves;
    std::vector<analysis::Measures> measures;
    std::vector<std::vector<std::uint8_t>> snapshots;
    std::vector<bool> snapshotted;
    std::optional<py::error_already_set> raised;  // Ctrl-C, or the callback's exception
    {
      const auto lock = Hold();
      if (running_) throw py::value_error("run and step cannot be called from inside on_frame");
      running_ = true;
      struct Done {
        bool& running;
        ~Done() { running = false; }
      } done{running_};
      UseDemand(threshold, useMap);
      ModelSettings withStop = model_.Settings();
      withStop.stopWhen = stop;
      model_.ChangeSettings(withStop);
      if (std::string why = CheckSettingChanges(model_.Settings(), changes, frames); !why.empty())
        throw py::value_error("at: " + why);
      py::gil_scoped_release released;  // other simulations may run in other threads meanwhile
      if (reseed) model_.Seed(runSeed_);
      framesRun_ = 0;
      auto snapshot = [&] {
        std::vector<std::uint8_t> cells(std::size_t(Width()) * std::size_t(Height()));
        for (int y = 0; y < Height(); ++y)
          for (int x = 0; x < Width(); ++x) cells[std::size_t(y) * std::size_t(Width()) + std::size_t(x)] = std::uint8_t(model_.Cell(x, y));
        snapshots.push_back(std::move(cells));
        snapshotted.back() = true;
      };
      AfterEachFrame observer([&](const FrameDone& done, const Model&) {
        framesRun_ = done.frame;
        moves.push_back(done.moves);
        snapshotted.push_back(false);
        if (measure) measures.push_back(analysis::MeasureModel(model_, {blockSide}));
        if (done.Every(every)) snapshot();
        // Ctrl-C stops the run after this frame: a frame is the shortest safe step.
        py::gil_scoped_acquire python;
        if (PyErr_CheckSignals() != 0) {
          raised.emplace();
          return false;
        }
        if (!onFrame.is_none()) {
          try {
            const py::object answer = onFrame(self, done.frame);
            if (answer.is(py::bool_(false))) return false;
          } catch (py::error_already_set& error) {
            raised.emplace(std::move(error));
            return false;
          }
        }
        return true;
      });
      RunToEnd(model_, {frames, changes}, observer);
      // A run that ended early keeps its last frame's world too.
      if (every > 0 && !snapshotted.empty() && !snapshotted.back()) snapshot();
    }
    if (raised) throw *raised;  // the KeyboardInterrupt, or whatever the handler or callback raised
    py::dict columns;
    columns["frame"] = ColumnOf<std::int64_t>(moves.size(), [](std::size_t i) { return std::int64_t(i + 1); });
    columns["moves"] = ColumnOf<std::int64_t>(moves.size(), [&](std::size_t i) { return std::int64_t(moves[i]); });
    if (measure)
      for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
        if (!column.AppliesTo(model_.Settings().groups)) continue;
        const auto value = [&](std::size_t i) { return column.value(measures[i]); };
        columns[column.name.c_str()] = column.whole ? py::object(ColumnOf<std::int64_t>(measures.size(), value))
                                                    : py::object(ColumnOf<double>(measures.size(), value));
      }
    if (every == 0) return py::module_::import("pandas").attr("DataFrame")(columns);
    py::array_t<bool> marks(py::ssize_t(snapshotted.size()));
    for (std::size_t i = 0; i < snapshotted.size(); ++i) marks.mutable_at(py::ssize_t(i)) = snapshotted[i];
    columns["snapshot_frame"] = marks;
    py::array_t<std::uint8_t> worlds({py::ssize_t(snapshots.size()), py::ssize_t(Height()), py::ssize_t(Width())});
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
      std::copy(snapshots[k].begin(), snapshots[k].end(), worlds.mutable_data(py::ssize_t(k), 0, 0));
      std::vector<std::uint8_t>().swap(snapshots[k]);  // so the worlds are never held twice over
    }
    return py::make_tuple(py::module_::import("pandas").attr("DataFrame")(columns), worlds);
  }

  // A run's table and recorded worlds must fit in memory: refused before the first frame
  // with the numbers, never found out when the machine has none left.
  void CheckMemoryFor(int frames, int every, bool measure) const {
    const std::uint64_t cells = std::uint64_t(Width()) * std::uint64_t(Height());
    const std::uint64_t worlds = every > 0 ? std::uint64_t(frames / every) + 1 : 0;
    const std::uint64_t needed =
        worlds * cells + std::uint64_t(frames) * ((measure ? MeasuredFrameBytes : 0) + 16) + cells * RunBytesPerCell;
    const std::string shortfall = MemoryShortfall(needed);
    if (shortfall.empty()) return;
    std::string what = "a run of " + std::to_string(frames) + " frames";
    if (every > 0)
      what += " with record_every=" + std::to_string(every) + " keeps " + std::to_string(worlds) + " worlds of " +
              std::to_string(Width()) + " x " + std::to_string(Height()) + " cells";
    PyErr_SetString(PyExc_MemoryError, (what + ": " + shortfall).c_str());
    throw py::error_already_set();
  }

  std::vector<std::pair<std::string, std::string>> given_;  // the settings given, as text
  Model model_;
  std::optional<std::vector<std::uint8_t>> map_;  // [x * height + y]
  int framesRun_ = 0;
  // One operation at a time on one simulation, from whichever thread; the thread that runs
  // may come back in from its on_frame callback.
  std::recursive_mutex busy_;
  bool running_ = false;
};

GridArray ThresholdMapFromBmp(const std::string& path, int width, int height) {
  if (width < MinSide || width > MaxSide || height < MinSide || height > MaxSide)
    throw py::value_error("width and height must be " + std::to_string(MinSide) + ".." + std::to_string(MaxSide));
  LoadedBitmap bitmap;
  bitmap.KeepUpTo(std::max(width, WorldSize), std::max(height, WorldSize));
  bitmap.LoadFromNativePath(path);
  return ArrayOfColumns(ThresholdsFromBitmap(bitmap, width, height), width, height);
}

// A world of today's model from Python, [y, x], for the measures of any world.
Model TodaysModelOf(const py::array& world) {
  const GridArray checked = CheckedGrid(world, WorldSize, WorldSize, 3, "the world");
  const auto in = checked.unchecked<2>();
  Model model{ModelSettings{}};
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) model.SetCell(x, y, in(y, x));
  return model;
}

}  // namespace

PYBIND11_MODULE(vellorin, m) {
  m.doc() = "The Vellorin segregation model: the exact simulation core and its measures.";
  m.attr("WORLD_SIZE") = WorldSize;
  m.attr("TRIALS_PER_FRAME") = TrialsPerFrame;
  m.attr("MAX_FRAMES") = MaxRunFrames;
  m.attr("SETTINGS") = [] {
    py::list names;
    for (const SettingInfo& setting : SettingsTable())
      if (setting.name != "threshold" && setting.name != "group-thresholds" && setting.name != "stop-when") {
        std::string keyword = setting.name;
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        names.append(keyword);
      }
    return py::tuple(names);
  }();
  m.attr("MEASURES") = [] {
    py::list names;
    for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) names.append(column.name);
    return py::tuple(names);
  }();
  m.attr("__version__") = VELLORIN_VERSION;

  // A picture the loader refuses, with the loader's own message; a kind of ValueError.
  py::register_exception<BitmapError>(m, "BitmapError", PyExc_ValueError);

  py::class_<PySimulation>(m, "Simulation", R"(One world with its threshold map and random source.

Seeds stand for the clock's reading, in whole seconds, when Fill World and Run are pressed:
the same seeds give the same world as the window and vellorin-batch, bit for bit.
Without seeds the clock's current reading is used, as the window does.)")
      .def(py::init<const py::object&, const py::object&, const py::object&, const py::kwargs&>(),
           py::kw_only(), py::arg("seed") = py::none(), py::arg("fill_seed") = py::none(),
           py::arg("run_seed") = py::none(),
           "Model settings as keywords (width, height, groups, density, group_shares, neighbourhood, radius, "
           "move_rule, red_quadrant, free_zone, trials_per_frame; see SETTINGS); today's model without them.")
      .def_property_readonly("width", &PySimulation::Width)
      .def_property_readonly("height", &PySimulation::Height)
      .def_property(
          "fill_seed", [](const PySimulation& sim) { return sim.fillSeed_; },
          [](PySimulation& sim, const py::object& seed) { sim.fillSeed_ = std::uint32_t(WholeNumber(seed, "fill_seed", 0, 4294967295LL)); })
      .def_property(
          "run_seed", [](const PySimulation& sim) { return sim.runSeed_; },
          [](PySimulation& sim, const py::object& seed) { sim.runSeed_ = std::uint32_t(WholeNumber(seed, "run_seed", 0, 4294967295LL)); })
      .def("fill", &PySimulation::Fill, "Fill World: every cell empty or one of the groups, by the density and "
                                        "group shares, from fill_seed.")
      .def("empty", &PySimulation::Empty, "Empty World.")
      .def_property("world", &PySimulation::World, &PySimulation::SetWorld,
                    "The world as a read-only uint8 array (height, width) indexed [y, x]: 0 empty, 1.. the groups. "
                    "Assign an integer array of that shape to replace it.")
      .def_property("threshold_map", &PySimulation::ThresholdMap, &PySimulation::SetThresholdMap,
                    "The per-cell demands (height, width), counts indexed [y, x], used with use_map=True.")
      .def("run", &PySimulation::Run, py::arg("frames") = MaxFrames, py::arg("threshold") = 0,
           py::arg("use_map") = false, py::arg("measure") = true, py::arg("block_side") = analysis::DefaultBlockSide,
           py::arg("stop_when") = py::none(), py::arg("record_every") = py::none(), py::arg("on_frame") = py::none(),
           py::arg("at") = py::none(),
           "Run pressed at run_seed, stopped after `frames` frames, or earlier by stop_when ('still': after a "
           "frame with no move; 'content': once every agent is content). threshold is every group's demand: "
           "a count (3), a share ('30%'), or a list with one per group. Returns a pandas DataFrame with one row "
           "per frame: frame, moves and (with measure=True) every measure of the world after that frame. "
           "Releases the GIL while it runs. Ctrl-C stops it after the current frame and raises "
           "KeyboardInterrupt; the world stays as that frame left it (see frames_run). With record_every=N it "
           "returns (table, worlds): worlds an array (k, height, width) of the world every N frames and at the "
           "last, the table marking those frames in its snapshot_frame column. on_frame(sim, frame) is called "
           "after each frame (it may read sim.world or sim.measure()); the run stops after a frame whose "
           "on_frame returns False, and an exception it raises ends the run and reaches the caller. "
           "at=[\"300:threshold=5\", (500, \"move_rule\", \"unhappy\")] changes settings during the run: after "
           "frame F the setting takes the value, from frame F+1 on, as vellorin-batch's --at.")
      .def("step", &PySimulation::Step, py::arg("frames") = 1, py::arg("threshold") = 0, py::arg("use_map") = false,
           py::arg("measure") = true, py::arg("block_side") = analysis::DefaultBlockSide,
           py::arg("stop_when") = py::none(), py::arg("record_every") = py::none(), py::arg("on_frame") = py::none(),
           py::arg("at") = py::none(),
           "As run, but the random sequence goes on where the last run or step left it: run(100) then "
           "step(100) is run(200).")
      .def_property_readonly("frames_run", &PySimulation::FramesRun,
                             "Frames the last run or step completed: all it was asked for, or fewer when its stop rule "
                             "or Ctrl-C ended it.")
      .def("measure", &PySimulation::Measure, py::arg("threshold") = 0, py::arg("use_map") = false,
           py::arg("block_side") = analysis::DefaultBlockSide, "The measures of the current world, as a dict.");

  m.def(
      "measure",
      [](const py::array& world, int threshold, std::optional<py::array> thresholdMap, int blockSide) {
        CheckThreshold(threshold);
        CheckBlockSide(blockSide);
        ModelSettings settings;
        settings.DemandForAll(Demand::Count(threshold));
        Model model = TodaysModelOf(world);
        Model measured(settings);
        for (int x = 0; x < WorldSize; ++x)
          for (int y = 0; y < WorldSize; ++y) measured.SetCell(x, y, model.Cell(x, y));
        if (thresholdMap)
          measured.SetThresholdMap(ColumnsOfArray(CheckedGrid(*thresholdMap, WorldSize, WorldSize, 7, "the threshold map"),
                                                  WorldSize, WorldSize));
        return MeasuresDict(analysis::MeasureModel(measured, {blockSide}));
      },
      py::arg("world"), py::arg("threshold") = 0, py::arg("threshold_map") = py::none(),
      py::arg("block_side") = analysis::DefaultBlockSide,
      "The measures of any world (500, 500) of 0..3 indexed [y, x], as a dict.");
  m.def("threshold_map_from_bmp", &ThresholdMapFromBmp, py::arg("path"), py::arg("width") = WorldSize,
        py::arg("height") = WorldSize,
        "Loads a Windows bitmap and turns the red channel of its top-left width x height pixels into a threshold "
        "map (red / 35), as BMP to array does.");
}
