#pragma once
// Decoding, path identity, the loader threads and folder listing.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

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

// ---- Loader threads ----

// ---- Folder listing ----

}  // namespace kavlo
