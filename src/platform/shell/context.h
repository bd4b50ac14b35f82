#pragma once
// The handle that worker threads use to ask the window for another frame. The shell installs a
// waker that wakes its event loop; without one (headless tests) requests are only counted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kavlo {

class ShellContext {
 public:
  using Waker = std::function<void(std::chrono::milliseconds delay)>;

  // Thread-safe: a frame as soon as possible.
  void request_repaint() { request_repaint_after(std::chrono::milliseconds(0)); }

  // Thread-safe: a frame after `delay` at the latest.
  void request_repaint_after(std::chrono::milliseconds delay) {
    requests_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (waker_) waker_(delay);
  }

  void set_waker(Waker waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }

  uint64_t repaint_requests() const { return requests_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> requests_{0};
  std::mutex mutex_;
  Waker waker_;
};

using ContextHandle = std::shared_ptr<ShellContext>;

}  // namespace kavlo
