// SPDX-License-Identifier: Apache-2.0
// Watching a run again: snapshots, an animated GIF and thinned measures from vellorin-batch.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <numeric>

#include "experiments/json.h"
#include "output/gif_animation.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

// One column of a CSV table, as numbers, row by row.
std::vector<long long> ColumnOfTable(const std::string& path, const std::string& name) {
  const std::vector<std::string> lines = Lines(ReadText(path));
  EXPECT_FALSE(lines.empty()) << path;
  if (lines.empty()) return {};
  const std::size_t column = IndexOf(CsvFields(lines[0]), name);
  std::vector<long long> values;
  for (std::size_t i = 1; i < lines.size(); ++i) values.push_back(std::stoll(CsvFields(lines[i]).at(column)));
  return values;
}

// The frame numbers of the rows of a --stats table.
std::vector<int> FramesOfTable(const std::string& path) {
  std::vector<int> frames;
  for (long long frame : ColumnOfTable(path, "frame")) frames.push_back(int(frame));
  return frames;
}

// The pictures in a folder, by name.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& name : Entries(folder))
    if (std::filesystem::is_regular_file(folder + "/" + name)) files.push_back(name);
  return files;
}

TEST(Recording, SnapshotsAndTheAnimationEndOnTheFinalWorld) {
  const ScratchFolder dir;
  const Outcome outcome = RunBatch({"--fill-seed", "3", "--run-seed", "4", "--frames", "22", "--threshold", "3",
                                    "--width", "60", "--height", "40", "--groups", "4", "--image", dir.File("world.png"),
                                    "--animation", dir.File("run.gif"), "--snapshot-every", "7", "--stats",
                                    dir.File("frames.csv"), "--measure-every", "5"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::uint8_t> final = StatesOfPicture(dir.File("world.png"));

  // Every 7th frame and the last.
  const std::string snapshots = dir.File("snapshots/run-000001");
  EXPECT_EQ(Files(snapshots), (Words{"frame-000007.png", "frame-000014.png", "frame-000021.png", "frame-000022.png"}));
  EXPECT_EQ(StatesOfPicture(snapshots + "/frame-000022.png"), final);
  EXPECT_NE(StatesOfPicture(snapshots + "/frame-000007.png"), final);

  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  ASSERT_EQ(output::ReadGifFrames(dir.File("run.gif"), width, height, frames), "");
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 40);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames.back(), final);
  EXPECT_EQ(frames[0], StatesOfPicture(snapshots + "/frame-000007.png"));

  EXPECT_EQ(FramesOfTable(dir.File("frames.csv")), (std::vector<int>{0, 5, 10, 15, 20, 22}));
}

TEST(Recording, ARunTheStopRuleEndsKeepsItsLastFrame) {
  const ScratchFolder dir;
  // Only moves into the free zone satisfy a demand of all 8 neighbours: soon nobody moves.
  const Outcome outcome = RunBatch({"--seed", "1", "--frames", "50", "--threshold", "8", "--stop-when", "still",
                                    "--stats", dir.File("frames.csv"), "--measure-every", "10", "--animation",
                                    dir.File("run.gif"), "--snapshot-every", "10"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<int> rows = FramesOfTable(dir.File("frames.csv"));
  ASSERT_FALSE(rows.empty());
  const int last = rows.back();
  EXPECT_LT(last, 50);
  EXPECT_NE(last % 10, 0);  // the stop rule's frame, kept though not a 10th
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i], 10 * int(i));  // the start, then every 10th
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  ASSERT_EQ(output::ReadGifFrames(dir.File("run.gif"), width, height, frames), "");
  EXPECT_EQ(frames.size(), std::size_t(last / 10 + 1));
}

TEST(Recording, BadValuesAreRefusedInOneLineAndNothingIsWritten) {
  const ScratchFolder dir;
  const std::string image = dir.File("world.png");
  const struct {
    Words arguments;
    const char* reason;
  } cases[] = {
      {{"--snapshot-every", "0", "--image", image}, "--snapshot-every must be a whole number"},
      {{"--measure-every", "often", "--stats", dir.File("s.csv")}, "--measure-every must be a whole number"},
      {{"--animation", dir.File("run.png")}, "give a name ending in .gif"},
      {{"--animation", dir.File("no/such/folder/run.gif")}, "cannot write"},
      {{"--snapshot-every", "5", "--stats", dir.File("s.csv")}, "beside --image or --animation, or into --out"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunBatch(Words{"--frames", "3", "--seed", "5"} + c.arguments);
    EXPECT_EQ(outcome.exitCode, 2) << c.reason;
    EXPECT_TRUE(Contains(outcome.err, c.reason)) << outcome.err;
    EXPECT_EQ(CountOf(outcome.err, '\n'), 1) << outcome.err;
    EXPECT_TRUE(Entries(dir.path).empty()) << c.reason;
  }
}

TEST(Recording, InAnExperimentFolderThePicturesGoByRunNumber) {
  const ScratchFolder dir;
  const std::string out = dir.File("sweep");
  const Words arguments = {"--seeds", "1-2", "--frames", "10", "--threshold", "3", "--out", out, "--image", "w.png",
                           "--snapshot-every", "4", "--animation", "a.gif"};
  const Outcome outcome = RunBatch(arguments);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  for (const std::string run : {"run-000001", "run-000002"}) {
    EXPECT_EQ(Files(out + "/snapshots/" + run), (Words{"frame-000004.png", "frame-000008.png", "frame-000010.png"}));
    const std::vector<std::uint8_t> final = StatesOfPicture(out + "/worlds/" + run + ".png");
    EXPECT_EQ(StatesOfPicture(out + "/snapshots/" + run + "/frame-000010.png"), final);
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_EQ(output::ReadGifFrames(out + "/animations/" + run + ".gif", width, height, frames), "");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back(), final);
  }
  EXPECT_TRUE(Exists(out + "/summary.csv"));

  // Run 2's world is the world of the same run on its own.
  const Outcome alone = RunBatch({"--seed", "2", "--frames", "10", "--threshold", "3", "--image", dir.File("two.png")});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(StatesOfPicture(dir.File("two.png")), StatesOfPicture(out + "/worlds/run-000002.png"));

  // The same command again finds every run complete and writes nothing new.
  const auto before = std::filesystem::last_write_time(out + "/worlds/run-000001.png");
  const Outcome again = RunBatch(arguments);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Contains(again.err, "2 of 2 runs already complete")) << again.err;
  EXPECT_EQ(std::filesystem::last_write_time(out + "/worlds/run-000001.png"), before);
}

// Ctrl-C (SIGINT) or a scheduler's SIGTERM during a grid: the complete runs are kept and
// counted, nothing is left half-written, and the same command resumes.
TEST(Interrupts, EndAGridCleanlyAndTheSameCommandResumes) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const ScratchFolder dir;
    const std::string out = dir.File("sweep");
    const Words arguments = {"--seeds", "1-4", "--frames", "400", "--threshold", "3", "--jobs", "1", "--out", out};
    RunnerProcess batch(arguments, dir.path);
    // Once the first run is in, interrupt the second.
    ASSERT_TRUE(batch.WaitUntil([&] { return Exists(out + "/runs/run-000001.csv"); }));
    batch.Signal(signal);
    const RunnerEnd end = batch.Wait();
    EXPECT_EQ(end.status, 128 + signal);
    const std::size_t kept = Files(out + "/runs").size();
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 4u);
    EXPECT_TRUE(Contains(end.err, "Interrupted: " + std::to_string(kept) + " of 4 runs complete in " + out +
                                      "; run the same command to resume"))
        << end.err;
    EXPECT_FALSE(Exists(out + "/summary.csv"));

    const Outcome again = RunBatch(arguments);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, std::to_string(kept) + " of 4 runs already complete")) << again.err;
    EXPECT_TRUE(Exists(out + "/summary.csv"));
    // Both processes are on record: the interrupted one with its runs, the one that finished.
    const Json processes = Json::parse(ReadText(out + "/metadata.json"))["processes"];
    ASSERT_EQ(processes.size(), 2u);
    long long done = 0;
    for (const Json& process : processes) done += process["runs_done"].get<long long>();
    EXPECT_EQ(done, 4);
  }
}

// An experiment folder's tables thinned to every Nth frame: the rows of every run, moves
// that still add up to the run's, the same summary as a folder that keeps every frame,
// a resume that finds the runs complete, and a resume at another cadence refused.
TEST(Recording, ThinnedTablesInAnExperimentFolderAddUpAndDoNotMix) {
  const ScratchFolder dir;
  const Words grid = {"--seeds", "1-2", "--frames", "22", "--threshold", "3", "--width", "60", "--height", "40"};
  const std::string thinned = dir.File("thinned"), whole = dir.File("whole");
  const Outcome outcome = RunBatch(grid + Words{"--out", thinned, "--measure-every", "5"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  ASSERT_EQ(RunBatch(grid + Words{"--out", whole}).exitCode, 0);

  EXPECT_EQ(FramesOfTable(thinned + "/frames.csv"), (std::vector<int>{0, 5, 10, 15, 20, 22, 0, 5, 10, 15, 20, 22}));
  const std::vector<long long> moves = ColumnOfTable(thinned + "/frames.csv", "moves");
  const std::vector<long long> totals = ColumnOfTable(whole + "/summary.csv", "total_moves");
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(std::accumulate(moves.begin(), moves.begin() + 6, 0LL), totals[0]);
  EXPECT_EQ(std::accumulate(moves.begin() + 6, moves.end(), 0LL), totals[1]);
  // Frame 20's row holds frames 16 to 20 of the folder that keeps them all (after its frame 0).
  const std::vector<long long> everyMove = ColumnOfTable(whole + "/frames.csv", "moves");
  EXPECT_EQ(moves[4], std::accumulate(everyMove.begin() + 16, everyMove.begin() + 21, 0LL));
  auto text = [](const std::string& path) { return ReadText(path); };
  EXPECT_EQ(text(thinned + "/summary.csv"), text(whole + "/summary.csv"));
  EXPECT_TRUE(Contains(text(thinned + "/grid.json"), "\"measure_every\": 5"));

  const Outcome again = RunBatch(grid + Words{"--out", thinned, "--measure-every", "5"});
  EXPECT_TRUE(Contains(again.err, "2 of 2 runs already complete")) << again.err;
  const Outcome other = RunBatch(grid + Words{"--out", thinned, "--measure-every", "3"});
  EXPECT_EQ(other.exitCode, 2) << other.err;
  EXPECT_TRUE(Contains(other.err, "another grid")) << other.err;
  EXPECT_EQ(text(thinned + "/summary.csv"), text(whole + "/summary.csv"));

  // A thinned run file that lacks a kept row does not count.
  const std::string runFile = thinned + "/runs/run-000001.csv";
  std::vector<std::string> lines = Lines(ReadText(runFile));  // header, the start, 5 rows
  lines.erase(lines.begin() + 3);
  std::string kept;
  for (const std::string& line : lines) kept += line + "\n";
  WriteText(runFile, kept);
  std::filesystem::remove(thinned + "/summary.csv");
  const Outcome merge = RunBatch({"merge", thinned});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(Contains(merge.err, "row 2 is not frame 10")) << merge.err;

  // A run the stop rule ended between kept frames is complete too.
  const Words still = {"--seed", "1", "--frames", "50", "--threshold", "8", "--stop-when", "still",
                             "--measure-every", "10", "--out", dir.File("still")};
  ASSERT_EQ(RunBatch(still).exitCode, 0);
  const std::vector<int> rows = FramesOfTable(dir.File("still/frames.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.back(), 50);
  EXPECT_TRUE(Contains(RunBatch(still).err, "1 of 1 runs already complete"));
}

TEST(Recording, VersionNamesTheSourceCommit) {
  const Outcome outcome = RunBatch({"--version"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(StartsWith(outcome.out, "vellorin-batch ")) << outcome.out;
  EXPECT_TRUE(Contains(outcome.out, "source commit ")) << outcome.out;
}

}  // namespace
}  // namespace vellorin::experiments
