#pragma once
// The user's base folders of the freedesktop rules.
#include <filesystem>
#include <optional>

namespace kavlo {

// $name when it is absolute (the only form the rules accept), else `fallback` below the home
// folder; none without a home folder.
std::optional<std::filesystem::path> xdg_home(const char* name, const char* fallback);

}  // namespace kavlo
