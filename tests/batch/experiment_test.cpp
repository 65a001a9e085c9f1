// SPDX-License-Identifier: Apache-2.0
// Experiment folders through the runner itself: tidy rows, metadata, resuming, merging.
#include <gtest/gtest.h>

#include <filesystem>

#include "experiments/json.h"
#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_bytes.h"

namespace vellorin::experiments {
namespace {

// Builds experiment folders by calling the batch runner, then reads the tables and JSON records
// back to check them. The tests share one pattern: run a grid, change the folder or split the
// work, run again, and compare exit code, message and file contents with the first result. The
// grid made here has six runs, three seeds by two thresholds, numbered with the threshold changing
// fastest, so run 4 is seed 2 with threshold 6. Repeating the same arguments must name the same
// grid, since resuming and the table comparisons rest on that.
Words Grid(const std::string& out) {
  return {"--seeds", "1-3", "--thresholds", "2,6", "--frames", "2", "--jobs", "2", "--out", out};
}

TEST(Experiment, EveryRowCarriesItsParametersAndTheMetadataNamesEveryColumn) {
  const ScratchFolder dir;
  const std::string map = dir.File("map, red.bmp");  // a comma, to be quoted
  // Red follows the column; the remainder by 256 keeps it within one byte on a map wider than
  // that.
  WriteText(map, testing_bmp::BmpBytes({}, [](int column, int) { return testing_bmp::RgbOf(column % 256, 0, 0); }));
  const std::string out = dir.File("maps");
  const Outcome run = RunBatch({"--seeds", "4-5", "--map", map, "--frames", "2", "--out", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const Json metadata = Json::parse(ReadText(out + "/metadata.json"));
  const Json& grid = metadata["grid"];
  EXPECT_EQ(grid["run_count"], 2);
  const std::string sha = grid["maps"][0]["sha256"];
  // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits.
  EXPECT_EQ(sha.size(), 64u);
  // The eight arguments passed above, plus one entry for the program itself.
  EXPECT_EQ(metadata["processes"][0]["command_line"].size(), 9u);

  // Joining the described column names with commas must give the table's header line exactly, so a
  // column that is added, dropped or moved without its description fails here.
  for (const std::string table : {"frames.csv", "summary.csv"}) {
    const std::vector<std::string> lines = Lines(ReadText(out + "/" + table));
    std::string names;
    for (const Json& column : metadata["files"][table]["columns"]) {
      if (!names.empty()) names += ',';
      names += column["name"].get<std::string>();
      EXPECT_FALSE(column["meaning"].get<std::string>().empty());
    }
    EXPECT_EQ(names, lines[0]) << table;
    // Row 0 is the header, so data rows start at 1.
    for (std::size_t row = 1; row < lines.size(); ++row) {
      // Frames 0 to 2 of each run in frames.csv.
      const std::size_t run = table == "summary.csv" ? row : (row + 2) / 3;
      // In frames.csv a run fills three rows: row 3 gives run (3 + 2) / 3 = 1 with seed 4, and row
      // 4 gives run 2 with seed 5. In summary.csv the row number is the run number.
      const int seed = row <= (table == "summary.csv" ? 1u : 3u) ? 4 : 5;
      // One --seeds value fills both seed columns. The empty field after them is the threshold,
      // which this grid does not set, and the map's name is quoted for its comma.
      EXPECT_TRUE(StartsWith(lines[row], std::to_string(run) + "," + std::to_string(seed) + "," + std::to_string(seed) +
                                             ",,\"map, red.bmp\"," + sha + ","))
          << lines[row];
    }
  }
}

// The records spell out every setting as the runs had it: lists as long as the groups.
TEST(Experiment, TheRecordsListsFollowTheGroups) {
  const ScratchFolder dir;
  const std::string out = dir.File("two");
  ASSERT_EQ(RunBatch({"--seed", "1", "--groups", "2", "--width", "20", "--height", "20", "--frames", "1", "--out", out})
                .exitCode,
            0);
  const std::vector<std::string> summary = Lines(ReadText(out + "/summary.csv"));
  // The value holds a comma itself, so the row has to be parsed as CSV and the column looked up by
  // name rather than by counting commas.
  EXPECT_EQ(CsvFields(summary[1])[IndexOf(CsvFields(summary[0]), "group_shares")], "1,1");
  for (const char* record : {"/grid.json", "/metadata.json"})
    EXPECT_EQ(Json::parse(ReadText(out + record))["grid"]["settings"]["group-shares"], "1,1") << record;

  const std::string varied = dir.File("varied");
  ASSERT_EQ(RunBatch({"--seed", "1", "--vary", "groups=2,4", "--width", "20", "--height", "20", "--frames", "1", "--out",
                      varied})
                .exitCode,
            0);
  // With 2 and 4 groups in one grid no single list fits every run, so the record gives the rule in
  // words.
  EXPECT_EQ(Json::parse(ReadText(varied + "/grid.json"))["grid"]["settings"]["group-shares"], "1 for each group");
}

TEST(Experiment, ResumingSkipsCompleteRunsAndRedoesTheRest) {
  const ScratchFolder dir;
  const std::string out = dir.File("grid");
  ASSERT_EQ(RunBatch(Grid(out)).exitCode, 0);
  const std::string frames = ReadText(out + "/frames.csv"), summary = ReadText(out + "/summary.csv");
  // A header and six runs.
  ASSERT_EQ(CountOf(summary, '\n'), 7);

  // Three kinds of damage: run 2 is gone, run 5 is cut short and a table is missing. That leaves
  // runs 1, 3, 4 and 6, the four the message below counts as complete.
  std::filesystem::remove(out + "/runs/run-000002.csv");
  // As a run killed halfway would leave it, had it been written in place.
  const std::string cut = out + "/runs/run-000005.csv";
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  std::filesystem::remove(out + "/frames.csv");
  const Outcome again = RunBatch(Grid(out));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Contains(again.err, "4 of 6 runs already complete")) << again.err;
  // The rebuilt tables must match byte for byte, so a redone run has to reproduce its earlier rows
  // exactly.
  EXPECT_EQ(ReadText(out + "/frames.csv"), frames);
  EXPECT_EQ(ReadText(out + "/summary.csv"), summary);

  // Other seeds and no thresholds make a different grid, which must be turned away rather than
  // mixed into the folder.
  const Outcome otherGrid = RunBatch({"--seeds", "1-4", "--frames", "2", "--out", out});
  EXPECT_EQ(otherGrid.exitCode, 2);
  EXPECT_TRUE(Contains(otherGrid.err, "another grid")) << otherGrid.err;
}

TEST(Experiment, AFolderNumberedSeedsInnermostIsReportedInItsOrderAndNotResumedInAnother) {
  const ScratchFolder dir;
  const std::string out = dir.File("grid");
  ASSERT_EQ(RunBatch(Grid(out)).exitCode, 0);
  // The folder as versions that numbered seeds innermost wrote it: runs renumbered, no
  // manifests, no frame 0 in the tables, the order it says.
  const std::string outer = "seeds outermost, then varied settings, then maps (or thresholds)";
  std::vector<std::filesystem::path> saying{out + "/grid.json"};
  // The numbering order is stated in grid.json and again in each process's record under shards, so
  // both have to be rewritten to agree.
  for (const auto& record : std::filesystem::directory_iterator(out + "/shards")) saying.push_back(record.path());
  for (const std::filesystem::path& file : saying) {
    std::string text = ReadText(file);
    ASSERT_TRUE(Contains(text, outer)) << text;
    text.replace(text.find(outer), outer.size(), "varied settings outermost, then maps (or thresholds), then seeds");
    const std::string zero = "\"frame_zero\": true,";
    ASSERT_TRUE(Contains(text, zero)) << text;
    // The search text includes the trailing comma, so the JSON stays valid once the key is gone.
    text.erase(text.find(zero), zero.size());
    WriteText(file, text);
  }
  std::filesystem::remove_all(out + "/manifests");
  // These tables still carry the present numbering. Without them the report has the renumbered run
  // files to work from.
  for (const char* table : {"/summary.csv", "/frames.csv", "/metadata.json"}) std::filesystem::remove(out + table);
  // The renumbered files are gathered in a folder of their own, because writing them straight into
  // runs would overwrite files not yet read: run 2 becomes run 4 while run 4 is still needed.
  std::filesystem::create_directory(out + "/old");
  for (int run = 1; run <= 6; ++run) {
    // Undoes one numbering and applies the other. Run 2 is seed index 0 with threshold index 1, so
    // its old number is 1 * 3 + 0 + 1 = 4; run 3 is seed index 1 with threshold index 0, so it
    // becomes 2.
    const int seedIndex = (run - 1) / 2, threshold = (run - 1) % 2;
    const std::string old = std::to_string(threshold * 3 + seedIndex + 1);
    std::string table;
    const std::vector<std::string> lines = Lines(ReadText(out + "/runs/run-00000" + std::to_string(run) + ".csv"));
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (k != 1)  // frame 0's row
        table += (k == 0 ? lines[k] : old + lines[k].substr(lines[k].find(','))) + "\n";  // its rows' run column
    WriteText(out + "/old/run-00000" + old + ".csv", table);
  }
  std::filesystem::remove_all(out + "/runs");
  std::filesystem::rename(out + "/old", out + "/runs");

  const Outcome report = RunBatch({"report", out});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_FALSE(Contains(report.err, "missing")) << report.err;
  const Csv aggregate = ReadCsvFile(out + "/report/aggregate.csv");
  // One row for each threshold, each summing up three seeds.
  ASSERT_EQ(aggregate.rows.size(), 2u);
  EXPECT_EQ(aggregate.At(0, "threshold"), "2");
  EXPECT_EQ(aggregate.At(0, "runs"), "3");
  const Outcome verified = RunBatch({"verify", out, "--all"});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // The settings are the same, but run 2 now means something else than run 2 in the folder, so
  // resuming must refuse.
  const Outcome resumed = RunBatch(Grid(out));
  EXPECT_EQ(resumed.exitCode, 2);
  EXPECT_TRUE(Contains(resumed.err, "numbers its runs with seeds innermost")) << resumed.err;
}

TEST(Experiment, ShardsMergeIntoWhatOneMachineWritesAndMergeNamesWhatIsWrong) {
  const ScratchFolder dir;
  const std::string whole = dir.File("whole");
  ASSERT_EQ(RunBatch(Grid(whole)).exitCode, 0);
  Words shardFolders;
  // Runs are dealt out in turn: shard 1 gets runs 1 and 5, shard 2 gets 2 and 6, shard 3 gets 3
  // and shard 4 gets 4.
  for (int shard = 1; shard <= 4; ++shard) {
    shardFolders.push_back(dir.File("shard" + std::to_string(shard)));
    const Outcome part = RunBatch(Grid(shardFolders.back()) + Words{"--shard", std::to_string(shard) + "/4"});
    ASSERT_EQ(part.exitCode, 0) << part.err;
    EXPECT_FALSE(Exists(shardFolders.back() + "/summary.csv"));  // a shard waits for merge
  }
  const std::string merged = dir.File("merged");
  const Outcome merge = RunBatch(Words{"merge"} + shardFolders + Words{"--out", merged});
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  for (const char* table : {"/frames.csv", "/summary.csv"}) EXPECT_EQ(ReadText(merged + table), ReadText(whole + table));
  const Json a = Json::parse(ReadText(merged + "/metadata.json")), b = Json::parse(ReadText(whole + "/metadata.json"));
  // Only the grid part can be equal: the merged folder lists four processes, one for each shard.
  EXPECT_EQ(a["grid"], b["grid"]);
  EXPECT_EQ(a["processes"].size(), 4u);

  // Leaving out the fourth shard loses run 4 alone.
  const Outcome missing = RunBatch(Words{"merge"} + Words(shardFolders.begin(), shardFolders.begin() + 3));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Contains(missing.err, "1 of 6 runs are missing or incomplete: 4")) << missing.err;
  // Both folders hold run 1, and merge does not choose between them.
  const Outcome twice = RunBatch({"merge", shardFolders[0], whole});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_TRUE(Contains(twice.err, "run 1 is in both")) << twice.err;
  // The same folder spelled two ways counts once, so its runs do not clash with themselves.
  const Outcome sameFolderTwice = RunBatch({"merge", whole, whole + "/."});
  EXPECT_EQ(sameFolderTwice.exitCode, 0) << sameFolderTwice.err;
}

}  // namespace
}  // namespace vellorin::experiments
