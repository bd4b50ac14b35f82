/*
 * Resolves a base folder: the variable `name` when it holds an absolute path, else `fallback`
 * under $HOME or, when that is unset or empty, the password database's home entry.
 */
#include "base/xdg_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kavlo {

std::optional<std::filesystem::path> xdg_home(const char* name, const char* fallback) {
  if (const char* value = std::getenv(name); value && std::filesystem::path(value).is_absolute())
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / fallback;
}

}  // namespace kavlo
