// SPDX-License-Identifier: Apache-2.0
#pragma once

// One world and its runs as a person drives them: fill, run, step, pause and go on, start
// over, change a setting now. An interactive front end is a view of it: what was filled with
// which seeds, the run's plan with the changes made during it, how the run ended, and the
// command and measures table that repeat it are its answers, the same for every front end.
// Plain C++: built natively and for the page's WebAssembly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/model_measures.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "session/session_checkpoint.h"
#include "output/result_tables.h"

namespace vellorin {

// Where a run begins when a run has been made on the world: the page's Run starts again
// from the world as filled; Python's run, like the window's, from the world as it is.
enum class RunStart { FromFill, FromWorldAsIs };

enum class SessionPhase {
  Empty,   // no world yet
  Filled,  // a world at frame 0, no run on it
  Open,    // a run begun and not at its end: its next frame, or a step, goes on with it
  Ended,   // the run reached its end; the next run starts from the world as filled
};

class RunSession {
 public:
  // Settings for a new model, its world empty. Empty, or the reason (nothing changed then).
  std::string Configure(const ModelSettings& settings);

  // Fill World: a new world from the settings and this seed, frame 0, no run on it.
  void Fill(std::uint32_t seed);
  // Empty World: every cell empty, no run on it.
  void Clear();
  // The world to change cell by cell (a world set by hand): any run on it is over, and a
  // run begun on it starts from it as it is then.
  Model& EditWorld();

  // Back to the world as filled, with the settings it was filled with: frame 0, no run.
  // Empty, or the reason there is nothing to go back to.
  std::string StartOver();

  // A run begins with `settings` (only what may change during a run may differ from those
  // the world was filled with), the random sequence from `runSeed`, up to `frames` frames
  // with the planned `changes`. After a run on the world, it starts from the world as
  // filled. Empty, or the reason (nothing changed then).
  std::string Begin(const ModelSettings& settings, std::uint32_t runSeed, int frames,
                    std::vector<SettingChange> changes, RunStart from = RunStart::FromFill);

  // `frames` more frames for the run: one still open, or one its frames or a stop ended
  // (not its stop rule: that run is over). Empty, or the reason.
  std::string GoOn(int frames);

  // The open run's next frame, painted where `observer` says; nullopt when none is open.
  std::optional<FrameDone> NextFrame(RunObserver& observer);

  // A setting changed now, during the open run: in force from its next frame and written
  // into its plan as a change after the frames run so far (before the first frame, part of
  // how the run starts). Empty, or the reason (a setting that shapes the world, a value the
  // settings do not take, no frame left to change).
  std::string ChangeNow(const std::string& setting, const std::string& value);
  // The same after frame `afterFrame` of the open run, one not run yet.
  std::string ChangeAfter(int afterFrame, const std::string& setting, const std::string& value);

  // Threads for each frame's trials, the world's and every run's made again from it (a
  // setting of the run, not the model: nothing it makes depends on the number).
  void UseThreads(int threads);
  int Threads() const { return threads_; }

  SessionPhase Phase() const;
  bool HasWorld() const { return model_.has_value(); }
  Model& World() { return *model_; }
  const Model& World() const { return *model_; }
  int FramesRun() const { return loop_ ? loop_->FramesRun() : 0; }
  // How the run ended (the loop's word), once it has.
  std::optional<RunEnd> End() const { return loop_ ? loop_->End() : std::nullopt; }
  // The same as the tables write it ("frames", a stop rule's name); empty while open.
  std::string EndedBy() const;

  // The run's account: what it started with and its plan, changes made now included.
  const ModelSettings& StartSettings() const { return start_; }
  std::uint32_t FillSeed() const { return fillSeed_; }
  std::uint32_t RunSeed() const { return runSeed_; }
  int Frames() const { return loop_ ? loop_->Plan().frames : 0; }
  const std::vector<SettingChange>& Changes() const;
  // The changes of the plan in force from frame `frame` on (those after frame - 1).
  std::vector<SettingChange> ChangesFrom(int frame) const;

  // The runner's command that repeats the run, with these outputs; empty with no run, or
  // when no command repeats it (CommandProblem says why).
  std::vector<std::string> CommandWords(const std::vector<std::string>& outputs) const;
  std::string CommandProblem() const;

  // The session as it stands, and taken up again from such a checkpoint: empty, or why
  // it does not check out (and nothing is changed).
  SessionCheckpoint Checkpoint() const;
  std::string Restore(const SessionCheckpoint& checkpoint);

  // The runner's frames table (--stats) for the run so far: made again from the world as
  // filled with the same seeds and plan, each frame measured as the runner measures it.
  std::string MeasuresTable(const analysis::ModelMeasureSettings& measuring) const;
  // The runner's chart (--plot) of the run so far, the same way.
  std::string ChartSvg() const;

 private:
  std::optional<Model> model_;
  ModelSettings filledWith_;        // the settings the world was filled with
  std::uint32_t fillSeed_ = 0;
  bool filled_ = false;             // a world was made (filled, emptied or set)
  bool asFilled_ = false;           // and it is the world Fill made, untouched since
  ModelSettings start_;             // the run's settings as it started
  std::uint32_t runSeed_ = 0;
  std::optional<Model> startWorld_;  // the world (and its map) the run started from
  bool startedFromFill_ = false;    // that world was the one Fill made
  std::optional<RunLoop> loop_;     // the run on the world, over model_
  int threads_ = 1;

  // The world as filled again, with the settings it was filled with; no run on it.
  void Refill();
  // The run so far made again as the runner makes it: its frames as the tables keep them,
  // and the run as they name it.
  std::vector<output::FrameRecord> Replayed(const analysis::ModelMeasureSettings& measuring,
                                            output::RunSpec& spec) const;
};

}  // namespace vellorin
