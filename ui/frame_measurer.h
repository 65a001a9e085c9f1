// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/measures.h"
#include "core/model.h"

namespace vellorin::ui {

// One frame of a run, measured.
struct MeasuredFrame {
  int frame = 0;
  std::uint64_t moves = 0;
  std::optional<int> threshold;  // the track bar's value for the frame; none with the bitmap rule
  analysis::Measures measures;
  bool clustersMeasured = true;  // left out when the run outpaces the measuring
};

// Measures the world after each frame on a thread of its own, from a copy, so the run goes
// on with its next frame meanwhile. Results come back in frame order. When frames come
// faster than all the measures take (a frame is ~1.8 ms, the clusters alone ~1.4), a frame
// with others waiting behind it gets every measure but the clusters.
class FrameMeasurer {
 public:
  FrameMeasurer();
  ~FrameMeasurer();
  FrameMeasurer(const FrameMeasurer&) = delete;
  FrameMeasurer& operator=(const FrameMeasurer&) = delete;

  // Queues a frame, the model copied with its demands and map; waits while the thread is
  // several frames behind, so copies never pile up.
  void Submit(const MeasuredFrame& frame, const Model& model);
  // The frames measured so far and not yet taken.
  std::vector<MeasuredFrame> TakeFinished();
  // Waits until every submitted frame is measured.
  void WaitUntilIdle();

 private:
  struct Job {
    MeasuredFrame frame;
    std::optional<Model> model;  // a spare's copy is reused: a fresh one would cost page faults every frame
  };
  void Queue(Job job);
  Job SpareJob();
  void Work();

  static constexpr std::size_t MaxQueued = 3;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<Job> spare_;  // finished jobs' grids, reused: fresh ones would cost page faults every frame
  std::vector<MeasuredFrame> finished_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vellorin::ui
