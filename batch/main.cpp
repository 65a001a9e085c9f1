#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/sweep.h"
#include "bitmap/bitmap_operations.h"
#include "output/whole_file.h"

using namespace vellorin;

namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "vellorin-batch: %s\n", line.c_str());
  return 2;
}

// Every output, of every seed, must be writable and distinct: find out before frame 1.
std::string CheckOutputs(const batch::BatchOptions& options) {
  std::vector<std::string> paths;
  for (std::uint32_t seed : options.seeds)
    for (const std::string& path : batch::OutputPathsForSeed(options, seed)) paths.push_back(path);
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
  const batch::ParseResult parsed = batch::ParseBatchOptions(arguments);
  if (!parsed.message.empty()) {
    const std::string error = output::WriteWhole("-", parsed.message);
    return error.empty() ? 0 : Fail(error);
  }
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const batch::BatchOptions& options = *parsed.options;
  if (const std::string error = CheckOutputs(options); !error.empty()) return Fail(error);

  std::optional<ThresholdGrid> map;
  if (!options.mapPath.empty()) {
    try {
      LoadedBitmap bitmap;
      bitmap.LoadFromNativePath(options.mapPath);
      map.emplace();
      BMPtoArray(bitmap, *map);
    } catch (const BitmapError& error) {
      return Fail(options.mapPath + ": " + error.what());
    }
  }

  const batch::SweepOutcome outcome = batch::RunSweep(options, map ? &*map : nullptr);
  if (!outcome.error.empty()) return Fail(outcome.error);
  const std::string summary = batch::SummaryCsv(outcome.summaries);
  const std::string summaryPath =
      !options.summaryPath.empty() ? options.summaryPath : options.IsSweep() ? "-" : std::string();
  if (!summaryPath.empty())
    if (const std::string error = output::WriteWhole(summaryPath, summary); !error.empty()) return Fail(error);
  return 0;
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
