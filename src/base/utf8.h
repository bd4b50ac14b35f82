#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence (the longest start of a well-formed one, or else a
// single byte) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The sequence at text[i]: its length (an ill-formed one is the longest start of a well-formed
// sequence there, at least one byte) and its character, none when it is ill-formed.
struct Utf8Char {
  std::size_t length = 1;
  std::optional<char32_t> code;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t i);

// The code points of the text, each ill-formed sequence (as above) read as U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace kavlo
