// SPDX-License-Identifier: Apache-2.0
// What the runner does with the places its results go: special files, links, a full disk,
// a write limit, standard output that fails, names that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_bytes.h"

namespace vellorin::experiments {
namespace {

// By default a link is reported as a link and not as what it points to. The zeroed struct makes a
// path that cannot be read give 0, which equals none of the kinds compared below.
mode_t KindOf(const std::string& path, bool followLinks = false) {
  struct stat info {};
  (followLinks ? stat : lstat)(path.c_str(), &info);
  return info.st_mode & S_IFMT;
}

TEST(OutputFiles, SpecialFilesAndLinksAreWrittenIntoNeverReplaced) {
  const ScratchFolder dir;
  const std::string folder = dir.path.string();
  const std::string fifo = folder + "/fifo", device = folder + "/devnull", deviceLink = folder + "/link-to-devnull";
  const std::string target = folder + "/real.csv", fileLink = folder + "/link-to-real.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const bool canMakeDevices = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // needs root
  if (canMakeDevices) {
    ASSERT_EQ(symlink(device.c_str(), deviceLink.c_str()), 0);
  }
  { std::ofstream(target) << "OLD\n"; }
  ASSERT_EQ(symlink(target.c_str(), fileLink.c_str()), 0);

  std::string fromFifo;
  std::thread reader([&] { fromFifo = ReadText(fifo); });
  const Outcome toFifo = RunBatch({"--seed", "1", "--frames", "2", "--stats", fifo});
  reader.join();
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
  EXPECT_EQ(fromFifo.rfind("run,seed,", 0), 0u) << fromFifo;
  EXPECT_EQ(KindOf(fifo), mode_t(S_IFIFO));

  if (canMakeDevices) {
    for (const std::string& path : {device, deviceLink})
      EXPECT_EQ(RunBatch({"--seed", "1", "--frames", "1", "--stats", path}).exitCode, 0);
    EXPECT_EQ(KindOf(device), mode_t(S_IFCHR));
    EXPECT_EQ(KindOf(deviceLink), mode_t(S_IFLNK));
  }

  const Outcome toLink = RunBatch({"--seed", "1", "--frames", "2", "--stats", fileLink});
  EXPECT_EQ(toLink.exitCode, 0);
  EXPECT_EQ(KindOf(fileLink), mode_t(S_IFLNK));
  EXPECT_EQ(ReadText(target).rfind("run,seed,", 0), 0u);

  const Outcome toStdout = RunBatch({"--seed", "1", "--frames", "2", "--stats", "-"});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_EQ(CountOf(toStdout.out, '\n'), 4);  // the header, frames 0 to 2
  EXPECT_TRUE(StartsWith(toStdout.out, "run,seed,"));
}

TEST(OutputFiles, AFailedWriteExitsWithTwoAndKeepsTheOldFile) {
  const ScratchFolder dir;
  for (const char* name : {"s.csv", "w.png", "summary.csv"}) WriteText(dir.File(name), "OLD\n");
  // A write past the limit normally kills the process with SIGXFSZ. Ignoring the signal, which
  // lasts through exec, turns it into a write error that the runner has to report itself.
  const std::string limited = "trap '' XFSZ; ulimit -f 0; exec \"$B\" --seed 1 --frames 2 ";
  // 8 KB lets the first writes through whole and cuts one short: a short write is a failure.
  const std::string cutShort = "trap '' XFSZ; ulimit -f 8; exec \"$B\" --seed 1 --frames 60 ";
  // The last three cases concern standard output: on /dev/full every write fails for lack of
  // space, and >&- starts the runner with it closed.
  const std::string scripts[] = {
      limited + "--stats s.csv",
      limited + "--image w.png",
      limited + "--summary summary.csv",
      cutShort + "--stats s.csv",
      cutShort + "--image w.png",
      cutShort + "--seeds 1-40 --frames 1 --summary summary.csv",
      "exec \"$B\" --seed 1 --frames 1 --summary - > /dev/full",
      "exec \"$B\" --seeds 1-2 --frames 1 > /dev/full",
      "exec \"$B\" --seed 1 --frames 1 --stats - >&-",
  };
  for (const std::string& script : scripts) {
    const Outcome outcome = RunShell(dir.path, script);
    EXPECT_EQ(outcome.exitCode, 2) << script;
    // One line of error, after the progress a grid logs as its runs are done.
    std::vector<std::string> lines = Lines(outcome.err);
    std::erase_if(lines, [](const std::string& line) { return Contains(line, " runs done "); });
    EXPECT_EQ(lines.size(), 1u) << outcome.err;
  }
  for (const char* name : {"s.csv", "w.png", "summary.csv"}) EXPECT_EQ(ReadText(dir.File(name)), "OLD\n");
  // Only the three old files may remain, so a temporary file left behind by a failed write would
  // show here.
  EXPECT_EQ(Entries(dir.path).size(), 3u);
}

TEST(OutputFiles, EveryFileIsOnTheDiskBeforeItTakesItsName) {
  const ScratchFolder dir;
  const std::string log = dir.File("calls.log");
  const std::string preload = "export LD_PRELOAD='" CALL_LOG_SHIM "' CALL_LOG='" + log +
                              "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"; ";
  const Outcome named = RunShell(dir.path, preload + "\"$B\" --seed 1 --frames 2 --stats s.csv --image w.png");
  ASSERT_EQ(named.exitCode, 0) << named.err;
  const Outcome folder = RunShell(dir.path, preload + "\"$B\" --seeds 1-2 --frames 2 --out grid");
  ASSERT_EQ(folder.exitCode, 0) << folder.err;

  // Every rename's source was synced before it; but a run file is synced with its batch
  // (the whole file system at once) after it takes its name, and only then does a manifest
  // record it: so the file system's sync must come between its rename and the manifest's.
  std::set<std::string> synced;
  std::vector<std::string> unsyncedRunFiles, unrecordedRunFiles;
  int renames = 0, manifestSyncs = 0;
  std::istringstream lines(ReadText(log));
  for (std::string call, first, second; lines >> call >> first;) {
    const std::string name = first.substr(first.find_last_of('/') + 1);
    if (call == "fsync") {
      synced.insert(name);
    } else if (call == "syncfs") {
      unrecordedRunFiles.insert(unrecordedRunFiles.end(), unsyncedRunFiles.begin(), unsyncedRunFiles.end());
      unsyncedRunFiles.clear();
    } else if (call == "fdatasync") {
      if (Contains(first, "/manifests/")) {
        ++manifestSyncs;
        unrecordedRunFiles.clear();
      }
    } else {
      lines >> second;
      ++renames;
      if (StartsWith(second, "run-") && !synced.count(name)) unsyncedRunFiles.push_back(second);
      else EXPECT_TRUE(synced.count(name)) << first << " was renamed to " << second << " before it was synced";
    }
  }
  EXPECT_EQ(unsyncedRunFiles, std::vector<std::string>{}) << "renamed, never synced";
  EXPECT_EQ(unrecordedRunFiles, std::vector<std::string>{}) << "synced, never recorded";
  EXPECT_GE(manifestSyncs, 1);
  EXPECT_GE(renames, 2 + 2 + 4);  // two named files; two run files, the tables, the records
}

TEST(OutputFiles, UnwritableOutputsAreFoundBeforeTheRunAndNothingIsWritten) {
  const ScratchFolder dir;
  const std::string folder = dir.path.string();
  // The link leads into a folder that does not exist, so no file can be created through it.
  ASSERT_EQ(symlink((folder + "/nowhere/x.csv").c_str(), (folder + "/dangling.csv").c_str()), 0);
  const std::string cases[] = {
      "--stats dangling.csv",
      "--stats /proc/version",  // exists, not writable, even for root
  };
  for (const std::string& output : cases) {
    // The image could be written by itself; it must still be absent, because the other output is
    // refused before the run.
    const Outcome outcome = RunShell(dir.path, "exec \"$B\" --seed 1 --frames 999 --image w.png " + output);
    EXPECT_EQ(outcome.exitCode, 2) << output;
    EXPECT_EQ(CountOf(outcome.err, '\n'), 1) << outcome.err;
    EXPECT_FALSE(Exists(dir.File("w.png")));
  }
}

// What a run reads is never what it writes: an output named as the world it starts from or
// a map it reads (the same path, or the same file through a link) is refused before frame 1.
TEST(OutputFiles, AnOutputNeverReplacesAnInput) {
  const ScratchFolder dir;
  ASSERT_EQ(RunShell(dir.path, "exec \"$B\" --seed 1 --frames 1 --image in.png").exitCode, 0);
  WriteText(dir.File("m.bmp"), testing_bmp::BmpBytes({}, [](int column, int) { return testing_bmp::RgbOf(column % 256, 0, 0); }));
  WriteText(dir.File("m2.bmp"), ReadText(dir.File("m.bmp")));
  ASSERT_EQ(symlink("in.png", dir.File("link.png").c_str()), 0);
  const std::string world = ReadText(dir.File("in.png")), map = ReadText(dir.File("m.bmp"));
  const std::string cases[] = {
      "--world in.png --image in.png",
      "--world in.png --stats in.png",
      "--world link.png --image in.png",
      "--map m.bmp --stats m.bmp",
      "--map m2.bmp --image ./m2.bmp",
  };
  for (const std::string& given : cases) {
    const Outcome outcome = RunShell(dir.path, "exec \"$B\" --seed 2 --frames 2 " + given);
    EXPECT_EQ(outcome.exitCode, 2) << given;
    EXPECT_TRUE(Contains(outcome.err, "which the run reads")) << outcome.err;
    EXPECT_EQ(CountOf(outcome.err, '\n'), 1) << outcome.err;
  }
  EXPECT_EQ(ReadText(dir.File("in.png")), world);
  EXPECT_EQ(ReadText(dir.File("m.bmp")), map);
}

TEST(OutputFiles, NamesThatAreNotUtf8KeepTheirBytes) {
  const ScratchFolder dir;
  const Outcome outcome =
      RunShell(dir.path, "exec \"$B\" --seed 1 --frames 1 --stats \"$(printf 'r\\377sults.csv')\" "
                           "--image \"$(printf 'w\\351.png')\"");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::string folder = dir.path.string();
  // The byte 0xFF never occurs in UTF-8, and 0xE9 would need continuation bytes, not a dot.
  // Finding regular files under exactly these names shows that no byte was replaced or escaped.
  EXPECT_EQ(KindOf(folder + "/r\xffsults.csv"), mode_t(S_IFREG));
  EXPECT_EQ(KindOf(folder + "/w\xe9.png"), mode_t(S_IFREG));
}

}  // namespace
}  // namespace vellorin::experiments
