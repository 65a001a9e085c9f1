#include "batch/batch_options.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <thread>

namespace vellorin::batch {

namespace {

constexpr std::size_t MaxSeeds = 100'000;

std::optional<long long> ParseWhole(const QString& text, long long low, long long high) {
  bool ok = false;
  const long long value = text.toLongLong(&ok, 10);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

const char* const Description =
    "Runs the Vellorin segregation model without a window: Fill World, then Run, with the\n"
    "clock reading the seed, Render Each Change off, for the given number of frames.\n"
    "\n"
    "Examples:\n"
    "  vellorin-batch --seed 42 --frames 200 --threshold 3 --image world.png --plot chart.png\n"
    "  vellorin-batch --seeds 1-16 --frames 100 --threshold 3 --stats run.csv --summary sweep.csv";

}  // namespace

std::optional<std::vector<std::uint32_t>> ParseSeedList(const QString& text, std::size_t limit) {
  std::vector<std::uint32_t> seeds;
  for (const QString& item : text.split(',')) {
    const QStringList bounds = item.split('-');
    if (bounds.size() > 2) return std::nullopt;
    const auto first = ParseWhole(bounds.front().trimmed(), 0, 4294967295LL);
    const auto last = ParseWhole(bounds.back().trimmed(), 0, 4294967295LL);
    if (!first || !last || *last < *first) return std::nullopt;
    if (std::size_t(*last - *first) >= limit - seeds.size()) return std::nullopt;
    for (long long seed = *first; seed <= *last; ++seed) seeds.push_back(std::uint32_t(seed));
  }
  return seeds;
}

QString PathForSeed(const QString& path, std::uint32_t seed) {
  const QFileInfo info(path);
  const QString suffix = info.completeSuffix().isEmpty() ? QString() : "." + info.completeSuffix();
  const QString stem = path.left(path.size() - suffix.size());
  return stem + "-seed" + QString::number(seed) + suffix;
}

ParseResult ParseBatchOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(Description);
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption seed("seed", "Clock reading S (0..4294967295) that seeds both the fill and the run.", "S");
  const QCommandLineOption seeds("seeds", "Run once per seed, in parallel: a list such as 1-8 or 3,7,20-25.", "LIST");
  const QCommandLineOption frames("frames", "Frames of 250,000 trials to run, 1..999 (default 999).", "N", "999");
  const QCommandLineOption threshold("threshold", "Like neighbours a destination needs, 0..7 (default 0).", "T", "0");
  const QCommandLineOption map("map", "Turn this bitmap's red channel into the threshold map and run with the bitmap rule on.", "FILE.bmp");
  const QCommandLineOption image("image", "Write the final world as a 500 x 500 PNG.", "OUT.png");
  const QCommandLineOption stats("stats", "Write one CSV row of measures per frame.", "OUT.csv");
  const QCommandLineOption plot("plot", "Draw the per-frame measures as a chart (PNG).", "OUT.png");
  const QCommandLineOption summary("summary", "Write one CSV row per seed (a sweep prints it otherwise).", "OUT.csv");
  const QCommandLineOption jobs("jobs", "Runs at once (default: one per processor).", "N");
  parser.addOptions({help, seed, seeds, frames, threshold, map, image, stats, plot, summary, jobs});

  ParseResult result;
  auto fail = [&result](const QString& why) {
    result.error = why;
    return result;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(help)) {
    result.message = parser.helpText();
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) return fail("unexpected argument: " + parser.positionalArguments().first());

  BatchOptions options;
  if (parser.isSet(seed) == parser.isSet(seeds)) return fail("give either --seed S or --seeds LIST");
  if (parser.isSet(seed)) {
    const auto value = ParseWhole(parser.value(seed), 0, 4294967295LL);
    if (!value) return fail("--seed must be a whole number from 0 to 4294967295, not '" + parser.value(seed) + "'");
    options.seeds = {std::uint32_t(*value)};
  } else {
    const auto list = ParseSeedList(parser.value(seeds), MaxSeeds);
    if (!list)
      return fail("--seeds must be seeds 0..4294967295 or ranges A-B, separated by commas, at most " +
                  QString::number(MaxSeeds) + " in all, not '" + parser.value(seeds) + "'");
    options.seeds = *list;
  }

  const auto frameCount = ParseWhole(parser.value(frames), 1, 999);
  if (!frameCount) return fail("--frames must be a whole number from 1 to 999, not '" + parser.value(frames) + "'");
  options.frames = int(*frameCount);

  const auto thresholdValue = ParseWhole(parser.value(threshold), 0, 7);
  if (!thresholdValue) return fail("--threshold must be a whole number from 0 to 7, not '" + parser.value(threshold) + "'");
  options.threshold = int(*thresholdValue);

  const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
  options.jobs = processors;
  if (parser.isSet(jobs)) {
    const auto value = ParseWhole(parser.value(jobs), 1, 256);
    if (!value) return fail("--jobs must be a whole number from 1 to 256, not '" + parser.value(jobs) + "'");
    options.jobs = int(*value);
  }

  options.mapPath = parser.value(map);
  options.imagePath = parser.value(image);
  options.statsPath = parser.value(stats);
  options.plotPath = parser.value(plot);
  options.summaryPath = parser.value(summary);
  const bool writesSomething = !options.imagePath.isEmpty() || !options.statsPath.isEmpty() ||
                               !options.plotPath.isEmpty() || !options.summaryPath.isEmpty();
  if (!writesSomething && !options.IsSweep())
    return fail("nothing to write: give --image, --stats, --plot or --summary");
  result.options = options;
  return result;
}

}  // namespace vellorin::batch
