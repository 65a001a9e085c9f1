// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one run loop: every front end's run goes through it. It applies the changes
// scheduled at a frame, runs the frame, tests the stop rule, keeps the frame schedule
// ("every Nth frame and the last, including a stop-rule ending") and answers an observer
// that may stop the run between frames. The window (through its port), the runner's
// recorder, Python's callback and Ctrl-C, and the page's worker are such observers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"

namespace vellorin {

// A setting that takes a new value during a run: after frame `afterFrame`, from the next
// frame on; the random sequence goes on. Only what leaves the world's shape as it is may
// change (see ChangeableDuringRun).
struct SettingChange {
  int afterFrame = 0;
  std::string setting;  // as the settings table names it
  std::string value;    // as the settings table reads it
  bool operator==(const SettingChange&) const = default;
};

// Whether a setting may change during a run: the demands, the move rule, the red quadrant,
// the free zone, trials per frame and the stop rule. Empty, or the reason it may not.
std::string ChangeableDuringRun(const std::string& setting);

// The settings with one change made, read as the settings table reads any setting (so a
// list must give a value for each group); empty, or the reason (the settings unchanged).
std::string ChangeSetting(ModelSettings& settings, const SettingChange& change);

// Puts a change into a plan's changes (in the order of their frames) after every change of
// its frame or before, so that the last one asked for wins.
void PlaceChange(std::vector<SettingChange>& changes, const SettingChange& change);

// The changes that make `to` of `from` after frame `afterFrame`, a setting each in the
// table's order (the demands as one change: threshold, or group-thresholds when the
// groups' differ). The two must differ only in what may change during a run.
std::vector<SettingChange> ChangesBetween(const ModelSettings& from, const ModelSettings& to, int afterFrame);

// Reads "F:SETTING=VALUE" (as --at takes it). Empty, or the reason.
std::string ReadSettingChange(const std::string& text, SettingChange& change);
std::string WriteSettingChange(const SettingChange& change);

// Checks a run's changes against the settings they start from, in order: each a setting
// that may change, to a value the settings take, at a frame within the run. Empty, or the
// reason, naming the change.
std::string CheckSettingChanges(const ModelSettings& start, const std::vector<SettingChange>& changes, int frames);

// The stop rule in force during frame `frame` of a run that starts with `start`.
StopRule StopRuleDuring(StopRule start, const std::vector<SettingChange>& changes, int frame);

// The settings in force during frame `frame` of a run that starts with `start` (changes
// checked before the run: see CheckSettingChanges).
ModelSettings SettingsDuring(const ModelSettings& start, const std::vector<SettingChange>& changes, int frame);

// How many of the changes are in force during frame `frame`: those after earlier frames.
std::size_t ChangesInForce(const std::vector<SettingChange>& changes, int frame);

struct RunPlan {
  int frames = MaxRunFrames;  // at most
  std::vector<SettingChange> changes;
};

// A frame as the loop ran it.
struct FrameDone {
  int frame = 0;
  std::uint64_t moves = 0;
  bool last = false;  // the run's last frame: the frames asked for, or the stop rule's
  // On the schedule of every `every` frames and the last.
  bool Every(int every) const { return every > 0 && (frame % every == 0 || last); }
};

enum class RunEnd { Frames, StopRule, Stopped };

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before a frame, once its changes are in force: the moment to read controls into the
  // model. False stops the run before the frame.
  virtual bool BeforeFrame(int /*frame*/, Model& /*model*/) { return true; }
  // Where the frame paints its moves, if anywhere.
  virtual const ScaledView* Painting() { return nullptr; }
  // After the frame. False stops the run there (the frame was not its last by plan).
  virtual bool AfterFrame(const FrameDone& /*done*/, const Model& /*model*/) { return true; }
};

// An observer that only looks after each frame: `after(done, model)`, false to stop.
class AfterEachFrame : public RunObserver {
 public:
  using Function = std::function<bool(const FrameDone&, const Model&)>;
  explicit AfterEachFrame(Function after) : after_(std::move(after)) {}
  bool AfterFrame(const FrameDone& done, const Model& model) override { return after_(done, model); }

 private:
  Function after_;
};

// A run, frame by frame: Step runs the next frame. The page's worker steps it between
// messages; everything else calls RunToEnd.
class RunLoop {
 public:
  RunLoop(Model& model, RunPlan plan) : model_(model), plan_(std::move(plan)) {}
  // A run taken up again after `framesRun` frames (from a checkpoint of its world as they
  // left it, the changes up to then in force), ended already or not.
  RunLoop(Model& model, RunPlan plan, int framesRun, std::optional<RunEnd> end);
  // Runs the next frame; nullopt when the run has ended (or ends before the frame).
  std::optional<FrameDone> Step(RunObserver& observer);
  bool Ended() const { return end_.has_value(); }
  std::optional<RunEnd> End() const { return end_; }
  int FramesRun() const { return frame_; }
  const RunPlan& Plan() const { return plan_; }
  // A change added to the plan between frames (an observer's BeforeFrame included: it is
  // in force for the frame about to run), after any of the same frame already in it; one
  // for a frame already run is no change (false). The caller checks its value.
  bool PlanChange(const SettingChange& change);
  // More frames for the run; one that ended by its frames or a stop goes on (the stop rule
  // still holds).
  void Lengthen(int frames) {
    plan_.frames += frames;
    if (end_ != RunEnd::StopRule) end_.reset();
  }
  // Stops the run between frames, as an observer's false does.
  void Stop() {
    if (!end_) end_ = RunEnd::Stopped;
  }

 private:
  void ApplyChangesAfter(int frame);

  Model& model_;
  RunPlan plan_;
  int frame_ = 0;
  std::size_t nextChange_ = 0;
  std::optional<RunEnd> end_;
};

// Runs every frame of the plan (or until the stop rule or the observer ends the run);
// returns how the run ended, and `framesRun` the frames it ran.
RunEnd RunToEnd(Model& model, const RunPlan& plan, RunObserver& observer, int* framesRun = nullptr);

}  // namespace vellorin
