#include "batch/seed_run.h"

#include "batch/headless_run.h"
#include "output/chart.h"
#include "output/whole_file.h"
#include "output/world_image.h"

namespace vellorin::batch {

namespace {

QString Number(double value) { return QString::number(value, 'f', 6); }

std::string PathFor(const BatchOptions& options, const std::string& path, std::uint32_t seed) {
  return options.IsSweep() ? PathForSeed(path, seed) : path;
}

}  // namespace

QString StatsCsv(const std::vector<FrameRecord>& frames) {
  QString csv = "frame,moves,like_share,like_share_group1,like_share_group2,like_share_group3,"
                "group1_in_red_quadrant\n";
  for (const FrameRecord& r : frames)
    csv += QString("%1,%2,%3,%4,%5,%6,%7\n")
               .arg(r.frame)
               .arg(r.moves)
               .arg(Number(r.stats.likeShare), Number(r.stats.likeShareOfGroup[1]),
                    Number(r.stats.likeShareOfGroup[2]), Number(r.stats.likeShareOfGroup[3]),
                    Number(r.stats.groupOneInRedQuadrant));
  return csv;
}

QString SummaryCsv(const std::vector<SeedSummary>& summaries) {
  QString csv = "seed,frames,final_like_share,total_moves\n";
  for (const SeedSummary& s : summaries)
    csv += QString("%1,%2,%3,%4\n").arg(s.seed).arg(s.frames).arg(Number(s.finalLikeShare)).arg(s.totalMoves);
  return csv;
}

std::vector<std::string> OutputPathsForSeed(const BatchOptions& options, std::uint32_t seed) {
  std::vector<std::string> paths;
  for (const std::string& path : {options.imagePath, options.statsPath, options.plotPath})
    if (!path.empty()) paths.push_back(PathFor(options, path, seed));
  return paths;
}

std::string RunSeedAndWrite(std::uint32_t seed, const BatchOptions& options, const ThresholdGrid* map,
                        const std::function<void()>& frameDone, SeedSummary& summary) {
  Simulation sim;
  if (map) sim.ThresholdMap = *map;
  const bool measureFrames = !options.statsPath.empty() || !options.plotPath.empty();
  std::vector<FrameRecord> frames;
  std::uint64_t movesBefore = 0;
  RunHeadless(sim, {seed, options.frames, options.threshold, map != nullptr},
              [&](const Simulation& s, int frame) {
                if (measureFrames) frames.push_back({frame, s.MovesMade - movesBefore, MeasureSegregation(s.World)});
                movesBefore = s.MovesMade;
                if (frameDone) frameDone();
              });
  summary = {seed, options.frames, MeasureSegregation(sim.World).likeShare, sim.MovesMade};

  auto pathFor = [&](const std::string& path) { return PathFor(options, path, seed); };
  if (!options.imagePath.empty())
    if (std::string error = output::SaveImageWhole(output::WorldImage(sim.World), pathFor(options.imagePath));
        !error.empty())
      return error;
  if (!options.statsPath.empty())
    if (std::string error = output::WriteWhole(pathFor(options.statsPath), StatsCsv(frames).toStdString()); !error.empty())
      return error;
  if (!options.plotPath.empty()) {
    const QString title = QString("Vellorin: seed %1, threshold %2")
                              .arg(seed)
                              .arg(map ? QString("from the map") : QString::number(options.threshold));
    std::vector<output::ChartFrame> chart;
    for (const FrameRecord& r : frames) chart.push_back({r.frame, r.stats.likeShare, 0.0, r.moves});
    if (std::string error = output::SaveImageWhole(output::DrawChart(chart, title), pathFor(options.plotPath));
        !error.empty())
      return error;
  }
  return {};
}

}  // namespace vellorin::batch
