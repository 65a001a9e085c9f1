#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace vellorin::batch {

struct BatchOptions {
  std::vector<std::uint32_t> seeds;  // one run per seed
  int frames = 999;
  int threshold = 0;
  int jobs = 1;          // runs at once
  QString mapPath;       // a bitmap whose red channel becomes the threshold map
  QString imagePath;     // final world, PNG
  QString statsPath;     // one CSV row per frame
  QString plotPath;      // chart of the per-frame measures, PNG
  QString summaryPath;   // one CSV row per seed; standard output when empty for a sweep

  bool IsSweep() const { return seeds.size() > 1; }
};

// Either options to run with, or a one-line reason they are wrong (exit status 2), or
// a text to print before exiting 0 (help).
struct ParseResult {
  std::optional<BatchOptions> options;
  QString error;
  QString message;
};

ParseResult ParseBatchOptions(const QStringList& arguments);

// "1,4,10-20" -> the seeds in order; nullopt when malformed or over `limit` seeds.
std::optional<std::vector<std::uint32_t>> ParseSeedList(const QString& text, std::size_t limit);

// The path a sweep writes for one seed: world.png -> world-seed42.png.
QString PathForSeed(const QString& path, std::uint32_t seed);

}  // namespace vellorin::batch
