#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/experiment.h"
#include "batch/maps.h"
#include "batch/metadata.h"
#include "batch/run_one.h"
#include "batch/sweep.h"
#include "output/whole_file.h"

using namespace vellorin;
using namespace vellorin::batch;
using namespace vellorin::output;

namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "vellorin-batch: %s\n", line.c_str());
  return 2;
}

// Every named output, of every run, must be writable and distinct: find out before frame 1.
std::string CheckNamedOutputs(const BatchOptions& options, const std::vector<RunSpec>& runs) {
  std::vector<std::string> paths;
  for (const RunSpec& run : runs)
    for (const std::string& path : NamedOutputPaths(options, run)) paths.push_back(path);
  if (!options.summaryPath.empty())
    paths.push_back(options.summaryPath);
  else if (options.IsSweep())
    paths.push_back(std::string(output::StandardOutputPath));

  std::map<std::string, std::string> byIdentity;
  for (const std::string& path : paths) {
    if (std::string error = output::CheckWritable(path); !error.empty()) return error;
    const auto [first, added] = byIdentity.emplace(output::FileIdentity(path), path);
    if (!added) return "two outputs would go to the same file: " + first->second + " and " + path;
  }
  return {};
}

// Results in files the user named: one per output and run, and the summary.
int RunWithNamedFiles(const BatchOptions& options, const RunInputs& inputs, const std::vector<RunSpec>& runs) {
  if (const std::string error = CheckNamedOutputs(options, runs); !error.empty()) return Fail(error);
  const bool measureFrames = !options.statsPath.empty() || !options.plotPath.empty();
  std::vector<std::string> summaryRows(runs.size());
  const std::string error = RunSweep(runs, options.jobs, options.frames, [&](const RunSpec& run, const auto& frameDone) {
    RunRecord record;
    RunOne(run, options, inputs, measureFrames, frameDone, record);
    summaryRows[std::size_t(run.run - 1)] = record.summaryRow;
    return WriteNamedOutputs(options, record);
  });
  if (!error.empty()) return Fail(error);
  const std::string summaryPath =
      !options.summaryPath.empty() ? options.summaryPath : options.IsSweep() ? "-" : std::string();
  if (summaryPath.empty()) return 0;
  std::string summary = SummaryHeader();
  for (const std::string& row : summaryRows) summary += row;
  if (const std::string writeError = output::WriteWhole(summaryPath, summary); !writeError.empty()) return Fail(writeError);
  return 0;
}

// Results in an experiment folder: resumable, shardable, self-describing.
int RunIntoFolder(const BatchOptions& options, const RunInputs& inputs, const std::vector<RunSpec>& runs) {
  std::optional<Shard> shard = options.shard;
  std::string shardSource = "--shard";
  if (!shard) {
    const ShardFromEnvironment fromEnvironment = ShardFromVariables([](const char* name) { return std::getenv(name); });
    if (!fromEnvironment.error.empty()) return Fail(fromEnvironment.error);
    shard = fromEnvironment.shard;
    shardSource = fromEnvironment.source;
  }
  const std::vector<RunSpec> mine = shard ? RunsOfShard(runs, *shard) : runs;
  const std::string& folder = options.outDir;
  if (const std::string error = PrepareExperimentFolder(folder, GridJson(options, inputs, runs)); !error.empty())
    return Fail(error);

  std::vector<RunSpec> toDo;
  for (const RunSpec& run : mine)
    if (!IsCompleteRunFile(RunFilePath(folder, run.run), options.frames)) toDo.push_back(run);
  const std::size_t skipped = mine.size() - toDo.size();
  if (skipped > 0)
    std::fprintf(stderr, "vellorin-batch: %zu of %zu runs already complete in %s, skipped\n", skipped, mine.size(),
                 folder.c_str());

  const QString started = NowIso();
  const std::string recordPath = ProcessRecordPath(folder, shard);
  auto writeRecord = [&](std::size_t done, const QString& finished) {
    return WriteJsonObject(recordPath, QJsonObject{{"grid", GridJson(options, inputs, runs)},
                                                   {"process", ProcessJson(options, shard, shardSource, done, skipped,
                                                                           started, finished)}});
  };
  if (const std::string error = writeRecord(0, {}); !error.empty()) return Fail(error);

  const std::string error = RunSweep(toDo, options.jobs, options.frames, [&](const RunSpec& run, const auto& frameDone) {
    RunRecord record;
    RunOne(run, options, inputs, true, frameDone, record);
    return output::WriteWhole(RunFilePath(folder, run.run), FramesHeader() + FrameRows(record.parameters, record.frames));
  });
  if (!error.empty()) return Fail(error);
  if (const std::string recordError = writeRecord(toDo.size(), NowIso()); !recordError.empty()) return Fail(recordError);
  // A whole grid in one folder is joined at once; shards wait for `merge`.
  if (!shard)
    if (const std::string mergeError = MergeExperiment({folder}, folder); !mergeError.empty()) return Fail(mergeError);
  return 0;
}

int Merge(const MergeOptions& merge) {
  const std::string error = MergeExperiment(merge.folders, merge.outDir);
  return error.empty() ? 0 : Fail(error);
}

// Qt complains on standard error when XDG_RUNTIME_DIR is unset (as for root in a plain
// shell); point it at a private folder of this user's, created with the mode Qt expects.
void PrepareRuntimeFolder() {
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
  const std::string folder = "/tmp/runtime-" + std::to_string(getuid());
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0700) != 0) return;
  if (stat(folder.c_str(), &info) == 0 && info.st_uid == getuid() && (info.st_mode & 0777) == 0700)
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// The runner speaks in single lines of its own; Qt's and its libraries' chatter
// (font and PNG warnings) would break that.
void QuietQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

int Run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const ParseResult parsed = ParseBatchOptions(arguments);
  if (!parsed.message.empty()) {
    const std::string error = output::WriteWhole("-", parsed.message);
    return error.empty() ? 0 : Fail(error);
  }
  if (parsed.merge) return Merge(*parsed.merge);
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const BatchOptions& options = *parsed.options;

  RunInputs inputs;
  if (const std::string error = LoadInputs(options, inputs); !error.empty()) return Fail(error);
  const std::vector<RunSpec> runs = BuildRunList(options);
  return options.outDir.empty() ? RunWithNamedFiles(options, inputs, runs) : RunIntoFolder(options, inputs, runs);
}

}  // namespace

int main(int argc, char** argv) {
  // Charts need fonts, which need a GUI application; no window is ever shown.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  PrepareRuntimeFolder();
  qInstallMessageHandler(QuietQtMessages);
  try {
    QGuiApplication app(argc, argv);
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}
