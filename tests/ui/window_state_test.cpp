// SPDX-License-Identifier: Apache-2.0
// The window's state driven as the form drives it, with no Qt and no display: a port of a
// few fields stands in for the form's controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/settings_table.h"
#include "output/world_png.h"
#include "tests/scratch_folder.h"
#include "ui/unit1.h"

namespace vellorin::ui {
namespace {

// The form's controls as fields: the track bar moves to `moveTo` as the frame box shows
// `moveAt`, and Stop is pressed as it shows `stopAt` (frames 1..stopAt-1 run).
struct ControlsPort : WindowPort {
  Unit1& unit;
  int trackBar = 0, moveAt = 0, moveTo = 0, stopAt = 0;
  std::vector<Pixel> pixels = std::vector<Pixel>(std::size_t(WorldSize) * WorldSize);
  explicit ControlsPort(Unit1& state) : unit(state) {}

  int TrackBarPosition() override { return trackBar; }
  TrialSwitches Switches() override { return {false, true}; }
  void ShowFrameNumber(int frame) override {
    if (frame == moveAt) MoveTrackBar(moveTo);
    if (frame == stopAt) unit.Sim.StopRequested = true;
  }
  void ShowDesiredNeighbors(int) override {}
  PixelBuffer Surface() override { return {pixels.data(), WorldSize, WorldSize, WorldSize}; }
  void PumpEvents() override { unit.FrameEnded(trackBar); }

  // As the form does: the track bar's count is the settings' demand.
  void MoveTrackBar(int to) {
    trackBar = to;
    unit.Settings.DemandForAll(Demand::Count(to));
  }
  void Run() {
    unit.Run(*this, {false, unit.DemandFitsTrackBar(7)});
  }
};

using Rows = std::vector<std::map<std::string, std::string>>;

Rows ReadRows(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::vector<std::string> header;
  Rows rows;
  auto split = [](const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
  };
  if (std::getline(file, line)) header = split(line);
  while (std::getline(file, line)) {
    const std::vector<std::string> fields = split(line);
    auto& row = rows.emplace_back();
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
  }
  return rows;
}

std::vector<std::uint8_t> Cells(const std::filesystem::path& path, const ModelSettings& settings) {
  std::string error;
  auto cells = output::LoadWorldCells(path.string(), settings.width, settings.height, settings.groups, error);
  EXPECT_TRUE(cells) << error;
  return cells.value_or(std::vector<std::uint8_t>{});
}

// Both engines: the default model and one of another size, groups and demand.
TEST(WindowState, ACopiedCommandRepeatsARunWithTheTrackBarMovedDuringIt) {
  ModelSettings other;
  other.width = 80;
  other.height = 60;
  other.groups = 2;
  other.density = 0.9;
  other.shares = {1, 1};
  ASSERT_EQ(SettingsProblem(other), "");
  for (const ModelSettings& settings : {ModelSettings{}, other}) {
    SCOPED_TRACE(settings.width);
    const ScratchFolder folder;
    Unit1 unit;
    unit.ApplySettings(settings);
    unit.Seeds.nextFill = 5;
    unit.Seeds.nextRun = 9;
    unit.FillWorld();
    ControlsPort port(unit);
    port.MoveTrackBar(3);
    port.moveAt = 4;
    port.moveTo = 5;
    port.stopAt = 7;
    port.Run();
    ASSERT_EQ(unit.LastRun.frames.size(), 6u);
    ASSERT_EQ(unit.LastRun.changes.size(), 1u);

    std::string command;
    ASSERT_EQ(unit.CommandForLastRun(command), "");
    EXPECT_NE(command.find("--at 3:threshold=5"), std::string::npos) << command;
    ASSERT_EQ(unit.SaveWorld((folder.path / "window.png").string()), "");
    ASSERT_EQ(unit.ExportMeasures((folder.path / "window.csv").string()), "");
    const std::string prefix = "vellorin-batch ";
    ASSERT_EQ(command.rfind(prefix, 0), 0u);
    const std::string shell = "cd '" + folder.path.string() + "' && '" VELLORIN_BATCH_EXE "' " + command.substr(prefix.size());
    ASSERT_EQ(std::system(shell.c_str()), 0) << shell;

    EXPECT_EQ(Cells(folder.path / "window.png", settings), Cells(folder.path / "world.png", settings));
    const Rows window = ReadRows(folder.path / "window.csv"), runner = ReadRows(folder.path / "measures.csv");
    ASSERT_EQ(window.size(), runner.size());
    for (std::size_t r = 0; r < runner.size(); ++r)
      for (const char* column : {"threshold", "frame", "moves", "like_share", "unhappy_share", "theil_h"})
        EXPECT_EQ(window[r].at(column), runner[r].at(column)) << "row " << r + 1 << ", " << column;

    // A second run starts from the first one's world: no one command repeats it.
    port.stopAt = 3;
    port.Run();
    EXPECT_NE(unit.CommandForLastRun(command), "");
  }
}

// The status bar tells Stop, the frame limit and a stop rule apart.
TEST(WindowState, EachWayARunEndsIsSaidApart) {
  ModelSettings small;
  small.width = small.height = 20;
  Unit1 unit;
  unit.ApplySettings(small);
  unit.FillWorld();
  ControlsPort port(unit);
  port.stopAt = 4;
  port.Run();
  EXPECT_EQ(unit.RunEndText(), "Stopped after 3 frames (frame 4 did not start)");
  port.stopAt = 0;
  port.Run();
  EXPECT_EQ(unit.LastRun.frames.size(), std::size_t(MaxFrames));
  EXPECT_EQ(unit.RunEndText(), "Done: all 999 frames ran");
  small.stopWhen = StopRule::Settled;
  unit.ApplySettings(small);  // a new size empties the world, but this one is the same: kept
  unit.EmptyWorld();          // nobody to move
  port.Run();
  EXPECT_EQ(unit.RunEndText(), "Ended by the stop rule (settled) after 1 frame");
}

TEST(WindowState, AWorldOfAnotherSizeResizesTheModelAndABadOneChangesNothing) {
  const ScratchFolder folder;
  ModelSettings small;
  small.width = 40;
  small.height = 30;
  small.groups = 2;
  small.shares = {1, 1};
  Unit1 saved;
  saved.ApplySettings(small);
  saved.FillWorld();
  ASSERT_EQ(saved.SaveWorld((folder.path / "small.png").string()), "");

  Unit1 unit;
  unit.FillWorld();
  const std::vector<std::uint8_t> before = unit.WorldColumns();
  std::ofstream(folder.path / "cut.png") << "\x89PNG\r\n";
  EXPECT_NE(unit.OpenWorld((folder.path / "cut.png").string()), "");
  EXPECT_NE(unit.OpenWorld((folder.path / "missing.png").string()), "");
  EXPECT_EQ(unit.Settings, ModelSettings{});
  EXPECT_EQ(unit.WorldColumns(), before);
  EXPECT_FALSE(unit.OpenedWorld);

  ASSERT_EQ(unit.OpenWorld((folder.path / "small.png").string()), "");
  EXPECT_EQ(unit.Settings.width, 40);
  EXPECT_EQ(unit.Settings.height, 30);
  EXPECT_EQ(unit.WorldColumns(), saved.WorldColumns());
  EXPECT_EQ(unit.OpenedWorld, (folder.path / "small.png").string());
  EXPECT_TRUE(unit.WorldIsFresh);
}

}  // namespace
}  // namespace vellorin::ui
