// Path identity. Names here are case-sensitive and "\" is an ordinary character of a name, so
// two spellings are taken as one path only where the file system cannot tell them apart either;
// everything else is left to the file system itself (same device and inode).
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/utf8.h"
#include "path_identity.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

// The next component at or after `pos`, empty and "." ones skipped, or none at the end. On return
// `pos` is just past it. ".." stays a component: through a symbolic link it leads elsewhere than
// the text suggests.
std::optional<std::string_view> next_component(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('/', pos), text.size());
    const std::string_view component = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    if (!component.empty() && component != ".") return component;
  }
  return std::nullopt;
}

bool rooted(std::string_view text) { return text.starts_with('/'); }

void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Both relative ones read against the working folder; a path that is already absolute stays.
bool absolute_paths_equal(const fs::path& a, const fs::path& b) {
  if (a.is_absolute() && b.is_absolute()) return false;  // paths_equal answered already
  std::error_code ea, eb;
  const fs::path abs_a = fs::absolute(a, ea), abs_b = fs::absolute(b, eb);
  return !ea && !eb && paths_equal(abs_a, abs_b);
}

// Both exist and are one file: the same inode of the same device, whatever the roads to it
// (symbolic links, "..", hard links).
bool same_inode(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool paths_equal(const fs::path& a, const fs::path& b) noexcept {
  const std::string_view ta = a.native(), tb = b.native();
  if (rooted(ta) != rooted(tb)) return false;
  std::size_t pa = 0, pb = 0;
  for (;;) {
    const auto ca = next_component(ta, pa);
    const auto cb = next_component(tb, pb);
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

std::size_t PathHash::operator()(const fs::path& path) const noexcept {
  const std::string_view text = path.native();
  const std::hash<std::string_view> hash_text;
  std::size_t seed = rooted(text) ? 1 : 0;
  std::size_t pos = 0;
  while (const auto component = next_component(text, pos)) hash_combine(seed, hash_text(*component));
  return seed;
}

fs::path normalize_path_string(const fs::path& path) {
  const std::string_view text = path.native();
  std::string key = rooted(text) ? "/" : "";
  std::size_t pos = 0;
  while (const auto component = next_component(text, pos)) {
    if (!key.empty() && key != "/") key += '/';
    key += *component;
  }
  return key.empty() ? fs::path(".") : fs::path(std::move(key));
}

bool same_file(const fs::path& a, const fs::path& b) {
  return paths_equal(a, b) || absolute_paths_equal(a, b) || same_inode(a, b);
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().native();
  if (name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace kavlo
