#include "batch/batch_options.h"

#include <QCommandLineParser>

namespace vellorin::batch {

namespace {

std::optional<long long> ParseWhole(const QString& text, long long low, long long high) {
  bool ok = false;
  const long long value = text.toLongLong(&ok, 10);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

ParseResult ParseBatchOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Runs the Vellorin segregation model without a window and writes the world it ends with.\n"
      "Example: vellorin-batch --seed 42 --frames 200 --threshold 3 --image world.png");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption seed("seed", "Clock reading S (0..4294967295) that seeds both the fill and the run.", "S");
  const QCommandLineOption frames("frames", "Frames of 250,000 trials to run, 1..999 (default 999).", "N", "999");
  const QCommandLineOption threshold("threshold", "Like neighbours a destination needs, 0..7 (default 0).", "T", "0");
  const QCommandLineOption image("image", "Write the final world as a 500 x 500 PNG here.", "OUT.png");
  parser.addOptions({help, seed, frames, threshold, image});

  ParseResult result;
  if (!parser.parse(arguments)) {
    result.error = parser.errorText();
    return result;
  }
  if (parser.isSet(help)) {
    result.message = parser.helpText();
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    result.error = "unexpected argument: " + parser.positionalArguments().first();
    return result;
  }

  BatchOptions options;
  if (!parser.isSet(seed)) {
    result.error = "missing --seed S";
    return result;
  }
  const auto seedValue = ParseWhole(parser.value(seed), 0, 4294967295LL);
  if (!seedValue) {
    result.error = "--seed must be a whole number from 0 to 4294967295, not '" + parser.value(seed) + "'";
    return result;
  }
  options.seeds.push_back(static_cast<std::uint32_t>(*seedValue));

  const auto frameCount = ParseWhole(parser.value(frames), 1, 999);
  if (!frameCount) {
    result.error = "--frames must be a whole number from 1 to 999, not '" + parser.value(frames) + "'";
    return result;
  }
  options.frames = static_cast<int>(*frameCount);

  const auto thresholdValue = ParseWhole(parser.value(threshold), 0, 7);
  if (!thresholdValue) {
    result.error = "--threshold must be a whole number from 0 to 7, not '" + parser.value(threshold) + "'";
    return result;
  }
  options.threshold = static_cast<int>(*thresholdValue);

  options.imagePath = parser.value(image);
  if (options.imagePath.isEmpty()) {
    result.error = "nothing to write: give --image OUT.png";
    return result;
  }
  result.options = options;
  return result;
}

}  // namespace vellorin::batch
