// Runs through the one door every front end uses: the path chosen by the settings, frames
// that continue one random sequence, and the stop rules.
#include <gtest/gtest.h>

#include "core/headless_run.h"
#include "core/model.h"
#include "tests/core/reference_general.h"

namespace vellorin {
namespace {

TEST(Model, TodaysModelTakesTheFastPathAndItsFramesAreRunsFrames) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(4));
  Model model(settings);
  ASSERT_TRUE(model.OnFastPath());
  model.Fill(5);
  model.Seed(6);
  const std::uint64_t moves = model.RunFrame() + model.RunFrame();

  Simulation run([] { return 5; });
  run.FillWorld();
  RunWithoutWindow(run, {6, 2, 4, false});
  EXPECT_EQ(model.Fast()->World, run.World);
  EXPECT_EQ(moves, run.MovesMade);
  EXPECT_EQ(model.RandomState(), run.Random.State());

  settings.density = 750'001;
  EXPECT_FALSE(Model(settings).OnFastPath());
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
