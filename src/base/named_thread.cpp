/*
 * Starts detached threads that name themselves before running their work.
 */
#include "base/named_thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace kavlo {

namespace {
constexpr std::size_t kSystemNameLimit = 15;  // pthread names are 16 bytes with the terminator
}

std::expected<void, std::string> spawn_named_thread(std::string name, std::move_only_function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      // Cut to fit, as a longer name makes the call fail; the thread names itself, so no handle is
      // kept after detach.
      pthread_setname_np(pthread_self(), name.substr(0, kSystemNameLimit).c_str());
      body();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace kavlo
