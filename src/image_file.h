#pragma once
// What every decode of a picture file starts from: its bytes, its name and size, and a JPEG's
// header. Kept apart from the decoders, so that the start-up's first look links libjpeg alone.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image_decode.h"
#include "platform/codec/formats.h"

namespace kavlo {

// The file name, or "unknown" when there is none or it is not UTF-8.
std::string display_name(const std::filesystem::path& path);
// 0 when the file's metadata cannot be read.
uint64_t file_size_of(const std::filesystem::path& path);
// The whole file, or the system's error text.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);
LoadedImage loaded(const std::filesystem::path& path, std::string name, RgbaImage image, uint64_t file_size);

// Only a JPEG gains from a reduced decode: a long video is not read for nothing.
bool starts_as_jpeg(const std::filesystem::path& path);
// The stored size of a JPEG whose full decode the memory limit allows: a picture over it fails
// as its full decode does, however small a reduction of it would be. None when the header does
// not read.
std::optional<codec::StoredSize> jpeg_size_within_limit(std::span<const uint8_t> bytes);
// The size once turned upright: orientations 5 to 8 turn the picture a quarter, its sides swap.
std::pair<uint32_t, uint32_t> upright_size(uint32_t stored_w, uint32_t stored_h, std::optional<uint8_t> orientation);

}  // namespace kavlo
