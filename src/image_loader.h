#pragma once
// Decoding, path identity, the loader threads and folder listing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "rgba_image.h"

namespace kavlo {

// ---- Decoding ----

// ---- Path identity ----

// Paths are compared with Windows rules, whatever the machine: a drive ("C:", letter case
// ignored), UNC ("\\server\share"), device ("\\.\name") or verbatim ("\\?\...") prefix,
// then whether a root separator follows, then the components split on "\" or "/" (only "\"
// after a verbatim prefix) with empty and "." components dropped (a leading "." of a relative
// path stays). Other components compare byte for byte.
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

// The key form of a path: its text with invalid UTF-8 replaced by U+FFFD, a leading "\\?\"
// dropped and every "/" turned into "\". Case, ".", ".." and repeated separators stay.
std::filesystem::path normalize_path_string(const std::filesystem::path& path);

// Whether a and b are taken to name the same file: equal paths; equal key forms (also ignoring
// ASCII case); equal canonical paths (also ignoring ASCII case; both must exist); or file names
// equal ignoring ASCII case with matching parents (a missing, empty or "." parent matches any).
// Symmetric, not transitive: a bare name matches that name in every folder.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// ---- Loader threads ----

// ---- Folder listing ----

}  // namespace kavlo
