#pragma once
// The filmstrip under the viewer: one small thumbnail per entry of the navigated list.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_loader.h"
#include "platform/shell.h"

namespace kavlo {

struct CarouselOutput {
  std::optional<std::size_t> clicked_index;
  bool grid_requested = false;
};

inline constexpr float kCarouselHeight = 96.0f;

// What an item shows while its thumbnail is missing: a name of 11 bytes or more cut to at most
// 8 bytes on a character boundary, followed by "...".
std::string carousel_placeholder(std::string_view name);

// The strip in `area` (kCarouselHeight high, as wide as the area), the current entry `index`
// highlighted and, with `scroll_pending`, brought into view.
CarouselOutput show_carousel_panel(const Rect& area, const std::vector<std::filesystem::path>& files, std::size_t index,
                                   ImageLoader& loader, bool scroll_pending);

}  // namespace kavlo
