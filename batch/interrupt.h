#pragma once

// Ctrl-C (SIGINT) and a scheduler's SIGTERM (a time limit, a preemption) end a sweep
// cleanly: no new run starts, a run in progress is dropped after its current frame (its
// files are never written, so nothing is half-way), and every complete run is kept.

namespace vellorin::batch {

// From now on, SIGINT and SIGTERM are noted instead of ending the process.
void CatchInterrupts();
// The signal that arrived (SIGINT or SIGTERM), or 0.
int InterruptSignal();

}  // namespace vellorin::batch
