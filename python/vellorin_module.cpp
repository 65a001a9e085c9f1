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

#include "analysis/measure_columns.h"
#include "bitmap/bitmap_operations.h"
#include "core/headless_run.h"

namespace py = pybind11;
using namespace vellorin;

namespace {

using GridArray = py::array_t<std::uint8_t, py::array::c_style>;

std::uint32_t ClockNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

template <typename Wide>
GridArray CheckedValues(const py::array& array, int highest, const char* what) {
  const py::array_t<Wide, py::array::c_style | py::array::forcecast> values(array);
  const Wide* data = values.data();
  for (std::size_t i = 0; i < std::size_t(WorldSize) * WorldSize; ++i)
    if (data[i] < 0 || data[i] > Wide(highest))
      throw py::value_error(std::string(what) + " values must be 0.." + std::to_string(highest) + "; found " +
                            std::to_string(data[i]) + " at [" + std::to_string(i / WorldSize) + ", " +
                            std::to_string(i % WorldSize) + "]");
  GridArray grid({WorldSize, WorldSize});
  auto out = grid.mutable_unchecked<2>();
  for (int y = 0; y < WorldSize; ++y)
    for (int x = 0; x < WorldSize; ++x) out(y, x) = std::uint8_t(data[y * WorldSize + x]);
  return grid;
}

// A world or map handed in from Python: any integer array of shape (500, 500), values
// within [0, highest]; returns it as uint8, [y, x].
GridArray CheckedGrid(const py::array& array, int highest, const char* what) {
  if (array.ndim() != 2 || array.shape(0) != WorldSize || array.shape(1) != WorldSize)
    throw py::value_error(std::string(what) + " must have shape (500, 500), indexed [y, x]");
  if (array.dtype().kind() != 'i' && array.dtype().kind() != 'u')
    throw py::type_error(std::string(what) + " must hold integers, not " + std::string(py::str(array.dtype())));
  // Read in the array's own signedness, so that a value is reported as it stands.
  return array.dtype().kind() == 'u' ? CheckedValues<std::uint64_t>(array, highest, what)
                                     : CheckedValues<std::int64_t>(array, highest, what);
}

template <typename Grid>
GridArray ReadOnlyArrayOf(const Grid& grid) {
  GridArray array({WorldSize, WorldSize});
  auto out = array.mutable_unchecked<2>();
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) out(y, x) = std::uint8_t(grid.Get(x, y));
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

WorldGrid WorldFromArray(const py::array& array) {
  const GridArray checked = CheckedGrid(array, 3, "the world");
  const auto in = checked.unchecked<2>();
  WorldGrid world;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) world.Set(x, y, in(y, x));
  return world;
}

ThresholdGrid MapFromArray(const py::array& array) {
  const GridArray checked = CheckedGrid(array, 7, "the threshold map");
  const auto in = checked.unchecked<2>();
  ThresholdGrid map;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) map.Set(x, y, in(y, x));
  return map;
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

class PySimulation {
 public:
  PySimulation(std::optional<std::uint32_t> seed, std::optional<std::uint32_t> fillSeed,
               std::optional<std::uint32_t> runSeed) {
    if (seed && (fillSeed || runSeed)) throw py::value_error("give seed, or fill_seed and run_seed, not both");
    const std::uint32_t now = ClockNow();
    fillSeed_ = seed ? *seed : fillSeed.value_or(now);
    runSeed_ = seed ? *seed : runSeed.value_or(fillSeed_);
  }

  void Fill() {
    std::lock_guard lock(busy_);
    const std::uint32_t seed = fillSeed_;
    sim_.SetClock([seed] { return std::int64_t{seed}; });
    sim_.FillWorld();
  }

  void Empty() {
    std::lock_guard lock(busy_);
    sim_.EmptyWorld();
  }

  GridArray World() {
    std::lock_guard lock(busy_);
    return ReadOnlyArrayOf(sim_.World);
  }
  void SetWorld(const py::array& array) {
    WorldGrid world = WorldFromArray(array);
    std::lock_guard lock(busy_);
    sim_.World = std::move(world);
  }

  GridArray ThresholdMap() {
    std::lock_guard lock(busy_);
    return ReadOnlyArrayOf(sim_.ThresholdMap);
  }
  void SetThresholdMap(const py::array& array) {
    ThresholdGrid map = MapFromArray(array);
    std::lock_guard lock(busy_);
    sim_.ThresholdMap = std::move(map);
  }

  py::object Run(int frames, int threshold, bool useMap, bool measure, int blockSide) {
    if (frames < 1 || frames > MaxFrames) throw py::value_error("frames must be 1..999, not " + std::to_string(frames));
    CheckThreshold(threshold);
    CheckBlockSide(blockSide);
    std::vector<std::uint64_t> moves;
    std::vector<analysis::Measures> measures;
    bool interrupted = false;
    {
      py::gil_scoped_release released;  // other simulations may run in other threads meanwhile
      std::lock_guard lock(busy_);
      const analysis::MeasureSettings settings{threshold, useMap ? &sim_.ThresholdMap : nullptr, blockSide};
      std::uint64_t movesBefore = sim_.MovesMade;
      framesRun_ = 0;
      RunWithoutWindow(sim_, {runSeed_, frames, threshold, useMap}, [&](const Simulation& s, int frame) {
        framesRun_ = frame;
        moves.push_back(s.MovesMade - movesBefore);
        movesBefore = s.MovesMade;
        if (measure) measures.push_back(analysis::Measure(s.World, settings));
        // Ctrl-C stops the run after this frame: a frame is the shortest safe step.
        py::gil_scoped_acquire python;
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          sim_.StopRequested = true;
        }
      });
    }
    if (interrupted) throw py::error_already_set();  // the KeyboardInterrupt (or whatever the handler raised)
    py::dict columns;
    columns["frame"] = ColumnOf<std::int64_t>(moves.size(), [](std::size_t i) { return std::int64_t(i + 1); });
    columns["moves"] = ColumnOf<std::int64_t>(moves.size(), [&](std::size_t i) { return std::int64_t(moves[i]); });
    if (measure)
      for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
        if (!measures.empty() && !column.AppliesTo(measures.front().groups)) continue;
        const auto value = [&](std::size_t i) { return column.value(measures[i]); };
        columns[column.name.c_str()] = column.whole ? py::object(ColumnOf<std::int64_t>(measures.size(), value))
                                            : py::object(ColumnOf<double>(measures.size(), value));
      }
    return py::module_::import("pandas").attr("DataFrame")(columns);
  }

  py::dict Measure(int threshold, bool useMap, int blockSide) {
    CheckThreshold(threshold);
    CheckBlockSide(blockSide);
    std::lock_guard lock(busy_);
    return MeasuresDict(analysis::Measure(sim_.World, {threshold, useMap ? &sim_.ThresholdMap : nullptr, blockSide}));
  }

  std::uint32_t fillSeed_ = 0, runSeed_ = 0;

  int FramesRun() {
    std::lock_guard lock(busy_);
    return framesRun_;
  }

 private:
  int framesRun_ = 0;
  Simulation sim_;
  std::mutex busy_;  // one operation at a time on one simulation, from whichever thread
};

GridArray ThresholdMapFromBmp(const std::string& path) {
  LoadedBitmap bitmap;
  ThresholdGrid map;
  bitmap.LoadFromNativePath(path);
  BMPtoArray(bitmap, map);
  return ReadOnlyArrayOf(map);
}

}  // namespace

PYBIND11_MODULE(vellorin, m) {
  m.doc() = "The Vellorin segregation model: the exact simulation core and its measures.";
  m.attr("WORLD_SIZE") = WorldSize;
  m.attr("TRIALS_PER_FRAME") = TrialsPerFrame;
  m.attr("MAX_FRAMES") = MaxFrames;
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
      .def(py::init<std::optional<std::uint32_t>, std::optional<std::uint32_t>, std::optional<std::uint32_t>>(),
           py::kw_only(), py::arg("seed") = py::none(), py::arg("fill_seed") = py::none(),
           py::arg("run_seed") = py::none())
      .def_readwrite("fill_seed", &PySimulation::fillSeed_)
      .def_readwrite("run_seed", &PySimulation::runSeed_)
      .def("fill", &PySimulation::Fill, "Fill World: every cell empty or one of the three groups, from fill_seed.")
      .def("empty", &PySimulation::Empty, "Empty World.")
      .def_property("world", &PySimulation::World, &PySimulation::SetWorld,
                    "The world as a read-only uint8 array (500, 500) indexed [y, x]: 0 empty, 1..3 the groups. "
                    "Assign an integer array of that shape to replace it.")
      .def_property("threshold_map", &PySimulation::ThresholdMap, &PySimulation::SetThresholdMap,
                    "The per-cell thresholds (500, 500) of 0..7, indexed [y, x], used with use_map=True.")
      .def("run", &PySimulation::Run, py::arg("frames") = MaxFrames, py::arg("threshold") = 0,
           py::arg("use_map") = false, py::arg("measure") = true, py::arg("block_side") = analysis::DefaultBlockSide,
           "Run pressed at run_seed, stopped after `frames` frames. Returns a pandas DataFrame with one row "
           "per frame: frame, moves and (with measure=True) every measure of the world after that frame. "
           "Releases the GIL while it runs. Ctrl-C stops it after the current frame and raises "
           "KeyboardInterrupt; the world stays as that frame left it (see frames_run).")
      .def_property_readonly("frames_run", &PySimulation::FramesRun,
                             "Frames the last run completed: all it was asked for, or fewer when Ctrl-C stopped it.")
      .def("measure", &PySimulation::Measure, py::arg("threshold") = 0, py::arg("use_map") = false,
           py::arg("block_side") = analysis::DefaultBlockSide, "The measures of the current world, as a dict.");

  m.def(
      "measure",
      [](const py::array& world, int threshold, std::optional<py::array> thresholdMap, int blockSide) {
        CheckThreshold(threshold);
        CheckBlockSide(blockSide);
        const WorldGrid grid = WorldFromArray(world);
        std::optional<ThresholdGrid> map;
        if (thresholdMap) map = MapFromArray(*thresholdMap);
        return MeasuresDict(analysis::Measure(grid, {threshold, map ? &*map : nullptr, blockSide}));
      },
      py::arg("world"), py::arg("threshold") = 0, py::arg("threshold_map") = py::none(),
      py::arg("block_side") = analysis::DefaultBlockSide,
      "The measures of any world (500, 500) of 0..3 indexed [y, x], as a dict.");
  m.def("threshold_map_from_bmp", &ThresholdMapFromBmp, py::arg("path"),
        "Loads a Windows bitmap and turns its red channel into a threshold map (red / 35), as BMP to array does.");
}
