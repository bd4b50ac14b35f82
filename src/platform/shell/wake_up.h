#pragma once
// The time of the window's next requested frame. Repaint requests from any thread move it earlier;
// a request that moves it calls `notify` (which wakes the waiting event loop so it recomputes its
// timeout). A later request than the one waiting changes nothing.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>

namespace kavlo::shell {

class WakeUp {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WakeUp(std::function<void()> notify) : notify_(std::move(notify)) {}

  void request(std::chrono::milliseconds delay, Clock::time_point now = Clock::now()) {
    const int64_t due = ns(now) + std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    int64_t current = deadline_.load();
    while (due < current && !deadline_.compare_exchange_weak(current, due)) {
    }
    if (due < current) notify_();
  }

  // Whether the requested time has come; if so the request is used up.
  bool take_due(Clock::time_point now = Clock::now()) {
    int64_t current = deadline_.load();
    while (current <= ns(now))
      if (deadline_.compare_exchange_weak(current, kNever)) return true;
    return false;
  }

  // Milliseconds until the requested time (rounded up), or -1 when none is requested.
  int timeout_ms(Clock::time_point now = Clock::now()) const {
    const int64_t current = deadline_.load();
    if (current == kNever) return -1;
    const int64_t left = current - ns(now);
    if (left <= 0) return 0;
    return int(std::min<int64_t>((left + 999'999) / 1'000'000, INT_MAX));
  }

 private:
  static constexpr int64_t kNever = INT64_MAX;
  static int64_t ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }
  std::function<void()> notify_;
  std::atomic<int64_t> deadline_{kNever};
};

}  // namespace kavlo::shell
