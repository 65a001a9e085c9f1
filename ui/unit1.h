// SPDX-License-Identifier: Apache-2.0
#pragma once

// The window's state and what it does with it, apart from any widget: a test drives it
// without a display. The form lays out, forwards and paints; the state is here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/loaded_bitmap.h"
#include "core/model.h"
#include "core/model_settings.h"
#include "core/run_loop.h"
#include "core/simulation.h"
#include "core/window_run.h"
#include "output/result_tables.h"
#include "ui/frame_measurer.h"

namespace vellorin::output {
class GifAnimation;
}

namespace vellorin::ui {

// Where the threshold map came from: the picture BMP to array last converted.
struct MapSource {
  std::string path;    // as the file system names it
  std::string sha256;  // of the file's bytes when it was opened
};

// The clock readings behind the world and the last run, and the ones fixed for the next.
struct SeedRecord {
  std::optional<std::uint32_t> nextFill, nextRun;  // fixed by Seeds...; the clock when empty
  std::optional<std::uint32_t> lastFill, lastRun;  // what seeded the last Fill World and Run
  bool lastFillFixed = false, lastRunFixed = false;
};

// What the window knows of the last run (or the one going on).
struct RunRecord {
  std::vector<MeasuredFrame> frames;  // measured, in order; complete once the run has returned
  ModelSettings settings;             // in force as it started
  bool trackBarDemand = true;         // the track bar set its demand
  bool fromFreshWorld = false;        // it started on a world just filled or opened
  bool usedMap = false;               // Enable BMP Rule as it started
  bool startedEmpty = false;          // on an empty world, so nothing moves
  std::vector<SettingChange> changes;  // made during it: the track bar's moves, the Model dialog's
  WindowRunEnd end = WindowRunEnd::Stop;
  StopRule stopRuleAtEnd = StopRule::Never;  // the rule in force as it ended
  int plannedFrames = MaxFrames;             // frames it could run at most
  // The world, its map and settings as it started, to make it again frame for frame.
  std::optional<vellorin::Model> start;
};

// The controls a Run reads as it starts.
struct RunControls {
  bool enableBmpRule = false;
  bool trackBarSetsDemand = true;
};

// The program's module-level state: the one simulation and the one picture, alive as
// long as the program, with what the window records about them.
class Unit1 {
 public:
  Unit1();
  ~Unit1();
  Unit1(const Unit1&) = delete;
  Unit1& operator=(const Unit1&) = delete;

  // The model in force: today's unless Model > Settings changed it. Its engine keeps the
  // default model's world in Sim (with its map and random source), any other's its own;
  // Sim keeps the run's state either way (clock, frame number, stop flag, moves).
  ModelSettings Settings;
  Simulation Sim;
  vellorin::Model ModelInForce{MakeEngineIn(Settings, {&Sim})};
  vellorin::LoadedBitmap LoadedBitmap;
  std::optional<MapSource> OpenedPicture;  // the picture now loaded
  std::optional<MapSource> ConvertedMap;   // the picture the threshold map was made from
  std::optional<std::string> OpenedWorld;  // the file the world was opened from, since the last Fill or Empty
  SeedRecord Seeds;
  RunRecord LastRun;
  bool WorldIsFresh = false;  // as Fill World or Open World left it, no run since
  bool WorldFromFill = false;  // made by Fill World (not opened or emptied)
  int RunsSinceFill = 0;       // runs on the world since Fill World, Empty World or Open World
  // Agents moved since the world was filled, opened or last saved: replacing it loses them.
  bool MovedSinceSaved() const { return movedSinceSaved_; }
  std::string OpenedWorldNotes;  // what the last world opened told of itself: " (6 groups, 200 x 120, ...)"
  int FramesPerRun = MaxFrames;  // a Run's frames at most (fewer when the window was opened with them)
  // Changes each Run makes, as a copied command's --at gave them (checked against the
  // settings and frames then in force); none unless the window was opened with them.
  std::vector<SettingChange> PlannedChanges;
  std::function<void()> SeedsChanged;  // told when a seed is used

  // Fill World at the fixed seed or the clock's reading; Empty World.
  void FillWorld();
  void EmptyWorld();
  // Puts these settings in force (they make a model). A new size or number of groups
  // empties the world; otherwise the world, the map and the random sequence go on. Says
  // what became of the world.
  std::string ApplySettings(const ModelSettings& settings);
  // The Model dialog's settings during a run: what differs goes into the run's plan, in
  // force from the next frame, and into the run's record; the track bar sets the demand
  // from then on only when it can show it. Empty, or the reason (nothing changed then): a
  // setting that shapes the world, or no run going on.
  std::string ChangeDuringRun(const ModelSettings& settings, int trackBarMaximum);
  bool RunGoingOn() const { return liveRun_ != nullptr; }
  // Start Over: the world as Fill World made it, with the settings the last run on it
  // started with, and the next Run seeded as that run was (so Run repeats it). Empty, or
  // the reason (a world opened or emptied has no fill to go back to).
  std::string StartOver();
  std::string StartOverProblem() const;
  // Does one count for every group, within the track bar's range, set the demand?
  bool DemandFitsTrackBar(int trackBarMaximum) const;
  // Every cell's state, column by column ([x * height + y]).
  std::vector<std::uint8_t> WorldColumns() const;
  // Replaces every cell (Open World), as Fill World would.
  void ReplaceWorld(const std::vector<std::uint8_t>& columns, const std::string& source);

  // Run: the run record started afresh, the run seeded from the fixed seed or the clock,
  // then the core's run through the window's port, the record kept as it goes.
  void Run(WindowPort& port, const RunControls& controls);
  // From the port's event pump, once a frame: the frame goes to be measured (`threshold`
  // is the track bar's, none with the bitmap rule) and into a recording.
  void FrameEnded(std::optional<int> threshold);
  // The frames measured since the last call, added to the record; whether there were any.
  bool CollectMeasured();
  // Waits for the frames still being measured and collects them.
  void FinishMeasuring();
  // How the last run ended, for the status bar: who or what ended it, after how many frames.
  std::string RunEndText() const;
  // The last run's frames with every measure, as the runner measures them: the frames
  // measured during the run, and where the run outpaced the measuring (no clusters), the
  // run made again from its start. Made again only when it is the same run move for move;
  // otherwise those frames keep their clusters unmeasured.
  std::vector<MeasuredFrame> CompleteFrames() const;
  // The last run as the runner's tables name it, and its frames as they keep them.
  output::RunSpec LastRunSpec() const;
  std::vector<output::FrameRecord> LastRunRows() const;

  // The files of the File menu; each returns the reason it failed (nothing changed,
  // nothing half-written), or empty.
  std::string SaveWorld(const std::string& path);
  std::string OpenWorld(const std::string& path);  // may resize the model to the world's size
  std::string ExportMeasures(const std::string& path) const;  // the runner's --stats columns
  // The vellorin-batch command that repeats the last run, or the reason there is none.
  std::string CommandForLastRun(std::string& command) const;
  // The settings in force as options ("today's model" for the defaults), the demand
  // included unless the track bar sets it.
  std::string SettingsText(bool trackBarSetsDemand) const;

  // Record Animation: from now on every `every`-th frame of the run (and its last) goes
  // into an animated GIF, until the run ends or StopRecording.
  std::string StartRecording(const std::string& path, int every);
  std::string StopRecording();  // the file put in place; empty, or the reason
  bool Recording() const { return recording_ != nullptr; }
  const std::string& RecordingPath() const { return recordingPath_; }

 private:
  bool movedSinceSaved_ = false;
  // Runs `action` with the simulation's clock reading `fixed` when it is set (then clears
  // it), and records the reading used.
  template <typename Action>
  void Seeded(std::optional<std::uint32_t>& fixed, std::optional<std::uint32_t>& used, bool& usedFixed,
              Action&& action);

  WindowRun* liveRun_ = nullptr;  // the run going on, innermost first
  FrameMeasurer measurer_;
  std::uint64_t movesBeforeFrame_ = 0;
  Clock baseClock_;
  int seededDepth_ = 0;
  std::unique_ptr<output::GifAnimation> recording_;
  std::string recordingPath_;
  int recordEvery_ = 1, lastRecorded_ = 0, lastShown_ = 0;
};

}  // namespace vellorin::ui
