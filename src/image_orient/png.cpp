// PNG: the Orientation entry of the first eXIf chunk, or our own eXIf chunk after IHDR.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "image_orient.h"
#include "image_orient/exif_block.h"

namespace kavlo {
namespace {
using namespace orient;
using Result = std::expected<std::vector<std::uint8_t>, std::string>;

// The length, type and CRC fields take 4 bytes each around the 26 data bytes.
constexpr std::size_t kOwnChunkSize = 12 + kMinimalBlockSize;  // 38

std::uint32_t chunk_crc(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
  // zlib's crc32, seeded with 0, over [from, to); a PNG CRC covers the type and the data but not
  // the length.
  return static_cast<std::uint32_t>(crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
}

std::array<std::uint8_t, kOwnChunkSize> own_chunk(std::uint16_t value) {
  std::array<std::uint8_t, kOwnChunkSize> chunk{};
  // The length field counts only the data (26), not the framing.
  write_u32(chunk, 0, ByteOrder::big, kMinimalBlockSize);
  const std::string_view type = "eXIf";
  std::copy(type.begin(), type.end(), chunk.begin() + 4);
  const auto block = minimal_exif_block(value);
  std::copy(block.begin(), block.end(), chunk.begin() + 8);
  // Bytes 4 up to 34 are the type and the data, so the CRC goes at 34.
  write_u32(chunk, 8 + kMinimalBlockSize, ByteOrder::big, chunk_crc(chunk, 4, 8 + kMinimalBlockSize));
  return chunk;
}

// The new bytes when the eXIf chunk has an Orientation entry; nullopt when the walk just stops
// there.
std::optional<Result> orient_exif_chunk(ByteView bytes, const PngChunk& chunk, std::int32_t degrees) {
  // A chunk too short for a TIFF header, or cut off by the end of the file, gives nullopt; the
  // caller then stops the walk and adds its own chunk after IHDR.
  if (chunk.length < 8 || chunk.data.size() < chunk.length) return std::nullopt;
  const auto order = byte_order_at(chunk.data, 0);
  if (!order) return std::unexpected("Invalid TIFF endian in PNG eXIf chunk");
  const auto entry = find_ifd0_entry(chunk.data, *order, kOrientationTag);
  if (!entry) return std::nullopt;
  const std::uint16_t value = compose_orientation(read_u16(chunk.data, entry->value_at, *order), degrees);
  // Only a chunk this code added is removed when the value comes back to 1. Any other eXIf chunk
  // keeps its other entries and has 1 written into it.
  if (value == 1 && is_own_exif_chunk(bytes, chunk.start, chunk.length))
    return with_removed(bytes, chunk.start, kOwnChunkSize);
  if (!chunk.whole) return std::unexpected("Invalid PNG file (eXIf chunk has no room for its CRC)");
  const std::size_t data_at = offset_in(bytes, chunk.data), crc_at = data_at + chunk.length;
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  write_u16(out, data_at + entry->value_at, *order, value);
  // The changed value makes the stored CRC wrong, so it is recomputed from the copy, over the type
  // and data that follow the length field.
  write_u32(out, crc_at, ByteOrder::big, chunk_crc(out, chunk.start + 4, crc_at));
  return out;
}

}  // namespace

bool is_own_exif_chunk(std::span<const std::uint8_t> bytes, std::size_t chunk_start, std::uint32_t data_length) {
  // The size test comes first, so the full 38 bytes, CRC included, are known to exist before the
  // type and block are checked.
  return data_length == kMinimalBlockSize && chunk_start + kOwnChunkSize <= bytes.size() &&
         has_at(bytes, chunk_start + 4, "eXIf") && starts_like_minimal_block(bytes, chunk_start + 8);
}

Result set_png_orientation(std::span<const std::uint8_t> bytes, std::int32_t degrees) {
  if (!has_at(bytes, 0, kPngSignature)) return std::unexpected("Not a valid PNG file");
  // Rotations such as 360 or -720 reduce to 0 and return the input unchanged, with no walk.
  if (reduced_degrees(degrees) == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());

  std::size_t insert_at = kPngSignature.size();
  PngChunks chunks(bytes);
  while (const auto chunk = chunks.next()) {
    // If no IHDR is met, insert_at stays just after the signature.
    if (chunk->type == "IHDR") insert_at = chunk->end();
    // An eXIf chunk after IEND is never looked at.
    if (chunk->type == "IEND") break;
    if (chunk->type == "eXIf") {
      if (auto done = orient_exif_chunk(bytes, *chunk, degrees)) return *done;
      break;
    }
  }
  return with_own_block(bytes, insert_at, degrees, own_chunk(compose_orientation(1, degrees)),
                        "Invalid PNG file (IHDR chunk extends past the end of the file)");
}

}  // namespace kavlo
