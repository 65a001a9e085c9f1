#include "batch/seed_run.h"

#include <QSaveFile>

#include "batch/chart.h"
#include "batch/headless_run.h"
#include "batch/world_image.h"

namespace vellorin::batch {

namespace {

QString Number(double value) { return QString::number(value, 'f', 6); }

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

QString SaveTextWhole(const QString& text, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return "cannot write " + path + ": " + file.errorString();
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return "cannot write " + path + ": " + file.errorString();
  }
  if (!file.commit()) return "cannot write " + path + ": " + file.errorString();
  return {};
}

QString RunSeedAndWrite(std::uint32_t seed, const BatchOptions& options, const ThresholdGrid* map,
                        const std::function<void()>& frameDone, SeedSummary& summary) {
  Simulation sim;
  if (map) sim.ThresholdMap = *map;
  const bool measureFrames = !options.statsPath.isEmpty() || !options.plotPath.isEmpty();
  std::vector<FrameRecord> frames;
  std::uint64_t movesBefore = 0;
  RunHeadless(sim, {seed, options.frames, options.threshold, map != nullptr},
              [&](const Simulation& s, int frame) {
                if (measureFrames) frames.push_back({frame, s.MovesMade - movesBefore, MeasureSegregation(s.World)});
                movesBefore = s.MovesMade;
                if (frameDone) frameDone();
              });
  summary = {seed, options.frames, MeasureSegregation(sim.World).likeShare, sim.MovesMade};

  auto pathFor = [&](const QString& path) { return options.IsSweep() ? PathForSeed(path, seed) : path; };
  if (!options.imagePath.isEmpty())
    if (QString error = SaveImageWhole(WorldImage(sim.World), pathFor(options.imagePath)); !error.isEmpty())
      return error;
  if (!options.statsPath.isEmpty())
    if (QString error = SaveTextWhole(StatsCsv(frames), pathFor(options.statsPath)); !error.isEmpty())
      return error;
  if (!options.plotPath.isEmpty()) {
    const QString title = QString("Vellorin: seed %1, threshold %2")
                              .arg(seed)
                              .arg(map ? QString("from the map") : QString::number(options.threshold));
    if (QString error = SaveImageWhole(DrawChart(frames, title), pathFor(options.plotPath)); !error.isEmpty())
      return error;
  }
  return {};
}

}  // namespace vellorin::batch
