#pragma once
// Reading a picture file whole. Only regular files are read: a FIFO would block until someone
// writes to it, and a device such as /dev/zero never ends.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace kavlo {

// The error of a path that names no regular file ("not a regular file").
std::error_code not_regular_file_error();

// Whether the file's metadata can be read (it exists and its folder may be searched); follows links.
bool metadata_readable(const std::filesystem::path& path);

// At most `limit` bytes from the start of the regular file at `path` (the whole file by
// default), or the system's error.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code> read_regular_file(
    const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace kavlo
