// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_one.h"

#include "output/run_chart.h"

#include "experiments/run_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "core/memory_budget.h"
#include "core/world_checkpoint.h"
#include "core/run_loop.h"
#include "experiments/interrupt.h"
#include "experiments/run_checkpoint.h"
#include "experiments/run_pictures.h"
#include "output/gif_animation.h"
#include "output/staged_folder.h"
#include "output/whole_file.h"
#include "output/world_png.h"

namespace vellorin::experiments {

using namespace vellorin::output;

namespace {

constexpr int AnimationDelayCentiseconds = 4;  // 25 pictures a second

// The world, column by column: 0 empty, 1..groups.
std::vector<std::uint8_t> StatesOf(const Model& model) {
  std::vector<std::uint8_t> states(std::size_t(model.Width()) * std::size_t(model.Height()));
  model.CopyColumns(states.data());
  return states;
}

// Writes world pictures on a thread of its own, fed copies, so the run goes on meanwhile.
// They are staged: only a run that ends puts its folder of pictures in place.
class SnapshotWriter {
 public:
  // The worker starts here and uses the lock and the queue at once, so worker_ must stay the last
  // member: members are built in the order they are declared.
  SnapshotWriter(int width, int height) : width_(width), height_(height), worker_([this] { Work(); }) {}
  // A thread must be joined before it is destroyed. A run that is dropped ends here without
  // Finish, so its folder is never committed.
  ~SnapshotWriter() { Stop(); }

  // Into `name` (run-NNNNNN) inside the open snapshots folder. Empty, or the reason.
  std::string Open(output::Folder snapshots, const std::string& name) { return folder_.Open(std::move(snapshots), name); }
  void Add(int frame, std::vector<std::uint8_t> states) {
    std::unique_lock guard(lock_);
    // Holds the run back while eight worlds wait, so that a slow disk cannot fill the memory with
    // copies.
    changed_.wait(guard, [this] { return queue_.size() < 8; });
    queue_.emplace_back(frame, std::move(states));
    // Both sides wait on the same condition, the run for room and the worker for work, so each
    // change wakes all.
    changed_.notify_all();
  }
  // Every picture written, then the folder put in place. Empty, or the reason.
  std::string Finish() {
    Stop();
    // The worker has been joined, so error_ can be read without the lock.
    return error_.empty() ? folder_.Commit() : error_;
  }

 private:
  void Stop() {
    // Lets the destructor follow Finish: the second call finds no thread left to join.
    if (!worker_.joinable()) return;
    {
      std::lock_guard guard(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  void Work() {
    std::unique_lock guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return closing_ || !queue_.empty(); });
      // Closing ends the thread only once the queue is empty, so pictures already queued are still
      // dealt with.
      if (queue_.empty()) return;
      auto [frame, states] = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      // After a failure the queue is still emptied but nothing more is written: Add would
      // otherwise wait for room for ever, and the first reason would be lost.
      if (!error_.empty()) continue;
      // Encoding and writing go on without the lock, so the run can queue its next world
      // meanwhile.
      guard.unlock();
      std::string error = Write(frame, states);
      guard.lock();
      error_ = error;
    }
  }
  std::string Write(int frame, const std::vector<std::uint8_t>& states) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    const std::string png = output::IndexedWorldPng(states, width_, height_, true);
    if (png.empty()) return "cannot write " + folder_.PathOf(name) + ": PNG encoding failed";
    return folder_.WriteWhole(name, png);
  }

  output::StagedFolder folder_;
  int width_, height_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<int, std::vector<std::uint8_t>>> queue_;
  bool closing_ = false;
  std::string error_;
  std::thread worker_;
};

}  // namespace

// The sides are widened to 64 bits before they are multiplied, so a large world does not overflow
// an int. The rows are counted with one to spare for the last frame: 100 frames measured every 30
// give 100 / 30 + 1 = 4, for frames 30, 60, 90 and 100.
std::uint64_t RunMemoryBytes(const BatchOptions& options, const ModelSettings& settings, bool measureFrames) {
  const std::uint64_t cells = std::uint64_t(settings.width) * std::uint64_t(settings.height);
  std::uint64_t bytes = cells * RunBytesPerCell;
  if (measureFrames) bytes += (std::uint64_t(options.frames / options.measureEvery) + 1) * MeasuredFrameBytes;
  // Worlds waiting for the encoders (eight each at most), and the GIF's own two pictures.
  if (options.snapshotEvery > 0) bytes += cells * 9;
  if (!options.animationPath.empty()) bytes += cells * 11;
  return bytes;
}


// For run 7, out/a.png gives out/snapshots/run-000007, and a.png without a folder gives
// snapshots/run-000007. The image's path decides when both paths are given.
std::string SnapshotFolder(const BatchOptions& options, const RunSpec& spec) {
  const std::string& beside = options.imagePath.empty() ? options.animationPath : options.imagePath;
  const std::size_t slash = beside.find_last_of('/');
  char run[32];
  std::snprintf(run, sizeof run, "run-%06d", spec.run);
  return (slash == std::string::npos ? std::string() : beside.substr(0, slash + 1)) + "snapshots/" + run;
}

namespace {

// The summary's window_ fields: the means over the last kept frames run, of their values as
// the table writes them (so that its run file gives the same row).
std::string WindowOf(const RunRecord& record, const BatchOptions& options) {
  if (options.equilibriumWindow <= 0) return {};
  // The last K rows of frames run, of the whole table (a resumed run's earlier rows too), in
  // the table's order: the sums' order is the run file's.
  const std::string text = record.tablePrefix + output::FrameRows(record.frames, options.measures, record.shape);
  std::deque<std::vector<std::string>> rows;
  for (std::size_t at = 0; const auto row = output::NextCsvRecord(text, at);) {
    if ((*row)[output::FrameColumn()] == "0") continue;
    rows.push_back(*row);
    if (rows.size() > std::size_t(options.equilibriumWindow)) rows.pop_front();
  }
  return output::WindowFields({rows.begin(), rows.end()}, record.shape);
}

}  // namespace

void RunOne(const RunSpec& spec, const BatchOptions& options, const RunInputs& inputs, bool measureFrames,
            const std::function<void()>& frameDone, RunRecord& record, const output::Folder* experiment,
            const std::string* storedTable, const RunCheckpoints* checkpoints) {
  measureFrames = measureFrames || options.equilibriumWindow > 0;  // the window is a mean of kept frames
  const ModelSettings& settings = spec.settings;
  const LoadedMap* map = spec.map ? &inputs.maps[std::size_t(*spec.map)] : nullptr;
  record.spec = spec;
  record.parameters = ParameterFields(spec, map);
  record.frames.clear();
  record.tablePrefix.clear();
  const RunState* resume = checkpoints ? checkpoints->resume : nullptr;
  if (resume) {
    // The world as its checkpoint left it (its map and random state with it).
    if (std::string why = resume->world.Restore(record.model); !why.empty()) {
      record.recordingError = "run " + std::to_string(spec.run) + "'s checkpoint does not check out: " + why;
      return;
    }
  } else {
    record.model.emplace(settings);
  }
  Model& model = *record.model;
  model.UseThreads(std::max(1, options.threads));
  if (!resume) {
    if (map) model.SetThresholdMap(map->For(settings.width, settings.height));
    // Fill World at the fill seed's clock reading, or the saved world; then Run at the run seed's.
    if (inputs.world) {
      for (int x = 0; x < settings.width; ++x)
        for (int y = 0; y < settings.height; ++y)
          model.SetCell(x, y, (*inputs.world)[std::size_t(x) * std::size_t(settings.height) + std::size_t(y)]);
    } else {
      model.Fill(spec.seed);
    }
    model.Seed(spec.runSeed);
  }
  record.measures = options.measures;
  record.shape = options.Shape();
  const analysis::ModelMeasureSettings measuring{options.blockSide, options.measures.NeedsClusters(),
                                                 options.clusterNeighbourhood};
  // The recordings, each fed a copy of the world every `every` frames and at the last.
  const int every = options.RecordEvery();
  // In an experiment folder: animations/run-NNNNNN.gif, snapshots/run-NNNNNN/, worlds/run-NNNNNN.png.
  auto inside = [&](const std::string& name) -> std::optional<output::Folder> {
    std::string error;
    std::optional<output::Folder> folder = experiment->Inside(name, true, error);
    if (!folder && record.recordingError.empty()) record.recordingError = error;
    return folder;
  };
  std::optional<output::Folder> animations;  // open while the animation is written
  std::unique_ptr<output::GifAnimation> animation;
  std::unique_ptr<SnapshotWriter> snapshots;
  if (every > 0 && !options.animationPath.empty()) {
    animation = std::make_unique<output::GifAnimation>();
    if (!experiment) {
      record.recordingError = animation->Open(PathForRun(options.animationPath, options, spec), settings.width,
                                              settings.height, AnimationDelayCentiseconds);
    } else if ((animations = inside("animations"))) {
      const std::string name = RunName(std::size_t(spec.run)) + ".gif";
      record.recordingError = animation->OpenIn(animations->Descriptor(), name, animations->PathOf(name),
                                                settings.width, settings.height, AnimationDelayCentiseconds,
                                                !animations->StaleRemoved());
    }
    if (!record.recordingError.empty()) animation.reset();
  }
  if (options.snapshotEvery > 0) {
    // experiment/snapshots/run-NNNNNN, or snapshots/run-NNNNNN beside --image (or --animation).
    std::optional<output::Folder> all;
    if (experiment) {
      all = inside("snapshots");
    } else {
      const std::string path = SnapshotFolder(options, spec);
      std::string error;
      all = output::Folder::Open(path.substr(0, path.find_last_of('/')), true, error);
      if (!all && record.recordingError.empty()) record.recordingError = error;
    }
    if (all) {
      snapshots = std::make_unique<SnapshotWriter>(settings.width, settings.height);
      if (std::string error = snapshots->Open(std::move(*all), RunName(std::size_t(spec.run))); !error.empty()) {
        if (record.recordingError.empty()) record.recordingError = error;
        snapshots.reset();
      }
    }
  }
  std::uint64_t movesSinceRow = resume ? resume->movesSinceRow : 0;  // a kept row's moves are those since the row before it
  std::uint64_t totalMoves = resume ? resume->totalMoves : 0;
  if (resume) record.tablePrefix = resume->rows;
  // A study's own measures of the world; the first that fails ends the run with its reason.
  std::string reportError;
  auto reportedOf = [&](const Model& world) {
    std::vector<double> values;
    if (!options.report || !reportError.empty()) return values;
    reportError = options.report(world, values);
    return values;
  };
  // With checkpoints, the rows so far as written, for the next checkpoint.
  const int checkpointEvery = checkpoints && checkpoints->save ? checkpoints->every : 0;
  std::string rowsSoFar = record.tablePrefix, checkpointError;
  auto kept = [&] {
    if (checkpointEvery > 0) rowsSoFar += output::FrameRows({record.frames.back()}, options.measures, record.shape);
  };
  // Each row names the settings in force during its frame.
  output::RowParameters rowParameters(spec, map ? std::optional<output::MapIdentity>(*map) : std::nullopt);
  // Every Nth frame and the last, the stop rule's included, as the run loop marks them.
  AfterEachFrame recorder([&](const FrameDone& done, const Model&) {
    totalMoves += done.moves;
    movesSinceRow += done.moves;
    if (measureFrames && done.Every(options.measureEvery)) {
      record.frames.push_back({done.frame, movesSinceRow, analysis::MeasureModel(model, measuring), measuring.clusters,
                               rowParameters.During(model.Settings()), {}, output::SideMeasuresOf(model, options.blockSides),
                               reportedOf(model)});
      movesSinceRow = 0;
      if (!done.last) kept();
    }
    if (checkpointEvery > 0 && done.frame % checkpointEvery == 0 && !done.last && InterruptSignal() == 0 &&
        checkpointError.empty())
      checkpointError = checkpoints->save({done.frame, totalMoves, movesSinceRow, WorldCheckpoint::Of(model), rowsSoFar});
    if (done.Every(every) && (animation || snapshots)) {
      std::vector<std::uint8_t> states = StatesOf(model);
      if (snapshots) snapshots->Add(done.frame, animation ? states : std::move(states));
      if (animation) animation->Add(std::move(states));
    }
    if (frameDone) frameDone();
    if (!reportError.empty()) return false;
    if (InterruptSignal() != 0 && !done.last) {
      record.interrupted = true;
      return false;
    }
    return true;
  });
  // The world the run starts from, as its first row.
  if (measureFrames && options.frameZero && !resume) {
    record.frames.push_back({0, 0, analysis::MeasureModel(model, measuring), measuring.clusters,
                             rowParameters.During(model.Settings()), {}, output::SideMeasuresOf(model, options.blockSides),
                             reportedOf(model)});
    kept();
  }
  std::optional<RunLoop> loop;
  if (resume) loop.emplace(model, RunPlan{options.frames, options.changes}, resume->frame, std::nullopt);
  else loop.emplace(model, RunPlan{options.frames, options.changes});
  while (loop->Step(recorder)) {
  }
  record.framesRun = loop->FramesRun();
  const RunEnd end = *loop->End();
  if (!checkpointError.empty() && record.recordingError.empty()) record.recordingError = checkpointError;
  if (!reportError.empty()) {
    record.recordingError = reportError;  // the run is not complete: nothing of it is kept
    return;
  }
  // How the run ended is the loop's word, on its last row and in its summary.
  const std::string endedBy = output::EndReasonName(end, model.Settings().stopWhen);
  if (!record.frames.empty()) record.frames.back().endedBy = endedBy;
  // An interrupted run is dropped whole: no picture, no animation, no table of it is kept,
  // and a file that stood under its names stays as it was.
  if (record.interrupted) return;
  if (storedTable && record.Table() != *storedTable) {
    record.recordingError = "run " + std::to_string(spec.run) + ", made again for its pictures, does not give the table "
                            "stored for it (was that made by another version?); no picture of it is written";
    return;
  }
  if (snapshots)
    if (std::string error = snapshots->Finish(); !error.empty() && record.recordingError.empty()) record.recordingError = error;
  if (animation)
    if (std::string error = animation->Finish(); !error.empty() && record.recordingError.empty()) record.recordingError = error;
  if (experiment && !options.imagePath.empty() && record.recordingError.empty())
    if (std::optional<output::Folder> worlds = inside("worlds")) {
      const std::string name = RunName(std::size_t(spec.run)) + ".png";
      if (std::string error = worlds->WriteWhole(name, output::WorldPng(model)); !error.empty())
        record.recordingError = error;
    }
  const analysis::Measures final =
      record.frames.empty() ? analysis::MeasureModel(model, measuring) : record.frames.back().measures;
  const std::vector<output::SideMeasures> sides =
      record.frames.empty() ? output::SideMeasuresOf(model, options.blockSides) : record.frames.back().sides;
  const std::vector<double> reported = record.frames.empty() ? reportedOf(model) : record.frames.back().reported;
  record.summaryRow = SummaryRow(record.parameters, options.frames, record.framesRun, totalMoves, final, endedBy,
                                 options.measures, sides, record.shape, WindowOf(record, options), reported);
}

// The world's picture tells its settings (as the run left them), seeds and frames run.
output::WorldNotes NotesOf(const RunRecord& record) {
  output::WorldNotes notes;
  notes.settings = SettingsWords(record.model->Settings());
  if (!record.spec.fromWorld) notes.fillSeed = record.spec.seed;
  notes.runSeed = record.spec.runSeed;
  notes.frame = record.framesRun;
  return notes;
}

std::vector<std::string> NamedOutputPaths(const BatchOptions& options, const RunSpec& spec) {
  std::vector<std::string> paths;
  for (const std::string& path :
       {options.imagePath, options.statsPath, options.plotPath, options.animationPath, options.clusterSizesPath})
    if (!path.empty()) paths.push_back(PathForRun(path, options, spec));
  return paths;
}

std::string WriteNamedOutputs(const BatchOptions& options, const RunRecord& record) {
  if (!record.recordingError.empty()) return record.recordingError;
  auto pathFor = [&](const std::string& path) { return PathForRun(path, options, record.spec); };
  if (!options.imagePath.empty())
    if (std::string error = output::WriteWhole(pathFor(options.imagePath), output::WorldPng(*record.model, NotesOf(record)));
        !error.empty())
      return error;
  if (!options.statsPath.empty())
    if (std::string error =
            output::WriteWhole(pathFor(options.statsPath), record.Table());
        !error.empty())
      return error;
  if (!options.plotPath.empty())
    if (std::string error = output::WriteWhole(pathFor(options.plotPath), output::RunChartSvg(record.spec, record.frames));
        !error.empty())
      return error;
  if (!options.clusterSizesPath.empty()) {
    // Each row starts with the run's parameters, as every table's does.
    std::string table = output::ParameterHeader() + ",group,agents,clusters\n";
    for (const analysis::ClusterCount& c : analysis::ModelClusterDistribution(*record.model, options.clusterNeighbourhood))
      table += record.parameters + "," + std::to_string(c.group) + "," + std::to_string(c.size) + "," +
               std::to_string(c.clusters) + "\n";
    if (std::string error = output::WriteWhole(pathFor(options.clusterSizesPath), table); !error.empty()) return error;
  }
  return {};
}

}  // namespace vellorin::experiments
