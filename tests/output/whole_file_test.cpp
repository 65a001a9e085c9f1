// SPDX-License-Identifier: Apache-2.0
// Result files written whole or not at all, in the test's own process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "output/whole_file.h"
#include "tests/scratch_folder.h"

namespace vellorin::output {
namespace {

// Reads to the end of the file in binary, so bytes compare exactly. On a FIFO the open waits for a
// writer and the read lasts until that writer closes, which the FIFO test relies on.
std::string Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sorted because directory_iterator gives no fixed order. A temporary left behind would show up
// here as an extra name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, ANewOrOldFileIsReplacedWholeAndAFailureKeepsTheOld) {
  const ScratchFolder dir;
  const std::string path = dir.File("a.csv");
  ASSERT_EQ(WriteWhole(path, "first\n"), "");
  ASSERT_EQ(WriteWhole(path, "second\n"), "");
  EXPECT_EQ(Read(path), "second\n");

  // A writer dropped before Commit leaves the old file and no temporary.
  {
    // The inner scope destroys the writer before the checks below, with "half" appended but not
    // committed.
    WholeFileWriter writer;
    ASSERT_EQ(writer.Open(path), "");
    ASSERT_EQ(writer.Append("half"), "");
  }
  EXPECT_EQ(Read(path), "second\n");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"a.csv"});

  // Pieces show only once committed.
  WholeFileWriter writer;
  ASSERT_EQ(writer.Open(path), "");
  ASSERT_EQ(writer.Append("third, "), "");
  EXPECT_EQ(Read(path), "second\n");
  ASSERT_EQ(writer.Append("whole\n"), "");
  ASSERT_EQ(writer.Commit(), "");
  EXPECT_EQ(Read(path), "third, whole\n");

  // A folder that is not there: the reason names the path, nothing is made.
  const std::string missing = dir.File("no/such/b.csv");
  // An empty string means success, so the check looks for the path inside the reason instead of
  // comparing the whole text.
  EXPECT_NE(WriteWhole(missing, "x").find(missing), std::string::npos);
  EXPECT_NE(CheckWritable(missing), "");
  EXPECT_EQ(CheckWritable(path), "");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"a.csv"});
}

TEST(WholeFile, AFifoOrALinkIsWrittenIntoNeverReplaced) {
  const ScratchFolder dir;
  const std::string fifo = dir.File("fifo"), target = dir.File("target.csv"), link = dir.File("link.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string fromFifo;
  // Opening a FIFO for writing normally waits for a reader, so the reader needs a thread of its
  // own, started before the write.
  std::thread reader([&] { fromFifo = Read(fifo); });
  EXPECT_EQ(WriteWhole(fifo, "through\n"), "");
  // Only after the join may fromFifo be read, since the other thread fills it.
  reader.join();
  EXPECT_EQ(fromFifo, "through\n");
  // A temporary renamed over the path would have left a regular file here.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  ASSERT_EQ(WriteWhole(target, "old\n"), "");
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(WriteWhole(link, "new\n"), "");
  // The link must still be a link and its target must hold the new text, so the write went through
  // it.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Read(target), "new\n");
}

}  // namespace
}  // namespace vellorin::output
