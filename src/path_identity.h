#pragma once
// Path identity: when two paths name the same file, and maps keyed by path.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kavlo {

// Paths are compared as this file system reads them: whether they start at the root, then the
// components split on "/" with empty and "." components dropped. Components compare byte for
// byte: letter case counts, "\" is part of a name, ".." is a component of its own.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Hash and equality for maps and sets keyed by a path; they agree with paths_equal.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept;
};
struct PathEqual {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
    return paths_equal(a, b);
  }
};
template <typename T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash, PathEqual>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash, PathEqual>;

// The key form of a path: its components joined by single "/" (a leading "/" when it starts at the
// root, "." when it has none). Two paths have the same key form exactly when they are paths_equal.
std::filesystem::path normalize_path_string(const std::filesystem::path& path);

// Whether a and b name the same file: equal paths; equal once relative ones are read against the
// working folder; or both exist and are the same inode of the same device.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The last component as text; none when there is none, it is "." or "..", or it is not valid UTF-8.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

}  // namespace kavlo
