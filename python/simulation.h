#pragma once

// The Python Simulation: one world with its threshold map and random source, run through
// the core's run loop; tables as pandas data frames, worlds as numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "core/memory_budget.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "python/conversions.h"

namespace vellorin::python {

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
                 const std::string& clusterNeighbourhood, const py::object& stopWhen, const py::object& recordEvery,
                 const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height()),
                  stopWhen, recordEvery, onFrame, at, true);
  }

  // More frames of the same run: the random sequence goes on where it stopped.
  py::object Step(const py::object& frames, const py::object& threshold, bool useMap, bool measure, int blockSide,
                  const std::string& clusterNeighbourhood, const py::object& stopWhen, const py::object& recordEvery,
                  const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height()),
                  stopWhen, recordEvery, onFrame, at, false);
  }

  py::dict Measure(const py::object& threshold, bool useMap, int blockSide, const std::string& clusterNeighbourhood) {
    const analysis::ModelMeasureSettings measuring = MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height());
    const auto lock = Hold();
    UseDemand(threshold, useMap);
    return MeasuresDict(analysis::MeasureModel(model_, measuring));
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

  // How the last run or step ended, the run loop's word as the tables write it: "frames",
  // a stop rule's name, or "stopped" (Ctrl-C, or on_frame answered False); None before any.
  py::object EndedBy() {
    const auto lock = Hold();
    return endedBy_.empty() ? py::none() : py::object(py::str(endedBy_));
  }

  std::uint32_t fillSeed_ = 0, runSeed_ = 0;

 private:
  // Makes the model's demand (and map) the one asked for, keeping the world and the random
  // sequence where they are. The caller holds busy_.
  void UseDemand(const py::object& threshold, bool useMap) {
    std::vector<std::pair<std::string, std::string>> given = given_;
    // The settings table checks the demand, in the runner's words.
    given.emplace_back(IsListOfValues(threshold) ? "group-thresholds" : "threshold", SettingText(threshold, "threshold"));
    ModelSettings settings;
    if (std::string why = ReadSettings(given, settings); !why.empty()) throw py::value_error(why);
    if (useMap)
      if (std::string why = ThresholdMapProblem(settings); !why.empty()) throw py::value_error(why);
    if (useMap && !map_) map_.emplace(std::size_t(Width()) * std::size_t(Height()), 0);
    if (!(settings == model_.Settings())) model_.ChangeSettings(settings);
    model_.SetThresholdMap(useMap ? map_ : std::nullopt);
  }

  py::object Frames(const py::object& framesGiven, const py::object& threshold, bool useMap, bool measure,
                    const analysis::ModelMeasureSettings& measuring, const py::object& stopWhen,
                    const py::object& recordEvery, const py::object& onFrame, const py::object& at, bool reseed) {
    const int frames = int(WholeNumber(framesGiven, "frames", 1, MaxRunFrames));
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
        if (measure) measures.push_back(analysis::MeasureModel(model_, measuring));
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
      endedBy_ = output::EndReasonName(RunToEnd(model_, {frames, changes}, observer), model_.Settings().stopWhen);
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
  std::string endedBy_;  // how the last run or step ended
  // One operation at a time on one simulation, from whichever thread; the thread that runs
  // may come back in from its on_frame callback.
  std::recursive_mutex busy_;
  bool running_ = false;
};

}  // namespace vellorin::python
