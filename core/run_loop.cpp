// SPDX-License-Identifier: Apache-2.0
#include "core/run_loop.h"

#include <algorithm>
#include <charconv>

#include "core/settings_table.h"

namespace vellorin {

// Reads, checks and applies setting changes tied to frames, and runs a model frame by frame under
// a plan of them. ReadSettingChange parses one change, CheckSettingChanges tries a whole list on a
// copy of the settings, and RunLoop then feeds the list to its model through ChangeSetting. The
// list must stay in the order of its frames, because ChangesInForce and RunLoop's nextChange_ both
// stop at the first later entry. RunLoop's frame_ counts finished frames, so a change after frame
// 100 first acts in frame 101. Once end_ is set, Step runs nothing more unless Lengthen clears it.
std::string ChangeSetting(ModelSettings& settings, const SettingChange& change) {
  std::vector<std::pair<std::string, std::string>> given;
  for (const SettingInfo& row : SettingsTable()) {
    // The setting being changed is left out here, so that its old value does not stand beside the
    // new one. A change to the demands displaces every row that spells them, whichever of those
    // names it uses.
    if (row.name == change.setting || (row.spellsDemands && SpellsDemands(change.setting)))
      continue;
    if (row.name != "threshold") given.emplace_back(row.name, row.write(settings));
  }
  given.emplace_back(change.setting, change.value);
  ModelSettings checked;
  // The full set is read into a scratch object, so a value that clashes with another setting is
  // refused before `settings` is touched.
  if (std::string why = ReadSettings(given, checked); !why.empty()) return why;
  // Only the setting changed moves; the rest stays exactly as it was.
  FindSetting(change.setting)->read(change.value, settings);
  return {};
}

std::string ChangeableDuringRun(const std::string& setting) {
  const SettingInfo* row = FindSetting(setting);
  if (!row) return "there is no model setting called " + setting;
  if (row->changesDuringRun) return {};
  // The list in the message is built from the table's own flags, so it follows the table when a
  // setting's flag changes.
  std::string can;
  for (const SettingInfo& other : SettingsTable())
    if (other.changesDuringRun) can += (can.empty() ? "" : ", ") + other.name;
  return setting + " shapes the world, so it cannot change during a run (these can: " + can + ")";
}

std::vector<SettingChange> ChangesBetween(const ModelSettings& from, const ModelSettings& to, int afterFrame) {
  std::vector<SettingChange> changes;
  for (const SettingInfo& row : SettingsTable()) {
    if (row.spellsDemands) continue;  // the demands, below
    // Values are compared as the table writes them, the same text that ChangeSetting later reads
    // back.
    if (const std::string value = row.write(to); value != row.write(from))
      changes.push_back({afterFrame, row.name, value});
  }
  if (from.demands != to.demands) {
    // The first argument is an option name; dropping its two leading characters turns
    // "--threshold" into "threshold".
    const std::vector<std::string> demand = DemandArguments(to);
    changes.push_back({afterFrame, demand[0].substr(2), demand[1]});
  }
  return changes;
}

std::string ReadSettingChange(const std::string& text, SettingChange& change) {
  const std::size_t colon = text.find(':'), equals = text.find('=');
  if (colon == std::string::npos || equals == std::string::npos || equals < colon)
    return "a change during a run is FRAME:SETTING=VALUE, such as 100:threshold=4, not '" + text + "'";
  int frame = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + colon, frame);
  // The end check refuses trailing characters, as in "10x:", and a number too large for an int
  // comes back as an error.
  if (error != std::errc() || end != text.data() + colon || frame < 1 || frame > MaxRunFrames)
    return "a change's frame must be a whole number from 1 to " + std::to_string(MaxRunFrames) + ", not '" +
           text.substr(0, colon) + "'";
  // For "100:threshold=4" the colon is at 3 and the equals sign at 13, so the name is the 9
  // characters from 4 and the value is "4". `change` is filled before its name is checked, and the
  // value is not checked here.
  change = {frame, text.substr(colon + 1, equals - colon - 1), text.substr(equals + 1)};
  return ChangeableDuringRun(change.setting);
}

std::string WriteSettingChange(const SettingChange& change) {
  return std::to_string(change.afterFrame) + ":" + change.setting + "=" + change.value;
}

std::string CheckSettingChanges(const ModelSettings& start, const std::vector<SettingChange>& changes, int frames) {
  ModelSettings settings = start;
  int previous = 0;
  for (const SettingChange& change : changes) {
    const std::string named = "the change " + WriteSettingChange(change) + ": ";
    if (std::string why = ChangeableDuringRun(change.setting); !why.empty()) return named + why;
    // Several changes may share a frame; only a step back is refused.
    if (change.afterFrame < previous) return named + "changes must be given in the order of their frames";
    // With 100 frames the last usable change is after frame 99, which acts in frame 100.
    if (change.afterFrame >= frames)
      return named + "the run has " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
             ", so no frame runs after frame " + std::to_string(change.afterFrame);
    // Applied to the running copy, so the next change is judged against the settings this one
    // leaves.
    if (std::string why = ChangeSetting(settings, change); !why.empty()) return named + why;
    previous = change.afterFrame;
  }
  return {};
}

StopRule StopRuleDuring(StopRule start, const std::vector<SettingChange>& changes, int frame) {
  ModelSettings settings;
  settings.stopWhen = start;
  for (const SettingChange& change : changes)
    if (change.setting == "stop-when" && change.afterFrame < frame) FindSetting("stop-when")->read(change.value, settings);
  return settings.stopWhen;
}

ModelSettings SettingsDuring(const ModelSettings& start, const std::vector<SettingChange>& changes, int frame) {
  ModelSettings settings = start;
  for (std::size_t c = 0; c < ChangesInForce(changes, frame); ++c) ChangeSetting(settings, changes[c]);
  return settings;
}

std::size_t ChangesInForce(const std::vector<SettingChange>& changes, int frame) {
  std::size_t count = 0;
  while (count < changes.size() && changes[count].afterFrame < frame) ++count;
  return count;
}

void RunLoop::ApplyChangesAfter(int frame) {
  // Returning early spares the model a ChangeSettings call when nothing is due. Otherwise the
  // changes due gather in one copy and reach the model together.
  if (nextChange_ >= plan_.changes.size() || plan_.changes[nextChange_].afterFrame > frame) return;
  ModelSettings settings = model_.Settings();
  for (; nextChange_ < plan_.changes.size() && plan_.changes[nextChange_].afterFrame <= frame; ++nextChange_)
    ChangeSetting(settings, plan_.changes[nextChange_]);  // checked before the run
  model_.ChangeSettings(settings);
}

void PlaceChange(std::vector<SettingChange>& changes, const SettingChange& change) {
  // upper_bound finds the first change of a later frame: with frames 10, 20, 20, 30 a new 20 goes
  // in at index 3.
  changes.insert(std::upper_bound(changes.begin(), changes.end(), change.afterFrame,
                                  [](int frame, const SettingChange& other) { return frame < other.afterFrame; }),
                 change);
}

RunLoop::RunLoop(Model& model, RunPlan plan, int framesRun, std::optional<RunEnd> end)
    : model_(model), plan_(std::move(plan)), frame_(framesRun), end_(end) {
  // The changes before the frame to come are in force already (ApplyChangesAfter's count).
  while (nextChange_ < plan_.changes.size() && plan_.changes[nextChange_].afterFrame < frame_) ++nextChange_;
}

bool RunLoop::PlanChange(const SettingChange& change) {
  // Every change before nextChange_ is of an earlier frame, so it lands among those to come.
  if (change.afterFrame < frame_) return false;
  PlaceChange(plan_.changes, change);
  return true;
}

std::optional<FrameDone> RunLoop::Step(RunObserver& observer) {
  if (end_) return std::nullopt;
  // Tested before the observer is asked, so a plan with no frames left ends without a BeforeFrame
  // call.
  if (frame_ >= plan_.frames) {
    end_ = RunEnd::Frames;
    return std::nullopt;
  }
  ApplyChangesAfter(frame_);
  if (!observer.BeforeFrame(frame_ + 1, model_)) {
    end_ = RunEnd::Stopped;
    return std::nullopt;
  }
  ApplyChangesAfter(frame_);  // those the observer planned just now
  FrameDone done;
  done.frame = ++frame_;
  done.moves = model_.RunFrame(observer.Painting());
  // Read from the model after the frame, as a change may have replaced the rule since the run
  // began.
  const StopRule stop = model_.Settings().stopWhen;
  const bool stopRule =
      (stop == StopRule::Still && done.moves == 0) || (stop == StopRule::Content && model_.AllContent()) ||
      (stop == StopRule::Settled && model_.Settled());
  done.last = stopRule || frame_ == plan_.frames;
  // The stop rule takes precedence when it is met on the plan's final frame, and Lengthen does not
  // reopen such a run.
  if (stopRule) end_ = RunEnd::StopRule;
  else if (frame_ == plan_.frames) end_ = RunEnd::Frames;
  // The observer is called even when the run has just ended, but its false cannot replace a reason
  // already set. A stop made here leaves `done.last` as it was.
  if (!observer.AfterFrame(done, model_) && !end_) end_ = RunEnd::Stopped;
  return done;
}

RunEnd RunToEnd(Model& model, const RunPlan& plan, RunObserver& observer, int* framesRun) {
  RunLoop loop(model, plan);
  while (loop.Step(observer)) {
  }
  if (framesRun) *framesRun = loop.FramesRun();
  // Step returns nullopt only with end_ set, so there is a value to read once the loop is over.
  return *loop.End();
}

}  // namespace vellorin
