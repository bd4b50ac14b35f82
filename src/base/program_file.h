#pragma once
// The running executable's own file, whatever name or link it was started through.
#include <expected>
#include <filesystem>
#include <system_error>

namespace kavlo {

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> program_file();

}  // namespace kavlo
