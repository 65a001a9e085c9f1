#include <QCoreApplication>
#include <cstdio>

#include "batch/batch_options.h"
#include "batch/headless_run.h"
#include "batch/world_image.h"

using namespace vellorin;

namespace {

int Fail(const QString& line) {
  std::fprintf(stderr, "vellorin-batch: %s\n", qUtf8Printable(line));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const batch::ParseResult parsed = batch::ParseBatchOptions(app.arguments());
  if (!parsed.message.isEmpty()) {
    std::fputs(qUtf8Printable(parsed.message), stdout);
    return 0;
  }
  if (!parsed.options) return Fail(parsed.error + " (see --help)");
  const batch::BatchOptions& options = *parsed.options;

  Simulation sim;
  batch::RunHeadless(sim, {options.seeds.front(), options.frames, options.threshold, false});
  const QString error = batch::SaveImageWhole(batch::WorldImage(sim.World), options.imagePath);
  if (!error.isEmpty()) return Fail(error);
  return 0;
}
