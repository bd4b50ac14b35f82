#pragma once
// The thumbnail loader's requests taken but not yet answered, oldest first. Decodes run on the
// shared task pool, several at once; answers leave in request order. Used by one thread only
// (the loader that owns the request queue); the pool's tasks touch only their own request.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/rgba_image.h"

namespace kavlo {

class ThumbPipeline {
 public:
  using Decode = std::function<std::expected<RgbaImage, std::string>(const std::filesystem::path&)>;
  struct Thumbnail {
    RgbaImage image;
    bool decoded;  // made now, not read from the database
  };
  struct Answer {
    std::filesystem::path path;
    std::optional<Thumbnail> thumbnail;  // none when the decode failed
  };

  // At most `limit` requests are held at once: the decoded pictures in flight are bounded.
  ThumbPipeline(Decode decode, std::size_t limit);
  ~ThumbPipeline();  // waits for the decodes still running
  ThumbPipeline(const ThumbPipeline&) = delete;
  ThumbPipeline& operator=(const ThumbPipeline&) = delete;

  bool empty() const { return jobs_.empty(); }
  bool full() const { return jobs_.size() >= limit_; }
  // Adds a request (not when full): answered with `stored` when there is one, else decoded.
  void push(std::filesystem::path path, std::optional<RgbaImage> stored);
  // Waits until the oldest request has its answer and takes it (not when empty).
  Answer pop();

 private:
  struct Job {
    std::filesystem::path path;
    std::optional<Thumbnail> thumbnail;
    bool done = false;
  };

  Decode decode_;
  std::size_t limit_;
  std::deque<std::unique_ptr<Job>> jobs_;  // the owner's alone; the jobs' insides under mutex_
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t running_ = 0;  // decodes on the pool, under mutex_
};

}  // namespace kavlo
