#pragma once

// A grid of runs as the product of its axes: stored once, a few hundred bytes however many
// runs it has, and each run's parameters computed from its number, so that no list of
// runs is ever built or written.
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/result_tables.h"

namespace vellorin::batch {

struct BatchOptions;
struct RunInputs;

struct GridAxes {
  int frames = 999;
  std::vector<std::uint32_t> seeds;                // innermost
  std::optional<std::uint32_t> runSeed;            // Run's reading, when it differs (one seed only)
  std::vector<int> thresholds;                     // outermost, when there are no maps
  std::vector<output::MapIdentity> maps;           // or outermost, one set of runs per map
  std::optional<output::MapIdentity> world;        // the saved world that takes Fill World's place
  int blockSide = 10;

  std::size_t RunCount() const { return seeds.size() * (maps.empty() ? thresholds.size() : maps.size()); }
  // Run `run`, 1..RunCount(): maps (or thresholds) outermost, seeds innermost.
  output::RunSpec RunAt(std::size_t run) const;
  // The run's parameter fields as the tables write them.
  std::string ParameterFieldsOf(const output::RunSpec& run) const;

  bool operator==(const GridAxes&) const = default;
};

GridAxes AxesOf(const BatchOptions& options, const RunInputs& inputs);

// The grid as metadata.json and the records write it.
QJsonObject GridJson(const GridAxes& grid);

// A grid read back from a record, every value checked (types, ranges, run_count against
// the axes); nullopt and the reason when anything does not check out.
std::optional<GridAxes> GridFromJson(const QJsonValue& json, std::string& why);

// "1-5,8,10-12": consecutive seeds as ranges, in the order given.
std::string SeedListText(const std::vector<std::uint32_t>& seeds);

}  // namespace vellorin::batch
