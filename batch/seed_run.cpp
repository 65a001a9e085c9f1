/*
 * Runs one seed headless and turns it into up to three files: a picture of the final world, a CSV
 * with a row per frame, and a chart. RunSeedAndWrite gathers a FrameRecord per frame in the
 * RunHeadless callback, fills the summary, then writes the files in that order, stopping at the
 * first error. SummaryCsv puts such summaries into one table. Both CSV writers take their measure
 * columns from analysis::MeasureColumns, so headers and rows stay in step.
 */
#include "batch/seed_run.h"

#include <QString>

#include "analysis/measure_columns.h"
#include "batch/headless_run.h"
#include "output/chart.h"
#include "output/whole_file.h"
#include "output/world_image.h"

namespace vellorin::batch {

namespace {

// Only a sweep derives the path from the seed; a single run writes to exactly the path given.
std::string PathFor(const BatchOptions& options, const std::string& path, std::uint32_t seed) {
  return options.IsSweep() ? PathForSeed(path, seed) : path;
}

bool IsLikeShare(const analysis::MeasureColumn& column) { return std::string_view(column.name) == "like_share"; }

}  // namespace

std::string StatsCsv(const std::vector<FrameRecord>& frames) {
  std::string csv = "frame,moves";
  for (const auto& column : analysis::MeasureColumns()) csv += std::string(",") + column.name;
  csv += '\n';
  for (const FrameRecord& r : frames) {
    csv += std::to_string(r.frame) + "," + std::to_string(r.moves);
    for (const auto& column : analysis::MeasureColumns()) {
      csv += ',';
      csv += analysis::FormatValue(column, r.measures);
    }
    csv += '\n';
  }
  return csv;
}

std::string SummaryCsv(const std::vector<SeedSummary>& summaries) {
  const auto& columns = analysis::MeasureColumns();
  std::string csv = "seed,frames,final_like_share,total_moves";
  for (const auto& column : columns)
    if (!IsLikeShare(column)) csv += std::string(",final_") + column.name;
  csv += '\n';
  for (const SeedSummary& s : summaries) {
    // The first column goes under final_like_share, so like_share must stay at the front of
    // MeasureColumns; the loop below skips it by name so that it is not written twice.
    csv += std::to_string(s.seed) + "," + std::to_string(s.frames) + "," +
           analysis::FormatValue(columns.front(), s.final) + "," + std::to_string(s.totalMoves);
    for (const auto& column : columns) {
      if (IsLikeShare(column)) continue;
      csv += ',';
      csv += analysis::FormatValue(column, s.final);
    }
    csv += '\n';
  }
  return csv;
}

std::vector<std::string> OutputPathsForSeed(const BatchOptions& options, std::uint32_t seed) {
  std::vector<std::string> paths;
  // The same test and the same PathFor as in RunSeedAndWrite: an output added there must be listed
  // here too.
  for (const std::string& path : {options.imagePath, options.statsPath, options.plotPath})
    if (!path.empty()) paths.push_back(PathFor(options, path, seed));
  return paths;
}

std::string RunSeedAndWrite(std::uint32_t seed, const BatchOptions& options, const ThresholdGrid* map,
                            const std::function<void()>& frameDone, SeedSummary& summary) {
  Simulation sim;
  if (map) sim.ThresholdMap = *map;
  const analysis::MeasureSettings measuring{options.threshold, map, options.blockSide};
  // When only the picture is wanted, the cost of measuring every frame is saved.
  const bool measureFrames = !options.statsPath.empty() || !options.plotPath.empty();
  std::vector<FrameRecord> frames;
  std::uint64_t movesBefore = 0;
  RunHeadless(sim, {seed, options.frames, options.threshold, map != nullptr, options.runSeed},
              [&](const Simulation& s, int frame) {
    // MovesMade is a running total, so a frame's own moves are the difference: totals of 120 and
    // then 200 give 120 and 80.
    if (measureFrames) frames.push_back({frame, s.MovesMade - movesBefore, analysis::Measure(s.World, measuring)});
    movesBefore = s.MovesMade;
    if (frameDone) frameDone();
  });
  // The last record already measures the final world, so it is reused; the world is measured here
  // only if no frame was recorded. Being set before the writes, the summary is filled even when
  // one of them fails.
  summary = {seed, options.frames, sim.MovesMade,
             frames.empty() ? analysis::Measure(sim.World, measuring) : frames.back().measures};

  auto pathFor = [&](const std::string& path) { return PathFor(options, path, seed); };
  if (!options.imagePath.empty())
    if (std::string error = output::SaveImageWhole(output::WorldImage(sim.World), pathFor(options.imagePath));
        !error.empty())
      return error;
  if (!options.statsPath.empty())
    if (std::string error = output::WriteWhole(pathFor(options.statsPath), StatsCsv(frames)); !error.empty())
      return error;
  if (!options.plotPath.empty()) {
    const QString title = QString("Vellorin: seed %1, threshold %2")
                              .arg(seed)
                              .arg(map ? QString("from the map") : QString::number(options.threshold));
    std::vector<output::ChartFrame> chart;
    for (const FrameRecord& r : frames)
      chart.push_back({r.frame, r.measures.likeShare, r.measures.unhappyShare, r.moves});
    if (std::string error = output::SaveImageWhole(output::DrawChart(chart, title), pathFor(options.plotPath));
        !error.empty())
      return error;
  }
  return {};
}

}  // namespace vellorin::batch
