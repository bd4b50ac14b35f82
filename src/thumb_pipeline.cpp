#include "thumb_pipeline.h"

#include <cassert>

#include <tbb/task_arena.h>

namespace kavlo {

ThumbPipeline::ThumbPipeline(Decode decode, std::size_t limit) : decode_(std::move(decode)), limit_(limit) {}

// Waits on its own count, not on a task group: a loader thread that ends while the process exits
// must not call into the pool as it is torn down.
ThumbPipeline::~ThumbPipeline() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return running_ == 0; });
}

void ThumbPipeline::push(std::filesystem::path path, std::optional<RgbaImage> stored) {
  assert(!full());
  auto job = std::make_unique<Job>(std::move(path));
  if (stored) {
    job->thumbnail = Thumbnail{std::move(*stored), false};
    job->done = true;
  } else {
    // noexcept: a decode that throws ends the program, as it did on the loader thread itself,
    // rather than leaving its answer waited for forever.
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    tbb::this_task_arena::enqueue([this, job = job.get()]() noexcept {
      auto decoded = decode_(job->path);
      std::lock_guard lock(mutex_);
      if (decoded) job->thumbnail = Thumbnail{std::move(*decoded), true};
      job->done = true;
      --running_;
      finished_.notify_all();
    });
  }
  jobs_.push_back(std::move(job));
}

ThumbPipeline::Answer ThumbPipeline::pop() {
  assert(!empty());
  std::unique_ptr<Job> job = std::move(jobs_.front());
  jobs_.pop_front();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return job->done; });
  return Answer{std::move(job->path), std::move(job->thumbnail)};
}

}  // namespace kavlo
