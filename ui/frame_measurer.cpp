// SPDX-License-Identifier: Apache-2.0
#include "ui/frame_measurer.h"

#include <utility>

#include "analysis/model_measures.h"

namespace vellorin::ui {

FrameMeasurer::FrameMeasurer() : worker_([this] { Work(); }) {}

FrameMeasurer::~FrameMeasurer() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Work returns only once the queue is empty, so frames already queued are still measured before
  // this join ends.
  worker_.join();
}

FrameMeasurer::Job FrameMeasurer::SpareJob() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return queue_.size() < MaxQueued; });
  Job job;
  if (!spare_.empty()) {
    job = std::move(spare_.back());
    spare_.pop_back();
  }
  return job;
}

void FrameMeasurer::Queue(Job job) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(job));
  changed_.notify_all();
}

void FrameMeasurer::Submit(const MeasuredFrame& frame, const Model& model) {
  Job job = SpareJob();
  job.frame = frame;
  if (job.model)
    model.CopyInto(*job.model);  // into the spare's own storage
  else
    job.model.emplace(model);
  Queue(std::move(job));
}

std::vector<MeasuredFrame> FrameMeasurer::TakeFinished() {
  std::lock_guard guard(lock_);
  return std::exchange(finished_, {});
}

void FrameMeasurer::WaitUntilIdle() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

void FrameMeasurer::Work() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, or WaitUntilIdle could see an empty queue while a frame
    // is still being measured.
    busy_ = true;
    changed_.notify_all();
    // Asked after this job has left the queue: with one more frame waiting the clusters are
    // skipped, while the last frame submitted gets them.
    job.frame.clustersMeasured = queue_.empty();
    guard.unlock();
    job.frame.measures = analysis::MeasureModel(*job.model, {analysis::DefaultBlockSide, job.frame.clustersMeasured});
    guard.lock();
    finished_.push_back(job.frame);
    spare_.push_back(std::move(job));
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vellorin::ui
