// SPDX-License-Identifier: Apache-2.0
#pragma once

// A run's checkpoint in an experiment folder (checkpoints/run-NNNNNN.checkpoint, with
// --checkpoint-every N): its world after a frame with everything the next frames depend on,
// its table's rows so far and its moves, so that a resumed run goes on from there and its
// run file comes out byte for byte as one made in one go. The file names the grid (its
// grid.json's digest) and the run: another grid's or run's is never taken up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/world_checkpoint.h"

namespace vellorin::experiments {

inline constexpr const char* CheckpointsFolder = "checkpoints";

struct RunState {
  int frame = 0;                      // frames run
  std::uint64_t totalMoves = 0;       // moves in all of them
  std::uint64_t movesSinceRow = 0;    // moves since the table's last row
  WorldCheckpoint world;
  std::string rows;                   // the table's rows so far, as written
};

std::string CheckpointFileName(std::size_t run);

// The file's bytes: a first line, a JSON line of the numbers, then the world's bytes and the rows.
std::string CheckpointBytes(const RunState& state, const std::array<std::uint8_t, 32>& grid, std::size_t run);
// The state a file holds, when it is this grid's checkpoint of this run; otherwise nullopt
// and why.
std::optional<RunState> CheckpointOf(std::string_view bytes, const std::array<std::uint8_t, 32>& grid, std::size_t run,
                                     std::string& why);

}  // namespace vellorin::experiments
