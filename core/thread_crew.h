// SPDX-License-Identifier: Apache-2.0
#pragma once

// A model's crew of threads for its trials (core/parallel_trials.h), made when first
// needed: a copy of the model starts without one, since threads are the run's, not the
// world's. A WebAssembly module built without threads has none.
#include <cstdint>
#include <memory>

#if defined(__wasm__) && !defined(__wasm_atomics__)
#define VELLORIN_THREADS 0
#else
#define VELLORIN_THREADS 1
#endif

namespace vellorin {

class ParallelTrials;

class ThreadCrew {
 public:
  ThreadCrew() = default;
  ThreadCrew(const ThreadCrew&) {}
  ThreadCrew& operator=(const ThreadCrew&) { return *this; }  // keeps its own crew
  ThreadCrew(ThreadCrew&&) noexcept = default;
  ThreadCrew& operator=(ThreadCrew&&) noexcept = default;

  // The crew of this many threads, made (or made again) when it has another number; null
  // when the system will not start that many threads (the trials then run on one, with
  // the same result).
  ParallelTrials* Of(int threads);
  // Trials that ran in sequence for meeting an earlier one of their block, since the crew was made.
  std::uint64_t Dependent() const;

 private:
  std::shared_ptr<ParallelTrials> crew_;  // shared only so that this header needs no thread headers
  int refused_ = 0;                        // a number of threads the system would not start
};

}  // namespace vellorin
