/*
 * Reads and writes fixed-width integers in either TIFF byte order, checking every access so that a
 * bad offset ends the program instead of reaching outside the span. byte_order_at picks the order
 * from the header. find_orientation_entry then uses these reads to walk IFD0 up to a limit the
 * caller gives. The remaining functions build the module's minimal Exif block and make copies of a
 * byte run with a block put in or taken out.
 */
#include "image_orient/ifd.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>


namespace kavlo::orient {
namespace {

// The test checks offset <= size first and then size - offset < width, so a huge offset or width
// cannot wrap a sum past it; a width of 0 only checks offset <= size.
void check_inside(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || size - offset < width) {
    fmt::print(stderr, "image_orient: {}-byte access at {} outside {} bytes\n", width, offset,
               size);
    std::abort();
  }
}

}  // namespace

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
  check_inside(bytes.size(), offset, 2);
  const unsigned a = bytes[offset], b = bytes[offset + 1];
  // Little-endian takes the first byte as the low one: the bytes 0x12 0x01 give 0x0112, and
  // big-endian gives 0x1201.
  return static_cast<std::uint16_t>(order == ByteOrder::little ? a | b << 8 : a << 8 | b);
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
  // Two checked 16-bit reads cover all four bytes, and the order decides which read is the high
  // half.
  const std::uint32_t first = read_u16(bytes, offset, order);
  const std::uint32_t second = read_u16(bytes, offset + 2, order);
  return order == ByteOrder::little ? first | second << 16 : first << 16 | second;
}

void write_u16(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order,
               std::uint16_t value) {
  check_inside(bytes.size(), offset, 2);
  const auto low = static_cast<std::uint8_t>(value), high = static_cast<std::uint8_t>(value >> 8);
  bytes[offset] = order == ByteOrder::little ? low : high;
  bytes[offset + 1] = order == ByteOrder::little ? high : low;
}

void write_u32(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order,
               std::uint32_t value) {
  check_inside(bytes.size(), offset, 4);
  // For big-endian the high half is written first, and each half's own two bytes follow the same
  // order.
  const auto low = static_cast<std::uint16_t>(value), high = static_cast<std::uint16_t>(value >> 16);
  write_u16(bytes, offset, order, order == ByteOrder::little ? low : high);
  write_u16(bytes, offset + 2, order, order == ByteOrder::little ? high : low);
}

bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
  if (offset > bytes.size() || bytes.size() - offset < text.size()) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + offset,
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::optional<ByteOrder> byte_order_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Unlike has_at, this stops the program when fewer than two bytes remain, so callers check the
  // length first.
  check_inside(bytes.size(), offset, 2);
  if (has_at(bytes, offset, "II")) return ByteOrder::little;
  if (has_at(bytes, offset, "MM")) return ByteOrder::big;
  return std::nullopt;
}

int reduced_degrees(std::int32_t degrees) { return (degrees % 360 + 360) % 360; }

int quarter_turns(std::int32_t degrees) { return reduced_degrees(degrees) / 90; }

OrientationEntry find_orientation_entry(std::span<const std::uint8_t> bytes, std::size_t tiff,
                                        std::size_t limit, ByteOrder order) {
  // The header's second word is IFD0's offset from the TIFF start, so tiff+4..tiff+7 must already
  // lie inside the bytes.
  const std::size_t ifd = tiff + read_u32(bytes, tiff + 4, order);
  // IFD0 must at least hold its two-byte entry count before `limit`.
  if (ifd + 2 > limit) return {OrientationEntry::Result::ifd_out_of_range};
  const std::size_t count = read_u16(bytes, ifd, order);
  // Only IFD0 is read and no next-IFD link is followed, so a looping chain cannot trap us.
  for (std::size_t i = 0, entry = ifd + 2; i < count && entry + 12 <= limit; ++i, entry += 12) {
    // The first Orientation tag is taken, and any later one is never seen.
    if (read_u16(bytes, entry, order) == kOrientationTag)
      return {OrientationEntry::Result::found, entry + 8};
  }
  return {OrientationEntry::Result::missing};
}

std::array<std::uint8_t, kMinimalBlockSize> minimal_exif_block(std::uint16_t value) {
  std::array<std::uint8_t, kMinimalBlockSize> block{
      'I', 'I', 0x2A, 0, 8, 0, 0, 0,   // header, IFD0 at 8
      1, 0,                            // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0,    // Orientation, SHORT, count 1
      0, 0, 0, 0,                      // value
      0, 0, 0, 0};                     // no next IFD
  write_u16(block, 18, ByteOrder::little, value);
  return block;
}

bool starts_like_minimal_block(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 12) return false;
  return has_at(bytes, offset, "II") && read_u16(bytes, offset + 2, ByteOrder::little) == 42 &&
         read_u32(bytes, offset + 4, ByteOrder::little) == 8 &&
         read_u16(bytes, offset + 8, ByteOrder::little) == 1 &&
         read_u16(bytes, offset + 10, ByteOrder::little) == kOrientationTag;
}

std::vector<std::uint8_t> with_inserted(std::span<const std::uint8_t> bytes, std::size_t at,
                                        std::span<const std::uint8_t> inserted) {
  // A zero-width check only confirms that `at` <= size, so inserting at the very end is allowed.
  check_inside(bytes.size(), at, 0);
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + inserted.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + at);
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), bytes.begin() + at, bytes.end());
  return out;
}

std::vector<std::uint8_t> with_removed(std::span<const std::uint8_t> bytes, std::size_t at,
                                       std::size_t count) {
  // The whole run from `at` to at+count must lie inside before the copies around it are made.
  check_inside(bytes.size(), at, count);
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() - count);
  out.insert(out.end(), bytes.begin(), bytes.begin() + at);
  out.insert(out.end(), bytes.begin() + at + count, bytes.end());
  return out;
}

}  // namespace kavlo::orient
