#include "batch/run_one.h"

#include <QString>

#include "batch/headless_run.h"
#include "output/chart.h"
#include "output/whole_file.h"
#include "output/world_image.h"

namespace vellorin::batch {

using namespace vellorin::output;

void RunOne(const RunSpec& spec, const BatchOptions& options, const RunInputs& inputs, bool measureFrames,
            const std::function<void()>& frameDone, RunRecord& record) {
  const std::vector<LoadedMap>& maps = inputs.maps;
  record.spec = spec;
  record.parameters = ParameterFields(spec, spec.map ? &maps[std::size_t(*spec.map)] : nullptr);
  record.frames.clear();
  Simulation& sim = record.sim;
  const ThresholdGrid* map = spec.map ? &maps[std::size_t(*spec.map)].grid : nullptr;
  if (map) sim.ThresholdMap = *map;
  const analysis::MeasureSettings measuring{spec.threshold, map, options.blockSide};
  std::uint64_t movesBefore = 0;
  const FrameObserver afterFrame = [&](const Simulation& s, int frame) {
    if (measureFrames) record.frames.push_back({frame, s.MovesMade - movesBefore, analysis::Measure(s.World, measuring)});
    movesBefore = s.MovesMade;
    if (frameDone) frameDone();
  };
  if (inputs.world) {
    sim.World = *inputs.world;
    RunWithoutWindow(sim, {spec.runSeed, options.frames, spec.threshold, map != nullptr}, afterFrame);
  } else {
    RunHeadless(sim, {spec.seed, options.frames, spec.threshold, map != nullptr, spec.runSeed}, afterFrame);
  }
  const analysis::Measures final =
      record.frames.empty() ? analysis::Measure(sim.World, measuring) : record.frames.back().measures;
  record.summaryRow = SummaryRow(record.parameters, options.frames, sim.MovesMade, final);
}

std::vector<std::string> NamedOutputPaths(const BatchOptions& options, const RunSpec& spec) {
  std::vector<std::string> paths;
  for (const std::string& path : {options.imagePath, options.statsPath, options.plotPath})
    if (!path.empty()) paths.push_back(PathForRun(path, options, spec));
  return paths;
}

std::string WriteNamedOutputs(const BatchOptions& options, const RunRecord& record) {
  auto pathFor = [&](const std::string& path) { return PathForRun(path, options, record.spec); };
  if (!options.imagePath.empty())
    if (std::string error = output::SaveImageWhole(output::WorldImage(record.sim.World), pathFor(options.imagePath));
        !error.empty())
      return error;
  if (!options.statsPath.empty())
    if (std::string error =
            output::WriteWhole(pathFor(options.statsPath), FramesHeader() + FrameRows(record.parameters, record.frames));
        !error.empty())
      return error;
  if (!options.plotPath.empty()) {
    const QString title = QString("Vellorin: seed %1, %2")
                              .arg(record.spec.seed)
                              .arg(record.spec.map ? QString("threshold map %1").arg(*record.spec.map + 1)
                                                   : QString("threshold %1").arg(record.spec.threshold));
    std::vector<output::ChartFrame> chart;
    for (const FrameRecord& r : record.frames)
      chart.push_back({r.frame, r.measures.likeShare, r.measures.unhappyShare, r.moves});
    if (std::string error = output::SaveImageWhole(output::DrawChart(chart, title), pathFor(options.plotPath));
        !error.empty())
      return error;
  }
  return {};
}

}  // namespace vellorin::batch
