// SPDX-License-Identifier: Apache-2.0
#include "experiments/sweep.h"

#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "experiments/interrupt.h"

namespace vellorin::experiments {

namespace {

}  // namespace

double SweepProgress::Done() const {
  if (runs == 0 || runsDone >= runs) return 1.0;
  // A run going on is as far as its frames are of what a run takes: the frames the runs
  // done ran on average (a stop rule ends most runs long before the frames asked for), or,
  // before any is done, all it was asked for.
  const double perRun = runsDone > 0 ? std::clamp(double(framesInDoneRuns) / double(runsDone), 1.0,
                                                  double(std::max(framesPerRun, 1)))
                                     : double(std::max(framesPerRun, 1));
  const double going = std::min(double(framesDone - framesInDoneRuns) / perRun, double(runs - runsDone));
  return std::min(0.999, (double(runsDone) + going) / double(runs));  // never done before the last run is
}

double SweepProgress::Left(double seconds) const {
  const double done = Done();
  return done > 0 ? seconds * (1 - done) / done : 0;
}

namespace {

// A one-line progress bar, redrawn in place.
void DrawProgress(const SweepProgress& progress, long long framesTotal, double secondsSoFar) {
  constexpr int BarWidth = 30;
  const double done = progress.Done();
  const long long framesDone = progress.framesDone;
  const std::size_t runsDone = progress.runsDone, runs = progress.runs;
  const int filled = int(done * BarWidth);
  const double left = progress.Left(secondsSoFar);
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
void LogProgress(const std::string& program, const SweepProgress& progress, long long framesTotal, double seconds) {
  const std::size_t runsDone = progress.runsDone, runs = progress.runs;
  const long long framesDone = progress.framesDone;
  const double left = progress.Left(seconds);
  std::fprintf(stderr, "%s: %zu of %zu runs done (frames %lld of %lld), %.2f runs a second, about %s left\n",
               program.c_str(), runsDone, runs, framesDone, framesTotal, seconds > 0 ? double(runsDone) / seconds : 0.0,
               Duration(left).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string RunSweep(std::size_t runCount, int jobs, int framesPerRun, const RunTask& task, const std::string& program) {
  std::atomic<std::size_t> nextRun{0}, runsDone{0};
  std::atomic<long long> framesDone{0}, framesInDoneRuns{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;
  // The main thread waits on the work: woken when it is over (and now and then, to draw the
  // progress and to see an interrupt, which a signal handler cannot announce).
  std::mutex progressLock;
  std::condition_variable progressed;
  const auto finished = [&] { return runsDone >= runCount || failed || InterruptSignal(); };
  const auto waitUpTo = [&](double seconds) {
    std::unique_lock lock(progressLock);
    progressed.wait_for(lock, std::chrono::duration<double>(std::min(seconds, 0.2)), finished);
  };
  const auto progress = [&] {
    return SweepProgress{runsDone, runCount, framesDone, framesInDoneRuns, framesPerRun};
  };

  auto worker = [&] {
    for (std::size_t i = nextRun++; i < runCount && !failed && !InterruptSignal(); i = nextRun++) {
      std::string error;
      long long frames = 0;
      try {
        error = task(i, [&] {
          ++framesDone;
          ++frames;
        });
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      }
      if (!error.empty()) {
        std::lock_guard lock(errorLock);
        if (firstError.empty()) firstError = error;
        failed = true;
      }
      framesInDoneRuns += frames;
      ++runsDone;
      // The main thread redraws on its clock; it is woken only when the work is over, not
      // for each of a million tiny runs (the lock, taken then, keeps the wake from being lost).
      if (finished()) {
        { std::lock_guard lock(progressLock); }
        progressed.notify_all();
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(std::size_t(std::max(jobs, 1)), runCount);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  const long long framesTotal = static_cast<long long>(runCount) * framesPerRun;
  if (isatty(STDERR_FILENO) && runCount > 0) {
    // This thread draws the progress while the others run.
    std::thread last(worker);
    while (!finished()) {
      DrawProgress(progress(), framesTotal, elapsed());
      waitUpTo(0.2);
    }
    last.join();
    DrawProgress(progress(), framesTotal, elapsed());
    std::fputc('\n', stderr);
  } else if (runCount > 0) {
    // Into a log: a line every 5 seconds while the work goes on, and one when it is done
    // (for a grid, or work long enough to have had a line); a failure or an interrupt
    // says its own.
    constexpr double Every = 5;
    std::thread last(worker);
    double nextLine = Every;
    bool logged = false;
    while (!finished()) {
      waitUpTo(nextLine - elapsed());
      if (elapsed() < nextLine || runsDone >= runCount) continue;
      LogProgress(program, progress(), framesTotal, elapsed());
      logged = true;
      nextLine += Every;
    }
    last.join();
    for (std::thread& thread : pool) thread.join();
    pool.clear();
    if (!failed && !InterruptSignal() && (logged || runCount > 1)) {
      std::fprintf(stderr, "%s: %zu of %zu runs done in %s\n", program.c_str(), std::size_t(runsDone), runCount,
                   Duration(elapsed()).c_str());
      std::fflush(stderr);
    }
  }
  for (std::thread& thread : pool) thread.join();
  return firstError;
}

}  // namespace vellorin::experiments
