#pragma once
// Writing to an open file descriptor.
#include <string_view>

namespace kavlo {

// Writes all of `data`, going on after a signal interrupts a write. False on any other error.
[[nodiscard]] bool write_all(int fd, std::string_view data);

}  // namespace kavlo
