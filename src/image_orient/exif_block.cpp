/*
 * Helpers shared by the format handlers: turning degrees into quarter turns, building and
 * recognising the 26-byte Exif block this code adds, and making copies with a byte run put in or
 * cut out. A handler builds a block with minimal_exif_block and places it through with_own_block;
 * it cuts the block out with with_removed once starts_like_minimal_block identifies it.
 */
#include "image_orient/exif_block.h"

namespace kavlo::orient {

// The +360 lifts C++'s negative remainder into range before the second modulo: -90 becomes 270.
int reduced_degrees(std::int32_t degrees) { return (degrees % 360 + 360) % 360; }

int quarter_turns(std::int32_t degrees) { return reduced_degrees(degrees) / 90; }

std::array<std::uint8_t, kMinimalBlockSize> minimal_exif_block(std::uint16_t value) {
  std::array<std::uint8_t, kMinimalBlockSize> block{'I',  'I',  0x2A, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                                                    1,    0,                          // one entry
                                                    0x12, 0x01, 3,    0, 1, 0, 0, 0,  // Orientation, SHORT, count 1
                                                    0,    0,    0,    0,              // value
                                                    0,    0,    0,    0};             // no next IFD
  // Offset 18 is the value field of the entry that starts at 10 (entry start plus 8), and a SHORT
  // fills its first two bytes.
  write_u16(block, 18, ByteOrder::little, value);
  return block;
}

bool starts_like_minimal_block(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Twelve bytes reach the first entry's tag at offset+10, and fewer cannot match; the test is
  // written as a subtraction so a large offset cannot wrap it.
  if (offset > bytes.size() || bytes.size() - offset < 12) return false;
  return has_at(bytes, offset, "II") && read_u16(bytes, offset + 2, ByteOrder::little) == 42 &&
         read_u32(bytes, offset + 4, ByteOrder::little) == 8 && read_u16(bytes, offset + 8, ByteOrder::little) == 1 &&
         read_u16(bytes, offset + 10, ByteOrder::little) == kOrientationTag;
}

std::size_t offset_in(std::span<const std::uint8_t> whole, std::span<const std::uint8_t> part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

std::vector<std::uint8_t> with_inserted(std::span<const std::uint8_t> bytes, std::size_t at,
                                        std::span<const std::uint8_t> inserted) {
  check_inside(bytes.size(), at, 0);
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + inserted.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + at);
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), bytes.begin() + at, bytes.end());
  return out;
}

std::vector<std::uint8_t> with_removed(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  check_inside(bytes.size(), at, count);
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() - count);
  out.insert(out.end(), bytes.begin(), bytes.begin() + at);
  out.insert(out.end(), bytes.begin() + at + count, bytes.end());
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> with_own_block(std::span<const std::uint8_t> bytes,
                                                                     std::size_t at, std::int32_t degrees,
                                                                     std::span<const std::uint8_t> block,
                                                                     std::string_view past_the_end) {
  // A rotation such as 45 or 360 holds no quarter turn, so the bytes stay as they are and gain no
  // block.
  if (quarter_turns(degrees) == 0) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  // An insertion point beyond the bytes becomes the caller's error text before with_inserted sees
  // it.
  if (at > bytes.size()) return std::unexpected(std::string(past_the_end));
  return with_inserted(bytes, at, block);
}

}  // namespace kavlo::orient
