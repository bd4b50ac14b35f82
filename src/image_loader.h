#pragma once
// Decoding, path identity, the loader threads and folder listing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "rgba_image.h"

namespace kavlo {

// ---- Decoding ----

// One decoded picture as the GUI receives it.
struct LoadedImage {
  std::filesystem::path path;  // exactly as requested
  std::string name;            // the file name, or "unknown" when there is none or it is not UTF-8
  RgbaImage image;             // upright
  uint32_t width = 0;          // of image, after the orientation was applied
  uint32_t height = 0;
  uint64_t file_size = 0;      // 0 when the file's metadata cannot be read
};

// The full-size upright picture of an image file (or the first-frame still of a video).
std::expected<LoadedImage, std::string> load_full(const std::filesystem::path& path);

// A picture fitted into max_w x max_h (small ones are enlarged); a video that cannot be sampled
// gives the placeholder.
std::expected<RgbaImage, std::string> load_thumbnail(const std::filesystem::path& path, uint32_t max_w,
                                                     uint32_t max_h);

// The primary image of a HEIC/HEIF file's whole content.
std::expected<RgbaImage, std::string> decode_heic(std::span<const uint8_t> bytes);

// The drawn stand-in for a video thumbnail: a framed play triangle.
RgbaImage video_placeholder(uint32_t max_w, uint32_t max_h);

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
