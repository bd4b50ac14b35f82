/*
 * Gathers what a decode starts from: a file's display name, its size, its whole bytes, and JPEG
 * header checks. starts_as_jpeg sniffs at most 64 bytes, jpeg_size_within_limit turns the header's
 * stored size away when check_image_size objects, and upright_size swaps sides for turned
 * orientations.
 */
#include "image_file.h"

#include "base/file_read.h"
#include "base/utf8.h"
#include "platform/codec/limits.h"

namespace kavlo {

namespace fs = std::filesystem;

std::string display_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return name.empty() || !is_valid_utf8(name) ? "unknown" : name;
}

uint64_t file_size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // On error the error_code overload returns the all-ones value instead of throwing, so it is
  // mapped to 0 here.
  return ec ? 0 : size;
}

std::expected<std::vector<uint8_t>, std::string> read_file_bytes(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

LoadedImage loaded(const fs::path& path, std::string name, RgbaImage image, uint64_t file_size) {
  // The sides are read from out.image after the move, since image itself is moved from.
  LoadedImage out{path, std::move(name), std::move(image), 0, 0, file_size, {}};
  out.width = out.image.width;
  out.height = out.image.height;
  return out;
}

bool starts_as_jpeg(const fs::path& path) {
  const auto head = read_regular_file(path, 64);
  return head && codec::is_jpeg(*head);
}

std::optional<codec::StoredSize> jpeg_size_within_limit(std::span<const uint8_t> bytes) {
  const auto stored = codec::jpeg_size(bytes);
  // Any result of check_image_size that tests true rejects the picture, just as a failed header
  // read does.
  if (!stored || codec::check_image_size(stored->width, stored->height, 4)) return std::nullopt;
  return stored;
}

std::pair<uint32_t, uint32_t> upright_size(uint32_t stored_w, uint32_t stored_h, std::optional<uint8_t> orientation) {
  // Orientation 6 on a stored 4000 x 3000 gives 3000 x 4000; orientation 3, or none, keeps 4000 x
  // 3000.
  const bool turned = orientation && *orientation >= 5 && *orientation <= 8;
  return turned ? std::pair{stored_h, stored_w} : std::pair{stored_w, stored_h};
}

}  // namespace kavlo
