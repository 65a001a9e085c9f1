/*
 * Spreads the runs of a sweep over a pool of threads and reports progress while they work. The
 * workers share one atomic counter and take the next index from it until the runs are used up, one
 * fails or a signal arrives; runs already started are left to return by themselves. The calling
 * thread does no runs: it watches the shared counts, draws a bar or writes log lines, and joins
 * every worker before it returns.
 */
#include "experiments/sweep.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "experiments/interrupt.h"

namespace vellorin::experiments {

namespace {

// A one-line progress bar, redrawn in place.
void DrawProgress(long long framesDone, long long framesTotal, std::size_t runsDone, std::size_t runs,
                  double secondsSoFar) {
  constexpr int BarWidth = 30;
  const double done = framesTotal ? double(framesDone) / double(framesTotal) : 1.0;
  const int filled = int(done * BarWidth);
  // Supposes the rest goes at the pace so far: a quarter done after 30 s leaves 30 * 0.75 / 0.25 =
  // 90 s. Before the first frame there is no pace, and 0 is shown.
  const double left = done > 0 ? secondsSoFar * (1 - done) / done : 0;
  std::fprintf(stderr, "\r[%-*s] %3d%%  frames %lld/%lld  runs %zu/%zu  about %.0f s left ", BarWidth,
               std::string(std::size_t(filled), '#').c_str(), int(done * 100), framesDone, framesTotal,
               runsDone, runs, left);
  std::fflush(stderr);
}

// "about 6 min left", "about 40 s left".
std::string Duration(double seconds) {
  char text[64];
  if (seconds < 90) std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 5400) std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

// A line for a log, where a bar redrawn in place would only pile up.
void LogProgress(const std::string& program, std::size_t runsDone, std::size_t runs, long long framesDone,
                 long long framesTotal, double seconds) {
  const double done = framesTotal ? double(framesDone) / double(framesTotal) : 1.0;
  const double left = done > 0 ? seconds * (1 - done) / done : 0;
  std::fprintf(stderr, "%s: %zu of %zu runs done (frames %lld of %lld), %.2f runs a second, about %s left\n",
               program.c_str(), runsDone, runs, framesDone, framesTotal, seconds > 0 ? double(runsDone) / seconds : 0.0,
               Duration(left).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string RunSweep(std::size_t runCount, int jobs, int framesPerRun, const RunTask& task, const std::string& program) {
  std::atomic<std::size_t> nextRun{0}, runsDone{0};
  std::atomic<long long> framesDone{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;

  auto worker = [&] {
    // The increment is atomic, so no two workers get the same index.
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
  // No more threads than runs. The pool gets one fewer than this, because each branch below starts
  // the remaining worker as last; with no runs, none is started.
  const std::size_t threads = std::min<std::size_t>(std::size_t(std::max(jobs, 1)), runCount);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // A run that stops before framesPerRun frames leaves the count short, so the bar can end below
  // 100%.
  const long long framesTotal = static_cast<long long>(runCount) * framesPerRun;
  if (isatty(STDERR_FILENO) && runCount > 0) {
    // This thread draws the progress while the others run.
    std::thread last(worker);
    while (runsDone < runCount && !failed && !InterruptSignal()) {
      DrawProgress(framesDone, framesTotal, runsDone, runCount, elapsed());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    last.join();
    DrawProgress(framesDone, framesTotal, runsDone, runCount, elapsed());
    std::fputc('\n', stderr);
  } else if (runCount > 0) {
    // Into a log: a line every 5 seconds while the work goes on, and one when it is done
    // (for a grid, or work long enough to have had a line); a failure or an interrupt
    // says its own.
    constexpr double Every = 5;
    std::thread last(worker);
    double nextLine = Every;
    bool logged = false;
    while (runsDone < runCount && !failed && !InterruptSignal()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (elapsed() < nextLine || runsDone >= runCount) continue;
      LogProgress(program, runsDone, runCount, framesDone, framesTotal, elapsed());
      logged = true;
      // Counted from the start and not from the line just written, so that delays do not add up.
      nextLine += Every;
    }
    last.join();
    // The closing line must wait for the whole pool. The pool is then cleared, since the join
    // below would throw on threads already joined.
    for (std::thread& thread : pool) thread.join();
    pool.clear();
    if (!failed && !InterruptSignal() && (logged || runCount > 1)) {
      std::fprintf(stderr, "%s: %zu of %zu runs done in %s\n", program.c_str(), std::size_t(runsDone), runCount,
                   Duration(elapsed()).c_str());
      std::fflush(stderr);
    }
  }
  for (std::thread& thread : pool) thread.join();
  // All workers have ended, so the lock is not needed here.
  return firstError;
}

}  // namespace vellorin::experiments
