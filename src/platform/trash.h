#pragma once
// Moving files to the desktop's trash (the freedesktop trash of the file's volume).
#include <expected>
#include <filesystem>
#include <string>

namespace kavlo::trash {

// Moves the file to the trash; the error is the system's own text.
[[nodiscard]] std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace kavlo::trash
