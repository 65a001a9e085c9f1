// SPDX-License-Identifier: Apache-2.0
// A session as a person drives it (fill, run, change a setting now, pause and step, run
// again, start over) against vellorin-batch: the command it answers repeats the run, and its
// measures table is the runner's, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "session/run_command.h"
#include "core/settings_table.h"
#include "experiments/json.h"
#include "session/run_session.h"
#include "tests/batch/runner_process.h"

namespace vellorin {
namespace {

ModelSettings Small() {
  ModelSettings settings;
  std::vector<std::pair<std::string, std::string>> given = {
      {"width", "40"}, {"height", "30"}, {"groups", "2"}, {"threshold", "40%"}, {"red-quadrant", "off"}};
  EXPECT_EQ(ReadSettings(given, settings), "");
  return settings;
}

const analysis::ModelMeasureSettings Measuring{analysis::DefaultBlockSide, true, Neighbourhood::Moore};

// Runs the open run's frames until it ends or `upTo` frames have run.
void RunFrames(RunSession& session, int upTo = MaxRunFrames) {
  RunObserver quiet;
  while (session.FramesRun() < upTo && session.NextFrame(quiet)) {
  }
}

// What vellorin-batch writes with the session's command and --stats -.
std::string RunnersTable(const RunSession& session) {
  std::vector<std::string> words = session.CommandWords({"--stats", "-"});
  words.erase(words.begin());  // the program's name
  experiments::RunnerProcess runner(words, std::filesystem::temp_directory_path());
  const experiments::RunnerEnd end = runner.Wait();
  EXPECT_EQ(end.status, 0) << end.err;
  return end.out;
}

TEST(RunSession, ARunWithChangesMadeNowIsTheRunnersRunOfItsCommand) {
  RunSession session;
  ASSERT_EQ(session.Configure(Small()), "");
  session.Fill(7);
  EXPECT_EQ(session.Phase(), SessionPhase::Filled);
  ModelSettings settings = Small();
  settings.moveRule = MoveRule::Unhappy;  // changed after Fill: the run's own
  ASSERT_EQ(session.Begin(settings, 8, 12, {{6, "stop-when", "still"}}), "");
  EXPECT_EQ(session.ChangeNow("threshold", "30%"), "");  // before the first frame: how the run starts
  RunFrames(session, 3);
  EXPECT_EQ(session.ChangeNow("threshold", "50%"), "");
  EXPECT_EQ(session.ChangeNow("move-rule", "destination"), "");
  RunFrames(session, 6);
  EXPECT_EQ(session.ChangeNow("free-zone", "off"), "");  // the same frame as a planned change
  EXPECT_EQ(session.Phase(), SessionPhase::Open);
  RunFrames(session);
  EXPECT_EQ(session.Phase(), SessionPhase::Ended);

  const std::vector<std::string> words = session.CommandWords({});
  std::string command;
  for (const std::string& word : words) command += word + " ";
  EXPECT_NE(command.find("--threshold 30% "), std::string::npos) << command;
  EXPECT_NE(command.find("--at 3:threshold=50% --at 3:move-rule=destination --at 6:stop-when=still --at 6:free-zone=off"),
            std::string::npos)
      << command;
  const std::string table = session.MeasuresTable(Measuring);
  EXPECT_EQ(table, RunnersTable(session));
  const std::string endedBy = session.EndedBy();  // the loop's word, on the last row
  ASSERT_FALSE(endedBy.empty());
  EXPECT_EQ(table.substr(table.size() - endedBy.size() - 2), "," + endedBy + '\n');
  EXPECT_EQ(session.ChangesFrom(4).size(), 2u);  // in force from frame 4

  // The chart is the runner's --plot of the same run.
  const std::filesystem::path chart =
      std::filesystem::temp_directory_path() / ("vellorin-session-chart-" + std::to_string(getpid()) + ".svg");
  std::vector<std::string> plot = session.CommandWords({"--plot", chart.string()});
  plot.erase(plot.begin());
  ASSERT_EQ(experiments::RunnerProcess(plot, std::filesystem::temp_directory_path()).Wait().status, 0);
  std::ifstream written(chart);
  const std::string svg((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::filesystem::remove(chart);
  EXPECT_EQ(session.ChartSvg(), svg);
}

TEST(RunSession, AnOpenRunsTableIsItsFramesSoFarAndRunAgainStartsFromTheFill) {
  RunSession session;
  ASSERT_EQ(session.Configure(Small()), "");
  session.Fill(3);
  const Model filled = session.World();
  ASSERT_EQ(session.Begin(Small(), 4, 10, {}), "");
  RunFrames(session, 4);
  EXPECT_EQ(session.EndedBy(), "");
  // Paused after 4 frames: the runner's first rows (the start, then 4 frames), none saying
  // how the run ended.
  const std::string runner = RunnersTable(session);
  std::size_t cut = 0;
  for (int line = 0; line < 6; ++line) cut = runner.find('\n', cut) + 1;
  EXPECT_EQ(session.MeasuresTable(Measuring), runner.substr(0, cut));
  RunFrames(session);
  EXPECT_EQ(session.EndedBy(), "frames");
  const Model first = session.World();

  // Run again: from the world as filled, the same seeds, the same world at the end.
  ASSERT_EQ(session.Begin(Small(), 4, 10, {}), "");
  EXPECT_EQ(session.FramesRun(), 0);
  RunFrames(session);
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y) ASSERT_EQ(session.World().Cell(x, y), first.Cell(x, y));

  // Start over: the world as filled, with its settings.
  EXPECT_EQ(session.StartOver(), "");
  EXPECT_EQ(session.Phase(), SessionPhase::Filled);
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y) ASSERT_EQ(session.World().Cell(x, y), filled.Cell(x, y));
}

TEST(RunSession, WhatDoesNotApplyIsRefusedWithItsReasonAndChangesNothing) {
  RunSession session;
  EXPECT_EQ(session.Begin(Small(), 1, 5, {}), "There is no world yet: press Fill");
  EXPECT_EQ(session.StartOver(), "There is no world yet: press Fill");
  ASSERT_EQ(session.Configure(Small()), "");
  session.Fill(1);
  EXPECT_EQ(session.StartOver(), "The world is as it was filled: no frame has run on it");
  EXPECT_EQ(session.ChangeNow("threshold", "3"), "No run is going on: the new value is for the next run");
  ModelSettings wider = Small();
  wider.groups = 3;
  EXPECT_EQ(session.Begin(wider, 1, 5, {}), "Groups shapes the world: press Fill to make a world with the new value");
  EXPECT_EQ(session.Phase(), SessionPhase::Filled);

  ASSERT_EQ(session.Begin(Small(), 1, 5, {}), "");
  RunFrames(session, 2);
  EXPECT_NE(session.ChangeNow("width", "50").find("width shapes the world"), std::string::npos);
  EXPECT_NE(session.ChangeNow("threshold", "120%"), "");
  RunFrames(session, 4);
  // After frame 4 of 5 the last frame is still to run; after it, nothing is.
  EXPECT_EQ(session.ChangeNow("threshold", "2"), "");
  RunFrames(session);
  EXPECT_EQ(session.ChangeNow("threshold", "3"), "No run is going on: the new value is for the next run");
  EXPECT_EQ(session.Changes().size(), 1u);
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The shared table of runs (tests/cases/one_run.json), each made through a session as its
// actions say: the measures file, the chart and the command are the runner's, byte for byte.
TEST(RunSession, EveryRunOfTheSharedTableIsTheRunnersByteForByte) {
  const experiments::Json cases =
      experiments::Json::parse(FileText(VELLORIN_SOURCE_DIR "/tests/cases/one_run.json"))["cases"];
  ASSERT_GE(cases.size(), 10u);
  for (const experiments::Json& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    std::vector<std::string> options = c["options"];
    std::vector<std::pair<std::string, std::string>> given;
    ASSERT_EQ(TakeSettingArguments(options, given, true), "");
    ModelSettings settings;
    ASSERT_EQ(ReadSettings(given, settings), "");
    const std::uint32_t fillSeed = c["fillSeed"], runSeed = c["runSeed"];
    const int frames = c["frames"];
    std::vector<SettingChange> changes;
    for (const std::string text : c["changes"]) {
      SettingChange change;
      ASSERT_EQ(ReadSettingChange(text, change), "");
      changes.push_back(change);
    }

    RunSession session;
    ASSERT_EQ(session.Configure(settings), "");
    session.Fill(fillSeed);
    RunObserver quiet;
    const auto begun = [&] {
      if (session.Phase() != SessionPhase::Open) {
        ASSERT_EQ(session.Begin(settings, runSeed, frames, {}), "");
      }
    };
    const std::vector<std::string> actions = c.value("actions", std::vector<std::string>{});
    if (actions.empty()) {
      ASSERT_EQ(session.Begin(settings, runSeed, frames, changes), "");
      RunFrames(session);
    }
    for (const std::string& action : actions) {
      if (action == "step") {
        begun();
        ASSERT_TRUE(session.NextFrame(quiet));
      } else if (action == "go on") {
        begun();
        RunFrames(session);
      } else if (action == "start over") {
        ASSERT_EQ(session.StartOver(), "");
      } else {
        const std::size_t equals = action.find('=');
        ASSERT_EQ(session.ChangeNow(action.substr(0, equals), action.substr(equals + 1)), "") << action;
      }
    }
    ASSERT_EQ(session.Phase(), SessionPhase::Ended);
    EXPECT_EQ(session.Changes(), changes);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vellorin-one-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> words = {"--fill-seed", std::to_string(fillSeed), "--run-seed", std::to_string(runSeed),
                                      "--frames", std::to_string(frames)};
    for (const std::string word : c["options"]) words.push_back(word);
    for (const SettingChange& change : changes) words.insert(words.end(), {"--at", WriteSettingChange(change)});
    words.insert(words.end(), {"--stats", (folder / "s.csv").string(), "--plot", (folder / "c.svg").string()});
    ASSERT_EQ(experiments::RunnerProcess(words, folder).Wait().status, 0);
    EXPECT_EQ(session.MeasuresTable(Measuring), FileText(folder / "s.csv"));
    EXPECT_EQ(session.ChartSvg(), FileText(folder / "c.svg"));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ShellCommand(session.CommandWords(RepeatOutputs())),
              ShellCommand(RunCommandWords({settings, fillSeed, std::nullopt, runSeed, frames, changes, std::nullopt,
                                            RepeatOutputs()})));
  }
}

}  // namespace
}  // namespace vellorin
