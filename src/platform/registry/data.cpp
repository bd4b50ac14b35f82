// Value data as the registry keeps it: texts in UTF-16LE, numbers as four bytes.
#include <cstdint>
#include <optional>

#include "base/utf8.h"
#include "platform/registry.h"

namespace kavlo::registry {
namespace {

// The code point at `pos` of well-formed UTF-8, advancing `pos` past it.
char32_t next_code_point(std::string_view text, size_t& pos) {
  // Reads continuation bytes without bounds checks, so the text must be well-formed. For "é" (C3
  // A9) the lead gives one extra byte, masked to 0x03, and (0x03 << 6) | 0x29 yields U+00E9.
  const auto byte = [&](size_t i) -> char32_t { return static_cast<uint8_t>(text[i]); };
  const char32_t lead = byte(pos);
  const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  pos += extra + 1;
  return cp;
}

void append_utf16le(std::vector<uint8_t>& out, char32_t cp) {
  const auto unit = [&](uint16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  // Code points above U+FFFF become a surrogate pair. For example, U+1F600 less 0x10000 is 0xF600,
  // which splits into 0xD83D and 0xDE00.
  if (cp < 0x10000) {
    unit(static_cast<uint16_t>(cp));
  } else {
    cp -= 0x10000;
    unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
    unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The branch is picked by the code point's range and emits one to four bytes, the inverse of
// next_code_point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_text(std::vector<uint8_t>& out, std::string_view text) {
  // Ill-formed input is replaced here first, which is what keeps next_code_point's unchecked reads
  // inside the string.
  const std::string valid = to_valid_utf8(text);
  for (size_t pos = 0; pos < valid.size();) append_utf16le(out, next_code_point(valid, pos));
  // Each text carries its own terminating NUL unit, two zero bytes.
  append_utf16le(out, 0);
}

// UTF-16LE units to UTF-8; none for an odd byte count or an unpaired surrogate.
std::optional<std::string> utf16le_to_utf8(std::span<const uint8_t> data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::string out;
  const size_t units = data.size() / 2;
  const auto unit = [&](size_t i) -> char32_t { return data[2 * i] | (data[2 * i + 1] << 8); };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    // A low surrogate may only follow a high one, so one met on its own makes the whole result
    // none.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate in the last unit has no partner to pair with.
      if (i + 1 == units) return std::nullopt;
      const char32_t low = unit(++i);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> sz_data(std::string_view text) {
  std::vector<uint8_t> out;
  append_text(out, text);
  return out;
}

std::vector<uint8_t> multi_sz_data(std::span<const std::string> texts) {
  std::vector<uint8_t> out;
  for (const auto& text : texts) append_text(out, text);
  // The extra NUL closes the list, so {"a","b"} becomes a, NUL, b, NUL, NUL: five units, ten
  // bytes. An empty list is a single NUL unit.
  append_utf16le(out, 0);
  return out;
}

// Little-endian, so 0x12345678 gives 78 56 34 12.
std::vector<uint8_t> dword_data(uint32_t n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

std::vector<uint8_t> dword_big_endian_data(uint32_t n) {
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n)};
}

std::optional<std::string> sz_text(std::span<const uint8_t> data) {
  auto text = utf16le_to_utf8(data);
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return text;
}

std::optional<std::vector<std::string>> multi_sz_texts(std::span<const uint8_t> data) {
  const auto text = sz_text(data);
  if (!text) return std::nullopt;
  std::vector<std::string> out;
  // Empty or all-NUL data is an empty list, not one empty string.
  if (text->empty()) return out;
  size_t start = 0;
  // After sz_text has stripped the trailing NULs, only the separators between strings remain. For
  // example, "a\0b" splits into "a" and "b".
  for (size_t nul; (nul = text->find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(text->substr(start, nul - start));
  out.push_back(text->substr(start));
  return out;
}

}  // namespace kavlo::registry
