// What the runner does with the places its results go: special files, links, a full disk,
// a write limit, standard output that fails, names that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/batch/run_batch.h"

namespace vellorin::batch {
namespace {

// Runs a shell script with $B set to the runner, in `folder`.
Outcome RunShell(const QString& folder, const QString& script) {
  QProcess process;
  process.setWorkingDirectory(folder);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("B", VELLORIN_BATCH_EXE);
  process.setProcessEnvironment(environment);
  process.start("bash", {"-c", script});
  EXPECT_TRUE(process.waitForFinished(300'000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

mode_t KindOf(const std::string& path, bool followLinks = false) {
  struct stat info {};
  (followLinks ? stat : lstat)(path.c_str(), &info);
  return info.st_mode & S_IFMT;
}

TEST(OutputFiles, SpecialFilesAndLinksAreWrittenIntoNeverReplaced) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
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
  std::thread reader([&] { fromFifo = ReadAll(fifo); });
  const Outcome toFifo = RunBatch({"--seed", "1", "--frames", "2", "--stats", QString::fromStdString(fifo)});
  reader.join();
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err.toStdString();
  EXPECT_EQ(fromFifo.rfind("run,seed,", 0), 0u) << fromFifo;
  EXPECT_EQ(KindOf(fifo), mode_t(S_IFIFO));

  if (canMakeDevices) {
    for (const std::string& path : {device, deviceLink})
      EXPECT_EQ(RunBatch({"--seed", "1", "--frames", "1", "--stats", QString::fromStdString(path)}).exitCode, 0);
    EXPECT_EQ(KindOf(device), mode_t(S_IFCHR));
    EXPECT_EQ(KindOf(deviceLink), mode_t(S_IFLNK));
  }

  const Outcome toLink = RunBatch({"--seed", "1", "--frames", "2", "--stats", QString::fromStdString(fileLink)});
  EXPECT_EQ(toLink.exitCode, 0);
  EXPECT_EQ(KindOf(fileLink), mode_t(S_IFLNK));
  EXPECT_EQ(ReadAll(target).rfind("run,seed,", 0), 0u);

  const Outcome toStdout = RunBatch({"--seed", "1", "--frames", "2", "--stats", "-"});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_EQ(toStdout.out.count('\n'), 3);
  EXPECT_TRUE(toStdout.out.startsWith("run,seed,"));
}

TEST(OutputFiles, AFailedWriteExitsWithTwoAndKeepsTheOldFile) {
  QTemporaryDir dir;
  for (const char* name : {"s.csv", "w.png", "summary.csv"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("OLD\n");
  }
  const QString limited = "trap '' XFSZ; ulimit -f 0; exec \"$B\" --seed 1 --frames 2 ";
  // 8 KB lets the first writes through whole and cuts one short: a short write is a failure.
  const QString cutShort = "trap '' XFSZ; ulimit -f 8; exec \"$B\" --seed 1 --frames 60 ";
  const QString scripts[] = {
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
  for (const QString& script : scripts) {
    const Outcome outcome = RunShell(dir.path(), script);
    EXPECT_EQ(outcome.exitCode, 2) << script.toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
  }
  for (const char* name : {"s.csv", "w.png", "summary.csv"}) EXPECT_EQ(ReadAll(dir.filePath(name).toStdString()), "OLD\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

TEST(OutputFiles, EveryFileIsOnTheDiskBeforeItTakesItsName) {
  QTemporaryDir dir;
  const QString log = dir.filePath("calls.log");
  const QString preload = QString("export LD_PRELOAD='%1' CALL_LOG='%2' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"; ")
                              .arg(CALL_LOG_SHIM, log);
  const Outcome named = RunShell(dir.path(), preload + "\"$B\" --seed 1 --frames 2 --stats s.csv --image w.png");
  ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
  const Outcome folder = RunShell(dir.path(), preload + "\"$B\" --seeds 1-2 --frames 2 --out grid");
  ASSERT_EQ(folder.exitCode, 0) << folder.err.toStdString();

  // Every rename's source was synced before it.
  std::set<std::string> synced;
  int renames = 0;
  std::istringstream lines(ReadAll(log.toStdString()));
  for (std::string call, first, second; lines >> call >> first;) {
    const std::string name = first.substr(first.find_last_of('/') + 1);
    if (call == "fsync") {
      synced.insert(name);
    } else {
      lines >> second;
      ++renames;
      EXPECT_TRUE(synced.count(name)) << first << " was renamed to " << second << " before it was synced";
    }
  }
  EXPECT_GE(renames, 2 + 2 + 4);  // two named files; two run files, the tables, the records
}

TEST(OutputFiles, UnwritableOutputsAreFoundBeforeTheRunAndNothingIsWritten) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  ASSERT_EQ(symlink((folder + "/nowhere/x.csv").c_str(), (folder + "/dangling.csv").c_str()), 0);
  const QStringList cases[] = {
      {"--stats", "dangling.csv"},
      {"--stats", "/proc/version"},  // exists, not writable, even for root
  };
  for (const QStringList& output : cases) {
    const Outcome outcome = RunShell(dir.path(), "exec \"$B\" --seed 1 --frames 999 --image w.png " + output.join(' '));
    EXPECT_EQ(outcome.exitCode, 2) << output.join(' ').toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("w.png")));
  }
}

TEST(OutputFiles, NamesThatAreNotUtf8KeepTheirBytes) {
  QTemporaryDir dir;
  const Outcome outcome =
      RunShell(dir.path(), "exec \"$B\" --seed 1 --frames 1 --stats \"$(printf 'r\\377sults.csv')\" "
                           "--image \"$(printf 'w\\351.png')\"");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
  const std::string folder = dir.path().toStdString();
  EXPECT_EQ(KindOf(folder + "/r\xffsults.csv"), mode_t(S_IFREG));
  EXPECT_EQ(KindOf(folder + "/w\xe9.png"), mode_t(S_IFREG));
  for (const char* name : {"/r\xffsults.csv", "/w\xe9.png"}) unlink((folder + name).c_str());  // Qt cannot name them
}

}  // namespace
}  // namespace vellorin::batch
