// SPDX-License-Identifier: Apache-2.0
// Experiment folders as an unlucky user and a hostile neighbour would treat them: run
// files that are not their run, records edited by hand, grids racing for one folder,
// links planted inside, odd file names. Results are never mixed, misreported or lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "experiments/json.h"
#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_bytes.h"

namespace vellorin::experiments {
namespace {

namespace fs = std::filesystem;

// Damages copies of a finished experiment folder, or sets two runners on one folder, and checks
// that the runner either refuses with exit code 2 and a message naming the cause, or redoes just
// the runs at fault. The fixture makes one reference grid, and most tests compare their results
// with its files byte for byte, so it must stay unchanged. Tests work in subfolders of one shared
// scratch folder, whose names must therefore differ. The text helpers produce the damaged tables.
// Folders are copied with links kept as links, so a copy does not take in what they point to.
void CopyFolder(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Three seeds by the given thresholds: six runs by default, three with a single threshold. Passing
// other thresholds gives a grid of the same seeds and frames that still counts as another grid.
Words Grid(const std::string& out, const std::string& thresholds = "2,6") {
  return {"--seeds", "1-3", "--thresholds", thresholds, "--frames", "3", "--jobs", "2", "--out", out};
}

// Text split at each '\n', the last (empty) piece kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition stores where the line ends, and the step then moves past that line end. "a\nb\n"
  // gives "a", "b" and "", so a whole table yields one piece more than it has lines.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Replaces the first occurrence only. When the text is not found the test is marked as failed and
// the text comes back unchanged, so a case cannot pass by damaging nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A table with one field of its first row (under `column`, quotes kept) written as `to`.
std::string FieldReplaced(const std::string& table, const std::string& column, const std::string& to) {
  const std::vector<std::string> header = SplitLines(table.substr(0, table.find('\n')));
  std::size_t index = 0;
  // Counts header names until the wanted one, leaving its position in index. For the last name the
  // search finds no comma, and the length computed from npos then takes the rest of the line.
  for (std::size_t start = 0, at = 0; start <= header[0].size(); ++index) {
    at = header[0].find(',', start);
    if (header[0].substr(start, at - start) == column) break;
    // The comma operator records the failure first and then returns the table unchanged.
    if (at == std::string::npos) return ADD_FAILURE() << "no column " << column, table;
    start = at + 1;
  }
  // Walks the first data row to the start of the same field, counting commas outside quotes, so a
  // quoted value such as "a,b" counts as one field.
  std::size_t begin = table.find('\n') + 1, field = 0;
  bool quoted = false;
  while (field < index) {
    const char c = table[begin++];
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) ++field;
  }
  // The old field is taken to end at the next comma or line end, so it must not hold a quoted
  // comma itself. The callers replace the frame number, which has none.
  const std::size_t end = table.find_first_of(",\n", begin);
  return table.substr(0, begin) + to + table.substr(end);
}

// A finished grid of 6 runs, made once for the tests that damage copies of it.
class FolderIntegrity : public testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test. The scratch folder must exist before
  // Reference() is called, since that asks it for a path.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ScratchFolder>();
    ASSERT_EQ(RunBatch(Grid(Reference())).exitCode, 0);
  }
  // Lets go of the shared folder after the suite's last test instead of at program exit.
  static void TearDownTestSuite() { scratch_.reset(); }
  // The undamaged grid. Tests copy it or read from it; writing into it would upset the tests that
  // run later.
  static std::string Reference() { return scratch_->File("reference"); }
  // A path inside the shared folder. It lasts for the whole suite, so each test picks names no
  // other test uses.
  static std::string Scratch(const std::string& name) { return scratch_->File(name); }
  static inline std::unique_ptr<ScratchFolder> scratch_;
};

TEST_F(FolderIntegrity, ARunFileCountsOnlyWhenItHoldsTheWholeOfItsOwnRun) {
  const std::string run2 = ReadText(Reference() + "/runs/run-000002.csv");
  const std::vector<std::string> lines = SplitLines(run2);  // header, the start, 3 rows, ""
  // The cases below index these pieces: 0 is the header, 1 the start, 2 to 4 the frames.
  ASSERT_EQ(lines.size(), 6u);
  const ScratchFolder otherGrid;
  // Same seeds and frames but other thresholds, so its run 2 has the right number and shape and
  // differs in its settings and results.
  ASSERT_EQ(RunBatch(Grid(otherGrid.path, "4,5")).exitCode, 0);
  const std::string outside = Scratch("precious.txt");

  // One way to spoil a run file; the function gets the path of run 2 inside a fresh copy of the
  // reference.
  struct Case {
    const char* name;
    std::function<void(const std::string& runFile)> damage;
  };
  // In the first case the search for a line end starts one character before the final one, so it
  // finds the end of the row before last. The file left behind is well formed and merely one row
  // short, which only a count of the rows can reveal.
  const Case cases[] = {
      {"one row short, cut at a line end", [&](const std::string& f) { WriteText(f, run2.substr(0, run2.rfind('\n', run2.size() - 2) + 1)); }},
      {"one row extra", [&](const std::string& f) { WriteText(f, run2 + lines[4] + '\n'); }},
      {"the frames in another order", [&](const std::string& f) { WriteText(f, lines[0] + '\n' + lines[1] + '\n' + lines[3] + '\n' + lines[2] + '\n' + lines[4] + '\n'); }},
      {"without the starting world's row", [&](const std::string& f) { WriteText(f, lines[0] + '\n' + lines[2] + '\n' + lines[3] + '\n' + lines[4] + '\n'); }},
      {"a wrong header", [&](const std::string& f) { WriteText(f, Replaced(run2, "like_share", "like_shares")); }},
      // Each field must be written as the tables write it.
      {"a frame with a leading zero", [&](const std::string& f) { WriteText(f, FieldReplaced(run2, "frame", "01")); }},
      {"a frame 2^32 past its number", [&](const std::string& f) { WriteText(f, FieldReplaced(run2, "frame", "4294967297")); }},
      {"another run's rows", [&](const std::string& f) { WriteText(f, ReadText(Reference() + "/runs/run-000001.csv")); }},
      {"another grid's run", [&](const std::string& f) { WriteText(f, ReadText(otherGrid.File("runs/run-000002.csv"))); }},
      {"a link to a file elsewhere", [&](const std::string& f) {
         // The file linked to holds the right contents for run 2, so being a link is the sole
         // reason to refuse it.
         WriteText(outside, run2);
         fs::remove(f);
         fs::create_symlink(outside, f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the array is the case's index, which gives each case its own
    // folder.
    const std::string folder = Scratch("damaged-" + std::to_string(&c - cases));
    CopyFolder(Reference(), folder);
    c.damage(folder + "/runs/run-000002.csv");
    // With the tables gone, finding summary.csv after the merge would mean that merge wrote one.
    for (const char* table : {"/summary.csv", "/frames.csv"}) fs::remove(folder + table);

    // Merge names the file and what is wrong with it, and writes nothing.
    const Outcome merge = RunBatch({"merge", folder});
    EXPECT_EQ(merge.exitCode, 2);
    // The message gives the run number first, then the file's path and the reason in parentheses.
    EXPECT_TRUE(Contains(merge.err, "1 of 6 runs are missing or incomplete: 2 (" + folder + "/runs/run-000002.csv: "))
        << merge.err;
    EXPECT_FALSE(Exists(folder + "/summary.csv"));

    // Resume redoes that run alone, and the results are the reference's.
    const Outcome resume = RunBatch(Grid(folder));
    ASSERT_EQ(resume.exitCode, 0) << resume.err;
    EXPECT_TRUE(Contains(resume.err, "5 of 6 runs already complete")) << resume.err;
    // The redone run file is compared too, not just the tables built from it.
    for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000002.csv"})
      EXPECT_EQ(ReadText(folder + table), ReadText(Reference() + table)) << table;
  }
  EXPECT_EQ(ReadText(outside), run2);  // the link was replaced, never written through
}

TEST_F(FolderIntegrity, MergeRefusesARunFileCopiedUnderAnotherRunsName) {
  Words shards;
  for (int shard = 1; shard <= 2; ++shard) {
    shards.push_back(Scratch("copied-shard" + std::to_string(shard)));
    // With two shards the first holds runs 1, 3 and 5 and the second 2, 4 and 6.
    ASSERT_EQ(RunBatch(Grid(shards.back()) + Words{"--shard", std::to_string(shard) + "/2"}).exitCode, 0);
  }
  // The file is complete and belongs to this very grid; only the run number in its rows disagrees
  // with its name.
  WriteText(shards[1] + "/runs/run-000002.csv", ReadText(shards[0] + "/runs/run-000001.csv"));
  const std::string merged = Scratch("copied-merged");
  const Outcome merge = RunBatch(Words{"merge"} + shards + Words{"--out", merged});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(Contains(merge.err, "runs are missing or incomplete: 2 (")) << merge.err;
  // Refusal comes before the output folder is made, so not even an empty one is left.
  EXPECT_FALSE(Exists(merged));
}

TEST_F(FolderIntegrity, RecordsThatDoNotCheckOutAreRefusedByNameAndNothingIsReplaced) {
  const std::string folder = Scratch("records");
  CopyFolder(Reference(), folder);
  const std::string summary = ReadText(folder + "/summary.csv");
  // One edit to the grid part of a record. A file given as "shards/" stands for the process
  // record, whose name is looked up below.
  struct Case {
    const char* file;
    const char* key;
    Json value;
  };
  // Some values are of the wrong kind or out of range; others are plausible alone but disagree
  // with the rest, such as a run_count of 7 for six runs, or 4 frames in a process record when the
  // grid has 3.
  const Case cases[] = {
      {"grid.json", "run_count", 0},           {"grid.json", "run_count", -1},
      {"grid.json", "run_count", -2},          {"grid.json", "run_count", "abc"},
      {"grid.json", "run_count", 1e300},       {"grid.json", "run_count", 7},
      {"grid.json", "frames", 0},              {"grid.json", "frames", 2.5},
      {"grid.json", "seeds", "3-1"},           {"grid.json", "seeds", Json::array({1, 2, 3})},
      {"grid.json", "thresholds", Json::array({2, 9})}, {"grid.json", "block_side", 501},
      {"shards/", "frames", 4},                {"shards/", "run_count", 6.5},
  };
  // The one process's record, whatever its name.
  std::string record = "shards/";
  // Skips hidden files and takes the .json one. The name is appended to the folder prefix, so this
  // relies on the reference having been made by a single process: two matches would run together
  // into one path.
  for (const std::string& name : Entries(folder + "/shards"))
    if (name.size() > 5 && name.substr(name.size() - 5) == ".json" && name[0] != '.') record += name;
  // Had nothing matched, record would still be the bare prefix and the cases would edit a folder.
  ASSERT_NE(record, "shards/");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.key);
    const std::string path = folder + "/" + (std::string(c.file) == "shards/" ? record : std::string(c.file));
    // Kept so that the file can be put back at the end of the pass; otherwise the edits would pile
    // up and a later case could be refused for an earlier one's reason.
    const std::string original = ReadText(path);
    Json edited = Json::parse(original);
    edited["grid"][c.key] = c.value;
    WriteText(path, edited.dump(4));

    const Outcome merge = RunBatch({"merge", folder});
    EXPECT_EQ(merge.exitCode, 2);
    EXPECT_TRUE(Contains(merge.err, path)) << merge.err;
    // One line end means one message: a bad record is reported once, without a trail of further
    // errors.
    EXPECT_EQ(CountOf(merge.err, '\n'), 1) << merge.err;
    EXPECT_EQ(ReadText(folder + "/summary.csv"), summary);
    WriteText(path, original);
  }
  // Valid JSON, but an array where an object is expected, so parsing alone does not catch it.
  WriteText(folder + "/" + record, "[1, 2]");
  const Outcome notARecord = RunBatch({"merge", folder});
  EXPECT_EQ(notARecord.exitCode, 2);
  EXPECT_TRUE(Contains(notARecord.err, record + " is not a process record")) << notARecord.err;
}

TEST_F(FolderIntegrity, OneFolderHoldsOneGridEvenWhenTwoStartAtOnce) {
  const fs::path here = fs::current_path();
  // Which process wins is up to the scheduler, so the race is run four times, each in a new
  // folder.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string folder = Scratch("race-" + std::to_string(attempt));
    // Both processes are started before either is waited for; waiting in between would turn the
    // race into two runs in a row.
    RunnerProcess first(Grid(folder, "2"), here), second(Grid(folder, "3"), here);
    const RunnerEnd a = first.Wait(), b = second.Wait();
    // The winner ends with 0 and the loser with 2, in either order, so the sum is 2 whichever
    // comes first.
    EXPECT_EQ(a.status + b.status, 2) << "exactly one of the two is refused";
    const bool firstRefused = a.status == 2;
    const std::string& err = firstRefused ? a.err : b.err;
    // The first process asked for threshold 2 and the second for 3, so a refusal of the first
    // means the folder belongs to 3.
    const std::string winnersThresholds = firstRefused ? "3" : "2";
    EXPECT_TRUE(Contains(err, "holds the results of another grid of runs, started by `vellorin-batch --seeds 1-3 "
                              "--thresholds " + winnersThresholds))
        << err;
    const std::vector<std::string> rows = SplitLines(ReadText(folder + "/summary.csv"));
    // A header, three runs and the empty piece after the last line end.
    ASSERT_EQ(rows.size(), 5u);
    // Field 3, counting from 0, is the threshold. Checking it in each run's row shows that the
    // loser's results did not get into the winner's table.
    for (std::size_t row = 1; row <= 3; ++row) EXPECT_EQ(CsvFields(rows[row])[3], winnersThresholds);
  }

  // The same grid twice at once shares the folder, as shards do.
  const std::string shared = Scratch("race-same");
  RunnerProcess first(Grid(shared) + Words{"--shard", "1/2"}, here), second(Grid(shared) + Words{"--shard", "2/2"}, here);
  EXPECT_EQ(first.Wait().status, 0);
  EXPECT_EQ(second.Wait().status, 0);
  // No --out is given: merge writes the tables into the one folder it was handed.
  EXPECT_EQ(RunBatch({"merge", shared}).exitCode, 0);
  EXPECT_EQ(ReadText(shared + "/summary.csv"), ReadText(Reference() + "/summary.csv"));
}

TEST_F(FolderIntegrity, MergeNeverWritesOverAnotherGridsFolder) {
  const std::string other = Scratch("other-grid");
  ASSERT_EQ(RunBatch({"--seeds", "1-2", "--frames", "2", "--out", other}).exitCode, 0);
  const std::string summary = ReadText(other + "/summary.csv");
  const Outcome merge = RunBatch({"merge", Reference(), "--out", other});
  EXPECT_EQ(merge.exitCode, 2);
  // The message quotes the command that started the other grid, so the user can tell whose folder
  // it is.
  EXPECT_TRUE(Contains(merge.err, other + " holds the results of another grid of runs, started by `vellorin-batch "
                                          "--seeds 1-2 --frames 2 --out " + other + "`"))
      << merge.err;
  EXPECT_EQ(ReadText(other + "/summary.csv"), summary);
}

TEST_F(FolderIntegrity, LinksPlantedInsideAreNeverFollowedAndTheFolderItselfMayBeALink) {
  const std::string outside = Scratch("precious-tables.txt");
  WriteText(outside, "precious\n");
  const std::string real = Scratch("linked-real"), link = Scratch("linked");
  fs::create_directories(real);
  // The folder is passed to the runner through this link, while the checks below look at the real
  // path.
  fs::create_directory_symlink(real, link);
  ASSERT_EQ(RunBatch(Grid(link) + Words{"--shard", "2/2"}).exitCode, 0);  // runs 2, 4 and 6
  // Run 1 belongs to the other shard and the tables wait for a merge, so none of these names is
  // taken yet and the links can be created.
  for (const char* planted : {"/runs/run-000001.csv", "/summary.csv", "/frames.csv"})
    fs::create_symlink(outside, real + planted);
  const Outcome run = RunBatch(Grid(link));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Runs 2, 4 and 6 count; the link posing as run 1 does not.
  EXPECT_TRUE(Contains(run.err, "3 of 6 runs already complete")) << run.err;
  EXPECT_EQ(ReadText(outside), "precious\n");
  for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000001.csv"}) {
    // An ordinary file must now stand where the link was, since writing through the link would
    // have changed the file outside.
    EXPECT_FALSE(fs::is_symlink(real + table)) << table;
    EXPECT_EQ(ReadText(real + table), ReadText(Reference() + table)) << table;
  }

  // A link where the runs folder should be is refused by name.
  const std::string trap = Scratch("trap");
  fs::create_directories(trap);
  // The link leads to a runs folder of the same grid with finished runs in it, and is refused all
  // the same.
  fs::create_directory_symlink(Scratch("linked-real/runs"), trap + "/runs");
  const Outcome refused = RunBatch(Grid(trap));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(Contains(refused.err, trap + "/runs is not a folder")) << refused.err;
}

TEST_F(FolderIntegrity, OddMapNamesAreValidUtf8AndTheSameInTablesAndMetadata) {
  const ScratchFolder dir;
  const std::string name = "red\nmap \xff\xfe, \xc3\xa9t\xc3\xa9.bmp";  // a line end, two stray bytes, a comma
  WriteText(dir.File(name), testing_bmp::BmpBytes({}, [](int column, int) { return testing_bmp::RgbOf(column % 256, 0, 0); }));
  const std::string out = dir.File("out");
  // Kept in a variable so that the second call repeats the first exactly.
  const Words grid = {"--seeds", "1-2", "--frames", "2", "--out", out, "--map", dir.File(name)};
  const Outcome first = RunBatch(grid);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const Outcome again = RunBatch(grid);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Resuming compares the map's name with what the run files hold, so the odd bytes must be
  // written the same way both times for the runs to count as complete.
  EXPECT_TRUE(Contains(again.err, "2 of 2 runs already complete")) << again.err;

  // The stray bytes come out as visible text, a backslash followed by xFF or xFE, while the
  // accented letters are valid UTF-8 and stay as they are, as does the line end.
  const std::string text = "red\nmap \\xFF\\xFE, \xc3\xa9t\xc3\xa9.bmp";
  for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000001.csv"}) {
    const std::string bytes = ReadText(out + table);
    EXPECT_NO_THROW(Json(bytes).dump()) << table << " is not valid UTF-8";  // strict: throws on stray bytes
    // The name holds a comma and a line end, so the tables must put it in quotes.
    EXPECT_TRUE(Contains(bytes, "\"" + text + "\"")) << table;
  }
  const Json metadata = Json::parse(ReadText(out + "/metadata.json"));
  // Parsing undoes JSON's own escaping, which leaves the same text as in the tables, so rows can
  // be matched to the metadata by name.
  EXPECT_EQ(metadata["grid"]["maps"][0]["file"], text);
}

// A grid is its settings' values: a default spelled out, or a value spelled otherwise,
// resumes the same grid; another value is another grid.
TEST_F(FolderIntegrity, AGridIsItsSettingsValuesNotHowTheyWereWritten) {
  const std::string folder = Scratch("spelled");
  CopyFolder(Reference(), folder);
  // The reference was made without either option, so these cases pass only while 0.75 and 3 are
  // the defaults. 0.750 is the same number spelled differently.
  for (const Words& same : {Words{"--density", "0.75"}, Words{"--density", "0.750", "--groups", "3"}}) {
    const Outcome resumed = RunBatch(Grid(folder) + same);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(Contains(resumed.err, "6 of 6 runs already complete")) << resumed.err;
  }
  const Outcome other = RunBatch(Grid(folder) + Words{"--density", "0.8"});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_TRUE(Contains(other.err, "another grid of runs")) << other.err;
}

// The report reads the folder's tables only once each checks out against grid.json: a
// damaged one is refused in one line naming its file and line, never read past its end.
TEST_F(FolderIntegrity, ReportRefusesTablesThatAreNotTheGridsByFileAndLine) {
  const std::string summary = ReadText(Reference() + "/summary.csv"), frames = ReadText(Reference() + "/frames.csv");
  const std::vector<std::string> summaryLines = SplitLines(summary), frameLines = SplitLines(frames);
  const std::string header = summaryLines[0] + '\n';
  // Keeps the first few fields of a line by looking for the comma that ends them: "1,7,8" cut to 2
  // gives "1,7". A line with too few commas comes back whole. Quotes are not considered, which
  // suits these rows because the grid has no map names.
  auto cut = [](const std::string& line, std::size_t fields) {
    std::size_t at = 0;
    for (std::size_t f = 0; f < fields && at != std::string::npos; ++f) at = line.find(',', at + 1);
    return line.substr(0, at);
  };
  // The text replaces the named table, and said is how the message must go on after the folder's
  // path.
  struct Case {
    const char* name;
    const char* table;
    std::string text;
    std::string said;
  };
  const Case cases[] = {
      {"a header only the run column", "summary.csv", "run\n1\n", "summary.csv: line 1 is not the header"},
      {"a header missing its last column", "summary.csv", Replaced(summary, ",ended_by\n", "\n"), "summary.csv: line 1 is not the header"},
      {"a row cut to two fields", "summary.csv", header + cut(summaryLines[1], 2) + '\n', "summary.csv: line 2 has 2 fields, not "},
      {"the last row dropped", "summary.csv", Replaced(summary, summaryLines[6] + "\n", ""), "summary.csv: it has 5 rows, not one for each of the grid's 6 runs"},
      {"cut inside its last row", "summary.csv", summary.substr(0, summary.size() - 5), "summary.csv: it ends inside line 7"},
      {"a row shorter than the header", "summary.csv", Replaced(summary, summaryLines[3], cut(summaryLines[3], 9)), "summary.csv: line 4 has 9 fields, not "},
      {"two rows swapped", "summary.csv", Replaced(Replaced(summary, summaryLines[2], "@"), summaryLines[3], summaryLines[2]), "summary.csv: line 3 is not run 2"},
      {"a row of other settings", "summary.csv", Replaced(summary, summaryLines[1], Replaced(summaryLines[1], ",2,", ",3,")), "summary.csv: line 2 carries other settings than the grid's run 1"},
      {"frames: a row shorter than the header", "frames.csv", Replaced(frames, frameLines[5], cut(frameLines[5], 3)), "frames.csv: line 6 has 3 fields, not "},
      {"frames: a run the grid has not", "frames.csv", Replaced(frames, frameLines[1], "99" + frameLines[1].substr(1)), "frames.csv: line 2 is not a run of the grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Scratch("report-" + std::to_string(&c - cases));
    CopyFolder(Reference(), folder);
    std::string text = c.text;
    // Completes the swapped rows; the other texts hold no "@" and pass through as they are.
    if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, summaryLines[3]);
    WriteText(folder + "/" + c.table, text);
    const Outcome report = RunBatch({"report", folder});
    EXPECT_EQ(report.exitCode, 2) << report.err;
    EXPECT_TRUE(Contains(report.err, folder + "/" + c.said)) << report.err;
    // A single line in the error output, so one damaged row does not set off a message for each
    // row after it.
    EXPECT_EQ(CountOf(report.err, '\n'), 1) << report.err;
  }
}

// A run file that holds only its header was cut off before its first row: with a stop rule
// its rows cannot show (settled), it is no more complete than with any other.
TEST_F(FolderIntegrity, ARunFileOfOnlyItsHeaderIsIncompleteWhateverTheStopRule) {
  const std::string folder = Scratch("header-only");
  const Words grid = Grid(folder) + Words{"--stop-when", "settled"};
  ASSERT_EQ(RunBatch(grid).exitCode, 0);
  // Taken before the damage, to compare with the file that resuming writes.
  const std::string whole = ReadText(folder + "/runs/run-000002.csv");
  WriteText(folder + "/runs/run-000002.csv", SplitLines(whole)[0] + '\n');
  // Without the tables, report and merge have to judge the run files themselves.
  for (const char* table : {"/summary.csv", "/frames.csv"}) fs::remove(folder + table);
  // The three commands treat the gap differently: report goes on with five runs and says so, merge
  // refuses, and resuming redoes the run. Resuming comes last because it makes the folder whole
  // again.
  const Outcome report = RunBatch({"report", folder});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.err, "5 of 6 runs")) << report.err;
  const Outcome merge = RunBatch({"merge", folder});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(Contains(merge.err, "run-000002.csv: it holds no row")) << merge.err;
  const Outcome resume = RunBatch(grid);
  ASSERT_EQ(resume.exitCode, 0) << resume.err;
  EXPECT_TRUE(Contains(resume.err, "5 of 6 runs already complete")) << resume.err;
  EXPECT_EQ(ReadText(folder + "/runs/run-000002.csv"), whole);
}

TEST_F(FolderIntegrity, WhatIsNotAFolderIsSaidSoAndKilledWritersLeftoversGo) {
  const std::string file = Scratch("a-file");
  WriteText(file, "x");
  const Outcome out = RunBatch(Grid(file));
  EXPECT_EQ(out.exitCode, 2);
  EXPECT_TRUE(Contains(out.err, file + " is not a folder")) << out.err;
  // This path exists but is a device, so a check for existence alone would let it through.
  const Outcome merge = RunBatch({"merge", Reference(), "--out", "/dev/null"});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(Contains(merge.err, "/dev/null is not a folder")) << merge.err;

  // Temporary files of a process of this host that is gone are removed on the next run;
  // those of a live process stay.
  const pid_t deadPid = fork();
  // The child leaves through _exit, which skips the exit handlers and stream buffers it inherited
  // from the test program.
  if (deadPid == 0) _exit(0);
  ASSERT_GT(deadPid, 0);
  // Until its parent waits for it, an ended process keeps its number and still looks present.
  // Waiting here makes deadPid the number of a process that is really gone.
  waitpid(deadPid, nullptr, 0);
  char host[256] = {};
  // The buffer starts as zeros and its last byte is held back, so the name is terminated even if
  // it is cut off.
  gethostname(host, sizeof host - 1);
  const std::string folder = Scratch("leftovers");
  CopyFolder(Reference(), folder);
  const std::string dead = ".frames.csv.tmp-" + std::to_string(deadPid) + "-0-123@" + host;
  // The test program's own number, which is certain to be in use while the runner looks.
  const std::string live = ".frames.csv.tmp-" + std::to_string(getpid()) + "-0-123@" + host;
  // The same dead number under another host's name: whether that process still runs cannot be told
  // from this machine, so the file has to stay.
  const std::string elsewhere = ".frames.csv.tmp-" + std::to_string(deadPid) + "-0-123@another-host";
  for (const std::string& name : {dead, live, elsewhere}) WriteText(folder + "/" + name, "partial");
  WriteText(folder + "/runs/.run-000001.csv.tmp-" + std::to_string(deadPid) + "-0-9@" + host, "partial");
  ASSERT_EQ(RunBatch({"merge", folder}).exitCode, 0);
  EXPECT_FALSE(Exists(folder + "/" + dead));
  EXPECT_TRUE(Exists(folder + "/" + live));
  EXPECT_TRUE(Exists(folder + "/" + elsewhere));
  ASSERT_EQ(RunBatch(Grid(folder)).exitCode, 0);
  // Six run files and nothing else, so the leftover planted among them is gone by now.
  EXPECT_EQ(Entries(folder + "/runs").size(), 6u);
}

}  // namespace
}  // namespace vellorin::experiments
