// SPDX-License-Identifier: Apache-2.0
// Work cut short loses nothing: the real runner interrupted, killed, limited in file size,
// memory or by a reader that goes away, and resumed. No Qt here: the runner needs none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/runner_process.h"
#include "tests/scratch_folder.h"

namespace vellorin::experiments {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `root` by its path inside it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = Bytes(entry.path());
  return files;
}

// What a process writing whole files leaves while it writes: hidden ".NAME.tmp-..." entries.
std::vector<std::string> TemporariesBelow(const fs::path& root) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos)
      found.push_back(fs::relative(entry.path(), root).string());
  return found;
}

bool HasTemporaryOf(const fs::path& folder, const std::string& name) {
  if (!fs::is_directory(folder)) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("." + name + ".tmp-", 0) == 0) return true;
  return false;
}

// A staged folder of snapshots (".run-NNNNNN.tmp-...") holding at least one picture.
bool StagingHasAPicture(const fs::path& snapshots, const std::string& run) {
  if (!fs::is_directory(snapshots)) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(snapshots))
    if (entry.path().filename().string().rfind("." + run + ".tmp-", 0) == 0)
      for (const fs::directory_entry& file : fs::directory_iterator(entry.path()))
        if (file.path().extension() == ".png") return true;
  return false;
}

TEST(CutShort, AnInterruptedRunLeavesTheFilesThatStoodUnderItsNames) {
  for (const int signal : {SIGINT, SIGTERM}) {
    ScratchFolder dir;
    for (const char* name : {"a.gif", "s.csv", "snapshots/run-000001/frame-000005.png"}) Put(dir.path / name, "keep");
    RunnerProcess runner({"--seed", "1", "--frames", "20000", "--width", "200", "--height", "200", "--animation", "a.gif",
                          "--stats", "s.csv", "--snapshot-every", "5"},
                         dir.path);
    // Interrupted with its animation and some snapshots under way.
    ASSERT_TRUE(runner.WaitUntil([&] {
      return HasTemporaryOf(dir.path, "a.gif") && StagingHasAPicture(dir.path / "snapshots", "run-000001");
    }));
    runner.Signal(signal);
    const RunnerEnd end = runner.Wait();
    EXPECT_EQ(end.status, 128 + signal) << end.err;
    EXPECT_NE(end.err.find("Interrupted: 0 of 1 runs complete"), std::string::npos) << end.err;
    EXPECT_EQ(FilesBelow(dir.path), (std::map<std::string, std::string>{
                                        {"a.gif", "keep"}, {"s.csv", "keep"}, {"snapshots/run-000001/frame-000005.png", "keep"}}));
    EXPECT_EQ(TemporariesBelow(dir.path), std::vector<std::string>{});
  }
}

// A grid interrupted (Ctrl-C) in its second run, killed outright in the run again, then
// resumed: the folder ends as one made in one go, leftovers and stray pictures gone.
TEST(CutShort, AResumedFolderHoldsWhatAnUninterruptedOneHolds) {
  ScratchFolder dir;
  auto arguments = [](const std::string& out) {
    return std::vector<std::string>{"--seeds", "1-3", "--frames", "1500", "--width", "200", "--height", "200", "--jobs", "1",
                                    "--snapshot-every", "100", "--animation", "a.gif", "--image", "w.png", "--out", out};
  };
  ASSERT_EQ(RunRunner(arguments("whole"), dir.path).status, 0);
  const fs::path cut = dir.path / "cut";
  {
    RunnerProcess runner(arguments("cut"), dir.path);
    ASSERT_TRUE(runner.WaitUntil([&] { return StagingHasAPicture(cut / "snapshots", "run-000002"); }));
    runner.Signal(SIGINT);
    const RunnerEnd end = runner.Wait();
    ASSERT_EQ(end.status, 130) << end.err;
  }
  {
    RunnerProcess runner(arguments("cut"), dir.path);
    ASSERT_TRUE(runner.WaitUntil([&] {
      return HasTemporaryOf(cut / "animations", "run-000002.gif") && StagingHasAPicture(cut / "snapshots", "run-000002");
    }));
    runner.Signal(SIGKILL);
    EXPECT_EQ(runner.Wait().status, 128 + SIGKILL);
  }
  EXPECT_NE(TemporariesBelow(cut), std::vector<std::string>{});  // what the killed one left
  const RunnerEnd resumed = RunRunner(arguments("cut"), dir.path);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("1 of 3 runs already complete"), std::string::npos) << resumed.err;

  EXPECT_EQ(TemporariesBelow(cut), std::vector<std::string>{});
  // Every file but the records of who ran what, and when (each process's manifest among them).
  auto results = [](const fs::path& folder) {
    std::map<std::string, std::string> files = FilesBelow(folder);
    std::erase_if(files, [](const auto& file) {
      return file.first == "grid.json" || file.first == "metadata.json" || file.first.rfind("shards/", 0) == 0 ||
             (file.first.rfind("manifests/", 0) == 0 && file.first != "manifests/tables.sha256");
    });
    return files;
  };
  const std::map<std::string, std::string> whole = results(dir.path / "whole");
  // runs, worlds, animations, snapshots; summary, frames and their digests
  EXPECT_EQ(whole.size(), 3u * (1 + 1 + 1 + 15) + 3);
  EXPECT_TRUE(results(cut) == whole);
}

// A long run cut short goes on from its last checkpoint when resumed, and its files come out
// byte for byte as the run's in one go; the checkpoint goes once the run file is there.
TEST(CutShort, ARunCutShortGoesOnFromItsCheckpoint) {
  ScratchFolder dir;
  auto arguments = [](const std::string& out) {
    return std::vector<std::string>{"--seed", "4", "--width", "200", "--height", "200", "--groups", "2", "--threshold",
                                    "40%", "--trials-per-frame", "4000", "--frames", "4000", "--measures", "like_share",
                                    "--measure-every", "7", "--equilibrium-window", "30", "--block-sides", "5",
                                    "--checkpoint-every", "50", "--image", "w.png", "--out", out};
  };
  ASSERT_EQ(RunRunner(arguments("whole"), dir.path).status, 0);
  EXPECT_FALSE(fs::exists(dir.path / "whole/checkpoints/run-000001.checkpoint"));
  const fs::path checkpoint = dir.path / "cut/checkpoints/run-000001.checkpoint";
  {
    RunnerProcess runner(arguments("cut"), dir.path);
    ASSERT_TRUE(runner.WaitUntil([&] { return fs::exists(checkpoint); }));
    runner.Signal(SIGINT);
    const RunnerEnd end = runner.Wait();
    ASSERT_EQ(end.status, 130) << end.err;
  }
  ASSERT_TRUE(fs::exists(checkpoint));
  const RunnerEnd resumed = RunRunner(arguments("cut"), dir.path);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(std::regex_search(resumed.err, std::regex("run 1 goes on from its checkpoint after frame [1-9][0-9]*0\n")))
      << resumed.err;
  for (const char* file : {"runs/run-000001.csv", "summary.csv", "frames.csv", "worlds/run-000001.png"})
    EXPECT_TRUE(FilesBelow(dir.path / "cut")[file] == FilesBelow(dir.path / "whole")[file]) << file;
  EXPECT_FALSE(fs::exists(checkpoint));

  // Another grid's checkpoint, or a damaged one, is not taken up: the run starts again.
  ASSERT_EQ(RunRunner(arguments("again"), dir.path).status, 0);
  fs::remove(dir.path / "again/runs/run-000001.csv");
  fs::remove(dir.path / "again/summary.csv");
  fs::create_directories(dir.path / "again/checkpoints");
  std::ofstream(dir.path / "again/checkpoints/run-000001.checkpoint") << "vellorin run checkpoint 1\n{\"run\": 1}\n";
  const RunnerEnd fresh = RunRunner(arguments("again"), dir.path);
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.err.find("is not taken up (it is another grid's): run 1 starts again"), std::string::npos) << fresh.err;
  EXPECT_TRUE(FilesBelow(dir.path / "again")["runs/run-000001.csv"] == FilesBelow(dir.path / "whole")["runs/run-000001.csv"]);

  for (const auto& [words, refusal] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--seed", "1", "--checkpoint-every", "10", "--summary", "-"}, "give --out DIR"},
           {{"--seed", "1", "--checkpoint-every", "10", "--animation", "a.gif", "--out", "x"}, "does not go with --animation"},
           {{"--seed", "1", "--checkpoint-every", "0", "--out", "x"}, "--checkpoint-every must be a whole number from 1"}}) {
    const RunnerEnd refused = RunRunner(words, dir.path);
    EXPECT_EQ(refused.status, 2) << refusal;
    EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.err;
  }
}

TEST(CutShort, ANamedOutputsLeftoversGoWhenThatNameIsWrittenAgain) {
  ScratchFolder dir;
  {
    RunnerProcess runner({"--seed", "1", "--frames", "20000", "--width", "200", "--height", "200", "--animation", "a.gif"},
                         dir.path);
    ASSERT_TRUE(runner.WaitUntil([&] { return HasTemporaryOf(dir.path, "a.gif"); }));
    runner.Signal(SIGKILL);
    runner.Wait();
  }
  ASSERT_TRUE(HasTemporaryOf(dir.path, "a.gif"));
  const RunnerEnd end =
      RunRunner({"--seed", "1", "--frames", "3", "--width", "50", "--height", "40", "--animation", "a.gif"}, dir.path);
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(TemporariesBelow(dir.path), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_regular_file(dir.path / "a.gif"));
}

// Pictures asked for on the resume of a complete folder are made by running the runs again,
// which must give the tables stored; a stored table that the run does not give is refused.
TEST(CutShort, PicturesAskedForOnAResumeAreMadeOrRefused) {
  ScratchFolder dir;
  const std::vector<std::string> grid{"--seeds", "1-2", "--frames", "30", "--width", "60", "--height", "40", "--threshold", "3"};
  const std::vector<std::string> pictures{"--image", "w.png", "--animation", "a.gif", "--snapshot-every", "10"};
  auto command = [&](const std::string& out, bool withPictures) {
    std::vector<std::string> words = grid;
    if (withPictures) words.insert(words.end(), pictures.begin(), pictures.end());
    words.insert(words.end(), {"--out", out});
    return words;
  };
  ASSERT_EQ(RunRunner(command("made", true), dir.path).status, 0);
  const std::map<std::string, std::string> made = FilesBelow(dir.path / "made");
  auto picturesOf = [](const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> kept;
    for (const auto& [name, bytes] : files)
      if (name.rfind("worlds/", 0) == 0 || name.rfind("animations/", 0) == 0 || name.rfind("snapshots/", 0) == 0)
        kept[name] = bytes;
    return kept;
  };
  ASSERT_EQ(picturesOf(made).size(), 2u * (1 + 1 + 3));

  const fs::path later = dir.path / "later";
  ASSERT_EQ(RunRunner(command("later", false), dir.path).status, 0);
  const std::string table = Bytes(later / "runs/run-000001.csv");
  const RunnerEnd asked = RunRunner(command("later", true), dir.path);
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_NE(asked.err.find("2 of 2 runs already complete in later; 2 of them run again for the pictures asked for"),
            std::string::npos)
      << asked.err;
  EXPECT_EQ(picturesOf(FilesBelow(later)), picturesOf(made));
  EXPECT_EQ(Bytes(later / "runs/run-000001.csv"), table);

  // Pictures lost from a complete folder are made again; a snapshot too many goes.
  fs::remove(later / "worlds/run-000001.png");
  fs::remove(later / "snapshots/run-000002/frame-000020.png");
  Put(later / "snapshots/run-000001/frame-000015.png", "stray");
  const RunnerEnd again = RunRunner(command("later", true), dir.path);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("2 of them run again"), std::string::npos) << again.err;
  EXPECT_EQ(picturesOf(FilesBelow(later)), picturesOf(made));

  // A stored table changed by hand (a measure, say) is not the one its manifest records:
  // the run is run again, its table and picture as made.
  std::string changed = table;
  const std::size_t last = changed.rfind(",0.", changed.size() - 2);
  ASSERT_NE(last, std::string::npos);
  changed[last + 3] = changed[last + 3] == '9' ? '8' : '9';
  Put(later / "runs/run-000001.csv", changed);
  fs::remove(later / "worlds/run-000001.png");
  const RunnerEnd redone = RunRunner(command("later", true), dir.path);
  ASSERT_EQ(redone.status, 0) << redone.err;
  EXPECT_NE(redone.err.find("1 run files were changed since they were written"), std::string::npos) << redone.err;
  EXPECT_EQ(Bytes(later / "runs/run-000001.csv"), table);
  EXPECT_EQ(picturesOf(FilesBelow(later)), picturesOf(made));

  // In a folder with no manifests (an earlier version's), a stored table the run does not
  // give is refused, and no picture is made for it.
  fs::remove_all(later / "manifests");
  Put(later / "runs/run-000001.csv", changed);
  fs::remove(later / "worlds/run-000001.png");
  const RunnerEnd refused = RunRunner(command("later", true), dir.path);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("run 1, made again for its pictures, does not give the table stored for it"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(later / "worlds/run-000001.png"));
}

// A write the system refuses by a signal (past the file-size limit, into a pipe whose
// reader has gone) ends in one line and status 2, the old file as it was.
TEST(CutShort, AFileSizeLimitOrAClosedPipeIsAOneLineError) {
  ScratchFolder dir;
  Put(dir.path / "a.gif", "keep");
  const RunnerEnd big = RunRunner({"--seed", "1", "--frames", "30", "--width", "200", "--height", "200", "--animation", "a.gif"},
                                  dir.path, std::pair<int, rlim_t>{RLIMIT_FSIZE, 50 * 1024});
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err, "vellorin-batch: cannot write a.gif: File too large\n");
  EXPECT_EQ(Bytes(dir.path / "a.gif"), "keep");
  EXPECT_EQ(TemporariesBelow(dir.path), std::vector<std::string>{});

  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&] {  // reads a little, then goes away
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char some[10];
    if (fd >= 0 && ::read(fd, some, sizeof some) >= 0) ::close(fd);
  });
  const RunnerEnd piped =
      RunRunner({"--seed", "1", "--frames", "300", "--width", "100", "--height", "100", "--stats", "fifo"}, dir.path);
  reader.join();
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, "vellorin-batch: cannot write fifo: Broken pipe\n");
}

// Runs at once are as many as fit in memory, and a run that cannot fit is refused before
// it starts, with the numbers. (A sanitizer's shadow memory cannot live under such a cap.)
TEST(CutShort, RunsAtOnceAreAsManyAsFitInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space cap leaves no room for AddressSanitizer's shadow memory";
#endif
  ScratchFolder dir;
  const std::pair<int, rlim_t> cap{RLIMIT_AS, rlim_t(700) << 20};
  auto runs = [&](const std::string& side) {
    return RunRunner({"--seeds", "1-8", "--jobs", "8", "--frames", "1", "--trials-per-frame", "1", "--width", side,
                      "--height", side, "--summary", "s.csv"},
                     dir.path, cap);
  };
  const RunnerEnd fitted = runs("3000");
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_search(fitted.err, said,
                                std::regex("8 runs at once would need 1\\.[0-9] GB, [0-9]+ MB available: running ([1-7]) at once")))
      << fitted.err;
  const std::string summary = Bytes(dir.path / "s.csv");
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 9);  // the header and the eight runs

  const RunnerEnd refused = runs("10000");
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(std::regex_search(refused.err, std::regex("^vellorin-batch: a run needs 1\\.[67] GB, [0-9]+ MB available")))
      << refused.err;
}

}  // namespace
}  // namespace vellorin::experiments
