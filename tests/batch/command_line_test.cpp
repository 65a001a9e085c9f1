// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/batch/run_batch.h"
#include "tests/core/window_without_display.h"

namespace vellorin::experiments {
namespace {

// Runs the batch runner through RunBatch with chosen arguments and checks its exit code, its error
// text and the files it leaves. Each test that writes files makes its own ScratchFolder, so no
// output of one test can be mistaken for another's. Expected values come from a simulation run in
// the test itself, from a second table written by the same run, or from the runner's own help.
// Refused arguments are expected to give exit code 2.
TEST(CommandLine, WritesTheSameImageForTheSameSeed) {
  const ScratchFolder dir;
  const std::string first = dir.File("a.png"), second = dir.File("b.png");
  const Words common = {"--seed", "7", "--frames", "2", "--threshold", "2"};
  ASSERT_EQ(RunBatch(common + Words{"--image", first}).exitCode, 0);
  ASSERT_EQ(RunBatch(common + Words{"--image", second}).exitCode, 0);

  // The expected picture comes from a simulation run here with the same 7, 2 and 2, so two images
  // that agree with each other but are both wrong still fail.
  Simulation sim;
  RunHeadless(sim, {7, 2, 2, false});
  const WorldPicture expected = PictureOfWorld(sim.World);
  EXPECT_EQ(PictureOf(first), expected);
  EXPECT_EQ(PictureOf(second), expected);
}

TEST(CommandLine, ASavedWorldCutShortOrDamagedIsRefusedInOneLine) {
  const ScratchFolder dir;
  const std::string saved = dir.File("world.png"), damaged = dir.File("damaged.png");
  ASSERT_EQ(RunBatch({"--seed", "3", "--frames", "1", "--image", saved}).exitCode, 0);
  const std::string whole = ReadText(saved);
  std::string flipped = whole;
  // Flipping one bit keeps the length, so only a check of the content can notice it. The middle of
  // the file lies in the pixel data, hence the IDAT chunk in the expected message.
  flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x10);
  // The cuts leave 100 bytes, half the file, and all but the last 4 bytes. Those 4 are the
  // checksum of PNG's closing IEND chunk, so in the last cut the pixel data is complete and the
  // file must still be refused.
  for (const std::string& bytes :
       {whole.substr(0, 100), whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 4), flipped}) {
    WriteText(damaged, bytes);
    const Outcome outcome = RunBatch({"--world", damaged, "--seed", "1", "--frames", "1", "--image", dir.File("o.png")});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "vellorin-batch: " + damaged + " is not a whole picture: " +
                               (bytes == flipped ? "chunk IDAT is damaged" : "it is cut short") + "\n");
  }
  // The undamaged file is accepted with the same options, which shows that the refusals above came
  // from the damage.
  EXPECT_EQ(RunBatch({"--world", saved, "--seed", "1", "--frames", "1", "--image", dir.File("o.png")}).exitCode, 0);
}

// The cluster-size table: every row the run's parameters, then a group, a size and how many
// clusters; the clusters add up to the summary's, their agents to each group's.
TEST(CommandLine, ClusterSizesCountTheFinalWorldsClustersByGroupAndSize) {
  const ScratchFolder dir;
  const Words run = {"--seed", "4", "--frames", "3", "--width", "60", "--height", "40", "--groups", "2", "--edges",
                     "bounded", "--cluster-neighbourhood", "von-neumann"};
  ASSERT_EQ(RunBatch(run + Words{"--cluster-sizes", dir.File("c.csv"), "--summary", dir.File("s.csv")}).exitCode, 0);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("c.csv"))), summary = Lines(ReadText(dir.File("s.csv")));
  const std::vector<std::string> header = CsvFields(rows[0]), summaryHeader = CsvFields(summary[0]);
  EXPECT_EQ(rows[0], output::ParameterHeader() + ",group,agents,clusters");
  const std::vector<std::string> final = CsvFields(summary[1]);
  std::map<int, std::int64_t> agents;
  std::int64_t clusters = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(rows[i]);
    ASSERT_EQ(fields.size(), header.size());
    EXPECT_EQ(fields[IndexOf(header, "seed")], "4");
    const std::int64_t size = std::stoll(fields[IndexOf(header, "agents")]), count = std::stoll(fields[IndexOf(header, "clusters")]);
    // A row stands for count clusters of the same size, so size 5 with count 3 adds 15 agents to
    // its group.
    agents[std::stoi(fields[IndexOf(header, "group")])] += size * count;
    clusters += count;
  }
  // Counts are compared as text, so the summary must print them as plain integers.
  EXPECT_EQ(std::to_string(clusters), final[IndexOf(summaryHeader, "final_clusters")]);
  for (int g = 1; g <= 2; ++g)
    EXPECT_EQ(std::to_string(agents[g]), final[IndexOf(summaryHeader, "final_agents_group" + std::to_string(g))]);
  // The same run with --out added must be refused, with a message naming the options to leave out.
  const Outcome refused = RunBatch(run + Words{"--cluster-sizes", dir.File("d.csv"), "--out", dir.File("grid")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("leave out --stats, --plot, --cluster-sizes and --summary"), std::string::npos) << refused.err;
}

// Every option the help shows is one the runner knows, and the main ones are there.
TEST(CommandLine, HelpListsTheOptionsItTakes) {
  const Outcome outcome = RunBatch({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  for (const char* option : {"--seed", "--seeds", "--frames", "--threshold", "--map", "--image", "--stats",
                             "--plot", "--summary", "--jobs", "--at", "--vary", "--width", "--stop-when", "Examples"})
    EXPECT_TRUE(Contains(outcome.out, option)) << option;
  int shown = 0;
  for (const std::string& line : Lines(outcome.out)) {
    if (!StartsWith(line, "  --")) continue;
    // Cuts the option's name at the first space or comma after the indent: in "  --seed N" the
    // space is at 8, so 6 characters from position 2 give "--seed".
    const std::string option = line.substr(2, line.find_first_of(" ,", 2) - 2);
    // The value x may well be invalid for the option, so the exit code is not checked; only the
    // complaint about an unknown option counts.
    const Outcome tried = RunBatch({option, "x"});
    EXPECT_FALSE(Contains(tried.err, "unknown option")) << option << ": " << tried.err;
    ++shown;
  }
  // Without this, a change in the help's indentation would leave the loop with nothing to try and
  // the test would pass.
  EXPECT_GE(shown, 30);
}

TEST(CommandLine, BadArgumentsFailWithOneLineAndNoOutput) {
  const ScratchFolder dir;
  const std::string image = dir.File("w.png"), chart = dir.File("c.svg");
  // An existing folder whose name ends in .svg lets one case below give --plot a path that cannot
  // be written as a file.
  std::filesystem::create_directory(dir.path / "folder.svg");
  // Values sit just outside a range where possible: 4294967296 is one more than 32 unsigned bits
  // hold, and 0-4294967295 asks for 2^32 seeds. The path with /./ names the same chart file in
  // another spelling, so comparing the raw strings would miss the clash.
  const Words cases[] = {
      {"--image", image},
      {"--seed", "-1", "--image", image},
      {"--seed", "4294967296", "--image", image},
      {"--seed", "12x", "--image", image},
      {"--seed", "1", "--frames", "0", "--image", image},
      {"--seed", "1", "--frames", "1000001", "--image", image},
      {"--seed", "1", "--threshold", "9", "--image", image},
      {"--seed", "1"},
      {"--seed", "1", "--image", image, "--colour", "red"},
      {"--seed", "1", "--image", image, "extra"},
      {"--seed", "1", "--frames", "1", "--image", dir.File("missing/folder/w.png")},
      {"--seed", "1", "--frames", "1", "--image", image, "--stats", dir.File("missing/s.csv")},
      {"--seed", "1", "--frames", "1", "--plot", dir.File("folder.svg")},
      {"--seed", "1", "--frames", "1", "--plot", dir.File("chart.png")},
      {"--seed", "1", "--seeds", "2-3", "--image", image},
      {"--seeds", "5-2", "--image", image},
      {"--seeds", "1,,2", "--image", image},
      {"--seeds", "0-4294967295", "--image", image},
      {"--seeds", "1-2", "--jobs", "0"},
      {"--seeds", "1-2", "--threads", "0"},
      {"--seeds", "1-2", "--threads", "257"},
      {"--seed", "1", "--map", "", "--image", image},
      {"--seed", "1", "--image", ""},
      {"--seeds", "1-5,3-8", "--summary", dir.File("s.csv")},
      {"--seed", "1", "--image", chart, "--plot", chart},
      {"--seed", "1", "--image", chart, "--plot", dir.path.string() + "/./c.svg"},
      {"--seed", "1", "--stats", "-", "--summary", "-"},
      {"--seeds", "1-2", "--stats", "-"},
      {"--seed", "1", "--image", "-"},
      {"--seed", "1", "--frames"},
      {"--seed", "1", "--fill-seed", "2", "--run-seed", "3", "--image", image},
      {"--fill-seed", "2", "--image", image},
      {"--fill-seed", "2", "--run-seed", "x", "--image", image},
      {"--seeds", "1-2", "--run-seed", "3"},
      {"--seeds", "1-2", "--maps", "a.bmp,b.bmp,a.bmp", "--out", dir.File("maps")},
  };
  for (const Words& arguments : cases) {
    const Outcome outcome = RunBatch(arguments);
    EXPECT_EQ(outcome.exitCode, 2) << ::testing::PrintToString(arguments);
    // Exactly one newline means one line of error, with no usage text after it.
    EXPECT_EQ(CountOf(outcome.err, '\n'), 1) << outcome.err;
    EXPECT_TRUE(StartsWith(outcome.err, "vellorin-batch: ")) << outcome.err;
  }
  // Checked once after all cases, so an image, table or folder left behind by any of them fails
  // here, though without telling which case did it.
  EXPECT_EQ(Entries(dir.path), Words{"folder.svg"});
}

}  // namespace
}  // namespace vellorin::experiments
