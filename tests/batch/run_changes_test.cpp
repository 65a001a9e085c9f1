// SPDX-License-Identifier: Apache-2.0
// Changes during a run (--at) in the runner's records: part of the grid, listed in
// grid.json, and a resume with other changes is another grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "output/result_tables.h"
#include "tests/batch/runner_process.h"
#include "tests/bitmap/bmp_bytes.h"
#include "tests/scratch_folder.h"

namespace vellorin::experiments {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RunChanges, AreThePartOfAGridThatARecordNames) {
  const ScratchFolder scratch;
  const fs::path& dir = scratch.path;
  const std::vector<std::string> grid = {"--seeds", "1-2", "--frames", "6", "--width", "40", "--height", "30",
                                         "--threshold", "2", "--at", "3:threshold=5", "--at", "4:stop-when=still",
                                         "--out", "grid"};
  const RunnerEnd made = RunRunner(grid, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string record = Text(dir / "grid/grid.json");
  EXPECT_NE(record.find("\"changes\": [\n            \"3:threshold=5\",\n            \"4:stop-when=still\"\n        ]"),
            std::string::npos)
      << record;
  // The tables keep their columns: the threshold is the one the runs started with.
  const std::string summary = Text(dir / "grid/summary.csv");
  EXPECT_NE(summary.find("\n1,1,1,2,"), std::string::npos) << summary;

  const RunnerEnd resumed = RunRunner(grid, dir);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("2 of 2 runs already complete"), std::string::npos) << resumed.err;

  std::vector<std::string> other = grid;
  other[11] = "3:threshold=6";
  const RunnerEnd refused = RunRunner(other, dir);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("another grid of runs"), std::string::npos) << refused.err;
}

// A table's rows by column name.
std::vector<std::map<std::string, std::string>> Rows(const std::string& table) {
  std::size_t at = 0;
  const std::vector<std::string> names = *output::NextCsvRecord(table, at);
  std::vector<std::map<std::string, std::string>> rows;
  while (auto fields = output::NextCsvRecord(table, at)) {
    std::map<std::string, std::string>& row = rows.emplace_back();
    for (std::size_t i = 0; i < names.size() && i < fields->size(); ++i) row[names[i]] = (*fields)[i];
  }
  return rows;
}

// A frame's row names the settings in force during that frame (the summary those the run
// started with), and the last row says how the run ended, as the run loop does.
TEST(RunChanges, EachFrameRowGivesTheSettingsInForceAndTheLastHowTheRunEnded) {
  const ScratchFolder scratch;
  const std::vector<std::string> run = {"--seed", "1", "--frames", "6", "--width", "40", "--height", "30", "--threshold", "2",
                                        "--at", "3:threshold=5", "--at", "4:move-rule=unhappy"};
  std::vector<std::string> stats = run;
  stats.insert(stats.end(), {"--stats", "-"});
  const RunnerEnd made = RunRunner(stats, scratch.path);
  ASSERT_EQ(made.status, 0) << made.err;
  const auto rows = Rows(made.out);
  ASSERT_EQ(rows.size(), 7u);  // frames 0 to 6
  for (const auto& row : rows) {
    const int frame = std::stoi(row.at("frame"));
    EXPECT_EQ(row.at("threshold"), frame <= 3 ? "2" : "5") << frame;
    EXPECT_EQ(row.at("demands"), frame <= 3 ? "2,2,2" : "5,5,5") << frame;
    EXPECT_EQ(row.at("move_rule"), frame <= 4 ? "destination" : "unhappy") << frame;
    EXPECT_EQ(row.at("ended_by"), frame == 6 ? "frames" : "") << frame;
  }
  std::vector<std::string> summary = run;
  summary.insert(summary.end(), {"--summary", "-"});
  const auto summaryRows = Rows(RunRunner(summary, scratch.path).out);
  ASSERT_EQ(summaryRows.size(), 1u);
  EXPECT_EQ(summaryRows[0].at("threshold"), "2");
  EXPECT_EQ(summaryRows[0].at("move_rule"), "destination");

  // Under the bitmap rule the map demands, whatever the threshold would be.
  const std::string map = (scratch.path / "m.bmp").string();
  std::ofstream(map, std::ios::binary) << testing_bmp::BmpBytes({}, [](int column, int) { return testing_bmp::RgbOf(column % 256, 0, 0); });
  const auto mapped = Rows(RunRunner({"--seed", "1", "--frames", "2", "--map", map, "--stats", "-"}, scratch.path).out);
  ASSERT_EQ(mapped.size(), 3u);
  for (const auto& row : mapped) {
    EXPECT_EQ(row.at("demands"), "map");
    EXPECT_EQ(row.at("threshold"), "");
  }

  // This run goes still on frame 6, the last asked for: it ended by the stop rule, whether
  // every frame is kept or every other, in the summary, the frames and a folder merged.
  for (const char* every : {"1", "2"}) {
    SCOPED_TRACE(every);
    const std::vector<std::string> still = {"--stop-when", "still", "--seed", "1", "--frames", "6", "--width", "20",
                                            "--height", "20", "--groups", "2", "--threshold", "5", "--move-rule", "unhappy",
                                            "--no-red-quadrant", "--no-free-zone", "--measure-every", every};
    std::vector<std::string> both = still;
    both.insert(both.end(), {"--summary", "-"});
    EXPECT_EQ(Rows(RunRunner(both, scratch.path).out).at(0).at("ended_by"), "still");
    both = still;
    both.insert(both.end(), {"--stats", "-"});
    EXPECT_EQ(Rows(RunRunner(both, scratch.path).out).back().at("ended_by"), "still");
    const std::string folder = (scratch.path / (std::string("still-") + every)).string();
    both = still;
    both.insert(both.end(), {"--out", folder});
    ASSERT_EQ(RunRunner(both, scratch.path).status, 0);
    const std::string made = Text(folder + "/summary.csv");
    fs::remove(folder + "/summary.csv");
    ASSERT_EQ(RunRunner({"merge", folder}, scratch.path).status, 0);
    EXPECT_EQ(Text(folder + "/summary.csv"), made);
    EXPECT_EQ(Rows(made).at(0).at("ended_by"), "still");
  }
}

}  // namespace
}  // namespace vellorin::experiments
