#include "session/run_session.h"

#include "core/run_command.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "output/run_chart.h"

namespace vellorin {

std::string RunSession::Configure(const ModelSettings& settings) {
  loop_.reset();
  model_.emplace(settings);
  filled_ = false;
  return {};
}

void RunSession::Fill(std::uint32_t seed) {
  loop_.reset();
  if (!model_) model_.emplace(ModelSettings{});
  model_->Fill(seed);
  filledWith_ = model_->Settings();
  fillSeed_ = seed;
  filled_ = true;
}

std::string RunSession::StartOver() {
  if (!filled_) return "There is no world yet: press Fill";
  if (!loop_) return "The world is as it was filled: no frame has run on it";
  Refill();
  return {};
}

void RunSession::Refill() {
  loop_.reset();
  model_->ChangeSettings(filledWith_);
  model_->Fill(fillSeed_);
}

std::string RunSession::Begin(const ModelSettings& settings, std::uint32_t runSeed, int frames,
                              std::vector<SettingChange> changes) {
  if (!filled_) return "There is no world yet: press Fill";
  if (const SettingInfo* row = ShapingDifference(settings, filledWith_))
    return row->label + " shapes the world: press Fill to make a world with the new value";
  if (frames < 1 || frames > MaxRunFrames)
    return "a run has 1 to " + std::to_string(MaxRunFrames) + " frames, not " + std::to_string(frames);
  if (std::string why = CheckSettingChanges(settings, changes, frames); !why.empty()) return why;
  // A run has been made on this world: the next one starts from the world as filled.
  if (loop_) Refill();
  model_->ChangeSettings(settings);
  model_->Seed(runSeed);
  start_ = settings;
  runSeed_ = runSeed;
  loop_.emplace(*model_, RunPlan{frames, std::move(changes)});
  return {};
}

std::optional<FrameDone> RunSession::NextFrame(RunObserver& observer) {
  if (!loop_ || loop_->Ended()) return std::nullopt;
  return loop_->Step(observer);
}

std::string RunSession::ChangeNow(const std::string& setting, const std::string& value) {
  if (!loop_ || loop_->Ended()) return "No run is going on: the new value is for the next run";
  if (std::string why = ChangeableDuringRun(setting); !why.empty()) return why;
  const int frames = loop_->Plan().frames, framesRun = loop_->FramesRun();
  const SettingChange change{framesRun, setting, value};
  if (framesRun == 0) {
    // No frame has run: the run starts with the new value.
    ModelSettings start = start_;
    if (std::string why = ChangeSetting(start, change); !why.empty()) return why;
    if (std::string why = CheckSettingChanges(start, loop_->Plan().changes, frames); !why.empty()) return why;
    start_ = start;
    model_->ChangeSettings(start);
    return {};
  }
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
  static const std::vector<SettingChange> none;
  return loop_ ? loop_->Plan().changes : none;
}

std::vector<SettingChange> RunSession::ChangesFrom(int frame) const {
  std::vector<SettingChange> from;
  for (const SettingChange& change : Changes())
    if (change.afterFrame == frame - 1) from.push_back(change);
  return from;
}

std::vector<std::string> RunSession::CommandWords(const std::vector<std::string>& outputs) const {
  if (!loop_) return {};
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
  return output::RunChartSvg(spec, frames);
}

std::vector<output::FrameRecord> RunSession::Replayed(const analysis::ModelMeasureSettings& measuring,
                                                      output::RunSpec& spec) const {
  if (!loop_) return {};
  // As the runner makes the run: a model of the starting settings filled, seeded, run.
  Model replay(start_);
  replay.Fill(fillSeed_);
  replay.Seed(runSeed_);
  spec = output::SingleRun(start_, fillSeed_, runSeed_);
  output::RowParameters parameters(spec, std::nullopt);
  std::vector<output::FrameRecord> frames;
  const int upTo = FramesRun();
  AfterEachFrame record([&](const FrameDone& done, const Model& model) {
    frames.push_back({done.frame, done.moves, analysis::MeasureModel(model, measuring), true,
                      parameters.During(model.Settings()), {}});
    return done.frame < upTo;
  });
  const RunEnd end = upTo > 0 ? RunToEnd(replay, loop_->Plan(), record) : RunEnd::Stopped;
  if (!frames.empty() && loop_->Ended()) frames.back().endedBy = output::EndReasonName(end, replay.Settings().stopWhen);
  return frames;
}

}  // namespace vellorin
