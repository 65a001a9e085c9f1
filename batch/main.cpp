#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_options.h"
#include "batch/sweep.h"
#include "bitmap/bitmap_operations.h"

using namespace vellorin;

namespace {

int Fail(const QString& line) {
  std::fprintf(stderr, "vellorin-batch: %s\n", qUtf8Printable(line));
  return 2;
}

// Every output must land in an existing, writable folder: find out before running.
QString CheckOutputFolders(const batch::BatchOptions& options) {
  for (const QString& path : {options.imagePath, options.statsPath, options.plotPath, options.summaryPath}) {
    if (path.isEmpty()) continue;
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir()) return "cannot write " + path + ": no such folder " + folder.filePath();
    if (!folder.isWritable()) return "cannot write " + path + ": the folder is not writable";
    if (QFileInfo(path).isDir()) return "cannot write " + path + ": it is a folder";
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

}  // namespace

int main(int argc, char** argv) {
  // Charts need fonts, which need a GUI application; no window is ever shown.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  PrepareRuntimeFolder();
  QGuiApplication app(argc, argv);
  const batch::ParseResult parsed = batch::ParseBatchOptions(app.arguments());
  if (!parsed.message.isEmpty()) {
    std::fputs(qUtf8Printable(parsed.message), stdout);
    return 0;
  }
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const batch::BatchOptions& options = *parsed.options;
  if (const QString error = CheckOutputFolders(options); !error.isEmpty()) return Fail(error);

  std::optional<ThresholdGrid> map;
  if (!options.mapPath.isEmpty()) {
    try {
      LoadedBitmap bitmap;
      bitmap.LoadFromFile(options.mapPath);
      map.emplace();
      BMPtoArray(bitmap, *map);
    } catch (const BitmapError& error) {
      return Fail(options.mapPath + ": " + QString::fromUtf8(error.what()));
    }
  }

  const batch::SweepOutcome outcome = batch::RunSweep(options, map ? &*map : nullptr);
  if (!outcome.error.isEmpty()) return Fail(outcome.error);
  const QString summary = batch::SummaryCsv(outcome.summaries);
  if (!options.summaryPath.isEmpty()) {
    if (const QString error = batch::SaveTextWhole(summary, options.summaryPath); !error.isEmpty())
      return Fail(error);
  } else if (options.IsSweep()) {
    std::fputs(qUtf8Printable(summary), stdout);
  }
  return 0;
}
