// Opening files and folders and showing the current file.
#include <algorithm>

#include "app.h"

namespace kavlo {

// The extension is whatever follows the last dot, compared ignoring ASCII case, so "clip.MOV" is a
// video. Names with no dot, or only a leading one like ".mp4", are not.
bool is_video(const std::filesystem::path& path) {
  const auto name = file_name_text(path);
  if (!name) return false;
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(*name).substr(dot + 1);
  return equals_ignore_ascii_case(ext, "mp4") || equals_ignore_ascii_case(ext, "mov");
}

// Returns neighbours at +1, -1, +2, -2, wrapped around n, dropping the current index and repeats.
// For n=3, i=0 the result is [1, 2]; for n<2 it is empty.
std::vector<std::size_t> prefetch_order(std::size_t i, std::size_t n) {
  std::vector<std::size_t> order;
  if (n < 2) return order;
  const std::size_t c = i % n;
  for (std::ptrdiff_t offset : {1, -1, 2, -2}) {
    const auto signed_n = static_cast<std::ptrdiff_t>(n);
    // C++ % keeps the sign of the dividend, so n is added before the second % to make, for
    // example, -1 wrap to n-1.
    const auto q = static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(c) + offset) % signed_n + signed_n) % signed_n);
    if (q == c || std::ranges::find(order, q) != order.end()) continue;
    order.push_back(q);
  }
  return order;
}

}  // namespace kavlo
