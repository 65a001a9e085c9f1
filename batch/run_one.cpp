/*
 * Carries out one run and writes the files the user named for it. RunOne sets up the model, runs
 * its frames and leaves the final model, the measured frames and the summary row in the record.
 * WriteNamedOutputs then draws on that record, so it must come after RunOne, and with
 * measureFrames on if statistics or a chart are wanted.
 */
#include "batch/run_one.h"

#include <QString>

#include "analysis/model_measures.h"
#include "output/chart.h"
#include "output/whole_file.h"
#include "output/world_image.h"

namespace vellorin::batch {

using namespace vellorin::output;

void RunOne(const RunSpec& spec, const BatchOptions& options, const RunInputs& inputs, bool measureFrames,
            const std::function<void()>& frameDone, RunRecord& record) {
  const ModelSettings& settings = spec.settings;
  const LoadedMap* map = spec.map ? &inputs.maps[std::size_t(*spec.map)] : nullptr;
  record.spec = spec;
  record.parameters = ParameterFields(spec, map);
  // The record may have been used before; old frames would end up in this run's table and final
  // measures.
  record.frames.clear();
  Model& model = record.model.emplace(settings);
  if (map) model.SetThresholdMap(map->For(settings.width, settings.height));
  // Fill World at the fill seed's clock reading, or the saved world; then Run at the run seed's.
  if (inputs.world) {
    // The saved world is stored column by column: with height 100, cell (2, 3) is at index 203.
    for (int x = 0; x < settings.width; ++x)
      for (int y = 0; y < settings.height; ++y)
        model.SetCell(x, y, (*inputs.world)[std::size_t(x) * std::size_t(settings.height) + std::size_t(y)]);
  } else {
    model.Fill(spec.seed);
  }
  // Follows both branches, so a saved world gets the run seed just as a filled one does.
  model.Seed(spec.runSeed);
  const analysis::ModelMeasureSettings measuring{options.blockSide};
  std::uint64_t totalMoves = 0;
  record.framesRun = RunFrames(model, options.frames, settings.stopWhen, [&](int frame, std::uint64_t moves) {
    // Added up even when frames are not measured, because the summary row needs the total.
    totalMoves += moves;
    if (measureFrames) record.frames.push_back({frame, moves, analysis::MeasureModel(model, measuring)});
    if (frameDone) frameDone();
    return true;
  });
  // The last frame's measures are reused when kept; otherwise the model is measured once, in its
  // final state.
  const analysis::Measures final =
      record.frames.empty() ? analysis::MeasureModel(model, measuring) : record.frames.back().measures;
  record.summaryRow = SummaryRow(record.parameters, options.frames, record.framesRun, totalMoves, final);
}

// Uses PathForRun just as WriteNamedOutputs does, so the paths checked before the sweep are the
// ones written later.
std::vector<std::string> NamedOutputPaths(const BatchOptions& options, const RunSpec& spec) {
  std::vector<std::string> paths;
  for (const std::string& path : {options.imagePath, options.statsPath, options.plotPath})
    if (!path.empty()) paths.push_back(PathForRun(path, options, spec));
  return paths;
}

// Stops at the first failure and returns its message; files written before it stay in place.
std::string WriteNamedOutputs(const BatchOptions& options, const RunRecord& record) {
  auto pathFor = [&](const std::string& path) { return PathForRun(path, options, record.spec); };
  if (!options.imagePath.empty())
    if (std::string error = output::SaveImageWhole(output::WorldImageOf(*record.model), pathFor(options.imagePath));
        !error.empty())
      return error;
  if (!options.statsPath.empty())
    if (std::string error =
            output::WriteWhole(pathFor(options.statsPath), FramesHeader() + FrameRows(record.parameters, record.frames));
        !error.empty())
      return error;
  if (!options.plotPath.empty()) {
    // Maps are numbered from 1 in the title, so index 0 appears as "threshold map 1".
    const QString title = QString("Vellorin: seed %1, %2")
                              .arg(record.spec.seed)
                              .arg(record.spec.map ? QString("threshold map %1").arg(*record.spec.map + 1)
                                                   : QString("threshold %1").arg(QString::fromStdString(record.spec.threshold)));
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
