// JPEG: the Orientation entry of the first Exif APP1 segment, or our own APP1 after the APP0s.
#include <algorithm>
#include <array>
#include <optional>

#include "image_orient.h"
#include "image_orient/ifd.h"

namespace kavlo {
namespace {
using namespace orient;
using Result = std::expected<std::vector<std::uint8_t>, std::string>;

constexpr std::uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kSos = 0xDA, kEoi = 0xD9;
constexpr std::size_t kExifHeader = 6;                            // "Exif" 00 00
constexpr std::size_t kOwnSegmentSize = 4 + kExifHeader + kMinimalBlockSize;  // 36

std::string_view exif_header() { return {"Exif\0\0", kExifHeader}; }

bool is_own_exif_segment(std::span<const std::uint8_t> bytes, std::size_t p) {
  return p + kOwnSegmentSize <= bytes.size() &&
         read_u16(bytes, p + 2, ByteOrder::big) == kOwnSegmentSize - 2 &&
         has_at(bytes, p + 4, exif_header()) && starts_like_minimal_block(bytes, p + 10);
}

std::array<std::uint8_t, kOwnSegmentSize> own_segment(std::uint16_t value) {
  std::array<std::uint8_t, kOwnSegmentSize> segment{0xFF, kApp1};
  write_u16(segment, 2, ByteOrder::big, kOwnSegmentSize - 2);
  std::copy(exif_header().begin(), exif_header().end(), segment.begin() + 4);
  const auto block = minimal_exif_block(value);
  std::copy(block.begin(), block.end(), segment.begin() + 4 + kExifHeader);
  return segment;
}

// The new bytes when the Exif segment at p has an Orientation entry; nullopt when the walk
// just stops there.
std::optional<Result> orient_exif_segment(std::span<const std::uint8_t> bytes, std::size_t p,
                                          std::int32_t degrees) {
  const std::size_t t = p + 10;
  if (t + 8 > bytes.size()) return std::nullopt;
  const auto order = byte_order_at(bytes, t);
  if (!order) return std::unexpected("Invalid TIFF endian header in JPEG");
  const auto entry = find_orientation_entry(bytes, t, bytes.size(), *order);
  if (entry.result != OrientationEntry::Result::found) return std::nullopt;
  const std::uint16_t value =
      compose_orientation(read_u16(bytes, entry.value_offset, *order), degrees);
  if (value == 1 && is_own_exif_segment(bytes, p)) return with_removed(bytes, p, kOwnSegmentSize);
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  write_u16(out, entry.value_offset, *order, value);
  return out;
}

}  // namespace

Result set_jpeg_orientation(std::span<const std::uint8_t> bytes, std::int32_t degrees) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return std::unexpected("Not a valid JPEG file (missing SOI)");
  if (reduced_degrees(degrees) == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());

  std::size_t p = 2, insert_at = 2;
  while (p + 4 <= bytes.size()) {
    if (bytes[p] != 0xFF) break;
    const std::uint8_t marker = bytes[p + 1];
    if (marker == kEoi || marker == kSos) break;
    const std::uint16_t length = read_u16(bytes, p + 2, ByteOrder::big);
    // The length counts its own two bytes: a smaller one would put the next segment, and the
    // insertion point, inside this one.
    if (length < 2) return std::unexpected("Invalid JPEG file (segment length field below 2)");
    const std::size_t next = p + 2 + length;
    if (marker == kApp0) insert_at = next;
    if (marker == kApp1 && p + 10 <= bytes.size() && has_at(bytes, p + 4, exif_header())) {
      if (auto done = orient_exif_segment(bytes, p, degrees)) return *done;
      break;
    }
    p = next;
  }

  const int turns = quarter_turns(degrees);
  if (turns == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  if (insert_at > bytes.size())
    return std::unexpected("Invalid JPEG file (APP0 segment extends past the end of the file)");
  return with_inserted(bytes, insert_at, own_segment(compose_orientation(1, degrees)));
}

}  // namespace kavlo
