// SPDX-License-Identifier: Apache-2.0
#include "experiments/interrupt.h"

namespace vellorin::experiments {

namespace {

// Turns SIGINT and SIGTERM into a number that InterruptSignal hands to whoever polls it. The
// handler does nothing but store, in a type that a signal handler may write at any moment.
volatile std::sig_atomic_t caught = 0;

extern "C" void NoteSignal(int signal) { caught = signal; }

struct sigaction Noting() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  return action;
}

}  // namespace

void CatchInterrupts() {
  const struct sigaction action = Noting();
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return caught; }

InterruptsNoted::InterruptsNoted() {
  // Cleared before the handlers go in, so a signal they note is never wiped.
  caught = 0;
  const struct sigaction action = Noting();
  sigaction(SIGINT, &action, &hostInterrupt_);
  sigaction(SIGTERM, &action, &hostTerminate_);
}

InterruptsNoted::~InterruptsNoted() {
  sigaction(SIGINT, &hostInterrupt_, nullptr);
  sigaction(SIGTERM, &hostTerminate_, nullptr);
}

}  // namespace vellorin::experiments
