#pragma once

#include <QString>
#include <string>
#include <cstdint>
#include <functional>
#include <vector>

#include "batch/batch_options.h"
#include "batch/segregation_stats.h"
#include "core/world_grid.h"

namespace vellorin::batch {

struct FrameRecord {
  int frame = 0;
  std::uint64_t moves = 0;  // moves made during this frame
  SegregationStats stats;
};

struct SeedSummary {
  std::uint32_t seed = 0;
  int frames = 0;
  double finalLikeShare = 0;
  std::uint64_t totalMoves = 0;
};

// One seed's run with its outputs written (each file whole or not at all). `map` is the
// threshold map to run with the bitmap rule, or null. Returns the reason on failure.
std::string RunSeedAndWrite(std::uint32_t seed, const BatchOptions& options, const ThresholdGrid* map,
                        const std::function<void()>& frameDone, SeedSummary& summary);

// The per-frame measures as CSV text, header first.
QString StatsCsv(const std::vector<FrameRecord>& frames);
QString SummaryCsv(const std::vector<SeedSummary>& summaries);

// The paths one seed's run writes to (a sweep gives each seed its own).
std::vector<std::string> OutputPathsForSeed(const BatchOptions& options, std::uint32_t seed);

}  // namespace vellorin::batch
