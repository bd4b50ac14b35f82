#pragma once
// The symbols above U+FFFF that the views' texts use, and their private-use stand-ins.
#include <imgui.h>

#include <array>
#include <optional>
#include <string>

namespace kavlo::shell {

inline constexpr std::array<char32_t, 5> kAstralSymbols = {
    U'\U0001F4BE',  // floppy disk
    U'\U0001F4C1',  // folder
    U'\U0001F507',  // speaker off
    U'\U0001F50A',  // speaker
    U'\U0001F5D1',  // waste basket
};
inline constexpr ImWchar kFirstStandIn = 0xE000;

inline std::optional<ImWchar> stand_in_for(char32_t c) {
  for (size_t i = 0; i < kAstralSymbols.size(); ++i)
    if (kAstralSymbols[i] == c) return ImWchar(kFirstStandIn + i);
  return std::nullopt;
}

inline char32_t original_of(ImWchar glyph) {
  const size_t i = size_t(glyph) - kFirstStandIn;
  return glyph >= kFirstStandIn && i < kAstralSymbols.size() ? kAstralSymbols[i] : char32_t(glyph);
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace kavlo::shell
