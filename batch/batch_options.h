#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellorin::batch {

// Paths are kept as the command line gave them, byte for byte, whatever their encoding.
struct BatchOptions {
  std::vector<std::uint32_t> seeds;  // one run per seed: the clock's reading for Fill World and Run
  std::optional<std::uint32_t> runSeed;  // Run's reading, when it differs (a single run only)
  int frames = 999;
  int threshold = 0;
  int jobs = 1;             // runs at once
  int blockSide = 10;       // block side for Theil's H and dissimilarity
  std::string mapPath;      // a bitmap whose red channel becomes the threshold map
  std::string imagePath;    // final world, PNG
  std::string statsPath;    // one CSV row per frame; "-" is standard output
  std::string plotPath;     // chart of the per-frame measures, PNG
  std::string summaryPath;  // one CSV row per seed; "-" is standard output, as is a sweep's by default

  bool IsSweep() const { return seeds.size() > 1; }
};

// Either options to run with, or a one-line reason they are wrong (exit status 2), or
// a text to print before exiting 0 (help).
struct ParseResult {
  std::optional<BatchOptions> options;
  std::string error;
  std::string message;
};

// The arguments after the program's name.
ParseResult ParseBatchOptions(const std::vector<std::string>& arguments);

// "1,4,10-20" -> the seeds in order; nullopt when malformed or over `limit` seeds.
std::optional<std::vector<std::uint32_t>> ParseSeedList(const std::string& text, std::size_t limit);

// The path a sweep writes for one seed: world.png -> world-seed42.png.
std::string PathForSeed(const std::string& path, std::uint32_t seed);

}  // namespace vellorin::batch
