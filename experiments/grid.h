// SPDX-License-Identifier: Apache-2.0
#pragma once

// A grid of runs as the product of its axes: stored once, a few hundred bytes however many
// runs it has, and each run's parameters computed from its number, so that no list of
// runs is ever built or written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "experiments/json.h"
#include "experiments/batch_options.h"
#include "output/result_tables.h"

namespace vellorin::experiments {

struct RunInputs;

struct GridAxes {
  int frames = 999;
  std::vector<std::uint32_t> seeds;                // outermost: a partial folder covers every combination
  bool seedsInnermost = false;                     // the order of folders made by earlier versions
  bool frameZero = true;                           // run files begin with the starting world's row
  std::optional<std::uint32_t> runSeed;            // Run's reading, when it differs (one seed only)
  std::vector<std::string> thresholds;             // every group's demand, one set of runs each; or
  std::vector<output::MapIdentity> maps;           // one set of runs per map; or neither
  std::optional<output::MapIdentity> world;        // the saved world that takes Fill World's place
  int blockSide = 10;
  Neighbourhood clusterNeighbourhood = Neighbourhood::Moore;  // which neighbours join a cluster
  int measureEvery = 1;                            // the tables keep every Nth frame (and the last)
  int equilibriumWindow = 0;                       // the summary's window_ means over the last K kept frames
  std::vector<int> blockSides;                     // more block sides for the block measures

  std::vector<std::pair<std::string, std::string>> reporters;  // a study's own measures: name, source

  output::TableShape Shape() const { return TableShapeOf(blockSides, equilibriumWindow, reporters); }
  output::MeasureChoice measures;                  // the measures they record; none chosen: all
  std::vector<std::pair<std::string, std::string>> model;  // settings given, by name, in the table's order
  std::vector<VaryAxis> vary;                      // outermost, the first given first
  Design design;                                   // when given, vary's axes are read point by point
  std::optional<Precision> seedsUntil;             // each combination's seeds until this precision
  std::vector<SettingChange> changes;              // during every run, in the order of their frames

  std::size_t RunCount() const;
  // The runs of one seed: every combination of varied settings (or design point) and map
  // (or threshold).
  std::size_t Combinations() const { return RunCount() / seeds.size(); }
  // Run `run` as its seed's place in `seeds` and its combination, 0-based.
  std::size_t SeedIndexOf(std::size_t run) const;
  std::size_t CombinationOf(std::size_t run) const;
  // The run of that seed and combination.
  std::size_t RunOf(std::size_t seedIndex, std::size_t combination) const;
  // Run `run`, 1..RunCount(): seeds outermost, then varied settings (or a design's points),
  // then maps (or thresholds), each in the order given.
  output::RunSpec RunAt(std::size_t run) const;
  // Empty when every run of the grid has settings that make a model; otherwise the reason.
  std::string CheckModels() const;
  // Calls `visit` with each model of the grid (each combination of varied values and
  // thresholds) until it returns a reason; returns that, naming the combination.
  std::string ForEachModel(const std::function<std::string(const ModelSettings&)>& visit) const;
  // The run's parameter fields as the tables write them.
  std::string ParameterFieldsOf(const output::RunSpec& run) const;
  // The same with the settings in force during frame `frame` (after the grid's changes).
  std::string ParameterFieldsDuring(const output::RunSpec& run, int frame) const;

  // One grid is another when it runs the same runs: its settings compare by their values,
  // not by how they were written (--density 0.75, the default, is no setting given at all).
  bool operator==(const GridAxes& other) const;
};

GridAxes AxesOf(const BatchOptions& options, const RunInputs& inputs);

// Every model the options' grid would run makes a model: empty, or the reason.
std::string CheckModels(const BatchOptions& options);

// The grid as metadata.json and the records write it.
Json GridJson(const GridAxes& grid);

// A grid read back from a record, every value checked (types, ranges, run_count against
// the axes); nullopt and the reason when anything does not check out.
std::optional<GridAxes> GridFromJson(const Json& json, std::string& why);

// Why a study's own measure may not be called `name` (a column's name: lowercase letters,
// digits and _, not one of the tables' own); empty when it may.
std::string ReporterNameProblem(const std::string& name);

// "1-5,8,10-12": consecutive seeds as ranges, in the order given.
std::string SeedListText(const std::vector<std::uint32_t>& seeds);

}  // namespace vellorin::experiments
