// Value data as the registry keeps it: texts in UTF-16LE, numbers as four bytes.
#include <cstdint>
#include <optional>

#include "platform/registry.h"

namespace kavlo::registry {
namespace {

// Each byte that does not start a valid UTF-8 sequence becomes this code point.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`, advancing it; none for a malformed, overlong or surrogate
// sequence (pos then skips one byte).
std::optional<char32_t> next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    // The lead byte fixes how many continuation bytes follow and the smallest code point that
    // length may encode.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // Fewer bytes remain than the sequence needs.
  if (text.size() - pos <= static_cast<size_t>(extra)) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates fail: C0 80 decodes to 0, below the
  // two-byte minimum 0x80; on any failure only the lead byte is skipped.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += extra + 1;
  return cp;
}

void append_utf16le(std::vector<uint8_t>& out, char32_t cp) {
  const auto unit = [&](uint16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  if (cp < 0x10000) {
    unit(static_cast<uint16_t>(cp));
  } else {
    // U+1F600 becomes 0xF600 after subtracting 0x10000, giving the units D83D and DE00.
    cp -= 0x10000;
    unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
    unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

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
  for (size_t pos = 0; pos < text.size();)
    append_utf16le(out, next_code_point(text, pos).value_or(kReplacement));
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
    // A low surrogate with no high surrogate before it fails the whole conversion, as does a high
    // one without a low one after it.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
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

bool is_unicode_text(std::string_view text) {
  // Empty text passes; otherwise every sequence must decode.
  for (size_t pos = 0; pos < text.size();)
    if (!next_code_point(text, pos)) return false;
  return true;
}

std::vector<uint8_t> sz_data(std::string_view text) {
  std::vector<uint8_t> out;
  append_text(out, text);
  return out;
}

std::vector<uint8_t> multi_sz_data(std::span<const std::string> texts) {
  std::vector<uint8_t> out;
  for (const auto& text : texts) append_text(out, text);
  // The list ends with one more NUL after the last text's own, so {"a", "b"} gives a NUL b NUL NUL
  // in UTF-16LE.
  append_utf16le(out, 0);
  return out;
}

std::vector<uint8_t> dword_data(uint32_t n) {
  // Least significant byte first: 0x12345678 gives 78 56 34 12.
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

std::vector<uint8_t> dword_big_endian_data(uint32_t n) {
  // Most significant byte first: 0x12345678 gives 12 34 56 78.
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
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
  // After sz_text strips the trailing NULs, the rest split at NULs: a NUL b NUL NUL gives "a\0b"
  // and so {"a", "b"}; data of one NUL unit gives an empty list.
  if (text->empty()) return out;
  size_t start = 0;
  for (size_t nul; (nul = text->find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(text->substr(start, nul - start));
  out.push_back(text->substr(start));
  return out;
}

}  // namespace kavlo::registry
