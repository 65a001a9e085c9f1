/*
 * Keeps the latest SIGINT or SIGTERM in one flag for callers to poll; the handler only assigns a
 * sig_atomic_t, as signal handlers may.
 */
#include "batch/interrupt.h"

#include <csignal>

namespace vellorin::batch {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void NoteSignal(int signal) { caught = signal; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return caught; }

}  // namespace vellorin::batch
