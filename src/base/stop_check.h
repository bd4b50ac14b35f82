#pragma once
// What a long piece of work asks between its rows or chunks: whether anybody still waits for it.
#include <functional>
#include <utility>

namespace kavlo {

// A default one never says stop. It may be asked from several threads at once: whatever it asks
// must allow that.
class StopCheck {
 public:
  StopCheck() = default;
  explicit StopCheck(std::function<bool()> ask) : ask_(std::move(ask)) {}
  bool operator()() const { return ask_ && ask_(); }

 private:
  std::function<bool()> ask_;
};

}  // namespace kavlo
