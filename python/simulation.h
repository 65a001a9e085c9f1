// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Python Simulation: a session (one world and its runs, as every front end keeps them)
// with its threshold map; tables as pandas data frames, worlds as numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "core/memory_budget.h"
#include "core/model.h"
#include "session/run_command.h"
#include "core/run_loop.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "output/world_png.h"
#include "python/conversions.h"
#include "core/usable_cores.h"
#include "session/run_session.h"

namespace vellorin::python {

class PySimulation {
 public:
  PySimulation(const py::object& seedGiven, const py::object& fillSeedGiven, const py::object& runSeedGiven,
               const py::object& threads, const py::kwargs& settings) {
    const std::optional<std::uint32_t> seed = SeedOf(seedGiven, "seed"), fillSeed = SeedOf(fillSeedGiven, "fill_seed"),
                                       runSeed = SeedOf(runSeedGiven, "run_seed");
    if (seed && (fillSeed || runSeed)) throw py::value_error("give seed, or fill_seed and run_seed, not both");
    const std::uint32_t now = ClockNow();
    fillSeed_ = seed ? *seed : fillSeed.value_or(now);
    runSeed_ = seed ? *seed : runSeed.value_or(fillSeed_);
    for (const auto& [key, value] : settings) {
      std::string name = key.cast<std::string>();
      std::replace(name.begin(), name.end(), '_', '-');
      if (SpellsDemands(name) || name == "stop-when" || !FindSetting(name))
        throw py::type_error("Simulation() got an unexpected keyword argument '" + key.cast<std::string>() + "'");
      if (!value.is_none()) given_.emplace_back(name, SettingText(value, key.cast<std::string>().c_str()));
    }
    ConfigureGiven();
    UseThreads(threads);
  }

  int Threads() const { return session_.Threads(); }
  // None: every core this process may use.
  void UseThreads(const py::object& threads) {
    const RunOption& row = RunOptionNamed("threads");
    const auto lock = Hold();
    session_.UseThreads(threads.is_none() ? int(std::min<unsigned>(UsableCores(), unsigned(row.highest)))
                                          : int(WholeNumber(threads, "threads", row.lowest, row.highest)));
  }

  // A simulation as pickle keeps it: the settings given, the seeds, the threshold map, and
  // the session as it stands (the world with its demand offsets and random state, the world
  // as filled, the run in progress with its plan, frames and starting world), so that an
  // unpickled simulation's step() goes on frame for frame as the original's would.
  py::tuple State() {
    const auto lock = Hold();
    const py::object map = map_ ? py::object(BytesOf(*map_)) : py::none();
    py::list pending;
    for (const SettingChange& change : pending_) pending.append(py::make_tuple(change.afterFrame, change.setting, change.value));
    return py::make_tuple(2, given_, fillSeed_, runSeed_, map, SessionTuple(session_.Checkpoint()), pending, framesRun_);
  }
  static std::unique_ptr<PySimulation> FromState(const py::tuple& state) {
    if (state.size() == 8 && state[0].cast<int>() == 2) return FromCheckpoint(state);
    if (state.size() != 7 || state[0].cast<int>() != 1) throw py::value_error("not the state of a pickled Simulation");
    std::unique_ptr<PySimulation> made = Configured(state);
    PySimulation& sim = *made;
    const std::string cells = state[4].cast<std::string>();
    if (cells.size() != std::size_t(sim.Width()) * std::size_t(sim.Height()))
      throw py::value_error("the pickled world is not of the pickled settings' size");
    Model& world = sim.session_.EditWorld();
    for (int x = 0; x < sim.Width(); ++x)
      for (int y = 0; y < sim.Height(); ++y) {
        const auto state = std::uint8_t(cells[std::size_t(x) * std::size_t(sim.Height()) + std::size_t(y)]);
        if (state > world.Settings().groups) throw py::value_error("the pickled world holds a group its settings have not");
        world.SetCell(x, y, state);
      }
    if (!state[5].is_none()) {
      const std::string map = state[5].cast<std::string>();
      if (map.size() != cells.size()) throw py::value_error("the pickled threshold map is not of the world's size");
      sim.map_.emplace(map.begin(), map.end());
    }
    world.SetRandomState(state[6].cast<std::uint64_t>());
    return made;
  }

  // A simulation of a pickle's settings given and seeds (its items 1 to 3, in every version).
  static std::unique_ptr<PySimulation> Configured(const py::tuple& state) {
    std::unique_ptr<PySimulation> made(new PySimulation);
    made->given_ = state[1].cast<std::vector<std::pair<std::string, std::string>>>();
    made->fillSeed_ = state[2].cast<std::uint32_t>();
    made->runSeed_ = state[3].cast<std::uint32_t>();
    made->ConfigureGiven();
    made->UseThreads(py::none());  // threads are this process's, not the pickle's
    return made;
  }

  // A pickle of this version: the session taken up again whole.
  static std::unique_ptr<PySimulation> FromCheckpoint(const py::tuple& state) {
    std::unique_ptr<PySimulation> made = Configured(state);
    PySimulation& sim = *made;
    if (!state[4].is_none()) {
      const std::string map = state[4].cast<std::string>();
      sim.map_.emplace(map.begin(), map.end());
    }
    if (std::string why = sim.session_.Restore(SessionOfTuple(state[5].cast<py::tuple>())); !why.empty())
      throw py::value_error("the pickled Simulation does not check out: " + why);
    if (sim.map_ && sim.map_->size() != std::size_t(sim.Width()) * std::size_t(sim.Height()))
      throw py::value_error("the pickled threshold map is not of the world's size");
    for (const py::handle change : state[6].cast<py::list>()) {
      const py::tuple fields = change.cast<py::tuple>();
      sim.pending_.push_back({fields[0].cast<int>(), fields[1].cast<std::string>(), fields[2].cast<std::string>()});
    }
    sim.framesRun_ = state[7].cast<int>();
    return made;
  }

  std::uint64_t RandomState() {
    const auto lock = Hold();
    return session_.World().RandomState();
  }
  void SetRandomState(std::uint64_t state) {
    const auto lock = Hold();
    session_.World().SetRandomState(state);
  }

  // The world as the window paints it, as PNG bytes: what a notebook shows for a Simulation.
  py::bytes Png() {
    const auto lock = Hold();
    return py::bytes(output::WorldPng(session_.World()));
  }

  // "Simulation(width=60, groups=2, fill_seed=5, run_seed=5)": what makes it again.
  std::string Repr() const {
    std::string text = "Simulation(";
    for (const auto& [name, value] : given_) {
      std::string keyword = name;
      std::replace(keyword.begin(), keyword.end(), '-', '_');
      text += keyword + "=" + PythonLiteral(*FindSetting(name), value) + ", ";
    }
    return text + "fill_seed=" + std::to_string(fillSeed_) + ", run_seed=" + std::to_string(runSeed_) + ")";
  }

  int Width() const { return session_.World().Width(); }
  int Height() const { return session_.World().Height(); }

  void Fill() {
    const auto lock = Hold();
    session_.Fill(fillSeed_);
  }

  void Empty() {
    const auto lock = Hold();
    session_.Clear();
  }

  GridArray World() {
    const auto lock = Hold();
    std::vector<std::uint8_t> cells(std::size_t(Width()) * std::size_t(Height()));
    session_.World().CopyColumns(cells.data());
    return ArrayOfColumns(cells, Width(), Height());
  }
  void SetWorld(const py::array& array) {
    const GridArray checked = CheckedGrid(array, Width(), Height(), session_.World().Settings().groups, "the world");
    const auto in = checked.unchecked<2>();
    const auto lock = Hold();
    Model& world = session_.EditWorld();
    for (int x = 0; x < Width(); ++x)
      for (int y = 0; y < Height(); ++y) world.SetCell(x, y, in(y, x));
  }

  GridArray ThresholdMap() {
    const auto lock = Hold();
    return ArrayOfColumns(map_.value_or(std::vector<std::uint8_t>(std::size_t(Width()) * std::size_t(Height()), 0)),
                          Width(), Height());
  }
  void SetThresholdMap(const py::array& array) {
    const int highest = session_.World().Settings().NeighbourCount();
    const GridArray checked = CheckedGrid(array, Width(), Height(), highest == 8 ? 7 : highest, "the threshold map");
    const auto lock = Hold();
    map_ = ColumnsOfArray(checked, Width(), Height());
  }

  // Run pressed: a new run from the world as it is, the random sequence from run_seed.
  py::object Run(const py::object& frames, const py::object& threshold, bool useMap, bool measure, int blockSide,
                 const std::string& clusterNeighbourhood, const py::object& stopWhen, const py::object& recordEvery,
                 const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height()),
                  stopWhen, recordEvery, onFrame, at, true);
  }

  // More frames of the same run: its random sequence, frames and changes go on.
  py::object Step(const py::object& frames, const py::object& threshold, bool useMap, bool measure, int blockSide,
                  const std::string& clusterNeighbourhood, const py::object& stopWhen, const py::object& recordEvery,
                  const py::object& onFrame, const py::object& at) {
    return Frames(frames, threshold, useMap, measure, MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height()),
                  stopWhen, recordEvery, onFrame, at, false);
  }

  // The world measured with this demand (and map): the simulation's own demand is left as it is.
  py::dict Measure(const py::object& threshold, bool useMap, int blockSide, const std::string& clusterNeighbourhood) {
    const analysis::ModelMeasureSettings measuring = MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height());
    const auto lock = Hold();
    Model measured = session_.World();
    const ModelSettings settings = SettingsFor(threshold, measured.Settings().stopWhen);
    if (useMap)
      if (std::string why = ThresholdMapProblem(settings); !why.empty()) throw py::value_error(why);
    measured.ChangeSettings(settings);
    measured.SetThresholdMap(useMap ? std::optional(MapValues()) : std::nullopt);
    return MeasuresDict(analysis::MeasureModel(measured, measuring));
  }

  // How many clusters of each size each group has: (group, size, clusters), by group and size.
  std::vector<std::tuple<int, std::int64_t, std::int64_t>> ClusterSizes(const std::string& clusterNeighbourhood) {
    const analysis::ModelMeasureSettings measuring = MeasuringOf(analysis::DefaultBlockSide, clusterNeighbourhood, Width(), Height());
    const auto lock = Hold();
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> rows;
    for (const analysis::ClusterCount& c : analysis::ModelClusterDistribution(session_.World(), measuring.clusterNeighbourhood))
      rows.emplace_back(c.group, c.size, c.clusters);
    return rows;
  }

  // The run's account, as every front end gives it: the command that repeats it, its
  // measures file (the runner's --stats bytes) and its chart (--plot).
  std::string Command() {
    const auto lock = Hold();
    if (std::string why = session_.CommandProblem(); !why.empty()) throw py::value_error(why);
    return ShellCommand(session_.CommandWords(RepeatOutputs()));
  }
  std::string MeasuresCsv(int blockSide, const std::string& clusterNeighbourhood) {
    const analysis::ModelMeasureSettings measuring = MeasuringOf(blockSide, clusterNeighbourhood, Width(), Height());
    const auto lock = Hold();
    if (!RunBegun()) throw py::value_error("There is no run yet: run first");
    py::gil_scoped_release released;
    return session_.MeasuresTable(measuring);
  }
  std::string ChartSvg() {
    const auto lock = Hold();
    if (!RunBegun()) throw py::value_error("There is no run yet: run first");
    py::gil_scoped_release released;
    return session_.ChartSvg();
  }
  // A setting changed now, during the run: in force from its next frame, and part of the
  // run's account (its command says it with --at).
  void Change(const std::string& setting, const py::object& value) {
    std::string name = setting;
    std::replace(name.begin(), name.end(), '_', '-');
    const std::string text = SettingText(value, setting.c_str());
    const auto lock = Hold();
    if (running_) throw py::value_error("change cannot be called from inside on_frame: return False, change, then step");
    if (session_.Phase() == SessionPhase::Ended && session_.End() != RunEnd::StopRule) {
      // The run may go on with a step: the change waits for its first frame, checked now.
      if (std::string why = ChangeableDuringRun(name); !why.empty()) throw py::value_error(why);
      ModelSettings settings = session_.World().Settings();
      if (std::string why = ChangeSetting(settings, {0, name, text}); !why.empty()) throw py::value_error(why);
      pending_.push_back({0, name, text});
      return;
    }
    if (std::string why = session_.ChangeNow(name, text); !why.empty()) throw py::value_error(why);
  }

  // Back to the world as fill() made it, no run on it.
  void StartOver() {
    const auto lock = Hold();
    if (std::string why = session_.StartOver(); !why.empty()) throw py::value_error(why);
  }

  // busy_, waited for without the GIL: the thread holding it may need the GIL to finish a
  // frame (Ctrl-C, the callback).
  std::unique_lock<std::recursive_mutex> Hold() {
    // Tries first without giving up the GIL, which also succeeds at once when this thread already
    // holds the mutex, as in a callback. Otherwise the GIL is dropped for the wait and taken back
    // with busy_ already held; that order works because a thread blocked here waits without the
    // GIL.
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
    const std::string ended = session_.EndedBy();
    return ended.empty() ? py::none() : py::object(py::str(ended));
  }

  std::uint32_t fillSeed_ = 0, runSeed_ = 0;

 private:
  // The settings given with this demand and stop rule, in the runner's words when refused.
  ModelSettings SettingsFor(const py::object& threshold, StopRule stop) const {
    std::vector<std::pair<std::string, std::string>> given = given_;
    given.emplace_back(IsListOfValues(threshold) ? "group-thresholds" : "threshold", SettingText(threshold, "threshold"));
    ModelSettings settings;
    if (std::string why = ReadSettings(given, settings); !why.empty()) throw py::value_error(why);
    settings.stopWhen = stop;
    return settings;
  }
  // Is there a run on the world, open or ended, for a step to go on with and the files to tell?
  bool RunBegun() const { return session_.Phase() == SessionPhase::Open || session_.Phase() == SessionPhase::Ended; }
  std::vector<std::uint8_t> MapValues() const {
    return map_.value_or(std::vector<std::uint8_t>(std::size_t(Width()) * std::size_t(Height()), 0));
  }

  // More frames of the run begun (`goesOn`), or a new run: the demand, the stop rule and the
  // changes asked for go into its plan from the frames to come.
  void Plan(int frames, const ModelSettings& settings, bool useMap, const std::vector<SettingChange>& changes, bool goesOn) {
    if (!goesOn) {
      pending_.clear();  // a new run begins with the simulation's settings and its own arguments
      session_.World().SetThresholdMap(useMap ? std::optional(MapValues()) : std::nullopt);
      if (std::string why = session_.Begin(settings, runSeed_, frames, changes, RunStart::FromWorldAsIs); !why.empty())
        throw py::value_error(why.rfind("the change ", 0) == 0 ? "at: " + why : why);
      return;
    }
    if (useMap != session_.World().UsesThresholdMap())
      throw py::value_error(std::string("use_map cannot change during a run (it is ") + (useMap ? "False" : "True") +
                            " in this one): call run() to begin a new run");
    const int before = session_.FramesRun();
    if (std::string why = CheckSettingChanges(settings, changes, frames); !why.empty()) throw py::value_error("at: " + why);
    if (std::string why = session_.GoOn(frames); !why.empty()) throw py::value_error(why);
    // A demand or stop rule other than the run's changes now (the rest of the settings are the
    // run's, with its changes), then the step's own changes.
    ModelSettings wanted = session_.World().Settings();
    wanted.demands = settings.demands;
    wanted.stopWhen = settings.stopWhen;
    std::vector<SettingChange> planned = ChangesBetween(session_.World().Settings(), wanted, before);
    for (const SettingChange& change : std::exchange(pending_, {})) planned.push_back({before, change.setting, change.value});
    for (const SettingChange& change : changes) planned.push_back({before + change.afterFrame, change.setting, change.value});
    for (const SettingChange& change : planned)
      if (std::string why = session_.ChangeAfter(change.afterFrame, change.setting, change.value); !why.empty())
        throw py::value_error(why);
  }

  py::object Frames(const py::object& framesGiven, const py::object& threshold, bool useMap, bool measure,
                    const analysis::ModelMeasureSettings& measuring, const py::object& stopWhen,
                    const py::object& recordEvery, const py::object& onFrame, const py::object& at, bool fresh) {
    const int frames = int(WholeNumber(framesGiven, "frames", 1, MaxRunFrames));
    const StopRule stop = StopRuleOf(stopWhen);
    const std::vector<SettingChange> changes = ChangesOf(at);
    const int every =
        recordEvery.is_none() ? 0 : int(WholeNumber(recordEvery, "record_every", 1, MaxRunFrames, "of frames "));
    CheckMemoryFor(frames, every, measure);
    if (!onFrame.is_none() && !PyCallable_Check(onFrame.ptr()))
      throw py::type_error("on_frame must be callable as on_frame(sim, frame), not " + py::repr(onFrame).cast<std::string>());
    const py::object self = py::cast(this, py::return_value_policy::reference);
    std::vector<int> numbers;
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
      // A step goes on with the run begun, leaving its demand and stop rule as they are unless
      // it is given others; with no run begun, it begins one.
      const bool goesOn = !fresh && RunBegun();
      ModelSettings settings = SettingsFor(threshold.is_none() ? py::object(py::int_(0)) : threshold, stop);
      if (goesOn && threshold.is_none()) settings.demands = session_.World().Settings().demands;
      if (goesOn && stopWhen.is_none()) settings.stopWhen = session_.World().Settings().stopWhen;
      if (useMap)
        if (std::string why = ThresholdMapProblem(settings); !why.empty()) throw py::value_error(why);
      Plan(frames, settings, useMap, changes, goesOn);
      py::gil_scoped_release released;  // other simulations may run in other threads meanwhile
      framesRun_ = 0;
      const Model& world = session_.World();
      auto snapshot = [&] {
        std::vector<std::uint8_t> cells(std::size_t(Width()) * std::size_t(Height()));
        for (int y = 0; y < Height(); ++y)
          for (int x = 0; x < Width(); ++x) cells[std::size_t(y) * std::size_t(Width()) + std::size_t(x)] = std::uint8_t(world.Cell(x, y));
        snapshots.push_back(std::move(cells));
        snapshotted.back() = true;
      };
      // A run begun here starts its table with the world it starts from, as the runner's do.
      if (!goesOn) {
        numbers.push_back(0);
        moves.push_back(0);
        snapshotted.push_back(false);
        if (measure) measures.push_back(analysis::MeasureModel(world, measuring));
      }
      AfterEachFrame observer([&](const FrameDone& done, const Model&) {
        ++framesRun_;
        numbers.push_back(done.frame);
        moves.push_back(done.moves);
        snapshotted.push_back(false);
        if (measure) measures.push_back(analysis::MeasureModel(world, measuring));
        if (every > 0 && (framesRun_ % every == 0 || done.last)) snapshot();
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
      while (session_.NextFrame(observer)) {
      }
      // A run that ended early keeps its last frame's world too.
      if (every > 0 && !snapshotted.empty() && !snapshotted.back()) snapshot();
    }
    if (raised) throw *raised;  // the KeyboardInterrupt, or whatever the handler or callback raised
    py::dict columns;
    columns["frame"] = ColumnOf<std::int64_t>(numbers.size(), [&](std::size_t i) { return std::int64_t(numbers[i]); });
    columns["moves"] = ColumnOf<std::int64_t>(moves.size(), [&](std::size_t i) { return std::int64_t(moves[i]); });
    if (measure)
      for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
        if (!column.AppliesTo(session_.World().Settings().groups)) continue;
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
    // The world the run started from is kept beside it, to make the run again for its files.
    const std::uint64_t needed = worlds * cells + std::uint64_t(frames) * ((measure ? MeasuredFrameBytes : 0) + 16) +
                                 cells * (2 * RunBytesPerCell);
    const std::string shortfall = MemoryShortfall(needed);
    if (shortfall.empty()) return;
    std::string what = "a run of " + std::to_string(frames) + " frames";
    if (every > 0)
      what += " with record_every=" + std::to_string(every) + " keeps " + std::to_string(worlds) + " worlds of " +
              std::to_string(Width()) + " x " + std::to_string(Height()) + " cells";
    PyErr_SetString(PyExc_MemoryError, (what + ": " + shortfall).c_str());
    throw py::error_already_set();
  }

  PySimulation() = default;
  void ConfigureGiven() {
    ModelSettings model;
    given_.emplace_back("threshold", "0");
    const std::string why = ReadSettings(given_, model);
    given_.pop_back();
    if (!why.empty()) throw py::value_error(why);
    session_.Configure(model);
    session_.Clear();
  }
  // A setting's text as the keyword's Python value: numbers as they are, switches as
  // booleans, lists as lists, the rest as strings.
  static std::string PythonLiteral(const SettingInfo& setting, const std::string& text) {
    const auto number = [](const std::string& part) {
      return !part.empty() && part.find_first_not_of("0123456789.-") == std::string::npos;
    };
    if (setting.kind == SettingKind::Switch) return text == "on" ? "True" : "False";
    if ((setting.kind == SettingKind::Count || setting.kind == SettingKind::Fraction) && number(text)) return text;
    if (setting.kind == SettingKind::PerGroupList) {
      std::string list;
      for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        list += (list.empty() ? "" : ", ") + (number(part) ? part : "'" + part + "'");
        start = comma + 1;
      }
      return "[" + list + "]";
    }
    return "'" + text + "'";
  }

  template <typename T>
  static py::bytes BytesOf(const std::vector<T>& values) {
    return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  template <typename T>
  static std::vector<T> ValuesOf(const py::handle& bytes) {
    const std::string text = bytes.cast<std::string>();
    if (text.size() % sizeof(T) != 0) throw py::value_error("the pickled Simulation does not check out: a list of values cut short");
    std::vector<T> values(text.size() / sizeof(T));
    if (!text.empty()) std::memcpy(values.data(), text.data(), text.size());  // an empty vector's data may be null
    return values;
  }
  static py::tuple WorldTuple(const WorldCheckpoint& world) {
    return py::make_tuple(world.settings, BytesOf(world.cells), BytesOf(world.map), world.mapOn, BytesOf(world.offsets),
                          world.random);
  }
  static WorldCheckpoint WorldOfTuple(const py::tuple& t) {
    return {t[0].cast<std::vector<std::string>>(), ValuesOf<std::uint8_t>(t[1]), ValuesOf<std::uint8_t>(t[2]),
            t[3].cast<bool>(), ValuesOf<std::int32_t>(t[4]), t[5].cast<std::uint64_t>()};
  }
  static py::tuple SessionTuple(const SessionCheckpoint& session) {
    py::object run = py::none();
    if (const auto& r = session.run) {
      py::list changes;
      for (const SettingChange& change : r->changes) changes.append(py::make_tuple(change.afterFrame, change.setting, change.value));
      run = py::make_tuple(r->start, r->runSeed, WorldTuple(r->startWorld), r->startedFromFill, r->frames, changes, r->framesRun,
                           r->end ? py::object(py::int_(int(*r->end))) : py::none());
    }
    return py::make_tuple(session.world ? py::object(WorldTuple(*session.world)) : py::none(), session.filledWith,
                          session.fillSeed, session.filled, session.asFilled, run);
  }
  static SessionCheckpoint SessionOfTuple(const py::tuple& t) {
    SessionCheckpoint session;
    if (!t[0].is_none()) session.world = WorldOfTuple(t[0].cast<py::tuple>());
    session.filledWith = t[1].cast<std::vector<std::string>>();
    session.fillSeed = t[2].cast<std::uint32_t>();
    session.filled = t[3].cast<bool>();
    session.asFilled = t[4].cast<bool>();
    if (!t[5].is_none()) {
      const py::tuple r = t[5].cast<py::tuple>();
      RunCheckpoint& run = session.run.emplace();
      run.start = r[0].cast<std::vector<std::string>>();
      run.runSeed = r[1].cast<std::uint32_t>();
      run.startWorld = WorldOfTuple(r[2].cast<py::tuple>());
      run.startedFromFill = r[3].cast<bool>();
      run.frames = r[4].cast<int>();
      for (const py::handle change : r[5].cast<py::list>()) {
        const py::tuple fields = change.cast<py::tuple>();
        run.changes.push_back({fields[0].cast<int>(), fields[1].cast<std::string>(), fields[2].cast<std::string>()});
      }
      run.framesRun = r[6].cast<int>();
      if (!r[7].is_none()) {
        const int end = r[7].cast<int>();
        if (end < 0 || end > int(RunEnd::Stopped)) throw py::value_error("the pickled Simulation does not check out: how its run ended");
        run.end = RunEnd(end);
      }
    }
    return session;
  }

  std::vector<std::pair<std::string, std::string>> given_;  // the settings given, as text
  RunSession session_;  // the world and its runs, as every front end keeps them
  std::vector<SettingChange> pending_;  // changed after a run's last frame: for its next step
  std::optional<std::vector<std::uint8_t>> map_;  // [x * height + y]
  int framesRun_ = 0;  // by the last run or step
  // One operation at a time on one simulation, from whichever thread; the thread that runs
  // may come back in from its on_frame callback.
  std::recursive_mutex busy_;
  // True while Frames is inside its locked part, and read and written only under busy_. Done
  // clears it on each way out, exceptions included.
  bool running_ = false;
};

}  // namespace vellorin::python
