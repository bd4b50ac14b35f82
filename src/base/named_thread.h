#pragma once
// Background threads of the program: named, detached at once, never joined.
#include <expected>
#include <functional>
#include <string>

namespace kavlo {

// Starts `body` on a detached thread called `name`. The system keeps only the first 15
// characters of a thread name; the error is the system's text when no thread could be started.
[[nodiscard]] std::expected<void, std::string> spawn_named_thread(std::string name,
                                                                  std::move_only_function<void()> body);

}  // namespace kavlo
