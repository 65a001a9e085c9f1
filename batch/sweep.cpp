/*
 * Hands out run numbers to a pool of threads through one atomic counter and returns the first
 * error. The workers share the counters, the failed flag and the error text; on a terminal the
 * calling thread redraws a progress line from those counters, otherwise it does runs itself.
 */
#include "batch/sweep.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "batch/interrupt.h"

namespace vellorin::batch {

namespace {

// A one-line progress bar, redrawn in place.
void DrawProgress(long long framesDone, long long framesTotal, std::size_t runsDone, std::size_t runs,
                  double secondsSoFar) {
  constexpr int BarWidth = 30;
  const double done = framesTotal ? double(framesDone) / double(framesTotal) : 1.0;
  const int filled = int(done * BarWidth);
  // Assumes the rest goes at the pace so far: a quarter done in 10 s leaves 10 * 0.75 / 0.25 = 30
  // s.
  const double left = done > 0 ? secondsSoFar * (1 - done) / done : 0;
  std::fprintf(stderr, "\r[%-*s] %3d%%  frames %lld/%lld  runs %zu/%zu  about %.0f s left ", BarWidth,
               std::string(std::size_t(filled), '#').c_str(), int(done * 100), framesDone, framesTotal,
               runsDone, runs, left);
  std::fflush(stderr);
}

}  // namespace

std::string RunSweep(std::size_t runCount, int jobs, int framesPerRun, const RunTask& task) {
  std::atomic<std::size_t> nextRun{0}, runsDone{0};
  std::atomic<long long> framesDone{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;

  auto worker = [&] {
    // Each nextRun++ claims a different index, so no run is done twice. A failure or an interrupt
    // stops further claims, but this loop does not cut short a run already started.
    for (std::size_t i = nextRun++; i < runCount && !failed && !InterruptSignal(); i = nextRun++) {
      std::string error;
      try {
        error = task(i, [&] { ++framesDone; });
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      }
      if (!error.empty()) {
        std::lock_guard lock(errorLock);
        if (firstError.empty()) firstError = error;
        failed = true;
      }
      ++runsDone;
    }
  };
  const std::size_t threads = std::min<std::size_t>(std::size_t(std::max(jobs, 1)), runCount);
  std::vector<std::thread> pool;
  // Starts at 1 because one more worker runs below, in `last` or on this thread: 4 jobs and 10
  // runs give 3 here and 1 there.
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);

  if (isatty(STDERR_FILENO) && runCount > 0) {
    // This thread draws the progress while the others run.
    const auto start = std::chrono::steady_clock::now();
    const long long framesTotal = static_cast<long long>(runCount) * framesPerRun;
    std::thread last(worker);
    while (runsDone < runCount && !failed && !InterruptSignal()) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      DrawProgress(framesDone, framesTotal, runsDone, runCount, seconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    last.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DrawProgress(framesDone, framesTotal, runsDone, runCount, seconds);
    std::fputc('\n', stderr);
  } else {
    worker();
  }
  // Once all workers are joined, firstError can be read without the lock.
  for (std::thread& thread : pool) thread.join();
  return firstError;
}

}  // namespace vellorin::batch
