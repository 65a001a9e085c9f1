// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/folder.h"
#include "experiments/batch_options.h"
#include "experiments/maps.h"
#include "experiments/run_list.h"
#include "output/result_tables.h"
#include "core/model.h"

namespace vellorin::experiments {

// One run of the grid, done: its per-frame measures (when they were asked for), its
// final world and the row it adds to the summary.
struct RunRecord {
  RunSpec spec;
  std::string parameters;  // the run's parameter fields
  std::vector<FrameRecord> frames;
  std::optional<Model> model;  // its world as the run left it
  int framesRun = 0;
  std::string summaryRow;
  std::string recordingError;  // the animation or a snapshot could not be written
  bool interrupted = false;    // Ctrl-C or SIGTERM came first: the run is not complete
  output::MeasureChoice measures;  // what its tables record
  output::TableShape shape;        // the columns its grid adds
  std::string tablePrefix;         // the rows before `frames`, as written: a run taken up from its checkpoint

  // Its per-frame table as a run file and --stats hold it.
  std::string Table() const { return output::FramesHeader(shape) + tablePrefix + output::FrameRows(frames, measures, shape); }
};

struct RunState;
// A run's checkpoints: every `every` frames (but the last) `save` keeps its state (empty,
// or why it could not); with `resume`, the run goes on from that state instead of starting.
struct RunCheckpoints {
  int every = 0;
  std::function<std::string(const RunState& state)> save;
  const RunState* resume = nullptr;
};

// Fill World (or the saved world), then Run, for one point of the grid; `frameDone` is called
// after each frame. With `experiment`, the pictures (--image, --snapshot-every, --animation)
// go into that folder's worlds/, snapshots/ and animations/, by run number. With
// `storedTable`, the run is made again for its pictures only: unless its table comes out as
// that text, nothing is written and recordingError says why.
void RunOne(const RunSpec& spec, const BatchOptions& options, const RunInputs& inputs, bool measureFrames,
            const std::function<void()>& frameDone, RunRecord& record, const output::Folder* experiment = nullptr,
            const std::string* storedTable = nullptr, const RunCheckpoints* checkpoints = nullptr);

// The memory one run with these settings takes at its peak: its world and measures, the
// rows it keeps, the worlds its recordings hold in their queues.
std::uint64_t RunMemoryBytes(const BatchOptions& options, const ModelSettings& settings, bool measureFrames);

// Where a run's snapshots go: snapshots/run-NNNNNN/ beside --image (or --animation).
std::string SnapshotFolder(const BatchOptions& options, const RunSpec& spec);

// The files of --image, --stats and --plot for one run; the reason on failure.
std::string WriteNamedOutputs(const BatchOptions& options, const RunRecord& record);

// The paths those files go to.
std::vector<std::string> NamedOutputPaths(const BatchOptions& options, const RunSpec& spec);

}  // namespace vellorin::experiments
