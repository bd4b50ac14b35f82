#pragma once
// Building file structures byte by byte for tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kavlo {

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline std::vector<std::uint8_t> be16(unsigned v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline std::vector<std::uint8_t> be32(unsigned v) { return concat({be16(v >> 16), be16(v & 0xFFFF)}); }
inline std::vector<std::uint8_t> le16(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
inline std::vector<std::uint8_t> le32(unsigned v) { return concat({le16(v & 0xFFFF), le16(v >> 16)}); }
inline std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// A little-endian TIFF structure with IFD0 at 8 holding `entries` (tag, SHORT value) and the
// given next-IFD link.
inline std::vector<std::uint8_t> tiff_le(std::initializer_list<std::pair<unsigned, unsigned>> entries,
                                         unsigned next = 0) {
  std::vector<std::uint8_t> out = concat({text("II"), le16(42), le32(8), le16(unsigned(entries.size()))});
  for (const auto& [tag, value] : entries) out = concat({out, le16(tag), le16(3), le32(1), le16(value), le16(0)});
  return concat({out, le32(next)});
}

}  // namespace kavlo
