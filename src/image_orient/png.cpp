// PNG: the Orientation entry of the first eXIf chunk, or our own eXIf chunk after IHDR.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "image_orient.h"
#include "image_orient/ifd.h"

namespace kavlo {
namespace {
using namespace orient;
using Result = std::expected<std::vector<std::uint8_t>, std::string>;

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kOwnChunkSize = 12 + kMinimalBlockSize;  // 38

std::uint32_t chunk_crc(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
  return static_cast<std::uint32_t>(
      crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
}

std::array<std::uint8_t, kOwnChunkSize> own_chunk(std::uint16_t value) {
  std::array<std::uint8_t, kOwnChunkSize> chunk{};
  write_u32(chunk, 0, ByteOrder::big, kMinimalBlockSize);
  const std::string_view type = "eXIf";
  std::copy(type.begin(), type.end(), chunk.begin() + 4);
  const auto block = minimal_exif_block(value);
  std::copy(block.begin(), block.end(), chunk.begin() + 8);
  write_u32(chunk, 8 + kMinimalBlockSize, ByteOrder::big, chunk_crc(chunk, 4, 8 + kMinimalBlockSize));
  return chunk;
}

// The new bytes when the eXIf chunk at c has an Orientation entry; nullopt when the walk just
// stops there.
std::optional<Result> orient_exif_chunk(std::span<const std::uint8_t> bytes, std::size_t c,
                                        std::uint32_t length, std::int32_t degrees) {
  const std::size_t data = c + 8, end = data + length;
  if (length < 8 || end > bytes.size()) return std::nullopt;
  const auto order = byte_order_at(bytes, data);
  if (!order) return std::unexpected("Invalid TIFF endian in PNG eXIf chunk");
  const auto entry = find_orientation_entry(bytes, data, end, *order);
  if (entry.result != OrientationEntry::Result::found) return std::nullopt;
  const std::uint16_t value =
      compose_orientation(read_u16(bytes, entry.value_offset, *order), degrees);
  if (value == 1 && is_own_exif_chunk(bytes, c, length)) return with_removed(bytes, c, kOwnChunkSize);
  if (end + 4 > bytes.size())
    return std::unexpected("Invalid PNG file (eXIf chunk has no room for its CRC)");
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  write_u16(out, entry.value_offset, *order, value);
  write_u32(out, end, ByteOrder::big, chunk_crc(out, c + 4, end));
  return out;
}

}  // namespace

bool is_own_exif_chunk(std::span<const std::uint8_t> bytes, std::size_t chunk_start,
                       std::uint32_t data_length) {
  return data_length == kMinimalBlockSize && chunk_start + kOwnChunkSize <= bytes.size() &&
         has_at(bytes, chunk_start + 4, "eXIf") && starts_like_minimal_block(bytes, chunk_start + 8);
}

Result set_png_orientation(std::span<const std::uint8_t> bytes, std::int32_t degrees) {
  if (!has_at(bytes, 0, kSignature)) return std::unexpected("Not a valid PNG file");
  if (reduced_degrees(degrees) == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());

  std::size_t c = kSignature.size(), insert_at = kSignature.size();
  while (c + 8 <= bytes.size()) {
    const std::uint32_t length = read_u32(bytes, c, ByteOrder::big);
    const std::size_t next = c + 12 + std::size_t{length};
    if (has_at(bytes, c + 4, "IHDR")) insert_at = next;
    if (has_at(bytes, c + 4, "IEND")) break;
    if (has_at(bytes, c + 4, "eXIf")) {
      if (auto done = orient_exif_chunk(bytes, c, length, degrees)) return *done;
      break;
    }
    c = next;
  }

  const int turns = quarter_turns(degrees);
  if (turns == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  if (insert_at > bytes.size())
    return std::unexpected("Invalid PNG file (IHDR chunk extends past the end of the file)");
  return with_inserted(bytes, insert_at, own_chunk(compose_orientation(1, degrees)));
}

}  // namespace kavlo
