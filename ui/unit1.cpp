// SPDX-License-Identifier: Apache-2.0
#include "ui/unit1.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <utility>

#include "analysis/model_measures.h"
#include "session/run_command.h"
#include "core/settings_table.h"
#include "core/usable_cores.h"
#include "core/window_run.h"
#include "core/world_checkpoint.h"
#include "output/gif_animation.h"
#include "output/result_tables.h"
#include "output/whole_file.h"
#include "output/world_png.h"

namespace vellorin::ui {

namespace {

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size a PNG picture says it has, without decoding its pixels.
std::optional<std::pair<int, int>> PictureSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // No size is not an error yet: OpenWorld goes on to LoadWorldCells, which gives the reason if
  // the file cannot be used.
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string error;
  const std::optional<output::DecodedPicture> picture = output::DecodePng(bytes, 0, error);
  if (!picture) return std::nullopt;
  return std::pair{picture->width, picture->height};
}

}  // namespace

// Every core the process may use: the engine shares a frame's trials out only on worlds
// large enough for it to pay, and never while moves are painted as they happen.
Unit1::Unit1() { ModelInForce.UseThreads(int(UsableCores())); }
Unit1::~Unit1() = default;

// Swaps the clock for the length of `action`; the seed is recorded when the action reads that
// clock, not before. A nested call reads baseClock_ rather than `previous`, which would be the
// run's own lambda and would overwrite the run's recorded seed with the fill's.
template <typename Action>
void Unit1::Seeded(std::optional<std::uint32_t>& fixed, std::optional<std::uint32_t>& used, bool& usedFixed,
                   Action&& action) {
  // A Fill World pressed during a run nests inside the run's own seeding: both read the
  // clock the simulation had before either began.
  if (seededDepth_ == 0) baseClock_ = Sim.GetClock();
  const Clock previous = Sim.GetClock();
  // Taking the fixed seed out here makes it serve one action only; the next one reads the clock
  // unless a seed is fixed again.
  const std::optional<std::uint32_t> reading = std::exchange(fixed, std::nullopt);
  Sim.SetClock([this, &used, &usedFixed, reading] {
    const std::int64_t seconds = reading ? std::int64_t{*reading} : baseClock_();
    // The record keeps the low 32 bits: a reading of 4294967301 is noted as 5, while the caller
    // still gets the full number.
    used = static_cast<std::uint32_t>(seconds);
    usedFixed = reading.has_value();
    if (SeedsChanged) SeedsChanged();
    return seconds;
  });
  ++seededDepth_;
  // A destructor puts the clock back even when the action throws. After a nested fill, `previous`
  // is the run's clock, so the run carries on with its own.
  struct RestoreClock {
    Unit1& unit;
    const Clock& previous;
    ~RestoreClock() {
      --unit.seededDepth_;
      unit.Sim.SetClock(previous);
    }
  } restore{*this, previous};
  action();
}

void Unit1::FillWorld() {
  Seeded(Seeds.nextFill, Seeds.lastFill, Seeds.lastFillFixed,
         [this] { ModelInForce.Fill(static_cast<std::uint32_t>(Sim.GetClock()())); });
  OpenedWorld.reset();
  WorldIsFresh = true;
  WorldFromFill = true;
  RunsSinceFill = 0;
  movedSinceSaved_ = false;
}

void Unit1::EmptyWorld() {
  ModelInForce.Clear();
  OpenedWorld.reset();
  WorldIsFresh = true;
  WorldFromFill = false;
  RunsSinceFill = 0;
  movedSinceSaved_ = false;
}

std::string Unit1::ApplySettings(const ModelSettings& settings) {
  const bool sameWorld = Settings.width == settings.width && Settings.height == settings.height &&
                         Settings.groups == settings.groups;
  Settings = settings;
  if (sameWorld) {
    ModelInForce.ChangeSettings(settings);
  } else {
    const int threads = ModelInForce.Threads();
    ModelInForce = Model(MakeEngineIn(settings, {&Sim}));
    ModelInForce.UseThreads(threads);
    ModelInForce.Clear();
    OpenedWorld.reset();
    Seeds.lastFill.reset();
  }
  WorldIsFresh = true;
  return sameWorld ? "Settings applied; the world is kept" : "Settings applied; the world is empty: press Fill World";
}

std::string Unit1::ChangeDuringRun(const ModelSettings& settings, int trackBarMaximum) {
  if (!liveRun_ || !liveRun_->loop) return "There is no run going on to change";
  // Settings are the ones the next frame runs with: any change asked for since the last
  // frame (the track bar's, an earlier answer of the dialog) included.
  if (const SettingInfo* row = ShapingDifference(Settings, settings))
    return row->label + " shapes the world, so it can change between runs only: press Stop first";
  const int after = liveRun_->loop->FramesRun();
  for (const SettingChange& change : ChangesBetween(Settings, settings, after)) {
    liveRun_->loop->PlanChange(change);
    PlaceChange(LastRun.changes, change);
  }
  Settings = settings;
  // A demand the track bar cannot show is the settings' from now on; one it can, it sets.
  liveRun_->trackBarSetsDemand = DemandFitsTrackBar(trackBarMaximum);
  return {};
}

std::string Unit1::StartOverProblem() const {
  if (!Seeds.lastFill || OpenedWorld) return "There is no world as filled to go back to: press Fill World";
  return {};
}

std::string Unit1::StartOver() {
  if (std::string why = StartOverProblem(); !why.empty()) return why;
  if (LastRun.start && LastRun.fromFreshWorld) {
    Settings = LastRun.settings;
    ModelInForce.ChangeSettings(Settings);
    Seeds.nextRun = Seeds.lastRun;
  }
  ModelInForce.Fill(*Seeds.lastFill);
  WorldIsFresh = true;
  if (SeedsChanged) SeedsChanged();
  return {};
}

// Each group is compared with group 0, then that one demand is checked. With a maximum of 8,
// counts 3, 3, 3 fit; 3, 3, 4 do not, nor does a share.
bool Unit1::DemandFitsTrackBar(int trackBarMaximum) const {
  for (int g = 1; g < Settings.groups; ++g)
    if (Settings.demands[std::size_t(g)] != Settings.demands[0]) return false;
  return !Settings.demands[0].isShare && Settings.demands[0].value <= trackBarMaximum;
}

std::vector<std::uint8_t> Unit1::WorldColumns() const {
  std::vector<std::uint8_t> columns(std::size_t(Settings.width) * std::size_t(Settings.height));
  ModelInForce.CopyColumns(columns.data());
  return columns;
}

void Unit1::ReplaceWorld(const std::vector<std::uint8_t>& columns, const std::string& source) {
  const int h = Settings.height;
  for (int x = 0; x < Settings.width; ++x)
    for (int y = 0; y < h; ++y) ModelInForce.SetCell(x, y, columns[std::size_t(x) * std::size_t(h) + std::size_t(y)]);
  OpenedWorld = source;
  WorldIsFresh = true;
  WorldFromFill = false;
  RunsSinceFill = 0;
  movedSinceSaved_ = false;
}

void Unit1::Run(WindowPort& port, const RunControls& controls) {
  if (controls.enableBmpRule)
    if (std::string why = ThresholdMapProblem(Settings); !why.empty()) throw std::runtime_error(why);
  LastRun.frames.clear();
  ++RunsSinceFill;
  const std::uint64_t movesAtStart = Sim.MovesMade;
  measurer_.WaitUntilIdle();
  measurer_.TakeFinished();  // an interrupted run's last frames belong to no run now
  movesBeforeFrame_ = Sim.MovesMade;
  LastRun.settings = Settings;
  LastRun.trackBarDemand = controls.trackBarSetsDemand;
  LastRun.fromFreshWorld = std::exchange(WorldIsFresh, false);
  LastRun.usedMap = controls.enableBmpRule;
  LastRun.changes.clear();
  LastRun.plannedFrames = FramesPerRun;
  LastRun.start.reset();  // a nested run's start is the one a replay begins from
  LastRun.start.emplace(ModelInForce);
  LastRun.startedEmpty = true;
  for (int x = 0; x < Settings.width && LastRun.startedEmpty; ++x)
    for (int y = 0; y < Settings.height && LastRun.startedEmpty; ++y)
      LastRun.startedEmpty = ModelInForce.Cell(x, y) == Empty;
  Seeded(Seeds.nextRun, Seeds.lastRun, Seeds.lastRunFixed, [&] {
    WindowRun run = RunOfRandomCell(
        ModelInForce, Sim, port, controls.trackBarSetsDemand,
        [this](const SettingChange& change) { PlaceChange(LastRun.changes, change); }, FramesPerRun);
    // A planned change past the frames run would never come: only those within them.
    for (const SettingChange& change : PlannedChanges)
      if (change.afterFrame < FramesPerRun) {
        run.planned.push_back(change);
        PlaceChange(LastRun.changes, change);
      }
    // A run started from inside this one's event pump is the live one until it returns.
    WindowRun* const outer = std::exchange(liveRun_, &run);
    struct Restore {
      WindowRun*& live;
      WindowRun* outer;
      ~Restore() { live = outer; }
    } restore{liveRun_, outer};
    LastRun.end = RunInWindow(ModelInForce, run, port);
  });
  LastRun.stopRuleAtEnd = ModelInForce.Settings().stopWhen;
  if (Sim.MovesMade != movesAtStart) movedSinceSaved_ = true;
  FinishMeasuring();
}

// The count is that of measured frames, so it is right only after FinishMeasuring. With 12
// measured, a stopped run reads "Stopped after 12 frames (frame 13 did not start)".
std::string Unit1::RunEndText() const {
  const std::string frames = std::to_string(LastRun.frames.size()) + (LastRun.frames.size() == 1 ? " frame" : " frames");
  switch (LastRun.end) {
    case WindowRunEnd::FrameLimit:
      return "Done: all " + frames + " ran";
    case WindowRunEnd::StopRule:
      return "Ended by the stop rule (" + StopRuleName(LastRun.stopRuleAtEnd) + ") after " + frames;
    case WindowRunEnd::Stop:
      break;
  }
  // The Frames box shows the frame about to run when Stop was seen: name it too.
  return "Stopped after " + frames + " (frame " + std::to_string(LastRun.frames.size() + 1) + " did not start)";
}

void Unit1::FrameEnded(std::optional<int> threshold) {
  measurer_.Submit({Sim.FrameNumber, Sim.MovesMade - movesBeforeFrame_, threshold, {}}, ModelInForce);
  movesBeforeFrame_ = Sim.MovesMade;
  lastShown_ = Sim.FrameNumber;
  // The run loop's schedule: every Nth frame of the run (and, when it stops, the last shown).
  if (recording_ && FrameDone{Sim.FrameNumber}.Every(recordEvery_)) {
    recording_->Add(WorldColumns());
    lastRecorded_ = Sim.FrameNumber;
  }
}

bool Unit1::CollectMeasured() {
  std::vector<MeasuredFrame> done = measurer_.TakeFinished();
  LastRun.frames.insert(LastRun.frames.end(), done.begin(), done.end());
  return !done.empty();
}

// Collecting before the wait would miss frames still in the measurer.
void Unit1::FinishMeasuring() {
  measurer_.WaitUntilIdle();
  CollectMeasured();
}

std::string Unit1::SaveWorld(const std::string& path) {
  // The picture tells what made the world: its settings, and the seeds and frames when
  // they say it (a fill, and at most one run on it since, not one going on).
  output::WorldNotes notes;
  notes.settings = SettingsWords(Settings);
  if (WorldFromFill) notes.fillSeed = Seeds.lastFill;
  if (WorldFromFill && RunsSinceFill == 0) notes.frame = 0;
  if (WorldFromFill && RunsSinceFill == 1 && !RunGoingOn()) {
    notes.runSeed = Seeds.lastRun;
    notes.frame = int(LastRun.frames.size());
  }
  const std::string png = output::WorldPng(ModelInForce, notes);
  if (png.empty()) return path + ": the world could not be made into a picture";
  std::string error = output::WriteWhole(path, png);
  if (error.empty()) movedSinceSaved_ = false;
  return error;
}

// A world of another size than the model's makes the model that size, the other settings
// kept; one of more groups than the model has is refused.
std::string Unit1::OpenWorld(const std::string& path) {
  ModelSettings settings = Settings;
  std::optional<output::WorldNotes> notes = output::WorldNotesOfFile(path);
  const auto size = PictureSize(path);
  ModelSettings noted;
  if (notes) {
    // A world that tells its settings opens with them: its size, groups and rule.
    const std::string why = SettingsOfWords(notes->settings, noted);
    // Notes that do not read (another version's settings) or of another size than the
    // picture (a picture scaled since) are not heard: the picture is read as one without.
    if (!why.empty() || (size && (size->first != noted.width || size->second != noted.height))) notes.reset();
  }
  if (notes) {
    settings = noted;
  } else if (size && (size->first != settings.width || size->second != settings.height)) {
    settings.width = size->first;
    settings.height = size->second;
    if (const std::string problem = SettingsProblem(settings); !problem.empty())
      return path + ": a world of " + std::to_string(size->first) + " x " + std::to_string(size->second) +
             " cells makes no model here: " + problem;
  }
  std::string error;
  std::optional<std::vector<std::uint8_t>> cells =
      output::LoadWorldCells(path, settings.width, settings.height, settings.groups, error);
  if (!cells && !notes) {
    // A picture that tells nothing, of more groups than the model has: opened with as many
    // groups as its colours show.
    std::string ignored;
    if ((cells = output::LoadWorldCells(path, settings.width, settings.height, MaxGroups, ignored))) {
      settings.groups = *std::max_element(cells->begin(), cells->end());
      if (const std::string problem = SettingsProblem(settings); !problem.empty()) return path + ": " + problem;
    }
  }
  if (!cells) return error;
  if (!(settings == Settings)) ApplySettings(settings);
  ReplaceWorld(*cells, path);
  OpenedWorldNotes = " (";
  OpenedWorldNotes += std::to_string(settings.groups) + " groups, " + std::to_string(settings.width) + " x " +
                      std::to_string(settings.height);
  if (notes && notes->fillSeed) OpenedWorldNotes += ", fill seed " + std::to_string(*notes->fillSeed);
  if (notes && notes->runSeed) OpenedWorldNotes += ", run seed " + std::to_string(*notes->runSeed);
  if (notes && notes->frame) OpenedWorldNotes += ", frame " + std::to_string(*notes->frame);
  OpenedWorldNotes += ")";
  return {};
}

output::RunSpec Unit1::LastRunSpec() const {
  output::RunSpec start = output::SingleRun(LastRun.settings, Seeds.lastFill.value_or(0), Seeds.lastRun.value_or(0));
  start.fromWorld = !Seeds.lastFill || OpenedWorld;
  return start;
}

std::vector<MeasuredFrame> Unit1::CompleteFrames() const {
  const std::vector<MeasuredFrame>& live = LastRun.frames;
  const bool partial = std::any_of(live.begin(), live.end(), [](const MeasuredFrame& f) { return !f.clustersMeasured; });
  if (!partial || !LastRun.start || !Seeds.lastRun) return live;
  // The run again from its start: its seed, its changes, the bitmap rule frame by frame.
  Model replay = *LastRun.start;
  replay.ChangeSettings(LastRun.settings);
  replay.Seed(*Seeds.lastRun);
  struct Replay final : RunObserver {
    std::vector<MeasuredFrame> frames;  // the live ones, completed as the replay goes
    bool same = true;                   // the replay is the run, move for move
    bool BeforeFrame(int frame, Model& model) override {
      model.UseThresholdMap(!frames[std::size_t(frame - 1)].threshold && ThresholdMapProblem(model.Settings()).empty());
      return true;
    }
    bool AfterFrame(const FrameDone& done, const Model& model) override {
      MeasuredFrame& frame = frames[std::size_t(done.frame - 1)];
      same = frame.frame == done.frame && frame.moves == done.moves;
      if (same && !frame.clustersMeasured) {
        frame.measures = analysis::MeasureModel(model);
        frame.clustersMeasured = true;
      }
      return same;
    }
  } observer;
  observer.frames = live;
  RunToEnd(replay, {int(live.size()), LastRun.changes}, observer);
  return observer.same ? observer.frames : live;
}

std::vector<output::FrameRecord> Unit1::LastRunRows() const {
  std::optional<output::MapIdentity> map;
  if (ConvertedMap) map = output::MapIdentity{output::NameAsText(FileName(ConvertedMap->path)), ConvertedMap->sha256};
  const output::RunSpec start = LastRunSpec();
  const std::string endedBy = LastRun.end == WindowRunEnd::FrameLimit ? "frames"
                              : LastRun.end == WindowRunEnd::StopRule ? StopRuleName(LastRun.stopRuleAtEnd)
                                                                      : "stopped";
  std::vector<MeasuredFrame> frames = CompleteFrames();
  // The world the run started from first, as the runner's tables have it.
  if (LastRun.start && !frames.empty()) {
    Model start = *LastRun.start;
    start.ChangeSettings(LastRun.settings);
    frames.insert(frames.begin(), MeasuredFrame{0, 0, frames.front().threshold, analysis::MeasureModel(start), true});
  }
  std::vector<output::FrameRecord> rows;
  for (const MeasuredFrame& frame : frames) {
    // As the runner writes a run with changes: each row with the settings in force during
    // its frame (the track bar's moves included), the last with how the run ended.
    output::RunSpec spec = output::InForce(start, SettingsDuring(LastRun.settings, LastRun.changes, frame.frame));
    // With the bitmap rule on, the frame's thresholds are the map's: the picture it was
    // made from, or none when no one picture made it (never converted, or a failure halfway).
    if (!frame.threshold) {
      spec.threshold.clear();
      if (!map)
        spec.unnamedMap = true;
      else
        spec.map = 0;
    }
    const bool last = &frame == &frames.back();
    rows.push_back({frame.frame, frame.moves, frame.measures, frame.clustersMeasured,
                    output::ParameterFields(spec, map ? &*map : nullptr), last ? endedBy : std::string(), {}, {}});
  }
  return rows;
}

std::string Unit1::ExportMeasures(const std::string& path) const {
  if (LastRun.frames.empty()) return "There are no measures to export yet: run first";
  return output::WriteWhole(path, output::FramesHeader() + output::FrameRows(LastRunRows()));
}

std::string Unit1::CommandForLastRun(std::string& command) const {
  if (LastRun.frames.empty()) return "There is no run to repeat yet: run first";
  if (!LastRun.fromFreshWorld)
    return "The last run did not start from a world just filled or opened, so no one command repeats it. "
           "To repeat a run from a world, save that world (File > Save World) before the run";
  if (LastRun.usedMap && !ConvertedMap)
    return "The last run used the bitmap rule before any picture was converted (BMP to array), so no picture "
           "repeats it";
  RunToRepeat run;
  run.settings = LastRun.settings;
  if (OpenedWorld)
    run.worldFile = *OpenedWorld;
  else
    run.fillSeed = Seeds.lastFill;
  run.runSeed = Seeds.lastRun.value_or(0);
  // A run that Stop ended is as long as it ran; any other, as long as it could have run.
  run.frames = LastRun.end == WindowRunEnd::Stop ? int(LastRun.frames.size()) : LastRun.plannedFrames;
  run.changes = LastRun.changes;
  if (LastRun.usedMap) run.mapFile = ConvertedMap->path;
  run.outputs = RepeatOutputs();
  command = ShellCommand(RunCommandWords(run));
  return {};
}

std::string Unit1::SettingsText(bool trackBarSetsDemand) const {
  std::vector<std::string> words = SettingsAsArguments(Settings);
  if (!trackBarSetsDemand)
    for (std::string& word : DemandArguments(Settings)) words.push_back(std::move(word));
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text.empty() ? "today's model" : text;
}

std::string Unit1::StartRecording(const std::string& path, int every) {
  if (recording_) return "An animation is being recorded already";
  if (every < 1) return "Record every frame or more: 1 or more, not " + std::to_string(every);
  // The member takes the animation only once its file has opened, so a failure leaves Recording()
  // false and another try possible.
  auto animation = std::make_unique<output::GifAnimation>();
  if (std::string error = animation->Open(path, Settings.width, Settings.height, 4); !error.empty()) return error;
  recording_ = std::move(animation);
  recordingPath_ = path;
  recordEvery_ = every;
  lastRecorded_ = 0;
  return {};
}

// With every fifth frame recorded and the last shown being 12, frames 5 and 10 are in and 12 is
// added here; ending on 10 adds nothing. A recording with no frame yet gets the world as it
// stands. The recorder is released even when finishing fails, so a new one can start.
std::string Unit1::StopRecording() {
  if (!recording_) return {};
  // The last frame shown belongs in it, whatever the count.
  if (lastRecorded_ == 0 || lastRecorded_ != lastShown_) recording_->Add(WorldColumns());
  const std::string error = recording_->Finish();
  recording_.reset();
  return error;
}

}  // namespace vellorin::ui
