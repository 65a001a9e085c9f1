// Changes during a run (--at) in the runner's records: part of the grid, listed in
// grid.json, and a resume with other changes is another grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/batch/runner_process.h"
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

}  // namespace
}  // namespace vellorin::experiments
