// SPDX-License-Identifier: Apache-2.0
// A folder of pictures that appears whole or not at all, and what a killed writer leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "output/staged_folder.h"
#include "output/whole_file.h"
#include "tests/scratch_folder.h"

namespace vellorin::output {
namespace {

namespace fs = std::filesystem;

struct Scratch : ScratchFolder {
  Folder Open() const {
    std::string error;
    std::optional<Folder> folder = Folder::Open(path.string(), false, error);
    EXPECT_TRUE(folder) << error;
    return std::move(*folder);
  }
  std::set<std::string> Names(const fs::path& inside = {}) const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path / inside)) names.insert(entry.path().filename());
    return names;
  }
};

TEST(StagedFolder, AppearsWholeOnCommitReplacingWhatStoodAndLeavesNothingWhenDropped) {
  Scratch dir;
  fs::create_directory(dir.path / "run-000001");
  std::ofstream(dir.path / "run-000001" / "frame-000007.png") << "older";
  {
    StagedFolder staged;
    ASSERT_EQ(staged.Open(dir.Open(), "run-000001"), "");
    ASSERT_EQ(staged.WriteWhole("frame-000005.png", "new"), "");
    // Nothing shows until the commit: the old folder stands.
    EXPECT_EQ(dir.Names("run-000001"), (std::set<std::string>{"frame-000007.png"}));
  }  // dropped
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"run-000001"}));
  EXPECT_EQ(dir.Names("run-000001"), (std::set<std::string>{"frame-000007.png"}));

  StagedFolder staged;
  ASSERT_EQ(staged.Open(dir.Open(), "run-000001"), "");
  ASSERT_EQ(staged.WriteWhole("frame-000005.png", "new"), "");
  ASSERT_EQ(staged.Commit(), "");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"run-000001"}));
  EXPECT_EQ(dir.Names("run-000001"), (std::set<std::string>{"frame-000005.png"}));
}

// A temporary of a process of this host that has ended is removed, with all it holds; one
// of a process still running is left to it.
TEST(StaleTemporaries, OfAnEndedProcessGoOfARunningOneStay) {
  Scratch dir;
  const pid_t child = fork();
  if (child == 0) {
    const std::string name = TemporaryNameFor((dir.path / "run-000001").string());
    fs::create_directory(name);
    std::ofstream(fs::path(name) / "frame-000001.png") << "left";
    std::ofstream(TemporaryNameFor((dir.path / "a.gif").string())) << "left";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string mine = TemporaryNameFor((dir.path / "b.gif").string());
  std::ofstream(mine) << "being written";
  ASSERT_EQ(dir.Names().size(), 3u);
  dir.Open().RemoveStaleTemporaries();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{fs::path(mine).filename()}));
}

}  // namespace
}  // namespace vellorin::output
