#pragma once
#include <filesystem>

namespace kavlo {

// Whether a probe file can be created in the folder (it is removed again).
bool is_dir_writable(const std::filesystem::path& folder);

}  // namespace kavlo
