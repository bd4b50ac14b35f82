#pragma once
// The characters drawn with glyphs of stand-in codes, and those codes.
#include <imgui.h>

#include <array>
#include <optional>
#include <string>

namespace kavlo::shell {

// The symbols above U+FFFF that the views' texts use (glyph codes have 16 bits), and U+FFFD, the
// glyph of every character a font lacks. A font's lookup tables are as long as its highest glyph
// code (six bytes each): their glyphs go under the C1 control characters, which are never drawn
// and show as U+FFFD.
inline constexpr std::array<char32_t, 6> kStandInChars = {
    U'\U0001F4BE',  // floppy disk
    U'\U0001F4C1',  // folder
    U'\U0001F507',  // speaker off
    U'\U0001F50A',  // speaker
    U'\U0001F5D1',  // waste basket
    U'\uFFFD',
};
inline constexpr ImWchar kFirstStandIn = 0x80;
inline constexpr ImWchar kMissingGlyph = kFirstStandIn + kStandInChars.size() - 1;  // U+FFFD's

inline bool is_c1_control(char32_t c) { return c >= 0x80 && c <= 0x9F; }

inline std::optional<ImWchar> stand_in_for(char32_t c) {
  if (is_c1_control(c)) return kMissingGlyph;
  for (size_t i = 0; i < kStandInChars.size(); ++i)
    if (kStandInChars[i] == c) return ImWchar(kFirstStandIn + i);
  return std::nullopt;
}

inline char32_t original_of(ImWchar glyph) {
  const size_t i = size_t(glyph) - kFirstStandIn;
  return glyph >= kFirstStandIn && i < kStandInChars.size() ? kStandInChars[i] : char32_t(glyph);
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
