#pragma once
// The symbols above U+FFFF that the views' texts use, and their private-use stand-ins.
#include <imgui.h>

#include <array>
#include <optional>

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

}  // namespace kavlo::shell
