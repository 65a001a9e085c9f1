// SPDX-License-Identifier: Apache-2.0
// `vellorin-batch verify DIR` and the manifests it reads: each planted fault caught by the
// file and run it is in, an untouched folder passing, and a run file no manifest records
// run again on resume.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "output/result_tables.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

namespace fs = std::filesystem;

// A grid of 8 runs with world pictures, made once and copied for each case.
class Verify : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the suite's first test, so the cost of making the grid is
  // paid once. Four seeds by two densities give the 8 runs that the tests count on. The fixture
  // object does not exist yet, which is why what is set here must be static.
  static void SetUpTestSuite() {
    reference_ = new ScratchFolder("vellorin-verify");
    const Outcome made = RunBatch({"--seeds", "1-4", "--vary", "density=0.7,0.9", "--width", "16", "--height", "16",
                                   "--frames", "6", "--image", "w.png", "--out", Reference()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() { delete reference_; }
  static std::string Reference() { return reference_->File("grid"); }

  // A test that changes files works on such a copy, because the reference folder is shared by the
  // whole suite. The name must be new within the test: without an overwrite option, fs::copy
  // throws on a file that already exists.
  std::string Copy(const std::string& name) {
    const std::string folder = scratch_.File(name);
    fs::copy(Reference(), folder, fs::copy_options::recursive);
    return folder;
  }
  // Gives the first name in sorted order other than tables.sha256, or an empty string when there
  // is none. Callers strip a run's line from this one file, so they rely on the run being recorded
  // in it.
  static std::string ManifestOf(const std::string& folder) {
    for (const std::string& name : Entries(folder + "/manifests"))
      if (name != "tables.sha256") return folder + "/manifests/" + name;
    return {};
  }

  // GoogleTest builds a new fixture object for each test, so copies made in one test are not seen
  // by the next.
  ScratchFolder scratch_;
  static ScratchFolder* reference_;
};
ScratchFolder* Verify::reference_ = nullptr;

// Replaces the first occurrence only. A missing `from` fails the test but returns the text
// unchanged, so a fault that could not be planted does not go unnoticed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Both positions count from 0: `line` includes the header, and `fromEnd` 0 is the last field. So
// (table, 2, 2) changes the second data row, third field from the end.
std::string EditedField(const std::string& table, std::size_t line, std::size_t fromEnd) {
  std::vector<std::string> lines = Lines(table);
  std::vector<std::string> fields = CsvFields(lines.at(line));
  std::string& field = fields.at(fields.size() - 1 - fromEnd);
  // The new value differs from the old one whatever that was, so the edit cannot leave the table
  // as it stood.
  field = field == "1" ? "0.5" : "1";
  std::string row;
  // CsvFields took the quotes off, so they are put back here; otherwise a field holding commas
  // would split into several columns.
  for (const std::string& f : fields) row += (row.empty() ? "" : ",") + output::CsvField(f);
  lines[line] = row;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST_F(Verify, AnUntouchedFolderPassesAndEveryRunMadeAgainIsTheSame) {
  const Outcome verified = RunBatch({"verify", Reference(), "--all"});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // A single line is the closing tally alone, with no problem line before it.
  EXPECT_EQ(Lines(verified.out).size(), 1u) << verified.out;
  EXPECT_TRUE(Contains(verified.out, "verify: 0 problems in " + Reference() + ": 8 of 8 runs complete")) << verified.out;
  EXPECT_TRUE(Contains(verified.out, "8 runs made again byte for byte")) << verified.out;
  // The manifests are sha256sum's own form.
  const Outcome summed = RunShell(Reference(), "sha256sum --quiet -c manifests/*.sha256");
  EXPECT_EQ(summed.exitCode, 0) << summed.out << summed.err;
}

TEST_F(Verify, CatchesEachPlantedFaultByFileAndRun) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> plant;
    std::string said;  // inside the folder
  };
  const Case cases[] = {
      {"a measure edited in a run file",
       [](const std::string& f) { WriteText(f + "/runs/run-000003.csv", EditedField(ReadText(f + "/runs/run-000003.csv"), 2, 2)); },
       "/runs/run-000003.csv: run 3: changed since it was written"},
      {"two run files swapped",
       [](const std::string& f) {
         // The swap goes through a spare name because a rename onto an existing file replaces it.
         // Both files keep their bytes, so it is the settings in their rows that no longer fit
         // their names.
         fs::rename(f + "/runs/run-000002.csv", f + "/x");
         fs::rename(f + "/runs/run-000006.csv", f + "/runs/run-000002.csv");
         fs::rename(f + "/x", f + "/runs/run-000006.csv");
       },
       "/runs/run-000002.csv: run 2: row 1 carries other settings"},
      {"a world picture changed",
       [](const std::string& f) { fs::copy_file(f + "/worlds/run-000001.png", f + "/worlds/run-000005.png", fs::copy_options::overwrite_existing); },
       "/worlds/run-000005.png: run 5: made again, it differs"},
      {"grid.json edited", [](const std::string& f) { WriteText(f + "/grid.json", Replaced(ReadText(f + "/grid.json"), "\"frames\": 6", "\"frames\": 5")); },
       "/grid.json: changed since"},
      {"a summary row dropped",
       [](const std::string& f) { WriteText(f + "/summary.csv", Replaced(ReadText(f + "/summary.csv"), Lines(ReadText(f + "/summary.csv"))[4] + "\n", "")); },
       "/summary.csv: line 5 is not run 4"},
      {"a summary measure edited",
       [](const std::string& f) { WriteText(f + "/summary.csv", EditedField(ReadText(f + "/summary.csv"), 7, 1)); },
       "/summary.csv: run 7: line 8 is not the row its run file gives"},
      {"a frames row edited",
       [](const std::string& f) { WriteText(f + "/frames.csv", EditedField(ReadText(f + "/frames.csv"), 10, 2)); },
       "/frames.csv: line 11 is not line "},
      {"a run file no manifest records",
       [](const std::string& f) {
         // The run file itself stays as it was; only its record goes.
         const std::string manifest = ManifestOf(f), text = ReadText(manifest);
         std::string kept;
         for (const std::string& line : Lines(text))
           if (!Contains(line, "run-000008.csv")) kept += line + "\n";
         WriteText(manifest, kept);
       },
       "/runs/run-000008.csv: run 8: no manifest records it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `c` refers into the array, so the pointer difference is the case's index, and each fault is
    // planted alone in its own folder, "0" onwards.
    const std::string folder = Copy(std::to_string(&c - cases));
    c.plant(folder);
    const Outcome verified = RunBatch({"verify", folder, "--all"});
    EXPECT_EQ(verified.exitCode, 1) << verified.out << verified.err;
    EXPECT_TRUE(Contains(verified.out, folder + c.said)) << verified.out;
    const std::vector<std::string> lines = Lines(verified.out);
    ASSERT_FALSE(lines.empty());
    // Each line before the last is one problem, so three lines must end in "verify: 2 problem".
    // Leaving off the plural lets the same check match a single problem too.
    EXPECT_TRUE(StartsWith(lines.back(), "verify: " + std::to_string(lines.size() - 1) + " problem")) << verified.out;
  }
}

// Exit code 2 means the check could not be made, apart from 1 for problems found and 0 for none.
// The first folder is never created and the second has no grid.json, while the third call names a
// good folder, so only its options can be refused.
TEST_F(Verify, SaysWhenItCannotCheck) {
  const Outcome none = RunBatch({"verify", scratch_.File("nothing")});
  EXPECT_EQ(none.exitCode, 2);
  fs::create_directory(scratch_.File("empty"));
  const Outcome empty = RunBatch({"verify", scratch_.File("empty")});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(Contains(empty.err, "holds no grid.json: it is not an experiment folder")) << empty.err;
  const Outcome both = RunBatch({"verify", Reference(), "--all", "--sample", "2"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_TRUE(Contains(both.err, "give --sample N or --all, not both")) << both.err;
}

TEST_F(Verify, ARunFileNoManifestRecordsIsRunAgainOnResume) {
  const std::string folder = Copy("resumed");
  const std::string manifest = ManifestOf(folder), text = ReadText(manifest);
  // Read before the resume, to compare with what the second run of the same seed and settings
  // writes.
  const std::string original = ReadText(folder + "/runs/run-000004.csv");
  std::string kept;
  for (const std::string& line : Lines(text))
    if (!Contains(line, "run-000004.csv")) kept += line + "\n";
  WriteText(manifest, kept);  // as when its process died before the batch was synced
  fs::remove(folder + "/summary.csv");
  // Apart from --out, these arguments must stay equal to those in SetUpTestSuite, since a resume
  // with other settings is refused as another grid.
  const Outcome resumed = RunBatch({"--seeds", "1-4", "--vary", "density=0.7,0.9", "--width", "16", "--height", "16",
                                    "--frames", "6", "--image", "w.png", "--out", folder});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // Run 4's file is still on disk, yet it does not count as complete without its record.
  EXPECT_TRUE(Contains(resumed.err, "7 of 8 runs already complete")) << resumed.err;
  EXPECT_EQ(ReadText(folder + "/runs/run-000004.csv"), original);
  // Passing also needs run 4 to be recorded again, as verify reports a run file that no manifest
  // names.
  EXPECT_EQ(RunBatch({"verify", folder, "--sample", "0"}).exitCode, 0);
}

}  // namespace
}  // namespace vellorin::experiments
