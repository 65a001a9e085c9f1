// SPDX-License-Identifier: Apache-2.0
#include "experiments/verify.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "experiments/batch_options.h"
#include "experiments/experiment.h"
#include "experiments/manifest.h"
#include "experiments/precision.h"
#include "experiments/maps.h"
#include "experiments/run_file.h"
#include "experiments/run_one.h"
#include "experiments/run_pictures.h"
#include "experiments/table_check.h"
#include "output/csv_reader.h"
#include "output/sha256.h"

namespace vellorin::experiments {

namespace {

using output::Folder;

// Where two texts first differ, as "line L" (1-based).
std::string FirstDifference(std::string_view a, std::string_view b) {
  const std::size_t at = std::size_t(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
  return "line " + std::to_string(std::count(a.begin(), a.begin() + at, '\n') + 1);
}

// The first field in which two rows differ, for the line that says so.
std::string FieldDifference(const Row& header, const Row& found, const Row& expected) {
  for (std::size_t c = 0; c < header.size() && c < found.size() && c < expected.size(); ++c)
    if (found[c] != expected[c]) return header[c] + " is " + found[c] + ", not " + expected[c];
  // Reached when the fields that both rows have are equal, as when one row is longer.
  return "its fields differ";
}

// One of the folder's tables, read alongside the run files while its rows still line up with theirs.
struct TableStream {
  std::string name, path;
  output::CsvFileReader reader;
  // The reader is given this at Open, so it follows the bytes as they are read and stands for the
  // whole table only once the reader has reached the end.
  output::Sha256 digest;
  std::optional<TableCheck> check;
  Row header;
  // present means the table could be opened; inStep that its next row should belong to the next
  // run checked. Once inStep is lost it is not regained, but a table that is present still has its
  // digest compared.
  bool present = false, inStep = false;
};

// Checks one experiment folder in a single use. Run loads the grid and the manifests, CheckRuns
// goes through the runs in order while both tables stream beside them, and MakeAgain repeats some
// of the runs that passed and compares the results. Findings about the folder go to the callback
// as they turn up and are counted; a reason that stops the checking itself is put in
// result_.cannotCheck instead.
class Verifier {
 public:
  Verifier(const VerifyRequest& request, const std::function<void(const VerifyProblem&)>& found)
      : request_(request), found_(found) {}

  VerifyResult Run();

 private:
  void Problem(const std::string& file, std::size_t run, const std::string& what) {
    ++result_.problems;
    found_({file, run, what});
  }
  // "PATH: what" as the folder's own messages put it.
  void ProblemLine(const std::string& line) {
    // Splits at the first ": ", so the part before it is reported as the file; a line without one
    // is put down to the folder itself.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) Problem(root_->Path(), 0, line);
    else Problem(line.substr(0, colon), 0, line.substr(colon + 2));
  }
  void OpenTable(TableStream& table, TableKind kind);
  void CheckRuns();
  void CheckRunAgainstTables(std::size_t run, const RunFileCheck& check, const std::string& text);
  void EndTable(TableStream& table, const std::optional<Digest>& recorded);
  void MakeAgain();
  void CompareMade(const Folder& scratch, std::size_t run, const std::string& stored, const RunRecord& record);

  // Both are references, so the request and the callback must outlive the Verifier; VerifyFolder
  // uses it within one call.
  const VerifyRequest& request_;
  const std::function<void(const VerifyProblem&)>& found_;
  VerifyResult result_;
  std::optional<Folder> root_, runs_;
  // The TableChecks in the streams below hold a reference to this grid, so it must not be replaced
  // once a table is open. Being declared before them, it is also destroyed after them.
  std::optional<GridAxes> grid_;
  Json claim_;
  Manifests manifests_;
  TableStream summary_, frames_;
  // Runs whose file passed its own check and the manifests, in rising order; a difference found in
  // the tables does not take a run out. MakeAgain picks from these.
  std::vector<std::uint32_t> complete_;
  std::size_t runFiles_ = 0, madeAgain_ = 0, needed_ = 0;
};

void Verifier::OpenTable(TableStream& table, TableKind kind) {
  table.path = root_->PathOf(table.name);
  switch (table.reader.Open(*root_, table.name, &table.digest)) {
    // A missing table is not a problem in itself; present stays false and the later steps pass it
    // by.
    case Folder::Read::Missing:
      return;
    case Folder::Read::Done:
      break;
    default:
      Problem(table.path, 0, "not a regular file that can be read");
      return;
  }
  // Set before the header is checked, so a table with a wrong header still gets its digest
  // compared in EndTable, though its rows are not.
  table.present = true;
  table.check.emplace(kind, *grid_, table.path);
  const std::optional<Row> header = table.reader.Next();
  table.header = header.value_or(Row{});
  if (std::string problem = table.check->Header(table.header); !problem.empty()) return ProblemLine(problem);
  table.inStep = true;
}

void Verifier::CheckRunAgainstTables(std::size_t run, const RunFileCheck& check, const std::string& text) {
  if (summary_.inStep) {
    const std::optional<Row> row = summary_.reader.Next();
    std::string problem = row ? summary_.check->Next(*row) : summary_.check->End(summary_.reader);
    if (!problem.empty()) {
      ProblemLine(problem);
      // Only a row that fails the table's own check ends the pairing. A row that is the right
      // run's but differs from the run file is reported below, and the next row still belongs to
      // the next run.
      summary_.inStep = false;
    } else if (const Row expected = HeaderOf(check.summaryRow); *row != expected) {
      Problem(summary_.path, run, "line " + std::to_string(summary_.check->Line()) + " is not the row its run file gives (" +
                                      FieldDifference(summary_.header, *row, expected) + ")");
    }
  }
  if (frames_.inStep)
    for (std::size_t at = check.rowsStart, line = 2; const std::optional<Row> expected = output::NextCsvRecord(text, at); ++line) {
      const std::optional<Row> row = frames_.reader.Next();
      std::string problem = row ? frames_.check->Next(*row) : frames_.check->End(frames_.reader);
      // The frames check has no row count to miss, so a table that ends cleanly but too early
      // passes End and is caught here.
      if (problem.empty() && !row) problem = frames_.path + ": it ends before run " + std::to_string(run) + "'s rows";
      if (problem.empty() && *row != *expected)
        problem = frames_.path + ": line " + std::to_string(frames_.check->Line()) + " is not line " + std::to_string(line) +
                  " of " + runs_->PathOf(RunFileName(run)) + " (" + FieldDifference(frames_.header, *row, *expected) + ")";
      if (!problem.empty()) {
        ProblemLine(problem);
        frames_.inStep = false;  // past a row missing or added, nothing lines up
        break;
      }
    }
}

void Verifier::CheckRuns() {
  std::string error, text;
  runs_ = root_->Inside("runs", false, error);
  summary_.name = "summary.csv";
  frames_.name = "frames.csv";
  OpenTable(summary_, TableKind::Summary);
  OpenTable(frames_, TableKind::Frames);
  // A precision grid's runs are those its earlier seeds' results call for.
  std::optional<PrecisionTracker> tracker;
  if (grid_->seedsUntil) tracker.emplace(*grid_);
  for (std::size_t run = 1; run <= grid_->RunCount(); ++run) {
    // Whether a run is needed depends on the results of earlier ones, so the runs must be taken in
    // order and each needed one reported to the tracker below before the next question.
    if (tracker && !tracker->Needs(run)) continue;
    ++needed_;
    // Without a runs folder every needed run is taken as missing, and the path is put together
    // from the root for the messages.
    const std::string name = RunFileName(run), path = runs_ ? runs_->PathOf(name) : root_->PathOf("runs/" + name);
    const Folder::Read read = runs_ ? runs_->ReadFile(name, text) : Folder::Read::Missing;
    std::optional<RunFileCheck> check;
    if (read == Folder::Read::Done) {
      ++runFiles_;
      check = CheckRunFile(text, *grid_, grid_->RunAt(run));
      if (!check->problem.empty()) {
        Problem(path, run, check->problem);
        // Dropping the check keeps the run out of complete_, so it is neither compared with the
        // tables nor made again, and the tracker is told it is missing.
        check.reset();
      } else if (manifests_.any) {
        switch (manifests_.Of(run, DigestOf(text))) {
          case Manifests::Says::Same:
            break;
          case Manifests::Says::Other:
            Problem(path, run, "changed since it was written (its SHA-256 is not the one its manifest gives)");
            check.reset();
            break;
          case Manifests::Says::Nothing:
            Problem(path, run, "no manifest records it (its process stopped before it was on the disk; the same command "
                               "runs it again)");
            check.reset();
        }
      }
    } else if (read != Folder::Read::Missing) {
      Problem(path, run, "not a regular file that can be read");
    } else if (summary_.present || (manifests_.any && manifests_.Of(run, Digest{}) != Manifests::Says::Nothing)) {
      // An absent run file is a problem only when the summary is there or a manifest records the
      // run. Otherwise the run just does not count as complete, as in a folder whose sweep has not
      // finished.
      Problem(path, run, summary_.present ? "missing, though summary.csv has its run" : "missing, though a manifest records it");
    }
    if (tracker) {
      if (check) tracker->Add(run, check->summaryRow);
      else tracker->Missing(run);
    }
    if (check) {
      complete_.push_back(std::uint32_t(run));
      CheckRunAgainstTables(run, *check, text);
    } else {
      // Its rows in the tables cannot be told from the next run's.
      if (summary_.inStep)
        if (const std::optional<Row> row = summary_.reader.Next()) summary_.check->Skip(*row);
      // The summary has one row per run, so passing over one keeps it lined up. How many frame
      // rows this run has is not known without a good run file, so the frames table is given up
      // from here.
      if (frames_.inStep) frames_.inStep = false;
    }
  }
  EndTable(summary_, manifests_.summary);
  EndTable(frames_, manifests_.frames);
}

void Verifier::EndTable(TableStream& table, const std::optional<Digest>& recorded) {
  if (!table.present) return;
  if (table.inStep) {
    // This row is read past the check, which has not counted it, so its line is one after the
    // check's last.
    if (table.reader.Next()) ProblemLine(table.path + ": line " + std::to_string(table.check->Line() + 1) +
                                         " is a row beyond the last run's");
    else if (std::string problem = table.check->End(table.reader); !problem.empty()) ProblemLine(problem);
  }
  while (table.reader.Next()) {  // the rest, for its digest
  }
  // Compared after the loop above has read to the end; before that the digest would cover part of
  // the file. A table without a recorded digest is not compared.
  if (recorded && *recorded != *DigestFromHex(table.digest.HexDigest()))
    Problem(table.path, 0, "changed since merge wrote it (its SHA-256 is not the one manifests/tables.sha256 gives)");
}

// Compares one repeated run with the folder: first its table as text, then the pictures it left in
// the scratch folder. It starts from the pictures made, so extra ones in the folder go
// unmentioned.
void Verifier::CompareMade(const Folder& scratch, std::size_t run, const std::string& stored, const RunRecord& record) {
  const std::string table = record.Table();
  if (table != stored)
    Problem(runs_->PathOf(RunFileName(run)), run, "made again, its table differs from " + FirstDifference(stored, table) + " on");
  // Every picture the run made again against the folder's.
  std::string error;
  for (const char* kind : {"worlds", "animations", "snapshots"}) {
    const std::optional<Folder> made = scratch.Inside(kind, false, error);
    if (!made) continue;
    std::vector<std::pair<std::string, std::string>> files;  // inside `kind`, the bytes made
    std::string bytes;
    for (const std::string& name : made->Names())
      if (name.starts_with(RunName(run))) {
        // A name that does not read as a file is tried as a folder of pictures, one level deep,
        // and its files are listed as NAME/PICTURE.
        if (made->ReadFile(name, bytes) == Folder::Read::Done) files.emplace_back(name, bytes);
        else if (const std::optional<Folder> inside = made->Inside(name, false, error))
          for (const std::string& picture : inside->Names())
            if (inside->ReadFile(picture, bytes) == Folder::Read::Done) files.emplace_back(name + "/" + picture, bytes);
      }
    // Sorted so that the problems come in the same order whatever order the folder lists its names
    // in.
    std::sort(files.begin(), files.end());
    for (const auto& [name, madeBytes] : files) {
      const std::string inFolder = std::string(kind) + "/" + name;
      std::string held;
      const Folder::Read read = root_->ReadFile(inFolder, held);
      if (read == Folder::Read::Missing) {
        // A missing snapshot is reported only if the folder has something under the run's own name
        // in snapshots; a run whose snapshots are absent altogether is let pass. Worlds and
        // animations are reported whenever they are missing.
        if (kind != std::string_view("snapshots") || root_->ReadFile(std::string(kind) + "/" + RunName(run), held) !=
                                                          Folder::Read::Missing)
          Problem(root_->PathOf(inFolder), run, "missing, though the grid's command asks for it");
      } else if (read != Folder::Read::Done) {
        Problem(root_->PathOf(inFolder), run, "not a regular file that can be read");
      } else if (held != madeBytes) {
        Problem(root_->PathOf(inFolder), run, "made again, it differs (of " + std::to_string(madeBytes.size()) +
                                                  " bytes made, " + std::to_string(held.size()) + " are there)");
      }
    }
    // Cleared after each run so that the scratch folder does not grow with the number of runs
    // repeated.
    scratch.RemoveTree(kind);
  }
}

void Verifier::MakeAgain() {
  std::vector<std::uint32_t> chosen;
  if (request_.all) {
    chosen = complete_;
  } else {
    const std::size_t count = std::min(request_.sample, complete_.size());
    // Spreads the sample evenly over the complete runs: 3 out of 10 take positions 0, 3 and 6. A
    // count of 0 never enters the loop, so nothing is divided by it.
    for (std::size_t i = 0; i < count; ++i) chosen.push_back(complete_[i * complete_.size() / count]);
  }
  if (chosen.empty()) return;
  // The runs are made again as the command that claimed the folder made them.
  std::vector<std::string> words;
  const Json& commandLine = Field(claim_, "command_line");
  if (commandLine.is_array())
    for (std::size_t i = 1; i < commandLine.size(); ++i)
      words.push_back(commandLine[i].is_string() ? commandLine[i].get<std::string>() : std::string());
  const std::string command = "`" + CommandOfClaim(claim_) + "`";
  const ParseResult parsed = ParseBatchOptions(words);
  if (!parsed.options) {
    result_.cannotCheck = "no run made again: the command that claimed the folder, " + command + ", does not read here";
    return;
  }
  RunInputs inputs;
  if (std::string error = LoadInputs(*parsed.options, inputs); !error.empty()) {
    result_.cannotCheck = "no run made again: " + error + " (verify from the folder " + command + " was run in)";
    return;
  }
  // A folder's runs are numbered, and their tables begin, as it says.
  BatchOptions options = *parsed.options;
  options.frameZero = grid_->frameZero;
  GridAxes commanded = AxesOf(options, inputs);
  commanded.seedsInnermost = grid_->seedsInnermost;
  // Run numbers mean the same settings only if both grids are equal. If a map file has changed
  // since, the repeated runs would differ for that reason and not because of the stored results,
  // so none is made.
  if (!(commanded == *grid_)) {
    result_.cannotCheck = "no run made again: " + command + " makes another grid here than grid.json's (are its maps "
                          "other files now?)";
    return;
  }
  const char* temporary = std::getenv("TMPDIR");
  std::string base = std::string(temporary && *temporary ? temporary : "/tmp") + "/vellorin-verify-XXXXXX";
  // mkdtemp writes the name it chose over the X's in base, so from here on base is the real path.
  if (!mkdtemp(base.data())) {
    result_.cannotCheck = "no run made again: cannot make a scratch folder in " + base.substr(0, base.rfind('/'));
    return;
  }
  std::string error;
  std::optional<Folder> scratch = Folder::Open(base, false, error);
  for (std::uint32_t run : chosen) {
    if (!scratch) break;
    std::string stored;
    // complete_ keeps only run numbers, so the stored table is read again here.
    runs_->ReadFile(RunFileName(run), stored);
    RunRecord record;
    RunOne(grid_->RunAt(run), options, inputs, true, {}, record, &*scratch);
    // Tested before the comparison, since a run cut short would look like a difference. These
    // exits leave the loop and not the method, so the scratch folder is still removed below.
    if (record.interrupted) {
      result_.cannotCheck = "interrupted while runs were being made again";
      break;
    }
    if (!record.recordingError.empty()) {
      result_.cannotCheck = "run " + std::to_string(run) + " could not be made again: " + record.recordingError;
      break;
    }
    CompareMade(*scratch, run, stored, record);
    ++madeAgain_;
  }
  // The scratch folder is removed through its parent, as an entry named by the last part of base.
  if (std::optional<Folder> parent = Folder::Open(base.substr(0, base.rfind('/')), false, error))
    parent->RemoveTree(base.substr(base.rfind('/') + 1));
}

VerifyResult Verifier::Run() {
  std::string error;
  root_ = Folder::Open(request_.folder, false, error);
  if (!root_) {
    result_.cannotCheck = error;
    return result_;
  }
  grid_ = ReadGridOfFolder(*root_, error, &claim_);
  if (!grid_) {
    // An empty error means there was no grid.json to read; otherwise the reader's own reason is
    // passed on.
    result_.cannotCheck = error.empty() ? request_.folder + " holds no grid.json: it is not an experiment folder" : error;
    return result_;
  }
  manifests_ = ReadManifests(*root_, grid_->RunCount(), GridDigestOf(*root_));
  for (const std::string& problem : manifests_.problems) ProblemLine(root_->Path() + "/" + problem);
  Json processes;
  if (std::string problem = ReadProcessRecords(*root_, *grid_, processes); !problem.empty()) ProblemLine(problem);
  std::string bytes;
  // metadata.json is compared only if it can be read. Once read, text that does not parse or holds
  // no usable grid counts as a mismatch, like a different grid.
  if (root_->ReadFile("metadata.json", bytes) == Folder::Read::Done) {
    const std::optional<Json> metadata = ParseJsonObject(bytes);
    std::string why;
    const std::optional<GridAxes> recorded = metadata ? GridFromJson(Field(*metadata, "grid"), why) : std::nullopt;
    if (!recorded || !(*recorded == *grid_)) Problem(root_->PathOf("metadata.json"), 0, "its grid is not grid.json's");
  }
  // CheckRuns must come first: it opens runs_ and fills complete_, and MakeAgain works from both.
  CheckRuns();
  MakeAgain();
  // Written even when MakeAgain had to stop, so a result can carry both this line and a reason in
  // cannotCheck. The early returns above leave it empty.
  result_.summary = std::to_string(result_.problems) + (result_.problems == 1 ? " problem" : " problems") + " in " +
                    root_->Path() + ": " + std::to_string(complete_.size()) + " of " + std::to_string(needed_) +
                    (grid_->seedsUntil ? " runs needed" : " runs") + " complete and as recorded" +
                    (summary_.present ? ", summary.csv" : "") + (frames_.present ? " and frames.csv" : "") +
                    (summary_.present || frames_.present ? " checked against them" : "") + ", " +
                    std::to_string(madeAgain_) + (madeAgain_ == 1 ? " run" : " runs") + " made again byte for byte" +
                    (manifests_.any ? "" : " (no manifests: a folder of an earlier version)");
  return result_;
}

}  // namespace

VerifyResult VerifyFolder(const VerifyRequest& request, const std::function<void(const VerifyProblem&)>& found) {
  return Verifier(request, found).Run();
}

}  // namespace vellorin::experiments
