// SPDX-License-Identifier: Apache-2.0
#include "session/run_session.h"

#include <algorithm>

#include "session/run_command.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "output/run_chart.h"

namespace vellorin {

// Keeps one world and at most one run on it, and decides which steps are allowed from filled_,
// asFilled_ and loop_. A world comes from Fill, EditWorld or Restore; Begin then copies it to
// startWorld_ and builds the loop that NextFrame steps. The loop works on *model_, so methods that
// replace or refill the model drop the loop first. Tables and charts come from running the copy
// again, which needs start_, runSeed_ and startWorld_ to describe the same run. Operations that
// can refuse return the reason, or an empty string on success.
std::string RunSession::Configure(const ModelSettings& settings) {
  loop_.reset();
  model_.emplace(settings);
  model_->UseThreads(threads_);
  filled_ = false;
  return {};
}

void RunSession::Fill(std::uint32_t seed) {
  loop_.reset();
  if (!model_) model_.emplace(ModelSettings{}).UseThreads(threads_);
  model_->Fill(seed);
  // Kept for two later uses: Refill goes back to these settings, and Begin compares new settings
  // with them to see whether the world is still usable.
  filledWith_ = model_->Settings();
  fillSeed_ = seed;
  filled_ = asFilled_ = true;
}

void RunSession::UseThreads(int threads) {
  // Zero or a negative count becomes 1. The value is kept even without a model, because models
  // made later take it from threads_.
  threads_ = std::max(1, threads);
  if (model_) model_->UseThreads(threads_);
  if (startWorld_) startWorld_->UseThreads(threads_);
}

void RunSession::Clear() {
  EditWorld().Clear();
}

Model& RunSession::EditWorld() {
  loop_.reset();
  if (!model_) model_.emplace(ModelSettings{}).UseThreads(threads_);
  // Only the first edit of an unfilled world records the settings; a world that is already filled
  // keeps those it was made with.
  if (!filled_) filledWith_ = model_->Settings();
  filled_ = true;
  // An edited world can be run but not rebuilt from a seed, so a run begun on it is refused by
  // StartOver and CommandProblem.
  asFilled_ = false;
  return *model_;
}

std::string RunSession::StartOver() {
  if (!filled_) return "There is no world yet: press Fill";
  if (!loop_ && asFilled_) return "The world is as it was filled: no frame has run on it";
  // Having no loop here means the world was edited by hand. With a loop, startedFromFill_ tells
  // whether the seed can bring the starting world back.
  if (!loop_ || !startedFromFill_) return "The world was not made by Fill: there is no world as filled to go back to";
  Refill();
  return {};
}

void RunSession::Refill() {
  loop_.reset();
  // The run may have left other settings in the model, so the old ones go back before the fill
  // that uses them.
  model_->ChangeSettings(filledWith_);
  model_->Fill(fillSeed_);
  asFilled_ = true;
}

// The refusals all come before the first change, so a rejected start leaves the world and the
// previous run as they were.
std::string RunSession::Begin(const ModelSettings& settings, std::uint32_t runSeed, int frames,
                              std::vector<SettingChange> changes, RunStart from) {
  if (!filled_) return "There is no world yet: press Fill";
  if (const SettingInfo* row = ShapingDifference(settings, filledWith_))
    return row->label + " shapes the world: press Fill to make a world with the new value";
  if (frames < 1 || frames > MaxRunFrames)
    return "a run has 1 to " + std::to_string(MaxRunFrames) + " frames, not " + std::to_string(frames);
  if (std::string why = CheckSettingChanges(settings, changes, frames); !why.empty()) return why;
  // A run has been made on this world: the next one starts from the world as filled, or
  // goes on from the world as the last left it.
  if (loop_ && from == RunStart::FromFill && startedFromFill_) Refill();
  loop_.reset();
  model_->ChangeSettings(settings);
  model_->Seed(runSeed);
  start_ = settings;
  runSeed_ = runSeed;
  startWorld_.reset();  // no second world while the copy is made
  // Copied after the settings and seed are applied but before any frame runs; Replayed starts from
  // this copy.
  startWorld_.emplace(*model_);
  // Read asFilled_ before clearing it, or no run would count as started from a fill.
  startedFromFill_ = asFilled_;
  asFilled_ = false;  // its frames change it
  loop_.emplace(*model_, RunPlan{frames, std::move(changes)});
  return {};
}

std::string RunSession::GoOn(int frames) {
  if (!loop_) return "No run has begun on this world: run first";
  // A run that used up its frames can be lengthened, but one ended by its stop rule cannot.
  if (loop_->End() == RunEnd::StopRule)
    return "the run ended by its stop rule (" + EndedBy() + "): run again to begin a new run";
  // The limit applies to the whole run: 50 more frames on a plan of 100 are checked as 150.
  const int total = loop_->Plan().frames + frames;
  if (frames < 1 || total > MaxRunFrames)
    return "a run has 1 to " + std::to_string(MaxRunFrames) + " frames, not " + std::to_string(total);
  loop_->Lengthen(frames);
  return {};
}

std::optional<FrameDone> RunSession::NextFrame(RunObserver& observer) {
  if (!loop_ || loop_->Ended()) return std::nullopt;
  return loop_->Step(observer);
}

std::string RunSession::ChangeNow(const std::string& setting, const std::string& value) {
  // With 10 frames run, the change is placed after frame 10 and so first counts in frame 11.
  return ChangeAfter(FramesRun(), setting, value);
}

std::string RunSession::ChangeAfter(int afterFrame, const std::string& setting, const std::string& value) {
  if (!loop_ || loop_->Ended()) return "No run is going on: the new value is for the next run";
  if (std::string why = ChangeableDuringRun(setting); !why.empty()) return why;
  const int frames = loop_->Plan().frames, framesRun = loop_->FramesRun();
  // With 8 frames run, a change after frame 5 is refused because frame 6 is done, while one after
  // frame 8 is accepted.
  if (afterFrame < framesRun)
    return "frame " + std::to_string(afterFrame + 1) + " has run already: a change is for a frame to come";
  const SettingChange change{afterFrame, setting, value};
  if (afterFrame == 0) {
    // No frame has run: the run starts with the new value.
    ModelSettings start = start_;
    if (std::string why = ChangeSetting(start, change); !why.empty()) return why;
    // Changes already planned were checked against the old starting settings, so they are checked
    // again with the new ones before anything is stored.
    if (std::string why = CheckSettingChanges(start, loop_->Plan().changes, frames); !why.empty()) return why;
    // The value becomes part of start_ and not a planned change, so Changes() does not list it.
    // startWorld_ keeps the older settings, which is why Replayed applies start_ to its copy.
    start_ = start;
    model_->ChangeSettings(start);
    return {};
  }
  // The change is tried on a copy of the plan, so a refused one never reaches the loop.
  std::vector<SettingChange> planned = loop_->Plan().changes;
  PlaceChange(planned, change);
  if (std::string why = CheckSettingChanges(start_, planned, frames); !why.empty()) return why;
  loop_->PlanChange(change);
  return {};
}

SessionPhase RunSession::Phase() const {
  if (!filled_) return SessionPhase::Empty;
  if (!loop_) return SessionPhase::Filled;
  return loop_->Ended() ? SessionPhase::Ended : SessionPhase::Open;
}

std::string RunSession::EndedBy() const {
  const std::optional<RunEnd> end = End();
  return end ? output::EndReasonName(*end, model_->Settings().stopWhen) : std::string();
}

const std::vector<SettingChange>& RunSession::Changes() const {
  // A static empty list gives the returned reference something to refer to when there is no run.
  static const std::vector<SettingChange> none;
  return loop_ ? loop_->Plan().changes : none;
}

std::vector<SettingChange> RunSession::ChangesFrom(int frame) const {
  std::vector<SettingChange> from;
  for (const SettingChange& change : Changes())
    if (change.afterFrame == frame - 1) from.push_back(change);
  return from;
}

std::string RunSession::CommandProblem() const {
  if (!loop_) return "There is no run to repeat yet: run first";
  if (!startedFromFill_)
    return "The run did not start from a world just filled, so no one command repeats it";
  if (startWorld_->UsesThresholdMap()) return "The run used a threshold map that no picture file holds, so no command names it";
  return {};
}

std::vector<std::string> RunSession::CommandWords(const std::vector<std::string>& outputs) const {
  // Past this check the run started from a fill, so worldFile and mapFile stay unset and the
  // command names the fill seed.
  if (!CommandProblem().empty()) return {};
  RunToRepeat run;
  run.settings = start_;
  run.fillSeed = fillSeed_;
  run.runSeed = runSeed_;
  run.frames = Frames();
  run.changes = Changes();
  run.outputs = outputs;
  return RunCommandWords(run);
}

std::string RunSession::MeasuresTable(const analysis::ModelMeasureSettings& measuring) const {
  output::RunSpec spec;
  return output::FramesHeader() + output::FrameRows(Replayed(measuring, spec));
}

std::string RunSession::ChartSvg() const {
  output::RunSpec spec;
  const std::vector<output::FrameRecord> frames =
      Replayed({analysis::DefaultBlockSide, false, Neighbourhood::Moore}, spec);
  // Replayed fills in spec as well as returning the frames, so it has to be called before this
  // line.
  return output::RunChartSvg(spec, frames);
}

std::vector<output::FrameRecord> RunSession::Replayed(const analysis::ModelMeasureSettings& measuring,
                                                      output::RunSpec& spec) const {
  if (!loop_) return {};
  // As the runner makes the run: the world it started from, seeded, run.
  Model replay = *startWorld_;
  replay.ChangeSettings(start_);
  replay.Seed(runSeed_);
  spec = output::SingleRun(start_, fillSeed_, runSeed_);
  output::RowParameters parameters(spec, std::nullopt);
  // The world the run started from first, as the runner's tables have it.
  std::vector<output::FrameRecord> frames{
      {0, 0, analysis::MeasureModel(replay, measuring), true, parameters.During(replay.Settings()), {}, {}, {}}};
  const int upTo = FramesRun();
  AfterEachFrame record([&](const FrameDone& done, const Model& model) {
    frames.push_back({done.frame, done.moves, analysis::MeasureModel(model, measuring), true,
                      parameters.During(model.Settings()), {}, {}, {}});
    // Returning false stops the replay where the live run stands: with 40 of 100 planned frames
    // run, it stops after frame 40.
    return done.frame < upTo;
  });
  // The observer is asked only after a frame, too late to prevent the first one, so a run with no
  // frames yet skips the replay.
  const RunEnd end = upTo > 0 ? RunToEnd(replay, loop_->Plan(), record) : RunEnd::Stopped;
  // Only an ended run gets a reason on its last row; an open one was merely cut off at its current
  // frame.
  if (!frames.empty() && loop_->Ended()) frames.back().endedBy = output::EndReasonName(end, replay.Settings().stopWhen);
  return frames;
}

SessionCheckpoint RunSession::Checkpoint() const {
  SessionCheckpoint checkpoint;
  if (model_) checkpoint.world = WorldCheckpoint::Of(*model_);
  checkpoint.filledWith = SettingsWords(filledWith_);
  checkpoint.fillSeed = fillSeed_;
  checkpoint.filled = filled_;
  checkpoint.asFilled = asFilled_;
  // loop_ decides whether there is a run to save, since startWorld_ can still hold an earlier
  // run's world after the loop is dropped.
  if (loop_) {
    RunCheckpoint& run = checkpoint.run.emplace();
    run.start = SettingsWords(start_);
    run.runSeed = runSeed_;
    run.startWorld = WorldCheckpoint::Of(*startWorld_);
    run.startedFromFill = startedFromFill_;
    run.frames = loop_->Plan().frames;
    run.changes = loop_->Plan().changes;
    run.framesRun = loop_->FramesRun();
    run.end = loop_->End();
  }
  return checkpoint;
}

std::string RunSession::Restore(const SessionCheckpoint& checkpoint) {
  // Everything checked and made aside first: a checkpoint that does not check out changes nothing.
  std::optional<Model> world, startWorld;
  if (checkpoint.world)
    if (std::string why = checkpoint.world->Restore(world); !why.empty()) return "the world: " + why;
  ModelSettings filledWith, start;
  if (std::string why = SettingsOfWords(checkpoint.filledWith, filledWith); !why.empty()) return "the world as filled: " + why;
  if (checkpoint.run) {
    const RunCheckpoint& run = *checkpoint.run;
    if (!world) return "a run without a world";
    if (std::string why = SettingsOfWords(run.start, start); !why.empty()) return "the run's settings: " + why;
    if (std::string why = run.startWorld.Restore(startWorld); !why.empty()) return "the run's starting world: " + why;
    // Both ends are allowed: framesRun may be 0 for a run not yet stepped, or equal to frames for
    // one that used its whole plan.
    if (run.frames < 1 || run.frames > MaxRunFrames || run.framesRun < 0 || run.framesRun > run.frames)
      return "the run's frames do not add up";
    if (std::string why = CheckSettingChanges(start, run.changes, run.frames); !why.empty()) return "the run's changes: " + why;
  }
  loop_.reset();
  model_ = std::move(world);
  // The thread count is not taken from the checkpoint; restored models get this session's own.
  if (model_) model_->UseThreads(threads_);
  filledWith_ = filledWith;
  fillSeed_ = checkpoint.fillSeed;
  filled_ = checkpoint.filled;
  asFilled_ = checkpoint.asFilled;
  startWorld_ = std::move(startWorld);
  if (startWorld_) startWorld_->UseThreads(threads_);
  if (checkpoint.run) {
    const RunCheckpoint& run = *checkpoint.run;
    start_ = start;
    runSeed_ = run.runSeed;
    startedFromFill_ = run.startedFromFill;
    // Built last, once model_ holds the restored world. Passing framesRun and end lets the loop
    // resume at its saved position instead of at frame 0.
    loop_.emplace(*model_, RunPlan{run.frames, run.changes}, run.framesRun, run.end);
  }
  return {};
}

}  // namespace vellorin
