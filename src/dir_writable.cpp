// Apart from the thumbnail cache: the folder settings ask it too, and the executable reads those
// before the program's library (and SQLite with it) is loaded.
#include <fstream>
#include <system_error>

#include "thumb_cache.h"

namespace kavlo {

namespace fs = std::filesystem;

bool is_dir_writable(const fs::path& folder) {
  const auto probe = folder / ".kavlo_write_test.tmp";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
  }
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

}  // namespace kavlo
