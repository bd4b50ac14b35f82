#pragma once
// Decoding picture files into upright RGBA pictures.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/rgba_image.h"
#include "base/stop_check.h"

namespace kavlo {

// One decoded picture as the GUI receives it.
struct LoadedImage {
  std::filesystem::path path;  // exactly as requested
  std::string name;            // the file name, or "unknown" when there is none or it is not UTF-8
  RgbaImage image;             // upright
  uint32_t width = 0;          // of image, after the orientation was applied
  uint32_t height = 0;
  uint64_t file_size = 0;  // 0 when the file's metadata cannot be read
  // `image` fitted into the largest screen, for the fitted view; null when `image` fits itself.
  // Shared, so that holding a picture as its screen copy alone copies nothing.
  std::shared_ptr<const RgbaImage> screen;
};

// A decoded picture shared by the cache and the screen: a full-size picture is far too large to copy.
using SharedImage = std::shared_ptr<const LoadedImage>;

// The full-size upright picture of an image file (or the first-frame still of a video). A JPEG,
// PNG or TIFF decode ends early with codec::kDecodeStopped once `stop` says so.
[[nodiscard]] std::expected<LoadedImage, std::string> load_full(const std::filesystem::path& path,
                                                                const StopCheck& stop = {});

// A picture fitted into max_w x max_h (small ones are enlarged); a video that cannot be sampled
// gives the placeholder.
[[nodiscard]] std::expected<RgbaImage, std::string> load_thumbnail(const std::filesystem::path& path, uint32_t max_w,
                                                                   uint32_t max_h);

// A large JPEG fitted into box_w x box_h from the decoder's own reduction (the smallest that still
// covers the fitted size), box-filtered and upright: the fitted picture in `screen`, `image`
// empty, the full picture's size in `width` and `height`. None for other formats (only their
// first bytes are read), for JPEGs the reduction does not help and on any failure (the full
// decode reports those), also once `stop` says so.
std::optional<LoadedImage> load_reduced_jpeg(const std::filesystem::path& path, uint32_t box_w, uint32_t box_h,
                                             const StopCheck& stop = {});

// The size of a w x h picture fitted into max_w x max_h, small ones enlarged; each side at least 1.
std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t w, uint32_t h, uint32_t max_w, uint32_t max_h);

// The reduction (8, 4, 2, or 1 for none) a JPEG thumbnail is decoded at: the largest of the
// decoder's own whose picture, turned upright, still covers the thumbnail's size in the box. None
// for a picture under 8 pixels wide or tall, whose blocks are mostly the encoder's padding.
unsigned jpeg_thumbnail_denominator(uint32_t stored_w, uint32_t stored_h, std::optional<uint8_t> orientation,
                                    uint32_t max_w, uint32_t max_h);

// The primary image of a HEIC/HEIF file's whole content.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_heic(std::span<const uint8_t> bytes);

// The drawn stand-in for a video thumbnail: a framed play triangle.
RgbaImage video_placeholder(uint32_t max_w, uint32_t max_h);

// The text after the file name's last ".", lower-cased; empty for a name without a dot, a name
// whose only dot is its first character, "..", and an extension that is not valid UTF-8. The few
// decisions taken by name (videos, HEIF files, the format of an orientation save) use it.
std::string lower_extension(const std::filesystem::path& path);

// Whether the path is played as a video (by its extension: mp4 and mov).
bool is_video(const std::filesystem::path& path);

}  // namespace kavlo
