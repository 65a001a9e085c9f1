// SPDX-License-Identifier: Apache-2.0
// Runs through the one door every front end uses: the path chosen by the settings, frames
// that continue one random sequence, and the stop rules.
#include <gtest/gtest.h>

#include "tests/core/window_without_display.h"
#include "core/general_model.h"
#include "core/model.h"
#include "core/run_loop.h"
#include "core/simulation.h"
#include "tests/core/reference_general.h"

namespace vellorin {
namespace {

// Which form an engine keeps its world in: the chooser's choice, seen from outside.
bool RunsFast(const Model& model) {
  const WorldView view = model.View();
  EXPECT_NE(view.defaultGrid.has_value(), view.general != nullptr);
  return view.defaultGrid.has_value();
}

TEST(Model, TheDefaultModelRunsOnTheFastEngineAndItsFramesAreRunsFrames) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(4));
  Model model(settings);
  ASSERT_TRUE(RunsFast(model));
  model.Fill(5);
  model.Seed(6);
  const std::uint64_t moves = model.RunFrame() + model.RunFrame();

  Simulation run([] { return 5; });
  run.FillWorld();
  RunWithoutWindow(run, {6, 2, 4, false});
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(model.Cell(x, y), run.World.Get(x, y)) << x << "," << y;
  EXPECT_EQ(moves, run.MovesMade);
  EXPECT_EQ(model.RandomState(), run.Random.State());

  settings.density = 750'001;
  EXPECT_FALSE(RunsFast(Model(settings)));
}

// New settings between frames: the chooser may hand the world to the other engine, and
// the run goes on as the plain rule says, the random sequence unbroken.
TEST(Model, ChangedSettingsCarryTheWorldAcrossEngines) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(2));
  Model model(settings);
  reference::GeneralModel plain(settings);
  model.Fill(7);
  plain.Fill(7);
  model.Seed(8);
  plain.Seed(8);
  const Demand steps[] = {Demand::Count(2), Demand::Share(500'000), Demand::Count(5), Demand::Count(3)};
  for (const Demand& demand : steps) {
    settings.DemandForAll(demand);
    model.ChangeSettings(settings);
    plain.s.DemandForAll(demand);
    EXPECT_EQ(RunsFast(model), !demand.isShare);
    EXPECT_EQ(model.Settings(), settings);
    model.RunFrame();
    for (std::int64_t i = 0; i < settings.TrialsInFrame(); ++i) plain.Trial();
    ASSERT_EQ(model.RandomState(), plain.State());
  }
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(model.Cell(x, y), plain.world[std::size_t(x)][std::size_t(y)]);
}

// A setting that shapes the model (the neighbourhood, its radius, the schedule) changed on
// a world that goes on: the frames after are a fresh model's of those settings on that world
// and random state, whatever engine ran before.
TEST(Model, ShapingChangesOnAWorldThatGoesOnRunAsAFreshModelWould) {
  ModelSettings start;
  start.width = 60;
  start.height = 50;
  start.groups = 2;
  start.DemandForAll(Demand::Share(400'000));
  struct Case {
    const char* name;
    void (*change)(ModelSettings&);
  };
  const Case cases[] = {
      {"radius 2", [](ModelSettings& s) { s.radius = 2; }},
      {"von Neumann", [](ModelSettings& s) { s.neighbourhood = Neighbourhood::VonNeumann; }},
      {"sweeps", [](ModelSettings& s) { s.schedule = Schedule::Sweeps; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model(start);
    model.Fill(3);
    model.Seed(4);
    model.RunFrame();
    ModelSettings changed = start;
    c.change(changed);
    Model fresh(changed);
    for (int x = 0; x < start.width; ++x)
      for (int y = 0; y < start.height; ++y) fresh.SetCell(x, y, model.Cell(x, y));
    fresh.SetRandomState(model.RandomState());
    model.ChangeSettings(changed);
    for (int frame = 0; frame < 2; ++frame) {
      model.RunFrame();
      fresh.RunFrame();
    }
    ASSERT_EQ(model.RandomState(), fresh.RandomState());
    for (int x = 0; x < start.width; ++x)
      for (int y = 0; y < start.height; ++y) ASSERT_EQ(model.Cell(x, y), fresh.Cell(x, y));
  }
}

TEST(Model, StopRulesEndTheRunAfterTheFrameThatMeetsThem) {
  struct Case {
    const char* name;
    StopRule rule;
    ModelSettings settings;
  };
  ModelSettings content;
  content.width = 30;
  content.height = 24;
  content.groups = 2;
  content.density = 600'000;
  content.moveRule = MoveRule::UnhappyAny;
  content.DemandForAll(Demand::Share(300'000));
  ModelSettings still = content;
  still.moveRule = MoveRule::Unhappy;
  still.DemandForAll(Demand::Share(600'000));
  still.trialsPerFrame = 50;
  // Settled: when everyone is content; frozen with unhappy agents left, under each rule that
  // looks at the destination (group 1 only looking in its quarter).
  ModelSettings frozen = content;
  frozen.width = 20;
  frozen.height = 16;
  frozen.density = 950'000;
  frozen.moveRule = MoveRule::Unhappy;
  frozen.DemandForAll(Demand::Share(600'000));
  ModelSettings quarter = frozen;
  quarter.moveRule = MoveRule::Destination;
  quarter.redQuadrant = true;
  quarter.freeZone = false;
  quarter.density = 900'000;
  quarter.DemandForAll(Demand::Count(6));
  const Case cases[] = {{"content", StopRule::Content, content},
                        {"still", StopRule::Still, still},
                        {"settled as everyone is content", StopRule::Settled, content},
                        {"settled, frozen under the unhappy rule", StopRule::Settled, frozen},
                        {"settled, frozen under the destination rule, red quadrant", StopRule::Settled, quarter}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame at which the plain rule first meets the stop condition.
    reference::GeneralModel plain(c.settings);
    plain.Fill(11);
    plain.Seed(12);
    int expected = 0;
    for (int frame = 1; frame <= 500 && expected == 0; ++frame) {
      const std::uint64_t before = plain.moves;
      for (std::int64_t i = 0; i < c.settings.TrialsInFrame(); ++i) plain.Trial();
      const bool met = c.rule == StopRule::Content ? plain.AllContent()
                       : c.rule == StopRule::Still ? plain.moves == before
                                                   : plain.Settled();
      if (met) expected = frame;
    }
    ASSERT_GT(expected, 1) << "the case should take a few frames";
    // A frozen world still has unhappy agents: settled is not content.
    if (c.rule == StopRule::Settled && c.settings.moveRule != MoveRule::UnhappyAny) {
      EXPECT_FALSE(plain.AllContent());
    }

    ModelSettings stopping = c.settings;
    stopping.stopWhen = c.rule;
    Model model(stopping);
    model.Fill(11);
    model.Seed(12);
    int seen = 0, framesRun = 0;
    bool lastSeen = false;
    AfterEachFrame count([&](const FrameDone& done, const Model&) {
      lastSeen = done.last;
      return ++seen == done.frame;
    });
    EXPECT_EQ(RunToEnd(model, {500, {}}, count, &framesRun), RunEnd::StopRule);
    EXPECT_EQ(framesRun, expected);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(lastSeen);  // the stop rule's frame is the run's last, on the schedule
    EXPECT_EQ(model.RandomState(), plain.State());

    Model never(c.settings);
    never.Fill(11);
    never.Seed(12);
    RunObserver quiet;
    EXPECT_EQ(RunToEnd(never, {expected + 3, {}}, quiet, &framesRun), RunEnd::Frames);
    EXPECT_EQ(framesRun, expected + 3);
  }
}

TEST(Model, OnTheFastPathContentIsJudgedByTodaysRule) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(0));
  Model model(settings);
  model.Fill(1);
  EXPECT_TRUE(model.AllContent());  // a demand of 0 contents everyone
  settings.DemandForAll(Demand::Count(7));
  Model demanding(settings);
  demanding.Fill(1);
  EXPECT_FALSE(demanding.AllContent());
  demanding.Clear();
  demanding.SetCell(250, 250, 2);  // alone, but in the free zone
  EXPECT_TRUE(demanding.AllContent());
  demanding.SetCell(10, 10, 2);
  EXPECT_FALSE(demanding.AllContent());
}

}  // namespace
}  // namespace vellorin

namespace vellorin {
namespace {

// A change at frame F is in force from frame F + 1, the random sequence unbroken: the same
// as running F frames, changing the settings by hand, and running on.
TEST(RunLoop, ChangesTakeEffectAfterTheirFrame) {
  ModelSettings settings;
  settings.width = 60;
  settings.height = 40;
  settings.groups = 2;
  settings.DemandForAll(Demand::Count(2));
  const std::vector<SettingChange> changes = {
      {2, "threshold", "50%"}, {3, "move-rule", "unhappy-any"}, {3, "free-zone", "off"}, {4, "trials-per-frame", "700"}};
  ASSERT_EQ(CheckSettingChanges(settings, changes, 6), "");
  Model planned(settings), byHand(settings);
  for (Model* model : {&planned, &byHand}) {
    model->Fill(3);
    model->Seed(4);
  }
  std::vector<std::uint64_t> moves;
  AfterEachFrame record([&](const FrameDone& done, const Model&) {
    moves.push_back(done.moves);
    return true;
  });
  RunToEnd(planned, {6, changes}, record);

  std::vector<std::uint64_t> expected;
  for (int frame = 1; frame <= 6; ++frame) {
    ModelSettings now = byHand.Settings();
    if (frame == 3) now.DemandForAll(Demand::Share(500'000));
    if (frame == 4) {
      now.moveRule = MoveRule::UnhappyAny;
      now.freeZone = false;
    }
    if (frame == 5) now.trialsPerFrame = 700;
    byHand.ChangeSettings(now);
    expected.push_back(byHand.RunFrame());
  }
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(planned.Settings(), byHand.Settings());
  EXPECT_EQ(planned.RandomState(), byHand.RandomState());
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 40; ++y) ASSERT_EQ(planned.Cell(x, y), byHand.Cell(x, y));
}

TEST(RunLoop, AChangeThatCannotBeMadeIsRefusedWithItsReason) {
  const ModelSettings settings;
  const std::pair<std::vector<SettingChange>, const char*> cases[] = {
      {{{2, "width", "100"}}, "the change 2:width=100: width shapes the world, so it cannot change during a run"},
      {{{2, "colour", "red"}}, "there is no model setting called colour"},
      {{{6, "threshold", "4"}}, "the run has 6 frames, so no frame runs after frame 6"},
      {{{3, "threshold", "4"}, {2, "threshold", "5"}}, "changes must be given in the order of their frames"},
      {{{2, "threshold", "9"}}, "must be a count 0..8, not 9"},
      {{{2, "group-thresholds", "1,2"}}, "group-thresholds gives 2 values for 3 groups"},
      {{{2, "stop-when", "soon"}}, "stop-when must be one of never, still, content"},
  };
  for (const auto& [changes, reason] : cases) {
    const std::string why = CheckSettingChanges(settings, changes, 6);
    EXPECT_NE(why.find(reason), std::string::npos) << why << " / " << reason;
  }
  SettingChange read;
  EXPECT_EQ(ReadSettingChange("100:threshold=30%", read), "");
  EXPECT_EQ(read, (SettingChange{100, "threshold", "30%"}));
  EXPECT_EQ(WriteSettingChange(read), "100:threshold=30%");
  EXPECT_NE(ReadSettingChange("threshold=3", read).find("FRAME:SETTING=VALUE"), std::string::npos);
  EXPECT_NE(ReadSettingChange("0:threshold=3", read).find("from 1 to 1000000"), std::string::npos);
}

// A stop rule that comes into force during the run is tested from the frame after.
TEST(RunLoop, AStopRuleChangedDuringTheRunEndsIt) {
  ModelSettings settings;
  settings.width = 30;
  settings.height = 20;
  settings.groups = 2;
  settings.DemandForAll(Demand::Count(0));  // everyone content from the start
  Model model(settings);
  model.Fill(1);
  model.Seed(2);
  RunObserver quiet;
  int framesRun = 0;
  EXPECT_EQ(RunToEnd(model, {10, {{4, "stop-when", "content"}}}, quiet, &framesRun), RunEnd::StopRule);
  EXPECT_EQ(framesRun, 5);
  EXPECT_EQ(StopRuleDuring(StopRule::Never, {{4, "stop-when", "content"}}, 4), StopRule::Never);
  EXPECT_EQ(StopRuleDuring(StopRule::Never, {{4, "stop-when", "content"}}, 5), StopRule::Content);
}

}  // namespace
}  // namespace vellorin
