#pragma once
// Shared pieces of the orientation handlers: turns, our own minimal Exif block, and the edits
// that put it in or take it out. Internal to image_orient.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_walk.h"

namespace kavlo::orient {

// Quarter turns clockwise of a rotation in degrees, 0..3, and the rotation reduced to 0..359.
int reduced_degrees(std::int32_t degrees);
int quarter_turns(std::int32_t degrees);

// Our 26-byte little-endian TIFF structure with a single Orientation entry holding `value`.
inline constexpr std::size_t kMinimalBlockSize = 26;
std::array<std::uint8_t, kMinimalBlockSize> minimal_exif_block(std::uint16_t value);

// Whether the bytes at `offset` start like our minimal block: "II", 42, IFD0 at 8, one entry,
// first tag Orientation (type, count, value and next IFD are not looked at).
bool starts_like_minimal_block(std::span<const std::uint8_t> bytes, std::size_t offset);

// `bytes` with `inserted` put in at `at`, or with `count` bytes from `at` left out.
std::vector<std::uint8_t> with_inserted(std::span<const std::uint8_t> bytes, std::size_t at,
                                        std::span<const std::uint8_t> inserted);
std::vector<std::uint8_t> with_removed(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count);

// What a file that holds no orientation becomes: as it is when `degrees` holds no quarter turn,
// else with our `block` for the turn put in at `at`; `past_the_end` is the error when `at` lies
// beyond the bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> with_own_block(std::span<const std::uint8_t> bytes,
                                                                                   std::size_t at, std::int32_t degrees,
                                                                                   std::span<const std::uint8_t> block,
                                                                                   std::string_view past_the_end);

// Where `part`, a view into `whole`, begins in it.
std::size_t offset_in(std::span<const std::uint8_t> whole, std::span<const std::uint8_t> part);

}  // namespace kavlo::orient
