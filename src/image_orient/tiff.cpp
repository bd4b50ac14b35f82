// TIFF: the Orientation entry of IFD0 is changed in place; nothing is ever inserted.
#include "image_orient.h"
#include "image_orient/exif_block.h"

namespace kavlo {
using namespace orient;

std::expected<std::vector<std::uint8_t>, std::string> set_tiff_orientation(std::span<const std::uint8_t> bytes,
                                                                           std::int32_t degrees) {
  // Fewer than 8 bytes is refused before any header field is read.
  if (bytes.size() < 8) return std::unexpected("Not a valid TIFF file");
  const auto order = byte_order_at(bytes, 0);
  if (!order) return std::unexpected("Invalid TIFF byte order");
  // Any miss other than an out-of-range IFD0, such as an absent tag, gets the message on the next
  // line.
  const auto entry = find_ifd0_entry(bytes, *order, kOrientationTag);
  if (!entry && entry.error() == IfdMiss::ifd_out_of_range) return std::unexpected("Invalid IFD0 offset");
  if (!entry) return std::unexpected("TIFF file does not have an orientation tag in IFD0");
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  // The current value is read from the input, composed with degrees, and written back in the
  // file's own byte order; no other byte of the copy changes.
  write_u16(out, entry->value_at, *order, compose_orientation(read_u16(bytes, entry->value_at, *order), degrees));
  return out;
}

}  // namespace kavlo
