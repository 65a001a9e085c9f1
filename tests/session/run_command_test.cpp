// SPDX-License-Identifier: Apache-2.0
// The command that repeats a run, as every front end writes it.
#include <gtest/gtest.h>

#include "session/run_command.h"

namespace vellorin {
namespace {

TEST(RunCommand, NamesTheSeedsSettingsDemandAndChangesAndQuotesForTheShell) {
  RunToRepeat run;
  run.settings.width = 200;
  run.settings.height = 120;
  run.settings.groups = 2;
  run.settings.DemandForAll(Demand::Share(400'000));
  run.fillSeed = 7;
  run.runSeed = 8;
  run.frames = 30;
  run.changes = {{10, "move-rule", "unhappy-any"}};
  run.outputs = {"--image", "my world.png"};
  EXPECT_EQ(ShellCommand(RunCommandWords(run)),
            "vellorin-batch --fill-seed 7 --run-seed 8 --frames 30 --width 200 --height 120 --groups 2 --threshold 40% "
            "--at 10:move-rule=unhappy-any --image 'my world.png'");
  run.worldFile = "it's.png";
  run.mapFile = "map.bmp";  // the map stands for the demand and its changes
  EXPECT_EQ(ShellCommand(RunCommandWords(run)),
            "vellorin-batch --world 'it'\\''s.png' --run-seed 8 --frames 30 --width 200 --height 120 --groups 2 --map map.bmp "
            "--image 'my world.png'");
}

}  // namespace
}  // namespace vellorin
