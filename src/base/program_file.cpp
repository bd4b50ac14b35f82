/*
 * Reads the executable's path from the /proc/self/exe link, returning the filesystem error on
 * failure.
 */
#include "base/program_file.h"

namespace kavlo {

std::expected<std::filesystem::path, std::error_code> program_file() {
  std::error_code error;
  auto file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return file;
}

}  // namespace kavlo
