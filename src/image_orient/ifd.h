#pragma once
// Shared pieces of the orientation handlers: byte-order reads of the TIFF structure, the
// Orientation entry of IFD0, and our own minimal Exif block. Internal to image_orient.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kavlo::orient {

enum class ByteOrder { little, big };

constexpr std::uint16_t kOrientationTag = 0x0112;

// Reads and writes at an offset the caller has already checked; out of bounds is a broken
// invariant and stops the program.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order);
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order);
void write_u16(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order,
               std::uint16_t value);
void write_u32(std::span<std::uint8_t> bytes, std::size_t offset, ByteOrder order,
               std::uint32_t value);

// Whether `bytes` holds `text` at `offset` (false when it does not fit).
bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text);

// "II" or "MM" at `offset` (which must leave two bytes), else nullopt.
std::optional<ByteOrder> byte_order_at(std::span<const std::uint8_t> bytes, std::size_t offset);

// Quarter turns clockwise of a rotation in degrees, 0..3, and the rotation reduced to 0..359.
int reduced_degrees(std::int32_t degrees);
int quarter_turns(std::int32_t degrees);

struct OrientationEntry {
  enum class Result { ifd_out_of_range, missing, found } result;
  std::size_t value_offset = 0;  // where the 16-bit value of the entry lies, when found
};

// The first Orientation entry of IFD0 of the TIFF structure starting at `tiff` (its 8-byte
// header must lie before `limit`), reading nothing at or beyond `limit`.
OrientationEntry find_orientation_entry(std::span<const std::uint8_t> bytes, std::size_t tiff,
                                        std::size_t limit, ByteOrder order);

// Our 26-byte little-endian TIFF structure with a single Orientation entry holding `value`.
inline constexpr std::size_t kMinimalBlockSize = 26;
std::array<std::uint8_t, kMinimalBlockSize> minimal_exif_block(std::uint16_t value);

// Whether the bytes at `offset` start like our minimal block: "II", 42, IFD0 at 8, one entry,
// first tag Orientation (type, count, value and next IFD are not looked at).
bool starts_like_minimal_block(std::span<const std::uint8_t> bytes, std::size_t offset);

// `bytes` with `inserted` put in at `at`, or with `count` bytes from `at` left out.
std::vector<std::uint8_t> with_inserted(std::span<const std::uint8_t> bytes, std::size_t at,
                                        std::span<const std::uint8_t> inserted);
std::vector<std::uint8_t> with_removed(std::span<const std::uint8_t> bytes, std::size_t at,
                                       std::size_t count);

}  // namespace kavlo::orient
