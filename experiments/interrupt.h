// SPDX-License-Identifier: Apache-2.0
#pragma once

// Ctrl-C (SIGINT) and a scheduler's SIGTERM (a time limit, a preemption) end a sweep
// cleanly: no new run starts, a run in progress is dropped after its current frame (its
// files are never written, so nothing is half-way), and every complete run is kept.
#include <csignal>

namespace vellorin::experiments {

// From now on, SIGINT and SIGTERM are noted instead of ending the process.
void CatchInterrupts();
// The signal that arrived (SIGINT or SIGTERM), or 0.
int InterruptSignal();

// For a host with handlers of its own (Python): while this lives, SIGINT and SIGTERM are
// noted as above, from none yet; the host's handlers are back once it is gone.
class InterruptsNoted {
 public:
  InterruptsNoted();
  ~InterruptsNoted();
  InterruptsNoted(const InterruptsNoted&) = delete;
  InterruptsNoted& operator=(const InterruptsNoted&) = delete;

 private:
  struct sigaction hostInterrupt_ {};
  struct sigaction hostTerminate_ {};
};

}  // namespace vellorin::experiments
