// SPDX-License-Identifier: Apache-2.0
#pragma once

// The plain rule's trials on several threads, with the very result of running them on one:
// the same world, moves and random state, whatever the number of threads.
//
// With the red quadrant off a trial's cells come from four draws, so every trial's source
// and destination are known before any runs. A trial reads its two cells and their
// neighbourhoods and writes only its two cells, so two trials whose cells lie more than a
// radius apart commute. A run's trials go in blocks. A quarter or so of the threads scan,
// a block ahead: each draws the x of every trial's two cells (jumping ahead in the random
// sequence) and marks, among the trials whose cells reach its strip of the world, each that
// meets an earlier trial of the block there (a dependent trial). The others, thread 0 among
// them, take the scanned block's stretches in turn, make their positions and run the trials
// that are not dependent, side by side; thread 0 then runs the block's dependent trials in
// sequence order before the next block's stretches begin.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vellorin {

class GeneralModel;
struct ModelSettings;

class ParallelTrials {
 public:
  explicit ParallelTrials(int threads);
  ~ParallelTrials();
  ParallelTrials(const ParallelTrials&) = delete;
  ParallelTrials& operator=(const ParallelTrials&) = delete;

  int Threads() const { return threads_; }
  // Whether trials under these settings can run here: the written rule without its
  // variants, the red quadrant off (its redraw makes where later trials draw depend on
  // the world).
  static bool Takes(const ModelSettings& settings);
  // Runs `count` trials of `model` from its random state and leaves the state after them,
  // as GeneralModel::RunTrials does; returns the moves made.
  std::uint64_t Run(GeneralModel& model, std::int64_t count);

  // Trials marked dependent and so run in sequence, since the crew was made (for tests
  // and benchmarks; read between runs).
  std::uint64_t Dependent() const;

  struct Job;  // what the threads share while they run trials

 private:
  void Work(int thread);
  void Serve(int thread);
  void Stop();  // the helpers told to end, and joined

  const int threads_;
  std::vector<std::thread> helpers_;
  std::unique_ptr<Job> job_;
  std::atomic<std::uint32_t> generation_{0};  // a new job for the helpers, or their end
  std::atomic<bool> stopping_{false};
};

}  // namespace vellorin
