/*
 * Keeps a grid of runs in a folder and joins such folders into final tables. The grid object
 * stored in each JSON record is the identity of an experiment: both PrepareExperimentFolder and
 * MergeExperiment refuse a folder whose records hold a different one. Whether a run is done is
 * judged from its own file by IsCompleteRunFile, not from any record. Functions that can fail
 * return the reason as text, and an empty string means success.
 */
#include "batch/experiment.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "batch/metadata.h"
#include "output/whole_file.h"

namespace vellorin::batch {

using namespace vellorin::output;

namespace {

constexpr const char* RecordsFolder = "/shards";

// Makes one level only, so the parent must exist. EEXIST counts as success because another process
// may create the folder between stat and mkdir.
bool MakeFolder(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Names that begin with a dot are skipped, and a folder that cannot be opened gives an empty list.
// The order is whatever readdir yields.
std::vector<std::string> JsonFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name[0] != '.')
        files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  return files;
}

// Every record of a grid in the folder: its merged metadata and each process's record.
std::vector<QJsonObject> RecordsIn(const std::string& folder) {
  std::vector<QJsonObject> records;
  std::vector<std::string> files = JsonFilesIn(folder + RecordsFolder);
  files.push_back(folder + "/metadata.json");
  for (const std::string& file : files)
    if (auto record = ReadJsonObject(file); record && record->contains("grid")) records.push_back(*record);
  return records;
}

// The lines of a text, without their line ends; a last line without one is dropped.
std::vector<std::string_view> CompleteLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace

// Run 42 gives /runs/run-000042.csv. Six digits is a minimum, so run 1000000 simply takes seven.
std::string RunFilePath(const std::string& folder, int run) {
  char name[32];
  std::snprintf(name, sizeof name, "/runs/run-%06d.csv", run);
  return folder + name;
}

bool IsCompleteRunFile(const std::string& path, int frames) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text || text->empty() || text->back() != '\n') return false;
  const std::vector<std::string_view> lines = CompleteLines(*text);
  // One header and one row per frame: 200 frames need exactly 201 lines. The header must match
  // too, so a table with other columns counts as incomplete.
  if (int(lines.size()) != frames + 1 || std::string(lines.front()) + '\n' != FramesHeader()) return false;
  return !SummaryRowFromFrameRows({lines.begin() + 1, lines.end()}).empty();
}

std::string PrepareExperimentFolder(const std::string& folder, const QJsonObject& grid) {
  // The outer folder comes first because MakeFolder cannot create missing parents.
  for (const std::string& path : {folder, folder + "/runs", folder + RecordsFolder})
    if (!MakeFolder(path)) return "cannot make the folder " + path + ": " + std::strerror(errno);
  // A new folder has no records and passes; one with the same grid passes too, so its runs can be
  // continued.
  for (const QJsonObject& record : RecordsIn(folder))
    if (record["grid"].toObject() != grid)
      return folder + " holds the results of another grid of runs: give another --out folder";
  return output::CheckWritable(folder + "/summary.csv");
}

// Shard 2 of 4 writes shards/shard-2-of-4.json, so processes with different shards do not
// overwrite each other's record.
std::string ProcessRecordPath(const std::string& folder, const std::optional<Shard>& shard) {
  const std::string name =
      shard ? "shard-" + std::to_string(shard->index) + "-of-" + std::to_string(shard->count) : std::string("all");
  return folder + RecordsFolder + "/" + name + ".json";
}

std::string MergeExperiment(const std::vector<std::string>& givenFolders, const std::string& outFolder) {
  // The same folder named twice is one folder.
  std::vector<std::string> folders;
  // Keyed by FileIdentity rather than by spelling. A folder kept twice would make each of its runs
  // look like a duplicate below.
  std::map<std::string, std::string> seen;
  for (const std::string& folder : givenFolders)
    if (seen.emplace(output::FileIdentity(folder), folder).second) folders.push_back(folder);

  std::optional<QJsonObject> grid;
  QJsonArray processes;
  for (const std::string& folder : folders) {
    const std::vector<QJsonObject> records = RecordsIn(folder);
    if (records.empty()) return folder + " holds no experiment (no metadata.json and no shards/*.json)";
    for (const QJsonObject& record : records) {
      if (!grid) grid = record["grid"].toObject();
      if (record["grid"].toObject() != *grid) return folder + " holds the results of another grid of runs";
      // The metadata written at the end of a merge has "processes" but no "process", so it is
      // compared by grid yet adds nothing here.
      if (record.contains("process")) processes.append(record["process"]);
    }
  }
  // The grid is set by the first record found, so at least one folder must have been given.
  const int runCount = (*grid)["run_count"].toInt();
  const int frames = (*grid)["frames"].toInt();

  // Where each run is: exactly one folder.
  std::vector<std::string> found(std::size_t(runCount) + 1);
  std::string missing;
  int missingCount = 0;
  // Runs are numbered from 1 and found[0] stays unused. The search goes on after a hit, to catch a
  // run complete in two folders; an incomplete copy beside a complete one does no harm.
  for (int run = 1; run <= runCount; ++run) {
    for (const std::string& folder : folders) {
      if (!IsCompleteRunFile(RunFilePath(folder, run), frames)) continue;
      if (!found[std::size_t(run)].empty())
        return "run " + std::to_string(run) + " is in both " + found[std::size_t(run)] + " and " + folder;
      found[std::size_t(run)] = folder;
    }
    if (found[std::size_t(run)].empty()) {
      // Only the first 20 numbers are listed while the count goes on: 25 missing runs show 20
      // numbers and then ", ...".
      if (missingCount++ < 20) missing += (missing.empty() ? "" : ", ") + std::to_string(run);
    }
  }
  if (missingCount > 0)
    return std::to_string(missingCount) + " of " + std::to_string(runCount) + " runs are missing or incomplete: " +
           missing + (missingCount > 20 ? ", ..." : "");

  if (!MakeFolder(outFolder)) return "cannot make the folder " + outFolder + ": " + std::strerror(errno);
  output::WholeFileWriter framesFile, summaryFile;
  for (const auto& [writer, name] : {std::pair{&framesFile, "/frames.csv"}, std::pair{&summaryFile, "/summary.csv"}})
    if (std::string error = writer->Open(outFolder + name); !error.empty()) return error;
  framesFile.Append(FramesHeader());
  summaryFile.Append(SummaryHeader());
  for (int run = 1; run <= runCount; ++run) {
    const std::string path = RunFilePath(found[std::size_t(run)], run);
    // Each file is read again here, so only one run's text is in memory at a time.
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return "cannot read " + path;
    const std::vector<std::string_view> lines = CompleteLines(*text);
    // Skips the header and its line end; the remaining rows are copied byte for byte under the
    // single header written above.
    const std::string_view rows = std::string_view(*text).substr(lines.front().size() + 1);
    framesFile.Append(rows);
    if (std::string error = summaryFile.Append(SummaryRowFromFrameRows({lines.begin() + 1, lines.end()}));
        !error.empty())
      return error;
  }
  // Both commits wait until every run has been appended, so a file that cannot be read returns
  // earlier with neither table committed. The metadata follows last, once both tables are in
  // place.
  if (std::string error = framesFile.Commit(); !error.empty()) return error;
  if (std::string error = summaryFile.Commit(); !error.empty()) return error;

  QJsonArray sources;
  for (const std::string& folder : folders) sources.append(QString::fromUtf8(folder.c_str()));
  const QJsonObject metadata{{"grid", *grid},       {"files", FilesJson()},  {"processes", processes},
                             {"merged_from", sources}, {"merged", NowIso()}};
  return WriteJsonObject(outFolder + "/metadata.json", metadata);
}

}  // namespace vellorin::batch
