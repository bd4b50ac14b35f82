// JPEG: the Orientation entry of the first Exif APP1 segment, or our own APP1 after the APP0s.
#include <algorithm>
#include <array>
#include <optional>

#include "image_orient.h"
#include "image_orient/exif_block.h"

namespace kavlo {
namespace {
using namespace orient;
using Result = std::expected<std::vector<std::uint8_t>, std::string>;

constexpr std::size_t kOwnSegmentSize = 4 + kExifHeader.size() + kMinimalBlockSize;  // 36

bool is_own_exif_segment(const JpegSegment& segment, ByteView tiff) {
  return segment.whole && segment.end - segment.start == kOwnSegmentSize && starts_like_minimal_block(tiff, 0);
}

std::array<std::uint8_t, kOwnSegmentSize> own_segment(std::uint16_t value) {
  std::array<std::uint8_t, kOwnSegmentSize> segment{0xFF, kJpegApp1};
  write_u16(segment, 2, ByteOrder::big, kOwnSegmentSize - 2);
  std::copy(kExifHeader.begin(), kExifHeader.end(), segment.begin() + 4);
  const auto block = minimal_exif_block(value);
  std::copy(block.begin(), block.end(), segment.begin() + 4 + kExifHeader.size());
  return segment;
}

// The new bytes when the Exif segment's TIFF structure `tiff` has an Orientation entry; nullopt
// when the walk just stops there.
std::optional<Result> orient_exif_segment(ByteView bytes, const JpegSegment& segment, ByteView tiff,
                                          std::int32_t degrees) {
  if (tiff.size() < 8) return std::nullopt;
  const auto order = byte_order_at(tiff, 0);
  if (!order) return std::unexpected("Invalid TIFF endian header in JPEG");
  const auto entry = find_ifd0_entry(tiff, *order, kOrientationTag);
  if (!entry) return std::nullopt;
  const std::uint16_t value = compose_orientation(read_u16(tiff, entry->value_at, *order), degrees);
  if (value == 1 && is_own_exif_segment(segment, tiff)) return with_removed(bytes, segment.start, kOwnSegmentSize);
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  write_u16(out, offset_in(bytes, tiff) + entry->value_at, *order, value);
  return out;
}

}  // namespace

Result set_jpeg_orientation(std::span<const std::uint8_t> bytes, std::int32_t degrees) {
  if (!is_jpeg_start(bytes)) return std::unexpected("Not a valid JPEG file (missing SOI)");
  if (reduced_degrees(degrees) == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());

  std::size_t insert_at = 2;
  JpegSegments segments(bytes);
  while (const auto segment = segments.next()) {
    if (segment->marker == kJpegApp0) insert_at = segment->end;
    if (const auto tiff = exif_tiff(*segment)) {
      if (auto done = orient_exif_segment(bytes, *segment, *tiff, degrees)) return *done;
      break;
    }
  }
  // The length counts its own two bytes: a smaller one would put the next segment, and the
  // insertion point, inside this one.
  if (segments.ended_at_short_length()) return std::unexpected("Invalid JPEG file (segment length field below 2)");
  return with_own_block(bytes, insert_at, degrees, own_segment(compose_orientation(1, degrees)),
                        "Invalid JPEG file (APP0 segment extends past the end of the file)");
}

}  // namespace kavlo
