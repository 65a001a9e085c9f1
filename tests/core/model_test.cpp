// Runs through the one door every front end uses: the path chosen by the settings, frames
// that continue one random sequence, and the stop rules.
#include <gtest/gtest.h>

#include "core/headless_run.h"
#include "core/general_model.h"
#include "core/model.h"
#include "core/simulation.h"
#include "tests/core/reference_general.h"

namespace vellorin {
namespace {

// Which form an engine keeps its world in: the chooser's choice, seen from outside.
struct FormOf : WorldReader {
  bool fast = false, general = false;
  void Read(const Simulation&, bool, int) override { fast = true; }
  void Read(const GeneralModel&) override { general = true; }
};

bool RunsFast(const Model& model) {
  FormOf form;
  model.Present(form);
  EXPECT_NE(form.fast, form.general);
  return form.fast;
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
  const Case cases[] = {{"content", StopRule::Content, content}, {"still", StopRule::Still, still}};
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
      if (c.rule == StopRule::Content ? plain.AllContent() : plain.moves == before) expected = frame;
    }
    ASSERT_GT(expected, 1) << "the case should take a few frames";

    Model model(c.settings);
    model.Fill(11);
    model.Seed(12);
    int seen = 0;
    EXPECT_EQ(RunFrames(model, 500, c.rule, [&](int frame, std::uint64_t) { return ++seen == frame; }), expected);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(model.RandomState(), plain.State());

    Model never(c.settings);
    never.Fill(11);
    never.Seed(12);
    EXPECT_EQ(RunFrames(never, expected + 3, StopRule::Never), expected + 3);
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
