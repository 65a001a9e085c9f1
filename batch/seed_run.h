#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/measures.h"
#include "batch/batch_options.h"
#include "core/world_grid.h"

namespace vellorin::batch {

struct FrameRecord {
  int frame = 0;
  std::uint64_t moves = 0;  // moves made during this frame
  analysis::Measures measures;
};

struct SeedSummary {
  std::uint32_t seed = 0;
  int frames = 0;
  std::uint64_t totalMoves = 0;
  analysis::Measures final;  // of the world after the last frame
};

// One seed's run with its outputs written (each file whole or not at all). `map` is the
// threshold map to run with the bitmap rule, or null. Returns the reason on failure.
std::string RunSeedAndWrite(std::uint32_t seed, const BatchOptions& options, const ThresholdGrid* map,
                            const std::function<void()>& frameDone, SeedSummary& summary);

// The per-frame measures as CSV text, header first.
std::string StatsCsv(const std::vector<FrameRecord>& frames);
// One row per seed: seed, frames, final like share, total moves, then the other final measures.
std::string SummaryCsv(const std::vector<SeedSummary>& summaries);

// The paths one seed's run writes to (a sweep gives each seed its own).
std::vector<std::string> OutputPathsForSeed(const BatchOptions& options, std::uint32_t seed);

}  // namespace vellorin::batch
