/*
 * Checks that bytes form well-formed UTF-8. The lead byte sets the sequence length, and each
 * continuation byte must be 10xxxxxx. The decoded value must not be overlong, above U+10FFFF or a
 * surrogate. Empty text passes.
 */
#include "utf8.h"

#include <cstdint>

namespace kavlo {

bool is_valid_utf8(std::string_view text) {
  // Indexed by sequence length: the smallest value each length may carry, so C0 80, which decodes
  // to 0 in two bytes, is refused.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace kavlo
