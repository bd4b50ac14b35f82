#pragma once
// ASCII case folding, for names and words whose meaning ignores the case of ASCII letters only.
#include <string>
#include <string_view>

namespace kavlo {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

}  // namespace kavlo
