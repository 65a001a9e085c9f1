// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_checkpoint.h"

#include <cstring>

#include "experiments/json.h"
#include "experiments/manifest.h"
#include "experiments/run_file.h"

namespace vellorin::experiments {

namespace {

// Packs a run's state into one string of bytes and reads it back. The array bytes carry no marks
// of their own, so the counts in the JSON line are what tells cells, map, offsets and rows apart.
// Writing and reading must therefore keep the same order, and a change to the layout has to be
// made in both.
constexpr std::string_view FirstLine = "vellorin run checkpoint 1\n";

// Copies the elements as they lie in memory, so T must be trivially copyable and the bytes follow
// this build's type sizes and byte order.
template <typename T>
void Append(std::string& bytes, const std::vector<T>& values) {
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

template <typename T>
bool Take(std::string_view& bytes, std::size_t count, std::vector<T>& values) {
  // Dividing avoids the overflow that count * sizeof(T) could have, and refuses a huge count
  // before resize allocates for it: 10 bytes hold 10 / 4 = 2 four-byte values, so a count of 3
  // fails.
  if (count > bytes.size() / sizeof(T)) return false;
  values.resize(count);
  if (count > 0) std::memcpy(values.data(), bytes.data(), count * sizeof(T));  // an empty vector's data may be null
  bytes.remove_prefix(count * sizeof(T));
  return true;
}

}  // namespace

std::string CheckpointFileName(std::size_t run) {
  std::string name = RunFileName(run);
  // The last four characters are ".csv": run 7 gives run-000007.csv, then run-000007.checkpoint.
  return name.replace(name.size() - 4, 4, ".checkpoint");
}

std::string CheckpointBytes(const RunState& state, const std::array<std::uint8_t, 32>& grid, std::size_t run) {
  const WorldCheckpoint& world = state.world;
  // The sizes count elements for the three arrays but bytes for the rows; random is written as
  // decimal text, which CheckpointOf reads with stoull.
  const Json numbers{{"grid_sha256", HexOf(grid)},        {"run", run},
                     {"frame", state.frame},              {"total_moves", state.totalMoves},
                     {"moves_since_row", state.movesSinceRow}, {"settings", world.settings},
                     {"map_on", world.mapOn},             {"random", std::to_string(world.random)},
                     {"cells", world.cells.size()},       {"map", world.map.size()},
                     {"offsets", world.offsets.size()},   {"rows", state.rows.size()}};
  std::string bytes(FirstLine);
  bytes += numbers.dump() + '\n';
  Append(bytes, world.cells);
  Append(bytes, world.map);
  Append(bytes, world.offsets);
  return bytes + state.rows;
}

std::optional<RunState> CheckpointOf(std::string_view bytes, const std::array<std::uint8_t, 32>& grid, std::size_t run,
                                     std::string& why) {
  auto fail = [&why](const char* reason) -> std::optional<RunState> {
    why = reason;
    return std::nullopt;
  };
  if (bytes.substr(0, FirstLine.size()) != FirstLine) return fail("it is not a run's checkpoint");
  bytes.remove_prefix(FirstLine.size());
  // The dump is a single line, with line breaks inside strings escaped, so the first '\n' ends it.
  const std::size_t end = bytes.find('\n');
  const std::optional<Json> numbers = end == std::string_view::npos ? std::nullopt : ParseJsonObject(std::string(bytes.substr(0, end)));
  if (!numbers) return fail("its numbers do not read");
  bytes.remove_prefix(end + 1);
  if (Field(*numbers, "grid_sha256") != HexOf(grid)) return fail("it is another grid's");
  if (Field(*numbers, "run") != run) return fail("it is another run's");
  RunState state;
  try {
    state.frame = Field(*numbers, "frame").get<int>();
    state.totalMoves = Field(*numbers, "total_moves").get<std::uint64_t>();
    state.movesSinceRow = Field(*numbers, "moves_since_row").get<std::uint64_t>();
    state.world.settings = Field(*numbers, "settings").get<std::vector<std::string>>();
    state.world.mapOn = Field(*numbers, "map_on").get<bool>();
    state.world.random = std::stoull(Field(*numbers, "random").get<std::string>());
    // Each Take moves bytes past what it read, so whatever is left after the third is the rows; a
    // surplus fails here as a shortage does.
    if (!Take(bytes, Field(*numbers, "cells").get<std::size_t>(), state.world.cells) ||
        !Take(bytes, Field(*numbers, "map").get<std::size_t>(), state.world.map) ||
        !Take(bytes, Field(*numbers, "offsets").get<std::size_t>(), state.world.offsets) ||
        bytes.size() != Field(*numbers, "rows").get<std::size_t>())
      return fail("it is cut short");
  } catch (const std::exception&) {
    // A value of the wrong type makes get throw, as text without digits does stoull.
    return fail("its numbers do not read");
  }
  state.rows = std::string(bytes);
  return state;
}

}  // namespace vellorin::experiments
