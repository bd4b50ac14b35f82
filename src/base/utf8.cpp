/*
 * Validates and decodes UTF-8 through sequence_at, which gives each position either a well-formed
 * character or the longest ill-formed prefix of one. Callers advance by the length it returns. So
 * each ill-formed prefix becomes one replacement character in decode_utf8 and to_valid_utf8, and
 * stops is_valid_utf8.
 */
#include "base/utf8.h"

#include <cstddef>
#include <utility>

namespace kavlo {
namespace {

// Length of the sequence starting at text[i] and whether it is well-formed. An ill-formed one
// is the longest start of a well-formed sequence there (at least one byte).
std::pair<std::size_t, bool> sequence_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // Continuation bytes 0x80..0xBF, the lead bytes 0xC0 and 0xC1, and bytes from 0xF5 up start no
    // sequence and count as one bad byte.
    return {1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // A sequence cut off by the end of the text is bad with the bytes seen so far: E2 82 at the
    // end gives length 2, one replacement for both.
    if (i + k >= text.size()) return {k, false};
    const unsigned char next = byte(i + k);
    if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return {k, false};
  }
  return {length, true};
}

}  // namespace

Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const auto [length, valid] = sequence_at(text, i);
  if (!valid) return {length, std::nullopt};
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // Keeps the lead's payload bits for the given length and adds six bits per continuation byte: C3
  // A9 gives 0x03 << 6 | 0x29 = 0xE9.
  char32_t c = static_cast<unsigned char>(text[i]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {length, c};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char read = utf8_char_at(text, i);
    out += read.code.value_or(U'\uFFFD');
    i += read.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [length, valid] = sequence_at(text, i);
    if (!valid) return false;
    i += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [length, valid] = sequence_at(text, i);
    // The same replacement character decode_utf8 uses, in its UTF-8 form.
    out.append(valid ? text.substr(i, length) : std::string_view("\xEF\xBF\xBD"));
    i += length;
  }
  return out;
}

}  // namespace kavlo
