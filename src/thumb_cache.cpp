#include "thumb_cache.h"

#include <fstream>
#include <system_error>

namespace kavlo {

bool is_dir_writable(const std::filesystem::path& folder) {
  const auto probe = folder / ".kavlo_write_test.tmp";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
  }
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return true;
}

}  // namespace kavlo
